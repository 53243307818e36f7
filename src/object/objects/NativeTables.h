#pragma once
// The process-wide tables through which the script virtual machine reaches
// native code, filled once at start-up by every package's native
// registration (the object system's own rows first, then the engine's and
// the game packages').
//
//   native table      4096 parameter-block natives, by native index
//   handler table      202 bytecode handlers, by token value:
//                        0..76    the machine's own tokens (intrinsic rows)
//                       77..181   operator n at slot n + 77
//                      182..201   iterator native i (600..619) at slot i - 418
//   cast table          35 bytecode handlers, by cast code
//
// Every entry starts as the table's undefined handler. A slot takes one
// registration; a second one is reported under the event Error and ignored,
// as is an index out of range. Nothing is ever removed.
//
// Native functions come in the two forms of the machine: bytecode handlers
// (context object, frame, result address) for the tokens, operators,
// iterators and casts, and parameter-block natives (object, parameter block,
// result address, address of the optional-parameter bits word) for every
// other indexed native.
//
// The class and function name texts of a registration are kept by pointer:
// registrations pass texts that live as long as the process (literals).
// All of it belongs to the game thread.

#include "object/objects/Field.h"

#include <cstddef>
#include <cstdint>

class FScriptFrame;

// A bytecode handler: (context object, frame, result address or null).
using FBytecodeHandler = void (*)(UObject* Context, FScriptFrame& Frame, void* Result);

inline constexpr int32_t NativeTableSize = 4096;
inline constexpr int32_t BytecodeHandlerCount = 202;
inline constexpr int32_t CastHandlerCount = 35;
inline constexpr int32_t IntrinsicTokenCount = 77; // slots 0..76
inline constexpr int32_t OperatorSlotFirst = 77;   // operator index 0 (never registered) .. 104
inline constexpr int32_t OperatorSlotEnd = 182;
inline constexpr int32_t IteratorSlotFirst = 182;
inline constexpr int32_t IteratorSlotEnd = 202;
inline constexpr int32_t IteratorSlotShift = 418; // slot = native index - 418
inline constexpr int32_t IteratorNativeFirst = 600;
inline constexpr int32_t IteratorNativeLast = 619;
inline constexpr int32_t LastOperatorNativeIndex = 104;

// The default native: writes "nativeExecUndefined called !" to GWarningOutput
// under the event Critical and leaves the result untouched.
void UndefinedNative(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits);
// The default bytecode handler: reports "intrinsicExecUndefined called !"
// through the frame (severity 1), reads no operands, leaves the result.
void UndefinedBytecodeHandler(UObject* Context, FScriptFrame& Frame, void* Result);

// The arrays the machine dispatches through: one handler per opcode value
// (values from 202 up have none and give UndefinedBytecodeHandler) and one
// per cast code. The registrations keep them in step with the tables; nothing
// else writes them.
template <int32_t N>
struct FBytecodeDispatchArray
{
    FBytecodeHandler Entries[N];
    constexpr FBytecodeDispatchArray() : Entries{}
    {
        for (FBytecodeHandler& Entry : Entries)
            Entry = &UndefinedBytecodeHandler;
    }
};
extern constinit FBytecodeDispatchArray<256> GBytecodeDispatch;
extern constinit FBytecodeDispatchArray<CastHandlerCount> GCastDispatch;

// Registration of the intrinsic tokens 0..76 (the object system's own rows):
// a token registered twice is reported "intrinsic function N°%i is
// duplicated !" and keeps its first handler. False when nothing was stored.
bool RegisterIntrinsicHandler(int32_t Token, FBytecodeHandler Handler, const char16_t* HandlerName = nullptr);
// UClass::RegisterNativeFunction, RegisterCastFunction, RegisterOperatorFunction
// and RegisterIteratorFunction are the other four registrations (Class.h).

// ---------------------------------------------------------------------------
// Lookups.

// The registered entry of a native index; UndefinedNative when none was
// registered or the index is out of range.
FNativeFunction GetNativeEntry(int32_t NativeIndex);
// The native entry a native script function binds to (null for script
// functions and for natives reached through the bytecode tables).
FNativeFunction LookupNativeEntry(UFunction* Function);
// Whether a registration took the native index.
bool IsNativeIndexRegistered(int32_t NativeIndex);
// The script function bound to a native index (it carries the entry in its
// NativeEntry); null while none is bound, or once that function is gone.
UFunction* GetBoundNativeFunction(int32_t NativeIndex);
// The handler of a slot of the handler table / of a cast code;
// UndefinedBytecodeHandler when none was registered or out of range.
FBytecodeHandler GetBytecodeHandler(int32_t Slot);
FBytecodeHandler GetCastHandler(int32_t CastCode);
bool IsBytecodeSlotRegistered(int32_t Slot);
bool IsCastCodeRegistered(int32_t CastCode);
// The registration texts of a native index / a handler slot (null when none).
const char16_t* GetNativeClassName(int32_t NativeIndex);
const char16_t* GetNativeFunctionName(int32_t NativeIndex);
const char16_t* GetBytecodeHandlerName(int32_t Slot);
// By the registration texts (compared without case): the native index, or
// the handler slot, of the row registered as ClassName::FunctionName; -1
// when there is none.
int32_t FindNativeIndexByName(const char16_t* ClassName, const char16_t* FunctionName);
int32_t FindBytecodeSlotByName(const char16_t* ClassName, const char16_t* FunctionName);

// Empties every table back to its undefined entries (tests).
void ResetNativeTables();

// ---------------------------------------------------------------------------
// Registration rows: the data form that the packages' native registrations
// fill (one static array each) and hand over in one call.

struct FNativeFunctionRow
{
    int32_t NativeIndex;
    FNativeFunction Entry;
    const char16_t* ClassName;    // with its prefix: "UObject", "AActor"
    const char16_t* FunctionName; // with "exec": "execRand"
};

// Operator rows carry the operator index, iterator rows the native index.
struct FBytecodeHandlerRow
{
    int32_t Index;
    FBytecodeHandler Entry;
    const char16_t* ClassName;
    const char16_t* FunctionName;
};

// Each row through its registration, in order; the number of rows stored.
int32_t RegisterNativeFunctionRows(const FNativeFunctionRow* Rows, int32_t Count);
int32_t RegisterOperatorFunctionRows(const FBytecodeHandlerRow* Rows, int32_t Count);
int32_t RegisterIteratorFunctionRows(const FBytecodeHandlerRow* Rows, int32_t Count);

template <size_t N>
int32_t RegisterNativeFunctionRows(const FNativeFunctionRow (&Rows)[N])
{
    return RegisterNativeFunctionRows(Rows, int32_t(N));
}
template <size_t N>
int32_t RegisterOperatorFunctionRows(const FBytecodeHandlerRow (&Rows)[N])
{
    return RegisterOperatorFunctionRows(Rows, int32_t(N));
}
template <size_t N>
int32_t RegisterIteratorFunctionRows(const FBytecodeHandlerRow (&Rows)[N])
{
    return RegisterIteratorFunctionRows(Rows, int32_t(N));
}
