#pragma once
// Streams for tests of code that writes through FSerializer.
//
// The stream base's own definitions are provided here as weak symbols, so
// that these tests link whether or not the core library defines the base yet;
// once it does, the library's definitions take precedence.

#include "core/Serializer.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#define MG_TEST_WEAK __attribute__((weak))
MG_TEST_WEAK void FSerializer::TransferBytes(void*, int32_t) {}
MG_TEST_WEAK void FSerializer::TransferBits(void*, int32_t) {}
MG_TEST_WEAK void FSerializer::TransferBoundedInt(uint32_t&, uint32_t) {}
MG_TEST_WEAK void FSerializer::RequestObjectLoad(UObject*) {}
MG_TEST_WEAK void FSerializer::AccountMemory(int32_t, int32_t) {}
MG_TEST_WEAK FSerializer& FSerializer::TransferObjectRef(UObject*&) { return *this; }
MG_TEST_WEAK FSerializer& FSerializer::TransferName(FName&) { return *this; }
MG_TEST_WEAK int32_t FSerializer::IndexOfName(FName) { return 0; }
MG_TEST_WEAK int32_t FSerializer::IndexOfObject(UObject*) { return 0; }
MG_TEST_WEAK int32_t FSerializer::GetPosition() { return 0; }
MG_TEST_WEAK int32_t FSerializer::GetTotalSize() { return 0; }
MG_TEST_WEAK bool FSerializer::IsAtEnd() { return true; }
MG_TEST_WEAK bool FSerializer::IsPastLimit() { return false; }
MG_TEST_WEAK void FSerializer::SetLimit(int32_t) {}
MG_TEST_WEAK void FSerializer::SetPosition(int32_t) {}
MG_TEST_WEAK void FSerializer::AttachDeferredLoader(FDeferredLoader*) {}
MG_TEST_WEAK void FSerializer::DetachDeferredLoader(FDeferredLoader*) {}
MG_TEST_WEAK void FSerializer::PrefetchBytes(int32_t) {}
MG_TEST_WEAK void FSerializer::FlushOutput() {}
MG_TEST_WEAK bool FSerializer::CloseStream() { return true; }
MG_TEST_WEAK int32_t FSerializer::GetErrorFlag() { return Error; }
MG_TEST_WEAK int32_t FSerializer::Reserved() { return 0; }
#undef MG_TEST_WEAK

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
