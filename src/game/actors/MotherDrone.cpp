/*
 * Sets up a drone with its camera and starts the camera's view for the local player.
 * BeginMotherDrone, reached from the script's begin-play native, puts the idle skins in place,
 * records whether the setup is valid and spawns the camera with its viewpoint. StartCamView then
 * hands that camera to the local player once per drone, and StartMotherDroneCamView records the
 * viewer and puts the camera in its waiting phase. From there TickMotherDroneCam moves it on
 * through eCamPhase. The class and native tables at the end expose these classes to the engine.
 */
#include "game/actors/MotherDrone.h"

#include "core/math/Coords.h"
#include "game/actors/DroneProjector.h"
#include "game/devices/AnimatedMesh.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/GameInfoEvents.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"

MG_IMPLEMENT_CLASS(AMotherDrone)
MG_IMPLEMENT_CLASS(AMotherDroneCam)

namespace
{
// The members the script classes declare over the native fields.
const FNativeMember DroneNativeMembers[] = {
    MG_NATIVE_MEMBER(AMotherDrone, eDronePhase, u"eDronePhase"),
    MG_NATIVE_MEMBER(AMotherDrone, CamLocation, u"CamLocation"),
    MG_NATIVE_MEMBER(AMotherDrone, CamRotation, u"CamRotation"),
    MG_NATIVE_MEMBER(AMotherDrone, iTeam, u"iTeam"),
    MG_NATIVE_MEMBER(AMotherDrone, fBriefingRadius, u"fBriefingRadius"),
    MG_NATIVE_MEMBER(AMotherDrone, m_DroneCam, u"m_DroneCam"),
};

const FNativeMember CamNativeMembers[] = {
    MG_NATIVE_MEMBER(AMotherDroneCam, fInitialWait, u"fInitialWait"),
    MG_NATIVE_MEMBER(AMotherDroneCam, fStartDelay, u"fStartDelay"),
    MG_NATIVE_MEMBER(AMotherDroneCam, eCamPhase, u"eCamPhase"),
    MG_NATIVE_MEMBER(AMotherDroneCam, fMoveDuration, u"fMoveDuration"),
    MG_NATIVE_MEMBER(AMotherDroneCam, m_ViewingController, u"m_ViewingController"),
};

APlayerController* LocalPlayerOf(AActor* Actor)
{
    ALevelInfo* Info = Actor && Actor->OwningLevel ? Actor->OwningLevel->GetLevelInfoActor() : nullptr;
    // The controller already stored in the level info is preferred; CacheLocalController is asked
    // only when there is none.
    AActor* Local = Info ? (Info->LocalPlayerController ? Info->LocalPlayerController : Info->CacheLocalController())
                         : nullptr;
    auto* Player = Cast<APlayerController>(Local);
    // A controller being deleted counts as no player, so callers need only a null check.
    return Player && !Player->IsBeingDeleted() ? Player : nullptr;
}

float LevelTimeOf(AActor* Actor)
{
    ALevelInfo* Info = Actor && Actor->OwningLevel ? Actor->OwningLevel->GetLevelInfoActor() : nullptr;
    return Info ? Info->TimeSeconds : 0.0f;
}

bool IsZero(const FRotator& R)
{
    return R.Pitch == 0 && R.Yaw == 0 && R.Roll == 0;
}

// Puts the camera in the phase where TickMotherDroneCam counts fWaitLeft down. Local may be null:
// the camera still waits, and only the pawn's action is skipped.
void BeginWait(AMotherDroneCam* Camera, APlayerController* Local)
{
    Camera->fWaitLeft = Camera->fInitialWait;
    // Holds the start of the wait only until BeginMotherDroneCamMove overwrites it with the start
    // of the flight.
    Camera->fMoveStartTime = LevelTimeOf(Camera);
    Camera->eCamPhase = MDC_Waiting;
    if (Local && Local->Pawn)
        SendChangeActionEvent(Local->Pawn, MotherDroneAction_Wait, false);
}

void execDronePostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    // The cast may give null, which BeginMotherDrone accepts by returning at once.
    BeginMotherDrone(Cast<AMotherDrone>(Object));
}
} // namespace

void AMotherDrone::StaticConstructor(UObject* DefaultObject)
{
    AInterestPoint::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(DroneNativeMembers);
}

int32_t AMotherDrone::ClearDestroyedNativeReferences()
{
    // The base class's count is the starting value, and each further reference adds to the same
    // total.
    int32_t Cleared = AInterestPoint::ClearDestroyedNativeReferences();
    ClearIfDestroyed(m_Projector, Cleared);
    ClearIfDestroyed(m_DroneCam, Cleared);
    return Cleared;
}

void AMotherDroneCam::StaticConstructor(UObject* DefaultObject)
{
    ARemoteCam::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(CamNativeMembers);
}

int32_t AMotherDroneCam::ClearDestroyedNativeReferences()
{
    int32_t Cleared = ARemoteCam::ClearDestroyedNativeReferences();
    ClearIfDestroyed(m_ViewingController, Cleared);
    ClearIfDestroyed(Viewer, Cleared);
    return Cleared;
}

void BeginMotherDrone(AMotherDrone* Drone)
{
    if (!Drone || !Drone->OwningLevel)
        return;
    // The count serves both as the number of slots inserted at the front and as the loop's bound:
    // with 2 idle skins, slots 0 and 1 are filled from IdleSkins.
    const int32_t IdleCount = Drone->IdleSkins.Num();
    Drone->InsertSkins(0, IdleCount);
    for (int32_t I = 0; I < IdleCount; ++I)
        Drone->SetSkin(I, Drone->IdleSkins[I]);
    // Only the MDF_SetupValid bit is set or cleared; the other bits of DroneFlags keep their
    // values.
    Drone->DroneFlags = ValidateDroneSetup(Drone) ? (Drone->DroneFlags | MDF_SetupValid)
                                                   : (Drone->DroneFlags & ~MDF_SetupValid);
    // Reset before the camera check below, so a drone that already has its camera is initialised
    // again too.
    Drone->bInitialized = 0;
    if (Drone->m_DroneCam)
        return; // a saved game brings its camera back

    const FCoords Frame = UnitCoords.RotatedBy(Drone->msPosition.Rotation);
    const FVector& Location = Drone->msPosition.Location;
    const FRotator AlongA = Frame.XAxis.ToRotator();
    // Roll is forced to 0, so the camera stays level around its view axis even when the drone is
    // tilted.
    const FRotator Facing(AlongA.Pitch, AlongA.Yaw, 0);
    // Equal offsets along both axes put the camera on a diagonal, about 212 units from the drone
    // (150 times the square root of 2).
    AActor* Spawned = Drone->OwningLevel->SpawnActorOfClass(
        AMotherDroneCam::StaticClass(), FName(), Location - Frame.XAxis * 150.0f + Frame.YAxis * 150.0f, Facing);
    auto* Camera = Cast<AMotherDroneCam>(Spawned);
    if (!Camera)
        return;
    Drone->m_DroneCam = Camera;
    // One non-zero value in either member is enough to use both as they stand; the default
    // viewpoint is taken only when location and rotation are both zero.
    if (!Drone->CamLocation.IsNullVector() || !IsZero(Drone->CamRotation))
    {
        Camera->ViewLocation = Drone->CamLocation;
        Camera->ViewRotation = Drone->CamRotation;
    }
    else
    {
        // On the same diagonal as the spawn point but about 283 units out, so the flight to this
        // default view backs away by about 71 units without turning.
        Camera->ViewLocation = Location - Frame.XAxis * 200.0f + Frame.YAxis * 200.0f;
        Camera->ViewRotation = Facing;
    }
}

void StartCamView(AMotherDrone* Drone)
{
    // The flag stays set after the first successful start, so repeated calls do not restart the
    // view.
    if (!Drone || (Drone->CamFlags & MDF_CamViewStarted))
        return;
    APlayerController* Local = LocalPlayerOf(Drone);
    if (!Drone->m_DroneCam || !Local)
        return; // nothing to show yet: a later call may still start it
    Drone->CamFlags |= MDF_CamViewStarted;
    StartMotherDroneCamView(Drone->m_DroneCam, Local);
}

void StartMotherDroneCamView(AMotherDroneCam* Camera, APlayerController* Controller)
{
    // A non-null Viewer means the camera is taken; a second controller is turned away before
    // anything is changed or sent.
    if (!Camera || !Controller || Camera->Viewer)
        return;
    Camera->m_ViewingController = Controller;
    FScriptEventCall(Controller, FName(u"ClientStartRemoteCamView"))
        .Add(FScriptEventValue(static_cast<UObject*>(Camera)))
        .Call();
    // The camera's later steps depend on this: without a viewer, BeginMotherDroneCamMove computes
    // no rotation change and BeginMotherDroneCamReturn does not start the flight back.
    Camera->Viewer = Controller->PlayerReplicationInfo;
    BeginWait(Camera, LocalPlayerOf(Camera));
}

namespace
{
const FNativeClassRow IngredientsRows[] = {
    NativeClassRow<AMotherDrone>(0x800, &AMotherDrone::StaticConstructor),
    NativeClassRow<AMotherDroneCam>(0x800, &AMotherDroneCam::StaticConstructor),
    // The package's other remote camera, offered with the drone's.
    NativeClassRow<AAnimatedRemoteCam>(0x800, &AAnimatedRemoteCam::StaticConstructor),
};

const FNativeFunctionRow Rows[] = {
    {3245, &execDronePostNetBeginPlay, u"AMotherDrone", u"execPostNetBeginPlay"},
};
} // namespace

const FNativeClassRow* GetIngredientsNativeRecords(int32_t& Count)
{
    // Taken from the array's size, so a row added to the table is counted without another edit.
    Count = int32_t(sizeof(IngredientsRows) / sizeof(IngredientsRows[0]));
    return IngredientsRows;
}

const FNativeFunctionRow* GetMotherDroneNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
