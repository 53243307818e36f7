#pragma once
// What a mercenary perceives on the game thread: the sight test of a point
// (view cone, range, flash and smoke occluders, a line check), the bone
// search over a seen pawn with the light level on it, the perception pass
// over the level's perceivable actors, hearing, flash blindness, detection
// alerts and the proximity range of the electromagnetic sense. What it
// perceives goes to the stimulus intake.

#include "core/math/Vector.h"

#include <cstdint>
#include <vector>

class AActor;
class AAIController;
class APawn;
class UCurve;
class ULevel;
struct FAISmokeOccluder;

// One contact of a line trace made for the AI.
struct FAITraceContact
{
    FVector Location;
    AActor* Actor = nullptr; // null for the level's own geometry
    bool Blocks = true;      // the level, world geometry or an actor that blocks
};

// The world the senses look into. The game's own is installed by default;
// tests put theirs in its place.
class FAIPerceptionWorld
{
public:
    virtual ~FAIPerceptionWorld() = default;
    // The first blocking contact of a box of half size Extent swept from
    // Start to End (Flags as the level's line checks take them), Source and
    // Ignore left out; false when nothing is hit. The plain form knows only
    // whether the sight line is clear and puts a contact at End.
    virtual bool TraceFirstContact(ULevel* Level, const FVector& Start, const FVector& End, const FVector& Extent,
                                   uint32_t Flags, AActor* Source, AActor* Ignore, FAITraceContact& Out);
    // Up to Max contacts of the swept box, earliest first; their count.
    virtual int32_t TraceContacts(ULevel* Level, const FVector& Start, const FVector& End, const FVector& Extent,
                                  uint32_t Flags, AActor* Source, FAITraceContact* Out, int32_t Max);
    // Whether nothing of the level blocks sight from Start to End (IgnoreA
    // and IgnoreB left out; pawns never block sight).
    virtual bool IsSightLineClear(ULevel* Level, const FVector& Start, const FVector& End, AActor* IgnoreA,
                                  AActor* IgnoreB) = 0;
    // The place of one of the sight bones (SightBoneCount, in table order)
    // of a pawn; the pawn's location for a bone its skeleton lacks.
    virtual FVector SightBonePoint(APawn& Pawn, int32_t Bone) = 0;
    // The light level at the point in the engine's units (100: fully lit),
    // gathered around Viewer.
    virtual float LightAt(const FVector& Point, AActor* Viewer) = 0;
};
FAIPerceptionWorld& GetAIPerceptionWorld();
// Null puts the game's own world back.
void SetAIPerceptionWorld(FAIPerceptionWorld* World);

// The curve's value with the input held inside its time range, at the
// curve's grid; Fallback without a curve or without segments.
float CurveAt(const UCurve* Curve, float Input, float Fallback);

// The sight bones: "Spine2", "Head", the hands, the feet, the upper arms,
// the thighs, the forearms and the calves.
inline constexpr int32_t SightBoneCount = 14;
extern const char16_t* const SightBoneNames[SightBoneCount];

// Actor flag bits (ActorFlags3) that the senses read.
inline constexpr uint32_t AIActorFlag_MovementNoticed = 0x4;
inline constexpr uint32_t AIActorFlag_Listened = 0x8;
inline constexpr uint32_t AIActorFlag_Perceivable = 0x10;

struct FAISightTest
{
    bool InCone = false;
    bool BehindSmoke = false;
    float Transparency = 1.0f;
};

// Whether the yaw and pitch from the eye to Point lie within the half
// angles of the eye's direction and Point is closer than Range.
bool IsInSightCone(const AAIController& Controller, const FVector& Point, int32_t Range, int32_t HalfYaw,
                   int32_t HalfPitch);
// The sight test of one point (flash occluders dim it, smoke occluders it
// passes are marked hit, the level's geometry blocks it).
bool CanSeePoint(AAIController& Controller, int32_t Range, const FVector& Point, AActor* Target, int32_t HalfYaw,
                 int32_t HalfPitch, bool SwitchOffTarget, FAISightTest& Out);

struct FAIPawnSighting
{
    bool Seen = false;
    FVector BestPoint;
    float LightLevel = 0.0f; // 0..1
    bool AllBehindSmoke = true;
    bool AnyInCone = false;
};
// Searches the pawn's sight bones for the best visible one (nearest to
// "Spine2"; a core bone ends the search) while measuring the light on it.
FAIPawnSighting SeePawnBones(AAIController& Controller, APawn& Pawn, int32_t HalfYaw, int32_t HalfPitch, int32_t Range);

// One pass over the level's perceivable actors; the caller holds ThinkLock.
void RunAIPerceptionPass(AAIController& Controller);
// Whether the senses take in the players' own bodies (true unless the
// settings' [AI] SeesPlayers says False: a map can then be walked and
// tested without the mercenaries noticing anyone).
extern bool GAISeesPlayers;

// The controller hears a sound of that radius made by Source.
void NotifyHeardSound(AAIController& Controller, AActor* Source, float Radius);
// Whether the point lies in the controller's view cone within its sight range.
bool IsPointInViewCone(const AAIController& Controller, const FVector& Point);
// A flash at the point blinds the eye fully for the pawn's hold time.
void AddFlashOccluder(AAIController& Controller, const FVector& Point);
// A detector (a pawn's detection ring) reports Subject to the controller.
void RaiseAlert(AActor* Detector, AAIController& Controller, AActor* Subject, int32_t Kind, float Value, float Time);

// The proximity range follows the pawn's speed (shrinks above 200 units a
// second, grows otherwise), within [500, 1500].
void UpdateProximityRange(AAIController& Controller, float DeltaTime);
// Flash occluders past the hold time fade back by DeltaTime / fade time and
// go at 1; smoke clouds a sight line passed are reported.
void AgeSightOccluders(AAIController& Controller);
