#pragma once
// The pawn, controller and replication-info records as far as the level, its
// tick and the actor natives read and write them. The pawn and controller
// subsystems fill these classes in (their movement, states, input and AI);
// what is here is the part the engine needs: the owner-first tick of pawns,
// the controller's own tick step, the local-player questions and the fields
// the level tick reads.

#include "engine/actor/EffectSlotTable.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/KillCamInfos.h"
#include "engine/actor/PawnTypes.h"
#include "engine/render/FogBlendState.h"

#include <atomic>
#include <cstdint>
#include <vector>

class UPlayer;
class AController;
class FAnimChannel;
class FAnimChannels;
class APlayerReplicationInfo;
class UAIKnowledgeBase;
class AInterestPoint;
struct FAIOrder;

// What a pawn shows the mercenaries' minds of itself (its AI profile): how
// much of a threat it is, and the engagement counter with its limit (an
// enemy stays engaged while the counter is below the limit). A pawn without
// a profile (Present 0) is no threat and never engaged.
struct FPawnAIProfile
{
    uint8_t Present = 0;
    float ThreatValue = 0.0f;
    int32_t EngageCount = 0;
    int32_t EngageLimit = 0;
};

class APawn : public AActor
{
    MG_DECLARE_CLASS(APawn, AActor, u"Pawn")

public:
    APawn() = default;
    ~APawn() override;
    // Lets go of ropes and effect actors, forgets the animation tree's nodes
    // and the grab partners, then tears down as an actor.
    void TearDown() override;
    // Declares the members the script side of Pawn mirrors, for the layout check.
    static void StaticConstructor(UObject* DefaultObject);
    void SerializeContents(FSerializer& Ar) override;
    // Its C++ references to destroyed actors are cleared before they are freed.
    int32_t ClearDestroyedNativeReferences() override;

    // The pawn of a controller with the player flag and a player.
    AActor* IsPlayerPawn() override;
    bool IsControlledByPlayer() override;
    // Waits for the owner, then for the controller.
    int32_t CheckOwnerTicked() override;
    // Whether the pawn's controller is a local player's.
    int32_t ReservedQueryC() override;
    // Not while the pawn is a simulated proxy.
    void ApplyReplicatedLocation(const FVector& NewLocation) override;
    // The pawn work's list (PawnHooks.h); the actor's while none is installed.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;
    // Zone events only for a local player's pawn.
    void SetZone(int32_t Test, int32_t Force) override;
    // The pawn work's tick, physics step, physics change and bump (PawnHooks.h);
    // the actor's own forms while no pawn work is installed.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void PhysicsStep(float DeltaSeconds) override;
    void SetPhysics(uint8_t NewMode, AActor* NewBase, const FVector* NewFloor) override;
    void NotifyBump(AActor* Other) override;
    // The end of a sequence in slot Channel of the node named Node: relayed
    // to the controller and the pawn's own end-of-sequence chain.
    void NotifyAnimEnd(FName Node, int32_t Channel) override;
    // A pawn never stands on another pawn or on a remote camera.
    void SetBase(AActor* NewBase, const FVector& FloorNormal, int32_t Notify) override;
    // The actor's script tick, then the light sample of a local player's pawn.
    void TickScriptAndTimers(float DeltaSeconds) override;

    // Whether this copy of the pawn takes movement decisions: it has a
    // controller that is not a remote player's autonomous proxy.
    bool IsLocallyControlled() const;
    // Trace flags of the pawn's collision checks: 1 for a spy, 4 for others.
    uint32_t PawnTraceFlags() const { return bIsSpy ? 1u : 4u; }
    // The level time in seconds (0 without a level info).
    float LevelTimeSeconds() const;
    // Copies CollisionCylinder into the capsule the level's moves sweep.
    void ApplyCollisionCylinder();

    // -------------------------------------------------------------------
    // What the engine and the net code read (names kept for them). The
    // client action list: ActionCount ids in ActionValues this frame.
    AController* Controller = nullptr;
    APlayerReplicationInfo* PlayerReplicationInfo = nullptr;
    uint32_t ActionCount = 0;     // actions this frame (its low byte is sent)
    int32_t ActionValues[6] = {}; // the action values sent with them
    float ActionFraction = 0.0f;  // 0 to 1
    uint32_t PawnFlags = 0;       // the pawn flag word (PawnTypes.h)
    float SoundFactor = 1.0f;     // volume factor of the sounds it instigates
    float NoiseFactor = 1.0f;     // scales the noise made by what it owns
    uint8_t PawnState = 0;        // the movement state code
    uint8_t PawnSubState = 0;
    int32_t PawnValue = 0;
    // What the moves, blasts and ledge queries read.
    int32_t Health = 0;           // alive while above 0
    APawn* HeldPawn = nullptr;    // the pawn it holds (PawnGrabbed)
    APawn* HoldingPawn = nullptr; // the pawn that holds it (GrabbingPawn)
    // The swept capsule of the level's moves: kept equal to CollisionCylinder.
    FVector CapsuleOffset;        // from Location, in the pawn's frame
    float CapsuleRadius = 0.0f;
    float CapsuleHalfHeight = 0.0f;
    uint8_t CollisionMode = 0; // 1: the capsule sweep uses trace flag 1, else 4 (follows bIsSpy)
    float ProbeHeightOffset = 0.0f;
    // The last relevance answer of the server's replication pass, for one
    // level time and one pair of viewers.
    float RelevanceCacheTime = -1.0f;
    AActor* RelevanceCacheRealViewer = nullptr;
    AActor* RelevanceCacheViewer = nullptr;
    uint8_t bRelevanceCached = 0;

    // -------------------------------------------------------------------
    // Movement state, links and collision.
    uint8_t m_interactionType = 0;
    AActor* LookTarget = nullptr;
    APawn* GrabPartner = nullptr;
    APawn* FollowTarget = nullptr;
    FPostureCylinder CollisionCylinder;
    APawn* StrikeTarget = nullptr;
    AActor* HackedActor = nullptr;
    AActor* Weapon = nullptr;
    FVector AimPoint; // the point the held weapon aims at (a mercenary's combat tick writes it)
    uint8_t FlaB_State = 0;
    uint32_t HandItemFlags = 0;
    uint8_t JAM_state = 0;
    float RingIntervalScale = 1.0f;
    uint32_t IKType = 0;
    float IKBlendTime = 0.0f; // blend time of the last look-control change
    float RootMotionFrame = 0.0f;

    // Hits, floor, steps, slow motion.
    FVector LastHitMomentum;
    FVector FloorLocation;
    FVector RootMotionStartOffset;
    FVector RootMotionExtraMove;
    FVector StepPoint;
    FVector StepDirection;
    FVector StepVector; // Z: the step height
    FVector slopeNormal;
    float StrideScale = 1.0f;
    float SlowMotion = 1.0f;
    float AppliedSlowMotion = 1.0f;
    FTimedEffect TimedEffects[3];
    float SprintSpeed = 0.0f;
    uint8_t WeaponGripMode = 0;
    float WalkableFloorZ = 0.7f;
    float TraversalGrabTime = 0.0f;
    int32_t FloorItem = 0;

    // Movement input, view, side, posture and elements.
    int32_t HyperCrouchYaw = 0;
    FVector DesiredVelocity;
    int32_t ViewYaw = 0;
    int32_t ViewPitch = 0;
    int32_t PhysicsChangeYaw = 0;
    uint8_t bIsSpy = 0;
    FVector RootMotionVelocity;
    uint8_t Posture = 0;
    uint8_t LastPosture = 0;
    uint8_t CurrentVisionMode = 0;
    uint8_t RootMotionMode = 0;
    uint8_t RootMotionStage = 0;
    int32_t RootMotionYawOffset = 0;
    int32_t iCurrentGE = -1;
    int32_t iPreviousGE = -1;
    float FallApexZ = 0.0f;
    uint32_t TimedStateFlags = 0;

    // Network, co-op and traversal bookkeeping.
    int32_t LastGrabElementId = -1;
    int32_t ReleasedElementId = -1;
    float ReleasedElementTime = 0.0f;
    FVector ReleasedElementPoint;
    int32_t TargetElementId = -1;
    FVector FallReferenceLocation;
    uint32_t TraversalFlags = 0;
    uint32_t AnimFlags = 0;
    uint8_t WeaponLoaded = 1;
    float RootMotionTurn = 0.0f;
    FVector RootMotionOffset;
    uint32_t AnimNotifyFlags = 0;
    FVector PreStepLocation;
    float HighJumpHeight = 0.0f;
    float RootMotionStartTime = 0.0f;
    float AnimNaturalSpeeds[3] = {};
    float CurrentSpeedThresholds[2] = {};
    float RunSpeed = 0.0f;
    uint32_t HangFlags = 0;
    AActor* HookActor = nullptr;
    AActor* HookRope = nullptr;
    AActor* ZipLineRope = nullptr;
    // The sparks at the hand while riding a zip line, and their classes for
    // the slow, normal and fast ride.
    AActor* ZipLineEffect = nullptr;
    UClass* ZipLineSparkClasses[3] = {};
    float GroundSpeed = 0.0f;
    float BaseEyeHeight = 0.0f;
    float EyeHeight = 0.0f;
    float CrouchHeight = 0.0f;
    float PreStepZ = 0.0f;
    int32_t CurrentAction = 0;
    int32_t LastRootMotionAction = 0;
    int32_t LastQueuedAction = 0;
    int32_t AuthorityActionCount = 0;
    int32_t AuthorityActions[6] = {};
    float MoveBlendTime = 0.0f;
    uint8_t LastPhysics = 0;
    uint32_t MoveFlags = 0;
    float fTimeConnection = 0.0f;
    float LastPhysicsTime = 0.0f;

    // The physics-change record (the player controller reports it).
    uint8_t PreviousPhysics = 0;
    float PhysicsChangeTime = 0.0f;
    FVector PhysicsChangeLocation;
    uint8_t PostureAtPhysicsChange = 0;
    // The actor the pawn's script recorded with its last change of mode
    // (none after each change until the script records one).
    AActor* PhysicsChangeActor = nullptr;
    float FallPhysicsStartTime = 0.0f;

    // Falling and the timed states.
    float AirSteerFactor = 0.0f;
    float AirSteerSpeed = 0.0f;
    float FallStartTime = 0.0f;
    float StickyShockStartTime = 0.0f;
    float StickyShockDuration = 0.0f;
    float SmokeStartTime = 0.0f;
    float SmokeDuration = 0.0f;
    UObject* SmokeSound = nullptr;
    float SmokeSoundTimer = 0.0f;

    // Poison, medical kit, effects and finger marks.
    uint8_t PoisonAction = 0;
    float PoisonDuration = 0.0f;
    float TorchFlickerTimer = 0.0f;
    float ConnectionTimeNeeded = 0.0f;
    int32_t HealStep = 0;
    int32_t HealPending = 0;
    float HealTimer = 0.0f;
    float HealInterval = 0.0f;
    uint32_t bLifeIsUpgrading = 0;
    float PinkyPressedTime = 0.0f;
    float RingPressedTime = 0.0f;
    float MiddlePressedTime = 0.0f;
    float IndexPressedTime = 0.0f;
    uint32_t FootFlags = 0;
    float FootPlacementTarget = 0.0f; // target weight of the foot placement blend
    int32_t FootControllers[2] = {-1, -1}; // reach records of the left and right leg
    int32_t HandControllers[2] = {-1, -1};

    // Movement animation: the four sets (by EMoveAnimSet, from the class
    // defaults), the names the tree's nodes are made with (by EPawnAnimNode)
    // and the nodes. The nodes belong to the mesh instance they were made
    // for (AnimTreeSerial names it) and go with it.
    FMoveAnimSet MoveAnimSets[4];
    FName AnimNodeNames[PAN_Count];
    FAnimChannels* BaseAnimNode = nullptr;
    FAnimChannels* MercUpperAnimNode = nullptr;
    FAnimChannels* UpperAnimNode = nullptr;
    FAnimChannels* LayerAnimNodes[5] = {};
    FAnimChannels* AuxAnimNodes[6] = {};
    FAnimChannels* LookAnimNode = nullptr;
    FAnimChannels* SpyStandAnimNode = nullptr;
    FAnimChannels* MercAuxAnimNodes[4] = {};
    FAnimChannel* OverlayAnimChannel = nullptr;
    uint32_t AnimTreeSerial = 0;
    uint8_t CameraMode = 0; // the view the pawn's camera shows (the player camera follows it)
    uint8_t CameraModeApplied = 0;   // the requested mode last switched to by a camera
    uint8_t CameraStyle = 1;         // 0: seen through its own eyes; else from the orbit camera
    uint8_t bCameraFollowTarget = 0; // 1: a dead player watching this pawn follows its requested mode

    // Actors bumped during the current physics step that asked for a bump back.
    TArray<AActor*> BumpedActors;

    // The two noise memories of what the pawn made (the controllers' noise propagation).
    float NoiseTimeA = -999.0f, NoiseTimeB = -999.0f;
    FVector NoiseLocationA, NoiseLocationB;
    float NoiseLoudnessA = 0.0f, NoiseLoudnessB = 0.0f;
    // The walking input of the controllers' states.
    float DesiredSpeed = 0.0f;
    float GroundControl = 1.0f;
    float AccelScale = 1.0f;
    float RollSpeed = 500.0f;
    float HyperCrouchSpeed = 100.0f;
    float CrouchStartSpeed = 40.0f, StandStartSpeed = 60.0f;
    float CrouchBackSpeed = 60.0f, StandBackSpeed = 80.0f;
    float GroundSpeed2H = 200.0f;  // the walk with the two-handed device up
    float AimConeAngle2H = 60.0f;  // degrees about the camera yaw the body may face
    // Falls: a drop shorter than this hurts nothing; the landing is a short
    // one below it less 200. Air control fades over its duration from the
    // take-off (the jump or the start of a fall).
    float SafeFallHeight = 448.0f;
    float AirControlStartTime = 0.0f;
    float AirControlDuration = 1.0f;

    // The spy detector some pawns carry: concentric rings (radius, minimum
    // seconds between alerts, beep volume; the ring count is RingRadii's
    // length) and the last pass's answer (LastDetectedRing = the ring count
    // for none). DetectedTime: when a spy was first found inside a ring (0: not
    // being detected).
    TArray<int32_t> RingRadii;
    TArray<float> RingIntervals;
    TArray<float> RingBeepVolumes;
    float fVolumeForBeep = 0.0f;
    UObject* BeepSound = nullptr;
    int32_t LastDetectedRing = 0;
    float LastRingAlertTime = 0.0f;
    AActor* LastDetected = nullptr;
    float DetectedTime = 0.0f;
    // The velocity other machines were told of (no controller here).
    FVector ReplicatedVelocity;
    uint8_t bAdjustingHang = 0; // the hang position is being corrected
    uint8_t bIsStopped = 0;     // standing still on an element
    float stepSize = 0.0f;      // the height of the steps the pawn may be on
    // The play rate of each family of movement animation ("SETANIMRATE").
    FPawnAnimRates AnimRates;
    // The actors linked to the pawn (the pawn classes rebuild the list).
    TArray<AActor*> LinkedActors;

    // -------------------------------------------------------------------
    // Rebuilding the state of a pawn that begins play or becomes relevant
    // again: the values received for it and when (each is used once, within
    // a few seconds of arriving).
    uint8_t SavedPawnState = 0;
    int32_t SavedCurrentGE = -1;
    APawn* SavedGrabbingPawn = nullptr;
    APawn* SavedPawnGrabbed = nullptr;
    AActor* SavedHackedActor = nullptr;
    APawn* SavedPawnCoop = nullptr;
    APawn* SavedStrikeTarget = nullptr;
    float StateRestoreTime = -100.0f;
    float GrabRestoreTime = -100.0f;
    float StrikeRestoreTime = -100.0f;
    float HackRestoreTime = -100.0f;
    float CoopRestoreTime = -100.0f;
    APawn* PawnCoop = nullptr;
    FVector CoopMoveStartLocation;
    int32_t iCoopType = 0; // co-op kind; a partner's 2 picks the other boost sequence
    int32_t NetViewPitch = 0;
    int32_t NetYaw = 0;
    int32_t NetViewYaw = 0;
    int32_t ReplicatedViewYaw = 0;
    int32_t PostNetCounter = 0;
    uint8_t InitWeaponLoaded = 1;
    uint8_t bBinocularOn = 0;      // the binocular pose is up
    uint8_t bIsHackingOnPipe = 0;
    FVector LeftHandIkLocation;    // m_ipLeftHandIkLocation
    FVector RightHandIkLocation;   // m_ipRightHandIkLocation
    // The action codes of interaction points this pawn may start.
    TArray<uint8_t> AllowedInteractionCodes;
    // The pawn this pawn last came down on, and its drop-tech sequence.
    APawn* DropTechVictim = nullptr;
    FName DropTechAnim;
    // The sequence of the mercenary's rail jump (its end starts the hook fall).
    FName MercRailJumpAnim;
    // A teleport goes to every viewer in the frame whose level time is
    // TeleportTime; NetExtraVector travels in the state change record.
    float TeleportTime = -1.0f;
    FVector TeleportLocation;
    FRotator TeleportRotation;
    FVector NetExtraVector;

    // Root motion: the offset and turn spread over the playing sequence and
    // how much of each was applied; where the mesh instance last rebased it.
    FVector RootMotionOffsetDone;
    float RootMotionTurnDone = 0.0f;
    float RootMotionRebaseTime = 0.0f;
    FVector RootMotionRebaseOffset;
    int32_t RootMotionRebaseYaw = 0;

    // Client notifications: the flash-bang values and their saved pair, the
    // effect bits (EffectFlag_*), the torch sound.
    int32_t FlashBangValues[2] = {};
    int32_t SavedFlashBangValues[2] = {};
    uint32_t EffectFlags = 0;
    UObject* TorchSound = nullptr;

    // Hyper-crouch: its base and two crawl sequences and the crawls' natural speeds.
    FName HyperCrouchAnims[3];
    float HyperCrouchWalkSpeed = 0.0f;
    float HyperCrouchRunSpeed = 0.0f;

    // The sequences of the first action range, the resets and the life states.
    FName CrouchDrawAnim, CrouchHolsterAnim, StandDrawAnim, StandHolsterAnim;
    FName JumpAnims[3];      // two running jumps by gait phase, the standing jump
    FName LandAnims[8];      // [0] the plain landing, [4..7] with a weapon
    FName FallAnim, FallWeaponAnim;
    FName LedgeHangAnim, LedgeShimmyAnimB, LedgeShimmyAnimA;
    FName LedgeHangAltAnims[3];
    FName ActionAnims[16];   // root-motion and element moves of actions 29 to 45
    FName IdleBreakAnim;
    FName InteractionAnims[10];
    FName KOAnims[14];
    FName HitAnimsStand[8], HitAnimsStandWeapon[8], HitAnimsCrouch[8], HitAnimsCrouchWeapon[8];
    FName RunStartAnim;      // played on channel 1 when a sequence hands over to a run
    // The base sequence each movement state plays when it is re-entered, by PawnState.
    FName StateBaseAnims[33];
    FName StateUpperAnims[33];
    FName GrabbedAnims[4];   // [0] on channel 0, [1..3] on the grab node's sub-channels
    FName GrabbingAnims[4];
    FName DroneAnim;
    // Traversal sequences whose root motion sizes the traversal probes: the
    // fall catches, the shift moves and the co-operative moves.
    FName FallCatchAnims[7];
    FName ShiftMoveAnims[2];
    FName CoopMoveAnims[7];
    // The hand-over-hand set under a horizontal pipe: the idle (channel 0),
    // the move (the pipe node) and the pipe actions' sequences during which
    // the pawn already counts as moving along the pipe.
    FName AnimPipeHIdle, AnimPipeHMove;
    // The grab pair played for a while after a hit on the pipe, by the
    // hands and by all four limbs, the four-limb shuffle, and the pipe
    // actions' transitions during which the mixing leaves the base channel
    // alone (the first also in the four-limb grip).
    FName AnimPipeHGrabIdle, AnimPipeHGrabMove;
    FName AnimPipeH4PMove, AnimPipeH4PGrabIdle, AnimPipeH4PGrabMove;
    FName PipeHTransitionAnims[9];
    // The aim grids of the two fire poses under a pipe (by the hands and by
    // all four limbs): element 3r + c, row r 0 up, 1 down, 2 level, column c
    // 0 yaw negative, 1 centre, 2 yaw positive.
    FName PipeHFireAimAnims[9], PipeH4PFireAimAnims[9];
    FName Action86Anim, Action76Anim, Action75Anim, Action56AnimB, Action56AnimA, Action55AnimB, Action55AnimA;
    FName Action91Anim, Action92Anim; // onto a ledge at right angles, by side (left, right)
    // The rest of the pipe actions' sequences (variant A mirrored, B plain).
    FName Action57AnimA, Action57AnimB, Action58AnimA, Action58AnimB, Action59AnimA, Action59AnimB;
    FName Action60AnimA, Action60AnimB, Action62AnimA, Action63AnimA, Action64AnimA, Action65AnimA, Action65AnimB;
    FName Action66AnimA, Action66AnimB, Action67AnimA, Action67AnimB;
    FName Action68Anim, Action72Anim, Action73Anim, Action74Anim, Action82Anim, Action88Anim, Action89Anim;
    // The sequences of the zip-line, grab-release, hook-fall and binocular actions.
    FName Action200Anim, Action203Anim, Action204Anim, Action205Anim, Action209Anim;
    FName Action215Anim, Action216Anim, HookFallAnim, BinocularWeaponAnim, BinocularCrouchWeaponAnim;
    // The sequences of actions 250 to 399: the two aim grids (row-major),
    // the grab node's sequences, the element moves and the hand items.
    FName AimGridAnims[9], AimGridAnims2[9];
    FName Action253Anim, Action260Anim, Action261Anim, Action263Anim, Action264Anim;
    FName Action265Anim, Action266Anim, Action270Anim, Action271Anim, Action272Anim, Action320Anim;
    FName Action260NodeAnims[3], Action261NodeAnims[3];
    FName HandItemAnims[11];
    // The cord and rappel states: the climb whose rise is probed, the cord
    // set (moves, blend rows and the two idles [5] and [6]) and the rappel set.
    FName CordClimbAnim;
    FName CordAnims[7];
    FName RappelIdleAnim, RappelMoveAnim, RappelTransitionAnim;
    // A held pawn's release state: 2 while its holder may let it go.
    uint8_t GrabReleaseState = 0;
    // Breakable windows the animated-move probe found in the way; the window
    // notify of the move breaks them.
    AActor* BreakWindows[2] = {};

    // Walking mix, walk-hacking and turn in place. TurnStillSince: when the
    // armed spy last moved (turning waits 0.75 s after it); TurnSide: which
    // way the last turn went; TurnAngle in degrees; TurnRate in angle units
    // per second, smoothed. AimSmoothed*: the aim while hacking.
    float TurnStillSince = 0.0f;
    float TurnSide = 0.0f;
    float TurnSideBias = 0.0f;
    float TurnAngle = 90.0f;
    float TurnBlendTime = 0.2f;
    float TurnMoveSpeed = 0.0f;
    float TurnMoveSpeedCrouched = 0.0f;
    float TurnRate = 0.0f;
    int32_t AimSmoothedYaw = 0;
    int32_t AimSmoothedPitch = 0;
    // The hacking pose (channel 16), the binocular pose (channel 11) and the
    // mercenary's leans (channels 16 and 17; LeanAnims by sign and stance).
    FName HackPoseAnim, HackPoseAnimCrouched;
    FName BinocularAnim, BinocularCrouchAnim;
    float LeanForward = 0.0f;
    float LeanSide = 0.0f;
    FName LeanAnims[8];
    // What a correction of the pawn's place leaves to be smoothed out.
    FVector SmoothingError;

    // The sequences whose end chains the next step (besides those above):
    // the base node's two hand-back sequences, channel 8's idles, gestures
    // and one-shots, the traversal idles and transitions, the reactions,
    // recoveries and the sequences of the later action ranges.
    FName BaseNodeAnimA, BaseNodeAnimB;
    FName Channel8OneShotAnimA, Channel8OneShotAnimB, Channel11OneShotAnim;
    FName OneShotAnims[3];      // actions 21, 22 (channel 0) and 23 (channel 13)
    FName SprintAnim;
    FName IdleAnims[9];
    FName IdleGestureAnims[5];  // [0..3] drawn at random, [4] leads back to the idles
    FName Action381MercAnim, Action382Anim, Action262Anim;
    FName ReactAnims[15];
    FName RecoverAnims[6];
    FName TerminateAnims[6];
    FName RailEscAnims[5];
    FName HookLandAnim;
    FName CoopAnims[14];
    FName ObstacleAnims[4];
    FName Action259Anims[2], Action255Anims[2], Action256Anims[2];
    FName Action51AnimA, Action51AnimB, Action61AnimA, Action61AnimB;
    FName Action62AnimB, Action63AnimB, Action64AnimB;
    FName Action52Anim, Action53Anim, Action69Anim;
    FName Action94AnimCrouched, Action95AnimCrouched, Action94Anim, Action95Anim;
    FName Action96Anim, Action97Anim, Action96AnimAlt, Action97AnimAlt;
    FName Action87Anim, Action78Anim;
    FName AnimPipeVIdle, AnimPipeHFireIdle, AnimPipeH4PFireIdle;
    // The vertical pipe's sets: the loop set (climbing cycle, idle, other
    // hand's idle), the grab set played while a grab is recent, the turning
    // layer by hand side and the take-hold sequence.
    FName AnimPipeVClimb, AnimPipeVIdleOtherHand;
    FName AnimPipeVGrabClimb, AnimPipeVGrabIdle, AnimPipeVGrabIdleOtherHand;
    FName AnimPipeVTurn, AnimPipeVTurnOtherHand, AnimPipeVTakeHold;
    FName AnimPipeH4PToFall, AnimPipeH4PIdle, AnimPipeH4PToPipeH, AnimPipeHToPipeH4P;
    FName AnimPipeH4PFireToFall, AnimPipeH4PToFire, AnimPipeH4PFireToPipeH4P;
    FName FenceIdleAnim;
    FName LadderLoopIdleAnims[2]; // by bLadderHandSide
    FName LadderAnims[25];
    FName ZipLineAnims[6];        // start and loop of normal, slow and fast riding
    FName ZipLineMountAnim;
    FName ZipLineToBarAnims[2];
    UObject* ResetSound = nullptr; // played by the reset of a pawn controlled here
    uint32_t GadgetAnimFlags = 0;  // bit 1: the end of channel 8's idle stops the gestures
    uint8_t bLadderHandSide = 0;
    uint8_t bZipLineSlow = 0;
    // What the ground states' traversal search leaves on the pawn: the pawn
    // it may grab, the element of the traversal or vault it chose (combined
    // indices, -1 none), the vault's height, and the mercenary's rail-jump
    // hint the HUD shows. MoveRequest: a forced move in progress (units per
    // second) that the searches follow.
    APawn* GrabCandidate = nullptr;
    int32_t TraversalElement = -1;
    int32_t VaultElement = -1;
    float VaultHeight = 0.0f;
    FVector RailJumpHint;
    int32_t RailJumpAvailable = 0;
    FVector MoveRequest;

    // -------------------------------------------------------------------
    // Climbing. The ledge grab set (played while the grab is recent), the
    // climbing node's position at the last mix, and the hoist-ready mark.
    FName LedgeGrabHangAnim, LedgeGrabShimmyAnimA, LedgeGrabShimmyAnimB;
    float ShimmyAnimPosition = 0.0f;
    uint8_t bReadyForHoistClimb = 0;
    // Ladder: the rung the pawn climbs to (-1 none), the slide down and its
    // slowing, the height below which a slide heads for the bottom, the
    // direction of the last climbing motion, the climbing cycles (grab set,
    // loop set), the grab set's idles by hand side and the rung sounds.
    int32_t LadderTargetRung = -1;
    uint8_t bSpeedDown = 0;
    uint8_t bSpeedDownDeceleration = 0;
    int32_t LadderSlideLimit = 0;
    uint8_t bLadderGoingUp = 0;
    uint8_t bLadderGoingDown = 0;
    FName LadderGrabClimbAnim, LadderClimbAnim;
    FName LadderGrabIdleAnims[2];
    UObject* LadderRungSoundA = nullptr;
    UObject* LadderRungSoundB = nullptr;
    // Fence: the grab set and the loop set of the eight-direction climb
    // (the loop idle is FenceIdleAnim); climb sequences A to D.
    FName FenceGrabIdleAnim;
    FName FenceGrabClimbAnims[4];
    FName FenceClimbAnims[4];
    // The element the grab turns face.
    int32_t iGrabGE = -1;
    // Traversal transitions: the sequences each transition state plays (the
    // pawn's animation settings; rows numbered by the controller's traversal
    // table, unused slots None), whether the playing transition has reached
    // the point where the pawn may jump off (LeaveAllowed bit 0), the speed
    // factors of the ledge shimmy and the ladder climb, whether the climbing
    // cycle still lets it climb up (bit 1) or down (bit 2), and the hang
    // marker the hanging state clears every tick.
    static constexpr int32_t TraversalAnimRows = 64;
    static constexpr int32_t TraversalAnimsPerRow = 10;
    FName TraversalAnims[TraversalAnimRows][TraversalAnimsPerRow];
    uint8_t LeaveAllowed = 0;
    float LedgeSpeedScale = 1.0f;
    float LadderSpeedScale = 1.0f;
    uint8_t LadderClimbFlags = 0;
    int32_t HangMarker = 0;
    // What the mercenaries' knowledge reads of the pawn: its AI profile and
    // whether it is armed (non-zero: carries a weapon ready to use).
    FPawnAIProfile AIProfile;
    int32_t Armed = 0;
    // What the aim trace of the pawn's player found (the first-person camera
    // writes it; the weapons read it).
    uint32_t AimFlags = 0;  // bit 1: aiming
    uint32_t AimFlags2 = 0; // bit 6: the pawn may not aim; bit 7: the muzzle is obstructed
    FVector AimHitLocation;
    FVector AimHitNormal;
    AActor* AimHitActor = nullptr;
    uint8_t AimHitSurface = 0;
    uint8_t bAimHitSpecialSurface = 0;
    APawn* AimedPawn = nullptr;
    uint8_t bFirstPersonShown = 0;
    // A pawn class switches its own first-person presentation here (the
    // player camera calls them as the view leaves or enters the pawn's eyes).
    virtual void LeaveFirstPersonView() {}
    virtual void EnterFirstPersonView() {}
    virtual void RefreshFirstPersonView() {}
};

// Controller flag bits (AController::ControllerFlags).
inline constexpr uint32_t ControllerFlag_HearSounds = 0x1;
inline constexpr uint32_t ControllerFlag_IsPlayer = 0x4;

// The pawn state at which a controller's progress stops.
inline constexpr uint8_t PawnState_ProgressHeld = 23;

class AController : public AActor
{
    MG_DECLARE_CLASS(AController, AActor, u"Controller")

public:
    AController() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedNativeReferences() override;

    // The controller's own step (mirror of its pawn, progress); 1. It runs no
    // script tick: the subclasses' ticks do.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // Whether a local player drives the controller.
    virtual int32_t IsLocalController() { return 0; }
    // All damage to the pawn goes through its controller. The controller
    // work's damage processing answers through its hooks; while it has none
    // the script's "TakeDamage" event receives the call (damage, instigator,
    // hit location, momentum, kind, zone).
    virtual void TakeDamage(int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation, const FVector& Momentum,
                            uint8_t DamageKind, uint8_t HitZone, uint8_t KillKind = 0, AActor* KillerActor = nullptr);
    // Stops or resumes a computer-driven controller's walking (nothing here).
    virtual void SetHalted(bool) {}
    // A blast (the level names the exploding actor as the source) hurts the
    // pawn through the damage processing above: its strength as the damage,
    // the blast's damage type, the blast kind as the kill's kind and the
    // exploding actor as the killer; the server's log records it like a
    // shot. Other impulses (a simulated explosion's stun names no source)
    // leave the controller's pawn to their callers.
    void ReceiveImpulse(int32_t Strength, AActor* Instigator, const FCheckHit& Hit, const FVector& Momentum,
                        uint8_t DamageType, int32_t Kind, int32_t BlastKind, AActor* Source) override;

    APawn* Pawn = nullptr;
    AController* NextController = nullptr;
    APlayerReplicationInfo* PlayerReplicationInfo = nullptr;
    uint32_t ControllerFlags = 0;
    float ProgressStart = 0.0f; // level time
    float Progress = 0.0f;      // 0 to 1
    float ProgressDuration = 0.0f;
    // Bit 0 ControlledByServer, bit 1 its copy, bit 2 LedgeControlReady (PawnTypes.h).
    uint32_t StateFlags = 0;
    float LeaveHeight = 0.0f;  // reset by every walking step
    float LeaveTime = 0.0f;    // level time the pawn last jumped off an element
    int32_t AimPitch = 0;      // the aim a mercenary's pawn follows
    int32_t AimYaw = 0;
    APawn* LastAttacker = nullptr; // recorded by the damage handling; a set installation clears it
    // The grab from a ledge: the reach and the widest facing of a target.
    float GrabDistance = 0.0f;
    float GrabFacingLimit = 0.0f;
    bool ControlledByServer() const { return (StateFlags & ControllerState_ControlledByServer) != 0; }
    // Bit 1 takes bit 0 as it is now: the copy the network pass reads stays
    // one frame behind the server's say.
    void CopyServerControl()
    {
        StateFlags = (StateFlags & ~ControllerState_ControlledByServerCopy) |
                     ((StateFlags & ControllerState_ControlledByServer) << 1);
    }

    // The state machine (controller/): a state change runs the controller
    // work's form of GotoState (ControllerHooks.h), which keeps the state left.
    int32_t EnterStateAtLabel(FName StateName, FName LabelName, int32_t KeepPrevious) override;

    // -------------------------------------------------------------------
    // The movement state machine's fields (controller/).
    FName PreviousStateName;   // the state left by the last change that did not keep it
    FName NativeStateName;     // the state entered through the native state table (no script state)
    uint8_t IsSpy = 0;         // 1 spy, 0 mercenary
    APawn* TargetPawn = nullptr;
    AActor* StartSpot = nullptr;
    UObject* PawnClass = nullptr;
    uint8_t VisionMode = 0;
    // Input requests (the input mapper or the AI fill them every tick).
    uint32_t ActionRequests = 0;
    uint32_t InputStateFlags = 0;
    uint32_t InteractionFlags = 0;
    int32_t StrafeSide = 0;
    float LookX = 0.0f, LookY = 0.0f, LookMagnitude = 0.0f;
    float InputForward = 0.0f, InputStrafe = 0.0f, InputMagnitude = 0.0f;
    FVector DesiredAccel;
    FRotator ViewRotation;
    FVector ViewDirection;
    // Walking, turning and the walk-to record.
    int32_t HalfTurnStartYaw = 0;
    int32_t MaxViewPitch = 14000;
    float HandsBusySince = 0.0f;
    float SpeedHysteresis = 0.0f;
    float BackwardThreshold = 0.0f;
    float BackwardAngle = 20.0f;
    float AimConeAngle = 45.0f;
    int32_t FallLedgeElement = -1;
    int32_t FallLedgeYaw = 0;
    FVector WalkToDest;
    int32_t WalkToYaw = 0;
    uint8_t WalkToCheckYaw = 0;
    uint8_t WalkToMoveType = 0;
    float WalkToTolerance = 1.0f;
    AActor* WalkToTarget = nullptr;
    float WalkToStartTime = 0.0f;
    // Recoil, rotative attack, sprint.
    int32_t RecoilShotCount = 0, RecoilShotStep = 0, RecoilShotMax = 0, RecoilStepGrowth = 0;
    float LastFireTime = 0.0f;
    float RotativeAttackTime = -999.0f;
    float RotativeAttackDelay = 2.0f;
    float SprintStamina = 1.0f;
    float SprintStartTime = 0.0f;
    float SprintDuration = 4.0f;
    float SprintRecoverTime = 6.0f;
    float SprintSpeed = 600.0f;
    float StaminaSoundLevel = 0.0f;
    float StaminaSoundStep = 0.25f;
    APawn* SprintTarget = nullptr;
    float RollSpeedScale = 1.0f;
    float CrouchRollSpeedScale = 1.0f;
    // What killed the pawn, for the kill cam; bit 0 of ViewFlags: the kill
    // cam shows, bit 1: its highlighting is on.
    FKillCamInfos LastKillCamInfos;
    uint32_t ViewFlags = 0;
    // Where the server last put the pawn, for a resynchronisation.
    FVector SyncLocation;
    FRotator SyncRotation;
    uint8_t SyncPawnState = 0;
    // Climbing: the transition the pawn is carried to on a ledge or fence,
    // the climb requests of the input (ClimbInput_* bits), set once the hang
    // pose is reached; the grab reference of the fall catches (element, -1
    // none, and whether it lay above) and the height the fall may still drop.
    uint8_t TransferKind = 0;
    uint32_t MoveInputFlags = 0;
    // Pipe transfers: nonzero while the player asks to change element (1 or
    // 2), the transfer's side bit (TransferFlag_Left), the default side
    // (bit 0; bit 1: keep it even when clear) and which end of a horizontal
    // pipe a change from a vertical pipe aims at (1 or 2).
    int32_t TransferIntent = 0;
    uint32_t TransferFlags = 0;
    uint8_t SideHint = 0;
    int32_t PipeVTransferSide = 0;
    // The zip-line ride: how the player asks to leave it (0 none, 1 or 2 onto
    // a connected line, 1 on the other side) and the last bar test's answer.
    int32_t ZipLineExitCode = 0;
    uint8_t ZipLineBarCode = 0;
    uint8_t bHangPoseReached = 0;
    int32_t GrabRefElementId = -1;
    uint8_t bGrabRefAbove = 0;
    float PendingDistance = 0.0f;

    // -------------------------------------------------------------------
    // Damage, death and spectating (controller/).
    APawn* LastStriker = nullptr;       // a second melee strike from this pawn is ignored
    std::vector<float> RecentKillTimes; // level times of the recent kills of spies, newest first
    float StrikeDamageSameTeam = 0.0f, StrikeDamageOtherTeam = 0.0f;
    float BumpDamageSameTeam = 0.0f, BumpDamageOtherTeam = 0.0f;
    float StrikeKOTime = 0.0f, BumpKOTime = 0.0f; // knock-out lengths after an opponent's strike / bump
    float KOTime = 0.0f;                          // the knock-out in force, seconds
    float KOStartTime = 0.0f;                     // level time it began
    float DeathTime = 0.0f;                       // level time the Dead state began
    float SpectateStartTime = 0.0f;               // level time spectating began; 0 when not
    // Grabs: the reach and the angles of the grab test, immunity and timers.
    float GrabRange = 0.0f;
    int32_t GrabYawOffset = 0, GrabYawTolerance = 0, GrabFacingTolerance = 0; // rotation units
    float GrabImmuneUntil = 0.0f; // level time
    float GrabHoldTime = 0.0f;
    float StickyShockTime = 0.0f;
    // Takedowns.
    float TakedownReach = 0.0f;
    float TakedownDelay = 0.0f;
    // Drop techs: what a drop tech by this controller's pawn does to an
    // opponent (damage, and the knock-out time it gives the victim's controller).
    int32_t DropTechDamage = 0;
    float DropTechKOTime = 0.0f;
    // The interaction point in use (null when none), the action code it was
    // started with (0 none) and the current step of its sequence.
    AInterestPoint* CurrentInterestPoint = nullptr;
    uint8_t IpActionCode = 0;
    uint8_t IpStep = 0;
};

// Render option bits (APlayerController::RenderOptions).
// Projectors stay off the rope, cloth and soft-body meshes this player views
// (their own projector records; a soft body still takes the frame's list).
inline constexpr uint8_t RenderOption_NoMeshProjectors = 0x02;

class APlayerController : public AController
{
    MG_DECLARE_CLASS(APlayerController, AController, u"PlayerController")

public:
    APlayerController() = default;
    void SerializeContents(FSerializer& Ar) override;
    // The aim-assistance target is let go when it dies.
    int32_t ClearDestroyedNativeReferences() override;

    // 1 when a viewport of this machine drives it.
    int32_t IsLocalController() override;
    // The controller's step, then the player's tick of the controller work.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    UPlayer* Player = nullptr;             // the viewport or connection that drives it
    UObject* PlayerInputHandler = nullptr; // receives "PlayerInput"
    float ClientUpdateInterval = 0.0f;
    float LastServerMoveTime = 0.0f; // level time
    uint8_t bRequestStep = 0;        // asks a paused level for one full tick
    // The server's replay of the player's moves (the pawn tick reads them).
    float ServerMoveTimeStamp = 0.0f;
    float ServerMoveTimeTotal = 0.0f;
    float PendingMoveDuration = 0.0f;
    float PendingMoveElapsed = 0.0f;
    FRotator PendingMoveStartRotation;
    FRotator PendingMoveRotation;
    FVector PendingMoveDesiredVelocity;
    FVector PendingLocationError;
    // The drop target the falling pawn steers to (FindDropTarget).
    uint8_t bDropTargetValid = 0;
    FVector DropTarget;

    // -------------------------------------------------------------------
    // The player controller's own fields (controller/): input, view, tick.
    UObject* PlayerInput = nullptr;
    AActor* ViewTarget = nullptr;
    APawn* ViewTargetPawn = nullptr;
    AActor* GameReplicationInfo = nullptr;
    AActor* MessageManager = nullptr;
    uint32_t PlayerControllerFlags = 0;
    uint32_t InputEventFlags = 0;
    float RollDelay = 0.3f;
    float WalkSpeedScale = 1.0f;
    float MoveInputCopy[3] = {}; // forward, strafe, magnitude
    float MoveAxisForward = 0.0f, MoveAxisStrafe = 0.0f, LookAxisX = 0.0f, LookAxisY = 0.0f;
    float MouseDeltaX = 0.0f, MouseDeltaY = 0.0f;
    float RawAxes[8] = {};
    uint8_t InputBytes[40] = {}; // by EPlayerInputByte (controller/player/InputMapper.h)
    uint8_t PressedA = 0, PressedB = 0;
    // The camera angles the view turns (the player camera's, until it exists).
    int32_t CameraPitch = 0, CameraYaw = 0;
    float CameraPitchRate = 0.0f, CameraYawRate = 0.0f;
    float CameraTurnAccel = 400000.0f;
    float DesiredFOV = 90.0f, DefaultFOV = 90.0f, FieldOfView = 90.0f;
    // A remote camera's controls: the scale of the turn and look-up input,
    // the zoom axis (beyond +-500 it zooms in, resp. out) and the request to
    // leave the camera's view.
    float TurnInputScale = 1.0f;
    float ZoomInput = 0.0f;
    uint8_t bExitRequest = 0;
    // The screen and pad effects running for this player.
    FEffectSlotTable EffectSlots;
    float SpyDefaultFOV = 90.0f, MercDefaultFOV = 90.0f; // each side's default
    uint32_t RoundFlags = 0;          // bit 0: the round is on for this player
    AActor* PlayerCamera = nullptr;   // the camera actor of this player
    // What the renderer reads of the view: the render mode (5 normal), the
    // behind view, the screen flash, the fixed view point and the render
    // options (RenderOption_*).
    int32_t RenderMode = 5;
    uint8_t bBehindView = 0;
    uint8_t RenderOptions = 0;
    uint8_t bFixedVisibility = 0;
    float FlashScale = 1.0f;
    FVector FlashFog;
    FVector FixedLocation;
    FRotator FixedRotation;
    FFogBlendState FogBlend; // the fog fade across zones the viewport's frame keeps
    float MercWalkReadyTime = 0.0f;
    // The look offsets a hacking walk gathers into its view of the device
    // (each within -1000..1000).
    float HackViewYaw = 0.0f, HackViewPitch = 0.0f;
    float SprintTime = 0.0f, SprintStatCounted = 0.0f;
    float RecoveryCueLevel = 0.0f;
    // An actor attached to the view whose zone links the renderer renews
    // each frame unless bUpdateAttachment is set.
    uint8_t bUpdateAttachment = 0;
    AActor* AttachedActor = nullptr;
    // What the pawn tells its player: the trouble-vision strength and the
    // hit-feedback bits (bit 0: a standing mercenary with a weapon was hit).
    int32_t TroubleVision = 0;
    uint8_t HitFeedbackFlags = 0;
    // The light level at the pawn: one of five bones sampled each tick, the
    // largest of a round of five published.
    int32_t VisibilitySampleIndex = 0;
    int32_t VisibilitySampleMax = 0;
    int32_t VisibilityLevel = 0;

    // -------------------------------------------------------------------
    // Aim assistance and the stick's fast-turn ramp (controller/).
    float TurnRampTarget = 0.0f, TurnRampWeight = 0.0f, TurnRampStartTime = 0.0f;
    float TurnRampDelay = 0.0f, TurnRampBase = 0.0f;
    float TurnRampScale = 1.0f;
    float TurnRampBlend = 0.0f;
    float StickTurnSpeed = 0.0f;
    float StickYawRate = 0.0f, StickPitchRate = 0.0f;
    float AimAssistWeight = 0.0f, AimAssistWeightGoal = 0.0f;
    float AimAssistConeDegrees = 0.0f;
    float PitchInputScale = 1.0f;
    int32_t AimAssistError = 1500;
    APawn* AimAssistTarget = nullptr;
    int32_t AdhesionLastYawOffset = 65536, AdhesionLastPitchOffset = 65536;
    // The view shake.
    FVector ShakeLocationOffset;
    FRotator ShakeRotationOffset;
    FVector ShakeDirection;
    int32_t ShakeVector[3] = {}; // pitch, yaw, roll amplitudes
    float ShakeMagnitude = 0.0f, ShakeDecay = 0.0f, ShakeFrequency = 0.0f, ShakeTime = 0.0f;
    // The view the last camera step recorded (GetViewPoint adds the offsets),
    // the copy of the pawn's camera style and the two switches that suspend
    // the radial screen effect.
    FVector LastCameraLocation;
    FRotator LastCameraRotation;
    FVector ViewLocationOffset;
    FRotator ViewRotationOffset;
    uint8_t CameraStyle = 1;
    uint8_t bSuspendRadialA = 0;
    uint8_t bSuspendRadialB = 0;
};

// AI controller flag bits (AAIController::AIFlags).
inline constexpr uint32_t AIFlag_Halted = 0x1;            // locomotion does nothing (set while dead)
inline constexpr uint32_t AIFlag_LocomotionStarted = 0x2; // the first locomotion tick is behind
// The level cheat that lifts the map rules toggles the same bit.
inline constexpr uint32_t AIFlag_NoMapRules = AIFlag_LocomotionStarted;
// AI option bits (AAIController::AIOptions).
inline constexpr uint32_t AIOption_AutoRespawn = 0x1;
inline constexpr uint32_t AIOption_SmokeSeen = 0x4;
inline constexpr uint32_t AIOption_TorchOn = 0x8;
// Path flag bits (AAIController::PathFlags).
inline constexpr int32_t AIPathFlag_DetoursRanOut = 0x1;
inline constexpr int32_t AIPathFlag_PortalUpwards = 0x2;

class AAIController : public AController
{
    MG_DECLARE_CLASS(AAIController, AController, u"AIController")

public:
    AAIController() = default;
    // The reference walk also reaches the knowledge bases: they live as long
    // as their controller (nothing else refers to them).
    void SerializeContents(FSerializer& Ar) override;
    // The last bumped actor and the carried light are let go when they die.
    int32_t ClearDestroyedNativeReferences() override;
    // A pawn that hurts the mercenary is announced to its knowledge first.
    void TakeDamage(int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation, const FVector& Momentum,
                    uint8_t DamageKind, uint8_t HitZone, uint8_t KillKind = 0, AActor* KillerActor = nullptr) override;
    // Halted: the locomotion does nothing (AIFlag_Halted).
    void SetHalted(bool bHalted) override;
    // Ends the interaction the controller holds, if it holds one.
    virtual void AbortInteraction();

    float LastAIUpdateTime = 0.0f; // level time of the last game-thread AI update
    uint32_t bNoAIUpdate = 0;
    uint32_t AIFlags = 0;
    UObject* AIObject = nullptr;       // the AI's own record of the controller
    UObject* RenderAIObject = nullptr; // what the drawing side reads: AIObject as of the last view lists

    // -------------------------------------------------------------------
    // The think cycle and what the AI's knowledge reads of its controller.
    // LastAIUpdateTime above is the level time of the last synchronisation.
    // ThinkState: 0 idle, 1 asked for by the tick, 3 synchronised on the game
    // thread and waiting for the thinking thread, which sets 0 again.
    std::atomic<uint8_t> ThinkState{0};
    uint8_t LedgeEventState = 0; // 0 none, 1 catch begun, 2 handed to the knowledge, 3 ended
    UAIKnowledgeBase* KnowledgeBase = nullptr;       // the working knowledge the thread reasons over
    UAIKnowledgeBase* ShadowKnowledgeBase = nullptr; // the secondary one the debug overlay reads
    FAIOrder* Orders = nullptr;                      // the order record inside KnowledgeBase

    // Walking the published order (the locomotion tick and the bump handling).
    std::vector<FVector> DetourPoints; // local avoidance points before the path, nearest first
    FVector DetourGoal;                // where a timed detour started; zero when none is timed
    float DetourTimer = 0.0f;          // seconds on the detour; above 3 the pawn is stuck
    FVector MoveDirection;             // the direction walked this frame; zero without a next point
    FVector LookVector;                // the direction the AI wants to look along
    FVector PortalPoint;               // middle of the mesh edge the path leaves a ladder by
    int32_t PathFlags = 0;             // AIPathFlag_*
    AActor* LastBumpedActor = nullptr;
    float LastBumpTime = 0.0f; // level time of the last bump by a pawn while walking
    int32_t JumpEdgeTries = 0;
    int32_t EdgeFaceTries = 0;
    // Eye, aim and turning.
    FVector EyeLocation;
    FVector EyeDirection;
    FVector AimOrigin;           // the held weapon's "FX" bone, else the eye
    FRotator AimRotation;        // that bone's rotation, else the eye's
    FRotator ViewRotationOffset; // the head's turn relative to the controller's rotation
    float YawRate = 0.0f;        // turn rates, rotation units a second
    float PitchRate = 0.0f;
    int32_t AimError[3] = {}; // pitch, yaw, roll
    // Ledge and death marks handed to the knowledge once.
    FVector FallMarkLocation;  // where the pawn died or fell off a ledge
    FVector CatchMarkLocation; // where a ledge catch began
    float DeathTime = 0.0f;    // level time the pawn died
    int32_t NavTriangle = -1;
    int32_t NavCellState = 0;
    int32_t RespawnCount = 0;
    float Skill = 0.0f;
    uint32_t AIOptions = 0; // AIOption_*
    float LookAwayTime = 0.0f;
    float CurrentSpeed = 0.0f;
    // Combat timers.
    float ActionTime = 0.0f;
    float ModeChangeTime = 0.0f;
    float EngageTime = 0.0f; // both level time + 5 s at level start
    float ModeChangeTime2 = 0.0f;
    AActor* TorchActor = nullptr; // the light the pawn carries
    float LastShotTime = 0.0f;
    float LastTriggerTime = 0.0f;
    float LastThrowTime = 0.0f;
    float BurstStartTime = 0.0f;
    float ActionStartTime = 0.0f;
    float ReloadTime = 0.0f;
    // Senses, taken from the body at level start.
    int32_t ViewHalfYaw = 0; // the view cone's half-angles, 65536 a turn
    int32_t ViewHalfPitch = 0;
    int32_t SightRange = 0; // the last input of the pawn's sight-distance curve
    float ProximityRange = 0.0f;
    float ProximityBlend = 0.0f;
    float ProximityBias = 0.0f;
};

class APlayerReplicationInfo : public AInfo
{
    MG_DECLARE_CLASS(APlayerReplicationInfo, AInfo, u"PlayerReplicationInfo")

public:
    APlayerReplicationInfo() = default;
    // After the actor's own tick, the authority ends an expired mark and
    // carries out a delayed mute of the former target.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // The actor's steps; then, on a client, the local player's ping loses
    // the connection's latency and a new player name is announced to
    // script ("ClientNameChange").
    void ApplyReplicatedState(FReplicatedState& Saved) override;

    int32_t TeamIndex = -1;    // the index of the player's team; -1 without one
    FString KnownPlayerName;   // a client's last announced PlayerName
    int32_t CorrectedPing = 0; // the local player's Ping after its last correction
    // The pawn mirror the controller refreshes at most five times a second.
    FVector PawnLocation;
    int32_t PawnZoneValue = 0;
    int32_t PawnValue = 0;
    uint8_t PawnStateA = 0;
    uint8_t PawnStateB = 0;
    int32_t PawnMirrorStamp = 0; // fifths of a second
    // How many mercenaries have spotted this player's pawn (each counts once
    // per sighting it confirms).
    int32_t SpottedCount = 0;
    // The player's voice chat id, handed out by the server's voice relay and
    // replicated ("VoiceId"; 0: no voice chat); each client matches the voice
    // it hears to the player by it.
    int32_t VoiceId = 0;
    // PlayerVoice_Talking ("bIsTalking"): this machine hears the player's
    // voice now, or, for the local player, sends it. Each machine sets it
    // from its own voice chat.
    uint32_t VoiceFlags = 0;
};
inline constexpr uint32_t PlayerVoice_Talking = 0x1;
