/*
 * Cuts the bytes of a source into lines held in one fixed buffer. Next looks for an LF in the
 * bytes not given yet and calls Fill for more when there is none; a line that fills the buffer
 * goes to SkipLine. m_offset advances with the bytes given or skipped, so it is a position in the
 * source, while m_begin and m_end are positions in the buffer.
 */
#include "titration/journal_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

JournalLineSplitter::JournalLineSplitter(Source source)
    : m_source(std::move(source)), m_buffer(new char[kMaxJournalLineBytes]) {}

bool JournalLineSplitter::Fill() {
    // Moving the held bytes to the front frees the space of lines already given. Callers must
    // leave room: a full buffer would ask the source for 0 bytes, and the answer 0 would look like
    // the end.
    if (m_begin > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    for (;;) {
        const ssize_t got = m_source(m_buffer.get() + m_end, kMaxJournalLineBytes - m_end);
        if (got > 0) {
            m_end += static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        m_failed = got < 0;
        return false;
    }
}

bool JournalLineSplitter::SkipLine() {
    for (;;) {
        const char* const begin = m_buffer.get() + m_begin;
        const char* const end = m_buffer.get() + m_end;
        const char* const lineEnd = std::find(begin, end, '\n');
        if (lineEnd != end) {
            const std::size_t taken = static_cast<std::size_t>(lineEnd - begin) + 1;
            m_begin += taken;
            m_offset += taken;
            return true;
        }
        // These bytes hold no LF, so they count as taken and the buffer is emptied, which gives
        // Fill its full size.
        m_offset += m_end - m_begin;
        m_begin = m_end = 0;
        if (!Fill()) {
            return false;
        }
    }
}

JournalLineSplitter::Status JournalLineSplitter::Next(std::string_view* line, bool* terminated) {
    std::size_t searched = m_begin;
    for (;;) {
        const char* const buffer = m_buffer.get();
        const char* const lineEnd = std::find(buffer + searched, buffer + m_end, '\n');
        if (lineEnd != buffer + m_end) {
            const std::size_t length = static_cast<std::size_t>(lineEnd - buffer) - m_begin;
            *line = std::string_view(buffer + m_begin, length);
            *terminated = true;
            m_begin += length + 1;
            m_offset += length + 1;
            return Status::kLine;
        }
        // 65535 bytes and an LF still fit; 65536 bytes without an LF do not.
        if (m_end - m_begin == kMaxJournalLineBytes) {
            *line = {};
            *terminated = SkipLine();
            return m_failed ? Status::kFailed : Status::kTooLong;
        }
        // With m_begin 10 and m_end 25, the 15 bytes already searched move to 0 to 14, so the
        // search goes on at 15.
        searched = m_end - m_begin;  // where the search goes on once the bytes have moved
        if (!Fill()) {
            if (m_failed) {
                return Status::kFailed;
            }
            if (m_begin == m_end) {
                return Status::kEnd;
            }
            *line = std::string_view(m_buffer.get() + m_begin, m_end - m_begin);
            *terminated = false;
            m_offset += m_end - m_begin;
            m_begin = m_end;
            return Status::kLine;
        }
    }
}
