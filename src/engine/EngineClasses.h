#pragma once
// Registration of the engine classes built so far (package "Engine"), in the
// Engine package's registration order. The full Engine class table calls
// RegisterEngineCoreClasses or absorbs its rows.

#include <cstdint>

struct FNativeClassRow;

// Registers the engine's classes and then the placeholder classes of the
// subsystems not built yet. Run once per start of the object system, after
// the Core package.
void RegisterEngineCoreClasses();
// The engine's class rows in registration order, and their number.
const FNativeClassRow* GetEngineCoreClassRows(int32_t& Count);
