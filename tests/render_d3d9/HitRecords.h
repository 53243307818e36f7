#pragma once
// Hit records of the hit detection tests: the head every record starts with
// (type, size, colour), then an id.

#include "render_base/device/RenderInterface.h"

#include <cstdint>
#include <cstring>

namespace d3d9test
{
struct FHitRecord
{
    FHitRecordHead Head;
    uint64_t Id;
    uint32_t Colour() const { return Head.Colour; }
};

inline FHitRecord MakeHitRecord(uint64_t Id)
{
    return FHitRecord{{nullptr, int32_t(sizeof(FHitRecord)), 0}, Id};
}

// The record at Index of a result buffer of whole records.
inline FHitRecord HitRecordAt(const uint8_t* Bytes, size_t Index)
{
    FHitRecord R;
    std::memcpy(&R, Bytes + Index * sizeof(FHitRecord), sizeof(R));
    return R;
}
} // namespace d3d9test
