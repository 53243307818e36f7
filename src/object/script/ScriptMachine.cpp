// The script machine's core: reading code, the guards against runaway
// recursion, function bodies, argument binding and the calls made by
// bytecode and by native code, delegates and the running of state code.

#include "object/script/ScriptInternals.h"

#include "object/script/ScriptCompiledCode.h"

#include "core/LogEvents.h"
#include "core/Memory.h"
#include "object/objects/ObjectLog.h"
#include "platform/win32/StackBounds.h"

#include <alloca.h>
#include <cstring>

int32_t ScriptsEnabled = 0;
int64_t GScriptLoopLimit = 10000000;

UProperty* LastVariableProperty = nullptr;
uint8_t* LastVariableAddress = nullptr;
UObject* LastVariableOwner = nullptr;
uint32_t PendingArrayLengthAssignment = 0;

namespace ScriptVM
{
TArray<FObjectSlot>* const GObjectArray = &GetObjectArray();
bool GScriptAborted = false;
int32_t GScriptCallDepth = 0;
int32_t GScriptEntryNesting = 0;
int64_t GScriptLoopSteps = 0;
thread_local constinit uintptr_t GScriptStackFloor = 0;

namespace
{
// Stack kept free below the deepest script call: the expressions of one
// function nest at most 512 deep (the stored form refuses deeper code), and
// natives called from script need room of their own.
#if defined(__SANITIZE_ADDRESS__)
constexpr uintptr_t StackReserve = 2u << 20;
#else
constexpr uintptr_t StackReserve = 512u << 10;
#endif
} // namespace

uintptr_t ComputeScriptStackFloor()
{
    uintptr_t Low = 0;
    uintptr_t High = 0;
    if (plat::GetCurrentThreadStackBounds(Low, High) && High - Low > 2 * StackReserve)
        GScriptStackFloor = Low + StackReserve;
    else
        GScriptStackFloor = 1;
    return GScriptStackFloor;
}

void BeginOutermostScriptEntry()
{
    GScriptAborted = false;
    GScriptLoopSteps = 0;
}

void EndOutermostScriptEntry()
{
    GScriptAborted = false;
    GScriptLoopSteps = 0;
}

bool InsideScriptEntry()
{
    return GScriptCallDepth > 0 || GScriptEntryNesting > 0;
}

void AbortScriptEntry(FScriptFrame* Caller, UFunction* Function, const char16_t* Why)
{
    if (Caller)
        Caller->ReportFormatted(1, u"Infinite script recursion (%i calls) detected", GScriptCallDepth);
    if (!InsideScriptEntry())
        return; // native code deep in its own recursion: only this call is refused
    if (!GScriptAborted)
        ObjectWarning(NAME_Error,
                      u"Script call of %s stopped after %i nested calls: %s; the script call that led "
                      u"there has been abandoned",
                      Function ? Function->GetName() : u"None", GScriptCallDepth, Why);
    GScriptAborted = true;
}

void DestroyCallBlock(UFunction* Function, uint8_t* Block, int32_t BlockBytes, int32_t FirstOffset)
{
    for (UProperty* P = Function->DestroyChain; P; P = P->NextConstructed)
        if (!IsByReference(P) && P->ValueOffset >= FirstOffset && P->ValueOffset + ValueBytes(P) <= BlockBytes)
            P->DestroyElements(Block + P->ValueOffset);
}
} // namespace ScriptVM

using namespace ScriptVM;

namespace
{
// The next parameter of a call's child list (a property with PropParameter
// that is not the return value); null at the end of the parameters.
UProperty* NextParameter(UField*& Child)
{
    UField* Field = Child;
    if (!IsPropertyObject(Field))
        return nullptr;
    UProperty* Property = static_cast<UProperty*>(Field);
    if ((Property->PropFlags & (PropParameter | PropReturnValue)) != PropParameter)
        return nullptr;
    Child = Field->NextField;
    return Property;
}

// Whether a parameter's slot lies inside a block of BlockBytes bytes.
bool SlotFits(const UProperty* Property, int32_t BlockBytes)
{
    const int64_t Bytes = IsByReference(Property) ? int64_t(sizeof(void*)) : ValueBytes(Property);
    return Property->ValueOffset >= 0 && Property->ValueOffset + Bytes <= BlockBytes;
}

// Binds one argument to parameter P of a block: by-reference parameters
// receive the caller's variable, the others the argument's value.
void BindArgument(FScriptFrame& Caller, UProperty* P, uint8_t* Block)
{
    uint8_t* Slot = Block + P->ValueOffset;
    LastVariableAddress = nullptr;
    LastVariableOwner = nullptr;
    if (IsByReference(P))
    {
        EvaluateExpression(Caller, Caller.Self, nullptr);
        WritePointerSlot(Slot, LastVariableAddress);
        if ((P->PropFlags & PropOutParameter) && LastVariableOwner)
            LastVariableOwner->MarkPropertyModified(LastVariableProperty ? LastVariableProperty : P);
        return;
    }
    if (P->ElementBytes == 4 && P->ElementCount == 1 && !(P->PropFlags & PropNeedsConstruct))
    {
        const int32_t Value = ReadIntOperand(Caller);
        std::memcpy(Slot, &Value, 4);
        return;
    }
    EvaluateExpression(Caller, Caller.Self, Slot);
}

// The return value property of a function, or null.
UProperty* FindReturnProperty(UFunction* Function)
{
    for (UField* Child = Function->FirstChild; Child && Child->Outer == Function; Child = Child->NextField)
        if (IsPropertyObject(Child) && (static_cast<UProperty*>(Child)->PropFlags & PropReturnValue))
            return static_cast<UProperty*>(Child);
    return nullptr;
}

// A result too large for the untyped scratch the caller gave goes to a block
// of its own, destroyed after the call.
class FLargeReturn
{
public:
    FLargeReturn(const FScriptFrame& Caller, UFunction* Function, void*& Result)
    {
        if (!Result || Result != Caller.ScratchResult || Function->ReturnOffset == 0xFFFF) [[likely]]
            return;
        Property = FindReturnProperty(Function);
        if (!Property || ValueBytes(Property) <= ScratchBytes)
        {
            Property = nullptr;
            return;
        }
        Block = static_cast<uint8_t*>(AllocateMemory(size_t(ValueBytes(Property)), u"ScriptLocals"));
        if (Block)
            std::memset(Block, 0, size_t(ValueBytes(Property)));
        Result = Block;
    }
    ~FLargeReturn()
    {
        if (!Block)
            return;
        Property->DestroyElements(Block);
        FreeMemory(Block);
    }
    FLargeReturn(const FLargeReturn&) = delete;
    FLargeReturn& operator=(const FLargeReturn&) = delete;

private:
    UProperty* Property = nullptr;
    uint8_t* Block = nullptr;
};

// One step of SkipExpression; Depth bounds the nesting.
bool SkipOne(FScriptFrame& Frame, int32_t Depth);

bool SkipBytes(FScriptFrame& Frame, size_t Count)
{
    if (!CodeFits(Frame, Count))
    {
        ReportCodeOverrun(Frame);
        return false;
    }
    Frame.CodePos += Count;
    return true;
}

bool SkipList(FScriptFrame& Frame, int32_t Depth)
{
    for (;;)
    {
        if (Frame.CodePos >= Frame.CodeEnd)
        {
            ReportCodeOverrun(Frame);
            return false;
        }
        if (*Frame.CodePos == Token_EndOfArguments)
        {
            ++Frame.CodePos;
            return true;
        }
        if (!SkipOne(Frame, Depth))
            return false;
    }
}

bool SkipOne(FScriptFrame& Frame, int32_t Depth)
{
    if (Depth > MaxExpressionDepth || Frame.CodePos >= Frame.CodeEnd)
    {
        ReportCodeOverrun(Frame);
        return false;
    }
    const uint8_t Token = *Frame.CodePos++;
    const int32_t Next = Depth + 1;
    // Consecutive fixed-size operands are passed over in one step.
    size_t Fixed = 0;
    for (const EOperand Operand : ScriptTokenGrammar[Token].Operands)
    {
        if (const int32_t Bytes = FixedOperandBytes(Operand))
        {
            Fixed += size_t(Bytes);
            continue;
        }
        if (Fixed && !SkipBytes(Frame, Fixed))
            return false;
        Fixed = 0;
        switch (Operand)
        {
        case EOperand::None: return true;
        case EOperand::Expression:
            if (!SkipOne(Frame, Next))
                return false;
            break;
        case EOperand::ExpressionList:
            if (!SkipList(Frame, Next))
                return false;
            break;
        case EOperand::SkippableExpression:
            if (ReadCodeWord(Frame) != DefaultCaseWord && !SkipOne(Frame, Next))
                return false;
            break;
        case EOperand::LabelTable:
            for (;;)
            {
                const int32_t Label = ReadCodeInt(Frame);
                if (!SkipBytes(Frame, 4))
                    return false;
                if (Label == 0)
                    break;
            }
            break;
        case EOperand::Text:
            for (;;)
            {
                if (Frame.CodePos >= Frame.CodeEnd)
                {
                    ReportCodeOverrun(Frame);
                    return false;
                }
                if (*Frame.CodePos++ == 0)
                    break;
            }
            break;
        default: break;
        }
    }
    return !Fixed || SkipBytes(Frame, Fixed);
}
} // namespace

// ---------------------------------------------------------------------------
// Guards and reading code.

int32_t GetScriptCallDepth()
{
    return GScriptCallDepth;
}

bool IsScriptExecutionAborted()
{
    return GScriptAborted;
}

FScriptEntry::FScriptEntry()
{
    if (GScriptEntryNesting++ == 0 && GScriptCallDepth == 0)
        BeginOutermostScriptEntry();
}

FScriptEntry::~FScriptEntry()
{
    if (--GScriptEntryNesting == 0 && GScriptCallDepth == 0)
        EndOutermostScriptEntry();
}

void ReportCodeOverrun(FScriptFrame& Frame)
{
    if (!Frame.CodePos)
        return; // the code stopped: nothing to read, nothing to report
    Frame.Report(1, u"Script code overrun");
    Frame.CodePos = Frame.CodeEnd;
}

FName ReadCodeName(FScriptFrame& Frame)
{
    const int32_t Index = ReadCodeInt(Frame);
    return Index == 0 || !FName::IsValidIndex(Index) ? FName() : FName(Index);
}

UObject* ReadCodeObject(FScriptFrame& Frame)
{
    return ResolveHandle(ReadCodeValue<uint32_t>(Frame));
}

void JumpToCodeOffset(FScriptFrame& Frame, uint32_t Offset)
{
    if (!Frame.CodePos)
        return;
    if (Offset < uint32_t(Frame.CodeEnd - Frame.CodeStart)) [[likely]]
    {
        uint8_t* Target = Frame.CodeStart + Offset;
        if (Target < Frame.CodePos && !CountScriptLoopStep(Frame)) [[unlikely]]
            return;
        Frame.CodePos = Target;
        return;
    }
    Frame.Report(1, u"Script code overrun");
    Frame.CodePos = Frame.CodeEnd;
}

bool CountScriptLoopStep(FScriptFrame& Frame)
{
    // Only code that runs inside a script entry is counted.
    if (++GScriptLoopSteps <= GScriptLoopLimit || !InsideScriptEntry()) [[likely]]
        return true;
    Frame.ReportFormatted(1, u"Runaway loop detected (over %i iterations)", int32_t(GScriptLoopLimit & 0x7FFFFFFF));
    if (InsideScriptEntry() && !GScriptAborted)
    {
        ObjectWarning(NAME_Error,
                      u"Runaway loop in %s (over %i iterations): the script call that led there has been "
                      u"abandoned",
                      Frame.CodeOwner ? Frame.CodeOwner->GetName() : u"None", int32_t(GScriptLoopLimit & 0x7FFFFFFF));
        GScriptAborted = true;
    }
    if (Frame.CodePos)
        Frame.CodePos = Frame.CodeEnd;
    return false;
}

bool ScriptVM::ReportRunawayLoop(FScriptFrame& Frame)
{
    return CountScriptLoopStep(Frame);
}

bool SkipExpression(FScriptFrame& Frame)
{
    return SkipOne(Frame, 0);
}

bool SkipArguments(FScriptFrame& Frame)
{
    return SkipList(Frame, 0);
}

namespace ScriptVM
{
void ReportBadReference(FScriptFrame& Frame, const char16_t* Kind)
{
    Frame.ReportFormatted(1, u"Bad %s reference in script code", Kind);
}

UFunction* ReadFunctionOperand(FScriptFrame& Frame)
{
    UObject* Object = ReadCodeObject(Frame);
    if (IsFunctionObject(Object))
        return static_cast<UFunction*>(Object);
    ReportBadReference(Frame, u"function");
    return nullptr;
}

// An object operand that must be of class T (reported as Kind otherwise).
template <class T>
static T* ReadOperandOf(FScriptFrame& Frame, const char16_t* Kind)
{
    UObject* Object = ReadCodeObject(Frame);
    if (Object && Object->IsA(T::StaticClass()))
        return static_cast<T*>(Object);
    ReportBadReference(Frame, Kind);
    return nullptr;
}

UClass* ReadClassOperand(FScriptFrame& Frame)
{
    return ReadOperandOf<UClass>(Frame, u"class");
}

UStruct* ReadStructOperand(FScriptFrame& Frame)
{
    return ReadOperandOf<UStruct>(Frame, u"struct");
}

uint8_t* DefaultAddress(UObject* Object, const UProperty* Property)
{
    if (!Object || !Object->Class)
        return nullptr;
    UClass* Class = Object->Class;
    const int64_t Offset = Property->ValueOffset;
    if (Offset < 0 || Offset + ValueBytes(Property) > Class->GetDefaultsCount())
        return nullptr;
    return Class->GetDefaults() + Offset;
}

const uint8_t* ZeroBlock(int64_t Bytes)
{
    alignas(16) static const uint8_t Small[256] = {};
    static uint8_t* Large = nullptr;
    static int64_t LargeBytes = 0;
    if (Bytes <= int64_t(sizeof(Small)))
        return Small;
    if (Bytes > LargeBytes)
    {
        // Grows only; kept for the life of the process.
        uint8_t* Grown = static_cast<uint8_t*>(AllocateMemory(size_t(Bytes), u"ScriptZero"));
        if (!Grown)
            return Small;
        std::memset(Grown, 0, size_t(Bytes));
        if (Large)
            FreeMemory(Large);
        Large = Grown;
        LargeBytes = Bytes;
    }
    return Large;
}

bool FitsResult(const FScriptFrame& Frame, const void* Result, int64_t Bytes)
{
    return Bytes <= ScratchBytes || !Result || Result != Frame.ScratchResult;
}

int32_t EvaluateIntGeneric(FScriptFrame& Frame)
{
    int32_t Value = 0;
    EvaluateExpression(Frame, Frame.Self, &Value);
    return Value;
}

UFunction* FindFunctionForObject(UObject* Object, FName Name, bool ClassOnly)
{
    if (!ScriptsEnabled || !Object || Name.IsNone())
        return nullptr;
    UField* Found = nullptr;
    if (!ClassOnly && Object->StateFrame && Object->StateFrame->CurrentState)
        Found = UState::FindFieldInStructChain(Object->StateFrame->CurrentState, Name);
    if (!Found && Object->Class)
        Found = UState::FindFieldInStructChain(Object->Class, Name);
    return IsFunctionObject(Found) ? static_cast<UFunction*>(Found) : nullptr;
}
} // namespace ScriptVM

UFunction* LookupScriptFunction(const UObject* Object, FName FunctionName, int32_t GlobalOnly)
{
    return FindFunctionForObject(const_cast<UObject*>(Object), FunctionName, GlobalOnly != 0);
}

// ---------------------------------------------------------------------------
// Function bodies.

void ExecuteFunctionBody(FScriptFrame& Frame, UObject* Object, void* Result)
{
    UFunction* Function = IsFunctionObject(Frame.CodeOwner) ? static_cast<UFunction*>(Frame.CodeOwner) : nullptr;
    const bool Singular = Function && (Function->FuncFlags & FUNC_Singular) && Object;
    if (Singular)
    {
        if (Object->ObjectFlags & OF_InSingularFunction)
            return;
        Object->ObjectFlags |= OF_InSingularFunction;
    }
    if (Function && RunCompiledBody(Frame, Object, Result))
    {
        if (Singular)
            Object->ObjectFlags &= ~OF_InSingularFunction;
        return;
    }
    FUntypedScratch Statement(Frame);
    while (Frame.CodePos < Frame.CodeEnd && *Frame.CodePos != 8 && !GScriptAborted)
    {
        Statement.ClearHeader();
        const uint8_t* Before = Frame.CodePos;
        EvaluateExpression(Frame, Object, Statement.Get());
        if (Frame.CodePos == Before && *Before == Token_EndOfArguments) [[unlikely]]
        {
            ReportCodeOverrun(Frame); // an end of arguments read as a statement would run forever
            break;
        }
    }
    if (Frame.CodePos < Frame.CodeEnd && !GScriptAborted)
    {
        ++Frame.CodePos; // the return marker
        Statement.ClearHeader();
        EvaluateExpression(Frame, Object, Result ? Result : Statement.Get());
    }
    if (Singular)
        Object->ObjectFlags &= ~OF_InSingularFunction;
}

// ---------------------------------------------------------------------------
// Argument binding.

namespace
{
// Binds each argument expression of a call, up to the end of the arguments,
// to the next parameter of Function in Block; OnBound sees each bound
// parameter with the first token of its expression. An argument without a
// parameter (or whose slot lies outside the block) is reported and skipped.
// Child is left at the field after the last parameter bound. False when the
// code ran out while skipping (the end of the arguments is then not read).
template <class FOnBound>
bool BindArguments(FScriptFrame& Caller, UFunction* Function, uint8_t* Block, UField*& Child, FOnBound&& OnBound)
{
    Child = Function->FirstChild;
    const int32_t BlockBytes = Function->ValueBlockSize;
    while (Caller.CodePos < Caller.CodeEnd && *Caller.CodePos != Token_EndOfArguments)
    {
        UProperty* P = NextParameter(Child);
        if (!P || !SlotFits(P, BlockBytes)) [[unlikely]]
        {
            Caller.Report(1, u"Bad argument in script code");
            if (!SkipExpression(Caller))
                return false;
            continue;
        }
        const uint8_t First = *Caller.CodePos;
        BindArgument(Caller, P, Block);
        OnBound(P, First);
    }
    return true;
}
} // namespace

void ReadScriptCallParameters(FScriptFrame& Caller, UFunction* Function, uint8_t* Locals)
{
    UField* Child = nullptr;
    if (!BindArguments(Caller, Function, Locals, Child, [](UProperty*, uint8_t) {}))
        return;
    ReadCodeByte(Caller); // the end of the arguments
}

void ReadNativeCallParameters(FScriptFrame& Caller, UFunction* Function, uint8_t* Block, uint32_t& OptionalBits)
{
    OptionalBits = 0;
    uint32_t Bit = 0x10001;
    UField* Child = nullptr;
    const bool Read = BindArguments(Caller, Function, Block, Child,
                                    [&](UProperty* P, uint8_t First)
                                    {
                                        if (P->PropFlags & PropOptional)
                                            OptionalBits |= First == Token_Nothing ? Bit : (Bit & 0xFFFF0000u);
                                        Bit = (Bit & 0x8000u) ? 0 : Bit << 1; // sixteen parameters carry bits
                                    });
    if (!Read)
        return;
    // Parameters the code does not supply count as optional and not given.
    for (UField* Field = Child; Field; Field = Field->NextField)
    {
        if (!IsPropertyObject(Field))
            continue;
        if ((static_cast<UProperty*>(Field)->PropFlags & (PropParameter | PropReturnValue)) != PropParameter)
            continue;
        OptionalBits |= Bit;
        Bit = (Bit & 0x8000u) ? 0 : Bit << 1;
    }
    ReadCodeByte(Caller); // the end of the arguments
}

uint32_t UFunction::OptionalParmBits() const
{
    uint32_t Bits = 0;
    uint32_t Bit = 0x10000;
    for (UField* Child = FirstChild; Child && Bit; Child = Child->NextField)
    {
        if (!IsPropertyObject(Child))
            break;
        const uint32_t Flags = static_cast<UProperty*>(Child)->PropFlags;
        if ((Flags & (PropParameter | PropReturnValue)) != PropParameter)
            break;
        if (Flags & PropOptional)
            Bits |= Bit;
        Bit <<= 1;
    }
    return Bits;
}

// ---------------------------------------------------------------------------
// Calls made by bytecode.

void ScriptVM::CallFunctionOrdinary(UObject* Object, FScriptFrame& Frame, void* Result, UFunction* Function)
{
    if (!Function) [[unlikely]]
    {
        // No function to run (a name that names none, or scripts switched
        // off): the arguments are passed over unevaluated.
        SkipArguments(Frame);
        ClearLastVariable();
        return;
    }
    FScriptCallGuard Guard;
    if (!Guard.Enter(&Frame, Function)) [[unlikely]]
    {
        SkipArguments(Frame);
        ClearLastVariable();
        return;
    }
    const int32_t LocalsBytes = Function->ValueBlockSize > 0 ? Function->ValueBlockSize : 0;
    MG_SCRIPT_BLOCK(Locals, LocalsBytes)
    if (!Locals) [[unlikely]]
    {
        SkipArguments(Frame);
        return;
    }
    uint32_t OptionalBits = 0;
    const bool Native = (Function->FuncFlags & FUNC_Native) != 0;
    if (Native)
        ReadNativeCallParameters(Frame, Function, Locals, OptionalBits);
    else if (!BindPreboundArguments(Frame, Function, Locals))
        ReadScriptCallParameters(Frame, Function, Locals);

    FLargeReturn Large(Frame, Function, Result);
    if (Object->InterceptFunctionCall(Function, Locals, Result)) [[unlikely]]
    {
        DestroyCallBlock(Function, Locals, LocalsBytes, 0);
        ClearLastVariable();
        return;
    }
    if (Native)
    {
        FNativeFunction Entry = Function->NativeEntry ? Function->NativeEntry : &UndefinedNative;
        Entry(Object, Locals, Result, &OptionalBits);
    }
    else
    {
        FFunctionFrame NewFrame(Function, Object, Function->Bytecode.GetData(), Function->Bytecode.Num(), Locals,
                                LocalsBytes);
        ExecuteFunctionBody(NewFrame, Object, Result);
    }
    DestroyCallBlock(Function, Locals, LocalsBytes, 0);
    ClearLastVariable();
}

void CallNativeByIndex(UObject* Context, FScriptFrame& Frame, void* Result)
{
    const int32_t Index = (int32_t(Frame.CodePos[-1]) - Token_NativeFirst) * 256 + ReadCodeByte(Frame);
    if (!CodeFits(Frame, 4)) [[unlikely]]
    {
        ReportCodeOverrun(Frame);
        return;
    }
    Frame.CodePos += 4; // the function's name, streamed with the code and not read here
    if (Index >= IteratorNativeFirst && Index <= IteratorNativeLast)
    {
        GBytecodeDispatch.Entries[Index - IteratorSlotShift](Context, Frame, Result);
        return;
    }
    UFunction* Function = GetBoundNativeFunction(Index);
    if (!Function) [[unlikely]]
    {
        // Nothing bound to the index: without its declaration the arguments
        // cannot be bound, so they are passed over and the entry is called
        // with no parameters.
        SkipArguments(Frame);
        uint32_t Bits = 0;
        GetNativeEntry(Index)(Context, nullptr, nullptr, &Bits);
        ClearLastVariable();
        return;
    }
    const int32_t BlockBytes = Function->ValueBlockSize > 0 ? Function->ValueBlockSize : 0;
    MG_SCRIPT_BLOCK(Block, BlockBytes)
    if (!Block) [[unlikely]]
    {
        SkipArguments(Frame);
        return;
    }
    uint32_t OptionalBits = 0;
    ReadNativeCallParameters(Frame, Function, Block, OptionalBits);
    FLargeReturn Large(Frame, Function, Result);
    FNativeFunction Entry = Function->NativeEntry ? Function->NativeEntry : &UndefinedNative;
    Entry(Context, Block, Result, &OptionalBits);
    DestroyCallBlock(Function, Block, BlockBytes, 0);
    ClearLastVariable();
}

// ---------------------------------------------------------------------------
// Calls made by native code.

void UObject::CallScriptFunction(UFunction* Function, void* Params, uint32_t OptionalBits)
{
    if (!ScriptsEnabled || !Function || IsBeingDestroyed())
        return;
    uint8_t* Block = static_cast<uint8_t*>(Params);
    void* ReturnAddress = Block && Function->ReturnOffset != 0xFFFF ? Block + Function->ReturnOffset : nullptr;
    if (InterceptFunctionCall(Function, Params, ReturnAddress))
        return;
    if (Function->FuncFlags & FUNC_Native)
    {
        FNativeFunction Entry = Function->NativeEntry ? Function->NativeEntry : &UndefinedNative;
        Entry(this, Params, ReturnAddress, &OptionalBits);
        return;
    }
    FScriptCallGuard Guard;
    if (!Guard.Enter(nullptr, Function))
        return;
    const int32_t LocalsBytes = Function->ValueBlockSize > 0 ? Function->ValueBlockSize : 0;
    const int32_t ParamBytes = Function->ParamBlockSize < LocalsBytes ? Function->ParamBlockSize : LocalsBytes;
    MG_SCRIPT_BLOCK(Locals, LocalsBytes)
    if (!Locals)
        return;
    if (Block && ParamBytes > 0)
        std::memcpy(Locals, Block, size_t(ParamBytes));
    // Out parameters arrive as pointers to the caller's variables.
    for (UField* Child = Function->FirstChild; Child; Child = Child->NextField)
    {
        if (!IsPropertyObject(Child))
            continue;
        UProperty* P = static_cast<UProperty*>(Child);
        if ((P->PropFlags & (PropParameter | PropOutParameter | PropReturnValue)) == (PropParameter | PropOutParameter))
            MarkPropertyModified(P);
    }
    // The return value is written into the copy of the block and goes back
    // to the caller with the parameters: the caller's block then owns
    // whatever the function left in its parameters.
    const bool HasReturn = ReturnAddress && Function->ReturnOffset < ParamBytes;
    FFunctionFrame NewFrame(Function, this, Function->Bytecode.GetData(), Function->Bytecode.Num(), Locals,
                            LocalsBytes);
    ExecuteFunctionBody(NewFrame, this, HasReturn ? Locals + Function->ReturnOffset : nullptr);
    DestroyCallBlock(Function, Locals, LocalsBytes, ParamBytes);
    if (Block && ParamBytes > 0)
        std::memcpy(Block, Locals, size_t(ParamBytes));
}

void UObject::CallNativeFunction(UFunction* Function, void* Params, uint32_t OptionalBits)
{
    if (!ScriptsEnabled || !Function || IsBeingDestroyed())
        return;
    uint8_t* Block = static_cast<uint8_t*>(Params);
    void* ReturnAddress = Block && Function->ReturnOffset != 0xFFFF ? Block + Function->ReturnOffset : nullptr;
    if (InterceptFunctionCall(Function, Params, ReturnAddress))
        return;
    FNativeFunction Entry = Function->NativeEntry ? Function->NativeEntry : &UndefinedNative;
    Entry(this, Params, ReturnAddress, &OptionalBits);
}

void UObject::CallDelegate(FName DefaultFunction, FScriptDelegate* Delegate, void* Params)
{
    if (Delegate && Delegate->Object && Delegate->Object->IsBeingDestroyed())
    {
        Delegate->Object = nullptr;
        Delegate->FunctionName = FName();
    }
    if (Delegate && Delegate->Object)
    {
        UObject* Target = Delegate->Object;
        if (UFunction* Function = FindFunctionForObject(Target, Delegate->FunctionName, false))
            Target->CallScriptFunction(Function, Params, 0);
        return;
    }
    if (UFunction* Function = FindFunctionForObject(this, DefaultFunction, false))
        CallScriptFunction(Function, Params, 0);
}

// ---------------------------------------------------------------------------
// State code and iterator bodies.

void ExecuteStateCode(UObject* Object, float DeltaSeconds, bool (*StopRequested)(UObject*))
{
    ObjectStateFrame* Frame = Object ? Object->StateFrame : nullptr;
    if (!Frame || !Frame->CodePos)
        return;
    FScriptEntry Entry;
    if (Frame->PendingLatentNative)
    {
        uint32_t Bits = 0;
        GetNativeEntry(Frame->PendingLatentNative)(Object, nullptr, &DeltaSeconds, &Bits);
    }
    int32_t StateChanges = 0;
    while (Object->StateFrame == Frame && Frame->CodePos && !Frame->PendingLatentNative && !GScriptAborted)
    {
        if (StopRequested && StopRequested(Object))
            break;
        Frame->RefreshCodeBounds();
        if (!Frame->CodePos)
            break;
        UState* Before = Frame->CurrentState;
        const uint8_t* StatementStart = Frame->CodePos;
        FUntypedScratch Statement(*Frame);
        EvaluateExpression(*Frame, Object, Statement.Get());
        if (Object->StateFrame == Frame && Frame->CodePos == StatementStart && *StatementStart == Token_EndOfArguments)
            [[unlikely]]
        {
            ReportCodeOverrun(*Frame); // an end of arguments read as a statement would run forever
            Frame->StopCode();
            break;
        }
        if (Object->StateFrame != Frame)
            break; // the object has a new state record: its code starts on the next call
        if (Frame->CurrentState != Before && ++StateChanges > 4)
            break;
        // Code that ran to its very end has nothing more to run.
        if (Frame->CodePos && Frame->CodePos >= Frame->CodeEnd)
            Frame->StopCode();
    }
    // State code stopped for running away does not start again by itself.
    if (GScriptAborted && Object->StateFrame == Frame)
        Frame->StopCode();
}

uint8_t RunIteratorBody(FScriptFrame& Frame, UObject* Context)
{
    FUntypedScratch Statement(Frame);
    for (;;)
    {
        if (GScriptAborted || Frame.CodePos >= Frame.CodeEnd)
            return 0;
        const uint8_t Byte = *Frame.CodePos;
        if (Byte == 46 || Byte == 47)
        {
            ++Frame.CodePos;
            return Byte;
        }
        Statement.ClearHeader();
        const uint8_t* Before = Frame.CodePos;
        EvaluateExpression(Frame, Context, Statement.Get());
        if (Frame.CodePos == Before && *Before == Token_EndOfArguments) [[unlikely]]
        {
            ReportCodeOverrun(Frame);
            return 0;
        }
    }
}
