#pragma once
// Registration of the Core package's native classes.

#include <cstdint>

struct FNativeClassRow;

// Registers the 39 Core classes through UClass::InitNativeClass, in the Core
// registration order, before the object system starts. Run once per start
// of the object system (tests run it again after each shut-down).
void RegisterCorePackage();
// The Core class rows in registration order, and their number.
const FNativeClassRow* GetCoreClassRows(int32_t& Count);
