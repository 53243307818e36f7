// rendercontent: compiles a readable renderer content source (light volume
// meshes, effect curves, effect textures) into a package.
//
//   rendercontent <source.txt> <output package>

#include "tools/mapbuild/MapWrite.h"
#include "tools/rendercontent/RenderContentWrite.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Exit code 2 means wrong arguments, 1 a failure to read, parse or write, 0 success. The source is
// parsed before the object system starts, so a bad source ends the run without it.
int main(int ArgCount, char** Args)
{
    if (ArgCount != 3)
    {
        std::fprintf(stderr, "usage: rendercontent <source.txt> <output package>\n");
        return 2;
    }
    std::ifstream File(Args[1], std::ios::binary);
    if (!File)
    {
        std::fprintf(stderr, "rendercontent: cannot read %s\n", Args[1]);
        return 1;
    }
    std::stringstream Text;
    Text << File.rdbuf();
    FRenderContentSource Source;
    std::string Error;
    if (!ParseRenderContentSource(Text.str(), Source, Error))
    {
        std::fprintf(stderr, "%s: %s\n", Args[1], Error.c_str());
        return 1;
    }
    const std::string Output = Args[2];
    StartMapObjectSystem();
    const bool Written = WriteRenderContentPackage(Source, std::u16string(Output.begin(), Output.end()), Error);
    // Has to run after a failed write as well, so the result is kept in Written and reported only
    // afterwards; Error is a plain string and outlives the object system.
    StopMapObjectSystem();
    if (!Written)
    {
        std::fprintf(stderr, "rendercontent: %s: %s\n", Output.c_str(), Error.c_str());
        return 1;
    }
    std::printf("rendercontent: wrote %s\n", Output.c_str());
    return 0;
}
