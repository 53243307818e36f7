#pragma once
// Shared pieces of the script machine's own files: resolving and checking
// the references that bytecode carries, the addresses of variables, copying
// values to result addresses, and the typed fast paths through which the
// hot handlers read their operands without a dispatch per leaf.
//
// Not for use outside the script machine.

#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "object/objects/ScriptTokens.h"
#include "object/script/ScriptVM.h"

#include "core/Memory.h"

#include <alloca.h>
#include <bit>
#include <cmath>

#include <cstdint>
#include <cstring>

namespace ScriptVM
{
// ---------------------------------------------------------------------------
// References.

extern TArray<FObjectSlot>* const GObjectArray;

inline UObject* ResolveHandle(uint32_t Handle)
{
    const uint32_t Index = Handle - 1;
    TArray<FObjectSlot>& Objects = *GObjectArray;
    return Index < uint32_t(Objects.Num()) ? Objects.GetData()[Index].Object : nullptr;
}
inline uint32_t ClassBitsOf(const UObject* Object)
{
    return Object->Class ? Object->Class->ClassBits : 0;
}
inline bool IsPropertyObject(const UObject* Object)
{
    return Object && (ClassBitsOf(Object) & CLASS_PropertyClass);
}
inline bool IsFunctionObject(const UObject* Object)
{
    return Object && (ClassBitsOf(Object) & CLASS_FunctionClass);
}
inline bool IsBoolProperty(const UProperty* Property)
{
    return (ClassBitsOf(Property) & CLASS_BoolPropertyClass) != 0;
}

// Reports a reference of the wrong kind (or none) found in the code.
void ReportBadReference(FScriptFrame& Frame, const char16_t* Kind);

// The property named by the next four code bytes; null (reported) when they
// name no property.
inline UProperty* ReadPropertyOperand(FScriptFrame& Frame)
{
    UObject* Object = ResolveHandle(ReadCodeValue<uint32_t>(Frame));
    if (IsPropertyObject(Object)) [[likely]]
        return static_cast<UProperty*>(Object);
    ReportBadReference(Frame, u"property");
    return nullptr;
}
// The same for a function, a class and a struct.
UFunction* ReadFunctionOperand(FScriptFrame& Frame);
UClass* ReadClassOperand(FScriptFrame& Frame);
UStruct* ReadStructOperand(FScriptFrame& Frame);

// ---------------------------------------------------------------------------
// Values.

// Bytes of every scratch buffer whose value nobody reads.
inline constexpr int32_t ScratchBytes = 1024;
// Whether a value of Bytes bytes may be written at Result: false only for a
// value too large for the untyped scratch that Result is.
bool FitsResult(const FScriptFrame& Frame, const void* Result, int64_t Bytes);

inline int64_t ValueBytes(const UProperty* Property)
{
    return int64_t(Property->ElementBytes) * Property->ElementCount;
}
// A parameter whose slot holds a pointer to the caller's variable.
inline bool IsByReference(uint32_t Flags, int32_t ElementCount)
{
    return (Flags & (PropParameter | PropReturnValue)) == PropParameter &&
           ((Flags & PropOutParameter) || ElementCount > 1);
}
inline bool IsByReference(const UProperty* Property)
{
    return IsByReference(Property->PropFlags, Property->ElementCount);
}
// A value copied byte for byte (no owned storage, not a bool's single bit).
inline bool HasPlainCopy(const UProperty* Property)
{
    return !(Property->PropFlags & PropNeedsConstruct) && !IsBoolProperty(Property);
}

inline uint8_t* ReadPointerSlot(const uint8_t* Slot)
{
    uint8_t* Pointer;
    std::memcpy(&Pointer, Slot, sizeof(Pointer));
    return Pointer;
}
inline void WritePointerSlot(uint8_t* Slot, const void* Pointer)
{
    std::memcpy(Slot, &Pointer, sizeof(Pointer));
}

// The address of a local variable (a by-reference parameter: the caller's
// variable); null when it does not lie inside the frame's locals.
inline uint8_t* LocalAddress(const FScriptFrame& Frame, const UProperty* Property)
{
    const int64_t Offset = Property->ValueOffset;
    if (IsByReference(Property)) [[unlikely]]
    {
        if (Offset < 0 || Offset + int64_t(sizeof(void*)) > Frame.LocalsSize)
            return nullptr;
        return ReadPointerSlot(Frame.LocalsBlock + Offset);
    }
    if (Offset < 0 || Offset + ValueBytes(Property) > Frame.LocalsSize)
        return nullptr;
    return Frame.LocalsBlock + Offset;
}
// The address of a member of Object's value block; null when it does not lie
// inside the block of Object's class.
inline uint8_t* MemberAddress(UObject* Object, const UProperty* Property)
{
    if (!Object || !Object->Class)
        return nullptr;
    const int64_t Offset = Property->ValueOffset;
    if (Offset < 0 || Offset + ValueBytes(Property) > Object->Class->ValueBlockSize)
        return nullptr;
    return reinterpret_cast<uint8_t*>(Object) + Offset;
}
// The address of a value in the defaults of Object's class.
uint8_t* DefaultAddress(UObject* Object, const UProperty* Property);

// A block of zero bytes at least Bytes long (the zero value of any kind).
const uint8_t* ZeroBlock(int64_t Bytes);

// Copies all elements of the property's value at Address to Result (no owner);
// a null Address gives the zero value.
inline void CopyValueToResult(const FScriptFrame& Frame, UProperty* Property, const uint8_t* Address, void* Result)
{
    if (ValueBytes(Property) > ScratchBytes && !FitsResult(Frame, Result, ValueBytes(Property))) [[unlikely]]
        return;
    if (!Address)
        Address = ZeroBlock(ValueBytes(Property));
    if (HasPlainCopy(Property)) [[likely]]
        std::memmove(Result, Address, size_t(ValueBytes(Property)));
    else
        Property->CopyAllElements(static_cast<uint8_t*>(Result), Address, nullptr);
}

// ---------------------------------------------------------------------------
// Frames and scratch.

// A frame of the machine's own (on the stack of a call).
class FFunctionFrame final : public FScriptFrame
{
public:
    using FScriptFrame::FScriptFrame;
    ~FFunctionFrame() = default;
};

// Scratch whose value nobody reads (statements, skipped expressions, the
// discard area): 1,024 bytes on the stack, the first 16 zero (an empty string
// or array header). While it lives it is the frame's ScratchResult, so a
// value larger than it is not written into it.
// (The frame holds the buffer's address only while the buffer lives: the
// destructor puts the previous one back.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
class FUntypedScratch
{
public:
    explicit FUntypedScratch(FScriptFrame& InFrame) : Frame(InFrame), Saved(InFrame.ScratchResult)
    {
        std::memset(Data, 0, 16);
        Frame.ScratchResult = Data;
    }
    ~FUntypedScratch() { Frame.ScratchResult = Saved; }
    FUntypedScratch(const FUntypedScratch&) = delete;
    FUntypedScratch& operator=(const FUntypedScratch&) = delete;
    uint8_t* Get() { return Data; }
    void ClearHeader() { std::memset(Data, 0, 16); }

private:
    FScriptFrame& Frame;
    uint8_t* Saved;
    alignas(16) uint8_t Data[ScratchBytes];
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// ---------------------------------------------------------------------------
// Typed operand reading. Each reads one expression and gives its value; the
// common leaves (constants, plain locals and members of the right size) are
// read in place, setting the registers as their opcodes do; anything else
// is evaluated into a zeroed temporary.

// A plain variable of Bytes bytes named by the opcode at Position (0, 1 or
// 40); null when the fast path does not apply. Sets the registers.
inline uint8_t* FastVariable(FScriptFrame& Frame, UObject* Context, const uint8_t* Position, int32_t Bytes)
{
    if (Frame.CodeEnd - Position < 5)
        return nullptr;
    uint32_t Handle;
    std::memcpy(&Handle, Position + 1, 4);
    UObject* Object = ResolveHandle(Handle);
    if (!IsPropertyObject(Object))
        return nullptr;
    UProperty* Property = static_cast<UProperty*>(Object);
    if (Property->ElementBytes != Bytes || Property->ElementCount != 1 || !HasPlainCopy(Property))
        return nullptr;
    uint8_t* Address;
    UObject* Owner = nullptr;
    if (*Position == 1)
    {
        Address = MemberAddress(Context, Property);
        Owner = Context;
    }
    else
    {
        Address = LocalAddress(Frame, Property);
    }
    if (!Address)
        return nullptr;
    Frame.CodePos = const_cast<uint8_t*>(Position) + 5;
    LastVariableProperty = Property;
    LastVariableAddress = Address;
    LastVariableOwner = Owner;
    return Address;
}

// Operator bodies that the typed readers compute in place when the handler
// table still holds them (another package could have replaced nothing, but
// the check keeps the table authoritative).
int32_t EvaluateIntGeneric(FScriptFrame& Frame);
bool TryInlineIntOperator(FScriptFrame& Frame, int32_t& Value);

// Reads an int-sized value in place when the expression at CodePos is one
// of the common leaves or an int operator of the Core rows; false (nothing
// read) otherwise.
inline bool TryReadIntFast(FScriptFrame& Frame, int32_t& Value)
{
    const uint8_t* Position = Frame.CodePos;
    if (Position >= Frame.CodeEnd) [[unlikely]]
        return false;
    switch (*Position)
    {
    case Token_Local:
    case Token_Instance:
    case Token_LocalAlt:
        if (const uint8_t* Address = FastVariable(Frame, Frame.Self, Position, 4))
        {
            std::memcpy(&Value, Address, 4);
            return true;
        }
        return false;
    case Token_Int:
        if (Frame.CodeEnd - Position < 5)
            return false;
        std::memcpy(&Value, Position + 1, 4);
        Frame.CodePos += 5;
        return true;
    case Token_IntZero:
    case Token_False:
        Frame.CodePos += 1;
        Value = 0;
        return true;
    case Token_IntOne:
    case Token_True:
        Frame.CodePos += 1;
        Value = 1;
        return true;
    case Token_IntByte:
        if (Frame.CodeEnd - Position < 2)
            return false;
        Frame.CodePos += 2;
        Value = Position[1];
        return true;
    case Token_Operator: return TryInlineIntOperator(Frame, Value);
    default: return false;
    }
}

inline int32_t ReadIntOperand(FScriptFrame& Frame)
{
    int32_t Value;
    if (TryReadIntFast(Frame, Value)) [[likely]]
        return Value;
    return EvaluateIntGeneric(Frame);
}

// A bool operand (any non-zero int is true).
inline bool ReadBoolOperand(FScriptFrame& Frame)
{
    return ReadIntOperand(Frame) != 0;
}

inline float ReadFloatOperand(FScriptFrame& Frame)
{
    const uint8_t* Position = Frame.CodePos;
    if (Position < Frame.CodeEnd) [[likely]]
    {
        const uint8_t Opcode = *Position;
        if (Opcode == 0 || Opcode == 1 || Opcode == 40)
        {
            if (const uint8_t* Address = FastVariable(Frame, Frame.Self, Position, 4))
            {
                float Value;
                std::memcpy(&Value, Address, 4);
                return Value;
            }
        }
        else if (Opcode == 29 && Frame.CodeEnd - Position >= 5)
        {
            float Value;
            std::memcpy(&Value, Position + 1, 4);
            Frame.CodePos += 5;
            return Value;
        }
    }
    float Value = 0.0f;
    EvaluateExpression(Frame, Frame.Self, &Value);
    return Value;
}

inline uint8_t ReadByteOperand(FScriptFrame& Frame)
{
    uint8_t Value = 0;
    EvaluateExpression(Frame, Frame.Self, &Value);
    return Value;
}

// ---------------------------------------------------------------------------
// Integer arithmetic of the operators: wraps around; division by zero gives
// 0; shift counts use their low five bits.

inline int32_t WrapAdd(int32_t A, int32_t B)
{
    return int32_t(uint32_t(A) + uint32_t(B));
}
inline int32_t WrapSubtract(int32_t A, int32_t B)
{
    return int32_t(uint32_t(A) - uint32_t(B));
}
inline int32_t WrapMultiply(int32_t A, int32_t B)
{
    return int32_t(uint32_t(A) * uint32_t(B));
}
inline int32_t SafeDivide(int32_t A, int32_t B)
{
    if (B == 0)
        return 0;
    if (B == -1)
        return WrapSubtract(0, A); // the lowest int divided by -1 wraps
    return A / B;
}
inline int32_t ShiftLeft(int32_t A, int32_t B)
{
    return int32_t(uint32_t(A) << (B & 31));
}
inline int32_t ShiftRight(int32_t A, int32_t B)
{
    return A >> (B & 31);
}
inline int32_t ShiftRightZeros(int32_t A, int32_t B)
{
    return int32_t(uint32_t(A) >> (B & 31));
}

// The int operators of the Core rows that the fast paths compute in place.
enum class EIntOperator : uint8_t
{
    None,
    Add,
    Subtract,
    Multiply,
    Divide,
    And,
    Or,
    Xor,
    ShiftLeft,
    ShiftRight,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Equal,
    NotEqual,
    Negate,
    Complement,
    Not,
};

// The kind of operator number N (None for every other operator).
constexpr EIntOperator IntOperatorKind(int32_t Number)
{
    switch (Number)
    {
    case Operator_Add_IntInt: return EIntOperator::Add;
    case Operator_Subtract_IntInt: return EIntOperator::Subtract;
    case Operator_Multiply_IntInt: return EIntOperator::Multiply;
    case Operator_Divide_IntInt: return EIntOperator::Divide;
    case Operator_And_IntInt: return EIntOperator::And;
    case Operator_Or_IntInt: return EIntOperator::Or;
    case Operator_Xor_IntInt: return EIntOperator::Xor;
    case Operator_LessLess_IntInt: return EIntOperator::ShiftLeft;
    case Operator_GreaterGreater_IntInt: return EIntOperator::ShiftRight;
    case Operator_Less_IntInt: return EIntOperator::Less;
    case Operator_Greater_IntInt: return EIntOperator::Greater;
    case Operator_LessEqual_IntInt: return EIntOperator::LessEqual;
    case Operator_GreaterEqual_IntInt: return EIntOperator::GreaterEqual;
    case Operator_EqualEqual_IntInt: return EIntOperator::Equal;
    case Operator_NotEqual_IntInt: return EIntOperator::NotEqual;
    case Operator_Subtract_PreInt: return EIntOperator::Negate;
    case Operator_Complement_PreInt: return EIntOperator::Complement;
    case Operator_Not_PreBool: return EIntOperator::Not;
    default: return EIntOperator::None;
    }
}
constexpr bool IsUnaryIntOperator(EIntOperator Kind)
{
    return Kind == EIntOperator::Negate || Kind == EIntOperator::Complement || Kind == EIntOperator::Not;
}
constexpr int32_t ApplyIntOperator(EIntOperator Kind, int32_t A, int32_t B)
{
    switch (Kind)
    {
    case EIntOperator::Add: return WrapAdd(A, B);
    case EIntOperator::Subtract: return WrapSubtract(A, B);
    case EIntOperator::Multiply: return WrapMultiply(A, B);
    case EIntOperator::Divide: return SafeDivide(A, B);
    case EIntOperator::And: return A & B;
    case EIntOperator::Or: return A | B;
    case EIntOperator::Xor: return A ^ B;
    case EIntOperator::ShiftLeft: return ShiftLeft(A, B);
    case EIntOperator::ShiftRight: return ShiftRight(A, B);
    case EIntOperator::Less: return A < B;
    case EIntOperator::Greater: return A > B;
    case EIntOperator::LessEqual: return A <= B;
    case EIntOperator::GreaterEqual: return A >= B;
    case EIntOperator::Equal: return A == B;
    case EIntOperator::NotEqual: return A != B;
    case EIntOperator::Negate: return WrapSubtract(0, A);
    case EIntOperator::Complement: return ~A;
    case EIntOperator::Not: return A == 0;
    default: return 0;
    }
}

// Whether the handler table still holds the Core body of operator N.
bool IsCoreOperator(int32_t Number);

// a % b on floats (fmod). Exact integers below 2^24 take the integer
// remainder, which is the same value (sign of a, zeros included).
inline float FloatRemainder(float A, float B)
{
    if (A > -16777216.0f && A < 16777216.0f && B > -16777216.0f && B < 16777216.0f)
    {
        const int32_t IntA = int32_t(A);
        const int32_t IntB = int32_t(B);
        if (IntB != 0 && float(IntA) == A && float(IntB) == B)
            return std::copysign(float(IntA % IntB), A);
    }
    return std::fmod(A, B);
}

// The float operators of the Core rows that the compiled form computes in place.
enum class EFloatOperator : uint8_t
{
    None,
    Add,
    Subtract,
    Multiply,
    Divide,
    Remainder,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Equal,
    NotEqual,
    Negate,
};

constexpr EFloatOperator FloatOperatorKind(int32_t Number)
{
    switch (Number)
    {
    case Operator_Add_FloatFloat: return EFloatOperator::Add;
    case Operator_Subtract_FloatFloat: return EFloatOperator::Subtract;
    case Operator_Multiply_FloatFloat: return EFloatOperator::Multiply;
    case Operator_Divide_FloatFloat: return EFloatOperator::Divide;
    case Operator_Percent_FloatFloat: return EFloatOperator::Remainder;
    case Operator_Less_FloatFloat: return EFloatOperator::Less;
    case Operator_Greater_FloatFloat: return EFloatOperator::Greater;
    case Operator_LessEqual_FloatFloat: return EFloatOperator::LessEqual;
    case Operator_GreaterEqual_FloatFloat: return EFloatOperator::GreaterEqual;
    case Operator_EqualEqual_FloatFloat: return EFloatOperator::Equal;
    case Operator_NotEqual_FloatFloat: return EFloatOperator::NotEqual;
    case Operator_Subtract_PreFloat: return EFloatOperator::Negate;
    default: return EFloatOperator::None;
    }
}

// The operator on the bits of two float values; comparisons answer 0 or 1
// (an int), the others the bits of a float.
inline int32_t ApplyFloatOperator(EFloatOperator Kind, int32_t BitsA, int32_t BitsB)
{
    const float A = std::bit_cast<float>(BitsA);
    const float B = std::bit_cast<float>(BitsB);
    switch (Kind)
    {
    case EFloatOperator::Add: return std::bit_cast<int32_t>(A + B);
    case EFloatOperator::Subtract: return std::bit_cast<int32_t>(A - B);
    case EFloatOperator::Multiply: return std::bit_cast<int32_t>(A * B);
    case EFloatOperator::Divide: return std::bit_cast<int32_t>(A / B);
    case EFloatOperator::Remainder: return std::bit_cast<int32_t>(FloatRemainder(A, B));
    case EFloatOperator::Less: return A < B;
    case EFloatOperator::Greater: return A > B;
    case EFloatOperator::LessEqual: return A <= B;
    case EFloatOperator::GreaterEqual: return A >= B;
    case EFloatOperator::Equal: return A == B;
    case EFloatOperator::NotEqual: return A != B;
    case EFloatOperator::Negate: return std::bit_cast<int32_t>(-A);
    default: return 0;
    }
}

// A float truncated toward zero (the float-to-int cast); values no int can
// hold (and NaN) give the processor's answer for them, the lowest int.
inline int32_t TruncateFloat(float Value)
{
    if (!(Value > -2147483904.0f && Value < 2147483648.0f))
        return INT32_MIN;
    return int32_t(Value);
}
// Whether the cast table still holds the Core body of cast Code.
bool IsCoreCast(int32_t Code);

// ---------------------------------------------------------------------------
// Script calls and entries.

// The current script entry has been stopped (runaway recursion or loop).
extern bool GScriptAborted;
extern int32_t GScriptCallDepth;
extern int32_t GScriptEntryNesting;
extern int64_t GScriptLoopSteps;
// The lowest stack address at which a script call may still start (per
// thread; 0 until the thread's first script call, 1 when the bounds are unknown).
extern thread_local constinit uintptr_t GScriptStackFloor;
uintptr_t ComputeScriptStackFloor();
void BeginOutermostScriptEntry();
void EndOutermostScriptEntry();
bool InsideScriptEntry();
// Stops the current script entry: every running body ends at its next
// statement and no further script call starts until the outermost call has
// returned.
void AbortScriptEntry(FScriptFrame* Caller, UFunction* Function, const char16_t* Why);

// Counts one script call for as long as it runs.
class FScriptCallGuard
{
public:
    FScriptCallGuard() = default;
    FScriptCallGuard(const FScriptCallGuard&) = delete;
    FScriptCallGuard& operator=(const FScriptCallGuard&) = delete;
    ~FScriptCallGuard()
    {
        if (Entered && --GScriptCallDepth == 0 && GScriptEntryNesting == 0)
            EndOutermostScriptEntry();
    }
    bool Enter(FScriptFrame* Caller, UFunction* Function)
    {
        if (GScriptAborted) [[unlikely]]
            return false;
        if (GScriptCallDepth >= ScriptCallDepthLimit) [[unlikely]]
        {
            AbortScriptEntry(Caller, Function, u"the calls nest too deep");
            return false;
        }
        const uintptr_t Floor = GScriptStackFloor ? GScriptStackFloor : ComputeScriptStackFloor();
        if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < Floor) [[unlikely]]
        {
            AbortScriptEntry(Caller, Function, u"the stack is exhausted");
            return false;
        }
        if (GScriptCallDepth == 0 && GScriptEntryNesting == 0)
            BeginOutermostScriptEntry();
        ++GScriptCallDepth;
        Entered = true;
        return true;
    }

private:
    bool Entered = false;
};

// A loop step (backward jump) counted in place; false when the entry ran
// away (it is then stopped and the frame's code ends).
bool ReportRunawayLoop(FScriptFrame& Frame);
inline bool CountLoopStep(FScriptFrame& Frame)
{
    if (++GScriptLoopSteps <= GScriptLoopLimit) [[likely]]
        return true;
    --GScriptLoopSteps;
    return ReportRunawayLoop(Frame);
}

// Locals blocks up to this size are taken on the stack; larger ones (only
// hostile or very unusual functions) from the allocator.
inline constexpr int32_t MaxStackLocals = 16384;

// A locals block from the allocator (see MaxStackLocals).
class FHeapLocals
{
public:
    FHeapLocals() = default;
    FHeapLocals(const FHeapLocals&) = delete;
    FHeapLocals& operator=(const FHeapLocals&) = delete;
    ~FHeapLocals()
    {
        if (Block)
            FreeMemory(Block);
    }
    uint8_t* Allocate(size_t Bytes)
    {
        Block = static_cast<uint8_t*>(AllocateMemory(Bytes, u"ScriptLocals"));
        return Block;
    }

private:
    uint8_t* Block = nullptr;
};

// Zeroes a block of a multiple of eight bytes (small blocks without a call).
inline void ZeroBlockBytes(uint8_t* Block, size_t Bytes)
{
    if (Bytes > 64)
    {
        std::memset(Block, 0, Bytes);
        return;
    }
    for (size_t I = 0; I < Bytes; I += 8)
        std::memset(Block + I, 0, 8);
}

// A zeroed block of Bytes bytes (rounded up to 8) on the stack of the calling
// function, or from the allocator when large. Null when it cannot be had.
#define MG_SCRIPT_BLOCK(Name, Bytes)                                                                                   \
    ::ScriptVM::FHeapLocals Name##Heap;                                                                                \
    const size_t Name##Size = (size_t(Bytes) + 7) & ~size_t(7);                                                        \
    uint8_t* Name = Name##Size <= size_t(::ScriptVM::MaxStackLocals)                                                   \
                        ? static_cast<uint8_t*>(alloca(Name##Size ? Name##Size : 8))                                   \
                        : Name##Heap.Allocate(Name##Size);                                                             \
    if (Name)                                                                                                          \
        ::ScriptVM::ZeroBlockBytes(Name, Name##Size);

// UObject::CallFunctionFromFrame for every call that compiled code does not
// bind itself: the arguments read from the code.
void CallFunctionOrdinary(UObject* Object, FScriptFrame& Frame, void* Result, UFunction* Function);

// Destroys the values of a finished call's block: every property of the
// destroy chain that is not a by-reference parameter and lies at or beyond
// FirstOffset.
void DestroyCallBlock(UFunction* Function, uint8_t* Block, int32_t BlockBytes, int32_t FirstOffset);

// Skips the end-of-arguments byte after an operator's or native's operands.
inline void SkipEndOfArguments(FScriptFrame& Frame)
{
    if (Frame.CodePos < Frame.CodeEnd && *Frame.CodePos == 21) [[likely]]
        ++Frame.CodePos;
    else
        SkipArguments(Frame); // a malformed list: whatever is left up to its end
}

// Calls MarkPropertyModified on the owner of the variable last named.
inline void NotifyLastVariableModified()
{
    if (LastVariableOwner)
        LastVariableOwner->MarkPropertyModified(LastVariableProperty);
}

// The variable a modifying operator works on: its operand evaluated for its
// location. Null when it could not be reached. The owner is notified.
inline uint8_t* ReadVariableOperand(FScriptFrame& Frame)
{
    LastVariableAddress = nullptr;
    LastVariableOwner = nullptr;
    EvaluateExpression(Frame, Frame.Self, nullptr);
    NotifyLastVariableModified();
    return LastVariableAddress;
}

// Writes a value of a plain type to a result address when one is given.
template <class T>
inline void WriteResult(void* Result, const T& Value)
{
    if (Result)
        std::memcpy(Result, &Value, sizeof(T));
}

// ---------------------------------------------------------------------------
// Dynamic arrays: {capacity, count, data}, or {data, count} with PropShortArray.

// Sets the count to NewCount (a negative count counts as 0): new elements are
// zeroed, removed ones destroyed first. False when the storage cannot grow.
bool SetDynamicArrayLength(UArrayProperty* Array, uint8_t* Value, int32_t NewCount);

// Delegates and native-call plumbing shared by the files of the machine.
UFunction* FindFunctionForObject(UObject* Object, FName Name, bool ClassOnly);
} // namespace ScriptVM
