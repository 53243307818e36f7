// menubuild: compiles a readable menu source into a menu package.
//
//   menubuild <source.txt> <output.mpd>
//   menubuild --generate <page count> <output.mpd>

#include "tools/menubuild/MenuWrite.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

int main(int ArgCount, char** Args)
{
    // The count includes the program's own name: 3 means a source and an output, 4 means
    // --generate, a page count and an output. Bad arguments end with 2, failed work with 1.
    if (ArgCount != 3 && ArgCount != 4)
    {
        std::fprintf(stderr, "usage: menubuild <source.txt> <output.mpd>\n"
                             "       menubuild --generate <page count> <output.mpd>\n");
        return 2;
    }
    FMenuSource Source;
    std::string Error;
    std::string Output;
    if (ArgCount == 4)
    {
        const int Count = std::atoi(Args[2]);
        if (std::string(Args[1]) != "--generate" || Count < 0 || Count > 100000)
        {
            std::fprintf(stderr, "menubuild: --generate needs a count of 0 .. 100000\n");
            return 2;
        }
        Source = GeneratedMenuSource(Count);
        Output = Args[3];
    }
    else
    {
        std::ifstream File(Args[1], std::ios::binary);
        if (!File)
        {
            std::fprintf(stderr, "menubuild: cannot read %s\n", Args[1]);
            return 1;
        }
        std::stringstream Text;
        Text << File.rdbuf();
        // Table files are looked up beside the source. For a bare "menu.txt" the folder is empty
        // and they resolve against the working directory.
        const std::string Folder = std::filesystem::path(Args[1]).parent_path().string();
        // Parsing comes first because loading walks the fonts and pictures it found.
        if (!ParseMenuSource(Text.str(), Source, Error) || !LoadSourceTables(Source, Folder, Error))
        {
            std::fprintf(stderr, "%s: %s\n", Args[1], Error.c_str());
            return 1;
        }
        Output = Args[2];
    }
    // The package's objects need the object system, so it runs around the write and is stopped
    // after a failure too. Error is plain text and can still be printed afterwards.
    StartMenuObjectSystem();
    const bool Written = WriteMenuPackage(Source, std::u16string(Output.begin(), Output.end()), Error);
    StopMenuObjectSystem();
    if (!Written)
    {
        std::fprintf(stderr, "menubuild: %s: %s\n", Output.c_str(), Error.c_str());
        return 1;
    }
    std::printf("menubuild: wrote %s\n", Output.c_str());
    return 0;
}
