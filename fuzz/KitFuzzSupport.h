#pragma once
// Shared by the online kit's fuzz targets: the kit's log is silenced (its
// lines would cost more than the code under test), and datagrams larger
// than the kit ever reads are passed over.

#include "online_service/bdCore/bdLog.h"

#include <cstddef>
#include <cstdint>

namespace kit_fuzz
{
inline constexpr size_t MaxDatagram = 15384;

inline void DropLine(bdLogType, const char*, const char*, const char*)
{
}

// Silences the log the first time; false for input no datagram can hold.
inline bool TakeInput(size_t Size)
{
    static const bool Silenced = (bdSetLogSink(&DropLine), true);
    (void)Silenced;
    return Size <= MaxDatagram;
}
} // namespace kit_fuzz
