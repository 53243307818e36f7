/*
 * Links the menus to the pawn by one global hook, which install sets and uninstall clears.
 */
#include "pawn/core/PawnMenuLink.h"

#include "engine/actor/ControllerRecords.h"
#include "menus/manager/MenuGameLink.h"
#include "pawn/core/PawnLifeStates.h"

namespace
{
void PutPawnInMenuMode(AActor* Controller)
{
    auto* Owner = dynamic_cast<AController*>(Controller);
    APawn* Pawn = Owner ? Owner->Pawn : nullptr;
    if (Pawn && Pawn->CurrentVisionMode != PawnPlainVisionMode)
        SetVisionMode(Pawn, PawnPlainVisionMode);
}
} // namespace

void InstallPawnMenuLinks()
{
    GMenuGameLink.PawnMenuModeHook = &PutPawnInMenuMode;
}

void UninstallPawnMenuLinks()
{
    // Another function put in the hook since then stays; clearing without this test would drop it.
    if (GMenuGameLink.PawnMenuModeHook == &PutPawnInMenuMode)
        GMenuGameLink.PawnMenuModeHook = nullptr;
}
