#pragma once
// The gadgets' native class records and native function bodies, offered
// with the rest of the inventory package.

#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

const FNativeClassRow* GetGadgetClassRecords(int32_t& Count);
// The gadgets' remote cameras (offered with the cameras).
const FNativeClassRow* GetGadgetCameraRecords(int32_t& Count);
// The tutorial ghost (offered with the level's ingredients).
const FNativeClassRow* GetGadgetIngredientsRecords(int32_t& Count);
const FNativeFunctionRow* GetGadgetsNativeBodies(int32_t& Count);
