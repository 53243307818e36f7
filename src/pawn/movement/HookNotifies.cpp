/*
 * Carries the hook and its rope through the throw and the climb down, one step per animation
 * notify. The spawn step has to come first: it fills HookActor and HookRope on the pawn, and the
 * other steps do nothing when the one they need is missing. Putting the hook moves it from the
 * hand to the ledge line, while catching and releasing only re-tie single points of the rope.
 * Releasing the hook destroys the hook actor but leaves the rope, which stays on the pawn until
 * the next spawn replaces it.
 */
#include "pawn/movement/HookNotifies.h"

#include "core/math/Geometry.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "object/objects/Class.h"
#include "pawn/movement/RopeHands.h"
#include "physics/actors/VisualRope.h"

namespace
{
// The rope's points: the two hands, the waist and the hook.
constexpr uint32_t LeftHandPoint = 0;
constexpr uint32_t RightHandPoint = 1;
constexpr uint32_t WaistPoint = 2;
constexpr uint32_t HookPoint = 3;

// A point fixed where it was put, not sliding.
constexpr float FixedLength = -1.0f;
// A released hook end slides off fast; a released hand slides off slowly.
constexpr float HookReleaseSpeed = 2000.0f;
constexpr uint32_t HookReleaseType = 8;
constexpr float HandReleaseSpeed = 300.0f;
constexpr uint32_t HandReleaseType = RopePoint_SlideAway;

// The hook lies this far in from the ledge line.
constexpr float HookInset = 8.0f;

const FName LeftIndex(u"L_Index1");
const FName RightIndex(u"R_Index1");
const FName Spine(u"Spine1");

const FVector WaistOffset(10.2f, 0.0f, 18.5f);

// Null when no class of that name is found. The hook is then left out, while the rope falls back
// to the native AVisualRope class.
UClass* ClassNamed(const char16_t* Name)
{
    return Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Name, false));
}

// Gives null for a rope that is already being destroyed, so one null test covers both cases for
// the callers.
AVisualRope* RopeOf(APawn* Pawn)
{
    auto* Rope = Cast<AVisualRope>(Pawn->HookRope);
    return Rope && !Rope->IsBeingDestroyed() ? Rope : nullptr;
}

// A hand takes the rope, or lets go of it (sliding away).
void Catch(APawn* Pawn, uint32_t Point, FName Bone)
{
    if (AVisualRope* Rope = RopeOf(Pawn))
        AttachRopePoint(Rope, Point, Pawn, PawnBoneIndex(Pawn, Bone), RopeHandOffset, 0, FixedLength);
}

void ReleaseHand(APawn* Pawn, uint32_t Point)
{
    if (AVisualRope* Rope = RopeOf(Pawn))
        ReleaseRopePoint(Rope, Point, Pawn, HandReleaseSpeed, HandReleaseType);
}
} // namespace

void NotifyHookSpawnHook(APawn* Pawn)
{
    ULevel* Level = Pawn->OwningLevel;
    if (!Level)
        return;
    const FVector Hand = PawnBonePosition(Pawn, LeftIndex);
    const FRotator& Turn = Pawn->msPosition.Rotation;
    // A hook or rope left from an earlier throw is not leaked behind.
    if (Pawn->HookActor && !Pawn->HookActor->IsBeingDestroyed())
        Level->DestroyLevelActor(Pawn->HookActor);
    // Cleared before the class lookup, so a failed lookup does not leave the pawn pointing at the
    // destroyed hook.
    Pawn->HookActor = nullptr;
    if (UClass* HookClass = ClassNamed(u"Hook"))
        Pawn->HookActor = Level->SpawnActorOfClass(HookClass, FName(), Hand, Turn);
    if (Pawn->HookActor)
        AActor::AttachActorToBone(Pawn, Pawn->HookActor, LeftIndex);

    if (AVisualRope* Old = RopeOf(Pawn))
        Level->DestroyLevelActor(Old);
    Pawn->HookRope = nullptr;
    UClass* RopeClass = ClassNamed(u"MGXVisualRope");
    Pawn->HookRope = Level->SpawnActorOfClass(RopeClass ? RopeClass : AVisualRope::StaticClass(), FName(), Hand, Turn);
    AVisualRope* Rope = Cast<AVisualRope>(Pawn->HookRope);
    if (!Rope)
        return;
    AActor::AttachActorToBone(Pawn, Rope, LeftIndex);
    AttachRopePoint(Rope, HookPoint, Pawn->HookActor, -1, FVector(), 1, FixedLength);
    AttachRopePoint(Rope, LeftHandPoint, Pawn, PawnBoneIndex(Pawn, LeftIndex), RopeHandOffset, 0, FixedLength);
    // The right hand's point is left untied here; NotifyHookRightCatch ties it later.
    AttachRopePoint(Rope, WaistPoint, Pawn, PawnBoneIndex(Pawn, Spine), WaistOffset, 1, FixedLength);
}

void NotifyHookPutHook(APawn* Pawn)
{
    AActor* Hook = Pawn->HookActor;
    ULevel* Level = Pawn->OwningLevel;
    if (!Hook || !Level)
        return;
    // Off the hand, but still carried along with the pawn.
    Hook->AttachmentBone = FName();
    // Comes after the bone is cleared, so the change it notes is the detached state. The hook
    // stays detached even if the ledge lookup below fails, and then it is not moved.
    Hook->NoteChange();
    FVector A, B, N;
    if (!GetGeometryElementSegment(*Level, Pawn->iCurrentGE, A, B, N))
        return;
    // The place on the ledge line closest to the left hand, so the hook lands where the animation
    // reaches.
    const FVector Q = NearestPointOnSegment(A, B, PawnBonePosition(Pawn, LeftIndex));
    FMoveHit Hit;
    // The move is a difference from the hook's current location. With Q at (100, 0, 200) and N (1,
    // 0, 0) the hook ends at (92, 0, 200), if nothing stops the sweep, and faces along N.
    Level->MoveActorSwept(Hook, Q - N * HookInset - Hook->msPosition.Location, N.ToRotator(), Hit);
}

void NotifyHookReleaseHook(APawn* Pawn)
{
    AActor* Hook = Pawn->HookActor;
    if (!Hook)
        return;
    // The rope lets go while the hook still exists, since the release is given the hook as its
    // actor; destroying it comes last.
    if (AVisualRope* Rope = RopeOf(Pawn))
        ReleaseRopePoint(Rope, HookPoint, Hook, HookReleaseSpeed, HookReleaseType);
    Pawn->HookActor = nullptr;
    if (Pawn->OwningLevel && !Hook->IsBeingDestroyed())
        Pawn->OwningLevel->DestroyLevelActor(Hook);
}

void NotifyHookLeftCatch(APawn* Pawn)
{
    // The left hand already holds its point from the spawn on, so this matters after a left
    // release.
    Catch(Pawn, LeftHandPoint, LeftIndex);
}

void NotifyHookRightCatch(APawn* Pawn)
{
    Catch(Pawn, RightHandPoint, RightIndex);
}

void NotifyHookLeftRelease(APawn* Pawn)
{
    ReleaseHand(Pawn, LeftHandPoint);
}

void NotifyHookRightRelease(APawn* Pawn)
{
    ReleaseHand(Pawn, RightHandPoint);
}
