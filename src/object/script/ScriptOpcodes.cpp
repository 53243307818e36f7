// The intrinsic opcodes of the script machine: variables and constants,
// control flow, assignments, array elements and dynamic arrays, contexts,
// object creation, struct values, calls and delegates.

#include "object/script/ScriptHandlers.h"
#include "object/script/ScriptInternals.h"

#include "core/Memory.h"
#include "core/math/Vector.h"
#include "object/objects/Package.h"

#include <alloca.h>
#include <cstring>

using namespace ScriptVM;

namespace
{
// Object flags that the script's object creation may give.
constexpr uint32_t NewObjectAllowedFlags = 0x00784085;
// This is the exact bitwise complement of the allowed mask, so each flag bit is either passed on
// or reported. Change both constants together.
constexpr uint32_t NewObjectReportedFlags = 0xFF87BF7A;

// The limit is inclusive: 16384 bytes still go on the stack, 16385 go to the heap. MG_STRUCT_STACK
// and the FStructBlock constructor must test it in the same way, or the constructor would clear
// more bytes than the macro reserved.
constexpr int32_t MaxStackStruct = 16384;

// A zeroed block for a struct value (on the stack of the caller when small).
class FStructBlock
{
public:
    // Stack must come from MG_STRUCT_STACK for the same struct, because its size cannot be checked
    // here. It is ignored when the value is too large for the stack.
    FStructBlock(UStruct* InStruct, void* Stack) : Struct(InStruct)
    {
        Bytes = Struct && Struct->ValueBlockSize > 0 ? Struct->ValueBlockSize : 0;
        if (Bytes <= MaxStackStruct)
            Data = static_cast<uint8_t*>(Stack);
        else
            Data = Heap = static_cast<uint8_t*>(AllocateMemory(size_t(Bytes), u"ScriptStruct"));
        // An empty or null struct still clears one byte, which the macro's 16-byte minimum
        // provides for. Zeroing everything first lets the destructor run even when no expression
        // has written a value.
        if (Data)
            std::memset(Data, 0, size_t(Bytes ? Bytes : 1));
    }
    ~FStructBlock()
    {
        // The values must be destroyed while the block still exists, so this comes before the heap
        // block is freed.
        if (Data && Struct)
            UStruct::DestroyPropertyValues(Struct, Data);
        if (Heap)
            FreeMemory(Heap);
    }
    // A copy would destroy the same values and free the same heap block twice.
    FStructBlock(const FStructBlock&) = delete;
    FStructBlock& operator=(const FStructBlock&) = delete;
    uint8_t* Get() { return Data; }
    int32_t Size() const { return Bytes; }

private:
    UStruct* Struct;
    int32_t Bytes = 0;
    // Points either to the caller's stack memory or to the heap block; only the latter is owned,
    // and Heap is set just in that case.
    uint8_t* Data = nullptr;
    uint8_t* Heap = nullptr;
};
// This has to be a macro: memory from alloca lasts until the function that calls it returns, so a
// helper function would hand back dead memory. The argument is evaluated several times and must
// have no side effects.
#define MG_STRUCT_STACK(Struct)                                                                                        \
    alloca(size_t((Struct) && (Struct)->ValueBlockSize > 0 && (Struct)->ValueBlockSize <= MaxStackStruct               \
                      ? (Struct)->ValueBlockSize                                                                       \
                      : 16))

UArrayProperty* AsArrayProperty(UProperty* Property)
{
    return Property && Property->IsA(UArrayProperty::StaticClass()) ? static_cast<UArrayProperty*>(Property) : nullptr;
}

// Copies one element of a property to a result, or its zero value when
// Element is null; nothing when the result cannot take it.
void CopyElementToResult(const FScriptFrame& Frame, UProperty* Property, const uint8_t* Element, void* Result)
{
    // A null Result is normal here: assignments evaluate their target that way, just to learn its
    // address.
    if (!Result || !FitsResult(Frame, Result, Property->ElementBytes))
        return;
    if (!Element)
        Element = ZeroBlock(Property->ElementBytes);
    // An assignment evaluates straight into its target, so for A[1] = A[1] the source and
    // destination are the same address, which memmove permits.
    if (HasPlainCopy(Property))
        std::memmove(Result, Element, size_t(Property->ElementBytes));
    else
        Property->CopyOneElement(static_cast<uint8_t*>(Result), Element, nullptr, -1);
}

// The bytes that the expression at Position gives, when that can be told
// without running it; -1 otherwise.
int64_t PeekExpressionBytes(const FScriptFrame& Frame, const uint8_t* Position, int32_t Depth = 0)
{
    // Nested contexts recurse through this function, and the depth limit bounds that recursion
    // whatever the code bytes hold.
    if (Depth > 16 || Position >= Frame.CodeEnd)
        return -1;
    auto ObjectAt = [&](const uint8_t* At) -> UObject*
    {
        if (Frame.CodeEnd - At < 4)
            return nullptr;
        // Operands lie unaligned in the code, so the handle is copied out by bytes instead of
        // being read through a pointer.
        uint32_t Handle;
        std::memcpy(&Handle, At, 4);
        return ResolveHandle(Handle);
    };
    // Gives 0 for a function without a return value, which is a known answer, and -1 when the
    // object is not a function at all.
    auto ReturnBytes = [](UObject* Object) -> int64_t
    {
        if (!IsFunctionObject(Object))
            return -1;
        for (UField* Child = static_cast<UFunction*>(Object)->FirstChild; Child; Child = Child->NextField)
            if (IsPropertyObject(Child) && (static_cast<UProperty*>(Child)->PropFlags & PropReturnValue))
                return ValueBytes(static_cast<UProperty*>(Child));
        return 0;
    };
    switch (*Position)
    {
    case Token_Local:
    case Token_Instance:
    case Token_ClassDefault:
    case Token_LocalAlt:
    case Token_StructMember:
    {
        UObject* Object = ObjectAt(Position + 1);
        return IsPropertyObject(Object) ? ValueBytes(static_cast<UProperty*>(Object)) : -1;
    }
    // These results are all four bytes wide; bools travel as a full int32 of 0 or 1, not as a
    // single byte.
    case Token_BoolVariable:
    case Token_DynLength:
    case Token_Int:
    case Token_Float:
    case Token_IntZero:
    case Token_IntOne:
    case Token_True:
    case Token_False:
    case Token_IntByte:
    case Token_Name:
    case Token_StructEqual:
    case Token_StructNotEqual: return 4;
    case Token_Byte: return 1;
    case Token_Self:
    case Token_Object:
    case Token_NoObject:
    case Token_ClassCast:
    case Token_ObjectCast:
    case Token_New: return int64_t(sizeof(UObject*));
    case Token_Rotator:
    case Token_Vector: return 12;
    case Token_String: return int64_t(sizeof(FString));
    case Token_DelegateValue: return int64_t(sizeof(FScriptDelegate));
    case Token_CallDirect: return ReturnBytes(ObjectAt(Position + 1));
    case Token_ClassContext:
    case Token_Context:
    {
        // The member expression follows the object expression, the word and the byte.
        FScriptFrame& Scan = const_cast<FScriptFrame&>(Frame);
        // SkipExpression works by moving CodePos, so the frame is borrowed for the scan. The
        // position must be put back whether or not the skip succeeded, since the caller goes on
        // reading from it.
        uint8_t* Saved = Scan.CodePos;
        Scan.CodePos = const_cast<uint8_t*>(Position) + 1;
        const bool Skipped = SkipExpression(Scan) && CodeFits(Scan, 3);
        const uint8_t* Member = Scan.CodePos + 3;
        Scan.CodePos = Saved;
        // A context has the size of its member, so a chain of contexts is followed down to the
        // last member.
        return Skipped ? PeekExpressionBytes(Frame, Member, Depth + 1) : -1;
    }
    default:
        if (*Position >= Token_NativeFirst && *Position <= Token_NativeLast && Frame.CodeEnd - Position >= 2)
        {
            // Native calls take two bytes. If the first is Token_NativeFirst + 1 and the second is
            // 5, the index is 1 * 256 + 5 = 261.
            const int32_t Index = (*Position - Token_NativeFirst) * 256 + Position[1];
            return ReturnBytes(GetBoundNativeFunction(Index));
        }
        return -1;
    }
}

// The property that describes the value of the expression at Position
// when the expression names one (a variable, an element, a member, a call's
// return value); null otherwise.
UProperty* PeekValueProperty(const FScriptFrame& Frame, const uint8_t* Position)
{
    if (Position >= Frame.CodeEnd)
        return nullptr;
    auto ObjectAt = [&](const uint8_t* At) -> UObject*
    {
        if (Frame.CodeEnd - At < 4)
            return nullptr;
        uint32_t Handle;
        std::memcpy(&Handle, At, 4);
        return ResolveHandle(Handle);
    };
    auto ReturnOf = [](UObject* Object) -> UProperty*
    {
        if (!IsFunctionObject(Object))
            return nullptr;
        // The return value is found by its flag, so its place among the function's fields does not
        // matter.
        for (UField* Child = static_cast<UFunction*>(Object)->FirstChild; Child; Child = Child->NextField)
            if (IsPropertyObject(Child) && (static_cast<UProperty*>(Child)->PropFlags & PropReturnValue))
                return static_cast<UProperty*>(Child);
        return nullptr;
    };
    switch (*Position)
    {
    case Token_Local:
    case Token_Instance:
    case Token_ClassDefault:
    case Token_LocalAlt:
    case Token_StructMember:
    {
        UObject* Object = ObjectAt(Position + 1);
        return IsPropertyObject(Object) ? static_cast<UProperty*>(Object) : nullptr;
    }
    case Token_CallDirect: return ReturnOf(ObjectAt(Position + 1));
    default:
        // Uses the same two-byte native numbering as PeekExpressionBytes; the two must stay in
        // step.
        if (*Position >= Token_NativeFirst && *Position <= Token_NativeLast && Frame.CodeEnd - Position >= 2)
            return ReturnOf(GetBoundNativeFunction((*Position - Token_NativeFirst) * 256 + Position[1]));
        return nullptr;
    }
}

// Releases what a value evaluated into a scratch buffer owns, as far as the
// expression that gave it tells its kind.
void ReleaseScratchValue(const FScriptFrame& Frame, const uint8_t* Position, uint8_t* Scratch)
{
    // Position must be the start of the expression, saved before it was evaluated, because CodePos
    // has moved past it by now.
    if (Position >= Frame.CodeEnd)
        return;
    const uint8_t Opcode = *Position;
    // String operators and casts carry no property that would describe their result, so they are
    // recognised by their opcode and second byte.
    const bool StringOperator = Opcode == Token_Operator && Frame.CodeEnd - Position >= 2 &&
                                (Position[1] == Operator_Concat_StrStr || Position[1] == Operator_At_StrStr);
    const bool StringCast =
        Opcode == Token_Cast && Frame.CodeEnd - Position >= 2 && Position[1] >= 24 && Position[1] <= 31;
    if (Opcode == Token_String || StringOperator || StringCast)
    {
        // The scratch buffer is raw bytes, so no destructor runs on its own and the string has to
        // be ended by hand.
        reinterpret_cast<FString*>(Scratch)->~FString();
        return;
    }
    UProperty* Property = PeekValueProperty(Frame, Position);
    // A value larger than the scratch buffer cannot lie in it whole, so it must not be destroyed
    // there.
    if (Property && Property->NeedsConstruct() && ValueBytes(Property) <= ScratchBytes)
        Property->DestroyElements(Scratch);
}

// The assignment whose value is being evaluated straight into its target:
// a member expression on None zeroes that target when its own size cannot
// be told.
struct FAssignTarget
{
    // Compared with Result in SkipMemberOfNone, to tell a write into the target itself from a
    // write into some temporary of a nested expression.
    uint8_t* Address = nullptr;
    UProperty* Property = nullptr;
};
// There is one such record for all frames. EvaluateInto is what sets it, and it is valid just
// while that function is evaluating.
FAssignTarget GAssignTarget;

// Evaluates the value of an assignment into its target.
void EvaluateInto(FScriptFrame& Frame, uint8_t* Address, UProperty* Target)
{
    // The value may call script functions that make assignments of their own, so the outer target
    // is kept and restored around the evaluation.
    const FAssignTarget Saved = GAssignTarget;
    GAssignTarget = {Address, Target};
    EvaluateExpression(Frame, Frame.Self, Address);
    GAssignTarget = Saved;
}

// The recovery of a context opcode whose object is None: the member
// expression is passed over and the result gets the zero value.
void SkipMemberOfNone(FScriptFrame& Frame, void* Result)
{
    // The word counts from the start of the member expression, so it must be applied after the
    // size byte has been read too.
    const uint16_t Skip = ReadCodeWord(Frame);
    ReadCodeByte(Frame); // the member's size in the stored layout: sizes are told from the member itself
    // The size has to be worked out before CodePos moves on, as the member expression is what
    // tells it.
    const int64_t Bytes = PeekExpressionBytes(Frame, Frame.CodePos);
    if (CodeFits(Frame, Skip))
        Frame.CodePos += Skip;
    else
        ReportCodeOverrun(Frame);
    // The object expression may have left the registers naming the variable that held None. Unless
    // they are cleared, an assignment through None would write into that variable.
    ClearLastVariable();
    if (!Result)
        return;
    // A size of 0, as from a function without a return value, takes neither branch and leaves
    // Result untouched.
    if (Bytes > 0)
    {
        if (FitsResult(Frame, Result, Bytes))
            std::memset(Result, 0, size_t(Bytes));
    }
    else if (Bytes < 0 && Result == GAssignTarget.Address && GAssignTarget.Property)
    {
        // The member's size is unknown, but the target's property is known, so the zero value is
        // written by the target's own kind.
        UProperty* Target = GAssignTarget.Property;
        Target->CopyAllElements(static_cast<uint8_t*>(Result), ZeroBlock(ValueBytes(Target)), nullptr);
    }
}

// Evaluates an object expression (a pointer) with the given context.
UObject* ReadObjectExpression(FScriptFrame& Frame, UObject* Context)
{
    // Starts as null so that an expression which writes nothing counts as None.
    UObject* Object = nullptr;
    EvaluateExpression(Frame, Context, &Object);
    return Object;
}

// Dynamic arrays come in two header layouts; the count must be read with the one the property says
// it uses.
int32_t ArrayCountOf(UArrayProperty* Array, const uint8_t* Value)
{
    return UArrayProperty::ArrayCount(Value, Array->IsShortForm());
}
} // namespace

// ---------------------------------------------------------------------------
// Dynamic arrays.

bool ScriptVM::SetDynamicArrayLength(UArrayProperty* Array, uint8_t* Value, int32_t NewCount)
{
    // Returns false when the element type is unusable or the growth fails. Asking for the present
    // length changes nothing and returns true.
    UProperty* Element = Array->ElementProperty;
    if (!Element || Element->ElementBytes <= 0)
        return false;
    if (NewCount < 0)
        NewCount = 0; // a negative length empties the array
    const bool Short = Array->IsShortForm();
    const int32_t Count = UArrayProperty::ArrayCount(Value, Short);
    if (NewCount > Count)
        return Array->GrowZeroed(Value, NewCount);
    if (NewCount < Count)
    {
        uint8_t* Data = UArrayProperty::ArrayData(Value, Short);
        // Elements that own something must be destroyed before Remove drops their storage. Going
        // from 5 to 3 elements destroys 4 and then 3, and then removes 2 elements at index 3.
        if (Element->NeedsConstruct())
            for (int32_t I = Count - 1; I >= NewCount; --I)
                Element->DestroyElements(Data + int64_t(I) * Element->ElementBytes);
        if (Short)
            reinterpret_cast<FSArray*>(Value)->Remove(NewCount, Count - NewCount, size_t(Element->ElementBytes));
        else
            reinterpret_cast<FArray*>(Value)->Remove(NewCount, Count - NewCount, size_t(Element->ElementBytes));
    }
    return true;
}

namespace ScriptOpcodes
{
// ---------------------------------------------------------------------------
// Variables.

// Names a variable: the last-variable registers take it, and its value goes
// to Result when one is given. Address (and Owner) come from Locate.
template <class FLocate>
inline void NameVariable(FScriptFrame& Frame, void* Result, FLocate&& Locate)
{
    // The operand is read whether or not a Result is wanted, because CodePos has to get past it.
    UProperty* Property = ReadPropertyOperand(Frame);
    if (!Property) [[unlikely]]
    {
        // Without this the caller would go on with whatever variable an earlier expression had
        // named.
        ClearLastVariable();
        return;
    }
    // Stays null unless Locate sets it; of the handlers below, TokInstance does so, while locals
    // and class defaults name no owner.
    UObject* Owner = nullptr;
    uint8_t* Address = Locate(Property, Owner);
    // These registers are how opcodes pass on a variable rather than its value: the assignment and
    // array handlers evaluate an expression with a null Result and then read the address and
    // property from here.
    LastVariableProperty = Property;
    LastVariableAddress = Address;
    LastVariableOwner = Owner;
    if (Result)
        CopyValueToResult(Frame, Property, Address, Result);
}

// Locals belong to the frame, so the context object plays no part, even inside a context
// expression.
MG_SCRIPT_HANDLER(TokLocal)
{
    (void)Context;
    NameVariable(Frame, Result, [&](UProperty* Property, UObject*&) { return LocalAddress(Frame, Property); });
}

MG_SCRIPT_HANDLER(TokLocalAlt)
{
    TokLocal(Context, Frame, Result);
}

// The property is looked up in Context, not in Frame.Self, so the same opcode serves both own
// members and members reached through another object.
MG_SCRIPT_HANDLER(TokInstance)
{
    NameVariable(Frame, Result,
                 [&](UProperty* Property, UObject*& Owner)
                 {
                     uint8_t* Address = MemberAddress(Context, Property);
                     // The context object is named as owner only when the property was actually
                     // located in it.
                     Owner = Address ? Context : nullptr;
                     return Address;
                 });
}

// Reads from the defaults that belong to Context and leaves the owner null, so the defaults are
// not tied to a particular instance.
MG_SCRIPT_HANDLER(TokClassDefault)
{
    NameVariable(Frame, Result, [&](UProperty* Property, UObject*&) { return DefaultAddress(Context, Property); });
}

MG_SCRIPT_HANDLER(TokBoolVariable)
{
    // The variable opcode and its reference to the bool property follow.
    EvaluateExpression(Frame, Context, nullptr);
    UProperty* Property = LastVariableProperty;
    // Replaces the owner left by the inner variable opcode. TokAssignBool notifies after this, so
    // this is the owner it sees.
    LastVariableOwner = Context;
    // A missing property, a null address or a property that is no bool all read as false.
    int32_t Value = 0;
    if (Property && IsBoolProperty(Property) && LastVariableAddress)
        Value = static_cast<UBoolProperty*>(Property)->GetValue(LastVariableAddress) ? 1 : 0;
    WriteResult(Result, Value);
}

// ---------------------------------------------------------------------------
// Constants.

MG_SCRIPT_HANDLER(TokInt)
{
    (void)Context;
    // The operand is read as an argument, so CodePos advances even when Result is null. The other
    // constants with operands work the same way.
    WriteResult(Result, ReadCodeInt(Frame));
}

MG_SCRIPT_HANDLER(TokFloat)
{
    (void)Context;
    WriteResult(Result, ReadCodeFloat(Frame));
}

MG_SCRIPT_HANDLER(TokString)
{
    (void)Context;
    // The text is stored in the code itself as 8-bit characters ending in a zero byte. The search
    // for that byte stops at CodeEnd, and if there is none CodePos stays put and the overrun is
    // reported.
    const uint8_t* Start = Frame.CodePos;
    const void* End = Start < Frame.CodeEnd ? std::memchr(Start, 0, size_t(Frame.CodeEnd - Start)) : nullptr;
    if (!End) [[unlikely]]
    {
        ReportCodeOverrun(Frame);
        return;
    }
    // CodePos passes the text and its terminator before Result is looked at, so a string nobody
    // wants is skipped correctly.
    Frame.CodePos = static_cast<uint8_t*>(const_cast<void*>(End)) + 1;
    // This assigns instead of constructing, so Result must already hold a valid FString; TokSwitch
    // provides one by zeroing its buffers.
    if (Result)
        *static_cast<FString*>(Result) = FString(reinterpret_cast<const char*>(Start));
}

MG_SCRIPT_HANDLER(TokObject)
{
    (void)Context;
    WriteResult(Result, ReadCodeObject(Frame));
}

MG_SCRIPT_HANDLER(TokName)
{
    (void)Context;
    WriteResult(Result, ReadCodeName(Frame));
}

MG_SCRIPT_HANDLER(TokRotator)
{
    (void)Context;
    FRotator Value;
    // The components are read in separate statements because their order in the code is fixed:
    // pitch, yaw, roll.
    Value.Pitch = ReadCodeInt(Frame);
    Value.Yaw = ReadCodeInt(Frame);
    Value.Roll = ReadCodeInt(Frame);
    WriteResult(Result, Value);
}

MG_SCRIPT_HANDLER(TokVector)
{
    (void)Context;
    FVector Value;
    Value.X = ReadCodeFloat(Frame);
    Value.Y = ReadCodeFloat(Frame);
    Value.Z = ReadCodeFloat(Frame);
    WriteResult(Result, Value);
}

MG_SCRIPT_HANDLER(TokByte)
{
    (void)Context;
    // Writes a single byte, so a reader that expects an int32 needs TokIntByte, which widens the
    // value to four bytes.
    WriteResult(Result, ReadCodeByte(Frame));
}

MG_SCRIPT_HANDLER(TokIntByte)
{
    (void)Context;
    WriteResult(Result, int32_t(ReadCodeByte(Frame)));
}

MG_SCRIPT_HANDLER(TokIntZero)
{
    (void)Context;
    (void)Frame;
    // The value is in the opcode itself, so nothing is read from the code and CodePos stays where
    // it is.
    WriteResult(Result, int32_t(0));
}

MG_SCRIPT_HANDLER(TokIntOne)
{
    (void)Context;
    (void)Frame;
    WriteResult(Result, int32_t(1));
}

MG_SCRIPT_HANDLER(TokTrue)
{
    (void)Context;
    (void)Frame;
    WriteResult(Result, int32_t(1));
}

MG_SCRIPT_HANDLER(TokFalse)
{
    (void)Context;
    (void)Frame;
    WriteResult(Result, int32_t(0));
}

MG_SCRIPT_HANDLER(TokSelf)
{
    (void)Frame;
    // Gives Context, not Frame.Self: inside a context expression this is the object that the
    // expression has switched to.
    WriteResult(Result, Context);
}

MG_SCRIPT_HANDLER(TokNoObject)
{
    (void)Context;
    (void)Frame;
    WriteResult(Result, static_cast<UObject*>(nullptr));
}

MG_SCRIPT_HANDLER(TokNothing)
{
    (void)Context;
    (void)Frame;
    (void)Result;
}

// The opcode has already been consumed when a handler runs, so stepping back one byte puts the
// marker in front of the reader again. Result keeps whatever default the caller had placed there.
MG_SCRIPT_HANDLER(TokEndOfArguments)
{
    (void)Context;
    (void)Result;
    // Read where a value was expected: the reader of the argument list sees it.
    --Frame.CodePos;
    LastVariableOwner = nullptr;
}

// ---------------------------------------------------------------------------
// Control flow.

MG_SCRIPT_HANDLER(TokJump)
{
    (void)Context;
    (void)Result;
    // The word is an offset from the start of the code, not a distance from the current position.
    JumpToCodeOffset(Frame, ReadCodeWord(Frame));
}

MG_SCRIPT_HANDLER(TokJumpUnless)
{
    (void)Context;
    (void)Result;
    // The offset is stored ahead of the condition, so it is read first and kept until the
    // condition has moved CodePos past itself. The jump is taken on zero; otherwise execution
    // simply continues.
    const uint16_t Offset = ReadCodeWord(Frame);
    if (!ReadIntOperand(Frame))
        JumpToCodeOffset(Frame, Offset);
}

MG_SCRIPT_HANDLER(TokStopCode)
{
    (void)Context;
    (void)Result;
    Frame.StopCode();
}

MG_SCRIPT_HANDLER(TokAssert)
{
    (void)Context;
    (void)Result;
    // The condition is evaluated even though only a failure is reported, since CodePos must get
    // past it and it may have side effects.
    const uint16_t Line = ReadCodeWord(Frame);
    if (!ReadIntOperand(Frame))
        Frame.ReportFormatted(1, u"Assertion failed, line %i", int32_t(Line));
}

MG_SCRIPT_HANDLER(TokSkippable)
{
    (void)Context;
    (void)Result;
    // The layout matches the case markers that TokSwitch reads by hand: a word, then an expression
    // unless the word is 0xFFFF. Met in the normal flow of code, the expression is evaluated only
    // to get past it.
    if (ReadCodeWord(Frame) == 0xFFFF)
        return;
    FUntypedScratch Scratch(Frame);
    EvaluateExpression(Frame, Frame.Self, Scratch.Get());
}

MG_SCRIPT_HANDLER(TokGotoLabel)
{
    (void)Result;
    FName Label;
    EvaluateExpression(Frame, Frame.Self, &Label);
    // A null context counts as a label that was not found, so it is reported and not followed.
    if (!Context || !Context->JumpToLabel(Label))
        Frame.ReportFormatted(0, u"GotoLabel (%s): Label not found", Label.GetText());
}

MG_SCRIPT_HANDLER(TokDiscardString)
{
    (void)Context;
    (void)Result;
    // A real FString receives the value, so its destructor releases the text; an untyped buffer
    // would not do that.
    FString Discarded;
    EvaluateExpression(Frame, Frame.Self, &Discarded);
}

// Evaluates the switch value once, then walks the chain of cases, each a marker byte, a word with
// the offset of the next case, and a case value. It leaves CodePos just behind the matching value,
// so execution goes on in that case's body. A word of 0xFFFF has no value after it and takes its
// body without a comparison.
MG_SCRIPT_HANDLER(TokSwitch)
{
    (void)Context;
    (void)Result;
    // Size is the number of bytes to compare; 0 stands for a string value.
    const uint8_t Size = ReadCodeByte(Frame);
    alignas(16) uint8_t Value[ScratchBytes];
    alignas(16) uint8_t Case[ScratchBytes];
    // Zeroed so that a string can be assigned over an empty FString and so that an expression
    // which writes nothing compares as zero.
    std::memset(Value, 0, 16);
    std::memset(Case, 0, 16);
    {
        // The switch value may be anything a statement gives.
        const uint8_t* SavedScratch = Frame.ScratchResult;
        // The frame's scratch pointer names this buffer during the evaluation and is restored
        // afterwards, as an enclosing evaluation may have its own buffer there.
        Frame.ScratchResult = Value;
        EvaluateExpression(Frame, Frame.Self, Value);
        Frame.ScratchResult = const_cast<uint8_t*>(SavedScratch);
    }
    // Remembers where this case starts, for the forward check below.
    const uint8_t* Marker = Frame.CodePos;
    ReadCodeByte(Frame); // the first case marker
    uint16_t Next = ReadCodeWord(Frame);
    // Also ends when CodePos has become null, since there is then no code left to read a case
    // from.
    while (Next != 0xFFFF && Frame.CodePos)
    {
        const uint8_t* SavedScratch = Frame.ScratchResult;
        Frame.ScratchResult = Case;
        EvaluateExpression(Frame, Frame.Self, Case);
        Frame.ScratchResult = const_cast<uint8_t*>(SavedScratch);
        // Strings match without regard to case; anything else must be equal byte for byte over
        // Size bytes.
        const bool Match = Size > 0
                               ? std::memcmp(Value, Case, Size) == 0
                               : reinterpret_cast<FString*>(Value)->MatchesNoCase(*reinterpret_cast<FString*>(Case));
        if (Match)
            break;
        // The chain only runs forward: a case that leads back is bad code.
        if (!Frame.CodeStart || uint32_t(Next) <= uint32_t(Marker - Frame.CodeStart))
        {
            ReportCodeOverrun(Frame);
            break;
        }
        JumpToCodeOffset(Frame, Next);
        Marker = Frame.CodePos;
        ReadCodeByte(Frame); // the next case marker
        Next = ReadCodeWord(Frame);
    }
    // The case buffer is reused by assignment from one case to the next, so one destructor call at
    // the end is enough for each string.
    if (Size == 0)
    {
        reinterpret_cast<FString*>(Value)->~FString();
        reinterpret_cast<FString*>(Case)->~FString();
    }
}

// ---------------------------------------------------------------------------
// Assignments.

MG_SCRIPT_HANDLER(TokAssign)
{
    (void)Context;
    (void)Result;
    // Cleared first, so that a target expression which names no variable is not mistaken for the
    // one named before it.
    LastVariableAddress = nullptr;
    // The null Result marks this as a target: TokDynElement may then grow its array, and
    // TokDynLength asks for a length assignment instead of giving the length.
    EvaluateExpression(Frame, Frame.Self, nullptr);
    // Kept in locals because evaluating the value will overwrite the registers.
    uint8_t* Address = LastVariableAddress;
    UProperty* Target = LastVariableProperty;
    if (!Address) [[unlikely]]
    {
        Frame.Report(0, u"Attempt to assign variable through None");
        // The value is still evaluated and thrown away: CodePos has to pass it, and calls inside
        // it have effects of their own.
        FUntypedScratch Discard(Frame);
        if (PendingArrayLengthAssignment & 1)
        {
            PendingArrayLengthAssignment &= ~1u;
            ReadIntOperand(Frame);
            return;
        }
        // The start of the value is needed afterwards to tell what kind of value lies in the
        // buffer and has to be released.
        const uint8_t* Value = Frame.CodePos;
        EvaluateExpression(Frame, Frame.Self, Discard.Get());
        ReleaseScratchValue(Frame, Value, Discard.Get());
        return;
    }
    // Must come before the value is evaluated, while the registers still name the target.
    NotifyLastVariableModified();
    if (PendingArrayLengthAssignment & 1) [[unlikely]]
    {
        // The request bit is taken back before the new length is read; left set, it would turn a
        // later assignment, even one made while reading the length, into a length change.
        PendingArrayLengthAssignment &= ~1u;
        const int32_t NewCount = ReadIntOperand(Frame);
        if (UArrayProperty* Array = AsArrayProperty(Target))
            if (!SetDynamicArrayLength(Array, Address, NewCount))
                Frame.ReportFormatted(0, u"Accessed array '%s' out of bounds (%i/%i)", Array->GetName(), NewCount,
                                      ArrayCountOf(Array, Address));
        return;
    }
    // A plain four-byte target takes the common values without a temporary.
    if (Target && Target->ElementBytes == 4 && Target->ElementCount == 1 && HasPlainCopy(Target))
    {
        int32_t Value;
        if (TryReadIntFast(Frame, Value))
        {
            std::memcpy(Address, &Value, 4);
            return;
        }
    }
    EvaluateInto(Frame, Address, Target);
}

// The value is read even when the target turns out to be unusable, which keeps CodePos right. Any
// nonzero value, 4 for example, is stored as true through the property's own setter, because a
// four-byte write is not how a bool is stored.
MG_SCRIPT_HANDLER(TokAssignBool)
{
    (void)Context;
    (void)Result;
    ClearLastVariable();
    EvaluateExpression(Frame, Frame.Self, nullptr);
    uint8_t* Address = LastVariableAddress;
    UProperty* Target = LastVariableProperty;
    NotifyLastVariableModified();
    const int32_t Value = ReadIntOperand(Frame);
    if (Address && Target && IsBoolProperty(Target))
        static_cast<UBoolProperty*>(Target)->SetValue(Address, Value != 0);
}

MG_SCRIPT_HANDLER(TokAssignDelegate)
{
    (void)Context;
    (void)Result;
    ClearLastVariable();
    EvaluateExpression(Frame, Frame.Self, nullptr);
    uint8_t* Address = LastVariableAddress;
    UProperty* Target = LastVariableProperty;
    // Goes through a temporary, so a target that is missing or is no delegate property is left
    // unwritten although the value has been evaluated.
    FScriptDelegate Value;
    EvaluateExpression(Frame, Frame.Self, &Value);
    if (Address && Target && Target->IsA(UDelegateProperty::StaticClass()))
        std::memcpy(Address, &Value, sizeof(Value));
}

// ---------------------------------------------------------------------------
// Array elements and dynamic arrays.

MG_SCRIPT_HANDLER(TokFixedElement)
{
    // The index is stored ahead of the array expression, so it must be read first.
    int32_t Index = ReadIntOperand(Frame);
    LastVariableProperty = nullptr;
    // Without a Result the array expression gives only the address of its first element and its
    // property.
    EvaluateExpression(Frame, Context, nullptr);
    UProperty* Property = LastVariableProperty;
    uint8_t* Address = LastVariableAddress;
    if (!Property || !Address)
        return;
    if (Index < 0 || Index >= Property->ElementCount)
    {
        Frame.ReportFormatted(0, u"Accessed array out of bounds (%i/%i)", Index, int32_t(Property->ElementCount));
        // A bad index is reported and then moved to the nearest element: with 8 elements, 10
        // becomes 7 and -3 becomes 0. Both reads and assignments then go on with that element.
        Index = Index < 0 ? 0 : Property->ElementCount - 1;
    }
    // The product is formed in 64 bits, so a large index times the element size cannot overflow an
    // int32.
    uint8_t* Element = Address + int64_t(Index) * Property->ElementBytes;
    LastVariableAddress = Element;
    CopyElementToResult(Frame, Property, Element, Result);
}

MG_SCRIPT_HANDLER(TokDynElement)
{
    const int32_t Index = ReadIntOperand(Frame);
    LastVariableProperty = nullptr;
    EvaluateExpression(Frame, Context, nullptr);
    // The owner becomes the current context, whatever the array expression left there.
    LastVariableOwner = Context;
    UArrayProperty* Array = AsArrayProperty(LastVariableProperty);
    uint8_t* Value = LastVariableAddress;
    if (!Array || !Value || !Array->ElementProperty)
        return;
    UProperty* Element = Array->ElementProperty;
    const int32_t Count = ArrayCountOf(Array, Value);
    if (Index < 0 || Index >= Count)
    {
        // A null Result means that the element is being assigned. With 3 elements and index 5 the
        // array then grows to 6, and elements 3 and 4 are zero. Reads past the end and negative
        // indices are errors and never grow it.
        if (Result || Index < 0 || !Array->GrowZeroed(Value, Index + 1))
        {
            Frame.ReportFormatted(0, u"Accessed array '%s' out of bounds (%i/%i)", Array->GetName(), Index, Count);
            // The null address makes a following assignment report the failure and discard its
            // value, while a read gets the zero value.
            LastVariableAddress = nullptr;
            LastVariableOwner = nullptr;
            CopyElementToResult(Frame, Element, nullptr, Result);
            return;
        }
        // An element assigned past the end grows the array up to it.
    }
    // The data pointer is fetched only now, because growing the array may have moved its storage.
    uint8_t* Data = UArrayProperty::ArrayData(Value, Array->IsShortForm());
    uint8_t* Address = Data + int64_t(Index) * Element->ElementBytes;
    LastVariableAddress = Address;
    CopyElementToResult(Frame, Element, Address, Result);
}

MG_SCRIPT_HANDLER(TokDynLength)
{
    LastVariableProperty = nullptr;
    EvaluateExpression(Frame, Context, nullptr);
    LastVariableOwner = Context;
    UArrayProperty* Array = AsArrayProperty(LastVariableProperty);
    if (!LastVariableAddress || !Array)
        return;
    // Used as an assignment target, the length has no address to write to. The bit tells TokAssign
    // to resize the array that the registers still name.
    if (!Result)
    {
        PendingArrayLengthAssignment |= 1;
        return;
    }
    WriteResult(Result, ArrayCountOf(Array, LastVariableAddress));
}

MG_SCRIPT_HANDLER(TokDynInsert)
{
    LastVariableProperty = nullptr;
    EvaluateExpression(Frame, Context, nullptr);
    UArrayProperty* Array = AsArrayProperty(LastVariableProperty);
    uint8_t* Value = LastVariableAddress;
    // Both numbers are read before any check, so an early return leaves CodePos behind the whole
    // statement.
    int32_t Index = ReadIntOperand(Frame);
    const int32_t Count = ReadIntOperand(Frame);
    (void)Result;
    if (!Value || !Array || !Array->ElementProperty || Array->ElementProperty->ElementBytes <= 0 || Count == 0)
        return;
    if (Count < 0)
    {
        Frame.Report(0, u"Attempt to insert a negative number of elements");
        return;
    }
    const int32_t Number = ArrayCountOf(Array, Value);
    // An index equal to the count is valid and appends. Anything beyond is reported and moved to
    // the nearest end, so index 9 in a 4-element array inserts at 4.
    if (Index < 0 || Index > Number)
    {
        Frame.ReportFormatted(0, u"Attempt to insert %i elements at %i an %i-element array", Count, Index, Number);
        Index = Index < 0 ? 0 : Number;
    }
    const int32_t Bytes = Array->ElementProperty->ElementBytes;
    // Holds the array's total size to half of INT32_MAX bytes, computed in 64 bits. For 12-byte
    // elements that allows 89478485 of them.
    if (int64_t(Number) + Count > int64_t(INT32_MAX) / 2 / Bytes)
    {
        Frame.ReportFormatted(0, u"Attempt to insert %i elements at %i an %i-element array", Count, Index, Number);
        return;
    }
    if (Array->IsShortForm())
        reinterpret_cast<FSArray*>(Value)->Insert(Index, Count, size_t(Bytes));
    else
        reinterpret_cast<FArray*>(Value)->Insert(Index, Count, size_t(Bytes));
    // The new elements must be zero before anything reads or destroys them. Their address is taken
    // after Insert, which may have moved the storage.
    std::memset(UArrayProperty::ArrayData(Value, Array->IsShortForm()) + int64_t(Index) * Bytes, 0,
                size_t(Count) * size_t(Bytes));
}

MG_SCRIPT_HANDLER(TokDynRemove)
{
    LastVariableProperty = nullptr;
    EvaluateExpression(Frame, Context, nullptr);
    UArrayProperty* Array = AsArrayProperty(LastVariableProperty);
    uint8_t* Value = LastVariableAddress;
    int32_t Index = ReadIntOperand(Frame);
    int32_t Count = ReadIntOperand(Frame);
    (void)Result;
    if (!Value || !Array || !Array->ElementProperty || Array->ElementProperty->ElementBytes <= 0 || Count == 0)
        return;
    if (Count < 0)
    {
        Frame.Report(0, u"Attempt to remove a negative number of elements");
        return;
    }
    const int32_t Number = ArrayCountOf(Array, Value);
    // The end of the range is computed in 64 bits, since Index + Count could overflow an int32.
    if (Index < 0 || Index >= Number || int64_t(Index) + Count > Number)
    {
        if (Count == 1)
            Frame.ReportFormatted(0, u"Attempt to remove element %i in an %i-element array", Index, Number);
        else
            Frame.ReportFormatted(0, u"Attempt to remove elements %i through %i in an %i-element array", Index,
                                  int32_t(int64_t(Index) + Count - 1), Number);
        // The range is reported and then cut to what exists: removing 5 elements at index 3 of 6
        // is reported as 3 through 7 and removes 3. A negative index becomes 0 with the count
        // kept, and an index at or past the end leaves nothing to remove.
        Index = Index < 0 ? 0 : (Index > Number ? Number : Index);
        if (Count > Number - Index)
            Count = Number - Index;
        if (Count <= 0)
            return;
    }
    UProperty* Element = Array->ElementProperty;
    const int32_t Bytes = Element->ElementBytes;
    // What the elements own must be released while they are still in place, as Remove closes the
    // gap over them.
    if (Element->NeedsConstruct())
    {
        uint8_t* Data = UArrayProperty::ArrayData(Value, Array->IsShortForm());
        for (int32_t I = Index + Count - 1; I >= Index; --I)
            Element->DestroyElements(Data + int64_t(I) * Bytes);
    }
    if (Array->IsShortForm())
        reinterpret_cast<FSArray*>(Value)->Remove(Index, Count, size_t(Bytes));
    else
        reinterpret_cast<FArray*>(Value)->Remove(Index, Count, size_t(Bytes));
}

// ---------------------------------------------------------------------------
// Contexts and casts.

MG_SCRIPT_HANDLER(TokObjectContext)
{
    // Evaluated against the current context, so in a chain each object is looked up in the one
    // before it.
    UObject* Object = ReadObjectExpression(Frame, Context);
    if (Object) [[likely]]
    {
        if (!CodeFits(Frame, 3))
        {
            ReportCodeOverrun(Frame);
            return;
        }
        // The word and the byte serve only the None case, so a valid object steps over them to the
        // member expression.
        Frame.CodePos += 3;
        EvaluateExpression(Frame, Object, Result);
        return;
    }
    // Taken before SkipMemberOfNone clears the registers; it is often the variable that held None.
    UProperty* Last = LastVariableProperty;
    Frame.ReportFormatted(0, u"Accessed None : this = %s, property = %s", Context ? Context->GetName() : u"None",
                          Last ? Last->GetName() : u"???");
    SkipMemberOfNone(Frame, Result);
}

MG_SCRIPT_HANDLER(TokClassContext)
{
    (void)Context;
    UObject* Object = ReadObjectExpression(Frame, Frame.Self);
    // An object that is not a class is handled in the same way as None.
    UObject* Defaults =
        Object && Object->IsA(UClass::StaticClass()) ? static_cast<UClass*>(Object)->GetDefaultObject() : nullptr;
    if (Defaults) [[likely]]
    {
        if (!CodeFits(Frame, 3))
        {
            ReportCodeOverrun(Frame);
            return;
        }
        Frame.CodePos += 3;
        // The member expression runs with the class's default object as its context, so it reads
        // defaults without needing an instance.
        EvaluateExpression(Frame, Defaults, Result);
        return;
    }
    Frame.Report(0, u"Accessed null class context");
    SkipMemberOfNone(Frame, Result);
}

MG_SCRIPT_HANDLER(TokClassCast)
{
    (void)Context;
    // The wanted class is stored ahead of the object expression. Both are always read, and a
    // failed cast gives None without a report.
    UClass* Wanted = ReadClassOperand(Frame);
    UObject* Object = ReadObjectExpression(Frame, Frame.Self);
    UObject* Cast = nullptr;
    if (Wanted && Object && Object->IsA(UClass::StaticClass()) && static_cast<UClass*>(Object)->IsChildOf(Wanted))
        Cast = Object;
    WriteResult(Result, Cast);
}

MG_SCRIPT_HANDLER(TokObjectCast)
{
    (void)Context;
    UClass* Wanted = ReadClassOperand(Frame);
    UObject* Object = ReadObjectExpression(Frame, Frame.Self);
    // Tests the object's own class, whereas TokClassCast expects the object itself to be a class
    // and tests what it derives from.
    WriteResult(Result, Wanted && Object && Object->IsA(Wanted) ? Object : static_cast<UObject*>(nullptr));
}

MG_SCRIPT_HANDLER(TokCast)
{
    const uint8_t Code = ReadCodeByte(Frame);
    // Casts have a dispatch table of their own, indexed by the second byte; codes past its end go
    // to the undefined handler instead of reading beyond the table.
    const FBytecodeHandler Handler = Code < CastHandlerCount ? GCastDispatch.Entries[Code] : &UndefinedBytecodeHandler;
    Handler(Context, Frame, Result);
}

// ---------------------------------------------------------------------------
// Objects and struct values.

MG_SCRIPT_HANDLER(TokNewObject)
{
    // This is just a default, which the outer expression may overwrite. An object whose index is
    // -1 is not used as an outer.
    UObject* Outer = Context && Context->ObjectIndex != -1 ? Context : nullptr;
    FName Name;
    int32_t Flags = 0;
    UObject* ClassObject = nullptr;
    // The four operands come in this fixed order. One that writes nothing, such as TokNothing,
    // leaves the default set above.
    EvaluateExpression(Frame, Frame.Self, &Outer);
    EvaluateExpression(Frame, Frame.Self, &Name);
    EvaluateExpression(Frame, Frame.Self, &Flags);
    EvaluateExpression(Frame, Frame.Self, &ClassObject);
    // Refused flags are reported but do not stop the creation. For flags 3, bit 2 is reported and
    // the object is made with flag 1.
    if (const uint32_t Refused = uint32_t(Flags) & NewObjectReportedFlags)
        Frame.ReportFormatted(0, u"new: Flags %08X not allowed", Refused);
    UObject* Made = nullptr;
    if (ClassObject && ClassObject->IsA(UClass::StaticClass()))
    {
        if (!Outer)
            Outer = GetTransientPackage();
        Made = UObject::MakeObject(static_cast<UClass*>(ClassObject), Outer, Name,
                                   uint32_t(Flags) & NewObjectAllowedFlags);
        // The native constructor runs as a separate step after the object is made, and only if
        // there is one.
        if (Made)
            UObject::RunNativeConstructor(Made);
    }
    WriteResult(Result, Made);
}

MG_SCRIPT_HANDLER(TokStructEqual)
{
    (void)Context;
    UStruct* Struct = ReadStructOperand(Frame);
    // Both operands are evaluated in full into blocks of their own, which also release the values
    // when the handler returns.
    FStructBlock A(Struct, MG_STRUCT_STACK(Struct));
    FStructBlock B(Struct, MG_STRUCT_STACK(Struct));
    if (A.Get() && B.Get())
    {
        EvaluateExpression(Frame, Frame.Self, A.Get());
        EvaluateExpression(Frame, Frame.Self, B.Get());
    }
    // Without a struct there is nothing to compare, and the values count as not equal.
    const bool Equal = Struct && A.Get() && B.Get() && UStruct::ValuesIdentical(Struct, A.Get(), B.Get());
    WriteResult(Result, int32_t(Equal ? 1 : 0));
}

MG_SCRIPT_HANDLER(TokStructNotEqual)
{
    int32_t Equal = 0;
    // The operands have the same layout, so the comparison is shared and only the answer is turned
    // round; a missing struct therefore gives 1.
    TokStructEqual(Context, Frame, &Equal);
    WriteResult(Result, int32_t(Equal ? 0 : 1));
}

MG_SCRIPT_HANDLER(TokStructMember)
{
    UProperty* Member = ReadPropertyOperand(Frame);
    // The struct is not stored in the code: it is the outer object of the member property.
    UStruct* Struct = Member && Member->Outer && Member->Outer->IsA(UStruct::StaticClass())
                          ? static_cast<UStruct*>(Member->Outer)
                          : nullptr;
    // The whole struct value is evaluated here, because it may come from a call and have no
    // variable behind it to read the member from.
    FStructBlock Block(Struct, MG_STRUCT_STACK(Struct));
    LastVariableAddress = nullptr;
    EvaluateExpression(Frame, Context, Block.Get());
    // The member lies inside the struct value only when the value named a
    // variable of that struct.
    uint8_t* Variable = LastVariableAddress;
    UStructProperty* Source = CastToStructProperty(LastVariableProperty);
    // Struct is non-null only if Member is, so testing it first protects the reads of Member. In a
    // 24-byte struct a 4-byte member at offset 20 is inside and one at 24 is not.
    const bool Inside = Struct && Member->ValueOffset >= 0 && Member->ValueOffset + ValueBytes(Member) <= Block.Size();
    // A variable of a derived struct is accepted too. For anything else the registers give a null
    // address, so the member can be read but not assigned.
    if (!Source || !Source->StructType || !Source->StructType->IsChildOf(Struct))
        Variable = nullptr;
    LastVariableProperty = Member;
    LastVariableOwner = Context;
    LastVariableAddress = Variable && Inside ? Variable + Member->ValueOffset : nullptr;
    // Copied out of the block before it is destroyed, so Result holds a value of its own.
    if (Result && Member && Inside && Block.Get() && FitsResult(Frame, Result, ValueBytes(Member)))
        Member->CopyAllElements(static_cast<uint8_t*>(Result), Block.Get() + Member->ValueOffset, nullptr);
}

// ---------------------------------------------------------------------------
// Calls and delegates.

MG_SCRIPT_HANDLER(TokCallByName)
{
    const FName Name = ReadCodeName(Frame);
    if (!Context)
    {
        // The arguments still have to be passed over, or execution would resume in the middle of
        // the call. The other call handlers do the same.
        SkipArguments(Frame);
        return;
    }
    // The name is looked up for the context object at the time of the call, unlike TokCallDirect,
    // where the code refers to the function itself.
    Context->CallFunctionFromFrame(Frame, Result, FindFunctionForObject(Context, Name, false));
}

MG_SCRIPT_HANDLER(TokCallClassFunction)
{
    const FName Name = ReadCodeName(Frame);
    if (!Context)
    {
        SkipArguments(Frame);
        return;
    }
    // Differs from TokCallByName only in the last argument of the lookup.
    Context->CallFunctionFromFrame(Frame, Result, FindFunctionForObject(Context, Name, true));
}

MG_SCRIPT_HANDLER(TokCallDirect)
{
    UFunction* Function = ReadFunctionOperand(Frame);
    if (!Context)
    {
        SkipArguments(Frame);
        return;
    }
    // With scripts disabled the call is still made, but with a null function, so the frame's
    // arguments remain the callee's to deal with.
    Context->CallFunctionFromFrame(Frame, Result, ScriptsEnabled ? Function : nullptr);
}

MG_SCRIPT_HANDLER(TokCallDelegate)
{
    UProperty* Property = ReadPropertyOperand(Frame);
    // Both operands are read before any decision, so CodePos stands at the arguments on each path
    // below.
    const FName DefaultName = ReadCodeName(Frame);
    FScriptDelegate* Delegate = nullptr;
    if (Property && Property->IsA(UDelegateProperty::StaticClass()))
        Delegate = reinterpret_cast<FScriptDelegate*>(MemberAddress(Context, Property));
    // A delegate bound to an object that is being destroyed is unbound in place, so this call and
    // later ones fall back to the default function.
    if (Delegate && Delegate->Object && Delegate->Object->IsBeingDestroyed())
    {
        Delegate->Object = nullptr;
        Delegate->FunctionName = FName();
    }
    if (Delegate && Delegate->Object)
    {
        UObject* Target = Delegate->Object;
        // A bound delegate runs on its own object rather than on Context, with the arguments taken
        // from the same frame.
        Target->CallFunctionFromFrame(Frame, Result, FindFunctionForObject(Target, Delegate->FunctionName, false));
        return;
    }
    if (!Context)
    {
        SkipArguments(Frame);
        return;
    }
    // An unbound delegate calls the function stored in the code as its default, on the context
    // object.
    Context->CallFunctionFromFrame(Frame, Result, FindFunctionForObject(Context, DefaultName, false));
}

MG_SCRIPT_HANDLER(TokDelegateValue)
{
    const FName Name = ReadCodeName(Frame);
    FScriptDelegate Value;
    // The name None makes an unbound delegate; otherwise the function is bound to the current
    // context object.
    Value.Object = Name.IsNone() ? nullptr : Context;
    Value.FunctionName = Name;
    WriteResult(Result, Value);
}

MG_SCRIPT_HANDLER(TokOperator)
{
    const uint8_t Number = ReadCodeByte(Frame);
    // Operators share the main dispatch table, in a range that starts at OperatorSlotFirst. The
    // bound is inclusive here, and numbers above it go to the undefined handler.
    const FBytecodeHandler Handler = Number <= LastOperatorNativeIndex
                                         ? GBytecodeDispatch.Entries[Number + OperatorSlotFirst]
                                         : &UndefinedBytecodeHandler;
    Handler(Context, Frame, Result);
}
} // namespace ScriptOpcodes
