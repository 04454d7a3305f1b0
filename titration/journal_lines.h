#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// A journal's bytes as lines, through one buffer of fixed size: reading a journal costs the
// same memory however long the file is.

// The longest line taken whole, its LF included; a longer one cannot be ours.
inline constexpr std::size_t kMaxJournalLineBytes = 64 * 1024;

class JournalLineSplitter {
public:
    // Fills up to size bytes at buffer as read(2) does: the count, 0 at the end, -1 with
    // errno on failure.
    using Source = std::function<ssize_t(char* buffer, std::size_t size)>;

    explicit JournalLineSplitter(Source source);

    enum class Status {
        kLine,     // the next line, without its LF
        kTooLong,  // a line longer than kMaxJournalLineBytes, passed over whole
        kEnd,      // no bytes left
        kFailed,   // the source failed; errno says why
    };
    // The next line. *line is valid until the next call; *terminated says whether an LF ended
    // the line (the last one may lack it).
    Status Next(std::string_view* line, bool* terminated);

    // Bytes taken so far, up to the end of the last line given.
    std::uint64_t Offset() const { return m_offset; }

private:
    // Reads more after the bytes held; false at the end or on failure (m_failed).
    bool Fill();
    // Drops bytes up to and including the next LF; whether there was one.
    bool SkipLine();

    Source m_source;
    const std::unique_ptr<char[]> m_buffer;  // kMaxJournalLineBytes, never more
    std::size_t m_begin = 0;                 // the bytes not given yet: [m_begin, m_end)
    std::size_t m_end = 0;
    std::uint64_t m_offset = 0;
    bool m_failed = false;
};
