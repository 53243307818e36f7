// The first-person camera of a pawn seen through its own eyes: at a bone of
// its mesh or at its eye height, turned by the controller or by the bone,
// with a limit on how fast the yaw may turn, and the aim trace that tells
// the weapon what the crosshair covers.

#include "game/camera/PlayerCam.h"

#include "core/MemoryStack.h"
#include "core/math/Quat.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "engine/level/LevelWorld.h"
#include "game/camera/CameraMath.h"
#include "game/camera/RemoteCam.h"
#include "game/weapons/Weapon.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/StateFrame.h"

#include <algorithm>
#include <cmath>

using namespace CameraMath;

namespace
{
// Gives null without a mesh service or an actor. The helpers below use the service unchecked once
// they hold an instance, so that guarantee must stay.
UObject* SkeletalInstance(AActor* Actor)
{
    return GEngineServices.Meshes && Actor ? GEngineServices.Meshes->GetSkeletalInstance(Actor) : nullptr;
}

// Gives -1 for a null instance or the None name, so callers must clamp or test the index before
// asking for bone coordinates.
int32_t BoneIndex(UObject* Instance, FName Bone)
{
    return Instance && !Bone.IsNone() ? GEngineServices.Meshes->BoneIndexByName(Instance, Bone) : -1;
}

// Falls back in steps: a bone that is not found gives bone 0, an actor without an instance its own
// location, and no actor the zero vector.
FVector BoneOrigin(AActor* Actor, FName Bone)
{
    UObject* Instance = SkeletalInstance(Actor);
    if (!Instance)
        return Actor ? Actor->msPosition.Location : FVector();
    return GEngineServices.Meshes->BoneCoords(Instance, std::max(BoneIndex(Instance, Bone), 0), true).Origin;
}

// Cuts each angle to 0..65535, so -1 becomes 65535 and full turns drop out.
FRotator Reduced(const FRotator& R)
{
    return FRotator(R.Pitch & 0xFFFF, R.Yaw & 0xFFFF, R.Roll & 0xFFFF);
}

FRotator SlerpRotation(const FRotator& From, const FRotator& To, float Alpha)
{
    // A quaternion and its negative stand for the same rotation, so B is aligned with A before the
    // slerp, to keep the blend from going the long way round.
    FQuat A = From.ToQuat();
    FQuat B = To.ToQuat();
    B.AlignWith(A);
    return Reduced(FQuat::Slerp(A, B, std::clamp(Alpha, 0.0f, 1.0f)).ToRotator());
}

// The controller's current state: its script state, else the native state
// it runs.
FName StateNameOf(const AController* Controller)
{
    // A current state equal to the class itself means that no script state is running, so the
    // native name is used then.
    const auto* Frame = Controller->StateFrame;
    if (Frame && Frame->CurrentState && Frame->CurrentState != static_cast<const UState*>(Controller->GetClass()))
        return Frame->CurrentState->GetFName();
    return Controller->NativeStateName;
}

constexpr uint32_t AimTraceFlags = Trace_Level | Trace_Pawns | Trace_Actors | Trace_WorldGeometry;

bool AimingState(const AController* Controller)
{
    const FName State = StateNameOf(Controller);
    return State == FName(u"MercWalking") || State == FName(u"MercInTheAir") || State == FName(u"MercBinocular");
}
} // namespace

// Steps the yaw from PrevYaw toward NewYaw by at most TurnRate times the frame time. Once both are
// equal and TurnHold's bit is clear, it drops its own TurnFlags bit, so the caller stops limiting
// until that bit is set again.
int32_t APlayerCam::LimitTurn(int32_t NewYaw, int32_t PrevYaw)
{
    NewYaw &= 0xFFFF;
    PrevYaw &= 0xFFFF;
    if (!(TurnHold & 1) && NewYaw == PrevYaw)
        TurnFlags &= ~1u;
    // From 65000 to 500 the raw difference is -64500, the same turn as +1036. The goal is then
    // 66036, outside the 16-bit range, which is why the result is masked again.
    const int32_t Diff = Signed(NewYaw - PrevYaw);
    return StepAngle(PrevYaw, PrevYaw + Diff, TurnRate * FrameTime()) & 0xFFFF;
}

// Location is input as well as output: the eye-height path adds to the caller's value, while the
// bone path replaces it. Without a mesh instance the bone path returns early and leaves both
// outputs and the remembered rotations untouched.
void APlayerCam::UpdateFirstPersonCamera(FVector& Location, FRotator& Rotation)
{
    APlayerController* Controller = OwnerController;
    APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    const float Dt = FrameTime();
    if (DebugCamMode == 0 && Pawn)
    {
        Pawn->bFirstPersonShown = 1;
        Pawn->RefreshFirstPersonView();
    }
    if (bBoneCamera)
    {
        UObject* Instance = SkeletalInstance(ViewPawn);
        if (!Instance)
            return;
        int32_t Bone = BoneIndex(Instance, BoneName);
        FVector LocalOffset = BoneOffset;
        // Index 0 counts as not found, just like -1. The fallback offset is also written into
        // BoneOffset, so it stays in use if the named bone is found later.
        if (Bone < 1)
        {
            Bone = BoneIndex(Instance, FallbackBoneName);
            LocalOffset = FallbackBoneOffset;
            BoneOffset = FallbackBoneOffset;
        }
        if (DebugCamMode == 6 && Pawn)
        {
            // X eases at 30 units a second. The bob goes into LocalOffset only, so it does not
            // pile up in BoneOffset: it swings twice a second, and a speed of 360 gives half a
            // unit each way.
            const float Goal = (Pawn->MoveFlags & MoveFlag_IsCrouched) ? -5.0f : -13.0f;
            BoneOffset.X = StepToward(BoneOffset.X, Goal, 30.0f * Dt);
            BoneOffset.Y = -18.0f;
            BoneOffset.Z = 22.0f;
            LocalOffset = BoneOffset;
            LocalOffset.Z += Pawn->GetVelocity().Length() * std::cos(LevelTime() * 4.0f * kPi) / 720.0f;
            Bone = BoneIndex(Instance, FName(u"R_Hand"));
        }
        const FCoords Frame = GEngineServices.Meshes->BoneCoords(Instance, std::max(Bone, 0), true);
        Location = Frame.Origin;
        // The bone's X axis becomes the view's forward, its Z the view's Y, and its negated Y the
        // view's Z. Since X cross Z is -Y, the frame keeps its handedness.
        const FCoords View(FVector(), Frame.XAxis, Frame.ZAxis, -Frame.YAxis);
        const FRotator BoneRotation = Reduced(View.GetRotation());
        // The offset moves at 50 units a second, so a switch of bone or offset does not make it
        // jump.
        SmoothedOffset = StepToward(SmoothedOffset, LocalOffset, 50.0f * Dt);
        Location += InFrame(BoneRotation, SmoothedOffset);

        const bool bFromBone = Controller && (Controller->PlayerControllerFlags & PCF_RotationFromBone);
        // The flag remembers the rotation source of the last update, and a change of source starts
        // a 0.2 second blend.
        if (bFromBone != ((CamFlags & CamFlag::FirstPersonBone) != 0))
        {
            FirstPersonBlendTime = 0.2f;
            CamFlags = bFromBone ? (CamFlags | CamFlag::FirstPersonBone) : (CamFlags & ~CamFlag::FirstPersonBone);
        }
        const FRotator ControllerRotation =
            Reduced(Controller ? Controller->msPosition.Rotation : LastFirstPersonRotation);
        if (FirstPersonBlendTime > 0.0f)
        {
            // F falls from 1 to 0: with 0.05 seconds left it is 0.25, so the bone has three
            // quarters of the weight. Toward the bone the blend starts from a fixed saved
            // rotation; toward the controller it starts from the last update's output.
            const float F = 5.0f * FirstPersonBlendTime;
            Rotation = bFromBone ? SlerpRotation(FirstPersonPawnRotation, BoneRotation, 1.0f - F)
                                 : SlerpRotation(ControllerRotation, LastFirstPersonRotation, F);
            FirstPersonBlendTime -= Dt;
        }
        else if (!bFromBone)
        {
            Rotation = ControllerRotation;
            // Saved only while the controller alone sets the view, which makes it the starting
            // point of the next blend to the bone.
            FirstPersonPawnRotation = Rotation;
        }
        else
            Rotation = BoneRotation;
        LastFirstPersonRotation = Rotation;
        UpdateAimTrace(Location);
    }
    else
    {
        Rotation = Controller ? FRotator(Controller->msPosition.Rotation.Pitch, Controller->msPosition.Rotation.Yaw, 0)
                              : LastRotation;
        if (ViewPawn)
            Location.Z += ViewPawn->EyeHeight;
        if (Controller && Controller->OwningLevel)
        {
            FMoveHit Hit;
            Controller->OwningLevel->MoveActorSwept(Controller, FVector(), Rotation, Hit);
        }
    }
    // Must run before LastOutputRotation is overwritten, because that holds the yaw the step
    // starts from.
    if ((TurnFlags & 1) && TurnRate > 0.0f)
        Rotation.Yaw = LimitTurn(Rotation.Yaw, LastOutputRotation.Yaw);
    LastOutputRotation = Rotation;
    if (Controller && Controller->OwningLevel)
    {
        // The controller is moved to the camera's place with the limited rotation, so the next
        // update starts from the limited yaw.
        FMoveHit Hit;
        Controller->OwningLevel->MoveActorSwept(Controller, Location - Controller->msPosition.Location, Rotation,
                                                Hit);
    }
    // A limit of 0 is passed on as 0 instead of being divided by; a limit of 4 gives 0.25.
    const float Limit = CamParams[CamMode::Walking].LimitRadialSpeed;
    StepRadial(Location, Rotation, Limit != 0.0f ? 1.0f / Limit : 0.0f, false);
    LastLocation = Location;
    LastRotation = Rotation;
}

// Finds what the crosshair covers and leaves the result in the pawn's aim fields. The pawn hit, if
// there is one, is both returned and kept in AimedPawn.
APawn* APlayerCam::UpdateAimTrace(const FVector& Location)
{
    APlayerController* Controller = OwnerController;
    APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    if (!Pawn || Pawn->CameraStyle != 0)
    {
        if (Pawn)
            Pawn->AimedPawn = nullptr;
        return nullptr;
    }
    const bool bAllowed = AimingState(Controller) && !(Pawn->AimFlags2 & PawnAim2_NoAim) &&
                          Pawn->msPhysics.Physics != PawnPhysics::Flying &&
                          (Controller->PlayerControllerFlags & PCF_AimAllowed);
    if (!bAllowed)
    {
        // The pawn's aiming bit is cleared only when this camera was aiming, so the flag is not
        // touched on each update without aim.
        if (CamFlags & CamFlag::Aiming)
        {
            CamFlags &= ~CamFlag::Aiming;
            Pawn->AimFlags &= ~PawnAim_Aiming;
        }
        Pawn->AimedPawn = nullptr;
        return nullptr;
    }
    // The held weapon is its own attachment: it hangs from the right hand.
    AActor* Attachment = Pawn->Weapon;
    if (!Attachment || !SkeletalInstance(Pawn) || !Level || !OwningLevel)
        return nullptr;
    CamFlags |= CamFlag::Aiming;
    Pawn->AimFlags |= PawnAim_Aiming;
    // The ray follows the controller's rotation, not the bone's, and starts at a remote camera
    // when that is the view target.
    const FVector Direction = Forward(Controller->msPosition.Rotation);
    auto* Remote = Cast<ARemoteCam>(Controller->ViewTarget);
    const FVector Start = Remote ? Remote->msPosition.Location : Location;

    FCheckHit Hit;
    // The weapon's own shot trace: the world, pawns and other actors.
    OwningLevel->TraceFirstBlockingHit(Hit, Attachment, Start, Start + Direction * 15000.0f, AimTraceFlags, FVector(),
                                       GMemoryStack);
    APawn* Candidate = nullptr;
    if (!Hit.Actor)
    {
        // On a miss the pawn loses its aiming bit while the camera keeps its own. The aim point
        // then lies at the weapon's range, not at the trace's 15000 units: a range of 5000 puts it
        // 5000 ahead of the start.
        Pawn->AimFlags &= ~PawnAim_Aiming;
        const auto* Weapon = Cast<AMGXWeapon>(Attachment);
        Hit.Location = Start + Direction * (Weapon ? Weapon->fRange : 0.0f);
        Hit.Normal = FVector(-1.0f, -1.0f, -1.0f);
        Hit.Material = nullptr;
    }
    else
        Candidate = Cast<APawn>(Hit.Actor);
    // The level's surface flags are not read here yet: no surface is special.
    Pawn->bAimHitSpecialSurface = 0;
    AimPoint = Hit.Location;
    Pawn->AimPoint = Hit.Location; // the fire protocols read the pawn's
    Pawn->AimHitLocation = Hit.Location;
    Pawn->AimHitNormal = Hit.Normal;
    Pawn->AimHitActor = Hit.Actor;
    Pawn->AimHitSurface = 0;

    // The muzzle check: is something between the hand and the muzzle?
    const FVector Hand = BoneOrigin(Pawn, FName(u"R_Hand"));
    const FVector Muzzle = BoneOrigin(Attachment, FName(u"FX"));
    Pawn->AimFlags2 &= ~PawnAim2_MuzzleObstructed;
    const FVector ToMuzzle = Muzzle - Hand;
    const float Length = ToMuzzle.Length();
    // The length test avoids a division by zero. The sphere has radius 1 and its path is cut by 1,
    // so it stops at the muzzle: over 40 units it travels 39. Pawns in the way do not count as an
    // obstruction.
    if (Length > 1.0f && OwningLevel->CollisionHash)
    {
        FMoveHit Block;
        if (OwningLevel->CollisionHash->SweepCapsule(Pawn, Block, FCapsule{Hand, Hand, 1.0f, 0},
                                                      ToMuzzle * ((Length - 1.0f) / Length), 16 | 15, 0, 0.0001f) &&
            Block.Time < 1.0f && !Cast<APawn>(Block.Actor))
            Pawn->AimFlags2 |= PawnAim2_MuzzleObstructed;
    }
    Pawn->AimedPawn = Candidate;
    return Candidate;
}
