// Script events raised from native code, and the events of the object system.

#include "object/script/ScriptEvents.h"

#include "object/objects/Property.h"
#include "object/script/ScriptInternals.h"

#include <cstring>
#include <new>

using namespace ScriptVM;

namespace
{
// Built-in names of the events.
constexpr int32_t NAME_ServerBreakAllWindows = 10624;
constexpr int32_t NAME_newServerFireWeaponHitPawn = 10470;
constexpr int32_t NAME_newServerFireWeapon = 10638;
constexpr int32_t NAME_ServerFireWeaponTouchPawn = 9103;
constexpr int32_t NAME_ServerFireWeapon = 8123;
constexpr int32_t NAME_ServerStopRemoteCamView = 5724;
constexpr int32_t NAME_serverUseDroneLauncher = 7977;
constexpr int32_t NAME_serverUseJammerLauncher = 14973;
constexpr int32_t NAME_CanQuickUseGadget = 5878;
constexpr int32_t NAME_CanUseWeaponGadget = 5240;
constexpr int32_t NAME_CanUseHandGadget = 5239;
constexpr int32_t NAME_PlayTorchSound = 6241;
constexpr int32_t NAME_SetServerLaser = 7984;
constexpr int32_t NAME_serverStartNextPoisonEffect = 5668;
constexpr int32_t NAME_serverObjectiveTaken = 7781;

// Whether a parameter's value lies inside the block (by-reference
// parameters are not filled by events).
bool FitsBlock(const UProperty* Property, int32_t Bytes, int32_t BlockBytes)
{
    // The sum is taken in 64 bits so that a large offset cannot wrap past the check. With a
    // 12-byte block, four bytes at offset 8 pass (8 + 4 = 12) and at offset 10 they do not. The
    // last condition keeps a value from spilling over a narrower parameter into its neighbour.
    return !IsByReference(Property) && Property->ValueOffset >= 0 &&
           Property->ValueOffset + int64_t(Bytes) <= BlockBytes && Bytes <= ValueBytes(Property);
}
} // namespace

// Without a function the block stays empty, NextParameter gives null and Call does nothing, so
// callers may chain arguments without testing IsFound.
FScriptEventCall::FScriptEventCall(UObject* InObject, FName EventName, int32_t GlobalOnly) : Object(InObject)
{
    Function = LookupScriptFunction(Object, EventName, GlobalOnly);
    if (!Function)
        return;
    // The parameter part, the return value included.
    const int32_t Bytes = Function->ParamBlockSize;
    // Zeroing gives every parameter that no argument fills the zero value, and makes the result
    // read 0 until the function writes it. It also lets a string slot be assigned to as an empty
    // string.
    if (Bytes > 0)
        Block.AddZeroed(Bytes);
}

// The block is an array of plain bytes, so freeing it would leak the storage owned by strings and
// arrays inside it. Their properties must destroy them first.
FScriptEventCall::~FScriptEventCall()
{
    if (!Function || !Block.Num())
        return;
    for (UField* Child = Function->FirstChild; Child; Child = Child->NextField)
    {
        if (!IsPropertyObject(Child))
            continue;
        UProperty* Property = static_cast<UProperty*>(Child);
        // The walk stops at the first property that is not a parameter. A return value carrying
        // the parameter flag is still visited, unlike in NextParameter, so its storage is released
        // as well.
        if (!(Property->PropFlags & PropParameter))
            break;
        // FitsBlock refuses by-reference parameters, whose slots hold only a pointer; the variable
        // behind it belongs to the caller and must survive.
        if (Property->NeedsConstruct() && FitsBlock(Property, int32_t(ValueBytes(Property)), Block.Num()))
            Property->DestroyElements(Block.GetData() + Property->ValueOffset);
    }
}

// Steps through the function's fields, one per argument. Cursor is null both before the first
// parameter and after the last, and Started tells the two apart. With two parameters the calls
// give the first, the second, and from then on null.
UProperty* FScriptEventCall::NextParameter()
{
    if (!Function)
        return nullptr;
    UField* Field = Started ? (Cursor ? Cursor->NextField : nullptr) : Function->FirstChild;
    Started = true;
    // Cleared before the checks, so that a failed one leaves the list finished for good and later
    // arguments are dropped too.
    Cursor = nullptr;
    if (!IsPropertyObject(Field))
        return nullptr;
    UProperty* Property = static_cast<UProperty*>(Field);
    // The return value has a slot in the block but takes no argument, so it ends the list.
    if ((Property->PropFlags & (PropParameter | PropReturnValue)) != PropParameter)
        return nullptr;
    Cursor = Property;
    return Property;
}

// The parameter is used up even when the value does not fit it, so the arguments after it still
// meet their own parameters.
FScriptEventCall& FScriptEventCall::Add(const FScriptEventValue& Value)
{
    UProperty* Property = NextParameter();
    if (!Property)
        return *this;
    if (Property->IsA(UObjectProperty::StaticClass()))
    {
        if (FitsBlock(Property, int32_t(sizeof(UObject*)), Block.Num()))
        {
            // An int or float meeting an object parameter is stored as null; its bits are never
            // taken for a pointer.
            UObject* Reference = Value.Kind == FScriptEventValue::EKind::Object ? Value.Object : nullptr;
            std::memcpy(Block.GetData() + Property->ValueOffset, &Reference, sizeof(Reference));
        }
        return *this;
    }
    if (IsBoolProperty(Property))
    {
        // SetValue writes through the property because a bool may be a single bit of its word.
        // Only the Int member is looked at, and it is 0 in a value built from a float or an
        // object.
        if (FitsBlock(Property, 4, Block.Num()))
            static_cast<UBoolProperty*>(Property)->SetValue(Block.GetData() + Property->ValueOffset, Value.Int != 0);
        return *this;
    }
    // The bits are copied, not converted: 1.0f given to an int parameter arrives as 1065353216. An
    // object given to a parameter of another kind arrives as 0.
    uint8_t Bytes[4];
    if (Value.Kind == FScriptEventValue::EKind::Float)
        std::memcpy(Bytes, &Value.Float, 4);
    else
        std::memcpy(Bytes, &Value.Int, 4);
    // A narrower parameter takes the first bytes only: on a little-endian machine the int 300
    // (0x12C) reaches a one-byte parameter as 44 (0x2C). In a wider one the bytes after the fourth
    // stay zero.
    const int32_t Width = Property->ElementBytes < 4 ? Property->ElementBytes : 4;
    if (Width > 0 && FitsBlock(Property, Width, Block.Num()))
        std::memcpy(Block.GetData() + Property->ValueOffset, Bytes, size_t(Width));
    return *this;
}

// Only the size is checked, not the parameter's kind: one smaller than a vector is skipped and
// stays zero.
FScriptEventCall& FScriptEventCall::Add(const FVector& Value)
{
    UProperty* Property = NextParameter();
    if (Property && FitsBlock(Property, int32_t(sizeof(FVector)), Block.Num()))
        std::memcpy(Block.GetData() + Property->ValueOffset, &Value, sizeof(FVector));
    return *this;
}

FScriptEventCall& FScriptEventCall::Add(const FScriptEventWords& Value)
{
    UProperty* Property = NextParameter();
    if (Property && FitsBlock(Property, int32_t(sizeof(Value.Words)), Block.Num()))
        std::memcpy(Block.GetData() + Property->ValueOffset, Value.Words, sizeof(Value.Words));
    return *this;
}

FScriptEventCall& FScriptEventCall::AddBool(bool Value)
{
    return Add(FScriptEventValue(int32_t(Value ? 1 : 0)));
}

// The kind must match exactly, since the destructor releases the slot through its property. Any
// other parameter is passed over and stays zero.
FScriptEventCall& FScriptEventCall::Add(const FString& Value)
{
    UProperty* Property = NextParameter();
    if (Property && Property->IsA(UStrProperty::StaticClass()) &&
        FitsBlock(Property, int32_t(sizeof(FString)), Block.Num()))
        *reinterpret_cast<FString*>(Block.GetData() + Property->ValueOffset) = Value;
    return *this;
}

FScriptEventCall& FScriptEventCall::Add(const TArray<UObject*>& Value)
{
    UProperty* Property = NextParameter();
    UArrayProperty* Array = Property ? CastToArrayProperty(Property) : nullptr;
    // The short form keeps {data, count} instead of {capacity, count, data}, so a TArray must not
    // be built in its slot.
    if (Array && CastToObjectProperty(Array->ElementProperty) && !Array->IsShortForm() &&
        FitsBlock(Property, int32_t(sizeof(FArray)), Block.Num()))
        new (Block.GetData() + Property->ValueOffset) TArray<UObject*>(Value);
    return *this;
}

// The counterpart of FitsBlock: only by-reference parameters are accepted here, and the Add forms
// leave those untouched. The slot receives the address itself, so the function works directly on
// Variable.
FScriptEventCall& FScriptEventCall::AddReference(void* Variable)
{
    UProperty* Property = NextParameter();
    if (Property && IsByReference(Property) && Property->ValueOffset >= 0 &&
        Property->ValueOffset + int64_t(sizeof(void*)) <= Block.Num())
        std::memcpy(Block.GetData() + Property->ValueOffset, &Variable, sizeof(Variable));
    return *this;
}

// Add every argument before this. The block stays alive afterwards, which is what lets ResultSlot
// and ResultWord read the answer.
void FScriptEventCall::Call()
{
    if (Function && Object)
        Object->CallScriptFunction(Function, Block.Num() ? Block.GetData() : nullptr, 0);
}

const uint8_t* FScriptEventCall::ResultSlot() const
{
    // An offset of 0xFFFF marks a function without a return value. Four bytes must lie inside the
    // block, because ResultWord reads that many.
    if (!Function || Function->ReturnOffset == 0xFFFF || int32_t(Function->ReturnOffset) + 4 > Block.Num())
        return nullptr;
    // Points into the block, so it is valid only as long as this event call object.
    return Block.GetData() + Function->ReturnOffset;
}

int32_t FScriptEventCall::ResultWord() const
{
    int32_t Word = 0;
    if (const uint8_t* Slot = ResultSlot())
        std::memcpy(&Word, Slot, 4);
    return Word;
}

UFunction* LookupScriptEvent(UObject* Object, FName EventName)
{
    return LookupScriptFunction(Object, EventName, 0);
}

// ---------------------------------------------------------------------------
// The events of the object system.

void EventServerBreakAllWindows(UObject* Object, const FVector& Location, const FScriptEventWords& Extra)
{
    FScriptEventCall Event(Object, FName(NAME_ServerBreakAllWindows));
    // Arguments are matched by position alone, so the order of the Add calls here and in the
    // events below must follow the script declaration.
    Event.Add(Location).Add(Extra).Call();
}

void EventNewServerFireWeaponHitPawn(UObject* Object, FScriptEventValue A, FScriptEventValue B, const FVector& Location)
{
    FScriptEventCall Event(Object, FName(NAME_newServerFireWeaponHitPawn));
    Event.Add(A).Add(B).Add(Location).Call();
}

void EventNewServerFireWeapon(UObject* Object, FScriptEventValue A, FScriptEventValue B, const FVector& Location,
                              const FScriptEventWords& Extra)
{
    FScriptEventCall Event(Object, FName(NAME_newServerFireWeapon));
    Event.Add(A).Add(B).Add(Location).Add(Extra).Call();
}

void EventServerFireWeaponTouchPawn(UObject* Object, const FVector& First, FScriptEventValue A, FScriptEventValue B,
                                    FScriptEventValue C, const FVector& Second, FScriptEventValue D,
                                    FScriptEventValue E)
{
    FScriptEventCall Event(Object, FName(NAME_ServerFireWeaponTouchPawn));
    Event.Add(First).Add(A).Add(B).Add(C).Add(Second).Add(D).Add(E).Call();
}

void EventServerFireWeapon(UObject* Object, const FVector& Location, FScriptEventValue A, FScriptEventValue B,
                           FScriptEventValue C)
{
    FScriptEventCall Event(Object, FName(NAME_ServerFireWeapon));
    Event.Add(Location).Add(A).Add(B).Add(C).Call();
}

void EventServerStopRemoteCamView(UObject* Object, FScriptEventValue A)
{
    FScriptEventCall Event(Object, FName(NAME_ServerStopRemoteCamView));
    Event.Add(A).Call();
}

void EventServerUseDroneLauncher(UObject* Object, FScriptEventValue A)
{
    FScriptEventCall Event(Object, FName(NAME_serverUseDroneLauncher));
    Event.Add(A).Call();
}

void EventServerUseJammerLauncher(UObject* Object, bool Value)
{
    FScriptEventCall Event(Object, FName(NAME_serverUseJammerLauncher));
    Event.AddBool(Value).Call();
}

namespace
{
int32_t BoolEvent(UObject* Object, int32_t Name)
{
    FScriptEventCall Event(Object, FName(Name));
    Event.Call();
    // The word is copied out before Event and its block are destroyed. It is passed on as it is,
    // not reduced to 0 or 1.
    return Event.ResultWord();
}
} // namespace

int32_t EventCanQuickUseGadget(UObject* Object)
{
    return BoolEvent(Object, NAME_CanQuickUseGadget);
}

int32_t EventCanUseWeaponGadget(UObject* Object)
{
    return BoolEvent(Object, NAME_CanUseWeaponGadget);
}

int32_t EventCanUseHandGadget(UObject* Object)
{
    return BoolEvent(Object, NAME_CanUseHandGadget);
}

void EventPlayTorchSound(UObject* Object)
{
    // The temporary lives to the end of the statement, so its block outlasts the call.
    FScriptEventCall(Object, FName(NAME_PlayTorchSound)).Call();
}

void EventSetServerLaser(UObject* Object, bool Value)
{
    FScriptEventCall Event(Object, FName(NAME_SetServerLaser));
    Event.AddBool(Value).Call();
}

void EventServerStartNextPoisonEffect(UObject* Object, float Value)
{
    FScriptEventCall Event(Object, FName(NAME_serverStartNextPoisonEffect));
    Event.Add(FScriptEventValue(Value)).Call();
}

void EventServerObjectiveTaken(UObject* Object)
{
    FScriptEventCall(Object, FName(NAME_serverObjectiveTaken)).Call();
}
