/*
 * Turns a pawn's view direction into neck, head and aim poses, and runs the spy's goggle sequences
 * and lights. UpdateLookAndAim first stores the view and a normalised look rotation in the pawn's
 * frame state, then steers the bones, then weights the aim channel; the flags in IKType choose
 * which parts run. UpdateGoggleLights works separately: it starts sequences at random intervals,
 * stamps the time each light was last lit, and derives the brightness from those times. Angles are
 * whole numbers with 65536 to the full turn.
 */
#include "pawn/core/PawnLook.h"

#include "core/Random.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnFrameState.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/WalkingStates.h"
#include "render_base/materials/ModernMaterial.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t GoggleChannel = 19;
constexpr int32_t MoveFadeChannel = 10;
constexpr int32_t AimChannel = 15;
// Lies outside the seven states, so it must never be used as an index into GoggleStates.
constexpr uint8_t NoGoggleState = 255;
constexpr int32_t GogglePlayFlags = 0x184;
constexpr int32_t AimPlayFlags = 0x340;
constexpr float LightGlowSeconds = 0.4f;
constexpr float LightFreshIntensity = 4000.0f;
// Times LightGlowSeconds this gives 4000, the fresh intensity, so the fade starts without a jump.
constexpr float LightFadeScale = 10000.0f;
// Light i is the material of index 11 - i.
constexpr int32_t LightMaterials[4] = {11, 10, 9, 8};
constexpr FColor LitColour(99, 230, 245, 255);
constexpr FColor DarkColour(4, 42, 65, 255);
// PawnFlags bits of the look.
constexpr uint32_t PawnFlag_GogglesHeld = 0x1;
constexpr uint32_t PawnFlag_HackingPose = 0x2000000;
constexpr uint32_t LookNeckFlags = 0x210;
constexpr uint32_t LookHeadFlags = 0x240;
constexpr uint32_t HeadTurnFlags = 0x208;
constexpr uint32_t NeckReleaseFlags = 0x300;
constexpr float LookBlend = 0.2f;
constexpr float LookTurnLimit = 3.14f;
// About 30 degrees, at 65536 to the turn.
constexpr int32_t HeadPitchLimit = 5461;
// About pi / 65536: turns an angle straight into half its radians, as a quaternion needs. The
// limit of 5461 gives about 0.262, half of 30 degrees.
constexpr float HalfAngleScale = 0.000047937632f;
constexpr float AimFullPitch = 14000.0f;

// The goggle states: which of the seven sequences each plays and its extra delay.
struct FGoggleState
{
    int32_t Anim;
    float ExtraDelay;
};
// Indexed by state, not by sequence: state 0 plays sequence 3, and state 4 plays sequence 6 and
// waits 0.35 seconds longer.
constexpr FGoggleState GoggleStates[7] = {{3, 0.0f}, {2, 0.0f}, {1, 0.0f}, {0, 0.0f},
                                          {6, 0.35f}, {4, 0.3f}, {5, 0.4f}};

// Returns a reference, so the same lookup serves stamping and reading. Any number other than 0 to
// 2 gives the index finger's time.
float& LightTime(APawn* Pawn, int32_t Light)
{
    switch (Light)
    {
    case 0: return Pawn->PinkyPressedTime;
    case 1: return Pawn->RingPressedTime;
    case 2: return Pawn->MiddlePressedTime;
    default: return Pawn->IndexPressedTime;
    }
}

// States 0 to 3 light the one light of their number; 4 to 6 light groups. Any other state, such as
// NoGoggleState, stamps nothing.
void StampLights(APawn* Pawn, uint8_t State, float Now)
{
    switch (State)
    {
    case 4: LightTime(Pawn, 2) = LightTime(Pawn, 3) = Now; break;
    case 5:
        for (int32_t Light = 0; Light < 4; ++Light)
            LightTime(Pawn, Light) = Now;
        break;
    case 6:
        for (int32_t Light = 1; Light < 4; ++Light)
            LightTime(Pawn, Light) = Now;
        break;
    default:
        if (State < 4)
            LightTime(Pawn, State) = Now;
        break;
    }
}

void StartNextGoggleSequence(FPawnFrameState& S, FAnimChannels* Root, float Now)
{
    // The remainder keeps the state inside the table of seven. The minimum wait is read before its
    // default is filled in, so a negative one still counts as non-zero here.
    S.GoggleState = uint8_t(PickAnimVariant(S.GoggleWaitMin != 0.0f ? 1 : 0, S.GoggleState) % 7);
    const FGoggleState& State = GoggleStates[S.GoggleState];
    const float BlendIn = 0.08f + 0.07f * RandomUnitFloat();
    Root->PlayOnChannel(GoggleChannel, S.GoggleAnims[State.Anim], GogglePlayFlags, BlendIn, 1.0f, 0.0f, FName());
    // Negative bounds mean not set yet and become 0 to 0.5 seconds.
    if (S.GoggleWaitMin < 0.0f)
        S.GoggleWaitMin = 0.0f;
    if (S.GoggleWaitMax < 0.0f)
        S.GoggleWaitMax = 0.5f;
    float Wait = S.GoggleWaitMin + RandomUnitFloat() * (S.GoggleWaitMax - S.GoggleWaitMin);
    // Adds the wait as drawn, before it is stretched to the play length, so the average below
    // reflects the bounds and not the sequences.
    S.GoggleWaitSum += Wait;
    const FAnimChannel* Channel = Root->GetChannel(GoggleChannel);
    const float PlayLength = Channel ? Channel->GetLength() : 0.0f;
    // The next sequence never cuts this one short: a drawn wait of 0.2 with a length of 0.3 and a
    // blend of 0.1 becomes 0.4. Longer waits are capped at 1000 seconds.
    if (PlayLength + BlendIn > Wait)
        Wait = PlayLength + BlendIn;
    else
        Wait = std::min(Wait, 1000.0f);
    ++S.GoggleCycleCount;
    S.GoggleNextTime = Now + Wait + State.ExtraDelay;
    if (S.GoggleCycleCount >= 5)
    {
        // Long waits are followed by a burst of quick blinks, and back.
        const bool bSlow = S.GoggleWaitSum / float(S.GoggleCycleCount) > 0.25f;
        S.GoggleWaitMin = bSlow ? 0.0f : 0.45f;
        S.GoggleWaitMax = bSlow ? 0.05f : 0.5f;
        S.GoggleCycleCount = 0;
        S.GoggleWaitSum = 0.0f;
    }
}

void ShowLights(APawn* Pawn, USkeletalMeshInstance* Instance, float Now)
{
    for (int32_t Light = 0; Light < 4; ++Light)
    {
        // A slot holding another kind of material is skipped, and the remaining lights are still
        // updated.
        auto* Material = Cast<UEmissiveModernMaterial>(Instance->GetMaterial(LightMaterials[Light], Pawn));
        if (!Material)
            continue;
        const float Intensity = GoggleLightIntensity(LightTime(Pawn, Light), Now);
        Material->EmissiveStrength = Intensity;
        Material->EmissiveColour = Intensity != 0.0f ? LitColour : DarkColour;
    }
}

bool IsGoggleSequence(const FPawnFrameState& S, FName Sequence)
{
    // An unnamed sequence would otherwise match an unfilled entry of GoggleAnims and pass for a
    // goggle sequence.
    if (Sequence == FName())
        return false;
    return std::find(std::begin(S.GoggleAnims), std::end(S.GoggleAnims), Sequence) != std::end(S.GoggleAnims);
}

// Without a controller the replicated view is used. For a remote player's or a non-player
// controller the view is copied from it: a spy uses the controller's rotation, another player's
// pawn the player's aim. For any other player controller ViewYaw and ViewPitch are left as they
// stand and only normalised below.
void TakeViewRotation(APawn* Pawn)
{
    AController* Controller = Pawn->Controller;
    if (!Controller)
    {
        Pawn->ViewYaw = Pawn->ReplicatedViewYaw;
        Pawn->ViewPitch = PawnFrameStateOf(Pawn).ReplicatedViewPitch;
    }
    else if (Controller->msNetwork.RemoteRole == ROLE_AutonomousProxy ||
             !Controller->IsA(APlayerController::StaticClass()))
    {
        if (Pawn->bIsSpy)
        {
            Pawn->ViewYaw = Controller->msPosition.Rotation.Yaw;
            Pawn->ViewPitch = Controller->msPosition.Rotation.Pitch;
        }
        else if (auto* Player = Cast<APlayerController>(Controller))
        {
            Pawn->ViewYaw = Player->AimYaw;
            Pawn->ViewPitch = Player->AimPitch;
        }
        else
        {
            Pawn->ViewYaw = Controller->msPosition.Rotation.Yaw;
            Pawn->ViewPitch = Controller->msPosition.Rotation.Pitch;
        }
    }
    FRotator& Look = PawnFrameStateOf(Pawn).LookRotation;
    // The mask brings the yaw into one turn, because NormalizedAngle corrects by a single turn at
    // most: 70000 becomes 4464.
    Look = FRotator(NormalizedAngle(Pawn->ViewPitch), NormalizedAngle(Pawn->ViewYaw & 0xFFFF), 0);
}

// The yaw of a look rotation turned half round when it is a quarter turn
// or more away from the body's yaw.
int32_t FacingYaw(int32_t LookYaw, int32_t BodyYaw)
{
    // With the body at 0, a look yaw of 10000 is returned as it is, while 20000 becomes 52767, the
    // same direction as -12769 and so back in front of the body.
    const int32_t Difference = NormalizedAngle(LookYaw - BodyYaw);
    return std::abs(Difference) >= 16384 ? BodyYaw + Difference + 32767 : LookYaw;
}

FVector BonePoint(USkeletalMeshInstance* Instance, FName Bone)
{
    FVector Point;
    Instance->BoneLocation(Instance->BoneIndexByName(Bone), Point, true);
    return Point;
}

// The two flags are tested independently. With both set, the view look runs second and sets the
// neck and head again.
void LookWithNeckAndHead(APawn* Pawn, USkeletalMeshInstance* Instance, const FRotator& Look)
{
    const FName Neck(u"Neck"), Head(u"Head");
    if (Pawn->IKType & IK_HeadLook)
    {
        if ((Pawn->PawnFlags & PawnFlag_HackingPose) && Pawn->LookTarget)
        {
            // A point 1000 units straight above the neck keeps it upright while the head does the
            // looking.
            Instance->SetBoneAimPoint(Neck, LookNeckFlags, BonePoint(Instance, Neck) + FVector(0, 0, 1000),
                                      LookBlend, LookTurnLimit);
            const AActor* Target = Pawn->LookTarget;
            FVector Point = Target->msPosition.Location;
            // Aims 30 below the target's top, but no higher than 30 below the pawn's own top. If
            // those heights are 150 and 100, the head looks at 100.
            Point.Z = std::min(Point.Z + Target->msCollision.CollisionHeight - 30.0f,
                               Pawn->msPosition.Location.Z + Pawn->msCollision.CollisionHeight - 30.0f);
            Instance->SetBoneAimPoint(Head, LookHeadFlags, Point, LookBlend, LookTurnLimit);
        }
        else
        {
            // Pitch is limited before it becomes a turn about the Y axis, so a view of 8000 tilts
            // the head only by 5461. The neck is released, since the head alone carries the tilt.
            const float Pitch = float(std::clamp(Look.Pitch, -HeadPitchLimit, HeadPitchLimit));
            const float Half = Pitch * HalfAngleScale;
            Instance->SetBoneRotationQuat(Head, HeadTurnFlags, FQuat(0.0f, std::sin(Half), 0.0f, std::cos(Half)),
                                          LookBlend, LookTurnLimit);
            Instance->ReleaseBoneController(Neck, NeckReleaseFlags, LookBlend);
        }
    }
    if (Pawn->IKType & IK_ViewLook)
    {
        int32_t BodyYaw = Pawn->msPosition.Rotation.Yaw;
        float Up = 1000.0f;
        // In this state the neck aims downwards and the body's yaw counts as turned half round, so
        // the facing test below compares with the reversed body.
        if (Pawn->PawnState == PawnStates::OnPipeH4PFire)
        {
            Up = -1000.0f;
            BodyYaw += 32767;
        }
        Instance->SetBoneAimPoint(Neck, LookNeckFlags, BonePoint(Instance, Neck) + FVector(0, 0, Up), LookBlend,
                                  LookTurnLimit);
        // Works on a copy, because Look refers to the stored rotation that Aim reads afterwards.
        FRotator Facing = Look;
        if (Pawn->PawnState != PawnStates::WalkHacking && !Pawn->bIsHackingOnPipe)
            Facing.Yaw = FacingYaw(Look.Yaw, BodyYaw);
        const FVector Ahead = UnitCoords.RotatedBy(Facing).XAxis * 200.0f;
        Instance->SetBoneAimPoint(Head, LookHeadFlags, BonePoint(Instance, Head) + Ahead, LookBlend, LookTurnLimit);
    }
}

float SubWeight(const FAnimChannels* Node, int32_t Slot)
{
    const FAnimChannel* Channel = Node ? Node->GetChannel(Slot) : nullptr;
    return Channel ? Channel->Weight : 0.0f;
}

// Also clears the waiting-for-blend-end flag, so the slot counts as playing now.
void ActivateSlot(FAnimChannels* Node, int32_t Slot)
{
    if (FAnimChannel* Channel = Node ? Node->GetChannel(Slot) : nullptr)
        Channel->Flags = (Channel->Flags | ACF_Playing) & ~ACF_ActivateOnBlendEnd;
}

// The remaining blend time is zeroed so that a blend still under way cannot move the weight off
// the value set here.
void HoldWeight(FAnimChannels* Node, int32_t Slot, float Weight)
{
    FAnimChannels::SetChannelWeightNow(Slot, Node, Weight);
    if (FAnimChannel* Channel = Node ? Node->GetChannel(Slot) : nullptr)
        Channel->BlendTimeLeft = 0.0f;
}

// Look refers to the stored look rotation, so the pitch smoothed or normalised here stays there
// after the call.
void Aim(APawn* Pawn, USkeletalMeshInstance* Instance, FRotator& Look)
{
    FPawnFrameState& S = PawnFrameStateOf(Pawn);
    if (Pawn->PawnState == PawnStates::WalkHacking && Pawn->HackedActor)
    {
        FVector From = Pawn->msPosition.Location;
        // Measured from the right hand's height, so the pitch is the one the hand needs to point
        // at the middle of the hacked actor.
        From.Z = BonePoint(Instance, FName(u"R_Hand")).Z;
        const FVector To = AActor::GetBoundsCenter(Pawn->HackedActor) - From;
        // 10430.378 is 65536 / (2 * pi), from radians to angle units.
        const int32_t Target = int32_t(std::atan2(To.Z, std::sqrt(To.X * To.X + To.Y * To.Y)) * 10430.378f);
        const float K = (Pawn->Level ? Pawn->Level->TickDelta : 0.0f) * 50.0f;
        // Covers the share K / (K + 15) of the remaining angle: at a tick of 0.02 seconds K is 1
        // and the step is a sixteenth. The share stays below 1, so long ticks do not overshoot,
        // and a tick of 0 moves nothing.
        const int32_t Pitch = Pawn->AimSmoothedPitch +
                              int32_t(float(NormalizedAngle(Target - Pawn->AimSmoothedPitch)) * K / (K + 15.0f));
        Look.Pitch = Pawn->AimSmoothedPitch = Pitch;
    }
    Look.Pitch = NormalizedAngle(Look.Pitch);
    FAnimChannels* Root = Instance->RootNode;
    // A level look needs no aim pose, so the channel is silenced instead of being held at weight
    // 0.
    if (Look.Pitch == 0)
    {
        FAnimChannels::ClearPlayBits(Root, AimChannel);
        FAnimChannels::SilenceChannel(Root, AimChannel);
        return;
    }
    ActivateSlot(Root, AimChannel);
    // Read here and copied to slots 1 and 2 of the look node below, so the aim poses blend in the
    // same proportions as the base node.
    const float Base1 = SubWeight(Pawn->BaseAnimNode, 1), Base2 = SubWeight(Pawn->BaseAnimNode, 2);
    const float W = AimWeight(Look.Pitch);
    const bool bUp = Look.Pitch > 0;
    // Each array holds three standing sequences followed by three crouched ones.
    const FName* Set = (bUp ? S.AimUpAnims : S.AimDownAnims) + ((Pawn->MoveFlags & MoveFlag_IsCrouched) ? 3 : 0);
    FAnimChannels* LookNode = Pawn->LookAnimNode;
    // Only slot 0 is compared, and a difference replaces all three, so two sets must differ in
    // their first sequence for a change to be noticed. The zero blend time makes the swap
    // immediate.
    if (LookNode && LookNode->ChannelAnimName(0) != Set[0])
        for (int32_t Slot = 0; Slot < 3; ++Slot)
            LookNode->PlayOnChannel(Slot, Set[Slot], AimPlayFlags, 0.0f, 1.0f, 0.0f, FName());
    HoldWeight(Root, AimChannel, W);
    // Pawns that are not spies repeat the weight on nodes 1 to 3: slot 1 for looking up, slot 2
    // for down. The opposite slot is set to 0, so both never show together.
    if (!Pawn->bIsSpy)
        for (int32_t Node = 1; Node < 4; ++Node)
        {
            HoldWeight(Pawn->MercAuxAnimNodes[Node], 1, bUp ? W : 0.0f);
            HoldWeight(Pawn->MercAuxAnimNodes[Node], 2, bUp ? 0.0f : W);
        }
    HoldWeight(LookNode, 1, Base1);
    HoldWeight(LookNode, 2, Base2);
    for (int32_t Slot = 0; Slot < 3; ++Slot)
        ActivateSlot(LookNode, Slot);
}
} // namespace

// A light stamped at 10.0 seconds has 3000 left at 10.1 and nothing after 10.4. A stamp later than
// Now gives the full 4000.
float GoggleLightIntensity(float LitTime, float Now)
{
    if (Now > LitTime + LightGlowSeconds)
        return 0.0f;
    if (LitTime > Now)
        return LightFreshIntensity;
    return LightFadeScale * (LitTime + LightGlowSeconds - Now);
}

// Adds or takes off one turn at most, so 40000 becomes -25536; larger values must be reduced by
// the caller first.
int32_t NormalizedAngle(int32_t Angle)
{
    if (Angle < -32767)
        Angle += 65536;
    else if (Angle > 32767)
        Angle -= 65536;
    return Angle;
}

// The sign is dropped: 7000 and -7000 both give 0.5, and anything beyond 14000 either way gives 1.
float AimWeight(int32_t Pitch)
{
    const float W = Pitch > 0 ? float(Pitch) / AimFullPitch : float(Pitch) / -AimFullPitch;
    return std::min(W, 1.0f);
}

void UpdateGoggleLights(APawn* Pawn)
{
    if (Pawn->bIsSpy != 1)
        return;
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    FAnimChannels* Root = Instance ? Instance->RootNode : nullptr;
    if (!Root)
        return;
    FPawnFrameState& S = PawnFrameStateOf(Pawn);
    const float Now = Pawn->LevelTimeSeconds();
    // Goes on only while channel 19 already holds one of the goggle sequences, so the first must
    // be started elsewhere, and another animation on the channel pauses the cycle.
    if (IsGoggleSequence(S, Root->ChannelAnimName(GoggleChannel)) && !(Pawn->PawnFlags & PawnFlag_GogglesHeld))
    {
        const FAnimChannel* Channel = Root->GetChannel(GoggleChannel);
        const bool bBlending = Channel && Channel->Kind == ACK_Blend;
        if (Now > S.GoggleNextTime && !bBlending)
            StartNextGoggleSequence(S, Root, Now);
        else if (S.GoggleState != NoGoggleState && S.GoggleNextTime >= Now && !bBlending)
            StampLights(Pawn, S.GoggleState, Now);
    }
    AController* Controller = Pawn->Controller;
    // Skipped for a pawn without a controller or with a remote player's, though the sequences and
    // times above still advance.
    if (Controller && Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy)
        ShowLights(Pawn, Instance, Now);
}

// Channel 10 is also where PlayHitReaction plays, so a reaction begun while standing can be faded
// once the pawn moves faster than 15.
void FadeChannel10WhileMoving(APawn* Pawn)
{
    if (Pawn->msPhysics.Velocity.Length() <= 15.0f)
        return;
    FAnimChannels* Root = PawnChannels(Pawn);
    const FAnimChannel* Channel = Root ? Root->GetChannel(MoveFadeChannel) : nullptr;
    if (Channel && Channel->IsPlaying() && Channel->Weight > 0.0f && Channel->GetPosition() > 0.0f &&
        !Root->TestChannelFlag(MoveFadeChannel))
        FAnimChannels::SetChannelBlend(MoveFadeChannel, Root, 0.3f, 0.0f, false);
}

void UpdateLookAndAim(APawn* Pawn)
{
    // Runs before the mesh test, so the view and look rotation stay current even for a pawn
    // without a skeletal instance.
    TakeViewRotation(Pawn);
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    if (!Instance || !Instance->RootNode)
        return;
    FRotator& Look = PawnFrameStateOf(Pawn).LookRotation;
    LookWithNeckAndHead(Pawn, Instance, Look);
    // Comes after the neck and head, which therefore use the view's pitch and not the one Aim may
    // put in its place.
    if (Pawn->IKType & IK_LookAnim)
        Aim(Pawn, Instance, Look);
}
