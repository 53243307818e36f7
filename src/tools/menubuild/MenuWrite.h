#pragma once
// Building a menu package from its source: the models with their slot
// definitions, the page groups and their pages with items, commands,
// neighbours and default focus; saved by the package writer.

#include "tools/menubuild/MenuSource.h"

#include <string>

// The package is named after the file (its name without folder and
// extension); a group's object is named <package>_<group>. False with Error
// set when a name is unknown, an item kind has no class or the file cannot
// be written.
bool WriteMenuPackage(const FMenuSource& Source, const std::u16string& FileName, std::string& Error);

// A source of Pages pages in groups of eight, each with a few items and
// commands (benchmarks).
FMenuSource GeneratedMenuSource(int Pages);

// Starts the object system with every native class, over the real file
// service; StopMenuObjectSystem ends it.
void StartMenuObjectSystem();
void StopMenuObjectSystem();
