#pragma once
// A scratch folder for the files a benchmark program writes: a fresh folder
// under /tmp named from a prefix ("bench_maps" ...), removed with what it
// holds when its owner goes (for a static fixture: at exit).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

class FBenchScratchFolder
{
public:
    explicit FBenchScratchFolder(const char* Prefix) : Folder(std::string("/tmp/") + Prefix + "_XXXXXX")
    {
        if (!mkdtemp(Folder.data()))
            std::abort();
    }
    ~FBenchScratchFolder()
    {
        std::error_code Ignored;
        std::filesystem::remove_all(Folder, Ignored);
    }
    FBenchScratchFolder(const FBenchScratchFolder&) = delete;
    FBenchScratchFolder& operator=(const FBenchScratchFolder&) = delete;

    // The path of Name inside the folder.
    std::string Path(const std::string& Name) const { return Folder + "/" + Name; }

private:
    std::string Folder;
};
