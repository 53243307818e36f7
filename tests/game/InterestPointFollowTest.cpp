// A client follows the interest points of the server over a real connection:
// the server's point changes state by its events, the replicated state and
// "used" flag reach the client's copy, and the copy enters the same state
// without running the state's actions.

#include "engine/ActorScriptMirror.h"
#include "net/ReplicationTestSupport.h"

#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/InterestPoint.h"
#include "game/actors/InterestMachine.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <memory>

// Last: it names the switch's states with short macros.
#include "InterestPointMirror.h"
#include "InterestTestSwitch.h"

using namespace ScriptAsm;

namespace
{
// The replicated pair comes either from the game's script declarations or,
// in the program that runs without game scripts, from the engine's own.
class InterestPointFollowTest : public ReplicationTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetInterestPointNativeRows(Count);
        for (int32_t I = 0; I < Count; ++I)
            UClass::RegisterNativeFunction(Rows[I].NativeIndex, Rows[I].Entry, Rows[I].ClassName, Rows[I].FunctionName);
        RegisterNativeClass<ATestSwitch>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        InstallInterestPointRules();
        Tables = std::make_unique<ATestSwitch::FTables>(ATestSwitch::Build());
        ATestSwitch::Current = Tables.get();
        if (GetParam())
        {
            DeclareReplicatedActorProperties();
            RelinkActorClassChains();
        }
        else
            DeclareInterestPointScriptMembers();
        SwitchClass = MakeActorClass(
            u"ScriptSwitch", {},
            [](FScriptClassBuilder& B)
            {
                B.State(u"Off");
                B.State(u"On");
                B.State(u"Broken");
            },
            ATestSwitch::StaticClass());
        auto* Defaults = static_cast<AActor*>(SwitchClass->GetDefaultObject());
        Defaults->msNetwork.Role = ROLE_Authority;
        Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Defaults->msNetwork.NetUpdateRate = 100.0f;
    }
    void TearDown() override
    {
        RemoveInterestPointRules();
        ATestSwitch::Current = nullptr;
        Tables.reset();
        ReplicationTest::TearDown();
    }

    // Steps both sides until the copy's replicated state is State, ticking
    // the copy as the client's level would.
    bool FollowUntil(ATestSwitch* Copy, FName State)
    {
        return StepUntil(
            [&]
            {
                Copy->TickScriptAndTimers(0.02f);
                return Copy->GetCurrentStateName() == State;
            });
    }

    UClass* SwitchClass = nullptr;
    std::unique_ptr<ATestSwitch::FTables> Tables;
};

TEST_P(InterestPointFollowTest, AClientCopyEntersTheStateTheServersEventsChose)
{
    ASSERT_NE(FindNamedProperty(AInterestPoint::StaticClass(), u"iServerState"), nullptr);
    MakeSides();
    ASSERT_TRUE(Connect());

    auto* Point = static_cast<ATestSwitch*>(
        Server.Level->SpawnActorOfClass(SwitchClass, FName(), FVector(100, 0, 0), FRotator()));
    ASSERT_NE(Point, nullptr);
    Point->StartupState = Off;
    Point->GotoStartupState();
    Point->TimerDelay = 2.0f;
    ASSERT_EQ(Point->iServerState, Off);

    ATestSwitch* Copy = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (Copy = static_cast<ATestSwitch*>(ClientCopy(Point))) != nullptr; }));
    ASSERT_TRUE(Copy->IsA(SwitchClass));
    EXPECT_LT(Copy->msNetwork.Role, ROLE_Authority);
    ASSERT_TRUE(FollowUntil(Copy, Off));

    // The server's SMS switches it on: the copy follows, but never runs the
    // state's actions (its own timer stays off).
    Point->NotifySMS(FlipId);
    ASSERT_EQ(Point->GetCurrentStateName(), On);
    EXPECT_FLOAT_EQ(Point->TimerRate, 2.0f);
    ASSERT_TRUE(FollowUntil(Copy, On));
    EXPECT_EQ(Copy->iServerState, On);
    EXPECT_FLOAT_EQ(Copy->TimerRate, 0.0f);
    EXPECT_EQ(Copy->ScheduledEvents, 0);

    // A user takes the point: the copy shows it used.
    Point->SetUsedBySomeone(true);
    ASSERT_TRUE(StepUntil([&] { return Copy->IsUsedBySomeone(); }));

    // The server's timer leads back, a hit then breaks it; the copy follows each.
    Point->NotifyTimer();
    ASSERT_TRUE(FollowUntil(Copy, Off));
    Point->ReceiveImpulse(50, nullptr, FCheckHit(), FVector(), 0, 0, 0, nullptr);
    ASSERT_EQ(Point->GetCurrentStateName(), Broken);
    ASSERT_TRUE(FollowUntil(Copy, Broken));
    Point->SetUsedBySomeone(false);
    ASSERT_TRUE(StepUntil([&] { return !Copy->IsUsedBySomeone(); }));
    EXPECT_EQ(Copy->GetCurrentStateName(), Broken);
}
INSTANTIATE_TEST_SUITE_P(Declarations, InterestPointFollowTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info)
                         { return Info.param ? "EngineDeclared" : "ScriptDeclared"; });
} // namespace
