// The package registration functions and their closing steps.

#include "registration/PackageRegistration.h"

#include "core/String.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/CoreClasses.h"
#include "object/text/ValueText.h"
#include "registration/ClassTable.h"
#include "registration/NativeRecords.h"
#include "registration/SubsystemOffers.h"
#include "render_d3d9/device/D3DRenderDevice.h"

namespace
{
// The actor property modules, in the order tagged loading searches them.
constexpr const char16_t* ModuleStructNames[] = {
    u"msPosition",  u"msLight",  u"msPhysics", u"msSound",           u"msNetwork",
    u"msCollision", u"msVisual", u"msDisplay", u"msUmbrallLighting", u"msLightBeam",
};

// Listed by RegisterEngineClasses after the engine table is registered. The strings are table
// names without the A or U prefix of the C++ types, because FindNativeClassRecord looks them up in
// the package tables.
constexpr const char16_t* EngineListedClasses[] = {u"Player", u"SkeletalMeshInstance", u"PlayerReplicationInfo"};

// The position of a row is also the run order of its builder and its index in
// GDeviceStateTableBuilders, so moving a row changes when that builder runs. Rows are matched by
// class name; the state name could not serve as a key, since AnimatedMesh and AnimatedCam both
// have sAnimatedMesh_Wait.
constexpr FDeviceStateTableRow DeviceStateTableRows[] = {
    {u"CircuitBreaker", u"sCCB_ON"},
    {u"VisualLight", u"sVLIGHT_TransitionTo_ON"},
    {u"VisualLight_Alternative", u"sVLIGHTALT_ON"},
    {u"VisualLight_Unshootable", u"sVLIGHTUSHOOT_TransitionTo_ON"},
    {u"Light", u"sLIGHT_TransitionTo_ON"},
    {u"SwitchButton", u"sSWITCH_ON"},
    {u"PushButton", u"sPUSH_1"},
    {u"ECC", u"sECC_REPAIRING_SYS_ERROR"},
    {u"Door", u"CLOSED"},
    {u"DoorSlave", u"SLAVE_CLOSED"},
    {u"PawnZDD", u"sPAWNZDD_ActiveEmpty"},
    {u"HackingPanel", u"sCOH_Active"},
    {u"SoundTrigger", u"sSOUNDTRIG_OFF"},
    {u"AnimatedMesh", u"sAnimatedMesh_Wait"},
    {u"AnimatedCam", u"sAnimatedMesh_Wait"},
    {u"MaintainedPushButton", u"sPUSHED"},
    {u"BreakableWindow", u"sBW_Entire"},
    {u"WindBlower", u"sWINDBLOWER_ON"},
    {u"SpyMoveManager", u"sSpyMoveManager_DeactivateSpy1"},
    {u"SpyMoveStation", u"sSpyMoveStation_SupprSpy1"},
    {u"SpyMoveDetection", u"sSpyMoveDetection_DeactivateSpy1"},
    {u"explosiveReactiveObject", u"ERO_Wait"},
};
// Derived from the array, so a row added above also gets a builder slot; 22 rows give 22 slots.
constexpr int32_t DeviceStateTableCount = int32_t(sizeof(DeviceStateTableRows) / sizeof(DeviceStateTableRows[0]));

FDeviceStateTableBuilder GDeviceStateTableBuilders[DeviceStateTableCount] = {};
// Builders of world-object classes the ordered rows leave out (the gadget
// stock's): without them such a class would have no states at all. They run
// after the ordered ones.
constexpr int32_t LateBuilderCapacity = 8;
// Filled from the front without gaps, so the first null slot marks the end of the list and
// builders run in the order they were added.
FDeviceStateTableBuilder GLateDeviceStateTableBuilders[LateBuilderCapacity] = {};

// The name has to be one that a package table lists: for another name the lookup gives null, and
// that null would be passed on as the class.
void ListClass(const char16_t* ClassName)
{
    AddClassToPairTable(FindNativeClassRecord(ClassName));
}
} // namespace

void RegisterD3DDrvClasses()
{
    // The device declares its configuration with a property class of its own.
    RegisterD3DDrvPropertyClasses();
    RegisterPackageClassTable(GetD3DDrvClassTable());
}

void RegisterEngineClasses()
{
    RegisterPackageClassTable(GetEngineClassTable());
    // The names are cleared before the loop adds them, so the search order is that of
    // ModuleStructNames alone, beginning with msPosition.
    ClearModuleNames();
    for (const char16_t* Name : ModuleStructNames)
        AddModuleName(FName(Name, FNAME_Add));
    for (const char16_t* Name : EngineListedClasses)
        ListClass(Name);
}

void RegisterMGXSpecificClasses()
{
    RegisterPackageClassTable(GetMGXSpecificClassTable());
    ListClass(u"Objective_FlagDropZone");
}

void RegisterMGXInventoryClasses()
{
    RegisterPackageClassTable(GetMGXInventoryClassTable());
}

// The builders set through SetDeviceStateTableBuilder and AddLateDeviceStateTableBuilder are run
// here, so one that is set after this call has no effect on this registration.
void RegisterMGXIngredientsClasses()
{
    RegisterPackageClassTable(GetMGXIngredientsClassTable());
    ListClass(u"ECC");
    // The tables are complete before any world object is spawned.
    for (FDeviceStateTableBuilder Builder : GDeviceStateTableBuilders)
        if (Builder)
            Builder();
    // Kept as a second loop so that a late builder runs after the last ordered one, whatever order
    // the two kinds were added in.
    for (FDeviceStateTableBuilder Builder : GLateDeviceStateTableBuilders)
        if (Builder)
            Builder();
}

void RegisterMGXMenusClasses()
{
    RegisterPackageClassTable(GetMGXMenusClassTable());
}

void RegisterSoftBodyClasses()
{
    RegisterPackageClassTable(GetSoftBodyClassTable());
}

void RegisterAudioClasses()
{
    RegisterPackageClassTable(GetRivoAudioClassTable());
}

void RegisterWinDrvClasses()
{
    RegisterPackageClassTable(GetWinDrvClassTable());
}

void RegisterWindowClasses()
{
    RegisterPackageClassTable(GetWindowClassTable());
}

void RegisterPackageClasses()
{
    RegisterD3DDrvClasses();
    RegisterEngineClasses();
    RegisterMGXSpecificClasses();
    RegisterMGXInventoryClasses();
    RegisterMGXIngredientsClasses();
    RegisterMGXMenusClasses();
    RegisterSoftBodyClasses();
    RegisterAudioClasses();
    RegisterWinDrvClasses();
    RegisterWindowClasses();
}

void RegisterAllNativeClasses()
{
    // The offers have to come first: registration picks the record of a class as it goes through
    // the tables, and the device builders stored by this call are run later, inside
    // RegisterMGXIngredientsClasses.
    OfferSubsystemNativeRecords();
    RegisterCorePackage();
    RegisterPackageClasses();
}

const FDeviceStateTableRow* GetDeviceStateTableRows(int32_t& Count)
{
    Count = DeviceStateTableCount;
    return DeviceStateTableRows;
}

// The name is compared without case, so "door" finds row 8, Door, and stores the builder in slot
// 8. A second call for the same class replaces the first builder, and a null builder empties the
// slot. A null class name matches no row and gives false.
bool SetDeviceStateTableBuilder(const char16_t* ClassName, FDeviceStateTableBuilder Builder)
{
    for (int32_t I = 0; I < DeviceStateTableCount; ++I)
        if (ClassName && TextEqualsNoCase(DeviceStateTableRows[I].ClassName, ClassName))
        {
            GDeviceStateTableBuilders[I] = Builder;
            return true;
        }
    return false;
}

bool AddLateDeviceStateTableBuilder(FDeviceStateTableBuilder Builder)
{
    // Takes the slot that already holds this builder or else the first empty one. After A and B
    // are added, adding A again stops at slot 0 and rewrites it, while C goes to slot 2. A ninth
    // different builder finds neither kind of slot and gives false.
    for (FDeviceStateTableBuilder& Slot : GLateDeviceStateTableBuilders)
        if (Slot == Builder || !Slot)
        {
            Slot = Builder;
            return true;
        }
    return false;
}

// Both lists have to be emptied: a late builder left behind would still run at the next
// registration although the ordered ones were gone.
void ResetDeviceStateTableBuilders()
{
    for (FDeviceStateTableBuilder& Builder : GDeviceStateTableBuilders)
        Builder = nullptr;
    for (FDeviceStateTableBuilder& Builder : GLateDeviceStateTableBuilders)
        Builder = nullptr;
}
