/*
 * Holds the counters and timing that decide when a gameplay hint appears, and steps them from the
 * actor's tick. A tick reads a snapshot of the match and passes it to StepTooltips, which arms
 * hints in two stages: first those whose message kind is not 1, then, after a start delay and
 * distance, those of kind 1. About once a second the rules change counters, and each change goes
 * through AdjustTooltipCounter to EvaluateTooltip, which compares, shows and rearms.
 * PostNetBeginPlay has to fill the hint table before arming means anything, and the file hints
 * reach the rules through event bits that ripen after a second.
 */
#include "game/versus/ToolTips.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/actors/LocalPlayer.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "pawn/core/PawnClasses.h"

#include <cmath>

MG_IMPLEMENT_CLASS(AToolTips)

namespace
{
const FNativeMember ToolTipMembers[] = {
    MG_NATIVE_MEMBER(AToolTips, TooltipState, u"TooltipState"),
    MG_NATIVE_MEMBER(AToolTips, Tooltips, u"Tooltips"),
    MG_NATIVE_MEMBER(AToolTips, PlayerLevel, u"PlayerLevel"),
    MG_NATIVE_MEMBER(AToolTips, ShowInterval, u"ShowInterval"),
    MG_NATIVE_MEMBER(AToolTips, SecondAccumulator, u"SecondAccumulator"),
    MG_NATIVE_MEMBER(AToolTips, Cooldown, u"Cooldown"),
    MG_NATIVE_MEMBER(AToolTips, StartDelay, u"StartDelay"),
    MG_NATIVE_MEMBER(AToolTips, StartDistance, u"StartDistance"),
    MG_NATIVE_MEMBER(AToolTips, SpeedSamples, u"SpeedSamples"),
    MG_NATIVE_MEMBER(AToolTips, SpeedSampleIndex, u"SpeedSampleIndex"),
    MG_NATIVE_MEMBER(AToolTips, CountMark, u"CountMark"),
    MG_NATIVE_MEMBER(AToolTips, LastAreaValue, u"LastAreaValue"),
    MG_NATIVE_MEMBER(AToolTips, CountMilestone, u"CountMilestone"),
    MG_NATIVE_MEMBER(AToolTips, EventFlags, u"EventFlags"),
    MG_NATIVE_MEMBER(AToolTips, ProgressMilestone, u"ProgressMilestone"),
    MG_NATIVE_MEMBER(AToolTips, FlagTimer, u"FlagTimer"),
};

// The default table: threshold, comparison, counter reset, re-arm delay,
// shows left, side, message kind and mode mask of each hint.
struct FTooltipDefault
{
    // Compared with the hint's counter by the code in Comparison, whose numbers are the cases of
    // Compare.
    int32_t Threshold;
    uint8_t Comparison;
    int32_t CounterReset;
    // In whole seconds of play with the pawn alive, since RunCommonRules is what runs it down.
    // While it runs, changes to the counter are ignored.
    int32_t RearmDelay;
    int32_t ShowsLeft;
    int32_t Side;
    // Kind 1 is armed last and waits for the pause between hints; the other kinds are armed first
    // and do not wait.
    uint8_t MessageKind;
    // Bit 0 stands for game mode 1, bits 1 to 6 for the sub-modes of game mode 2 in the order
    // given by SubModeBits.
    uint8_t ModeMask;
};
constexpr int32_t Many = 100000; // never runs out in practice
// A row's position is the hint number the rules use, so rows must not be reordered. Row 3, for
// example, is met at a counter of 70 or more, rests 40 seconds, shows 3 times, belongs to side 0
// and is of kind 1; its mask 2 allows sub-mode 0 alone.
constexpr FTooltipDefault DefaultTable[TooltipCount] = {
    {1, 4, 0, 180, 3, 0, 1, 2},      {8, 4, 0, 185, 3, 0, 1, 2},      {180, 1, 0, 185, 3, 0, 1, 2},
    {70, 1, 0, 40, 3, 0, 1, 2},      {1, 4, 0, 20, 100, 0, 17, 39},   {3, 1, 0, 20, 3, 0, 1, 2},
    {20, 1, 0, 50, 2, 0, 1, 2},      {20, 1, 0, 50, 2, 0, 1, 2},      {1, 4, 0, 0, 1, 0, 17, 127},
    {1, 4, 0, 0, 1, 1, 17, 127},     {1, 4, 0, 15, Many, 1, 18, 1},   {1, 4, 0, 38, Many, 1, 14, 1},
    {1, 4, 0, 38, Many, 0, 14, 103}, {1, 4, 0, 38, Many, 0, 14, 103}, {1, 4, 0, 0, Many, 0, 16, 103},
    {1, 4, 0, 0, Many, 1, 16, 1},    {1, 4, 0, 50, Many, 1, 18, 1},   {1, 4, 0, 100, 3, 0, 17, 88},
    {5, 3, 0, 10, 100, 0, 1, 2},     {1, 4, 0, 0, Many, 0, 17, 92},   {1, 4, 0, 0, Many, 0, 17, 92},
    {1, 4, 0, 0, 1, 0, 17, 24},      {1, 4, 0, 0, Many, 0, 17, 28},   {1, 4, 0, 0, Many, 0, 17, 28},
    {1, 4, 0, 0, Many, 0, 17, 97},   {1, 4, 0, 0, Many, 0, 17, 48},   {1, 4, 0, 0, Many, 0, 17, 32},
    {1, 4, 0, 0, Many, 0, 17, 64},   {30, 1, 0, 0, 100, 0, 1, 2},     {5, 1, 0, 0, 100, 0, 1, 2},
};

bool InRange(int32_t I)
{
    return I >= 0 && I < TooltipCount;
}

bool Compare(int32_t Counter, uint8_t Comparison, int32_t Threshold)
{
    switch (Comparison)
    {
    case 0: return Counter > Threshold;
    case 1: return Counter >= Threshold;
    case 2: return Counter < Threshold;
    case 3: return Counter <= Threshold;
    case 4: return Counter == Threshold;
    default: return false;
    }
}

// The two file hints share the detail bits; each clears its own set first.
void ShowFileHint(AToolTips& Tips, int32_t A, int32_t B, int32_t Cleared, int32_t Set)
{
    // One timer serves both hints. That works because each caller clears the other's delayed bit,
    // leaving a single one pending; a new hint restarts the second.
    Tips.FlagTimer = 1.0f;
    // Only the lowest bit of each argument counts. A = 1 and B = 0 give 2, which the shift by 10
    // places in bit 11; B lands in bit 10.
    const int32_t Value = ((A & 1) << 1) | (B & 1);
    Tips.EventFlags = (Tips.EventFlags & ~Cleared) | Set | (Value << 10);
}

// A delayed event bit: its timer runs down, then the delayed bit gives way
// to the plain one.
void RunDelayedBit(AToolTips& Tips, float DeltaSeconds, int32_t Delayed, int32_t Plain)
{
    if (!(Tips.EventFlags & Delayed))
        return;
    if (Tips.FlagTimer > 0.0f)
        Tips.FlagTimer -= DeltaSeconds;
    // Tested after the subtraction, so the bit changes over in the very tick the timer runs out.
    if (Tips.FlagTimer <= 0.0f)
    {
        Tips.FlagTimer = 0.0f;
        Tips.EventFlags = (Tips.EventFlags & ~(Delayed | Plain)) | Plain;
    }
}
} // namespace

// Without a local controller or a replication object the default modes come back. RunTooltipChecks
// does nothing when GameMode is 0.
FMatchModes ReadMatchModes(const AActor* Actor)
{
    FMatchModes Modes;
    AActor* Local = LocalPlayerControllerOf(Actor);
    UObject** Replication = Local ? ScriptMembers::ObjectMember(Local, u"GameReplicationInfo") : nullptr;
    if (!Replication || !*Replication)
        return Modes;
    Modes.GameMode = ScriptMembers::IntOrByteMember(*Replication, u"GameMode");
    Modes.ChallengeMode = ScriptMembers::IntOrByteMember(*Replication, u"ChallengeMode");
    return Modes;
}

// Mask 39 has bits 0, 1, 2 and 5, so it allows game mode 1 and, in game mode 2, the sub-modes 0, 2
// and 5. Any other game mode or sub-mode allows no hint.
bool TooltipModeAllows(uint8_t ModeMask, const FMatchModes& Modes)
{
    if (Modes.GameMode == 1)
        return (ModeMask & 0x1) != 0;
    if (Modes.GameMode != 2)
        return false;
    // Indexed by sub-mode, giving the mask bit; the two orders differ, so sub-mode 1 is bit 4 and
    // sub-mode 4 is bit 6.
    static constexpr int32_t SubModeBits[6] = {1, 4, 2, 3, 6, 5};
    if (Modes.ChallengeMode < 0 || Modes.ChallengeMode > 5)
        return false;
    return (ModeMask >> SubModeBits[Modes.ChallengeMode] & 1) != 0;
}

void AToolTips::StaticConstructor(UObject* DefaultObject)
{
    if (DefaultObject->IsA(StaticClass()))
        DefaultObject->GetClass()->SetNativeMembers(ToolTipMembers);
}

// Writes the rule part of each hint but not its message or its enabled bit, so no hint is switched
// on here; ArmTooltips does that later.
void AToolTips::PostNetBeginPlay()
{
    for (int32_t I = 0; I < TooltipCount; ++I)
    {
        const FTooltipDefault& D = DefaultTable[I];
        TTooltip& T = Tooltips[I];
        T.Threshold = D.Threshold;
        T.Comparison = D.Comparison;
        T.CounterReset = D.CounterReset;
        T.RearmDelay = D.RearmDelay;
        // The same for every hint, and ArmTooltips asks for a PlayerLevel no higher than this. As
        // StepTooltips also waits for a level above 0, its arming takes effect at level 1 only.
        T.MaxPlayerLevel = 1;
        T.ShowsLeft = D.ShowsLeft;
        T.Side = D.Side;
        T.MessageKind = D.MessageKind;
        T.ModeMask = D.ModeMask;
    }
    if (Level)
    {
        // The level info's tooltip level is a script member of the game's
        // level info class; a class without it leaves the level alone.
        if (const int32_t* LevelValue = ScriptMembers::IntMember(Level, u"TooltipLevel"))
            PlayerLevel = *LevelValue;
    }
    for (int32_t& Sample : SpeedSamples)
        Sample = 0;
    SpeedSampleIndex = 0;
    Cooldown = 0.0f;
}

bool AToolTips::TooltipAppliesToMode(int32_t I) const
{
    return InRange(I) && TooltipModeAllows(Tooltips[I].ModeMask, ReadMatchModes(this));
}

void AToolTips::ArmTooltipsOfKindOne()
{
    auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
    const bool bMerc = Local && Local->Pawn && Local->Pawn->IsA(APawnMerc::StaticClass());
    ArmTooltips(true, ReadMatchModes(this), bMerc);
}

void AToolTips::ArmOtherTooltips()
{
    auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
    const bool bMerc = Local && Local->Pawn && Local->Pawn->IsA(APawnMerc::StaticClass());
    ArmTooltips(false, ReadMatchModes(this), bMerc);
}

// Handles one group and leaves the other untouched, so arming kind 1 later does not reset the
// counters and rests of hints already running. A hint of this group that fails mode, level or side
// is switched off. ShowsLeft is not refilled.
void AToolTips::ArmTooltips(bool bKindOne, const FMatchModes& Modes, bool bMerc)
{
    for (TTooltip& T : Tooltips)
    {
        if ((T.MessageKind == 1) != bKindOne)
            continue;
        const bool bSide = T.Side == TooltipSide_Both || T.Side == (bMerc ? 1 : 0);
        if (TooltipModeAllows(T.ModeMask, Modes) && T.MaxPlayerLevel >= PlayerLevel && bSide)
        {
            T.Enabled |= 1;
            T.Counter = T.CounterReset;
            T.Timer = 0;
        }
        else
            T.Enabled &= ~1;
    }
}

// With ShowsLeft at 3 the third counted call brings it to 0 and disables the hint. Uncounted calls
// only reset the counter and start the rest.
void AToolTips::RearmTooltip(int32_t I, bool bCounted)
{
    if (!InRange(I))
        return;
    TTooltip& T = Tooltips[I];
    T.Counter = T.CounterReset;
    T.Timer = T.RearmDelay;
    if (bCounted && --T.ShowsLeft <= 0)
        T.Enabled &= ~1;
}

// Straight distance between the pawn and its start spot. It is 0 while any of the objects is
// missing, which keeps a positive StartDistance waiting in StepTooltips.
float AToolTips::ViewPointDistance() const
{
    auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
    if (!Local || !Local->StartSpot || !Local->Pawn)
        return 0.0f;
    return std::sqrt((Local->Pawn->msPosition.Location - Local->StartSpot->msPosition.Location).SizeSquared());
}

void AToolTips::ShowEntireFileHint(int32_t A, int32_t B)
{
    using namespace TooltipEvent;
    ShowFileHint(*this, A, B, EventA | EventADelayed | EventB | DetailA | DetailB, EventBDelayed);
}

void AToolTips::ShowFileSecuredHint(int32_t A, int32_t B)
{
    using namespace TooltipEvent;
    ShowFileHint(*this, A, B, EventA | EventB | EventBDelayed | DetailA | DetailB, EventADelayed);
}

// A hint that is disabled or resting is left alone before anything else happens, so it cannot
// touch the shared pause either.
void AToolTips::EvaluateTooltip(int32_t I, FTooltipOutput& Out)
{
    if (TooltipState == 0 || !InRange(I))
        return;
    TTooltip& T = Tooltips[I];
    if (!T.IsEnabled() || T.Timer > 0)
        return;
    const bool bMet = Compare(T.Counter, T.Comparison, T.Threshold);
    float Lifetime = 8.0f;
    if (T.MessageKind != 1)
    {
        // Hints of the other kinds never wait for the pause.
        Lifetime = 10.0f;
        // This happens before bMet is looked at, so evaluating an armed hint of these kinds ends
        // the pause even when its own condition is not met.
        Cooldown = 0.0f;
    }
    if (!bMet)
        return;
    if (Cooldown <= 0.0f)
    {
        Out.ShowMessage(T.Message, T.MessageKind, Lifetime);
        // Starts the pause that holds back hints of kind 1. RearmTooltip then uses up one show and
        // begins the hint's own rest.
        Cooldown = ShowInterval;
        RearmTooltip(I, true);
        return;
    }
    // Held back: quiet for its delay, counting afresh.
    T.Counter = T.CounterReset;
    // Unlike a hint that was shown, one held back by the pause keeps its ShowsLeft.
    T.Timer = T.RearmDelay;
}

// Skips the counter, the rest and the pause, but not the enabled bit. The message actor is checked
// first so that no show is used up when there is nowhere to put the text.
void AToolTips::ShowTooltipNow(int32_t I, FTooltipOutput& Out)
{
    if (TooltipState == 0 || !InRange(I) || !Tooltips[I].IsEnabled() || !Out.HasMessageActor())
        return;
    Out.ShowMessage(Tooltips[I].Message, Tooltips[I].MessageKind, 10.0f);
    Cooldown = ShowInterval;
    RearmTooltip(I, true);
}

void AToolTips::AdjustTooltipCounter(int32_t I, int32_t Operation, int32_t Value, FTooltipOutput& Out)
{
    if (TooltipState == 0 || !InRange(I))
        return;
    TTooltip& T = Tooltips[I];
    // A resting hint ignores the change altogether, so its count starts only when the rest is
    // over.
    if (!T.IsEnabled() || T.Timer > 0)
        return;
    switch (Operation)
    {
    case 0: T.Counter += Value; break;
    case 1: T.Counter -= Value; break;
    case 2: T.Counter = Value; break;
    case 3:
        T.Counter = T.CounterReset;
        T.Timer = T.RearmDelay;
        break;
    default: break;
    }
    // Every accepted change is judged at once. After operation 3 a hint with a rest delay returns
    // there immediately, because its timer is running again.
    EvaluateTooltip(I, Out);
}

void AToolTips::ChangeCounter(int32_t I, int32_t Operation, int32_t Value, FTooltipOutput& Out)
{
    AdjustTooltipCounter(I, Operation, Value, Out);
}

int32_t AToolTips::TickActor(float DeltaSeconds, int32_t TickType)
{
    if (!AActor::TickActor(DeltaSeconds, TickType))
        return 0;
    // The lists are needed only when RunTooltipChecks completes a second in this tick, so this sum
    // must stay the same as the one made there. With 0.99 stored and a tick of 0.02 the level is
    // walked; with 0.5 stored it is not.
    ReadTooltipMatch(*this, ScratchMatch, TooltipState != 0 && SecondAccumulator + DeltaSeconds >= 1.0f);
    FLevelTooltipOutput Out(*this);
    StepTooltips(DeltaSeconds, ScratchMatch, Out);
    return 1;
}

// State 0 waits for a player level and a valid match, state 1 runs with the other kinds armed, and
// state 2 adds kind 1. No step leads back. The pause runs down in state 2 alone.
void AToolTips::StepTooltips(float DeltaSeconds, const FTooltipMatch& Match, FTooltipOutput& Out)
{
    switch (TooltipState)
    {
    case 0:
        if (PlayerLevel > 0 && Match.bValid)
        {
            ArmTooltips(false, Match.Modes, Match.bMercPawn);
            TooltipState = 1;
        }
        break;
    case 1:
        RunTooltipChecks(DeltaSeconds, Match, Out);
        if (StartDelay > 0.0f)
            StartDelay -= DeltaSeconds;
        else
            StartDelay = 0.0f;
        // The distance is a latch: once the pawn has been far enough from its start spot it is set
        // to 0, and walking back does not undo it.
        if (StartDistance > 0.0f && ViewPointDistance() >= StartDistance)
            StartDistance = 0.0f;
        // The delay ends on the tick after it ran out, unless it reached 0 exactly.
        if (StartDelay == 0.0f && StartDistance == 0.0f)
        {
            ArmTooltips(true, Match.Modes, Match.bMercPawn);
            TooltipState = 2;
        }
        break;
    case 2:
        RunTooltipChecks(DeltaSeconds, Match, Out);
        if (Cooldown > 0.0f)
            Cooldown -= DeltaSeconds;
        break;
    default: break;
    }
}

void AToolTips::RunTooltipChecks(float DeltaSeconds, const FTooltipMatch& Match, FTooltipOutput& Out)
{
    if (Match.Modes.GameMode == 0)
        return;
    // The delayed bits come before the second count, so an event that ripens in this tick is seen
    // by the rules if the same tick completes a second.
    RunDelayedBit(*this, DeltaSeconds, TooltipEvent::EventBDelayed, TooltipEvent::EventB);
    RunDelayedBit(*this, DeltaSeconds, TooltipEvent::EventADelayed, TooltipEvent::EventA);
    SecondAccumulator += DeltaSeconds;
    if (SecondAccumulator < 1.0f)
        return;
    // The fraction is carried over: 2.3 seconds give N = 2 and leave 0.3, so no time is lost
    // between runs.
    const int32_t N = int32_t(SecondAccumulator);
    SecondAccumulator -= float(N);
    // A second that passes while the pawn is dead is dropped on purpose.
    if (Match.Health <= 0)
        return;
    RunTooltipRules(N, Match, Out);
}
