#pragma once
// What the devices offer the registration: their C++ records (package
// MGXIngredients), the bodies of their natives and the builders of their
// state tables, which the class registration runs once at start-up.

#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

const FNativeClassRow* GetDeviceNativeRecords(int32_t& Count);
const FNativeFunctionRow* GetDeviceNativeRows(int32_t& Count);

struct FDeviceTableBuilderRow
{
    const char16_t* ClassName;
    void (*Build)();
};
const FDeviceTableBuilderRow* GetDeviceTableBuilders(int32_t& Count);
// Builds every device class's tables (tests; the program's registration
// runs the builders itself).
void BuildAllDeviceTables();
