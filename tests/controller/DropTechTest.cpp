// The drop tech: a falling pawn that comes down on another knocks it out.
// The server resolves it: an opponent takes the attacker's damage and
// knock-out time, a team mate only a second on the floor; the pawns linked
// to the victim by a grab go down too; a pawn without a controller is not
// knocked out, nor is the pawn it holds.

#include "ControllerTestSupport.h"

#include "controller/states/DropTech.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "pawn/core/PawnPhysics.h"

namespace
{
class DropTechTest : public ControllerTest
{
protected:
    // A walking victim and an attacker in the air state beside it (above it
    // with bAbove); the level time moves on first so that nobody counts as
    // just woken up. Each pair stands apart from the last.
    void SetUpPair(bool bAbove = false)
    {
        const float X = -1000.0f + 150.0f * float(Pairs++);
        Victim = SpawnPlayer(false, X, 400);
        Run(3, 0.05f);
        Attacker = bAbove ? SpawnPlayer(true, X, 400, 200.0f) : SpawnPlayer(true, X + 60.0f, 400);
        Attacker->Controller->DropTechDamage = 30;
        Attacker->Controller->DropTechKOTime = 5.0f;
        Attacker->Controller->EnterStateAtLabel(FName(u"SpyInTheAir"), FName(), 0);
        Recorder.Trace.clear();
    }
    APlayerReplicationInfo* TeamInfo(int32_t Team)
    {
        auto* Info = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Info->TeamIndex = Team;
        return Info;
    }

    APawn* Victim = nullptr;
    APawn* Attacker = nullptr;
    int32_t Pairs = 0;
};

TEST_F(DropTechTest, AFallOntoAnOpponentKnocksItOutThroughTheFallingPhysics)
{
    SetUpPair(true);
    SetPawnPhysics(Attacker, PawnPhysics::Falling, nullptr, nullptr);
    for (int32_t I = 0; I < 40 && StateOf(Victim) == FName(u"MercWalking"); ++I)
        Run(1, 0.05f);
    EXPECT_EQ(StateOf(Victim), FName(u"DropTechedOnTheFloor"));
    EXPECT_FLOAT_EQ(Victim->Controller->KOTime, 5.0f);
    EXPECT_LT(Victim->Health, 100);
    EXPECT_EQ(Attacker->DropTechVictim, Victim);
    EXPECT_TRUE(Traced(u"#100")) << "the attacker plays its drop tech";
}

TEST_F(DropTechTest, TheVictimsStateFollowsHowItMovedAndATeamMateIsSpared)
{
    struct FCase
    {
        uint8_t Physics;
        uint8_t RootMotionMode;
        bool bFriendly;
        const char16_t* State;
        float KOTime;
    };
    const FCase Cases[] = {
        {PawnPhysics::Walking, 0, false, u"DropTechedOnTheFloor", 5.0f},
        {PawnPhysics::Walking, 0, true, u"DropTechedOnTheFloor", 1.0f},
        {PawnPhysics::RootMotion, 1, false, u"DropTechedOnTheFloor", 5.0f},
        {PawnPhysics::RootMotion, 2, false, u"FallKO", 5.0f},
        {PawnPhysics::HyperCrouching, 0, false, u"HyperCrouchKO", 5.0f},
        {PawnPhysics::Falling, 0, false, u"FallKO", 5.0f},
    };
    for (const FCase& Case : Cases)
    {
        SetUpPair();
        if (Case.bFriendly)
        {
            Victim->PlayerReplicationInfo = TeamInfo(1);
            Attacker->Controller->PlayerReplicationInfo = TeamInfo(1);
        }
        Victim->msPhysics.Physics = Case.Physics;
        Victim->RootMotionMode = Case.RootMotionMode;
        // An animated move counts only while the animation drives it.
        if (Case.Physics == PawnPhysics::RootMotion)
            Victim->MoveFlags |= MoveFlag_AnimDrivesMove;
        DropTech::ResolveDropTech(Victim, Attacker->Controller);
        EXPECT_EQ(StateOf(Victim), FName(Case.State)) << int(Case.Physics) << "/" << int(Case.RootMotionMode);
        EXPECT_FLOAT_EQ(Victim->Controller->KOTime, Case.KOTime);
        EXPECT_EQ(Victim->Health < 100, !Case.bFriendly) << "only an opponent is hurt";
    }
}

TEST_F(DropTechTest, ThePawnsLinkedByAGrabGoDownTooAndAnImmunePawnIsSpared)
{
    SetUpPair();
    APawn* Held = SpawnPlayer(true, Victim->msPosition.Location.X, 460);
    Recorder.Trace.clear();
    Victim->HeldPawn = Held;
    Held->HoldingPawn = Victim;
    DropTech::ResolveDropTech(Victim, Attacker->Controller);
    EXPECT_EQ(Victim->HeldPawn, nullptr);
    EXPECT_EQ(Held->HoldingPawn, nullptr);
    EXPECT_EQ(StateOf(Held), FName(u"DropTechedOnTheFloor"));
    EXPECT_TRUE(Traced(u"#101")) << "the held pawn's knock-down";
    EXPECT_FLOAT_EQ(Held->Controller->KOTime, 5.0f);

    // A pawn in an animated move of its own is immune: nobody is hurt, the touch is recorded.
    SetUpPair();
    Victim->msPhysics.Physics = PawnPhysics::RootMotion;
    Victim->MoveFlags &= ~MoveFlag_AnimDrivesMove;
    DropTech::ResolveDropTech(Victim, Attacker->Controller);
    EXPECT_EQ(StateOf(Victim), FName(u"MercWalking"));
    EXPECT_EQ(Victim->Health, 100);
    EXPECT_TRUE(Recorder.Trace.empty());
}

TEST_F(DropTechTest, APawnWithoutAControllerIsNotKnockedOutNorIsTheOneItHolds)
{
    // The victim has lost its controller: nothing of the knock-out runs.
    SetUpPair();
    AController* Former = Victim->Controller;
    Victim->Controller = nullptr;
    Former->Pawn = nullptr;
    DropTech::ResolveDropTech(Victim, Attacker->Controller);
    EXPECT_EQ(Victim->Health, 100);
    EXPECT_TRUE(Recorder.Trace.empty());
    EXPECT_EQ(Attacker->DropTechVictim, nullptr);

    // The victim holds a pawn without a controller: the victim goes down,
    // the held body is let go and left alone.
    SetUpPair();
    APawn* Body = SpawnPlayer(true, Victim->msPosition.Location.X, 460);
    AController* BodyFormer = Body->Controller;
    Body->Controller = nullptr;
    BodyFormer->Pawn = nullptr;
    Victim->HeldPawn = Body;
    Body->HoldingPawn = Victim;
    DropTech::ResolveDropTech(Victim, Attacker->Controller);
    EXPECT_EQ(StateOf(Victim), FName(u"DropTechedOnTheFloor"));
    EXPECT_EQ(Body->HoldingPawn, nullptr);
    EXPECT_EQ(Body->Health, 100);
    EXPECT_FALSE(Traced(u"#101"));
    DropTech::KnockDownHeldPawn(Body, Attacker->Controller);
    EXPECT_EQ(Body->Health, 100);
}

TEST_F(DropTechTest, AClientAsksTheServerAndChangesNobodysState)
{
    SetUpPair();
    Attacker->Controller->msNetwork.Role = ROLE_AutonomousProxy;
    DropTech::ResolveDropTech(Victim, Attacker->Controller);
    EXPECT_EQ(StateOf(Victim), FName(u"MercWalking"));
    EXPECT_EQ(Victim->Health, 100);
    EXPECT_EQ(Attacker->DropTechVictim, nullptr);
}
} // namespace
