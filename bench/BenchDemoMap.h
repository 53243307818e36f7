#pragma once
// The demo map's source as the benchmarks read it: several benchmarks measure
// on Depot_VS (its rooms, its boxes or the package the map tool makes from
// it), so they share one reading of the text and one place that points the
// source at the meshes and the sound project it names. Benchmarks that use
// this header define MG_SOURCE_DIR, the tree's root.

#include "tools/mapbuild/MapSource.h"

#include <fstream>
#include <sstream>
#include <string>

// Reads and parses data-src/maps/Depot_VS.txt into Out; false (with the
// parser's message in Error) when the file is missing or does not parse or
// names no room. With ContentFolders the source also points at the tree's
// meshes and sound project, as writing its package needs.
inline bool ReadDemoMapSource(FMapSource& Out, std::string& Error, bool ContentFolders)
{
    const std::string Root = MG_SOURCE_DIR;
    std::ifstream File(Root + "/data-src/maps/Depot_VS.txt");
    if (!File)
    {
        Error = "data-src/maps/Depot_VS.txt cannot be read";
        return false;
    }
    std::stringstream Text;
    Text << File.rdbuf();
    if (!ParseMapSource(Text.str(), Out, Error))
        return false;
    if (Out.Rooms.empty())
    {
        Error = "Depot_VS names no room";
        return false;
    }
    if (ContentFolders)
    {
        Out.MeshFolder = Root + "/data-src/meshes";
        Out.SoundProjectFile = Root + "/data-src/sound/SoundProject.txt";
    }
    return true;
}
