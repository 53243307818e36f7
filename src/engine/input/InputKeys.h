#pragma once
// Key codes and event kinds of the input.
//
// A key code is a value 0..254 of the key enumeration "EInputKey", declared
// in the class "Interactions"; 255 is "IK_MAX". The built-in name table holds
// the enumeration's names at fixed indices (code + 702), so a key's name is
// known before any script package is loaded; the enumeration object itself
// is made natively with the class when no package provides it.

#include "core/Names.h"

#include <cstdint>

class UClass;
class UEnum;

// Codes 0..254 have names, bindings and key state.
inline constexpr int32_t InputKeyCount = 255;

// The kinds of an input event (an int everywhere it travels).
namespace InputEventKind
{
inline constexpr int32_t None = 0;
inline constexpr int32_t Press = 1;
inline constexpr int32_t Hold = 2;
inline constexpr int32_t Release = 3;
inline constexpr int32_t Axis = 4;
} // namespace InputEventKind

// The codes the input code names.
namespace InputKey
{
inline constexpr int32_t None = 0;
inline constexpr int32_t LeftMouse = 1;
inline constexpr int32_t RightMouse = 2;
inline constexpr int32_t Backspace = 8;
inline constexpr int32_t Tab = 9;
inline constexpr int32_t Enter = 13;
inline constexpr int32_t Escape = 27;
inline constexpr int32_t Space = 32;
inline constexpr int32_t Left = 37;
inline constexpr int32_t Up = 38;
inline constexpr int32_t Right = 39;
inline constexpr int32_t Down = 40;
inline constexpr int32_t Delete = 46;
inline constexpr int32_t Tilde = 192;
inline constexpr int32_t JoyAxisFirst = 164; // 164..179: eight joystick axes of two halves
inline constexpr int32_t JoyAxisLast = 179;
inline constexpr int32_t StickUp = 212;    // "IK_Joy13": the stick-as-buttons keys
inline constexpr int32_t StickRight = 213; // "IK_Joy14"
inline constexpr int32_t StickDown = 214;  // "IK_Joy15"
inline constexpr int32_t StickLeft = 215;  // "IK_Joy16"
inline constexpr int32_t MouseX = 228;
inline constexpr int32_t MouseY = 229;
inline constexpr int32_t JoyU = 232;
inline constexpr int32_t MouseWheelUp = 236;
inline constexpr int32_t MouseWheelDown = 237;
inline constexpr int32_t JoyX = 240;
inline constexpr int32_t JoyY = 241;
inline constexpr int32_t JoyR = 243;
inline constexpr int32_t OEMClear = 254;
} // namespace InputKey

// Built-in index of the name "IK_None"; the other codes follow it.
inline constexpr int32_t FirstInputKeyNameIndex = 702;

// The built-in name of a key code 0..254 ("IK_Space"); None outside.
FName BuiltinKeyName(int32_t Key);

// The key enumeration: "EInputKey" inside the class "Interactions"; null
// while that class has none.
UEnum* FindKeyEnum();
// Makes the enumeration inside InteractionsClass from the built-in names
// (codes 0..255), unless the class has one already; the enumeration.
UEnum* MakeNativeKeyEnum(UClass* InteractionsClass);
// The name of a code in the enumeration (the built-in name when the
// enumeration is missing or shorter); None outside 0..254.
FName KeyNameOf(const UEnum* KeyEnum, int32_t Key);

// The joystick axis 0..7 of a half-axis key (164 and 165 are axis 0, ...,
// 178 and 179 axis 7); -1 for every other code.
int32_t JoyAxisPairIndex(int32_t Key);
