// The tooltips' rules: once per whole second of play (the pawn alive) they
// read the match and feed the hints' counters. The common rules run in
// every mode; then those of game mode 1, or of game mode 2's sub-mode.

#include "game/versus/ToolTips.h"

#include <cmath>

namespace
{
using namespace TooltipEvent;

// These must match the operation numbers in AdjustTooltipCounter's switch, where 0 adds and 2
// sets.
constexpr int32_t OpAdd = 0;
constexpr int32_t OpSet = 2;

// A milestone of sub-modes 1 and 3: reached from the one before it.
struct FMilestone
{
    float Value;
    int32_t Hint;
};
// Both tables must rise and end at 500: ClimbMilestones links each entry to the one before it, and
// its repeating step starts from 500.
constexpr FMilestone ScoreMilestones[] = {{75.0f, 19}, {150.0f, 20}, {225.0f, 21}, {300.0f, 22}, {500.0f, 23}};
constexpr FMilestone ProgressMilestones[] = {{100.0f, 19}, {200.0f, 20}, {300.0f, 21}, {500.0f, 22}};

float DistanceSquared(const FVector& A, const FVector& B)
{
    return (A - B).SizeSquared();
}
} // namespace

// N is the number of whole seconds since the last run: usually 1, more after a long frame.
// Counters that measure time add N rather than 1 for that reason.
void AToolTips::RunTooltipRules(int32_t N, const FTooltipMatch& Match, FTooltipOutput& Out)
{
    RunCommonRules(N, Match, Out);
    if (Match.Modes.GameMode == 1)
        RunModeOneRules(Match, Out);
    else if (Match.Modes.GameMode == 2)
        RunSubModeRules(N, Match, Out);
}

void AToolTips::RunCommonRules(int32_t N, const FTooltipMatch& Match, FTooltipOutput& Out)
{
    // Rest times run down before any counter changes, so a hint whose rest ends in this second can
    // already count in it. A rest of 15 with N = 2 becomes 13; a rest of 1 with N = 2 stops at 0.
    for (TTooltip& T : Tooltips)
        if (T.IsEnabled() && T.Timer > 0)
            T.Timer = T.Timer > N ? T.Timer - N : 0;
    if (EventFlags & ShowSideHints)
    {
        // Kept for a later second until the side and the start are known.
        if (Match.SideValue == 1 && Match.bStarted)
        {
            // Both are tried because the default table gives hint 9 side 1 and hint 8 side 0, and
            // ShowTooltipNow skips a hint that arming left disabled. The flag is then cleared so
            // the pair is not tried again each second.
            ShowTooltipNow(9, Out);
            ShowTooltipNow(8, Out);
            EventFlags &= ~ShowSideHints;
        }
    }
    if (Match.Score >= 35.0f)
        EventFlags |= ScoreReached;

    bool bGunActive = false;
    bool bSameArea = false;
    bool bAreaEntered = false;
    for (const FTooltipMatch::FGun& Gun : Match.Guns)
    {
        bGunActive |= Gun.bActive;
        if (Gun.AreaValue == Match.AreaValue)
        {
            bSameArea = true;
            // An area counts as entered when its number differs from the last second's and a gun
            // stands in it. LastAreaValue is updated after the loop, so every gun is compared with
            // the same earlier area.
            if (Match.AreaValue != LastAreaValue)
                bAreaEntered = true;
        }
    }
    LastAreaValue = Match.AreaValue;
    const bool bVisionTarget = Match.bVisionOnGun;
    if (bVisionTarget)
        EventFlags |= VisionOnGun;

    // Entering an area with a gun starts both time counters afresh and forgets that vision was
    // ever on a gun, even if it was set a few lines above in this same second.
    if (bAreaEntered)
    {
        ChangeCounter(28, OpSet, 0, Out);
        ChangeCounter(29, OpSet, 0, Out);
        EventFlags &= ~VisionOnGun;
        if (!(EventFlags & ScoreReached))
        {
            Fire(17, Out);
            Fire(4, Out);
        }
    }
    if (bGunActive)
        Fire(10, Out);
    // The enabled test comes first to spare the scan of the other players. One score from 25 up to
    // but not including 99, the player's own or another's, is enough.
    if (Tooltips[16].IsEnabled() && !bGunActive)
    {
        bool bMidScore = Match.Score >= 25.0f && Match.Score < 99.0f;
        for (const FTooltipMatch::FOtherPlayer& Other : Match.Others)
            bMidScore |= Other.Score >= 25.0f && Other.Score < 99.0f;
        if (bMidScore)
            Fire(16, Out);
    }
    // Counts seconds spent in a gun's area without having had vision on a gun since entering. The
    // default threshold for hint 28 is 30 with ">=", so it is met after 30 such seconds; hint 29
    // needs 5 seconds of vision on a gun.
    if (!(EventFlags & VisionOnGun) && bSameArea && Match.Score < 99.0f)
        ChangeCounter(28, OpAdd, N, Out);
    if (bVisionTarget)
        ChangeCounter(29, OpAdd, N, Out);
}

// Both flags are one-shot here: each is cleared once handled, so an event is answered once.
// RunRecoveryRules uses HeldA differently, as a state that lasts while the objective is held.
void AToolTips::RunModeOneRules(const FTooltipMatch& Match, FTooltipOutput& Out)
{
    if (EventFlags & EventA)
    {
        Fire(14, Out);
        Fire(15, Out);
        Out.PlayVoice(EventFlags & ScoreReached ? 3 : 6);
        EventFlags &= ~EventA;
    }
    if (EventFlags & HeldA)
    {
        Fire(11, Out);
        if (Match.bMercPawn)
            Out.PlayVoice(EventFlags & DetailB ? 5 : 4);
        else if (EventFlags & DetailB)
        {
            // DetailB is tested before DetailA, so with both set hint 24 wins over hint 12.
            Fire(24, Out);
            Out.PlayVoice(2);
        }
        else if (EventFlags & DetailA)
        {
            Fire(12, Out);
            Out.PlayVoice(1);
        }
        EventFlags &= ~HeldA;
    }
}

// EventB is cleared even when neither detail bit is set, so an event without details passes
// silently and is not looked at again.
void AToolTips::RunEventBRules(bool bVoices, FTooltipOutput& Out)
{
    if (!(EventFlags & EventB))
        return;
    if (EventFlags & DetailB)
    {
        Fire(24, Out);
        if (bVoices)
            Out.PlayVoice(2);
    }
    else if (EventFlags & DetailA)
    {
        Fire(12, Out);
        if (bVoices)
            Out.PlayVoice(1);
    }
    EventFlags &= ~EventB;
}

void AToolTips::RunRecoveryRules(int32_t N, const FTooltipMatch& Match, FTooltipOutput& Out)
{
    RunEventBRules(true, Out);
    if (N > 0)
    {
        // HeldA and HeldB still describe the previous second, since the objectives are walked
        // further down. Time held therefore starts to count in the second after the pick-up is
        // noticed.
        if (EventFlags & HeldA)
            ChangeCounter(6, OpAdd, N, Out);
        if (EventFlags & HeldB)
            ChangeCounter(7, OpAdd, N, Out);
        else
            ChangeCounter(2, OpAdd, N, Out);
        // A speed of 300 with a maximum of 400 gives 75. A maximum of 0 gives 0 instead of a
        // division by zero.
        const float Percent = Match.MaxSpeed > 0.0f ? Match.Speed * 100.0f / Match.MaxSpeed : 0.0f;
        SpeedSamples[SpeedSampleIndex] = int32_t(Percent);
        SpeedSampleIndex = SpeedSampleIndex >= SpeedSampleCount - 1 ? 0 : SpeedSampleIndex + 1;
    }
    for (const FTooltipMatch::FObjective& Objective : Match.Objectives)
    {
        // A held objective of a watched type starts its hint pair afresh.
        auto Watch = [&](int32_t Bit, int32_t HeldHint, int32_t CarryHint)
        {
            // Dropping the objective clears its bit, which lets the next pick-up restart the
            // counters. While the bit stays set they are left alone, or they would go back to 0
            // every second.
            if (!Objective.bHeldByPlayer)
            {
                EventFlags &= ~Bit;
                return;
            }
            if (EventFlags & Bit)
                return;
            EventFlags |= Bit;
            ChangeCounter(HeldHint, OpSet, 0, Out);
            ChangeCounter(CarryHint, OpSet, 0, Out);
        };
        if (Objective.Type == 34)
            Watch(HeldA, 6, 1);
        else if (Objective.Type == 36)
            Watch(HeldB, 7, 2);
        else
            EventFlags &= ~(HeldA | HeldB);
    }
    if (Match.TimeValue < 5.0f && !(EventFlags & HeldA))
        ChangeCounter(1, OpAdd, N, Out);
    // Hint 5 needs an unbroken run: with its default threshold of 3, three seconds at 81 or more
    // meet it, and one second below 81 starts the count again.
    if (Match.TimeValue < 81.0f)
        ChangeCounter(5, OpSet, 0, Out);
    else
        ChangeCounter(5, OpAdd, N, Out);
    int32_t Sum = 0;
    for (int32_t Sample : SpeedSamples)
        Sum += Sample;
    // The average takes in the zeros written at begin play, so it climbs only as real samples
    // replace them. Hint 3 asks for 70 percent or more by default.
    ChangeCounter(3, OpSet, Sum / SpeedSampleCount, Out);
    // The nearest open point, in hundreds of units.
    float Nearest = -1.0f;
    for (const FVector& Point : Match.OpenPoints)
    {
        const float D = DistanceSquared(Point, Match.Location);
        if (Nearest < 0.0f || D < Nearest)
            Nearest = D;
    }
    // Comparing squares leaves one root to take at the end. Hint 18 wants a value of 5 or less by
    // default: 540 units give 5 and meet it, 600 give 6 and do not. With no open point the huge
    // number keeps it from being met.
    const int32_t Hundreds = Nearest < 0.0f ? 1000000 : int32_t(std::sqrt(Nearest) / 100.0f);
    ChangeCounter(18, OpSet, Hundreds, Out);
    for (const FVector& Pawn : Match.LivePawns)
        if (DistanceSquared(Pawn, Match.Location) <= 1000.0f * 1000.0f)
        {
            Fire(0, Out);
            break;
        }
}

void AToolTips::RunSubModeRules(int32_t N, const FTooltipMatch& Match, FTooltipOutput& Out)
{
    // A table's milestones fire in order as Value passes them; past 500,
    // hint 23 fires again every Step.
    const auto ClimbMilestones = [&](const auto& Table, float Value, float Step)
    {
        float From = 0.0f;
        for (const FMilestone& M : Table)
        {
            // The milestone before must be the last one recorded, so none is skipped or repeated.
            // A score of 160 starting from 0 fires hint 19 at 75 and then hint 20 at 150 in the
            // same call. The exact comparison holds because these are whole numbers copied from
            // the table.
            if (Value >= M.Value && ProgressMilestone == From)
            {
                Fire(M.Hint, Out);
                ProgressMilestone = M.Value;
            }
            From = M.Value;
        }
        // One step is taken per call, and a larger jump is caught up in later seconds. With a Step
        // of 250, a score of 760 is 260 past 500, so hint 23 fires and the milestone becomes 750.
        if (ProgressMilestone >= 500.0f && Value - ProgressMilestone >= Step)
        {
            Fire(23, Out);
            ProgressMilestone += Step;
        }
    };
    switch (Match.Modes.ChallengeMode)
    {
    case 0: RunRecoveryRules(N, Match, Out); break;
    case 1:
    {
        ClimbMilestones(ScoreMilestones, Match.Score, 250.0f);
        // Starting from true means a player without rivals leads. A tie does not count as leading,
        // and hint 25 fires only in the second the lead is gained.
        bool bLeads = true;
        for (const FTooltipMatch::FOtherPlayer& Other : Match.Others)
            bLeads &= Other.Score < Match.Score;
        const bool bWasLeading = (EventFlags & Leading) != 0;
        EventFlags = bLeads ? EventFlags | Leading : EventFlags & ~Leading;
        if (bLeads && !bWasLeading)
            Fire(25, Out);
        break;
    }
    case 2:
    {
        if (EventFlags & EventA)
        {
            const int32_t C = Match.Count;
            bool bPassed = false;
            // Separate tests instead of a chain let one event pass several milestones: a count of
            // 12 from 0 fires hints 19, 20 and 22 and leaves the milestone at 10. Hint 23 follows
            // at 15, 20 and so on.
            if (C >= 3 && CountMilestone <= 2)
            {
                Fire(19, Out);
                CountMilestone = 3;
                bPassed = true;
            }
            if (C > 4 && CountMilestone < 5)
            {
                Fire(20, Out);
                CountMilestone = 5;
                bPassed = true;
            }
            if (C > 9 && CountMilestone < 10)
            {
                Fire(22, Out);
                CountMilestone = 10;
                bPassed = true;
            }
            if (CountMilestone > 9 && C - CountMilestone > 4)
            {
                Fire(23, Out);
                CountMilestone += 5;
                bPassed = true;
            }
            // The ordinary event hint and its voice give way when a milestone was announced for
            // the same event.
            if (!bPassed)
            {
                Fire(14, Out);
                Out.PlayVoice(6);
            }
            EventFlags &= ~EventA;
        }
        if (EventFlags & EventB)
        {
            if (EventFlags & DetailA)
                Fire(12, Out);
            EventFlags &= ~EventB;
        }
        break;
    }
    case 3:
    {
        ClimbMilestones(ProgressMilestones, Match.Progress, 500.0f);
        break;
    }
    case 4:
    {
        if (EventFlags & EventA)
        {
            Fire(14, Out);
            Out.PlayVoice(EventFlags & ScoreReached ? 3 : 6);
            EventFlags &= ~EventA;
        }
        RunEventBRules(true, Out);
        int32_t K = 0;
        for (float Mark : Match.Marks)
            K += Mark >= 25.0f ? 1 : 0;
        // K is between 0 and 4 and fires only when it rises. A jump from 0 to 2 fires hint 20
        // alone, without hint 19. The fourth mark's hint also needs MarkFlag to be 1.
        if (CountMark < K)
        {
            static constexpr int32_t MarkHints[5] = {-1, 19, 20, 27, 24};
            if (K < 4 || Match.MarkFlag == 1)
                Fire(MarkHints[K], Out);
            CountMark = K;
        }
        break;
    }
    case 5:
    {
        if (EventFlags & EventA)
        {
            int32_t Highest = 0;
            for (const FTooltipMatch::FOtherPlayer& Other : Match.Others)
                Highest = Other.MarkCount > Highest ? Other.MarkCount : Highest;
            const int32_t Own = Match.MarkCount;
            // Below the score mark, or behind the best other count, the plain hint is fired.
            // Otherwise, with an own count of 3, a best of 3 is a tie and fires hint 26, and a
            // best of 2 fires hint 25.
            if (!(EventFlags & ScoreReached) || Highest > Own)
            {
                Fire(14, Out);
                Out.PlayVoice(6);
            }
            else if (Highest == Own)
                Fire(26, Out);
            else
                Fire(25, Out);
            EventFlags &= ~EventA;
            CountMilestone = Match.Count;
        }
        if (EventFlags & EventB)
        {
            // Here DetailA is required for either hint and DetailB picks between them, whereas
            // RunEventBRules accepts DetailB alone.
            if ((EventFlags & DetailA) && !(EventFlags & DetailB))
            {
                Fire(12, Out);
                Out.PlayVoice(1);
            }
            else if ((EventFlags & DetailA) && (EventFlags & DetailB))
            {
                Fire(24, Out);
                Out.PlayVoice(2);
            }
            EventFlags &= ~EventB;
        }
        break;
    }
    default: break;
    }
}
