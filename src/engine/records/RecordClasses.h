#pragma once
// The native records of the engine's script-facing objects: actor templates,
// file logs and rain volumes.

#include <cstdint>

struct FNativeClassRow;

const FNativeClassRow* GetEngineRecordNativeClasses(int32_t& Count);
