#pragma once
// The C++ records of the HUD item classes (package "Engine"). The launcher
// offers them to the registration before the package tables are registered;
// the table's rows give each class its super class and flags.

#include <cstdint>

struct FNativeClassRow;

// The HUD item classes' records, and their number.
const FNativeClassRow* GetHudNativeRecords(int32_t& Count);
