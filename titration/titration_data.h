#pragma once

// The points of the titration in progress: total volume (ml) and electrode potential (mV)
// in two parallel arrays, allocated once for the life of the process. One thread writes
// them (in the desktop program, the instrument worker: the first point, the dosing cycle's
// points, clearing, loading a file, restoring a journal) while others read. No lock is
// taken: the functions below store a point's two values before they raise count
// (a release store), and a reader on another thread loads count with PublishedCount
// (acquire), after which every point below it is complete. The writer's thread, and code
// that runs alone (quorvane-cli, a store no other thread sees), may read count directly.

#include <atomic>
#include <string>

constexpr int MAX_POINTS = 65536;

struct TitrationData {
    double volume[MAX_POINTS];     // total volume of point i, ml (a running total)
    double potential[MAX_POINTS];  // potential of point i, mV
    // Points 0..count-1 are valid; the rest are stale. A plain int, changed atomically.
    alignas(std::atomic_ref<int>::required_alignment) int count;
    int drawnCount;  // count when the view last redrew on its refresh timer (the view's own)
    int savedCount;  // points the last save wrote; 0 after a clear
    // Titrant given after the last point and not measured yet (a run stopped or failed
    // between a dose and its settled reading). The volume column is cumulative, so the next
    // point's volume carries it. The writer's own value.
    double unmeasuredMl;
};

extern TitrationData g_titrationData;

// Records point 0 (the initial volume and the potential measured then). Only for an
// empty store: false, and nothing changes, when it already holds points.
bool StoreFirstPoint(TitrationData& data, double initialVolumeMl, double potentialMv);

// The burette was told to give doseMl ("G" went out): it counts in the volume from now on,
// and the next point carries it. Tells the store's listener (the journal keeps every dose).
void NoteDoseGiven(TitrationData& data, double doseMl);

enum class AppendResult {
    kAppended,
    kStoreFull,     // MAX_POINTS points already: the point is refused
    kNoFirstPoint,  // an empty store has no previous volume to add the dose to
};

// Appends (previous volume + the unmeasured volume + dosedMl, potentialMv); the unmeasured
// volume is then 0. The values are stored before count is raised, so a reader never sees a
// counted point whose values are missing.
AppendResult AppendPoint(TitrationData& data, double dosedMl, double potentialMv);
// The point measured after the doses noted with NoteDoseGiven.
inline AppendResult AppendMeasuredPoint(TitrationData& data, double potentialMv) {
    return AppendPoint(data, 0.0, potentialMv);
}

// "1.000 ml was given after the last point and not measured"
std::string UnmeasuredDoseText(double doseMl);

// count as published by the writer, from any thread.
int PublishedCount(const TitrationData& data);

// Empties the store (the unmeasured volume too); the arrays and drawnCount keep their old
// values, which are never read. The points count as saved (nothing is left to lose).
void ClearPoints(TitrationData& data);

// The view's refresh timer has redrawn the points counted now.
void NoteRedraw(TitrationData& data);
