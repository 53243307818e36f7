#pragma once
// Streams over a byte array in memory: FMemoryWriter saves into a TArray of
// bytes (growing it, or overwriting bytes already there after SetPosition),
// FMemoryReader loads from bytes it does not own. Positions and sizes are in
// bytes.
//
// The reader never reads outside its bytes: a transfer that asks for more
// than is left sets the error flag, zeroes the destination and consumes
// nothing; a position outside 0 .. size sets the error flag and is ignored.

#include "core/Array.h"
#include "core/Serializer.h"

#include <cstdint>

class FMemoryWriter : public FSerializer
{
public:
    // Writes from the end of Bytes (or from 0 with Truncate, which empties it).
    explicit FMemoryWriter(TArray<uint8_t>& InBytes, bool Truncate = false);

    void TransferBytes(void* Data, int32_t Count) override;
    int32_t GetPosition() override { return Offset; }
    int32_t GetTotalSize() override { return Bytes.Num(); }
    // Anywhere from 0 to the current size.
    void SetPosition(int32_t Position) override;

    TArray<uint8_t>& GetBytes() { return Bytes; }

private:
    TArray<uint8_t>& Bytes;
    int32_t Offset = 0;
};

class FMemoryReader : public FSerializer
{
public:
    explicit FMemoryReader(const TArray<uint8_t>& InBytes);
    // Size is clamped to 0 .. 2^31 - 1.
    FMemoryReader(const uint8_t* InData, int64_t InSize);

    void TransferBytes(void* Data, int32_t Count) override;
    int32_t GetPosition() override { return Offset; }
    int32_t GetTotalSize() override { return Size; }
    void SetPosition(int32_t Position) override;

private:
    const uint8_t* Data = nullptr;
    int32_t Size = 0;
    int32_t Offset = 0;
};
