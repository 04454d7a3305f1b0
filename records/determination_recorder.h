#pragma once

#include <cstdint>
#include <string>

#include "records/determination_store.h"
#include "titration/journal.h"
#include "titration/store_events.h"

// Records the titration in progress into the results database as its points arrive: each
// point the program's store records is committed to the determination before the store's
// caller goes on (so before the next dose), so a crash or a power cut loses at most the point
// being recorded. The store has one listener; the recorder is it and passes every event on
// to next (the journal) first, so the journal works as it always has and keeps its own copy.
//
// A failed write is reported once through the message sink; the run goes on (the store and
// the journal still hold the points) and nothing more goes to the database for it. Points
// after the store is cleared belong to another titration and are not recorded here.
// Runs on the thread that writes the store, which must be the one that opened the database.
class DeterminationRecorder : public StoreListener {
public:
    DeterminationRecorder(DeterminationStore& store, std::int64_t determinationId,
                          StoreListener* next = nullptr);

    void PointStored(const TitrationData& data, int index) override;
    void DoseGiven(const TitrationData& data, double doseMl) override;
    void PointsCleared() override;
    void PointsSaved(int count) override;

    // Points committed to the database.
    int RecordedCount() const { return m_recorded; }
    bool Failed() const { return m_failed; }

private:
    DeterminationStore& m_store;
    const std::int64_t m_id;
    StoreListener* const m_next;
    int m_recorded = 0;
    bool m_failed = false;   // reported; nothing more is written
    bool m_cleared = false;  // the store was emptied: what follows is not this determination
};

// A recorder in front of the journal that is attached to data, for its own lifetime; then
// the journal is the store's listener again, so that a save after the run still reaches it.
// Made after the AttachedJournal, it goes before it:
//   AttachedJournal journal(g_titrationData, describe);
//   AttachedRecorder recorder(g_titrationData, store, id, journal.Get());
class AttachedRecorder {
public:
    AttachedRecorder(const TitrationData& data, DeterminationStore& store,
                     std::int64_t determinationId, Journal& journal);
    ~AttachedRecorder();
    AttachedRecorder(const AttachedRecorder&) = delete;
    AttachedRecorder& operator=(const AttachedRecorder&) = delete;

    DeterminationRecorder& Get() { return m_recorder; }

private:
    const TitrationData& m_data;
    Journal& m_journal;
    DeterminationRecorder m_recorder;
};
