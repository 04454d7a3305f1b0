#include "chart/xy_readers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// memcpy: the caller's array need not be aligned for the element type.
template <typename T>
double ReadElement(const void* pData, int nIndex) {
    T value;
    std::memcpy(&value,
                static_cast<const unsigned char*>(pData) +
                    static_cast<std::ptrdiff_t>(nIndex) * static_cast<std::ptrdiff_t>(sizeof(T)),
                sizeof(T));
    return static_cast<double>(value);
}

double ReadIndex(const void*, int nIndex) {
    return nIndex;
}

}  // namespace

const XYGETPROC g_xyReaders[XYT_COUNT] = {
    ReadElement<float>,          // XYT_FLOAT
    ReadElement<double>,         // XYT_DOUBLE
    ReadElement<double>,         // XYT_DOUBLE2
    ReadElement<std::int8_t>,    // XYT_CHAR
    ReadElement<std::uint8_t>,   // XYT_UCHAR
    ReadElement<std::int16_t>,   // XYT_SHORT
    ReadElement<std::uint16_t>,  // XYT_USHORT
    ReadElement<std::int32_t>,   // XYT_INT
    ReadElement<std::uint32_t>,  // XYT_UINT
    ReadElement<std::int32_t>,   // XYT_LONG
    ReadElement<std::uint32_t>,  // XYT_ULONG
    ReadIndex,                   // XYT_INDEX
    ReadIndex,                   // XYT_INDEX2
};

XYGETPROC XYReaderFor(int nType) {
    if (nType < 0 || nType >= XYT_COUNT) {
        return g_xyReaders[XYT_UCHAR];
    }
    return g_xyReaders[nType];
}

double XYIdentity(double value) {
    return value;
}
