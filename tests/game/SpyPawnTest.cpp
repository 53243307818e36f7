// The spy's side of the pawn rules: detectability by motion in each kind of
// move, the spy's own hacking gain up to a full file, and the match's and
// the spy's conditions for receiving a team mate's data.

#include "engine/LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "game/versus/SpyPawn.h"
#include "game/versus/VersusGameInfo.h"
#include "object/objects/NativeClassTable.h"

#include <string>

using namespace ScriptAsm;

namespace
{
class SpyPawnTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetSpecificNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        MakeLevel();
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
        UClass* ReplicationClass = MakeActorClass(
            (u"Replication" + Kind).c_str(), {}, [](FScriptClassBuilder& B) { B.Member<UBoolProperty>(u"bTransfertBeetweenSpy"); },
            AInfo::StaticClass());
        UClass* GameClass = MakeActorClass(
            (u"Game" + Kind).c_str(), {},
            [](FScriptClassBuilder& B) { B.Member<UObjectProperty>(u"GameReplicationInfo")->ObjectClass = AActor::StaticClass(); },
            TGame::StaticClass());
        Game = static_cast<TGame*>(Spawn(GameClass));
        Replication = Spawn(ReplicationClass);
        *ScriptMembers::ObjectMember(Game, u"GameReplicationInfo") = Replication;
        Info->Game = Game;
        auto* Controller = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
        auto* Spy = static_cast<APawn*>(Spawn(SpyClass));
        Spy->Controller = Controller;
        Controller->Pawn = Spy;
        Spy->Health = 100;
        Game->FindPlayer(Controller);
        return Spy;
    }

    UClass* SpyClass = nullptr;
    AActor* Replication = nullptr;
};
} // namespace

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
        EXPECT_EQ(IsSpyMotionDetectable(Motion, SpyDetectableThreshold, Case.bAbsolute), Case.bDetectable)
            << int32_t(&Case - Cases);
    }
    // Without a top speed any motion is beyond every share of it; standing still is not.
    FSpyMotion Unlimited;
    Unlimited.PhysicsMode = Walking;
    Unlimited.Speed = 1.0f;
    EXPECT_TRUE(IsSpyMotionDetectable(Unlimited, SpyDetectableThreshold, false));
    Unlimited.Speed = 0.0f;
    EXPECT_FALSE(IsSpyMotionDetectable(Unlimited, SpyDetectableThreshold, false));
}

TEST_F(SpyPawnTest, TheSpysFlagFollowsItsMotion)
{
    auto* Spy = static_cast<APawn*>(Spawn(SpyClass));
    ASSERT_NE(Spy, nullptr);
    *ScriptMembers::FloatMember(Spy, u"MaxSpeed") = 400.0f;
    Spy->msPhysics.Physics = PawnPhysics::Walking;
    Spy->msPhysics.Velocity = FVector(300, 0, 0);
    EXPECT_TRUE(UpdateSpyDetectable(Spy, SpyDetectableThreshold, false));
    EXPECT_TRUE(ScriptMembers::BoolMember(Spy, u"bIsDetectable"));
    ScriptMembers::SetBoolMember(Spy, u"bIsCrouched", true);
    EXPECT_FALSE(UpdateSpyDetectable(Spy, SpyDetectableThreshold, false));
    EXPECT_FALSE(ScriptMembers::BoolMember(Spy, u"bIsDetectable"));
    // A pawn class without the members: not crouched, nothing stored.
    auto* Plain = static_cast<APawn*>(Spawn(APawn::StaticClass()));
    Plain->msPhysics.Physics = PawnPhysics::Walking;
    Plain->msPhysics.Velocity = FVector(0, 1, 0);
    EXPECT_TRUE(UpdateSpyDetectable(Plain, SpyDetectableThreshold, false));
}

TEST_F(SpyPawnTest, TheSpysOwnHackStopsAtAFullFile)
{
    AMGXGI_Recovery* Game = nullptr;
    APawn* Spy = JoinSpy(Game);
    FVersusPlayer* Player = Game->FindKnownPlayer(Spy->Controller);
    ASSERT_NE(Player, nullptr);
    Player->HackingCount = 5;
    AddSpyOwnHack(Spy, 60.0f);
    EXPECT_FLOAT_EQ(SpyOwnHackPercent(Spy), 60.0f);
    EXPECT_FLOAT_EQ(Player->NbFileTake, 0.0f);
    EXPECT_EQ(Player->PreviousHackingCount, 5);
    EXPECT_EQ(Player->HackingCount, 4);
    AddSpyOwnHack(Spy, 0.0f); // no gain, no step
    EXPECT_EQ(Player->HackingCount, 4);
    AddSpyOwnHack(Spy, 45.0f);
    EXPECT_FLOAT_EQ(Player->HackingPercent, 105.0f);
    EXPECT_FLOAT_EQ(Player->TotalHack, 105.0f);
    EXPECT_FLOAT_EQ(Player->NbFileTake, 1.0f);
    AddSpyOwnHack(Spy, 10.0f); // a full file gains no more
    EXPECT_FLOAT_EQ(Player->HackingPercent, 105.0f);
    EXPECT_EQ(Player->HackingCount, 3);

    // A pawn without a known player: nothing, and no player is added.
    auto* Stranger = static_cast<APawn*>(Spawn(SpyClass));
    Stranger->Controller = static_cast<AController*>(Spawn(APlayerController::StaticClass()));
    AddSpyOwnHack(Stranger, 10.0f);
    EXPECT_FLOAT_EQ(SpyOwnHackPercent(Stranger), 0.0f);
    EXPECT_EQ(Game->FindKnownPlayer(Stranger->Controller), nullptr);
}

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
    Game->FindKnownPlayer(Spy->Controller)->HackingPercent = 99.0f;
    Spy->Health = 0;
    EXPECT_FALSE(CanSpyReceiveDataTransfer(Spy));

    // Challenge type 4 never transfers.
    AMGXGI_Challenge* Challenge = nullptr;
    APawn* ChallengeSpy = JoinSpy(Challenge);
    ScriptMembers::SetBoolMember(Replication, u"bTransfertBeetweenSpy", true);
    Challenge->ChallengeType = 4;
    EXPECT_FALSE(CanSpyReceiveDataTransfer(ChallengeSpy));
    Challenge->ChallengeType = 1;
    EXPECT_TRUE(CanSpyReceiveDataTransfer(ChallengeSpy));
}
