// The program keeps its compiled shaders under the machine's data folder: a
// first run writes the "vsb" files there through the file layer, a second
// reads them.

#include "Launch/RenderDeviceHooks.h"
#include "core/FileService.h"
#include "core/PosixTestFileService.h"
#include "platform/win32/SharedDataFolder.h"
#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include <gtest/gtest.h>

#include <filesystem>

// Points the shared data folder at a fresh temporary one, derives the shader cache root from it
// and requests the same vertex shader twice. The first request must build the shader and leave a
// file, the second must be served without asking for the source text again.
TEST(ShaderCacheFolder, TheCacheFilesLiveUnderTheDataFolder)
{
    const std::filesystem::path Data =
        std::filesystem::temp_directory_path() /
        ("mg_shader_data_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(Data);
    std::filesystem::create_directories(Data);
    FPosixTestFileService Files;
    FFileService* SavedFiles = GFileService;
    GFileService = &Files;
    const FString SavedRoot = GShaderCacheRoot;
    plat::SetCommonDataFolder(Data.u16string());

    SetShaderCacheFolder();
    const std::u16string Root = *GShaderCacheRoot;
    EXPECT_EQ(Root, Data.u16string() + u"\\ShaderCache");

    const char* Text = "float4 vs_main(float4 p : POSITION) : POSITION { return p; }\n";
    // The file name expected below puts the second argument first, each as eight hex digits: 8,
    // 0x800, 0x77 gives 00000008_00000800_00000077.
    const FString Name = VertexShaderFileName(0x800, 8, 0x77);
    // Counts calls of Make, so it shows whether a request needed the source.
    int32_t Texts = 0;
    auto Make = [&] {
        ++Texts;
        return std::string(Text);
    };
    EXPECT_FALSE(LoadOrCompileShader(Name, VertexShaderBinaryVersion, 0, "vs_3_0", "vs_main", Make).empty());
    EXPECT_TRUE(std::filesystem::exists(Data / "ShaderCache" / "vsb" / "00000008_00000800_00000077.vsb"));
    EXPECT_FALSE(LoadOrCompileShader(Name, VertexShaderBinaryVersion, 0, "vs_3_0", "vs_main", Make).empty());
    EXPECT_EQ(Texts, 1) << "the second run reads the file";

    // The checks above are EXPECTs, which carry on after a failure, so this cleanup is still
    // reached. GFileService must not keep pointing at Files, a local of this test.
    plat::SetCommonDataFolder(u"");
    GShaderCacheRoot = SavedRoot;
    GFileService = SavedFiles;
    std::filesystem::remove_all(Data);
}
