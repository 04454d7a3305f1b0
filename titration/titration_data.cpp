/*
 * Fills, extends and empties the point arrays, keeping the volume column a running total. A change
 * goes into the store first and is then told to the listener through the Notify functions.
 * StoreFirstPoint has to come before AppendPoint, and a dose noted in between waits in
 * unmeasuredMl.
 */
#include "titration/titration_data.h"

#include "platform/fixed_decimal.h"
#include "titration/store_events.h"

TitrationData g_titrationData{};

namespace {

void PublishCount(TitrationData& data, int count) {
    std::atomic_ref<int>(data.count).store(count, std::memory_order_release);
}

}  // namespace

int PublishedCount(const TitrationData& data) {
    // atomic_ref needs a mutable object; the load changes nothing.
    return std::atomic_ref<int>(const_cast<int&>(data.count)).load(std::memory_order_acquire);
}

bool StoreFirstPoint(TitrationData& data, double initialVolumeMl, double potentialMv) {
    if (data.count != 0) {
        return false;
    }
    data.volume[0] = initialVolumeMl;
    data.potential[0] = potentialMv;
    PublishCount(data, 1);
    NotifyPointStored(data, 0);
    return true;
}

AppendResult AppendPoint(TitrationData& data, double dosedMl, double potentialMv) {
    const int n = data.count;  // the writer's own value
    if (n < 1) {
        return AppendResult::kNoFirstPoint;
    }
    if (n >= MAX_POINTS) {
        return AppendResult::kStoreFull;
    }
    // After 10.0 ml, with 1.0 ml noted and dosedMl 0.0, the new point lies at 11.0 ml.
    data.volume[n] = data.volume[n - 1] + data.unmeasuredMl + dosedMl;
    data.potential[n] = potentialMv;
    data.unmeasuredMl = 0.0;
    PublishCount(data, n + 1);
    NotifyPointStored(data, n);
    return AppendResult::kAppended;
}

void NoteDoseGiven(TitrationData& data, double doseMl) {
    data.unmeasuredMl += doseMl;
    NotifyDoseGiven(data, doseMl);
}

std::string UnmeasuredDoseText(double doseMl) {
    return FormatFixed(doseMl, 3) + " ml was given after the last point and not measured";
}

void ClearPoints(TitrationData& data) {
    // Lowering count before savedCount keeps another thread from briefly seeing saved points as
    // unsaved.
    PublishCount(data, 0);
    data.unmeasuredMl = 0.0;
    data.savedCount = 0;
    NotifyPointsCleared(data);
}

void NoteRedraw(TitrationData& data) {
    data.drawnCount = PublishedCount(data);
}
