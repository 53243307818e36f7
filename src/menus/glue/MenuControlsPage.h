#pragma once
// The controls page: the current profile's key bindings in four lists (one
// per binding category 1 to 4), each row the action's localized name and
// its keys laid out in three columns by padding with spaces measured in the
// canvas font; key capture binds the next key to a row's action in the
// shown key column and saves the profile at once; the key column (the
// second key set) can be switched.
//
// The profile's action table serves the page: an entry's ActionName is the
// command and the id of its localized name, ConflictGroup its category
// (0 and 5 are never listed), Keys[KeyColumn] the shown key and JoyKey the
// second key.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>
#include <functional>

class FMenuManagerBase;
class UInput;
class UPlayerProfile;
struct FMenuListRow;
struct FMenuRequest;

// Column widths in pixels.
inline constexpr int32_t BindingNameColumn = 450;
inline constexpr int32_t BindingKeyColumn = 240;
inline constexpr int32_t BindingSecondColumn = 150;

// The width in pixels of a text in the font the rows are drawn with.
using FBindingTextWidth = std::function<int32_t(const char16_t* Text)>;

// The name of joystick axis 0 to 7; empty for any other number.
const char16_t* JoystickAxisName(int32_t Axis);

// The rows of one category, measured through Width; the input (may be
// null) gives key display names.
void BuildBindingRows(const UPlayerProfile& Profile, UInput* Input, int32_t Category, const FBindingTextWidth& Width,
                      TArray<FMenuListRow>& Rows);
// The rows of one category measured in the first viewport's canvas font;
// nothing without a canvas with a font or without a current profile.
void FillBindingRows(FMenuManagerBase& Manager, TArray<FMenuListRow>& Rows, int32_t Category);

void ToggleKeySet(FMenuManagerBase& Manager);
int32_t GetKeySet();
void StartBindingCapture(FMenuManagerBase& Manager, const FMenuRequest& Request);
// Binds a captured key to the capture's binding in the shown key column,
// saves the profile and refreshes the page.
void BindCapturedKey(FMenuManagerBase& Manager, int32_t Key);
