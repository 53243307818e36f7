// The mercenary's arms as its AI uses them.

#include "ai/controller/AIInventorySide.h"

#include "ai/controller/AIController.h"
#include "ai/controller/AIGrenadeLaunch.h"
#include "controller/core/ControllerMath.h"
#include "core/LogOutput.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "game/gadgets/GadgetContext.h"
#include "game/gadgets/Grenade.h"
#include "game/gadgets/GrenadeLauncher.h"
#include "game/gadgets/TorchLight.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/Scann772Gun.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"

#include <cstdlib>
#include <unordered_map>
#include <utility>

namespace
{
// The combat tick's requests and the manager's commands of the same things.
constexpr std::pair<uint32_t, int32_t> RequestCommands[] = {
    {AIUse::Fire, AICommand_Fire},
    {AIUse::TorchToggle, AICommand_Torch},
    {AIUse::Launch, AICommand_Grenade},
    {AIUse::MotionVision, AICommand_MotionVision},
    {AIUse::EmfVision, AICommand_EMFVision},
    {AIUse::Ready, AICommand_Reload},
};

// An unlimited charge (negative) counts as this many grenades.
constexpr int32_t UnlimitedGrenades = 99;

float LevelTime(const AAIController& Controller)
{
    return Controller.Level ? Controller.Level->TimeSeconds : 0.0f;
}

AFragLauncher* FragLauncherOf(const AInventoryManager& Manager)
{
    for (AInventoryItem* Item : Manager.InventoryItems)
        if (auto* Launcher = Cast<AFragLauncher>(Item))
            return Launcher;
    return nullptr;
}

bool IsReloading(const AMGXWeapon* Weapon)
{
    const auto* Rifle = Cast<AScann772Gun>(Weapon);
    return Rifle && (Rifle->GunFlags & GunFlag_Reloading) != 0;
}

// A gun hung on a posed body follows its hand bone. A body without a
// skeleton leaves it where it was spawned: such a gun is held at the
// controller's aim origin, along its aim, so shots and launches leave where
// the mercenary looks. A zero rotation would make the shot go for the
// pawn's aim point instead: the aim is turned by the least step from it.
void HoldAlongAim(AAIController& Controller, AMGXWeapon& Weapon)
{
    APawn* Pawn = Weapon.OwnerPawn ? Weapon.OwnerPawn : Controller.Pawn;
    if (!Pawn || Cast<USkeletalMesh>(Pawn->GetMesh()))
        return;
    Weapon.msPosition.Location = Controller.AimOrigin.IsNullVector() ? Controller.EyeLocation : Controller.AimOrigin;
    FRotator Aim = Controller.AimRotation;
    if (Aim.Pitch == 0 && Aim.Yaw == 0 && Aim.Roll == 0)
        Aim.Yaw = 1;
    Weapon.msPosition.Rotation = Aim;
}
} // namespace

AInventoryManager* FAIGameInventorySide::Upkeep(AAIController& Controller)
{
    AInventoryManager* Manager = InventoryManagerOf(&Controller);
    if (Manager && Manager->Weapon && Manager->ActiveActionItem == Manager->Weapon &&
        LevelTime(Controller) >= Controller.ReloadTime + AIWeaponActionSeconds)
        Manager->HandleActionEvent(ReloadAction);
    return Manager;
}

uint32_t FAIGameInventorySide::Use(AAIController& Controller, const FAIWeaponRequest& Request)
{
    AInventoryManager* Manager = Upkeep(Controller);
    if (!Manager)
        return 0;
    int32_t Commands = 0;
    for (const auto& [Bit, Command] : RequestCommands)
        if (Request.Bits & Bit)
            Commands |= Command;
    if (Manager->Weapon && (Request.Bits & (AIUse::Fire | AIUse::Launch)))
        HoldAlongAim(Controller, *Manager->Weapon);
    const AInventoryItem* ActiveBefore = Manager->ActiveActionItem;
    const int32_t Ran = Commands ? Manager->AIUseInventory(Commands, Request.Value) : 0;
    // A weapon action started (a reload, or a shot from an empty clip that
    // asks for one): its time starts now.
    if (Manager->Weapon && Manager->ActiveActionItem == Manager->Weapon && ActiveBefore != Manager->Weapon)
        Controller.ReloadTime = LevelTime(Controller);
    // The log tells where from and which way the rifle fires, once a second
    // while it keeps firing (the trigger is held every frame of a burst),
    // and again whenever the aim has turned 1000 units (5.5 degrees) since:
    // a burst begun while still turning onto the target shows where it went.
    struct FLastShot
    {
        float Time;
        int32_t Yaw;
    };
    static std::unordered_map<const AAIController*, FLastShot> LastLogged;
    const float Now = LevelTime(Controller);
    const auto Logged = LastLogged.find(&Controller);
    if ((Ran & AICommand_Fire) && Manager->Weapon &&
        (Logged == LastLogged.end() || Now < Logged->second.Time || Now - Logged->second.Time >= 1.0f ||
         std::abs(ControllerMath::Wrap16(int64_t(Controller.AimRotation.Yaw) - Logged->second.Yaw)) >= 1000))
    {
        LastLogged[&Controller] = {Now, Controller.AimRotation.Yaw};
        const FVector& From = Manager->Weapon->msPosition.Location;
        const FRotator& Gun = Manager->Weapon->msPosition.Rotation;
        // Whether the aim came from the gun's muzzle bone or, for a gun
        // without one, from the eye.
        FVector Muzzle;
        FRotator MuzzleTurn;
        const bool FromMuzzle = HeldGunMuzzle(Controller, Muzzle, MuzzleTurn);
        FLogOutput::WriteFormatted(GLogOutput,
                                   u"AI: %s fires from (%d,%d,%d) yaw %d pitch %d, gun yaw %d pitch %d, aimed from the %s",
                                   Controller.GetName(), int32_t(From.X), int32_t(From.Y), int32_t(From.Z),
                                   int32_t(Controller.AimRotation.Yaw & 0xFFFF),
                                   ControllerMath::Wrap16(Controller.AimRotation.Pitch), int32_t(Gun.Yaw & 0xFFFF),
                                   ControllerMath::Wrap16(Gun.Pitch), FromMuzzle ? u"muzzle" : u"eye");
    }
    // A grenade thrown: once per throw, where from and which way.
    if ((Ran & AICommand_Grenade) && Manager->Weapon)
    {
        const FVector& From = Manager->Weapon->msPosition.Location;
        FLogOutput::WriteFormatted(GLogOutput, u"AI: %s throws from (%d,%d,%d) yaw %d pitch %d", Controller.GetName(),
                                   int32_t(From.X), int32_t(From.Y), int32_t(From.Z),
                                   int32_t(Controller.AimRotation.Yaw & 0xFFFF),
                                   ControllerMath::Wrap16(Controller.AimRotation.Pitch));
    }
    uint32_t Done = 0;
    for (const auto& [Bit, Command] : RequestCommands)
        if (Ran & Command)
            Done |= Bit;
    // The mercenary carries one gun, its rifle: holding it is the switch.
    if ((Request.Bits & AIUse::SwitchToGun) && Cast<AScann772Gun>(Manager->Weapon))
        Done |= AIUse::SwitchToGun;
    return Done;
}

bool FAIGameInventorySide::CurrentItemIdle(AAIController& Controller)
{
    const AInventoryManager* Manager = Upkeep(Controller);
    return Manager && Manager->Weapon && !Manager->ActiveActionItem && !IsReloading(Manager->Weapon);
}

bool FAIGameInventorySide::CurrentItemNeedsReadying(AAIController& Controller)
{
    const AInventoryManager* Manager = Upkeep(Controller);
    const auto* Rifle = Manager ? Cast<AScann772Gun>(Manager->Weapon) : nullptr;
    return Rifle && Manager->ActiveActionItem != Rifle && !IsReloading(Rifle) && Rifle->iClipSize > 0 &&
           Rifle->iClipAmmo <= 0 && Rifle->iReserveAmmo > 0;
}

float FAIGameInventorySide::HeldWeaponRange(AAIController& Controller)
{
    const AInventoryManager* Manager = InventoryManagerOf(&Controller);
    return Manager && Manager->Weapon ? Manager->Weapon->fRange : 0.0f;
}

bool FAIGameInventorySide::TorchShines(AActor& Torch)
{
    auto* Light = Cast<ATorchLight>(&Torch);
    return Light && Light->IsActive();
}

void FAIGameInventorySide::DimTorch(AActor& Torch)
{
    if (auto* Light = Cast<AWeaponTorchLight>(&Torch))
        Light->DimStep();
}

void FAIGameInventorySide::BrightenTorch(AActor& Torch)
{
    if (auto* Light = Cast<AWeaponTorchLight>(&Torch))
        Light->BrightenStep();
}

bool FAIGameInventorySide::LaunchSettings(AAIController& Controller, FAILaunchSettings& Out)
{
    const AInventoryManager* Manager = InventoryManagerOf(&Controller);
    const AFragLauncher* Launcher = Manager ? FragLauncherOf(*Manager) : nullptr;
    if (!Launcher)
        return false;
    const auto* Frag = static_cast<const AActor*>(AFragGrenade::StaticClass()->GetDefaultObject());
    Out.Drag = Frag ? Frag->BodySettings.LinearDamping : 0.0f;
    Out.MinSine = Launcher->fMinAimZ;
    Out.MaxSine = Launcher->fMaxAimZ;
    Out.LaunchSpeed = Launcher->fLaunchSpeed;
    return true;
}

FAIWeaponState FAIGameInventorySide::WeaponState(AAIController& Controller)
{
    FAIWeaponState State;
    const AInventoryManager* Manager = InventoryManagerOf(&Controller);
    if (!Manager || !Manager->Weapon)
        return State;
    State.Busy = Manager->ActiveActionItem || IsReloading(Manager->Weapon) ? 1 : 0;
    State.ClipFill = Manager->Weapon->GetClipFraction();
    State.AmmoFill = Manager->Weapon->GetAmmoFraction();
    if (AFragLauncher* Launcher = FragLauncherOf(*Manager))
    {
        const int32_t Charge = Launcher->GetCharge();
        State.GrenadeCount = Charge < 0 ? UnlimitedGrenades : Charge;
    }
    return State;
}

bool FAIGameInventorySide::HeldGunMuzzle(AAIController& Controller, FVector& Origin, FRotator& Rotation)
{
    // Only a posed body carries its gun on a hand bone; a gun on a body
    // without a skeleton is held along the aim itself (HoldAlongAim).
    APawn* Pawn = Controller.Pawn;
    AActor* Gun = Pawn ? Pawn->Weapon : nullptr;
    if (!Gun || !Cast<USkeletalMesh>(Pawn->GetMesh()))
        return false;
    FVector Place;
    FRotator Turned;
    if (!BoneWorldLocation(Gun, u"FX", Place) || !BoneWorldRotation(Gun, u"FX", Turned))
        return false;
    Origin = Place;
    Rotation = Turned;
    return true;
}

float FAIGameInventorySide::HeldWeaponShotInterval(AAIController& Controller)
{
    const AInventoryManager* Manager = InventoryManagerOf(&Controller);
    return Manager && Manager->Weapon ? Manager->Weapon->fFireInterval : 0.0f;
}

FAIInventorySide& GameInventorySide()
{
    static FAIGameInventorySide Side;
    return Side;
}
