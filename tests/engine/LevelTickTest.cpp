// The level tick and the actor tick: time dilation and clamping, owners
// before the actors they own, actors spawned during the tick, timers, life
// spans, latent waits, delayed named events, the paused tick, the tick
// of a level without a local player and the pawns' action lists at its end.

#include "LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/NamedEvents.h"
#include "engine/actor/PawnTypes.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"

#include <algorithm>

using namespace ScriptAsm;

namespace
{
class LevelTickTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
    }

    std::vector<AActor*> TickOrder() const
    {
        std::vector<AActor*> Order;
        for (const FTickRecord& Record : TickLog())
            Order.push_back(Record.Actor);
        return Order;
    }
    int32_t TicksOf(const AActor* Actor) const
    {
        return int32_t(std::count_if(TickLog().begin(), TickLog().end(),
                                     [&](const FTickRecord& Record) { return Record.Actor == Actor; }));
    }
};

// A world object: its actor tick runs its due delayed events.
class ADeviceProbe : public AActor
{
    MG_DECLARE_CLASS(ADeviceProbe, AActor, u"DeviceProbe")

public:
    ADeviceProbe() = default;
    void* AsDeviceInterface() override { return this; }
};
MG_IMPLEMENT_CLASS(ADeviceProbe)
} // namespace

TEST_F(LevelTickTest, TheDeltaIsDilatedAndClamped)
{
    AActor* Probe = Spawn(ATickProbe::StaticClass());
    ASSERT_NE(Probe, nullptr);
    const struct
    {
        float Dilation;
        float Delta;
        float Seen;
    } Cases[] = {{1.0f, 0.0f, 0.0005f},
                 {1.0f, 1.0f, 0.4f},
                 {2.0f, 0.1f, 0.2f},
                 {0.5f, 0.0004f, 0.0005f},
                 {1.0f, 0.016f, 0.016f}};
    for (const auto& Case : Cases)
    {
        TickLog().clear();
        Info->TimeDilation = Case.Dilation;
        Tick(Case.Delta);
        ASSERT_EQ(TickLog().size(), 1u);
        EXPECT_FLOAT_EQ(TickLog()[0].Delta, Case.Seen) << Case.Dilation << " " << Case.Delta;
    }
}

TEST_F(LevelTickTest, OwnersTickBeforeTheActorsTheyOwn)
{
    // Spawned youngest first, so every owner comes later in the list than what it owns.
    AActor* Grandchild = Spawn(ATickProbe::StaticClass());
    AActor* Child = Spawn(ATickProbe::StaticClass());
    AActor* Parent = Spawn(ATickProbe::StaticClass());
    AActor* Loner = Spawn(ATickProbe::StaticClass());
    Grandchild->SetOwner(Child);
    Child->SetOwner(Parent);
    for (int32_t Frame = 0; Frame < 3; ++Frame)
    {
        TickLog().clear();
        Tick(0.02f);
        const std::vector<AActor*> Order = TickOrder();
        ASSERT_EQ(Order.size(), 4u);
        auto At = [&](AActor* Actor) { return std::find(Order.begin(), Order.end(), Actor) - Order.begin(); };
        EXPECT_LT(At(Parent), At(Child));
        EXPECT_LT(At(Child), At(Grandchild));
        EXPECT_LT(At(Loner), 4);
    }
    // Every actor ticked once per tick.
    for (AActor* Actor : {Grandchild, Child, Parent, Loner})
        EXPECT_TRUE(Actor->HasTickedIn(Level) == false); // the parity flipped at the end of the tick
}

TEST_F(LevelTickTest, AnOwnerCycleEndsTheDeferredPasses)
{
    AActor* A = Spawn(ATickProbe::StaticClass());
    AActor* B = Spawn(ATickProbe::StaticClass());
    AActor* Free = Spawn(ATickProbe::StaticClass());
    A->Owner = B;
    B->Owner = A;
    Tick(0.02f);
    EXPECT_EQ(TickOrder(), (std::vector<AActor*>{Free}));
}

TEST_F(LevelTickTest, ActorsSpawnedDuringTheTickTickInTheSameTick)
{
    UIntProperty* Done = nullptr;
    UClass* Spawner =
        MakeActorClass(u"Spawner", {},
                       [&](FScriptClassBuilder& B)
                       {
                           Done = B.Member<UIntProperty>(u"Done");
                           // Tick: if (Done == 0) { Spawn(class'TickProbe'); Done = 1; }
                           FScriptFunctionBuilder& TickFunction = B.Function(u"Tick");
                           TickFunction.Param<UFloatProperty>(u"DeltaTime");
                           FScriptAssembler Code;
                           const auto Skip = Code.NewLabel();
                           Code.JumpUnless(Skip).Operator(EOperator::EqualEqual_IntInt).Instance(Done).IntZero().End();
                           Code.Native(278, FName(u"Spawn")).ObjectConst(ATickProbe::StaticClass()).End();
                           Code.Assign().Instance(Done).IntOne();
                           Code.Bind(Skip).ReturnNothing();
                           TickFunction.Code(Code);
                       });
    AActor* Spawning = Spawn(Spawner);
    ASSERT_NE(Spawning, nullptr);
    Tick(0.02f);
    ASSERT_EQ(TickLog().size(), 1u);
    AActor* Spawned = TickLog()[0].Actor;
    EXPECT_EQ(Spawned->GetClass(), ATickProbe::StaticClass());
    Tick(0.02f);
    EXPECT_EQ(TicksOf(Spawned), 2);
}

TEST_F(LevelTickTest, TimersFireOncePerTickAtTheirRate)
{
    UClass* Class = MakeActorClass(u"Timed", {EActorEvent::Timer});
    AActor* Looping = Spawn(Class);
    AActor* Once = Spawn(Class);
    AActor::StartTimer(Looping, true, 0.1f);
    AActor::StartTimer(Once, false, 0.1f);

    Tick(0.35f); // several periods: one event
    EXPECT_EQ(CountEvents(Looping, u"Timer"), 1);
    EXPECT_NEAR(Looping->TimerCounter, 0.05f, 1e-5f);
    EXPECT_FLOAT_EQ(Looping->TimerRate, 0.1f);
    EXPECT_EQ(CountEvents(Once, u"Timer"), 1);
    EXPECT_FLOAT_EQ(Once->TimerRate, 0.0f);
    EXPECT_FLOAT_EQ(Once->TimerCounter, 0.35f);

    Tick(0.04f);
    EXPECT_EQ(CountEvents(Looping, u"Timer"), 1); // 0.09 of 0.1
    Tick(0.02f);
    EXPECT_EQ(CountEvents(Looping, u"Timer"), 2);
    EXPECT_EQ(CountEvents(Once, u"Timer"), 1);

    // The script native restarts the count whatever runs.
    struct
    {
        float Rate;
        uint32_t Loop;
    } Params{0.5f, 0};
    uint32_t Bits = 0;
    GetNativeEntry(280)(Looping, &Params, nullptr, &Bits);
    EXPECT_FLOAT_EQ(Looping->TimerCounter, 0.0f);
    EXPECT_FLOAT_EQ(Looping->TimerRate, 0.5f);
    EXPECT_EQ(Looping->ActorFlags2 & AF2_TimerLoop, 0u);
}

TEST_F(LevelTickTest, LifeSpansEndActorsAtTheirTime)
{
    UClass* Class = MakeActorClass(u"Mortal", {EActorEvent::Destroyed});
    AActor* Brief = Spawn(Class);
    Brief->LifeSpan = 0.35f;
    for (int32_t I = 0; I < 3; ++I)
        Frame(0.1f);
    EXPECT_FALSE(Brief->IsBeingDeleted());
    EXPECT_NEAR(Brief->LifeSpan, 0.05f, 1e-5f);
    Tick(0.1f);
    EXPECT_TRUE(Brief->IsBeingDeleted());
    EXPECT_EQ(CountEvents(Brief, u"Destroyed"), 1);

    // 0.00005 left ends it; 0.0002 left does not.
    AActor* Ends = Spawn(Class);
    AActor* Stays = Spawn(Class);
    Ends->LifeSpan = 0.00055f;
    Stays->LifeSpan = 0.0007f;
    Tick(0.0005f);
    EXPECT_TRUE(Ends->IsBeingDeleted());
    EXPECT_FALSE(Stays->IsBeingDeleted());
}

TEST_F(LevelTickTest, ALatentSleepEndsWhenItsTimeIsUsedUp)
{
    UState* Sleeping = nullptr;
    UClass* Class = MakeActorClass(u"Sleeper", {}, [&](FScriptClassBuilder& B) { Sleeping = B.State(u"Sleeping"); });
    // Begin: Sleep(0.1); RecordEvent('Woke'); stop;
    FScriptAssembler Code;
    const auto Begin = Code.NewLabel();
    Code.Bind(Begin).Native(383, FName(u"Sleep")).FloatConst(0.1f).End();
    EmitRecord(Code, u"Woke");
    Code.StopCode();
    Sleeping->LabelTablePos = uint16_t(Code.LabelTable({{FName(NAME_Begin), Begin}}));
    Code.InstallInto(Sleeping);

    AActor* Sleeper = Spawn(Class);
    ASSERT_NE(Sleeper, nullptr);
    Sleeper->EnterStateAtLabel(FName(u"Sleeping"), FName(), 0);
    Tick(0.05f); // runs to the sleep
    EXPECT_FLOAT_EQ(Sleeper->LatentFloat, 0.1f);
    Tick(0.05f);
    EXPECT_EQ(CountEvents(Sleeper, u"Woke"), 0);
    Tick(0.05f); // 0.1 - 0.05 - 0.05 = 0 < 0.025
    EXPECT_EQ(CountEvents(Sleeper, u"Woke"), 1);
}

TEST_F(LevelTickTest, DelayedNamedEventsRunOnLevelTime)
{
    RegisterNativeClass<ADeviceProbe>(FName(u"LevelTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    UClass* Listener = MakeActorClass(u"Listener", {EActorEvent::onSMS});
    AActor* Hearing = Spawn(Listener);
    TArray<FName> Names;
    Names.AddItem(FName(u"First"));
    Names.AddItem(FName(u"Second"));
    Names.AddItem(FName(u"Now"));
    AActor::AddNamedEventListeners(Names, Hearing, 7);
    AActor* Device = Spawn(ADeviceProbe::StaticClass());
    ASSERT_TRUE(Hearing && Device);

    int32_t Counter = 0;
    AActor::ScheduleDelayedEvent(&Counter, Device, {FName(u"First"), 0.1f}, 0);
    AActor::ScheduleDelayedEvent(&Counter, Device, {FName(u"Second"), 0.1f}, 0);
    AActor::ScheduleDelayedEvent(&Counter, Device, {FName(u"Now"), 0.0f}, 0);
    EXPECT_EQ(Counter, 3);
    EXPECT_EQ(EventsOf(Hearing), (std::vector<std::u16string>{u"onSMS:Now"})); // at once
    ASSERT_EQ(Device->msNetwork.DelayedEvents.Num(), 2);

    Tick(0.05f);
    EXPECT_EQ(EventsOf(Hearing).size(), 1u);
    // Due at 0.1: at exactly 0.1 they wait one more tick.
    Level->LevelTime = 0.1 - 0.05;
    Tick(0.05f);
    EXPECT_EQ(EventsOf(Hearing).size(), 1u);
    Tick(0.01f);
    // Same due time: the later scheduled runs first.
    EXPECT_EQ(EventsOf(Hearing), (std::vector<std::u16string>{u"onSMS:Now", u"onSMS:Second", u"onSMS:First"}));
    EXPECT_EQ(Device->msNetwork.DelayedEvents.Num(), 0);
    EXPECT_EQ(RecordedEvents().back().Value, 7);
}

TEST_F(LevelTickTest, APausedLevelTicksOnlyWhatTicksWhilePaused)
{
    AActor* Paused = Spawn(ATickProbe::StaticClass());
    AActor* Awake = Spawn(ATickProbe::StaticClass());
    Awake->ActorFlags3 |= AF3_TickWhilePaused;
    Info->PauseRequester = Info;
    Info->PauseStartTime = 0.0f;
    ASSERT_EQ(Level->IsPaused(), 1);
    Tick(0.02f);
    EXPECT_EQ(TickOrder(), (std::vector<AActor*>{Awake}));
    EXPECT_TRUE(Paused->HasTickedIn(Level) == false); // marked, and the parity flipped since

    // One step while paused runs a full tick, once.
    TickLog().clear();
    Info->LevelFlags |= LevelInfoFlag_StepWhilePaused;
    Tick(0.02f);
    EXPECT_EQ(TickLog().size(), 2u);
    EXPECT_EQ(Info->LevelFlags & LevelInfoFlag_StepWhilePaused, 0u);
    TickLog().clear();
    Tick(0.02f);
    EXPECT_EQ(TickOrder(), (std::vector<AActor*>{Awake}));

    // A pause that starts later waits for its time.
    Info->PauseStartTime = float(Level->LevelTime) + 1.0f;
    EXPECT_EQ(Level->IsPaused(), 0);
}

TEST_F(LevelTickTest, WithoutALocalPlayerOnlyADedicatedServerRunsTheFullTick)
{
    // A dedicated server never has a local player, yet its actors and game
    // rules must run for the remote players; any other level without one
    // runs the limited tick.
    const struct
    {
        uint8_t NetMode;
        int32_t Ticks;
    } Cases[] = {
        {NetMode_DedicatedServer, 1},
        {NetMode_ListenServer, 0},
        {NetMode_Standalone, 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(int(Case.NetMode));
        Info->NetMode = Case.NetMode;
        Info->LocalPlayerController = nullptr;
        AActor* Actor = Spawn(ATickProbe::StaticClass());
        AActor* Awake = Spawn(ATickProbe::StaticClass());
        Awake->ActorFlags3 |= AF3_TickWhilePaused;
        TickLog().clear();
        Tick(0.02f);
        EXPECT_EQ(TicksOf(Actor), Case.Ticks);
        EXPECT_EQ(TicksOf(Awake), 1);
        EXPECT_EQ(Info->LocalPlayerController, nullptr);
    }
}

TEST_F(LevelTickTest, EveryLevelTickEndsItsPawnsAuthorityActionsAndTheirActionBit)
{
    // The actions a pawn ran with authority have been sent when the tick
    // ends (a server's network pass is part of it): on every kind of
    // machine, a dedicated server too, the list starts empty and no action
    // runs. The client's own list is the world update's to empty.
    for (const uint8_t NetMode : {NetMode_DedicatedServer, NetMode_ListenServer, NetMode_Standalone, NetMode_Client})
    {
        SCOPED_TRACE(int(NetMode));
        Info->NetMode = NetMode;
        auto* Pawn = Cast<APawn>(Spawn(APawn::StaticClass()));
        ASSERT_NE(Pawn, nullptr);
        ASSERT_TRUE(Level->Actors.Lists[ActorList_Pawns].Actors.ContainsItem(Pawn));
        Pawn->AuthorityActionCount = 3;
        Pawn->MoveFlags |= MoveFlag_ActionRunning | MoveFlag_IsCrouched;
        Pawn->ActionCount = 2;
        Tick(0.02f);
        EXPECT_EQ(Pawn->AuthorityActionCount, 0);
        EXPECT_EQ(Pawn->MoveFlags & MoveFlag_ActionRunning, 0u);
        EXPECT_NE(Pawn->MoveFlags & MoveFlag_IsCrouched, 0u) << "only the action bit ends";
        EXPECT_EQ(Pawn->ActionCount, 2u);
    }
}

TEST_F(LevelTickTest, TheDormantTickIsSkippedOffScreenInAStandaloneGame)
{
    AActor* Dormant = Spawn(MakeActorClass(u"Dormant", {EActorEvent::Tick}));
    Dormant->ActorFlags2 |= AF2_DormantTick;
    Level->LevelTime = 10.0;
    Tick(0.02f);
    EXPECT_EQ(CountEvents(Dormant, u"Tick"), 0);
    Dormant->LastDrawnTime = float(Level->LevelTime);
    Tick(0.02f);
    EXPECT_EQ(CountEvents(Dormant, u"Tick"), 1);
}
