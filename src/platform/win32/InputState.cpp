/*
 * Keeps the key table, hot keys, atoms and hook list in one process-wide record behind a single
 * mutex. The functions that touch it take the lock themselves, so none of them may be called with
 * it already held. Hook procedures are looked up under the lock but run after it is released,
 * which lets them call back into these functions. Key names and scan codes come from a constant
 * table and need no lock.
 */
#include "platform/win32/InputState.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace plat
{
namespace
{

struct FHotKey
{
    HWND Window = nullptr;
    int32_t Id = 0;
    uint32_t Modifiers = 0;
    uint32_t Key = 0;
};

// An entry with no references is a free slot. It keeps its place in the list, because the atoms of
// later entries are derived from their positions.
struct FAtom
{
    std::u16string Name;
    int32_t References = 0;
};

struct FInput
{
    std::mutex Mutex;
    // One byte per virtual key: bit 0x80 is down, bit 0x01 is toggled. The two bits are set
    // independently of each other.
    uint8_t Keys[256] = {};
    std::vector<FHotKey> HotKeys;
    std::vector<FAtom> Atoms; // index + 0xC000 is the atom
    // In order of installation, so the back is the newest hook and the first to see an event.
    std::vector<std::pair<HHOOK, HOOKPROC>> Hooks;
    // Starts at 1 because 0 is the answer for a hook that was not installed.
    HHOOK NextHook = 1;
};

FInput& Input()
{
    // Allocated once and never deleted, so the state stays usable while other static objects are
    // destroyed at exit.
    static FInput* const Instance = new FInput;
    return *Instance;
}

// Folds only a to z, so accented letters must match exactly. A terminator in B before the end of A
// is a mismatch, and the last test rejects a B that is longer than A.
bool SameNoCase(const std::u16string& A, const char16_t* B)
{
    auto Fold = [](char16_t C) { return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C; };
    size_t I = 0;
    for (; I < A.size(); ++I)
        if (!B[I] || Fold(A[I]) != Fold(B[I]))
            return false;
    return B[I] == 0;
}

// Scan codes of a US keyboard by virtual key, and names by scan code.
struct FKeyName
{
    uint32_t Key;
    uint32_t Scan;
    const char16_t* Name;
};
// Searched from the top by virtual key or by scan code; the first match wins.
constexpr FKeyName KeyNames[] = {
    {0x08, 0x0E, u"Backspace"}, {0x09, 0x0F, u"Tab"},      {0x0D, 0x1C, u"Enter"},       {0x10, 0x2A, u"Shift"},
    {0x11, 0x1D, u"Ctrl"},      {0x12, 0x38, u"Alt"},      {0x14, 0x3A, u"Caps Lock"},   {0x1B, 0x01, u"Esc"},
    {0x20, 0x39, u"Space"},     {0x21, 0x49, u"Num 9"},    {0x22, 0x51, u"Num 3"},       {0x23, 0x4F, u"Num 1"},
    {0x24, 0x47, u"Num 7"},     {0x25, 0x4B, u"Num 4"},    {0x26, 0x48, u"Num 8"},       {0x27, 0x4D, u"Num 6"},
    {0x28, 0x50, u"Num 2"},     {0x2D, 0x52, u"Num 0"},    {0x2E, 0x53, u"Num Del"},     {0x30, 0x0B, u"0"},
    {0x31, 0x02, u"1"},         {0x32, 0x03, u"2"},        {0x33, 0x04, u"3"},           {0x34, 0x05, u"4"},
    {0x35, 0x06, u"5"},         {0x36, 0x07, u"6"},        {0x37, 0x08, u"7"},           {0x38, 0x09, u"8"},
    {0x39, 0x0A, u"9"},         {0x41, 0x1E, u"A"},        {0x42, 0x30, u"B"},           {0x43, 0x2E, u"C"},
    {0x44, 0x20, u"D"},         {0x45, 0x12, u"E"},        {0x46, 0x21, u"F"},           {0x47, 0x22, u"G"},
    {0x48, 0x23, u"H"},         {0x49, 0x17, u"I"},        {0x4A, 0x24, u"J"},           {0x4B, 0x25, u"K"},
    {0x4C, 0x26, u"L"},         {0x4D, 0x32, u"M"},        {0x4E, 0x31, u"N"},           {0x4F, 0x18, u"O"},
    {0x50, 0x19, u"P"},         {0x51, 0x10, u"Q"},        {0x52, 0x13, u"R"},           {0x53, 0x1F, u"S"},
    {0x54, 0x14, u"T"},         {0x55, 0x16, u"U"},        {0x56, 0x2F, u"V"},           {0x57, 0x11, u"W"},
    {0x58, 0x2D, u"X"},         {0x59, 0x15, u"Y"},        {0x5A, 0x2C, u"Z"},           {0x70, 0x3B, u"F1"},
    {0x71, 0x3C, u"F2"},        {0x72, 0x3D, u"F3"},       {0x73, 0x3E, u"F4"},          {0x74, 0x3F, u"F5"},
    {0x75, 0x40, u"F6"},        {0x76, 0x41, u"F7"},       {0x77, 0x42, u"F8"},          {0x78, 0x43, u"F9"},
    {0x79, 0x44, u"F10"},       {0x90, 0x45, u"Num Lock"}, {0x91, 0x46, u"Scroll Lock"},
};

} // namespace

// Moves the down bit from 0x80 to 0x8000, which makes the result negative for a pressed key. A
// table byte of 0x81 gives 0x8001, and 0x01 gives 1. Keys outside 0 to 255 read as up and
// untoggled.
int16_t GetKeyState(int32_t Key)
{
    if (Key < 0 || Key > 255)
        return 0;
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    const uint8_t Value = In.Keys[Key];
    return int16_t(((Value & 0x80) ? 0x8000 : 0) | (Value & 0x01));
}

// Takes no lock of its own, since GetKeyState locks the mutex and it is not recursive. The mask
// drops the toggle bit.
int16_t GetAsyncKeyState(int32_t Key)
{
    return int16_t(GetKeyState(Key) & int16_t(0x8000));
}

bool GetKeyboardState(uint8_t (&Out)[256])
{
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    std::copy(std::begin(In.Keys), std::end(In.Keys), Out);
    return true;
}

// Replaces all 256 bytes at once, toggle bits included.
bool SetKeyboardState(const uint8_t (&State)[256])
{
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    std::copy(std::begin(State), std::end(State), In.Keys);
    return true;
}

void SetKeyDownForTests(int32_t Key, bool Down)
{
    SetKeyDown(Key, Down);
}

// Changes only the down bit. A press does not flip the toggle bit, so 0x01 becomes 0x81 on press
// and 0x01 again on release.
void SetKeyDown(int32_t Key, bool Down)
{
    if (Key < 0 || Key > 255)
        return;
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    In.Keys[Key] = uint8_t(Down ? (In.Keys[Key] | 0x80) : (In.Keys[Key] & ~0x80));
}

void SetKeyToggledForTests(int32_t Key, bool On)
{
    if (Key < 0 || Key > 255)
        return;
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    In.Keys[Key] = uint8_t(On ? (In.Keys[Key] | 0x01) : (In.Keys[Key] & ~0x01));
}

// The combination must be unique across all windows, but the window and id need not be: one pair
// may hold several combinations.
bool RegisterHotKey(HWND Window, int32_t Id, uint32_t Modifiers, uint32_t Key)
{
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    for (const FHotKey& Existing : In.HotKeys)
        if (Existing.Modifiers == Modifiers && Existing.Key == Key)
            return false;
    In.HotKeys.push_back({Window, Id, Modifiers, Key});
    return true;
}

// Removes every combination registered under this window and id; false when there was none.
bool UnregisterHotKey(HWND Window, int32_t Id)
{
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    const size_t Before = In.HotKeys.size();
    std::erase_if(In.HotKeys, [&](const FHotKey& H) { return H.Window == Window && H.Id == Id; });
    return In.HotKeys.size() != Before;
}

bool IsHotKeyRegistered(HWND Window, int32_t Id)
{
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    return std::any_of(In.HotKeys.begin(), In.HotKeys.end(),
                       [&](const FHotKey& H) { return H.Window == Window && H.Id == Id; });
}

ATOM GlobalAddAtomW(const char16_t* Name)
{
    if (!Name || !Name[0])
        return 0;
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    // A live entry with this name comes first, so that a name never gets two atoms at once.
    for (size_t I = 0; I < In.Atoms.size(); ++I)
        if (In.Atoms[I].References > 0 && SameNoCase(In.Atoms[I].Name, Name))
        {
            ++In.Atoms[I].References;
            return ATOM(0xC000 + I);
        }
    // Next, a released slot is reused, so an atom value can later stand for a different name.
    for (size_t I = 0; I < In.Atoms.size(); ++I)
        if (In.Atoms[I].References == 0)
        {
            In.Atoms[I] = {Name, 1};
            return ATOM(0xC000 + I);
        }
    // The last index is 0x3FFE, so the highest atom is 0xFFFE and the sum always fits in 16 bits.
    if (In.Atoms.size() >= 0x3FFF)
        return 0;
    In.Atoms.push_back({Name, 1});
    return ATOM(0xC000 + In.Atoms.size() - 1);
}

// Answers 0 on success and the atom itself when it is out of range or already released. The name
// stays in its slot, but lookups skip it once the count is 0.
ATOM GlobalDeleteAtom(ATOM Atom)
{
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    // Wraps to a huge value for an atom below 0xC000; the test below rejects those before the
    // index is used.
    const size_t Index = size_t(Atom) - 0xC000;
    if (Atom < 0xC000 || Index >= In.Atoms.size() || In.Atoms[Index].References == 0)
        return Atom;
    --In.Atoms[Index].References;
    return 0;
}

ATOM GlobalFindAtomW(const char16_t* Name)
{
    if (!Name)
        return 0;
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    for (size_t I = 0; I < In.Atoms.size(); ++I)
        if (In.Atoms[I].References > 0 && SameNoCase(In.Atoms[I].Name, Name))
            return ATOM(0xC000 + I);
    return 0;
}

HHOOK SetWindowsHookExW(int32_t Kind, HOOKPROC Procedure, uintptr_t, uint32_t)
{
    if (Kind != WH_KEYBOARD_LL || !Procedure)
        return 0;
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    const HHOOK Hook = In.NextHook++;
    In.Hooks.emplace_back(Hook, Procedure);
    return Hook;
}

bool UnhookWindowsHookEx(HHOOK Hook)
{
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    const size_t Before = In.Hooks.size();
    std::erase_if(In.Hooks, [Hook](const auto& Entry) { return Entry.first == Hook; });
    return In.Hooks.size() != Before;
}

// Finds the caller's hook and calls the one installed just before it. With hooks 1, 2 and 3, a
// call from 2 runs 1. The oldest hook and an unknown handle both get 0, meaning the event was not
// swallowed.
LRESULT CallNextHookEx(HHOOK Hook, int32_t Code, WPARAM WParam, LPARAM LParam)
{
    HOOKPROC Next = nullptr;
    HHOOK NextHook = 0;
    {
        FInput& In = Input();
        std::lock_guard<std::mutex> Lock(In.Mutex);
        // The chain runs from the last installed hook to the first.
        for (size_t I = In.Hooks.size(); I-- > 0;)
            if (In.Hooks[I].first == Hook)
            {
                if (I > 0)
                {
                    NextHook = In.Hooks[I - 1].first;
                    Next = In.Hooks[I - 1].second;
                }
                break;
            }
    }
    (void)NextHook;
    // Called outside the lock, because the next procedure may call CallNextHookEx again and would
    // deadlock on the mutex.
    return Next ? Next(Code, WParam, LParam) : 0;
}

// Starts only the newest hook; older ones run when it passes the event on through CallNextHookEx.
// The event travels as a pointer, so a hook must not keep it after returning.
bool RunLowLevelKeyboardHooks(UINT Message, const KBDLLHOOKSTRUCT& Event)
{
    HOOKPROC First = nullptr;
    {
        FInput& In = Input();
        std::lock_guard<std::mutex> Lock(In.Mutex);
        if (!In.Hooks.empty())
            First = In.Hooks.back().second;
    }
    return First && First(HC_ACTION, Message, reinterpret_cast<LPARAM>(&Event)) != 0;
}

// Cuts the name to fit and always terminates it; the count leaves out the terminator. LParam
// 0x000E0000 holds scan code 0x0E, so a capacity of 5 yields "Back" and 4.
int32_t GetKeyNameTextW(LPARAM LParam, char16_t* Out, int32_t Capacity)
{
    if (!Out || Capacity < 1)
        return 0;
    Out[0] = 0;
    const uint32_t Scan = (uint32_t(LParam) >> 16) & 0xFF;
    for (const FKeyName& Entry : KeyNames)
        if (Entry.Scan == Scan)
        {
            int32_t Count = 0;
            while (Entry.Name[Count] && Count < Capacity - 1)
            {
                Out[Count] = Entry.Name[Count];
                ++Count;
            }
            Out[Count] = 0;
            return Count;
        }
    return 0;
}

uint32_t MapVirtualKeyToScanCode(uint32_t Key)
{
    for (const FKeyName& Entry : KeyNames)
        if (Entry.Key == Key)
            return Entry.Scan;
    return 0;
}

// The hook counter keeps running, so a handle from before the reset cannot match a hook installed
// later. Atoms start from 0xC000 again.
void ResetInputStateForTests()
{
    FInput& In = Input();
    std::lock_guard<std::mutex> Lock(In.Mutex);
    std::fill(std::begin(In.Keys), std::end(In.Keys), uint8_t(0));
    In.HotKeys.clear();
    In.Atoms.clear();
    In.Hooks.clear();
}

} // namespace plat
