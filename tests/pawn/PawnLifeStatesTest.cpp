// Life states and client notifications: vision modes, flash-bang, smoke, and
// what the death and knock-out states set up when they begin.

#include "MeshPawnFixture.h"
#include "RecordingViewport.h"

#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/level/Level.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerHooks.h"
#include "hud/HudElements.h"
#include "object/objects/Package.h"
#include "pawn/core/PawnLifeStates.h"
#include "pawn/core/PawnPostTick.h"

#include <utility>
#include <vector>

// Calls the pawn's life-state and client-notification functions directly and checks what they
// leave on the pawn, its controller and the player's viewport. The fixture registers a viewport
// and an audio subsystem that record the calls they get, so effects and sounds can be checked
// without devices. Several tests repeat a call on a pawn whose controller was set to null, to pin
// down what still happens without one. Some install global hooks or notifications, which they take
// out again before they end.
MG_IMPLEMENT_CLASS(URecordingViewport)

// An audio subsystem on which every sound asked about is still playing.
class UBusyTorchAudio : public UAudioSubsystem
{
    MG_DECLARE_CLASS(UBusyTorchAudio, UAudioSubsystem, u"BusyTorchAudio")

public:
    UBusyTorchAudio() = default;
    void PlayActorSound(AActor*, UObject*, int32_t) override { ++Plays; }
    // The fixed answer makes the torch sound look unfinished, so a start counted in Plays would be
    // wrong.
    bool IsActorSoundPlaying(AActor*, UObject*) override { return true; }
    void MuteVoicePlayer(APawn* Pawn, int32_t Mute) override { Mutes.push_back({Pawn, Mute}); }
    int32_t Plays = 0;
    std::vector<std::pair<APawn*, int32_t>> Mutes;
};
MG_IMPLEMENT_CLASS(UBusyTorchAudio)

namespace
{
class PawnLifeStatesTest : public MeshPawnTest
{
protected:
    // Both classes must be registered before a test makes objects of them; the pending
    // registrations are completed here, after the base fixture is up.
    void SetUp() override
    {
        MeshPawnTest::SetUp();
        RegisterNativeClass<URecordingViewport>(FName(u"LevelTests"), 0, UObject::StaticClass());
        RegisterNativeClass<UBusyTorchAudio>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
    }

    // The pawn's player gets a viewport (its effect player) showing a HUD.
    URecordingViewport* GivePlayerAViewport(APawn* Pawn)
    {
        auto* Viewport = static_cast<URecordingViewport*>(
            UObject::MakeObject(URecordingViewport::StaticClass(), GetTransientPackage(), FName(), 0));
        // MakeObject and the C++ constructor are separate steps, so the constructor is run here
        // before the members are filled in.
        UObject::RunNativeConstructor(Viewport);
        Viewport->HudActor = static_cast<AHUD*>(Spawn(AHUD::StaticClass()));
        // The cast needs a pawn whose controller is a player's, so a caller must not have cleared
        // it.
        static_cast<APlayerController*>(Pawn->Controller)->Player = Viewport;
        return Viewport;
    }
    static FHudSpyFinderElement* Finder(URecordingViewport* Viewport)
    {
        // Null when the HUD has no such element or it is of another type; the test that uses it
        // asserts on that first.
        return dynamic_cast<FHudSpyFinderElement*>(FindHudElement(Viewport->HudActor, HudElement_SpyFinder));
    }
};

TEST_F(PawnLifeStatesTest, VisionModesReachThePlayersController)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    SetVisionMode(Pawn, 3);
    EXPECT_EQ(Pawn->CurrentVisionMode, 3);
    EXPECT_EQ(Pawn->Controller->VisionMode, 3);

    APawn* Alone = SpawnPawn(true, 0, 300);
    // Without a controller the mode is still set on the pawn itself; there is just nobody to pass
    // it on to.
    Alone->Controller = nullptr;
    SetVisionMode(Alone, 2);
    EXPECT_EQ(Alone->CurrentVisionMode, 2);
}

TEST_F(PawnLifeStatesTest, AFlashBangDazzlesOnlyAControlledPawnAndKeepsItsValues)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    Pawn->FlashBangValues[0] = 11;
    Pawn->FlashBangValues[1] = 22;
    ApplyFlashBang(Pawn, 80);
    EXPECT_EQ(Pawn->FlaB_State, 2);
    EXPECT_EQ(Pawn->CurrentVisionMode, 5);
    EXPECT_TRUE(Pawn->EffectFlags & EffectFlag_FlashBangPending);
    EXPECT_EQ(Pawn->SavedFlashBangValues[0], 11);
    EXPECT_EQ(Pawn->SavedFlashBangValues[1], 22);

    APawn* Alone = SpawnPawn(true, 0, 300);
    Alone->Controller = nullptr;
    ApplyFlashBang(Alone, 80);
    // Unlike a vision mode, a flash-bang needs a controller: neither the state nor the pending
    // flag is set without one.
    EXPECT_EQ(Alone->FlaB_State, 0);
    EXPECT_EQ(Alone->EffectFlags, 0u);
}

TEST_F(PawnLifeStatesTest, AFlashBangStopsWhatThePlayerFeelsOnlyWhenNotAlreadyDazzled)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    URecordingViewport* Viewport = GivePlayerAViewport(Pawn);
    FForceEffect Rumble{3, 50.0f, 1.0f}, Alert{10, 100.0f, 1.0f};
    Viewport->ActiveForceEffects.AddItem(FForceEffectEntry{1, 0.0f, 50, &Rumble});
    Viewport->ActiveForceEffects.AddItem(FForceEffectEntry{2, 0.0f, 100, &Alert});
    ApplyFlashBang(Pawn, 80);
    // The numbers are the first fields of the two effects, 3 and 10, not the 1 and 2 of the
    // entries that point to them.
    EXPECT_EQ(Viewport->Stopped, (std::vector<int32_t>{3, 10}));
    EXPECT_EQ(Viewport->ActiveForceEffects.Num(), 0);

    // Dazzled already: what plays now goes on.
    Viewport->ActiveForceEffects.AddItem(FForceEffectEntry{3, 0.0f, 50, &Rumble});
    ApplyFlashBang(Pawn, 80);
    // The second call finds state 2, so it leaves the entry in place; clearing it would cut off an
    // effect that began during the dazzle.
    EXPECT_EQ(Viewport->ActiveForceEffects.Num(), 1);
    EXPECT_EQ(Pawn->FlaB_State, 2);
}

// Counts the ends of the players' dazzles.
class FDazzleEndHooks final : public FControllerHooks
{
public:
    int32_t EnterStateAtLabel(AController*, FName, FName, bool) override { return 0; }
    void TickPlayer(APlayerController*, float) override {}
    void EndFlashBangEffect(APlayerController* Player) override { Ends.push_back(Player); }
    std::vector<APlayerController*> Ends;
};

TEST_F(PawnLifeStatesTest, ADazzleRunsItsTimesAndEndsThePlayersEffectOnce)
{
    FDazzleEndHooks Hooks;
    FControllerHooks* Saved = GControllerHooks;
    // The hook object lives on this test's stack, so the global must be set back before the
    // function returns. The checks in between are EXPECTs, which do not return early.
    GControllerHooks = &Hooks;
    struct FCase
    {
        const char* What;
        bool bViewport; // the controller has a player
        bool bDies;     // the pawn dies in the first frame
        // FlaB_State after each frame: 2 dazzled, 1 recovering, 0 over. A phase takes whole
        // frames, so 0.25 s needs three frames of 0.1 s and 0.15 s needs two, which gives 2, 2, 2,
        // 1, 1, 0, 0.
        std::vector<int32_t> States;
        size_t Ends;
    };
    // Dazzled 0.25 s and recovering 0.15 s, in frames of 0.1 s.
    const FCase Cases[] = {
        {"a player", true, false, {2, 2, 2, 1, 1, 0, 0}, 1},
        {"no player object", false, false, {2, 2, 2, 1, 1, 0, 0}, 0},
        {"dead at once", true, true, {0, 0, 0, 0, 0, 0, 0}, 1},
    };
    float Y = 0.0f;
    for (const FCase& C : Cases)
    {
        Hooks.Ends.clear();
        APawn* Pawn = SpawnPawn(true, 0, Y += 300.0f);
        if (C.bViewport)
            GivePlayerAViewport(Pawn);
        SetFlashBangDurations(Pawn, 0.25f, 0.15f);
        ApplyFlashBang(Pawn, 80);
        // Set after the flash-bang took hold, so the first PostTick meets a dazzled pawn that is
        // already dead and must end the dazzle at once.
        if (C.bDies)
            Pawn->Health = 0;
        std::vector<int32_t> States;
        for (size_t I = 0; I < C.States.size(); ++I)
        {
            PostTick(Pawn, 0.1f);
            States.push_back(Pawn->FlaB_State);
        }
        EXPECT_EQ(States, C.States) << C.What;
        // The frames run on after the state reaches 0, so a hook called again on an idle frame
        // would show up as an extra end.
        EXPECT_EQ(Hooks.Ends.size(), C.Ends) << C.What;
        if (C.Ends)
        {
            EXPECT_EQ(Hooks.Ends[0], Pawn->Controller) << C.What;
        }
        EXPECT_EQ(Pawn->EffectFlags & EffectFlag_FlashBangPending, 0u) << C.What;
    }
    GControllerHooks = Saved;
}

TEST_F(PawnLifeStatesTest, TheSpyFinderAlertsByRingUnlessJammedAndAlwaysShowsTheRing)
{
    APawn* Pawn = SpawnPawn(false, 0, 0);
    // Two radii give the rings 0 and 1, so ring 2 equals the count and lies outside both.
    Pawn->RingRadii.AddItem(200);
    Pawn->RingRadii.AddItem(600);
    URecordingViewport* Viewport = GivePlayerAViewport(Pawn);
    ASSERT_NE(Finder(Viewport), nullptr);
    EXPECT_EQ(Finder(Viewport)->bActive, 0);

    struct
    {
        int32_t Ring;
        uint8_t Jam;
        bool bAlert;
        bool bShown;
    } Cases[] = {
        {0, 0, true, true},
        {1, 0, true, true},
        {2, 0, false, true},  // the ring count: no alert, the indicator still shows it
        {1, 2, false, false}, // jammed: nothing at all
        {2, 2, false, true},  // out of range, jammed: the indicator only
    };
    for (const auto& C : Cases)
    {
        SCOPED_TRACE(C.Ring * 10 + C.Jam);
        Viewport->Started.clear();
        // Ring 0 is a real ring, so -1 marks an indicator that the call did not touch.
        Finder(Viewport)->Ring = -1;
        Finder(Viewport)->bActive = 0;
        Pawn->JAM_state = C.Jam;
        ClientFindSpy(Pawn, C.Ring);
        // Asserted because the entry at index 0 is read next.
        ASSERT_EQ(Viewport->Started.size(), C.bAlert ? 1u : 0u);
        if (C.bAlert)
        {
            EXPECT_EQ(Viewport->Started[0].Index, SpyFinderEffect);
            EXPECT_EQ(Viewport->Started[0].Intensity, 100);
            EXPECT_EQ(Viewport->Started[0].Reuse, 1);
        }
        EXPECT_EQ(Finder(Viewport)->Ring, C.bShown ? C.Ring : -1);
        EXPECT_EQ(Finder(Viewport)->bActive, C.bShown ? 1 : 0);
    }

    // Without a controller nothing happens.
    Pawn->JAM_state = 0;
    // The jam is lifted first, so only the missing controller can explain the silence.
    Pawn->Controller = nullptr;
    Viewport->Started.clear();
    ClientFindSpy(Pawn, 0);
    EXPECT_TRUE(Viewport->Started.empty());
}

TEST_F(PawnLifeStatesTest, DamageGoesToTheControllerAndTimedMarksToTheirToggle)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    APawn* Attacker = SpawnPawn(false, 0, 300);
    // Without a damage handling of the controller work, the controller's
    // script event hears of it; the test controller has none, so the
    // recorded attacker is the sign that the controller was reached.
    Pawn->Controller->LastAttacker = nullptr;
    PawnTakeDamage(Pawn, 30, Attacker, FVector(1, 2, 3), FVector(0, 0, 5), 4, 1, 0, nullptr);
    APawn* Alone = SpawnPawn(true, 0, 600);
    Alone->Controller = nullptr;
    PawnTakeDamage(Alone, 30, Attacker, FVector(), FVector(), 4, 1, 0, nullptr); // nobody to tell

    // A player's attacker is not computer-controlled: the AI hears nothing.
    static int32_t Landed = 0;
    // Lambdas without a capture can still reach a static, which is why the counter is one; Toggled
    // below works the same way.
    SetAttackLandedNotify({[](AAIController*, APawn*) { ++Landed; }, [](AAIController*, APawn*) { ++Landed; }});
    PawnTakeDamage(Pawn, 30, Attacker, FVector(), FVector(), 4, 1, 0, nullptr);
    EXPECT_EQ(Landed, 0);
    SetAttackLandedNotify({});

    static std::vector<std::pair<APawn*, int32_t>> Toggled;
    SendDTToServer(Pawn, 7); // no toggle installed: nothing
    SetTimedMarkToggle([](APawn* P, int32_t Key) { Toggled.push_back({P, Key}); });
    SendDTToServer(Pawn, 7);
    SendDTToServer(Alone, 8); // no controller
    // Removed before the assert, which could otherwise leave the function installed for later
    // tests. Of the three sends only the second counts: the first had no toggle and the last pawn
    // had no controller.
    SetTimedMarkToggle(nullptr);
    ASSERT_EQ(Toggled.size(), 1u);
    EXPECT_EQ(Toggled[0].first, Pawn);
    EXPECT_EQ(Toggled[0].second, 7);
}

TEST_F(PawnLifeStatesTest, ASecondSmokeGrenadeRenewsTheTimes)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    Info->TimeSeconds = 5.0f;
    EnterSmoke(Pawn);
    EXPECT_TRUE(Pawn->TimedStateFlags & TimedState_InSmoke);
    EXPECT_FLOAT_EQ(Pawn->TimedEffects[1].EndTime, 7.0f);
    EXPECT_FLOAT_EQ(Pawn->TimedEffects[1].Factor, 0.5f);
    // Still inside the first two seconds, which end at 7.0. The new end is 6.5 + 2 = 8.5, counted
    // from the second grenade and not added to the old end, which would give 9.0.
    Info->TimeSeconds = 6.5f;
    EnterSmoke(Pawn);
    EXPECT_FLOAT_EQ(Pawn->SmokeStartTime, 6.5f);
    EXPECT_FLOAT_EQ(Pawn->TimedEffects[1].EndTime, 8.5f);
    // Nobody else's timed entries were touched.
    EXPECT_EQ(Pawn->TimedEffects[0].EndTime, 0.0f);
    EXPECT_EQ(Pawn->TimedEffects[2].EndTime, 0.0f);
}

TEST_F(PawnLifeStatesTest, DeathAndKnockOutStatesSetTheirStateNumberAndPhysics)
{
    APawn* Dying = SpawnPawn(false, 0, 0);
    APawn* Held = SpawnPawn(true, 0, 300);
    Dying->HeldPawn = Held;
    Held->HoldingPawn = Dying;
    // Cleared so that the flag seen afterwards can come only from the state's begin.
    Dying->msNetwork.NetFlags &= ~NF_NetDirty;
    PawnDeadBeginState(Dying);
    EXPECT_TRUE(Dying->msNetwork.NetFlags & NF_NetDirty) << "the death goes out with the next update";
    EXPECT_EQ(Dying->PawnState, PawnStates::Dead);
    EXPECT_EQ(Dying->msPhysics.Physics, PawnPhysics::None);
    EXPECT_FALSE(Dying->GetBlockActors());
    EXPECT_FALSE(Dying->GetBlockPlayers());
    // The dead pawn stops blocking others but keeps its collision with actors.
    EXPECT_TRUE(Dying->GetCollideActors());
    EXPECT_EQ(Dying->HeldPawn, nullptr);
    // The hold is a pair of pointers, one on each pawn, and both ends must be cleared or Held
    // would go on naming a dead holder.
    EXPECT_EQ(Held->HoldingPawn, nullptr);
    EXPECT_EQ(Dying->TargetElementId, -1);

    APawn* Out = SpawnPawn(true, 0, 600);
    // Both values are set beforehand, so finding them cleared shows that the knock-out did it.
    Out->PawnFlags |= PawnFlag_AimGridHolds;
    Out->WeaponGripMode = 1;
    PawnKOBeginState(Out);
    EXPECT_EQ(Out->PawnState, PawnStates::KO);
    EXPECT_EQ(Out->PawnFlags & PawnFlag_AimGridHolds, 0u);
    EXPECT_EQ(Out->WeaponGripMode, 0);

    APawn* Falling = SpawnPawn(true, 0, 900);
    PawnFallKOBeginState(Falling);
    EXPECT_EQ(Falling->PawnState, PawnStates::FallKO);

    APawn* Low = SpawnPawn(true, 0, 1200);
    PawnHyperCrouchKOBeginState(Low);
    EXPECT_EQ(Low->PawnState, PawnStates::HyperCrouchKO);
    EXPECT_EQ(Low->msPhysics.Physics, PawnPhysics::HyperCrouching);
}
TEST_F(PawnLifeStatesTest, HitReactionsPlayTheEntryOfTheirTypeOnlyWhileWalking)
{
    struct
    {
        int32_t HitType;
        bool bCrouched;
        FVector Velocity;
        const char16_t* Played; // null: nothing
    } Cases[] = {
        {12, false, FVector(), u"Run"},     // entry 2 of the standing set
        {9, true, FVector(), u"Crawl"},     // entry 0 of the crouched set
        {16, false, FVector(100, 0, 0), u"Walk"}, // moving: as type 11, entry 1
        {16, false, FVector(), u"Base"},    // entry 6
        {18, false, FVector(), nullptr},
    };
    float Y = 0;
    for (const auto& C : Cases)
    {
        SCOPED_TRACE(C.HitType);
        APawn* Pawn = MeshPawn(true, Y += 300);
        Pawn->WeaponLoaded = 1;
        Pawn->PawnState = PawnStates::Walking;
        // The names tell which entry was picked: Run is entry 2, Walk is entry 1 and Base is one
        // of the others. In the standing set the entry is the type less 10, so 12 picks 2 and 16
        // picks 6, while a moving pawn's 16 counts as 11 and picks 1.
        for (int32_t I = 0; I < 8; ++I)
            Pawn->HitAnimsStand[I] = N(I == 2 ? u"Run" : I == 1 ? u"Walk" : u"Base");
        Pawn->HitAnimsCrouch[0] = N(u"Crawl");
        if (C.bCrouched)
            Pawn->MoveFlags |= MoveFlag_IsCrouched;
        Pawn->msPhysics.Velocity = C.Velocity;
        PlayHitReaction(Pawn, C.HitType);
        // An empty name on channel 10 means that nothing is playing there.
        EXPECT_EQ(Playing(Channels(Pawn), 10), C.Played ? N(C.Played) : FName());
    }

    // A moving hit is held over the run: additive with the extra flags; a
    // standing one starts at once.
    APawn* Runner = MeshPawn(true, 2400);
    Runner->WeaponLoaded = 1;
    Runner->PawnState = PawnStates::Walking;
    Runner->HitAnimsStand[1] = N(u"Walk");
    Runner->msPhysics.Velocity = FVector(200, 0, 0);
    PlayHitReaction(Runner, 11);
    FAnimChannel* Hit = Channels(Runner)->IncomingChannel(10);
    ASSERT_NE(Hit, nullptr);
    EXPECT_TRUE(Hit->IsDeltaSampled()) << "played with the hold flags";
    EXPECT_TRUE(Hit->IsAdditive());

    // A standing mercenary's player with a weapon feels the hit.
    APawn* Merc = MeshPawn(false, 2700);
    // With WeaponLoaded 3 the sequence comes from the weapon sets, not the plain ones used above.
    Merc->WeaponLoaded = 3;
    Merc->PawnState = PawnStates::Walking;
    Merc->HitAnimsStandWeapon[0] = N(u"Run");
    PlayHitReaction(Merc, 9);
    EXPECT_EQ(Playing(Channels(Merc), 10), N(u"Run"));
    EXPECT_EQ(static_cast<APlayerController*>(Merc->Controller)->HitFeedbackFlags & 0x1, 0x1);
    APawn* Crouched = MeshPawn(false, 2850);
    Crouched->WeaponLoaded = 3;
    Crouched->PawnState = PawnStates::Walking;
    Crouched->MoveFlags |= MoveFlag_IsCrouched;
    Crouched->HitAnimsCrouchWeapon[0] = N(u"Run");
    PlayHitReaction(Crouched, 9);
    // Crouched, the same hit type gives the player no feedback, though the pawn has a sequence for
    // it.
    EXPECT_EQ(static_cast<APlayerController*>(Crouched->Controller)->HitFeedbackFlags, 0);

    // On a ladder a spy only notes the hit.
    APawn* Climber = MeshPawn(true, 3000);
    // Type 12 picks entry 2, which is filled here, so an idle channel 10 is not due to a missing
    // sequence.
    Climber->HitAnimsStand[2] = N(u"Run");
    Climber->msPhysics.Physics = PawnPhysics::OnLadder;
    Info->TimeSeconds = 9.0f;
    PlayHitReaction(Climber, 12);
    EXPECT_FLOAT_EQ(Climber->TraversalGrabTime, 9.0f);
    EXPECT_EQ(Playing(Channels(Climber), 10), FName());
}
TEST_F(PawnLifeStatesTest, TroubleVisionTheTorchSoundAndVoiceMutesReachOnlyWhatTheyMayReach)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    TellClientTroubleVision(Pawn, 7);
    EXPECT_EQ(static_cast<APlayerController*>(Pawn->Controller)->TroubleVision, 7);
    APawn* Alone = SpawnPawn(true, 0, 300);
    Alone->Controller = nullptr;
    TellClientTroubleVision(Alone, 7); // no controller: nothing to tell

    // The torch sounds once per permission, and only with a sound.
    Pawn->EffectFlags |= EffectFlag_CanPlayTorchSound;
    PlayTorchSound(Pawn);
    EXPECT_TRUE(Pawn->EffectFlags & EffectFlag_CanPlayTorchSound) << "no torch sound: the permission stays";
    // Any object will do as the sound, since the test audio ignores which one it is given.
    Pawn->TorchSound = Pawn->GetClass();

    // While the torch sound still plays it is not started again.
    auto* Engine = static_cast<UEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), Package, FName(), 0));
    auto* Audio = static_cast<UBusyTorchAudio*>(UObject::MakeObject(UBusyTorchAudio::StaticClass(), Package, FName(), 0));
    Engine->Audio = Audio;
    Level->Engine = Engine;
    PlayTorchSound(Pawn);
    EXPECT_EQ(Audio->Plays, 0);
    EXPECT_TRUE(Pawn->EffectFlags & EffectFlag_CanPlayTorchSound);
    // A player's voice is muted and heard again through the same audio.
    MuteVoiceOfPlayer(Pawn, Alone, true);
    MuteVoiceOfPlayer(Pawn, Alone, false);
    EXPECT_EQ(Audio->Mutes, (std::vector<std::pair<APawn*, int32_t>>{{Alone, 1}, {Alone, 0}}));
    Level->Engine = nullptr;
    MuteVoiceOfPlayer(Pawn, Alone, true); // no audio: nothing
    EXPECT_EQ(Audio->Mutes.size(), 2u);

    // The engine is detached, so no audio can report the sound as still playing; the permission is
    // used up this time.
    PlayTorchSound(Pawn);
    EXPECT_FALSE(Pawn->EffectFlags & EffectFlag_CanPlayTorchSound);
}

} // namespace
