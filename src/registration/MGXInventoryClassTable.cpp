// The MGXInventory package's native classes (inventory, weapons and gadgets), in their
// registration order. Super classes outside the package are Engine classes.

#include "registration/ClassTable.h"

namespace
{
// Describes the package's classes as constant rows and gives them out through
// GetMGXInventoryClassTable as a single table. A row may name a super class that stands further
// down, as SmokeEmitter does with GrenadeEmitter, because BuiltTree resolves super names only
// after the rows of the tables are laid out. Rows refer to each other by name alone, so moving one
// changes the registration order but not its parent.
constexpr FClassTableRow Rows[] = {
    ClassRow(u"InventoryManager", u"Actor", 0x804),
    ClassRow(u"InventoryItem", u"Actor", 0x800),
    ClassRow(u"Gadget", u"InventoryItem", 0x804),
    ClassRow(u"MGXWeapon", u"InventoryItem", 0x804),
    ClassRow(u"WeaponLaserProjector", u"Projector", 0),
    ClassRow(u"Vision", u"Gadget", 0x4),
    ClassRow(u"NightVision", u"Vision", 0x4),
    ClassRow(u"HeatVision", u"Vision", 0x4),
    ClassRow(u"MTVision", u"Vision", 0x4),
    ClassRow(u"EMFVision", u"Vision", 0x4),
    ClassRow(u"PipoGun", u"MGXWeapon", 0x804),
    ClassRow(u"Scann772Gun", u"MGXWeapon", 0x804),
    ClassRow(u"WeaponLaser", u"Gadget", 0x804),
    ClassRow(u"SmokeEmitter", u"GrenadeEmitter", 0x4),
    ClassRow(u"StickyCamGazEmitter", u"Emitter", 0x4),
    ClassRow(u"GrenadeEmitter", u"Emitter", 0),
    ClassRow(u"Grenade", u"Projectile", 0x804),
    ClassRow(u"GrenadeLauncher", u"Gadget", 0x804),
    ClassRow(u"FragLauncher", u"GrenadeLauncher", 0x4),
    ClassRow(u"FragGrenade", u"Grenade", 0x4),
    ClassRow(u"FragEmitter", u"GrenadeEmitter", 0),
    ClassRow(u"StickyCamLauncher", u"Gadget", 0x804),
    ClassRow(u"StickyCamNetwork", u"Gadget", 0x804),
    ClassRow(u"Drone", u"RemoteCam", 0x804),
    ClassRow(u"DroneLauncher", u"Gadget", 0x804),
    ClassRow(u"DroneRepulsionBox", u"Actor", 0),
    ClassRow(u"SmokeLauncher", u"GrenadeLauncher", 0x4),
    ClassRow(u"SmokeGrenade", u"Grenade", 0x804),
    ClassRow(u"TorchLight", u"Gadget", 0x804),
    ClassRow(u"WeaponTorchLight", u"TorchLight", 0x804),
    ClassRow(u"DroneTorchLight", u"TorchLight", 0x804),
    ClassRow(u"TorchLightSound", u"Actor", 0x800),
    ClassRow(u"Binocular", u"InventoryItem", 0x804),
    ClassRow(u"BinocularRemoteCam", u"RemoteCam", 0x804),
    ClassRow(u"BinocularMercRemoteCam", u"BinocularRemoteCam", 0x4),
    ClassRow(u"BinocularSpyRemoteCam", u"BinocularRemoteCam", 0x4),
    ClassRow(u"FireTrace", u"Effects", 0x804),
    ClassRow(u"SleeveWeapon", u"Actor", 0),
    ClassRow(u"WeaponSmokeEffect", u"Emitter", 0),
    ClassRow(u"FlashBangGrenade", u"Grenade", 0x4),
    ClassRow(u"FlashBangLauncher", u"GrenadeLauncher", 0x4),
    ClassRow(u"LightRay", u"Effects", 0),
    ClassRow(u"HealthNeedles", u"Gadget", 0x804),
    ClassRow(u"JammerLauncher", u"Gadget", 0x804),
    ClassRow(u"Jammer", u"PlayerInteractions", 0x804),
};
// The check counts rows only: it does not notice a repeated class name, for which FindEntry would
// return the first match.
static_assert(sizeof(Rows) / sizeof(Rows[0]) == 45);
} // namespace

const FPackageClassTable& GetMGXInventoryClassTable()
{
    // The count is taken from the array because RegisterPackageClassTable trusts it: it registers
    // the entries First to First + Count - 1, here 45 in a row, and a larger number would run on
    // into entries that belong to another table.
    static constexpr FPackageClassTable Table{u"MGXInventory", Rows, int32_t(sizeof(Rows) / sizeof(Rows[0]))};
    return Table;
}
