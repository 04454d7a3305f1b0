#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "titration/journal_format.h"
#include "titration/journal_reader.h"
#include "titration/store_events.h"

// The journal keeps every point on disk the moment the store records it, so that a crash
// or a killed process loses none: one file per titration in JournalDirectory(), written
// with write(2) and made durable with fsync(2) before the store's caller goes on (so before
// the next dose). The file goes once the points are saved or cleared; one left behind is a
// titration that did not end, which the desktop program offers back at start-up and
// quorvane-cli recover writes out.
//
// Each dose the burette is told to give gets a line of its own the same way, so that a
// crash between a dose and its settled point still counts the dose in the volume.
//
// A failed write is reported once through the message sink; the titration goes on without
// its journal (the store still holds the points) until it is saved or cleared.

// $XDG_STATE_HOME/quorvane, or ~/.local/state/quorvane when that is unset or not absolute.
std::string JournalDirectory();

class Journal : public StoreListener {
public:
    // Called when a titration's first point arrives, to say what run it is.
    using RunDescriber = std::function<JournalRun()>;

    Journal(std::string directory, RunDescriber describe);
    // Closes the file. One that holds unsaved points stays, for recovery.
    ~Journal() override;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Goes on with the file of a titration whose points were restored into the store: the
    // torn tail is cut off and the next point follows the last whole one. A damaged file is
    // left as it is for recover, and the next point starts a new file with all the points.
    // False with the reason when the file cannot be taken over (it is then left as it is).
    bool Adopt(const std::string& path, const JournalContents& contents, std::string* error);

    void PointStored(const TitrationData& data, int index) override;
    void DoseGiven(const TitrationData& data, double doseMl) override;
    void PointsCleared() override;
    void PointsSaved(int count) override;

    // The file of the titration in progress; empty when none is open.
    std::string Path() const;

private:
    // Writes the points up to last that the file lacks (all of them, after the header, into a
    // new file), then tail, and syncs them.
    bool Write(const TitrationData& data, int last, std::string_view tail, std::string* error);
    bool CreateFile(std::string* error);
    // Removes the open file; the reason when that failed.
    std::string Remove();

    mutable std::mutex m_mutex;  // the store's writer and the GUI thread both come here
    const std::string m_directory;
    const RunDescriber m_describe;
    std::optional<JournalHeader> m_header;  // of the titration in progress
    int m_fd = -1;
    std::string m_path;
    int m_pointsWritten = 0;
    bool m_failed = false;  // reported; nothing more goes to this titration's file
};

// A journal attached to a store for its lifetime: the front ends hold one.
class AttachedJournal {
public:
    AttachedJournal(TitrationData& data, Journal::RunDescriber describe,
                    const std::string& directory = JournalDirectory());
    Journal& Get() { return m_journal; }
    const std::string& Directory() const { return m_directory; }

private:
    const std::string m_directory;
    Journal m_journal;
    ScopedStoreListener m_attachment;
};
