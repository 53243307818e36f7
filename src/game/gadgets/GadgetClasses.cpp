/*
 * Keeps the gadgets' native class records in three constant tables and hands out each one as a
 * pointer to its first row, with the row count written through the reference argument. The native
 * function bodies take the same shape, but come from ten per-gadget getters whose rows are joined
 * into one table on first use. This storage lasts until the program ends, so callers may keep the
 * pointers and must not free them.
 */
#include "game/gadgets/GadgetClasses.h"

#include "game/RowTables.h"
#include "game/gadgets/Binocular.h"
#include "game/gadgets/Drone.h"
#include "game/gadgets/Ghost.h"
#include "game/gadgets/Grenade.h"
#include "game/gadgets/GrenadeLauncher.h"
#include "game/gadgets/HealthNeedles.h"
#include "game/gadgets/Jammer.h"
#include "game/gadgets/KillCamPawns.h"
#include "game/gadgets/Projectile.h"
#include "game/gadgets/StickyLauncher.h"
#include "game/gadgets/TorchLight.h"
#include "game/gadgets/Vision.h"

#include <vector>

namespace
{
// Each super class before its subclasses.
const FNativeClassRow Rows[] = {
    NativeClassRow<AVision>(0x4, &AVision::StaticConstructor),
    NativeClassRow<ANightVision>(0x4),
    NativeClassRow<AHeatVision>(0x4),
    NativeClassRow<AMTVision>(0x4),
    NativeClassRow<AEMFVision>(0x4),
    NativeClassRow<ATorchLight>(0x804, &ATorchLight::StaticConstructor),
    NativeClassRow<AWeaponTorchLight>(0x804, &AWeaponTorchLight::StaticConstructor),
    NativeClassRow<ADroneTorchLight>(0x804, &ADroneTorchLight::StaticConstructor),
    NativeClassRow<ATorchLightSound>(0x800, &ATorchLightSound::StaticConstructor),
    NativeClassRow<AHealthNeedles>(0x804, &AHealthNeedles::StaticConstructor),
    NativeClassRow<ABinocular>(0x804, &ABinocular::StaticConstructor),
    NativeClassRow<AJammerLauncher>(0x804),
    NativeClassRow<AJammer>(0x804, &AJammer::StaticConstructor),
    NativeClassRow<AStickyCamLauncher>(0x804, &AStickyCamLauncher::StaticConstructor),
    NativeClassRow<AStickyCamNetwork>(0x804, &AStickyCamNetwork::StaticConstructor),
    NativeClassRow<AGrenadeLauncher>(0x804, &AGrenadeLauncher::StaticConstructor),
    NativeClassRow<AFragLauncher>(0x4, &AFragLauncher::StaticConstructor),
    NativeClassRow<AFlashBangLauncher>(0x4, &AFlashBangLauncher::StaticConstructor),
    NativeClassRow<ASmokeLauncher>(0x4, &ASmokeLauncher::StaticConstructor),
    NativeClassRow<ADroneLauncher>(0x804, &ADroneLauncher::StaticConstructor),
    NativeClassRow<ADroneRepulsionBox>(0, &ADroneRepulsionBox::StaticConstructor),
};

// The gadgets' remote cameras and the kill camera's pawns, offered with the
// other cameras (their bases are Engine classes).
const FNativeClassRow CameraRows[] = {
    NativeClassRow<AProjectile>(0x800, &AProjectile::StaticConstructor),
    NativeClassRow<AGrenade>(0x804, &AGrenade::StaticConstructor),
    NativeClassRow<AFragGrenade>(0x4, &AFragGrenade::StaticConstructor),
    NativeClassRow<AFlashBangGrenade>(0x4, &AFlashBangGrenade::StaticConstructor),
    NativeClassRow<ASmokeGrenade>(0x804, &ASmokeGrenade::StaticConstructor),
    NativeClassRow<AGrenadeEmitter>(0),
    NativeClassRow<AFragEmitter>(0, &AFragEmitter::StaticConstructor),
    NativeClassRow<ASmokeEmitter>(0x4, &ASmokeEmitter::StaticConstructor),
    NativeClassRow<AStickyCamGazEmitter>(0x4, &AStickyCamGazEmitter::StaticConstructor),
    NativeClassRow<AKillCamPawnMerc>(0),
    NativeClassRow<AKillCamPawnSpy>(0),
    NativeClassRow<ABinocularRemoteCam>(0x804, &ABinocularRemoteCam::StaticConstructor),
    NativeClassRow<ABinocularMercRemoteCam>(0x4, &ABinocularMercRemoteCam::StaticConstructor),
    NativeClassRow<ABinocularSpyRemoteCam>(0x4),
    NativeClassRow<ADrone>(0x804, &ADrone::StaticConstructor),
};

// AGhost has a table of its own because a getter hands out one whole table, and this class is
// offered apart from the other gadgets.
const FNativeClassRow IngredientsRows[] = {
    NativeClassRow<AGhost>(0, &AGhost::StaticConstructor),
};
} // namespace

const FNativeClassRow* GetGadgetIngredientsRecords(int32_t& Count)
{
    Count = int32_t(sizeof(IngredientsRows) / sizeof(IngredientsRows[0]));
    return IngredientsRows;
}

const FNativeClassRow* GetGadgetCameraRecords(int32_t& Count)
{
    // Dividing the array's bytes by one row's bytes gives the row count, 15 here, so a new row is
    // counted without another edit.
    Count = int32_t(sizeof(CameraRows) / sizeof(CameraRows[0]));
    return CameraRows;
}

const FNativeClassRow* GetGadgetClassRecords(int32_t& Count)
{
    // Rows must stay a real array for this: on a pointer, sizeof would measure the pointer and the
    // count would be wrong.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

const FNativeFunctionRow* GetGadgetsNativeBodies(int32_t& Count)
{
    // A function-local static is built once, on the first call, and reused afterwards. It has to
    // be static: data() points into the vector, so a plain local would leave the caller with a
    // dangling pointer. Const keeps the vector from growing, which could move the rows. A new
    // gadget's getter must join this list for its rows to be offered here.
    static const std::vector<FNativeFunctionRow> Bodies = JoinRowTables<FNativeFunctionRow>(
        {&GetTorchLightNativeRows, &GetHealthNeedlesNativeRows, &GetBinocularNativeRows,
         &GetJammerNativeRows, &GetStickyLauncherNativeRows, &GetProjectileNativeRows,
         &GetGrenadeNativeRows, &GetGrenadeLauncherNativeRows, &GetDroneNativeRows, &GetGhostNativeRows});
    // The joined length is known only at run time, so it comes from the vector and not from a
    // sizeof.
    Count = int32_t(Bodies.size());
    return Bodies.data();
}
