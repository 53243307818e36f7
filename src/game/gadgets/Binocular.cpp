/*
 * Runs a pair of binoculars and the remote camera a player looks through while using them. The
 * item spawns its camera once for a player, and starting the binoculars moves the controller into
 * a binocular state, changes the weapon's fire interval and, for the local player, hands the view
 * to the camera. While in use, the camera follows the pawn's head, steps the zoom and watches for
 * the release of the binocular button. A stop can begin at the item or at the camera; a
 * camera-side stop first sets the stop request bit and then goes through the item, which calls the
 * camera back to give up the view. Controllers that are not players take a shorter path that
 * changes states and the weapon but involves no camera.
 */
#include "game/gadgets/Binocular.h"

#include "engine/EngineServices.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/actors/DofManager.h"
#include "game/gadgets/GadgetContext.h"
#include "game/weapons/InventoryManager.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "controller/player/RemoteCameras.h"

MG_IMPLEMENT_CLASS(ABinocular)
MG_IMPLEMENT_CLASS(ABinocularRemoteCam)
MG_IMPLEMENT_CLASS(ABinocularMercRemoteCam)
MG_IMPLEMENT_CLASS(ABinocularSpyRemoteCam)

namespace
{
// FNAME_Add enters the name in the name table if it is not there yet, so these constants work even
// when they are built before any script has used the state names.
const FName SpyBinocularState(u"SpyBinocular", FNAME_Add);
const FName MercBinocularState(u"MercBinocular", FNAME_Add);
const FName SpyWalkingState(u"SpyWalking", FNAME_Add);
const FName MercWalkingState(u"MercWalking", FNAME_Add);
// The stat group a mercenary's zoom steps count in.
constexpr int32_t MercZoomStatGroup = 11;
constexpr int32_t BinocularSoundSlot = 0;

bool IsSpyPawn(const APawn* Pawn)
{
    return ScriptMembers::IsOfClassNamed(Pawn, FName(u"PawnSpy", FNAME_Add));
}

bool IsMercPawn(const APawn* Pawn)
{
    return ScriptMembers::IsOfClassNamed(Pawn, FName(u"PawnMerc", FNAME_Add));
}

// An object without the named member reads as 0, so a controller whose script lacks a button or
// zoom member simply counts as not pressing it.
uint8_t ByteOr0(UObject* Object, const char16_t* Name)
{
    const uint8_t* Value = ByteMemberOf(Object, Name);
    return Value ? *Value : 0;
}

void SetByte(UObject* Object, const char16_t* Name, uint8_t Value)
{
    if (uint8_t* Member = ByteMemberOf(Object, Name))
        *Member = Value;
}

// Both the first-replication and the owner's-connection bits of the net flags.
bool IsReplicatedInFull(const AActor* Actor)
{
    // Requiring both bits means the properties guarded by this test are considered only in the
    // first replication to the owner's connection; with just one of the bits set the test fails.
    constexpr uint32_t Full = NF_InitialReplication | NF_NetOwner;
    return (Actor->msNetwork.NetFlags & Full) == Full;
}

// The controller's remote camera (script member), which its view follows.
constexpr const char16_t* ControllerRemoteCameraMember = u"m_RemoteCamera";

UObject* RemoteCameraOf(APlayerController* Controller)
{
    return RemoteCameras::RemoteCameraOf(Controller);
}

// Does nothing when the controller's script has no such member. In that case StopViewFor cannot
// find this camera through the controller either.
void SetRemoteCamera(APlayerController* Controller, UObject* Camera)
{
    if (UObject** Slot = ScriptMembers::ObjectMember(Controller, ControllerRemoteCameraMember))
        *Slot = Camera;
}

// The controller service does the change when it is installed; otherwise only the field is
// written, without any further work the service might do.
void ChangeViewTarget(APlayerController* Controller, AActor* Target)
{
    if (GEngineServices.Controllers)
        GEngineServices.Controllers->ChangeViewTarget(Controller, Target);
    else
        Controller->ViewTarget = Target;
}

// The fallback stores the mode in a byte, so a mode has to lie within 0 to 255 to arrive
// unchanged.
void SetLocalHudMode(int32_t Mode)
{
    AHUD* Hud = LocalPlayerHud();
    if (!Hud)
        return;
    if (GEngineServices.Hud)
        GEngineServices.Hud->SetHudMode(Hud, Mode);
    else
        Hud->HudMode = uint8_t(Mode);
}

void SendControllerTo(AController* Controller, FName State)
{
    if (Controller)
        Controller->EnterStateAtLabel(State, FName(), 0);
}

// The cast is unchecked: the function must stay bound to ABinocular, as its row in the table below
// does, because any other object would be read with the wrong layout.
void execBinocularDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<ABinocular*>(Object)->BinocularDestroyed();
}

const FNativeFunctionRow Rows[] = {
    {2542, &execBinocularDestroyed, u"ABinocular", u"execDestroyed"},
};
} // namespace

// ---------------------------------------------------------------------------
// The item.

void ABinocular::StaticConstructor(UObject* Defaults)
{
    // Each property is tied to a member by its offset within the default object, so the names must
    // match what scripts use while the members themselves may move.
    DeclareGadgetReference(Defaults, u"myRemoteCam", &ABinocular::myRemoteCam, ABinocularRemoteCam::StaticClass(),
                     PropReplicated);
    UClass* Class = Defaults->GetClass();
    DeclareProperty<UFloatProperty>(Class, u"fBinocularFireInterval",
                                    NativeMemberOffset(Defaults, &ABinocular::fBinocularFireInterval));
    // The mask narrows the property to one bit of BinocularFlags, so a script that writes
    // bStopRequested leaves the other bits alone.
    if (auto* Stop = DeclareProperty<UBoolProperty>(Class, u"bStopRequested",
                                                    NativeMemberOffset(Defaults, &ABinocular::BinocularFlags)))
        Stop->Mask = BinocularFlag_StopRequested;
}

AMGXWeapon* ABinocular::CurrentWeapon() const
{
    AInventoryManager* Manager = ManagerOf(this);
    return Manager ? Manager->Weapon : nullptr;
}

// Calling this again is harmless to an existing camera, since a set myRemoteCam ends it early.
// Without a player no camera is made, and the spawn or the cast may also give null, which is why
// the other methods test myRemoteCam before using it.
void ABinocular::InitItem()
{
    if (!PlayerOf(this) || myRemoteCam || !OwningLevel)
        return;
    UClass* CameraClass = IsMercPawn(OwnerPawnOf(this)) ? ABinocularMercRemoteCam::StaticClass()
                                                        : ABinocularSpyRemoteCam::StaticClass();
    // The item is passed to the spawn so that it becomes the camera's Owner; Item() casts that
    // Owner back to reach the binoculars when the view stops.
    myRemoteCam = Cast<ABinocularRemoteCam>(
        OwningLevel->SpawnActorOfClass(CameraClass, FName(), FVector(), FRotator(), nullptr, 0, this));
    if (myRemoteCam)
        myRemoteCam->InitCamera(this);
}

bool ABinocular::IsInBinocularState()
{
    AController* Controller = ControllerOf(this);
    return Controller && (Controller->IsInStateNamed(SpyBinocularState) || Controller->IsInStateNamed(MercBinocularState));
}

// Use can begin only from one of the two walking states, with a living pawn. Bit 0x1 of the
// weapon's flags blocks a mercenary alone: a spy ignores it, and a weapon without that member
// blocks nobody.
bool ABinocular::CanStartBinocular()
{
    if (IsInBinocularState())
        return false;
    APawn* Pawn = OwnerPawnOf(this);
    AController* Controller = ControllerOf(this);
    if (!Pawn || !Controller)
        return false;
    const int32_t* WeaponFlags = ScriptMembers::IntMember(CurrentWeapon(), WeaponBinocularFlagsMember);
    const bool bWeaponAllows = !IsMercPawn(Pawn) || !WeaponFlags || !(*WeaponFlags & 0x1);
    return bWeaponAllows && Pawn->Health > 0 &&
           (Controller->IsInStateNamed(SpyWalkingState) || Controller->IsInStateNamed(MercWalkingState));
}

// Has three cases. A controller that is no player gets the mercenary state whatever its pawn is,
// and no view. The level's local player gets the view, a state chosen by pawn class and the
// weapon's override skin. For any other player nothing changes here except the cleared stop
// request.
void ABinocular::StartBinocular()
{
    AController* Controller = ControllerOf(this);
    APlayerController* Player = PlayerOf(this);
    APawn* Pawn = OwnerPawnOf(this);
    AMGXWeapon* Weapon = CurrentWeapon();
    if (Controller && !Player)
    {
        SendControllerTo(Controller, MercBinocularState);
        ScriptMembers::SetBoolMember(Pawn, PawnBinocularReadyMember, false);
        if (Weapon)
            Weapon->fFireInterval = fBinocularFireInterval;
    }
    else if (Player && Player == LocalPlayerOfLevel(this))
    {
        if (myRemoteCam)
            myRemoteCam->StartView(Player);
        SendControllerTo(Player, IsSpyPawn(Pawn) ? SpyBinocularState : MercBinocularState);
        if (Pawn)
        {
            Pawn->bBinocularOn = 1;
            ScriptMembers::SetBoolMember(Pawn, PawnBinocularReadyMember, false);
        }
        if (Weapon)
        {
            Weapon->fFireInterval = fBinocularFireInterval;
            Weapon->ApplyOverrideSkin();
        }
    }
    // An old request must not survive into the new use, or the next StopBinocular would leave the
    // binocular state even if nobody had asked for it.
    BinocularFlags &= ~BinocularFlag_StopRequested;
}

// The value comes from the default object of the weapon's own class, so a derived weapon gets its
// own interval back. Any other change made to the interval at run time is lost with it.
void ABinocular::RestoreFireInterval()
{
    if (AMGXWeapon* Weapon = CurrentWeapon())
        if (auto* Defaults = Cast<AMGXWeapon>(Weapon->GetClass()->GetDefaultObject()))
            Weapon->fFireInterval = Defaults->fFireInterval;
}

// Undoes StartBinocular for the same two kinds of controller. The weapon, the pawn and the view
// are restored on each call, but the controller goes back to walking only when a stop was
// requested and it is still in the binocular state, so a state entered meanwhile, such as one for
// another action, is not overwritten.
void ABinocular::StopBinocular()
{
    AController* Controller = ControllerOf(this);
    APlayerController* Player = PlayerOf(this);
    APawn* Pawn = OwnerPawnOf(this);
    const bool bStop = (BinocularFlags & BinocularFlag_StopRequested) != 0;
    if (Controller && !Player)
    {
        RestoreFireInterval();
        ScriptMembers::SetBoolMember(Pawn, PawnBinocularReadyMember, true);
        if (bStop && Controller->IsInStateNamed(MercBinocularState))
            SendControllerTo(Controller, MercWalkingState);
        return;
    }
    if (!Player || Player != LocalPlayerOfLevel(this))
        return;
    RestoreFireInterval();
    if (AMGXWeapon* Weapon = CurrentWeapon())
        Weapon->RestoreWeaponSkins();
    if (Pawn)
    {
        Pawn->bBinocularOn = 0;
        ScriptMembers::SetBoolMember(Pawn, PawnBinocularReadyMember, true);
    }
    const bool bSpy = IsSpyPawn(Pawn);
    if (bStop && Player->IsInStateNamed(bSpy ? SpyBinocularState : MercBinocularState))
        SendControllerTo(Player, bSpy ? SpyWalkingState : MercWalkingState);
    // Comes last because LeaveView clears the camera's user. When the stop began at the camera
    // this call does the actual release of the view.
    if (myRemoteCam)
        myRemoteCam->LeaveView(Player);
}

// The item owns its camera, so both go together. The pointer is cleared even if there was no level
// to destroy the camera in, so that it cannot be followed afterwards.
void ABinocular::BinocularDestroyed()
{
    if (myRemoteCam && OwningLevel)
        OwningLevel->DestroyLevelActor(myRemoteCam);
    myRemoteCam = nullptr;
}

int32_t* ABinocular::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AInventoryItem::BuildReplicationList(Recent, Cursor, Context);
    if (Recent && msNetwork.Role == ROLE_Authority && IsReplicatedInFull(this))
        AddNamedPropertyIfChanged(ABinocular::StaticClass(), u"myRemoteCam", this, Recent, Cursor, Context);
    return Cursor;
}

// ---------------------------------------------------------------------------
// The camera.

void ABinocularRemoteCam::StaticConstructor(UObject* Defaults)
{
    DeclareGadgetReference(Defaults, u"OwnerPawn", &ABinocularRemoteCam::OwnerPawn, APawn::StaticClass(), PropReplicated);
    DeclareGadgetReference(Defaults, u"OwnerPlayerController", &ABinocularRemoteCam::OwnerPlayerController,
                     APlayerController::StaticClass(), PropReplicated);
    DeclareGadgetReference(Defaults, u"ToggleSound", &ABinocularRemoteCam::ToggleSound, UObject::StaticClass());
    DeclareGadgetReference(Defaults, u"ZoomSound", &ABinocularRemoteCam::ZoomSound, UObject::StaticClass());
    DeclareGadgetReference(Defaults, u"ZoomEndSound", &ABinocularRemoteCam::ZoomEndSound, UObject::StaticClass());
    UClass* Class = Defaults->GetClass();
    const auto Float = [&](const char16_t* Name, float ABinocularRemoteCam::*Member, uint32_t Flags = 0)
    { DeclareProperty<UFloatProperty>(Class, Name, NativeMemberOffset(Defaults, Member), Flags); };
    Float(u"fFovNarrow", &ABinocularRemoteCam::fFovNarrow);
    Float(u"fFovWide", &ABinocularRemoteCam::fFovWide);
    Float(u"fFovMid", &ABinocularRemoteCam::fFovMid);
    Float(u"fovReal", &ABinocularRemoteCam::fovReal, PropReplicated);
    Float(u"fZoomPauseTime", &ABinocularRemoteCam::fZoomPauseTime);
    Float(u"DofLockNear", &ABinocularRemoteCam::DofLockNear);
    Float(u"fDofUnlockTime", &ABinocularRemoteCam::fDofUnlockTime);
    DeclareProperty<UIntProperty>(Class, u"DofLockFar", NativeMemberOffset(Defaults, &ABinocularRemoteCam::DofLockFar));
    DeclareProperty<UByteProperty>(Class, u"DofLockBlurA",
                                   NativeMemberOffset(Defaults, &ABinocularRemoteCam::DofLockBlurA));
    DeclareProperty<UByteProperty>(Class, u"DofLockBlurB",
                                   NativeMemberOffset(Defaults, &ABinocularRemoteCam::DofLockBlurB));
    DeclareProperty<UIntProperty>(Class, u"DofLockTime",
                                  NativeMemberOffset(Defaults, &ABinocularRemoteCam::DofLockTime));
    DeclareGadgetReference(Defaults, u"EavesdropPawn", &ABinocularRemoteCam::EavesdropPawn, APawn::StaticClass());
}

ABinocular* ABinocularRemoteCam::Item() const
{
    return Cast<ABinocular>(Owner);
}

// Takes the pawn and the player from the inventory manager at this moment; a later change of
// either in the manager is not followed here. Without a manager both are null and TickActor leaves
// the camera where it is.
void ABinocularRemoteCam::InitCamera(ABinocular* Binocular)
{
    AInventoryManager* Manager = ManagerOf(Binocular);
    OwnerPawn = Manager ? Manager->OwnerPawn : nullptr;
    OwnerPlayerController = Manager ? Manager->OwnerPlayer : nullptr;
    fovReal = fFovWide;
}

// CurrentUser marks the camera as taken: a second call does nothing until LeaveView has cleared
// it.
void ABinocularRemoteCam::StartView(APlayerController* Controller)
{
    if (!Controller || CurrentUser)
        return;
    PlayActorSound(this, BinocularSoundSlot, ToggleSound);
    CurrentUser = Controller->PlayerReplicationInfo ? static_cast<UObject*>(Controller->PlayerReplicationInfo)
                                                    : static_cast<UObject*>(Controller);
    SetRemoteCamera(Controller, this);
    ChangeViewTarget(Controller, this);
    OnLocalViewStart();
    OnClientStartView(Controller);
    fovReal = fFovWide;
    ExitButtonAtStart = ByteOr0(Controller, ControllerBinocularButtonMember);
    // The current and the wanted field of view are set together, so the view opens at the wide
    // stop with no difference left between them.
    Controller->FieldOfView = fovReal;
    Controller->DesiredFOV = fovReal;
    fZoomPauseTime = 0.0f;
    if (OwnerPawn)
        AActor::AttachActorToBone(OwnerPawn, this, FName(u"Head"));
}

void ABinocularRemoteCam::LeaveView(APlayerController* Controller)
{
    if (!Controller || !CurrentUser || bLeaving)
        return;
    // Stopping the view tells the camera, which stops the binoculars, which
    // come back here: the flag keeps that from going round again.
    bLeaving = true;
    PlayActorSound(this, BinocularSoundSlot, ZoomEndSound);
    PlayActorSound(this, BinocularSoundSlot, ToggleSound);
    Controller->FieldOfView = Controller->DefaultFOV;
    Controller->DesiredFOV = Controller->DefaultFOV;
    // Runs while bLeaving and CurrentUser are both still set, because the stop it triggers comes
    // back through OnClientStopView, which only bLeaving holds off.
    StopViewFor(Controller);
    CurrentUser = nullptr;
    SetLocalHudMode(1);
    bLeaving = false;
}

// Acts only while the controller's remote camera is still this one, so a camera that has already
// been replaced cannot take the view from its successor.
void ABinocularRemoteCam::StopViewFor(APlayerController* Controller)
{
    if (RemoteCameraOf(Controller) != this)
        return;
    Controller->DesiredFOV = Controller->DefaultFOV;
    OnLocalViewStop();
    OnClientStopView(Controller);
    SetRemoteCamera(Controller, nullptr);
    // The view returns to the pawn, or to the controller itself when it has no pawn, so the target
    // is never null.
    ChangeViewTarget(Controller, Controller->Pawn ? static_cast<AActor*>(Controller->Pawn)
                                                  : static_cast<AActor*>(Controller));
    if (ADofManager* Dof = FindLevelDofManager(this))
        Dof->UnlockDof(fDofUnlockTime);
}

// The request bit has to be set before StopBinocular, which reads it to decide whether to send the
// controller back to walking. During LeaveView the whole step is skipped, since the item is
// already stopping or the view is already being given up.
int32_t ABinocularRemoteCam::OnClientStopView(AController*)
{
    if (ABinocular* Binocular = Item(); Binocular && !bLeaving)
    {
        Binocular->BinocularFlags |= BinocularFlag_StopRequested;
        Binocular->StopBinocular();
    }
    return 0;
}

void ABinocularRemoteCam::OnViewInterrupted(AController* Controller)
{
    OnClientStopView(Controller);
}

void ABinocularRemoteCam::OnLocalViewStart()
{
    ARemoteCam::OnLocalViewStart();
    SetLocalHudMode(0);
    // A ViewHudMode of 0 means the camera has no mode of its own, and the 0 set just before stays.
    if (const int32_t Mode = ViewHudMode())
        SetLocalHudMode(Mode);
    // A new view hears nobody yet.
    EavesdropPawn = nullptr;
}

void ABinocularRemoteCam::OnLocalViewStop()
{
    ARemoteCam::OnLocalViewStop();
    StopEavesdropping();
}

// Gives 0 at the wide stop and 1 at the narrow one. With stops of 60 and 20 and fovReal at 40, it
// is 1 - (40 - 20) / 40 = 0.5.
float ABinocularRemoteCam::ZoomFraction() const
{
    const float Range = fFovWide - fFovNarrow;
    // Stops that coincide have no zoom to show.
    return Range != 0.0f ? 1.0f - (fovReal - fFovNarrow) / Range : 0.0f;
}

// Asking for the pawn already heard changes nothing, so this can be called repeatedly with the
// same target without restarting its voice.
void ABinocularRemoteCam::Eavesdrop(APawn* Target)
{
    if (!Target || Target == EavesdropPawn)
        return;
    // The voice of the earlier target must not go on playing unheard of.
    StopEavesdropping();
    ListenToPawnVoice(Target, false);
    EavesdropPawn = Target;
}

// The flag true ends the listening that Eavesdrop began with false. Clearing the pointer makes a
// second call do nothing, which matters because a stop can pass through OnLocalViewStop more than
// once.
void ABinocularRemoteCam::StopEavesdropping()
{
    if (EavesdropPawn)
        ListenToPawnVoice(EavesdropPawn, true);
    EavesdropPawn = nullptr;
}

// Moves one stop at a time and tells whether the value changed. With stops 60, 40 and 20, zooming
// in goes 60, 40, 20 and then stays at 20, returning false. The exact float comparison works
// because fovReal is assigned only copies of the stops here; a value in between would match none
// and could not be stepped.
bool ABinocularRemoteCam::StepZoom(bool bIn)
{
    const float From = fovReal;
    if (bIn)
        fovReal = From == fFovWide ? fFovMid : From == fFovMid ? fFovNarrow : From;
    else
        fovReal = From == fFovNarrow ? fFovMid : From == fFovMid ? fFovWide : From;
    return fovReal != From;
}

// Works on changes between calls rather than on the held buttons themselves, so bZoomHeld and the
// ButtonSeen bit carry the previous call's state.
int32_t ABinocularRemoteCam::ProcessViewerInput(AController* Viewer)
{
    auto* Controller = Cast<APlayerController>(Viewer);
    ABinocular* Binocular = Item();
    if (!Controller)
        return 0;
    int32_t* Action = ScriptMembers::IntMember(Controller, ControllerBinocularActionMember);
    const bool bButton = ByteOr0(Controller, ControllerBinocularButtonMember) != 0;
    // Stops on release: a call with the button down sets ButtonSeen, and the first later call with
    // it up lands here. A button not yet seen down does not stop the view, and without the action
    // member there is no release to detect.
    if (!bButton && Action && (*Action & BinocularAction_ButtonSeen))
    {
        *Action &= ~BinocularAction_ButtonSeen;
        if (Binocular)
        {
            Binocular->BinocularFlags |= BinocularFlag_StopRequested;
            Binocular->StopBinocular();
        }
        return 0;
    }
    if (Action)
        *Action = bButton ? (*Action | BinocularAction_ButtonSeen) : (*Action & ~BinocularAction_ButtonSeen);

    const bool bIn = ByteOr0(Controller, ControllerZoomInMember) != 0;
    const bool bOut = ByteOr0(Controller, ControllerZoomOutMember) != 0;
    const bool bHeld = bIn || bOut;
    if (bHeld != (bZoomHeld != 0))
    {
        // Holding the zoom moves a single stop, as only the change from not held to held gets
        // here. If in and out are both pressed, in wins. At an end stop StepZoom returns false, so
        // there is no zoom sound, no focus lock and no counted step.
        if (bHeld && StepZoom(bIn))
        {
            PlayActorSound(this, BinocularSoundSlot, ZoomSound);
            if (ADofManager* Dof = FindLevelDofManager(this))
                Dof->LockDof(FDofSetting{DofLockNear, float(DofLockFar), DofLockBlurA, DofLockBlurB},
                             float(DofLockTime));
            if (IsA(ABinocularMercRemoteCam::StaticClass()))
                CountGadgetStat(Controller, MercZoomStatGroup, EStatCounter::F);
        }
        if (bHeld)
            Controller->FieldOfView = fovReal;
        // The old value is still in bZoomHeld at this point, so this is the release branch; the
        // assignment after the block must therefore stay below it.
        if (bZoomHeld)
        {
            PlayActorSound(this, BinocularSoundSlot, ZoomEndSound);
            if (ADofManager* Dof = FindLevelDofManager(this))
                Dof->UnlockDof(fDofUnlockTime);
        }
    }
    bZoomHeld = bHeld ? 1 : 0;
    // The requests are used up on each call. A zoom button counts as held only if the members are
    // written again before the next call; otherwise that call sees a release.
    SetByte(Controller, ControllerZoomInMember, 0);
    SetByte(Controller, ControllerZoomOutMember, 0);
    return 0;
}

int32_t ABinocularRemoteCam::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = ARemoteCam::TickActor(DeltaSeconds, TickType);
    // Cleared before the early return, so a sighting does not outlast the tick unless it is marked
    // again, even when the binoculars are not in use.
    TargetFlags &= ~BinocularTarget_InSight;
    ABinocular* Binocular = Item();
    if (!Binocular || !Binocular->IsInBinocularState() || !OwnerPlayerController ||
        OwnerPlayerController != LocalPlayerOfLevel(this))
        return Ticked;
    // Pitch and yaw follow the player's camera and roll is fixed at 0, so a tilting head does not
    // tilt the view.
    msPosition.Rotation = FRotator(OwnerPlayerController->CameraPitch, OwnerPlayerController->CameraYaw, 0);
    auto* Instance = OwnerPawn ? Cast<USkeletalMeshInstance>(OwnerPawn->GetMeshInstance()) : nullptr;
    const int32_t Head = Instance ? Instance->BoneIndexByName(FName(u"Head")) : -1;
    FVector Location;
    // The position is taken over only when the bone is found and its location could be read;
    // otherwise the camera keeps its last one instead of jumping to an unset vector.
    if (Head >= 0 && Instance->BoneLocation(Head, Location, true))
        msPosition.Location = Location;
    return Ticked;
}

int32_t* ABinocularRemoteCam::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor,
                                                   FRepReferenceContext* Context)
{
    // The base class adds its entries first, and this class continues from the cursor it returns.
    // With no Recent data, without authority or without both net flags, the list ends with the
    // base entries.
    Cursor = ARemoteCam::BuildReplicationList(Recent, Cursor, Context);
    if (!Recent || msNetwork.Role != ROLE_Authority || !IsReplicatedInFull(this))
        return Cursor;
    UClass* Class = ABinocularRemoteCam::StaticClass();
    for (const char16_t* Name : {u"OwnerPawn", u"OwnerPlayerController", u"fovReal"})
        AddNamedPropertyIfChanged(Class, Name, this, Recent, Cursor, Context);
    return Cursor;
}

const FNativeFunctionRow* GetBinocularNativeRows(int32_t& Count)
{
    // The count follows from the array's size, so a new row needs no change here. The rows have
    // static storage, and the caller must not free them.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
