#pragma once
// The HUD's display of the interaction manager's radial choice: an element
// of the local player's HUD that reads the manager's detected objects and
// the display mode the manager last asked for (1 detect, 2 select, 3
// perform). The element and the manager know each other; whichever goes
// first leaves the other with nothing to read. Game thread only.

#include "hud/HudElements.h"

#include <cstdint>

class AInteractionManager;

// The element's number among the HUD's elements.
inline constexpr int32_t HudElement_InteractionMenu = 4;

class FInteractionMenuElement final : public FHudElement
{
public:
    explicit FInteractionMenuElement(AInteractionManager* InManager)
        : FHudElement(HudElement_InteractionMenu), Manager(InManager)
    {
    }
    ~FInteractionMenuElement() override;

    // The manager it shows; null once the manager is gone.
    AInteractionManager* Manager;
    // The number of records and the display mode, read each frame (0 without a manager).
    int32_t RecordCount() const;
    int32_t DisplayMode() const;
};

// Made when a player controller is bound to its player: the first viewport's
// HUD gets an element reading the manager, the manager keeps it in
// MenuElement, and the HUD's choice flags are cleared. Nothing without a
// HUD; a manager that already has an element keeps it.
void CreateInteractionMenuElement(AInteractionManager* Manager);
// Cuts the link from the manager's side (the manager is going).
void DetachInteractionMenuElement(AInteractionManager* Manager);
