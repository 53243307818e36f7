// The MGXInventory run (weapons, grenades, gadgets, inventory): by class, in
// descending order of their counts, each in index order.

#include "registration/NativeFunctionTable.h"

namespace
{
// Indices here interleave with those of the ingredients table but share none with it: 2981 and
// 2983 belong to AGadgetStock there, while 2982 is AFireTrace here. A free-looking gap in one
// table may therefore be taken in the other, so check both before adding a row. Names repeat
// between classes as well: execServerFireWeapon is 1390 for AMGXWeapon and 3042 for AScann772Gun,
// so the function name alone does not identify a row. Classes with equal counts are in
// alphabetical order.
constexpr FNativeTableRow Rows[] = {
    // AMGXWeapon (9)
    {1390, u"AMGXWeapon", u"execServerFireWeapon"},
    {1419, u"AMGXWeapon", u"execPostNetBeginPlay"},
    {1922, u"AMGXWeapon", u"execclientDoLocalEffect"},
    {2697, u"AMGXWeapon", u"execServerChangeState"},
    {2949, u"AMGXWeapon", u"execServerFireWeaponTouchPawn"},
    {3297, u"AMGXWeapon", u"execServerBreakAllWindows"},
    {3313, u"AMGXWeapon", u"execPostBeginPlay"},
    {3335, u"AMGXWeapon", u"execnewServerFireWeapon"},
    {3491, u"AMGXWeapon", u"execnewServerFireWeaponHitPawn"},

    // AInventoryManager (8)
    {1345, u"AInventoryManager", u"execPostBeginPlay"},
    {1889, u"AInventoryManager", u"execPostNetBeginPlay"},
    {2185, u"AInventoryManager", u"execGetSelectedGadget"},
    {2280, u"AInventoryManager", u"execReloadAllAmmo"},
    {2392, u"AInventoryManager", u"execsetEMF"},
    {2410, u"AInventoryManager", u"execDestroyed"},
    {3264, u"AInventoryManager", u"execserverSpawnGadget"},
    {3265, u"AInventoryManager", u"execserverReorderGadget"},

    // AScann772Gun (6)
    {3037, u"AScann772Gun", u"execPostBeginPlay"},
    {3038, u"AScann772Gun", u"execPostNetBeginPlay"},
    {3042, u"AScann772Gun", u"execServerFireWeapon"},
    {3043, u"AScann772Gun", u"execServerFireWeaponTouchPawn"},
    {3044, u"AScann772Gun", u"execServerReloadServerAmmo"},
    {3045, u"AScann772Gun", u"execnewServerFireWeapon"},

    // AGrenade (4)
    {1475, u"AGrenade", u"execTimer"},
    {2385, u"AGrenade", u"execPostNetBeginPlay"},
    {3484, u"AGrenade", u"execDestroyed"},
    {3527, u"AGrenade", u"execclientInitialLaunch"},

    // AGrenadeLauncher (4)
    {2366, u"AGrenadeLauncher", u"execserverLaunchGrenade"},
    {3457, u"AGrenadeLauncher", u"execserverQuickLaunchGrenade"},
    {3576, u"AGrenadeLauncher", u"execPostNetBeginPlay"},
    {3577, u"AGrenadeLauncher", u"execDestroyed"},

    // ADrone (3)
    {2229, u"ADrone", u"execPostNetBeginPlay"},
    {2239, u"ADrone", u"execserverInitExplosion"},
    {3046, u"ADrone", u"execDestroyed"},

    // AGadget (3)
    {1414, u"AGadget", u"execPostNetBeginPlay"},
    {2984, u"AGadget", u"execserverReloadAllCharge"},
    {3116, u"AGadget", u"execserverSetSelected"},

    // AWeaponTorchLight (3)
    {3605, u"AWeaponTorchLight", u"execPostBeginPlay"},
    {3606, u"AWeaponTorchLight", u"execserverUpdateTorchParameters"},
    {3607, u"AWeaponTorchLight", u"execDestroyed"},

    // ADroneLauncher (2)
    {2230, u"ADroneLauncher", u"execserverUseDroneLauncher"},
    {2940, u"ADroneLauncher", u"execserverAnswerDroneLaunched"},

    // AFlashBangGrenade (2)
    {3482, u"AFlashBangGrenade", u"execPostNetBeginPlay"},
    {3483, u"AFlashBangGrenade", u"execDestroyed"},

    // AFragGrenade (2)
    {3551, u"AFragGrenade", u"execPostNetBeginPlay"},
    {3552, u"AFragGrenade", u"execDestroyed"},

    // AJammer (2)
    {2043, u"AJammer", u"execPostNetBeginPlay"},
    {2395, u"AJammer", u"execDestroyed"},

    // APipoGun (2)
    {3341, u"APipoGun", u"execPostNetBeginPlay"},
    {3343, u"APipoGun", u"execserverSetTarget"},

    // ASmokeEmitter (2)
    {3309, u"ASmokeEmitter", u"execPostNetBeginPlay"},
    {3310, u"ASmokeEmitter", u"execDestroyed"},

    // AStickyCamGazEmitter (2)
    {3311, u"AStickyCamGazEmitter", u"execPostNetBeginPlay"},
    {3312, u"AStickyCamGazEmitter", u"execDestroyed"},

    // AStickyCamLauncher (2)
    {2121, u"AStickyCamLauncher", u"execserverUseStickyLauncher"},
    {2399, u"AStickyCamLauncher", u"execPostNetBeginPlay"},

    // ATorchLight (2)
    {2363, u"ATorchLight", u"execserverUseTorchLight"},
    {2853, u"ATorchLight", u"execPostNetBeginPlay"},

    // AWeaponLaser (2)
    {1415, u"AWeaponLaser", u"execSetServerLaser"},
    {2409, u"AWeaponLaser", u"execDestroyed"},

    // ABinocular (1)
    {2542, u"ABinocular", u"execDestroyed"},

    // AFireTrace (1)
    {2982, u"AFireTrace", u"execPostNetBeginPlay"},

    // AFragEmitter (1)
    {1921, u"AFragEmitter", u"execPostNetBeginPlay"},

    // AHealthNeedles (1)
    {3148, u"AHealthNeedles", u"execserverUseHealthNeedles"},

    // AJammerLauncher (1)
    {2292, u"AJammerLauncher", u"execserverUseJammerLauncher"},

    // ASmokeGrenade (1)
    {3667, u"ASmokeGrenade", u"execPostNetBeginPlay"},

    // AStickyCamNetwork (1)
    {1701, u"AStickyCamNetwork", u"execserverUseStickyNetwork"},
};
// Guards against a row lost or added in an edit. The headings give the same total: 9+8+6 is 23,
// two fours make 31, three threes 40, ten twos 60 and seven ones 67. Change this number together
// with the rows; wrong indices or names are not caught.
static_assert(sizeof(Rows) / sizeof(Rows[0]) == 67);
// The count is derived from the array, giving 67, so it cannot drift from the rows. This line must
// stay after Rows, whose complete type sizeof needs.
constexpr FNativeRunPart Parts[] = {{Rows, int32_t(sizeof(Rows) / sizeof(Rows[0]))}};
} // namespace

// Returns the same constant object on each call, without allocating or registering anything, so
// repeated calls are harmless and the caller owns nothing.
const FNativeRun& GetInventoryNativeRun()
{
    // Static storage keeps the returned reference valid after the call, and constexpr makes the
    // object ready before any run-time initialization. The 1 has to match the number of entries in
    // Parts, which is set by hand.
    static constexpr FNativeRun Run{u"RegisterInventoryNatives", Parts, 1};
    return Run;
}
