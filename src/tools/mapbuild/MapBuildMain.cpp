// mapbuild: compiles a readable map source into a map package.
//
//   mapbuild <source.txt> <output.mgx>
//   mapbuild --generate <actor count> <output.mgx>
//   mapbuild --describe <output.mcd> <source.txt>...

#include "tools/mapbuild/MapDescriptions.h"
#include "tools/mapbuild/MapSound.h"
#include "tools/mapbuild/MapWrite.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

// A file's name without its folder and extension: the package it holds.
std::string PackageNameOfPath(const std::string& Path)
{
    // Only '/' separates folders here, and the name ends at its first dot, not its last:
    // "maps/Depot.old.txt" gives "Depot". A name without a dot is kept whole.
    const size_t Slash = Path.find_last_of('/');
    const std::string Name = Path.substr(Slash == std::string::npos ? 0 : Slash + 1);
    return Name.substr(0, Name.find('.'));
}

// Failures are printed here, so callers need only turn false into an exit code. A parse error is
// printed behind the source's path, not behind the tool's name.
bool ReadSource(const char* Path, FMapSource& Source)
{
    std::ifstream File(Path, std::ios::binary);
    if (!File)
    {
        std::fprintf(stderr, "mapbuild: cannot read %s\n", Path);
        return false;
    }
    std::stringstream Text;
    // An empty file inserts nothing and sets the fail bit on Text, but str() still gives an empty
    // string, so the parser decides what an empty source means.
    Text << File.rdbuf();
    std::string Error;
    if (!ParseMapSource(Text.str(), Source, Error))
    {
        std::fprintf(stderr, "%s: %s\n", Path, Error.c_str());
        return false;
    }
    return true;
}

// The description package of the maps the sources give, each named after
// its source file.
int Describe(int Count, char** Sources, const std::string& Output)
{
    // Every source is read before the object system starts, so a bad source can return early with
    // nothing to stop. The first bad source ends the run and no package is written.
    std::vector<FDescribedMap> Maps;
    for (int Index = 0; Index < Count; ++Index)
    {
        FDescribedMap Map;
        Map.MapName = PackageNameOfPath(Sources[Index]);
        if (!ReadSource(Sources[Index], Map.Source))
            return 1;
        Maps.push_back(std::move(Map));
    }
    std::string Error;
    StartMapObjectSystem();
    const bool Written = WriteMapDescriptionPackage(Maps, std::u16string(Output.begin(), Output.end()), Error);
    // The result is looked at only after the stop, so success and failure both shut the object
    // system down.
    StopMapObjectSystem();
    if (!Written)
    {
        std::fprintf(stderr, "mapbuild: %s: %s\n", Output.c_str(), Error.c_str());
        return 1;
    }
    std::printf("mapbuild: wrote %s (%d map descriptions)\n", Output.c_str(), Count);
    return 0;
}

} // namespace

// Exit codes: 0 when everything was written, 1 when reading, building or writing failed, 2 when
// the arguments are wrong.
int main(int ArgCount, char** Args)
{
    // This form is tested first because its argument count is open. With one source it has four
    // arguments, just like --generate, and would be refused there. For "--describe out.mcd a.txt
    // b.txt" the count is 5, which leaves 5 - 3 = 2 sources starting at Args[3].
    if (ArgCount >= 4 && std::string(Args[1]) == "--describe")
        return Describe(ArgCount - 3, Args + 3, Args[2]);
    if (ArgCount != 3 && ArgCount != 4)
    {
        std::fprintf(stderr, "usage: mapbuild <source.txt> <output.mgx>\n"
                             "       mapbuild --generate <actor count> <output.mgx>\n"
                             "       mapbuild --describe <output.mcd> <source.txt>...\n");
        return 2;
    }
    FMapSource Source;
    std::string Error;
    std::string Output;
    if (ArgCount == 4)
    {
        const int Count = std::atoi(Args[2]);
        if (std::string(Args[1]) != "--generate" || Count < 0 || Count > 1000000)
        {
            std::fprintf(stderr, "mapbuild: --generate needs a count of 0 .. 1000000\n");
            return 2;
        }
        Source = GeneratedMapSource(Count);
        Output = Args[3];
    }
    else
    {
        if (!ReadSource(Args[1], Source))
            return 1;
        // The figures beside the maps: data-src/maps/X.txt reads data-src/meshes/.
        const std::string MapPath = Args[1];
        // For "data-src/maps/X.txt" the folder is "data-src/maps" and the meshes come from
        // "data-src/maps/../meshes". A bare "X.txt" counts as lying in ".", which keeps the paths
        // below relative instead of starting at the root.
        const size_t Slash = MapPath.find_last_of('/');
        const std::string Folder = Slash == std::string::npos ? std::string(".") : MapPath.substr(0, Slash);
        Source.MeshFolder = Folder + "/../meshes";
        // The sound project beside them: data-src/sound/.
        Source.SoundProjectFile = Folder + "/../sound/SoundProject.txt";
        Output = Args[2];
    }
    StartMapObjectSystem();
    const bool Written = WriteMapPackage(Source, std::u16string(Output.begin(), Output.end()), Error);
    StopMapObjectSystem();
    if (!Written)
    {
        std::fprintf(stderr, "mapbuild: %s: %s\n", Output.c_str(), Error.c_str());
        return 1;
    }
    std::printf("mapbuild: wrote %s\n", Output.c_str());
    // The level sound data beside the map, named after its package.
    const std::string Map = PackageNameOfPath(Output);
    std::vector<uint8_t> Sound;
    SndInstallToolMemoryHooks();
    // The map package is already on disk at this point. A sound failure returns 1 but leaves that
    // package in place.
    if (!WriteMapSoundData(Source, Map, Sound, Error))
    {
        std::fprintf(stderr, "mapbuild: %s: %s\n", Output.c_str(), Error.c_str());
        return 1;
    }
    const std::string SoundFile = MapSoundFileName(Output);
    std::ofstream SoundOut(SoundFile, std::ios::binary);
    SoundOut.write(reinterpret_cast<const char*>(Sound.data()), std::streamsize(Sound.size()));
    // This one test also catches a file that could not be opened, since writing to such a stream
    // leaves it failed.
    if (!SoundOut)
    {
        std::fprintf(stderr, "mapbuild: cannot write %s\n", SoundFile.c_str());
        return 1;
    }
    std::printf("mapbuild: wrote %s\n", SoundFile.c_str());
    return 0;
}
