// The spy's side of the pawn rules: detectability by motion in each kind of
// move, the spy's own hacking gain up to a full file, and the match's and
// the spy's conditions for receiving a team mate's data.

#include "SpecificLevelTest.h"
#include "engine/LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ModuleReplication.h"
#include "engine/actor/PawnTypes.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "game/versus/SpyPawn.h"
#include "game/versus/VersusGameInfo.h"
#include "engine/actor/PawnHooks.h"
#include "object/objects/NativeClassTable.h"
#include "mesh_anim/Mesh.h"
#include "object/objects/Package.h"
#include "pawn/core/PawnClasses.h"

#include <cstring>
#include <string>
#include <vector>

using namespace ScriptAsm;

namespace
{
// Gives the tests a pawn class built in code and a way to seat one spy in a running game. The
// spy's script members are found by name, so a class declares just those a test needs. JoinSpy
// links game, replication info, controller and pawn in the way the hacking and transfer rules walk
// them: from the pawn to its controller, and through the level's Info to the game and its player
// records.
class SpyPawnTest : public SpecificLevelTest
{
protected:
    void SetUp() override
    {
        SpecificLevelTest::SetUp();
        // MaxSpeed and the three flags are declared here rather than taken from APawn. A plain
        // APawn lacks them, which TheSpysFlagFollowsItsMotion uses as its second case.
        SpyClass = MakeActorClass(
            u"ScriptSpy", {},
            [](FScriptClassBuilder& B)
            {
                B.Member<UBoolProperty>(u"bIsCrouched");
                B.Member<UBoolProperty>(u"bSpecialMove");
                B.Member<UBoolProperty>(u"bIsDetectable");
                B.Member<UFloatProperty>(u"MaxSpeed");
            },
            APawn::StaticClass());
    }

    // A spy of a player the game knows, in a game whose replication info
    // may allow transfers.
    template <class TGame>
    APawn* JoinSpy(TGame*& Game)
    {
        // Classes per game kind: a test may make two games.
        const std::u16string Kind = TGame::StaticClass()->GetFName().GetText();
        // The game kind is part of the class name, so a second JoinSpy with another game type
        // makes its own classes instead of reusing a name already taken.
        UClass* ReplicationClass = MakeActorClass(
            (u"Replication" + Kind).c_str(), {}, [](FScriptClassBuilder& B) { B.Member<UBoolProperty>(u"bTransfertBeetweenSpy"); },
            AInfo::StaticClass());
        UClass* GameClass = MakeActorClass(
            (u"Game" + Kind).c_str(), {},
            [](FScriptClassBuilder& B) { B.Member<UObjectProperty>(u"GameReplicationInfo")->ObjectClass = AActor::StaticClass(); },
            TGame::StaticClass());
        Game = static_cast<TGame*>(Spawn(GameClass));
        // Replication holds the info of the latest JoinSpy. After a second call, flags set through
        // it reach the new game, and the first game's info keeps what it had.
        Replication = Spawn(ReplicationClass);
        *ScriptMembers::ObjectMember(Game, u"GameReplicationInfo") = Replication;
        // The level now runs this game; a later JoinSpy replaces it, so spies of an earlier game
        // should be checked before that call.
        Info->Game = Game;
        auto* Controller = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
        auto* Spy = static_cast<APawn*>(Spawn(SpyClass));
        Spy->Controller = Controller;
        Controller->Pawn = Spy;
        Spy->Health = 100;
        // FindPlayer creates the record for a controller it has not met, whereas FindKnownPlayer
        // returns null for one. Without this call the spy would count as a stranger and could gain
        // no hacking.
        Game->FindPlayer(Controller);
        return Spy;
    }

    UClass* SpyClass = nullptr;
    AActor* Replication = nullptr;
};
} // namespace

// Checks the rule on plain FSpyMotion values, so it needs no level or pawn. The rows come in pairs
// around a border: at a top speed of 400, a speed of 244 is 61 percent and shows, while 240 is 60
// percent and does not, because the comparison is strict.
TEST(SpyMotionTest, EachKindOfMoveHasItsDetectabilityRule)
{
    using namespace PawnPhysics;
    struct FCase
    {
        uint8_t Mode;
        bool bCrouched, bSpecial, bSpeedDown, bZipSpeed;
        float Speed;
        bool bAbsolute;
        bool bDetectable;
    };
    // Top speed 400, threshold 60: 240 is exactly 60 percent.
    const FCase Cases[] = {
        {Walking, false, false, false, false, 240.0f, false, false},
        {Walking, false, false, false, false, 244.0f, false, true},
        {Walking, true, false, false, false, 400.0f, false, false}, // crouched at full speed
        {Falling, false, false, false, false, 900.0f, false, false},
        {RootMotion, false, false, false, false, 900.0f, false, false},
        {Follow, false, false, false, false, 900.0f, false, false},
        {None, false, false, false, false, 900.0f, false, false},
        {OnLedge, false, true, false, false, 400.0f, false, false},
        {OnLedge, false, false, false, false, 400.0f, false, true},
        {OnLadder, true, false, false, false, 400.0f, false, true}, // crouching counts only when walking
        {OnPipeV, false, true, true, false, 0.0f, false, true},     // a slowed special move always shows
        {OnPipeV, false, true, false, false, 400.0f, false, false},
        {OnZipLine, false, true, false, true, 0.0f, false, true},
        {OnZipLine, false, true, false, false, 400.0f, false, false},
        {OnZipLine, false, false, false, false, 300.0f, false, true},
        {Flying, false, true, false, false, 300.0f, false, true}, // no special rule: speed only
        {Walking, false, false, false, false, 61.0f, true, true},   // absolute: the speed itself
        {Walking, false, false, false, false, 60.0f, true, false},
    };
    for (const FCase& Case : Cases)
    {
        FSpyMotion Motion;
        Motion.PhysicsMode = Case.Mode;
        Motion.bCrouched = Case.bCrouched;
        Motion.bSpecialMove = Case.bSpecial;
        Motion.bSpeedDown = Case.bSpeedDown;
        Motion.bZipLineSpeed = Case.bZipSpeed;
        Motion.Speed = Case.Speed;
        Motion.MaxSpeed = 400.0f;
        // The distance of the row from the start of the table is printed on failure, which gives
        // the index of the failing case, counted from 0.
        EXPECT_EQ(IsSpyMotionDetectable(Motion, SpyDetectableThreshold, Case.bAbsolute), Case.bDetectable)
            << int32_t(&Case - Cases);
    }
    // Without a top speed any motion is beyond every share of it; standing still is not.
    FSpyMotion Unlimited;
    // MaxSpeed is left at its default here, which stands for a pawn with no top speed.
    Unlimited.PhysicsMode = Walking;
    Unlimited.Speed = 1.0f;
    EXPECT_TRUE(IsSpyMotionDetectable(Unlimited, SpyDetectableThreshold, false));
    Unlimited.Speed = 0.0f;
    EXPECT_FALSE(IsSpyMotionDetectable(Unlimited, SpyDetectableThreshold, false));
}

// Checks the step from a pawn to the rule: the speed comes from the velocity, the rest from the
// physics mode and the named members, and the result is both returned and stored in bIsDetectable.
TEST_F(SpyPawnTest, TheSpysFlagFollowsItsMotion)
{
    auto* Spy = static_cast<APawn*>(Spawn(SpyClass));
    ASSERT_NE(Spy, nullptr);
    *ScriptMembers::FloatMember(Spy, u"MaxSpeed") = 400.0f;
    Spy->msPhysics.Physics = PawnPhysics::Walking;
    // 300 of 400 is 75 percent, above the threshold of 60, so the walking spy shows until it
    // crouches.
    Spy->msPhysics.Velocity = FVector(300, 0, 0);
    EXPECT_TRUE(UpdateSpyDetectable(Spy, SpyDetectableThreshold, false));
    EXPECT_TRUE(ScriptMembers::BoolMember(Spy, u"bIsDetectable"));
    ScriptMembers::SetBoolMember(Spy, u"bIsCrouched", true);
    EXPECT_FALSE(UpdateSpyDetectable(Spy, SpyDetectableThreshold, false));
    EXPECT_FALSE(ScriptMembers::BoolMember(Spy, u"bIsDetectable"));
    // A pawn class without the members: not crouched, nothing stored.
    auto* Plain = static_cast<APawn*>(Spawn(APawn::StaticClass()));
    Plain->msPhysics.Physics = PawnPhysics::Walking;
    // With no MaxSpeed member there is no top speed to take a share of, so a speed of 1 is enough.
    // The result is still returned although the class has no flag to hold it.
    Plain->msPhysics.Velocity = FVector(0, 1, 0);
    EXPECT_TRUE(UpdateSpyDetectable(Plain, SpyDetectableThreshold, false));
}

// Follows one player record through a series of gains. A gain counts while the file is below 100
// percent; it then adds to HackingPercent and TotalHack, copies HackingCount to
// PreviousHackingCount and lowers HackingCount by one.
TEST_F(SpyPawnTest, TheSpysOwnHackStopsAtAFullFile)
{
    AMGXGI_Recovery* Game = nullptr;
    APawn* Spy = JoinSpy(Game);
    FVersusPlayer* Player = Game->FindKnownPlayer(Spy->Controller);
    ASSERT_NE(Player, nullptr);
    // Starts above zero so that the steps can be counted: two accepted gains take it from 5 to 4
    // to 3, and refused ones leave it alone.
    Player->HackingCount = 5;
    AddSpyOwnHack(Spy, 60.0f);
    EXPECT_FLOAT_EQ(SpyOwnHackPercent(Spy), 60.0f);
    EXPECT_FLOAT_EQ(Player->NbFileTake, 0.0f);
    EXPECT_EQ(Player->PreviousHackingCount, 5);
    EXPECT_EQ(Player->HackingCount, 4);
    AddSpyOwnHack(Spy, 0.0f); // no gain, no step
    EXPECT_EQ(Player->HackingCount, 4);
    AddSpyOwnHack(Spy, 45.0f);
    // The gain that fills the file is added whole: 60 + 45 gives 105, not 100. Code that reads the
    // percentage must expect values above 100.
    EXPECT_FLOAT_EQ(Player->HackingPercent, 105.0f);
    EXPECT_FLOAT_EQ(Player->TotalHack, 105.0f);
    EXPECT_FLOAT_EQ(Player->NbFileTake, 1.0f);
    AddSpyOwnHack(Spy, 10.0f); // a full file gains no more
    EXPECT_FLOAT_EQ(Player->HackingPercent, 105.0f);
    EXPECT_EQ(Player->HackingCount, 3);

    // A pawn without a known player: nothing, and no player is added.
    auto* Stranger = static_cast<APawn*>(Spawn(SpyClass));
    // This controller never went through FindPlayer, so the game has no record of it. The last
    // check uses FindKnownPlayer because FindPlayer would itself add the record whose absence is
    // being tested.
    Stranger->Controller = static_cast<AController*>(Spawn(APlayerController::StaticClass()));
    AddSpyOwnHack(Stranger, 10.0f);
    EXPECT_FLOAT_EQ(SpyOwnHackPercent(Stranger), 0.0f);
    EXPECT_EQ(Game->FindKnownPlayer(Stranger->Controller), nullptr);
}

// Changes one condition at a time, so that each refusal has a single cause: first the match's
// flag, then a full file, then a dead spy.
TEST_F(SpyPawnTest, ATransferNeedsTheMatchsPermissionALivingSpyAndRoomForData)
{
    AMGXGI_Recovery* Game = nullptr;
    APawn* Spy = JoinSpy(Game);
    // No local player anywhere: the level's replication info decides.
    EXPECT_FALSE(CanSpyReceiveDataTransfer(Spy));
    ScriptMembers::SetBoolMember(Replication, u"bTransfertBeetweenSpy", true);
    EXPECT_TRUE(CanSpyReceiveDataTransfer(Spy));
    Game->FindKnownPlayer(Spy->Controller)->HackingPercent = 100.0f;
    EXPECT_FALSE(CanSpyReceiveDataTransfer(Spy));
    // Makes room again before the spy dies; with the file still at 100 the next refusal would
    // prove nothing about Health.
    Game->FindKnownPlayer(Spy->Controller)->HackingPercent = 99.0f;
    Spy->Health = 0;
    EXPECT_FALSE(CanSpyReceiveDataTransfer(Spy));

    // Challenge type 4 never transfers.
    AMGXGI_Challenge* Challenge = nullptr;
    APawn* ChallengeSpy = JoinSpy(Challenge);
    // The second JoinSpy made a new replication info, so the permission has to be given again.
    // With it set, the challenge type alone decides between the two checks below.
    ScriptMembers::SetBoolMember(Replication, u"bTransfertBeetweenSpy", true);
    Challenge->ChallengeType = 4;
    EXPECT_FALSE(CanSpyReceiveDataTransfer(ChallengeSpy));
    Challenge->ChallengeType = 1;
    EXPECT_TRUE(CanSpyReceiveDataTransfer(ChallengeSpy));
}

namespace
{
// Pawn hooks standing in for the pawn work's: they count the ticks they ran.
class FCountingPawnHooks final : public FPawnHooks
{
public:
    // Counts the call, then runs the actor's tick by its qualified name. That bypasses a pawn
    // override, which could lead back into these hooks.
    int32_t TickActor(APawn* Pawn, float DeltaSeconds, int32_t TickKind) override
    {
        ++Ticks;
        return Pawn->AActor::TickActor(DeltaSeconds, TickKind);
    }
    void StepPhysics(APawn*, float) override {}
    void SetPhysics(APawn*, uint8_t, AActor*, const FVector*) override {}
    void NotifyBump(APawn*, AActor*) override {}
    int32_t Ticks = 0;
};

// Sets up spies of the native APawnSpy class for the per-tick work: the light, the detectable flag
// and its replication. Tests either call TickSpyPawn directly or install the spy's hook over other
// pawn hooks and tick the level.
class SpyPawnTickTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetPawnNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        MakeLevel();
        SpyClass = MakeActorClass(
            u"ScriptPawnSpy", {},
            [](FScriptClassBuilder& B)
            {
                B.Member<UObjectProperty>(u"LightEffects")->ObjectClass = AActor::StaticClass();
                B.Member<UFloatProperty>(u"LightMax");
                B.Member<UFloatProperty>(u"LightMin");
                B.Member<UFloatProperty>(u"LastActiveTime");
                B.Member<UBoolProperty>(u"bIsDetectable");
                B.Member<UFloatProperty>(u"MaxSpeed");
            },
            APawnSpy::StaticClass());
        // The class the spy's light is made from. Nothing here keeps a pointer to it, as the tick
        // finds it by its name, so it must exist before a local spy first ticks.
        MakeActorClass(u"LightEffectsSpy", {});
    }
    void TearDown() override
    {
        // Runs after every test, including those that installed nothing or have already removed
        // the hook. It comes before the reset because removal puts the earlier hooks back, and
        // those may be a local object of a test body that has ended.
        RemoveSpyPawnTick();
        GPawnHooks = nullptr;
        LevelTest::TearDown();
    }

    // A spy; Local: the level's local player controls it.
    APawn* SpawnSpy(bool bLocal)
    {
        // Controller and pawn point at each other. The light range is 1 to 7, so 6 wide, and with
        // a MaxSpeed of 100 a speed reads directly as a percentage.
        auto* Controller = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
        auto* Spy = static_cast<APawn*>(Spawn(SpyClass));
        Spy->Controller = Controller;
        Controller->Pawn = Spy;
        if (bLocal)
            Info->LocalPlayerController = Controller;
        *ScriptMembers::FloatMember(Spy, u"LightMin") = 1.0f;
        *ScriptMembers::FloatMember(Spy, u"LightMax") = 7.0f;
        *ScriptMembers::FloatMember(Spy, u"MaxSpeed") = 100.0f;
        return Spy;
    }
    // Null until the spy's first tick as the local player's pawn. The member's slot is
    // dereferenced unchecked, so the spy's class must declare LightEffects.
    static AActor* LightOf(APawn* Spy) { return static_cast<AActor*>(*ScriptMembers::ObjectMember(Spy, u"LightEffects")); }

    UClass* SpyClass = nullptr;
};
} // namespace

// Installing wraps whatever GPawnHooks holds at that moment, so the counting hooks have to be set
// first. Removal hands the same hooks back.
TEST_F(SpyPawnTickTest, TheSpysHalfRunsAfterThePawnWorksTickForSpiesOnly)
{
    FCountingPawnHooks PawnWork;
    GPawnHooks = &PawnWork;
    InstallSpyPawnTick();
    // A second layer would leave the first one in GPawnHooks after the single removal below, and
    // the last check would fail.
    InstallSpyPawnTick(); // once only
    APawn* Spy = SpawnSpy(true);
    APawn* Plain = static_cast<APawn*>(Spawn(APawn::StaticClass()));
    Tick(0.1f);
    EXPECT_EQ(PawnWork.Ticks, 2); // both pawns, through the pawn work
    ASSERT_NE(LightOf(Spy), nullptr);
    EXPECT_EQ(LightOf(Spy)->GetClass()->GetFName(), FName(u"LightEffectsSpy"));
    (void)Plain;
    RemoveSpyPawnTick();
    EXPECT_EQ(GPawnHooks, &PawnWork);
}

// Walks one light through rise, hold and fade, then checks the detectable flag and the light's
// removal. The steps depend on each other, since brightness and the time of the last move carry
// over from one to the next.
TEST_F(SpyPawnTickTest, OnlyTheLocalPlayersSpyCarriesALightThatRisesWhileItMovesAndFadesAfterwards)
{
    APawn* Other = SpawnSpy(false);
    APawn* Spy = SpawnSpy(true);
    TickSpyPawn(Other, 0.1f);
    EXPECT_EQ(LightOf(Other), nullptr);
    TickSpyPawn(Spy, 0.1f);
    AActor* Light = LightOf(Spy);
    ASSERT_NE(Light, nullptr);
    EXPECT_FALSE(Light->IsBeingDeleted());
    Light->msLight.LightMultiplier = 1.0f;

    // Moving: up by the range (6) per second, up to LightMax.
    float Now = 10.0f;
    // Moves the level's clock and the tick's delta together. The delta scales the change in
    // brightness, while the clock measures how long the spy has been still.
    const auto Step = [&](float Delta)
    {
        Now += Delta;
        Info->TimeSeconds = Now;
        TickSpyPawn(Spy, Delta);
        return Light->msLight.LightMultiplier;
    };
    Spy->msPhysics.Velocity = FVector(5, 0, 0);
    // Half a second at 6 per second adds 3: 1 becomes 4, then 7, and the third step is held at
    // LightMax.
    EXPECT_FLOAT_EQ(Step(0.5f), 4.0f);
    EXPECT_FLOAT_EQ(Step(0.5f), 7.0f);
    EXPECT_FLOAT_EQ(Step(0.5f), 7.0f);
    // Still (squared speed under 10): full for one more second, then down by
    // a sixth of the range per second, not below LightMin.
    Spy->msPhysics.Velocity = FVector(3, 0, 0);
    EXPECT_FLOAT_EQ(Step(0.5f), 7.0f);
    // The last move was at 11.5. At 12.0 the spy has been still for half a second and the light
    // holds; at 12.5 a full second has passed and the fade starts, 1 per second, so 0.5 for this
    // step.
    EXPECT_FLOAT_EQ(Step(0.5f), 6.5f);
    for (int32_t I = 0; I < 9; ++I)
        Step(0.5f);
    // Nine more steps take 4.5 from 6.5. The four after that would reach 0, but the light stops at
    // LightMin.
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 2.0f);
    for (int32_t I = 0; I < 4; ++I)
        Step(0.5f);
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 1.0f);

    // The authority's detectability, every tick: above 60 percent of MaxSpeed.
    Spy->msPhysics.Physics = PawnPhysics::Walking;
    Spy->msPhysics.Velocity = FVector(60, 0, 0);
    Step(0.1f);
    EXPECT_FALSE(ScriptMembers::BoolMember(Spy, u"bIsDetectable"));
    Spy->msPhysics.Velocity = FVector(61, 0, 0);
    Step(0.1f);
    EXPECT_TRUE(ScriptMembers::BoolMember(Spy, u"bIsDetectable"));
    Spy->msNetwork.Role = ROLE_SimulatedProxy; // a client's copy keeps what the server sent
    // At rest the authority would clear the flag, so its staying true shows that this copy did not
    // work it out again.
    Spy->msPhysics.Velocity = FVector();
    Step(0.1f);
    EXPECT_TRUE(ScriptMembers::BoolMember(Spy, u"bIsDetectable"));

    // The spy leaves: its light goes with it.
    DestroySpyLightEffects(Spy);
    // The slot is cleared as well as the actor deleted, so the spy keeps no pointer to a dying
    // light. The local Light can still be read because deletion is so far just marked.
    EXPECT_EQ(LightOf(Spy), nullptr);
    EXPECT_TRUE(Light->IsBeingDeleted());
}

TEST_F(SpyPawnTickTest, AStealthyPlayersMovesDoNotKeepItsLightUp)
{
    UClass* PlayerClass = MakeActorClass(
        u"ScriptStealthPlayer", {}, [](FScriptClassBuilder& B) { B.Member<UFloatProperty>(u"StealthValue"); },
        APlayerController::StaticClass());
    APawn* Spy = SpawnSpy(true);
    auto* Player = static_cast<APlayerController*>(Spawn(PlayerClass));
    // Replaces the controller from SpawnSpy with one that has StealthValue. The local player must
    // change too, or the spy would no longer be the local one and would get no light.
    Spy->Controller = Player;
    Player->Pawn = Spy;
    Info->LocalPlayerController = Player;
    TickSpyPawn(Spy, 0.1f);
    AActor* Light = LightOf(Spy);
    ASSERT_NE(Light, nullptr);
    // Full light and a last move at time 0 make the first case, at time 10, fade at once instead
    // of holding for a second.
    Light->msLight.LightMultiplier = 7.0f;
    *ScriptMembers::FloatMember(Spy, u"LastActiveTime") = 0.0f;
    Spy->msPhysics.Velocity = FVector(50, 0, 0);
    // Moving all along: above a stealth of 10 the moves do not count, so the
    // light fades (a sixth of the range per second); at 10 they count again.
    struct FCase
    {
        float Stealth;
        float Light;
    };
    // The cases run in order on one light: 7 fades to 6 and then 5, the stealth of exactly 10
    // lifts it by up to 6 and so back to 7, and 0 keeps it there.
    const FCase Cases[] = {{10.5f, 6.0f}, {50.0f, 5.0f}, {10.0f, 7.0f}, {0.0f, 7.0f}};
    float Now = 10.0f;
    for (const FCase& Case : Cases)
    {
        *ScriptMembers::FloatMember(Player, u"StealthValue") = Case.Stealth;
        Info->TimeSeconds = Now;
        TickSpyPawn(Spy, 1.0f);
        EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, Case.Light) << Case.Stealth;
        Now += 1.0f;
    }
}

namespace
{
// Adds the look of a spy: its own skins, a short list of extra materials and an overlay. LookClass
// leaves out the light members, as these tests call the skin functions directly and never tick.
class SpySkinsTest : public SpyPawnTickTest
{
protected:
    void SetUp() override
    {
        SpyPawnTickTest::SetUp();
        RegisterNativeClass<ULodMesh>(FName(u"Engine", FNAME_Add), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        LookClass = MakeActorClass(
            u"ScriptLookSpy", {},
            [](FScriptClassBuilder& B)
            {
                B.Member<UBoolProperty>(u"bOverlayActive");
                B.Member<UObjectProperty>(u"OverlayMaterial")->ObjectClass = UObject::StaticClass();
                // A fixed array of three slots, which is the upper bound for NumSpyMaterials.
                B.Member<UObjectProperty>(u"SpyMaterials", 0, 3)->ObjectClass = UObject::StaticClass();
                B.Member<UIntProperty>(u"NumSpyMaterials");
            },
            APawnSpy::StaticClass());
        OwnerClass = MakeActorClass(
            u"ScriptLookOwner", {}, [](FScriptClassBuilder& B) { B.Member<UBoolProperty>(u"bShowSpyMaterials"); },
            APlayerController::StaticClass());
        // The class's own skins.
        auto* Defaults = static_cast<AActor*>(LookClass->GetDefaultObject());
        // The ordinary look is taken from the class defaults, so the skins go on the default
        // object. After an overlay, a refresh brings these two back.
        Defaults->EmptySkins();
        Defaults->AddSkin(BodySkin = MakeMaterial());
        Defaults->AddSkin(HeadSkin = MakeMaterial());
    }

    UObject* MakeMaterial() { return Spawn(TestActorClass()); } // any object serves as a material

    UClass* LookClass = nullptr;
    UClass* OwnerClass = nullptr;
    UObject* BodySkin = nullptr;
    UObject* HeadSkin = nullptr;
};
} // namespace

// One spy goes through all the rows, so a refresh that appended to the old skins instead of
// rebuilding them would fail from the second row on. The extra materials appear when the local
// player's team is 0 or the spy's owner has bShowSpyMaterials set.
TEST_F(SpySkinsTest, TheSpyMaterialsGoInFrontForSpiesAndWhenTheOwnerAsks)
{
    auto* Spy = static_cast<APawn*>(Spawn(LookClass));
    UObject* Stripe = MakeMaterial();
    UObject* Visor = MakeMaterial();
    ScriptMembers::ObjectMember(Spy, u"SpyMaterials")[0] = Stripe;
    ScriptMembers::ObjectMember(Spy, u"SpyMaterials")[1] = Visor;
    *ScriptMembers::IntMember(Spy, u"NumSpyMaterials") = 2;
    auto* Owner = static_cast<APlayerController*>(Spawn(OwnerClass));
    // The request is read from the pawn's Owner, a different controller from the local player, so
    // the two conditions can be varied separately.
    Spy->Owner = Owner;
    auto* Local = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    auto* LocalInfo = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
    Local->PlayerReplicationInfo = LocalInfo;
    Info->LocalPlayerController = Local;

    const auto SkinsOf = [&]
    {
        std::vector<UObject*> Skins;
        for (int32_t I = 0; I < Spy->GetSkinCount(); ++I)
            Skins.push_back(Spy->GetSkin(I));
        return Skins;
    };
    struct FCase
    {
        int32_t LocalTeam;
        bool bOwnerAsks;
        int32_t Used; // NumSpyMaterials
        std::vector<UObject*> Expected;
    };
    const std::vector<FCase> Cases = {
        {1, false, 2, {BodySkin, HeadSkin}},
        {0, false, 2, {Stripe, Visor, BodySkin, HeadSkin}},
        {1, true, 2, {Stripe, Visor, BodySkin, HeadSkin}},
        {0, false, 1, {Stripe, BodySkin, HeadSkin}},
        {0, false, 9, {Stripe, Visor, nullptr, BodySkin, HeadSkin}}, // no more than the list holds
        {0, false, -1, {BodySkin, HeadSkin}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.LocalTeam * 100 + Case.Used);
        LocalInfo->TeamIndex = Case.LocalTeam;
        ScriptMembers::SetBoolMember(Owner, u"bShowSpyMaterials", Case.bOwnerAsks);
        *ScriptMembers::IntMember(Spy, u"NumSpyMaterials") = Case.Used;
        // Set before each refresh, so that the check after it proves the refresh clears the flag.
        ScriptMembers::SetBoolMember(Spy, u"bOverlayActive", true);
        // The stamp must change on a refresh even when the flag and skins of a row resemble the
        // last one's.
        const int32_t Stamp = Spy->RenderStamp;
        RefreshSpySkinsAgain(Spy);
        EXPECT_EQ(SkinsOf(), Case.Expected);
        EXPECT_FALSE(ScriptMembers::BoolMember(Spy, u"bOverlayActive"));
        EXPECT_NE(Spy->RenderStamp, Stamp);
    }
}

// Puts the overlay over a mesh with more materials than the spy has skins, then takes it off
// again.
TEST_F(SpySkinsTest, TheOverlayCoversEveryMaterialOfTheMesh)
{
    auto* Spy = static_cast<APawn*>(Spawn(LookClass));
    UObject* Glow = MakeMaterial();
    *ScriptMembers::ObjectMember(Spy, u"OverlayMaterial") = Glow;
    auto* Mesh = static_cast<ULodMesh*>(UObject::MakeObject(ULodMesh::StaticClass(), GetTransientPackage(), FName(), 0));
    // Three empty slots against the spy's two skins: the overlay's skin count has to come from the
    // mesh, or the third material would stay uncovered.
    for (int32_t I = 0; I < 3; ++I)
        Mesh->Materials.AddItem(nullptr);
    Spy->msVisual.Mesh = Mesh;
    AActor* Gun = Spawn(TestActorClass());
    Spy->AttachedActors.AddItem(Gun);
    // Taken before the look changes; attached actors must get a new stamp along with the spy.
    const int32_t GunStamp = Gun->RenderStamp;
    RefreshSpySkins(Spy);
    ApplySpyOverlay(Spy);
    ASSERT_EQ(Spy->GetSkinCount(), 3);
    for (int32_t I = 0; I < 3; ++I)
        EXPECT_EQ(Spy->GetSkin(I), Glow);
    EXPECT_TRUE(ScriptMembers::BoolMember(Spy, u"bOverlayActive"));
    EXPECT_NE(Gun->RenderStamp, GunStamp);
    // Back to the ordinary look.
    RefreshSpySkins(Spy);
    EXPECT_EQ(Spy->GetSkinCount(), 2);
    EXPECT_FALSE(ScriptMembers::BoolMember(Spy, u"bOverlayActive"));
}

// Compares the spy with a byte copy of an earlier state, as replication does with what it last
// sent, and looks at whether the flag's index lands in the list.
TEST_F(SpyPawnTickTest, TheAuthoritySendsTheDetectableFlagWhenItChanged)
{
    // The flag is declared again with PropReplicated, which the fixture's SpyClass does not give
    // it.
    UClass* Class = MakeActorClass(
        u"ScriptSentSpy", {}, [](FScriptClassBuilder& B) { B.Member<UBoolProperty>(u"bIsDetectable", PropReplicated); },
        APawnSpy::StaticClass());
    // Clears cached replication data before the new class builds its first list.
    ResetModuleReplicationCache();
    auto* Spy = static_cast<APawn*>(Spawn(Class));
    const UProperty* Flag = FindNamedProperty(Class, u"bIsDetectable");
    ASSERT_NE(Flag, nullptr);
    const int32_t Size = Class->GetValueBlockSize();
    std::vector<uint8_t> Recent(static_cast<size_t>(Size));
    const auto Build = [&]
    {
        // Copies the object's raw bytes as the state last sent. The lambda returns a copy of the
        // buffer, so Still keeps the first state when Build runs again.
        std::memcpy(Recent.data(), static_cast<void*>(Spy), size_t(Size));
        return Recent;
    };
    // What the spy adds to the pawn's list (which sends nothing else here).
    const auto Added = [&](const std::vector<uint8_t>& Was)
    {
        std::vector<int32_t> List(512, -1);
        // Writes indices from the start of the list and returns the position after the last one;
        // the unused rest is cut off before the filter leaves just the flag's index.
        int32_t* End = Spy->BuildReplicationList(Was.data(), List.data(), nullptr);
        List.resize(size_t(End - List.data()));
        std::erase_if(List, [&](int32_t Index) { return Index != Flag->ReplicationIndex; });
        return List;
    };
    const std::vector<uint8_t> Still = Build();
    EXPECT_TRUE(Added(Still).empty());
    ScriptMembers::SetBoolMember(Spy, u"bIsDetectable", true);
    EXPECT_EQ(Added(Still), std::vector<int32_t>{Flag->ReplicationIndex});
    EXPECT_TRUE(Added(Build()).empty()); // sent: nothing new
    // A client's copy sends nothing, changed or not.
    Spy->msNetwork.Role = ROLE_SimulatedProxy;
    // The flag is true here and false in Still, so the authority would send it; the role alone
    // keeps the list empty.
    EXPECT_TRUE(Added(Still).empty());
    Spy->msNetwork.Role = ROLE_Authority;
    // Changed twice since Still was taken but equal to it again: the comparison is by value, so a
    // change that was undone costs nothing.
    ScriptMembers::SetBoolMember(Spy, u"bIsDetectable", false);
    EXPECT_TRUE(Added(Still).empty()); // back as it was
}
