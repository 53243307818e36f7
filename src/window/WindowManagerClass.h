#pragma once
// The window framework's manager object as a native class of the Window
// package: a subsystem with no fields of its own, registered last at
// start-up. The manager's work (its windows, its tick) is FWindowManager's.

#include "object/objects/NativeClassTable.h"
#include "object/objects/Object.h"

#include <cstdint>

class UWindowManager : public USubsystem
{
    MG_DECLARE_CLASS(UWindowManager, USubsystem, u"WindowManager")

public:
    UWindowManager() = default;
};

// The C++ records of the Window package, for the registration.
const FNativeClassRow* GetWindowNativeRecords(int32_t& Count);
