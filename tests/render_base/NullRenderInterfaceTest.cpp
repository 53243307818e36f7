// The device that draws nothing: its interface's fixed answers and the
// scratch block transient streams write into.

#include "RenderBaseTestSupport.h"

#include "engine/EngineSubsystems.h"
#include "render_base/device/NullRenderDevice.h"
#include "render_base/device/NullRenderInterface.h"
#include "object/objects/Package.h"

#include <cstring>

namespace
{
// A stream of a chosen (possibly negative) size that fills what it writes
// and remembers where.
class FSizedStream final : public FVertexStream
{
public:
    explicit FSizedStream(int32_t InBytes) : Bytes(InBytes) {}
    uint64_t GetCacheId() override { return 0; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return 4; }
    int32_t GetByteSize() override { return Bytes; }
    int32_t IsDynamic() override { return 1; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent*) override { return 0; }
    void CopyData(void* Destination) override
    {
        ++Writes;
        WrittenTo = Destination;
        if (Destination)
            std::memset(Destination, 0x7E, size_t(Bytes < 0 ? -Bytes : Bytes));
    }
    int32_t Bytes;
    int32_t Writes = 0;
    void* WrittenTo = nullptr;
};
} // namespace

using NullRenderInterfaceTest = RenderBaseTest;

TEST_F(NullRenderInterfaceTest, TheServersDeviceClassIsTheNullDeviceAndSaysSoWhenItStarts)
{
    // The name a dedicated server's engine asks for finds this device, as a
    // class that provides the service (not a bare render device).
    UClass* Class = LoadEngineServiceClass(URenderDevice::StaticClass(), u"Engine", u"NullRenderDevice");
    ASSERT_EQ(Class, UNullRenderDevice::StaticClass());
    auto* Device = static_cast<UNullRenderDevice*>(UObject::MakeObject(Class, GetTransientPackage(), FName(), 0));
    ASSERT_EQ(Device->Init(), 1);
    EXPECT_TRUE(Log.Contains(u"NullRenderDevice: started; frames draw nothing"));
    FRenderInterface* RI = Device->BeginFrame(nullptr, 0, nullptr);
    ASSERT_EQ(RI, &Device->Interface);
    EXPECT_EQ(Device->Interface.GetUseMaterials(), 0);
    Device->EndFrame(nullptr);

    // Without recording a long-running server keeps no list of dropped ids.
    Device->FlushResource(42);
    EXPECT_EQ(Device->FlushedIds.Num(), 0);
    Device->EnableRecording();
    Device->FlushResource(42);
    ASSERT_EQ(Device->FlushedIds.Num(), 1);
    EXPECT_EQ(Device->FlushedIds[0], 42u);
}

TEST_F(NullRenderInterfaceTest, TheScratchBlockGrowsOnlyForLargerStreams)
{
    auto* Null = static_cast<UNullRenderDevice*>(
        UObject::MakeObject(UNullRenderDevice::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_EQ(Null->Init(), 1);
    FNullScratchBlock& A = Null->Scratch;
    EXPECT_EQ(A.Count, 65536);
    EXPECT_EQ(A.Capacity, 90144);
    FRenderInterface* RI = Null->BeginFrame(nullptr, 0, nullptr);
    ASSERT_EQ(RI, &Null->Interface) << "the null interface, whatever the arguments";

    struct FCase
    {
        int32_t Bytes;
        int32_t Count, Capacity;
        bool Moves;
    };
    // Negative sizes are discard requests: the block holds their magnitude.
    const FCase Cases[] = {{65536, 65536, 90144, false},   {70000, 70000, 90144, false},
                           {100000, 100000, 137532, true}, {5000, 100000, 137532, false},
                           {-120000, 120000, 137532, false}, {-200000, 200000, 275032, true}};
    for (const FCase& Case : Cases)
    {
        FSizedStream Stream(Case.Bytes);
        EXPECT_EQ(RI->SetDynamicStream(&Stream), 0);
        EXPECT_EQ(A.Count, Case.Count) << Case.Bytes;
        EXPECT_EQ(A.Capacity, Case.Capacity) << Case.Bytes;
        EXPECT_EQ(Stream.Writes, 1);
        EXPECT_EQ(Stream.WrittenTo, A.Data) << "written into the block";
    }

    // Never probed: a stream of 0 bytes is still asked to write, with no block.
    auto* Fresh = static_cast<UNullRenderDevice*>(
        UObject::MakeObject(UNullRenderDevice::StaticClass(), GetTransientPackage(), FName(), 0));
    FSizedStream Empty(0);
    EXPECT_EQ(Fresh->Interface.SetDynamicStream(&Empty), 0);
    EXPECT_EQ(Empty.Writes, 1);
    EXPECT_EQ(Empty.WrittenTo, nullptr);
}

TEST_F(NullRenderInterfaceTest, FixedAnswers)
{
    auto* Null = static_cast<UNullRenderDevice*>(
        UObject::MakeObject(UNullRenderDevice::StaticClass(), GetTransientPackage(), FName(), 0));
    FNullRenderInterface& RI = Null->Interface;
    FNullPassHandler* Handler = RI.GetCurrentHandler();
    ASSERT_NE(Handler, nullptr);
    RI.SetRenderPass(6);
    RI.SetRenderPass(6);
    EXPECT_EQ(RI.CurrentPass, 6);
    EXPECT_EQ(RI.GetCurrentHandler(), Handler) << "the null handler stays current";
    RI.SetUseMaterials(1);
    EXPECT_EQ(RI.GetUseMaterials(), 0);
    EXPECT_EQ(RI.BeginStencilAlphaPass(), 255);
    RI.AmbientBoost = 0.4f;
    RI.SetNightAmbientActive(1);
    EXPECT_EQ(RI.AmbientBoost, 0.0f);
    void* Bits = &RI;
    int32_t Pitch = 17;
    RI.LockTexture(nullptr, &Bits, &Pitch, 0);
    EXPECT_EQ(Bits, &RI);
    EXPECT_EQ(Pitch, 17);
    EXPECT_EQ(RI.IsDeferredReady(), 0);
    EXPECT_EQ(RI.SetDynamicIndexStream(nullptr, 5), 0);

    // Recording is opt-in and keeps these answers.
    Null->EnableRecording();
    UViewport* Viewport = MakeViewport(16, 8);
    FRenderInterface* Recorded = Null->BeginFrame(Viewport, 0, nullptr);
    EXPECT_EQ(Recorded, &Null->Recorder);
    EXPECT_EQ(Null->Recorder.GetUseMaterials(), 0);
    EXPECT_EQ(Null->Recorder.BeginStencilAlphaPass(), 255);
}
