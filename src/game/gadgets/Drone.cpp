/*
 * Runs the drone from launch to destruction: the launcher's checks, the spawn, steering, signal
 * range, repulsion, detonation and the pilot's release. A button release goes through a script
 * event to the server, which spawns the drone and answers whether it worked. The drone then takes
 * its owner's replication info as CurrentUser, and that field decides which machine flies the
 * body. ControlUpdate steers for the pilot, while TickActor keeps the fuse, the control mode and
 * the unused lifetime. EndDroneControl is the shared way out and may be called repeatedly, because
 * it clears CurrentUser before it releases the pilot.
 */
#include "game/gadgets/Drone.h"

#include "controller/core/StateMachine.h"
#include "controller/player/PlayerFeedback.h"
#include "controller/player/RemoteCameras.h"
#include "core/LogOutput.h"
#include "core/math/Coords.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ModuleReplication.h"
#include "engine/actor/PawnTypes.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "game/camera/PlayerCam.h"
#include "game/gadgets/BlastRecord.h"
#include "game/gadgets/GadgetContext.h"
#include "game/gadgets/TorchLight.h"
#include "game/weapons/InventoryManager.h"
#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "net/Replication.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnEvents.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/PhysicsScene.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(ADroneLauncher)
MG_IMPLEMENT_CLASS(ADrone)
MG_IMPLEMENT_CLASS(ADroneRepulsionBox)

namespace
{
constexpr int32_t DroneSoundSlot = 0;
// The drone starts this far behind the pawn's eyes; the way there must be clear.
constexpr float LaunchBehind = 100.0f;
constexpr uint32_t LaunchTraceFlags = 0x1000;
constexpr int32_t LaunchStatGroup = 1;
// The message the player gets when the level's drone limit is reached.
constexpr int32_t DroneLimitMessage = 13;
// The level info's script members: the live drones, their limit and the
// signal display the pilot's HUD shows (0 off, 1 to 255 the strength).
constexpr const char16_t* LevelDroneCountMember = u"iDroneCount";
constexpr const char16_t* LevelDroneLimitMember = u"iDroneLimit";
constexpr const char16_t* LevelSignalDisplayMember = u"DroneSignalDisplay";
// The game replication info's game type byte; type 3 games fly drones without a range limit.
constexpr const char16_t* ReplicationGameTypeMember = u"GameType";
constexpr uint8_t GameType_NoSignalLimit = 3;
// The pawn's stance byte value that ends the piloting (the pawn was taken).
constexpr uint8_t StanceTaken = 2;
// The actions of a pilot's pawn when the control ends.
constexpr int32_t ActionLeavePilotCrouched = 298;
constexpr int32_t ActionLeavePilot = 297;
// The flight statistics of the local player.
constexpr int32_t Flight180StatGroup = 9;
constexpr int32_t Flight300StatGroup = 10;
constexpr float FlightLongSeconds = 300.0f;
constexpr float FlightMediumSeconds = 180.0f;
// The steering's strain thresholds and the torque's share.
constexpr float StrainForce = 1.0f;
constexpr float StrainTorque = 0.3f;
constexpr float TorqueShare = 0.2f;
constexpr float CancelGraceSeconds = 0.5f;
// On a machine that only watches the drone: the local camera's mode that
// ends the control, and the speed above which the drone strains.
constexpr uint8_t WatcherEndsControlCameraMode = 6;
constexpr float StrainSpeed = 350.0f;
constexpr float TiltPerSpeed = 12.0f;
// The pilot's feeling of a repulsion: its period and its feedback entry.
constexpr float RepelFeedbackPeriod = 0.2f;
// The pilot's pad shakes with this effect while the drone is repelled.
constexpr int32_t RepelFeedbackEffect = 13;
constexpr uint8_t RepelFeedbackStrength = 100;

// Returns a pointer into the live level info, so a write through it changes the level's own value.
// It is null without a level, an info actor or such a member, and callers have to test for that.
int32_t* LevelWord(const AActor* Actor, const char16_t* Member)
{
    UObject* Info = Actor->OwningLevel ? Actor->OwningLevel->GetLevelInfoActor() : nullptr;
    return Info ? ScriptMembers::IntMember(Info, Member) : nullptr;
}

FBodyPhysicsObject* DroneBodyOf(AActor* Drone)
{
    FPhysicsObject* Object = Drone ? FPhysicsScene::GetPhysicsObject(Drone) : nullptr;
    return Object ? Object->AsBody() : nullptr;
}

// Compares the squared length, so the limit is a length of 0.0001.
bool NearlyZero(const FVector& V)
{
    return V.SizeSquared() < 1e-8f;
}

void execServerUseDroneLauncher(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    // The static_cast is unchecked, here and in the other thunks below: each relies on its row in
    // the table naming the class it casts to.
    static_cast<ADroneLauncher*>(Object)->ServerUseDroneLauncher(Cast<AController>(Params.Get<UObject*>()));
}

void execServerAnswerDroneLaunched(UObject* Object, void* Block, void*, uint32_t* Bits)
{
    FNativeParams Params(Block, Bits);
    static_cast<ADroneLauncher*>(Object)->ServerAnswerDroneLaunched(Params.GetBool());
}

void execServerInitExplosion(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<ADrone*>(Object)->ServerInitExplosion();
}

void execDronePostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<ADrone*>(Object)->DronePostNetBeginPlay();
}

void execDroneDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<ADrone*>(Object)->DroneDestroyed();
}

// The demo drone's body: one box, the same for every drone.
const FPhysicsShapeSet& DemoDroneShape()
{
    // The lambda fills the set once, on the first call. AddToCollisionHash stores the address of
    // this object in each drone that needs it, so it must outlive them all and must not be changed
    // for a single drone.
    static const FPhysicsShapeSet Shape = []
    {
        FPhysicsShapeSet Set;
        FPhysicsBox Box;
        Box.Extent = FVector(DroneDemoHalfSize, DroneDemoHalfSize, DroneDemoHalfSize);
        Box.Rotation = FQuat(0, 0, 0, 1);
        Set.Boxes.AddItem(Box);
        return Set;
    }();
    return Shape;
}

// A controller that is the server's copy of a remote player's: its own
// machine starts and ends its views and states.
bool IsServersCopyOfRemotePlayer(const AController* Controller)
{
    return Controller->msNetwork.RemoteRole == ROLE_AutonomousProxy;
}

const FNativeFunctionRow Rows[] = {
    {2229, &execDronePostNetBeginPlay, u"ADrone", u"execPostNetBeginPlay"},
    {2239, &execServerInitExplosion, u"ADrone", u"execserverInitExplosion"},
    {3046, &execDroneDestroyed, u"ADrone", u"execDestroyed"},
    {2230, &execServerUseDroneLauncher, u"ADroneLauncher", u"execserverUseDroneLauncher"},
    {2940, &execServerAnswerDroneLaunched, u"ADroneLauncher", u"execserverAnswerDroneLaunched"},
};
} // namespace


void ApplyDroneForce(AActor* Drone, const FVector& WorldForce, int32_t Kind)
{
    // The body is looked up only for a force worth applying. The last argument is false because
    // the force is given in world axes, while ApplyDroneYaw passes true for the drone's own.
    if (FBodyPhysicsObject* Body = !NearlyZero(WorldForce) ? DroneBodyOf(Drone) : nullptr)
        Body->AddForceInMode(WorldForce, Kind, false);
}

void ApplyDroneYaw(AActor* Drone, float Torque)
{
    // Turning about the drone's own up axis keeps a tilted drone's yaw its own.
    if (FBodyPhysicsObject* Body = std::fabs(Torque) >= DroneNearlyZeroTorque ? DroneBodyOf(Drone) : nullptr)
        Body->AddTorque(FVector(0.0f, 0.0f, Torque), DroneSteerForceKind, true);
}

void SetDroneControlMode(AActor* Drone, int32_t Mode)
{
    if (FBodyPhysicsObject* Body = DroneBodyOf(Drone))
        Body->SetKinematicMode(Mode);
}

// A null actor counts as being in no state, so callers may pass a missing pawn or controller
// without a test of their own.
bool IsActorInState(AActor* Actor, const char16_t* State)
{
    if (!Actor)
        return false;
    const FName Name(State, FNAME_Add);
    // A controller runs its states natively unless its script has them.
    if (auto* Controller = Cast<AController>(Actor))
        return ControllerStateName(Controller) == Name;
    return Actor->IsInStateNamed(Name);
}

// ---------------------------------------------------------------------------
// The launcher.

void ADroneLauncher::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    DeclareClassReference(Class, u"DroneClass", NativeMemberOffset(Defaults, &ADroneLauncher::DroneClass));
    DeclareGadgetReference(Defaults, u"FailSound", &ADroneLauncher::FailSound, UObject::StaticClass());
    auto* Launcher = static_cast<ADroneLauncher*>(Defaults);
    // The drone class is filled in only when none is set yet, whereas the charge limit and the
    // button mask below are overwritten regardless.
    if (!Launcher->DroneClass)
        Launcher->DroneClass = ADrone::StaticClass();
    Launcher->MaxCharge = DroneDemoCharges;
    Launcher->ButtonMask = DroneDemoButtonMask;
}

bool ADroneLauncher::AcceptsInput()
{
    APawn* Pawn = OwnerPawnOf(this);
    AController* Controller = ControllerOf(this);
    if (IsItemBinocularInUse(this) || IsActorInState(Pawn, u"PawnKO") ||
        IsActorInState(Controller, u"MercTerminateSpy"))
        return false;
    // A pawn whose class has no such member gives a null pointer and counts as not knocked.
    const uint8_t* Knocked = ByteMemberOf(Pawn, u"bKnocked");
    return !(Knocked && *Knocked);
}

int32_t ADroneLauncher::OnButtonsReleased(uint8_t)
{
    AController* Controller = ControllerOf(this);
    APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    if (Charge > 0 && Pawn && Pawn->Posture != StanceTaken && IsActorInState(Controller, u"MercWalking"))
    {
        // The state changes before the server has agreed. If the launch is refused,
        // ServerAnswerDroneLaunched takes the player back to walking. DronePostNetBeginPlay
        // accepts a pilot in either of the two states, so the drone may arrive on either side of
        // this change.
        SendChangeState(Controller, u"DronePilot");
        FScriptEventCall(this, FName(u"serverUseDroneLauncher", FNAME_Add)).Add(FScriptEventValue(Controller)).Call();
    }
    else
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Drone: launch refused by the launcher (charge %d, walking %d)", Charge,
                                   IsActorInState(Controller, u"MercWalking") ? 1 : 0);
        PlayGadgetSound(this, DroneSoundSlot, FailSound);
    }
    return 0;
}

ADrone* ADroneLauncher::ServerUseDroneLauncher(AController* Controller)
{
    ADrone* Drone = Launch(Controller);
    // The answer is sent for a failure as well; without it a refused player would stay in the
    // pilot state he entered when he released the button.
    FScriptEventCall(this, FName(u"serverAnswerDroneLaunched", FNAME_Add)).AddBool(Drone != nullptr).Call();
    return Drone;
}

void ADroneLauncher::ServerAnswerDroneLaunched(bool bLaunched)
{
    AController* Controller = ControllerOf(this);
    // Undoes the early state change, but only while the controller is still piloting, so a player
    // who has meanwhile gone into another state is not forced to walk. The server's copy of a
    // remote player is left to that player's own machine.
    if (!bLaunched && Controller && !IsServersCopyOfRemotePlayer(Controller) && IsActorInState(Controller, u"DronePilot"))
        SendChangeState(Controller, u"MercWalking");
}

void ADroneLauncher::Fail(AController* Controller)
{
    if (auto* Player = Cast<APlayerController>(Controller))
        PlayerFeedback::ClientPlaySound(Player, FailSound);
}

ADrone* ADroneLauncher::Launch(AController* Controller)
{
    const float Now = Level ? Level->TimeSeconds : 0.0f;
    APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    // The interval runs from the last launch that succeeded, since LastUseTime is written only
    // after a spawn; refused attempts do not prolong the wait. This refusal is logged but plays no
    // sound.
    if (Now - LastUseTime < ReuseInterval || !Pawn || !OwningLevel || ViewsRemoteCamera(Controller))
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Drone: launch refused by the server (remote view %d)",
                                   ViewsRemoteCamera(Controller) ? 1 : 0);
        return nullptr;
    }
    // The launcher tested the charge on release too, but this is the test that counts on the
    // server.
    if (Charge <= 0)
    {
        Fail(Controller);
        return nullptr;
    }
    const FRotator View = Pawn->Controller ? Pawn->Controller->msPosition.Rotation : Pawn->msPosition.Rotation;
    FVector Forward = RotatorToDirection(View);
    // Dropping the height before normalizing keeps the start point level with the eyes at the full
    // distance: a view 60 degrees down leaves a length of 0.5, which is stretched back to 1.
    // Looking straight up or down leaves almost nothing to normalize, so the drone starts
    // practically at the eyes.
    Forward.Z = 0.0f;
    if (!NearlyZero(Forward))
        Forward = Forward.NormalOrZero();
    const FVector Start = Pawn->msPosition.Location + FVector(0.0f, 0.0f, Pawn->EyeHeight);
    const FVector Point = Start - Forward * LaunchBehind;
    if (FCollisionHash* Hash = OwningLevel->CollisionHash)
    {
        FCheckHit Hit;
        InitCheckHit(Hit, nullptr, 1.0f);
        // LineCheck takes a start and an offset, not an end point, hence Point - Start. A nonzero
        // result means the way is blocked. Without a collision hash the test is skipped and the
        // launch goes on.
        if (Hash->LineCheck(Pawn, Hit, 1, Start, Point - Start, LaunchTraceFlags, 0, 1) != 0)
        {
            Fail(Controller);
            return nullptr;
        }
    }
    int32_t* Count = LevelWord(this, LevelDroneCountMember);
    const int32_t* Limit = LevelWord(this, LevelDroneLimitMember);
    // With a limit of 4, a count of 3 passes because 4 is not above 4, and a count of 4 is
    // refused. If the level info lacks either member, no limit applies.
    if (Count && Limit && *Count + 1 > *Limit)
    {
        if (Cast<APlayerController>(Controller))
            FScriptEventCall(Controller, FName(u"ToClientLocal", FNAME_Add))
                .Add(FScriptEventValue(1))
                .Add(FScriptEventValue(static_cast<UObject*>(nullptr)))
                .Add(FScriptEventValue(1))
                .Add(FScriptEventValue(3.0f))
                .Add(FScriptEventValue(10))
                .Add(FScriptEventValue(DroneLimitMessage))
                .Call();
        return nullptr;
    }
    // Only the yaw of the view goes into the spawn, so the drone starts level however steeply the
    // pilot looks.
    auto* Drone = Cast<ADrone>(OwningLevel->SpawnActorOfClass(DroneClass, FName(), Point, FRotator(0, View.Yaw, 0),
                                                              nullptr, 0, Controller, Pawn));
    if (!Drone)
    {
        Fail(Controller);
        return nullptr;
    }
    // Counted only once the drone exists, so a failed spawn leaves no phantom drone.
    if (Count)
        ++*Count;
    CountGadgetStat(Controller, LaunchStatGroup, EStatCounter::F);
    LastUseTime = Now;
    // Drone and torch are linked both ways. If the torch can't be spawned the launch still
    // succeeds, and DroneTorch simply stays unset.
    if (auto* Torch = Cast<ADroneTorchLight>(OwningLevel->SpawnActorOfClass(
            ADroneTorchLight::StaticClass(), FName(), Point, Pawn->msPosition.Rotation, nullptr, 0, Controller, Pawn)))
    {
        Drone->DroneTorch = Torch;
        Torch->pDrone = Drone;
    }
    AInventoryManager* Manager = ManagerOf(this);
    // The pilot's own torch goes out for the flight. The flag is set only if it was burning, so
    // EndDroneControl does not light a torch that was off before the launch.
    if (auto* OwnTorch = Manager ? Cast<ATorchLight>(Manager->myTorch) : nullptr; OwnTorch && OwnTorch->IsActive())
    {
        OwnTorch->SetOn(false);
        Drone->bTorchWasOn = 1;
    }
    // The charge is spent last, after all the refusals above, so a failed launch costs nothing.
    UseCharge(1);
    return Drone;
}

// ---------------------------------------------------------------------------
// The repulsion box.

void ADroneRepulsionBox::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    DeclareProperty<UByteProperty>(Class, u"RepulsionKind", NativeMemberOffset(Defaults, &ADroneRepulsionBox::RepulsionKind));
    DeclareProperty<UFloatProperty>(Class, u"RepulsionStrength",
                                    NativeMemberOffset(Defaults, &ADroneRepulsionBox::RepulsionStrength));
}

// In a game without a signal limit the first two kinds repel and the third does not; with a limit
// the last two swap. An unknown kind repels nothing.
bool ADroneRepulsionBox::Repels(bool bNoSignalLimit) const
{
    switch (RepulsionKind)
    {
    case Repulsion_Always:
        return true;
    case Repulsion_WithoutSignalLimit:
        return bNoSignalLimit;
    case Repulsion_WithSignalLimit:
        return !bNoSignalLimit;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// The drone.

void ADrone::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    const auto Int = [&](const char16_t* Name, int32_t ADrone::*Member)
    { DeclareProperty<UIntProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
    const auto Float = [&](const char16_t* Name, float ADrone::*Member)
    { DeclareProperty<UFloatProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
    const auto Sound = [&](const char16_t* Name, UObject* ADrone::*Member)
    { DeclareGadgetReference(Defaults, Name, Member, UObject::StaticClass()); };
    Int(u"StrafeForce", &ADrone::StrafeForce);
    Int(u"ForwardForce", &ADrone::ForwardForce);
    Int(u"LiftForce", &ADrone::LiftForce);
    Int(u"TurnTorque", &ADrone::TurnTorque);
    Float(u"fAngularDamping", &ADrone::fAngularDamping);
    Float(u"fLinearDamping", &ADrone::fLinearDamping);
    Int(u"SignalRange2", &ADrone::SignalRange2);
    Int(u"SignalRange3", &ADrone::SignalRange3);
    Int(u"MaxRange", &ADrone::MaxRange);
    Float(u"HoverForce", &ADrone::HoverForce);
    DeclareBlastParameters(Class, u"BlastParams", NativeMemberOffset(Defaults, &ADrone::BlastParams));
    Float(u"fDetonateDelay", &ADrone::fDetonateDelay);
    // Each pair deduces to a name pointer and a member pointer, so the list holds one type and can
    // take only members declared as UObject pointers.
    for (const auto& [Name, Member] :
         {std::pair{u"StartViewSound", &ADrone::StartViewSound}, std::pair{u"StartSound", &ADrone::StartSound},
          std::pair{u"StrainSound", &ADrone::StrainSound}, std::pair{u"DetonateAlarmSound", &ADrone::DetonateAlarmSound},
          std::pair{u"DestroySound1", &ADrone::DestroySound1}, std::pair{u"DestroySound2", &ADrone::DestroySound2},
          std::pair{u"CountdownSound", &ADrone::CountdownSound}, std::pair{u"CountdownSound2", &ADrone::CountdownSound2},
          std::pair{u"CountdownSound1", &ADrone::CountdownSound1}})
        Sound(Name, Member);
    DeclareClassReference(Class, u"GroundMarkerClass", NativeMemberOffset(Defaults, &ADrone::GroundMarkerClass));
    DeclareGadgetReference(Defaults, u"GroundMarker", &ADrone::GroundMarker, AActor::StaticClass());
    Int(u"GroundProbeDepth", &ADrone::GroundProbeDepth);
    DeclareGadgetReference(Defaults, u"DroneTorch", &ADrone::DroneTorch, AActor::StaticClass());
    DeclareClassReference(Class, u"DebrisClass", NativeMemberOffset(Defaults, &ADrone::DebrisClass));
    if (auto* Torch = DeclareProperty<UBoolProperty>(Class, u"bTorchWasOn", NativeMemberOffset(Defaults, &ADrone::bTorchWasOn),
                                                     PropReplicated))
        Torch->Mask = 0x1;
    // A drone flies: the pilot's placement teleports it on the server.
    auto* Drone = static_cast<ADrone*>(Defaults);
    Drone->ActorFlags2 |= AF2_Movable;
    Drone->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    // Its body follows the actor until the machine that steers it lets it
    // fly (the body's control modes).
    Drone->PhysicsType = PT_Kinematic;
    Drone->ForwardForce = Drone->StrafeForce = DroneDemoMoveForce;
    Drone->LiftForce = DroneDemoLiftForce;
    Drone->TurnTorque = DroneDemoTurnTorque;
    Drone->fLinearDamping = DroneDemoLinearDamping;
    Drone->fAngularDamping = DroneDemoAngularDamping;
    Drone->SignalRange2 = DroneDemoSignalRange2;
    Drone->SignalRange3 = DroneDemoSignalRange3;
    Drone->MaxRange = DroneDemoMaxRange;
    Drone->fDetonateDelay = DroneDemoDetonateDelay;
}

float ADrone::Now() const
{
    return Level ? Level->TimeSeconds : 0.0f;
}

APawn* ADrone::PilotPawn() const
{
    auto* Controller = Cast<AController>(Owner);
    // A controller as owner settles the answer even when he has no pawn, and the result is then
    // null. The instigator is used only if the owner is not a controller.
    return Controller ? Controller->Pawn : Cast<APawn>(Instigator);
}

void ADrone::SetSignalDisplay(uint8_t Value)
{
    SignalDisplay = Value;
    UObject* Info = OwningLevel ? OwningLevel->GetLevelInfoActor() : nullptr;
    if (uint8_t* Display = ByteMemberOf(Info, LevelSignalDisplayMember))
        *Display = Value;
}

// Returns whether the pilot is within range and updates the display and the signal state on the
// way. Without a signal limit it returns true at once and leaves both untouched.
bool ADrone::UpdateSignal(float Distance)
{
    if (bNoSignalLimit)
        return true;
    // A drone without a range has no signal at all (and never divides by it).
    if (MaxRange <= 0)
    {
        SetSignalDisplay(0);
        SignalState = DroneSignal_VeryWeak;
        return false;
    }
    // The display grows with distance: with a MaxRange of 4000, a distance of 1000 gives 63.75 and
    // is stored as 63. The clamp keeps the value inside a byte, so a drone beyond its range reads
    // 255 instead of wrapping round.
    const float Display = std::fmin(std::fmax(Distance / float(MaxRange) * 255.0f, 0.0f), 255.0f);
    SetSignalDisplay(uint8_t(Display));
    // The farther threshold is tested first, so SignalRange3 has to be larger than SignalRange2
    // for the weak state to occur at all.
    SignalState = Distance > float(SignalRange3)   ? DroneSignal_VeryWeak
                  : Distance > float(SignalRange2) ? DroneSignal_Weak
                                                   : DroneSignal_Good;
    // A distance of exactly MaxRange still counts as in range.
    return !(Distance > float(MaxRange));
}

// Runs one steering step and returns the forces it worked out. The forces are applied first; then
// signal, repulsion and cancelling are checked, and each of these can end the control and return
// early. Only a step that gets past them handles the countdown, the tilt and the placement report.
FDroneForces ADrone::ControlUpdate(APlayerController* Pilot, const FDroneInput& Input)
{
    FDroneForces Result;
    const float Time = Now();
    const float Step = Time - fLastControlTime;
    // The clock is stored before the step is judged, so a pause costs one call without steering
    // and the next call measures from here. Storing it later would keep the step too long for
    // good.
    fLastControlTime = Time;
    if (Step > DroneMaxControlStep || Step < 0.0f)
        return Result;
    fPilotTime += Step;
    fRepelEffectTimer += Step;

    float Forward = Input.Forward;
    float Strafe = Input.Strafe;
    // Normalizing keeps a diagonal from being faster: 1 and 1 become about 0.71 each. It also
    // raises a light push to full strength, so 0.3 forward alone becomes 1. A zero input is left
    // alone to avoid dividing by zero.
    const float Length2 = Forward * Forward + Strafe * Strafe;
    if (!(Length2 < 1e-8f))
    {
        const float Length = std::sqrt(Length2);
        Forward /= Length;
        Strafe /= Length;
    }
    // Look shares in the length but steers nothing here: a Look of 3 with a Turn of 4 gives 0.8,
    // while a Turn of 0.2 alone gives 1.
    const float TurnLength = std::sqrt(Input.Look * Input.Look + Input.Turn * Input.Turn);
    const float Turn = TurnLength > 0.0f ? Input.Turn / TurnLength : 0.0f;
    // Scales the push with the step, slightly faster than in proportion: 0.02 seconds gives (1.02
    // cubed - 1) * 8, about 0.49. A step of zero gives no force.
    const float Grow = (std::pow(Step + 1.0f, 3.0f) - 1.0f) * 8.0f;
    // Up counts 3 and down -2, so both buttons together still lift with 1.
    const float Lift = 3.0f * (Input.bUp ? 1.0f : 0.0f) - 2.0f * (Input.bDown ? 1.0f : 0.0f);
    Result.Force = FVector(Grow * float(ForwardForce) * Forward, Grow * float(StrafeForce) * Strafe,
                           Grow * float(LiftForce) * Lift);
    Result.Torque = TorqueShare * Grow * float(TurnTorque) * Turn;
    Result.bStrain = std::fabs(Result.Force.X) > StrainForce || std::fabs(Result.Force.Y) > StrainForce ||
                     std::fabs(Result.Force.Z) > StrainForce || std::fabs(Result.Torque) > StrainTorque;
    if (Result.bStrain)
        PlayActorSound(this, DroneSoundSlot, StrainSound);

    const FCoords Frame = UnitCoords.RotatedBy(msPosition.Rotation);
    const FVector& Velocity = msPhysics.Velocity;
    // Projects the velocity on the drone's axes. The brake in Repel and the tilt below both need
    // speed along its own forward and right; the next line goes the opposite way for the force.
    const FVector Local(Velocity | Frame.XAxis, Velocity | Frame.YAxis, Velocity | Frame.ZAxis);
    const FVector World = Frame.XAxis * Result.Force.X + Frame.YAxis * Result.Force.Y + Frame.ZAxis * Result.Force.Z;
    ApplyDroneForce(this, World, DroneSteerForceKind);
    ApplyDroneYaw(this, Result.Torque);
    // The hover force acts along the world's vertical, not the drone's, and has its own force
    // kind.
    ApplyDroneForce(this, FVector(0.0f, 0.0f, HoverForce), DroneHoverForceKind);

    APawn* Pawn = PilotPawn();
    // Without a pawn the distance is 0, which reads as a good signal rather than a lost one.
    const float Distance = Pawn ? (Pawn->msPosition.Location - msPosition.Location).Length() : 0.0f;
    const bool bInRange = UpdateSignal(Distance);
    // This must follow UpdateSignal, because Repel overwrites the state and display just set.
    // Leaving the box clears the clock, so only unbroken contact counts towards the time limit.
    if (ADroneRepulsionBox* Box = RepellingBox())
    {
        if (!Repel(Box, Pilot, Local, Frame))
        {
            EndDroneControl();
            return Result;
        }
    }
    else
        fRepelledSince = 0.0f;
    // Without a signal limit neither the distance nor a taken pawn ends the flight here.
    if (!bNoSignalLimit && (!bInRange || (Pawn && Pawn->Posture == StanceTaken)))
    {
        EndDroneControl();
        return Result;
    }
    if (Input.bCancel)
    {
        DroneFlags |= DroneFlag_CancelPressed;
        // During the first half second of piloting a cancel sets the flag and does nothing more.
        // In a game without a signal limit it never ends the control.
        if (!bNoSignalLimit && fPilotTime > CancelGraceSeconds)
        {
            FLogOutput::WriteFormatted(GLogOutput, u"Drone: %s called off by its pilot", GetClass()->GetName());
            EndDroneControl();
            return Result;
        }
    }
    // A start time of zero means the fuse is not lit, so pressing again just continues the
    // countdown. The blast itself is left to the server, whose own fuse is started by the event
    // sent below.
    if (Input.bDetonate && fDetonateStartTime == 0.0f)
    {
        fDetonateStartTime = Time;
        DetonateCountdown = int32_t(fDetonateDelay);
        PlayActorSound(this, DroneSoundSlot, CountdownSound);
        FScriptEventCall(this, FName(u"serverInitExplosion", FNAME_Add)).Call();
    }
    else
        UpdateCountdown();
    // Leans the drone by its speed: 300 units forward give a pitch of -3600. The lean goes into
    // RotationOffset and not into msPosition.Rotation, from which the steering axes above are
    // taken.
    RotationOffset = FRotator(int32_t(-TiltPerSpeed * Local.X), 0, int32_t(TiltPerSpeed * Local.Y));
    // A client's pilot hands his drone's placement to the server's drone
    // (a host pilots the server's drone itself).
    if (Pilot && Level && Level->NetMode == NetMode_Client)
    {
        FScriptEventCall Update(Pilot, FName(u"serverRemoteCamUpdate", FNAME_Add));
        const FVector& At = msPosition.Location;
        const FRotator& Turn = msPosition.Rotation;
        Update.Add(FScriptEventValue(static_cast<UObject*>(this)))
            .Add(FScriptEventValue(At.X))
            .Add(FScriptEventValue(At.Y))
            .Add(FScriptEventValue(At.Z))
            .Add(FScriptEventValue(float(Turn.Pitch)))
            .Add(FScriptEventValue(float(Turn.Yaw)))
            .Add(FScriptEventValue(float(Turn.Roll)));
        Update.Call();
    }
    return Result;
}

ADroneRepulsionBox* ADrone::RepellingBox() const
{
    // The first box that repels wins; overlapping boxes do not add up. Boxes being deleted are
    // passed over.
    for (AActor* Touching : msCollision.TouchingActors)
        if (auto* Box = Cast<ADroneRepulsionBox>(Touching); Box && !Box->IsBeingDeleted() && Box->Repels(bNoSignalLimit))
            return Box;
    return nullptr;
}

bool ADrone::Repel(ADroneRepulsionBox* Box, APlayerController* Pilot, const FVector& LocalVelocity, const FCoords& Frame)
{
    const float Time = Now();
    SignalState = DroneSignal_Repelled;
    // Zero means not repelled yet, so the clock starts on first contact and is not moved by later
    // steps inside the box.
    if (fRepelledSince == 0.0f)
        fRepelledSince = Time;
    // The cap keeps the brake from exceeding the speed itself: at 200 forward, a strength of 0.5
    // pushes back with 100 and a strength of 5 with 200, not 1000.
    const float Strength = std::fmin(Box->RepulsionStrength, 1.0f);
    const FVector Brake = LocalVelocity * -Strength;
    ApplyDroneForce(this, Frame.XAxis * Brake.X + Frame.YAxis * Brake.Y + Frame.ZAxis * Brake.Z, DroneSteerForceKind);
    // ControlUpdate advances this timer by each accepted step, which spaces the shakes by more
    // than 0.2 seconds however often the pilot's machine updates.
    if (fRepelEffectTimer > RepelFeedbackPeriod)
    {
        fRepelEffectTimer = 0.0f;
        if (auto* Viewport = Pilot ? Cast<UViewport>(Pilot->Player) : nullptr)
            Viewport->StartForceFeedback(RepelFeedbackEffect, RepelFeedbackStrength, 1);
    }
    PlayActorSound(this, DroneSoundSlot, StrainSound);
    SetSignalDisplay(DroneSignalDisplayRepelled);
    // False tells ControlUpdate that the drone was held too long and that the control has to end.
    return !(Time - fRepelledSince > DroneMaxRepelTime);
}

void ADrone::UpdateCountdown()
{
    if (fDetonateStartTime == 0.0f)
        return;
    // Adding 1 before truncating rounds the remaining time up: with a delay of 3 and 1.2 seconds
    // gone, 2.8 becomes 2. Comparing with the stored value plays each sound once, on the change.
    // An update that jumps from 3 straight to 1 skips the sound for 2.
    const int32_t Next = int32_t(fDetonateDelay - (Now() - fDetonateStartTime) + 1.0f);
    if (Next != DetonateCountdown)
    {
        if (Next == 2)
            PlayActorSound(this, DroneSoundSlot, CountdownSound2);
        else if (Next == 1)
            PlayActorSound(this, DroneSoundSlot, CountdownSound1);
    }
    DetonateCountdown = Next;
}

void ADrone::PickUp(APawn* Pawn)
{
    AInventoryManager* Manager = Pawn ? InventoryManagerOf(Pawn->Controller) : nullptr;
    // The first launcher found gets the charge back. The drone is removed below even when the pawn
    // carries no launcher.
    if (Manager)
        for (AInventoryItem* Item : Manager->InventoryItems)
            if (auto* Launcher = Cast<ADroneLauncher>(Item))
            {
                Launcher->AddCharge(1);
                break;
            }
    EndDroneControl();
    if (OwningLevel)
        OwningLevel->DestroyLevelActor(this);
}

void ADrone::ServerInitExplosion()
{
    // Takes the server's own time, so the delay runs from the arrival of the event and does not
    // depend on the pilot's clock. TickActor compares against this value.
    fDetonateStartTime = Now();
    SendSoundToListeners(this, DroneSoundSlot, this, DetonateAlarmSound);
}

void ADrone::Blast()
{
    // Both the fuse in TickActor and ReceiveImpulse lead here, so a drone already marked as
    // exploded or being deleted returns without a second blast.
    if (IsBeingDeleted() || (BlastParams.ExplosiveFlags & Explosive_Exploded) || !OwningLevel)
        return;
    const FVector& At = msPosition.Location;
    FLogOutput::WriteFormatted(GLogOutput, u"Drone: %s goes off at (X=%.1f,Y=%.1f,Z=%.1f)", GetClass()->GetName(), At.X,
                               At.Y, At.Z);
    OwningLevel->ApplyBlastToActors(this, Instigator, DroneBlastKind, FVector());
    // Besides releasing the pilot this zeroes the fuse, so the next tick does not find it burnt
    // down again.
    EndDroneControl();
}

int32_t* ADrone::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = ARemoteCam::BuildReplicationList(Recent, Cursor, Context);
    if (!Recent || msNetwork.Role != ROLE_Authority)
        return Cursor;
    const auto* Viewer = Cast<AController>(Context ? Context->GetReceivingController() : nullptr);
    // The pilot is left out because his machine flies the body and reports the placement itself;
    // sending it back would pull against his own flight. Once CurrentUser is cleared, everyone
    // receives it.
    if (!Viewer || !CurrentUser || Viewer->PlayerReplicationInfo != CurrentUser)
    {
        AddModuleMemberIfChanged(EModuleMember::Location, this, Recent, Cursor, Context);
        AddModuleMemberIfChanged(EModuleMember::Rotation, this, Recent, Cursor, Context);
    }
    AddNamedPropertyIfChanged(ADrone::StaticClass(), u"bTorchWasOn", this, Recent, Cursor, Context);
    return Cursor;
}

void ADrone::AddToCollisionHash()
{
    BodySettings.LinearDamping = fLinearDamping;
    BodySettings.AngularDamping = fAngularDamping;
    // The body is made right after (a spawn copies no shape or body flags
    // from the class's defaults): a drone weighs nothing against gravity and
    // never falls asleep while it hovers; without a mesh of its own it
    // takes the demo box.
    BodySettings.BodyFlags |= BodyFlag_NoGravity | BodyFlag_NeverSleep;
    // The demo box is a fallback: a shape set already present, or a static mesh, is kept.
    if (!PhysicsGroups.OwnPrimitives && !GetStaticMesh())
        PhysicsGroups.OwnPrimitives = &DemoDroneShape();
    // The base call comes last, since the body takes its damping, flags and shape from the
    // settings made above.
    ARemoteCam::AddToCollisionHash();
}

void ADrone::ReceiveImpulse(int32_t, AActor*, const FCheckHit&, const FVector&, uint8_t, int32_t, int32_t, AActor*)
{
    // None of the arguments matter: any impulse, however weak, sets the drone off.
    Blast();
}

void ADrone::EndDroneControl()
{
    // Ending the control also puts out the fuse on this machine, so TickActor no longer finds it
    // lit.
    fDetonateStartTime = 0.0f;
    fPilotTime = 0.0f;
    if (CurrentUser)
    {
        // Cleared before anything else, so a call that comes back here during the state change, or
        // a later one from DroneDestroyed, does not release the pilot twice.
        CurrentUser = nullptr;
        auto* Controller = Cast<AController>(Owner);
        APawn* Pawn = Controller ? Controller->Pawn : nullptr;
        // A pilot who is dead or has lost his pawn gets neither torch, action nor state change;
        // his controller is left as it is.
        if (Controller && !Controller->IsBeingDeleted() && Pawn && Pawn->Health > 0)
        {
            AInventoryManager* Manager = InventoryManagerOf(Controller);
            if (auto* Torch = Manager ? Cast<ATorchLight>(Manager->myTorch) : nullptr; Torch && (bTorchWasOn & 0x1))
                Torch->SetOn(true);
            // A pilot still in his piloting state gets the leaving action for his posture and then
            // walks again. One who has already left that state keeps his new one, and only the
            // remote view is closed.
            if (IsActorInState(Controller, u"DronePilot"))
            {
                PawnEvents::ChangeAction(
                    Pawn, Pawn->Posture == Postures::Crouched ? ActionLeavePilotCrouched : ActionLeavePilot, false);
                SendChangeState(Controller, u"MercWalking");
            }
            else if (auto* Player = Cast<APlayerController>(Controller))
                RemoteCameras::ClientStopRemoteCamView(Player);
        }
    }
    SetSignalDisplay(0);
}

void ADrone::UpdateGroundMarker()
{
    FCollisionHash* Hash = OwningLevel ? OwningLevel->CollisionHash : nullptr;
    if (!GroundMarker || !Hash)
        return;
    FCheckHit Hit;
    InitCheckHit(Hit, nullptr, 1.0f);
    // An offset from the drone and not a point, as LineCheck expects.
    const FVector Down(0.0f, 0.0f, -float(GroundProbeDepth));
    // The level itself and static mesh actors count as ground. A pawn or another actor under the
    // drone does not, and the marker is hidden instead of being drawn on it.
    const bool bGround = Hash->LineCheck(this, Hit, 1, msPosition.Location, Down, LaunchTraceFlags, 0, 1) != 0 &&
                         (!Hit.Actor || Cast<ALevelInfo>(Hit.Actor) ||
                          ScriptMembers::IsOfClassNamed(Hit.Actor, FName(u"StaticMeshActor", FNAME_Add)));
    // With no ground below, the marker stays at its last place and is just hidden.
    if (bGround)
        GroundMarker->msPosition.Location = Hit.Location;
    GroundMarker->ActorFlags = bGround ? (GroundMarker->ActorFlags & ~AF_Hidden) : (GroundMarker->ActorFlags | AF_Hidden);
}

int32_t ADrone::TickActor(float DeltaSeconds, int32_t TickType)
{
    // The base tick can delete the drone, which is why the deletion is tested before anything else
    // is touched.
    const int32_t Result = ARemoteCam::TickActor(DeltaSeconds, TickType);
    if (IsBeingDeleted())
        return Result;
    // Derived from the movement since the last tick, so it also works where the body merely
    // follows: 10 units in 0.05 seconds make 200. A zero step keeps the old estimate instead of
    // dividing by zero.
    if (DeltaSeconds > 0.0f)
        EstimatedVelocity = (msPosition.Location - LastLocation) * (1.0f / DeltaSeconds);
    LastLocation = msPosition.Location;
    const bool bServer = msNetwork.Role == ROLE_Authority;
    const float Time = Now();
    // Only the server lets the fuse burn down. A start time of zero is an unlit fuse and never
    // passes this test.
    if (bServer && fDetonateStartTime > 0.0f && fDetonateDelay < Time - fDetonateStartTime)
    {
        Blast();
        return Result;
    }
    APlayerController* Local = LocalPlayerOfLevel(this);
    const bool bLocalPilot = Local && CurrentUser && CurrentUser == Local->PlayerReplicationInfo;
    // The body flies on the machine that steers it (the pilot's own, or the
    // server while nobody does); elsewhere it follows the placement it gets.
    const bool bFlies = (bServer && !CurrentUser) || bLocalPilot;
    const int32_t Mode = bFlies ? DroneControl_Flies : DroneControl_Follows;
    // The body is told only when the mode changes, for instance when a pilot lets go and the
    // server takes over the flight.
    if (Mode != BodyControlMode)
    {
        BodyControlMode = Mode;
        SetDroneControlMode(this, Mode);
    }
    if (bFlies)
    {
        fFlightTime += DeltaSeconds;
        // Two separate tests, so one flight of 310 seconds counts in both statistics. The flags
        // keep each from counting again on the following ticks.
        if (fFlightTime > FlightLongSeconds && !(DroneFlags & DroneFlag_Flew300))
        {
            DroneFlags |= DroneFlag_Flew300;
            CountGadgetStat(Local, Flight300StatGroup, EStatCounter::F);
        }
        if (fFlightTime > FlightMediumSeconds && !(DroneFlags & DroneFlag_Flew180))
        {
            DroneFlags |= DroneFlag_Flew180;
            CountGadgetStat(Local, Flight180StatGroup, EStatCounter::F);
        }
    }
    UpdateGroundMarker();
    // A watcher's machine: his camera in its drone-less mode ends the
    // control, and a fast drone strains audibly.
    if (Local && !bLocalPilot)
    {
        if (APlayerCam* Camera = PlayerCameraOf(Local); Camera && Camera->CamMode == WatcherEndsControlCameraMode)
            EndDroneControl();
        // Both sides are squared to save the root; the limit of 350 becomes 122500.
        if (EstimatedVelocity.SizeSquared() > StrainSpeed * StrainSpeed)
            PlayActorSound(this, DroneSoundSlot, StrainSound);
    }
    if (bServer && !CurrentUser)
    {
        // The clock starts on the first server tick without a user, with zero meaning not started,
        // and a new user sets it back. A drone left alone longer than its lifetime is removed.
        if (fUnusedSince == 0.0f)
            fUnusedSince = Time;
        else if (Time - fUnusedSince > DroneUnusedLifetime && OwningLevel)
        {
            EndDroneControl();
            OwningLevel->DestroyLevelActor(this);
        }
    }
    else
        fUnusedSince = 0.0f;
    return Result;
}

void ADrone::DronePostNetBeginPlay()
{
    RemoteCamPostNetBeginPlay();
    auto* Controller = Cast<AController>(Owner);
    auto* Player = Cast<APlayerController>(Controller);
    const uint8_t* GameType = Player ? ByteMemberOf(Player->GameReplicationInfo, ReplicationGameTypeMember) : nullptr;
    // A missing game type, or an owner who is not a player, gives 0, so the signal limit applies
    // by default.
    bNoSignalLimit = GameType && *GameType == GameType_NoSignalLimit ? 1 : 0;
    // Set from the owner before the checks below, because EndDroneControl releases a pilot only
    // while CurrentUser is set.
    CurrentUser = Controller ? static_cast<UObject*>(Controller->PlayerReplicationInfo) : nullptr;
    if (Player && Player == LocalPlayerOfLevel(this))
    {
        if (!IsServersCopyOfRemotePlayer(Player))
            RemoteCameras::ClientStartRemoteCamView(Player, this, false);
        PlayActorSound(this, DroneSoundSlot, StartViewSound);
        // A pilot who already left his walk (taken, knocked out) gives the drone up at once.
        if (!bNoSignalLimit && !IsActorInState(Player, u"MercWalking") && !IsActorInState(Player, u"DronePilot"))
            EndDroneControl();
    }
    PlayActorSound(this, DroneSoundSlot, StartSound);
    fDetonateStartTime = 0.0f;
    fPilotTime = 0.0f;
    fRepelledSince = 0.0f;
    // Minus one stands for no countdown, because the count itself can reach 0 once the delay has
    // passed.
    DetonateCountdown = -1;
    // The marker starts hidden and stays so until UpdateGroundMarker first finds ground below the
    // drone.
    if (GroundMarkerClass && OwningLevel)
        if ((GroundMarker = OwningLevel->SpawnActorOfClass(GroundMarkerClass, FName(), msPosition.Location, FRotator())))
            GroundMarker->ActorFlags |= AF_Hidden;
    // Without this the first tick would measure a jump from the old LastLocation and report a huge
    // speed.
    LastLocation = msPosition.Location;
}

void ADrone::DroneDestroyed()
{
    FLogOutput::WriteFormatted(GLogOutput, u"Drone: %s is gone", GetClass()->GetName());
    PlayActorSound(this, DroneSoundSlot, DestroySound1);
    PlayActorSound(this, DroneSoundSlot, DestroySound2);
    const bool bServer = msNetwork.Role == ROLE_Authority;
    if (OwningLevel)
    {
        // Each machine that spawned a marker removes its own, while the torch is destroyed by the
        // server alone.
        if (GroundMarker)
            OwningLevel->DestroyLevelActor(GroundMarker);
        if (bServer && DroneTorch)
            OwningLevel->DestroyLevelActor(DroneTorch);
        if (DebrisClass)
            OwningLevel->SpawnActorOfClass(DebrisClass, FName(), msPosition.Location, msPosition.Rotation);
    }
    GroundMarker = nullptr;
    DroneTorch = nullptr;
    // Gives back the place that Launch counted, on the server only, and never lets the count fall
    // below zero.
    if (int32_t* Count = bServer ? LevelWord(this, LevelDroneCountMember) : nullptr)
        *Count = std::max(0, *Count - 1);
    // Frees a pilot whose drone is destroyed in flight; if the control had already ended, little
    // more than the signal display is reset.
    EndDroneControl();
}

const FNativeFunctionRow* GetDroneNativeRows(int32_t& Count)
{
    // Derived from the table's size, so a new row is counted without any change here.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
