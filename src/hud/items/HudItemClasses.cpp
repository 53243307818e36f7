/*
 * Keeps one constant table of the HUD classes' native rows and gives it out by two routes.
 * GetHudNativeRecords returns the table and its length to a caller that does the registering,
 * while RegisterHudLibraryClasses registers the mesh library's classes and then these same rows
 * under "Engine". A HUD class without a row here is reached by neither route.
 */
#include "hud/items/HudItemClasses.h"

#include "hud/items/HudCameraItems.h"
#include "hud/items/HudCircularGauge.h"
#include "hud/items/HudGauges.h"
#include "hud/items/HudIconNumber.h"
#include "hud/items/HudPlacedItems.h"
#include "hud/items/HudText2D.h"
#include "hud/items/HudTextBitmap.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "object/objects/NativeClassTable.h"

namespace
{
const FNativeClassRow HudClassRows[] = {
    NativeClassRow<UHudDisplayElement>(0),
    NativeClassRow<UHudStaticMeshElement>(0),
    NativeClassRow<UHudAnimatedIconElement>(0),
    NativeClassRow<UHudCircularGaugeElement>(0),
    NativeClassRow<UHudCursorGaugeElement>(0),
    NativeClassRow<UHudRectangularGaugeElement>(0),
    NativeClassRow<UHudUVTransformGaugeElement>(0),
    NativeClassRow<UHudDisplayInventory>(0),
    NativeClassRow<UHudItemToDisplay>(0),
    NativeClassRow<UHudItemToDisplay_InWorld>(0),
    NativeClassRow<UHudItemToDisplay_FacingCamera>(0),
    NativeClassRow<UHudItemToDisplay_FacingCamera2>(0),
    NativeClassRow<UHudItemToDisplay_InCamera>(0),
    NativeClassRow<UHudItemToDisplay_SquaredText>(0),
    NativeClassRow<UHudItemToDisplay_Turning>(0),
    NativeClassRow<UHudText2DElement>(0),
    NativeClassRow<UHud3DNumberElement>(0),
    NativeClassRow<UHudZoneInTextBitmap>(0),
};
} // namespace

const FNativeClassRow* GetHudNativeRecords(int32_t& Count)
{
    // The count comes from the table's own size, so a row added above needs no second edit; the 18
    // rows here give 18.
    Count = int32_t(sizeof(HudClassRows) / sizeof(HudClassRows[0]));
    return HudClassRows;
}

void RegisterHudLibraryClasses()
{
    RegisterMeshLibraryClasses();
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetHudNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine", FNAME_Add), Rows, Count);
}
