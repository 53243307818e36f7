#pragma once
// The script virtual machine: a tree-walking interpreter over the bytecode of
// script functions and states. Every expression starts with a one-byte
// opcode; its handler reads its own operands and sub-expressions from the
// code and writes its value to a result address that the caller supplies.
// There is no operand stack: values live in the callers' result buffers, in
// the locals blocks of running functions and in the objects' value blocks.
//
// Bytecode keeps its stored layout: object operands are 32-bit handles
// (object-array index + 1, 0 = none), name operands 32-bit name indices.
// Values at result addresses have the sizes of the C++ types that hold them
// (an object reference is a pointer, a string an FString).
//
// Bytecode comes from package files: every read stays inside the running
// code (a read past its end stops the frame), object operands must name
// objects of the kind the opcode needs, and variables must lie inside the
// block that holds them. Runaway recursion stops the script call that caused
// it; nothing of the machine unwinds by exceptions.
//
// A by-reference parameter (an out parameter, or one of several elements)
// holds a pointer to the caller's variable in its slot of the parameter
// block; naming such a parameter names the caller's variable.
//
// Game thread only: the last-variable registers and the shared scratch
// areas are process-wide.

#include "object/objects/NativeTables.h"
#include "object/objects/StateFrame.h"

#include <cstdint>
#include <cstring>

class UProperty;

// While 0, no script function runs: CallScriptFunction and
// CallNativeFunction do nothing and the call opcodes find no function.
extern int32_t ScriptsEnabled;

// ---------------------------------------------------------------------------
// Last-variable registers: written by every opcode that names a variable and
// read by the opcode that consumes it (assignments, out-parameter binding,
// element access, modifying operators, iterators).
extern UProperty* LastVariableProperty;
extern uint8_t* LastVariableAddress;          // null when the variable could not be reached
extern UObject* LastVariableOwner;            // the object whose value block holds it; null for locals and defaults
extern uint32_t PendingArrayLengthAssignment; // bit 0: the next assignment sets the length of the array last named

inline void ClearLastVariable()
{
    LastVariableProperty = nullptr;
    LastVariableAddress = nullptr;
    LastVariableOwner = nullptr;
}

// ---------------------------------------------------------------------------
// Guards. A script call is refused (reported, and the whole script entry
// stops) when the calls nest deeper than ScriptCallDepthLimit or the native
// stack runs low; the entry that was stopped ends normally with zero values.
inline constexpr int32_t ScriptCallDepthLimit = 1000;
// Backward jumps (and jumps to labels) one script entry may take before it
// counts as a runaway loop and is stopped the same way (10,000,000).
extern int64_t GScriptLoopLimit;
int32_t GetScriptCallDepth();
// Whether the current script entry has been stopped.
bool IsScriptExecutionAborted();

// Counts one loop step (a backward jump, a jump to a label); false when the
// script entry has run away: it is then stopped and Frame's code ends.
bool CountScriptLoopStep(FScriptFrame& Frame);

// A script entry: native code that runs script code other than through a
// call (state code, tests evaluating expressions) opens one around it. The
// outermost entry (or outermost script call) starts the loop count afresh
// and ends a stop of the entry.
class FScriptEntry
{
public:
    FScriptEntry();
    ~FScriptEntry();
    FScriptEntry(const FScriptEntry&) = delete;
    FScriptEntry& operator=(const FScriptEntry&) = delete;
};

// ---------------------------------------------------------------------------
// Reading code. Each read stays inside [CodeStart, CodeEnd) of the frame; a
// read that does not fit reports "Script code overrun" once, moves CodePos
// to CodeEnd (so that every later read fails too) and gives 0.
void ReportCodeOverrun(FScriptFrame& Frame);

inline bool CodeFits(const FScriptFrame& Frame, size_t Count)
{
    return size_t(Frame.CodeEnd - Frame.CodePos) >= Count;
}
inline uint8_t ReadCodeByte(FScriptFrame& Frame)
{
    if (Frame.CodePos < Frame.CodeEnd) [[likely]]
        return *Frame.CodePos++;
    ReportCodeOverrun(Frame);
    return 0;
}
// The next byte without consuming it; 0xFF when the code ends here.
inline uint8_t PeekCodeByte(const FScriptFrame& Frame)
{
    return Frame.CodePos < Frame.CodeEnd ? *Frame.CodePos : uint8_t(0xFF);
}
template <class T>
inline T ReadCodeValue(FScriptFrame& Frame)
{
    T Value{};
    if (CodeFits(Frame, sizeof(T))) [[likely]]
    {
        std::memcpy(&Value, Frame.CodePos, sizeof(T));
        Frame.CodePos += sizeof(T);
    }
    else
    {
        ReportCodeOverrun(Frame);
    }
    return Value;
}
inline uint16_t ReadCodeWord(FScriptFrame& Frame)
{
    return ReadCodeValue<uint16_t>(Frame);
}
inline int32_t ReadCodeInt(FScriptFrame& Frame)
{
    return ReadCodeValue<int32_t>(Frame);
}
inline float ReadCodeFloat(FScriptFrame& Frame)
{
    return ReadCodeValue<float>(Frame);
}
// A name operand; an index that names nothing reads as None.
FName ReadCodeName(FScriptFrame& Frame);
// An object operand: the object of the handle, or null for 0 or a free slot.
UObject* ReadCodeObject(FScriptFrame& Frame);
// Moves CodePos to CodeStart + Offset; an offset outside the code stops the
// frame as an overrun does.
void JumpToCodeOffset(FScriptFrame& Frame, uint32_t Offset);

// ---------------------------------------------------------------------------
// Evaluation.

// Reads one opcode at CodePos and runs its handler with (Context, Frame,
// Result). Result may be null: the expression is then evaluated for its
// location only.
inline void EvaluateExpression(FScriptFrame& Frame, UObject* Context, void* Result)
{
    uint8_t* Position = Frame.CodePos;
    if (Position < Frame.CodeEnd) [[likely]]
    {
        Frame.CodePos = Position + 1;
        GBytecodeDispatch.Entries[*Position](Context, Frame, Result);
        return;
    }
    ReportCodeOverrun(Frame);
}
// Skips one expression without running it (its operands, sub-expressions
// and argument lists included). False when the code is malformed.
bool SkipExpression(FScriptFrame& Frame);
// Skips expressions up to and including the end-of-arguments byte 21.
bool SkipArguments(FScriptFrame& Frame);

// Runs the statements of Frame's code owner (a function) up to its return
// marker, then evaluates the return expression into Result.
void ExecuteFunctionBody(FScriptFrame& Frame, UObject* Object, void* Result);

// Argument binding of a call made by bytecode: reads the Args at Caller's
// CodePos into the parameter block of Function (the end-of-arguments byte
// included). A native call also fills the optional-parameter bits.
void ReadScriptCallParameters(FScriptFrame& Caller, UFunction* Function, uint8_t* Locals);
void ReadNativeCallParameters(FScriptFrame& Caller, UFunction* Function, uint8_t* Block, uint32_t& OptionalBits);

// The handler of opcodes 59..74: native index (opcode - 59) * 256 + the next byte.
void CallNativeByIndex(UObject* Context, FScriptFrame& Frame, void* Result);

// Runs the state code of Object's state frame (the body of the actors'
// RunStateCode): first the pending latent native with (Object, no block,
// address of DeltaSeconds, bits); then statement after statement while there
// is code, no latent action and StopRequested (when given) answers false;
// stops after more than 4 changes of the current state in one call.
void ExecuteStateCode(UObject* Object, float DeltaSeconds, bool (*StopRequested)(UObject*) = nullptr);

// The iterator contract: runs the loop body at CodePos statement after
// statement until the byte 46 (break) or 47 (next) and consumes it; answers
// that byte, or 0 when the code ended or the script entry was stopped.
uint8_t RunIteratorBody(FScriptFrame& Frame, UObject* Context);

// ---------------------------------------------------------------------------
// States.

// Calls the event EndState with no parameters.
void SendEndState(UObject* Object);
// The name of the current state (the class's name when the object is in no
// state); None without a state frame.
FName CurrentStateName(const UObject* Object);

// Finding a function by name for an object: its current state first (when it
// has a state frame and GlobalOnly is 0), then its class; each search walks
// the BaseField chain. Null while ScriptsEnabled is 0.
UFunction* LookupScriptFunction(const UObject* Object, FName FunctionName, int32_t GlobalOnly = 0);
