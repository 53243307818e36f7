// The native function tables: registration, lookups and the binding of
// native script functions to their entries.

#include "object/objects/NativeTables.h"

#include "core/LogEvents.h"
#include "core/String.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/StateFrame.h"

namespace
{
// Keeps the slots behind native calls, bytecode handlers and casts, and connects script functions
// to them. Registration checks the index range, refuses a slot already taken and stores the entry;
// handler and cast changes are then copied into the two dispatch arrays, while natives are fetched
// from their slots by lookup. LookupNativeEntry runs per script function: it settles the index, by
// names if need be, remembers the function in the slot and returns the entry. Registration does
// not revisit functions that looked up their index earlier, so rows should be registered before
// functions are bound.
struct FNativeSlot
{
    FNativeFunction Entry = &UndefinedNative;
    const char16_t* ClassName = nullptr;
    const char16_t* FunctionName = nullptr;
    // The script function bound to the index, remembered with its object
    // slot and serial so that a function that has gone is never touched.
    UFunction* Function = nullptr;
    int32_t FunctionIndex = -1;
    int32_t FunctionSerial = -1;
    // Kept apart from Entry because a registration with a null entry stores the undefined handler
    // yet still takes the slot.
    bool Registered = false;
};

// Shared by the handler and cast tables. Cast registrations leave both names null, and intrinsic
// ones leave the class name null.
struct FHandlerSlot
{
    FBytecodeHandler Entry = &UndefinedBytecodeHandler;
    const char16_t* ClassName = nullptr;
    const char16_t* FunctionName = nullptr;
    bool Registered = false;
};

// Every slot holds its table's undefined entry from the start, so a
// dispatch before any registration reaches the undefined handler.
constinit FNativeSlot GNativeSlots[NativeTableSize];
constinit FHandlerSlot GHandlerSlots[BytecodeHandlerCount];
constinit FHandlerSlot GCastSlots[CastHandlerCount];

// The dispatch entry of a handler slot / a cast slot follows the slot.
void SyncDispatch()
{
    // Copies both tables whole, so it gives the right result after a single store as well as after
    // a reset. Only the first 202 of the 256 opcode entries are written; the rest keep the
    // undefined handler from their constructor.
    for (int32_t I = 0; I < BytecodeHandlerCount; ++I)
        GBytecodeDispatch.Entries[I] = GHandlerSlots[I].Entry;
    for (int32_t I = 0; I < CastHandlerCount; ++I)
        GCastDispatch.Entries[I] = GCastSlots[I].Entry;
}

// The range is half-open: End itself is outside. The 64-bit parameters let callers pass a shifted
// index that would not fit in 32 bits.
bool InRange(int64_t Value, int64_t First, int64_t End)
{
    return Value >= First && Value < End;
}

// A null text matches only another null, so a row registered without a class name is found by
// passing a null class name.
bool NamesMatch(const char16_t* Registered, const char16_t* Wanted)
{
    if (!Registered || !Wanted)
        return Registered == Wanted;
    return TextEqualsNoCase(Registered, Wanted);
}

// The remembered function still lives where it was and still carries the
// slot's entry (an object that merely took its place after a restart of the
// object system does not).
bool BoundFunctionAlive(const FNativeSlot& Slot)
{
    // The order matters: the pointer is compared with the object now at the remembered index, then
    // the serial is compared, and only after both agree is the function dereferenced below. The
    // index match also comes before the direct access to the object array.
    if (!Slot.Function || GetObjectAt(Slot.FunctionIndex) != Slot.Function ||
        GetObjectArray()[Slot.FunctionIndex].Serial != Slot.FunctionSerial)
        return false;
    // The entry comparison means a function counts as bound only once its NativeEntry holds what
    // LookupNativeEntry returned; this code does not set that field itself.
    return Slot.Function->IsA(UFunction::StaticClass()) && Slot.Function->NativeEntry == Slot.Entry;
}

// Stores a handler in a free slot of the handler or cast table.
bool StoreHandler(FHandlerSlot& Slot, FBytecodeHandler Entry, const char16_t* ClassName, const char16_t* FunctionName)
{
    // The caller has already checked the range and that the slot is free; nothing is tested here,
    // and an occupied slot would be overwritten.
    Slot.Entry = Entry ? Entry : &UndefinedBytecodeHandler;
    Slot.ClassName = ClassName;
    Slot.FunctionName = FunctionName;
    Slot.Registered = true;
    SyncDispatch();
    return true;
}

// The native index a native function reaches by its names when it declares
// none: its owning class's native type name and "exec" + its own name.
int32_t FindIndexOfUnindexedNative(UFunction* Function)
{
    UClass* Owner = Function->FindOwningClass();
    if (!Owner)
        return -1;
    const FString ClassName(Owner->GetNativeTypeName());
    // A function named Rand whose owner has the native type name UObject is looked up as UObject
    // and execRand.
    const FString FunctionName = FString(u"exec") + Function->GetName();
    return FindNativeIndexByName(*ClassName, *FunctionName);
}
} // namespace

// With 256 entries, any one-byte opcode has an entry, including 202 to 255, which have no slot
// behind them.
constinit FBytecodeDispatchArray<256> GBytecodeDispatch;
constinit FBytecodeDispatchArray<CastHandlerCount> GCastDispatch;

// ---------------------------------------------------------------------------
// Undefined entries.

void UndefinedNative(UObject*, void*, void*, uint32_t*)
{
    // This form receives no script frame, so the message goes to the object log instead of a frame
    // report.
    ObjectWarning(NAME_Critical, u"nativeExecUndefined called !");
}

void UndefinedBytecodeHandler(UObject*, FScriptFrame& Frame, void*)
{
    Frame.Report(1, u"intrinsicExecUndefined called !");
}

// ---------------------------------------------------------------------------
// Registration.

bool RegisterIntrinsicHandler(int32_t Token, FBytecodeHandler Handler, const char16_t* HandlerName)
{
    // The limit is the intrinsic count, not the table size: token 77 has a slot, but it belongs to
    // the operators and is refused here. Negative tokens are refused too.
    if (!InRange(Token, 0, IntrinsicTokenCount))
    {
        ObjectWarning(NAME_Error, u"intrinsic function index %i too high (max is %i)", Token, IntrinsicTokenCount);
        return false;
    }
    FHandlerSlot& Slot = GHandlerSlots[Token];
    if (Slot.Registered)
    {
        ObjectWarning(NAME_Error, u"intrinsic function N°%i is duplicated !", Token);
        return false;
    }
    return StoreHandler(Slot, Handler, nullptr, HandlerName);
}

bool UClass::RegisterNativeFunction(int32_t NativeIndex, FNativeFunction Entry, const char16_t* ClassName,
                                    const char16_t* FunctionName)
{
    if (!InRange(NativeIndex, 0, NativeTableSize))
    {
        ObjectWarning(NAME_Error, u"native function index %i too high (max is %i)", NativeIndex, NativeTableSize);
        return false;
    }
    FNativeSlot& Slot = GNativeSlots[NativeIndex];
    if (Slot.Registered)
    {
        ObjectWarning(NAME_Error, u"native function N°%i is duplicated !", NativeIndex);
        return false;
    }
    // No dispatch sync is needed, because the dispatch arrays hold only handlers and casts.
    Slot.Entry = Entry ? Entry : &UndefinedNative;
    Slot.ClassName = ClassName;
    Slot.FunctionName = FunctionName;
    Slot.Registered = true;
    return true;
}

bool UClass::RegisterCastFunction(int32_t CastIndex, FBytecodeHandler Entry)
{
    if (!InRange(CastIndex, 0, CastHandlerCount))
    {
        ObjectWarning(NAME_Error, u"cast function index %i too high (max is %i)", CastIndex, CastHandlerCount);
        return false;
    }
    FHandlerSlot& Slot = GCastSlots[CastIndex];
    if (Slot.Registered)
    {
        ObjectWarning(NAME_Error, u"cast function N°%i is duplicated !", CastIndex);
        return false;
    }
    return StoreHandler(Slot, Entry, nullptr, nullptr);
}

bool UClass::RegisterOperatorFunction(int32_t OperatorIndex, FBytecodeHandler Entry, const char16_t* ClassName,
                                      const char16_t* FunctionName)
{
    // Operator 3 lands in slot 80. Widening before the addition keeps a huge index from
    // overflowing, and the lower bound stops a negative one from reaching the intrinsic slots: -1
    // gives 76, which is refused.
    const int64_t Slot = int64_t(OperatorIndex) + OperatorSlotFirst;
    if (!InRange(Slot, OperatorSlotFirst, OperatorSlotEnd))
    {
        ObjectWarning(NAME_Error, u"bad range for operator index : %i <= %i < %i", OperatorSlotFirst, int32_t(Slot),
                      OperatorSlotEnd);
        return false;
    }
    FHandlerSlot& Target = GHandlerSlots[Slot];
    if (Target.Registered)
    {
        ObjectWarning(NAME_Error, u"operator function N°%i ( %i + %i) is duplicated !", int32_t(Slot),
                      OperatorSlotFirst, OperatorIndex);
        return false;
    }
    return StoreHandler(Target, Entry, ClassName, FunctionName);
}

bool UClass::RegisterIteratorFunction(int32_t NativeIndex, FBytecodeHandler Entry, const char16_t* ClassName,
                                      const char16_t* FunctionName)
{
    // Native index 600 gives slot 182 and 619 gives 201; 599 would give 181, an operator slot, and
    // is refused.
    const int64_t Slot = int64_t(NativeIndex) - IteratorSlotShift;
    if (!InRange(Slot, IteratorSlotFirst, IteratorSlotEnd))
    {
        ObjectWarning(NAME_Error, u"bad range for iterator index : %i <= %i < %i", IteratorSlotFirst, int32_t(Slot),
                      IteratorSlotEnd);
        return false;
    }
    FHandlerSlot& Target = GHandlerSlots[Slot];
    if (Target.Registered)
    {
        ObjectWarning(NAME_Error, u"iterator function with intrinsic index %i (native index %i) is duplicated !",
                      int32_t(Slot), NativeIndex);
        return false;
    }
    return StoreHandler(Target, Entry, ClassName, FunctionName);
}

int32_t RegisterNativeFunctionRows(const FNativeFunctionRow* Rows, int32_t Count)
{
    int32_t Stored = 0;
    // Each true result adds one. A refused row adds nothing and does not stop the rows after it.
    for (int32_t I = 0; Rows && I < Count; ++I)
        Stored +=
            UClass::RegisterNativeFunction(Rows[I].NativeIndex, Rows[I].Entry, Rows[I].ClassName, Rows[I].FunctionName);
    return Stored;
}

int32_t RegisterOperatorFunctionRows(const FBytecodeHandlerRow* Rows, int32_t Count)
{
    int32_t Stored = 0;
    for (int32_t I = 0; Rows && I < Count; ++I)
        Stored +=
            UClass::RegisterOperatorFunction(Rows[I].Index, Rows[I].Entry, Rows[I].ClassName, Rows[I].FunctionName);
    return Stored;
}

int32_t RegisterIteratorFunctionRows(const FBytecodeHandlerRow* Rows, int32_t Count)
{
    int32_t Stored = 0;
    for (int32_t I = 0; Rows && I < Count; ++I)
        Stored +=
            UClass::RegisterIteratorFunction(Rows[I].Index, Rows[I].Entry, Rows[I].ClassName, Rows[I].FunctionName);
    return Stored;
}

// ---------------------------------------------------------------------------
// Lookups.

FNativeFunction GetNativeEntry(int32_t NativeIndex)
{
    return InRange(NativeIndex, 0, NativeTableSize) ? GNativeSlots[NativeIndex].Entry : &UndefinedNative;
}

bool IsNativeIndexRegistered(int32_t NativeIndex)
{
    return InRange(NativeIndex, 0, NativeTableSize) && GNativeSlots[NativeIndex].Registered;
}

UFunction* GetBoundNativeFunction(int32_t NativeIndex)
{
    if (!InRange(NativeIndex, 0, NativeTableSize))
        return nullptr;
    const FNativeSlot& Slot = GNativeSlots[NativeIndex];
    // The liveness test runs on every query, so a stale pointer left in the slot is never
    // returned.
    return BoundFunctionAlive(Slot) ? Slot.Function : nullptr;
}

FBytecodeHandler GetBytecodeHandler(int32_t Slot)
{
    return InRange(Slot, 0, BytecodeHandlerCount) ? GHandlerSlots[Slot].Entry : &UndefinedBytecodeHandler;
}

FBytecodeHandler GetCastHandler(int32_t CastCode)
{
    return InRange(CastCode, 0, CastHandlerCount) ? GCastSlots[CastCode].Entry : &UndefinedBytecodeHandler;
}

bool IsBytecodeSlotRegistered(int32_t Slot)
{
    return InRange(Slot, 0, BytecodeHandlerCount) && GHandlerSlots[Slot].Registered;
}

bool IsCastCodeRegistered(int32_t CastCode)
{
    return InRange(CastCode, 0, CastHandlerCount) && GCastSlots[CastCode].Registered;
}

const char16_t* GetNativeClassName(int32_t NativeIndex)
{
    return InRange(NativeIndex, 0, NativeTableSize) ? GNativeSlots[NativeIndex].ClassName : nullptr;
}

const char16_t* GetNativeFunctionName(int32_t NativeIndex)
{
    return InRange(NativeIndex, 0, NativeTableSize) ? GNativeSlots[NativeIndex].FunctionName : nullptr;
}

const char16_t* GetBytecodeHandlerName(int32_t Slot)
{
    return InRange(Slot, 0, BytecodeHandlerCount) ? GHandlerSlots[Slot].FunctionName : nullptr;
}

int32_t FindNativeIndexByName(const char16_t* ClassName, const char16_t* FunctionName)
{
    // Without this test a null name would match a row that was registered with a null function
    // name.
    if (!FunctionName)
        return -1;
    // A linear scan in which the lowest index wins if several rows carry the same names.
    for (int32_t I = 0; I < NativeTableSize; ++I)
    {
        const FNativeSlot& Slot = GNativeSlots[I];
        if (Slot.Registered && NamesMatch(Slot.FunctionName, FunctionName) && NamesMatch(Slot.ClassName, ClassName))
            return I;
    }
    return -1;
}

int32_t FindBytecodeSlotByName(const char16_t* ClassName, const char16_t* FunctionName)
{
    if (!FunctionName)
        return -1;
    // Covers intrinsics, operators and iterators but not casts. Intrinsics have no class name, so
    // they are found only with a null ClassName.
    for (int32_t I = 0; I < BytecodeHandlerCount; ++I)
    {
        const FHandlerSlot& Slot = GHandlerSlots[I];
        if (Slot.Registered && NamesMatch(Slot.FunctionName, FunctionName) && NamesMatch(Slot.ClassName, ClassName))
            return I;
    }
    return -1;
}

void ResetNativeTables()
{
    for (FNativeSlot& Slot : GNativeSlots)
        Slot = FNativeSlot{};
    for (FHandlerSlot& Slot : GHandlerSlots)
        Slot = FHandlerSlot{};
    for (FHandlerSlot& Slot : GCastSlots)
        Slot = FHandlerSlot{};
    // The dispatch arrays are copies, so they would go on calling the old handlers without this
    // sync.
    SyncDispatch();
}

// ---------------------------------------------------------------------------
// Binding of native script functions.

FNativeFunction LookupNativeEntry(UFunction* Function)
{
    // Null here means that the function has no parameter-block entry, unlike UndefinedNative,
    // which is a callable entry that logs.
    if (!Function || !(Function->FuncFlags & FUNC_Native))
        return nullptr;
    int32_t Index = Function->NativeIndex;
    if (Index == 0)
    {
        // A native that declares no index is found by its names; one that
        // nothing registered logs when it is called instead of being called
        // through no entry at all.
        Index = FindIndexOfUnindexedNative(Function);
        if (Index < 0)
            return &UndefinedNative;
    }
    // Operators and iterators are reached through the handler table.
    if (Index <= LastOperatorNativeIndex || (Index >= IteratorNativeFirst && Index <= IteratorNativeLast))
        return nullptr;
    // Indexes below 105, negative ones included, have already left through the test above, so this
    // upper bound is all that the array access still needs.
    if (Index >= NativeTableSize)
        return &UndefinedNative;
    FNativeSlot& Slot = GNativeSlots[Index];
    // The first function bound to the index stays its function while it
    // lives; a later binding of the same index takes the same entry.
    if (!BoundFunctionAlive(Slot))
    {
        // Pointer, index and serial are stored together, since the liveness test needs all three
        // to agree.
        Slot.Function = Function;
        Slot.FunctionIndex = Function->ObjectIndex;
        Slot.FunctionSerial = GetObjectSerial(Function);
    }
    // An index that nothing registered gives UndefinedNative, the slot's initial entry.
    return Slot.Entry;
}
