#pragma once
// Small streams for the serializer tests.

#include "core/Array.h"
#include "core/MemoryStream.h"
#include "core/Serializer.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

inline TArray<uint8_t> MakeBytes(std::initializer_list<int> Values)
{
    TArray<uint8_t> Bytes;
    for (int V : Values)
        Bytes.AddItem(uint8_t(V));
    return Bytes;
}

inline std::vector<uint8_t> ToVector(const TArray<uint8_t>& Bytes)
{
    return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}

// A memory reader that does not tell its position or size, as a stream
// without random access (or a bit stream) would not.
class FSizelessReader : public FMemoryReader
{
public:
    using FMemoryReader::FMemoryReader;
    int32_t GetPosition() override { return -1; }
    int32_t GetTotalSize() override { return -1; }
    int32_t Consumed() { return FMemoryReader::GetPosition(); }
};

// A stream with neither the loading nor the saving flag (a counter) that
// keeps the bytes it was given.
class FByteRecorder : public FSerializer
{
public:
    std::vector<uint8_t> Bytes;
    void TransferBytes(void* Data, int32_t Count) override
    {
        const uint8_t* In = static_cast<const uint8_t*>(Data);
        Bytes.insert(Bytes.end(), In, In + Count);
    }
};
