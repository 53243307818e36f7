/*
 * Gathers what the device classes give to registration into flat tables: class records, native
 * function rows and named table builders. Each getter returns a pointer to its rows and writes the
 * length through Count, so a caller walks them without knowing the containers. Two of the tables
 * are constant arrays, while the native function rows are joined from the per-device getters on
 * first use. BuildAllDeviceTables runs the same builder rows directly, for callers that have no
 * registration to do it.
 */
#include "game/devices/DeviceClasses.h"

#include "game/RowTables.h"
#include "game/devices/AnimatedMesh.h"
#include "game/devices/BreakableWindow.h"
#include "game/devices/Buttons.h"
#include "game/devices/CircuitBreaker.h"
#include "game/devices/Door.h"
#include "game/devices/ECC.h"
#include "game/devices/GadgetStock.h"
#include "game/devices/HackingPanel.h"
#include "game/devices/HealMate.h"
#include "game/devices/Light.h"
#include "game/devices/ReactiveObjects.h"
#include "game/devices/SpyMove.h"
#include "game/devices/Triggers.h"
#include "game/devices/VisualLights.h"
#include "game/devices/WindAndZones.h"

#include <vector>

namespace
{
// A class has to be listed here to be part of the records, whether or not it has tables of its
// own. Rows that pass just the number, such as ASoundTrigger's, supply no static constructor
// through this table.
const FNativeClassRow Records[] = {
    NativeClassRow<AHackingPanel>(0x800, &AHackingPanel::StaticConstructor),
    NativeClassRow<ACircuitBreaker>(0, &ACircuitBreaker::StaticConstructor),
    NativeClassRow<ASwitchButton>(0, &ASwitchButton::StaticConstructor),
    NativeClassRow<APushButton>(0, &APushButton::StaticConstructor),
    NativeClassRow<AMaintainedPushButton>(0, &AMaintainedPushButton::StaticConstructor),
    NativeClassRow<ADoor>(0x800, &ADoor::StaticConstructor),
    NativeClassRow<ADoorSlave>(0x800, &ADoorSlave::StaticConstructor),
    NativeClassRow<ABreakableWindow>(0x804, &ABreakableWindow::StaticConstructor),
    NativeClassRow<ALight>(0, &ALight::StaticConstructor),
    NativeClassRow<AECC>(0x800, &AECC::StaticConstructor),
    NativeClassRow<ASpyMoveManager>(0, &ASpyMoveManager::StaticConstructor),
    NativeClassRow<ASpyMoveStation>(0, &ASpyMoveStation::StaticConstructor),
    NativeClassRow<ASpyMoveDetection>(0),
    NativeClassRow<ASpyEntryDetection>(0),
    NativeClassRow<ASpyEntryExitDetection>(0),
    NativeClassRow<ASpyExitDetection>(0),
    NativeClassRow<ASoundTrigger>(0),
    NativeClassRow<AMusicTrigger>(0x800),
    NativeClassRow<AVisualLights>(0x800, &AVisualLights::StaticConstructor),
    NativeClassRow<AVisualLight_Alternative>(0),
    NativeClassRow<AVisualLight_Unshootable>(0),
    NativeClassRow<AVisualLight>(0x800, &AVisualLight::StaticConstructor),
    NativeClassRow<AGadgetStock>(0, &AGadgetStock::StaticConstructor),
    NativeClassRow<AGiveGadgetToMate>(0x800, &AGiveGadgetToMate::StaticConstructor),
    NativeClassRow<AHealMate>(0x800, &AHealMate::StaticConstructor),
    NativeClassRow<AWindBlower>(0, &AWindBlower::StaticConstructor),
    NativeClassRow<APawnZDD>(0, &APawnZDD::StaticConstructor),
    NativeClassRow<AReactiveObjectBase>(0x800, &AReactiveObjectBase::StaticConstructor),
    NativeClassRow<AStandardReactiveObject>(0, &AStandardReactiveObject::StaticConstructor),
    NativeClassRow<AexplosiveReactiveObject>(0x800, &AexplosiveReactiveObject::StaticConstructor),
    NativeClassRow<AAnimatedMesh>(0x800, &AAnimatedMesh::StaticConstructor),
    NativeClassRow<AAnimatedCam>(0x800, &AAnimatedCam::StaticConstructor),
};

// Shorter than Records on purpose of lookup: the names lack the leading A of the C++ class, so
// ADoor is found as "Door" and AexplosiveReactiveObject as "explosiveReactiveObject". Ten recorded
// classes have no row here, among them AMusicTrigger, AHealMate and AAnimatedCam, so nothing in
// this table builds state tables for them.
const FDeviceTableBuilderRow Builders[] = {
    {u"CircuitBreaker", &ACircuitBreaker::BuildTables},
    {u"VisualLight", &AVisualLight::BuildTables},
    {u"VisualLight_Alternative", &AVisualLight_Alternative::BuildTables},
    {u"VisualLight_Unshootable", &AVisualLight_Unshootable::BuildTables},
    {u"Light", &ALight::BuildTables},
    {u"SwitchButton", &ASwitchButton::BuildTables},
    {u"PushButton", &APushButton::BuildTables},
    {u"MaintainedPushButton", &AMaintainedPushButton::BuildTables},
    {u"ECC", &AECC::BuildTables},
    {u"Door", &ADoor::BuildTables},
    {u"DoorSlave", &ADoorSlave::BuildTables},
    {u"HackingPanel", &AHackingPanel::BuildTables},
    {u"SoundTrigger", &ASoundTrigger::BuildTables},
    {u"SpyMoveManager", &ASpyMoveManager::BuildTables},
    {u"SpyMoveStation", &ASpyMoveStation::BuildTables},
    {u"SpyMoveDetection", &ASpyMoveDetection::BuildTables},
    {u"BreakableWindow", &ABreakableWindow::BuildTables},
    {u"GadgetStock", &AGadgetStock::BuildTables},
    {u"WindBlower", &AWindBlower::BuildTables},
    {u"PawnZDD", &APawnZDD::BuildTables},
    {u"explosiveReactiveObject", &AexplosiveReactiveObject::BuildTables},
    {u"AnimatedMesh", &AAnimatedMesh::BuildTables},
};
} // namespace

const FNativeClassRow* GetDeviceNativeRecords(int32_t& Count)
{
    // The length comes from the array itself, so adding or removing a record needs no second edit.
    Count = int32_t(sizeof(Records) / sizeof(Records[0]));
    return Records;
}

const FNativeFunctionRow* GetDeviceNativeRows(int32_t& Count)
{
    // The local static joins the lists on the first call and keeps the result for the life of the
    // program. Later calls return the same storage, so the pointer handed out stays valid; a
    // temporary vector would leave the caller with a dangling one. A new device source takes part
    // once its getter is added to this list.
    static const std::vector<FNativeFunctionRow> Rows = JoinRowTables<FNativeFunctionRow>(
        {&GetHackingPanelNativeRows, &GetCircuitBreakerNativeRows, &GetButtonNativeRows, &GetDoorNativeRows,
         &GetBreakableWindowNativeRows, &GetLightNativeRows, &GetECCNativeRows, &GetSpyMoveNativeRows,
         &GetTriggerNativeRows, &GetVisualLightNativeRows, &GetGadgetStockNativeRows, &GetHealMateNativeRows,
         &GetWindAndZoneNativeRows, &GetReactiveObjectNativeRows,
         &GetAnimatedMeshNativeRows});
    Count = int32_t(Rows.size());
    return Rows.data();
}

// The returned rows are constant and live as long as the program, so a caller may keep the pointer
// and call Build later.
const FDeviceTableBuilderRow* GetDeviceTableBuilders(int32_t& Count)
{
    Count = int32_t(sizeof(Builders) / sizeof(Builders[0]));
    return Builders;
}

void BuildAllDeviceTables()
{
    // Runs in row order. The door builders start with a Reset, so running them again replaces
    // their tables and does not add a second set of rows.
    for (const FDeviceTableBuilderRow& Row : Builders)
        Row.Build();
}
