#pragma once

#include "titration/titration_data.h"

// What happens to the points of the program's store, told to one listener (the journal) on
// the thread that made the change, and what the user has not saved yet. The front ends
// attach the listener; the store's own functions and the data file's savers report to it,
// so the dosing cycle journals without knowing about it.

class StoreListener {
public:
    virtual ~StoreListener() = default;
    // Point index is stored and counted.
    virtual void PointStored(const TitrationData& data, int index) = 0;
    // The burette was told to give doseMl after the last point (see NoteDoseGiven).
    virtual void DoseGiven(const TitrationData& data, double doseMl) = 0;
    // The store was emptied.
    virtual void PointsCleared() = 0;
    // Points 0..count-1 are in a data file now.
    virtual void PointsSaved(int count) = 0;
};

// Attaches listener to data (one pair for the process; nullptr detaches). Attach before a
// run starts and detach after it ends: the pair is read without a lock.
void SetStoreListener(const TitrationData* data, StoreListener* listener);

// Called by the store's functions.
void NotifyPointStored(const TitrationData& data, int index);
void NotifyPointsCleared(const TitrationData& data);
void NotifyDoseGiven(const TitrationData& data, double doseMl);

// A save wrote points 0..count-1 of data; count is the value read before the save began.
void NotePointsSaved(TitrationData& data, int count);
// Points recorded since the last save or clear.
int UnsavedPointCount(const TitrationData& data);
inline bool HasUnsavedPoints(const TitrationData& data) {
    return UnsavedPointCount(data) > 0;
}

// Attaches a listener for its own lifetime.
class ScopedStoreListener {
public:
    ScopedStoreListener(const TitrationData& data, StoreListener& listener) {
        SetStoreListener(&data, &listener);
    }
    ~ScopedStoreListener() { SetStoreListener(nullptr, nullptr); }
    ScopedStoreListener(const ScopedStoreListener&) = delete;
    ScopedStoreListener& operator=(const ScopedStoreListener&) = delete;
};
