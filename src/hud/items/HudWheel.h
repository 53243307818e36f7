#pragma once
// The item wheel: in-camera items placed evenly on a circle around an axis,
// one of them highlighted as the selection. The wheel record belongs to the
// HUD element that shows the wheel; these operations set it up, arrange its
// items and move the selection.

#include "core/Array.h"
#include "core/math/Vector.h"

#include <cstdint>

class UHudItemToDisplay_InCamera;

// The wheel settings (passed by value to SetupItemWheel and kept in the
// wheel record), in this order.
struct FHudWheelSettings
{
    int32_t KeepPositions = 0;                      // 0: SetupItemWheel arranges the items
    FVector WheelAxis{0.0f, 0.0f, 1.0f};            // expected unit length
    int32_t ValueA = 0;                             // copied, not read here
    TArray<UHudItemToDisplay_InCamera*> WheelItems; // in wheel order
    int32_t ValueB = 0;                             // copied, not read here
    FVector StartVector;                            // the first arranged item's position, from the centre
};

// The HUD element's wheel record.
struct HudWheelElement
{
    FHudWheelSettings Settings;
};

// Stores the settings; unless KeepPositions, arranges the items from index
// 0; every item becomes highlightable and unselected (elements and texts too).
void SetupItemWheel(HudWheelElement& Wheel, FHudWheelSettings Settings);
// Items Start, Start + 1, ..., then 0 ... Start - 1 take StartVector turned
// by one more step (a whole turn / the count, backwards about Axis) each, as
// their position and rest position; nothing for an empty list.
void ArrangeItemsOnCircle(HudWheelElement& Wheel, const FVector& Axis, const TArray<UHudItemToDisplay_InCamera*>& Items,
                          int32_t Start);
// Highlights the item at Index and no other (an index outside the list
// leaves every item unselected).
void SelectWheelItem(HudWheelElement& Wheel, int32_t Index);
