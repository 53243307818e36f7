#pragma once
// UInput: a viewport's keyboard, mouse and joystick state and its bindings
// (class "Input" of package Engine, config file "PC_input").
//
// Every key code 0..254 has a binding string (a config key named after the
// key, "IK_Space=Jump | Button bDuck"), and forty named aliases hold command
// lists that several keys share ("Aliases[0]=(Alias=Jump,Command=...)").
// Each command is parsed once into a binding object (InputBindings.h); the
// engine's input entry hands the input every key event the interactions and
// the menus left (UpdateKeyState, then RunBindings), the viewport feeds the
// joystick axes (FeedAxis) and drives the per-frame update (SnapshotKeyState
// before reading its devices, ApplyHeldKeys after). The objects set the
// player controller's input properties, call its script functions or run
// console commands through the viewport.
//
// The input's own console commands and the key names are in
// InputCommands.cpp; the rewriting of every binding string from the player
// profile's action table too.

#include "core/Array.h"
#include "core/Names.h"
#include "core/String.h"
#include "engine/EngineSubsystems.h"
#include "engine/input/InputKeys.h"
#include "object/objects/Object.h"

#include <cstdint>

class FInputBinding;
class FLogOutput;
class UEnum;
class UViewport;

inline constexpr int32_t InputAliasCount = 40;

// One alias: a name that binding strings use for a shared command list.
struct FInputAlias
{
    FName Alias;
    FString Command;
};

class UInput : public USubsystem, public FExec
{
    MG_DECLARE_CLASS(UInput, USubsystem, u"Input")

public:
    UInput();
    // Runs the tear-down first.
    ~UInput() override;
    // Destroys every binding object and forgets the cached input properties.
    void TearDown() override;
    // The object, then its reference to KeyEnum.
    void SerializeContents(FSerializer& Ar) override;
    // The input's console commands (ExecInputCommand).
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;

    // -----------------------------------------------------------------------
    // Virtual operations, in slot order.

    // Keeps the viewport; with an actor, clears the state and parses the
    // aliases and key bindings; in every case applies the current profile.
    virtual void Attach(UViewport* InViewport);
    // Press: 0 when the key is down already, else marks it down (1).
    // Release: 0 when it is not down, else marks it up (1). Others: 1.
    virtual int32_t UpdateKeyState(int32_t Key, int32_t Kind, float Delta);
    // Lets the key's binding objects act; 0 when it has none, else 1.
    virtual int32_t RunBindings(FLogOutput& Output, int32_t Key, int32_t Kind, float Delta);
    // A joystick or mouse axis value: each object of the key gets the value, then acts as a hold.
    virtual void FeedAxis(int32_t Key, float Value, float Delta);
    // The start of the frame's input update: the key state is remembered.
    virtual void SnapshotKeyState(float Delta);
    // The end of the frame's input update: held keys act, then the float
    // input properties become rates (times 1 / Delta; 0 when Delta is -1).
    virtual void ApplyHeldKeys(float Delta, FLogOutput& Output);
    // Every key up and every input property of the actor 0; resets the
    // viewport's devices.
    virtual void ClearInputState();
    // The key's enumeration name without "IK_" ("Space"); empty outside 0..254.
    virtual FString KeyShortName(int32_t Key);
    // The key's display name: an icon escape, a localized name or the
    // platform's name, in upper case (InputCommands.cpp).
    virtual void KeyDisplayName(int32_t Key, FString& Out);
    // The code of a key's enumeration name; 0 when the text names no key.
    virtual int32_t LookupKey(const char16_t* Text, int32_t& Key);
    // Parses every key binding again (nothing without a viewport actor).
    virtual void RebuildBindings();
    // Takes the aliases and bindings of the class defaults and rebuilds.
    virtual void RestoreDefaultBindings();

    // -----------------------------------------------------------------------
    // Declares the config properties of the class (the struct "Alias", the
    // 40 "Aliases", one text property per named key, category "RawKeys"),
    // links the class and reads the defaults from "PC_input". Once per
    // process; later calls only read the config again.
    static void StaticRegisterProperties();

    // The input's console commands; 1 when the command must go no further.
    int32_t ExecInputCommand(const char16_t* Command, FLogOutput& Output);
    // The text of a key escape of a localized text ("\j" for the key bound
    // to the action with letter j); see InputCommands.cpp.
    void GetBoundKeyText(FString& Out, char16_t Code, char16_t Next, bool Brackets);
    // Rewrites the 255 binding strings from the current profile's action
    // table, then rebuilds the bindings.
    void ApplyProfileBindings();
    // Loads the current profile and applies its bindings (nothing without one).
    void ApplyCurrentProfile();

    void ParseAliases();
    void ParseKeyBindings();
    // Destroys the binding objects of every key (and of every alias with Aliases).
    void DestroyAllBindings(bool AlsoAliases);

    // The viewport's actor (the player controller), or null.
    UObject* GetViewportActor() const;
    // The index of an alias named Name; -1 when none.
    int32_t FindAlias(FName Name) const;
    // Presses (or releases) a key the way the console's stick commands do.
    void PressSyntheticKey(int32_t Key, bool Press, FLogOutput& Output);

    // -----------------------------------------------------------------------
    // Fields, in order.
    FInputAlias Aliases[InputAliasCount];
    FString KeyBindings[InputKeyCount];
    UViewport* Viewport = nullptr;
    UEnum* KeyEnum = nullptr;
    int32_t CurrentAction = 0; // InputEventKind of the run in progress
    float CurrentDelta = 0.0f;
    uint8_t KeyState[InputKeyCount] = {};
    uint8_t PreviousKeyState[InputKeyCount] = {};
    uint8_t AxisButtonLatch[4] = {}; // keys 212, 213, 214, 215
    TArray<FInputBinding*> KeyBindingObjects[InputKeyCount];
    TArray<FInputBinding*> AliasBindingObjects[InputAliasCount];
    int32_t bAliasesParsed = 0;
};

// The latch slot of a stick-as-buttons key 212..215.
inline int32_t AxisButtonLatchIndex(int32_t Key)
{
    return Key - InputKey::StickUp;
}
