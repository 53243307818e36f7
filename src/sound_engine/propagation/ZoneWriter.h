#pragma once
// The writer of binary zone descriptions ("ZNB"): the offline side of the
// zone reader, used by the map compiler and the tests. It lays the header
// out, then the node, wall, dynamic opening and node pair arrays in that
// order, every field little-endian.

#include "sound_engine/propagation/SndZone.h"

#include <cstdint>

struct SndZnbWriteInput
{
    SNDZoneDescription Description; // ids are written as given (words 2 and 3 are not stored)
    int32_t CellId = SndUnsetId;
    float ReceptionDistance = SndNoPath;
    const SNDNodePairRecord* Pairs = nullptr;
    uint32_t PairCount = 0;
};

// Appends the description's bytes to Out; false when memory fails.
bool SndWriteBinaryZone(const SndZnbWriteInput& Input, SndPropArray<uint8_t>& Out);

// The node pair entries a zone built from the description computes (its
// shortest paths over the visibility graph), for storing with it.
bool SndComputeNodePairs(const SNDZoneDescription& Description, float ReceptionDistance,
                         SndPropArray<SNDNodePairRecord>& Out);
