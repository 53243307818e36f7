/*
 * Ties a HUD element to the interaction manager it displays through a pair of raw pointers and
 * cuts that pair from either end. The element's destructor clears the manager's pointer, while
 * detaching clears both. The two readers answer 0 once the link is cut or the manager is being
 * deleted.
 */
#include "game/actors/InteractionMenuElement.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/actors/InteractionManager.h"

FInteractionMenuElement::~FInteractionMenuElement()
{
    // The identity test spares a manager whose pointer names another element.
    if (Manager && Manager->MenuElement == this)
        Manager->MenuElement = nullptr;
}

int32_t FInteractionMenuElement::RecordCount() const
{
    return Manager && !Manager->IsBeingDeleted() ? Manager->Detected.Num() : 0;
}

int32_t FInteractionMenuElement::DisplayMode() const
{
    return Manager && !Manager->IsBeingDeleted() ? Manager->MenuDisplayMode : 0;
}

void CreateInteractionMenuElement(AInteractionManager* Manager)
{
    if (!Manager || Manager->MenuElement)
        return;
    UViewport* Viewport = GEngine && GEngine->Client ? GEngine->Client->GetFirstViewport() : nullptr;
    AHUD* Hud = Viewport && Viewport->Actor ? Viewport->HudActor : nullptr;
    if (!Hud)
        return;
    auto* Element = new FInteractionMenuElement(Manager);
    GetHudElements(*Hud).Elements.AddItem(Element);
    Manager->MenuElement = Element;
    if (uint8_t* Flags = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Hud, HudInteractionFlagsMember))
        *Flags &= uint8_t(~(HIF_Choosing | HIF_Directions));
}

void DetachInteractionMenuElement(AInteractionManager* Manager)
{
    if (!Manager || !Manager->MenuElement)
        return;
    // The element itself stays in the HUD's list and from here on reports no records and mode 0.
    static_cast<FInteractionMenuElement*>(Manager->MenuElement)->Manager = nullptr;
    Manager->MenuElement = nullptr;
}
