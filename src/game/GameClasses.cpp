/*
 * Assembles the game's class and native tables for registration and switches the game's services
 * in and out of the engine. Each getter returns rows that live until the process exits and writes
 * their number to Count; tables with several sources are joined on the first call and kept.
 * InstallGameServices sets the hooks and puts GGameActors into GEngineServices.GameActors, keeping
 * the service it displaces in Previous, and RemoveGameServices takes them out again. These
 * pointers are process-wide and changed without a lock here.
 */
#include "game/GameClasses.h"

#include "Live/Live.h"
#include "engine/EngineServices.h"
#include "game/ads/AdvertisingActor.h"
#include "game/actors/DofManager.h"
#include "game/devices/DoorSoundOpenings.h"
#include "game/actors/InteractionManager.h"
#include "game/actors/InterestMachine.h"
#include "game/actors/MessageManager.h"
#include "game/actors/MobileStaticMesh.h"
#include "game/actors/DroneProjector.h"
#include "game/actors/MotherDrone.h"
#include "game/actors/SmallActors.h"
#include "game/actors/StatLogger.h"
#include "game/camera/PlayerCam.h"
#include "game/camera/KillCam.h"
#include "game/camera/CameraNet.h"
#include "game/camera/RemoteCam.h"
#include "game/camera/StickyCam.h"
#include "game/devices/DeviceClasses.h"
#include "game/gadgets/GadgetClasses.h"
#include "game/gadgets/MercPawn.h"
#include "game/gadgets/ItemRelevancy.h"
#include "game/gadgets/TorchLight.h"
#include "engine/maps/MapRegistry.h"
#include "engine/maps/MapServices.h"
#include "game/RowTables.h"
#include "game/versus/DetectionHooks.h"
#include "game/weapons/PawnWeaponHooks.h"
#include "game/versus/EvolutionManager.h"
#include "game/versus/MatchDisplayActors.h"
#include "game/versus/Objective.h"
#include "game/versus/ObjectiveManager.h"
#include "game/versus/SpyPawn.h"
#include "game/versus/VersusGameInfo.h"
#include "game/weapons/Gadget.h"
#include "game/weapons/ImpactManager.h"
#include "game/weapons/ImpactTypes.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/PipoGun.h"
#include "game/weapons/Scann772Gun.h"
#include "game/weapons/ShotEffects.h"
#include "game/weapons/WeaponLaser.h"
#include "game/weapons/Weapon.h"

#include <vector>

namespace
{
// Rows with a second argument pass the class's StaticConstructor, which has to be named here for
// registration to learn of it; the other rows leave that argument at its default.
const FNativeClassRow EngineRows[] = {
    NativeClassRow<ADofManager>(0x4, &ADofManager::StaticConstructor),
    NativeClassRow<AMessageManager>(0x800, &AMessageManager::StaticConstructor),
    NativeClassRow<AStatLogger>(0x800),
    NativeClassRow<AInteractionManager>(0),
    NativeClassRow<AIPPatrol>(0, &AIPPatrol::StaticConstructor),
    NativeClassRow<ALightEffects>(0x800, &ALightEffects::StaticConstructor),
    NativeClassRow<AMobileStaticMeshActor>(0),
    NativeClassRow<ASImpactManager>(0, &ASImpactManager::StaticConstructor),
    NativeClassRow<ASImpactEffectBase>(0x800, &ASImpactEffectBase::StaticConstructor),
    NativeClassRow<AMassiveAdActor>(0, &AMassiveAdActor::StaticConstructor),
};

const FNativeClassRow SpecificRows[] = {
    NativeClassRow<AObjective>(0x800, &AObjective::StaticConstructor),
    NativeClassRow<AObjective_Recovery>(0x800, &AObjective_Recovery::StaticConstructor),
    NativeClassRow<AObjective_FlagDropZone>(0x800, &AObjective_FlagDropZone::StaticConstructor),
    NativeClassRow<AObjectiveManager>(0x800, &AObjectiveManager::StaticConstructor),
    NativeClassRow<AOM_Recovery>(0x800),
    NativeClassRow<AOM_Challenge>(0),
    NativeClassRow<AOM_Secret>(0),
    NativeClassRow<AMission>(0x4, &AMission::StaticConstructor),
    NativeClassRow<AMission_Recovery>(0x804, &AMission_Recovery::StaticConstructor),
    NativeClassRow<AMission_Challenge>(0x804, &AMission_Challenge::StaticConstructor),
    NativeClassRow<AMission_Secret>(0x804),
    NativeClassRow<AObjective_Secret>(0x800, &AObjective_Secret::StaticConstructor),
    NativeClassRow<AEvolutionManager>(0x800, &AEvolutionManager::StaticConstructor),
    NativeClassRow<AMGXGameInfo>(0x804, &AMGXGameInfo::StaticConstructor),
    NativeClassRow<AMGXGI_Recovery>(0x804, &AMGXGI_Recovery::StaticConstructor),
    NativeClassRow<AMGXGI_Secret>(0x804),
    NativeClassRow<AMGXGI_Challenge>(0x804),
    NativeClassRow<AToolTips>(0, &AToolTips::StaticConstructor),
    NativeClassRow<ACowManager>(0x804, &ACowManager::StaticConstructor),
    NativeClassRow<ADroneProjector>(0, &ADroneProjector::StaticConstructor),
    NativeClassRow<AImpactEffectBullet>(0, &AImpactEffectBullet::StaticConstructor),
};

// The cameras of the packages (the remote camera base and the player camera
// in Engine, their game classes in MGXSpecific, the gadgets' in
// MGXInventory): offered as one set, since each game class needs its Engine
// base registered with it.
const FNativeClassRow CameraRows[] = {
    NativeClassRow<APlayerCam>(0x4),
    NativeClassRow<ARemoteCam>(0x800, &ARemoteCam::StaticConstructor),
    NativeClassRow<AKillCam>(0x804, &AKillCam::StaticConstructor),
    NativeClassRow<AMGXPlayerCam>(0x4),
    NativeClassRow<AStickyCam>(0x800, &AStickyCam::StaticConstructor),
    NativeClassRow<AStickyCamManager>(0x804),
};

// GetInventoryNativeRecords copies these rows into its joined list, so a gadget row that builds on
// a class here finds it at a lower index.
const FNativeClassRow InventoryRows[] = {
    NativeClassRow<AInventoryItem>(0x800, &AInventoryItem::StaticConstructor),
    NativeClassRow<AMGXWeapon>(0x804, &AMGXWeapon::StaticConstructor),
    NativeClassRow<AGadget>(0x804, &AGadget::StaticConstructor),
    NativeClassRow<AInventoryManager>(0x804, &AInventoryManager::StaticConstructor),
    NativeClassRow<AScann772Gun>(0x804, &AScann772Gun::StaticConstructor),
    NativeClassRow<ASleeveWeapon>(0, &ASleeveWeapon::StaticConstructor),
    NativeClassRow<AWeaponSmokeEffect>(0, &AWeaponSmokeEffect::StaticConstructor),
    NativeClassRow<APipoGun>(0x804, &APipoGun::StaticConstructor),
    NativeClassRow<AFireTrace>(0x804, &AFireTrace::StaticConstructor),
    NativeClassRow<ALightRay>(0, &ALightRay::StaticConstructor),
    NativeClassRow<AWeaponLaser>(0x804, &AWeaponLaser::StaticConstructor),
};

// The game's actor services: challenge maps from the online layer's
// definitions, the progression records of the evolution managers, the ad
// client's state and the add-on packages.
class FGameActors final : public FGameActorServices
{
public:
    // Challenge n (from 1) plays on the online map whose id is its setting.
    bool FindChallengeMap(int32_t Number, FString& Map) override
    {
        // Number counts from 1 and Definitions from 0: with 5 definitions, Number 3 reads entry 2,
        // while 0 and 6 are refused.
        const Live* Online = Live::Get();
        if (!Online || Number < 1 || Number > int32_t(Online->Challenges.Definitions.size()))
            return false;
        // Two steps: the challenge gives its Setting, and that id gives the map entry. An id
        // without an entry fails, and Map keeps what the caller had in it.
        const OnlineMapEntry* Entry = Online->Maps.FindById(Online->Challenges.Definitions[size_t(Number - 1)].Setting);
        if (!Entry)
            return false;
        Map = Entry->MapName;
        return true;
    }
    bool HasAdClient() override { return AdClientStateExists(); }
    // Just the ready bit is tested, so other state bits do not make the client count as started.
    bool IsAdClientStarted() override { return (AdClientFlags() & AdState_ClientReady) != 0; }
    // The leading :: picks the free function; without it the method would call itself without end.
    // The same holds for ShutdownAdClient below.
    void TickAdClient() override { ::TickAdClient(); }
    void ShutdownAdClient() override { ::ShutdownAdClient(); }
    void LoadPendingAddOn() override { LoadNextDownloadedPackage(GetSortedObjectRegistry()); }
    void EnsureProgressRecord(UObject* Manager) override
    {
        // An object that is not an AEvolutionManager is passed over without an error.
        if (AEvolutionManager* Evolution = Cast<AEvolutionManager>(Manager))
            Evolution->EnsureProgressRecord();
    }
    void ReleaseProgressRecord(UObject* Manager) override
    {
        if (AEvolutionManager* Evolution = Cast<AEvolutionManager>(Manager))
            Evolution->ReleaseRecord();
    }

    // The service displaced by the install, kept so that removal can put it back. The methods
    // above do not forward to it: this object replaces the earlier service and does not chain to
    // it.
    FGameActorServices* Previous = nullptr;
};
// A single static instance: install and remove compare the engine's pointer with its address to
// tell whether it is in place.
FGameActors GGameActors;
} // namespace

const FNativeClassRow* GetGameEngineNativeRecords(int32_t& Count)
{
    // The count is taken from the array itself, so a new row needs no second edit. This works only
    // while EngineRows is an array in scope; on a pointer the division would give a wrong number.
    Count = int32_t(sizeof(EngineRows) / sizeof(EngineRows[0]));
    return EngineRows;
}

const FNativeClassRow* GetSpecificNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(SpecificRows) / sizeof(SpecificRows[0]));
    return SpecificRows;
}

const FNativeClassRow* GetCameraNativeRecords(int32_t& Count)
{
    // The gadgets' cameras after their base.
    static const std::vector<FNativeClassRow> Rows = JoinRowTables<FNativeClassRow>(
        {[](int32_t& N)
         {
             // The lambda captures nothing and so converts to the plain function pointer that
             // JoinRowTables takes. N must be set before the return, because the join copies
             // exactly N rows.
             N = int32_t(sizeof(CameraRows) / sizeof(CameraRows[0]));
             return static_cast<const FNativeClassRow*>(CameraRows);
         },
         &GetGadgetCameraRecords});
    // The static is built once, on the first call, and not changed afterwards, so the returned
    // pointer stays valid across later calls.
    Count = int32_t(Rows.size());
    return Rows.data();
}

const FNativeClassRow* GetInventoryNativeRecords(int32_t& Count)
{
    // The weapons' and inventory's rows, then the gadgets' (built on them).
    static const std::vector<FNativeClassRow> Rows = JoinRowTables<FNativeClassRow>(
        {[](int32_t& N)
         {
             N = int32_t(sizeof(InventoryRows) / sizeof(InventoryRows[0]));
             return static_cast<const FNativeClassRow*>(InventoryRows);
         },
         &GetGadgetClassRecords});
    Count = int32_t(Rows.size());
    return Rows.data();
}

const FNativeClassRow* GetGameIngredientsNativeRecords(int32_t& Count)
{
    // The order of the getters is the order of the rows. If they gave 4, 10 and 3 rows, the
    // devices' would take indices 4 to 13 and Count would be 17.
    static const std::vector<FNativeClassRow> Rows =
        JoinRowTables<FNativeClassRow>({
            &GetIngredientsNativeRecords, &GetDeviceNativeRecords, &GetGadgetIngredientsRecords});
    Count = int32_t(Rows.size());
    return Rows.data();
}

const FNativeFunctionRow* GetGameNativeBodies(int32_t& Count)
{
    // A folder's natives reach the joined table only if their getter is named in this list. The
    // join does not look for duplicates: a row handed out by two getters appears twice.
    static const std::vector<FNativeFunctionRow> Rows =
        JoinRowTables<FNativeFunctionRow>({
            &GetMessageManagerNativeRows, &GetInteractionManagerNativeRows, &GetStatLoggerNativeRows,
            &GetEvolutionManagerNativeRows, &GetVersusGameInfoNativeRows, &GetMatchDisplayNativeRows,
            &GetSmallActorNativeRows, &GetMotherDroneNativeRows, &GetDroneProjectorNativeRows, &GetObjectiveNativeRows,
            &GetMotherDroneCamNativeRows, &GetDofManagerNativeRows, &GetSpyPawnNativeRows, &GetMercPawnNativeRows, &GetWeaponNativeRows,
            &GetGadgetNativeRows, &GetInventoryManagerNativeRows, &GetRifleNativeRows, &GetPipoGunNativeRows,
            &GetImpactManagerNativeRows, &GetShotEffectNativeRows, &GetWeaponLaserNativeRows,
            &GetPlayerCamNativeRows, &GetRemoteCamNativeRows, &GetStickyCamNativeRows, &GetKillCamNativeRows,
            &GetDeviceNativeRows, &GetGadgetsNativeBodies, &GetAdvertisingNativeRows});
    Count = int32_t(Rows.size());
    return Rows.data();
}

void InstallGameServices()
{
    // The hook installers run on each call, even when GGameActors is already in place; the test
    // further down guards just the swap of the service pointer.
    InstallInterestPointRules();
    InstallPlayerCameraModeSwitch();
    // A plain function pointer with no saved predecessor; RemoveGameServices sets it to null.
    GTorchLightUpdate = &UpdateLevelTorchLights;
    InstallInventoryRelevancy();
    InstallCameraRelevancy();
    // The spy's tick goes in before the merc's, and RemoveGameServices depends on that order when
    // it takes the merc's off first.
    InstallSpyPawnTick();
    InstallMercPawnTick();
    InstallDetectionHooks();
    InstallPawnWeaponHooks();
    InstallDoorSoundOpenings();
    // Without this test a second install would store GGameActors as its own Previous, and removal
    // would then put it back in place of the displaced service.
    if (GEngineServices.GameActors == &GGameActors)
        return;
    GGameActors.Previous = GEngineServices.GameActors;
    GEngineServices.GameActors = &GGameActors;
}

void RemoveGameServices()
{
    RemoveInterestPointRules();
    RemovePlayerCameraModeSwitch();
    GTorchLightUpdate = nullptr;
    RemoveCameraRelevancy();
    RemoveInventoryRelevancy();
    // Last in, first out: each hook gives back the one it stood in front of.
    RemoveMercPawnTick();
    RemoveSpyPawnTick();
    RemoveDetectionHooks();
    RemovePawnWeaponHooks();
    RemoveDoorSoundOpenings();
    // If another service has taken the slot since, or the install never ran, the pointer is left
    // alone; writing Previous here would throw out the newer service.
    if (GEngineServices.GameActors != &GGameActors)
        return;
    GEngineServices.GameActors = GGameActors.Previous;
    // Cleared after it has been handed back, so that no pointer to the earlier service outlives
    // the removal.
    GGameActors.Previous = nullptr;
}
