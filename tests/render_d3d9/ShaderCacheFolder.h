#pragma once
// A temporary shader cache folder for one test: while the object lives, the
// cache root names it and files go through the plain POSIX file service; both
// are put back, and the folder removed, when it goes.

#include "core/FileService.h"
#include "core/PosixTestFileService.h"
#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace d3d9test
{
class FShaderCacheFolder
{
public:
    explicit FShaderCacheFolder(const char* Prefix)
    {
        const ::testing::UnitTest& Unit = *::testing::UnitTest::GetInstance();
        Path = std::filesystem::temp_directory_path() /
               (std::string(Prefix) + std::to_string(Unit.random_seed()) + "_" +
                (Unit.current_test_info() ? Unit.current_test_info()->name() : "shared"));
        std::filesystem::remove_all(Path);
        std::filesystem::create_directories(Path);
        SavedRoot = GShaderCacheRoot;
        GShaderCacheRoot = FString(Path.u16string().c_str());
        SavedFiles = GFileService;
        GFileService = &Files;
    }
    ~FShaderCacheFolder()
    {
        GShaderCacheRoot = SavedRoot;
        GFileService = SavedFiles;
        std::error_code Ignored;
        std::filesystem::remove_all(Path, Ignored);
    }
    FShaderCacheFolder(const FShaderCacheFolder&) = delete;
    FShaderCacheFolder& operator=(const FShaderCacheFolder&) = delete;

    const std::filesystem::path& Root() const { return Path; }

private:
    std::filesystem::path Path;
    FString SavedRoot;
    FPosixTestFileService Files;
    FFileService* SavedFiles = nullptr;
};
} // namespace d3d9test
