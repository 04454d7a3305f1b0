/*
 * Copies the points of a running titration into its determination, standing between the store and
 * the next listener. Each event goes to next before anything else happens here, so a database
 * failure can't keep it from the journal. Only PointStored writes; a failed write or PointsCleared
 * ends the writing for the recorder's lifetime.
 */
#include "records/determination_recorder.h"

#include "platform/message_box.h"

DeterminationRecorder::DeterminationRecorder(DeterminationStore& store,
                                             std::int64_t determinationId, StoreListener* next)
    : m_store(store), m_id(determinationId), m_next(next) {}

void DeterminationRecorder::PointStored(const TitrationData& data, int index) {
    if (m_next != nullptr) {
        m_next->PointStored(data, index);
    }
    if (m_failed || m_cleared) {
        return;
    }
    std::string error;
    if (!m_store.AppendPoint(m_id, index, data.volume[index], data.potential[index], IsoUtcNow(),
                             &error)) {
        m_failed = true;
        ShowMessage("The results database stopped taking this titration's points (" + error +
                    "); the run goes on and its points stay in the journal.");
        return;
    }
    ++m_recorded;
}

void DeterminationRecorder::DoseGiven(const TitrationData& data, double doseMl) {
    if (m_next != nullptr) {
        m_next->DoseGiven(data, doseMl);
    }
}

void DeterminationRecorder::PointsCleared() {
    if (m_next != nullptr) {
        m_next->PointsCleared();
    }
    m_cleared = true;
}

void DeterminationRecorder::PointsSaved(int count) {
    if (m_next != nullptr) {
        m_next->PointsSaved(count);
    }
}

AttachedRecorder::AttachedRecorder(const TitrationData& data, DeterminationStore& store,
                                   std::int64_t determinationId, Journal& journal)
    : m_data(data), m_journal(journal), m_recorder(store, determinationId, &journal) {
    SetStoreListener(&m_data, &m_recorder);
}

AttachedRecorder::~AttachedRecorder() {
    // This runs before the members are destroyed, so the store lets go of m_recorder while it
    // still exists. The journal must outlive this object.
    SetStoreListener(&m_data, &m_journal);
}
