#pragma once
// 32-bit handles for the menu objects that the menus keep in int32 fields:
// an item that names itself in its ItemIndex, a page in its PageIndex, a
// request's RowValue or Argument, a list row's tags. Those fields are stored
// and exchanged as 32-bit values, so they cannot hold a pointer; they hold a
// handle instead, taken from a range that list rows, slider ids and the
// other small numbers these fields carry never reach, and every use looks
// the handle up and checks what it names.
//
// A handle lives until its object goes away (ReleaseMenuHandle), so a stale
// number resolves to nothing. Game thread only.

#include <cstdint>

inline constexpr int32_t MenuHandleFirst = 0x40000000;
inline constexpr int32_t MenuHandleLast = 0x7FFFFFFF;

enum class EMenuHandleKind : uint8_t
{
    Item,   // an FMenuDataElement
    Page,   // a UMenuPage
    Object, // any other engine object (list rows' tags)
};

// Whether the value lies in the handle range (not whether it is live).
constexpr bool IsInMenuHandleRange(int32_t Value)
{
    return Value >= MenuHandleFirst;
}

// The handle of the target: its existing one, else a new one.
int32_t MenuHandleOf(const void* Target, EMenuHandleKind Kind);
// The target of a live handle of that kind; null for any other value.
void* ResolveMenuHandle(int32_t Handle, EMenuHandleKind Kind);
template <class T>
T* ResolveMenuHandleAs(int32_t Handle, EMenuHandleKind Kind)
{
    return static_cast<T*>(ResolveMenuHandle(Handle, Kind));
}
// Whether the value is the live handle of some object.
bool IsLiveMenuHandle(int32_t Value);
// Forgets the target's handle (its object goes away); nothing without one.
void ReleaseMenuHandle(const void* Target);
// The number of live handles (tests).
int32_t CountMenuHandles();
