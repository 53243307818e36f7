#include "pawn/movement/HookNotifies.h"

#include "core/math/Geometry.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Class.h"
#include "pawn/core/PawnMesh.h"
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

const FVector HandOffset(2.2f, 0.0f, -3.5f);
const FVector WaistOffset(10.2f, 0.0f, 18.5f);

// The bone's index on the pawn's skeleton; -1 without a skeleton.
int32_t BoneOf(APawn* Pawn, FName Bone)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    return Instance ? Instance->BoneIndexByName(Bone) : -1;
}

// Where the bone is in the world; a missing bone stands for the root bone,
// a pawn without a skeleton for its location.
FVector BonePosition(APawn* Pawn, FName Bone)
{
    FVector Point = Pawn->msPosition.Location;
    if (USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn))
    {
        const int32_t Index = Instance->BoneIndexByName(Bone);
        Instance->BoneLocation(Index >= 0 ? Index : 0, Point, true);
    }
    return Point;
}

UClass* ClassNamed(const char16_t* Name)
{
    return Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Name, false));
}

AVisualRope* RopeOf(APawn* Pawn)
{
    auto* Rope = Cast<AVisualRope>(Pawn->HookRope);
    return Rope && !Rope->IsBeingDestroyed() ? Rope : nullptr;
}

void AttachPoint(AVisualRope* Rope, uint32_t Point, AActor* Actor, int32_t Bone, const FVector& Offset, uint32_t Second)
{
    FRopePoint P;
    P.Type = Point;
    P.Flag = 1;
    P.Actor = Actor;
    P.Bone = Bone;
    P.Speed = FixedLength;
    P.Offset = Offset;
    P.bEndPoint = Second;
    Rope->AddPoint(P);
}

// A hand takes the rope, or lets go of it (sliding away).
void Catch(APawn* Pawn, uint32_t Point, FName Bone)
{
    if (AVisualRope* Rope = RopeOf(Pawn))
        AttachPoint(Rope, Point, Pawn, BoneOf(Pawn, Bone), HandOffset, 0);
}

void Release(AVisualRope* Rope, uint32_t Point, AActor* Holder, float Speed, uint32_t NewType)
{
    if (!Rope->SetPointSpeed(Point, Holder, Speed, NewType))
        Rope->SetPointSpeed(Point, nullptr, Speed, NewType);
}

void ReleaseHand(APawn* Pawn, uint32_t Point)
{
    if (AVisualRope* Rope = RopeOf(Pawn))
        Release(Rope, Point, Pawn, HandReleaseSpeed, HandReleaseType);
}
} // namespace

void NotifyHookSpawnHook(APawn* Pawn)
{
    ULevel* Level = Pawn->OwningLevel;
    if (!Level)
        return;
    const FVector Hand = BonePosition(Pawn, LeftIndex);
    const FRotator& Turn = Pawn->msPosition.Rotation;
    // A hook or rope left from an earlier throw is not leaked behind.
    if (Pawn->HookActor && !Pawn->HookActor->IsBeingDestroyed())
        Level->DestroyLevelActor(Pawn->HookActor);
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
    AttachPoint(Rope, HookPoint, Pawn->HookActor, -1, FVector(), 1);
    AttachPoint(Rope, LeftHandPoint, Pawn, BoneOf(Pawn, LeftIndex), HandOffset, 0);
    AttachPoint(Rope, WaistPoint, Pawn, BoneOf(Pawn, Spine), WaistOffset, 1);
}

void NotifyHookPutHook(APawn* Pawn)
{
    AActor* Hook = Pawn->HookActor;
    ULevel* Level = Pawn->OwningLevel;
    if (!Hook || !Level)
        return;
    // Off the hand, but still carried along with the pawn.
    Hook->AttachmentBone = FName();
    Hook->NoteChange();
    FVector A, B, N;
    if (!GetGeometryElementSegment(*Level, Pawn->iCurrentGE, A, B, N))
        return;
    const FVector Q = NearestPointOnSegment(A, B, BonePosition(Pawn, LeftIndex));
    FMoveHit Hit;
    Level->MoveActorSwept(Hook, Q - N * HookInset - Hook->msPosition.Location, N.ToRotator(), Hit);
}

void NotifyHookReleaseHook(APawn* Pawn)
{
    AActor* Hook = Pawn->HookActor;
    if (!Hook)
        return;
    if (AVisualRope* Rope = RopeOf(Pawn))
        Release(Rope, HookPoint, Hook, HookReleaseSpeed, HookReleaseType);
    Pawn->HookActor = nullptr;
    if (Pawn->OwningLevel && !Hook->IsBeingDestroyed())
        Pawn->OwningLevel->DestroyLevelActor(Hook);
}

void NotifyHookLeftCatch(APawn* Pawn)
{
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
