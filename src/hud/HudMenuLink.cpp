/*
 * Answers the menus' questions about the HUD through three function pointers in GMenuGameLink.
 * Each call looks up the active viewport's HUD afresh, so nothing here holds on to a HUD that may
 * go away.
 */
#include "hud/HudMenuLink.h"

#include "hud/HudElements.h"
#include "menus/manager/MenuGameLink.h"

namespace
{
FHudMessageElement* MessageElementOf(UGameEngine* Engine)
{
    return dynamic_cast<FHudMessageElement*>(FindHudElement(ActiveViewportHud(Engine), HudElement_Message));
}

const TArray<UGameString*>* MessageTableOf(UGameEngine* Engine)
{
    AHUD* Hud = ActiveViewportHud(Engine);
    return Hud ? &Hud->MessageTable : nullptr;
}

void RefreshElementOf(UGameEngine* Engine, int32_t What)
{
    RefreshHudElement(ActiveViewportHud(Engine), What);
}
} // namespace

void InstallHudMenuLinks()
{
    GMenuGameLink.HudMessageElementHook = &MessageElementOf;
    GMenuGameLink.MessageTableHook = &MessageTableOf;
    GMenuGameLink.RefreshHudHook = &RefreshElementOf;
}

void UninstallHudMenuLinks()
{
    // Each hook is cleared only while it still points here, so one that was replaced since stays
    // in place.
    if (GMenuGameLink.HudMessageElementHook == &MessageElementOf)
        GMenuGameLink.HudMessageElementHook = nullptr;
    if (GMenuGameLink.MessageTableHook == &MessageTableOf)
        GMenuGameLink.MessageTableHook = nullptr;
    if (GMenuGameLink.RefreshHudHook == &RefreshElementOf)
        GMenuGameLink.RefreshHudHook = nullptr;
}
