// The intrinsic opcodes: switch and jumps, assignments, dynamic and fixed
// arrays with their out-of-range recoveries, contexts on None, casts,
// object creation, struct values, bool variables, delegates and iterators.

#include "ScriptTestSupport.h"

#include "core/math/Vector.h"
#include "object/script/ScriptHandlers.h"

#include <cmath>

using namespace ScriptAsm;

namespace
{
// Each test assembles small script functions by hand, runs them on a real object and checks the
// results, the object's members and the reported messages. The usual order is to declare members
// and functions on a class builder, finish it, attach code to the functions, then create the
// object and call. Two helpers cover the common case of integer arguments and an integer-sized
// result; tests that pass or return strings or floats fill and read a parameter block themselves.
// The reports gathered during a call stay readable afterwards, so most recoveries are checked by
// both their message and their effect.
class ScriptOpcodeTest : public ScriptMachineTest
{
protected:
    // Arguments go to the function's children by position, so {7, 2} for Insert sets At to 7 and
    // Count to 2. The function must declare its parameters first, as 32-bit integers, and there
    // must be no more arguments than children, since the walk does not check for the end. Bool
    // results are also read through here as 0 or 1. A ReturnOffset of 0xFFFF means there is no
    // return value and gives 0.
    int32_t CallInt(UObject* Object, FScriptFunctionBuilder& Function, std::initializer_list<int32_t> Arguments = {})
    {
        FParamBlock Params(Function.Function);
        UField* Child = Function.Function->FirstChild;
        for (int32_t Value : Arguments)
        {
            Params.Set(static_cast<UProperty*>(Child), Value);
            Child = Child->NextField;
        }
        Call(Object, Function.Function, Params);
        return Function.Function->ReturnOffset == 0xFFFF ? 0 : Params.Get<int32_t>(ReturnProperty(Function.Function));
    }
    // Walks the child list for the property flagged as the return value and gives null if there is
    // none. The cast relies on the function's children all being properties.
    static UProperty* ReturnProperty(UFunction* Function)
    {
        for (UField* Child = Function->FirstChild; Child; Child = Child->NextField)
            if (static_cast<UProperty*>(Child)->PropFlags & PropReturnValue)
                return static_cast<UProperty*>(Child);
        return nullptr;
    }
};

} // namespace

TEST_F(ScriptOpcodeTest, SwitchMatchesCasesAndFallsThroughWithoutAMatch)
{
    FScriptClassBuilder B(Package, u"Switches");
    FScriptFunctionBuilder& Classify = B.Function(u"Classify");
    UStrProperty* Text = Classify.Param<UStrProperty>(u"Text");
    Classify.Return<UIntProperty>();
    FScriptFunctionBuilder& Numbers = B.Function(u"Numbers");
    UIntProperty* Which = Numbers.Param<UIntProperty>(u"Which");
    Numbers.Return<UIntProperty>();
    UIntProperty* R = Numbers.Local<UIntProperty>(u"R");
    B.Finish();

    // switch (Text) { case "alpha": return 1; case "Beta": return 2; default: return 3; }
    FScriptAssembler Code;
    const auto Second = Code.NewLabel();
    const auto Default = Code.NewLabel();
    // The switch value is evaluated once here, and the cases that follow compare against it.
    Code.Switch(0).Local(Text);
    // The label given to Case is where control goes when the value does not match. With "beta" the
    // first case fails and jumps to Second, whose text matches, so 2 is returned.
    Code.Case(Second).StringConst("alpha").Return().IntConst(1);
    Code.Bind(Second).Case(Default).StringConst("Beta").Return().IntConst(2);
    Code.Bind(Default).DefaultCase().Return().IntConst(3);
    Classify.Code(Code);

    // R = 0; switch (Which) { case 1: R = 10; break; case 2: R = 20; break; } R += 1; return R;
    FScriptAssembler IntCode;
    const auto Two = IntCode.NewLabel();
    const auto Last = IntCode.NewLabel();
    const auto After = IntCode.NewLabel();
    IntCode.Assign().Local(R).IntZero();
    IntCode.Switch(4).Local(Which);
    // Jump(After) is the break. Without it control would run on from this body into the code of
    // the next case.
    IntCode.Case(Two).IntOne().Assign().Local(R).IntConst(10).Jump(After);
    IntCode.Bind(Two).Case(Last).IntConst(2).Assign().Local(R).IntConst(20).Jump(After);
    IntCode.Bind(Last).DefaultCase();
    // After is reached from both breaks and from the empty default, so the increment runs on every
    // path: 1 gives 10 + 1, 2 gives 20 + 1, and 5 matches nothing and gives 0 + 1.
    IntCode.Bind(After).Operator(EOperator::AddEqual_IntInt).Local(R).IntOne().End();
    IntCode.Return().Local(R);
    Numbers.Code(IntCode);

    UObject* Object = NewObject(B.Class);
    // CallInt can't pass a string, so this fills the block itself. The answer is read first and
    // the argument then emptied by hand, which releases its text before the block goes away.
    auto ClassifyText = [&](const char16_t* Value)
    {
        FParamBlock Params(Classify.Function);
        Params.String(Text) = Value;
        Call(Object, Classify.Function, Params);
        const int32_t Answer = Params.Get<int32_t>(ReturnProperty(Classify.Function));
        Params.String(Text).Empty();
        return Answer;
    };
    // Neither this text nor the next has the case of its literal, so both answers show that string
    // cases match without regard to case.
    EXPECT_EQ(ClassifyText(u"ALPHA"), 1);
    EXPECT_EQ(ClassifyText(u"beta"), 2);
    EXPECT_EQ(ClassifyText(u"gamma"), 3);
    EXPECT_EQ(CallInt(Object, Numbers, {1}), 11);
    EXPECT_EQ(CallInt(Object, Numbers, {2}), 21);
    EXPECT_EQ(CallInt(Object, Numbers, {5}), 1);
}

TEST_F(ScriptOpcodeTest, JumpsLoopsAndAssertions)
{
    FScriptClassBuilder B(Package, u"Loops");
    FScriptFunctionBuilder& Sum = B.Function(u"Sum");
    UIntProperty* N = Sum.Param<UIntProperty>(u"N");
    Sum.Return<UIntProperty>();
    UIntProperty* I = Sum.Local<UIntProperty>(u"I");
    UIntProperty* Total = Sum.Local<UIntProperty>(u"Total");
    B.Finish();
    // for (I = 0; I < N; I++) Total += I; assert(Total != 6); return Total;
    FScriptAssembler Code;
    const auto Top = Code.NewLabel();
    const auto Done = Code.NewLabel();
    Code.Assign().Local(I).IntZero();
    // The condition sits at the top, so with N = 0 the first test already jumps to Done and the
    // body never runs.
    Code.Bind(Top).JumpUnless(Done).Operator(EOperator::Less_IntInt).Local(I).Local(N).End();
    // Total is never set by the script, so the sum is right only because locals start at zero.
    Code.Operator(EOperator::AddEqual_IntInt).Local(Total).Local(I).End();
    Code.Operator(EOperator::AddAdd_Int).Local(I).End();
    Code.Jump(Top);
    // The 42 is the line number that appears in the failure message. The condition follows as an
    // ordinary bool expression.
    Code.Bind(Done).Assert(42).Operator(EOperator::NotEqual_IntInt).Local(Total).IntConst(6).End();
    Code.Return().Local(Total);
    Sum.Code(Code);

    UObject* Object = NewObject(B.Class);
    // Adds 0 + 1 + 2 + 3 + 4 = 10, so the assertion holds. This call has to come before the one
    // with 4, or the absence of the message could not be checked.
    EXPECT_EQ(CallInt(Object, Sum, {5}), 10);
    EXPECT_FALSE(Reported(u"Assertion failed, line 42"));
    // Adds 0 + 1 + 2 + 3 = 6, the value the assertion forbids. The 6 still comes back, so a failed
    // assertion is reported and the function carries on to its return.
    EXPECT_EQ(CallInt(Object, Sum, {4}), 6);
    // Fatal on purpose: the next line takes the last report, which must not be done on an empty
    // list.
    ASSERT_TRUE(Reported(u"Assertion failed, line 42"));
    EXPECT_EQ(Reports().back().Severity, 1);
    EXPECT_EQ(CallInt(Object, Sum, {0}), 0);
}

TEST_F(ScriptOpcodeTest, DynamicArraysGrowShrinkAndRecoverFromBadIndices)
{
    FScriptClassBuilder B(Package, u"Arrays");
    UArrayProperty* Names = B.Member<UArrayProperty>(u"Names");
    // Gives the array its element type. The operations below need it to create, clear and copy
    // strings in the array.
    FScriptFunctionBuilder::Element<UStrProperty>(Names);
    FScriptFunctionBuilder& SetLength = B.Function(u"SetLength");
    UIntProperty* Length = SetLength.Param<UIntProperty>(u"Length");
    FScriptFunctionBuilder& Insert = B.Function(u"Insert");
    UIntProperty* InsertAt = Insert.Param<UIntProperty>(u"At");
    UIntProperty* InsertCount = Insert.Param<UIntProperty>(u"Count");
    FScriptFunctionBuilder& Remove = B.Function(u"Remove");
    UIntProperty* RemoveAt = Remove.Param<UIntProperty>(u"At");
    UIntProperty* RemoveCount = Remove.Param<UIntProperty>(u"Count");
    FScriptFunctionBuilder& Read = B.Function(u"Read");
    UIntProperty* ReadAt = Read.Param<UIntProperty>(u"At");
    UStrProperty* ReadResult = Read.Return<UStrProperty>();
    FScriptFunctionBuilder& Write = B.Function(u"Write");
    UIntProperty* WriteAt = Write.Param<UIntProperty>(u"At");
    FScriptFunctionBuilder& Count = B.Function(u"Count");
    Count.Return<UIntProperty>();
    B.Finish();

    FScriptAssembler SetCode;
    // As the target of an assignment OP_DynLength resizes the array; the Count function uses the
    // same opcode as a value to read the length.
    SetCode.Assign().Op(OP_DynLength).Instance(Names).Local(Length).ReturnNothing();
    SetLength.Code(SetCode);
    FScriptAssembler InsertCode;
    InsertCode.Op(OP_DynInsert).Instance(Names).Local(InsertAt).Local(InsertCount).ReturnNothing();
    Insert.Code(InsertCode);
    FScriptAssembler RemoveCode;
    RemoveCode.Op(OP_DynRemove).Instance(Names).Local(RemoveAt).Local(RemoveCount).ReturnNothing();
    Remove.Code(RemoveCode);
    FScriptAssembler ReadCode;
    // The index comes before the array in the code. Here the element is read as a value, while
    // Write uses the same opcode as an assignment target, and the two treat an index at the end
    // differently.
    ReadCode.Return().Op(OP_DynElement).Local(ReadAt).Instance(Names);
    Read.Code(ReadCode);
    FScriptAssembler WriteCode;
    WriteCode.Assign().Op(OP_DynElement).Local(WriteAt).Instance(Names).StringConst("written").ReturnNothing();
    Write.Code(WriteCode);
    FScriptAssembler CountCode;
    CountCode.Return().Op(OP_DynLength).Instance(Names);
    Count.Code(CountCode);

    UObject* Object = NewObject(B.Class);
    // A reference to the object's own storage, so the checks below see directly what the script
    // did to the array.
    TArray<FString>& Value = MemberOf<TArray<FString>>(Object, Names);
    // Puts the array back to a, b, c, so that the steps after it don't depend on what earlier ones
    // left behind.
    auto Fill = [&]
    {
        Value.Empty();
        Value.AddItem(FString(u"a"));
        Value.AddItem(FString(u"b"));
        Value.AddItem(FString(u"c"));
    };
    auto Run = [&](FScriptFunctionBuilder& Function, std::initializer_list<int32_t> Arguments)
    { return CallInt(Object, Function, Arguments); };

    Fill();
    Run(SetLength, {0});
    EXPECT_EQ(Value.Num(), 0); // the three strings are released (the leak check sees it)
    Fill();
    // Growing from 3 to 5 keeps the old elements and adds empty strings at the end.
    Run(SetLength, {5});
    ASSERT_EQ(Value.Num(), 5);
    EXPECT_TRUE(Value[2] == u"c");
    EXPECT_TRUE(Value[3].IsEmpty() && Value[4].IsEmpty());
    Run(SetLength, {-4}); // a negative length empties the array
    EXPECT_EQ(Value.Num(), 0);
    EXPECT_EQ(Run(Count, {}), 0);

    Fill();
    // Position 7 lies beyond the 3 elements, so after the report the two new strings go in at the
    // end, at 3 and 4, and the length becomes 5.
    Run(Insert, {7, 2});
    EXPECT_TRUE(Reported(u"Attempt to insert 2 elements at 7 an 3-element array"));
    ASSERT_EQ(Value.Num(), 5);
    EXPECT_TRUE(Value[2] == u"c" && Value[3].IsEmpty());
    // A negative count is reported and changes nothing, unlike a negative length, which empties
    // the array.
    Run(Insert, {0, -1});
    EXPECT_TRUE(Reported(u"Attempt to insert a negative number of elements"));
    EXPECT_EQ(Value.Num(), 5);

    Fill();
    // The message names the last element asked for, 1 + 5 - 1 = 5. Only elements 1 and 2 exist
    // from there on, so those two go and "a" is left.
    Run(Remove, {1, 5});
    EXPECT_TRUE(Reported(u"Attempt to remove elements 1 through 5 in an 3-element array"));
    ASSERT_EQ(Value.Num(), 1);
    EXPECT_TRUE(Value[0] == u"a");
    // Here the start itself is outside the single element that is left, so nothing is removed.
    Run(Remove, {4, 1});
    EXPECT_TRUE(Reported(u"Attempt to remove element 4 in an 1-element array"));
    EXPECT_EQ(Value.Num(), 1);

    Fill();
    {
        // The result is a string, so the block is handled here and the result is emptied by hand
        // at the end.
        FParamBlock Params(Read.Function);
        // Index 3 equals the length. Reading there reports, gives an empty string and leaves the
        // array as it was, which the later write at the same index depends on.
        Params.Set(ReadAt, int32_t(3));
        Call(Object, Read.Function, Params);
        EXPECT_TRUE(Reported(u"Accessed array 'Names' out of bounds (3/3)"));
        EXPECT_TRUE(Params.String(ReadResult).IsEmpty());
        Params.Set(ReadAt, int32_t(1));
        Call(Object, Read.Function, Params);
        EXPECT_TRUE(Params.String(ReadResult) == u"b");
        Params.String(ReadResult).Empty();
    }
    Run(Write, {3}); // one past the end grows the array
    ASSERT_EQ(Value.Num(), 4);
    EXPECT_TRUE(Value[3] == u"written");
    // Drops the earlier messages, so that the two checked next can only come from the write at -1.
    Reports().clear();
    // A negative index can't be met by growing, so the element expression yields no variable. The
    // assignment then has no place to store "written" and reports that as well, and the length
    // stays 4.
    Run(Write, {-1});
    EXPECT_TRUE(Reported(u"Accessed array 'Names' out of bounds (-1/4)"));
    EXPECT_TRUE(Reported(u"Attempt to assign variable through None"));
    EXPECT_EQ(Value.Num(), 4);
}

TEST_F(ScriptOpcodeTest, FixedArrayIndicesAreClampedIntoTheArray)
{
    FScriptClassBuilder B(Package, u"Fixed");
    // The last argument makes this a fixed array of 4 integers, the size that appears in the
    // messages below.
    UIntProperty* Ints = B.Member<UIntProperty>(u"Ints", 0, 4);
    FScriptFunctionBuilder& Store = B.Function(u"Store");
    UIntProperty* At = Store.Param<UIntProperty>(u"At");
    UIntProperty* What = Store.Param<UIntProperty>(u"What");
    FScriptFunctionBuilder& Load = B.Function(u"Load");
    UIntProperty* LoadAt = Load.Param<UIntProperty>(u"At");
    Load.Return<UIntProperty>();
    B.Finish();
    FScriptAssembler StoreCode;
    StoreCode.Assign().Op(OP_FixedElement).Local(At).Instance(Ints).Local(What).ReturnNothing();
    Store.Code(StoreCode);
    FScriptAssembler LoadCode;
    LoadCode.Return().Op(OP_FixedElement).Local(LoadAt).Instance(Ints);
    Load.Code(LoadCode);

    UObject* Object = NewObject(B.Class);
    CallInt(Object, Store, {1, 11});
    // Index 7 is moved to the last element, 3, so the 33 is still stored, just not where it was
    // asked for.
    CallInt(Object, Store, {7, 33});
    EXPECT_TRUE(Reported(u"Accessed array out of bounds (7/4)"));
    // Index -2 is moved to the first element, 0. Element 1 keeps its 11, which shows that the
    // clamped writes touched only the ends.
    CallInt(Object, Store, {-2, 99});
    EXPECT_TRUE(Reported(u"Accessed array out of bounds (-2/4)"));
    EXPECT_EQ(MemberOf<int32_t>(Object, Ints, 0), 99);
    EXPECT_EQ(MemberOf<int32_t>(Object, Ints, 1), 11);
    EXPECT_EQ(MemberOf<int32_t>(Object, Ints, 3), 33);
    // Reads are clamped the same way: 100 becomes 3, where the 33 was stored.
    EXPECT_EQ(CallInt(Object, Load, {100}), 33);
}

TEST_F(ScriptOpcodeTest, MembersOfNoneGiveZeroAndRunNothing)
{
    FScriptClassBuilder B(Package, u"Chained");
    UObjectProperty* Other = B.Member<UObjectProperty>(u"Other");
    UIntProperty* Value = B.Member<UIntProperty>(u"Value");
    UIntProperty* Calls = B.Member<UIntProperty>(u"Calls");
    FScriptFunctionBuilder& Counted = B.Function(u"Counted");
    Counted.Return<UIntProperty>();
    FScriptFunctionBuilder& ReadOther = B.Function(u"ReadOther");
    ReadOther.Return<UIntProperty>();
    FScriptFunctionBuilder& CallOther = B.Function(u"CallOther");
    CallOther.Return<UIntProperty>();
    FScriptFunctionBuilder& Defaults = B.Function(u"Defaults");
    Defaults.Return<UIntProperty>();
    B.Finish();
    Other->ObjectClass = B.Class;
    // The class default gets a value that neither object below has, so a 77 can only have come
    // from the default object.
    MemberOf<int32_t>(B.Class->GetDefaultObject(), Value) = 77;

    FScriptAssembler CountedCode;
    CountedCode.Operator(EOperator::AddAdd_Int).Instance(Calls).End().Return().IntConst(5);
    Counted.Code(CountedCode);
    // return Other.Value;
    FScriptAssembler ReadCode;
    // Context evaluates the object first and then the member expression on it. MemberBegin and
    // MemberEnd bracket that expression, so it can be passed over when the object is None.
    ReadCode.Return().Context().Instance(Other);
    int32_t Mark = ReadCode.MemberBegin(4);
    ReadCode.Instance(Value).MemberEnd(Mark);
    ReadOther.Code(ReadCode);
    // return Other.Counted();
    FScriptAssembler CallCode;
    CallCode.Return().Context().Instance(Other);
    Mark = CallCode.MemberBegin(4);
    // The bracketed member expression may be a call. With None the whole call has to be passed
    // over, not just its result dropped.
    CallCode.CallDirect(Counted.Function).End().MemberEnd(Mark);
    CallOther.Code(CallCode);
    // return class'Chained'.default.Value + (class None).Value;
    FScriptAssembler DefaultsCode;
    // The left operand reads Value from the class's default object; the right one does the same
    // through a null class and contributes zero, so the sum is 77 + 0.
    DefaultsCode.Return().Operator(EOperator::Add_IntInt).ClassContext().ObjectConst(B.Class);
    Mark = DefaultsCode.MemberBegin(4);
    DefaultsCode.Instance(Value).MemberEnd(Mark).ClassContext().NoObject();
    Mark = DefaultsCode.MemberBegin(4);
    DefaultsCode.Instance(Value).MemberEnd(Mark).End();
    Defaults.Code(DefaultsCode);

    UObject* Object = NewObject(B.Class, u"First");
    UObject* Second = NewObject(B.Class, u"Second");
    MemberOf<int32_t>(Object, Value) = 1;
    MemberOf<int32_t>(Second, Value) = 2;
    // Other is still None. The result is 0 and not 1, so the member was not read from the calling
    // object instead.
    EXPECT_EQ(CallInt(Object, ReadOther), 0);
    EXPECT_TRUE(Reported(u"Accessed None : this = First, property = Other"));
    EXPECT_EQ(CallInt(Object, CallOther), 0);
    // Counted would have raised Calls had it run on the caller, so the 0 shows that its body was
    // not entered there.
    EXPECT_EQ(MemberOf<int32_t>(Object, Calls), 0);

    MemberOf<UObject*>(Object, Other) = Second;
    // The 2 is Second's value; the calling object holds 1. The call below likewise raises the
    // counter on Second.
    EXPECT_EQ(CallInt(Object, ReadOther), 2);
    EXPECT_EQ(CallInt(Object, CallOther), 5);
    EXPECT_EQ(MemberOf<int32_t>(Second, Calls), 1);

    EXPECT_EQ(CallInt(Object, Defaults), 77);
    EXPECT_TRUE(Reported(u"Accessed null class context"));
}

TEST_F(ScriptOpcodeTest, AnObjectMemberOfNoneAssignedOverAnObjectClearsItWhole)
{
    FScriptClassBuilder B(Package, u"Pointers");
    UObjectProperty* Other = B.Member<UObjectProperty>(u"Other");
    UObjectProperty* Kept = B.Member<UObjectProperty>(u"Kept");
    FScriptFunctionBuilder& Copy = B.Function(u"Copy");
    B.Finish();
    // Kept = Other.Kept;  (Other is None)
    FScriptAssembler Code;
    Code.Assign().Instance(Kept).Context().Instance(Other);
    const int32_t Mark = Code.MemberBegin(4); // the stored layout says four bytes
    Code.Instance(Kept).MemberEnd(Mark).ReturnNothing();
    Copy.Code(Code);
    UObject* Object = NewObject(B.Class);
    // Starts from a real pointer so that every byte matters. Where pointers are wider than the
    // four bytes given in the code, clearing only four could leave the rest of the old address
    // behind, and the comparison with null would fail.
    MemberOf<UObject*>(Object, Kept) = Package;
    Call(Object, Copy.Function);
    EXPECT_EQ(MemberOf<UObject*>(Object, Kept), nullptr);
}

TEST_F(ScriptOpcodeTest, CastsConvertAsDescribed)
{
    // Emits the cast code, lets the caller append the operand, and evaluates the result as an
    // integer. Casts to bool are read through it too, as 0 or 1.
    auto Int = [&](uint8_t Code, auto Emit)
    {
        FScriptAssembler A;
        A.Cast(Code);
        Emit(A);
        return Evaluate<int32_t>(A);
    };
    // The same for casts to string. The characters are copied out while the temporary FString is
    // still alive.
    auto Text = [&](uint8_t Code, auto Emit)
    {
        FScriptAssembler A;
        A.Cast(Code);
        Emit(A);
        return std::u16string(*Evaluate<FString>(A));
    };
    // Parsing stops at the first character that is not part of the number; the next case shows
    // that leading blanks are skipped.
    EXPECT_EQ(Int(16, [](FScriptAssembler& A) { A.StringConst("12abc"); }), 12);
    EXPECT_EQ(Int(16, [](FScriptAssembler& A) { A.StringConst("  -7"); }), -7);
    // A text is true if it is the word "true" in any case or a number other than zero. Other
    // words, such as this one, give false.
    EXPECT_EQ(Int(17, [](FScriptAssembler& A) { A.StringConst("yes"); }), 0);
    EXPECT_EQ(Int(17, [](FScriptAssembler& A) { A.StringConst("tRuE"); }), 1);
    EXPECT_EQ(Int(17, [](FScriptAssembler& A) { A.StringConst("3"); }), 1);
    // The fraction is cut off towards zero; rounding down would give -2.
    EXPECT_EQ(Int(11, [](FScriptAssembler& A) { A.FloatConst(-1.7f); }), -1);
    {
        FScriptAssembler A;
        // The float first becomes the integer -1, whose low byte is 255.
        A.Cast(10).FloatConst(-1.7f);
        EXPECT_EQ(Evaluate<uint8_t>(A), 255);
    }
    {
        FScriptAssembler A;
        // Only the low byte is kept: 300 - 256 = 44.
        A.Cast(4).IntConst(300);
        EXPECT_EQ(Evaluate<uint8_t>(A), 44);
    }
    {
        FScriptAssembler A;
        // Components are separated by commas, and one that is missing, here Z, becomes zero.
        A.Cast(19).StringConst("1.5,2");
        const FVector V = Evaluate<FVector>(A);
        EXPECT_FLOAT_EQ(V.X, 1.5f);
        EXPECT_FLOAT_EQ(V.Y, 2.0f);
        EXPECT_FLOAT_EQ(V.Z, 0.0f);
    }
    {
        FScriptAssembler A;
        A.Cast(20).StringConst("1,-2,3");
        const FRotator R = Evaluate<FRotator>(A);
        EXPECT_EQ(R, FRotator(1, -2, 3));
    }
    // 65536 units are a full turn, which counts as no rotation, so the result is false although
    // the stored number is not zero.
    EXPECT_EQ(Int(23, [](FScriptAssembler& A) { A.RotatorConst(65536, 0, 0); }), 0);
    // One component other than zero is enough, and it is not cut to an integer first, or -0.5
    // would count as zero.
    EXPECT_EQ(Int(21, [](FScriptAssembler& A) { A.VectorConst(0, 0, -0.5f); }), 1);
    EXPECT_EQ(Int(14, [](FScriptAssembler& A) { A.NameConst(FName()); }), 0);
    EXPECT_EQ(Int(13, [&](FScriptAssembler& A) { A.ObjectConst(Package); }), 1);
    EXPECT_EQ(Text(26, [](FScriptAssembler& A) { A.True(); }), u"True");
    EXPECT_EQ(Text(27, [](FScriptAssembler& A) { A.FloatConst(3.14159f); }), u"3.14");
    EXPECT_EQ(Text(25, [](FScriptAssembler& A) { A.IntConst(-42); }), u"-42");
    EXPECT_EQ(Text(28, [](FScriptAssembler& A) { A.NoObject(); }), u"None");
    EXPECT_EQ(Text(28, [&](FScriptAssembler& A) { A.ObjectConst(Package); }), u"ScriptTests");
    EXPECT_EQ(Text(29, [](FScriptAssembler& A) { A.NameConst(FName(u"Hello")); }), u"Hello");
    EXPECT_EQ(Text(30, [](FScriptAssembler& A) { A.VectorConst(1, 2.5f, -3); }), u"1.00,2.50,-3.00");
    // Angles are printed as their low 16 bits: -1 becomes 65535, 65536 becomes 0 and 70000 becomes
    // 70000 - 65536 = 4464.
    EXPECT_EQ(Text(31, [](FScriptAssembler& A) { A.RotatorConst(-1, 65536, 70000); }), u"65535,0,4464");
    {
        FScriptAssembler A;
        A.Cast(1).ByteConst(200);
        EXPECT_EQ(Evaluate<int32_t>(A), 200);
    }
    {
        FScriptAssembler A;
        // A yaw of 16384 is a quarter of 65536, so the direction is along Y. X is compared with a
        // tolerance because the cosine need not come out as exactly zero.
        A.Cast(0).RotatorConst(0, 16384, 0);
        const FVector V = Evaluate<FVector>(A);
        EXPECT_NEAR(V.X, 0.0f, 1e-5f);
        EXPECT_NEAR(V.Y, 1.0f, 1e-5f);
    }
    // Codes 32 to 34 have no conversion.
    {
        FScriptAssembler A;
        // The operand is 1, so the 0 below shows that it was not passed through unconverted.
        A.Cast(33).IntOne();
        EXPECT_EQ(Evaluate<int32_t>(A), 0);
        EXPECT_TRUE(Reported(u"intrinsicExecUndefined called !"));
    }
}

TEST_F(ScriptOpcodeTest, NewObjectsTakeOnlyTheAllowedFlags)
{
    FScriptClassBuilder B(Package, u"Made");
    B.Finish();
    FScriptAssembler Code;
    // The operands are outer, name, flags and class, in that order. Flags 3 is 1 + 2: bit 2 is
    // refused and reported, bit 1 is kept, and the object is still made.
    Code.Op(OP_New).Nothing().NameConst(FName(u"Fresh")).IntConst(3).ObjectConst(B.Class);
    UObject* Made = Evaluate<UObject*>(Code);
    ASSERT_NE(Made, nullptr);
    EXPECT_TRUE(Reported(u"new: Flags 00000002 not allowed"));
    EXPECT_EQ(Made->GetFlags() & 0x3u, 0x1u);
    EXPECT_EQ(Made->GetClass(), B.Class);
    // The outer was left out with Nothing, so the object is placed in the transient package.
    EXPECT_EQ(Made->GetOuter(), static_cast<UObject*>(GetTransientPackage()));
    EXPECT_EQ(Made->GetFName(), FName(u"Fresh"));

    // Not a class: nothing is made.
    FScriptAssembler NotAClass;
    NotAClass.Op(OP_New).Nothing().Nothing().Nothing().ObjectConst(Package);
    EXPECT_EQ(Evaluate<UObject*>(NotAClass), nullptr);
}

TEST_F(ScriptOpcodeTest, StructValuesCompareAndTheirMembersAreVariables)
{
    // The three floats must lie as they do in FVector, because the test reads and writes the
    // member through that type.
    UStruct* Vector = MakeFloatStruct(Package, u"Vector", {u"X", u"Y", u"Z"});
    UProperty* Y = FindNamedProperty(Vector, u"Y");
    ASSERT_NE(Y, nullptr);
    FScriptClassBuilder B(Package, u"Structs");
    UStructProperty* V = B.Member<UStructProperty>(u"V");
    V->StructType = Vector;
    FScriptFunctionBuilder& Test = B.Function(u"Test");
    Test.Return<UBoolProperty>();
    FScriptFunctionBuilder& GetY = B.Function(u"GetY");
    GetY.Return<UFloatProperty>();
    B.Finish();
    // V.Y = 5; return V == vect(1, 5, 3);
    FScriptAssembler Code;
    // OP_StructMember names the member's property and then the struct it lies in. As a target it
    // stands for that member's place inside V, so only Y is written and X and Z stay.
    Code.Assign().Op(OP_StructMember).Handle(Y).Instance(V).FloatConst(5.0f);
    Code.Return().Op(OP_StructEqual).Handle(Vector).Instance(V).VectorConst(1, 5, 3);
    Test.Code(Code);
    FScriptAssembler GetCode;
    GetCode.Return().Op(OP_StructMember).Handle(Y).Instance(V);
    GetY.Code(GetCode);

    UObject* Object = NewObject(B.Class);
    MemberOf<FVector>(Object, V) = FVector(1, 2, 3);
    // V goes from (1, 2, 3) to (1, 5, 3) before the comparison, so the two are equal.
    EXPECT_EQ(CallInt(Object, Test), 1);
    EXPECT_EQ(MemberOf<FVector>(Object, V), FVector(1, 5, 3));
    // The script sets Y to 5 again, but Z is now 4, so (1, 5, 4) differs from (1, 5, 3). A single
    // differing member makes the structs unequal.
    MemberOf<FVector>(Object, V).Z = 4;
    EXPECT_EQ(CallInt(Object, Test), 0);
    // The result is a float; CallInt would return its bits as an integer.
    FParamBlock Params(GetY.Function);
    Call(Object, GetY.Function, Params);
    EXPECT_FLOAT_EQ(Params.Get<float>(ReturnProperty(GetY.Function)), 5.0f);
}

TEST_F(ScriptOpcodeTest, BoolVariablesTouchOnlyTheirBit)
{
    FScriptClassBuilder B(Package, u"Bools");
    UBoolProperty* First = B.Member<UBoolProperty>(u"bFirst");
    UBoolProperty* Second = B.Member<UBoolProperty>(u"bSecond");
    FScriptFunctionBuilder& Flip = B.Function(u"Flip");
    Flip.Return<UBoolProperty>();
    B.Finish();
    // Both bools must share the same storage. Otherwise a write to one could not disturb the other
    // and the test would prove nothing.
    ASSERT_EQ(First->ValueOffset, Second->ValueOffset);
    // bSecond = !bSecond; return bSecond;
    FScriptAssembler Code;
    // The target is given as a plain variable to AssignBool, while reading the value goes through
    // BoolVariable, which picks out the property's own bit.
    Code.AssignBool().Instance(Second).Operator(EOperator::Not_PreBool).BoolVariable(OP_Instance, Second).End();
    Code.Return().BoolVariable(OP_Instance, Second);
    Flip.Code(Code);

    UObject* Object = NewObject(B.Class);
    // Sets the neighbouring bit first, so a write that replaced the whole storage would be noticed
    // when the second bool is set and again when it is cleared.
    First->SetValue(First->ElementIn(reinterpret_cast<uint8_t*>(Object)), true);
    EXPECT_EQ(CallInt(Object, Flip), 1);
    EXPECT_TRUE(Second->GetValue(Second->ElementIn(reinterpret_cast<uint8_t*>(Object))));
    EXPECT_TRUE(First->GetValue(First->ElementIn(reinterpret_cast<uint8_t*>(Object))));
    EXPECT_EQ(CallInt(Object, Flip), 0);
    EXPECT_TRUE(First->GetValue(First->ElementIn(reinterpret_cast<uint8_t*>(Object))));
}

TEST_F(ScriptOpcodeTest, DelegatesCallTheirBoundFunctionOrTheDefault)
{
    // The parent class supplies Dying and the native CallDelegate used at the end.
    FScriptClassBuilder B(Package, u"Delegating", UScriptTestObject::StaticClass());
    UDelegateProperty* OnEvent = B.Member<UDelegateProperty>(u"OnEvent");
    UIntProperty* Count = B.Member<UIntProperty>(u"Count");
    FScriptFunctionBuilder& Handler = B.Function(u"Handler");
    FScriptFunctionBuilder& Other = B.Function(u"Other");
    FScriptFunctionBuilder& Fire = B.Function(u"Fire");
    FScriptFunctionBuilder& Bind = B.Function(u"Bind");
    B.Finish();
    FScriptAssembler HandlerCode;
    HandlerCode.Operator(EOperator::AddEqual_IntInt).Instance(Count).IntOne().End().ReturnNothing();
    Handler.Code(HandlerCode);
    FScriptAssembler OtherCode;
    OtherCode.Operator(EOperator::AddEqual_IntInt).Instance(Count).IntConst(100).End().ReturnNothing();
    Other.Code(OtherCode);
    FScriptAssembler FireCode;
    // The call names both the delegate variable and a function to fall back on. Handler adds 1 and
    // Other adds 100, so the count tells which one ran.
    FireCode.CallDelegate(OnEvent, FName(u"Handler")).End().ReturnNothing();
    Fire.Code(FireCode);
    FScriptAssembler BindCode;
    // The value in the code holds only a function name. The object is filled in when it runs, and
    // it is the object executing the script.
    BindCode.Op(OP_AssignDelegate).Instance(OnEvent).DelegateValue(FName(u"Other")).ReturnNothing();
    Bind.Code(BindCode);

    auto* Object = static_cast<UScriptTestObject*>(NewObject(B.Class, u"Caller"));
    auto* Target = static_cast<UScriptTestObject*>(NewObject(B.Class, u"Target"));
    // Nothing is bound yet, so the fallback Handler runs and the count becomes 1.
    Call(Object, Fire.Function);
    EXPECT_EQ(MemberOf<int32_t>(Object, Count), 1);
    Call(Object, Bind.Function);
    EXPECT_EQ(MemberOf<FScriptDelegate>(Object, OnEvent).Object, Object);
    // Now bound to Other, which makes the count 1 + 100 = 101.
    Call(Object, Fire.Function);
    EXPECT_EQ(MemberOf<int32_t>(Object, Count), 101);

    // Bound to another object; then that object dies: the delegate empties itself.
    MemberOf<FScriptDelegate>(Object, OnEvent).Object = Target;
    // Only the object was changed, so the function is still Other, now run on Target: its own
    // count goes from 0 to 100.
    Call(Object, Fire.Function);
    EXPECT_EQ(MemberOf<int32_t>(Target, Count), 100);
    Target->Dying = true;
    // With its target dying the call falls back to Handler on the caller, 101 + 1 = 102, and both
    // the object and the name of the delegate are cleared.
    Call(Object, Fire.Function);
    EXPECT_EQ(MemberOf<int32_t>(Object, Count), 102);
    EXPECT_EQ(MemberOf<FScriptDelegate>(Object, OnEvent).Object, nullptr);
    EXPECT_TRUE(MemberOf<FScriptDelegate>(Object, OnEvent).FunctionName.IsNone());

    // From native code.
    Target->Dying = false;
    FScriptDelegate Delegate{Target, FName(u"Handler")};
    // The bound function wins over the name given: Handler runs on Target, 100 + 1 = 101.
    Object->CallDelegate(FName(u"Other"), &Delegate, nullptr);
    EXPECT_EQ(MemberOf<int32_t>(Target, Count), 101);
    FScriptDelegate Unbound;
    // An unbound delegate leaves the named function to run on the caller itself: 102 + 100 = 202.
    Object->CallDelegate(FName(u"Other"), &Unbound, nullptr);
    EXPECT_EQ(MemberOf<int32_t>(Object, Count), 202);
}

TEST_F(ScriptOpcodeTest, IteratorsRunTheirBodyPerItemAndBreakOut)
{
    FScriptClassBuilder B(Package, u"Iterating");
    // The iterator is a native function, and the loop below calls it by the same index it is
    // registered under here.
    FScriptFunctionBuilder& Count = B.NativeFunction(u"Count", CountIteratorIndex);
    Count.Param<UIntProperty>(u"Limit");
    Count.Out<UIntProperty>(u"Item");
    FScriptFunctionBuilder& Sum = B.Function(u"Sum");
    UIntProperty* Limit = Sum.Param<UIntProperty>(u"Limit");
    UIntProperty* Stop = Sum.Param<UIntProperty>(u"Stop");
    Sum.Return<UIntProperty>();
    UIntProperty* Item = Sum.Local<UIntProperty>(u"Item");
    UIntProperty* Total = Sum.Local<UIntProperty>(u"Total");
    B.Finish();
    // foreach Count(Limit, Item) { if (Item == Stop) break; Total += Item; }  return Total * 1000 + Item;
    FScriptAssembler Code;
    const auto Closing = Code.NewLabel();
    const auto After = Code.NewLabel();
    const auto NoBreak = Code.NewLabel();
    // After the call's arguments comes the position of the closing OP_IteratorNext, which marks
    // the end of the loop body. Item is passed as the out parameter, so each round leaves its
    // value in that local.
    Code.Op(OP_Iterator).Native(CountIteratorIndex).Local(Limit).Local(Item).End().WordOf(Closing);
    Code.JumpUnless(NoBreak).Operator(EOperator::EqualEqual_IntInt).Local(Item).Local(Stop).End();
    // Leaving early takes two steps: OP_IteratorBreak ends the iteration, then an ordinary jump
    // goes past OP_IteratorNext.
    Code.Op(OP_IteratorBreak).Jump(After);
    Code.Bind(NoBreak).Operator(EOperator::AddEqual_IntInt).Local(Total).Local(Item).End();
    Code.Bind(Closing).Op(OP_IteratorNext);
    // Packs both results into one number, the total in the thousands and the last item below. The
    // first End closes the multiplication, the second the addition.
    Code.Bind(After).Return().Operator(EOperator::Add_IntInt).Operator(EOperator::Multiply_IntInt).Local(Total);
    Code.IntConst(1000).End().Local(Item).End();
    Sum.Code(Code);

    UObject* Object = NewObject(B.Class);
    // Stop is 0, which no item equals, so the loop runs to its end.
    EXPECT_EQ(CallInt(Object, Sum, {4, 0}), 10 * 1000);    // 1 + 2 + 3 + 4, the item cleared at the end
    // Items 1 and 2 are added; at 3 the break comes before the addition, so the total is 3 and
    // Item keeps its 3.
    EXPECT_EQ(CallInt(Object, Sum, {4, 3}), 3 * 1000 + 3); // broke out at 3
    // With a limit of 0 the body is not run and both locals stay zero.
    EXPECT_EQ(CallInt(Object, Sum, {0, 0}), 0);
}

TEST_F(ScriptOpcodeTest, StringsAndTheEndOfArgumentsHandler)
{
    FScriptAssembler Concat;
    // This operator puts a blank between its operands, unlike Concat_StrStr.
    Concat.Operator(EOperator::At_StrStr).StringConst("Hello").StringConst("world").End();
    EXPECT_EQ(std::u16string(*Evaluate<FString>(Concat)), u"Hello world");

    // The second operand is missing: the 21 is read where it was expected.
    FScriptAssembler Short;
    // The missing operand counts as zero, so the result is 41 + 0, and the code after the operator
    // is still read from the right place.
    Short.Operator(EOperator::Add_IntInt).IntConst(41).End();
    EXPECT_EQ(Evaluate<int32_t>(Short), 41);

    // A discarded string is released (the leak check sees it).
    FScriptAssembler Discard;
    Discard.Op(OP_DiscardString).Operator(EOperator::Concat_StrStr).StringConst("a").StringConst("b").End();
    Evaluate<int32_t>(Discard);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ScriptOpcodeTest, LocalStringsAppendInPlace)
{
    FScriptClassBuilder B(Package, u"Strings");
    FScriptFunctionBuilder& Build = B.Function(u"Build");
    UIntProperty* N = Build.Param<UIntProperty>(u"N");
    UStrProperty* Result = Build.Return<UStrProperty>();
    UStrProperty* S = Build.Local<UStrProperty>(u"S");
    UIntProperty* I = Build.Local<UIntProperty>(u"I");
    B.Finish();
    // while (I < N) { S = S $ "ab"; S = S $ S; I++; } return S $ "!";
    FScriptAssembler Code;
    const auto Top = Code.NewLabel();
    const auto Done = Code.NewLabel();
    Code.Bind(Top).JumpUnless(Done).Operator(EOperator::Less_IntInt).Local(I).Local(N).End();
    // S is both the target and the first operand, the case in which the text can be extended where
    // it stands.
    Code.Assign().Local(S).Operator(EOperator::Concat_StrStr).Local(S).StringConst("ab").End();
    // Here the variable is also the second operand. Growing its storage may move the text that is
    // still to be copied, so the doubling must come out right all the same.
    Code.Assign().Local(S).Operator(EOperator::Concat_StrStr).Local(S).Local(S).End();
    Code.Operator(EOperator::AddAdd_Int).Local(I).End().Jump(Top);
    Code.Bind(Done).Return().Operator(EOperator::Concat_StrStr).Local(S).StringConst("!").End();
    Build.Code(Code);

    UObject* Object = NewObject(B.Class);
    FParamBlock Params(Build.Function);
    Params.Set(N, int32_t(2));
    Call(Object, Build.Function, Params);
    // Two rounds: "" becomes "ab", doubled "abab", then "ababab", doubled to twelve characters.
    // The final join adds "!" to that.
    EXPECT_EQ(std::u16string(*Params.String(Result)), u"abababababab!");
    Params.String(Result).Empty();
}

TEST_F(ScriptOpcodeTest, JoinsOfLiteralsAndVariablesKeepTheirTexts)
{
    FScriptClassBuilder B(Package, u"Joins");
    FScriptFunctionBuilder& Join = B.Function(u"Join");
    UStrProperty* Left = Join.Param<UStrProperty>(u"Left");
    UStrProperty* Right = Join.Param<UStrProperty>(u"Right");
    UStrProperty* Result = Join.Return<UStrProperty>();
    B.Finish();
    // Left = "<" $ Left; Right = Right $ Left; return Right @ Left;
    FScriptAssembler Code;
    // The variable is the second operand here, so its text has to end up behind the literal and
    // not simply be appended to.
    Code.Assign().Local(Left).Operator(EOperator::Concat_StrStr).StringConst("<").Local(Left).End();
    // Left already has its new text at this point. With "a" and "b", Left is "<a", Right becomes
    // "b<a", and the return gives "b<a <a".
    Code.Assign().Local(Right).Operator(EOperator::Concat_StrStr).Local(Right).Local(Left).End();
    Code.Return().Operator(EOperator::At_StrStr).Local(Right).Local(Left).End();
    Join.Code(Code);

    UObject* Object = NewObject(B.Class);
    // Copies the result out of the block before emptying its three strings, so the answer doesn't
    // depend on the block's storage.
    auto Run = [&](const FString& First, const FString& Second)
    {
        FParamBlock Params(Join.Function);
        Params.String(Left) = First;
        Params.String(Right) = Second;
        Call(Object, Join.Function, Params);
        FString Answer = Params.String(Result);
        Params.String(Left).Empty();
        Params.String(Right).Empty();
        Params.String(Result).Empty();
        return Answer;
    };
    const std::u16string Long(40, u'q'); // longer than one step of the zero scan
    struct FCase
    {
        std::u16string First, Second, Expected;
    };
    // The cases put empty, short and long texts on both sides, so that each operand is the longer
    // one at least once.
    const FCase Cases[] = {
        {u"", u"", u"< <"},
        {u"a", u"b", u"b<a <a"},
        {Long, u"z", u"z<" + Long + u" <" + Long},
        {u"x", Long, Long + u"<x <x"},
    };
    for (const FCase& Case : Cases)
    {
        const FString Answer = Run(FString(Case.First.c_str()), FString(Case.Second.c_str()));
        EXPECT_EQ(std::u16string(*Answer), Case.Expected);
        // The comparison above stops at the first zero, so the length is checked too; it would
        // show surplus characters behind the text.
        EXPECT_EQ(Answer.Len(), int32_t(Case.Expected.size()));
    }

    // A zero inside a second operand ends its text there; inside a first
    // operand (whose whole storage is taken) it stays.
    auto WithZero = [](const std::u16string& Chars)
    {
        FString Text;
        for (char16_t C : Chars)
            Text.AddItem(C == u'_' ? u'\0' : C);
        Text.AddItem(u'\0');
        return Text;
    };
    // Left holds m, zero, n and is a second operand, so "<" joined to it gives just "<m". The
    // result is read by its stored count, 6 characters and the terminator, because reading up to
    // the first zero would hide anything after it.
    const FString Cut = Run(WithZero(u"m_n"), FString(u"b"));
    EXPECT_EQ(std::u16string(Cut.GetData(), size_t(Cut.Num())), std::u16string(u"b<m <m\0", 7));
    // Now the zero is in Right, a first operand both times, so "cd" after it survives: 5
    // characters, then "<m", then " <m", and the terminator make 11.
    const FString Kept = Run(FString(u"m"), WithZero(u"ab_cd"));
    EXPECT_EQ(std::u16string(Kept.GetData(), size_t(Kept.Num())), std::u16string(u"ab\0cd<m <m\0", 11));

    // The zero is found wherever it falls in a long second operand: at the
    // start, inside or at the end of a wide step of the scan or of a narrow one.
    for (int32_t At : {0, 1, 15, 16, 31, 32, 33, 47, 48, 63, 64, 69})
    {
        std::u16string Chars(70, u'k');
        Chars[size_t(At)] = u'_';
        // What Left must hold after its first assignment: "<" and the characters before the zero.
        // For position 0 that is "<" alone, and the answer is "b< <".
        const std::u16string Before = u"<" + Chars.substr(0, size_t(At));
        const FString Answer = Run(WithZero(Chars), FString(u"b"));
        EXPECT_EQ(std::u16string(*Answer), u"b" + Before + u" " + Before) << At;
    }
}
