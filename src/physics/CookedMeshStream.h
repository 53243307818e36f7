#pragma once
// The in-memory stream cooked meshes are written to and read back from:
// writes append, reads move from the start. A read past the written bytes
// answers 0 and marks the stream failed, so the SDK refuses it instead of
// reading beyond the data.

#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>
#include <vector>

class FCookedMeshStream final : public physdk::Stream
{
public:
    uint8_t ReadByte() override;
    uint16_t ReadWord() override;
    uint32_t ReadDword() override;
    float ReadFloat() override;
    double ReadDouble();
    void ReadBuffer(void* Buffer, size_t Size) override;
    void StoreByte(uint8_t B) override;
    void StoreWord(uint16_t W) override;
    void StoreDword(uint32_t D) override;
    void StoreFloat(float F) override;
    void StoreDouble(double D);
    void StoreBuffer(const void* Buffer, size_t Size) override;
    bool Failed() const override { return bFailed; }

    // Reading starts over from the first byte.
    void Rewind()
    {
        ReadPos = 0;
        bFailed = false;
    }
    bool HasData() const { return !Data.empty(); }
    const std::vector<uint8_t>& Bytes() const { return Data; }

private:
    bool Take(void* Out, size_t Size);

    uint32_t ReadPos = 0;
    std::vector<uint8_t> Data;
    bool bFailed = false;
};
