#pragma once
// A render device on the recording backend inside a test that also makes
// objects, with the shader cache files in a temporary folder and the shared
// material shader classes forgotten before and after.

#include "D3DDeviceFixture.h"
#include "render_base/RenderBaseTestSupport.h"

#include "core/FileService.h"
#include "core/PosixTestFileService.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"
#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include <filesystem>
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
        Root = std::filesystem::temp_directory_path() /
               ("mg_ps_instances_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::remove_all(Root);
        std::filesystem::create_directories(Root);
        SavedRoot = GShaderCacheRoot;
        GShaderCacheRoot = FString(Root.u16string().c_str());
        SavedFiles = GFileService;
        GFileService = &PosixFiles;
        ResetMaterialShaderClasses();
    }
    void TearDown() override
    {
        ResetMaterialShaderClasses();
        GShaderCacheRoot = SavedRoot;
        GFileService = SavedFiles;
        std::filesystem::remove_all(Root);
        Device.TearDown();
        RenderBaseTest::TearDown();
    }
    FD3DDeviceHelper Device;
    std::filesystem::path Root;
    FString SavedRoot;
    FPosixTestFileService PosixFiles;
    FFileService* SavedFiles = nullptr;
};
} // namespace d3d9test
