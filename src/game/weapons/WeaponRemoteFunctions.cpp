#include "game/weapons/WeaponRemoteFunctions.h"

#include "game/gadgets/Drone.h"
#include "game/gadgets/Grenade.h"
#include "game/gadgets/GrenadeLauncher.h"
#include "game/gadgets/StickyLauncher.h"
#include "game/gadgets/TorchLight.h"
#include "game/weapons/Gadget.h"
#include "game/weapons/ImpactManager.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/PipoGun.h"
#include "game/weapons/Scann772Gun.h"
#include "game/weapons/Weapon.h"
#include "net/Replication.h"
#include "object/objects/Class.h"

#include <vector>

namespace
{
using ControllerNet::ERemoteParam;
using ControllerNet::FRemoteFunctionDecl;
using ControllerNet::FRemoteParamDecl;

// A shot's start and aim as the fire calls pass them: the aim is three ints.
std::vector<FRemoteParamDecl> StartAndAimWords()
{
    return {{u"Start", ERemoteParam::VectorStruct},
            {u"Pitch", ERemoteParam::Int},
            {u"Yaw", ERemoteParam::Int},
            {u"Roll", ERemoteParam::Int}};
}

std::vector<FRemoteParamDecl> TouchPawnParams()
{
    std::vector<FRemoteParamDecl> Params = StartAndAimWords();
    Params.push_back({u"HitLocation", ERemoteParam::VectorStruct});
    Params.push_back({u"HitPawn", ERemoteParam::Object});
    Params.push_back({u"HitItem", ERemoteParam::Int});
    return Params;
}

std::vector<FRemoteParamDecl> ReportedActorHitParams()
{
    return {{u"HitActor", ERemoteParam::Object},
            {u"HitItem", ERemoteParam::Int},
            {u"Start", ERemoteParam::VectorStruct},
            {u"Aim", ERemoteParam::RotatorStruct}};
}

// The engine's event when an actor has begun play on this machine: run
// where it is sent (the gun sets up its flash, skins and load).
FRemoteFunctionDecl NetBeginPlay(uint16_t NativeIndex)
{
    return {u"PostNetBeginPlay", NativeIndex, false, 0, {}};
}

// A client's call to the server, reliable.
FRemoteFunctionDecl ToServer(const char16_t* Name, uint16_t NativeIndex, std::vector<FRemoteParamDecl> Params)
{
    return {Name, NativeIndex, true, NETCOND_NotAuthority, std::move(Params)};
}

const std::vector<FRemoteFunctionDecl>& GunFunctions()
{
    static const std::vector<FRemoteFunctionDecl> List = {
        ToServer(u"ServerFireWeapon", 1390, StartAndAimWords()),
        ToServer(u"ServerFireWeaponTouchPawn", 2949, TouchPawnParams()),
        ToServer(u"newServerFireWeapon", 3335, ReportedActorHitParams()),
        ToServer(u"newServerFireWeaponHitPawn", 3491,
                 {{u"HitPawn", ERemoteParam::Object},
                  {u"HitItem", ERemoteParam::Int},
                  {u"HitLocation", ERemoteParam::VectorStruct}}),
        ToServer(u"ServerBreakAllWindows", 3297,
                 {{u"Start", ERemoteParam::VectorStruct}, {u"Aim", ERemoteParam::RotatorStruct}}),
        ToServer(u"ServerChangeState", 2697, {{u"NewState", ERemoteParam::Byte}}),
        // The server's word to the owning client to show a shot's effects:
        // cosmetic, so it may be dropped under load.
        {u"clientDoLocalEffect", 1922, false, NETCOND_Authority, {}},
        NetBeginPlay(1419),
    };
    return List;
}

// The rifle's own bodies of the fire calls and its ammunition report.
const std::vector<FRemoteFunctionDecl>& RifleFunctions()
{
    static const std::vector<FRemoteFunctionDecl> List = {
        ToServer(u"ServerFireWeapon", 3042, StartAndAimWords()),
        ToServer(u"ServerFireWeaponTouchPawn", 3043, TouchPawnParams()),
        ToServer(u"ServerReloadServerAmmo", 3044, {{u"Ammo", ERemoteParam::Int}}),
        ToServer(u"newServerFireWeapon", 3045, ReportedActorHitParams()),
        NetBeginPlay(3038),
    };
    return List;
}

const std::vector<FRemoteFunctionDecl>& SpyGunFunctions()
{
    static const std::vector<FRemoteFunctionDecl> List = {
        ToServer(u"serverSetTarget", 3343, {{u"NewTarget", ERemoteParam::Object}}),
        NetBeginPlay(3341),
    };
    return List;
}

const std::vector<FRemoteFunctionDecl>& GadgetFunctions()
{
    static const std::vector<FRemoteFunctionDecl> List = {
        ToServer(u"serverSetSelected", 3116, {{u"bNewSelected", ERemoteParam::Bool}}),
        ToServer(u"serverReloadAllCharge", 2984, {{u"N", ERemoteParam::Int}}),
        NetBeginPlay(1414),
    };
    return List;
}

// The sticky camera gadgets' requests of the server from their owning
// client (the launcher's shot, the network's entry), and the launcher's own
// begin play.
const std::vector<FRemoteFunctionDecl>& StickyGadgetFunctions(bool bLauncher)
{
    const std::vector<FRemoteParamDecl> ByController = {{u"Controller", ERemoteParam::Object}};
    static const std::vector<FRemoteFunctionDecl> Launcher = {ToServer(u"serverUseStickyLauncher", 2121, ByController),
                                                              NetBeginPlay(2399)};
    static const std::vector<FRemoteFunctionDecl> Network = {ToServer(u"serverUseStickyNetwork", 1701, ByController)};
    return bLauncher ? Launcher : Network;
}

// The torch's switch and the weapon torch's gauge, from the owning client.
const std::vector<FRemoteFunctionDecl>& TorchFunctions(bool bWeaponTorch)
{
    static const std::vector<FRemoteFunctionDecl> Torch = {
        ToServer(u"serverUseTorchLight", 2363, {{u"Controller", ERemoteParam::Object}, {u"bOn", ERemoteParam::Bool}})};
    static const std::vector<FRemoteFunctionDecl> WeaponTorch = {ToServer(
        u"serverUpdateTorchParameters", 3606, {{u"Diameter", ERemoteParam::Float}, {u"Power", ERemoteParam::Float}})};
    return bWeaponTorch ? WeaponTorch : Torch;
}

// The grenade launcher's throws from its owning client (aimed: the mode, the
// launch point and the velocity in hundredths; quick: the mode alone) and
// its begin play.
const std::vector<FRemoteFunctionDecl>& LauncherFunctions()
{
    static const std::vector<FRemoteFunctionDecl> List = {
        ToServer(u"serverLaunchGrenade", 2366,
                 {{u"Mode", ERemoteParam::Byte},
                  {u"Location", ERemoteParam::VectorStruct},
                  {u"Velocity", ERemoteParam::VectorStruct}}),
        ToServer(u"serverQuickLaunchGrenade", 3457, {{u"Mode", ERemoteParam::Byte}}),
        NetBeginPlay(3576),
    };
    return List;
}

// The grenades' own events, run where they are raised: the set-up on every
// machine, the fuse's end where the timer runs, the destruction; the frag
// grenade has its own set-up and destruction. The server's word to the
// thrower's client that his grenade is off (his throw action starts there)
// is reliable: a lost one would leave the throw unplayed.
const std::vector<FRemoteFunctionDecl>& GrenadeFunctions(const UClass* Class)
{
    static const std::vector<FRemoteFunctionDecl> Grenade = {
        {u"clientInitialLaunch", 3527, true, NETCOND_Authority, {}},
        NetBeginPlay(2385),
        {u"Timer", 1475, false, 0, {}},
        {u"Destroyed", 3484, false, 0, {}},
    };
    static const std::vector<FRemoteFunctionDecl> Frag = {
        NetBeginPlay(3551),
        {u"Destroyed", 3552, false, 0, {}},
    };
    static const std::vector<FRemoteFunctionDecl> FlashBang = {
        NetBeginPlay(3482),
        {u"Destroyed", 3483, false, 0, {}},
    };
    // The smoke grenade ends as every grenade does.
    static const std::vector<FRemoteFunctionDecl> Smoke = {
        NetBeginPlay(3667),
    };
    if (Class == AFragGrenade::StaticClass())
        return Frag;
    if (Class == AFlashBangGrenade::StaticClass())
        return FlashBang;
    return Class == ASmokeGrenade::StaticClass() ? Smoke : Grenade;
}

// The drone launcher's launch request and the server's answer to its owner,
// and the drone's detonation request and its own events.
const std::vector<FRemoteFunctionDecl>& DroneFunctions(bool bLauncher)
{
    static const std::vector<FRemoteFunctionDecl> Launcher = {
        ToServer(u"serverUseDroneLauncher", 2230, {{u"Controller", ERemoteParam::Object}}),
        {u"serverAnswerDroneLaunched", 2940, true, NETCOND_Authority, {{u"bLaunched", ERemoteParam::Bool}}},
    };
    static const std::vector<FRemoteFunctionDecl> Drone = {
        ToServer(u"serverInitExplosion", 2239, {}),
        NetBeginPlay(2229),
        {u"Destroyed", 3046, false, 0, {}},
    };
    return bLauncher ? Launcher : Drone;
}

// The inventory manager's requests: a gadget of a class added to the
// owner's list, and the list's order made the items' indices.
const std::vector<FRemoteFunctionDecl>& ManagerFunctions()
{
    static const std::vector<FRemoteFunctionDecl> List = {
        ToServer(u"serverSpawnGadget", 3264, {{u"GadgetClass", ERemoteParam::Object}}),
        ToServer(u"serverReorderGadget", 3265, {}),
        NetBeginPlay(1889),
    };
    return List;
}
// The server's word to every client of a bullet's impact on the world:
// each client's manager leaves the decal and effect (the shooter's own
// client has made them already). Cosmetic, so it may be dropped under load.
const std::vector<FRemoteFunctionDecl>& ImpactManagerFunctions()
{
    static const std::vector<FRemoteFunctionDecl> List = {
        {u"AddImpact",
         2580,
         false,
         NETCOND_Authority,
         {{u"ImpactType", ERemoteParam::Object},
          {u"SurfaceKind", ERemoteParam::Byte},
          {u"MaterialKind", ERemoteParam::Byte},
          {u"HitLocation", ERemoteParam::VectorStruct},
          {u"HitNormal", ERemoteParam::VectorStruct},
          {u"ShotDirection", ERemoteParam::VectorStruct},
          {u"InstigatedBy", ERemoteParam::Object}},
         true},
        // A bullet's hit on a pawn, the same way: each client spawns the
        // blood effect, the shooter's own client has.
        {u"AddBloodEffect",
         3411,
         false,
         NETCOND_Authority,
         {{u"ImpactType", ERemoteParam::Object},
          {u"HitLocation", ERemoteParam::VectorStruct},
          {u"Direction", ERemoteParam::VectorStruct},
          {u"InstigatedBy", ERemoteParam::Object}},
         true},
    };
    return List;
}
} // namespace

FDeclareRemoteFunctions GDeclareRemoteFunctions = nullptr;

void DeclareInventoryRemoteFunctions(UClass* Class)
{
    // A class outside the running object system keeps no functions: they
    // would go with the system while the class record still listed them.
    if (!Class || !Class->IsRegistered() || !GDeclareRemoteFunctions)
        return;
    if (Class == AMGXWeapon::StaticClass())
        GDeclareRemoteFunctions(Class, GunFunctions());
    else if (Class == AScann772Gun::StaticClass())
        GDeclareRemoteFunctions(Class, RifleFunctions());
    else if (Class == APipoGun::StaticClass())
        GDeclareRemoteFunctions(Class, SpyGunFunctions());
    else if (Class == AGadget::StaticClass())
        GDeclareRemoteFunctions(Class, GadgetFunctions());
    else if (Class == AInventoryManager::StaticClass())
        GDeclareRemoteFunctions(Class, ManagerFunctions());
    else if (Class == AStickyCamLauncher::StaticClass() || Class == AStickyCamNetwork::StaticClass())
        GDeclareRemoteFunctions(Class, StickyGadgetFunctions(Class == AStickyCamLauncher::StaticClass()));
    else if (Class == ATorchLight::StaticClass() || Class == AWeaponTorchLight::StaticClass())
        GDeclareRemoteFunctions(Class, TorchFunctions(Class == AWeaponTorchLight::StaticClass()));
    else if (Class == AGrenadeLauncher::StaticClass())
        GDeclareRemoteFunctions(Class, LauncherFunctions());
    else if (Class == AGrenade::StaticClass() || Class == AFragGrenade::StaticClass() ||
             Class == AFlashBangGrenade::StaticClass() || Class == ASmokeGrenade::StaticClass())
        GDeclareRemoteFunctions(Class, GrenadeFunctions(Class));
    else if (Class == ADroneLauncher::StaticClass() || Class == ADrone::StaticClass())
        GDeclareRemoteFunctions(Class, DroneFunctions(Class == ADroneLauncher::StaticClass()));
    else if (Class == ASImpactManager::StaticClass())
        GDeclareRemoteFunctions(Class, ImpactManagerFunctions());
}

void DeclareAllInventoryRemoteFunctions()
{
    for (UClass* Class :
         {AMGXWeapon::StaticClass(), AScann772Gun::StaticClass(), APipoGun::StaticClass(), AGadget::StaticClass(),
          AInventoryManager::StaticClass(), AStickyCamLauncher::StaticClass(), AStickyCamNetwork::StaticClass(),
          ATorchLight::StaticClass(), AWeaponTorchLight::StaticClass(), AGrenadeLauncher::StaticClass(),
          AGrenade::StaticClass(), AFragGrenade::StaticClass(), AFlashBangGrenade::StaticClass(),
          ASmokeGrenade::StaticClass(), ADroneLauncher::StaticClass(), ADrone::StaticClass(),
          ASImpactManager::StaticClass()})
        DeclareInventoryRemoteFunctions(Class);
}
