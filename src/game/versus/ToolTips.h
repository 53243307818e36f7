#pragma once
// The tooltips manager: short hints for beginners during a match. Every
// versus game spawns one (the replication info's ToolTipsManager). It holds
// thirty hints, each a counter with a threshold, a quiet time after it shows
// and a budget of showings. Once per second of play the rules
// (ToolTipRules.cpp) look at the match and feed the counters; a hint whose
// counter meets its threshold is shown as a timed message with a voice of
// the player's side, with a global pause between the hints that wait for it.
// The file hints set bits of the manager's event word for the rules.
//
// The field names and order of the hint record and of the manager are the
// script class's: content packages rely on them.

#include "core/math/Vector.h"
#include "engine/actor/Actor.h"

#include <cstdint>
#include <vector>

// The game mode and sub-mode the match plays (its game state's).
struct FMatchModes
{
    int32_t GameMode = 0;
    int32_t ChallengeMode = 0;
};
// Read through the level's local player controller's replication info
// (zeros without one).
FMatchModes ReadMatchModes(const AActor* Actor);

inline constexpr int32_t TooltipCount = 30;
inline constexpr int32_t SpeedSampleCount = 20;
// TTooltip::Side: both sides.
inline constexpr int32_t TooltipSide_Both = 2;

// One hint (the script struct).
struct TTooltip
{
    int32_t Threshold = 0;
    uint8_t Comparison = 0; // 0 >, 1 >=, 2 <, 3 <=, 4 ==; other values never show
    int32_t CounterReset = 0;
    int32_t RearmDelay = 0; // seconds of quiet after a show or a hold-back
    int32_t MaxPlayerLevel = 0;
    int32_t ShowsLeft = 0;
    int32_t Side = 0;        // 0 spy, 1 mercenary, 2 both
    uint8_t MessageKind = 0; // 1: waits for the global pause
    uint8_t ModeMask = 0;
    int32_t Counter = 0;
    int32_t Timer = 0;   // seconds of quiet left
    uint8_t Enabled = 0; // bit 0
    UObject* Message = nullptr;

    bool IsEnabled() const { return (Enabled & 1) != 0; }
};

// Whether a hint's mode bits allow it: game mode 1 by bit 0; game mode 2
// by the sub-mode's bit (0:1, 1:4, 2:2, 3:3, 4:6, 5:5); nothing else.
bool TooltipModeAllows(uint8_t ModeMask, const FMatchModes& Modes);

// EventFlags bits.
namespace TooltipEvent
{
inline constexpr int32_t HeldA = 0x01;
inline constexpr int32_t HeldB = 0x02;
inline constexpr int32_t ScoreReached = 0x04;
inline constexpr int32_t ShowSideHints = 0x08;
inline constexpr int32_t VisionOnGun = 0x10;
inline constexpr int32_t Leading = 0x20;
inline constexpr int32_t EventA = 0x40;
inline constexpr int32_t EventADelayed = 0x80;
inline constexpr int32_t EventB = 0x100;
inline constexpr int32_t EventBDelayed = 0x200;
inline constexpr int32_t DetailA = 0x400;
inline constexpr int32_t DetailB = 0x800;
} // namespace TooltipEvent

// What the rules read of the match, gathered once per pass from the local
// player controller and the level (ReadTooltipMatch), or built by hand.
struct FTooltipMatch
{
    struct FGun
    {
        bool bActive = false;
        int32_t AreaValue = 0;
    };
    struct FObjective
    {
        uint8_t Type = 0;
        bool bHeldByPlayer = false;
    };
    struct FOtherPlayer
    {
        float Score = 0.0f;
        int32_t MarkCount = 0;
    };

    bool bValid = false; // the controller, its pawn and the four holders exist
    // The pawn.
    bool bMercPawn = false;
    int32_t Health = 0;
    float Speed = 0.0f;
    float MaxSpeed = 0.0f;
    FVector Location;
    int32_t AreaValue = 0;
    // The player info.
    float Score = 0.0f;
    float Marks[4] = {};
    int32_t MarkFlag = 0;
    int32_t MarkCount = 0;
    // The game state.
    FMatchModes Modes;
    int32_t Count = 0;
    float Progress = 0.0f;
    float TimeValue = 0.0f;
    bool bStarted = false;
    // The side holder and the mission holder.
    int32_t SideValue = 0;
    bool bVisionOnGun = false; // a switched-on vision gadget targets a gun
    // The level.
    std::vector<FGun> Guns;
    std::vector<FObjective> Objectives;
    std::vector<FVector> OpenPoints;  // present and not yet reached
    std::vector<FVector> LivePawns;   // other live, shown pawns
    std::vector<FOtherPlayer> Others; // the other player infos
};

// Where shown hints and voices go: the local player's message list and
// pawn, or a test's recorder.
class FTooltipOutput
{
public:
    virtual bool HasMessageActor() = 0;
    virtual void ShowMessage(UObject* Message, uint8_t Kind, float Lifetime) = 0;
    // Voice 1 to 6 of the pawn.
    virtual void PlayVoice(int32_t Voice) = 0;

protected:
    ~FTooltipOutput() = default;
};

class AToolTips : public AActor
{
    MG_DECLARE_CLASS(AToolTips, AActor, u"ToolTips")

public:
    AToolTips() = default;
    static void StaticConstructor(UObject* DefaultObject);
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    // The script's PostNetBeginPlay: the default table, the level's
    // tooltip level, the speed samples and the pause cleared.
    void PostNetBeginPlay();

    // Hint I may show in the match's current modes (false outside the table).
    bool TooltipAppliesToMode(int32_t I) const;
    // Arms the hints of kind 1, respectively the others, for the local
    // pawn's side in the match's modes.
    void ArmTooltipsOfKindOne();
    void ArmOtherTooltips();
    void ArmTooltips(bool bKindOne, const FMatchModes& Modes, bool bMerc);
    // Counter back to its reset value and the quiet time started; counted
    // uses up one showing and the last one disables the hint.
    void RearmTooltip(int32_t I, bool bCounted);
    // From the local player's reference actor (start spot) to its pawn (0
    // without either).
    float ViewPointDistance() const;
    // The whole-file and secured-file hints: event B, respectively event
    // A, after FlagTimer, with two detail bits (bit 0 of A, bit 0 of B).
    void ShowEntireFileHint(int32_t A, int32_t B);
    void ShowFileSecuredHint(int32_t A, int32_t B);

    // The hint's counter compared with its threshold; shown when met and
    // the pause allows, else held back.
    void EvaluateTooltip(int32_t I, FTooltipOutput& Out);
    // Shown at once (no threshold, no pause test) when armed and the
    // message actor exists.
    void ShowTooltipNow(int32_t I, FTooltipOutput& Out);
    // Operation 0 add, 1 subtract, 2 set, 3 re-arm; then evaluated.
    void AdjustTooltipCounter(int32_t I, int32_t Operation, int32_t Value, FTooltipOutput& Out);

    // The state machine of one tick against a match (TickActor reads the
    // match and calls it).
    void StepTooltips(float DeltaSeconds, const FTooltipMatch& Match, FTooltipOutput& Out);
    // The delayed event bits, then the whole seconds handed to the rules.
    void RunTooltipChecks(float DeltaSeconds, const FTooltipMatch& Match, FTooltipOutput& Out);
    // The rules of N whole seconds (ToolTipRules.cpp).
    void RunTooltipRules(int32_t N, const FTooltipMatch& Match, FTooltipOutput& Out);

    // Script properties, in the class's order.
    uint8_t TooltipState = 0; // 0 waiting for the player, 1 start delay, 2 running
    TTooltip Tooltips[TooltipCount];
    int32_t PlayerLevel = 0;
    float ShowInterval = 0.0f;
    float SecondAccumulator = 0.0f;
    float Cooldown = 0.0f;
    float StartDelay = 0.0f;
    float StartDistance = 0.0f;
    int32_t SpeedSamples[SpeedSampleCount] = {};
    int32_t SpeedSampleIndex = 0;
    int32_t CountMark = 0;
    int32_t LastAreaValue = 0;
    int32_t CountMilestone = 0;
    int32_t EventFlags = 0;
    float ProgressMilestone = 0.0f;
    float FlagTimer = 0.0f;

private:
    // The match read each tick (its lists kept between ticks).
    FTooltipMatch ScratchMatch;
    // Fire, add, set: the counter change when the hint is armed and quiet,
    // then the evaluation.
    void ChangeCounter(int32_t I, int32_t Operation, int32_t Value, FTooltipOutput& Out);
    void Fire(int32_t I, FTooltipOutput& Out) { ChangeCounter(I, 2, 1, Out); }
    void RunCommonRules(int32_t N, const FTooltipMatch& Match, FTooltipOutput& Out);
    void RunModeOneRules(const FTooltipMatch& Match, FTooltipOutput& Out);
    void RunSubModeRules(int32_t N, const FTooltipMatch& Match, FTooltipOutput& Out);
    void RunRecoveryRules(int32_t N, const FTooltipMatch& Match, FTooltipOutput& Out);
    void RunEventBRules(bool bVoices, FTooltipOutput& Out);
};

// The match as the local player controller sees it (bValid false without
// the controller, its pawn or a holder). The level's lists (guns,
// objectives, points, pawns, other players) only with bLists, when a whole
// second is due; Match's lists keep their storage.
void ReadTooltipMatch(const AToolTips& Tips, FTooltipMatch& Match, bool bLists);
// The output to the local player controller's message manager and pawn.
class FLevelTooltipOutput final : public FTooltipOutput
{
public:
    explicit FLevelTooltipOutput(const AToolTips& InTips) : Tips(InTips) {}
    bool HasMessageActor() override;
    void ShowMessage(UObject* Message, uint8_t Kind, float Lifetime) override;
    void PlayVoice(int32_t Voice) override;

private:
    const AToolTips& Tips;
};
