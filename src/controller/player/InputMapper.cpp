/*
 * Turns raw input bytes, stick axes and mouse movement into the look and move values, request bits
 * and state flags of a player controller. UpdatePlayerInput works in a fixed order: axes, then
 * buttons, then the rules of the pawn's physics mode, then the masks that take requests away
 * again, and last the queued state changes. UpdateViewRotation turns the look values left by that
 * pass into camera angles. Press edges, stick ranges and two times live in GMemory, which outlasts
 * a tick.
 */
#include "controller/player/InputMapper.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/player/InputBytes.h"
#include "controller/player/RemoteCameras.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "game/camera/KillCam.h"
#include "game/camera/RemoteCam.h"
#include "game/gadgets/TorchLight.h"
#include "game/weapons/InventoryManager.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace ControllerMath;

namespace
{
// Buttons whose press edges the mapper watches, each with one remembered value.
enum EEdge : int32_t
{
    Edge_SpyToggleView,
    Edge_ToggleView,
    Edge_EdgeA,
    Edge_EdgeB,
    Edge_Jump,
    Edge_Count
};

// One set for the whole process and not one per controller, so it follows whichever player is
// passed to the mapper.
struct FInputMemory
{
    // Holds -1 for not sampled yet, 0 for up and 1 for down, so the type must be signed.
    int16_t Previous[Edge_Count];
    float Range[4];          // calibration of move forward, strafe, look X, look Y
    float CrouchRollStart;   // the running spy's first crouch tick, or -1
    float LastFastTime;      // the last tick the walking pawn moved fast
};
FInputMemory GMemory;

struct FMemoryInit
{
    // Static storage starts as zeros, which would not do: a range of 0 makes StickResponse divide
    // 0 by 0 for a centred stick, and a previous value of 0 turns a button already held at its
    // first sampling into a press.
    FMemoryInit() { ResetInputMemory(); }
} GMemoryInit;

// The press edge of a button: its first use takes its value as the previous one.
bool PressEdge(EEdge Edge, uint8_t Value)
{
    // The samples 1, 1, 0, 1 give false, false, false, true. The call rewrites the memory, so a
    // button may be sampled only once a tick; a second call would see no edge.
    const int16_t Before = GMemory.Previous[Edge] < 0 ? int16_t(Value != 0) : GMemory.Previous[Edge];
    GMemory.Previous[Edge] = int16_t(Value != 0);
    return Value != 0 && Before == 0;
}

// The stick response of a pair: dead zone below 200 of 1000, saturation at 1000.
void StickResponse(float X, float Y, int32_t RangeX, int32_t RangeY, float& OutX, float& OutY, float& OutMag)
{
    // The ranges only grow, up to the largest deflection seen. From the starting range of 500 a
    // lone reading of 250 gives a magnitude of 500; once 800 has been read, the same 250 gives
    // about 312.
    float& Rx = GMemory.Range[RangeX];
    float& Ry = GMemory.Range[RangeY];
    Rx = std::max(Rx, std::fabs(X));
    Ry = std::max(Ry, std::fabs(Y));
    float Xs = X * 1000.0f / Rx, Ys = Y * 1000.0f / Ry;
    float M = std::sqrt(Xs * Xs + Ys * Ys);
    // One factor for both axes keeps the direction: scaled values of 1000 and 1000 measure about
    // 1414 and both come down to about 707. The dead zone also tests the combined length, so a
    // small offset on one axis survives while the other is pushed.
    if (M >= 1000.0f)
    {
        Xs *= 1000.0f / M;
        Ys *= 1000.0f / M;
        M = 1000.0f;
    }
    else if (M < 200.0f)
        Xs = Ys = M = 0.0f;
    OutX = Xs / Rx;
    OutY = Ys / Ry;
    OutMag = M;
}

// Values of a key pair's axes past 1000 (both keys of two pairs) are scaled by 0.707.
void ScaleDiagonal(float& X, float& Y, float& Magnitude)
{
    // One key alone gives exactly 1000 and passes unchanged. Two give components of 1 and a length
    // of about 1414, which become 0.707 and about 1000.
    if (Magnitude <= 1000.0f)
        return;
    X *= 0.707f;
    Y *= 0.707f;
    Magnitude *= 0.707f;
}

// -1000, 0 or +1000 from a pair of keys (both or neither: 0).
float KeyAxis(uint8_t Negative, uint8_t Positive)
{
    if ((Negative != 0) == (Positive != 0))
        return 0.0f;
    return Positive ? 1000.0f : -1000.0f;
}

void SetBit(uint32_t& Word, uint32_t Bit, bool bOn)
{
    // Bit may hold several flags, which are then set or cleared together.
    Word = bOn ? (Word | Bit) : (Word & ~Bit);
}

void ClearGameplayRequests(APlayerController* P)
{
    // Bits 8, 13, 14 and 17 upward survive. Bits 13 and 14 have to, as UpdatePlayerInput writes
    // the view toggles there before it finds that there is no pawn.
    P->InputStateFlags &= (1u << 8) | (1u << 13) | (1u << 14) | 0xFFFE0000u;
    P->ActionRequests &= Request::KeptIdle;
    P->InputBytes[PIB_ButtonExtraA] = 0;
    P->PressedA = P->PressedB = 0;
}

// Mode rules: the thresholds of ClassifyMoveDirection and the bits each mode sets.
// The level may name one horizontal pipe (its info's ReferencePipe, an
// element index) on which the controls differ; a level that names none has
// no such pipe.
bool OnReferencePipe(const APawn* Pawn)
{
    ALevelInfo* Info = Pawn ? Pawn->Level : nullptr;
    const int32_t* Pipe = Info ? ScriptMembers::IntMember(Info, u"ReferencePipe") : nullptr;
    // Index 0 is a valid element, so only a negative value means that no pipe is named.
    return Pipe && *Pipe >= 0 && Pawn->iCurrentGE == *Pipe;
}

// Runs after the buttons have become requests, as it takes some of them back. The push thresholds
// are multiplied by WalkSpeedScale because key input is too: at 0.55 the forward key gives 0.55 x
// 550 = 302.5, which still passes 500 x 0.55 = 275. UpdatePlayerInput resets only bits 0, 6 and 12
// of InputStateFlags at its start, so another bit written here for one mode keeps its value after
// a change of mode until something rewrites it.
void ApplyModeRules(APlayerController* P, APawn* Pawn, uint8_t Crouch, uint8_t Jump)
{
    const float S = P->WalkSpeedScale;
    const float F = P->InputForward * P->InputMagnitude;
    const float St = P->InputStrafe * P->InputMagnitude;
    uint32_t& A = P->ActionRequests;
    uint32_t& I = P->InputStateFlags;
    const auto Classify = [&](float T1, float T2, float T3)
    {
        return ClassifyMoveDirection(P, P->InputForward, P->InputStrafe, P->InputMagnitude, T1, T2, T3,
                                     Pawn->msPosition.Rotation);
    };
    const auto FourWay = [&](const FMoveDirections& D)
    {
        SetBit(A, Request::Left, D.Left);
        SetBit(A, Request::Right, D.Right);
        SetBit(A, Request::Forward, D.Forward);
        SetBit(A, Request::Back, D.Back);
    };
    switch (Pawn->msPhysics.Physics)
    {
    case 1:
    {
        FourWay(Classify(0.45f, 0.4f, 0.45f));
        SetBit(A, Request::Up, F > 500.0f * S);
        SetBit(A, Request::Down, F < -500.0f * S);
        if (Pawn->PawnState == 23)
            A &= ~(Request::Use | Request::Secondary | Request::Tertiary | Request::RotativeAttack);
        break;
    }
    case 2:
        SetBit(I, 1u << 8, Crouch != 0);
        if (Pawn->PawnFlags & (1u << 15))
            A &= ~Request::Gesture;
        break;
    case 4:
        P->PlayerControllerFlags &= ~PCFlag::StickReversed;
        A &= ~Request::HalfTurn;
        SetBit(I, 1u << 0, Crouch != 0);
        // UpdatePlayerInput has just refilled the copy for this mode, so it has to be cleared
        // here, after that.
        P->MoveInputCopy[0] = P->MoveInputCopy[1] = P->MoveInputCopy[2] = 0.0f;
        break;
    case 6:
    {
        const FMoveDirections D = Classify(0.7f, 0.7f, 0.8f);
        SetBit(A, Request::ModeCrouchHeld, Crouch != 0);
        SetBit(A, Request::ModeJumpHeld, Jump != 0);
        SetBit(A, Request::Left, D.Left);
        SetBit(A, Request::Right, D.Right);
        // A sideways push wins. With both limits at 0.7 a spy's push at 45 degrees, sine and
        // cosine 0.707, would otherwise ask for a side and for forward at once.
        if (!D.Left && !D.Right)
        {
            SetBit(A, Request::Forward | Request::Up, D.Forward);
            SetBit(A, Request::Back, D.Back);
            SetBit(A, Request::Down, D.Down);
        }
        break;
    }
    case 9:
        SetBit(A, Request::Left, St < -500.0f * S);
        SetBit(A, Request::Right, St > 500.0f * S);
        SetBit(A, Request::Up, F > 400.0f * S);
        SetBit(A, Request::Down, F < -400.0f * S);
        SetBit(I, 1u << 1, Crouch != 0);
        SetBit(I, 1u << 2, F < -700.0f * S);
        // Takes a harder push than the requests above: at a scale of 1 a strafe of 600 asks for
        // Right but leaves StrafeSide at 0, while 750 makes it 2.
        P->StrafeSide = St < -700.0f * S ? 1 : (St > 700.0f * S ? 2 : 0);
        break;
    case 10:
    {
        FourWay(Classify(0.45f, 0.4f, 0.45f));
        SetBit(A, Request::Gesture, P->InputBytes[PIB_ButtonGesture] != 0);
        // The pipe's use button latches into the fire request.
        const bool bPipeUse = P->InputBytes[PIB_PipeUseByte] != 0;
        // While button and latch agree, the Use value taken from the ordinary use button stands.
        // When they differ, both bits take the pipe button's value, which can also clear a Use set
        // by the other button.
        if (bPipeUse != ((A & Request::PipeUseLatch) != 0))
            SetBit(A, Request::Use | Request::PipeUseLatch, bPipeUse);
        // Crouch lets go, jump held changes the grip; on the level's
        // reference pipe crouch changes the grip and nothing lets go.
        if (OnReferencePipe(Pawn))
            SetBit(I, 1u << 3, Crouch != 0);
        else
        {
            SetBit(I, 1u << 1, Crouch != 0);
            SetBit(I, 1u << 3, Jump != 0);
        }
        P->StrafeSide = (A & Request::Left) ? 1 : ((A & Request::Right) ? 2 : 0);
        break;
    }
    case 11:
    {
        const FMoveDirections D = Classify(0.5f, 0.5f, 0.5f);
        SetBit(A, Request::Left, D.Left);
        SetBit(A, Request::Right, D.Right);
        SetBit(A, Request::Up, D.Forward);
        SetBit(A, Request::Down, D.Back);
        SetBit(I, 1u << 4, Crouch != 0);
        break;
    }
    case 12:
    {
        const bool bSpy = P->IsSpy == 1;
        const FMoveDirections D = Classify(0.45f, bSpy ? 0.4f : 0.05f, 0.45f);
        const bool Up = bSpy ? F > 300.0f * S : D.Forward;
        const bool Down = bSpy ? F < -300.0f * S : D.Back;
        SetBit(A, Request::Up, Up);
        SetBit(A, Request::Down, Down);
        // Up and down win; a side is considered only when the push is neither.
        if (!Up && !Down)
        {
            SetBit(A, Request::Left, D.Left);
            SetBit(A, Request::Right, D.Right);
        }
        SetBit(I, 1u << 5, Crouch != 0);
        // Bit 7 asks for the descent without a hard push back. It is cleared once read, so it
        // counts for a single tick in this mode.
        const bool Descend = (F < -700.0f * S) || (I & (1u << 7));
        SetBit(I, 1u << 6, Descend);
        I &= ~(1u << 7);
        break;
    }
    case 13:
    {
        const FMoveDirections D = Classify(0.45f, 0.4f, 0.45f);
        SetBit(A, Request::Left, D.Left);
        SetBit(A, Request::Right, D.Right);
        SetBit(A, Request::Forward, F > 400.0f * S);
        SetBit(A, Request::Back, F < -400.0f * S);
        SetBit(I, 1u << 11, Crouch != 0);
        P->StrafeSide = D.Left ? 1 : (D.Right ? 2 : 0);
        break;
    }
    case 15:
        SetBit(A, Request::Left, St < -500.0f * S);
        SetBit(A, Request::Right, St > 500.0f * S);
        SetBit(A, Request::Up, F > 500.0f * S);
        SetBit(A, Request::Down, F < -500.0f * S);
        SetBit(I, 1u << 9, Crouch != 0);
        SetBit(I, 1u << 10, (P->ActionRequests & Request::Grab) != 0);
        break;
    case 16:
    {
        const FMoveDirections D = Classify(0.45f, 0.4f, 0.45f);
        SetBit(A, Request::ModeCrouchHeld, Crouch != 0);
        FourWay(D);
        SetBit(A, Request::Up, D.Up);
        SetBit(A, Request::Down, D.Down);
        // Here StrafeSide carries the grab key and not a side: 1 while it is held, otherwise 0.
        P->StrafeSide = (P->ActionRequests & Request::Grab) ? 1 : 0;
        break;
    }
    default: break;
    }
}

// While the walking pawn moves fast, the copy of the move input the state
// steers by changes smoothly, and a reversed stick asks for a half turn.
void ShapeWalkingMoveCopy(APlayerController* P, APawn* Pawn)
{
    const float Now = LevelTimeOf(P);
    const FVector V = Pawn->msPhysics.Velocity;
    // The squared length is compared, so fast means a speed above about 22, vertical movement
    // included. Keeping the time lets a slowdown of up to 0.2 seconds still count as fast below.
    if (Dot(V, V) > 500.0f)
        GMemory.LastFastTime = Now;
    float* Copy = P->MoveInputCopy;
    const auto TakeLive = [&]
    {
        Copy[0] = P->InputForward;
        Copy[1] = P->InputStrafe;
        Copy[2] = P->InputMagnitude;
    };
    if ((Pawn->PawnFlags & (1u << 5)) || Now - GMemory.LastFastTime > 0.2f)
    {
        P->PlayerControllerFlags &= ~PCFlag::StickReversed;
        TakeLive();
        return;
    }
    if (P->PlayerControllerFlags & PCFlag::KeyboardMove)
    {
        P->ActionRequests &= ~Request::HalfTurn;
        // The spy's slow scale of 0.55 fails the second test, so slow key movement does not ask
        // for a half turn.
        if (P->InputMagnitude > 300.0f && P->WalkSpeedScale > 0.75f)
        {
            const int32_t MoveYaw = YawOf(FVector(P->InputForward, P->InputStrafe, 0.0f));
            // Compares the pawn's facing with the direction the keys point to as seen by the
            // camera. With pawn and camera both at yaw 0, the back key gives a difference of
            // 32768, half of the 65536 units in a full turn, and asks for a half turn; a sideways
            // key gives 16384 and does not. The limit of 26000 is about 143 degrees.
            const int32_t D = Wrap16(int64_t(Pawn->msPosition.Rotation.Yaw) - P->CameraYaw - MoveYaw);
            if (std::abs(D) > 26000)
                P->ActionRequests |= Request::HalfTurn;
        }
        TakeLive();
        return;
    }
    const FVector Live(P->InputForward * P->InputMagnitude, P->InputStrafe * P->InputMagnitude, 0.0f);
    const FVector Old(Copy[0] * Copy[2], Copy[1] * Copy[2], 0.0f);
    const FVector U = Live - Old;
    const float ULen = SizeXY(U);
    if (ULen <= 100.0f)
    {
        TakeLive();
        return;
    }
    const bool Reversed = Dot(U, SafeUnit(Old)) / ULen < -0.7f;
    SetBit(P->PlayerControllerFlags, PCFlag::StickReversed, Reversed);
    P->ActionRequests &= ~Request::HalfTurn;
    if (!Reversed)
        return;
    if (Dot(U, SafeUnit(Live)) > 0.0f && P->InputMagnitude > 700.0f)
    {
        P->ActionRequests |= Request::HalfTurn;
        P->PlayerControllerFlags &= ~PCFlag::StickReversed;
        Copy[0] = Copy[1] = Copy[2] = 0.0f;
        return;
    }
    // An exponential approach of weight 8 a second.
    const float Dilation = P->Level && P->Level->TimeDilation > 0.0f ? P->Level->TimeDilation : 1.0f;
    const float W = 1.0f - std::exp(-8.0f * 0.016666668f / Dilation);
    const FVector Blend = Old + (Live - Old) * W;
    const float L = SizeXY(Blend);
    if (L <= 0.0f)
    {
        Copy[0] = Copy[1] = Copy[2] = 0.0f;
        return;
    }
    Copy[0] = Blend.X / L;
    Copy[1] = Blend.Y / L;
    Copy[2] = L;
}
} // namespace

void ResetInputMemory()
{
    // The start values mean that nothing has happened yet: buttons not sampled, no crouch wait
    // running, and a fast time far enough back that the 0.2 second window is closed. The range
    // must not start at zero, as StickResponse divides by it.
    std::fill(std::begin(GMemory.Previous), std::end(GMemory.Previous), int16_t(-1));
    std::fill(std::begin(GMemory.Range), std::end(GMemory.Range), 500.0f);
    GMemory.CrouchRollStart = -1.0f;
    GMemory.LastFastTime = -999.0f;
}

// A player's camera angles are kept apart from its actor's rotation, of which only the roll is
// used here. Other controllers look where they face. Controller must not be null.
FRotator GetViewRotation(AController* Controller)
{
    if (auto* Player = Cast<APlayerController>(Controller))
        return FRotator(Player->CameraPitch, Player->CameraYaw, Player->msPosition.Rotation.Roll);
    return Controller->msPosition.Rotation;
}

// T1, T2 and T3 matter only for a controller whose IsSpy is 1; others are judged by the push along
// each axis, whatever the camera and the pawn face, and get no Up or Down. For a spy T1 is a
// cosine and T2 a sine against the pawn's facing: 0.45 accepts pushes within about 63 degrees, and
// 0.4 calls a push sideways from about 24 degrees, so Forward and Left can both be set. No pawn or
// no push leaves the result at its defaults.
FMoveDirections ClassifyMoveDirection(AController* Controller, float Forward, float Strafe, float Magnitude,
                                      float T1, float T2, float T3, const FRotator& PawnRotation)
{
    FMoveDirections D;
    if (!Controller || !Controller->Pawn || Magnitude <= 0.0f)
        return D;
    auto* Player = Cast<APlayerController>(Controller);
    const float S = Player ? Player->WalkSpeedScale : 1.0f;
    const float F = Forward * Magnitude, St = Strafe * Magnitude;
    if (Controller->IsSpy != 1)
    {
        D.Forward = F > 500.0f * S;
        D.Back = F < -500.0f * S;
        D.Right = St > 500.0f * S;
        D.Left = St < -500.0f * S;
        return D;
    }
    // The stick's direction in the world, through the camera's axes.
    const int32_t ViewYaw = GetViewRotation(Controller).Yaw;
    const FVector World = SafeUnit(FlatForward(ViewYaw) * (Forward / S) + FlatRight(ViewYaw) * (Strafe / S));
    const FVector Facing = FlatForward(PawnRotation.Yaw);
    const float Cos = Dot(World, Facing);
    D.Forward = Cos > T1;
    D.Back = Cos < -T1;
    // The sign tells the side. With the camera at yaw 0 and the pawn at yaw 16384, a quarter turn
    // to the camera's right, a forward push gives a Cos of 0 and a Side of 1, so it counts as the
    // pawn's left.
    const float Side = Cross(World, Facing).Z;
    D.Right = Side < -T2;
    D.Left = Side > T2;
    // Up and down on the screen: the stick against the pawn's facing seen from the camera.
    const FVector Screen(Dot(Facing, FlatForward(ViewYaw)), Dot(Facing, FlatRight(ViewYaw)), 0.0f);
    const FVector Stick = SafeUnit(FVector(Forward, Strafe, 0.0f));
    // Equals the cosine above, measured in the camera's axes and held against T3. With limits of
    // 0.7 and 0.8 a push 40 degrees off the facing, cosine 0.77, gives Forward but not Up.
    const float Along = Dot(Stick, SafeUnit(Screen));
    D.Up = Along > T3;
    D.Down = Along < -T3;
    return D;
}

// Leaves the raw axes and the bytes of keys such as jump, crouch and ordinary use alone, so the
// next UpdatePlayerInput builds values from them again. The bytes cleared in the loop stay zero
// until they are next written.
void ClearPlayerInput(APlayerController* P)
{
    P->ActionRequests &= ~(Request::Use | Request::Gesture | Request::Secondary | Request::Tertiary | Request::Jump |
                           Request::RotativeAttack);
    for (EPlayerInputByte Byte : {PIB_ItemUseByte, PIB_GrabDownByte, PIB_FireByte, PIB_AltFireByte, PIB_PipeUseByte,
                                  PIB_ItemButton})
        P->InputBytes[Byte] = 0;
    P->LookX = P->LookY = P->LookMagnitude = 0.0f;
    P->InputForward = P->InputStrafe = P->InputMagnitude = 0.0f;
    P->MoveInputCopy[0] = P->MoveInputCopy[1] = P->MoveInputCopy[2] = 0.0f;
    P->PressedA = P->PressedB = 0;
    P->MoveAxisForward = P->MoveAxisStrafe = P->LookAxisX = P->LookAxisY = 0.0f;
}

// P must not be null, though its pawn may be. Meant for one call a tick, since press edges compare
// with the previous call and the torch moves a step per call.
void UpdatePlayerInput(APlayerController* P, float)
{
    uint8_t* B = P->InputBytes;
    const bool bSpy = P->IsSpy == 1;
    // 1. Start.
    P->InputStateFlags &= ~((1u << 0) | (1u << 6) | (1u << 12));
    // Requests outside Request::Carried last for one tick and have to be asked for again below.
    P->ActionRequests &= Request::Carried;
    P->InteractionFlags &= ~1u;
    P->PlayerControllerFlags &= ~PCFlag::RemoteCamWantsInput;
    P->InputEventFlags &= ~3u;
    P->StrafeSide = 0;
    P->LookX = P->LookY = P->LookMagnitude = 0.0f;
    P->InputForward = P->InputStrafe = P->InputMagnitude = 0.0f;
    P->PressedA = P->PressedB = 0;
    // The spy's view toggle; a player of either side watching the kill
    // camera quits it with the same key.
    const bool bQuitKey = bSpy || Cast<AKillCam>(RemoteCameras::RemoteCameraOf(P)) != nullptr;
    // When the key does not apply, zero is sampled in its place, so the memory reads as released.
    // A key already down when the kill camera appears therefore counts as a press.
    SetBit(P->InputStateFlags, 1u << 13, PressEdge(Edge_SpyToggleView, bQuitKey ? B[PIB_SpyToggleView] : 0));
    const bool Toggle = PressEdge(Edge_ToggleView, B[PIB_ButtonToggleView]);
    SetBit(P->InputStateFlags, 1u << 14, Toggle);
    SetBit(P->ActionRequests, Request::ToggleView, Toggle);
    APawn* Pawn = P->Pawn;
    // Leaves before the jump and A and B edges are sampled, so a key last seen up and pressed
    // meanwhile counts as a press once there is a pawn. Queued movement commands also stay pending
    // until then.
    if (!Pawn)
    {
        ClearGameplayRequests(P);
        P->MoveInputCopy[0] = P->MoveInputCopy[1] = P->MoveInputCopy[2] = 0.0f;
        return;
    }

    // 2. Sticks and mouse.
    P->MoveAxisForward = P->RawAxes[0];
    P->MoveAxisStrafe = P->RawAxes[1];
    P->LookAxisX = -P->RawAxes[2];
    P->LookAxisY = P->RawAxes[3];
    StickResponse(P->LookAxisX, P->LookAxisY, 2, 3, P->LookX, P->LookY, P->LookMagnitude);
    // Mouse movement replaces the stick's look values, and the look keys count only while the
    // mouse is still. The test also keeps the divisions below from meeting a zero length. A
    // movement of 30 and -40 gives a magnitude of 50 and a direction of 0.6 and -0.8; this
    // magnitude has no upper limit.
    if (P->MouseDeltaX != 0.0f || P->MouseDeltaY != 0.0f)
    {
        P->PlayerControllerFlags |= PCFlag::MouseLook;
        const float Mx = P->MouseDeltaX, My = P->MouseDeltaY;
        P->LookMagnitude = std::sqrt(Mx * Mx + My * My);
        P->LookX = Mx / P->LookMagnitude;
        P->LookY = My / P->LookMagnitude;
    }
    else
    {
        P->PlayerControllerFlags &= ~PCFlag::MouseLook;
        if (B[PIB_KeyLookLeft] || B[PIB_KeyLookRight] || B[PIB_KeyLookUp] || B[PIB_KeyLookDown])
        {
            const float Ax = KeyAxis(B[PIB_KeyLookLeft], B[PIB_KeyLookRight]);
            const float Ay = KeyAxis(B[PIB_KeyLookDown], B[PIB_KeyLookUp]);
            P->LookX = Ax / 1000.0f;
            P->LookY = Ay / 1000.0f;
            P->LookMagnitude = std::sqrt(Ax * Ax + Ay * Ay);
            ScaleDiagonal(P->LookX, P->LookY, P->LookMagnitude);
        }
    }
    StickResponse(P->MoveAxisForward, P->MoveAxisStrafe, 0, 1, P->InputForward, P->InputStrafe, P->InputMagnitude);
    // Full push is reached at nine tenths of the range: 900 becomes 1000, and 200, the edge of the
    // dead zone, becomes about 222.
    P->InputMagnitude = std::min(P->InputMagnitude * 1.1111112f, 1000.0f);
    // Held keys override the stick even when they cancel out: forward and back together give a
    // magnitude of 0.
    if (B[PIB_KeyForward] || B[PIB_KeyBack] || B[PIB_KeyLeft] || B[PIB_KeyRight])
    {
        P->PlayerControllerFlags |= PCFlag::KeyboardMove;
        const float Af = KeyAxis(B[PIB_KeyBack], B[PIB_KeyForward]);
        const float As = KeyAxis(B[PIB_KeyLeft], B[PIB_KeyRight]);
        P->InputForward = Af / 1000.0f;
        P->InputStrafe = As / 1000.0f;
        P->InputMagnitude = std::sqrt(Af * Af + As * As);
        ScaleDiagonal(P->InputForward, P->InputStrafe, P->InputMagnitude);
        P->InputForward *= P->WalkSpeedScale;
        P->InputStrafe *= P->WalkSpeedScale;
        P->InputMagnitude *= P->WalkSpeedScale;
    }
    else if (P->InputMagnitude > 0.0f)
        P->PlayerControllerFlags &= ~PCFlag::KeyboardMove;
    P->MoveInputCopy[0] = P->InputForward;
    P->MoveInputCopy[1] = P->InputStrafe;
    P->MoveInputCopy[2] = P->InputMagnitude;

    // 3. The remote camera looked through takes this frame's input (a
    // drone's pilot steers it with the move and look values).
    if (auto* Camera = Cast<ARemoteCam>(RemoteCameras::RemoteCameraOf(P)); Camera && !Camera->IsBeingDeleted())
        Camera->ProcessViewerInput(P);

    // The spy's slow binding and the press edges.
    if (bSpy && SideByte(B, PIB_SpyUp, bSpy))
        P->WalkSpeedScale = 1.0f;
    // With both keys held the slow scale wins, being set last, and it stays after release. The
    // move keys above were already multiplied by the old scale, so a change reaches them on the
    // next tick, while the mode rules use it at once.
    if (bSpy && SideByte(B, PIB_SpyDown, bSpy))
        P->WalkSpeedScale = 0.55f;
    P->PressedA = PressEdge(Edge_EdgeA, SideByte(B, PIB_SpyEdgeA, bSpy)) ? 1 : 0;
    P->PressedB = PressEdge(Edge_EdgeB, SideByte(B, PIB_SpyEdgeB, bSpy)) ? 1 : 0;

    // 5. Grab and running.
    const uint8_t Grab = SideByte(B, PIB_SpyGrab, bSpy);
    SetBit(P->InteractionFlags, 1u, Grab != 0);
    SetBit(P->ActionRequests, Request::Grab | Request::GrabDown | Request::GrabDownLatch, Grab != 0);
    SetBit(P->InputStateFlags, 1u << 12, P->InputMagnitude > 800.0f);
    SetBit(P->ActionRequests, Request::Interact, B[PIB_ButtonInteract] != 0);
    SetBit(P->ActionRequests, Request::Sprint, B[PIB_ButtonExtraA] != 0);
    SetBit(P->ActionRequests, Request::RotativeAttack, B[PIB_ButtonExtraB] != 0);

    // 8. A mercenary's weapon torch that is on: his up key brightens it and
    // his down key dims it, a step each frame the key is held.
    if (!bSpy && !RemoteCameras::RemoteCameraOf(P))
        if (AInventoryManager* Inventory = InventoryManagerOf(P))
            if (auto* Torch = Cast<AWeaponTorchLight>(Inventory->myTorch); Torch && Torch->IsActive())
            {
                if (SideByte(B, PIB_SpyUp, bSpy))
                    Torch->BrightenStep();
                if (SideByte(B, PIB_SpyDown, bSpy))
                    Torch->DimStep();
            }

    // 9. Buttons to requests.
    const uint8_t Jump = SideByte(B, PIB_SpyJump, bSpy);
    // Only the press becomes a request; the held byte goes to ApplyModeRules, where two modes use
    // it for as long as it is down.
    SetBit(P->ActionRequests, Request::Jump, PressEdge(Edge_Jump, Jump));
    const uint8_t Crouch = SideByte(B, PIB_SpyCrouch, bSpy);
    // Has to be read before CrouchHeld takes this tick's byte further down, or the change could
    // not be seen.
    const bool WasHeld = (P->ActionRequests & Request::CrouchHeld) != 0;
    const float Now = LevelTimeOf(P);
    // In these cases crouch is requested at the press. A running spy has to wait, since the same
    // key also rolls: with a RollDelay of 0.3, a press at 10.0 let go at 10.2 asks for a crouch,
    // and one still held past 10.3 asks for a roll.
    if (!bSpy || P->InputMagnitude < 800.0f || (Pawn->PawnFlags & (1u << 5)) ||
        Pawn->msPhysics.Physics == 2)
    {
        if ((Crouch != 0) != WasHeld && Crouch)
            P->ActionRequests |= Request::Crouch;
        P->ActionRequests &= ~Request::Roll;
    }
    else if (Crouch)
    {
        // A running spy holding crouch rolls once the delay has passed.
        if (GMemory.CrouchRollStart < 0.0f)
            GMemory.CrouchRollStart = Now;
        if (Now > GMemory.CrouchRollStart + P->RollDelay)
        {
            P->ActionRequests |= Request::Roll;
            P->ActionRequests &= ~Request::Crouch;
            // Back to -1 so that a key still held begins a new wait and does not roll again on the
            // next tick.
            GMemory.CrouchRollStart = -1.0f;
        }
    }
    else if (WasHeld)
    {
        P->ActionRequests |= Request::Crouch;
        P->ActionRequests &= ~Request::Roll;
        GMemory.CrouchRollStart = -1.0f;
    }
    SetBit(P->ActionRequests, Request::CrouchHeld, Crouch != 0);
    SetBit(P->ActionRequests, Request::Use, B[PIB_ButtonUse] != 0);
    SetBit(P->ActionRequests, Request::Gesture, B[PIB_ButtonGesture] != 0);
    SetBit(P->ActionRequests, Request::Secondary, B[PIB_ButtonSecondary] != 0);
    SetBit(P->ActionRequests, Request::Tertiary, SideByte(B, PIB_SpyTertiary, bSpy) != 0);
    if (Pawn->msPhysics.Physics != 1)
    {
        P->MoveInputCopy[0] = P->InputForward;
        P->MoveInputCopy[1] = P->InputStrafe;
        P->MoveInputCopy[2] = P->InputMagnitude;
    }

    // 11. Mode rules.
    ApplyModeRules(P, Pawn, Crouch, Jump);
    if (Pawn->msPhysics.Physics == 1)
        ShapeWalkingMoveCopy(P, Pawn);

    // 12. Final masks.
    if (bSpy || (Pawn->PawnState != 1 && Pawn->PawnState != 2) || !(P->PlayerControllerFlags & PCFlag::GestureAllowed))
        P->ActionRequests &= ~Request::Gesture;
    // Direction, grab and held bits stay; only these actions are lost. The masks must follow
    // ApplyModeRules, which can set Gesture and Use again in mode 10.
    if (Pawn->Health <= 0)
        P->ActionRequests &= ~(Request::Use | Request::Gesture | Request::Secondary | Request::Tertiary |
                               Request::Crouch | Request::Jump | Request::Roll | Request::Interact);

    // 14. Movement commands.
    const uint32_t Commands = P->InputEventFlags;
    // The three command bits are cleared before anything is sent, so each runs once, and one
    // raised anew during a state change is kept for the next tick. If several are set they run in
    // bit order, and the last state change comes last.
    P->InputEventFlags &= ~(7u << 4);
    if (Commands & (1u << 4))
    {
        SendChangeAction(P, 144, false);
        SendChangeState(P, u"Flying");
    }
    if (Commands & (1u << 5))
    {
        SendChangeAction(P, 297, false);
        if (bSpy)
        {
            Pawn->WeaponLoaded = 1;
            SendChangeState(P, u"SpyWalking");
        }
        else
            SendChangeState(P, u"MercWalking");
    }
    if (Commands & (1u << 6))
    {
        SendChangeAction(P, 164, false);
        SendChangeState(P, u"Flying");
    }
}

int32_t UpdateViewRotation(APlayerController* P, float T, int32_t PitchMin, int32_t PitchMax, int32_t YawMin,
                           int32_t YawMax)
{
    float Magnitude = P->LookMagnitude;
    if (P->PlayerControllerFlags & PCFlag::MouseLook)
        Magnitude *= 1.5f;
    // The turn rates move toward their targets by at most this much a step, so the camera speeds
    // up and slows down gradually. A full stick push has a target of 1000, which at 32 units each
    // makes 32000 units a second, about 176 degrees.
    const float MaxStep = P->CameraTurnAccel * T;
    const auto Approach = [MaxStep](float Rate, float Target)
    { return Rate + std::clamp(Target - Rate, -MaxStep, MaxStep); };
    P->CameraPitchRate = Approach(P->CameraPitchRate, P->LookY * Magnitude);
    P->CameraYawRate = Approach(P->CameraYawRate, P->LookX * Magnitude);

    // Pitch: the camera mode's limits stand at +-14000 until the player camera exists.
    const int32_t Lo = PitchMin ? PitchMin : -14000;
    // A limit of 0 means not given, so a limit exactly at level cannot be asked for.
    const int32_t Hi = PitchMax ? PitchMax : 14000;
    int32_t Pitch = P->CameraPitch + int32_t(P->CameraPitchRate * T * 32.0f);
    const int32_t Signed = Wrap16(Pitch);
    // Beyond a limit the pitch comes back by at most this much, stopping at the limit. With T at
    // 0.02 that is 1000 units: a pitch of -16000 against -14000 goes to -15000, while -14300 lands
    // on -14000.
    const int32_t Back = int32_t(50000.0f * T);
    if (Signed < Lo)
        Pitch = std::min(Lo, Signed + Back);
    else if (Signed > Hi)
        Pitch = std::max(Hi, Signed - Back);
    P->CameraPitch = Pitch;

    int32_t Yaw = P->CameraYaw;
    // Two zeros or a range covering the whole circle mean no yaw limit.
    const bool Free = (YawMin == 0 && YawMax == 0) || (YawMin < -32767 && YawMax > 32767);
    if (Free || !P->Pawn)
        Yaw += int32_t(P->CameraYawRate * T * 32.0f);
    else
    {
        int32_t Reference = P->Pawn->msPosition.Rotation.Yaw;
        // Reversed limits describe an arc around the pawn's back: 8000 and -8000 become -8000 to
        // 8000 around the opposite yaw. The swap also gives std::clamp the ordered bounds it
        // requires.
        if (YawMax < YawMin)
        {
            std::swap(YawMin, YawMax);
            Reference += 32768;
        }
        const int32_t Relative = Wrap16(int64_t(Yaw) + int64_t(P->CameraYawRate * T * 32.0f) - Reference);
        const int32_t Clamped = std::clamp(Relative, YawMin, YawMax);
        const int32_t Was = Wrap16(int64_t(Yaw) - Reference);
        // A yaw that was already outside the arc, for instance after the limits changed, is turned
        // back at a limited speed and does not jump. One that was inside is simply held at the
        // edge.
        if (Was < YawMin || Was > YawMax)
            Yaw = TurnAngleToward(Yaw, Reference + Clamped, 50000.0f * T);
        else
            Yaw = Reference + Clamped;
    }
    P->CameraYaw = Unsigned16(Yaw);
    return P->CameraYaw;
}
