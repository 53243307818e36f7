#pragma once
// Script events: native code calls a script function of an object by name
// ("an event"), with a parameter block laid out as the script declares the
// function. The function is found on the object (its state first, then its
// class); when there is none, or scripts are switched off, the event does
// nothing and its result is 0.
//
// FScriptEventCall builds the block from the found function's own parameter
// properties, so each argument lands at its slot with the width of its kind
// (an object reference is a pointer here, an int four bytes), whatever the
// declaring package's layout.

#include "core/Array.h"
#include "core/String.h"
#include "core/math/Vector.h"
#include "object/objects/Object.h"

#include <cstdint>

class UFunction;
class UProperty;

// The function that a native event call of that name runs on Object (looked
// up in the object's current state first, then in its class), or null.
UFunction* LookupScriptEvent(UObject* Object, FName EventName);

// One event argument of a 32-bit kind: an int (also names and bools by
// their word), a float or an object reference; it is stored as the kind of
// the parameter it meets.
struct FScriptEventValue
{
    enum class EKind : uint8_t
    {
        Int,
        Float,
        Object,
    };
    FScriptEventValue(int32_t Value) : Kind(EKind::Int), Int(Value) {}
    FScriptEventValue(float Value) : Kind(EKind::Float), Float(Value) {}
    FScriptEventValue(UObject* Value) : Kind(EKind::Object), Object(Value) {}

    EKind Kind;
    int32_t Int = 0;
    float Float = 0.0f;
    UObject* Object = nullptr;
};

// A structure of three 32-bit words, copied as it is.
struct FScriptEventWords
{
    int32_t Words[3] = {};
};

// One event call: finds the function, fills its parameter block argument by
// argument and runs it through the object's CallScriptFunction.
class FScriptEventCall
{
public:
    // GlobalOnly: look in the object's class only, not in its current state.
    FScriptEventCall(UObject* InObject, FName EventName, int32_t GlobalOnly = 0);
    ~FScriptEventCall();
    FScriptEventCall(const FScriptEventCall&) = delete;
    FScriptEventCall& operator=(const FScriptEventCall&) = delete;

    // Whether the object has the event.
    bool IsFound() const { return Function != nullptr; }
    UFunction* GetFunction() const { return Function; }

    // The next parameter, in declaration order. Arguments beyond the
    // parameters are dropped.
    FScriptEventCall& Add(const FScriptEventValue& Value);
    FScriptEventCall& Add(const FVector& Value);
    FScriptEventCall& Add(const FScriptEventWords& Value);
    // A bool: bit 0 of its word.
    FScriptEventCall& AddBool(bool Value);
    // A string: copied into the block, destroyed after the call.
    FScriptEventCall& Add(const FString& Value);
    // An array of object references: copied into the block, destroyed after the call.
    FScriptEventCall& Add(const TArray<UObject*>& Value);
    // A by-reference (out) parameter: the function reads and writes Variable,
    // which must be of the parameter's kind and outlive the call.
    FScriptEventCall& AddReference(void* Variable);

    // Runs the function (nothing when none was found).
    void Call();
    // The word of the result slot (0 when nothing ran or there is no result).
    int32_t ResultWord() const;
    // The result slot (null without one).
    const uint8_t* ResultSlot() const;

private:
    UProperty* NextParameter();

    UObject* Object;
    UFunction* Function = nullptr;
    TArray<uint8_t> Block;
    UProperty* Cursor = nullptr;
    bool Started = false;
};

// The events of the object system that the game classes raise. Each finds
// the script function by its built-in name and runs it; an event with a
// result answers the result word (0 when no function ran).
void EventServerBreakAllWindows(UObject* Object, const FVector& Location, const FScriptEventWords& Extra);
void EventNewServerFireWeaponHitPawn(UObject* Object, FScriptEventValue A, FScriptEventValue B,
                                     const FVector& Location);
void EventNewServerFireWeapon(UObject* Object, FScriptEventValue A, FScriptEventValue B, const FVector& Location,
                              const FScriptEventWords& Extra);
void EventServerFireWeaponTouchPawn(UObject* Object, const FVector& First, FScriptEventValue A, FScriptEventValue B,
                                    FScriptEventValue C, const FVector& Second, FScriptEventValue D,
                                    FScriptEventValue E);
void EventServerFireWeapon(UObject* Object, const FVector& Location, FScriptEventValue A, FScriptEventValue B,
                           FScriptEventValue C);
void EventServerStopRemoteCamView(UObject* Object, FScriptEventValue A);
void EventServerUseDroneLauncher(UObject* Object, FScriptEventValue A);
void EventServerUseJammerLauncher(UObject* Object, bool Value);
int32_t EventCanQuickUseGadget(UObject* Object);
int32_t EventCanUseWeaponGadget(UObject* Object);
int32_t EventCanUseHandGadget(UObject* Object);
void EventPlayTorchSound(UObject* Object);
void EventSetServerLaser(UObject* Object, bool Value);
void EventServerStartNextPoisonEffect(UObject* Object, float Value);
void EventServerObjectiveTaken(UObject* Object);
