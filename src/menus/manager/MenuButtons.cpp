// The seventeen menu buttons: keys, mouse buttons and wheel, and the pad
// drive them; the page tick reads ButtonPressed, which shows a press in
// exactly one tick, and ButtonDown, which holds while the key does.

#include "menus/manager/MenuManagerBase.h"

#include "engine/EngineSubsystems.h"
#include "engine/Engine.h"
#include "engine/input/Input.h"
#include "engine/input/InputKeys.h"
#include "menus/glue/MenuControlsPage.h"

#include <iterator>

namespace
{
// Key codes the buttons use beyond those the input names.
constexpr int32_t KeyPageUp = 33;
constexpr int32_t KeyPageDown = 34;
constexpr int32_t KeyEnd = 35;
constexpr int32_t KeyHome = 36;
constexpr int32_t KeyJoy1 = 200; // IK_Joy1 .. IK_Joy16 are 200 .. 215
constexpr int32_t KeyMouseW = 231;

constexpr int32_t Joy(int32_t Number)
{
    return KeyJoy1 + Number - 1;
}

struct FKeyButton
{
    int32_t Key;
    int32_t Button;
};

// The arrows and Tab (the direction keys).
constexpr FKeyButton DirectionKeys[] = {
    {InputKey::Left, 5}, {InputKey::Up, 6}, {InputKey::Right, 7}, {InputKey::Down, 8}, {InputKey::Tab, 8},
};

// Every other key that drives a button.
constexpr FKeyButton MainKeys[] = {
    {InputKey::Enter, 0},     {Joy(1), 0},         {InputKey::Backspace, 2}, {InputKey::Escape, 2},
    {Joy(2), 2},              {InputKey::Space, 3}, {Joy(3), 3},              {InputKey::Delete, 4},
    {Joy(4), 4},              {Joy(16), 5},         {Joy(13), 6},             {Joy(14), 7},
    {Joy(15), 8},             {KeyPageDown, 11},    {Joy(8), 11},             {KeyPageUp, 12},
    {Joy(7), 12},             {KeyEnd, 13},         {Joy(6), 13},             {KeyHome, 14},
    {Joy(5), 14},             {Joy(9), 15},
};

// The pad keys whose held state drives buttons 0, 1, 2, 5 and 7.
constexpr int32_t PadKeys[5] = {Joy(1), Joy(10), Joy(2), Joy(16), Joy(14)};

int32_t FindButton(const FKeyButton* Table, int32_t Count, int32_t Key)
{
    for (int32_t I = 0; I < Count; ++I)
        if (Table[I].Key == Key)
            return Table[I].Button;
    return -1;
}

bool IsDirectionKey(int32_t Key)
{
    return Key == InputKey::Left || Key == InputKey::Up || Key == InputKey::Right || Key == InputKey::Down ||
           Key == InputKey::Tab;
}
} // namespace

void FMenuManagerBase::ResetMenuButtons()
{
    for (int32_t B = 0; B < MenuButtonCount; ++B)
    {
        ButtonPressed[B] = ButtonLatch[B] = ButtonDown[B] = 0;
        ButtonSource[B] = 255;
    }
    ButtonsArmed = ButtonReset = KeyCaptureActive = 0;
}

void FMenuManagerBase::SetMenuButton(int32_t Button, int32_t Pressed, uint8_t Source)
{
    if (Button < 0 || Button >= MenuButtonCount)
        return;
    ButtonPressed[Button] = Pressed && !ButtonDown[Button] ? 1 : 0;
    ButtonDown[Button] = Pressed ? 1 : 0;
    ButtonSource[Button] = Pressed ? Source : 255;
}

void FMenuManagerBase::UpdateMenuButtons(UViewport* Viewport)
{
    if (ButtonsArmed)
        for (int32_t B = 0; B < MenuButtonCount; ++B)
        {
            ButtonPressed[B] = ButtonPressed[B] && !ButtonLatch[B] ? 1 : 0;
            ButtonLatch[B] = ButtonPressed[B];
        }
    if (!ButtonReset)
        return;
    const UInput* Input = Viewport ? Viewport->Input : nullptr;
    const auto PadByte = [Input](int32_t Pad) { return Input ? Input->KeyState[PadKeys[Pad]] : uint8_t(0); };
    // Left and right repeat while held: an edge, then a tick without one.
    const int32_t Repeating[2][2] = {{3, MenuButton::Left}, {4, MenuButton::Right}};
    for (const auto& [Pad, Button] : Repeating)
    {
        const uint8_t Edge = PadByte(Pad) && !ButtonLatch[Button] ? 1 : 0;
        ButtonPressed[Button] = ButtonLatch[Button] = Edge;
    }
    for (int32_t Pad = 0; Pad < 3; ++Pad)
    {
        const uint8_t Byte = PadByte(Pad);
        ButtonPressed[Pad] = Byte && !ButtonLatch[Pad] ? 1 : 0;
        ButtonLatch[Pad] = Byte;
    }
}

void FMenuManagerBase::SetMouseActive(int32_t On)
{
    MouseActive = On;
    UViewport* Viewport = Engine && Engine->Client ? Engine->Client->GetFirstViewport() : nullptr;
    if (!Viewport)
        return;
    if (On)
        Viewport->ViewportFlags |= ViewportFlag_FreeCursor;
    else
        Viewport->ViewportFlags &= ~ViewportFlag_FreeCursor;
}

void FMenuManagerBase::StartKeyCapture(int32_t BindingIndex)
{
    KeyCaptureActive = 1;
    KeyCaptureBinding = BindingIndex;
    GMenuCapturedKey = 0;
}

int32_t FMenuManagerBase::HandleMenuKey(UViewport* Viewport, int32_t Key, int32_t Action, float Delta)
{
    if (!IsActive())
        return 0;
    constexpr int32_t Press = InputEventKind::Press;
    constexpr int32_t Release = InputEventKind::Release;
    // The source is the low byte of the event's first argument: the
    // viewport's place among the client's viewports.
    uint8_t Source = 0;
    if (Engine && Engine->Client && Viewport)
        if (const int32_t Index = Engine->Client->Viewports.FindItemIndex(Viewport); Index >= 0)
            Source = uint8_t(Index);

    if (KeyCaptureActive)
    {
        if (Key == InputKey::Escape)
            return 1;
        if (Action == Press)
        {
            GMenuCapturedKey = Key;
            return 1;
        }
        if (Action == Release && GMenuCapturedKey)
        {
            KeyCaptureActive = 0;
            BindCapturedKey(*this, GMenuCapturedKey);
            ButtonPressed[MenuButton::Accept] = 0;
            ButtonSource[MenuButton::Accept] = 255;
            ButtonDown[MenuButton::Accept] = 0;
            GMenuCapturedKey = 0;
            return 1;
        }
    }
    if (MouseActive)
    {
        if (Key == InputKey::LeftMouse && Action == Release)
            ClickFocused();
        else if (Key == InputKey::RightMouse && (Action == Press || Action == Release))
            SetMenuButton(MenuButton::Back, Action == Press, Source);
        else if (Key == KeyMouseW)
            Scroll(Delta);
    }
    if (!ButtonsArmed)
        return 1;
    int32_t Button = -1;
    if (IsDirectionKey(Key))
        Button = FindButton(DirectionKeys, int32_t(std::size(DirectionKeys)), Key);
    else if (Key == InputKey::RightMouse)
        Button = MouseActive ? MenuButton::Back : -1;
    else
        Button = FindButton(MainKeys, int32_t(std::size(MainKeys)), Key);
    // Only presses and releases move a button: a held key's repeats leave it down.
    if (Button >= 0 && (Action == Press || Action == Release))
        SetMenuButton(Button, Action == Press, Source);
    return 1;
}
