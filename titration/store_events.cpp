/*
 * Forwards changes of a store to a listener when that store, compared by address, is the one in
 * the attached pair; changes to another store are dropped silently. The unsaved count comes from
 * the published count and savedCount.
 */
#include "titration/store_events.h"

#include <algorithm>

namespace {

const TitrationData* g_listenedStore = nullptr;
StoreListener* g_storeListener = nullptr;

StoreListener* ListenerOf(const TitrationData& data) {
    return &data == g_listenedStore ? g_storeListener : nullptr;
}

}  // namespace

// A null in either argument clears both halves, so a store is not left attached without a
// listener.
void SetStoreListener(const TitrationData* data, StoreListener* listener) {
    g_listenedStore = listener ? data : nullptr;
    g_storeListener = data ? listener : nullptr;
}

void NotifyPointStored(const TitrationData& data, int index) {
    if (StoreListener* listener = ListenerOf(data)) {
        listener->PointStored(data, index);
    }
}

void NotifyPointsCleared(const TitrationData& data) {
    if (StoreListener* listener = ListenerOf(data)) {
        listener->PointsCleared();
    }
}

void NotifyDoseGiven(const TitrationData& data, double doseMl) {
    if (StoreListener* listener = ListenerOf(data)) {
        listener->DoseGiven(data, doseMl);
    }
}

void NotePointsSaved(TitrationData& data, int count) {
    data.savedCount = count;
    if (StoreListener* listener = ListenerOf(data)) {
        listener->PointsSaved(count);
    }
}

int UnsavedPointCount(const TitrationData& data) {
    // The window's thread asks too, while the worker records.
    const int count = PublishedCount(data);
    // 37 points with 32 saved give 5. The floor covers a clear seen halfway, when count is 0 but
    // savedCount still 32.
    return std::max(0, count - data.savedCount);
}
