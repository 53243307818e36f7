#pragma once
// A render device on the recording backend inside a test that also makes
// objects, with the shader cache files in a temporary folder and the shared
// material shader classes forgotten before and after.

#include "D3DDeviceFixture.h"
#include "ShaderCacheFolder.h"
#include "render_base/RenderBaseTestSupport.h"

#include "core/FileService.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"
#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include <filesystem>
#include <optional>
#include <string>

namespace d3d9test
{
// The device fixture as a helper inside a test that also has objects.
struct FD3DDeviceHelper : D3DDeviceTest
{
    void TestBody() override {}
    using D3DDeviceTest::Open;
    using D3DDeviceTest::SetUp;
    using D3DDeviceTest::TearDown;
    using D3DDeviceTest::Viewport;
};

class D3DMaterialInstanceTest : public RenderBaseTest
{
protected:
    void SetUp() override
    {
        RenderBaseTest::SetUp();
        Device.SetUp();
        Cache.emplace("mg_ps_instances_");
        ResetMaterialShaderClasses();
    }
    void TearDown() override
    {
        ResetMaterialShaderClasses();
        Cache.reset();
        Device.TearDown();
        RenderBaseTest::TearDown();
    }
    FD3DDeviceHelper Device;
    std::optional<FShaderCacheFolder> Cache;
};
} // namespace d3d9test
