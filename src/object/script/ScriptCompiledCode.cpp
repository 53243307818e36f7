// The precompiled form of function bodies (see ScriptCompiledCode.h).
//
// A body is split into statements with the same reader that skips
// expressions; each statement is compiled or left to the ordinary handlers.
// Statements are threaded: each runs and answers the statement to go on
// with (its successor, a jump target, or the statement at the code offset
// an ordinary handler left the frame at), null at the end of the body.
//
// Expression nodes give four-byte values. Operators of the Core rows on
// ints are computed in place (only while the handler table still holds the
// Core body); locals are read at offsets checked against the locals block
// when compiling, members against the object's class block when running;
// direct calls of script functions bind their four-byte arguments from
// nodes; any other expression is evaluated by the ordinary handlers at its
// offset. Nodes do not set the last-variable registers: only the ordinary
// handlers read them, and those evaluate their own operands.

#include "object/script/ScriptCompiledCode.h"

#include "core/TaggedNew.h"
#include "object/objects/FieldHashGeneration.h"
#include "object/script/ScriptHandlers.h"
#include "object/script/ScriptInternals.h"

#include <bit>
#include <cstring>

bool GScriptCompiledCodeEnabled = true;

using namespace ScriptVM;

namespace
{
struct FIntNode;
struct FStatement;
struct FCompiledCode;

struct FRunState
{
    FScriptFrame& Frame;
    UObject* Self;
    uint8_t* Locals;
    const FCompiledCode* Compiled;
    const FIntNode* Nodes;
    void* Result;
    int32_t LoosePosition = 0; // where the loose statement runs
    // An expression run by the ordinary handlers left the code position
    // elsewhere than at its end (the code stopped or ran out).
    bool Diverted = false;
};

using FIntEval = int32_t (*)(const FIntNode& Node, FRunState& Run);

struct FIntNode
{
    FIntEval Eval = nullptr;
    int32_t A = 0;     // left operand: a constant or a local offset; an ordinary expression: its start
    int32_t B = 0;     // right operand likewise; an ordinary expression: its end
    int32_t Left = -1; // node of the left operand (when it is no leaf); a call: its plan
    int32_t Right = -1;
    const UProperty* Property = nullptr; // a member read
    // A remainder by a whole constant: the divisor's reciprocal, scaled by 2^Shift.
    uint32_t Reciprocal = 0;
    int32_t Shift = 0;
};

using FStatementRun = const FStatement* (*)(const FStatement& Statement, FRunState& Run);

struct FStatement
{
    FStatementRun Run = nullptr;
    const FStatement* Next = nullptr; // the statement at End (null: the end of the code)
    const FStatement* Jump = nullptr; // the statement at Target (null: found when running)
    int32_t Start = 0;
    int32_t End = 0;
    int32_t Target = 0;                  // jump target, or the offset of a local
    int32_t Value = -1;                  // node of the value, condition or operand
    FIntNode Expr;                       // the operator computed by the statement itself
    const UProperty* Property = nullptr; // a member target
    EIntOperator Operator = EIntOperator::None;
    int32_t Extra = -1;     // a fused return: the local it returns (-1: the node Value)
    int32_t JumpIndex = -1; // while compiling
    // While compiling: what the statement is, for fusing it with its neighbours.
    uint8_t Shape = 0;
    uint8_t LeftLeaf = 0;
    uint8_t RightLeaf = 0;
};

// Statement shapes that fuse.
constexpr uint8_t ShapeJumpUnlessOperator = 1;
constexpr uint8_t ShapeReturnValue = 2; // a compiled four-byte return (local or node)

// A direct call of a script function whose arguments are four-byte values.
struct FCallPlan
{
    UFunction* Function = nullptr;
    FName Name;                 // a call by name: the name
    int32_t ArgumentsStart = 0; // code offset of the first argument
    int32_t ArgumentsEnd = 0;   // after the end of the arguments
    int32_t FirstArgument = 0;  // in Arguments
    int32_t ArgumentCount = 0;
    // A call by name: the function the name found last, for an object of
    // that class in that state (null for none), while the field hashes stay
    // as they were.
    mutable const UClass* FoundForClass = nullptr;
    mutable const UState* FoundForState = nullptr;
    mutable uint32_t FoundGeneration = 0;
    mutable UFunction* Found = nullptr;
};

// How an argument's value is found: the common forms (a constant, a local,
// a local plus or minus a constant) are computed at the call without the
// node's indirect call.
enum class EArgumentForm : uint8_t
{
    Node,          // Node's value
    Const,         // Value
    LocalPlusConst // the local at LocalOffset, plus Value (wrapping)
};

struct FArgument
{
    int32_t Offset = 0; // in the callee's locals block
    int32_t Node = -1;
    EArgumentForm Form = EArgumentForm::Node;
    int32_t LocalOffset = 0;
    int32_t Value = 0;
};

struct FCompiledCode
{
    UStruct* Owner = nullptr;
    const uint8_t* Code = nullptr;
    int32_t Size = 0;
    int32_t LocalsSize = 0;
    TArray<int32_t> StatementAt; // per code offset: the statement starting there, or -1
    TArray<FStatement> Statements;
    TArray<FIntNode> Nodes;
    TArray<FCallPlan> Calls;
    TArray<FArgument> Arguments;
    FStatement Loose; // runs the ordinary handlers at FRunState::LoosePosition
};

// Compiled forms by ReservedWord - 1, kept for the life of the process (a
// form whose struct has gone is never reached again: a new struct starts
// with ReservedWord 0).
struct FCompiledTable
{
    constexpr FCompiledTable() = default;
    FCompiledTable(const FCompiledTable&) = delete;
    FCompiledTable& operator=(const FCompiledTable&) = delete;
    ~FCompiledTable()
    {
        for (FCompiledCode* Compiled : Entries)
            DeleteTagged(Compiled);
    }
    TArray<FCompiledCode*> Entries;
};

constinit FCompiledTable GCompiledTable;

TArray<FCompiledCode*>& CompiledTable()
{
    return GCompiledTable.Entries;
}

// The casts computed in place (cast codes of opcode 3).
constexpr uint8_t CastIntToFloat = 6;
constexpr uint8_t CastFloatToInt = 11;

// Locals blocks of compiled calls up to this size live in the call's own buffer.
constexpr int32_t SmallLocalsBytes = 64;

// The call that compiled code is making: it binds the arguments itself when
// the call reaches the machine's CallFunctionFromFrame (see BindPreboundArguments).
struct FPrebound
{
    const FScriptFrame* Frame = nullptr;
    const uint8_t* ArgumentsAt = nullptr;
    const FCallPlan* Plan = nullptr;
    FRunState* Run = nullptr;
};
const FPrebound* GPrebound = nullptr;

// ---------------------------------------------------------------------------
// Running.

const FStatement* StatementAtOffset(FRunState& Run, int32_t Offset)
{
    const FCompiledCode& Compiled = *Run.Compiled;
    if (Offset < 0 || Offset >= Compiled.Size)
        return nullptr;
    const int32_t Index = Compiled.StatementAt[Offset];
    if (Index >= 0)
        return &Compiled.Statements[Index];
    Run.LoosePosition = Offset; // entered in the middle of what was read as one statement
    return &Compiled.Loose;
}

// The statement at the code offset an ordinary evaluation left the frame at.
const FStatement* StatementAfterOrdinary(FRunState& Run)
{
    const FScriptFrame& Frame = Run.Frame;
    if (!Frame.CodePos || !Frame.CodeStart)
        return nullptr;
    return StatementAtOffset(Run, int32_t(Frame.CodePos - Frame.CodeStart));
}

const FStatement* AfterDiversion(FRunState& Run)
{
    Run.Diverted = false;
    if (GScriptAborted)
        return nullptr;
    return StatementAfterOrdinary(Run);
}

int32_t EvaluateNode(int32_t Index, FRunState& Run)
{
    const FIntNode& Node = Run.Nodes[Index];
    return Node.Eval(Node, Run);
}

int32_t EvalConst(const FIntNode& Node, FRunState&)
{
    return Node.A;
}

int32_t EvalLocal(const FIntNode& Node, FRunState& Run)
{
    int32_t Value;
    std::memcpy(&Value, Run.Locals + Node.A, 4);
    return Value;
}

int32_t EvalMember(const FIntNode& Node, FRunState& Run)
{
    const uint8_t* Address = MemberAddress(Run.Self, Node.Property);
    if (!Address)
        return 0; // out of the object's block: the zero value, as the ordinary read gives
    int32_t Value;
    std::memcpy(&Value, Address, 4);
    return Value;
}

int32_t EvalOrdinary(const FIntNode& Node, FRunState& Run)
{
    FScriptFrame& Frame = Run.Frame;
    if (!Frame.CodeStart) [[unlikely]]
    {
        Run.Diverted = true; // the code stopped earlier in the statement
        return 0;
    }
    Frame.CodePos = Frame.CodeStart + Node.A;
    int32_t Value = 0;
    EvaluateExpression(Frame, Run.Self, &Value);
    if (Frame.CodePos != Frame.CodeStart + Node.B || GScriptAborted)
        Run.Diverted = true;
    return Value;
}

[[gnu::always_inline]] inline void RunPlannedCall(UObject* Self, FScriptFrame& Caller, FRunState& CallerRun,
                                                  const FCallPlan& Plan, UFunction* Function, void* Result);

// Binds the plan's arguments from the caller's nodes into the callee's block.
[[gnu::always_inline]] inline void BindPlannedArguments(const FCallPlan& Plan, FRunState& CallerRun, uint8_t* Locals)
{
    const FArgument* Argument = CallerRun.Compiled->Arguments.GetData() + Plan.FirstArgument;
    for (const FArgument* const End = Argument + Plan.ArgumentCount; Argument != End; ++Argument)
    {
        int32_t Value;
        switch (Argument->Form)
        {
        case EArgumentForm::Const: Value = Argument->Value; break;
        case EArgumentForm::LocalPlusConst:
            std::memcpy(&Value, CallerRun.Locals + Argument->LocalOffset, 4);
            Value = WrapAdd(Value, Argument->Value);
            break;
        default: Value = EvaluateNode(Argument->Node, CallerRun); break;
        }
        std::memcpy(Locals + Argument->Offset, &Value, 4);
    }
}

// Whether a call of Function may bind the plan's argument nodes itself.
inline bool TakesPlannedArguments(const FCallPlan& Plan, const UFunction* Function)
{
    return Function && Plan.Function == Function && !(Function->FuncFlags & (FUNC_Native | FUNC_Singular));
}

// A call of Function (the plan's, or another the name found). The plan's
// script function binds its arguments from nodes straight into its block
// (what the object's CallFunctionFromFrame, which no class overrides, would
// do with the prebound arguments); any other function goes through
// CallFunctionFromFrame and reads them from the code.
int32_t CallPlanned(const FIntNode& Node, FRunState& Run, const FCallPlan& Plan, UFunction* Function)
{
    FScriptFrame& Frame = Run.Frame;
    Frame.CodePos = Frame.CodeStart + Plan.ArgumentsStart;
    int32_t Value = 0;
    if (TakesPlannedArguments(Plan, Function)) [[likely]]
        RunPlannedCall(Run.Self, Frame, Run, Plan, Function, &Value);
    else
    {
        const FPrebound Prebound{&Frame, Frame.CodePos, &Plan, &Run};
        GPrebound = &Prebound;
        Run.Self->CallFunctionFromFrame(Frame, &Value, Function);
        GPrebound = nullptr; // not taken when the call bound its arguments another way
    }
    if (Frame.CodePos != Frame.CodeStart + Node.B || GScriptAborted) [[unlikely]]
        Run.Diverted = true;
    return Value;
}

// A direct call.
int32_t EvalCall(const FIntNode& Node, FRunState& Run)
{
    if (!ScriptsEnabled || !Run.Frame.CodeStart || !Run.Self) [[unlikely]]
        return EvalOrdinary(Node, Run);
    const FCallPlan& Plan = Run.Compiled->Calls[Node.Left];
    return CallPlanned(Node, Run, Plan, Plan.Function);
}

// A call by name: the function is found on the object (its state, then its
// class) at every call, as the ordinary handler does; the plan was made for
// the function the name gave in the code's own class.
int32_t EvalCallByName(const FIntNode& Node, FRunState& Run)
{
    if (!ScriptsEnabled || !Run.Frame.CodeStart || !Run.Self) [[unlikely]]
        return EvalOrdinary(Node, Run);
    const FCallPlan& Plan = Run.Compiled->Calls[Node.Left];
    UObject* Self = Run.Self;
    const UState* State = Self->StateFrame ? Self->StateFrame->CurrentState : nullptr;
    if (Plan.FoundForClass != Self->Class || Plan.FoundForState != State ||
        Plan.FoundGeneration != GFieldHashGeneration || !Plan.FoundForClass) [[unlikely]]
    {
        Plan.Found = FindFunctionForObject(Self, Plan.Name, false);
        Plan.FoundForClass = Self->Class;
        Plan.FoundForState = State;
        Plan.FoundGeneration = GFieldHashGeneration;
    }
    return CallPlanned(Node, Run, Plan, Plan.Found);
}

struct FLeafConst
{
    static int32_t Get(int32_t Value, int32_t, FRunState&) { return Value; }
};
struct FLeafLocal
{
    static int32_t Get(int32_t Offset, int32_t, FRunState& Run)
    {
        int32_t Value;
        std::memcpy(&Value, Run.Locals + Offset, 4);
        return Value;
    }
};
struct FLeafNode
{
    static int32_t Get(int32_t, int32_t Index, FRunState& Run)
    {
        // Calls are the usual operand nodes: taken without the indirect call.
        const FIntNode& Node = Run.Nodes[Index];
        if (Node.Eval == &EvalCall)
            return EvalCall(Node, Run);
        return Node.Eval(Node, Run);
    }
};

template <EIntOperator Op, class TLeft, class TRight>
int32_t Compute(const FIntNode& Node, FRunState& Run)
{
    const int32_t A = TLeft::Get(Node.A, Node.Left, Run);
    if constexpr (IsUnaryIntOperator(Op))
        return ApplyIntOperator(Op, A, 0);
    else
        return ApplyIntOperator(Op, A, TRight::Get(Node.B, Node.Right, Run));
}

template <EIntOperator Op, class TLeft, class TRight>
int32_t EvalOperator(const FIntNode& Node, FRunState& Run)
{
    return Compute<Op, TLeft, TRight>(Node, Run);
}

// Float operators on the bits of their operands (see ApplyFloatOperator).
template <EFloatOperator Op, class TLeft, class TRight>
int32_t EvalFloatOperator(const FIntNode& Node, FRunState& Run)
{
    const int32_t A = TLeft::Get(Node.A, Node.Left, Run);
    if constexpr (Op == EFloatOperator::Negate)
        return ApplyFloatOperator(Op, A, 0);
    else
        return ApplyFloatOperator(Op, A, TRight::Get(Node.B, Node.Right, Run));
}

// The int-to-float and float-to-int casts.
template <class TLeaf>
int32_t EvalIntToFloat(const FIntNode& Node, FRunState& Run)
{
    return std::bit_cast<int32_t>(float(TLeaf::Get(Node.A, Node.Left, Run)));
}
template <class TLeaf>
int32_t EvalFloatToInt(const FIntNode& Node, FRunState& Run)
{
    return TruncateFloat(std::bit_cast<float>(TLeaf::Get(Node.A, Node.Left, Run)));
}

// For a divisor D (1 <= D < 2^24) with L = floor(log2 D): Shift = 25 + L and
// Reciprocal = floor(2^Shift / D) + 1, below 2^25 + 2. For A < 2^24,
// A * Reciprocal / 2^Shift exceeds A / D by less than 2^(24 - Shift) =
// 2^-(L + 1) < 1/D, while A / D sits at least 1/D below the next whole
// number: the floor is the quotient, and the product stays below 2^50.
void RemainderReciprocal(int32_t Divisor, FIntNode& Node)
{
    const uint64_t D = uint64_t(Divisor < 0 ? -int64_t(Divisor) : int64_t(Divisor));
    Node.Shift = 25 + (63 - std::countl_zero(D));
    Node.Reciprocal = uint32_t((uint64_t(1) << Node.Shift) / D + 1);
}

// int(float(local) % constant) with a whole constant (in B, not zero, below
// 2^24) of a local int (at A): the integer remainder while the local's
// value is exact as a float, which is the same value.
int32_t EvalWholeRemainderOfLocal(const FIntNode& Node, FRunState& Run)
{
    int32_t Value;
    std::memcpy(&Value, Run.Locals + Node.A, 4);
    if (Value > -16777216 && Value < 16777216) [[likely]]
    {
        // The quotient of the magnitudes by a multiply (see RemainderReciprocal):
        // the remainder takes the dividend's sign, as % does.
        const uint64_t Magnitude = uint64_t(Value < 0 ? -int64_t(Value) : int64_t(Value));
        const uint64_t Divisor = uint64_t(Node.B < 0 ? -int64_t(Node.B) : int64_t(Node.B));
        const uint64_t Quotient = (Magnitude * Node.Reciprocal) >> Node.Shift;
        const int32_t Rest = int32_t(Magnitude - Quotient * Divisor);
        return Value < 0 ? -Rest : Rest;
    }
    return TruncateFloat(FloatRemainder(float(Value), float(Node.B)));
}

// && (Decides 0) and || (Decides 1): the right operand runs only when the
// left one does not decide.
template <int32_t Decides>
int32_t EvalShortCircuit(const FIntNode& Node, FRunState& Run)
{
    if ((EvaluateNode(Node.Left, Run) != 0) == (Decides != 0))
        return Decides;
    return EvaluateNode(Node.Right, Run) != 0;
}

// --- Statements ------------------------------------------------------------------

const FStatement* RunOrdinaryAt(FRunState& Run, int32_t Position)
{
    FScriptFrame& Frame = Run.Frame;
    if (!Frame.CodeStart) [[unlikely]]
        return nullptr;
    uint8_t* At = Frame.CodeStart + Position;
    Frame.CodePos = At;
    FUntypedScratch Scratch(Frame);
    EvaluateExpression(Frame, Run.Self, Scratch.Get());
    if (Frame.CodePos == At && *At == Token_EndOfArguments)
    {
        ReportCodeOverrun(Frame); // an end of arguments read as a statement would run forever
        return nullptr;
    }
    if (GScriptAborted)
        return nullptr;
    return StatementAfterOrdinary(Run);
}

const FStatement* RunOrdinary(const FStatement& Statement, FRunState& Run)
{
    return RunOrdinaryAt(Run, Statement.Start);
}

void ReturnOrdinaryAt(FRunState& Run, int32_t Position)
{
    FScriptFrame& Frame = Run.Frame;
    if (!Frame.CodeStart)
        return;
    Frame.CodePos = Frame.CodeStart + Position + 1;
    FUntypedScratch Scratch(Frame);
    EvaluateExpression(Frame, Run.Self, Run.Result ? Run.Result : Scratch.Get());
}

const FStatement* RunReturnOrdinary(const FStatement& Statement, FRunState& Run)
{
    ReturnOrdinaryAt(Run, Statement.Start);
    return nullptr;
}

const FStatement* RunReturnNothing(const FStatement&, FRunState&)
{
    return nullptr;
}

const FStatement* RunReturnInt(const FStatement& Statement, FRunState& Run)
{
    const int32_t Value = EvaluateNode(Statement.Value, Run);
    if (Run.Result && !Run.Diverted)
        std::memcpy(Run.Result, &Value, 4);
    return nullptr;
}

const FStatement* RunReturnLocal(const FStatement& Statement, FRunState& Run)
{
    if (Run.Result)
        std::memcpy(Run.Result, Run.Locals + Statement.Target, 4);
    return nullptr;
}

const FStatement* RunLoose(const FStatement&, FRunState& Run)
{
    const int32_t Position = Run.LoosePosition;
    if (Run.Compiled->Code[Position] == Token_Return)
    {
        ReturnOrdinaryAt(Run, Position);
        return nullptr;
    }
    return RunOrdinaryAt(Run, Position);
}

inline __attribute__((always_inline)) const FStatement* JumpTo(const FStatement& Statement, FRunState& Run)
{
    if (Statement.Target <= Statement.Start && ++GScriptLoopSteps > GScriptLoopLimit) [[unlikely]]
    {
        --GScriptLoopSteps;
        FScriptFrame& Frame = Run.Frame;
        Frame.CodePos = Frame.CodeStart + Statement.Start;
        if (!CountLoopStep(Frame))
            return nullptr;
    }
    return Statement.Jump ? Statement.Jump : StatementAtOffset(Run, Statement.Target);
}

const FStatement* RunJump(const FStatement& Statement, FRunState& Run)
{
    return JumpTo(Statement, Run);
}

const FStatement* RunJumpUnless(const FStatement& Statement, FRunState& Run)
{
    const int32_t Condition = EvaluateNode(Statement.Value, Run);
    if (Run.Diverted) [[unlikely]]
        return AfterDiversion(Run);
    return Condition ? Statement.Next : JumpTo(Statement, Run);
}

template <EIntOperator Op, class TLeft, class TRight>
const FStatement* RunJumpUnlessOperator(const FStatement& Statement, FRunState& Run)
{
    const int32_t Condition = Compute<Op, TLeft, TRight>(Statement.Expr, Run);
    if (Run.Diverted) [[unlikely]]
        return AfterDiversion(Run);
    return Condition ? Statement.Next : JumpTo(Statement, Run);
}

const FStatement* RunAssignLocal(const FStatement& Statement, FRunState& Run)
{
    const int32_t Value = EvaluateNode(Statement.Value, Run);
    if (Run.Diverted) [[unlikely]]
        return AfterDiversion(Run);
    std::memcpy(Run.Locals + Statement.Target, &Value, 4);
    return Statement.Next;
}

template <EIntOperator Op, class TLeft, class TRight>
const FStatement* RunAssignLocalOperator(const FStatement& Statement, FRunState& Run)
{
    const int32_t Value = Compute<Op, TLeft, TRight>(Statement.Expr, Run);
    if (Run.Diverted) [[unlikely]]
        return AfterDiversion(Run);
    std::memcpy(Run.Locals + Statement.Target, &Value, 4);
    return Statement.Next;
}

const FStatement* RunAssignMember(const FStatement& Statement, FRunState& Run)
{
    uint8_t* Address = MemberAddress(Run.Self, Statement.Property);
    if (!Address) [[unlikely]]
        return RunOrdinary(Statement, Run); // reported and discarded the ordinary way
    Run.Self->MarkPropertyModified(const_cast<UProperty*>(Statement.Property));
    const int32_t Value = EvaluateNode(Statement.Value, Run);
    if (Run.Diverted) [[unlikely]]
        return AfterDiversion(Run);
    std::memcpy(Address, &Value, 4);
    return Statement.Next;
}

// var op= value as a statement (the variable is read before the value).
const FStatement* Modify(const FStatement& Statement, FRunState& Run, uint8_t* Address)
{
    int32_t Old;
    std::memcpy(&Old, Address, 4);
    const int32_t Operand = EvaluateNode(Statement.Value, Run);
    if (Run.Diverted) [[unlikely]]
        return AfterDiversion(Run);
    const int32_t New = ApplyIntOperator(Statement.Operator, Old, Operand);
    std::memcpy(Address, &New, 4);
    return Statement.Next;
}

const FStatement* RunModifyLocal(const FStatement& Statement, FRunState& Run)
{
    return Modify(Statement, Run, Run.Locals + Statement.Target);
}

const FStatement* RunModifyMember(const FStatement& Statement, FRunState& Run)
{
    uint8_t* Address = MemberAddress(Run.Self, Statement.Property);
    if (!Address) [[unlikely]]
        return RunOrdinary(Statement, Run);
    Run.Self->MarkPropertyModified(const_cast<UProperty*>(Statement.Property));
    return Modify(Statement, Run, Address);
}

// ++var, var++, --var, var-- as statements.
// Adds Delta to the local at Offset (wrapping as script ints do).
inline void AddToLocal(FRunState& Run, int32_t Offset, int32_t Delta)
{
    uint8_t* Address = Run.Locals + Offset;
    int32_t Value;
    std::memcpy(&Value, Address, 4);
    Value = WrapAdd(Value, Delta);
    std::memcpy(Address, &Value, 4);
}

template <int32_t Delta>
const FStatement* RunStepLocal(const FStatement& Statement, FRunState& Run)
{
    AddToLocal(Run, Statement.Target, Delta);
    return Statement.Next;
}

// var = var + constant as a statement (the constant in Expr.B).
const FStatement* RunAddLocal(const FStatement& Statement, FRunState& Run)
{
    AddToLocal(Run, Statement.Target, Statement.Expr.B);
    return Statement.Next;
}

// The return part of a fused return.
inline __attribute__((always_inline)) const FStatement* ReturnFused(const FStatement& Statement, FRunState& Run)
{
    if (Statement.Extra >= 0)
    {
        if (Run.Result)
            std::memcpy(Run.Result, Run.Locals + Statement.Extra, 4);
        return nullptr;
    }
    const int32_t Value = EvaluateNode(Statement.Value, Run);
    if (Run.Result && !Run.Diverted)
        std::memcpy(Run.Result, &Value, 4);
    return nullptr;
}

// "if (condition) return value;": the condition's jump leads past the return.
template <EIntOperator Op, class TLeft, class TRight>
const FStatement* RunReturnUnlessOperator(const FStatement& Statement, FRunState& Run)
{
    const int32_t Condition = Compute<Op, TLeft, TRight>(Statement.Expr, Run);
    if (Run.Diverted) [[unlikely]]
        return AfterDiversion(Run);
    return Condition ? ReturnFused(Statement, Run) : JumpTo(Statement, Run);
}

// "return a op b;"
template <EIntOperator Op, class TLeft, class TRight>
const FStatement* RunReturnOperator(const FStatement& Statement, FRunState& Run)
{
    const int32_t Value = Compute<Op, TLeft, TRight>(Statement.Expr, Run);
    if (Run.Result && !Run.Diverted)
        std::memcpy(Run.Result, &Value, 4);
    return nullptr;
}

// ++var and the like followed by a jump (the end of a loop body).
template <int32_t Delta>
const FStatement* RunStepLocalThenJump(const FStatement& Statement, FRunState& Run)
{
    AddToLocal(Run, Statement.Value, Delta);
    return JumpTo(Statement, Run);
}

// var = var + constant followed by a jump (the local's offset in Value).
const FStatement* RunAddLocalThenJump(const FStatement& Statement, FRunState& Run)
{
    AddToLocal(Run, Statement.Value, Statement.Expr.B);
    return JumpTo(Statement, Run);
}

// --- Choosing the instantiations --------------------------------------------

enum class ELeaf : uint8_t
{
    Const,
    Local,
    Node,
};

// Calls Pick.template operator()<Op>() with the operator as a constant.
template <class TPick>
auto WithOperator(EIntOperator Op, TPick&& Pick)
{
    switch (Op)
    {
    case EIntOperator::Add: return Pick.template operator()<EIntOperator::Add>();
    case EIntOperator::Subtract: return Pick.template operator()<EIntOperator::Subtract>();
    case EIntOperator::Multiply: return Pick.template operator()<EIntOperator::Multiply>();
    case EIntOperator::Divide: return Pick.template operator()<EIntOperator::Divide>();
    case EIntOperator::And: return Pick.template operator()<EIntOperator::And>();
    case EIntOperator::Or: return Pick.template operator()<EIntOperator::Or>();
    case EIntOperator::Xor: return Pick.template operator()<EIntOperator::Xor>();
    case EIntOperator::ShiftLeft: return Pick.template operator()<EIntOperator::ShiftLeft>();
    case EIntOperator::ShiftRight: return Pick.template operator()<EIntOperator::ShiftRight>();
    case EIntOperator::Less: return Pick.template operator()<EIntOperator::Less>();
    case EIntOperator::Greater: return Pick.template operator()<EIntOperator::Greater>();
    case EIntOperator::LessEqual: return Pick.template operator()<EIntOperator::LessEqual>();
    case EIntOperator::GreaterEqual: return Pick.template operator()<EIntOperator::GreaterEqual>();
    case EIntOperator::Equal: return Pick.template operator()<EIntOperator::Equal>();
    case EIntOperator::NotEqual: return Pick.template operator()<EIntOperator::NotEqual>();
    case EIntOperator::Negate: return Pick.template operator()<EIntOperator::Negate>();
    case EIntOperator::Complement: return Pick.template operator()<EIntOperator::Complement>();
    default: return Pick.template operator()<EIntOperator::Not>();
    }
}

// The instantiation of Template<Op, left leaf, right leaf> for the leaves.
template <template <EIntOperator, class, class> class TFunction, EIntOperator Op>
auto WithLeaves(ELeaf Left, ELeaf Right)
{
    using TPointer = decltype(&TFunction<Op, FLeafConst, FLeafConst>::Run);
    auto PickRight = [Right]<class TLeft>() -> TPointer
    {
        switch (Right)
        {
        case ELeaf::Const: return &TFunction<Op, TLeft, FLeafConst>::Run;
        case ELeaf::Local: return &TFunction<Op, TLeft, FLeafLocal>::Run;
        default: return &TFunction<Op, TLeft, FLeafNode>::Run;
        }
    };
    switch (Left)
    {
    case ELeaf::Const: return PickRight.template operator()<FLeafConst>();
    case ELeaf::Local: return PickRight.template operator()<FLeafLocal>();
    default: return PickRight.template operator()<FLeafNode>();
    }
}

template <EIntOperator Op, class TLeft, class TRight>
struct FOperatorNode
{
    static int32_t Run(const FIntNode& Node, FRunState& State) { return EvalOperator<Op, TLeft, TRight>(Node, State); }
};
template <EIntOperator Op, class TLeft, class TRight>
struct FJumpUnlessStatement
{
    static const FStatement* Run(const FStatement& Statement, FRunState& State)
    {
        return RunJumpUnlessOperator<Op, TLeft, TRight>(Statement, State);
    }
};
template <EIntOperator Op, class TLeft, class TRight>
struct FReturnUnlessStatement
{
    static const FStatement* Run(const FStatement& Statement, FRunState& State)
    {
        return RunReturnUnlessOperator<Op, TLeft, TRight>(Statement, State);
    }
};
template <EIntOperator Op, class TLeft, class TRight>
struct FReturnOperatorStatement
{
    static const FStatement* Run(const FStatement& Statement, FRunState& State)
    {
        return RunReturnOperator<Op, TLeft, TRight>(Statement, State);
    }
};
template <EIntOperator Op, class TLeft, class TRight>
struct FAssignStatement
{
    static const FStatement* Run(const FStatement& Statement, FRunState& State)
    {
        return RunAssignLocalOperator<Op, TLeft, TRight>(Statement, State);
    }
};

template <template <EIntOperator, class, class> class TFunction>
auto Instantiate(EIntOperator Op, ELeaf Left, ELeaf Right)
{
    return WithOperator(Op, [Left, Right]<EIntOperator Kind>() { return WithLeaves<TFunction, Kind>(Left, Right); });
}

// Calls Pick.template operator()<TLeaf>() with the leaf's reader as a type.
template <class TPick>
auto WithLeaf(ELeaf Leaf, TPick&& Pick)
{
    switch (Leaf)
    {
    case ELeaf::Const: return Pick.template operator()<FLeafConst>();
    case ELeaf::Local: return Pick.template operator()<FLeafLocal>();
    default: return Pick.template operator()<FLeafNode>();
    }
}

// Calls Pick.template operator()<Op>() with the float operator as a constant.
template <class TPick>
auto WithFloatOperator(EFloatOperator Op, TPick&& Pick)
{
    switch (Op)
    {
    case EFloatOperator::Add: return Pick.template operator()<EFloatOperator::Add>();
    case EFloatOperator::Subtract: return Pick.template operator()<EFloatOperator::Subtract>();
    case EFloatOperator::Multiply: return Pick.template operator()<EFloatOperator::Multiply>();
    case EFloatOperator::Divide: return Pick.template operator()<EFloatOperator::Divide>();
    case EFloatOperator::Remainder: return Pick.template operator()<EFloatOperator::Remainder>();
    case EFloatOperator::Less: return Pick.template operator()<EFloatOperator::Less>();
    case EFloatOperator::Greater: return Pick.template operator()<EFloatOperator::Greater>();
    case EFloatOperator::LessEqual: return Pick.template operator()<EFloatOperator::LessEqual>();
    case EFloatOperator::GreaterEqual: return Pick.template operator()<EFloatOperator::GreaterEqual>();
    case EFloatOperator::Equal: return Pick.template operator()<EFloatOperator::Equal>();
    case EFloatOperator::NotEqual: return Pick.template operator()<EFloatOperator::NotEqual>();
    default: return Pick.template operator()<EFloatOperator::Negate>();
    }
}

// The instantiation of TFunction<Op, left leaf, right leaf>::Run for a float operator.
template <template <EFloatOperator, class, class> class TFunction>
auto InstantiateFloat(EFloatOperator Op, ELeaf Left, ELeaf Right)
{
    using TPointer = decltype(&TFunction<EFloatOperator::Add, FLeafConst, FLeafConst>::Run);
    return WithFloatOperator(Op,
                             [Left, Right]<EFloatOperator Kind>()
                             {
                                 return WithLeaf(Left,
                                                 [Right]<class TLeft>() {
                                                     return WithLeaf(Right,
                                                                     []<class TRight>() -> TPointer
                                                                     { return &TFunction<Kind, TLeft, TRight>::Run; });
                                                 });
                             });
}

template <EFloatOperator Op, class TLeft, class TRight>
struct FFloatOperatorNode
{
    static int32_t Run(const FIntNode& Node, FRunState& State)
    {
        return EvalFloatOperator<Op, TLeft, TRight>(Node, State);
    }
};
template <EFloatOperator Op, class TLeft, class TRight>
struct FFloatAssignStatement
{
    // local = a op b
    static const FStatement* Run(const FStatement& Statement, FRunState& State)
    {
        const int32_t Value = EvalFloatOperator<Op, TLeft, TRight>(Statement.Expr, State);
        if (State.Diverted) [[unlikely]]
            return AfterDiversion(State);
        std::memcpy(State.Locals + Statement.Target, &Value, 4);
        return Statement.Next;
    }
};

FIntEval FloatOperatorEval(EFloatOperator Op, ELeaf Left, ELeaf Right)
{
    return InstantiateFloat<FFloatOperatorNode>(Op, Left, Right);
}

// ---------------------------------------------------------------------------
// Compiling.

// A frame over the code that reports nothing (for skipping expressions).
class FScanFrame final : public FScriptFrame
{
public:
    FScanFrame(UStruct* Owner, uint8_t* Code, int32_t Size) : FScriptFrame(Owner, nullptr, Code, Size, nullptr, 0) {}
    ~FScanFrame() = default;
    void Report(int32_t, const char16_t*) override {}
};

// A compiled operand: a leaf (constant or local) or a node.
struct FOperand
{
    bool Valid = false;
    ELeaf Kind = ELeaf::Const;
    int32_t Value = 0; // constant or local offset
    int32_t Node = -1;
};

class FCompiler
{
    struct FOperatorInfo
    {
        int32_t Node;
        EIntOperator Kind;
        ELeaf Left;
        ELeaf Right;
    };
    struct FFloatOperatorInfo
    {
        int32_t Node;
        EFloatOperator Kind;
        ELeaf Left;
        ELeaf Right;
    };

public:
    FCompiler(FCompiledCode& InCode, UStruct* InOwner)
        : Compiled(InCode), Owner(InOwner), Code(InOwner->Bytecode.GetData()), Size(InOwner->Bytecode.Num()),
          Scan(InOwner, InOwner->Bytecode.GetData(), InOwner->Bytecode.Num())
    {
    }

    void Run()
    {
        Compiled.StatementAt.AddUninitialized(Size);
        for (int32_t I = 0; I < Size; ++I)
            Compiled.StatementAt[I] = -1;
        int32_t Position = 0;
        while (Position < Size)
        {
            // The default case marker (23 and the word 0xFFFF) has no value.
            const bool DefaultCase =
                Code[Position] == Token_Case && Fits(Position, 3) && ReadWord(Position + 1) == DefaultCaseWord;
            const int32_t End = DefaultCase ? Position + 3 : SkipFrom(Position);
            if (End < 0)
            {
                AddStatement(Ordinary(Position, Size)); // malformed: left to the ordinary handlers
                break;
            }
            AddStatement(CompileStatement(Position, End));
            Position = End;
        }
        // "if (condition) return value;" in one statement (the return stays
        // for code that jumps to it).
        for (int32_t I = 0; I + 1 < Compiled.Statements.Num(); ++I)
        {
            FStatement& Condition = Compiled.Statements[I];
            const FStatement& Return = Compiled.Statements[I + 1];
            if (Condition.Shape != ShapeJumpUnlessOperator || Return.Shape != ShapeReturnValue ||
                Condition.Target != Return.End)
                continue;
            Condition.Run = Instantiate<FReturnUnlessStatement>(Condition.Operator, ELeaf(Condition.LeftLeaf),
                                                                ELeaf(Condition.RightLeaf));
            Condition.Value = Return.Value;
            Condition.Extra = Return.Extra;
        }
        // A step of a local followed by a plain jump does both.
        for (int32_t I = 0; I + 1 < Compiled.Statements.Num(); ++I)
        {
            FStatement& Step = Compiled.Statements[I];
            const FStatement& Jump = Compiled.Statements[I + 1];
            if ((Step.Run != &RunStepLocal<1> && Step.Run != &RunStepLocal<-1> && Step.Run != &RunAddLocal) ||
                Jump.Run != &RunJump)
                continue;
            Step.Run = Step.Run == &RunAddLocal       ? &RunAddLocalThenJump
                       : Step.Run == &RunStepLocal<1> ? &RunStepLocalThenJump<1>
                                                      : &RunStepLocalThenJump<-1>;
            Step.Value = Step.Target; // the local's offset
            Step.Target = Jump.Target;
            Step.Start = Jump.Start; // a backward jump counts as one loop step
            Step.End = Jump.End;
            Step.JumpIndex = 0;
        }
        // Successors and jump targets (the table no longer grows).
        FStatement* Statements = Compiled.Statements.GetData();
        for (int32_t I = 0; I < Compiled.Statements.Num(); ++I)
        {
            FStatement& Statement = Statements[I];
            Statement.Next = Statement.End < Size && Compiled.StatementAt[Statement.End] >= 0
                                 ? &Statements[Compiled.StatementAt[Statement.End]]
                                 : nullptr;
            if (Statement.JumpIndex >= 0 && Statement.Target < Size && Compiled.StatementAt[Statement.Target] >= 0)
                Statement.Jump = &Statements[Compiled.StatementAt[Statement.Target]];
        }
        Compiled.Loose.Run = &RunLoose;
    }

private:
    // How deep calls and operators are fused into compiled nodes; deeper ones run as ordinary code.
    static constexpr int32_t MaxFusedDepth = 64;

    // The end of the expression at Position, or -1.
    int32_t SkipFrom(int32_t Position)
    {
        Scan.CodePos = Scan.CodeStart + Position;
        if (!SkipExpression(Scan) || !Scan.CodePos || Scan.CodePos > Scan.CodeEnd)
            return -1;
        return int32_t(Scan.CodePos - Scan.CodeStart);
    }
    bool Fits(int32_t Position, int32_t Count) const { return Position >= 0 && Position + Count <= Size; }
    int32_t ReadInt(int32_t Position) const
    {
        int32_t Value;
        std::memcpy(&Value, Code + Position, 4);
        return Value;
    }
    uint16_t ReadWord(int32_t Position) const
    {
        uint16_t Value;
        std::memcpy(&Value, Code + Position, 2);
        return Value;
    }

    void AddStatement(const FStatement& Statement)
    {
        Compiled.StatementAt[Statement.Start] = Compiled.Statements.Num();
        Compiled.Statements.AddItem(Statement);
    }
    static FStatement Ordinary(int32_t Start, int32_t End)
    {
        FStatement Statement;
        Statement.Run = &RunOrdinary;
        Statement.Start = Start;
        Statement.End = End;
        return Statement;
    }
    int32_t AddNode(const FIntNode& Node) { return Compiled.Nodes.AddItem(Node); }
    // A node for an operand (leaves get one of their own).
    int32_t NodeOf(const FOperand& Operand)
    {
        if (Operand.Kind == ELeaf::Node)
            return Operand.Node;
        FIntNode Node;
        Node.Eval = Operand.Kind == ELeaf::Const ? &EvalConst : &EvalLocal;
        Node.A = Operand.Value;
        return AddNode(Node);
    }
    // The argument bound at Offset of a callee's block from Operand, in the
    // cheapest form that computes the same value.
    FArgument PlanArgument(int32_t Offset, const FOperand& Operand)
    {
        FArgument Argument;
        Argument.Offset = Offset;
        Argument.Node = NodeOf(Operand);
        EIntOperator Kind;
        ELeaf Left;
        ELeaf Right;
        if (Operand.Kind == ELeaf::Const)
        {
            Argument.Form = EArgumentForm::Const;
            Argument.Value = Operand.Value;
        }
        else if (Operand.Kind == ELeaf::Local)
        {
            Argument.Form = EArgumentForm::LocalPlusConst;
            Argument.LocalOffset = Operand.Value;
        }
        else if (const FIntNode* Fused = OperatorNode(Operand, Kind, Left, Right);
                 Fused && Left == ELeaf::Local && Right == ELeaf::Const &&
                 (Kind == EIntOperator::Add || Kind == EIntOperator::Subtract))
        {
            Argument.Form = EArgumentForm::LocalPlusConst;
            Argument.LocalOffset = Fused->A;
            Argument.Value = Kind == EIntOperator::Add ? Fused->B : WrapSubtract(0, Fused->B);
        }
        return Argument;
    }
    // The operator node a compiled operand stands for (for fusing it into a
    // statement); null when it is no operator.
    const FIntNode* OperatorNode(const FOperand& Operand, EIntOperator& Kind, ELeaf& Left, ELeaf& Right) const
    {
        if (Operand.Kind != ELeaf::Node)
            return nullptr;
        const int32_t Index = Operand.Node;
        for (const FOperatorInfo& Info : Operators)
            if (Info.Node == Index)
            {
                Kind = Info.Kind;
                Left = Info.Left;
                Right = Info.Right;
                return &Compiled.Nodes[Index];
            }
        return nullptr;
    }

    // A plain four-byte variable at Position (opcode 0, 40 or 1): a local
    // offset or a member property.
    bool Variable(int32_t Position, bool& Member, int32_t& Offset, const UProperty*& Property) const
    {
        if (!Fits(Position, 5))
            return false;
        const uint8_t Opcode = Code[Position];
        if (Opcode != Token_Local && Opcode != Token_Instance && Opcode != Token_LocalAlt)
            return false;
        UObject* Object = ResolveHandle(uint32_t(ReadInt(Position + 1)));
        if (!IsPropertyObject(Object))
            return false;
        UProperty* Found = static_cast<UProperty*>(Object);
        if (Found->ElementBytes != 4 || Found->ElementCount != 1 || !HasPlainCopy(Found))
            return false;
        Member = Opcode == Token_Instance;
        Property = Found;
        Offset = Found->ValueOffset;
        if (Member)
            return Offset >= 0;
        return !IsByReference(Found) && Offset >= 0 && int64_t(Offset) + 4 <= Compiled.LocalsSize;
    }

    FOperand OrdinaryOperand(int32_t Position, int32_t& End)
    {
        const int32_t OrdinaryEnd = SkipFrom(Position);
        if (OrdinaryEnd < 0)
            return FOperand{};
        FIntNode Node;
        Node.Eval = &EvalOrdinary;
        Node.A = Position;
        Node.B = OrdinaryEnd;
        End = OrdinaryEnd;
        FOperand Result;
        Result.Valid = true;
        Result.Kind = ELeaf::Node;
        Result.Node = AddNode(Node);
        return Result;
    }

    // The four-byte expression at Position. Ordinary expressions become
    // nodes that run the ordinary handlers when AllowOrdinary is set.
    FOperand CompileInt(int32_t Position, int32_t& End, bool AllowOrdinary, int32_t Depth = 0)
    {
        FOperand Result;
        if (!Fits(Position, 1))
            return Result;
        Result.Valid = true;
        switch (Code[Position])
        {
        case Token_Int:
            if (!Fits(Position, 5))
                break;
            Result.Value = ReadInt(Position + 1);
            End = Position + 5;
            return Result;
        case Token_IntZero:
        case Token_False:
            Result.Value = 0;
            End = Position + 1;
            return Result;
        case Token_IntOne:
        case Token_True:
            Result.Value = 1;
            End = Position + 1;
            return Result;
        case Token_IntByte:
            if (!Fits(Position, 2))
                break;
            Result.Value = Code[Position + 1];
            End = Position + 2;
            return Result;
        case Token_Float: // its bits
            if (!Fits(Position, 5))
                break;
            Result.Value = ReadInt(Position + 1);
            End = Position + 5;
            return Result;
        case Token_Cast:
        {
            if (!Fits(Position, 2) || Depth > MaxFusedDepth)
                break;
            const uint8_t Cast = Code[Position + 1];
            if ((Cast != CastIntToFloat && Cast != CastFloatToInt) || !IsCoreCast(Cast))
                break;
            const FOperand Operand = CompileInt(Position + 2, End, true, Depth + 1);
            if (!Operand.Valid)
                break;
            FIntNode Node;
            Node.Eval = WithLeaf(Operand.Kind,
                                 [Cast]<class TLeaf>() -> FIntEval
                                 { return Cast == CastIntToFloat ? &EvalIntToFloat<TLeaf> : &EvalFloatToInt<TLeaf>; });
            Node.A = Operand.Value;
            Node.Left = Operand.Node;
            if (Cast == CastFloatToInt && Operand.Kind == ELeaf::Node)
                WholeRemainderOfLocal(Compiled.Nodes[Operand.Node], Node);
            Result.Kind = ELeaf::Node;
            Result.Node = AddNode(Node);
            return Result;
        }
        case Token_Local:
        case Token_Instance:
        case Token_LocalAlt:
        {
            bool Member = false;
            int32_t Offset = 0;
            const UProperty* Property = nullptr;
            if (!Variable(Position, Member, Offset, Property))
                break;
            End = Position + 5;
            if (!Member)
            {
                Result.Kind = ELeaf::Local;
                Result.Value = Offset;
                return Result;
            }
            FIntNode Node;
            Node.Eval = &EvalMember;
            Node.Property = Property;
            Result.Kind = ELeaf::Node;
            Result.Node = AddNode(Node);
            return Result;
        }
        case Token_CallDirect:
        case Token_CallByName:
        {
            if (Depth > MaxFusedDepth)
                break;
            const FOperand Call = CompileCall(Position, End, Depth);
            if (Call.Valid)
                return Call;
            break;
        }
        case Token_Operator:
        {
            if (!Fits(Position, 2) || Depth > MaxFusedDepth)
                break;
            const uint8_t Number = Code[Position + 1];
            if (!IsCoreOperator(Number))
                break;
            if (Number == Operator_AndAnd_BoolBool || Number == Operator_OrOr_BoolBool)
            {
                const FOperand Short = CompileShortCircuit(Position, End, Number == Operator_OrOr_BoolBool, Depth);
                if (Short.Valid)
                    return Short;
                break;
            }
            if (const EFloatOperator Float = FloatOperatorKind(Number); Float != EFloatOperator::None)
            {
                const FOperand Fused = CompileFloatOperator(Position, End, Float, Depth);
                if (Fused.Valid)
                    return Fused;
                break;
            }
            const EIntOperator Kind = IntOperatorKind(Number);
            if (Kind == EIntOperator::None)
                break;
            int32_t LeftEnd = 0;
            const FOperand Left = CompileInt(Position + 2, LeftEnd, true, Depth + 1);
            if (!Left.Valid)
                break;
            FOperand Right;
            int32_t RightEnd = LeftEnd;
            if (!IsUnaryIntOperator(Kind))
            {
                Right = CompileInt(LeftEnd, RightEnd, true, Depth + 1);
                if (!Right.Valid)
                    break;
            }
            if (!Fits(RightEnd, 1) || Code[RightEnd] != Token_EndOfArguments)
                break;
            FIntNode Node;
            Node.Eval = Instantiate<FOperatorNode>(Kind, Left.Kind, Right.Kind);
            Node.A = Left.Value;
            Node.Left = Left.Node;
            Node.B = Right.Value;
            Node.Right = Right.Node;
            End = RightEnd + 1;
            Result.Kind = ELeaf::Node;
            Result.Node = AddNode(Node);
            Operators.AddItem(FOperatorInfo{Result.Node, Kind, Left.Kind, Right.Kind});
            return Result;
        }
        default: break;
        }
        // Anything else is evaluated by the ordinary handlers.
        if (!AllowOrdinary)
            return FOperand{};
        return OrdinaryOperand(Position, End);
    }

    // Turns Node (the float-to-int cast of Remainder) into one node when
    // Remainder is float(a local int) % a whole constant.
    void WholeRemainderOfLocal(const FIntNode& Remainder, FIntNode& Node) const
    {
        if (Remainder.Eval != &FFloatOperatorNode<EFloatOperator::Remainder, FLeafNode, FLeafConst>::Run ||
            Remainder.Left < 0)
            return;
        const FIntNode& Source = Compiled.Nodes[Remainder.Left];
        const float Divisor = std::bit_cast<float>(Remainder.B);
        if (Source.Eval != &EvalIntToFloat<FLeafLocal> || !(Divisor > -16777216.0f && Divisor < 16777216.0f) ||
            Divisor == 0.0f || float(int32_t(Divisor)) != Divisor)
            return;
        Node.Eval = &EvalWholeRemainderOfLocal;
        Node.A = Source.A;
        Node.B = int32_t(Divisor);
        Node.Left = -1;
        RemainderReciprocal(Node.B, Node);
    }

    // 76 n, one or two float operands, 21.
    FOperand CompileFloatOperator(int32_t Position, int32_t& End, EFloatOperator Kind, int32_t Depth)
    {
        int32_t LeftEnd = 0;
        const FOperand Left = CompileInt(Position + 2, LeftEnd, true, Depth + 1);
        if (!Left.Valid)
            return FOperand{};
        FOperand Right;
        int32_t RightEnd = LeftEnd;
        if (Kind != EFloatOperator::Negate)
        {
            Right = CompileInt(LeftEnd, RightEnd, true, Depth + 1);
            if (!Right.Valid)
                return FOperand{};
        }
        if (!Fits(RightEnd, 1) || Code[RightEnd] != Token_EndOfArguments)
            return FOperand{};
        FIntNode Node;
        Node.Eval = FloatOperatorEval(Kind, Left.Kind, Right.Kind);
        Node.A = Left.Value;
        Node.Left = Left.Node;
        Node.B = Right.Value;
        Node.Right = Right.Node;
        End = RightEnd + 1;
        FOperand Result;
        Result.Valid = true;
        Result.Kind = ELeaf::Node;
        Result.Node = AddNode(Node);
        FloatOperators.AddItem(FFloatOperatorInfo{Result.Node, Kind, Left.Kind, Right.Kind});
        return Result;
    }

    // 27, a script function, four-byte arguments and 21; the function's
    // value is four bytes (or there is none).
    FOperand CompileCall(int32_t Position, int32_t& End, int32_t Depth)
    {
        if (!Fits(Position, 5))
            return FOperand{};
        const bool ByName = Code[Position] == Token_CallByName;
        FName Name;
        UObject* Object = nullptr;
        if (ByName)
        {
            const int32_t Index = ReadInt(Position + 1);
            UClass* OwnClass = Owner ? Owner->FindOwningClass() : nullptr;
            if (Index == 0 || !FName::IsValidIndex(Index) || !OwnClass)
                return FOperand{};
            Name = FName(Index);
            Object = UState::FindFieldInStructChain(OwnClass, Name);
        }
        else
        {
            Object = ResolveHandle(uint32_t(ReadInt(Position + 1)));
        }
        if (!IsFunctionObject(Object))
            return FOperand{};
        UFunction* Function = static_cast<UFunction*>(Object);
        if (Function->FuncFlags & FUNC_Native)
            return FOperand{};
        const int32_t LocalsBytes = Function->ValueBlockSize;
        FCallPlan Plan;
        Plan.Function = Function;
        Plan.Name = Name;
        Plan.ArgumentsStart = Position + 5;
        Plan.FirstArgument = Compiled.Arguments.Num();
        int32_t At = Position + 5;
        UField* Child = Function->FirstChild;
        while (Fits(At, 1) && Code[At] != Token_EndOfArguments)
        {
            if (!IsPropertyObject(Child))
                return FOperand{};
            UProperty* Parameter = static_cast<UProperty*>(Child);
            if ((Parameter->PropFlags & (PropParameter | PropReturnValue)) != PropParameter ||
                IsByReference(Parameter) || Parameter->ElementBytes != 4 || Parameter->ElementCount != 1 ||
                (Parameter->PropFlags & PropNeedsConstruct) || Parameter->ValueOffset < 0 ||
                int64_t(Parameter->ValueOffset) + 4 > LocalsBytes)
                return FOperand{};
            int32_t ArgumentEnd = 0;
            const FOperand Argument = CompileInt(At, ArgumentEnd, true, Depth + 1);
            if (!Argument.Valid)
                return FOperand{};
            Compiled.Arguments.AddItem(PlanArgument(Parameter->ValueOffset, Argument));
            At = ArgumentEnd;
            Child = Child->NextField;
        }
        if (!Fits(At, 1))
            return FOperand{};
        // The value: a four-byte return value, or none.
        for (UField* Field = Function->FirstChild; Field; Field = Field->NextField)
            if (IsPropertyObject(Field) && (static_cast<UProperty*>(Field)->PropFlags & PropReturnValue))
            {
                const UProperty* Returned = static_cast<UProperty*>(Field);
                if (Returned->ElementBytes != 4 || Returned->ElementCount != 1 || !HasPlainCopy(Returned))
                    return FOperand{};
            }
        Plan.ArgumentsEnd = At + 1;
        Plan.ArgumentCount = Compiled.Arguments.Num() - Plan.FirstArgument;
        FIntNode Node;
        Node.Eval = ByName ? &EvalCallByName : &EvalCall;
        Node.A = Position;
        Node.B = At + 1;
        Node.Left = Compiled.Calls.AddItem(Plan);
        End = At + 1;
        FOperand Result;
        Result.Valid = true;
        Result.Kind = ELeaf::Node;
        Result.Node = AddNode(Node);
        return Result;
    }

    // 76 7|12, the first operand, 4 and the length, the second operand, 21.
    FOperand CompileShortCircuit(int32_t Position, int32_t& End, bool Or, int32_t Depth)
    {
        int32_t LeftEnd = 0;
        const FOperand Left = CompileInt(Position + 2, LeftEnd, true, Depth + 1);
        if (!Left.Valid || !Fits(LeftEnd, 3) || Code[LeftEnd] != Token_Skippable)
            return FOperand{};
        const int32_t Length = ReadWord(LeftEnd + 1);
        int32_t RightEnd = 0;
        const FOperand Right = CompileInt(LeftEnd + 3, RightEnd, true, Depth + 1);
        if (!Right.Valid || !Fits(RightEnd, 1) || Code[RightEnd] != Token_EndOfArguments ||
            RightEnd + 1 != LeftEnd + 3 + Length)
            return FOperand{};
        FIntNode Node;
        Node.Eval = Or ? &EvalShortCircuit<1> : &EvalShortCircuit<0>;
        Node.Left = NodeOf(Left);
        Node.Right = NodeOf(Right);
        End = RightEnd + 1;
        FOperand Result;
        Result.Valid = true;
        Result.Kind = ELeaf::Node;
        Result.Node = AddNode(Node);
        return Result;
    }

    FStatement CompileStatement(int32_t Start, int32_t End)
    {
        FStatement Statement = Ordinary(Start, End);
        switch (Code[Start])
        {
        case Token_Return:
        {
            Statement.Run = &RunReturnOrdinary;
            if (Fits(Start + 1, 1) && Code[Start + 1] == Token_Nothing && End == Start + 2)
            {
                Statement.Run = &RunReturnNothing;
                return Statement;
            }
            int32_t ValueEnd = 0;
            const FOperand Value = CompileInt(Start + 1, ValueEnd, false);
            if (Value.Valid && ValueEnd == End)
            {
                Statement.Shape = ShapeReturnValue;
                Statement.Run = &RunReturnInt;
                Statement.Value = NodeOf(Value);
                if (Value.Kind == ELeaf::Local)
                {
                    Statement.Run = &RunReturnLocal;
                    Statement.Target = Value.Value;
                    Statement.Extra = Value.Value;
                }
                EIntOperator Kind;
                ELeaf Left;
                ELeaf Right;
                if (const FIntNode* Fused = OperatorNode(Value, Kind, Left, Right))
                {
                    Statement.Run = Instantiate<FReturnOperatorStatement>(Kind, Left, Right);
                    Statement.Expr = *Fused;
                }
            }
            return Statement;
        }
        case Token_Jump:
            if (End == Start + 3 && ReadWord(Start + 1) < Size)
            {
                Statement.Run = &RunJump;
                Statement.Target = ReadWord(Start + 1);
                Statement.JumpIndex = 0;
            }
            return Statement;
        case Token_JumpUnless:
        {
            if (!Fits(Start, 3) || ReadWord(Start + 1) >= Size)
                return Statement;
            int32_t ValueEnd = 0;
            const FOperand Condition = CompileInt(Start + 3, ValueEnd, true);
            if (!Condition.Valid || ValueEnd != End)
                return Statement;
            Statement.Target = ReadWord(Start + 1);
            Statement.JumpIndex = 0;
            EIntOperator Kind;
            ELeaf Left;
            ELeaf Right;
            if (const FIntNode* Fused = OperatorNode(Condition, Kind, Left, Right))
            {
                Statement.Run = Instantiate<FJumpUnlessStatement>(Kind, Left, Right);
                Statement.Expr = *Fused;
                Statement.Shape = ShapeJumpUnlessOperator;
                Statement.Operator = Kind;
                Statement.LeftLeaf = uint8_t(Left);
                Statement.RightLeaf = uint8_t(Right);
                return Statement;
            }
            Statement.Run = &RunJumpUnless;
            Statement.Value = NodeOf(Condition);
            return Statement;
        }
        case Token_Assign:
        {
            bool Member = false;
            int32_t Offset = 0;
            const UProperty* Property = nullptr;
            if (!Variable(Start + 1, Member, Offset, Property))
                return Statement;
            int32_t ValueEnd = 0;
            const FOperand Value = CompileInt(Start + 6, ValueEnd, true);
            if (!Value.Valid || ValueEnd != End)
                return Statement;
            Statement.Target = Offset;
            Statement.Property = Property;
            EIntOperator Kind;
            ELeaf Left;
            ELeaf Right;
            if (!Member)
                if (const FIntNode* Fused = OperatorNode(Value, Kind, Left, Right))
                {
                    Statement.Run = Instantiate<FAssignStatement>(Kind, Left, Right);
                    // var = var + constant: a step of the local
                    if (Kind == EIntOperator::Add && Left == ELeaf::Local && Right == ELeaf::Const &&
                        Fused->A == Offset)
                        Statement.Run = &RunAddLocal;
                    Statement.Expr = *Fused;
                    return Statement;
                }
            if (!Member && Value.Kind == ELeaf::Node)
                for (const FFloatOperatorInfo& Info : FloatOperators)
                    if (Info.Node == Value.Node)
                    {
                        Statement.Run = InstantiateFloat<FFloatAssignStatement>(Info.Kind, Info.Left, Info.Right);
                        Statement.Expr = Compiled.Nodes[Info.Node];
                        return Statement;
                    }
            Statement.Run = Member ? &RunAssignMember : &RunAssignLocal;
            Statement.Value = NodeOf(Value);
            return Statement;
        }
        case Token_Operator: return CompileModify(Statement, Start, End);
        default: return Statement;
        }
    }

    // 76 n, the variable, the operand of += and -=, 21.
    FStatement CompileModify(FStatement Statement, int32_t Start, int32_t End)
    {
        if (!Fits(Start, 2))
            return Statement;
        const uint8_t Number = Code[Start + 1];
        int32_t Step = 0;
        EIntOperator Operator = EIntOperator::None;
        switch (Number)
        {
        case Operator_SubtractEqual_IntInt: Operator = EIntOperator::Subtract; break;
        case Operator_AddEqual_IntInt: Operator = EIntOperator::Add; break;
        case Operator_AddAdd_PreInt:
        case Operator_AddAdd_Int: Step = 1; break;
        case Operator_SubtractSubtract_PreInt:
        case Operator_SubtractSubtract_Int: Step = -1; break;
        default: return Statement;
        }
        if (!IsCoreOperator(Number))
            return Statement;
        bool Member = false;
        int32_t Offset = 0;
        const UProperty* Property = nullptr;
        if (!Variable(Start + 2, Member, Offset, Property))
            return Statement;
        int32_t Position = Start + 7;
        int32_t Value = -1;
        if (Step == 0)
        {
            int32_t OperandEnd = 0;
            const FOperand Operand = CompileInt(Position, OperandEnd, true);
            if (!Operand.Valid)
                return Statement;
            Value = NodeOf(Operand);
            Position = OperandEnd;
        }
        else
        {
            FIntNode One;
            One.Eval = &EvalConst;
            One.A = Step;
            Value = AddNode(One);
            Operator = EIntOperator::Add;
        }
        if (!Fits(Position, 1) || Code[Position] != Token_EndOfArguments || Position + 1 != End)
            return Statement;
        Statement.Target = Offset;
        Statement.Property = Property;
        Statement.Operator = Operator;
        Statement.Value = Value;
        if (Member)
            Statement.Run = &RunModifyMember;
        else if (Step == 1)
            Statement.Run = &RunStepLocal<1>;
        else if (Step == -1)
            Statement.Run = &RunStepLocal<-1>;
        else
            Statement.Run = &RunModifyLocal;
        return Statement;
    }

    FCompiledCode& Compiled;
    UStruct* Owner;
    const uint8_t* Code;
    int32_t Size;
    FScanFrame Scan;
    TArray<FOperatorInfo> Operators;
    TArray<FFloatOperatorInfo> FloatOperators;
};

// The compiled form of Owner's code for a locals block of LocalsSize bytes.
const FCompiledCode* Compile(UStruct* Owner, int32_t LocalsSize)
{
    TArray<FCompiledCode*>& Table = CompiledTable();
    const int32_t Slot = Owner->ReservedWord - 1;
    FCompiledCode* Existing = Slot >= 0 && Slot < Table.Num() ? Table[Slot] : nullptr;
    const bool OwnSlot = Existing && Existing->Owner == Owner;
    if (OwnSlot)
    {
        if (Existing->Code == Owner->Bytecode.GetData() && Existing->Size == Owner->Bytecode.Num() &&
            Existing->LocalsSize == LocalsSize) [[likely]]
            return Existing;
        DeleteTagged(Existing); // the code changed: compiled again in the same slot
        Table[Slot] = nullptr;
    }
    FCompiledCode* Compiled = NewTagged<FCompiledCode>(u"ScriptCode");
    if (!Compiled)
        return nullptr;
    Compiled->Owner = Owner;
    Compiled->Code = Owner->Bytecode.GetData();
    Compiled->Size = Owner->Bytecode.Num();
    Compiled->LocalsSize = LocalsSize;
    FCompiler(*Compiled, Owner).Run();
    if (OwnSlot)
        Table[Slot] = Compiled;
    else
        Owner->ReservedWord = Table.AddItem(Compiled) + 1;
    return Compiled;
}

inline const FCompiledCode* FindOrCompile(UStruct* Owner, int32_t LocalsSize)
{
    const uint32_t Slot = uint32_t(Owner->ReservedWord - 1);
    TArray<FCompiledCode*>& Table = GCompiledTable.Entries;
    if (Slot < uint32_t(Table.Num())) [[likely]]
    {
        const FCompiledCode* Compiled = Table.GetData()[Slot];
        if (Compiled && Compiled->Owner == Owner && Compiled->Code == Owner->Bytecode.GetData() &&
            Compiled->Size == Owner->Bytecode.Num() && Compiled->LocalsSize == LocalsSize) [[likely]]
            return Compiled;
    }
    return Compile(Owner, LocalsSize);
}
} // namespace

namespace
{
inline __attribute__((always_inline)) void RunCompiled(const FCompiledCode& Compiled, FScriptFrame& Frame,
                                                       UObject* Object, void* Result)
{
    FRunState Run{Frame, Object, Frame.LocalsBlock, &Compiled, Compiled.Nodes.GetData(), Result};
    // Statements that may stop the entry (calls, ordinary handlers, loops) end the run themselves.
    const FStatement* Statement =
        Compiled.Statements.Num() && !GScriptAborted ? Compiled.Statements.GetData() : nullptr;
    while (Statement)
        Statement = Statement->Run(*Statement, Run);
}
} // namespace

bool ScriptVM::RunCompiledBody(FScriptFrame& Frame, UObject* Object, void* Result)
{
    UStruct* Owner = Frame.CodeOwner;
    if (!GScriptCompiledCodeEnabled || !Owner || !Frame.CodeStart || Frame.CodePos != Frame.CodeStart ||
        Frame.CodeStart != Owner->Bytecode.GetData())
        return false;
    const FCompiledCode* Compiled = FindOrCompile(Owner, Frame.LocalsSize);
    if (!Compiled)
        return false;
    RunCompiled(*Compiled, Frame, Object, Result);
    return true;
}

namespace
{
// A planned call whose zeroed locals block is ready: binds the arguments
// from the caller's nodes, offers the call for interception and runs the
// body, compiled when it can.
[[gnu::always_inline]] inline void RunPlannedBody(UObject* Self, FScriptFrame& Caller, FRunState& CallerRun,
                                                  const FCallPlan& Plan, UFunction* Function, void* Result,
                                                  uint8_t* AfterArguments, uint8_t* Locals, int32_t LocalsBytes)
{
    BindPlannedArguments(Plan, CallerRun, Locals);
    Caller.CodePos = AfterArguments;
    if (Self->InterceptFunctionCall(Function, Locals, Result)) [[unlikely]]
    {
        DestroyCallBlock(Function, Locals, LocalsBytes, 0);
        ClearLastVariable();
        return;
    }
    FFunctionFrame Frame(Function, Self, Function->Bytecode.GetData(), Function->Bytecode.Num(), Locals, LocalsBytes);
    const FCompiledCode* Compiled =
        GScriptCompiledCodeEnabled && Frame.CodeStart ? FindOrCompile(Function, LocalsBytes) : nullptr;
    if (Compiled)
        RunCompiled(*Compiled, Frame, Self, Result);
    else
        ExecuteFunctionBody(Frame, Self, Result);
    if (Function->DestroyChain)
        DestroyCallBlock(Function, Locals, LocalsBytes, 0);
    ClearLastVariable();
}

// A planned call whose locals block is larger than the call step's own
// buffer: the block comes from the allocator. Kept out of the call step so
// that the usual small call carries no heap block in its native frame.
[[gnu::noinline]] void RunPlannedCallLarge(UObject* Self, FScriptFrame& Caller, FRunState& CallerRun,
                                           const FCallPlan& Plan, UFunction* Function, void* Result,
                                           uint8_t* AfterArguments, int32_t LocalsBytes)
{
    const size_t Bytes = (size_t(LocalsBytes) + 7) & ~size_t(7);
    FHeapLocals LargeLocals;
    uint8_t* Locals = LargeLocals.Allocate(Bytes);
    if (!Locals) [[unlikely]]
    {
        Caller.CodePos = AfterArguments; // passed over unevaluated
        return;
    }
    std::memset(Locals, 0, Bytes);
    RunPlannedBody(Self, Caller, CallerRun, Plan, Function, Result, AfterArguments, Locals, LocalsBytes);
}

// The call of a planned script function (see CallPlanned): the arguments
// come from the caller's nodes, the body runs compiled when it can.
[[gnu::always_inline]] inline void RunPlannedCall(UObject* Self, FScriptFrame& Caller, FRunState& CallerRun,
                                                  const FCallPlan& Plan, UFunction* Function, void* Result)
{
    // Taken before anything runs: a stopped entry clears the caller's code bounds.
    uint8_t* const AfterArguments = Caller.CodeStart + Plan.ArgumentsEnd;
    FScriptCallGuard Guard;
    if (!Guard.Enter(&Caller, Function)) [[unlikely]]
    {
        Caller.CodePos = AfterArguments; // passed over unevaluated
        ClearLastVariable();
        return;
    }
    const int32_t LocalsBytes = Function->ValueBlockSize > 0 ? Function->ValueBlockSize : 0;
    if (LocalsBytes > SmallLocalsBytes) [[unlikely]]
    {
        RunPlannedCallLarge(Self, Caller, CallerRun, Plan, Function, Result, AfterArguments, LocalsBytes);
        return;
    }
    // Small blocks (most functions) in a buffer of this call, cleared whole
    // in a few fixed stores: cheaper than a loop sized by the block.
    alignas(16) uint8_t SmallLocals[SmallLocalsBytes];
    std::memset(SmallLocals, 0, SmallLocalsBytes);
    RunPlannedBody(Self, Caller, CallerRun, Plan, Function, Result, AfterArguments, SmallLocals, LocalsBytes);
}
} // namespace

void UObject::CallFunctionFromFrame(FScriptFrame& Caller, void* Result, UFunction* Function)
{
    // Compiled code calls its planned script functions itself (CallPlanned);
    // what reaches here reads its arguments from the code, or has them bound
    // from nodes by BindPreboundArguments.
    CallFunctionOrdinary(this, Caller, Result, Function);
}

bool ScriptVM::BindPreboundArguments(FScriptFrame& Caller, UFunction* Function, uint8_t* Locals)
{
    const FPrebound* Prebound = GPrebound;
    if (!Prebound || Prebound->Frame != &Caller || Prebound->ArgumentsAt != Caller.CodePos ||
        Prebound->Plan->Function != Function)
        return false;
    GPrebound = nullptr; // the arguments may make calls of their own
    BindPlannedArguments(*Prebound->Plan, *Prebound->Run, Locals);
    if (Caller.CodeStart)
        Caller.CodePos = Caller.CodeStart + Prebound->Plan->ArgumentsEnd;
    return true;
}

void InvalidateCompiledScriptCode(UStruct* Struct)
{
    if (!Struct)
        return;
    TArray<FCompiledCode*>& Table = CompiledTable();
    const int32_t Slot = Struct->ReservedWord - 1;
    if (Slot >= 0 && Slot < Table.Num() && Table[Slot] && Table[Slot]->Owner == Struct)
    {
        DeleteTagged(Table[Slot]);
        Table[Slot] = nullptr;
    }
    Struct->ReservedWord = 0;
}
