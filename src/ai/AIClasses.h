#pragma once
// The C++ records of the AI's native classes (package "Engine"). The
// launcher offers them to the registration before the package tables are
// registered (RegisterNativeRecordProvider with package "Engine"); the
// table's row gives each class its super class and flags.

#include <cstdint>

struct FNativeClassRow;

// The AI's class records that derive from the object class, and their number.
const FNativeClassRow* GetAINativeRecords(int32_t& Count);
// The record of the mercenary's body (class "NPCPawn"), apart because it
// derives from the engine's pawn class.
const FNativeClassRow* GetAIPawnNativeRecords(int32_t& Count);
