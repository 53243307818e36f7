// Damage through the controller: each damage kind's reaction, invulnerable
// pawns, the kill-cam record, Die and the Dead state's wait, the melee
// strike and body bump, the sticky-shock relay and fall damage.

#include "ControllerTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/DamageRules.h"
#include "engine/actor/ControllerRecords.h"

#include <gtest/gtest.h>

namespace
{
using namespace DamageDeath;

// Stands in for the knock-out states that the grab work defines, so that a
// strike's change of state shows.
bool NoBody(AController*, const FStateEventArgs&)
{
    return false;
}
// Rows registered under the state names the strike cases look for. The empty bodies add no actions
// or transitions of their own, so the trace and the state after a strike come from the damage code
// alone.
const FStateBodyRow KnockOutRows[] = {
    {u"StrikeToKO", EStateEvent::BeginState, &NoBody},
    {u"FallKO", EStateEvent::BeginState, &NoBody},
    {u"HyperCrouchKO", EStateEvent::BeginState, &NoBody},
};

class DamageDeathTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        RegisterStateBodies(KnockOutRows, int32_t(std::size(KnockOutRows)));
    }
    // Pawn and controller share one new info object, and the pawn must already have a controller.
    // Each call spawns a separate info, so two team mates match by TeamIndex and not by pointer,
    // while a kill record can still tell which player it names.
    void JoinTeam(APawn* Pawn, int32_t Team)
    {
        auto* Info = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Info->TeamIndex = Team;
        Pawn->Controller->PlayerReplicationInfo = Info;
        Pawn->PlayerReplicationInfo = Info;
    }
    // Strikes the victim at its own location with zero momentum, so a test that depends on the
    // push direction calls TakeDamage itself. The defaults describe a hit with no instigator and
    // no killer, in zone 0.
    void Hit(APawn* Victim, int32_t Damage, uint8_t Kind, APawn* By = nullptr, uint8_t Zone = 0, uint8_t KillKind = 0,
             AActor* Killer = nullptr)
    {
        Victim->Controller->TakeDamage(Damage, By, Victim->msPosition.Location, FVector(0.0f, 0.0f, 0.0f), Kind, Zone,
                                       KillKind, Killer);
    }
};

TEST_F(DamageDeathTest, EachKindReactsAsItShould)
{
    // Each row gives the whole outcome of one hit on a fresh pawn. Health is not always a plain
    // subtraction: a fatal fall leaves 30 - 40 = -10, kind 3 ends at 0 from 100 although the
    // damage is 1, and a pawn starting at 500 ends at 9999 whatever it was dealt.
    struct FCase
    {
        const char* Name;
        int32_t StartHealth;
        int32_t Damage;
        uint8_t Kind;
        int32_t Health;            // after the hit
        const char16_t* State;     // the controller's state after the hit
        // An entry with # is an action number and a bare one is a state entered. The comparison is
        // exact, so order counts: in a normal death action 151 comes before the change to Dead and
        // action 240 after it.
        std::vector<std::u16string> Trace; // state changes and actions, in order
    } Cases[] = {
        {"a normal hit plays the zone's reaction", 100, 30, Kind_Normal, 70, u"SpyWalking", {u"#9"}},
        {"a normal hit kills below 1", 100, 100, Kind_Normal, 0, u"Dead", {u"#151", u"Dead", u"#240"}},
        {"kind 3 zeroes health, then dies", 100, 1, Kind_Zero, 0, u"Dead", {u"#151", u"Dead", u"#240"}},
        {"a fall only kills", 100, 40, Kind_Fall, 60, u"SpyWalking", {}},
        {"a fatal fall", 30, 40, Kind_Fall, -10, u"Dead", {u"#151", u"Dead", u"#240"}},
        {"kind 11 zeroes health without dying", 100, 1, Kind_ZeroHealth, 0, u"SpyWalking", {}},
        {"a mercenary weapon kills outright", 100, 1, Kind_MercWeapon, 0, u"Dead",
         {u"#151", u"#257", u"#151", u"Dead", u"#240"}},
        {"instant death keeps the state Die finds", 100, 0, Kind_Instant, 0, u"Dead", {u"#151", u"Dead"}},
        {"kind 10 with the pawn alive: bookkeeping only", 100, 10, Kind_Bookkeeping, 90, u"SpyWalking", {}},
        {"an invulnerable pawn is held at its mark", 500, 10, Kind_Normal, 9999, u"SpyWalking", {}},
        {"an invulnerable pawn still reacts to a heavy kind", 500, 10, Kind_Fall, 9999, u"SpyWalking", {u"#9"}},
    };
    for (const FCase& C : Cases)
    {
        APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
        ASSERT_NE(Pawn, nullptr);
        Pawn->Health = C.StartHealth;
        // Cleared after the spawn, so that the exact comparison below sees only what the hit
        // caused.
        Recorder.Trace.clear();
        Hit(Pawn, C.Damage, C.Kind);
        EXPECT_EQ(Pawn->Health, C.Health) << C.Name;
        EXPECT_EQ(StateOf(Pawn), FName(C.State)) << C.Name;
        EXPECT_EQ(Recorder.Trace, C.Trace) << C.Name;
    }
}

TEST_F(DamageDeathTest, AKillRecordsTheKillCamAndCountsTheLife)
{
    APawn* Spy = SpawnPlayer(true, 0.0f, 0.0f);
    APawn* Merc = SpawnPlayer(false, 300.0f, 0.0f);
    ASSERT_TRUE(Spy && Merc);
    JoinTeam(Spy, 0);
    JoinTeam(Merc, 1);
    // Vision mode and loaded weapon get values set before the fatal hit, because the record is
    // expected to hold the killer as it was at that moment.
    Merc->Controller->VisionMode = 3;
    Merc->WeaponLoaded = 2;
    AController* Victim = Spy->Controller;

    // A survivor's record is cleared.
    Victim->LastKillCamInfos.Kind = 7;
    // The spy survives this hit (100 - 10), so although kill kind 2 is passed in, the record goes
    // from the planted 7 to 0 and not to 2.
    Hit(Spy, 10, Kind_Normal, Merc, 1, 2, Merc);
    EXPECT_EQ(Victim->LastKillCamInfos.Kind, 0);

    Hit(Spy, 200, Kind_Normal, Merc, 0, 2, Merc);
    // A reference, not a copy: the check of Kind after the later hits reads the live record and
    // would show an overwrite.
    const FKillCamInfos& Record = Victim->LastKillCamInfos;
    EXPECT_EQ(Record.Kind, 2);
    EXPECT_EQ(Record.Killer, Merc->Controller->PlayerReplicationInfo);
    EXPECT_EQ(Record.Victim.Location, Spy->msPosition.Location);
    EXPECT_EQ(Record.KillerView.Location, Merc->msPosition.Location);
    EXPECT_EQ(Record.KillerView.WeaponLoaded, 2);
    EXPECT_EQ(Record.KillerVisionMode, 3);
    EXPECT_EQ(StateOf(Spy), FName(u"Dead"));
    EXPECT_EQ(Victim->DeathTime, LevelTimeOf(Victim));

    // A second hit on a dead spy held by another pawn only lets it go.
    Spy->HoldingPawn = Merc;
    Recorder.Trace.clear();
    Hit(Spy, 10, Kind_Normal, Merc);
    EXPECT_EQ(Spy->HoldingPawn, nullptr);

    // Later bullets into the body change nothing: it does not die again
    // (its death and record stand), nor does it lose health.
    Tick(0.5f);
    // Sampled half a second after the fatal hit, so that a second death would stamp a different
    // time.
    const float DiedAt = Victim->DeathTime;
    const int32_t Left = Spy->Health;
    Recorder.Trace.clear();
    // Kill kind 1 differs from the recorded 2, so a record written again by this hit could not
    // pass unnoticed.
    Hit(Spy, 20, Kind_Normal, Merc, 0, 1, Merc);
    EXPECT_EQ(Spy->Health, Left);
    EXPECT_EQ(Victim->DeathTime, DiedAt);
    EXPECT_EQ(Record.Kind, 2);
    EXPECT_TRUE(Recorder.Trace.empty()) << "no new death: no state change and no action";
}

TEST_F(DamageDeathTest, TheDeadWaitEndsInSpectatingOnlyAfterTheDelay)
{
    APawn* Pawn = SpawnPlayer(false, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    Hit(Pawn, 500, Kind_Normal);
    ASSERT_EQ(StateOf(Pawn), FName(u"Dead"));
    EXPECT_EQ(Pawn->CameraMode, 28);
    // Drops the entries of the death itself, so that action 154 and the request for Spectating
    // must come from the tick that follows.
    Recorder.Trace.clear();
    // No respawn delay set: the first tick past the death time leaves.
    Tick(0.05f);
    EXPECT_TRUE(Traced(u"#154"));
    EXPECT_TRUE(Traced(u"Spectating")) << "the state change is asked for";
}

TEST_F(DamageDeathTest, StrikesAndBumpsByTeamAndPosture)
{
    struct FCase
    {
        const char* Name;
        uint8_t Kind;
        bool bSameTeam;
        bool bFalling;
        const char16_t* State;
        int32_t Action;
        // The strike and bump knock-outs take their time from the victim's StrikeKOTime and
        // BumpKOTime set below. A stagger leaves it at 0, and the knock-out in the air gets 1
        // second, which is neither of those values.
        float KOTime;
        int32_t Health;
    } Cases[] = {
        {"an opponent's strike knocks out", Kind_Strike, false, false, u"StrikeToKO", 136, 4.0f, 90},
        {"a team mate's strike staggers", Kind_Strike, true, false, u"Striked", 137, 0.0f, 95},
        {"a team mate's strike in the air knocks out for 1 s", Kind_Strike, true, true, u"FallKO", 138, 1.0f, 95},
        {"an opponent's bump uses the bump values", Kind_Bump, false, false, u"StrikeToKO", 136, 2.0f, 80},
    };
    for (const FCase& C : Cases)
    {
        APawn* Spy = SpawnPlayer(true, 0.0f, 0.0f);
        APawn* Merc = SpawnPlayer(false, 200.0f, 0.0f);
        ASSERT_TRUE(Spy && Merc);
        JoinTeam(Spy, 0);
        JoinTeam(Merc, C.bSameTeam ? 0 : 1);
        AController* Victim = Spy->Controller;
        // Four different amounts, so the health left tells which one was used: 100 - 5 = 95 for a
        // team mate's strike, 100 - 10 = 90 for an opponent's, 100 - 20 = 80 for an opponent's
        // bump.
        Victim->StrikeDamageSameTeam = 5.0f;
        Victim->StrikeDamageOtherTeam = 10.0f;
        Victim->BumpDamageSameTeam = 15.0f;
        Victim->BumpDamageOtherTeam = 20.0f;
        Victim->StrikeKOTime = 4.0f;
        Victim->BumpKOTime = 2.0f;
        // Must be set before the hit, since the posture decides between Striked and FallKO for a
        // team mate's strike.
        if (C.bFalling)
            Spy->msPhysics.Physics = PHYS_Falling;
        Recorder.Trace.clear();
        // The damage argument is 0, so all the health lost comes from the victim's own strike and
        // bump fields. The momentum along -X is what the facing check below relies on.
        Spy->Controller->TakeDamage(0, Merc, Spy->msPosition.Location, FVector(-100.0f, 0.0f, 0.0f), C.Kind, 0);
        EXPECT_EQ(Spy->Health, C.Health) << C.Name;
        EXPECT_EQ(StateOf(Spy), FName(C.State)) << C.Name;
        EXPECT_TRUE(Traced(u"#" + FTraceRecorder::ToText(C.Action))) << C.Name;
        EXPECT_EQ(Victim->KOTime, C.KOTime) << C.Name;
        // The pawn turns against the momentum: it faces +X.
        EXPECT_NEAR(double(Spy->msPosition.Rotation.Yaw & 0xFFFF), 0.0, 2.0) << C.Name;

        // A second strike from the same pawn changes nothing; a bump repeats.
        const int32_t Before = Spy->Health;
        // Same attacker and same kind, with no tick in between: after an opponent's strike health
        // stays at 90, while a repeated bump takes it below 80.
        Spy->Controller->TakeDamage(0, Merc, Spy->msPosition.Location, FVector(-100.0f, 0.0f, 0.0f), C.Kind, 0);
        if (C.Kind == Kind_Strike)
        {
            EXPECT_EQ(Spy->Health, Before) << C.Name;
        }
        else
        {
            EXPECT_LT(Spy->Health, Before) << C.Name;
        }
    }
}

TEST_F(DamageDeathTest, AStrikeThatKillsAndOneThatFreesAHeldPawn)
{
    APawn* Spy = SpawnPlayer(true, 0.0f, 0.0f);
    APawn* Held = SpawnPlayer(true, 60.0f, 0.0f);
    APawn* Merc = SpawnPlayer(false, 200.0f, 0.0f);
    ASSERT_TRUE(Spy && Held && Merc);
    JoinTeam(Spy, 0);
    JoinTeam(Held, 1);
    JoinTeam(Merc, 1);
    Spy->Controller->StrikeDamageOtherTeam = 10.0f;
    // The hold is linked from both ends, and the strike has to clear both pointers.
    Spy->HeldPawn = Held;
    Held->HoldingPawn = Spy;
    // A planted marker: a hit that is survived resets Kind to 0, so finding 0 afterwards shows
    // that the held pawn's controller was hit too, not merely released.
    Held->Controller->LastKillCamInfos.Kind = 5;
    Hit(Spy, 0, Kind_Strike, Merc);
    EXPECT_EQ(Spy->HeldPawn, nullptr);
    EXPECT_EQ(Held->HoldingPawn, nullptr);
    EXPECT_EQ(Held->Controller->LastKillCamInfos.Kind, 0) << "the freed pawn took its own hit";

    APawn* Weak = SpawnPlayer(true, 0.0f, 300.0f);
    JoinTeam(Weak, 0);
    Weak->Controller->StrikeDamageOtherTeam = 10.0f;
    // With 5 health against a strike of 10 the pawn falls below 1, so it must end in Dead and not
    // in the knock-out state.
    Weak->Health = 5;
    Hit(Weak, 0, Kind_Strike, Merc);
    EXPECT_EQ(StateOf(Weak), FName(u"Dead"));
}

TEST_F(DamageDeathTest, AStickyShockReachesTheHeldPawnThroughACutLink)
{
    APawn* Holder = SpawnPlayer(true, 0.0f, 0.0f);
    APawn* Held = SpawnPlayer(false, 60.0f, 0.0f);
    ASSERT_TRUE(Holder && Held);
    Holder->HeldPawn = Held;
    Held->HoldingPawn = Holder;
    Held->PawnState = 12;
    Held->Controller->LastKillCamInfos.Kind = 5;
    Hit(Holder, 40, Kind_StickyShock);
    EXPECT_EQ(Holder->Health, 100) << "a sticky shock takes no health";
    EXPECT_EQ(Held->Controller->LastKillCamInfos.Kind, 0) << "the held pawn's controller took the shock";
    EXPECT_EQ(Holder->HeldPawn, Held) << "the link is restored after the call";
    EXPECT_EQ(Held->HoldingPawn, Holder);

    // Kind 5 from a team mate does nothing.
    APawn* Mate = SpawnPlayer(true, 0.0f, 300.0f);
    JoinTeam(Holder, 0);
    JoinTeam(Mate, 0);
    // The first shock reset the marker, so it is planted again. This time it must survive, which
    // shows that nothing was passed on to the held pawn.
    Held->Controller->LastKillCamInfos.Kind = 5;
    Hit(Holder, 40, Kind_StickyShockOpponent, Mate);
    EXPECT_EQ(Held->Controller->LastKillCamInfos.Kind, 5);
}

TEST_F(DamageDeathTest, AFatalFallKillsThroughTheController)
{
    APawn* Pawn = SpawnPlayer(false, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    // The second argument is the height where the fall began, and the pawn's current height is the
    // end. A drop of 736 is halfway between 448, where damage starts, and 1024, where it reaches
    // 100, hence 50.
    EXPECT_EQ(FallingDamage(Pawn->Controller, Pawn->msPosition.Location.Z + 736.0f), 50);
    EXPECT_EQ(Pawn->Health, 50);
    // Damage is capped at 100 however long the drop. The return value is the damage dealt, not the
    // health that was left: only 50 remained after the first fall, so this one kills.
    EXPECT_EQ(FallingDamage(Pawn->Controller, Pawn->msPosition.Location.Z + 2000.0f), 100);
    EXPECT_EQ(StateOf(Pawn), FName(u"Dead"));
}

TEST_F(DamageDeathTest, TheHitReactionNativeScalesTheMomentumBack)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    // Facing +X: a push from behind along +X is action 11.
    PlayHitReaction(Pawn->Controller, 1, FVector(1.0f, 0.0f, 0.0f));
    // Zone 17 has no reaction, so this call must add nothing. The exact comparison below proves
    // it, and also needs the trace to be empty before the first call.
    PlayHitReaction(Pawn->Controller, 17, FVector(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#11"}));
}
} // namespace
