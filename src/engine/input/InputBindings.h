#pragma once
// Binding objects: what one command of a binding string does when its key
// is pressed, held, released or moved as an axis.
//
// A binding string is a list of commands separated by "|"; each command is
// parsed once into a binding object (ParseInputBinding). The input owns the
// objects (one array per key and per alias) and lets them act in order.
//
//   FButtonBinding         BUTTON / INVBUTTON p: a byte property 1 on press, 0 on release
//   FToggleBinding         TOGGLE / INVTOGGLE p: the byte's top bit flips on press
//   FPulseBinding          PULSE p: the byte 1 on press, never cleared here
//   FCountBinding          COUNT p: the byte counts presses (modulo 256)
//   FAxisBinding           AXIS p SPEED= SPEEDBASE= INVERT= DEADZONE=: a float from the event's delta
//   FAxisButtonsBinding    HAXISBUTTONS / VAXISBUTTONS: a stick pressing the keys 212 to 215
//   FAliasBinding          an alias's own binding objects
//   FFunctionBinding       a script function of the player controller, on press
//   FConsoleBinding        a console command, on press
//   FReleaseConsoleBinding OnRelease: a console command, on release
//
// The properties are those of the viewport's actor (the player controller)
// that carry the input flag (PropInput). A binding keeps the property it was
// parsed against and acts only on an actor of a class that has it; the
// property kinds and the function kind do nothing while the viewport has no
// actor. Gated bindings (INVBUTTON, INVTOGGLE) are inert while the
// controller's bool "bBlockGatedBindings" is set.

#include "core/Array.h"
#include "core/Names.h"
#include "core/String.h"

#include <cstdint>

class FLogOutput;
class FSerializer;
class UClass;
class UInput;
class UObject;
class UProperty;

class FInputBinding
{
public:
    FInputBinding() = default;
    FInputBinding(const FInputBinding&) = delete;
    FInputBinding& operator=(const FInputBinding&) = delete;
    virtual ~FInputBinding() = default;

    // Acts for the input's run in progress (its CurrentAction and CurrentDelta).
    virtual void Act(UInput& Input) = 0;
    // The axis value of the next act (axis kinds only).
    virtual void SetValue(float Value);
    // Reports the object's own size and its text.
    virtual void CountMemory(FSerializer& Ar);
    // Changes the binding's parameters from a text (axis bindings only).
    virtual void Modify(const char16_t* Text);

    // Binding objects are allocated under their own tag.
    static void* operator new(size_t Size);
    static void operator delete(void* Block);
};

// The input-flagged byte or float property of the class (or its supers)
// named Name, compared without regard to case; null when none.
UProperty* FindByteInputProperty(UClass* Class, FName Name);
UProperty* FindFloatInputProperty(UClass* Class, FName Name);
// Every input-flagged property of the class and its supers (cached per
// class until ResetInputPropertyCache).
const TArray<UProperty*>& GetInputProperties(UClass* Class);
void ResetInputPropertyCache();

// Parses a binding string and appends the binding objects to Destination.
// Aliases of the input may be named only when AliasesAllowed.
void ParseInputBinding(UInput& Input, const char16_t* Text, TArray<FInputBinding*>& Destination, bool AliasesAllowed);

// Destroys every object of the array and empties it.
void DestroyBindings(TArray<FInputBinding*>& Bindings);

// Axis parameters shared by the AXIS binding and the console command.
struct FAxisButtonsParams
{
    float Value = 0.0f; // SPEED=
    float DeadZone = 0.0f;
    float SpeedBase = 1.0f;
    float Limit = 0.0f;
};
// Reads "LIMIT=", "SPEEDBASE=", "DEADZONE=" and "SPEED=" from Text over the defaults.
FAxisButtonsParams ReadAxisButtonsParams(const char16_t* Text);
