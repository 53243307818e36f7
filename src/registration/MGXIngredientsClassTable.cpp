// The MGXIngredients package's native classes (interactive world objects), in their
// registration order. Super classes outside the package are Engine classes.

#include "registration/ClassTable.h"

namespace
{
// Holds one constant row for each native class, and GetMGXIngredientsClassTable wraps the rows in
// a table descriptor under the package name. BuiltTree in NativeRecords.cpp copies pointers to
// such rows into the class tree, then resolves each super name by text, without regard to case.
// RegisterPackageClassTable later walks the same rows from first to last, so their order here is
// the order in which the classes are registered.
constexpr FClassTableRow Rows[] = {
    ClassRow(u"CircuitBreaker", u"Ingredients", 0),
    ClassRow(u"VisualLights", u"Ingredients", 0x800),
    ClassRow(u"VisualLight", u"VisualLights", 0x800),
    ClassRow(u"VisualLight_Alternative", u"VisualLights", 0),
    ClassRow(u"VisualLight_Unshootable", u"VisualLights", 0),
    ClassRow(u"Light", u"Ingredients", 0),
    ClassRow(u"SwitchButton", u"PI_Ingredients", 0),
    ClassRow(u"PushButton", u"PI_Ingredients", 0),
    ClassRow(u"ECC", u"PI_Ingredients", 0x800),
    ClassRow(u"HealMate", u"PlayerInteractions", 0x800),
    ClassRow(u"GiveGadgetToMate", u"PlayerInteractions", 0x800),
    ClassRow(u"Door", u"Ingredients", 0x800),
    ClassRow(u"DoorSlave", u"Ingredients", 0x800),
    ClassRow(u"PawnZDD", u"Ingredients", 0),
    ClassRow(u"HackingPanel", u"Ingredients", 0x800),
    ClassRow(u"SoundTrigger", u"Ingredients", 0),
    ClassRow(u"MusicTrigger", u"Ingredients", 0x800),
    ClassRow(u"AnimatedMesh", u"Ingredients", 0x800),
    ClassRow(u"AnimatedCam", u"AnimatedMesh", 0x800),
    ClassRow(u"AnimatedRemoteCam", u"RemoteCam", 0x800),
    ClassRow(u"MaintainedPushButton", u"PI_Ingredients", 0),
    ClassRow(u"BreakableWindow", u"Ingredients", 0x804),
    ClassRow(u"Ghost", u"Ingredients", 0),
    ClassRow(u"ECC_CB_Effect", u"Emitter", 0x800),
    ClassRow(u"ReactiveObjectBase", u"InterestPoint", 0x800),
    ClassRow(u"explosiveReactiveObject", u"ReactiveObjectBase", 0x800),
    ClassRow(u"StandardReactiveObject", u"ReactiveObjectBase", 0),
    ClassRow(u"MotherDrone", u"Ingredients", 0x800),
    ClassRow(u"MotherDroneCam", u"RemoteCam", 0x800),
    ClassRow(u"WindBlower", u"Ingredients", 0),
    ClassRow(u"SpyMoveManager", u"Ingredients", 0),
    ClassRow(u"SpyMoveStation", u"Ingredients", 0),
    ClassRow(u"SpyMoveDetection", u"Ingredients", 0),
    ClassRow(u"SpyEntryDetection", u"SpyMoveDetection", 0),
    ClassRow(u"SpyEntryExitDetection", u"SpyMoveDetection", 0),
    ClassRow(u"SpyExitDetection", u"SpyMoveDetection", 0),
    ClassRow(u"GadgetStock", u"Ingredients", 0),
};
// Adding or removing a class means changing this number too; a row lost or doubled by accident
// then stops the build.
static_assert(sizeof(Rows) / sizeof(Rows[0]) == 37);
} // namespace

const FPackageClassTable& GetMGXIngredientsClassTable()
{
    // The table must be one static object: FirstEntryOf recognises a table by its address, so a
    // copy would match no entry and RegisterPackageClassTable would return 0 for it.
    static constexpr FPackageClassTable Table{u"MGXIngredients", Rows, int32_t(sizeof(Rows) / sizeof(Rows[0]))};
    return Table;
}
