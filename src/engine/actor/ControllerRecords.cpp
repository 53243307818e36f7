// The pawn's and the controllers' parts that the engine runs.

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"

#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/AIControllerTickHook.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/InterestPoint.h"
#include "engine/actor/LoggedNames.h"
#include "engine/actor/PlayerControllerClass.h"
#include "engine/actor/PawnHooks.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "object/script/ScriptEvents.h"

// Routes the pawn's and controllers' engine calls to the global hook objects, and mostly falls
// back to the base class behaviour while those pointers are null. Damage runs from ReceiveImpulse
// through TakeDamage to the controller hooks and, if they decline it, to the script event. Object
// pointers are handled by two parallel passes, SerializeContents for archives that neither load
// nor save and ClearDestroyedNativeReferences for objects that have been destroyed. In both passes
// each class calls its base class first and then handles its own fields. A pointer to an actor
// added to one of these classes has to be considered for both.
MG_IMPLEMENT_CLASS(APawn)
MG_IMPLEMENT_CLASS(AController)
MG_IMPLEMENT_CLASS(APlayerController)
MG_IMPLEMENT_CLASS(AAIController)
MG_IMPLEMENT_CLASS(APlayerReplicationInfo)

FPawnHooks* GPawnHooks = nullptr;
FControllerHooks* GControllerHooks = nullptr;
FAIControllerDamaged GAIControllerDamaged = nullptr;

namespace
{
// What the pawn's script reads and what its replication list sends: script
// declares these at the offsets of the record (the layout check compares).
const FNativeMember PawnNativeMembers[] = {
    MG_NATIVE_MEMBER(APawn, Controller, u"Controller"),
    MG_NATIVE_MEMBER(APawn, PlayerReplicationInfo, u"PlayerReplicationInfo"),
    MG_NATIVE_MEMBER(APawn, PawnFlags, u"PawnFlags"),
    MG_NATIVE_MEMBER(APawn, PawnState, u"PawnState"),
    MG_NATIVE_MEMBER(APawn, Health, u"Health"),
    MG_NATIVE_MEMBER(APawn, HeldPawn, u"PawnGrabbed"),
    MG_NATIVE_MEMBER(APawn, HoldingPawn, u"GrabbingPawn"),
    MG_NATIVE_MEMBER(APawn, m_interactionType, u"m_interactionType"),
    MG_NATIVE_MEMBER(APawn, HackedActor, u"HackedActor"),
    MG_NATIVE_MEMBER(APawn, Weapon, u"Weapon"),
    MG_NATIVE_MEMBER(APawn, FlaB_State, u"FlaB_State"),
    MG_NATIVE_MEMBER(APawn, JAM_state, u"JAM_state"),
    MG_NATIVE_MEMBER(APawn, IKType, u"IKType"),
    MG_NATIVE_MEMBER(APawn, SlowMotion, u"SlowMotion"),
    MG_NATIVE_MEMBER(APawn, WeaponGripMode, u"WeaponGripMode"),
    MG_NATIVE_MEMBER(APawn, WalkableFloorZ, u"WalkableFloorZ"),
    MG_NATIVE_MEMBER(APawn, DesiredVelocity, u"DesiredVelocity"),
    MG_NATIVE_MEMBER(APawn, bIsSpy, u"bIsSpy"),
    MG_NATIVE_MEMBER(APawn, Posture, u"Posture"),
    MG_NATIVE_MEMBER(APawn, CurrentVisionMode, u"CurrentVisionMode"),
    MG_NATIVE_MEMBER(APawn, iCurrentGE, u"iCurrentGE"),
    MG_NATIVE_MEMBER(APawn, iPreviousGE, u"iPreviousGE"),
    MG_NATIVE_MEMBER(APawn, TimedStateFlags, u"TimedStateFlags"),
    MG_NATIVE_MEMBER(APawn, TraversalFlags, u"TraversalFlags"),
    MG_NATIVE_MEMBER(APawn, AnimFlags, u"AnimFlags"),
    MG_NATIVE_MEMBER(APawn, WeaponLoaded, u"WeaponLoaded"),
    MG_NATIVE_MEMBER(APawn, HighJumpHeight, u"HighJumpHeight"),
    MG_NATIVE_MEMBER(APawn, RunSpeed, u"RunSpeed"),
    MG_NATIVE_MEMBER(APawn, GroundSpeed, u"GroundSpeed"),
    MG_NATIVE_MEMBER(APawn, BaseEyeHeight, u"BaseEyeHeight"),
    MG_NATIVE_MEMBER(APawn, EyeHeight, u"EyeHeight"),
    MG_NATIVE_MEMBER(APawn, CrouchHeight, u"CrouchHeight"),
    MG_NATIVE_MEMBER(APawn, MoveFlags, u"MoveFlags"),
    MG_NATIVE_MEMBER(APawn, fTimeConnection, u"fTimeConnection"),
    MG_NATIVE_MEMBER(APawn, PhysicsChangeActor, u"PhysicsChangeActor"),
    MG_NATIVE_MEMBER(APawn, PoisonAction, u"PoisonAction"),
    MG_NATIVE_MEMBER(APawn, bLifeIsUpgrading, u"bLifeIsUpgrading"),
    MG_NATIVE_MEMBER(APawn, CameraMode, u"CameraMode"),
};
} // namespace

FCompletePlayerControllerClass GCompletePlayerControllerClass = nullptr;

// Passes on the class of the default object, not the object itself. Without an installed function
// or a default object nothing happens, so the function has to be installed before this runs to
// have an effect.
void ConstructPlayerControllerClass(UObject* DefaultObject)
{
    if (GCompletePlayerControllerClass && DefaultObject)
        GCompletePlayerControllerClass(DefaultObject->GetClass());
}

// The table pairs each field with the name script knows it by, and the two can differ: HeldPawn is
// PawnGrabbed to script, and HoldingPawn is GrabbingPawn.
void APawn::StaticConstructor(UObject* DefaultObject)
{
    DefaultObject->GetClass()->SetNativeMembers(PawnNativeMembers);
}

void APawn::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    // These pointers are runtime links. A loading or saving archive gets only what the base class
    // writes, so adding a field here does not change the stored form, while an archive that walks
    // references sees it.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, Controller);
        ObjStream::TypedRef(Ar, PlayerReplicationInfo);
        ObjStream::TypedRef(Ar, RelevanceCacheRealViewer);
        ObjStream::TypedRef(Ar, RelevanceCacheViewer);
        ObjStream::TypedRef(Ar, LookTarget);
        ObjStream::TypedRef(Ar, GrabPartner);
        ObjStream::TypedRef(Ar, FollowTarget);
        ObjStream::TypedRef(Ar, StrikeTarget);
        ObjStream::TypedRef(Ar, HackedActor);
        ObjStream::TypedRef(Ar, Weapon);
        ObjStream::TypedRef(Ar, HookActor);
        ObjStream::TypedRef(Ar, HookRope);
        ObjStream::TypedRef(Ar, ZipLineRope);
        ObjStream::TypedRef(Ar, ZipLineEffect);
        // Classes and sounds are reported here as well, although ClearDestroyedNativeReferences
        // does not go through them.
        for (UClass*& Class : ZipLineSparkClasses)
            ObjStream::TypedRef(Ar, Class);
        ObjStream::TypedRef(Ar, HeldPawn);
        ObjStream::TypedRef(Ar, HoldingPawn);
        ObjStream::TypedRef(Ar, GrabCandidate);
        ObjStream::TypedRef(Ar, LastDetected);
        ObjStream::TypedRef(Ar, BeepSound);
        ObjStream::TypedRef(Ar, SavedGrabbingPawn);
        ObjStream::TypedRef(Ar, SavedPawnGrabbed);
        ObjStream::TypedRef(Ar, SavedHackedActor);
        ObjStream::TypedRef(Ar, SavedPawnCoop);
        ObjStream::TypedRef(Ar, SavedStrikeTarget);
        ObjStream::TypedRef(Ar, PawnCoop);
        ObjStream::TypedRef(Ar, DropTechVictim);
        ObjStream::TypedRef(Ar, TorchSound);
        ObjStream::TypedRef(Ar, ResetSound);
        ObjStream::TypedRef(Ar, LadderRungSoundA);
        ObjStream::TypedRef(Ar, LadderRungSoundB);
        ObjStream::TypedRef(Ar, AimHitActor);
        ObjStream::TypedRef(Ar, PhysicsChangeActor);
        ObjStream::TypedRef(Ar, AimedPawn);
        for (AActor*& Window : BreakWindows)
            ObjStream::TypedRef(Ar, Window);
        for (AActor*& Linked : LinkedActors)
            ObjStream::TypedRef(Ar, Linked);
    }
}

// The hook replaces the base tick instead of adding to it: whatever AActor::TickActor does must be
// done by the hook itself. The same holds for the physics step, SetPhysics, NotifyBump and
// NotifyAnimEnd below.
int32_t APawn::TickActor(float DeltaSeconds, int32_t TickType)
{
    return GPawnHooks ? GPawnHooks->TickActor(this, DeltaSeconds, TickType) : AActor::TickActor(DeltaSeconds, TickType);
}

void APawn::PhysicsStep(float DeltaSeconds)
{
    if (GPawnHooks)
        GPawnHooks->StepPhysics(this, DeltaSeconds);
    else
        AActor::PhysicsStep(DeltaSeconds);
}

// A null NewFloor is passed on as it is, to the hook or to the base class alike.
void APawn::SetPhysics(uint8_t NewMode, AActor* NewBase, const FVector* NewFloor)
{
    if (GPawnHooks)
        GPawnHooks->SetPhysics(this, NewMode, NewBase, NewFloor);
    else
        AActor::SetPhysics(NewMode, NewBase, NewFloor);
}

void APawn::NotifyBump(AActor* Other)
{
    if (GPawnHooks)
        GPawnHooks->NotifyBump(this, Other);
    else
        AActor::NotifyBump(Other);
}

void APawn::NotifyAnimEnd(FName Node, int32_t Channel)
{
    if (GPawnHooks)
        GPawnHooks->NotifyAnimEnd(this, Node, Channel);
    else
        AActor::NotifyAnimEnd(Node, Channel);
}

// A refused base is turned into null and the base call is still made, so the pawn loses the base
// it had instead of keeping it.
void APawn::SetBase(AActor* NewBase, const FVector& FloorNormal, int32_t Notify)
{
    // Standing on a pawn or a remote camera would carry this pawn with it;
    // remote cameras belong to the game, so they are known by class name.
    if (NewBase)
    {
        // This test comes first and covers subclasses of the pawn, so the walk over class names
        // runs only for other actors.
        if (NewBase->IsA(APawn::StaticClass()))
            NewBase = nullptr;
        else
            for (const UClass* Class = NewBase->GetClass(); Class; Class = Class->GetSuperClass())
                if (Class->GetFName() == FName(u"RemoteCam"))
                {
                    // The walk climbs the superclasses, so a class derived from the named one is
                    // refused too.
                    NewBase = nullptr;
                    break;
                }
    }
    AActor::SetBase(NewBase, FloorNormal, Notify);
}

void APawn::TickScriptAndTimers(float DeltaSeconds)
{
    AActor::TickScriptAndTimers(DeltaSeconds);
    // Script or a timer may have destroyed the pawn during the base call, so deletion is tested
    // after it and not before.
    if (GPawnHooks && !IsBeingDeleted())
        GPawnHooks->SampleVisibility(this);
}

// A pawn without a controller is not locally controlled. A controller whose other end is an
// autonomous proxy is driven by a player on another machine, which is the case this excludes.
bool APawn::IsLocallyControlled() const
{
    return Controller && Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
}

// Reads as 0 while the pawn has no level, so a time difference taken then is not meaningful.
float APawn::LevelTimeSeconds() const
{
    return Level ? Level->TimeSeconds : 0.0f;
}

// Copies the one cylinder to both places that hold the size, the pawn's capsule and the actor's
// collision record. They agree only as long as changes to CollisionCylinder are followed by this
// call. The centre goes to the capsule offset alone.
void APawn::ApplyCollisionCylinder()
{
    CapsuleOffset = CollisionCylinder.Center;
    CapsuleHalfHeight = CollisionCylinder.CollisionHeight;
    CapsuleRadius = CollisionCylinder.CollisionRadius;
    CollisionMode = bIsSpy ? 1 : 0;
    msCollision.CollisionHeight = CollisionCylinder.CollisionHeight;
    msCollision.CollisionRadius = CollisionCylinder.CollisionRadius;
}

void AController::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, Pawn);
        // The list link is reported here, although ClearDestroyedNativeReferences leaves it alone.
        ObjStream::TypedRef(Ar, NextController);
        ObjStream::TypedRef(Ar, PlayerReplicationInfo);
        ObjStream::TypedRef(Ar, LastStriker);
        ObjStream::TypedRef(Ar, CurrentInterestPoint);
        ObjStream::TypedRef(Ar, LastKillCamInfos.Killer);
        ObjStream::TypedRef(Ar, LastKillCamInfos.KillCamera);
        // The victim's and the killer's views have the same layout, so one loop serves both.
        for (FKillCamView* View : {&LastKillCamInfos.Victim, &LastKillCamInfos.KillerView})
        {
            ObjStream::TypedRef(Ar, View->Puppet);
            ObjStream::TypedRef(Ar, View->WeaponPuppet);
        }
    }
}

void AAIController::SerializeContents(FSerializer& Ar)
{
    AController::SerializeContents(Ar);
    if (Ar.IsLoading() || Ar.IsSaving())
        return;
    // The knowledge base's class is the AI's (above the engine); it derives
    // from UObject alone, so the pointer is the object's.
    for (UAIKnowledgeBase* Kb : {KnowledgeBase, ShadowKnowledgeBase})
        if (Kb)
        {
            // The cast leaves the address unchanged, so it holds only while UObject stays at the
            // very start of the knowledge base's class. A second base class placed before it would
            // make this pointer wrong.
            UObject* Object = reinterpret_cast<UObject*>(Kb);
            Ar.TransferObjectRef(Object);
        }
    ObjStream::TypedRef(Ar, AIObject);
}

// Returns how many pointers were cleared, the base class's count included, by handing the same
// counter to each call.
int32_t APawn::ClearDestroyedNativeReferences()
{
    // The relevance cache keeps the last viewer, a client's controller that
    // may leave with its connection.
    int32_t Cleared = AActor::ClearDestroyedNativeReferences();
    ClearIfDestroyed(Controller, Cleared);
    ClearIfDestroyed(PlayerReplicationInfo, Cleared);
    ClearIfDestroyed(RelevanceCacheRealViewer, Cleared);
    ClearIfDestroyed(RelevanceCacheViewer, Cleared);
    ClearIfDestroyed(LookTarget, Cleared);
    ClearIfDestroyed(GrabPartner, Cleared);
    ClearIfDestroyed(FollowTarget, Cleared);
    ClearIfDestroyed(StrikeTarget, Cleared);
    ClearIfDestroyed(HackedActor, Cleared);
    ClearIfDestroyed(Weapon, Cleared);
    ClearIfDestroyed(HookActor, Cleared);
    ClearIfDestroyed(HookRope, Cleared);
    ClearIfDestroyed(ZipLineRope, Cleared);
    ClearIfDestroyed(ZipLineEffect, Cleared);
    ClearIfDestroyed(HeldPawn, Cleared);
    ClearIfDestroyed(HoldingPawn, Cleared);
    ClearIfDestroyed(GrabCandidate, Cleared);
    ClearIfDestroyed(LastDetected, Cleared);
    ClearIfDestroyed(SavedGrabbingPawn, Cleared);
    ClearIfDestroyed(SavedPawnGrabbed, Cleared);
    ClearIfDestroyed(SavedHackedActor, Cleared);
    ClearIfDestroyed(SavedPawnCoop, Cleared);
    ClearIfDestroyed(SavedStrikeTarget, Cleared);
    ClearIfDestroyed(PawnCoop, Cleared);
    ClearIfDestroyed(DropTechVictim, Cleared);
    ClearIfDestroyed(PhysicsChangeActor, Cleared);
    // The aim trace's results name whatever the last trace hit.
    ClearIfDestroyed(AimHitActor, Cleared);
    ClearIfDestroyed(AimedPawn, Cleared);
    // Array entries are handled in place: an emptied slot stays in the array, so code that walks
    // these arrays has to expect null entries.
    for (AActor*& Window : BreakWindows)
        ClearIfDestroyed(Window, Cleared);
    for (AActor*& Linked : LinkedActors)
        ClearIfDestroyed(Linked, Cleared);
    return Cleared;
}

int32_t AController::ClearDestroyedNativeReferences()
{
    // The list link is left alone: a destroyed controller leaves the list
    // when it is destroyed.
    int32_t Cleared = AActor::ClearDestroyedNativeReferences();
    ClearIfDestroyed(Pawn, Cleared);
    ClearIfDestroyed(PlayerReplicationInfo, Cleared);
    ClearIfDestroyed(LastStriker, Cleared);
    ClearIfDestroyed(CurrentInterestPoint, Cleared);
    // The kill cam's puppets and camera go with the level's other actors.
    FKillCamInfos& KillCam = LastKillCamInfos;
    // The kill cam's own pointers come first, then the puppets of its two views.
    ClearIfDestroyed(KillCam.Killer, Cleared);
    ClearIfDestroyed(KillCam.KillCamera, Cleared);
    for (FKillCamView* View : {&KillCam.Victim, &KillCam.KillerView})
    {
        ClearIfDestroyed(View->Puppet, Cleared);
        ClearIfDestroyed(View->WeaponPuppet, Cleared);
    }
    return Cleared;
}

int32_t AAIController::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AController::ClearDestroyedNativeReferences();
    ClearIfDestroyed(LastBumpedActor, Cleared);
    ClearIfDestroyed(TorchActor, Cleared);
    return Cleared;
}

// The hooks get the damage first, and true from them ends the call. Otherwise the script event
// receives it.
void AController::TakeDamage(int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation,
                             const FVector& Momentum, uint8_t DamageKind, uint8_t HitZone, uint8_t KillKind,
                             AActor* KillerActor)
{
    if (GControllerHooks && GControllerHooks->TakeDamage(this, Damage, InstigatedBy, HitLocation, Momentum, DamageKind,
                                                         HitZone, KillKind, KillerActor))
        return;
    // The arguments are added in the order of the event's parameters. The two byte values are
    // widened to integers, and KillKind and KillerActor are not passed, so only the hooks see
    // them.
    FScriptEventCall Call(this, FName(u"TakeDamage"));
    Call.Add(FScriptEventValue(Damage))
        .Add(FScriptEventValue(static_cast<UObject*>(InstigatedBy)))
        .Add(HitLocation)
        .Add(Momentum)
        .Add(FScriptEventValue(int32_t(DamageKind)))
        .Add(FScriptEventValue(int32_t(HitZone)))
        .Call();
}

// Turns a blast into damage on the controlled pawn, with the strength used directly as the damage.
// Nothing happens without a source or a pawn, or for a strength of zero or less.
void AController::ReceiveImpulse(int32_t Strength, AActor* Instigator, const FCheckHit&, const FVector& Momentum,
                                 uint8_t DamageType, int32_t, int32_t BlastKind, AActor* Source)
{
    if (!Source || !Pawn || Strength <= 0 || IsBeingDeleted())
        return;
    // The pawn is kept in a local because handling the damage may detach it from the controller,
    // and the log line below still needs it.
    APawn* Victim = Pawn;
    const int32_t HealthBefore = Victim->Health;
    // An instigator that is not a pawn is passed as null. The hit location is the pawn's own
    // location, not that of the hit record, and the hit zone is 0. BlastKind is narrowed to a
    // byte, so only 0 to 255 arrive unchanged.
    TakeDamage(Strength, Cast<APawn>(Instigator), Victim->msPosition.Location, Momentum, DamageType, 0,
               uint8_t(BlastKind), Source);
    // Health is read again after the damage was handled, so the line shows what was really lost: a
    // strength of 40 can still log health 100 -> 100 if the damage was refused.
    FLogOutput::WriteFormatted(GLogOutput, u"Blast: %s hits %s: %d damage through %s, health %d -> %d",
                               *LoggedObjectName(Source), *LoggedObjectName(Victim), Strength,
                               *LoggedObjectName(this), HealthBefore, Victim->Health);
}

// The AI is told who attacked before the damage is processed, so it hears of the attack even when
// the hooks or script then ignore the damage. A controller being deleted skips that notice but
// still goes through the common path.
void AAIController::TakeDamage(int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation,
                               const FVector& Momentum, uint8_t DamageKind, uint8_t HitZone, uint8_t KillKind,
                               AActor* KillerActor)
{
    if (GAIControllerDamaged && !IsBeingDeleted())
        GAIControllerDamaged(this, InstigatedBy);
    AController::TakeDamage(Damage, InstigatedBy, HitLocation, Momentum, DamageKind, HitZone, KillKind, KillerActor);
}

// Touches only the halted bit and leaves the other AI flags as they are, so repeating a call
// changes nothing.
void AAIController::SetHalted(bool bHalted)
{
    if (bHalted)
        AIFlags |= AIFlag_Halted;
    else
        AIFlags &= ~AIFlag_Halted;
}

// The hook's answer is dropped: having no interaction to end is not treated as a failure.
void AAIController::AbortInteraction()
{
    if (GControllerHooks)
        GControllerHooks->EndInteraction(this);
}

// By the time the base destructor runs, the object is no longer an APawn and the pawn's own
// TearDown could not be reached, so the teardown is started here.
APawn::~APawn()
{
    TearDownOnceInDestructor();
}

// The hooks go first, while the animation nodes and grab pointers are still set and can be used to
// release things. The base class's teardown comes last.
void APawn::TearDown()
{
    if (GPawnHooks)
        GPawnHooks->TearDown(this);
    // The nodes belong to the mesh instance; the pawn only forgets them.
    BaseAnimNode = MercUpperAnimNode = UpperAnimNode = LookAnimNode = SpyStandAnimNode = nullptr;
    for (FAnimChannels*& Node : LayerAnimNodes)
        Node = nullptr;
    for (FAnimChannels*& Node : AuxAnimNodes)
        Node = nullptr;
    for (FAnimChannels*& Node : MercAuxAnimNodes)
        Node = nullptr;
    OverlayAnimChannel = nullptr;
    // The grab block, field by field.
    HeldPawn = nullptr;
    HoldingPawn = nullptr;
    LookTarget = nullptr;
    GrabPartner = nullptr;
    FollowTarget = nullptr;
    AActor::TearDown();
}

// Answers with the pawn itself or null, so it serves as a test and as a pointer. The controller
// must be a player controller with the check flag set and a player attached.
AActor* APawn::IsPlayerPawn()
{
    auto* Player = Cast<APlayerController>(Controller);
    return Player && (Player->ActorFlags & AF_PlayerCheck) && Player->Player ? this : nullptr;
}

// Looks only at the controller's flag and needs no attached player, so it can be true where
// IsPlayerPawn gives null.
bool APawn::IsControlledByPlayer()
{
    return Controller && (Controller->ControllerFlags & ControllerFlag_IsPlayer);
}

// Makes a pawn tick after its controller. If the controller has not ticked yet in this pass, the
// pawn is queued with the level and 0 tells the caller to hold it back. A pawn without a
// controller or a level does not wait.
int32_t APawn::CheckOwnerTicked()
{
    if (!AActor::CheckOwnerTicked())
        return 0;
    if (Controller && OwningLevel && !OwningLevel->HasTicked(Controller))
    {
        OwningLevel->PushSpawnRecord(this);
        return 0;
    }
    return 1;
}

// Asks the controller itself, so for a player controller the answer depends on its viewport and
// not on the network role that IsLocallyControlled reads.
int32_t APawn::ReservedQueryC()
{
    return Controller && Controller->IsLocalController() ? 1 : 0;
}

// A simulated proxy ignores the received location here; in the other roles the base class applies
// it.
void APawn::ApplyReplicatedLocation(const FVector& NewLocation)
{
    if (msNetwork.Role != ROLE_SimulatedProxy)
        AActor::ApplyReplicatedLocation(NewLocation);
}

// A null from the hook means it built no list. Cursor is passed by value, so the base class then
// starts at the same position the hook was given.
int32_t* APawn::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    if (GPawnHooks)
        if (int32_t* End = GPawnHooks->BuildReplicationList(this, Recent, Cursor, Context))
            return End;
    return AActor::BuildReplicationList(Recent, Cursor, Context);
}

void APlayerController::SerializeContents(FSerializer& Ar)
{
    AController::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, PlayerInputHandler);
        ObjStream::TypedRef(Ar, PlayerCamera);
        ObjStream::TypedRef(Ar, AimAssistTarget);
    }
}

int32_t APlayerController::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AController::ClearDestroyedNativeReferences();
    ClearIfDestroyed(AimAssistTarget, Cleared);
    return Cleared;
}

// Any other kind of player, such as a remote connection, or no player at all, gives 0.
int32_t APlayerController::IsLocalController()
{
    return Player && Player->IsA(UViewport::StaticClass()) ? 1 : 0;
}

// The hook's player step follows the controller's own step, whatever that step returned, and the
// result is the base step's alone. The deletion test sits between them because the first step may
// destroy the controller.
int32_t APlayerController::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AController::TickActor(DeltaSeconds, TickType);
    if (GControllerHooks && !IsBeingDeleted())
        GControllerHooks->TickPlayer(this, DeltaSeconds);
    return Ticked;
}

// With hooks installed their answer is final: a 0 for failure is returned as it is, with no second
// try through the base class. Any nonzero KeepPrevious counts as true.
int32_t AController::EnterStateAtLabel(FName StateName, FName LabelName, int32_t KeepPrevious)
{
    if (GControllerHooks)
        return GControllerHooks->EnterStateAtLabel(this, StateName, LabelName, KeepPrevious != 0);
    return AActor::EnterStateAtLabel(StateName, LabelName, KeepPrevious);
}
