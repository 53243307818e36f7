// meshbuild: compiles a readable skeletal figure source into a mesh package.
//
//   meshbuild <source.txt> <output.ukx>

#include "tools/mapbuild/MapWrite.h"
#include "tools/meshbuild/MeshWrite.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Parses the source completely before the object system starts or a package is written, so a
// malformed source never reaches the writer. The exit code tells a build script what happened: 2
// for a wrong argument count, 1 for an unreadable source, a parse error or a failed write, 0 once
// the package is written.
int main(int ArgCount, char** Args)
{
    if (ArgCount != 3)
    {
        std::fprintf(stderr, "usage: meshbuild <source.txt> <output.ukx>\n");
        return 2;
    }
    std::ifstream File(Args[1], std::ios::binary);
    if (!File)
    {
        std::fprintf(stderr, "meshbuild: cannot read %s\n", Args[1]);
        return 1;
    }
    std::stringstream Text;
    Text << File.rdbuf();
    FMeshSource Source;
    std::string Error;
    if (!ParseMeshSource(Text.str(), Source, Error))
    {
        std::fprintf(stderr, "%s: %s\n", Args[1], Error.c_str());
        return 1;
    }
    const std::string Output = Args[2];
    StartMapObjectSystem();
    const bool Written = WriteMeshPackage(Source, std::u16string(Output.begin(), Output.end()), Error);
    // Stopped before the result is looked at, so that the failed and the successful path both shut
    // the object system down.
    StopMapObjectSystem();
    if (!Written)
    {
        std::fprintf(stderr, "meshbuild: %s: %s\n", Output.c_str(), Error.c_str());
        return 1;
    }
    std::printf("meshbuild: wrote %s\n", Output.c_str());
    return 0;
}
