#pragma once
// The keyboard side of the headless window layer: the key state table
// (GetKeyState, SetKeyboardState; tests press keys with SetKeyDownForTests),
// hot keys and global atoms, the low-level keyboard hook, and key names.

#include "platform/win32/WindowsMessages.h"

#include <cstdint>

namespace plat
{

// Bit 0x8000: the key is down; bit 0x0001: a toggle key (NumLock, CapsLock,
// ScrollLock) is on.
int16_t GetKeyState(int32_t Key);
int16_t GetAsyncKeyState(int32_t Key);
bool GetKeyboardState(uint8_t (&Out)[256]); // 0x80 down, 0x01 toggled
bool SetKeyboardState(const uint8_t (&State)[256]);
// The display layer reports real keys here; tests press them the same way.
void SetKeyDown(int32_t Key, bool Down);
void SetKeyDownForTests(int32_t Key, bool Down);
void SetKeyToggledForTests(int32_t Key, bool On);

// Hot keys: a window, an id, modifiers and a key. False when the same
// modifiers and key are registered already.
bool RegisterHotKey(HWND Window, int32_t Id, uint32_t Modifiers, uint32_t Key);
bool UnregisterHotKey(HWND Window, int32_t Id);
bool IsHotKeyRegistered(HWND Window, int32_t Id);
// Global atoms: the same name (without regard to case) gives the same atom
// from 0xC000 up; each add counts a reference, each delete removes one.
ATOM GlobalAddAtomW(const char16_t* Name);
ATOM GlobalDeleteAtom(ATOM Atom); // 0 on success
ATOM GlobalFindAtomW(const char16_t* Name);

// The low-level keyboard hook.
inline constexpr int32_t WH_KEYBOARD_LL = 13;
inline constexpr int32_t HC_ACTION = 0;
inline constexpr uint32_t LLKHF_ALTDOWN = 0x20;
struct KBDLLHOOKSTRUCT
{
    uint32_t vkCode = 0;
    uint32_t scanCode = 0;
    uint32_t flags = 0;
    uint32_t time = 0;
};
using HHOOK = uintptr_t;
using HOOKPROC = LRESULT (*)(int32_t Code, WPARAM WParam, LPARAM LParam);
HHOOK SetWindowsHookExW(int32_t Kind, HOOKPROC Procedure, uintptr_t Module, uint32_t Thread);
bool UnhookWindowsHookEx(HHOOK Hook);
LRESULT CallNextHookEx(HHOOK Hook, int32_t Code, WPARAM WParam, LPARAM LParam);
// Gives a key event to the installed low-level hooks, the last installed
// first; true when one swallowed it (answered non-zero).
bool RunLowLevelKeyboardHooks(UINT Message, const KBDLLHOOKSTRUCT& Event);

// The name of a key from its scan code in bits 16-23 of LParam (bit 24: an
// extended key); 0 when the key has none. Names follow a US keyboard.
int32_t GetKeyNameTextW(LPARAM LParam, char16_t* Out, int32_t Capacity);
// The scan code of a virtual key (MAPVK_VK_TO_VSC), 0 for none.
uint32_t MapVirtualKeyToScanCode(uint32_t Key);

void ResetInputStateForTests();

} // namespace plat
