#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "titration/data_file_reader.h"
#include "titration/journal_format.h"
#include "titration/journal_lines.h"
#include "titration/titration_data.h"

// Reading journals back: after a crash, at start-up and for quorvane-cli recover.

struct JournalContents {
    JournalHeader header;
    DataPoints points;
    // The doses after the last point: given, and never measured.
    double unmeasuredMl = 0.0;
    // The header and the whole lines before any damage: where appending may go on.
    std::size_t validBytes = 0;
    bool tornTail = false;  // a last line cut short by a crash, left out
    // A bad line before the last one, a number that is not finite, or a point past
    // MAX_POINTS ("line 7: ..."): it and everything after it are left out. Empty when the
    // journal is whole.
    std::string damage;
};

// Parses a journal's text. False with the reason when its first line is not a journal
// header; a torn last line and damage further on are noted in *contents instead.
bool ParseJournalText(std::string_view text, JournalContents* contents, std::string* error);

// The same, line by line from a splitter (journal_lines.h), in memory that does not grow
// with the journal: it stops at the first damage. False too when the bytes cannot be read.
bool ReadJournalLines(JournalLineSplitter& lines, JournalContents* contents, std::string* error);

struct UnfinishedJournal {
    std::string path;
    JournalContents contents;
    std::int64_t startMs = 0;  // since the epoch; 0 when the header's start is unreadable
};

// The journals in directory that hold points and that no process has open (a run still
// going holds a lock on its journal), newest first. Each is read line by line (see
// ReadJournalLines). A file that cannot be read adds a line to *warnings, when given. A
// missing directory has none.
std::vector<UnfinishedJournal> FindUnfinishedJournals(const std::string& directory,
                                                      std::vector<std::string>* warnings);

// The journal file in directory that path is, following links, a hard link too: writing
// there would cost the journal. Empty when it is none (or path does not exist).
std::string JournalAt(const std::string& directory, const std::string& path);

// Puts the points into an empty store, exactly as they were, and the unmeasured volume after
// them (the next point's volume carries it); they count as not saved. False, and nothing
// changes, when the store holds points, they would not fit, a number is not finite, or
// there is an unmeasured volume without a point.
bool RestorePoints(TitrationData& data, const DataPoints& points, double unmeasuredMl = 0.0);

// "14:02" when the run started today, else "2024-05-01 14:02"; the text as stored when it
// is not a time.
std::string DescribeJournalStart(const std::string& start);
