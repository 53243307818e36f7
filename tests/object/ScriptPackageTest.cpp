// Script classes through package files: a class with bytecode is saved,
// everything of its package purged and loaded back through the load linker,
// and then its code runs: calls with out and optional parameters, a native
// found by index, a delegate, an iterator, and state code with labels and
// latent waits driven by ticks, picked up where the saved object left it.

#include "PackageTestSupport.h"
#include "ScriptTestSupport.h"

#include "object/objects/ObjectNames.h"
#include "object/packages/PackageSave.h"

using namespace ScriptAsm;

namespace
{
class ScriptPackageTest : public PackageTest, public ScriptMachineSupport
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        SetUpScriptMachine();
    }
    void TearDown() override
    {
        TearDownScriptMachine();
        PackageTest::TearDown();
        ResetNativeTables();
    }

    // Package "ScriptPkg": class Walker (members Count, Steps, Total, Text,
    // OnStep; functions Accumulate, Handler, Other, Fire, Bind, Run; natives
    // Sleep and Mid; state Patrol with labels Begin and Again) and an
    // instance Walker0 waiting in Patrol, saved to "ScriptPkg.u".
    void BuildAndSave()
    {
        UPackage* Package = FindOrMakePackage(nullptr, FName(u"ScriptPkg"));
        FScriptClassBuilder B(Package, u"Walker", UScriptTestObject::StaticClass());
        UIntProperty* Count = B.Member<UIntProperty>(u"Count");
        UIntProperty* Steps = B.Member<UIntProperty>(u"Steps");
        UIntProperty* Total = B.Member<UIntProperty>(u"Total");
        UStrProperty* Text = B.Member<UStrProperty>(u"Text");
        UDelegateProperty* OnStep = B.Member<UDelegateProperty>(u"OnStep");

        FScriptFunctionBuilder& Sleep = B.NativeFunction(u"Sleep", SleepNativeIndex);
        Sleep.Param<UFloatProperty>(u"Seconds");
        FScriptFunctionBuilder& Mid = B.NativeFunction(u"Mid", 127);
        Mid.Param<UStrProperty>(u"S");
        Mid.Param<UIntProperty>(u"I");
        Mid.Optional<UIntProperty>(u"J");
        Mid.Return<UStrProperty>();

        FScriptFunctionBuilder& Accumulate = B.Function(u"Accumulate");
        UIntProperty* Sum = Accumulate.Out<UIntProperty>(u"Sum");
        UIntProperty* Add = Accumulate.Param<UIntProperty>(u"Add");
        UIntProperty* Extra = Accumulate.Optional<UIntProperty>(u"Extra");
        Accumulate.Return<UIntProperty>();
        FScriptFunctionBuilder& Handler = B.Function(u"Handler");
        FScriptFunctionBuilder& Other = B.Function(u"Other");
        FScriptFunctionBuilder& Fire = B.Function(u"Fire");
        FScriptFunctionBuilder& Bind = B.Function(u"Bind");
        FScriptFunctionBuilder& Run = B.Function(u"Run");
        Run.Return<UIntProperty>();
        UIntProperty* Local = Run.Local<UIntProperty>(u"Local");
        UIntProperty* Item = Run.Local<UIntProperty>(u"Item");
        UState* Patrol = B.State(u"Patrol");
        FScriptFunctionBuilder& BeginState = B.Function(u"BeginState", 0, Patrol);
        UClass* Class = B.Finish();

        // Accumulate: Sum += Add; Sum += Extra; return Sum;
        FScriptAssembler AccumulateCode;
        AccumulateCode.Operator(EOperator::AddEqual_IntInt).Local(Sum).Local(Add).End();
        AccumulateCode.Operator(EOperator::AddEqual_IntInt).Local(Sum).Local(Extra).End();
        AccumulateCode.Return().Local(Sum);
        Accumulate.Code(AccumulateCode);
        FScriptAssembler HandlerCode;
        HandlerCode.Operator(EOperator::AddEqual_IntInt).Instance(Count).IntConst(5).End().ReturnNothing();
        Handler.Code(HandlerCode);
        FScriptAssembler OtherCode;
        OtherCode.Operator(EOperator::AddEqual_IntInt).Instance(Count).IntConst(50).End().ReturnNothing();
        Other.Code(OtherCode);
        FScriptAssembler FireCode;
        FireCode.CallDelegate(OnStep, FName(u"Handler")).End().ReturnNothing();
        Fire.Code(FireCode);
        FScriptAssembler BindCode;
        BindCode.Op(OP_AssignDelegate).Instance(OnStep).DelegateValue(FName(u"Other")).ReturnNothing();
        Bind.Code(BindCode);

        // Run: Local = 1;
        //      Count += Accumulate(Local, 2);          // Local 3, Count 3
        //      Total = Accumulate(Local, 4, 100);      // Local 107, Total 107
        //      Text = Mid("Walker", 2) $ Mid("Walker", 0, 1);   // "lkerW"
        //      foreach Count(4, Item) Local += Item;   // Local 117
        //      return Local;
        FScriptAssembler RunCode;
        RunCode.Assign().Local(Local).IntOne();
        RunCode.Operator(EOperator::AddEqual_IntInt).Instance(Count);
        RunCode.CallDirect(Accumulate.Function).Local(Local).IntConst(2).End().End();
        RunCode.Assign().Instance(Total).CallByName(FName(u"Accumulate")).Local(Local).IntConst(4).IntConst(100).End();
        RunCode.Assign().Instance(Text).Operator(EOperator::Concat_StrStr);
        RunCode.Native(127, FName(u"Mid")).StringConst("Walker").IntConst(2).End();
        RunCode.Native(127, FName(u"Mid")).StringConst("Walker").IntZero().IntOne().End();
        RunCode.End();
        const auto Closing = RunCode.NewLabel();
        RunCode.Op(OP_Iterator).Native(CountIteratorIndex).IntConst(4).Local(Item).End().WordOf(Closing);
        RunCode.Operator(EOperator::AddEqual_IntInt).Local(Local).Local(Item).End();
        RunCode.Bind(Closing).Op(OP_IteratorNext);
        RunCode.Return().Local(Local);
        Run.Code(RunCode);

        FScriptAssembler BeginStateCode;
        BeginStateCode.Operator(EOperator::AddEqual_IntInt).Instance(Steps).IntConst(1000).End().ReturnNothing();
        BeginState.Code(BeginStateCode);

        // Patrol: Begin: Steps += 1; Sleep(1.0); Steps += 10; goto 'Again';
        //         Again: Steps += 100; Fire(); Sleep(2.0); goto 'Begin';
        FScriptAssembler PatrolCode;
        const auto BeginLabel = PatrolCode.NewLabel();
        const auto Again = PatrolCode.NewLabel();
        PatrolCode.Bind(BeginLabel).Operator(EOperator::AddEqual_IntInt).Instance(Steps).IntOne().End();
        PatrolCode.Native(SleepNativeIndex).FloatConst(1.0f).End();
        PatrolCode.Operator(EOperator::AddEqual_IntInt).Instance(Steps).IntConst(10).End();
        PatrolCode.GotoLabel().NameConst(FName(u"Again"));
        PatrolCode.Bind(Again).Operator(EOperator::AddEqual_IntInt).Instance(Steps).IntConst(100).End();
        PatrolCode.CallDirect(Fire.Function).End();
        PatrolCode.Native(SleepNativeIndex).FloatConst(2.0f).End();
        PatrolCode.GotoLabel().NameConst(FName(NAME_Begin));
        Patrol->LabelTablePos =
            uint16_t(PatrolCode.LabelTable({{FName(NAME_Begin), BeginLabel}, {FName(u"Again"), Again}}));
        PatrolCode.InstallInto(Patrol);

        // Walker0: bound to Other, in Patrol and waiting in its first Sleep.
        auto* Walker =
            static_cast<UScriptTestObject*>(UObject::MakeObject(Class, Package, FName(u"Walker0"), OF_Public));
        Walker->CreateStateFrame();
        MemberOf<FScriptDelegate>(Walker, OnStep) = FScriptDelegate{Walker, FName(u"Other")};
        ASSERT_EQ(Walker->EnterStateAtLabel(FName(u"Patrol"), FName(), 0), 1);
        ExecuteStateCode(Walker, 0.1f);
        ASSERT_EQ(MemberOf<int32_t>(Walker, Steps), 1001);
        ASSERT_EQ(Walker->StateFrame->PendingLatentNative, SleepNativeIndex);

        ASSERT_EQ(1, SavePackageFile(Package, nullptr, OF_Public, u"ScriptPkg.u", GWarningOutput));
        PurgePackage(u"ScriptPkg");
        ASSERT_EQ(Find(u"ScriptPkg.Walker"), nullptr);
        ASSERT_EQ(GetBoundNativeFunction(127), nullptr); // the bound Mid went with its class
    }

    template <class T>
    static T& MemberOf(UObject* Object, const UProperty* Property)
    {
        return *reinterpret_cast<T*>(const_cast<UProperty*>(Property)->ElementIn(reinterpret_cast<uint8_t*>(Object)));
    }
    UProperty* Member(const char16_t* Name)
    {
        UProperty* Property = Cast<UProperty>(Find((std::u16string(u"ScriptPkg.Walker.") + Name).c_str()));
        EXPECT_NE(Property, nullptr) << "member missing after the load";
        return Property;
    }
    int32_t IntMember(UObject* Object, const char16_t* Name) { return MemberOf<int32_t>(Object, Member(Name)); }
};
} // namespace

TEST_F(ScriptPackageTest, ALoadedScriptClassRunsItsCode)
{
    BuildAndSave();
    UPackage* Loaded = LoadPackageFile(nullptr, u"ScriptPkg.u", 0);
    ASSERT_NE(Loaded, nullptr);
    UClass* Class = Cast<UClass>(Find(u"ScriptPkg.Walker"));
    ASSERT_NE(Class, nullptr);
    EXPECT_EQ(Class->GetSuperClass(), UScriptTestObject::StaticClass());
    UFunction* Run = Cast<UFunction>(Find(u"ScriptPkg.Walker.Run"));
    UFunction* Accumulate = Cast<UFunction>(Find(u"ScriptPkg.Walker.Accumulate"));
    ASSERT_NE(Run, nullptr);
    ASSERT_NE(Accumulate, nullptr);
    // The loaded native declaration took its index again.
    UFunction* Mid = Cast<UFunction>(Find(u"ScriptPkg.Walker.Mid"));
    ASSERT_NE(Mid, nullptr);
    EXPECT_EQ(GetBoundNativeFunction(127), Mid);

    // A fresh object of the loaded class runs the calls.
    UObject* Fresh = UObject::MakeObject(Class, Loaded, FName(u"Fresh"), 0);
    ASSERT_NE(Fresh, nullptr);
    FParamBlock Params(Run);
    Fresh->CallScriptFunction(Run, Params.Data(), 0);
    EXPECT_EQ(Params.Get<int32_t>(static_cast<UProperty*>(Run->FirstChild)), 117);
    EXPECT_EQ(IntMember(Fresh, u"Count"), 3);
    EXPECT_EQ(IntMember(Fresh, u"Total"), 107);
    EXPECT_TRUE(MemberOf<FString>(Fresh, Member(u"Text")) == u"lkerW");

    // Out and optional parameters from native code.
    int32_t Variable = 10;
    FParamBlock Direct(Accumulate);
    UProperty* Sum = static_cast<UProperty*>(Accumulate->FirstChild);
    UProperty* Add = static_cast<UProperty*>(Sum->NextField);
    Direct.SetOut(Sum, &Variable);
    Direct.Set(Add, int32_t(5));
    Fresh->CallScriptFunction(Accumulate, Direct.Data(), 0);
    EXPECT_EQ(Variable, 15);

    // The delegate: unbound it calls its default, bound by Bind it calls Other.
    UFunction* Fire = Cast<UFunction>(Find(u"ScriptPkg.Walker.Fire"));
    UFunction* Bind = Cast<UFunction>(Find(u"ScriptPkg.Walker.Bind"));
    ASSERT_NE(Fire, nullptr);
    ASSERT_NE(Bind, nullptr);
    Fresh->CallScriptFunction(Fire, nullptr, 0);
    EXPECT_EQ(IntMember(Fresh, u"Count"), 8);
    Fresh->CallScriptFunction(Bind, nullptr, 0);
    Fresh->CallScriptFunction(Fire, nullptr, 0);
    EXPECT_EQ(IntMember(Fresh, u"Count"), 58);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ScriptPackageTest, ALoadedObjectGoesOnWithItsStateCode)
{
    BuildAndSave();
    ASSERT_NE(LoadPackageFile(nullptr, u"ScriptPkg.u", 0), nullptr);
    auto* Walker = Cast<UScriptTestObject>(Find(u"ScriptPkg.Walker0"));
    ASSERT_NE(Walker, nullptr);
    ASSERT_NE(Walker->StateFrame, nullptr);
    EXPECT_TRUE(Walker->IsInStateNamed(FName(u"Patrol")));
    EXPECT_EQ(CurrentStateName(Walker), FName(u"Patrol"));
    EXPECT_EQ(Walker->StateFrame->PendingLatentNative, SleepNativeIndex);
    EXPECT_EQ(IntMember(Walker, u"Steps"), 1001);
    const FScriptDelegate& OnStep = MemberOf<FScriptDelegate>(Walker, Member(u"OnStep"));
    EXPECT_EQ(OnStep.Object, Walker);
    EXPECT_TRUE(OnStep.FunctionName == FName(u"Other"));

    // The wait's time left is not saved: the first tick ends it, and the
    // code goes on after the saved position, through the label Again.
    Walker->LatentTimeLeft = 0.5f;
    ExecuteStateCode(Walker, 0.25f);
    EXPECT_EQ(IntMember(Walker, u"Steps"), 1001);
    ExecuteStateCode(Walker, 0.25f);
    EXPECT_EQ(IntMember(Walker, u"Steps"), 1111);
    EXPECT_EQ(IntMember(Walker, u"Count"), 50); // Fire reached Other through the saved delegate
    EXPECT_EQ(Walker->StateFrame->PendingLatentNative, SleepNativeIndex);
    ExecuteStateCode(Walker, 1.0f);
    EXPECT_EQ(IntMember(Walker, u"Steps"), 1111);
    ExecuteStateCode(Walker, 1.0f); // the second wait ends: back to Begin, one more and a new wait
    EXPECT_EQ(IntMember(Walker, u"Steps"), 1112);
    EXPECT_EQ(Walker->LatentPolls, 4);

    // Entering the state anew from native code runs BeginState again.
    EXPECT_EQ(Walker->EnterState(FName()), 0);
    EXPECT_EQ(Walker->EnterStateAtLabel(FName(u"Patrol"), FName(u"Again"), 0), 1);
    EXPECT_EQ(IntMember(Walker, u"Steps"), 2112);
    ExecuteStateCode(Walker, 0.1f);
    EXPECT_EQ(IntMember(Walker, u"Steps"), 2212);
    EXPECT_EQ(IntMember(Walker, u"Count"), 100);
    EXPECT_TRUE(Reports().empty());
}
