/*
 * Runs the cameras that players look through from afar, and the manager that lists them. The
 * manager spawns a camera for a controller or takes in one the map placed, and moves viewers
 * between cameras by sending events to their controllers. The camera's start and stop hooks keep
 * its viewer list and decide who steers. The steering viewer turns and zooms locally and sends the
 * result out as an event, while other viewers copy the angles and zoom from the replicated fields.
 * Stop events may change the manager's list, so code that sends them must not rely on old indexes.
 */
#include "game/camera/StickyCam.h"

#include "engine/EngineServices.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ActorModules.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/actors/LocalPlayer.h"
#include "game/camera/CameraMath.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(AStickyCam)
MG_IMPLEMENT_CLASS(AStickyCamManager)

using namespace CameraMath;

namespace
{
// Without a level the time is 0, the same value ProcessViewerInput reads as "no earlier step".
float TimeOf(const AActor* Actor)
{
    return Actor && Actor->Level ? Actor->Level->TimeSeconds : 0.0f;
}

// The level's sticky camera manager, found through its game info when it
// has one.
AStickyCamManager* ManagerOfLevel(ALevelInfo* Info)
{
    // Without a game info the level info itself is searched from, which still reaches the level's
    // actor list. The cast gives both arms of the conditional one pointer type.
    return Info ? LevelStickyCamManager(Info->Game ? static_cast<AActor*>(Info->Game) : Info) : nullptr;
}

APlayerController* AsPlayer(AController* Controller)
{
    return Cast<APlayerController>(Controller);
}

void execStickyPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AStickyCam*>(Object)->StickyPostNetBeginPlay();
}

void execManagerPreBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AStickyCamManager*>(Object)->ManagerPreBeginPlay();
}

void execManagerTimer(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AStickyCamManager*>(Object)->ManagerTimer();
}

// The game info's native: every camera of the level's manager goes.
void execDestroyAllStickyCamera(UObject* Object, void*, void*, uint32_t*)
{
    // An object that is not an actor casts to null, and the lookup answers null for that, so
    // nothing is removed.
    if (AStickyCamManager* Manager = LevelStickyCamManager(Cast<AActor>(Object)))
        Manager->RemoveAllCams();
}

const FNativeFunctionRow Rows[] = {
    {2004, &execDestroyAllStickyCamera, u"AMGXGameInfo", u"execDestroyAllStickyCamera"},
    {2123, &execStickyPostNetBeginPlay, u"AStickyCam", u"execPostNetBeginPlay"},
    {2127, &execManagerPreBeginPlay, u"AStickyCamManager", u"execPreBeginPlay"},
    {3009, &execManagerTimer, u"AStickyCamManager", u"execTimer"},
};
} // namespace

const FNativeFunctionRow* GetStickyCamNativeRows(int32_t& Count)
{
    // The count comes from the array itself, so a new row needs no second edit here.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

// Flag has three meanings: the default -1 sends the camera alone, 0 adds a false argument and 1
// adds a true one. The choice has to match the parameters of the script function, which is why the
// client start events pass 0 or 1 and the stop events pass nothing.
void SendRemoteCamEvent(AController* Controller, const char16_t* Event, AActor* Camera, int32_t Flag)
{
    if (!Controller)
        return;
    FScriptEventCall Call(Controller, FName(Event));
    Call.Add(FScriptEventValue(static_cast<UObject*>(Camera)));
    if (Flag >= 0)
        Call.AddBool(Flag != 0);
    Call.Call();
}

// ---------------------------------------------------------------------------
// The camera.

void AStickyCam::StaticConstructor(UObject* Defaults)
{
    ARemoteCam::StaticConstructor(Defaults);
    UClass* Class = Defaults->GetClass();
    // Defaults of a derived class stop here, so the properties below are declared on AStickyCam's
    // own class only.
    if (Class != AStickyCam::StaticClass())
        return;
    auto* Camera = static_cast<AStickyCam*>(Defaults);
    // On a client the camera's role is therefore simulated proxy, which lets it past the role test
    // in StickyPostNetBeginPlay to start the user's view there.
    Camera->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    Camera->FieldOfView = StickyWideFOV;
    const auto Int = [&](const char16_t* Name, int32_t AStickyCam::*Member)
    { DeclareProperty<UIntProperty>(Class, Name, NativeMemberOffset(Defaults, Member), PropReplicated); };
    Int(u"iPitch", &AStickyCam::iPitch);
    Int(u"iYaw", &AStickyCam::iYaw);
    Int(u"ZoomFOV", &AStickyCam::ZoomFOV);
    // The three flags are bits of one word, so they share this offset and differ only by mask.
    const int32_t FlagsAt = NativeMemberOffset(Defaults, &AStickyCam::StickyFlags);
    const auto Bit = [&](const char16_t* Name, uint32_t Mask, uint32_t Flags)
    {
        if (auto* Property = DeclareProperty<UBoolProperty>(Class, Name, FlagsAt, Flags))
            Property->Mask = Mask;
    };
    const auto Sound = [&](const char16_t* Name, UObject* AStickyCam::*Member)
    {
        if (auto* Property = DeclareProperty<UObjectProperty>(Class, Name, NativeMemberOffset(Defaults, Member)))
            Property->ObjectClass = UObject::StaticClass();
    };
    Sound(u"StartViewSound", &AStickyCam::StartViewSound);
    Sound(u"StopViewSound", &AStickyCam::StopViewSound);
    Sound(u"ZoomInSound", &AStickyCam::ZoomInSound);
    Sound(u"ZoomOutSound", &AStickyCam::ZoomOutSound);
    Sound(u"TurnSound", &AStickyCam::TurnSound);
    Sound(u"LocalStartSound", &AStickyCam::LocalStartSound);
    // This bit is not replicated: SteerAndZoom sets it on the machine where the steering runs.
    Bit(u"bControlled", StickyFlag_Controlled, 0);
    Bit(u"bGazUsed", StickyFlag_GasUsed, PropReplicated);
    Bit(u"bSharedSticky", StickyFlag_Shared, PropReplicated);
}

int32_t* AStickyCam::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = ARemoteCam::BuildReplicationList(Recent, Cursor, Context);
    // Without a recent state to compare with, or off the authority, only the base class's entries
    // are sent.
    if (!Recent || msNetwork.Role != ROLE_Authority)
        return Cursor;
    // These names must match the replicated ones declared in StaticConstructor. A new replicated
    // property needs both a declaration there and an entry here.
    for (const char16_t* Name : {u"iPitch", u"iYaw", u"ZoomFOV", u"bGazUsed", u"bSharedSticky"})
        AddNamedPropertyIfChanged(AStickyCam::StaticClass(), Name, this, Recent, Cursor, Context);
    return Cursor;
}

void AStickyCam::SerializeContents(FSerializer& Ar)
{
    ARemoteCam::SerializeContents(Ar);
    // Only archives that neither load nor save, such as reference walkers, visit these pointers;
    // the block adds nothing to saved data. A new object pointer member belongs here too.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRefs(Ar, Viewers);
        ObjStream::TypedRef(Ar, Manager);
        ObjStream::TypedRef(Ar, GasEmitterClass);
        // The list holds the addresses of the members, so the archive works on the members
        // themselves and not on copies.
        for (UObject** Sound :
             {&StartViewSound, &StopViewSound, &ZoomInSound, &ZoomOutSound, &TurnSound, &LocalStartSound})
            ObjStream::TypedRef(Ar, *Sound);
    }
}

void AStickyCam::PlayCameraSound(UObject* Sound)
{
    // Sounds are optional, and an unset one is skipped, so callers need no check of their own.
    if (Sound)
        PlayActorSound(this, StickySoundSlot, Sound);
}

int32_t AStickyCam::ClearDestroyedNativeReferences()
{
    int32_t Cleared = ARemoteCam::ClearDestroyedNativeReferences();
    ClearIfDestroyed(Manager, Cleared);
    // Walking backwards keeps the indexes right: removing entry 1 of 3 moves the last entry down
    // to 1, but that one has already been looked at. Dead viewers are removed and not just nulled,
    // because OnServerStopView reads through Viewers[0].
    for (int32_t I = Viewers.Num() - 1; I >= 0; --I)
        if (!Viewers[I] || Viewers[I]->IsBeingDestroyed())
        {
            Viewers.Remove(I);
            Cleared = 1;
        }
    return Cleared;
}

void AStickyCam::StickyPostNetBeginPlay()
{
    RemoteCamPostNetBeginPlay();
    // This rotation is the centre of the range SteerAndZoom allows.
    initialRotation = msPosition.Rotation;
    // A camera the map places (it begins play with the level) joins the
    // level's manager when that exists already; a later manager takes it in
    // when it spawns. A thrown camera is added by the manager that placed it.
    if (!Manager && msNetwork.Role == ROLE_Authority && Level && (Level->LevelFlags & LevelInfoFlag_BeginPlayRunning))
        if (AStickyCamManager* LevelManager = ManagerOfLevel(Level))
            LevelManager->AdoptCam(this);
    // The authority is done here. What follows is for clients, where the thrower's own machine has
    // to open the view by itself.
    if (msNetwork.Role > ROLE_AutonomousProxy)
        return;
    auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
    // CurrentUser is tested for null first, or a camera nobody uses would match a local player
    // whose replication info has not arrived.
    if (Local && CurrentUser && CurrentUser == Local->PlayerReplicationInfo)
    {
        SendRemoteCamEvent(Local, u"ClientStartRemoteCamView", this, 1);
        SendRemoteCamEvent(Local, u"ServerStartRemoteCamView", this);
    }
}

int32_t AStickyCam::ProcessViewerInput(AController* Controller)
{
    APlayerController* Player = AsPlayer(Controller);
    if (!Player)
        return 0;
    const float Now = TimeOf(this);
    // The time since the previous step, negated (0 on the first step).
    const float T = LastControlTime != 0.0f ? LastControlTime - Now : 0.0f;
    // A stored time of 0 means no earlier step, so the camera's first step gets T = 0 and neither
    // turns nor zooms. Later, steps at 10.00 and 10.05 give T = -0.05.
    LastControlTime = Now;
    if (Player->PlayerReplicationInfo != CurrentUser)
    {
        // A viewer who does not steer only mirrors: angles and zoom come from the fields that
        // UpdateRotation fills, and this viewer's own look input is ignored.
        msPosition.Rotation = FRotator(iPitch, iYaw, 0);
        Player->FieldOfView = float(ZoomFOV);
        NoteChange();
    }
    else
    {
        SteerAndZoom(Player, T);
        // The share goes to the server as the network function the
        // manager's share answers; one press sends it once.
        if (CurrentUser && (Player->InputStateFlags & StickyInput_Share))
            SendRemoteCamEvent(Player, u"serverStickyCamSharedView", this);
    }
    // Both the steering viewer and the watchers can leave this way. The field of view is put back
    // before the event ends the view.
    if (Player->bExitRequest)
    {
        Player->FieldOfView = Player->DefaultFOV;
        SendRemoteCamEvent(Player, u"ClientStopRemoteCamView", this);
    }
    return 0;
}

void AStickyCam::SteerAndZoom(APlayerController* Player, float T)
{
    StickyFlags |= StickyFlag_Controlled;
    // Turning slows as the view narrows: K is 1 at a field of view of 85 and about 0.24 at 20, so
    // an equal push moves the aim about a quarter as far when fully zoomed in.
    const float K = Player->FieldOfView / 85.0f;
    const float Turn = Player->LookX, LookUp = Player->LookY, Scale = Player->TurnInputScale;
    // T is negative, so subtracting the product adds to the angle. With Turn 2, Scale 50, T -0.05
    // and K 1 the product is -160, and the yaw grows by 160 units.
    int32_t Yaw = msPosition.Rotation.Yaw - Trunc(Turn * Scale * T * 32.0f * K);
    int32_t Pitch = msPosition.Rotation.Pitch - Trunc(LookUp * Scale * T * 32.0f * K);
    // The limits are plain integers around the placement rotation and do not wrap at a full turn
    // of 65536. A camera placed at yaw 60000 may turn from 40000 to 80000, and 20000 units are
    // about 110 degrees to either side.
    Yaw = std::clamp(Yaw, initialRotation.Yaw - StickyTurnLimit, initialRotation.Yaw + StickyTurnLimit);
    Pitch = std::clamp(Pitch, initialRotation.Pitch - StickyTurnLimit, initialRotation.Pitch + StickyTurnLimit);
    // The 0.25 threshold only gates the sound and the effect; smaller input has already turned the
    // view above. The fixed key lets the effect be removed again here and in OnClientStopView.
    if (std::fabs(Turn) > 0.25f || std::fabs(LookUp) > 0.25f)
    {
        PlayCameraSound(TurnSound);
        Player->EffectSlots.FindOrAdd(StickyTurnEffectKey, 1, 1, this);
    }
    else
        Player->EffectSlots.RemoveByKey(StickyTurnEffectKey);
    // The arguments go out as camera, pitch, yaw, field of view, in the order UpdateRotation takes
    // the last three. The event is sent before the zoom below, so this step's zoom travels with
    // the next step.
    FScriptEventCall Update(Player, FName(u"serverStickyCamUpdateRotation"));
    Update.Add(FScriptEventValue(static_cast<UObject*>(this)))
        .Add(FScriptEventValue(Pitch))
        .Add(FScriptEventValue(Yaw))
        .Add(FScriptEventValue(FieldOfView));
    Update.Call();
    // The steering viewer sees the turn at once, without waiting for the values to come back from
    // the server.
    msPosition.Rotation = FRotator(Pitch, Yaw, 0);
    NoteChange();
    // Zoom: a field of view outside its bounds first comes back onto them;
    // only a step that starts inside them zooms.
    const float ZoomInput = Player->ZoomInput;
    // E is the elapsed time as a positive number, which the zoom needs because it adds for out and
    // subtracts for in.
    const float E = -T;
    if (FieldOfView >= StickyWideFOV)
        FieldOfView = StickyWideFOV;
    else if (ZoomInput < -500.0f)
    {
        // Zoom runs at 150 degrees a second in whole degrees: a step of 0.05 s gives 7.5, cut to
        // 7. From 80 that reaches 87, one step past the bound, and the next step brings it back to
        // 85.
        FieldOfView += Trunc(150.0f * E);
        PlayCameraSound(ZoomOutSound);
    }
    // This is a second test and not an else of the first, so a view resting at 85 can still zoom
    // in during the same step.
    if (FieldOfView <= StickyNarrowFOV)
        FieldOfView = StickyNarrowFOV;
    else if (ZoomInput > 500.0f)
    {
        FieldOfView -= Trunc(150.0f * E);
        PlayCameraSound(ZoomInSound);
    }
    // The player's own field of view follows, and it also sets K for the next step.
    Player->FieldOfView = float(FieldOfView);
}

// Only the replicated fields are written. The camera's actual rotation follows when a watching
// viewer runs ProcessViewerInput.
void AStickyCam::UpdateRotation(int32_t Pitch, int32_t Yaw, int32_t Fov)
{
    iPitch = Pitch;
    iYaw = Yaw;
    ZoomFOV = Fov;
}

// Roll is dropped, and the zoom goes back to wide whatever it was before.
void AStickyCam::SetViewRotation3(int32_t Pitch, int32_t Yaw, int32_t)
{
    iPitch = Pitch;
    iYaw = Yaw;
    ZoomFOV = StickyWideFOV;
}

int32_t AStickyCam::OnServerStartView(AController* Controller)
{
    if (!Controller)
        return 0;
    // A viewer moves from the sticky camera it was looking through. The
    // controller has already recorded this camera and made it its view
    // target, so the old one is found by the lists that still hold it (a
    // controller looks through one camera at a time).
    if (OwningLevel)
        for (AActor* Actor : OwningLevel->Actors[ActorList_All].Actors)
            if (auto* Previous = Cast<AStickyCam>(Actor); Previous && Previous != this)
                Previous->Viewers.RemoveItem(Controller);
    // Removing before inserting keeps one entry per controller even when the start arrives twice,
    // and moves that controller to the front.
    Viewers.RemoveItem(Controller);
    Viewers.InsertItem(Controller, 0);
    // The first viewer to arrive takes control; later ones only watch while that user is set.
    if (!CurrentUser)
        CurrentUser = Controller->PlayerReplicationInfo;
    return 0;
}

int32_t AStickyCam::OnServerStopView(AController* Controller)
{
    if (!Controller)
        return 0;
    // The leaver is taken out first, so that it cannot be picked as its own successor below.
    Viewers.RemoveItem(Controller);
    // Control passes to the newest remaining viewer. With viewers B, A and A steering, A's stop
    // leaves B in front and B steers; with nobody left the camera has no user.
    if (!CurrentUser || CurrentUser == Controller->PlayerReplicationInfo)
        CurrentUser = Viewers.Num() ? Viewers[0]->PlayerReplicationInfo : nullptr;
    // A camera listed by a manager does not outlive the stop: RemoveCam sends its remaining
    // viewers out and destroys it. This object may be on its way out afterwards, so no member is
    // touched after the call.
    if (Manager)
        Manager->RemoveCam(this);
    return 0;
}

int32_t AStickyCam::OnClientStartView(AController* Controller)
{
    // The view opens at the replicated zoom, so someone joining late sees the width the steering
    // viewer last reported.
    if (APlayerController* Player = AsPlayer(Controller))
        Player->FieldOfView = float(ZoomFOV);
    PlayCameraSound(StartViewSound);
    return 0;
}

int32_t AStickyCam::OnClientStopView(AController* Controller)
{
    if (APlayerController* Player = AsPlayer(Controller))
    {
        Player->FieldOfView = Player->DefaultFOV;
        // A viewer who leaves while turning does not keep the effect.
        Player->EffectSlots.RemoveByKey(StickyTurnEffectKey);
    }
    PlayCameraSound(StopViewSound);
    return 0;
}

// The manager holds the order of the cameras, so a camera without one leaves the view where it is.
int32_t AStickyCam::NextCam(AController* Controller)
{
    if (Manager)
        Manager->NextCam(Controller);
    return 0;
}

int32_t AStickyCam::PrevCam(AController* Controller)
{
    if (Manager)
        Manager->PrevCam(Controller);
    return 0;
}

int32_t AStickyCam::UseGas(AController* Controller)
{
    // The emitter appears at the camera's own place and angle. The pawn is optional, since a
    // controller may have none.
    if (auto* Class = Cast<UClass>(GasEmitterClass); Class && OwningLevel)
        OwningLevel->SpawnActorOfClass(Class, FName(), msPosition.Location, msPosition.Rotation, nullptr, 0, this,
                                       Controller ? Controller->Pawn : nullptr);
    // The flag is set whether or not an emitter was spawned, and it reaches clients as bGazUsed.
    StickyFlags |= StickyFlag_GasUsed;
    return 0;
}

// Sharing concerns the camera and not the viewer who asked, so the controller is not used.
int32_t AStickyCam::ShareView(AController*)
{
    if (Manager)
        Manager->ShareView(this);
    return 0;
}

void AStickyCam::OnLocalViewStart()
{
    ARemoteCam::OnLocalViewStart();
    // Both the HUD and its service can be absent, and then only the sound marks the start.
    if (AHUD* Hud = LocalPlayerHud(); Hud && GEngineServices.Hud)
        GEngineServices.Hud->SetHudMode(Hud, 2);
    PlayCameraSound(LocalStartSound);
}

void AStickyCam::OnLocalViewStop()
{
    ARemoteCam::OnLocalViewStop();
}

void AStickyCam::StartSmoothMoveFromPawn()
{
    auto* Local = Cast<AController>(LocalPlayerControllerOf(this));
    if (!Local || !Local->Pawn)
        return;
    // From the muzzle of the launcher when the pawn holds one.
    if (AActor* Weapon = Local->Pawn->Weapon; Weapon && GEngineServices.Meshes)
        if (UObject* Instance = GEngineServices.Meshes->GetSkeletalInstance(Weapon))
        {
            // A negative index means the weapon's mesh has no such bone; the move then starts at
            // the pawn's location below.
            const int32_t Bone = GEngineServices.Meshes->BoneIndexByName(Instance, FName(u"FX"));
            if (Bone >= 0)
            {
                StartSmoothMove(GEngineServices.Meshes->BoneCoords(Instance, Bone, true).Origin);
                // Returning here keeps the fallback from starting a second move over this one.
                return;
            }
        }
    StartSmoothMove(Local->Pawn->msPosition.Location);
}

// Only an interruption of the steering viewer ends the view, and it goes through the server event,
// where OnViewerDisturbed uses the client event.
void AStickyCam::OnViewInterrupted(AController* Controller)
{
    if (Controller && Controller->PlayerReplicationInfo == CurrentUser)
        SendRemoteCamEvent(Controller, u"ServerStopRemoteCamView", this);
}

void AStickyCam::OnViewerDisturbed(AController* Controller)
{
    if (Controller && Controller->PlayerReplicationInfo == CurrentUser)
        SendRemoteCamEvent(Controller, u"ClientStopRemoteCamView", this);
}

int32_t AStickyCam::NextInteractionStep(AActor* User, int32_t Type)
{
    const int32_t Action = ARemoteCam::NextInteractionStep(User, Type);
    // Removal may destroy this camera, so the result was saved first and only that local value is
    // used afterwards.
    if (Action == 1 && Manager)
        Manager->RemoveCam(this);
    return Action;
}

// ---------------------------------------------------------------------------
// The manager.

void AStickyCamManager::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    // As for the camera, these references are shown only to archives that neither load nor save.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRefs(Ar, StickyCams);
        ObjStream::TypedRef(Ar, ManagerOwner);
        ObjStream::TypedRef(Ar, SharedCam);
    }
}

int32_t AStickyCamManager::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AActor::ClearDestroyedNativeReferences();
    ClearIfDestroyed(ManagerOwner, Cleared);
    ClearIfDestroyed(SharedCam, Cleared);
    // Backwards again, so that a removal shifts only entries already checked.
    for (int32_t I = StickyCams.Num() - 1; I >= 0; --I)
        if (!StickyCams[I] || StickyCams[I]->IsBeingDestroyed())
        {
            StickyCams.Remove(I);
            Cleared = 1;
        }
    return Cleared;
}

void AStickyCamManager::ManagerPreBeginPlay()
{
    // The list is emptied before the adoption below; the other way round the adopted cameras would
    // be lost.
    StickyCams.Empty();
    ManagerOwner = Owner;
    SharedCam = nullptr;
    // The level's manager starts its list with the cameras the map placed.
    if (ManagerOfLevel(Level) == this)
        AdoptPlacedCams();
}

void AStickyCamManager::ManagerTimer()
{
    // The flag comes off the camera before the pointer to it is dropped. The pointer may already
    // be null when the shared camera was removed early, but the players' flags still have to be
    // cleared.
    if (SharedCam)
        SharedCam->StickyFlags &= ~StickyFlag_Shared;
    SharedCam = nullptr;
    MarkSharedViewOnEveryPlayer(false);
}

void AStickyCamManager::MarkSharedViewOnEveryPlayer(bool bShared)
{
    if (!OwningLevel)
        return;
    for (AActor* Actor : OwningLevel->Actors[ActorList_All].Actors)
        if (auto* Info = Cast<APlayerReplicationInfo>(Actor); Info && !Info->IsBeingDestroyed())
            ScriptMembers::SetBoolMember(Info, SharedViewFlagName, bShared);
}

AStickyCam* AStickyCamManager::PlaceStickyCam(bool bGasUsed, AController* Controller, const FVector& Location)
{
    if (!Controller || !OwningLevel)
        return nullptr;
    // The camera faces the thrower.
    const FVector Toward = Controller->Pawn ? Controller->Pawn->msPosition.Location - Location : FVector();
    // A zero vector has no direction: without a pawn, or with the pawn exactly at the camera, the
    // default rotation is used.
    const FRotator Facing = Toward.IsNullVector() ? FRotator() : Toward.ToRotator();
    auto* Cam = Cast<AStickyCam>(
        OwningLevel->SpawnActorOfClass(AStickyCam::StaticClass(), FName(), Location, Facing));
    if (!Cam)
        return nullptr;
    // The bit is written both ways, so the camera ends with the state asked for whatever its
    // defaults held.
    Cam->StickyFlags = bGasUsed ? (Cam->StickyFlags | StickyFlag_GasUsed) : (Cam->StickyFlags & ~StickyFlag_GasUsed);
    // RemoveCamsOfOwner later finds the camera by this owner, so it has to be called with the
    // controller and not the pawn.
    Cam->SetOwner(Controller);
    AddCam(Cam);
    Cam->initialRotation = Facing;
    // The list entry and this pointer are in place before the start event, because the camera's
    // hooks reach the manager through it.
    Cam->Manager = this;
    SendRemoteCamEvent(Controller, u"ServerStartRemoteCamView", Cam);
    // This branch serves a thrower who plays on this machine. A remote one gets the view when the
    // camera begins play on its client.
    if (Controller == LocalPlayerControllerOf(this))
    {
        FScriptEventCall Palm(Controller, FName(u"bCanSeeMyPalm"));
        Palm.Call();
        // A controller class without this function yields no usable result, so IsFound is asked
        // before the result word is read.
        if (Palm.IsFound() && Palm.ResultWord() != 0 && Controller->Pawn)
            FScriptEventCall(Controller->Pawn, FName(u"ChangeAction"))
                .Add(FScriptEventValue(int32_t(248)))
                .AddBool(true)
                .Call();
        SendRemoteCamEvent(Controller, u"ClientStartRemoteCamView", Cam, 1);
    }
    return Cam;
}

// The new camera goes to the front. Neither duplicates nor the back pointer are handled here; that
// is left to the callers.
void AStickyCamManager::AddCam(AStickyCam* Cam)
{
    if (Cam)
        StickyCams.InsertItem(Cam, 0);
}

void AStickyCamManager::AdoptPlacedCams()
{
    if (!OwningLevel || msNetwork.Role != ROLE_Authority)
        return;
    // Since additions go to the front, cameras found in the order A, B, C end up listed as C, B,
    // A.
    for (AActor* Actor : OwningLevel->Actors[ActorList_All].Actors)
        if (auto* Cam = Cast<AStickyCam>(Actor))
            AdoptCam(Cam);
}

void AStickyCamManager::AdoptCam(AStickyCam* Cam)
{
    // A camera another live manager lists stays there; one already listed
    // here is not listed twice.
    const bool bOtherManager = Cam && Cam->Manager && Cam->Manager != this && !Cam->Manager->IsBeingDestroyed();
    // A camera whose manager is being destroyed counts as free. The list check matters because
    // begin play and both calls of AdoptPlacedCams can offer the same camera.
    if (!Cam || bOtherManager || Cam->IsBeingDestroyed() ||
        msNetwork.Role != ROLE_Authority || StickyCams.FindItemIndex(Cam) >= 0)
        return;
    AddCam(Cam);
    Cam->Manager = this;
    // The turn limits are centred on where the camera points now.
    Cam->initialRotation = Cam->msPosition.Rotation;
}

void AStickyCamManager::RemoveCam(int32_t Index)
{
    if (Index < 0 || Index >= StickyCams.Num())
        return;
    AStickyCam* Cam = StickyCams[Index];
    // Every viewer leaves the view first.
    TArray<AController*> Leaving = Cam ? Cam->Viewers : TArray<AController*>();
    // The loop empties a copy, because a stop event may lead to OnServerStopView, which edits the
    // camera's own list.
    while (Leaving.Num())
    {
        AController* Viewer = Leaving[0];
        Leaving.Remove(0);
        SendRemoteCamEvent(Viewer, u"ClientStopRemoteCamView", Cam);
    }
    StickyCams.Remove(Index);
    // A removed camera must not stay behind as the shared one, or UseNetwork would send viewers to
    // it.
    if (SharedCam == Cam)
        SharedCam = nullptr;
    // The check keeps a camera already being destroyed from being destroyed a second time.
    if (Cam && Cam->OwningLevel && !Cam->IsBeingDestroyed())
        Cam->OwningLevel->DestroyLevelActor(Cam);
}

void AStickyCamManager::RemoveAllCams()
{
    // Each pass takes one entry off the list, so this ends.
    while (StickyCams.Num())
        RemoveCam(0);
}

AStickyCamManager* LevelStickyCamManager(AActor* Game)
{
    if (!Game)
        return nullptr;
    // Null here means the class has no such member. A held manager that is being destroyed is
    // passed over as well, and the search goes on in the actor list.
    if (UObject** Held = ScriptMembers::ObjectMember(Game, u"StickyCamManager"))
        if (auto* Manager = Cast<AStickyCamManager>(*Held); Manager && !Manager->IsBeingDestroyed())
            return Manager;
    if (!Game->OwningLevel)
        return nullptr;
    for (AActor* Actor : Game->OwningLevel->Actors[ActorList_All].Actors)
        if (auto* Manager = Cast<AStickyCamManager>(Actor); Manager && !Manager->IsBeingDestroyed())
            return Manager;
    return nullptr;
}

AStickyCamManager* SpawnLevelStickyCamManager(AActor* Game)
{
    if (!Game || Game->msNetwork.Role != ROLE_Authority || !Game->OwningLevel)
        return nullptr;
    // An existing manager is reused, so calling this twice does not make a second one.
    AStickyCamManager* Manager = LevelStickyCamManager(Game);
    if (!Manager)
        Manager = Cast<AStickyCamManager>(Game->OwningLevel->SpawnActorOfClass(
            AStickyCamManager::StaticClass(), FName(), FVector(), FRotator()));
    // Storing the manager lets later lookups find it without walking the level's actors.
    if (UObject** Held = ScriptMembers::ObjectMember(Game, u"StickyCamManager"); Held && Manager)
        *Held = Manager;
    // The map's own cameras start the list.
    if (Manager)
        Manager->AdoptPlacedCams();
    return Manager;
}

void AStickyCamManager::RemoveCam(AStickyCam* Cam)
{
    // A camera that is not listed is left alone and not destroyed. The loop stops right after the
    // removal, since the indexes are then out of date.
    for (int32_t I = 0; I < StickyCams.Num(); ++I)
        if (StickyCams[I] == Cam)
        {
            RemoveCam(I);
            return;
        }
}

void AStickyCamManager::RemoveCamsOfOwner(AActor* CamOwner)
{
    // Adopted cameras keep the owner they had, so they go only if that owner is the one asked for.
    for (int32_t I = StickyCams.Num() - 1; I >= 0; --I)
        if (StickyCams[I] && StickyCams[I]->Owner == CamOwner)
            RemoveCam(I);
}

int32_t AStickyCamManager::CycleCam(AController* Controller, int32_t Step)
{
    const int32_t Count = StickyCams.Num();
    if (!Controller || Count == 0 || msNetwork.Role <= ROLE_AutonomousProxy)
        return -1;
    int32_t Current = -1;
    for (int32_t I = 0; I < Count && Current < 0; ++I)
        if (StickyCams[I] && StickyCams[I]->Viewers.FindItemIndex(Controller) >= 0)
            Current = I;
    // With three cameras, stepping on from 2 gives 3, which wraps to 0, and stepping back from 0
    // gives -1, which wraps to 2. A controller that views none starts from -1: next leads to 0,
    // the newest, and previous gives -2 and so 2, the oldest.
    int32_t Next = Current + Step;
    if (Next >= Count)
        Next = 0;
    if (Next < 0)
        Next = Count - 1;
    // This is the case of a single camera already in view, where a stop and restart would only
    // disturb the viewer.
    if (Next == Current)
        return -1;
    // The events may change the list (a local viewer's stop ends the old
    // view on the spot): the cameras are held, not their places.
    AStickyCam* Leaving = Current >= 0 ? StickyCams[Current] : nullptr;
    AStickyCam* Entering = StickyCams[Next];
    // The stop goes before the start: OnClientStopView restores the default field of view, which
    // would otherwise undo the one OnClientStartView sets.
    if (Leaving)
        SendRemoteCamEvent(Controller, u"ClientStopRemoteCamView", Leaving);
    if (!Entering || Entering->IsBeingDestroyed())
        return -1;
    SendRemoteCamEvent(Controller, u"ClientStartRemoteCamView", Entering, 0);
    SendRemoteCamEvent(Controller, u"ServerStartRemoteCamView", Entering);
    // The index is looked up afresh. If the stop removed the camera at 0, the one entered at 1 now
    // sits at 0.
    return StickyCams.FindItemIndex(Entering);
}

int32_t AStickyCamManager::NextCam(AController* Controller)
{
    return CycleCam(Controller, 1);
}

int32_t AStickyCamManager::PrevCam(AController* Controller)
{
    return CycleCam(Controller, -1);
}

void AStickyCamManager::UseNetwork(AController* Controller)
{
    // A shared view takes precedence; without one the request acts as a step to the next camera.
    if (SharedCam)
    {
        SendRemoteCamEvent(Controller, u"ClientStartRemoteCamView", SharedCam, 0);
        SendRemoteCamEvent(Controller, u"ServerStartRemoteCamView", SharedCam);
    }
    else
        NextCam(Controller);
}

void AStickyCamManager::ShareView(AStickyCam* Cam)
{
    // One camera is shared at a time, so the previous one loses its flag before the new one gets
    // it.
    if (SharedCam)
        SharedCam->StickyFlags &= ~StickyFlag_Shared;
    SharedCam = Cam;
    if (Cam)
        Cam->StickyFlags |= StickyFlag_Shared;
    // Every player's HUD shows that a view is shared.
    MarkSharedViewOnEveryPlayer(true);
    // A one-shot timer ends the shared view.
    TimerRate = SharedViewTime;
    // Counting starts again from zero: with the default 20 seconds, a second share 15 seconds
    // after the first makes the view end at 35.
    TimerCounter = 0.0f;
    ActorFlags2 &= ~AF2_TimerLoop;
}
