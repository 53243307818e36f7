#include "window/WindowManagerClass.h"

#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(UWindowManager)

namespace
{
// Flags 0x8; the class set-up adds its own; configuration from "System".
const FNativeClassRow WindowRows[] = {
    NativeClassRow<UWindowManager>(0x8),
};
} // namespace

const FNativeClassRow* GetWindowNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(WindowRows) / sizeof(WindowRows[0]));
    return WindowRows;
}
