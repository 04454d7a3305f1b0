/*
 * Builds the questions put to the user before points are dropped or restored, and acts on the
 * answers. The text functions only build strings; MayDropPoints and OfferRestore show them through
 * AskQuestion and clear or refill the store inside the caller's write. A restore runs in a fixed
 * order: find the journals, ask, refill the store, then let the journal go on with the same file.
 */
#include "titration/point_questions.h"

#include "platform/message_box.h"
#include "titration/journal_reader.h"
#include "titration/store_events.h"

std::string PointsText(int count) {
    return count == 1 ? "1 point" : std::to_string(count) + " points";
}

std::string RestoreQuestion(int points, const std::string& started, const std::string& port,
                            double unmeasuredMl) {
    std::string text = "Quorvane found " + PointsText(points) +
                       " of a titration that did not end (started " + started;
    if (!port.empty()) {
        text += " on " + port;
    }
    text += ")";
    if (unmeasuredMl > 0.0) {
        // The dose is restored with the points: the next point's volume carries it.
        text += "; " + UnmeasuredDoseText(unmeasuredMl);
    }
    return text + (points == 1 ? ". Restore it?" : ". Restore them?");
}

std::string ContinueLoadedQuestion(int count, const std::string& fileName) {
    const std::string points = count == 1 ? "The point was" : "The " + PointsText(count) + " were";
    return points + " read from " + (fileName.empty() ? "a data file" : fileName) +
           ". Continue that titration, or start a new one?";
}

std::string UnsavedPointsQuestion(int unsaved, int count) {
    // With 5 points, 5 unsaved gives "The 5 points of the titration are not saved", while 2
    // unsaved gives "2 of the 5 points".
    if (unsaved >= count) {
        return count == 1
                   ? "The point of the titration is not saved. Save it?"
                   : "The " + PointsText(count) + " of the titration are not saved. Save them?";
    }
    return std::to_string(unsaved) + " of the " + PointsText(count) + " of the titration " +
           (unsaved == 1 ? "is" : "are") + " not saved. Save them?";
}

bool MayDropPoints(TitrationData& data, const std::function<void()>& save,
                   const StoreWriter& write) {
    const int unsaved = UnsavedPointCount(data);
    if (unsaved == 0) {
        return true;
    }
    switch (AskQuestion(UnsavedPointsQuestion(unsaved, PublishedCount(data)),
                        QuestionButtons::kSaveDiscardCancel)) {
        case Answer::kSave:
            save();
            // save returns nothing, so the store is asked again: points still unsaved after it
            // keep the caller from dropping them.
            return !HasUnsavedPoints(data);
        case Answer::kDiscard:
            write([&data] { ClearPoints(data); });
            return true;
        default:
            return false;
    }
}

bool OfferRestore(TitrationData& data, Journal& journal, const std::string& directory,
                  const StoreWriter& write) {
    if (PublishedCount(data) != 0) {
        return false;
    }
    const std::vector<UnfinishedJournal> journals = FindUnfinishedJournals(directory, nullptr);
    if (journals.empty()) {
        return false;
    }
    // The list is newest first and only its first entry is offered; the others stay on disk.
    const UnfinishedJournal& newest = journals.front();
    const JournalContents& contents = newest.contents;
    const int points = static_cast<int>(contents.points.volume.size());
    const std::string question =
        RestoreQuestion(points, DescribeJournalStart(contents.header.start),
                        contents.header.run.port, contents.unmeasuredMl);
    if (AskQuestion(question, QuestionButtons::kYesNo) != Answer::kYes) {
        return false;
    }
    // Both captures are by reference and restored is read straight after, so write must run the
    // function before it returns.
    bool restored = false;
    write([&] { restored = RestorePoints(data, contents.points, contents.unmeasuredMl); });
    if (!restored) {
        return false;
    }
    std::string error;
    // Adopted only once the store holds the points: after 12 restored from an undamaged file, the
    // journal counts 12 as written and appends index 12 next.
    if (!journal.Adopt(newest.path, contents, &error)) {
        // The next point starts a new journal with every point; this file stays.
        ShowMessage("The restored points cannot go on in their journal: " + error + ".");
    }
    return true;
}
