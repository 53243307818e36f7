#pragma once
// The C++ records of package WinDrv's classes (the Windows client, its
// viewport and the PC save-game device), offered to registration before the
// packages register.

#include "object/objects/NativeClassTable.h"

#include <cstdint>

const FNativeClassRow* GetWinDrvNativeRecords(int32_t& Count);
