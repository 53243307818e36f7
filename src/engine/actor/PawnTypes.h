#pragma once
// The value types, enumerations and flag bits of the pawn record
// (ControllerRecords.h): what the engine, the net code and the pawn work
// share about a pawn. The pawn's behaviour lives in pawn/.

#include "core/Names.h"
#include "core/math/Vector.h"

#include <cstdint>

// A collision cylinder: its centre's offset from the actor's location, its
// unit axis, its half height and its radius. The pawn's current one is
// APawn::CollisionCylinder; the level info holds one per posture and side.
struct FPostureCylinder
{
    FVector Center;
    FVector Axis{0.0f, 0.0f, 1.0f};
    float CollisionHeight = 0.0f; // half height along the axis
    float CollisionRadius = 0.0f;
};

// A timed slow-down request: a factor and the level time it ends.
struct FTimedEffect
{
    float Factor = 0.0f;
    float EndTime = 0.0f;
};

// Pawn physics modes (the actor's Physics byte for a pawn).
namespace PawnPhysics
{
inline constexpr uint8_t None = 0;
inline constexpr uint8_t Walking = 1;
inline constexpr uint8_t Falling = 2;
inline constexpr uint8_t Rotating = 3;
inline constexpr uint8_t RootMotion = 4;
inline constexpr uint8_t Follow = 5;
inline constexpr uint8_t OnLedge = 6;
inline constexpr uint8_t MovingBrush = 7;
inline constexpr uint8_t Flying = 8;
inline constexpr uint8_t OnPipeV = 9;
inline constexpr uint8_t OnPipeH = 10;
inline constexpr uint8_t OnFence = 11;
inline constexpr uint8_t OnLadder = 12;
inline constexpr uint8_t OnZipLine = 13;
inline constexpr uint8_t HyperCrouching = 14;
inline constexpr uint8_t OnCord = 15;
inline constexpr uint8_t StraffFacingGE = 16;
} // namespace PawnPhysics

// Movement state codes (PawnState), stored by each state's BeginState.
namespace PawnStates
{
inline constexpr uint8_t Walking = 1;
inline constexpr uint8_t InTheAir = 2;
inline constexpr uint8_t HangingOnLedge = 3;
inline constexpr uint8_t RootMotion = 4;
inline constexpr uint8_t OnPipeV = 5;
inline constexpr uint8_t OnPipeH = 6;
inline constexpr uint8_t OnPipeH4P = 7;
inline constexpr uint8_t OnPipeH4PFire = 8;
inline constexpr uint8_t OnPipeHFire = 9;
inline constexpr uint8_t OnFence = 10;
inline constexpr uint8_t OnLadder = 11;
inline constexpr uint8_t Grabbed = 12;
inline constexpr uint8_t Grabbing = 13;
inline constexpr uint8_t WalkingWaitForAnim = 14;
inline constexpr uint8_t OnZipLine = 15;
inline constexpr uint8_t SladF = 16;
inline constexpr uint8_t SladM = 17;
inline constexpr uint8_t HyperCrouched = 18;
inline constexpr uint8_t OnCord = 19;
inline constexpr uint8_t Rappel = 20;
inline constexpr uint8_t KO = 21;
inline constexpr uint8_t FallKO = 22;
inline constexpr uint8_t Dead = 24;
inline constexpr uint8_t Terminate = 25;
inline constexpr uint8_t Terminated = 26;
inline constexpr uint8_t InInteraction = 27;
inline constexpr uint8_t WalkHacking = 28;
inline constexpr uint8_t HookFall = 29;
inline constexpr uint8_t HyperCrouchKO = 30;
inline constexpr uint8_t HookLand = 31;
inline constexpr uint8_t MercDrone = 32;
inline constexpr uint8_t Count = 33;
inline constexpr uint8_t Sprint = 23;
} // namespace PawnStates

// Postures (APawn::Posture).
namespace Postures
{
inline constexpr uint8_t None = 0;
inline constexpr uint8_t Standing = 1;
inline constexpr uint8_t Crouched = 2;
inline constexpr uint8_t PipeHang = 4;
inline constexpr uint8_t PipeFire = 5;
inline constexpr uint8_t Lying = 6;
inline constexpr uint8_t Posture8 = 8;
inline constexpr uint8_t ZipFast = 9;
inline constexpr uint8_t NoShape = 10;
} // namespace Postures

// The level info's posture cylinders, in their stored order.
enum class EPostureCylinder : int32_t
{
    SpyStand = 0,
    SpyCrouch,
    SpyPosture4,
    SpyPosture5,
    Lying,
    Unused,
    MercStand,
    MercCrouch,
    Posture8,
    Posture9,
    Count
};

// The movement animation sets.
enum EMoveAnimSet : int32_t
{
    MAS_Crouch = 0,
    MAS_Stand = 1,
    MAS_CrouchWeapon = 2,
    MAS_StandWeapon = 3,
};

// One movement animation set: the sequence names the pawn's movement tree
// plays while the set is installed, and the walk and run thresholds of its
// walking mix.
struct FMoveAnimSet
{
    // The base node's five sequences (sub-channels 0..4 play [0], [3], [4], [1], [2]).
    FName BaseAnims[5];
    // Sub-channels 0 and 1 of each of the five layer nodes.
    FName LayerAnims[5][2];
    // Mesh channels 2 and 3 of the weapon sets.
    FName WeaponChannelAnims[2];
    // A spy's upper body on mesh channels 2 and 3 (crouched and standing sets).
    FName SpyUpperAnim;
    // Sub-channel 0 of a spy's stand node (standing set).
    FName SpyStandLayerAnim;
    // A mercenary's upper node (crouched and standing sets).
    FName MercUpperAnims[5];
    float SpeedThresholds[2] = {};
};

// The pawn's movement tree nodes, in the order they are made; each is named
// by the entry of APawn::AnimNodeNames of its slot.
enum EPawnAnimNode : int32_t
{
    PAN_Base = 0,
    PAN_MercUpper,
    PAN_Upper,
    PAN_Layer0,
    PAN_Aux0 = PAN_Layer0 + 5,
    PAN_Look = PAN_Aux0 + 6,
    PAN_SpyStand,
    PAN_MercAux0,
    PAN_Overlay = PAN_MercAux0 + 4,
    PAN_Count
};

// PawnFlags bits of the movement work.
inline constexpr uint32_t PawnFlag_ProbablyOnSteps = 0x8;
inline constexpr uint32_t PawnFlag_OnSlope = 0x10;
inline constexpr uint32_t PawnFlag_Rolling = 0x20;
inline constexpr uint32_t PawnFlag_RootMotionStopAtEnd = 0x40;
inline constexpr uint32_t PawnFlag_RootMotionFromAnimRoot = 0x80;
inline constexpr uint32_t PawnFlag_AutoGrabAllowed = 0x200;
inline constexpr uint32_t PawnFlag_StraightDrop = 0x8000;
inline constexpr uint32_t PawnFlag_ResetPending = 0x200000;
inline constexpr uint32_t PawnFlag_AimGridHolds = 0x4000000;

// MoveFlags bits.
inline constexpr uint32_t MoveFlag_ForcePosition = 0x1;
inline constexpr uint32_t MoveFlag_AnimDrivesMove = 0x2;
inline constexpr uint32_t MoveFlag_RootMotionMoveFlag = 0x4;
inline constexpr uint32_t MoveFlag_SkipStepSmoothing = 0x8;
inline constexpr uint32_t MoveFlag_EnterCrouch = 0x10;
inline constexpr uint32_t MoveFlag_IsCrouched = 0x20;
inline constexpr uint32_t MoveFlag_WalkingOrFallingStep = 0x4000;
inline constexpr uint32_t MoveFlag_UpdateEyeHeight = 0x8000;
inline constexpr uint32_t MoveFlag_KeepDesiredVelocity = 0x10000;
inline constexpr uint32_t MoveFlag_MayFallOffEdges = 0x20000;
inline constexpr uint32_t MoveFlag_ActionRunning = 0x200000;
inline constexpr uint32_t MoveFlag_ActionAheadOfPhysics = 0x400000;

// EffectFlags bits.
inline constexpr uint32_t EffectFlag_FlashBangPending = 0x1;
inline constexpr uint32_t EffectFlag_CanPlayTorchSound = 0x2;

// TimedStateFlags bits.
inline constexpr uint32_t TimedState_StickyShocking = 0x1;
inline constexpr uint32_t TimedState_InSmoke = 0x2;

// IKType bits (look and aim control).
inline constexpr uint32_t IK_FootAndAim = 0x1;
inline constexpr uint32_t IK_HeadLook = 0x2;
inline constexpr uint32_t IK_ViewLook = 0x4;
inline constexpr uint32_t IK_LookAnim = 0x8;

// Controller state word bits (AController::StateFlags).
inline constexpr uint32_t ControllerState_ControlledByServer = 0x1;
inline constexpr uint32_t ControllerState_ControlledByServerCopy = 0x2;
inline constexpr uint32_t ControllerState_LedgeControlReady = 0x4;

// Actions are numbered 0 to 399; an id from 400 is only recorded.
inline constexpr int32_t PawnActionCount = 400;
// Each action list holds at most this many ids per frame.
inline constexpr int32_t PawnActionListSize = 6;

// The play rates of the pawn's movement animation families, in the order of
// the keywords of the console line that sets them (pawn/core/AnimRateCommand.h).
struct FPawnAnimRates
{
    float WalkAnimRate = 1.0f;
    float DrawAnimRate = 1.0f;
    float InteractAnimRate = 1.0f;
    float DamageAnimRate = 1.0f;
    float RollAnimRate = 1.0f;
    float LadderAnimRate = 1.0f;
    float FallAnimRate = 1.0f;
    float JumpAnimRate = 1.0f;
    float LandAnimRate = 1.0f;
    float ThrowAnimRate = 1.0f;
    float FenceAnimRate = 1.0f;
    float LedgeAnimRate = 1.0f;
    float PipeAnimRate = 1.0f;
    float ZipLineAnimRate = 1.0f;
    float CrossingAnimRate = 1.0f;
    float ShortLadderAnimRate = 1.0f;
    float HoistAnimRate = 1.0f;
    float RappelAnimRate = 1.0f;
    float RailEscAnimRate = 1.0f;
    float WindowEscAnimRate = 1.0f;
    float LedgeEscAnimRate = 1.0f;
    float GrabAnimRate = 1.0f;
    float DropTechAnimRate = 1.0f;
    float DeathAnimRate = 1.0f;
    float GrabFromLedgeAnimRate = 1.0f;
};
