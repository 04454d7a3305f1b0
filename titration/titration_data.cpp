#include "titration/titration_data.h"

#include "titration/store_events.h"

TitrationData g_titrationData{};

bool StoreFirstPoint(TitrationData& data, double initialVolumeMl, double potentialMv) {
    if (data.count != 0) {
        return false;
    }
    data.volume[0] = initialVolumeMl;
    data.potential[0] = potentialMv;
    data.count = 1;
    NotifyPointStored(data, 0);
    return true;
}

AppendResult AppendPoint(TitrationData& data, double dosedMl, double potentialMv) {
    const int n = data.count;
    if (n < 1) {
        return AppendResult::kNoFirstPoint;
    }
    if (n >= MAX_POINTS) {
        return AppendResult::kStoreFull;
    }
    data.volume[n] = dosedMl + data.volume[n - 1];
    data.potential[n] = potentialMv;
    data.count = n + 1;
    NotifyPointStored(data, n);
    return AppendResult::kAppended;
}

void ClearPoints(TitrationData& data) {
    data.count = 0;
    data.savedCount = 0;
    NotifyPointsCleared(data);
}

void NoteRedraw(TitrationData& data) {
    data.drawnCount = data.count;
}
