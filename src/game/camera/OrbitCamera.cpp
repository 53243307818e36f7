// The player camera's desired view for a third-person pawn: the two look-at
// modes, the bone camera and the orbit camera, which follows a point on the
// pawn with separate horizontal and vertical lag, keeps an orbit distance
// that reacts to pitch, closeness and collision, drifts its yaw behind the
// pawn and nudges itself away from walls at its sides.

#include "game/camera/PlayerCam.h"

#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "game/camera/CameraMath.h"
#include "pawn/core/PawnPostures.h"

#include <algorithm>
#include <cmath>

using namespace CameraMath;

namespace
{
// The pivot height of the previous orbit update, shared by every camera as
// it always was (one local player).
float GLastPivotZ = 0.0f;

// Every camera sweep in this file moves a sphere of this radius. The pivot step's body test and
// BlendTransition use the same 6 as a literal, so a change here has to reach them too.
constexpr float SweepRadius = 6.0f;

bool IsStanding(const APawn* Pawn)
{
    return Pawn && Pawn->Posture == Postures::Standing;
}

float StandHalfHeight(const APawn* Pawn)
{
    return StandCylinder(Pawn).CollisionHeight;
}

// Measured down from the pawn's centre: a standing pawn subtracts its standing half height, the
// other postures subtract CrouchHeight. With the centre at Z 100 and a standing half height of 78
// the feet are at 22. Pawn must not be null.
float Feet(const APawn* Pawn)
{
    return Pawn->msPosition.Location.Z - (IsStanding(Pawn) ? StandHalfHeight(Pawn) : Pawn->CrouchHeight);
}

FVector FacingDirection(const APawn* Pawn)
{
    return Forward(Pawn->msPosition.Rotation);
}

// Null without a mesh service, an actor or an instance. A non-null result therefore also proves
// that GEngineServices.Meshes is set, which BoneFrame relies on without testing it.
UObject* SkeletalInstance(AActor* Actor)
{
    return GEngineServices.Meshes && Actor ? GEngineServices.Meshes->GetSkeletalInstance(Actor) : nullptr;
}

// BoneIndex answers -1 for a bone it cannot look up. The clamp turns that into bone 0, so a failed
// lookup gives the root bone's frame instead of passing on a negative index.
FCoords BoneFrame(UObject* Instance, int32_t Bone)
{
    return GEngineServices.Meshes->BoneCoords(Instance, std::max(Bone, 0), true);
}

// The origin of the pawn's root bone, or its location without a mesh.
FVector RootBoneOrigin(APawn* Pawn)
{
    UObject* Instance = SkeletalInstance(Pawn);
    return Instance ? BoneFrame(Instance, 0).Origin : Pawn->msPosition.Location;
}

int32_t BoneIndex(UObject* Instance, FName Bone)
{
    return Instance && !Bone.IsNone() ? GEngineServices.Meshes->BoneIndexByName(Instance, Bone) : -1;
}
} // namespace

float OrbitGroundClimbSpeed(const APawn* Pawn, float CatchUp)
{
    if (!Pawn || Pawn->msPhysics.Physics != PHYS_Walking)
        return 0.0f;
    // The walking physics leaves what it found under the feet: on steps the
    // step it climbs (its rise over its run), on a slope the slope's normal.
    const FVector& Step = Pawn->StepVector;
    const float Horizontal = HorizontalLength(Step);
    // A flat or unset step falls through to the slope's test.
    if ((Pawn->PawnFlags & CameraGround_FollowVector) && Horizontal > 0.0f)
        return std::fabs(Step.Z) / Horizontal * CatchUp * 0.5f;
    if (Pawn->PawnFlags & CameraGround_FollowFactor)
        return (1.0f - std::fabs(Pawn->slopeNormal.Z)) * CatchUp;
    return 0.0f;
}

// Returns false with a freshly reset Hit when the move has no length or there is no collision
// hash. Some callers ignore the result and read Hit.Time alone, so the Time of a reset record has
// to mean a free path. Both capsule ends are Start, which makes the swept shape a sphere.
bool APlayerCam::CameraSweep(const FVector& Start, const FVector& End, FMoveHit& Hit, AActor* Source, float Radius)
{
    Hit = FMoveHit{};
    const FVector Delta = End - Start;
    if (Delta.SizeSquared() <= 1e-8f)
        return false;
    FCollisionHash* Hash = OwningLevel ? OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return false;
    return Hash->SweepCapsule(Source, Hit, FCapsule{Start, Start, Radius, 0}, Delta, 32, 0, 0.0001f);
}

// Picks one of the three view builders for this frame. The cut mode first plants LastLocation at
// CutLocation, so the branch it shares with the other fixed mode holds the camera there and merely
// turns it.
void APlayerCam::ComputeDesiredView(FVector& Location, FRotator& Rotation)
{
    if (CamMode == CamMode::NoMoveTargetPawnCut)
        LastLocation = CutLocation;
    if (CamMode == CamMode::NoMoveTargetPawn || CamMode == CamMode::NoMoveTargetPawnCut)
    {
        Location = LastLocation;
        LookAtViewPawn(Rotation);
    }
    else if (bBoneCamera)
        UpdateBoneCamera(Location, Rotation);
    else
        UpdateOrbitCamera(Location, Rotation);
    // Reset lasts for one update, and look-at and bone frames drop it without acting on it. Snap
    // is left alone here because UpdateCameraAngles clears it later in the same frame.
    CamFlags &= ~CamFlag::Reset;
}

// The camera stays where it is and turns towards a point 30 units above the pawn's root bone.
// Pitch and yaw each move by at most SpeedForAddPitch times the frame time, so a fast pawn can run
// ahead of the view.
void APlayerCam::LookAtViewPawn(FRotator& Rotation)
{
    if (!ViewPawn)
    {
        Rotation = LastRotation;
        return;
    }
    const FVector Target = RootBoneOrigin(ViewPawn) + FVector(0.0f, 0.0f, 30.0f);
    const FVector Direction = Target - LastLocation;
    const int32_t WantPitch = Signed(Direction.ToPitch());
    const int32_t WantYaw = Signed(Direction.ToYaw());
    const float Step = CurrentParams().SpeedForAddPitch * FrameTime();
    Rotation.Pitch = StepAngle(Signed(LastRotation.Pitch), WantPitch, Step);
    Rotation.Yaw = StepAngle(Signed(LastRotation.Yaw), WantYaw, Step);
    Rotation.Roll = 0;
}

// Places the camera at an offset in a bone's frame, while the rotation comes purely from the
// player's angles. The rotation is written before the early exits, so it is valid even without a
// pawn or mesh.
void APlayerCam::UpdateBoneCamera(FVector& Location, FRotator& Rotation)
{
    APawn* Pawn = ViewPawn;
    UObject* Instance = SkeletalInstance(Pawn);
    Rotation = FRotator(CamPitch, CamYaw, 0);
    if (!Pawn || !Instance)
    {
        Location = Pawn ? Pawn->msPosition.Location : LastLocation;
        return;
    }
    int32_t Bone = BoneIndex(Instance, BoneName);
    FVector Offset = BoneOffset;
    // Index 0 counts as not found, just like -1, so the root bone can't serve as the named camera
    // bone. If the second name fails as well, BoneFrame falls back to the root, still with the
    // second offset.
    if (Bone <= 0)
    {
        Bone = BoneIndex(Instance, FallbackBoneName);
        Offset = FallbackBoneOffset;
    }
    const FCoords Frame = BoneFrame(Instance, Bone);
    // The camera looks along the bone's Z axis, with its Y axis mirrored.
    const FVector X = Frame.ZAxis, Y = -Frame.YAxis, Z = Frame.XAxis;
    const FVector Candidate = Frame.Origin + X * Offset.X + Y * Offset.Y + Z * Offset.Z;
    // These two modes take the bone position as it is, with no collision test.
    if (CamMode == CamMode::SmoothTransitionCentered || CamMode == CamMode::Dead)
    {
        Location = Candidate;
        return;
    }
    FVector Start, Probe;
    if (IsStanding(Pawn))
    {
        // A standing pawn is probed in two legs: from its vertical axis out to a point near the
        // right hand, then from there to the camera. If the first leg is blocked, the second
        // starts at the hit, so the camera can't come out beyond a wall the hand reaches through.
        const FCoords Hand = BoneFrame(Instance, BoneIndex(Instance, FName(u"R_Hand")));
        Probe = Hand.Origin + Hand.XAxis * 18.0f + Hand.YAxis * -25.0f + Hand.ZAxis * -10.0f;
        Start = FVector(Pawn->msPosition.Location.X, Pawn->msPosition.Location.Y, Probe.Z);
        FMoveHit Hit;
        CameraSweep(Start, Probe, Hit, Pawn, SweepRadius);
        if (Hit.Time < 1.0f)
            Start = Probe = Start + (Probe - Start) * Hit.Time;
    }
    else
    {
        // CrouchHeight is subtracted for the feet and added back for Probe, so Probe ends 20 units
        // behind the pawn's centre along its facing. The orbit camera's default case follows the
        // same point for a pawn that is not standing, outside HyperCrouch.
        const FVector D = FacingDirection(Pawn);
        const float FeetZ = Pawn->msPosition.Location.Z - Pawn->CrouchHeight;
        Start = Pawn->msPosition.Location + D * -20.0f;
        Start.Z = FeetZ + D.Z * -20.0f;
        Probe = Start + FVector(0.0f, 0.0f, Pawn->CrouchHeight);
    }
    FMoveHit Hit;
    CameraSweep(Probe, Candidate, Hit, Pawn, SweepRadius);
    Location = Hit.Time < 1.0f ? Probe + (Candidate - Probe) * Hit.Time : Candidate;
}

// Returns the yaw the camera should drift to. The pull is zero when the camera looks along or
// directly against the pawn's facing and strongest at a right angle. With no dead zone and
// strength 0.75, a camera a quarter turn ahead (16384) gets sin = 1 times 0.25 * 32768 = 8192,
// negated, so it turns back by 8192 towards the facing. A strength below 0.5 reverses the pull,
// and 0.5 gives none.
int32_t APlayerCam::AutoYaw(int32_t PawnYaw) const
{
    const int32_t Y = CamYaw;
    // The difference is folded to 0..16384, the distance to the pawn's facing or its opposite,
    // whichever is nearer. The flag remembers which side it came from: 24576 folds to 8192 and
    // keeps it, 40960 folds to 8192 and clears it.
    int32_t B = (Y - PawnYaw) & 0xFFFF;
    bool bFirstFoldKept = true;
    if (B > 49152)
    {
        B = 65536 - B;
        bFirstFoldKept = false;
    }
    else if (B > 32768)
    {
        B = B - 32768;
        bFirstFoldKept = false;
    }
    else if (B > 16384)
        B = 32768 - B;
    const double A = double(B) * kPi / 32768.0;
    if (std::fabs(A) <= double(AutoAngleDeadZone) * kPi)
        return Y;
    // K stretches what is left outside the dead zone so that the sine still reaches 1 at a quarter
    // turn. A dead zone of 0.5 would divide by zero here, but then every folded angle has already
    // returned above.
    const double K = 1.0 / (1.0 - 2.0 * double(AutoAngleDeadZone));
    int32_t W = Trunc(std::sin(K * (A - double(AutoAngleDeadZone) * kPi)) * (double(AutoAngleStrength) - 0.5) *
                      32768.0);
    if (bFirstFoldKept)
        W = -W;
    return Y + Signed(W);
}

void APlayerCam::UpdateOrbitCamera(FVector& Location, FRotator& Rotation)
{
    // The high-escape re-aim starts the update again once.
    if (RunOrbit(Location, Rotation))
        RunOrbit(Location, Rotation);
}

// One orbit update, in order: target, lag, yaw drift, pivot, distance, placement, pitch correction
// and side probes. Returns true when the high-escape lock was just raised; Location and Rotation
// are then still unwritten. The second run sees a new lock, raises Reset and Snap, and can't ask
// for another run.
bool APlayerCam::RunOrbit(FVector& Location, FRotator& Rotation)
{
    APawn* Pawn = ViewPawn;
    if (!Pawn)
    {
        // Nothing to follow: the camera stays and turns with the controller.
        Location = LastLocation;
        Rotation = FRotator(CamPitch, OwnerController ? OwnerController->msPosition.Rotation.Yaw : CamYaw, 0);
        return false;
    }
    const ECamParam& Params = CurrentParams();
    const float Dt = FrameTime();
    const float Now = LevelTime();
    const uint8_t Mode = CamMode;
    const FVector& PawnLocation = Pawn->msPosition.Location;
    const bool bStanding = IsStanding(Pawn);
    const float StandHalf = StandHalfHeight(Pawn);
    const float CrouchHalf = Pawn->CrouchHeight;
    const float FeetZ = Feet(Pawn);

    // 1. Speeds.
    const FVector Velocity = Pawn->GetVelocity();
    const float HorizontalSpeed = HorizontalLength(Velocity);
    // This value grows below in ghost mode and on climbing ground, and the second-person branch of
    // step 9 reads the grown value, so those additions must stay ahead of it.
    float VerticalSpeed = std::fabs(Velocity.Z);
    // The allowance comes on top of the pawn's own speed, so the followed point gains on a pawn
    // running steadily instead of trailing further behind.
    const float CatchUp = HorizontalSpeed + (Mode == CamMode::OnPipeH4P ? 20.0f : 160.0f);

    // 2. The followed point.
    FVector Target;
    const bool bLock = (CamFlags & CamFlag::HighEscapeLock) != 0;
    switch (Mode)
    {
    case CamMode::SmoothTransitionCentered:
    case CamMode::RailEscape: Target = RootBoneOrigin(Pawn) + FVector(0.0f, 0.0f, 30.0f); break;
    case CamMode::Dead: Target = RootBoneOrigin(Pawn) + FVector(0.0f, 0.0f, 10.0f); break;
    case CamMode::TopLedgeRail:
    {
        const FVector Root = RootBoneOrigin(Pawn);
        const float RailHeight = Pawn->Level ? Pawn->Level->RailCameraHeight : 0.0f;
        // Horizontally this is midway between the root bone and the pawn's location; vertically it
        // is midway between the root bone and a standing height below that location, raised by the
        // level's rail height less half of EyeDrop.
        Target = FVector((Root.X + PawnLocation.X) * 0.5f, (Root.Y + PawnLocation.Y) * 0.5f,
                         (Root.Z + (PawnLocation.Z - StandHalf)) * 0.5f + (RailHeight - EyeDrop * 0.5f));
        break;
    }
    case CamMode::HCEscape:
    case CamMode::LowEscape:
    {
        const FVector Root = RootBoneOrigin(Pawn);
        // The height comes from the feet rather than the root bone, so the animation's vertical
        // motion does not shake the view.
        Target = FVector((Root.X + PawnLocation.X) * 0.5f, (Root.Y + PawnLocation.Y) * 0.5f, FeetZ + 40.0f);
        break;
    }
    default:
        if (bStanding && bLock)
            Target = FVector(LockedTarget.X, LockedTarget.Y, LockedTarget.Z - 60.0f + 120.0f - EyeDrop);
        else if (bStanding)
            Target = FVector(PawnLocation.X, PawnLocation.Y, FeetZ + 2.0f * StandHalf - EyeDrop);
        else
        {
            const FVector D = FacingDirection(Pawn);
            const float F = Mode == CamMode::HyperCrouch ? 0.0f : -20.0f;
            Target = FVector(PawnLocation.X + D.X * F, PawnLocation.Y + D.Y * F, FeetZ + D.Z * F + CrouchHalf);
        }
        break;
    }
    // The first frame of a lock restarts the smoothing, because the target may jump to the locked
    // point. HighEscapeLockWas stores this frame's state so that later locked frames do not
    // restart it again.
    if (bLock && !(CamFlags & CamFlag::HighEscapeLockWas))
        CamFlags |= CamFlag::Reset | CamFlag::Snap;
    CamFlags = bLock ? (CamFlags | CamFlag::HighEscapeLockWas) : (CamFlags & ~CamFlag::HighEscapeLockWas);

    // 3. The smoothed target: horizontal and vertical lag.
    if (CamFlags & (CamFlag::Reset | CamFlag::Snap))
        SmoothedTarget = Target;
    bool bNoLag = false;
    // The squared limit stands for 1000 units. A gap that large is treated as a teleport: the
    // target is taken over at once, and the raised flags make the offset, pivot and distance jump
    // with it.
    if ((SmoothedTarget - Target).SizeSquared() > 1000000.0f)
    {
        SmoothedTarget = Target;
        CamFlags |= CamFlag::Reset | CamFlag::Snap;
        bNoLag = true;
    }
    // Lag is cut down to the distance the point may cover this frame and then subtracted. At a
    // pawn speed of 400, CatchUp is 560; with a 0.02 s frame that is 11.2 units, so a gap of 30
    // shrinks to 18.8.
    FVector Lag(SmoothedTarget.X - Target.X, SmoothedTarget.Y - Target.Y, 0.0f);
    const float LagLength = Lag.Length();
    if (LagLength > CatchUp * Dt)
        Lag = Lag * (CatchUp * Dt / LagLength);
    if (Mode == CamMode::GhostMode)
        VerticalSpeed += Params.targetZSmoothUpSpeed;
    // On a slope the followed point climbs faster, and so does the pivot.
    const float GroundClimb = OrbitGroundClimbSpeed(OwnerController ? OwnerController->Pawn : nullptr, CatchUp);
    VerticalSpeed += GroundClimb;
    // Crouch and escape modes add to the speed-based limit, while the pipe and rail-to-ledge modes
    // replace it, which makes their vertical follow independent of the pawn's speed.
    float VerticalLimit = VerticalSpeed + 160.0f;
    if (Mode == CamMode::HyperCrouch)
        VerticalLimit += 500.0f;
    else if (Mode == CamMode::HCEscape || Mode == CamMode::LowEscape)
        VerticalLimit += 700.0f;
    else if (Mode == CamMode::OnPipeH4P)
        VerticalLimit = 50.0f;
    else if (Mode == CamMode::RailToLedge)
        VerticalLimit = 300.0f;
    const float UpSpeed = Params.targetZSmoothUpSpeed + GroundClimb;
    const float LagZ = std::clamp(SmoothedTarget.Z - Target.Z, -VerticalLimit * Dt, VerticalLimit * Dt);
    if (!bNoLag)
        SmoothedTarget -= FVector(Lag.X, Lag.Y, LagZ);

    // 4. Turning.
    const int32_t PawnYaw = Pawn->msPosition.Rotation.Yaw;
    bool bTurning;
    // Turning suppresses the yaw drift in step 6. A restart counts as turning; otherwise it takes
    // a change of more than 200 yaw units, about 1.1 degrees, since the previous update.
    if (CamFlags & CamFlag::Reset)
    {
        bTurning = true;
        LastPawnYaw = PawnYaw;
    }
    else
        bTurning = std::abs(Signed(LastPawnYaw - PawnYaw)) > 200;
    LastPawnYaw = PawnYaw;

    // 5. The offset, in the pawn's frame.
    const FVector Offset = InFrame(FRotator(Pawn->msPosition.Rotation.Pitch, PawnYaw, 0), Params.OffsetN);
    // Writing the goal first leaves the step below nothing to do, so a snap shows the new offset
    // in the same frame.
    if (CamFlags & CamFlag::Snap)
        SmoothedOffset = Offset;
    SmoothedOffset = StepToward(SmoothedOffset, Offset, Params.offsetSpeed * Dt);

    // 6. Yaw follow.
    const int32_t FollowTarget = AutoYaw(PawnYaw);
    PrevCamYaw = CamYaw;
    const int32_t Diff = Signed(FollowTarget - CamYaw);
    if (CamFlags & CamFlag::Reset)
    {
        YawFollowDelta = Diff;
        YawFollowRate = 0.0f;
    }
    // The rate eases towards 5 percent of the remaining gap and may change by at most 1000 * Dt.
    // With a gap of 4000 the wanted rate is 200, but from rest a 0.02 s frame allows 20, so the
    // drift starts gently.
    const float RateStep =
        std::clamp(float(Diff - YawFollowDelta) * 0.05f - YawFollowRate, -1000.0f * Dt, 1000.0f * Dt);
    YawFollowRate += RateStep;
    YawFollowDelta += Trunc(YawFollowRate);
    if (Params.useAutoAngleOffset == 0)
        bTurning = true;
    YawFollowTimer = std::min(YawFollowTimer, YawFollowTime);
    YawFollowTimer = bTurning ? YawFollowTimer + Dt : std::max(YawFollowTimer - Dt, 0.0f);
    // The drift fades out as the timer fills during turning and returns as it drains: a timer at a
    // quarter of YawFollowTime gives 0.75. A follow time of zero switches the drift on or off
    // without a fade and avoids the division.
    const float Weight =
        YawFollowTime > 0.0f ? std::max(0.0f, 1.0f - YawFollowTimer / YawFollowTime) : (bTurning ? 0.0f : 1.0f);
    int32_t OutputYaw = CamYaw + Trunc(Weight * float(YawFollowDelta));

    // 7. The look direction.
    const FVector Look = Forward(FRotator(CamPitch, CamYaw, 0));

    // 8. The raw pivot.
    const FVector Raw = SmoothedTarget + SmoothedOffset;
    if (CamFlags & CamFlag::Reset)
        PivotZ = Raw.Z;

    // 9. The pivot's height.
    if ((Mode == CamMode::SecondPerson || Mode == CamMode::SecondPersonCr) && VerticalSpeed > 0.0f)
        PivotZ = StepToward(PivotZ, Raw.Z, (VerticalSpeed + 190.0f) * Dt);
    else
    {
        if (CamFlags & (CamFlag::Reset | CamFlag::Snap))
            GLastPivotZ = Raw.Z;
        if (CamFlags & CamFlag::Snap)
            PivotZ = Raw.Z;
        // The speed of the raw height since the previous update, so GLastPivotZ must be read here
        // before the next line overwrites it.
        const float PivotSpeed = Mode == CamMode::HyperCrouch ? 0.0f : std::fabs(Raw.Z - GLastPivotZ) / Dt;
        GLastPivotZ = Raw.Z;
        const float Delta = PivotZ - Raw.Z;
        // A pivot below its goal aims for the rate that would close the gap in one frame, but the
        // rate itself builds up by at most UpSpeed * Dt. Height changes therefore start softly.
        if (Delta < 0.0f)
            PivotZRate = StepToward(PivotZRate, -Delta / Dt, UpSpeed * Dt);
        else if (Params.useSpeedLimit)
        {
            // The fifth power keeps the gentle pull, three times the gap, in charge until the raw
            // speed nears SpeedLimit: at half the limit the weight is just 1/32. At the limit the
            // rate matches the raw speed, so a long fall does not leave the pivot behind.
            const float K = Params.SpeedLimit > 0.0f ? std::min(PivotSpeed / Params.SpeedLimit, 1.0f) : 1.0f;
            const float Power = K * K * K * K * K;
            const float Limit = ((1.0f - Power) * Params.targetZSmoothDownSpeed + PivotSpeed * Power / Dt) * Dt;
            PivotZRate =
                StepToward(PivotZRate, PivotSpeed * Power + 3.0f * Delta * (1.0f - Power), Limit);
        }
        else
            PivotZRate = StepToward(PivotZRate, Delta / Dt, Params.targetZSmoothDownSpeed * Dt);
        PivotZ = StepToward(PivotZ, Raw.Z, PivotZRate * Dt);
    }
    FVector Pivot(Raw.X, Raw.Y, PivotZ);
    // What the height smoothing has not caught up yet. Step 14 adds it back so that the pitch aims
    // at the unsmoothed height.
    const float Residual = Raw.Z - PivotZ;

    // 10. Pivot collision.
    if (CamFlags & (CamFlag::Reset | CamFlag::Snap))
        LastSafePivot = Pivot;
    else if (Pivot != LastSafePivot)
    {
        bool bInsideBody = false;
        if (bStanding)
        {
            // Treats the standing pawn as a capsule of radius CrouchHalf around its vertical axis.
            // With half heights 78 and 40 the axis spans 38 units each way and the pivot's sphere
            // fits within 34. A pivot in there needs no sweep. The positive test matters because a
            // negative Reach would also pass once squared.
            const float Half = StandHalf - CrouchHalf;
            const float Z = std::clamp(Pivot.Z, PawnLocation.Z - Half, PawnLocation.Z + Half);
            const FVector Closest(PawnLocation.X, PawnLocation.Y, Z);
            const float Reach = CrouchHalf - 6.0f;
            bInsideBody = (Pivot - Closest).SizeSquared() <= Reach * Reach && Reach > 0.0f;
        }
        FMoveHit Hit;
        if (!bInsideBody && CameraSweep(LastSafePivot, Pivot, Hit, Pawn, SweepRadius) && Hit.Time < 1.0f)
        {
            const FVector Before = Pivot;
            FMoveHit Second;
            // When the way to the smoothed pivot is blocked, the unsmoothed point is tried
            // instead, since the lagging height may be what runs into a ledge.
            const bool bSecond = CameraSweep(LastSafePivot, Raw, Second, Pawn, SweepRadius);
            if (bSecond && Second.Time < 1.0f)
            {
                Pivot = LastSafePivot + (Raw - LastSafePivot) * Second.Time;
                // Almost no progress on a move of more than 20 units means the pivot is stuck. The
                // flag makes UpdateCameraAngles raise Snap for the next frame, which accepts the
                // new pivot without a sweep.
                if (Second.Time < 0.001f && (LastSafePivot - Before).SizeSquared() > 400.0f)
                    CamFlags |= CamFlag::PivotBlocked;
            }
            else
            {
                Pivot = Raw;
                // The raw point is reachable, so the pivot goes there and then moves back towards
                // the smoothed height as far as the sweep allows.
                FMoveHit Down;
                CameraSweep(Raw, FVector(Raw.X, Raw.Y, PivotZ), Down, Pawn, SweepRadius);
                Pivot.Z = Raw.Z + (PivotZ - Raw.Z) * Down.Time;
            }
        }
    }

    // 11. Distance.
    const float BaseDistance = Params.Distance[DistanceVariant & 3];
    float Distance0 = BaseDistance;
    float Boost = 0.0f;
    const int32_t ControllerPitch = OwnerController ? Signed(OwnerController->msPosition.Rotation.Pitch) : 0;
    if (bStanding && Params.usePitchCurve && ControllerPitch >= 1 && Params.maxPitch != 0 && Distance0 != 0.0f)
    {
        const float FeetForCurve = bLock ? LockedTarget.Z - 60.0f : FeetZ;
        // The factor runs from 1 at level pitch to height / distance at maxPitch and never exceeds
        // 1. With a height of 180 and a distance of 300, half of maxPitch gives 1 + 0.5 * (0.6 -
        // 1) = 0.8, a distance of 240.
        const float Curve = std::min(
            1.0f, 1.0f + float(ControllerPitch) *
                             ((SmoothedTarget.Z - FeetForCurve + Pawn->GetCollisionHeight()) / Distance0 - 1.0f) /
                             float(Params.maxPitch));
        // The speed needed to follow the curve's change within this frame, added to interSpeed
        // below. It needs the previous factor, so it comes before the assignment.
        Boost = std::fabs(PitchCurveFactor - Curve) * CurrentDistance / Dt;
        PitchCurveFactor = Curve;
        Distance0 *= Curve;
    }
    else
        PitchCurveFactor = 0.0f;
    if (CamFlags & CamFlag::Reset)
        CurrentDistance = Distance0;
    float Distance = StepToward(CurrentDistance, Distance0, (Boost + Params.interSpeed) * Dt);

    // 12. Close-up lift.
    float Lift = 0.0f;
    // Last frame's lift is taken off first; otherwise the lift would raise the measured distance
    // and weaken itself.
    const float Closeness = ((LastLocation - FVector(0.0f, 0.0f, CloseUpLift)) - SmoothedTarget).Length();
    if (Closeness < BaseDistance)
    {
        // The lift grows by 1 percent of closeUpHeight per unit closer and is full at 100 units:
        // with a height of 40, being 25 units closer gives 10. It is then blended with the lift
        // applied last frame.
        const float H = std::min((BaseDistance - Closeness) * Params.closeUpHeight * 0.01f, Params.closeUpHeight);
        Lift = H * CloseUpBlend + (1.0f - CloseUpBlend) * CloseUpLift;
    }

    // 13. Camera placement.
    const FVector SafePivot = Pivot;
    FVector Camera = Pivot - Look * (Distance - 0.2f);
    // Shortens Distance and the camera position together. Distance is saved at the end, so after a
    // pull-in the camera moves back out at the normal distance speed.
    const auto PullIn = [&](float Time)
    {
        Distance *= Time;
        Camera = Pivot - Look * (Distance - 0.2f);
    };
    bool bPlaced = false;
    FMoveHit Hit;
    if ((Camera - Pivot).SizeSquared() <= 1e-8f || !CameraSweep(Pivot, Camera, Hit, Pawn, SweepRadius) ||
        Hit.Time >= 1.0f)
    {
        bViewClear = 1;
        bPlaced = true;
    }
    else if (CamFlags & CamFlag::Transition)
    {
        bViewClear = 1;
        PullIn(Hit.Time);
        bPlaced = true;
    }
    if (!bPlaced)
    {
        // Only the change from clear to blocked sets the time, so Now - LastClearTime measures how
        // long the current obstruction has lasted.
        if (bViewClear)
            LastClearTime = Now;
        bViewClear = 0;
        if (Mode == CamMode::HighEscape && !bLock && Now - HighEscapeStartTime > 0.6f &&
            ControllerPitch >= Params.minPitch && ControllerPitch <= Params.maxPitch)
        {
            AddedPitch = 0;
            CamFlags &= ~CamFlag::Transition;
            CamFlags |= CamFlag::HighEscapeLock;
            return true;
        }
        // An obstruction is tolerated for MaxTimeNotSeen seconds before the camera moves in front
        // of it, blended over half a second outside HighEscape. A locked high escape does not
        // wait.
        if (Now - LastClearTime > Params.MaxTimeNotSeen || (Mode == CamMode::HighEscape && bLock))
        {
            PullIn(Hit.Time);
            if (Mode != CamMode::HighEscape)
                StartTransition(0.5f);
        }
        else
        {
            // Within that time the camera pulls in early if it jumped more than 1000 units or its
            // own path since the last update hits something.
            bool bPull = false;
            const float Moved = (Camera - PrevOrbitLocation).SizeSquared();
            if (Moved > 1000000.0f)
                bPull = true;
            else if (Moved > 0.0001f)
            {
                FMoveHit Path;
                bPull = CameraSweep(PrevOrbitLocation, Camera, Path, Pawn, SweepRadius) && Path.Time < 1.0f;
            }
            // With less than 3 seconds left, camera and pivot are projected to the deadline. If
            // the view would still be blocked there, or the way there is, waiting gains nothing
            // and the camera pulls in now. With 1.5 seconds left and a pawn speed of 200 the pivot
            // is tested 300 units ahead.
            const float Remaining = Params.MaxTimeNotSeen - (Now - LastClearTime);
            if (!bPull && Remaining < 3.0f)
            {
                const FVector CameraVelocity = (Camera - PrevOrbitLocation) / Dt;
                const FVector Ahead = Camera + Velocity * Remaining + CameraVelocity * Remaining;
                FMoveHit Predict;
                if (CameraSweep(Ahead, Pivot + Velocity * Remaining, Predict, Pawn, SweepRadius) &&
                    Predict.Time < 1.0f)
                    bPull = true;
                else if (CameraSweep(Camera, Ahead, Predict, Pawn, SweepRadius) && Predict.Time < 1.0f)
                    bPull = true;
            }
            if (bPull)
            {
                PullIn(Hit.Time);
                CamFlags &= ~CamFlag::Transition;
                bViewClear = 1;
            }
        }
    }

    // 14. Pitch correction.
    if (Mode == CamMode::HighEscape && bLock)
        PitchCorrection = Signed((PawnLocation - Camera).ToPitch()) - CamPitch;
    else
    {
        const float Rise = Residual + Pivot.Z - Camera.Z;
        const float Across = HorizontalLength(Pivot - Camera);
        // The factor is 32768 / pi, from radians to angle units. Its sign cancels the subtraction,
        // leaving the pitch from camera to aim point minus CamPitch: a rise of 100 over 100 gives
        // 8192 - CamPitch.
        PitchCorrection = -CamPitch - Trunc(std::atan2(double(Rise), double(Across)) * -10430.378);
    }

    // 15. Lift.
    PrevOrbitLocation = Camera;
    if (std::fabs(Lift) > 0.0001f)
    {
        FMoveHit Up;
        CameraSweep(Camera, Camera + FVector(0.0f, 0.0f, Lift), Up, Pawn, SweepRadius);
        Lift *= Up.Time;
    }
    CloseUpLift = Lift;
    Camera.Z += Lift;

    // 16. Side probes.
    {
        // 1 means a free side. A side counts as blocked only when the sweeps from both the pivot
        // and the camera hit, so something seen from one of them alone causes no nudge.
        float Sides[2] = {1.0f, 1.0f};
        for (int32_t Side = 0; Side < 2; ++Side)
        {
            const int32_t Yaw = CamYaw + (Side == 0 ? SideProbeYaw : -SideProbeYaw);
            const FVector End = Camera + Forward(FRotator(CamPitch, Yaw, 0)) * (Distance + 100.0f);
            FMoveHit FromPivot, FromCamera;
            const bool bA = CameraSweep(Pivot, End, FromPivot, Pawn, SweepRadius) && FromPivot.Time < 1.0f;
            const bool bB = CameraSweep(Camera, End, FromCamera, Pawn, SweepRadius) && FromCamera.Time < 1.0f;
            if (bA && bB)
                Sides[Side] = FromPivot.Time;
        }
        // The view turns away from the nearer wall, and equal walls cancel out. With SideOffsetMax
        // 1000, a hit at 0.25 on the first side and a free second side give 1000 * (0.25 - 1) =
        // -750.
        const int32_t Goal = Trunc(float(SideOffsetMax) * (Sides[0] - Sides[1]));
        const int32_t Error = SideYawOffset - Goal;
        // A change of sign means the goal has moved to the other side, so the speed starts again
        // from zero instead of carrying over.
        if ((Error < 0 && SideLastDiff > 0) || (Error > 0 && SideLastDiff < 0))
            SideRate = 0.0f;
        SideLastDiff = Error;
        const float Wanted = std::min(2.0f * float(SideOffsetMax), std::fabs(float(Error) / Dt));
        // Speeding up is limited so that going from rest to the top rate of twice SideOffsetMax
        // takes 1.5 seconds.
        SideRate = StepToward(SideRate, Wanted, 2.0f * float(SideOffsetMax) * Dt * 0.6666667f);
        SideYawOffset = StepAngle(SideYawOffset, Goal, SideRate * Dt);
        OutputYaw += SideYawOffset;
    }

    // 17. Save.
    Location = Camera;
    Rotation = FRotator(CamPitch, OutputYaw, 0);
    // The pivot after collision becomes the start of the next update's pivot sweep.
    LastSafePivot = SafePivot;
    CurrentDistance = Distance;
    LastOffset = Params.OffsetN;
    return false;
}
