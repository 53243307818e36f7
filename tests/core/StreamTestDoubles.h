#pragma once
// Streams for tests of code that writes through FSerializer.

#include "core/Serializer.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// A saving stream that collects the bytes written to it; OnWrite, when set,
// runs before each transfer is recorded (it may throw).
class FByteSinkStream final : public FSerializer
{
public:
    FByteSinkStream() { Saving = 1; }

    void TransferBytes(void* Data, int32_t Count) override
    {
        ++Transfers;
        if (OnWrite)
            OnWrite();
        const auto* Bytes = static_cast<const uint8_t*>(Data);
        Written.insert(Written.end(), Bytes, Bytes + Count);
    }
    void FlushOutput() override { ++Flushes; }

    std::vector<uint8_t> Written;
    int32_t Transfers = 0;
    int32_t Flushes = 0;
    std::function<void()> OnWrite;
};
