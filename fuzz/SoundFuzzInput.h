#pragma once
// What the sound fuzz targets read encoded bytes from: the fuzzer's data as
// a byte input that answers "not ready" on every Period-th read (counted
// from Phase), as the stream reader does while its ring fills.

#include "sound_engine/streams/SndDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class FSoundFuzzInput final : public SndByteInput
{
public:
    FSoundFuzzInput(const uint8_t* InData, size_t InSize, uint32_t InPeriod, uint32_t InPhase)
        : Data(InData), Size(InSize), Period(InPeriod), Phase(InPhase)
    {
    }
    int32_t ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void*, bool) override
    {
        Count = 0;
        if (++Reads % Period == Phase)
            return SndDecode::NotReady;
        Count = uint32_t(std::min<size_t>(Bytes, Size - Position));
        if (Count)
            std::memcpy(Buffer, Data + Position, Count);
        Position += Count;
        return Count < Bytes || Position == Size ? SndDecode::EndOfStream : SndDecode::Data;
    }
    void SeekToByte(uint32_t Byte) override { Position = std::min<size_t>(Byte, Size); }
    int32_t GetBytePosition() const override { return int32_t(Position); }
    uint32_t FormatTag() const override { return SndDecode::EncodedTag; }

private:
    const uint8_t* Data;
    size_t Size;
    size_t Position = 0;
    uint32_t Period;
    uint32_t Phase;
    uint32_t Reads = 0;
};
