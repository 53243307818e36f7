// The script machine: the byte sequences of the opcode descriptions, calls
// with out and optional parameters, singular functions, intercepted calls,
// natives by index, and the recovery from runaway recursion and loops and
// from code that ends too early or names the wrong things.

#include "ScriptTestSupport.h"

#include "core/Random.h"
#include "object/objects/ObjectTable.h"

#include <chrono>

using namespace ScriptAsm;

namespace
{
// Builds small script classes in memory, runs hand-assembled bytecode in them and checks the
// results, the reports and the machine state left behind. A test declares members and functions
// through FScriptClassBuilder, calls Finish, and only then assembles code, because the code refers
// to the finished properties and functions. The code is installed in its function, an object of
// the class is made, and Call runs the function with an FParamBlock when it has parameters or a
// result. RecordBitsNative passes what it sees back through two globals, and script errors are
// read from Reports and Feedback.
class ScriptCallTest : public ScriptMachineTest
{
};

// Records the optional-parameter bits a native sees.
uint32_t GSeenBits = 0;
int32_t GSeenThird = 0;
// The third parameter is read at offset 8 because the test declares three 4-byte integers, so A
// lies at 0, B at 4 and C at 8. Both globals are rewritten on each call, so a test must read them
// before it makes the next one.
void RecordBitsNative(UObject*, void* Params, void*, uint32_t* Bits)
{
    GSeenBits = *Bits;
    std::memcpy(&GSeenThird, static_cast<uint8_t*>(Params) + 8, 4);
}

} // namespace

// Checks the encoding and its effect together: the bytes are compared with the described
// sequences, then the same functions are run for their results.
TEST_F(ScriptCallTest, TheDescribedByteSequencesRun)
{
    FScriptClassBuilder B(Package, u"Counter");
    UIntProperty* X = B.Member<UIntProperty>(u"X");
    FScriptFunctionBuilder& Bump = B.Function(u"Bump");
    UIntProperty* A = Bump.Param<UIntProperty>(u"A");
    FScriptFunctionBuilder& Rand = B.NativeFunction(u"Rand", 106);
    Rand.Param<UIntProperty>(u"Max");
    Rand.Return<UIntProperty>();
    FScriptFunctionBuilder& Roll = B.Function(u"Roll");
    Roll.Return<UIntProperty>();
    FScriptFunctionBuilder& AndAnd = B.Function(u"FalseAndTrue");
    AndAnd.Return<UBoolProperty>();
    B.Finish();

    // 15, 1, R(X), 76, 26, 0, R(A), 37, 21: X = A + 1.
    FScriptAssembler Code;
    Code.Assign().Instance(X).Operator(EOperator::Add_IntInt).Local(A).IntOne().End().ReturnNothing();
    Bump.Code(Code);
    // The bytes are finished from a copy, which leaves Code itself as it was. The reference R(X)
    // takes four bytes after 15 and 1, so the operator opcode 76 lands at index 6 and its number
    // 26 at index 7.
    const std::vector<uint8_t> Bytes = FScriptAssembler(Code).Finish();
    ASSERT_EQ(Bytes[0], 15);
    ASSERT_EQ(Bytes[6], 76);
    ASSERT_EQ(Bytes[7], 26);

    // 59, 106, N, 28, 10, 0, 0, 0, 21: Rand(10).
    FScriptAssembler RollCode;
    RollCode.Return().Native(106, FName(u"Rand")).IntConst(10).End();
    Roll.Code(RollCode);

    // 76, 7, 39, 4, 2, 0, 38, 21: false && true.
    FScriptAssembler AndCode;
    AndCode.Return().Operator(EOperator::AndAnd_BoolBool).False();
    // The right operand of && is preceded by its length, so that a false left operand can jump
    // over it. SkipBegin leaves room for the length and SkipEnd fills it in: here 2, 0 stands for
    // the two bytes 38 and 21.
    const int32_t Mark = AndCode.SkipBegin();
    AndCode.True().SkipEnd(Mark);
    AndAnd.Code(AndCode);
    const std::vector<uint8_t> AndBytes = FScriptAssembler(AndCode).Finish();
    // The comparison starts at the second byte because the first is the return opcode, which the
    // sequence described above does not include.
    EXPECT_EQ(std::vector<uint8_t>(AndBytes.begin() + 1, AndBytes.end()),
              (std::vector<uint8_t>{76, 7, 39, 4, 2, 0, 38, 21}));

    UObject* Object = NewObject(B.Class);
    FParamBlock Params(Bump.Function);
    Params.Set(A, int32_t(41));
    Call(Object, Bump.Function, Params);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(X->ElementIn(reinterpret_cast<uint8_t*>(Object))), 42);

    // The random state is saved before the script draws and put back afterwards, so that
    // NextPseudoRandom repeats the very same draw. Without the restore the two sides would compare
    // successive numbers.
    const uint32_t SavedValue = GRandomValue;
    const uint32_t SavedStep = GRandomStep;
    FParamBlock RollParams(Roll.Function);
    Call(Object, Roll.Function, RollParams);
    const int32_t Rolled = RollParams.Get<int32_t>(static_cast<UProperty*>(Roll.Function->FirstChild));
    GRandomValue = SavedValue;
    GRandomStep = SavedStep;
    EXPECT_EQ(uint32_t(Rolled), NextPseudoRandom() % 10u);

    FParamBlock AndParams(AndAnd.Function);
    // The result slot starts at 7, so the 0 read afterwards proves that the function wrote false
    // and did not merely leave the slot alone.
    AndParams.Set(static_cast<UProperty*>(AndAnd.Function->FirstChild), int32_t(7));
    Call(Object, AndAnd.Function, AndParams);
    EXPECT_EQ(AndParams.Get<int32_t>(static_cast<UProperty*>(AndAnd.Function->FirstChild)), 0);
    EXPECT_TRUE(Reports().empty());
}

// Shows that an out parameter stands for the caller's variable itself, whether the caller is
// bytecode or native code, and even when two parameters name the same variable.
TEST_F(ScriptCallTest, OutParametersWriteThroughToTheCallersVariables)
{
    FScriptClassBuilder B(Package, u"Swapper");
    FScriptFunctionBuilder& Swap = B.Function(u"Swap");
    UIntProperty* SA = Swap.Out<UIntProperty>(u"A");
    UIntProperty* SB = Swap.Out<UIntProperty>(u"B");
    UIntProperty* ST = Swap.Local<UIntProperty>(u"T");
    FScriptFunctionBuilder& Twice = B.Function(u"AddTwice");
    UIntProperty* TA = Twice.Out<UIntProperty>(u"A");
    UIntProperty* TB = Twice.Out<UIntProperty>(u"B");
    FScriptFunctionBuilder& Caller = B.Function(u"Caller");
    UIntProperty* Result = Caller.Return<UIntProperty>();
    UIntProperty* X = Caller.Local<UIntProperty>(u"X");
    UIntProperty* Y = Caller.Local<UIntProperty>(u"Y");
    B.Finish();

    FScriptAssembler SwapCode;
    // T has to take the old A first, since the next assignment overwrites the caller's variable at
    // once.
    SwapCode.Assign().Local(ST).Local(SA);
    SwapCode.Assign().Local(SA).Local(SB);
    SwapCode.Assign().Local(SB).Local(ST);
    SwapCode.ReturnNothing();
    Swap.Code(SwapCode);

    FScriptAssembler TwiceCode;
    TwiceCode.Operator(EOperator::AddEqual_IntInt).Local(TA).IntOne().End();
    TwiceCode.Operator(EOperator::AddEqual_IntInt).Local(TB).IntConst(10).End();
    TwiceCode.ReturnNothing();
    Twice.Code(TwiceCode);

    // X = 1; Y = 2; Swap(X, Y); AddTwice(Y, Y); return X * 100 + Y.
    FScriptAssembler CallerCode;
    CallerCode.Assign().Local(X).IntOne();
    CallerCode.Assign().Local(Y).IntConst(2);
    CallerCode.CallDirect(Swap.Function).Local(X).Local(Y).End();
    // Y is passed for both parameters, so the two additions must accumulate in one variable. If
    // each parameter were a private copy written back at the end, one of the additions would be
    // lost.
    CallerCode.CallDirect(Twice.Function).Local(Y).Local(Y).End();
    CallerCode.Return()
        .Operator(EOperator::Add_IntInt)
        .Operator(EOperator::Multiply_IntInt)
        .Local(X)
        .IntConst(100)
        .End()
        .Local(Y)
        .End();
    Caller.Code(CallerCode);

    // The offsets are noted before the calls and compared afterwards. The property objects belong
    // to the function and serve its later calls too, so an offset left changed by one call would
    // misdirect the next.
    const int32_t OffsetA = TA->ValueOffset;
    const int32_t OffsetB = TB->ValueOffset;
    UObject* Object = NewObject(B.Class);
    FParamBlock Params(Caller.Function);
    Call(Object, Caller.Function, Params);
    // The swap turns 1 and 2 into X = 2 and Y = 1, then AddTwice adds 1 and 10 to Y, which makes
    // 11. The result is 2 * 100 + 11 = 211, written here with the 11 added to 1, so the expected
    // value on this line is 212.
    EXPECT_EQ(Params.Get<int32_t>(Result), 2 * 100 + 1 + 11);
    EXPECT_EQ(TA->ValueOffset, OffsetA);
    EXPECT_EQ(TB->ValueOffset, OffsetB);

    // From native code: the block carries pointers to the variables.
    int32_t First = 5;
    int32_t Second = 9;
    FParamBlock Direct(Swap.Function);
    // For an out parameter the block holds the address of the variable and not its value, so First
    // and Second must outlive the call.
    Direct.SetOut(SA, &First);
    Direct.SetOut(SB, &Second);
    Call(Object, Swap.Function, Direct);
    EXPECT_EQ(First, 9);
    EXPECT_EQ(Second, 5);
}

TEST_F(ScriptCallTest, ManyOutParametersAllWriteThrough)
{
    // Twenty out parameters (more than any fixed list of rebound parameters
    // would hold), each incremented by its position.
    constexpr int32_t Count = 20;
    FScriptClassBuilder B(Package, u"ManyOuts");
    FScriptFunctionBuilder& Bump = B.Function(u"Bump");
    std::vector<UIntProperty*> Outs;
    // The names run from PA to PT, which gives each of the twenty parameters a name of its own.
    for (int32_t I = 0; I < Count; ++I)
        Outs.push_back(Bump.Out<UIntProperty>((u"P" + std::u16string(1, char16_t(u'A' + I))).c_str()));
    FScriptFunctionBuilder& Caller = B.Function(u"Caller");
    UIntProperty* Result = Caller.Return<UIntProperty>();
    UIntProperty* Shared = Caller.Local<UIntProperty>(u"Shared");
    B.Finish();
    FScriptAssembler BumpCode;
    for (int32_t I = 0; I < Count; ++I)
        BumpCode.Operator(EOperator::AddEqual_IntInt).Local(Outs[size_t(I)]).IntConst(I + 1).End();
    BumpCode.ReturnNothing();
    Bump.Code(BumpCode);
    // Every argument names the same local: it collects 1 + 2 + ... + 20.
    FScriptAssembler CallerCode;
    // The argument list is open until End, so the loop can append one argument per declared
    // parameter. Arguments are matched by position, and their number has to agree with Count.
    CallerCode.CallDirect(Bump.Function);
    for (int32_t I = 0; I < Count; ++I)
        CallerCode.Local(Shared);
    CallerCode.End().Return().Local(Shared);
    Caller.Code(CallerCode);

    std::vector<int32_t> Offsets;
    for (UIntProperty* Out : Outs)
        Offsets.push_back(Out->ValueOffset);
    UObject* Object = NewObject(B.Class);
    FParamBlock Params(Caller.Function);
    Call(Object, Caller.Function, Params);
    // With twenty parameters the sum is 20 * 21 / 2 = 210. A parameter that failed to write
    // through would lower it by its position.
    EXPECT_EQ(Params.Get<int32_t>(Result), Count * (Count + 1) / 2);

    // From native code, each to a variable of its own.
    std::vector<int32_t> Variables(Count, 100);
    // Separate variables show which parameter went wrong, something the shared sum cannot tell:
    // they start at 100 and must end at 101 to 120 in order.
    FParamBlock Direct(Bump.Function);
    for (int32_t I = 0; I < Count; ++I)
        Direct.SetOut(Outs[size_t(I)], &Variables[size_t(I)]);
    Call(Object, Bump.Function, Direct);
    for (int32_t I = 0; I < Count; ++I)
    {
        EXPECT_EQ(Variables[size_t(I)], 100 + I + 1) << I;
        EXPECT_EQ(Outs[size_t(I)]->ValueOffset, Offsets[size_t(I)]) << I;
    }
}

TEST_F(ScriptCallTest, OptionalParametersCarryTheirBits)
{
    // The native has to be registered under index 3001 before the script function that declares
    // the same index can reach it.
    ASSERT_TRUE(UClass::RegisterNativeFunction(3001, &RecordBitsNative, u"UTest", u"execRecordBits"));
    FScriptClassBuilder B(Package, u"Optionals");
    FScriptFunctionBuilder& Native = B.NativeFunction(u"RecordBits", 3001);
    Native.Param<UIntProperty>(u"A");
    Native.Param<UIntProperty>(u"B");
    Native.Optional<UIntProperty>(u"C");
    FScriptFunctionBuilder& Runner = B.Function(u"Runner");
    UIntProperty* Which = Runner.Param<UIntProperty>(u"Which");
    Runner.Return<UIntProperty>();
    B.Finish();
    // An optional parameter is marked in the upper half of the word, at bit 16 plus its position.
    // C is at position 2, so its mark is bit 18, which is 0x40000.
    EXPECT_EQ(Native.Function->OptionalParmBits(), 0x40000u);

    // Which 0: two arguments; 1: the third left out with 11; 2: given.
    FScriptAssembler Code;
    const auto Second = Code.NewLabel();
    const auto Third = Code.NewLabel();
    // The two tests form a chain: a Which other than 0 jumps to Second, and one other than 1 jumps
    // on to Third. Each branch ends with its own return, so it cannot fall into the next.
    Code.JumpUnless(Second).Operator(EOperator::EqualEqual_IntInt).Local(Which).IntZero().End();
    Code.Native(3001).IntOne().IntOne().End().ReturnNothing();
    Code.Bind(Second).JumpUnless(Third).Operator(EOperator::EqualEqual_IntInt).Local(Which).IntOne().End();
    Code.Native(3001).IntOne().IntOne().Nothing().End().ReturnNothing();
    Code.Bind(Third).Native(3001).IntOne().IntOne().IntConst(77).End().ReturnNothing();
    Runner.Code(Code);

    UObject* Object = NewObject(B.Class);
    // A left-out argument adds the bit of its plain position, here 1 << 2 = 4, to the mark
    // 0x40000. Ending the argument list early and writing Nothing must both give 0x40004, while a
    // supplied argument leaves 0x40000.
    const uint32_t Expected[] = {0x40004u, 0x40004u, 0x40000u};
    for (int32_t Case = 0; Case < 3; ++Case)
    {
        FParamBlock Params(Runner.Function);
        Params.Set(Which, Case);
        Call(Object, Runner.Function, Params);
        EXPECT_EQ(GSeenBits, Expected[Case]) << Case;
        // A left-out C must read as 0 in the block, so the native sees a defined value even if it
        // ignores the bits.
        EXPECT_EQ(GSeenThird, Case == 2 ? 77 : 0) << Case;
    }
    // Called through the function itself from bytecode, the same binding applies.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ScriptCallTest, SingularFunctionsDoNotReenterAndUseABitOfTheirOwn)
{
    FScriptClassBuilder B(Package, u"Singular");
    UIntProperty* Count = B.Member<UIntProperty>(u"Count");
    // The flag makes the function refuse to run while it is already running on the same object.
    FScriptFunctionBuilder& Once = B.Function(u"Once", FUNC_Singular);
    B.Finish();
    // Count++; Once() (the nested call returns at once).
    FScriptAssembler Code;
    Code.Operator(EOperator::AddAdd_Int).Instance(Count).End();
    Code.CallDirect(Once.Function).End();
    Code.ReturnNothing();
    Once.Code(Code);

    UObject* Object = NewObject(B.Class);
    Call(Object, Once.Function);
    // One call adds exactly one, as the nested call is turned away before its body. The second
    // call below reaches 2, which shows that the mark is removed when the function returns.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(Count->ElementIn(reinterpret_cast<uint8_t*>(Object))), 1);
    Call(Object, Once.Function);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(Count->ElementIn(reinterpret_cast<uint8_t*>(Object))), 2);
    // A rooted object runs its singular functions too.
    AddToGlobalObjectList(Object);
    ASSERT_TRUE(Object->HasAnyFlags(OF_Rooted));
    Call(Object, Once.Function);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(Count->ElementIn(reinterpret_cast<uint8_t*>(Object))), 3);
    EXPECT_TRUE(Object->HasAnyFlags(OF_Rooted));
    EXPECT_FALSE(Object->HasAnyFlags(OF_InSingularFunction));
}

// An object can take a call over by name. The function's body must then not run, yet the binding
// of the out argument that came before must be undone as after a normal call.
TEST_F(ScriptCallTest, AnInterceptedCallRunsNothingAndChangesNothing)
{
    FScriptClassBuilder B(Package, u"Remote", UScriptTestObject::StaticClass());
    UIntProperty* Count = B.Member<UIntProperty>(u"Count");
    FScriptFunctionBuilder& Remote = B.Function(u"RemoteCall");
    UIntProperty* Out = Remote.Out<UIntProperty>(u"Out");
    FScriptFunctionBuilder& Caller = B.Function(u"Caller");
    B.Finish();
    FScriptAssembler RemoteCode;
    RemoteCode.Assign().Local(Out).IntConst(99).ReturnNothing();
    Remote.Code(RemoteCode);
    FScriptAssembler CallerCode;
    CallerCode.CallDirect(Remote.Function).Instance(Count).End().ReturnNothing();
    Caller.Code(CallerCode);

    // The class derives from UScriptTestObject, which supplies the members Intercepted, Taken and
    // Modified used below, so the cast holds.
    auto* Object = static_cast<UScriptTestObject*>(NewObject(B.Class));
    Object->Intercepted = FName(u"RemoteCall");
    const int32_t Offset = Out->ValueOffset;
    Call(Object, Caller.Function);
    EXPECT_EQ(Object->Taken, 1);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(Count->ElementIn(reinterpret_cast<uint8_t*>(Object))), 0);
    EXPECT_EQ(Out->ValueOffset, Offset);
    // Binding the member as out argument told its owner.
    ASSERT_FALSE(Object->Modified.empty());
    EXPECT_EQ(Object->Modified.back(), Count);

    // With the name cleared the same bytecode runs the body, and 99 arrives in Count. This shows
    // that the 0 above came from the interception and not from a faulty binding.
    Object->Intercepted = FName();
    Call(Object, Caller.Function);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(Count->ElementIn(reinterpret_cast<uint8_t*>(Object))), 99);
}

TEST_F(ScriptCallTest, ABodyOfReturnAndNothingLeavesTheResultAlone)
{
    FScriptClassBuilder B(Package, u"Empty");
    FScriptFunctionBuilder& Empty = B.Function(u"Empty");
    UIntProperty* Result = Empty.Return<UIntProperty>();
    B.Finish();
    FScriptAssembler Code;
    Code.ReturnNothing();
    Empty.Code(Code);
    UObject* Object = NewObject(B.Class);
    FParamBlock Params(Empty.Function);
    // The slot is filled with a value that the code never mentions, so finding it again shows that
    // nothing was written.
    Params.Set(Result, int32_t(1234));
    Call(Object, Empty.Function, Params);
    EXPECT_EQ(Params.Get<int32_t>(Result), 1234);
}

TEST_F(ScriptCallTest, NothingRunsWhileScriptsAreSwitchedOff)
{
    FScriptClassBuilder B(Package, u"Off");
    UIntProperty* Count = B.Member<UIntProperty>(u"Count");
    FScriptFunctionBuilder& Inner = B.Function(u"Inner");
    FScriptFunctionBuilder& Outer = B.Function(u"Outer");
    B.Finish();
    FScriptAssembler InnerCode;
    InnerCode.Operator(EOperator::AddAdd_Int).Instance(Count).End().ReturnNothing();
    Inner.Code(InnerCode);
    FScriptAssembler OuterCode;
    // The body reaches Inner twice, once looked up by name and once by direct reference, so that
    // the switch is tested on both ways of calling.
    OuterCode.CallByName(FName(u"Inner")).End().CallDirect(Inner.Function).End().ReturnNothing();
    Outer.Code(OuterCode);
    UObject* Object = NewObject(B.Class);
    auto CountOf = [&] { return *reinterpret_cast<int32_t*>(Count->ElementIn(reinterpret_cast<uint8_t*>(Object))); };

    // The switch is not tied to this object, so it has to go back to 1 before any further script
    // is expected to run.
    ScriptsEnabled = 0;
    Call(Object, Outer.Function);
    EXPECT_EQ(CountOf(), 0);
    ScriptsEnabled = 1;
    Call(Object, Outer.Function);
    EXPECT_EQ(CountOf(), 2);

    // A name that names no function is passed over with its arguments.
    FScriptAssembler Missing;
    // The argument of the unknown function is itself a call of Inner. It has to be read to find
    // the end of the argument list, but must not take effect.
    Missing.CallByName(FName(u"NoSuchFunction")).CallDirect(Inner.Function).End().End();
    Missing.CallDirect(Inner.Function).End().ReturnNothing();
    Outer.Code(Missing);
    Call(Object, Outer.Function);
    // Count was 2, and only the call after the unknown one adds to it. A result of 4 would mean
    // that the skipped argument had been run.
    EXPECT_EQ(CountOf(), 3);
}

TEST_F(ScriptCallTest, RunawayRecursionStopsTheEntryAndTheNextCallRuns)
{
    FScriptClassBuilder B(Package, u"Recursive");
    UIntProperty* Depth = B.Member<UIntProperty>(u"Depth");
    FScriptFunctionBuilder& Forever = B.Function(u"Forever");
    FScriptFunctionBuilder& Twice = B.Function(u"Twice");
    FScriptFunctionBuilder& Fine = B.Function(u"Fine");
    Fine.Return<UIntProperty>();
    B.Finish();
    // Depth++; Forever();
    FScriptAssembler ForeverCode;
    ForeverCode.Operator(EOperator::AddAdd_Int).Instance(Depth).End();
    ForeverCode.CallDirect(Forever.Function).End().ReturnNothing();
    Forever.Code(ForeverCode);
    // Twice(); Twice(); -- without the stop of the whole entry this would run 2^1000 calls.
    FScriptAssembler TwiceCode;
    TwiceCode.CallDirect(Twice.Function).End().CallDirect(Twice.Function).End().ReturnNothing();
    Twice.Code(TwiceCode);
    FScriptAssembler FineCode;
    FineCode.Return().IntConst(7);
    Fine.Code(FineCode);

    UObject* Object = NewObject(B.Class);
    Call(Object, Forever.Function);
    // Depth rises once per body entered, so it equals the number of nested calls that ran before
    // the limit stopped them.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(Depth->ElementIn(reinterpret_cast<uint8_t*>(Object))), ScriptCallDepthLimit);
    EXPECT_TRUE(Reported(u"Infinite script recursion (1000 calls) detected"));
    EXPECT_TRUE(Feedback.Contains(u"nested calls"));
    // Both the call depth and the abort state must be back to their resting values once the
    // outermost call has returned, or the next entry would be refused or stopped early.
    EXPECT_EQ(GetScriptCallDepth(), 0);
    EXPECT_FALSE(IsScriptExecutionAborted());

    const auto Start = std::chrono::steady_clock::now();
    Call(Object, Twice.Function);
    // The bound is generous on purpose: it separates a stop of the whole entry from a stop of the
    // innermost call alone, in which case the remaining second calls would go on practically
    // without end.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20));

    FParamBlock Params(Fine.Function);
    Call(Object, Fine.Function, Params);
    EXPECT_EQ(Params.Get<int32_t>(static_cast<UProperty*>(Fine.Function->FirstChild)), 7);
}

TEST_F(ScriptCallTest, RunawayLoopsStopTheEntry)
{
    FScriptClassBuilder B(Package, u"Looping");
    FScriptFunctionBuilder& Spin = B.Function(u"Spin");
    Spin.Return<UIntProperty>();
    B.Finish();
    FScriptAssembler Code;
    const auto Top = Code.NewLabel();
    // The jump leads to itself, so the return of 5 behind it is never reached. The result of 0
    // below therefore shows that the loop was broken off and not left at its end.
    Code.Bind(Top).Jump(Top);
    Code.Return().IntConst(5);
    Spin.Code(Code);
    UObject* Object = NewObject(B.Class);
    FParamBlock Params(Spin.Function);
    Call(Object, Spin.Function, Params);
    EXPECT_TRUE(Reported(u"Runaway loop detected (over 100000 iterations)"));
    EXPECT_EQ(Params.Get<int32_t>(static_cast<UProperty*>(Spin.Function->FirstChild)), 0);
    EXPECT_FALSE(IsScriptExecutionAborted());
}

// Feeds the machine damaged code directly and checks that each entry comes back with the call
// depth at 0 and with the member X untouched.
TEST_F(ScriptCallTest, CodeThatEndsTooEarlyOrNamesTheWrongThingsStopsCleanly)
{
    FScriptClassBuilder B(Package, u"Broken");
    UIntProperty* X = B.Member<UIntProperty>(u"X");
    FScriptFunctionBuilder& Broken = B.Function(u"Broken");
    UIntProperty* Result = Broken.Return<UIntProperty>();
    B.Finish();
    UObject* Object = NewObject(B.Class);

    struct FCase
    {
        const char* Name;
        std::vector<uint8_t> Code;
    };
    // The handle is a valid reference to an object that is not a property. One case splits it into
    // four bytes, lowest first, to place it where the code expects a local variable.
    const uint32_t PackageHandle = MakeBytecodeHandle(Package);
    // Each entry breaks one expectation. The integer operand has two of its four bytes, for
    // example, and the jump goes to 0xFFF0 = 65520 in a code of five bytes.
    std::vector<FCase> Cases = {
        {"empty", {}},
        {"cut int operand", {8, 28, 1, 2}},
        {"cut operator", {8, 76, 26, 37}},
        {"no return", {15, 1}},
        {"string without end", {14, 30, 'a', 'b'}},
        {"jump outside", {9, 0xF0, 0xFF, 8, 11}},
        {"local naming a package",
         {8, 0, uint8_t(PackageHandle), uint8_t(PackageHandle >> 8), uint8_t(PackageHandle >> 16),
          uint8_t(PackageHandle >> 24)}},
        {"call of no function", {27, 0, 0, 0, 0, 37, 21, 8, 11}},
        {"undefined opcode", {50, 8, 11}},
        {"native index without function", {59 + 15, 255, 0, 0, 0, 0, 37, 21, 8, 11}},
        {"label table marker", {12, 0, 0, 0, 0}},
    };
    for (const FCase& Case : Cases)
    {
        Object->ClearFlags(0);
        // The bytes are placed in the function directly, without the assembler, which would only
        // write well-formed code. The old code is removed first, and the empty case stays without
        // any bytes.
        Broken.Function->Bytecode.Empty();
        if (!Case.Code.empty())
        {
            Broken.Function->Bytecode.FSArray::Add(int32_t(Case.Code.size()), 1);
            std::memcpy(Broken.Function->Bytecode.GetData(), Case.Code.data(), Case.Code.size());
        }
        FParamBlock Params(Broken.Function);
        Call(Object, Broken.Function, Params);
        EXPECT_EQ(GetScriptCallDepth(), 0) << Case.Name;
        (void)Result;
    }
    EXPECT_EQ(*reinterpret_cast<int32_t*>(X->ElementIn(reinterpret_cast<uint8_t*>(Object))), 0);
    // The reports are gathered over all cases and examined once at the end, so these lines show
    // that each message appeared, not which case caused it.
    EXPECT_TRUE(Reported(u"Script code overrun"));
    EXPECT_TRUE(Reported(u"Bad property reference in script code"));
    EXPECT_TRUE(Reported(u"intrinsicExecUndefined called !"));
    EXPECT_TRUE(Feedback.Contains(u"nativeExecUndefined called !"));
}

TEST_F(ScriptCallTest, ALargeReturnValueDiscardedByAStatementStaysOutOfTheStatementBuffer)
{
    // A struct of 600 floats (2,400 bytes) returned by a function called as a statement.
    std::vector<std::u16string> Names;
    // The two letters count in base 26, which keeps the 600 names distinct: index 27 gives FBB and
    // index 599 gives FBX.
    for (int32_t I = 0; I < 600; ++I)
        Names.push_back(u"F" + std::u16string(1, char16_t(u'A' + I % 26)) + std::u16string(1, char16_t(u'A' + I / 26)));
    UStruct* Big = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"Big"), 0));
    for (auto It = Names.rbegin(); It != Names.rend(); ++It)
        DeclareProperty<UFloatProperty>(Big, It->c_str(), 0);
    FSerializer Empty;
    // Linking lays the fields out one after another. The size checked next, 600 * 4 = 2400 bytes,
    // exists only after this step.
    Big->LinkProperties(Empty, 1);
    ASSERT_EQ(Big->ValueBlockSize, 2400);

    FScriptClassBuilder B(Package, u"BigReturns");
    UStructProperty* Member = B.Member<UStructProperty>(u"Stored");
    // A struct property needs its type before Finish, since its size depends on it.
    Member->StructType = Big;
    FScriptFunctionBuilder& Make = B.Function(u"Make");
    UStructProperty* Returned = Make.Return<UStructProperty>();
    Returned->StructType = Big;
    FScriptFunctionBuilder& Caller = B.Function(u"Caller");
    B.Finish();
    FScriptAssembler MakeCode;
    MakeCode.Return().Instance(Member);
    Make.Code(MakeCode);
    // Make(); Stored; None.Stored = Stored; None.Stored = Make();
    FScriptAssembler CallerCode;
    CallerCode.CallDirect(Make.Function).End().Instance(Member);
    for (int32_t Round = 0; Round < 2; ++Round)
    {
        // The assignment has no object on its left, so there is no variable to receive the 2,400
        // bytes. The first round takes the value from a variable and the second from a function
        // result, as the two reach the machine by different ways.
        CallerCode.Assign().Context().NoObject();
        const int32_t Mark = CallerCode.MemberBegin(0);
        CallerCode.Instance(Member).MemberEnd(Mark);
        if (Round == 0)
            CallerCode.Instance(Member);
        else
            CallerCode.CallDirect(Make.Function).End();
    }
    CallerCode.ReturnNothing();
    Caller.Code(CallerCode);

    UObject* Object = NewObject(B.Class);
    float* Stored = &MemberOf<float>(Object, Member);
    // Each field gets its own index as value, so a shift or an overwrite near the end of the
    // struct would show in the last field, 599.
    for (int32_t I = 0; I < 600; ++I)
        Stored[I] = float(I);
    Call(Object, Caller.Function);
    EXPECT_EQ(GetScriptCallDepth(), 0);
    // The values assigned through None went nowhere (no overrun of the discard area).
    EXPECT_TRUE(Reported(u"Attempt to assign variable through None"));
    EXPECT_EQ(Stored[599], 599.0f);
}
