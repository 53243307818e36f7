/*
 * Works out one colour per tick for the local player's screen and writes it to that player's
 * controller. TickActor finds the local player, then runs UpdateEffects, which turns match state
 * into stacked effects, fades and flashes, and then ApplyColor, which resolves them into the
 * colour written; that order lets an effect started in a tick show in the same tick. The
 * announcements go out from the authority as script events, and the native bodies serve as the
 * fallback when the class has no such event. The stack, the forced colour, the fade and the flash
 * are separate pieces of state, and CurrentColor and ApplyColor decide which one wins.
 */
#include "game/versus/CowManager.h"

#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/actors/LocalPlayer.h"
#include "game/gadgets/Drone.h"
#include "game/versus/EvolutionManager.h"
#include "game/versus/ObjectiveManager.h"
#include "game/versus/ToolTips.h"
#include "game/versus/VersusGameInfo.h"
#include "object/objects/Class.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnClasses.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(ACowManager)

namespace
{
// Ties script-visible names to the C++ fields; StaticConstructor hands the table to the class. A
// name here has to match the script's spelling for the binding to work.
const FNativeMember CowMembers[] = {
    MG_NATIVE_MEMBER(ACowManager, fMinAlpha, u"fMinAlpha"),
    MG_NATIVE_MEMBER(ACowManager, iFilesShown, u"iFilesShown"),
    MG_NATIVE_MEMBER(ACowManager, fFileEffectScale, u"fFileEffectScale"),
    MG_NATIVE_MEMBER(ACowManager, eObjectiveTint, u"eObjectiveTint"),
};

// With one such tint on the stack the mean is (level + 3 * tint) / 4, so the tint makes up three
// quarters of the screen colour.
constexpr float ObjectiveTintWeight = 3.0f;
constexpr float ObjectiveTintFade = 5.0f;
// Heavy enough to drown the rest: alone on the stack it takes 10 / 11 of the mean, about 91
// percent, and beside an objective tint 10 / 14.
constexpr float WholeFileWeight = 10.0f;
constexpr float WholeFileSeconds = 1.6f;

// Guards the index into EffectColors; the public effect operations call it before they touch the
// table.
bool ValidType(int32_t Type)
{
    return Type >= 0 && Type < TintEffectCount;
}

// The screen colour of the level and of the player controller, and the
// controller's screen-effects and use-level-colour switches, are members
// their script classes declare ("ScreenColor" as four floats,
// "bScreenEffectsOff", "bUseLevelColor"); a class without them has no level
// colour to copy, nothing to show the colour on, its effects on and no
// level-colour override.
bool ReadColorMember(UObject* Object, FTintColor& Out)
{
    int32_t Count = 0;
    const float* Values = Object ? ScriptMembers::FloatArrayMember(Object, u"ScreenColor", Count) : nullptr;
    // The count test keeps the read of Values[3] inside the array; on failure Out is left as the
    // caller had it.
    if (!Values || Count < 4)
        return false;
    Out = FTintColor{Values[0], Values[1], Values[2], Values[3]};
    return true;
}
void WriteColorMember(UObject* Object, const FTintColor& Color)
{
    int32_t Count = 0;
    // The pointer leads into the object's own member storage, so the assignments below change the
    // controller directly.
    float* Values = Object ? ScriptMembers::FloatArrayMember(Object, u"ScreenColor", Count) : nullptr;
    if (!Values || Count < 4)
        return;
    Values[0] = Color.R;
    Values[1] = Color.G;
    Values[2] = Color.B;
    Values[3] = Color.A;
}
bool ScreenEffectsOn(APlayerController* Controller)
{
    // Takes a controller already known not to be null; FindLocalPlayer checks that first.
    return !ScriptMembers::BoolMember(Controller, u"bScreenEffectsOff");
}
bool UsesLevelColor(APlayerController* Controller)
{
    return Controller && ScriptMembers::BoolMember(Controller, u"bUseLevelColor");
}

// The match's count of secured files: the server's game, else the
// replication info's member.
int32_t FilesSecured(const AActor* Actor)
{
    ALevelInfo* Info = Actor->Level;
    // The game object's own count is preferred where there is one; otherwise the count comes
    // through the local controller's replication info, and 0 stands for a missing link in that
    // chain.
    if (auto* Game = Cast<AMGXGameInfo>(Info ? Info->Game : nullptr))
        return Game->NumFileSecured;
    AActor* Local = LocalPlayerControllerOf(Actor);
    UObject** Replication = Local ? ScriptMembers::ObjectMember(Local, u"GameReplicationInfo") : nullptr;
    const int32_t* Count = Replication && *Replication ? ScriptMembers::IntMember(*Replication, u"numFileSecured")
                                                       : nullptr;
    return Count ? *Count : 0;
}

// Walks from the local controller to its replication info to the tooltip manager, and gives null
// as soon as one link is missing, so callers have a single null to test.
AToolTips* ToolTipsOf(const AActor* Actor)
{
    AActor* Local = LocalPlayerControllerOf(Actor);
    UObject** Replication = Local ? ScriptMembers::ObjectMember(Local, u"GameReplicationInfo") : nullptr;
    UObject** Tips = Replication && *Replication ? ScriptMembers::ObjectMember(*Replication, u"ToolTipsManager")
                                                 : nullptr;
    return Tips ? Cast<AToolTips>(*Tips) : nullptr;
}

// The objective tint shows in game mode 1 and in challenges 0, 4 and 5.
bool TintMode(const FMatchModes& Modes)
{
    // The challenge numbers count whatever the game mode is, so game mode 1 passes with any
    // challenge and challenge 4 passes with any game mode.
    return Modes.GameMode == 1 || Modes.ChallengeMode == 0 || Modes.ChallengeMode == 4 || Modes.ChallengeMode == 5;
}

// A player's progress toward the whole file: its hacking percent, or in
// challenge 4 of game mode 2 full when all four challenge percentages reach
// a quarter.
float PlayerProgress(AActor* Info, const FMatchModes& Modes)
{
    // This challenge has no partial progress: parts of 25, 25, 25 and 24 give 0, and four parts of
    // 25 give 100, so callers can use the same test against 100 in every mode.
    if (Modes.GameMode == 2 && Modes.ChallengeMode == 4)
    {
        int32_t Count = 0;
        const float* Parts = ScriptMembers::FloatArrayMember(Info, u"fHackingPercentChallenge", Count);
        if (!Parts || Count < 4)
            return 0.0f;
        for (int32_t I = 0; I < 4; ++I)
            if (Parts[I] < 25.0f)
                return 0.0f;
        return 100.0f;
    }
    const float* Percent = ScriptMembers::FloatMember(Info, u"fHackingPercent");
    return Percent ? *Percent : 0.0f;
}

// The player controller of a replication info's player (its owner).
APlayerController* PlayerOfInfo(AActor* Info)
{
    auto* Controller = Cast<AController>(Info ? Info->Owner : nullptr);
    // The controller now driving the pawn is preferred over the owner itself, which is the
    // fallback when there is no pawn or nobody drives it.
    if (Controller && Controller->Pawn && Controller->Pawn->Controller)
        return Cast<APlayerController>(Controller->Pawn->Controller);
    return Cast<APlayerController>(Controller);
}

// Calls the manager's script event Name(Controller, Files) when its class
// has one (it reaches the player's machine), else the native body here.
void CallFileEvent(ACowManager* Manager, const char16_t* Name, AActor* Controller, int32_t Files,
                   void (ACowManager::*Native)(AActor*))
{
    // Arguments are added in the order the script event declares them. The return after the call
    // keeps the native body from running a second time here; the file count goes to the script
    // event alone, as the native bodies take just the controller.
    FScriptEventCall Call(Manager, FName(Name));
    if (Call.IsFound())
    {
        Call.Add(FScriptEventValue(static_cast<UObject*>(Controller)));
        Call.Add(FScriptEventValue(Files));
        Call.Call();
        return;
    }
    (Manager->*Native)(Controller);
}

void execCowPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    // Sets the enabled bit as soon as play begins, by the same rule TickActor applies, so an
    // effect launched before the first tick is not refused by IsEnabled.
    if (auto* Manager = Cast<ACowManager>(Object))
        Manager->TintFlags = Manager->FindLocalPlayer() ? Manager->TintFlags | TintFlag_Enabled
                                                       : Manager->TintFlags & ~TintFlag_Enabled;
}
void execLaunchEntireFileEffect(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    auto* Controller = static_cast<AActor*>(P.Get<UObject*>());
    if (auto* Manager = Cast<ACowManager>(Object))
        Manager->LaunchEntireFileEffect(Controller);
}
void execLaunchFileSecuredEffect(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    auto* Controller = static_cast<AActor*>(P.Get<UObject*>());
    if (auto* Manager = Cast<ACowManager>(Object))
        Manager->LaunchFileSecuredEffect(Controller);
}

// Each row pairs a native index with its body and the names it is registered under; the index must
// agree with the one the script class uses.
const FNativeFunctionRow Rows[] = {
    {2295, &execCowPostNetBeginPlay, u"ACowManager", u"execPostNetBeginPlay"},
    {2379, &execLaunchEntireFileEffect, u"ACowManager", u"execLaunchEntireFileEffect"},
    {2380, &execLaunchFileSecuredEffect, u"ACowManager", u"execLaunchFileSecuredEffect"},
};
} // namespace

// T is not clamped: 0 gives From and 1 gives To. The fades pass the share of time left as T, which
// is why they hand over FadeTo first and FadeFrom second.
FTintColor LerpTint(const FTintColor& From, const FTintColor& To, float T)
{
    return FTintColor{From.R + (To.R - From.R) * T, From.G + (To.G - From.G) * T, From.B + (To.B - From.B) * T,
                      From.A + (To.A - From.A) * T};
}

void ACowManager::StaticConstructor(UObject* DefaultObject)
{
    if (DefaultObject->IsA(StaticClass()))
        DefaultObject->GetClass()->SetNativeMembers(CowMembers);
}

// The manager holds plain pointers to other actors, so they must be dropped before those actors
// are gone. The list is walked backwards because Remove shifts the later entries down, and a
// forward walk would skip one.
int32_t ACowManager::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AActor::ClearDestroyedNativeReferences();
    ClearIfDestroyed(m_LocalController, Cleared);
    ClearIfDestroyed(m_LocalPawn, Cleared);
    for (int32_t I = CompletedInfos.Num() - 1; I >= 0; --I)
        if (CompletedInfos[I]->IsBeingDestroyed())
        {
            CompletedInfos.Remove(I);
            Cleared = 1;
        }
    return Cleared;
}

int32_t ACowManager::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    // The base tick may have ended this actor, in which case nothing below may touch the screen.
    if (IsBeingDeleted())
        return Ticked;
    // Decided afresh every tick, so losing the pawn or switching screen effects off stops the tint
    // at once and getting them back resumes it.
    if (FindLocalPlayer())
        TintFlags |= TintFlag_Enabled;
    else
        TintFlags &= ~TintFlag_Enabled;
    if (IsEnabled())
    {
        UpdateEffects(DeltaSeconds);
        ApplyColor(DeltaSeconds);
    }
    else if (Level && bHadController && m_LocalController)
    {
        FTintColor LevelColor;
        if (ReadColorMember(Level, LevelColor))
            WriteColorMember(m_LocalController, LevelColor);
    }
    return Ticked;
}

// A failed search leaves the old pointers untouched, which TickActor relies on to reset the
// colour. With screen effects off the pointers are still refreshed, but the result is false.
bool ACowManager::FindLocalPlayer()
{
    auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
    if (!Local || !Local->Pawn)
        return false;
    m_LocalController = Local;
    m_LocalPawn = Local->Pawn;
    bHadController = true;
    return ScreenEffectsOn(Local);
}

FTintColor ACowManager::CurrentColor(bool bWithFade) const
{
    // The force wins over the fade, and the fade over the stack. ForceEffect and RemoveEffect
    // depend on this when they choose the moment to read the colour.
    if (IsForced())
        return ForcedColor;
    // The ratio runs from 1 down to 0: with 2 of 5 seconds left the colour is 0.4 of FadeFrom and
    // 0.6 of FadeTo. A zero duration counts as finished.
    if (bWithFade && IsFading())
        return LerpTint(FadeTo, FadeFrom, fFadeDuration > 0.0f ? fFadeLeft / fFadeDuration : 0.0f);
    // The level's colour enters with weight 1. With a level red of 0.2 and one effect of red 1.0
    // and weight 3, the result is (0.2 + 3.0) / 4 = 0.8.
    FTintColor Sum = DefaultColor;
    float Weights = 1.0f;
    for (const FTintEffect& Effect : m_Effects)
    {
        Sum.R += Effect.Color.R * Effect.Weight;
        Sum.G += Effect.Color.G * Effect.Weight;
        Sum.B += Effect.Color.B * Effect.Weight;
        Sum.A += Effect.Color.A * Effect.Weight;
        Weights += Effect.Weight;
    }
    // A negative weight could bring the total to zero, so the division below is guarded as well as
    // the empty stack.
    if (m_Effects.Num() == 0 || Weights == 0.0f)
        return DefaultColor;
    return FTintColor{Sum.R / Weights, Sum.G / Weights, Sum.B / Weights, Sum.A / Weights};
}

void ACowManager::SetScreenColor(const FTintColor& Color)
{
    // The manager's copy and the controller's member are written together so that they agree.
    ScreenColor = Color;
    WriteColorMember(m_LocalController, Color);
}

// Replaces any fade already running. Callers pass the colour on screen as From, so a fade cut off
// midway carries on from where it was instead of jumping.
void ACowManager::StartFade(const FTintColor& From, const FTintColor& To, float Seconds)
{
    FadeFrom = From;
    FadeTo = To;
    fFadeDuration = fFadeLeft = Seconds;
    FadeFlags |= TintFade_Running;
}

// Restarts a flash already running, with its full time. It makes no checks, so callers test the
// enabled and forced state first.
void ACowManager::StartFlash(const FTintColor& Color, float Seconds)
{
    FlashColor = Color;
    TintFlags |= TintFlag_Flashing;
    fFlashDuration = fFlashLeft = Seconds;
}

void ACowManager::PushEffect(int32_t Type, float Weight, float FadeSeconds)
{
    if (!IsEnabled() || !ValidType(Type))
        return;
    // Read before the effect joins the stack, since the fade has to start from the colour without
    // it.
    const FTintColor Before = CurrentColor(true);
    // The colour is copied, so a later change to EffectColors does not alter effects already
    // stacked. Pushing one type twice stacks it twice and doubles its pull on the mean.
    m_Effects.AddItem(FTintEffect{EffectColors[Type], Weight, uint8_t(Type)});
    // Under a force the effect waits on the stack unseen and joins the mean once the force is
    // lifted.
    if (IsForced())
        return;
    if (FadeSeconds <= 0.0f)
        SetScreenColor(CurrentColor(true));
    else
        StartFade(Before, CurrentColor(false), FadeSeconds);
}

void ACowManager::RemoveEffect(int32_t Type, float FadeSeconds)
{
    if (!IsEnabled() || !ValidType(Type))
        return;
    bool bChanged = false;
    // The force remembers its colour and not its type, so it is matched by colour; types sharing a
    // colour lift each other's force.
    if (IsForced() && ForcedColor == EffectColors[Type])
    {
        TintFlags &= ~TintFlag_Forced;
        bChanged = true;
    }
    const FTintColor Before = CurrentColor(true);
    // Takes out every entry of the type, backwards so that Remove does not make the loop skip one.
    for (int32_t I = m_Effects.Num() - 1; I >= 0; --I)
        if (m_Effects[I].Type == Type)
        {
            m_Effects.Remove(I);
            bChanged = true;
        }
    // An unchanged stack must not restart a fade, and a force that remains still hides whatever
    // was removed.
    if (!bChanged || IsForced())
        return;
    if (FadeSeconds <= 0.0f)
    {
        // ApplyColor prefers a running fade to the stack, so an immediate change has to stop the
        // fade or it would be painted over next tick.
        FadeFlags &= ~TintFade_Running;
        SetScreenColor(CurrentColor(false));
    }
    else
        StartFade(Before, CurrentColor(false), FadeSeconds);
}

void ACowManager::ForceEffect(int32_t Type, float FadeSeconds)
{
    if (!IsEnabled() || !ValidType(Type))
        return;
    // The starting colour is read before ForcedColor and its flag are set; afterwards CurrentColor
    // would return the new colour and there would be nothing to fade. ApplyColor plays the fade
    // ahead of the force, so the screen glides there and then holds.
    if (FadeSeconds <= 0.0f)
    {
        FadeFlags &= ~TintFade_Running;
        SetScreenColor(EffectColors[Type]);
    }
    else
        StartFade(CurrentColor(true), EffectColors[Type], FadeSeconds);
    ForcedColor = EffectColors[Type];
    // A flash in progress is dropped, but the stack is kept and shows again after the force ends.
    TintFlags = (TintFlags | TintFlag_Forced) & ~TintFlag_Flashing;
}

void ACowManager::Flash(int32_t Type, float Seconds)
{
    if (!IsEnabled() || IsForced() || !ValidType(Type))
        return;
    StartFlash(EffectColors[Type], Seconds);
}

bool ACowManager::ViewsThroughDrone() const
{
    return m_LocalController && m_LocalController->ViewTarget &&
           m_LocalController->ViewTarget->IsA(ADrone::StaticClass());
}

// Without a pawn the health is 0, which the launch and flash methods treat as dead.
int32_t ACowManager::LocalHealth() const
{
    return m_LocalPawn ? m_LocalPawn->Health : 0;
}

void ACowManager::ControllerFlash()
{
    if (!ViewsThroughDrone() && LocalHealth() > 0)
        Flash(TintEffect_Controller, 0.5f);
}

void ACowManager::ApplyColor(float DeltaSeconds)
{
    FTintColor LevelColor;
    // Reread every tick so the mean follows changes to the level's colour; a level without the
    // member keeps the last value.
    if (Level && ReadColorMember(Level, LevelColor))
        DefaultColor = LevelColor;
    FTintColor Color;
    // The override shows the bare level colour. A running fade does not lose time meanwhile,
    // because the countdown is in the branch skipped here, but the alpha floor and the flash below
    // still apply.
    if (UsesLevelColor(m_LocalController))
        Color = DefaultColor;
    else if (IsFading())
    {
        // The fade reaches its end colour on the tick its time runs out.
        fFadeLeft = std::max(fFadeLeft - DeltaSeconds, 0.0f);
        Color = LerpTint(FadeTo, FadeFrom, fFadeDuration > 0.0f ? fFadeLeft / fFadeDuration : 0.0f);
        if (fFadeLeft <= 0.0f)
            FadeFlags &= ~TintFade_Running;
    }
    else if (IsForced())
        Color = ForcedColor;
    else
        Color = CurrentColor(false);
    // A forced colour is shown exactly as given, with neither the low-health alpha floor nor a
    // flash on top.
    if (!IsForced())
    {
        Color.A = std::max(Color.A, fMinAlpha);
        if (IsFlashing())
        {
            // The time is subtracted after drawing, so a flash is cleared on the tick after it
            // runs out, and that tick already shows the plain colour.
            if (fFlashLeft <= 0.0f || fFlashDuration <= 0.0f)
            {
                fFlashLevel = fFlashDuration = fFlashLeft = 0.0f;
                TintFlags &= ~TintFlag_Flashing;
                FlashEffectValue = 0.0f;
            }
            else
            {
                // Taken before the subtraction, so the first tick shows the full flash colour. A
                // flash of 0.5 seconds at 0.1 per tick blends with weights 1.0, 0.8, 0.6, 0.4 and
                // 0.2.
                const float Weight = fFlashLeft / fFlashDuration;
                fFlashLevel = Weight;
                Color = LerpTint(Color, FlashColor, Weight);
                fFlashLeft -= DeltaSeconds;
                const float Elapsed = (fFlashDuration - fFlashLeft) / fFlashDuration;
                // Falls in a straight line and rests at 1 for the last fifth of the flash. For a 1
                // second flash with 0.6 left, Elapsed is 0.4 and the value is (0.6 - 0.2) * 5 + 1
                // = 3; the ended flash sets it to 0.
                FlashEffectValue = std::max((1.0f - Elapsed - 0.2f) * fFlashDuration * 5.0f, 0.0f) + 1.0f;
            }
        }
    }
    SetScreenColor(Color);
}

void ACowManager::UpdateEffects(float DeltaSeconds)
{
    const FMatchModes Modes = ReadMatchModes(this);
    // Called on every tick, even where no tint follows, because it also makes the whole-file
    // announcements. An effect it starts natively already loses this tick's time in the countdown
    // below.
    const bool bComplete = UpdatePlayerProgress(Modes);
    // The whole-file effect counts down and leaves with a short fade.
    if (FileEffectFlags & FileEffect_Running)
    {
        // While it runs, the overlay shrinks with the time left: a scale of 2 with 0.8 seconds
        // left gives 1.6. The keep option leaves the overlay value alone, both here and at the
        // end.
        fFileEffectLeft -= DeltaSeconds;
        if (fFileEffectLeft <= 0.0f)
        {
            if (!(FileEffectOptions & FileEffectOption_KeepOverlay))
                FileOverlayValue = 0.0f;
            fFileEffectLeft = 0.0f;
            RemoveEffect(TintEffect_WholeFile, 0.5f);
            FileEffectFlags &= ~FileEffect_Running;
        }
        else if (!(FileEffectOptions & FileEffectOption_KeepOverlay))
            FileOverlayValue = fFileEffectScale * fFileEffectLeft;
    }
    // A newly secured file announces itself on the authority.
    if (msNetwork.Role == ROLE_Authority)
    {
        auto* Game = Cast<AMGXGameInfo>(Level ? Level->Game : nullptr);
        AObjectiveManager* Objectives = Game ? Game->GetObjectiveManager() : nullptr;
        // The cast drops the fraction, so a total of 250 means two finished files.
        const int32_t Done = Objectives ? int32_t(Objectives->fTotalHackingPercent / 100.0f) : 0;
        // The shown count only rises here, and two files finished in one tick make one
        // announcement. It must not be negative: without an objective manager Done is 0, and this
        // test is what keeps the null pointer from being used.
        if (Done > iFilesShown)
        {
            iFilesShown = Done;
            // The count is stored before this test, so a file that brings victory is not announced
            // on a later tick either.
            if (!Objectives->CheckVictory())
                CallFileEvent(this, u"LaunchFileSecuredEffect",
                              Cast<APlayerController>(Game->LastPlayerThatSecuredFile), FilesSecured(this),
                              &ACowManager::LaunchFileSecuredEffect);
        }
    }
    // Health: a drop flashes the hurt colour (redder the lower the health),
    // a rise past full flashes the heal colour.
    const float Health = float(LocalHealth());
    // At exactly 100 nothing flashes, so healing up to full or falling back to it from above
    // passes quietly.
    if (Health != 100.0f)
    {
        if (Health < fLastHealth)
        {
            // The added red is at least 0.7 and starts to grow below a health of about 59: health
            // 90 gives 1.7 and health 20 gives 1 + 0.017 * 80 = 2.36. The colour is written to the
            // table before the flash copies it.
            EffectColors[TintEffect_Hurt].R = 1.0f + std::max(0.017f * (100.0f - Health), 0.7f);
            if (IsEnabled() && !IsForced())
                StartFlash(EffectColors[TintEffect_Hurt], 1.0f);
            // Outside the test above, so the hurt sound plays even while a forced colour hides the
            // flash.
            if (UObject** Sound = m_LocalPawn ? ScriptMembers::ObjectMember(m_LocalPawn, u"HurtSound") : nullptr)
                PlayActorSound(m_LocalPawn, 4, *Sound);
        }
        else if (Health > 100.0f && Health > fLastHealth)
            Flash(TintEffect_Healed, 1.0f);
    }
    // The alpha floor that ApplyColor applies: health 40 gives 60 * 0.0085 = 0.51, health 0 gives
    // 0.85, and full health gives none. It is lifted during the whole-file effect.
    fMinAlpha = (FileEffectFlags & FileEffect_Running) ? 0.0f
                                                        : (100.0f - std::clamp(Health, 0.0f, 100.0f)) * 0.0085f;
    // Stored last, because the comparisons above need the previous tick's value.
    fLastHealth = Health;
    // The objective tints, never over a fade or the whole-file effect.
    if (!TintMode(Modes) || IsFading() || (FileEffectFlags & FileEffect_Running) || !m_LocalPawn)
        return;
    const bool bFilesSecured = FilesSecured(this) != 0;
    // Other pawns react to any player's whole file, while a spy goes by its own hacking percent
    // alone.
    bool bShown = bComplete;
    if (m_LocalPawn->IsA(APawnSpy::StaticClass()))
    {
        const float* Own = m_LocalController && m_LocalController->PlayerReplicationInfo
                               ? ScriptMembers::FloatMember(m_LocalController->PlayerReplicationInfo, u"fHackingPercent")
                               : nullptr;
        bShown = Own && *Own >= 100.0f;
    }
    // eObjectiveTint records which tint is on the stack: 0 for none, 1 for objectives complete, 2
    // for files secured. It must change together with the stack, or the removal below would look
    // for the wrong type.
    if (eObjectiveTint == 0 && bShown)
    {
        PushEffect(bFilesSecured ? TintEffect_FilesSecured : TintEffect_ObjectivesComplete, ObjectiveTintWeight,
                   ObjectiveTintFade);
        eObjectiveTint = bFilesSecured ? 2 : 1;
    }
    else if (eObjectiveTint != 0 && !bShown)
    {
        RemoveEffect(eObjectiveTint == 1 ? TintEffect_ObjectivesComplete : TintEffect_FilesSecured, ObjectiveTintFade);
        eObjectiveTint = 0;
    }
    else if (eObjectiveTint == 1 && bFilesSecured && !m_LocalPawn->IsA(APawnSpy::StaticClass()))
    {
        // The removal starts a fade from the colour on screen; the push then reads that fade at
        // its very start and restarts it towards the new mix. The player sees one glide between
        // the tints.
        RemoveEffect(TintEffect_ObjectivesComplete, ObjectiveTintFade);
        PushEffect(TintEffect_FilesSecured, ObjectiveTintWeight, ObjectiveTintFade);
        eObjectiveTint = 2;
    }
}

bool ACowManager::UpdatePlayerProgress(const FMatchModes& Modes)
{
    const int32_t Challenge = Modes.ChallengeMode;
    if (Challenge != 0 && Challenge != 2 && Challenge != 4 && Challenge != 5)
        return false;
    ULevel* Live = OwningLevel;
    if (!Live)
        return false;
    bool bComplete = false;
    for (AActor* Actor : Live->Actors[ActorList_All].Actors)
    {
        auto* Info = Cast<APlayerReplicationInfo>(Actor);
        if (!Info || Info->IsBeingDeleted())
            continue;
        const bool bFull = PlayerProgress(Info, Modes) >= 100.0f;
        bComplete = bComplete || bFull;
        const int32_t Known = CompletedInfos.FindItemIndex(Info);
        // Falling below 100 forgets the player, so filling the file again is announced again.
        if (!bFull)
        {
            if (Known != INDEX_NONE)
                CompletedInfos.Remove(Known);
            continue;
        }
        // Other machines still compute bComplete for their tint, but the list grows, and
        // announcements go out, on the authority alone.
        if (Known != INDEX_NONE || msNetwork.Role != ROLE_Authority)
            continue;
        // The first time this player's whole file is in.
        CompletedInfos.AddItem(Info);
        // The player is already listed, so the next tick does not repeat the event.
        CallFileEvent(this, u"LaunchEntireFileEffect", PlayerOfInfo(Info), FilesSecured(this),
                      &ACowManager::LaunchEntireFileEffect);
        // Counts for a player whose controller is local to the authority's machine, since this
        // point is not reached elsewhere.
        if (m_LocalController && m_LocalController->PlayerReplicationInfo == Info)
            if (AEvolutionManager* Evolution = EvolutionManagerOf(m_LocalController))
                Evolution->IncrementStatGroupB(CowStat_WholeFile);
    }
    return bComplete;
}

void ACowManager::LaunchEntireFileEffect(AActor* Controller)
{
    // A positive health also proves that m_LocalPawn is set, which the sound lookup below relies
    // on.
    if (!IsEnabled() || ViewsThroughDrone() || LocalHealth() <= 0)
        return;
    // The old entry goes first, at once; otherwise two entries of weight 10 would sit on the stack
    // together.
    if (FileEffectFlags & FileEffect_Running)
        RemoveEffect(TintEffect_WholeFile, 0.0f);
    PushEffect(TintEffect_WholeFile, WholeFileWeight, 0.0f);
    Flash(TintEffect_WholeFileFlash, 0.3f);
    FileEffectFlags |= FileEffect_Running;
    fFileEffectLeft = WholeFileSeconds;
    if (UObject** Sound = ScriptMembers::ObjectMember(m_LocalPawn, u"WholeFileSound"))
        PlayActorSound(m_LocalPawn, 4, *Sound);
    ShowFileHint(Controller, true);
}

void ACowManager::LaunchFileSecuredEffect(AActor* Controller)
{
    // With the tint disabled the hint is still shown, but a drone view or a dead player suppresses
    // hint and effect alike.
    if (IsEnabled())
    {
        if (ViewsThroughDrone() || LocalHealth() <= 0)
            return;
        Flash(TintEffect_Healed, 0.5f);
        if (UObject** Sound = ScriptMembers::ObjectMember(m_LocalPawn, u"FileSecuredSound"))
            PlayActorSound(m_LocalPawn, 4, *Sound);
    }
    ShowFileHint(Controller, false);
}

// The tooltip's flag: whether the next secured file is the last one needed
// (the objective manager's need over 100 against the files secured).
void ACowManager::ShowFileHint(AActor* Controller, bool bWholeFile)
{
    AToolTips* Tips = ToolTipsOf(this);
    if (!Tips)
        return;
    const FMatchModes Modes = ReadMatchModes(this);
    // Without a game object here there is no needed total, and the hint goes out with bLast false.
    auto* Game = Cast<AMGXGameInfo>(Level ? Level->Game : nullptr);
    AObjectiveManager* Objectives = Game ? Game->GetObjectiveManager() : nullptr;
    const float* Needed = Objectives ? &Objectives->fTotalHackingPercentNeeded : nullptr;
    const int32_t Files = Needed ? int32_t(*Needed / 100.0f) : 0;
    bool bLast = false;
    if (Needed && TintMode(Modes))
    {
        // In this challenge the player's own count decides, not the match's. With 300 needed,
        // Files is 3, and a count of 2 makes the hint speak of the last file.
        if (Modes.GameMode == 2 && Modes.ChallengeMode == 5)
        {
            const int32_t* Own = m_LocalController && m_LocalController->PlayerReplicationInfo
                                     ? ScriptMembers::IntMember(m_LocalController->PlayerReplicationInfo,
                                                                u"iNumFilesSecured")
                                     : nullptr;
            bLast = Own && Files == *Own + 1;
        }
        else
            bLast = Files == FilesSecured(this) + 1;
    }
    // The null test matters because a missing controller would otherwise equal a local controller
    // that is not set.
    const bool bLocal = Controller && Controller == m_LocalController;
    if (bWholeFile)
        Tips->ShowEntireFileHint(bLast, bLocal);
    else
        Tips->ShowFileSecuredHint(bLast, bLocal);
}

const FNativeFunctionRow* GetCowManagerNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
