// Slot layouts and item motion: each slot of a page arranges its items by a
// layout (free, line, ring or scrolling list); the manager gives every item
// a goal place and moves the items there frame by frame along the slot's
// curves, fading them in or out.

#include "menus/manager/MenuManager.h"

#include "engine/actor/Actor.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "render_base/curves/Curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;

// A direction normalised when it is long enough, else as it is.
FVector Direction(const FVector& V)
{
    FVector Out = V;
    Out.NormalizeIfLong();
    return Out;
}

// V turned by Angle (radians) about the unit Axis (right-handed).
FVector TurnAbout(const FVector& V, const FVector& Axis, float Angle)
{
    const float C = std::cos(Angle);
    const float S = std::sin(Angle);
    // Rodrigues' rotation formula, which needs an axis of length 1. Turning (1, 0, 0) about (0, 0,
    // 1) by a quarter turn gives (0, 1, 0).
    return V * C + (Axis ^ V) * S + Axis * ((Axis | V) * (1.0f - C));
}

// The slot's definition: that of its first item.
const FMenuSlotDef* SlotDefOf(const FMenuItemList& Items)
{
    // Null for an empty list or a null first entry. LayoutPage and AnimatePageItems pass over such
    // a slot.
    return Items.Num() > 0 && Items[0] ? Items[0]->SlotDef : nullptr;
}

bool IsScreenSlot(const FMenuSlotDef* Def)
{
    return Def && (Def->ItemKind == 12 || Def->ItemKind == 15);
}

// Starts a motion from where the item is now, so a goal set in the middle of a move does not make
// it jump. Location itself is left unchanged, which makes repeated calls harmless: the last goal
// counts.
void BeginGoal(FMenuDataElement* Item, const FVector& Goal, const FRotator& GoalRotation)
{
    Item->StartLocation = Item->Location;
    Item->StartRotation = Item->Rotation;
    Item->GoalLocation = Goal;
    Item->GoalRotation = GoalRotation;
}

void SetActorHidden(FMenuDataElement* Item, bool Hidden)
{
    if (!Item->Actor)
        return;
    if (Hidden)
        Item->Actor->ActorFlags |= AF_Hidden;
    else
        Item->Actor->ActorFlags &= ~AF_Hidden;
}

int32_t CountAvailable(const FMenuItemList& Items)
{
    int32_t N = 0;
    for (const FMenuDataElement* Item : Items)
        if (Item && Item->Available)
            ++N;
    return N;
}

// A missing curve ends at 0.
float CurveEndTime(const UCurve* Curve)
{
    float Start = 0.0f;
    float End = 0.0f;
    if (Curve)
        Curve->GetTimeRange(Start, End);
    return End;
}
} // namespace

// Gives the items of one slot their goals by the kind of the layout. Nothing moves here: MoveItems
// or TurnItems does that later from the start and goal fields. Only kind 3 also hides and shows
// actors. Start matters to the ring, and to the scrolling list only when ScrollOffset is not below
// the item count.
void FMenuManager::ApplySlotLayout(int32_t Start, const FMenuSlotLayout& Layout, const FRotator& LayoutRotation,
                                   const FMenuSlotPlacement& Placement, FMenuItemList& Items, UMenuPage*)
{
    const int32_t Count = Items.Num();
    if (Count == 0)
        return;
    const FVector Dir = Direction(Layout.Direction);
    switch (Layout.Kind)
    {
    case 0:
        for (FMenuDataElement* Item : Items)
            if (Item)
                BeginGoal(Item, Layout.Point, LayoutRotation);
        break;
    case 1:
    {
        const int32_t N = CountAvailable(Items);
        // The line shrinks with the share of available items. With Spacing 100 and 2 of 4 items
        // available, Half is 2 * 100 / 4 / 2 = 25, so the items stand 25 to each side of the
        // point.
        const float Half = float(N) * Layout.Spacing / float(Count) / 2.0f;
        const FVector From = Layout.Point - Dir * Half;
        const FVector To = Layout.Point + Dir * Half;
        int32_t K = 0;
        for (FMenuDataElement* Item : Items)
        {
            if (!Item || !Item->Available)
                continue;
            // The test for fewer than two items prevents a division by zero and puts a lone item
            // at the From end.
            const float Fraction = N < 2 ? 0.0f : float(K) / float(N - 1);
            BeginGoal(Item, From + (To - From) * Fraction, LayoutRotation);
            ++K;
        }
        break;
    }
    case 2:
    {
        const int32_t N = CountAvailable(Items);
        // The ring starts on the side of its centre that faces the placement's origin, and the
        // first available item from Start on gets that place. Spacing serves as the radius.
        FVector Radial = Direction(Placement.Origin - Layout.Point);
        // The available items share the full circle evenly: four items are turned by -90 degrees
        // each.
        const float Turn = N < 2 ? -TwoPi : -TwoPi / float(N);
        // A Start outside the list falls back to the first item. The visit below wraps round, so
        // with 5 items and First 3 the order is 3, 4, 0, 1, 2.
        const int32_t First = Start >= 0 && Start < Count ? Start : 0;
        for (int32_t Visit = 0; Visit < Count; ++Visit)
        {
            FMenuDataElement* Item = Items[(First + Visit) % Count];
            if (!Item || !Item->Available)
                continue;
            BeginGoal(Item, Layout.Point + Radial * Layout.Spacing, LayoutRotation);
            // The turn is made only after an item has been placed, so unavailable items leave no
            // gap in the ring.
            Radial = Direction(TurnAbout(Radial, Dir, Turn));
        }
        break;
    }
    case 3:
    {
        const int32_t Available = CountAvailable(Items);
        // VisibleRows of -1 shows as many rows as there are available items.
        const int32_t Shown = Layout.VisibleRows == -1 ? Available : std::min(Available, Layout.VisibleRows);
        if (Shown <= 0)
            break;
        // In this kind Spacing is the whole length of the line from P0 to P1, with the layout's
        // point in the middle.
        const FVector P0 = Layout.Point - Dir * (Layout.Spacing / 2.0f);
        const FVector P1 = Layout.Point + Dir * (Layout.Spacing / 2.0f);
        const int32_t First = ScrollOffset < Count ? ScrollOffset : Start;
        if (Items[0])
        {
            BeginGoal(Items[0], P0, LayoutRotation);
            // The first entry stands at the P0 end and is seen only when the list has been
            // scrolled away from its start.
            SetActorHidden(Items[0], ScrollOffset < 1);
        }
        // Rows scrolled out at the front wait hidden at P0, so they move in from that end when
        // they are shown again.
        for (int32_t I = 1; I <= First && I < Count; ++I)
            if (Items[I])
            {
                BeginGoal(Items[I], P0, LayoutRotation);
                SetActorHidden(Items[I], true);
            }
        const int32_t End = std::min(First + Shown, Count);
        // The two ends belong to the first and last entries, so the rows between start one
        // fraction in. With 8 items, 5 shown and First 0, the step is 0.25, End is 5, and items 1
        // to 3 stand at 0.25, 0.5 and 0.75.
        const float FractionStep = Shown < 2 ? 1.0f : 1.0f / float(Shown - 1);
        float Fraction = FractionStep;
        for (int32_t I = First + 1; I <= End - 2; ++I)
        {
            FMenuDataElement* Item = Items[I];
            if (!Item || !Item->Available)
                continue;
            BeginGoal(Item, P0 + (P1 - P0) * Fraction, LayoutRotation);
            SetActorHidden(Item, false);
            Fraction += FractionStep;
        }
        // Rows not yet reached wait hidden at P1. The lower bound of 1 keeps the first entry out,
        // and the last entry is handled separately below.
        for (int32_t I = std::max(End - 1, 1); I < Count - 1; ++I)
            if (Items[I])
            {
                BeginGoal(Items[I], P1, LayoutRotation);
                SetActorHidden(Items[I], true);
            }
        if (Count > 1 && Items[Count - 1])
        {
            BeginGoal(Items[Count - 1], P1, LayoutRotation);
            // The last entry is hidden once the list is scrolled to its end. With 8 items and 5
            // visible rows that is from offset 3 on.
            SetActorHidden(Items[Count - 1], ScrollOffset >= Count - Layout.VisibleRows);
        }
        break;
    }
    default:
        break;
    }
    // Runs after the layout, so BeginGoal cannot overwrite what a state placement sets.
    for (FMenuDataElement* Item : Items)
        if (Item && Item->HasStatePlacement())
            Item->ApplyStatePlacement();
}

// Sets goals for the items of a page: mode 0 sends them to their home places, mode 1 to the first
// layout and mode 2 to the second. Another mode changes nothing. Slots without items, definition
// or placement and screen slots are passed over, and a valid call on a page returns the number of
// slots handled.
int32_t FMenuManager::LayoutPage(int32_t FocusIndex, UMenuPage* Page, int32_t Mode, int32_t FocusItem,
                                 int32_t ScrollStart, int32_t MarkLabels)
{
    if (Mode < 0 || Mode > 2)
        return Mode - 2;
    if (!Page)
        return 0;
    const int32_t FocusSlotId = Page->GetFocusSlotCount() == 0
                                    ? 0
                                    : (Page->FocusSlotIds.IsValidIndex(FocusIndex) ? Page->FocusSlotIds[FocusIndex] : -1);
    int32_t Passed = 0;
    for (auto& Pair : Page->SlotItems)
    {
        FMenuItemList& Items = Pair.Value;
        const FMenuSlotDef* Def = SlotDefOf(Items);
        if (Items.Num() == 0 || !Def || IsScreenSlot(Def))
            continue;
        const FMenuSlotPlacement* Placement = Page->FindSlotPlacement(Pair.Key);
        if (!Placement)
            continue;
        ++Passed;
        // The count is tested as well, because FocusSlotId is 0 on a page without focus slots and
        // would otherwise match a slot whose id is 0.
        const bool IsFocusSlot = Page->GetFocusSlotCount() > 0 && Pair.Key == FocusSlotId;
        const int32_t Count = Items.Num();
        if (Mode == 0)
        {
            // Unavailable items keep the goals they had.
            for (FMenuDataElement* Item : Items)
                if (Item && Item->Available)
                    BeginGoal(Item, Item->HomeLocation, Item->HomeRotation);
        }
        else if (Mode == 1)
        {
            if (MarkLabels)
                for (FMenuDataElement* Item : Items)
                    if (Item && Item->Available)
                    {
                        Item->RevealRunning = 1;
                        Item->RevealLimit = 6;
                    }
            if (IsFocusSlot)
            {
                // A slot with PlaceInPageSpace 1 starts its layout at the focused item, so a ring
                // turns that item to the front. Other slots start at the scroll position.
                ApplySlotLayout(Def->PlaceInPageSpace == 1 ? FocusItem : ScrollStart, Placement->Layout,
                                Placement->ItemRotation, *Placement, Items, Page);
                if ((Def->FocusRole == 0 || Def->FocusRole == 2) && Def->PlaceInPageSpace == 0 &&
                    Items.IsValidIndex(FocusItem) && Items[FocusItem])
                {
                    FMenuDataElement* Focused = Items[FocusItem];
                    Focused->StartLocation = Focused->Location;
                    // The origin is added to the place the layout has just given, so this must
                    // follow ApplySlotLayout, which sets the goal afresh.
                    Focused->GoalLocation += Placement->Origin;
                }
            }
            else
                ApplySlotLayout(0, Placement->Layout, Placement->ItemRotation, *Placement, Items, Page);
        }
        else
        {
            // Adding Count before the second remainder keeps the index in range for negative
            // values: item 0 with direction -1 and 5 items gives 4.
            const int32_t G = ((FocusItem + TurnDirection) % Count + Count) % Count;
            if (Placement->Layout.Kind == 2 && Placement->SecondLayout.Kind == 2)
            {
                const int32_t Back = ((FocusItem - TurnDirection) % Count + Count) % Count;
                if (Back >= G)
                    TurnRing(*Placement, FocusItem, Items, G);
                else
                    TurnRing(*Placement, G, Items, FocusItem);
            }
            else if (Placement->SecondLayout.Kind == 2 && IsFocusSlot)
                ApplySlotLayout(Def->PlaceInPageSpace == 1 ? FocusItem : ScrollStart, Placement->SecondLayout,
                                Placement->SecondRotation, *Placement, Items, Page);
            else
                ApplySlotLayout(0, Placement->SecondLayout, Placement->SecondRotation, *Placement, Items, Page);
        }
    }
    return Passed;
}

// Carries items from the first ring to the second by the turn that takes one ring's direction onto
// the other's. If either direction is null no turn can be derived, and the goals stay as they are.
void FMenuManager::TurnRing(const FMenuSlotPlacement& Placement, int32_t First, FMenuItemList& Items, int32_t Last)
{
    const FVector A = Placement.Layout.Direction;
    const FVector B = Placement.SecondLayout.Direction;
    if (A.IsNullVector() || B.IsNullVector() || Items.Num() == 0)
        return;
    const float Angle = A.AngleBetween(B);
    FVector Axis = A ^ B;
    Axis.NormalizeIfLong();
    const auto TurnGoal = [&](FMenuDataElement* Item) {
        if (!Item)
            return;
        FVector Offset = Item->Location - Placement.Layout.Point;
        // Only the direction from the old centre is kept. The second layout's Spacing then sets
        // the distance from the new centre.
        Offset.NormalizeIfLong();
        // Parallel directions have a null cross product and therefore no axis, so the offset is
        // used unturned.
        const FVector Turned = Axis.IsNullVector() ? Offset : TurnAbout(Offset, Axis, Angle);
        BeginGoal(Item, Placement.SecondLayout.Point + Turned * Placement.SecondLayout.Spacing,
                  Placement.SecondRotation);
    };
    const int32_t Count = Items.Num();
    // With First below Last the range stops before Last. Otherwise it wraps past the end of the
    // list and includes Last: First 3 and Last 1 with 5 items cover 3, 4, 0, 1. Equal values cover
    // the whole list and visit that item twice, which gives the same goal again.
    if (First < Last)
    {
        for (int32_t I = std::max(First, 0); I < Last && I < Count; ++I)
            TurnGoal(Items[I]);
        return;
    }
    for (int32_t I = std::max(First, 0); I < Count; ++I)
        TurnGoal(Items[I]);
    for (int32_t I = 0; I <= Last && I < Count; ++I)
        TurnGoal(Items[I]);
}

// Sets the goals and turn angles for a focus move on the current page, which AdvanceFocusMove then
// carries out. Each focus slot is laid out, not only the one with the focus.
void FMenuManager::LayoutFocusSlots()
{
    UMenuPage* Page = CurrentPage;
    if (!Page)
        return;
    // The angles are indexed like FocusSlotIds, so the array is extended to that length before the
    // loop writes to it.
    if (Page->FocusSlotTurnAngles.Num() < Page->FocusSlotIds.Num())
        Page->FocusSlotTurnAngles.AddZeroed(Page->FocusSlotIds.Num() - Page->FocusSlotTurnAngles.Num());
    for (int32_t D = 0; D < Page->FocusSlotIds.Num(); ++D)
    {
        FMenuItemList* Items = Page->SlotItems.FindValue(Page->FocusSlotIds[D]);
        const FMenuSlotPlacement* Placement = Page->FindSlotPlacement(Page->FocusSlotIds[D]);
        if (!Items || Items->Num() == 0 || !Placement)
            continue;
        const FMenuSlotDef* Def = SlotDefOf(*Items);
        Page->FocusSlotTurnAngles[D] = 0.0f;
        const int32_t Count = Items->Num();
        // A slot without the focus is laid out from its start. Only a scrolling list longer than
        // the offset keeps its scroll position.
        if (D != FocusedZone || FocusedElement == -1)
        {
            const int32_t Start = Placement->Layout.Kind == 3 && Count > ScrollOffset ? ScrollOffset : 0;
            ApplySlotLayout(Start, Placement->Layout, Placement->ItemRotation, *Placement, *Items, Page);
            continue;
        }
        const int32_t K = ((FocusedElement % Count) + Count) % Count;
        if (Def && Def->PlaceInPageSpace == 1)
        {
            ApplySlotLayout(K, Placement->Layout, Placement->ItemRotation, *Placement, *Items, Page);
            if (Placement->Layout.Kind == 2 && (*Items)[K])
            {
                // ApplySlotLayout has changed goals only, so Location is still the item's place
                // before the move, and the angle is the distance it has to travel to the origin
                // side.
                ComputeTurnAngle(Placement->Layout, (*Items)[K]->Location, Placement->Origin);
                // TurnAngle holds one value for the manager, so each slot keeps its own copy.
                Page->FocusSlotTurnAngles[D] = TurnAngle;
            }
        }
        else
        {
            ApplySlotLayout(ScrollOffset, Placement->Layout, Placement->ItemRotation, *Placement, *Items, Page);
            if (FMenuDataElement* Focused = (*Items)[K])
            {
                Focused->StartLocation = Focused->Location;
                Focused->GoalLocation += Placement->Origin;
            }
        }
    }
}

// Works out how far the ring must turn between the origin side and the item. The plain angle has
// no sign, so W, the cosine between the cross product and the ring's direction, tells on which
// side the item lies. If that is against TurnDirection, the long way round is taken: 90 degrees
// with W at -1 and direction 1 becomes 270.
void FMenuManager::ComputeTurnAngle(const FMenuSlotLayout& Layout, const FVector& ItemLocation, const FVector& Origin)
{
    const FVector ToOrigin = Origin - Layout.Point;
    const FVector ToItem = ItemLocation - Layout.Point;
    float Angle = ToOrigin.AngleBetween(ToItem);
    const FVector Cross = ToOrigin ^ ToItem;
    float W = 0.0f;
    const float Lengths = Cross.Length() * Layout.Direction.Length();
    // An item in line with the origin and the centre gives a zero cross product. W then stays 0,
    // which avoids the division and keeps the angle as it is.
    if (Lengths != 0.0f)
        W = (Cross | Layout.Direction) / Lengths;
    if ((W < -0.99f && TurnDirection == 1) || (W > 0.4f && TurnDirection == -1))
        Angle = TwoPi - Angle;
    TurnAngle = Angle;
}

// Blends from the stored start rather than from the last place, so the result depends on F alone
// and not on the number of frames. From 10 to 30 with F at 0.25 gives 15.
void FMenuManager::MoveItem(FMenuDataElement* Item, float F)
{
    if (!Item)
        return;
    Item->Location = Item->StartLocation * (1.0f - F) + Item->GoalLocation * F;
    Item->Rotation = BlendRotator(Item->StartRotation, Item->GoalRotation, F);
    // The rotation offset is added only for the actor. Item->Rotation stays without it, so it does
    // not build up when the next move starts from there.
    if (Item->Actor)
        PlaceItemActor(Item->Actor, Item->Location,
                       Item->UseRotationOffset ? Item->Rotation + Item->RotationOffset : Item->Rotation);
}

void FMenuManager::MoveItems(FMenuItemList& Items, float F)
{
    for (FMenuDataElement* Item : Items)
        MoveItem(Item, F);
}

// Moves the item along an arc about Centre, which keeps its distance, where MoveItem would cut
// straight across. GoalLocation is not used: at F = 1 the item has turned by the full TurnAngle in
// the sense of TurnDirection. Axis must have length 1.
void FMenuManager::TurnItem(FMenuDataElement* Item, float F, const FVector& Centre, const FVector& Axis)
{
    if (!Item)
        return;
    const FVector Offset = Item->StartLocation - Centre;
    Item->Location = Centre + TurnAbout(Offset, Axis, float(TurnDirection) * TurnAngle * F);
    Item->Rotation = BlendRotator(Item->StartRotation, Item->GoalRotation, F);
    if (Item->Actor)
        PlaceItemActor(Item->Actor, Item->Location,
                       Item->UseRotationOffset ? Item->Rotation + Item->RotationOffset : Item->Rotation);
}

void FMenuManager::TurnItems(const FMenuSlotLayout& Layout, FMenuItemList& Items, float F)
{
    const FVector Axis = Direction(Layout.Direction);
    for (FMenuDataElement* Item : Items)
        TurnItem(Item, F, Layout.Point, Axis);
}

// Moves the focus slots for this frame and sets step 53 once each slot with items has reached the
// end of its curve. Without a current page the move counts as finished.
void FMenuManager::AdvanceFocusMove()
{
    UMenuPage* Page = CurrentPage;
    bool AllDone = true;
    if (Page)
    {
        const float T = float(MenuSeconds() - MoveStartTime);
        for (int32_t D = 0; D < Page->FocusSlotIds.Num(); ++D)
        {
            FMenuItemList* Items = Page->SlotItems.FindValue(Page->FocusSlotIds[D]);
            if (!Items || Items->Num() == 0)
                continue;
            const FMenuSlotDef* Def = SlotDefOf(*Items);
            // Curve values are percentages, so 45 gives 0.45. A slot without a definition goes to
            // its goals at once.
            float F = Def ? MenuCurveValue(Def->MoveCurve, T) * 0.01f : 1.0f;
            if (F >= 1.0f)
                F = 1.0f;
            else
                AllDone = false;
            // Slots with PlaceInPageSpace 1 are turned rather than moved, and of these only the
            // focused ring is. The others stay still, yet their curves have already counted
            // towards AllDone above.
            if (!Def || Def->PlaceInPageSpace != 1)
                MoveItems(*Items, F);
            else if (D == FocusedZone)
                if (const FMenuSlotPlacement* Placement = Page->FindSlotPlacement(Page->FocusSlotIds[D]);
                    Placement && Placement->Layout.Kind == 2)
                    TurnItems(Placement->Layout, *Items, F);
        }
    }
    if (AllDone)
        Step = 53;
}

// Advances one page by T seconds and returns true when each animated slot has finished both its
// fade and its move. The two run side by side with separate curves. Step selects the fade, so it
// must already hold the step being animated.
bool FMenuManager::AnimatePageItems(UMenuPage* Page, float T)
{
    if (!Page)
        return true;
    bool AllDone = true;
    for (auto& Pair : Page->SlotItems)
    {
        FMenuItemList& Items = Pair.Value;
        const FMenuSlotDef* Def = SlotDefOf(Items);
        if (Items.Num() == 0 || !Def || IsScreenSlot(Def))
            continue;
        const UCurve* Curve = nullptr;
        bool Backwards = false;
        float EndValue = 1.0f;
        // One curve serves both directions: the show curve played backwards takes items out in 81,
        // 101 and 104, and the hide curve played backwards brings them in again in 84. Other steps
        // have no fade curve.
        switch (Step)
        {
        case 71:
            Curve = Def->HideCurve;
            EndValue = 0.0f;
            break;
        case 74:
        case 107:
            Curve = Def->ShowCurve;
            break;
        case 81:
        case 101:
        case 104:
            Curve = Def->ShowCurve;
            Backwards = true;
            EndValue = 0.0f;
            break;
        case 84:
            Curve = Def->HideCurve;
            Backwards = true;
            break;
        default:
            break;
        }
        const float End = CurveEndTime(Curve);
        // Without a curve, or past its end, the exact end value is set, so the fade does not stop
        // at the last sampled value.
        if (!Curve || T > End)
        {
            for (FMenuDataElement* Item : Items)
                if (Item)
                    Item->OnValueChanged(EndValue);
        }
        else
        {
            // Played backwards, the curve is read from its end: with an end at 2 seconds, T = 0.5
            // reads the value at 1.5.
            const float Value = MenuCurveValue(Curve, Backwards ? End - T : T) * 0.01f;
            for (FMenuDataElement* Item : Items)
                if (Item)
                    Item->OnValueChanged(Value);
            AllDone = false;
        }
        // The page is not done until the move curve reaches 100, even if the fade ended earlier.
        // Larger values are cut to 1, so items do not go past their goals.
        float F = MenuCurveValue(Def->MoveCurve, T) * 0.01f;
        if (F >= 1.0f)
            F = 1.0f;
        else
            AllDone = false;
        MoveItems(Items, F);
    }
    return AllDone;
}
