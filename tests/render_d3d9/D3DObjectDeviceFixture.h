#pragma once
// The object system of the render base tests together with a render device
// on the recording backend: for tests that make engine objects (materials,
// curves, textures) and draw them through the device.

#include "D3DDeviceFixture.h"
#include "render_base/RenderBaseTestSupport.h"

namespace d3d9test
{
class D3DObjectDeviceTest : public RenderBaseTest
{
protected:
    void SetUp() override
    {
        RenderBaseTest::SetUp();
        Device.SetUp();
    }
    void TearDown() override
    {
        Device.TearDown();
        RenderBaseTest::TearDown();
    }
    struct FHelper : D3DDeviceTest
    {
        void TestBody() override {}
        using D3DDeviceTest::Open;
        using D3DDeviceTest::SetUp;
        using D3DDeviceTest::TearDown;
        using D3DDeviceTest::Viewport;
    } Device;
};
} // namespace d3d9test
