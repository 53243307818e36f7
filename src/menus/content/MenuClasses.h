#pragma once
// The C++ records of the menu system's native classes (package MGXMenus):
// the registration takes them before the package tables are registered.

#include <cstdint>

struct FNativeClassRow;

const FNativeClassRow* GetMenuNativeRecords(int32_t& Count);
