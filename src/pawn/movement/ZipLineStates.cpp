/*
 * Keeps a zip-line rider's sparks and riding animation in step with the ride, and ties the hands
 * to the line's rope. The mix step first spawns, swaps, moves or removes the spark actor, then
 * chooses the sequence on channel 0; both read the same ride mode out of bZipLineSlow. The hand
 * notifies attach and release rope points, and the rope found by a catch stays in ZipLineRope for
 * the release. Ending the state only takes the sparks away; the hands are let go by their own
 * notifies.
 */
#include "pawn/movement/ZipLineStates.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/LedgeHangingState.h"
#include "pawn/movement/RopeHands.h"
#include "pawn/movement/ZipLineRiding.h"
#include "physics/actors/VisualRope.h"

namespace
{
// A hand on the line slides with it at this speed.
constexpr float HandRideSpeed = 400.0f;
constexpr float HandReleaseSpeed = 300.0f;
constexpr uint32_t HandReleaseType = RopePoint_SlideAway;
constexpr uint32_t LeftHand = 0;
constexpr uint32_t RightHand = 1;

// Sparks come once the rider goes down faster than this, and go once it
// no longer goes down faster than the second.
constexpr float SparksFrom = -20.0f;
constexpr float SparksUntil = -10.0f;

const FName LeftIndex(u"L_Index1");
const FName RightIndex(u"R_Index1");

// The values index ZipLineAnims in pairs, start at twice the mode and loop right after it, so
// RideFast uses entries 4 and 5. Reordering them would pick wrong sequences.
enum ERideMode
{
    RideNormal,
    RideSlow,
    RideFast
};

ERideMode ModeOf(const APawn* Pawn)
{
    // Slow is tested first and wins when both bits are set: flags 0x3 give RideSlow.
    if (Pawn->bZipLineSlow & ZipLineFlag_Slow)
        return RideSlow;
    return (Pawn->bZipLineSlow & ZipLineFlag_Speed) ? RideFast : RideNormal;
}

// The spark classes are kept slow, normal, fast.
UClass* SparkClass(const APawn* Pawn)
{
    switch (ModeOf(Pawn))
    {
    case RideSlow: return Pawn->ZipLineSparkClasses[0];
    case RideFast: return Pawn->ZipLineSparkClasses[2];
    default: return Pawn->ZipLineSparkClasses[1];
    }
}

void DestroySparks(APawn* Pawn)
{
    AActor* Effect = Pawn->ZipLineEffect;
    Pawn->ZipLineEffect = nullptr;
    if (Effect && Pawn->OwningLevel && !Effect->IsBeingDestroyed())
        Pawn->OwningLevel->DestroyLevelActor(Effect);
}

// The sparks at the left hand, turned down the line.
void MixSparks(APawn* Pawn)
{
    ULevel* Level = Pawn->OwningLevel;
    UClass* Class = SparkClass(Pawn);
    const float VZ = Pawn->msPhysics.Velocity.Z;
    AActor* Effect = Pawn->ZipLineEffect;
    // Down is negative, and the two limits leave a gap against flicker: at -15 existing sparks
    // stay but none are started. A changed ride mode also removes them here, so the right class
    // can be spawned in this same call.
    if (Effect && (Effect->GetClass() != Class || VZ >= SparksUntil))
    {
        DestroySparks(Pawn);
        Effect = nullptr;
    }
    if (!Effect && Class && Level && !Pawn->bAdjustingHang && VZ <= SparksFrom)
        Pawn->ZipLineEffect = Effect = Level->SpawnActorOfClass(Class, FName(), Pawn->msPosition.Location,
                                                                Pawn->msPosition.Rotation, nullptr, 0, Pawn);
    if (!Effect || !Level)
        return;
    FVector A, B, Unused;
    FRotator Along = Effect->msPosition.Rotation;
    // The sparks point from the higher end to the lower one, whichever end the segment starts
    // with. Without a segment they keep the rotation they have.
    if (GetGeometryElementSegment(*Level, Pawn->iCurrentGE, A, B, Unused))
        Along = (A.Z >= B.Z ? B - A : A - B).ToRotator();
    Level->PlaceActorAt(Effect, PawnBonePosition(Pawn, LeftIndex));
    Effect->msPosition.Rotation = Along;
    Effect->NoteChange();
}

// The ride's sequence on channel 0: the mode's start while it has not run
// its length since the catch, then the mode's loop.
void MixRide(APawn* Pawn)
{
    FAnimChannels* Root = PawnChannels(Pawn);
    if (!Root)
        return;
    const FName C0 = Root->ChannelAnimName(0);
    bool bRiding = false;
    // Only a channel already playing one of the ride's own sequences is touched, so any other
    // animation there is not overridden.
    for (const FName& Anim : Pawn->ZipLineAnims)
        bRiding = bRiding || (!C0.IsNone() && C0 == Anim);
    if (!bRiding)
        return;
    const int32_t Mode = int32_t(ModeOf(Pawn));
    const FName Start = Pawn->ZipLineAnims[2 * Mode];
    FName Target = Start;
    float Blend = 0.05f;
    // With a start 0.5 s long and a catch at 10.0, the start is kept at 10.3 and the loop chosen
    // at 10.6. Zeroing the grab time then makes the elapsed time the whole level time, so a later
    // change of mode normally goes straight to its loop.
    if (!(GrabSequenceLength(Pawn, Start) > Pawn->LevelTimeSeconds() - Pawn->TraversalGrabTime))
    {
        Pawn->TraversalGrabTime = 0.0f;
        Target = Pawn->ZipLineAnims[2 * Mode + 1];
        Blend = 0.2f;
    }
    if (Target != C0)
        PlayPawnSequence(Pawn, 0, Target, 8, Blend, Pawn->AnimRates.ZipLineAnimRate);
}

// The rope of the ridden line, fetched when the pawn holds none yet.
AVisualRope* LineRope(APawn* Pawn)
{
    if (!Pawn->ZipLineRope && Pawn->OwningLevel && Pawn->iCurrentGE >= 0)
        Pawn->ZipLineRope = GetGeometryElementTarget(*Pawn->OwningLevel, Pawn->iCurrentGE);
    auto* Rope = Cast<AVisualRope>(Pawn->ZipLineRope);
    return Rope && !Rope->IsBeingDestroyed() ? Rope : nullptr;
}

void Catch(APawn* Pawn, uint32_t Hand, FName Bone)
{
    if (Pawn->iCurrentGE < 0)
        return;
    if (AVisualRope* Rope = LineRope(Pawn))
        AttachRopePoint(Rope, Hand, Pawn, PawnBoneIndex(Pawn, Bone), RopeHandOffset, 0, HandRideSpeed);
}

// Uses only the rope already held and does not look at iCurrentGE, so a hand can still let go
// after the pawn's line index has been cleared.
void Release(APawn* Pawn, uint32_t Hand)
{
    auto* Rope = Cast<AVisualRope>(Pawn->ZipLineRope);
    if (Rope && !Rope->IsBeingDestroyed())
        ReleaseRopePoint(Rope, Hand, Pawn, HandReleaseSpeed, HandReleaseType);
}
} // namespace

void PawnOnZipLineEndState(APawn* Pawn)
{
    DestroySparks(Pawn);
}

void PawnOnZipLineMix(APawn* Pawn, float DeltaTime)
{
    (void)DeltaTime;
    MixSparks(Pawn);
    MixRide(Pawn);
}

void NotifyZipLineLeftCatch(APawn* Pawn)
{
    Catch(Pawn, LeftHand, LeftIndex);
}

void NotifyZipLineRightCatch(APawn* Pawn)
{
    Catch(Pawn, RightHand, RightIndex);
}

void NotifyZipLineLeftRelease(APawn* Pawn)
{
    Release(Pawn, LeftHand);
}

void NotifyZipLineRightRelease(APawn* Pawn)
{
    Release(Pawn, RightHand);
}
