// soundbuild: compiles a readable sound source into the sound data files.
//
//   soundbuild <source.txt> <output folder>

#include "tools/soundbuild/SoundSource.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// The whole source is parsed and compiled in memory before the first file is opened for writing,
// so a bad source leaves the output folder untouched. The exit code is 2 for wrong arguments, 1
// for a failed read, compile or write, and 0 when done.
int main(int ArgCount, char** Args)
{
    if (ArgCount != 3)
    {
        std::fprintf(stderr, "usage: soundbuild <source.txt> <output folder>\n");
        return 2;
    }
    std::ifstream File(Args[1], std::ios::binary);
    if (!File)
    {
        std::fprintf(stderr, "soundbuild: cannot read %s\n", Args[1]);
        return 1;
    }
    std::stringstream Text;
    Text << File.rdbuf();
    soundbuild::FSoundSource Source;
    soundbuild::FOutputFiles Files;
    std::string Error;
    if (!soundbuild::ParseSoundSource(Text.str(), Source, Error) || !soundbuild::CompileSoundSource(Source, Files, Error))
    {
        std::fprintf(stderr, "soundbuild: %s: %s\n", Args[1], Error.c_str());
        return 1;
    }
    std::error_code Code;
    // Code is not looked at: a folder that cannot be made shows up below as the first file that
    // cannot be written.
    std::filesystem::create_directories(Args[2], Code);
    for (const auto& [Name, Bytes] : Files)
    {
        const std::filesystem::path Path = std::filesystem::path(Args[2]) / Name;
        std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
        Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
        if (!Out)
        {
            std::fprintf(stderr, "soundbuild: cannot write %s\n", Path.string().c_str());
            return 1;
        }
    }
    return 0;
}
