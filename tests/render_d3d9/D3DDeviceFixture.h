/*
 * Runs the render device against a recording backend, so tests can read the commands it issues
 * without a graphics card. Edits to Profile take effect only when Make builds a device, which
 * Probe does each time and Open does only if there is none yet. The small resources count how
 * often their data is fetched, and a test pairs a new Revision with an unchanged cache id to
 * present changed contents. The backend is global, so each test puts the previous one back.
 */
#pragma once
// A render device on the recording backend with an adapter profile each test
// may edit before the probe, a viewport of a given size, and small engine
// resources (a vertex stream, an index array, a texture) whose revision and
// contents a test sets.

#include "platform/d3d9/Backend.h"
#include "platform/d3d9/CommandLog.h"
#include "render_base/resources/RenderResource.h"
#include "render_d3d9/device/D3DRenderDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace d3d9test
{
using namespace plat::d3d9;

class D3DDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SavedBackend = GetGraphicsBackend();
        SetGraphicsBackend(EGraphicsBackend::Recording);
        Profile = MakeDefaultAdapterProfile();
    }
    void TearDown() override
    {
        // The device is shut down while its viewport and the recording backend are still in place;
        // destroying it or switching the backend first would leave it nothing valid to release
        // against.
        if (Device)
            (*Device)->ShutdownDevice(&Viewport);
        Device.reset();
        ClearAdapterProfile();
        SetGraphicsBackend(SavedBackend);
    }
    // Installs the profile and makes a fresh device (not probed).
    UD3DRenderDevice& Make()
    {
        SetAdapterProfile(Profile);
        // The old device has to be shut down first, because the assignment below constructs the
        // new one before it destroys the old.
        if (Device)
            (*Device)->ShutdownDevice(nullptr);
        Device = std::make_unique<FDeviceHolder>();
        return **Device;
    }
    UD3DRenderDevice& Probe()
    {
        UD3DRenderDevice& D = Make();
        D.ProbeHardware();
        return D;
    }
    // Probes and sets a windowed mode of the size.
    UD3DRenderDevice& Open(int32_t Width, int32_t Height)
    {
        // Keeps an existing device, so a second Open changes the mode of the same one. It does not
        // probe a device that came from a bare Make.
        UD3DRenderDevice& D = Device ? **Device : Probe();
        Viewport.SizeX = Width;
        Viewport.SizeY = Height;
        EXPECT_TRUE(D.ApplyDisplayMode(&Viewport, Width, Height, 0, 0, 0));
        return D;
    }

    // The device lives outside the object system: a plain C++ object whose
    // storage is freed by the holder, not by the object allocator.
    struct FDeviceHolder
    {
        // Raw storage with the right alignment, built with placement new. Nothing destroys the
        // object by itself, which is why the holder calls the destructor by hand.
        alignas(UD3DRenderDevice) unsigned char Storage[sizeof(UD3DRenderDevice)];
        UD3DRenderDevice* Object;
        FDeviceHolder() : Object(new (Storage) UD3DRenderDevice()) {}
        ~FDeviceHolder() { Object->~UD3DRenderDevice(); }
        UD3DRenderDevice* operator->() { return Object; }
        UD3DRenderDevice& operator*() { return *Object; }
        // A copy would leave Object pointing into the other holder's storage and destroy the same
        // device twice.
        FDeviceHolder(const FDeviceHolder&) = delete;
        FDeviceHolder& operator=(const FDeviceHolder&) = delete;
    };

    EGraphicsBackend SavedBackend = EGraphicsBackend::Recording;
    FAdapterProfile Profile;
    std::unique_ptr<FDeviceHolder> Device;
    UViewport Viewport;
};

// A stream of float positions (stride 12 by default).
class FTestStream final : public FVertexStream
{
public:
    // The byte size is fixed here: 3 vertices at stride 12 make 36 bytes. Changing Stride later
    // does not update it.
    explicit FTestStream(int32_t Vertices, int32_t InStride = 12)
        : Id(MakeRenderCacheId(RCT_VertexStream)), Stride(InStride), Bytes(Vertices * InStride)
    {
    }
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetStride() override { return Stride; }
    int32_t GetByteSize() override { return Bytes; }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Out) override
    {
        // Describes one position of 12 bytes, so with a larger stride the rest of each vertex
        // stays undescribed.
        Out[0] = {VCT_Float3, Usage};
        return 1;
    }
    void CopyData(void* Destination) override
    {
        ++Copies;
        // Writes the full byte size, so the destination has to hold at least GetByteSize bytes.
        std::memset(Destination, Fill, size_t(Bytes));
    }
    uint64_t Id;
    int32_t Revision = 1;
    int32_t Stride;
    int32_t Bytes;
    uint8_t Fill = 0x5A;
    int32_t Usage = VU_Position;
    int32_t Copies = 0;
};

class FTestIndices final : public FIndexBuffer
{
public:
    // Counts up from 0 in 16 bits, so index 65536 would start again at 0.
    explicit FTestIndices(int32_t Count) : Id(MakeRenderCacheId(RCT_IndexBuffer)), Indices(size_t(Count))
    {
        for (size_t I = 0; I < Indices.size(); ++I)
            Indices[I] = uint16_t(I);
    }
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetByteSize() override { return int32_t(Indices.size() * 2); }
    void CopyData(void* Destination) override
    {
        ++Copies;
        std::memcpy(Destination, Indices.data(), Indices.size() * 2);
    }
    uint64_t Id;
    int32_t Revision = 1;
    std::vector<uint16_t> Indices;
    int32_t Copies = 0;
};

// A 32-bit texture whose texels are one colour, with a chosen mip count.
class FTestTexture final : public FTexture
{
public:
    FTestTexture(int32_t InWidth, int32_t InHeight, int32_t InMips)
        : Id(MakeRenderCacheId(RCT_Texture)), Width(InWidth), Height(InHeight), Mips(InMips)
    {
    }
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return Revision; }
    // Only the base and plain texture queries answer with this object; the cubemap, frame,
    // composite and render target queries give null, which marks it as an ordinary texture.
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return nullptr; }
    FTexture* GetTextureInterface() override { return this; }
    FFrameTexture* GetFrameTextureInterface() override { return nullptr; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return nullptr; }
    int32_t GetWidth() override { return Width; }
    int32_t GetHeight() override { return Height; }
    int32_t GetFirstMip() override { return 0; }
    int32_t GetNumMips() override { return Mips; }
    int32_t GetFormat() override { return 5; }
    // Offers no raw texels, so the contents come out through GetTextureData alone, where uploads
    // are counted.
    void* GetRawTextureData(int32_t) override { return nullptr; }
    void GetTextureData(int32_t Mip, void* Destination, int32_t Pitch, int32_t, int32_t) override
    {
        ++Uploads;
        LastMips.push_back(Mip);
        // Each mip halves the size but stays at least 1: for 8 by 2, mip 2 is 2 by 1. Rows are
        // Pitch bytes apart, and any bytes beyond the texels of a row are left untouched.
        const int32_t H = std::max(Height >> Mip, 1), W = std::max(Width >> Mip, 1);
        for (int32_t Y = 0; Y < H; ++Y)
            for (int32_t X = 0; X < W; ++X)
                std::memcpy(static_cast<uint8_t*>(Destination) + Y * Pitch + 4 * X, &Colour, 4);
    }
    void UnloadRawTextureData(int32_t) override { ++Unloads; }
    uint64_t Id;
    int32_t Revision = 1;
    int32_t Width, Height, Mips;
    uint32_t Colour = 0xFF336699u;
    int32_t Uploads = 0;
    int32_t Unloads = 0;
    std::vector<int32_t> LastMips;
};

inline size_t Count(IDirect3DDevice9* D, ECommand Kind)
{
    return CountCommands(D, Kind);
}

} // namespace d3d9test
