#pragma once
// The description package: one package of map descriptions (file extension
// "mcd") that lists maps without their levels, so that the menus offer maps
// the program has not loaded. Each map gets a description object (its
// number, unlock level, package name and the text the map list shows) and a
// title object (a level summary) that holds its display name.

#include "tools/mapbuild/MapSource.h"

#include <string>
#include <vector>

// One map to describe: its package name (the source file's name, e.g.
// "Depot_VS") and its source.
struct FDescribedMap
{
    std::string MapName;
    FMapSource Source;
};

// The names the package gives a map's two objects.
std::string MapDescriptionObjectName(const std::string& MapName);
std::string MapTitleObjectName(const std::string& MapName);

// Writes the package (named after the file). False with Error, writing
// nothing, when there is no map, a map lacks its number, title or
// description, or two maps share a number or a name.
bool WriteMapDescriptionPackage(const std::vector<FDescribedMap>& Maps, const std::u16string& FileName,
                                std::string& Error);
