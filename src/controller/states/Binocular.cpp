// The binocular states of both sides: the view turns with the binocular
// camera's zoom-dependent speed and a smoothed stick, the pitch is held in
// its limits, and the walk goes on at the binoculars' pace. The state is
// entered and left by the binoculars item.

#include "controller/states/Binocular.h"

#include "controller/core/ControllerMath.h"
#include "controller/player/InputMapper.h"
#include "controller/states/StateBodies.h"
#include "core/MemoryStack.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/level/LevelWorld.h"
#include "object/objects/Class.h"
#include "pawn/movement/Walking.h"
#include "controller/player/RemoteCameras.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace Binocular
{
namespace
{
float SwayX = 0.0f;
float SwayY = 0.0f;

// The camera the player looks through, when it is a binocular camera.
UObject* BinocularCamera(APlayerController* P)
{
    UObject* Camera = RemoteCameras::RemoteCameraOf(P);
    if (!Camera)
        return nullptr;
    for (UClass* Class = Camera->GetClass(); Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == FName(u"BinocularRemoteCam"))
            return Camera;
    return nullptr;
}

float FloatOf(UObject* Object, const char16_t* Name)
{
    const float* Value = ScriptMembers::FloatMember(Object, Name);
    return Value ? *Value : 0.0f;
}

// The controller's rotation with Z dropped from its axes: the push of the
// move input, scaled by its magnitude (and 0.001).
FVector MovePush(const APlayerController* P, int32_t Yaw)
{
    const FVector F = FlatForward(Yaw);
    const FVector R = FlatRight(Yaw);
    return Flat((F * P->InputForward + R * P->InputStrafe) * P->InputMagnitude);
}

bool SpyBinocular_BeginState(AController* C, const FStateEventArgs&)
{
    auto* P = static_cast<APlayerController*>(C);
    P->PlayerControllerFlags = (P->PlayerControllerFlags | PCFlag::WalkingReady) & ~PCFlag::ViewKeepsPawnPitch;
    if (P->Pawn)
        P->Pawn->bBinocularOn = 1;
    if (P->msNetwork.RemoteRole != ROLE_AutonomousProxy)
    {
        // The view resumes where the binoculars were last pointed.
        P->ViewRotation.Yaw = P->CameraYaw;
        P->ViewRotation.Pitch = P->CameraPitch;
        if (P->Pawn)
            SendChangeAction(P, 248, true);
    }
    return false;
}

bool SpyBinocular_EndState(AController* C, const FStateEventArgs&)
{
    if (C->Pawn)
        C->Pawn->bBinocularOn = 0;
    SendActorEvent(C, FName(u"ServerSetTargetPlayer"));
    if (DecidesLocally(C) && C->Pawn)
        SendChangeAction(C, 249, true);
    return false;
}

bool MercBinocular_BeginState(AController* C, const FStateEventArgs&)
{
    auto* P = static_cast<APlayerController*>(C);
    if (P->Pawn)
        P->Pawn->bBinocularOn = 1;
    P->PlayerControllerFlags = (P->PlayerControllerFlags | PCFlag::WalkingReady | PCFlag::GestureAllowed) &
                               ~PCFlag::ViewKeepsPawnPitch;
    P->GrabImmuneUntil = LevelTimeOf(P) + 0.15f;
    return false;
}

bool MercBinocular_EndState(AController* C, const FStateEventArgs&)
{
    if (C->Pawn)
        C->Pawn->bBinocularOn = 0;
    SendActorEvent(C, FName(u"ServerSetTargetPlayer"));
    return false;
}

bool SpyBinocular_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    auto* P = static_cast<APlayerController*>(C);
    // No gradual blend of the device's hand placement with the binoculars up.
    if (float* Blend = ScriptMembers::FloatMember(P, u"DeviceAimBlend"))
        *Blend = FloatOf(P, u"DeviceAimBlendTarget");
    TurnView(P, Args.DeltaTime);
    int32_t Pitch = int32_t(uint32_t(P->ViewRotation.Pitch) & 0xFFFFu);
    if (Pitch > 32768)
        Pitch -= 65536;
    P->ViewRotation.Pitch = Pitch;
    P->CameraYaw = P->ViewRotation.Yaw;
    P->CameraPitch = P->ViewRotation.Pitch;
    P->msPosition.Rotation = P->ViewRotation;
    P->DesiredAccel = MovePush(P, P->ViewRotation.Yaw) * 0.001f;
    RaiseStateEvent(P, EStateEvent::PawnMove, Args);
    return false;
}

bool MercBinocular_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    auto* P = static_cast<APlayerController*>(C);
    APawn* Pawn = P->Pawn;
    if (!Pawn)
        return false;
    const float T = Args.DeltaTime;
    TurnView(P, T);
    // Under a low ceiling the upward look eases down towards 2000.
    if (P->ViewRotation.Pitch < 0)
        P->MaxViewPitch = 14000;
    else if (ULevel* Level = Pawn->OwningLevel)
    {
        const FVector Start =
            Pawn->msPosition.Location + FVector(0.0f, 0.0f, Pawn->CollisionCylinder.CollisionHeight - 35.0f);
        FCheckHit Hit;
        FMemoryStackMark Mark(GMemoryStack);
        // A ball of radius 35 just under the top of the head, raised 25,
        // against the level and its static world geometry (a ceiling can be
        // either).
        Level->TraceFirstBlockingHit(Hit, Pawn, Start, Start + FVector(0.0f, 0.0f, 25.0f),
                                     Trace_Level | Trace_WorldGeometry,
                                     FVector(35.0f, 35.0f, 35.0f), GMemoryStack);
        if (Hit.Time < 1.0f)
        {
            const float G = float(std::min(P->ViewRotation.Pitch, P->MaxViewPitch));
            const float Step = 30000.0f * T;
            P->MaxViewPitch = std::fabs(G - 2000.0f) < Step ? 2000 : int32_t(G + (G > 2000.0f ? -Step : Step));
        }
        else
            P->MaxViewPitch = 14000;
    }
    FVector V = MovePush(P, P->msPosition.Rotation.Yaw);
    if (SizeXY(V) < 1.0f)
        V = FVector();
    P->DesiredAccel = V * 0.001f;
    RaiseStateEvent(P, EStateEvent::PawnMove, Args);
    return false;
}

// The binoculars' walk factors belong to the binoculars item; without one
// the walk is not slowed further.
float WalkFactor(AController*, bool)
{
    return 1.0f;
}

// The body turns towards the push (or away from it when walking backwards)
// at 80000 units a second.
void TurnBodyToPush(AController* C, APawn* Pawn, const FVector& P, float T)
{
    if (C->BackwardThreshold == 0.0f)
        C->BackwardThreshold = -C->BackwardAngle;
    const FVector X = FlatForward(C->msPosition.Rotation.Yaw);
    const float Length = SizeXY(P);
    FVector Target = P;
    if (Length * std::sin(C->BackwardThreshold * 0.017453292f) > Dot(P, X))
    {
        Target = P * -1.0f;
        C->BackwardThreshold = C->BackwardAngle;
    }
    else
        C->BackwardThreshold = -C->BackwardAngle;
    const int32_t D = Unsigned16(int64_t(YawOf(Target)) - Pawn->msPosition.Rotation.Yaw);
    const int32_t R = int32_t(80000.0f * T);
    const int32_t Turn = D < 32768 ? std::min(D, R) : std::max(D, 65536 - R);
    SetPawnYaw(Pawn, Pawn->msPosition.Rotation.Yaw + Turn);
}

// Stand up or crouch on request (the spy not while its hands hold a device).
void CrouchToggle(AController* C, APawn* Pawn, bool bCheckHands)
{
    if (!(C->ActionRequests & Request::Crouch))
        return;
    if (bCheckHands && (Pawn->WeaponLoaded == 4 || Pawn->WeaponLoaded == 5))
        return;
    if (IsCrouched(Pawn))
    {
        if (CanStand(Pawn))
            SendChangeAction(C, 1, false);
    }
    else
        SendChangeAction(C, 2, false);
}

bool SpyBinocular_PawnMove(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    const float T = Args.DeltaTime;
    const bool bCrouched = IsCrouched(Pawn);
    KeepBodyWithinAimCone(C, C->msPosition.Rotation.Yaw, 0.0f, 32000.0f, T);
    if (bCrouched)
        C->DesiredAccel = C->DesiredAccel * 0.5f;
    else
        ShapeWalkAccel(Pawn, C->DesiredAccel, false);
    FVector P = C->DesiredAccel * (1000.0f * Pawn->GroundControl * Pawn->AccelScale);
    if (SizeXY(P) < 1.0f)
        P = FVector();
    float Speed = Pawn->GroundSpeed2H * P.Length() * 0.001f * WalkFactor(C, bCrouched) * (bCrouched ? 0.575f : 1.0f);
    Speed = ApplyStartHysteresis(C, Pawn, Speed);
    Pawn->DesiredSpeed = Speed;
    if (Speed == 0.0f)
        P = FVector();
    if (!(P == FVector()))
        TurnBodyToPush(C, Pawn, P, T);
    Pawn->msPhysics.Acceleration = P;
    CalcWalkVelocity(Pawn, Speed > 0.0f ? SafeUnit(P) : FVector(), T, Pawn->DesiredSpeed, 8.0f, 0, false);
    CrouchToggle(C, Pawn, true);
    return false;
}

bool MercBinocular_PawnMove(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    const float T = Args.DeltaTime;
    const bool bCrouched = IsCrouched(Pawn);
    C->ViewRotation.Pitch = std::clamp(C->ViewRotation.Pitch, -14000, std::max(-14000, C->MaxViewPitch));
    KeepBodyWithinAimCone(C, C->ViewRotation.Yaw, C->AimConeAngle, 64000.0f, T);
    ApplyControllerRotation(C);
    ShapeWalkAccel(Pawn, C->DesiredAccel, false);
    FVector P = C->DesiredAccel * (Pawn->GroundControl * Pawn->AccelScale * (bCrouched ? 0.79f : 1.0f));
    float Speed = P.Length() * Pawn->GroundSpeed * WalkFactor(C, bCrouched);
    if (Speed < (bCrouched ? 50.0f : 75.0f))
    {
        Speed = 0.0f;
        P = FVector();
    }
    Pawn->DesiredSpeed = Speed;
    if (!(P == FVector()))
        TurnBodyToPush(C, Pawn, P, T);
    CrouchToggle(C, Pawn, false);
    Pawn->msPhysics.Acceleration = P * 1000.0f;
    CalcWalkVelocity(Pawn, Speed > 0.0f ? SafeUnit(P) : FVector(), T, Pawn->DesiredSpeed, 8.0f, 0, false);
    return false;
}

// A fall leaves through the walking state's falling body.
bool SpyBinocular_MyFalling(AController* C, const FStateEventArgs& Args)
{
    if (FStateBody Body = FindStateBody(FName(u"SpyWalking2H"), EStateEvent::MyFalling, false))
        Body(C, Args);
    return false;
}

bool MercBinocular_MyFalling(AController* C, const FStateEventArgs& Args)
{
    if (FStateBody Body = FindStateBody(FName(u"MercWalking"), EStateEvent::MyFalling, false))
        Body(C, Args);
    return false;
}

const FStateBodyRow Rows[] = {
    {u"SpyBinocular", EStateEvent::BeginState, &SpyBinocular_BeginState, true},
    {u"SpyBinocular", EStateEvent::EndState, &SpyBinocular_EndState, true},
    {u"SpyBinocular", EStateEvent::PlayerTick, &SpyBinocular_PlayerTick, true},
    {u"SpyBinocular", EStateEvent::MyFalling, &SpyBinocular_MyFalling},
    {u"SpyBinocular", EStateEvent::PawnMove, &SpyBinocular_PawnMove},
    {u"MercBinocular", EStateEvent::BeginState, &MercBinocular_BeginState, true},
    {u"MercBinocular", EStateEvent::EndState, &MercBinocular_EndState, true},
    {u"MercBinocular", EStateEvent::PlayerTick, &MercBinocular_PlayerTick, true},
    {u"MercBinocular", EStateEvent::MyFalling, &MercBinocular_MyFalling},
    {u"MercBinocular", EStateEvent::PawnMove, &MercBinocular_PawnMove},
};
} // namespace

FTurnRate TurnRateOf(APlayerController* P)
{
    FTurnRate Rate;
    UObject* Camera = P ? BinocularCamera(P) : nullptr;
    if (!Camera)
        return Rate;
    const float Min = FloatOf(Camera, u"ZoomMin");
    const float Range = FloatOf(Camera, u"ZoomMax") - Min;
    // A camera whose zoom cannot move has a range of zero width: it turns
    // at its rate at the start of the range instead of dividing by zero.
    const float E = Range != 0.0f ? (FloatOf(Camera, u"ZoomCurrent") - Min) / Range : 0.0f;
    Rate.Speed = (1.0f - E) * FloatOf(Camera, u"TurnSpeedAtMin") + E * FloatOf(Camera, u"TurnSpeedAtMax");
    Rate.Damping = FloatOf(Camera, u"TurnDamping");
    return Rate;
}

void TurnView(APlayerController* P, float T)
{
    const FTurnRate Rate = TurnRateOf(P);
    float Sx = 0.0f, Sy = 0.0f;
    if (P->PlayerControllerFlags & PCFlag::MouseLook)
    {
        Sx = P->LookX * P->LookMagnitude * 0.001f;
        Sy = P->LookY * P->LookMagnitude * 0.001f;
    }
    else if (P->LookMagnitude > 200.0f)
    {
        // Quadratic beyond the dead zone, smoothed by a first-order filter
        // whose weight grows with the frame time.
        const float K = (P->LookMagnitude - 200.0f) * 1.25f;
        const float Mx = P->LookX / P->LookMagnitude * K;
        const float My = P->LookY / P->LookMagnitude * K;
        const float W = 50.0f * T;
        const float Sum = W + Rate.Damping;
        Sx = Sum != 0.0f ? (Mx * std::fabs(Mx) * W + SwayX * Rate.Damping) / Sum : 0.0f;
        Sy = Sum != 0.0f ? (My * std::fabs(My) * W + SwayY * Rate.Damping) / Sum : 0.0f;
    }
    SwayX = Sx;
    SwayY = Sy;
    P->ViewRotation.Yaw = int32_t(Sx * Rate.Speed * T + float(P->ViewRotation.Yaw));
    P->ViewRotation.Pitch = int32_t(Sy * Rate.Speed * T + float(P->ViewRotation.Pitch));
}

void GetSway(float& X, float& Y)
{
    X = SwayX;
    Y = SwayY;
}

void ResetSway()
{
    SwayX = SwayY = 0.0f;
}
} // namespace Binocular

const FStateBodyRow* GetBinocularStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Binocular::Rows) / sizeof(Binocular::Rows[0]));
    return Binocular::Rows;
}
