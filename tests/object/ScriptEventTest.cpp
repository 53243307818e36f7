// Script events raised from native code: the function is found by name (the
// state's version first), the block is filled by the function's parameters,
// results come back, and nothing runs without a function or with scripts off.

#include "ScriptTestSupport.h"

#include "core/math/Vector.h"
#include "object/script/ScriptEvents.h"

using namespace ScriptAsm;

namespace
{
// Fixture with a class whose functions store what they receive in members, so that a test can
// raise an event from native code and read the effect back from the object. SetUp declares
// members, state and functions, finishes the class and only then assembles the code. The tests go
// through the ready-made Event functions or build an FScriptEventCall, add arguments in parameter
// order and call it. The property pointers kept here are the handles by which MemberOf reads the
// results.
class ScriptEventTest : public ScriptMachineTest
{
protected:
    void SetUp() override
    {
        ScriptMachineTest::SetUp();
        // Three floats in this order, so that the stored member can be read back as an FVector.
        Vector = MakeFloatStruct(Package, u"Vector", {u"X", u"Y", u"Z"});
        FScriptClassBuilder B(Package, u"Gunner");
        Stored = B.Member<UIntProperty>(u"Stored");
        StoredPawn = B.Member<UObjectProperty>(u"StoredPawn");
        StoredText = B.Member<UStrProperty>(u"StoredText");
        StoredLocation = B.Member<UStructProperty>(u"StoredLocation");
        // The struct type is set before B.Finish(), as it is for the Location parameter below.
        StoredLocation->StructType = Vector;
        Busy = B.State(u"Busy");

        FScriptFunctionBuilder& Stop = B.Function(u"ServerStopRemoteCamView");
        UIntProperty* StopValue = Stop.Param<UIntProperty>(u"Value");
        // Shares its name with the class's function, so only the look-up order decides which one
        // an event reaches.
        FScriptFunctionBuilder& BusyStop = B.Function(u"ServerStopRemoteCamView", 0, Busy);
        UIntProperty* BusyValue = BusyStop.Param<UIntProperty>(u"Value");
        FScriptFunctionBuilder& Laser = B.Function(u"SetServerLaser");
        UBoolProperty* On = Laser.Param<UBoolProperty>(u"bOn");
        FScriptFunctionBuilder& Hit = B.Function(u"newServerFireWeaponHitPawn");
        UObjectProperty* Pawn = Hit.Param<UObjectProperty>(u"Pawn");
        UIntProperty* Damage = Hit.Param<UIntProperty>(u"Damage");
        UStructProperty* Location = Hit.Param<UStructProperty>(u"Location");
        Location->StructType = Vector;
        FScriptFunctionBuilder& CanUse = B.Function(u"CanUseHandGadget");
        CanUse.Return<UBoolProperty>();
        FScriptFunctionBuilder& Named = B.Function(u"Named");
        UStrProperty* Text = Named.Param<UStrProperty>(u"Text");
        Class = B.Finish();

        FScriptAssembler StopCode;
        StopCode.Assign().Instance(Stored).Local(StopValue).ReturnNothing();
        Stop.Code(StopCode);
        FScriptAssembler BusyCode;
        // Adds 1000 to mark the state's version: 42 is stored as 1042, where the class's function
        // stores 42.
        BusyCode.Assign().Instance(Stored).Operator(EOperator::Add_IntInt).Local(BusyValue).IntConst(1000).End();
        BusyCode.ReturnNothing();
        BusyStop.Code(BusyCode);
        FScriptAssembler LaserCode;
        // Stored is an int, so the bool is cast first. The test then reads 1 or 0.
        LaserCode.Assign().Instance(Stored).Cast(8).BoolVariable(OP_Local, On).ReturnNothing();
        Laser.Code(LaserCode);
        FScriptAssembler HitCode;
        HitCode.Assign().Instance(StoredPawn).Local(Pawn);
        HitCode.Assign().Instance(Stored).Local(Damage);
        HitCode.Assign().Instance(StoredLocation).Local(Location).ReturnNothing();
        Hit.Code(HitCode);
        FScriptAssembler CanCode;
        CanCode.Return().True();
        CanUse.Code(CanCode);
        // Text = Text $ "!"; StoredText = Text;  (the parameter itself changes)
        FScriptAssembler NamedCode;
        NamedCode.Assign().Local(Text).Operator(EOperator::Concat_StrStr).Local(Text).StringConst("!").End();
        NamedCode.Assign().Instance(StoredText).Local(Text).ReturnNothing();
        Named.Code(NamedCode);
    }

    UStruct* Vector = nullptr;
    UClass* Class = nullptr;
    UState* Busy = nullptr;
    UIntProperty* Stored = nullptr;
    UObjectProperty* StoredPawn = nullptr;
    UStrProperty* StoredText = nullptr;
    UStructProperty* StoredLocation = nullptr;
};
} // namespace

TEST_F(ScriptEventTest, EventsReachTheStatesVersionFirst)
{
    UObject* Object = NewObject(Class);
    EventServerStopRemoteCamView(Object, 42);
    EXPECT_EQ(MemberOf<int32_t>(Object, Stored), 42);

    Object->CreateStateFrame();
    // Asserted, because without the state the next event would reach the class's function and the
    // failure would be misleading.
    ASSERT_EQ(Object->EnterState(FName(u"Busy")), 1);
    EventServerStopRemoteCamView(Object, 42);
    EXPECT_EQ(MemberOf<int32_t>(Object, Stored), 1042);

    // The third argument makes the look-up pass over the state. The object is still in Busy, yet 7
    // is stored and not 1007.
    FScriptEventCall Global(Object, FName(u"ServerStopRemoteCamView"), 1);
    ASSERT_TRUE(Global.IsFound());
    Global.Add(7).Call();
    EXPECT_EQ(MemberOf<int32_t>(Object, Stored), 7);
}

TEST_F(ScriptEventTest, ArgumentsLandInTheirParameters)
{
    UObject* Object = NewObject(Class);
    EventSetServerLaser(Object, true);
    EXPECT_EQ(MemberOf<int32_t>(Object, Stored), 1);
    // Raised after the true case, so the 0 must come from this call: the member held 1 before it.
    EventSetServerLaser(Object, false);
    EXPECT_EQ(MemberOf<int32_t>(Object, Stored), 0);

    // The pawn is simply another object of the same class, since only its pointer is compared.
    UObject* Pawn = NewObject(Class, u"Pawn");
    EventNewServerFireWeaponHitPawn(Object, Pawn, 25, FVector(1, 2, 3));
    EXPECT_EQ(MemberOf<UObject*>(Object, StoredPawn), Pawn);
    EXPECT_EQ(MemberOf<int32_t>(Object, Stored), 25);
    EXPECT_EQ(MemberOf<FVector>(Object, StoredLocation), FVector(1, 2, 3));

    // A string goes in as a copy; the function changing its parameter is fine.
    const FString Name(u"name");
    FScriptEventCall Named(Object, FName(u"Named"));
    Named.Add(Name).Call();
    EXPECT_TRUE(MemberOf<FString>(Object, StoredText) == u"name!");
    // The caller's string must be unchanged although the script appended to its parameter.
    EXPECT_TRUE(Name == u"name");
}

TEST_F(ScriptEventTest, ResultsAndMissingFunctions)
{
    UObject* Object = NewObject(Class);
    EXPECT_EQ(EventCanUseHandGadget(Object), 1);
    EXPECT_EQ(EventCanQuickUseGadget(Object), 0); // not declared: nothing runs
    EventServerObjectiveTaken(Object);
    FScriptEventCall Missing(Object, FName(u"NoSuchEvent"));
    EXPECT_FALSE(Missing.IsFound());
    // Adding and calling are allowed without a function. Nothing runs, and the result reads as 0.
    Missing.Add(1).Call();
    EXPECT_EQ(Missing.ResultWord(), 0);

    // Switched off only after the first check has shown that the function exists and answers 1, so
    // the 0 below is due to the switch.
    ScriptsEnabled = 0;
    EXPECT_EQ(EventCanUseHandGadget(Object), 0);
    EventServerStopRemoteCamView(Object, 9);
    // The object is new and no earlier event here stored anything, so a 9 would show that the
    // script ran.
    EXPECT_EQ(MemberOf<int32_t>(Object, Stored), 0);
    // The look-up itself answers null while scripts are off, even for a function the class has.
    EXPECT_EQ(LookupScriptFunction(Object, FName(u"CanUseHandGadget")), nullptr);
}
