// A call batch holds the device's lock across a run of calls: the calls in
// it are recorded as without it, batches nest, and another thread's calls
// wait until the outermost batch ends.

#include "platform/d3d9/DeviceCallBatch.h"
#include "platform/d3d9/DeviceFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace d3dtest;

TEST(DeviceCallBatch, CallsInsideAreRecordedAndOtherThreadsWait)
{
    FDeviceHandle Handle = MakeDevice(EGraphicsBackend::Recording, 16, 16);
    ASSERT_TRUE(Handle);
    IDirect3DDevice9* D = Handle.Device;
    const float Value[4] = {1.0f, 2.0f, 3.0f, 4.0f};

    std::atomic<bool> OtherDone{false};
    std::thread Other;
    {
        const FDeviceCallBatch Outer(D);
        D->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        {
            const FDeviceCallBatch Inner(D);
            EXPECT_EQ(D->SetVertexShaderConstantF(4, Value, 1), D3D_OK);
        }
        // Still held after the inner batch ends.
        Other = std::thread([&] {
            D->SetRenderState(D3DRS_ZWRITEENABLE, 1);
            OtherDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(OtherDone.load());
        EXPECT_EQ(D->SetPixelShaderConstantF(0, Value, 1), D3D_OK);
    }
    Other.join();
    EXPECT_TRUE(OtherDone.load());

    const std::vector<FCommand> Log = GetCommandLog(D);
    ASSERT_EQ(Log.size(), 4u);
    EXPECT_EQ(Log[0].Kind, ECommand::SetRenderState);
    EXPECT_EQ(Log[0].Args[1], 0u);
    EXPECT_EQ(Log[1].Kind, ECommand::SetVertexShaderConstant);
    EXPECT_EQ(Log[2].Kind, ECommand::SetPixelShaderConstant);
    // The other thread's call came after the batch.
    EXPECT_EQ(Log[3].Kind, ECommand::SetRenderState);
    EXPECT_EQ(Log[3].Args[1], 1u);

    // A null device is left alone; calls after every batch still lock.
    {
        const FDeviceCallBatch None(nullptr);
    }
    std::thread([&] { D->SetRenderState(D3DRS_ZWRITEENABLE, 0); }).join();
    EXPECT_EQ(GetCommandLog(D).size(), 5u);
}
