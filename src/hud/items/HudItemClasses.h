#pragma once
// The C++ records of the HUD item classes (package "Engine"). The launcher
// offers them to the registration before the package tables are registered;
// the table's rows give each class its super class and flags.

#include <cstdint>

struct FNativeClassRow;

// The HUD item classes' records, and their number.
const FNativeClassRow* GetHudNativeRecords(int32_t& Count);

// Registers the engine's, the render base's, the mesh library's and the HUD
// items' classes in package "Engine" by themselves (programs that run the
// HUD items without the registration's tables: benchmarks, fuzz targets).
void RegisterHudLibraryClasses();
