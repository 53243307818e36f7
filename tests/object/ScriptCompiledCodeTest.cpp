// The precompiled form of function bodies against the ordinary handlers:
// the same programs give the same results and side effects either way, the
// guards still stop runaway code, and replaced code is compiled afresh.

#include "ScriptTestSupport.h"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace ScriptAsm;

namespace
{
// Fixture that runs small assembled script functions twice, once through the ordinary handlers and
// once through the compiled form, and compares what came out. The global
// GScriptCompiledCodeEnabled selects the form. A test declares its functions on the shared
// Builder, calls Finish on it, assembles code into the functions and then hands them to RunOnce or
// ExpectAgreement. The objects are made from Builder->Class, so running comes after Finish. Where
// agreement alone would not show a shared mistake, the tests also check fixed results, for example
// 6765 for Fib(20).
class ScriptCompiledCodeTest : public ScriptMachineTest
{
protected:
    // A class with members A and B, the native Max (index 144), and the
    // functions the tests assemble.
    void SetUp() override
    {
        // The base fixture goes first, because the class builder on the next line already needs
        // Package.
        ScriptMachineTest::SetUp();
        // The builder is left unfinished here, so that each test can still add functions of its
        // own before it calls Finish.
        Builder = std::make_unique<FScriptClassBuilder>(Package, u"Compiled", UScriptTestObject::StaticClass());
        A = Builder->Member<UIntProperty>(u"A");
        B = Builder->Member<UIntProperty>(u"B");
        // Calls reach this function through its index, so 144 must stay equal to the number given
        // to Native() in the operator test.
        FScriptFunctionBuilder& Max = Builder->NativeFunction(u"Max", 144);
        Max.Param<UIntProperty>(u"A");
        Max.Param<UIntProperty>(u"B");
        Max.Return<UIntProperty>();
    }

    // Runs Function with two int arguments on a fresh object and answers
    // its result and the members afterwards.
    struct FOutcome
    {
        int32_t Result;
        int32_t MemberA;
        int32_t MemberB;
        // Size of the object's Modified list after the run. It lets a side effect that only one
        // form records break the comparison even when the result and both members are equal.
        size_t Modified;
        bool operator==(const FOutcome&) const = default;
    };
    // Function must have two parameters as its first two children, which is why one-argument
    // functions in these tests carry a parameter named Unused. The arguments are written as plain
    // ints, and the float test uses this to pass raw float bits.
    FOutcome RunOnce(UFunction* Function, int32_t First, int32_t Second)
    {
        auto* Object = static_cast<UScriptTestObject*>(NewObject(Builder->Class));
        // The members start at fixed values that are not zero and differ in sign. Every run begins
        // from the same state on a new object, so changes made by one run cannot leak into the
        // next.
        MemberOf<int32_t>(Object, A) = 3;
        MemberOf<int32_t>(Object, B) = -4;
        FParamBlock Params(Function);
        // The parameters are taken by their position in the child list, in the order they were
        // declared.
        UProperty* P0 = static_cast<UProperty*>(Function->FirstChild);
        UProperty* P1 = static_cast<UProperty*>(P0->NextField);
        Params.Set(P0, First);
        Params.Set(P1, Second);
        Call(Object, Function, Params);
        // The return value is found by its flag and not by position, since locals may follow it in
        // the list. Without a return property the result stays 0.
        int32_t Result = 0;
        for (UField* Child = Function->FirstChild; Child; Child = Child->NextField)
            if (static_cast<UProperty*>(Child)->PropFlags & PropReturnValue)
                Result = Params.Get<int32_t>(static_cast<UProperty*>(Child));
        return {Result, MemberOf<int32_t>(Object, A), MemberOf<int32_t>(Object, B), Object->Modified.size()};
    }
    // The same run with and without the compiled form must agree.
    void ExpectAgreement(UFunction* Function, std::initializer_list<std::pair<int32_t, int32_t>> Inputs)
    {
        // The ordinary handlers run first and serve as the reference. The switch is left at true
        // afterwards, so a direct RunOnce after this call uses the compiled form.
        for (const auto& Input : Inputs)
        {
            GScriptCompiledCodeEnabled = false;
            const FOutcome Plain = RunOnce(Function, Input.first, Input.second);
            GScriptCompiledCodeEnabled = true;
            const FOutcome Compiled = RunOnce(Function, Input.first, Input.second);
            // The whole outcome is compared, but the message prints only the two results. If those
            // look equal in a failure, the difference is in a member or in the Modified count.
            EXPECT_EQ(Plain, Compiled) << "(" << Input.first << ", " << Input.second << "): plain " << Plain.Result
                                       << ", compiled " << Compiled.Result;
        }
    }

    // A function of two int parameters that answers an int.
    struct FTwoInts
    {
        // A reference into the class builder. The tests declare further functions before they use
        // it, so it has to stay valid while the builder grows.
        FScriptFunctionBuilder& Function;
        UIntProperty* First;
        UIntProperty* Second;
    };
    // Only declares the function. Its code is assembled later, after Builder->Finish(), with the
    // two returned properties as operands.
    FTwoInts TwoIntFunction(const char16_t* Name, const char16_t* First, const char16_t* Second)
    {
        FScriptFunctionBuilder& Function = Builder->Function(Name);
        UIntProperty* FirstParam = Function.Param<UIntProperty>(First);
        UIntProperty* SecondParam = Function.Param<UIntProperty>(Second);
        Function.Return<UIntProperty>();
        return {Function, FirstParam, SecondParam};
    }

    // GoogleTest makes a new fixture object for each test, so functions declared by one test do
    // not show up in another.
    std::unique_ptr<FScriptClassBuilder> Builder;
    UIntProperty* A = nullptr;
    UIntProperty* B = nullptr;
};
} // namespace

TEST_F(ScriptCompiledCodeTest, OperatorsAndStatementsAgreeWithTheOrdinaryHandlers)
{
    FScriptFunctionBuilder& Mix = Builder->Function(u"Mix");
    UIntProperty* X = Mix.Param<UIntProperty>(u"X");
    UIntProperty* Y = Mix.Param<UIntProperty>(u"Y");
    Mix.Return<UIntProperty>();
    UIntProperty* T = Mix.Local<UIntProperty>(u"T");
    UIntProperty* I = Mix.Local<UIntProperty>(u"I");
    Builder->Finish();

    // Every int operator, with locals, members, constants and an ordinary
    // expression (a native call) as operands; modifying operators on locals
    // and members; a do-until loop (a backward conditional jump).
    FScriptAssembler Code;
    const EOperator Binary[] = {
        EOperator::Add_IntInt,          EOperator::Subtract_IntInt,   EOperator::Multiply_IntInt,
        EOperator::Divide_IntInt,       EOperator::And_IntInt,        EOperator::Or_IntInt,
        EOperator::Xor_IntInt,          EOperator::LessLess_IntInt,   EOperator::GreaterGreater_IntInt,
        EOperator::Less_IntInt,         EOperator::Greater_IntInt,    EOperator::LessEqual_IntInt,
        EOperator::GreaterEqual_IntInt, EOperator::EqualEqual_IntInt, EOperator::NotEqual_IntInt,
    };
    // T works as a running hash over the results. Multiplying by 31 before each addition makes the
    // order count, and since 31 is odd, a wrapping 32-bit multiplication loses no difference that
    // an earlier operator left in T.
    for (EOperator Op : Binary)
    {
        // T = T * 31 + (X op Y);  A = A + (Y op A);  B = (Max(X, Y) op 3) ^ B;
        Code.Assign().Local(T).Operator(EOperator::Add_IntInt).Operator(EOperator::Multiply_IntInt).Local(T);
        Code.IntConst(31).End().Operator(Op).Local(X).Local(Y).End().End();
        Code.Assign().Instance(A).Operator(EOperator::Add_IntInt).Instance(A).Operator(Op).Local(Y).Instance(A);
        Code.End().End();
        // The End on this line closes the native call, so its result is the left operand of op.
        // The two on the next line close op and the xor.
        Code.Assign().Instance(B).Operator(EOperator::Xor_IntInt).Operator(Op).Native(144).Local(X).Local(Y).End();
        Code.IntConst(3).End().Instance(B).End();
    }
    Code.Assign()
        .Local(T)
        .Operator(EOperator::Add_IntInt)
        .Local(T)
        .Operator(EOperator::Subtract_PreInt)
        .Local(X)
        .End()
        .End();
    Code.Assign()
        .Local(T)
        .Operator(EOperator::Xor_IntInt)
        .Local(T)
        .Operator(EOperator::Complement_PreInt)
        .Local(Y)
        .End()
        .End();
    Code.Assign()
        .Local(T)
        .Operator(EOperator::Add_IntInt)
        .Local(T)
        .Operator(EOperator::Not_PreBool)
        .Local(X)
        .End()
        .End();
    // Short-circuit operators with a side effect in the skipped operand.
    Code.Assign().Local(T).Operator(EOperator::Add_IntInt).Local(T).Operator(EOperator::AndAnd_BoolBool).Local(X);
    // The second operand sits between SkipBegin and SkipEnd so that it can be jumped over. RunOnce
    // compares A and B, which shows whether it ran: for (0, 0) the && skips ++A and the || runs
    // ++B, while for (5, 3) it is the other way round.
    int32_t Mark = Code.SkipBegin();
    Code.Operator(EOperator::AddAdd_PreInt).Instance(A).End().SkipEnd(Mark).End();
    Code.Assign().Local(T).Operator(EOperator::Add_IntInt).Local(T).Operator(EOperator::OrOr_BoolBool).Local(Y);
    Mark = Code.SkipBegin();
    Code.Operator(EOperator::AddAdd_PreInt).Instance(B).End().SkipEnd(Mark).End();
    // Modifying operators as statements.
    Code.Operator(EOperator::AddEqual_IntInt).Local(T).Local(X).End();
    Code.Operator(EOperator::SubtractEqual_IntInt).Instance(A).Local(Y).End();
    Code.Operator(EOperator::AddAdd_Int).Instance(B).End();
    Code.Operator(EOperator::SubtractSubtract_PreInt).Local(T).End();
    // I = 0; do { T += I; I++; } until (I >= X & 7);
    const auto Again = Code.NewLabel();
    Code.Assign().Local(I).IntZero();
    Code.Bind(Again).Operator(EOperator::AddEqual_IntInt).Local(T).Local(I).End();
    Code.Operator(EOperator::AddAdd_Int).Local(I).End();
    // JumpUnless goes back to Again while the condition is false, so the body runs at least once.
    // Masking with 7 bounds the loop for any X: 5 gives 5 passes that add 0+1+2+3+4 = 10 to T, and
    // -7 & 7 is 1, which gives a single pass.
    Code.JumpUnless(Again).Operator(EOperator::GreaterEqual_IntInt).Local(I).Operator(EOperator::And_IntInt).Local(X);
    Code.IntConst(7).End().End();
    // if (T < 0) return -T; return T;
    const auto Positive = Code.NewLabel();
    Code.JumpUnless(Positive).Operator(EOperator::Less_IntInt).Local(T).IntZero().End();
    Code.Return().Operator(EOperator::Subtract_PreInt).Local(T).End();
    Code.Bind(Positive).Return().Local(T);
    Mix.Code(Code);

    // The inputs pick the edges of the int operators: (0, 0) and (100, 0) divide by zero,
    // INT32_MIN / -1 has a quotient that does not fit an int, and (1, 33) shifts by more than 31
    // bits. Both forms must give the same answer there too.
    ExpectAgreement(Mix.Function, {{0, 0}, {5, 3}, {-7, 2}, {INT32_MIN, -1}, {100, 0}, {1, 33}, {-1, -1}});
    EXPECT_NE(Mix.Function->ReservedWord, 0); // the compiled form was made
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ScriptCompiledCodeTest, FloatOperatorsAndCastsAgreeWithTheOrdinaryHandlers)
{
    // Each function answers the bits of one float operator (or cast) on its
    // two parameters, read as floats; the remainder functions take an int
    // and a constant (whole, fractional, zero) the way int(float(I) % C) is written.
    const EOperator Binary[] = {
        EOperator::Add_FloatFloat,        EOperator::Subtract_FloatFloat,  EOperator::Multiply_FloatFloat,
        EOperator::Divide_FloatFloat,     EOperator::Percent_FloatFloat,   EOperator::Less_FloatFloat,
        EOperator::Greater_FloatFloat,    EOperator::LessEqual_FloatFloat, EOperator::GreaterEqual_FloatFloat,
        EOperator::EqualEqual_FloatFloat, EOperator::NotEqual_FloatFloat,
    };
    constexpr uint8_t IntToFloat = 6;
    constexpr uint8_t FloatToInt = 11;
    std::vector<UFunction*> FloatFunctions;
    std::vector<UFunction*> RemainderFunctions;
    // Several divisors sit at or near 16777216, which is 2 to the 24th: up to that size each int
    // converts to float exactly, beyond it some are rounded. The others cover a negative, a
    // fractional, a unit and a zero divisor.
    const float Divisors[] = {3.0f, -7.0f, 0.5f, 0.0f, 16777216.0f, 1.0f, 1000.0f, 16777215.0f, -8388609.0f};
    // A function that is declared but has no code yet. Code needs the finished class, so the test
    // first collects all declarations with their emitters, then calls Finish once, then assembles.
    struct FPending
    {
        FScriptFunctionBuilder* Builder;
        std::function<void(FScriptAssembler&, UProperty*, UProperty*, UProperty*)> Emit;
    };
    std::vector<FPending> Pending;
    // Declares one function and queues its emitter. The emitter runs only after the loops below
    // have ended, so those lambdas copy their operator or divisor and do not refer to the loop
    // index.
    auto Add = [&](const char16_t* Name, bool IntFirst, auto Emit)
    {
        FScriptFunctionBuilder& Function = Builder->Function(Name);
        if (IntFirst)
            Function.Param<UIntProperty>(u"X");
        else
            Function.Param<UFloatProperty>(u"X");
        Function.Param<UFloatProperty>(u"Y");
        // The result is declared as an int even where the expression is a float, so the comparison
        // sees raw bits. That tells 0.0 from -0.0 and lets a NaN equal itself when the bits match.
        Function.Return<UIntProperty>();
        // T is declared for every function, used or not, so that the child list has the same shape
        // throughout: X, Y, the return value, T.
        Function.Local<UFloatProperty>(u"T");
        Pending.push_back({&Function, Emit});
        (IntFirst ? RemainderFunctions : FloatFunctions).push_back(nullptr);
    };
    // The names are completed before the first c_str() is taken, because a growing vector may move
    // its strings and leave earlier pointers dangling.
    std::vector<std::u16string> Names;
    for (size_t I = 0; I < 2 * std::size(Binary); ++I)
        Names.push_back(u"Float" + std::u16string(1, char16_t(u'A' + I)));
    for (size_t I = 0; I < std::size(Binary); ++I)
        Add(Names[I].c_str(), false,
            [Op = Binary[I]](FScriptAssembler& Code, UProperty* X, UProperty* Y, UProperty*)
            {
                // return X op Y;
                Code.Return().Operator(Op).Local(X).Local(Y).End();
            });
    // The second set uses the same operators with a constant as right operand and a local as
    // target. The first set has two parameters as operands and returns the result directly.
    for (size_t I = 0; I < std::size(Binary); ++I)
        Add(Names[std::size(Binary) + I].c_str(), false,
            [Op = Binary[I]](FScriptAssembler& Code, UProperty* X, UProperty* Y, UProperty* T)
            {
                // T = X op 2.5; T = T op Y; return T;
                Code.Assign().Local(T).Operator(Op).Local(X).FloatConst(2.5f).End();
                Code.Assign().Local(T).Operator(Op).Local(T).Local(Y).End();
                Code.Return().Local(T);
            });
    Add(u"Negate", false,
        [](FScriptAssembler& Code, UProperty* X, UProperty*, UProperty*)
        { Code.Return().Operator(EOperator::Subtract_PreFloat).Local(X).End(); });
    Add(u"Casts", false,
        [&](FScriptAssembler& Code, UProperty* X, UProperty* Y, UProperty*)
        {
            // return int(X) + int(float(int(Y)) * 2.5);
            Code.Return().Operator(EOperator::Add_IntInt).Cast(FloatToInt).Local(X);
            Code.Cast(FloatToInt).Operator(EOperator::Multiply_FloatFloat).Cast(IntToFloat).Cast(FloatToInt).Local(Y);
            Code.FloatConst(2.5f).End().End();
        });
    std::vector<std::u16string> RemainderNames;
    for (size_t I = 0; I < std::size(Divisors); ++I)
        RemainderNames.push_back(u"Remainder" + std::u16string(1, char16_t(u'A' + I)));
    for (size_t I = 0; I < std::size(Divisors); ++I)
        Add(RemainderNames[I].c_str(), true,
            [Divisor = Divisors[I]](FScriptAssembler& Code, UProperty* X, UProperty*, UProperty*)
            {
                // return int(float(X) % Divisor);
                Code.Return().Cast(FloatToInt).Operator(EOperator::Percent_FloatFloat).Cast(IntToFloat).Local(X);
                Code.FloatConst(Divisor).End();
            });
    Builder->Finish();
    // The lists already hold one null entry for each declared function. They are filled in
    // declaration order, so an index in FloatFunctions or RemainderFunctions follows the order of
    // the Add calls.
    size_t FloatIndex = 0;
    size_t RemainderIndex = 0;
    for (FPending& Entry : Pending)
    {
        UProperty* X = static_cast<UProperty*>(Entry.Builder->Function->FirstChild);
        UProperty* Y = static_cast<UProperty*>(X->NextField);
        // Y is followed by the return value and then by T, hence two steps. A change in the order
        // of declarations in Add would make this pick the wrong property.
        UProperty* T = static_cast<UProperty*>(Y->NextField->NextField);
        FScriptAssembler Code;
        Entry.Emit(Code, X, Y, T);
        Entry.Builder->Code(Code);
        // The type of the first parameter tells the two groups apart, since only the remainder
        // functions take an int there.
        if (X->IsA(UIntProperty::StaticClass()))
            RemainderFunctions[RemainderIndex++] = Entry.Builder->Function;
        else
            FloatFunctions[FloatIndex++] = Entry.Builder->Function;
    }

    auto Bits = [](float Value) { return std::bit_cast<int32_t>(Value); };
    // The values include both zeros, a subnormal (1e-40), infinity and NaN. 3e9 and -3e9 lie
    // outside the range of int, so the cast function meets them as well. 16777217 is not
    // representable as a float and rounds to 16777216, which makes that entry 33554432.
    const float Values[] = {0.0f,
                            -0.0f,
                            1.5f,
                            -2.25f,
                            7.0f,
                            -7.0f,
                            3.0f,
                            16777216.0f,
                            16777217.0f * 2,
                            3e9f,
                            -3e9f,
                            1e-40f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    // 14 values on each side give 196 pairs, among them each value with itself and with a zero of
    // either sign as divisor.
    std::vector<std::pair<int32_t, int32_t>> Pairs;
    for (float Left : Values)
        for (float Right : Values)
            Pairs.push_back({Bits(Left), Bits(Right)});
    for (UFunction* Function : FloatFunctions)
        for (const auto& Pair : Pairs)
            ExpectAgreement(Function, {Pair});
    // The second argument is always 0 because the divisor is a constant in the code. The ints lie
    // on both sides of 2 to the 24th: 16777215 survives the conversion to float, 16777217 becomes
    // 16777216, and INT32_MAX becomes 2147483648.
    for (UFunction* Function : RemainderFunctions)
        ExpectAgreement(Function, {{0, 0},
                                   {5, 0},
                                   {-5, 0},
                                   {16777215, 0},
                                   {-16777215, 0},
                                   {16777214, 0},
                                   {12345678, 0},
                                   {-9999991, 0},
                                   {8388609, 0},
                                   {-1, 0},
                                   {2, 0},
                                   {16777217, 0},
                                   {-16777219, 0},
                                   {INT32_MAX, 0},
                                   {INT32_MIN, 0}});
    // % is fmod to the bit (signed zeros included) on both forms.
    for (bool Compiled : {false, true})
    {
        GScriptCompiledCodeEnabled = Compiled;
        for (float Left : Values)
            for (float Right : Values)
            {
                // Agreement alone would pass if both forms were wrong in the same way, so each
                // form is also held against the standard library.
                const float Expected = std::fmod(Left, Right);
                // Index 4 is Percent_FloatFloat, the fifth entry of Binary, because the functions
                // of the first loop fill the list from index 0. Reordering Binary would break this
                // line.
                const float Got = std::bit_cast<float>(RunOnce(FloatFunctions[4], Bits(Left), Bits(Right)).Result);
                // NaN is tested by kind, since its bits may differ. Other results are compared by
                // bits, because == would accept 0.0 where fmod gives -0.0.
                if (std::isnan(Expected))
                    EXPECT_TRUE(std::isnan(Got)) << Left << " % " << Right;
                else
                    EXPECT_EQ(Bits(Got), Bits(Expected)) << Left << " % " << Right << " gave " << Got;
            }
    }
    GScriptCompiledCodeEnabled = true;
    // The whole remainder is the integer one, with the sign of the dividend.
    EXPECT_EQ(RunOnce(RemainderFunctions[0], -5, 0).Result, -2);
    // Divisor 1 is -7: 20 = -2 * -7 + 6, so the remainder is positive like the dividend although
    // the divisor is negative.
    EXPECT_EQ(RunOnce(RemainderFunctions[1], 20, 0).Result, 6);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ScriptCompiledCodeTest, CallsAgreeAndStillMeetTheirGuards)
{
    FScriptFunctionBuilder& Fib = Builder->Function(u"Fib");
    UIntProperty* N = Fib.Param<UIntProperty>(u"N");
    Fib.Param<UIntProperty>(u"Unused");
    Fib.Return<UIntProperty>();
    FScriptFunctionBuilder& Deep = Builder->Function(u"Deep");
    UIntProperty* D = Deep.Param<UIntProperty>(u"D");
    Deep.Param<UIntProperty>(u"Unused");
    Deep.Return<UIntProperty>();
    FScriptFunctionBuilder& Texts = Builder->Function(u"Texts");
    UIntProperty* Count = Texts.Param<UIntProperty>(u"Count");
    Texts.Param<UIntProperty>(u"Unused");
    Texts.Return<UIntProperty>();
    UStrProperty* Text = Texts.Local<UStrProperty>(u"Text");
    Builder->Finish();

    // return N < 2 ? N : Fib(N - 1) + Fib(N - 2), with A counting the calls.
    FScriptAssembler FibCode;
    const auto Recurse = FibCode.NewLabel();
    // The counter starts at 3 from RunOnce. Fib(10) takes 177 calls in all, so A must end at 180
    // on both forms, and a call that is left out or made twice shows up even if the sum is right.
    FibCode.Operator(EOperator::AddAdd_Int).Instance(A).End();
    FibCode.JumpUnless(Recurse).Operator(EOperator::Less_IntInt).Local(N).IntByte(2).End();
    FibCode.Return().Local(N);
    FibCode.Bind(Recurse).Return().Operator(EOperator::Add_IntInt);
    // This call passes both arguments, while the next one ends after the first and leaves Unused
    // out. Both ways of ending an argument list are run.
    FibCode.CallDirect(Fib.Function).Operator(EOperator::Subtract_IntInt).Local(N).IntOne().End().IntZero().End();
    FibCode.CallDirect(Fib.Function).Operator(EOperator::Subtract_IntInt).Local(N).IntByte(2).End().End();
    FibCode.End();
    Fib.Code(FibCode);
    // return Deep(D + 1) + 1: runs into the call depth limit.
    FScriptAssembler DeepCode;
    // There is no end condition, so only the depth guard can stop this. The addition after the
    // call keeps a frame waiting at each level.
    DeepCode.Return().Operator(EOperator::Add_IntInt).CallDirect(Deep.Function);
    DeepCode.Operator(EOperator::Add_IntInt).Local(D).IntOne().End().End().IntOne().End();
    Deep.Code(DeepCode);
    // A callee with a string local: Text = Text $ "x" (Count times); return Len-like count via recursion.
    FScriptAssembler TextsCode;
    const auto Done = TextsCode.NewLabel();
    // Every call builds its own Text, so Texts(5) has six nested frames, each with a string local.
    // The result is the number of levels below the outermost, here 5.
    TextsCode.Assign().Local(Text).Operator(EOperator::Concat_StrStr).Local(Text).StringConst("x").End();
    TextsCode.JumpUnless(Done).Operator(EOperator::Greater_IntInt).Local(Count).IntZero().End();
    TextsCode.Return().Operator(EOperator::Add_IntInt).IntOne().CallDirect(Texts.Function);
    TextsCode.Operator(EOperator::Subtract_IntInt).Local(Count).IntOne().End().End().End();
    TextsCode.Bind(Done).Return().IntZero();
    Texts.Code(TextsCode);

    ExpectAgreement(Fib.Function, {{0, 0}, {1, 0}, {10, 0}, {15, 0}});
    EXPECT_EQ(RunOnce(Fib.Function, 20, 0).Result, 6765);
    ExpectAgreement(Texts.Function, {{0, 0}, {5, 0}});

    for (bool Compiled : {false, true})
    {
        GScriptCompiledCodeEnabled = Compiled;
        // The list is cleared on each pass, so that the compiled form has to produce its own
        // report and cannot pass on the one left by the ordinary handlers.
        Reports().clear();
        const FOutcome Outcome = RunOnce(Deep.Function, 0, 0);
        EXPECT_TRUE(Reported(u"Infinite script recursion (1000 calls) detected")) << Compiled;
        // After the guard has struck, the depth and the abort flag must be back at rest, or the
        // next script call would start from a leftover state.
        EXPECT_EQ(GetScriptCallDepth(), 0);
        EXPECT_FALSE(IsScriptExecutionAborted());
        (void)Outcome;
    }

    // An intercepted call is intercepted in the compiled form too.
    GScriptCompiledCodeEnabled = true;
    auto* Object = static_cast<UScriptTestObject*>(NewObject(Builder->Class));
    Object->Intercepted = FName(u"Fib");
    FParamBlock Params(Fib.Function);
    Params.Set(N, int32_t(5));
    Call(Object, Fib.Function, Params);
    // If the outer call had run its body, Fib(4) and Fib(3) would have been intercepted in its
    // place and the count would be 2.
    EXPECT_EQ(Object->Taken, 1); // the outer call; nothing ran, so nothing recursed
}

TEST_F(ScriptCompiledCodeTest, CallArgumentsOfEveryFormBindTheirValues)
{
    // Mix(P, Q) = P - 3 * Q: each argument lands in its own parameter.
    const FTwoInts MixParts = TwoIntFunction(u"Mix", u"P", u"Q");
    const FTwoInts ArgsParts = TwoIntFunction(u"Args", u"X", u"Y");
    Builder->Finish();
    FScriptFunctionBuilder& Mix = MixParts.Function;
    FScriptFunctionBuilder& Args = ArgsParts.Function;
    UIntProperty* P = MixParts.First;
    UIntProperty* Q = MixParts.Second;
    UIntProperty* X = ArgsParts.First;
    UIntProperty* Y = ArgsParts.Second;

    FScriptAssembler MixCode;
    MixCode.Return().Operator(EOperator::Subtract_IntInt).Local(P);
    MixCode.Operator(EOperator::Multiply_IntInt).IntByte(3).Local(Q).End().End();
    Mix.Code(MixCode);

    // Constants, locals, a local plus and minus a constant (wrapping at the
    // lowest int), a member and an operator of two locals, summed.
    constexpr int32_t Lowest = std::numeric_limits<int32_t>::min();
    FScriptAssembler ArgsCode;
    ArgsCode.Return().Operator(EOperator::Add_IntInt).Operator(EOperator::Add_IntInt);
    ArgsCode.Operator(EOperator::Add_IntInt);
    // With X = 2 and Y = 5 the arguments are 2 + 7 = 9 and 5 - (-3) = 8. Subtracting a negative
    // constant checks that its sign is kept.
    ArgsCode.CallDirect(Mix.Function).Operator(EOperator::Add_IntInt).Local(X).IntByte(7).End();
    ArgsCode.Operator(EOperator::Subtract_IntInt).Local(Y).IntConst(-3).End().End();
    ArgsCode.CallDirect(Mix.Function).IntConst(-5).Local(X).End().End();
    // Subtracting the lowest int cannot be turned into adding its negation without wrapping,
    // because +2147483648 does not fit an int. For X = 2 the argument wraps to -2147483646.
    ArgsCode.CallDirect(Mix.Function).Operator(EOperator::Subtract_IntInt).Local(X).IntConst(Lowest).End();
    ArgsCode.Operator(EOperator::Add_IntInt).Local(Y).IntConst(Lowest).End().End().End();
    ArgsCode.CallDirect(Mix.Function).Instance(A).Operator(EOperator::Multiply_IntInt).Local(X).Local(Y).End();
    ArgsCode.End().End();
    Args.Code(ArgsCode);

    ExpectAgreement(Args.Function, {{0, 0}, {2, 5}, {-9, 4}, {Lowest, -1}, {std::numeric_limits<int32_t>::max(), 3}});
    // Mix(9, 8) + Mix(-5, 2) + Mix(2 - Lowest, 5 + Lowest) + Mix(3, 10).
    const auto Wrapped = [](int64_t Value) { return int32_t(uint32_t(uint64_t(Value))); };
    // The arguments wrap to -2147483646 and -2147483643, and P - 3 * Q then wraps to -13. The
    // whole sum is -15 - 11 - 13 - 27 = -66.
    const int32_t Third = Wrapped(int64_t(Wrapped(2 - int64_t(Lowest))) - 3 * int64_t(Wrapped(5 + int64_t(Lowest))));
    EXPECT_EQ(RunOnce(Args.Function, 2, 5).Result, Wrapped((9 - 24) + (-5 - 6) + int64_t(Third) + (3 - 30)));
}

TEST_F(ScriptCompiledCodeTest, CallsByNameFindTheFunctionOfTheObjectAtEveryCall)
{
    // Twice(X, Y) = Step(X) + Step(Y) by name; Step(V) = V + 1 here and
    // V + 100 in a subclass; Missing(X) calls a function nobody has.
    FScriptFunctionBuilder& Step = Builder->Function(u"Step");
    UIntProperty* V = Step.Param<UIntProperty>(u"V");
    Step.Return<UIntProperty>();
    const FTwoInts TwiceParts = TwoIntFunction(u"Twice", u"X", u"Y");
    FScriptFunctionBuilder& Twice = TwiceParts.Function;
    UIntProperty* X = TwiceParts.First;
    UIntProperty* Y = TwiceParts.Second;
    FScriptFunctionBuilder& Missing = Builder->Function(u"Missing");
    UIntProperty* M = Missing.Param<UIntProperty>(u"M");
    Missing.Param<UIntProperty>(u"Unused");
    Missing.Return<UIntProperty>();
    UClass* Base = Builder->Finish();
    FScriptAssembler StepCode;
    StepCode.Return().Operator(EOperator::Add_IntInt).Local(V).IntOne().End();
    Step.Code(StepCode);
    FScriptAssembler TwiceCode;
    TwiceCode.Return().Operator(EOperator::Add_IntInt).CallByName(FName(u"Step")).Local(X).End();
    TwiceCode.CallByName(FName(u"Step")).Local(Y).End().End();
    Twice.Code(TwiceCode);
    FScriptAssembler MissingCode;
    MissingCode.Return().Operator(EOperator::Add_IntInt).Local(M).CallByName(FName(u"NoSuchStep")).Local(M).End();
    MissingCode.End();
    Missing.Code(MissingCode);

    // The subclass is built on the finished base and overrides only Step. Twice is inherited, so
    // its one body serves objects of both classes.
    FScriptClassBuilder Sub(Package, u"CompiledSub", Base);
    FScriptFunctionBuilder& SubStep = Sub.Function(u"Step");
    UIntProperty* SubV = SubStep.Param<UIntProperty>(u"V");
    SubStep.Return<UIntProperty>();
    UClass* Derived = Sub.Finish();
    FScriptAssembler SubCode;
    SubCode.Return().Operator(EOperator::Add_IntInt).Local(SubV).IntConst(100).End();
    SubStep.Code(SubCode);

    // Does the work of RunOnce for an object of a given class, without touching the members. It
    // answers -1 if the function has no return property.
    auto Run = [&](UClass* Class, UFunction* Function, int32_t First, int32_t Second)
    {
        UObject* Object = NewObject(Class);
        FParamBlock Params(Function);
        UProperty* P0 = static_cast<UProperty*>(Function->FirstChild);
        Params.Set(P0, First);
        Params.Set(static_cast<UProperty*>(P0->NextField), Second);
        Call(Object, Function, Params);
        for (UField* Child = Function->FirstChild; Child; Child = Child->NextField)
            if (static_cast<UProperty*>(Child)->PropFlags & PropReturnValue)
                return Params.Get<int32_t>(static_cast<UProperty*>(Child));
        return -1;
    };
    // The base class and the subclass alternate on the same compiled code.
    for (bool Compiled : {false, true})
    {
        GScriptCompiledCodeEnabled = Compiled;
        EXPECT_EQ(Run(Base, Twice.Function, 3, 4), 9) << Compiled;
        // 103 + 104 = 207. A compiled call that held on to the Step found for the base object on
        // the line before would give 9 here.
        EXPECT_EQ(Run(Derived, Twice.Function, 3, 4), 207) << Compiled;
        // Step(-1) is 0 and Step(INT32_MAX) wraps to INT32_MIN, so the sum is INT32_MIN.
        EXPECT_EQ(Run(Base, Twice.Function, -1, INT32_MAX), INT32_MIN) << Compiled;
        EXPECT_EQ(Run(Derived, Twice.Function, 0, 0), 200) << Compiled;
    }
    // Only agreement is asked for: what a failed look-up leaves as the value of the call is
    // compared between the forms and not fixed to a number.
    ExpectAgreement(Missing.Function, {{5, 0}, {-3, 0}});

    // The calls that compiled code makes itself are offered to the object's
    // interception each time, as the ordinary calls are: both taken, each
    // answering the zero it was given.
    for (bool Compiled : {false, true})
    {
        GScriptCompiledCodeEnabled = Compiled;
        auto* Object = static_cast<UScriptTestObject*>(NewObject(Base));
        Object->Intercepted = FName(u"Step");
        FParamBlock Params(Twice.Function);
        Params.Set(X, int32_t(3));
        Params.Set(Y, int32_t(4));
        Call(Object, Twice.Function, Params);
        // Twice goes by another name and runs normally. Its two calls to Step are the ones taken,
        // so a form that offered only the first would stop at 1.
        EXPECT_EQ(Object->Taken, 2) << Compiled;
        EXPECT_EQ(GetScriptCallDepth(), 0) << Compiled;
    }
    GScriptCompiledCodeEnabled = true;
}

TEST_F(ScriptCompiledCodeTest, CallsByNameFollowTheStateAndTheNamesOfTheFunctions)
{
    // Once(X) = Step(X) by name; Step(V) = V + 1 in the class and V + 10 in
    // its state Fast. The same call site must find the state's function while
    // the object is in the state, the class's again after it, and nothing
    // while the class's function goes by another name.
    FScriptFunctionBuilder& Step = Builder->Function(u"Step");
    UIntProperty* V = Step.Param<UIntProperty>(u"V");
    Step.Return<UIntProperty>();
    FScriptFunctionBuilder& Once = Builder->Function(u"Once");
    UIntProperty* X = Once.Param<UIntProperty>(u"X");
    Once.Param<UIntProperty>(u"Unused");
    Once.Return<UIntProperty>();
    UState* Fast = Builder->State(u"Fast");
    // The same name as the class's function, but declared in the state. The result tells which one
    // ran: 5 gives 15 here and 6 in the class.
    FScriptFunctionBuilder& FastStep = Builder->Function(u"Step", 0, Fast);
    UIntProperty* FastV = FastStep.Param<UIntProperty>(u"V");
    FastStep.Return<UIntProperty>();
    Builder->Finish();
    FScriptAssembler StepCode;
    StepCode.Return().Operator(EOperator::Add_IntInt).Local(V).IntOne().End();
    Step.Code(StepCode);
    FScriptAssembler FastCode;
    FastCode.Return().Operator(EOperator::Add_IntInt).Local(FastV).IntConst(10).End();
    FastStep.Code(FastCode);
    FScriptAssembler OnceCode;
    OnceCode.Return().CallByName(FName(u"Step")).Local(X).End();
    Once.Code(OnceCode);

    auto* Object = static_cast<UScriptTestObject*>(NewObject(Builder->Class));
    Object->CreateStateFrame();
    // Runs Once on the same object each time, so that the one call site meets every change of
    // state and name. The switch goes back to true before the result is read.
    auto Run = [&](bool Compiled)
    {
        GScriptCompiledCodeEnabled = Compiled;
        FParamBlock Params(Once.Function);
        Params.Set(X, int32_t(5));
        Call(Object, Once.Function, Params);
        GScriptCompiledCodeEnabled = true;
        for (UField* Child = Once.Function->FirstChild; Child; Child = Child->NextField)
            if (static_cast<UProperty*>(Child)->PropFlags & PropReturnValue)
                return Params.Get<int32_t>(static_cast<UProperty*>(Child));
        return -1;
    };
    // The order matters: each row differs from the one before it in state or name, so a function
    // kept from the previous row would be wrong in most steps. The fifth row shows that renaming
    // the class's function leaves the state's version reachable.
    const struct
    {
        const char16_t* State;
        const char16_t* ClassStepName;
        int32_t Expected; // -1: whatever the ordinary handler answers
    } Cases[] = {
        {nullptr, u"Step", 6},   {u"Fast", u"Step", 15},  {nullptr, u"Step", 6}, {nullptr, u"Later", -1},
        {u"Fast", u"Later", 15}, {nullptr, u"Later", -1}, {nullptr, u"Step", 6}, {u"Fast", u"Step", 15},
    };
    for (const auto& Case : Cases)
    {
        if (Step.Function->GetFName() != FName(Case.ClassStepName))
        {
            ASSERT_TRUE(Step.Function->Rename(FName(Case.ClassStepName)));
        }
        // An empty name takes the object out of its state.
        Object->EnterState(Case.State ? FName(Case.State) : FName());
        const int32_t Plain = Run(false);
        // The first compiled run meets the change just made, and the second repeats the call with
        // nothing changed. Both must match the plain run.
        const int32_t Compiled = Run(true);
        const int32_t Again = Run(true); // the kept function, or a fresh look-up
        EXPECT_EQ(Compiled, Plain) << (Case.State ? "in state" : "no state") << ", class step "
                                   << (Case.Expected == -1 ? "renamed" : "as it was");
        EXPECT_EQ(Again, Plain);
        if (Case.Expected != -1)
            EXPECT_EQ(Compiled, Case.Expected);
        else
            EXPECT_NE(Compiled, 6); // the class's Step is not found by its old name
    }
}

TEST_F(ScriptCompiledCodeTest, ReplacedCodeIsCompiledAfresh)
{
    FScriptFunctionBuilder& Answer = Builder->Function(u"Answer");
    Answer.Param<UIntProperty>(u"X");
    Answer.Param<UIntProperty>(u"Y");
    Answer.Return<UIntProperty>();
    Builder->Finish();
    FScriptAssembler First;
    First.Return().IntConst(1);
    Answer.Code(First);
    // This run has to come before the replacement, since it gives the function a compiled form
    // that the second code must not reuse.
    EXPECT_EQ(RunOnce(Answer.Function, 0, 0).Result, 1);
    FScriptAssembler Second;
    Second.Return().IntConst(2);
    Answer.Code(Second);
    EXPECT_EQ(RunOnce(Answer.Function, 0, 0).Result, 2);
    // Without the invalidation the check of the code's address and size still catches a new buffer.
    FScriptAssembler Third;
    // Nothing() after the returned constant is not reached. It makes the code longer, so the size
    // differs as well as the content.
    Third.Return().IntConst(3).Nothing();
    const std::vector<uint8_t> Bytes = Third.Finish();
    Answer.Function->Bytecode.Empty();
    // Writes into the array directly and so bypasses Answer.Code. Add with an element size of 1
    // makes room for the bytes, and it must come before the copy, which starts at index 0 of the
    // emptied array.
    Answer.Function->Bytecode.FSArray::Add(int32_t(Bytes.size()), 1);
    std::memcpy(Answer.Function->Bytecode.GetData(), Bytes.data(), Bytes.size());
    EXPECT_EQ(RunOnce(Answer.Function, 0, 0).Result, 3);
}
