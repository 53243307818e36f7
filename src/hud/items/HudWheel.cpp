/*
 * Keeps a wheel's settings, spreads its items around a circle and marks one as selected. Setup
 * stores the settings first, because arranging reads the start vector from the wheel record, not
 * from its arguments. The selection itself is not stored; it exists only as the highlight state of
 * the items.
 */
#include "hud/items/HudWheel.h"

#include "hud/items/HudCameraItems.h"

#include <cmath>

void SetupItemWheel(HudWheelElement& Wheel, FHudWheelSettings Settings)
{
    FHudWheelSettings& Kept = Wheel.Settings;
    Kept.KeepPositions = Settings.KeepPositions;
    Kept.WheelAxis = Settings.WheelAxis;
    Kept.ValueA = Settings.ValueA;
    Kept.WheelItems = Settings.WheelItems;
    Kept.ValueB = Settings.ValueB;
    Kept.StartVector = Settings.StartVector;
    if (Kept.WheelItems.Num() && !Kept.KeepPositions)
        ArrangeItemsOnCircle(Wheel, Kept.WheelAxis, Kept.WheelItems, 0);
    for (UHudItemToDisplay_InCamera* Item : Kept.WheelItems)
        if (Item)
        {
            Item->SetHighlightEnabled(1);
            Item->SetHighlighted(0);
        }
}

void ArrangeItemsOnCircle(HudWheelElement& Wheel, const FVector& Axis, const TArray<UHudItemToDisplay_InCamera*>& Items,
                          int32_t Start)
{
    const int32_t Count = Items.Num();
    if (Count == 0)
        return;
    constexpr float FullTurn = 6.2831855f;
    const float Step = Count < 2 ? FullTurn : FullTurn / float(Count);
    // The coefficients of a rotation about Axis by minus one step. It keeps the radius only for an
    // axis of unit length.
    const float C = std::cos(-Step), S = std::sin(-Step), G = 1.0f - C;
    const float A = Axis.X, B = Axis.Y, Z = Axis.Z;
    auto Turn = [&](const FVector& V)
    {
        return FVector((A * A * G + C) * V.X + (A * B * G - Z * S) * V.Y + (A * Z * G + B * S) * V.Z,
                       (A * B * G + Z * S) * V.X + (B * B * G + C) * V.Y + (B * Z * G - A * S) * V.Z,
                       (A * Z * G - B * S) * V.X + (B * Z * G + A * S) * V.Y + (Z * Z * G + C) * V.Z);
    };
    // A start outside the list begins at the first item.
    const int32_t First = Start >= 0 && Start < Count ? Start : 0;
    // With four items, axis (0, 0, 1) and start (1, 0, 0), the positions are (1, 0, 0), (0, -1,
    // 0), (-1, 0, 0) and (0, 1, 0).
    FVector V = Wheel.Settings.StartVector;
    for (int32_t K = 0; K < Count; ++K)
    {
        // A null entry still uses up its step, leaving a gap in the circle.
        if (UHudItemToDisplay_InCamera* Item = Items[(First + K) % Count])
            Item->SetPosition(V);
        V = Turn(V);
    }
}

void SelectWheelItem(HudWheelElement& Wheel, int32_t Index)
{
    TArray<UHudItemToDisplay_InCamera*>& Items = Wheel.Settings.WheelItems;
    // Visiting the whole list clears the former selection without having to remember it.
    for (int32_t I = 0; I < Items.Num(); ++I)
        if (Items[I])
            Items[I]->SetHighlighted(I == Index ? 1 : 0);
}
