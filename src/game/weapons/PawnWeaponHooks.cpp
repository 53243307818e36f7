#include "game/weapons/PawnWeaponHooks.h"

#include "engine/EngineServices.h"
#include "game/weapons/Scann772Gun.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnGameHooks.h"

namespace
{
constexpr uint8_t GunAiming = 1;
constexpr int32_t AimPlayFlags = 0x1;

// The first grid puts the gun into its aiming state; the second has it play
// its own aim sequence on the first channel of its mesh.
void GunAimGridStarted(APawn*, AActor* Weapon, bool bSecondGrid)
{
    auto* Gun = Cast<AScann772Gun>(Weapon);
    if (!Gun)
        return;
    if (!bSecondGrid)
    {
        Gun->MagazineState = GunAiming;
        return;
    }
    auto* Instance = Cast<USkeletalMeshInstance>(GetActorSkeletalInstance(Gun));
    if (Instance && Instance->RootNode && !Gun->AimAnim.IsNone())
        Instance->RootNode->PlayOnChannel(0, Gun->AimAnim, AimPlayFlags, 0.0f, 1.0f, 0.0f, FName());
}
} // namespace

void InstallPawnWeaponHooks()
{
    GPawnGameHooks.AimGridStarted = &GunAimGridStarted;
}

void RemovePawnWeaponHooks()
{
    if (GPawnGameHooks.AimGridStarted == &GunAimGridStarted)
        GPawnGameHooks.AimGridStarted = nullptr;
}
