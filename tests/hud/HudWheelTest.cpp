// The item wheel: positions on the circle, the start index, kept positions
// and the selection.

#include "HudTestSupport.h"

#include "hud/items/HudCameraItems.h"
#include "hud/items/HudStaticMeshElement.h"
#include "hud/items/HudText2D.h"
#include "hud/items/HudWheel.h"

#include <vector>

namespace
{
class HudWheelTest : public HudTest
{
protected:
    FHudWheelSettings Settings(int32_t Count, const FVector& Axis, const FVector& Start)
    {
        FHudWheelSettings Made;
        Made.WheelAxis = Axis;
        Made.StartVector = Start;
        for (int32_t I = 0; I < Count; ++I)
        {
            auto* Item = New<UHudItemToDisplay_InCamera>();
            Item->Elements.AddItem(New<UHudStaticMeshElement>());
            Item->AddText(New<UHudText2DElement>());
            Item->SetPosition(FVector(float(I), 0, 0));
            Made.WheelItems.AddItem(Item);
        }
        return Made;
    }
    HudWheelElement Wheel;
};

TEST_F(HudWheelTest, ItemsStandEvenlyOnTheCircle)
{
    struct FCase
    {
        const char* Name;
        int32_t Count;
        int32_t Start;
        std::vector<FVector> Positions; // by item
    };
    // Neighbours stand 360 / Count degrees apart about the axis. With four items about +Z each
    // step is 90 degrees and goes from +X towards -Y, so item 1 stands at (0,-100,0). The start
    // index names the item placed at the start vector: with 2, item 2 is at (100,0,0) and item 0,
    // two steps away, is opposite at (-100,0,0).
    const std::vector<FCase> Cases = {
        {"four from the first",
         4,
         0,
         {FVector(100, 0, 0), FVector(0, -100, 0), FVector(-100, 0, 0), FVector(0, 100, 0)}},
        {"four from the third",
         4,
         2,
         {FVector(-100, 0, 0), FVector(0, 100, 0), FVector(100, 0, 0), FVector(0, -100, 0)}},
        {"one", 1, 0, {FVector(100, 0, 0)}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FHudWheelSettings Made = Settings(Case.Count, FVector(0, 0, 1), FVector(100, 0, 0));
        SetupItemWheel(Wheel, Made);
        // Setup has to store the settings in Wheel first; this call then arranges the same items
        // from the case's own start index.
        ArrangeItemsOnCircle(Wheel, Wheel.Settings.WheelAxis, Wheel.Settings.WheelItems, Case.Start);
        for (int32_t I = 0; I < Case.Count; ++I)
        {
            EXPECT_TRUE(Near(Made.WheelItems[I]->Position, Case.Positions[size_t(I)])) << I;
            EXPECT_EQ(Made.WheelItems[I]->RestPosition, Made.WheelItems[I]->Position);
        }
    }
}

TEST_F(HudWheelTest, KeptPositionsStillBecomeHighlightableAndUnselected)
{
    FHudWheelSettings Made = Settings(3, FVector(0, 0, 1), FVector(100, 0, 0));
    Made.KeepPositions = 1;
    // The items are highlighted beforehand so that setup has something to clear.
    for (UHudItemToDisplay_InCamera* Item : Made.WheelItems)
        Item->SetHighlighted(1);
    SetupItemWheel(Wheel, Made);
    for (int32_t I = 0; I < 3; ++I)
    {
        UHudItemToDisplay_InCamera* Item = Made.WheelItems[I];
        EXPECT_EQ(Item->Position, FVector(float(I), 0, 0));
        EXPECT_EQ(Item->HighlightEnabled, 1);
        EXPECT_EQ(Item->Highlighted, 0);
        EXPECT_EQ(Item->Elements[0]->HighlightEnabled, 1);
        EXPECT_EQ(Item->Texts[0]->Highlighted, 0);
    }
}

TEST_F(HudWheelTest, SelectionHighlightsOneItemWithItsElementsAndTexts)
{
    FHudWheelSettings Made = Settings(4, FVector(0, 0, 1), FVector(100, 0, 0));
    SetupItemWheel(Wheel, Made);
    struct FCase
    {
        int32_t Index;
        std::vector<int32_t> Highlighted;
    };
    // Index 1 comes first so that 4, just past the last item, has a selection to clear; -1 then
    // has to leave all four items unselected.
    for (const FCase& Case : {FCase{1, {0, 1, 0, 0}}, FCase{4, {0, 0, 0, 0}}, FCase{-1, {0, 0, 0, 0}}})
    {
        SCOPED_TRACE(Case.Index);
        SelectWheelItem(Wheel, Case.Index);
        for (int32_t I = 0; I < 4; ++I)
        {
            UHudItemToDisplay_InCamera* Item = Made.WheelItems[I];
            EXPECT_EQ(Item->Highlighted, Case.Highlighted[size_t(I)]);
            EXPECT_EQ(Item->Elements[0]->Highlighted, Case.Highlighted[size_t(I)]);
            EXPECT_EQ(Item->Texts[0]->Highlighted, Case.Highlighted[size_t(I)]);
        }
    }
}
} // namespace
