// Focus, navigation and pointing: inside an entered page one item of one
// focus slot has the focus. The step machine moves it with the four
// navigation codes (mapped from the direction buttons by the slot's
// orientation on screen), stepping between items and slots with wrapping
// and scrolling; the glue, events and the mouse focus items directly; the
// neighbour page in a direction is picked by projection.

#include "menus/manager/MenuManager.h"

#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "menus/content/MenuActors.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"

#include <cmath>

namespace
{
// The direction step patterns (right, left, up, down).
constexpr int32_t Across[4] = {109, 112, 118, 115};
// In each pattern 109 and 112 sit on opposite buttons and 115 and 118 on the other axis. Rising
// has 109 on up and 112 on down.
constexpr int32_t Rising[4] = {115, 118, 109, 112};
// Rising with up and down exchanged: 109 on down, 112 on up.
constexpr int32_t Falling[4] = {115, 118, 112, 109};
// Across with right and left exchanged; up and down keep their codes.
constexpr int32_t Leftward[4] = {112, 109, 118, 115};

} // namespace

// Returns null without a page, a focused zone or any focus slot. FocusedZone is wrapped into range
// for the lookup only and stays as it was. The id may be set even when the result is null, as a
// slot can be in the focus order with no list in SlotItems.
FMenuItemList* FMenuManager::FocusedSlotList(int32_t* OutSlotId)
{
    if (OutSlotId)
        *OutSlotId = -1;
    if (!CurrentPage || FocusedZone == -1 || CurrentPage->GetFocusSlotCount() == 0)
        return nullptr;
    const int32_t SlotId = CurrentPage->GetFocusSlotId(WrapIndex(FocusedZone, CurrentPage->GetFocusSlotCount()));
    if (OutSlotId)
        *OutSlotId = SlotId;
    return CurrentPage->SlotItems.FindValue(SlotId);
}

// Not a plain getter: it writes the wrapped index back to FocusedElement and normalizes the list's
// focus, so each call may move the focus.
FMenuDataElement* FMenuManager::GetFocusedItem()
{
    FMenuItemList* List = FocusedSlotList();
    if (!List || List->Num() == 0)
        return nullptr;
    FocusedElement = WrapIndex(FocusedElement, List->Num());
    FMenuDataElement::NormalizeListFocus(*List, this, 1);
    // The index is read and checked again because the normalizing call was handed this manager.
    return List->IsValidIndex(FocusedElement) ? (*List)[FocusedElement] : nullptr;
}

// The counterpart of GetFocusedItem for the hover pair, but it wraps the indices without storing
// them.
FMenuDataElement* FMenuManager::GetHoverItem()
{
    if (!CurrentPage || HoverZone == -1 || CurrentPage->GetFocusSlotCount() == 0)
        return nullptr;
    FMenuItemList* List =
        CurrentPage->SlotItems.FindValue(CurrentPage->GetFocusSlotId(WrapIndex(HoverZone, CurrentPage->GetFocusSlotCount())));
    if (!List || List->Num() == 0)
        return nullptr;
    return (*List)[WrapIndex(HoverElement, List->Num())];
}

// Returns the index of the next available item and leaves storing it to the caller; only
// ScrollOffset changes here. An empty or missing list gives 0, which looks the same as index 0.
int32_t FMenuManager::StepItem(int32_t StepBy, int32_t FromHover)
{
    int32_t SlotId = -1;
    FMenuItemList* List = FocusedSlotList(&SlotId);
    if (!List || List->Num() == 0)
        return 0;
    const FMenuSlotPlacement* Placement = CurrentPage->FindSlotPlacement(SlotId);
    const bool Scrolling = Placement && Placement->Layout.Kind == 3;
    // In a slot of kind 3 the first and last entries are never landed on: ten items give the range
    // 1 to 8.
    const int32_t First = Scrolling ? 1 : 0;
    const int32_t Last = List->Num() - 1 - (Scrolling ? 1 : 0);
    if (Last < 0)
        return 0;
    const int32_t Start = FromHover ? HoverElement : FocusedElement;
    int32_t R = Start;
    // Bounded: every position is visited at most once before the walk is
    // back at its start (a start outside the range is brought inside).
    for (int32_t Visit = 0; Visit <= List->Num(); ++Visit)
    {
        // Other lists wrap, a scrolling one stops at its ends. With four plain items a step of 1
        // from 3 gives 4, which becomes 0; with ten scrolling items a step from 8 gives 9, which
        // becomes 8 again and ends the walk.
        R += StepBy;
        if (R > Last)
            R = Scrolling ? Last : First;
        if (R < First)
            R = Scrolling ? First : Last;
        const FMenuDataElement* Item = List->IsValidIndex(R) ? (*List)[R] : nullptr;
        if ((Item && Item->Available) || R == Start)
            break;
    }
    // Keeps one row of the window beyond the new item on the side it moves towards. With 5 visible
    // rows and offset 0, stepping forward to 4 passes 0 + 5 - 2 = 3, so the offset becomes 4 - 5 +
    // 2 = 1. Stepping back to 3 at offset 3 sets it to 2. A row count of -1 means no window to
    // move.
    if (Scrolling && Placement->Layout.VisibleRows != -1)
    {
        if (StepBy < 0 && ScrollOffset >= R)
            ScrollOffset = R - 1;
        else if (StepBy > 0 && ScrollOffset + Placement->Layout.VisibleRows - 2 < R)
            ScrollOffset = R - Placement->Layout.VisibleRows + 2;
    }
    return R;
}

// Unlike StepItem this moves FocusedZone itself, skipping slots without items. It returns the new
// zone, or -1 if the page has no focus slots or all of them are empty. The zone wraps: with three
// slots, a step of 1 from 2 gives 0.
int32_t FMenuManager::StepFocusSlot(UMenuPage* Page, int32_t StepBy)
{
    const int32_t S = Page ? Page->GetFocusSlotCount() : 0;
    if (S == 0)
        return -1;
    for (int32_t Try = 0; Try < S; ++Try)
    {
        FocusedZone += StepBy;
        if (FocusedZone >= S)
            FocusedZone = 0;
        else if (FocusedZone < 0)
            FocusedZone = S - 1;
        const FMenuItemList* List = Page->SlotItems.FindValue(Page->GetFocusSlotId(FocusedZone));
        if (List && List->Num() > 0)
            return FocusedZone;
        // A step of 0 asks whether the present zone is usable. If it is empty the search has to
        // advance by hand, or it would test the same slot on every try.
        if (StepBy == 0)
            FocusedZone = (FocusedZone + 1) % S;
    }
    return -1;
}

// Makes the hover pair the focused pair. When the zone changes, both are copied and the turn state
// is left alone; within one zone the turn direction is updated as well.
void FMenuManager::CommitFocusMove()
{
    if (FocusedZone != HoverZone)
    {
        FocusedZone = HoverZone;
        FocusedElement = HoverElement;
        return;
    }
    FMenuItemList* List = FocusedSlotList();
    if (!List || List->Num() == 0)
        return;
    const FMenuDataElement* First = (*List)[0];
    const FMenuSlotPlacement* Placement =
        First && First->SlotDef ? CurrentPage->FindSlotPlacement(First->SlotDef->SlotId) : nullptr;
    FocusedElement = HoverElement;
    if (Placement && Placement->Layout.Kind == 2)
    {
        // Slots of kind 2 speed up while moves repeat in one direction: 1.0 grows by 0.25 a move
        // and reaches its limit of 2.5 after six. A change of direction starts again at 1.0.
        if (RequestedTurnDirection != TurnDirection)
        {
            TurnDirection = RequestedTurnDirection;
            SpeedFactor = 1.0f;
        }
        else if (SpeedFactor < 2.5f)
            SpeedFactor += 0.25f;
        return;
    }
    TurnDirection = RequestedTurnDirection;
}

// Half of the work is a side effect: FocusedZone is set here, while the index is only returned and
// the caller must store it in FocusedElement. An item whose slot is not in the focus order leaves
// the zone at -1, which the focus lookups treat as no focus.
int32_t FMenuManager::LocateItem(FMenuDataElement* Item)
{
    const int32_t SlotId = Item && Item->SlotDef ? Item->SlotDef->SlotId : -1;
    FocusedZone = CurrentPage ? CurrentPage->GetFocusIndex(SlotId) : -1;
    if (FocusedZone == -1 || !CurrentPage)
        return 0;
    const FMenuItemList* List = CurrentPage->SlotItems.FindValue(SlotId);
    if (!List || List->Num() == 0)
        return -1;
    return List->FindItemIndex(Item);
}

// Fills DirectionSteps, indexed right, left, up, down, from the way the slot's direction runs on
// screen. Without a page or slot it only clears Step and keeps the previous mapping.
void FMenuManager::UpdateDirectionSteps(UMenuPage* Page, int32_t SlotId)
{
    if (SlotId == -1 || !Page)
    {
        Step = 0;
        return;
    }
    const FMenuSlotPlacement* Placement = Page->FindSlotPlacement(SlotId);
    const int32_t* Pattern = Across;
    if (Placement)
    {
        float X0 = 0.0f;
        float Y0 = 0.0f;
        float X1 = 0.0f;
        float Y1 = 0.0f;
        // Two projected points, the slot's origin and the origin plus its direction, give the
        // direction on screen. Positive Dy counts as up.
        ProjectToScreen(Placement->Layout.Point, X0, Y0);
        ProjectToScreen(Placement->Layout.Point + Placement->Layout.Direction, X1, Y1);
        const float Dx = X1 - X0;
        const float Dy = Y1 - Y0;
        const float Ax = std::fabs(Dx);
        const float Ay = std::fabs(Dy);
        const int32_t Kind = Placement->Layout.Kind;
        // For kinds 1 and 3, 109 goes to the button pointing along the projected direction: Dx =
        // -30, Dy = 10 is mainly leftward, so left gets 109 and right 112. A rightward direction
        // or an exact diagonal keeps Across.
        if (Kind == 0)
            Pattern = Across;
        else if (Kind == 1 || Kind == 3)
        {
            if (Ay > Ax && Dy > 0.0f)
                Pattern = Rising;
            else if (Ax > Ay && Dx < 0.0f)
                Pattern = Leftward;
            else if (Ay > Ax && Dy < 0.0f)
                Pattern = Falling;
        }
        else
        {
            // For the remaining kinds 109 goes to the button a quarter turn clockwise from the
            // direction: leftward gives up, downward gives left, rightward gives down, and upward
            // keeps Across with right.
            if (Ax > Ay && Dx < 0.0f)
                Pattern = Rising;
            else if (Ay > Ax && Dy < 0.0f)
                Pattern = Leftward;
            else if (Ax > Ay && Dx > 0.0f)
                Pattern = Falling;
        }
    }
    for (int32_t I = 0; I < 4; ++I)
        DirectionSteps[I] = Pattern[I];
}

// The first slot that passes the test below decides the mapping for the whole page; if none does,
// the old mapping stays. Step is cleared in either case, so a pending step is dropped.
void FMenuManager::UpdateDirectionStepsForPage(UMenuPage* Page)
{
    if (Page)
        for (auto& Pair : Page->SlotItems)
        {
            // The slot's definition is reached through its first item, so an empty slot cannot be
            // chosen.
            const FMenuSlotDef* Def = Pair.Value.Num() > 0 && Pair.Value[0] ? Pair.Value[0]->SlotDef : nullptr;
            if (!Def || (Def->FocusRole != 0 && Def->FocusRole != 2) || !Def->HasConditions || Def->ItemKind == 12 ||
                Def->ItemKind == 15)
                continue;
            UpdateDirectionSteps(Page, Pair.Key);
            break;
        }
    Step = 0;
}

// Takes the first neighbour in list order that lies in the held direction, not the nearest.
// OutPage is written only when the result is true.
bool FMenuManager::FindNeighbourPage(UMenuPage* Page, UMenuPage*& OutPage)
{
    if (!Page)
        return false;
    const int32_t Direction = HeldDirection();
    if (Direction < 0)
        return false;
    float Px = 0.0f;
    float Py = 0.0f;
    ProjectToScreen(Page->AnchorPoint, Px, Py);
    for (UMenuPage* Neighbour : Page->NeighbourPages)
    {
        if (!Neighbour)
            continue;
        float Nx = 0.0f;
        float Ny = 0.0f;
        ProjectToScreen(Neighbour->AnchorPoint, Nx, Ny);
        const float Dx = Nx - Px;
        const float Dy = Ny - Py;
        const float Ax = std::fabs(Dx);
        const float Ay = std::fabs(Dy);
        // The larger screen offset decides: Dx = 40, Dy = -10 is right and not down. An exact
        // diagonal matches no direction.
        bool Passes = false;
        switch (Direction)
        {
        case 1: // left
            Passes = Ax > Ay && Dx < 0.0f;
            break;
        case 2: // up
            Passes = Ay > Ax && Dy > 0.0f;
            break;
        case 0: // right
            Passes = Ax > Ay && Dx > 0.0f;
            break;
        default: // down
            Passes = Ay > Ax && Dy < 0.0f;
            break;
        }
        if (Passes)
        {
            OutPage = Neighbour;
            return true;
        }
    }
    return false;
}

FMenuDataElement* FMenuManager::PickItemAt(UViewport* InViewport, int32_t X, int32_t Y)
{
    if (!CurrentPage)
        return nullptr;
    if (InViewport && InViewport->CinematicsMode && InViewport->SizeY > 0)
    {
        // The letterbox draws the view in a band of the display's height.
        const int32_t BandHeight = int32_t(float(InViewport->SizeX) / InViewport->CinematicsRatio);
        // Makes Y relative to the top of the band. For a 1600 by 1200 view with ratio 2 the band
        // is 800 high and starts at 200, so a pointer at 500 is tested as 300.
        Y -= (InViewport->SizeY - BandHeight) / 2;
    }
    // Edges count as inside. Where rectangles overlap, the first enabled one whose item still
    // exists wins.
    for (const FMenuHitRect& Rect : HitRects[0])
        if (Rect.Enabled && Rect.MinX <= X && X <= Rect.MaxX && Rect.MinY <= Y && Y <= Rect.MaxY)
            // The rectangle names its item by handle: an item a list rebuild
            // destroyed since the frame was drawn resolves to nothing.
            if (FMenuDataElement* Item = ResolveMenuHandleAs<FMenuDataElement>(Rect.ItemHandle, EMenuHandleKind::Item))
                return Item;
    return nullptr;
}

// Returns the selected item, or null if it was refused. Force repeats the whole focus change for
// an item that already has the focus; without it that case returns early.
FMenuDataElement* FMenuManager::SelectItem(int32_t Force, FMenuDataElement* Item)
{
    if (!Item)
        return nullptr;
    // A slot outside the focus order keeps the focus where it is.
    if (Item->SlotDef && Item->SlotDef->FocusRole != 0 && Item->SlotDef->FocusRole != 2)
        return nullptr;
    if (!CurrentPage || CurrentPage->GetFocusSlotCount() == 0)
    {
        Step = 0;
        return nullptr;
    }
    FMenuDataElement* Focused = GetFocusedItem();
    if (Item == Focused && !Force)
        return Focused;
    // The old item must be told before LocateItem overwrites FocusedZone.
    if (Focused)
        ItemLosesFocus(Focused);
    FocusedElement = LocateItem(Item);
    if (MenuCube && CurrentPage->IsOptionASet())
        if (FMenuDataElement* Now = GetFocusedItem())
        {
            PlayCube(NextCube(6), 0, CurrentPage, 1.0f);
            SetCubeTarget(ItemLabelPosition(Now), CurrentPage->AnchorRotation);
        }
    TurnDirection = 1;
    StartFocusMove();
    return Item;
}

// What follows a completed focus change, in order: cube, sound, the item's command, its own focus
// handling, and the page refresh. The page is kept in a local, so the one refreshed is the one
// that was current on entry, even if the command changes CurrentPage.
void FMenuManager::AfterFocusMove()
{
    UMenuPage* Page = CurrentPage;
    FMenuDataElement* Focused = GetFocusedItem();
    if (MenuCube && Page && Page->IsOptionBSet())
    {
        if (Focused && Page->IsOptionASet())
        {
            PlayCube(6, 0, Page, 1.0f);
            SetCubeTarget(ItemLabelPosition(Focused), Page->AnchorRotation);
        }
        else
        {
            PlayCube(2, 1, Page, 1.0f);
            SetCubeTarget(Page->AnchorPoint + Page->AnchorOffset, Page->AnchorRotation);
        }
        FollowCube(1.0f);
    }
    // Step 51 changes focus silently. Otherwise the item's own sound for event 2 is preferred to
    // the default one.
    if (Step != 51)
    {
        FMenuSound* Sound = Focused ? Focused->FindEventSound(2) : nullptr;
        if (!Sound)
            Sound = DefaultSound;
        if (Sound)
            Sound->Execute(this);
    }
    if (Focused)
    {
        if (FMenuCommand* Command = Focused->FindEventCommand(2))
            Command->Execute(this, 19, 2);
        Focused->FocusGained();
        Focused->ResetFocusElements();
    }
    if (Page)
        Page->RefreshItems(this);
}

void FMenuManager::FocusItemFromEvent(FMenuRequest& Request)
{
    if (!CurrentPage)
        return;
    FMenuDataElement* Item = CurrentPage->FindItemByOwner(Request.RowValue);
    if (!Item || Item == GetFocusedItem())
        return;
    SelectItem(0, Item);
}

// Forced, because the item passed is the one already focused and SelectItem would otherwise return
// without doing anything. Gives 0 when nothing is focused.
int32_t FMenuManager::ActivateFocused()
{
    return SelectItem(1, GetFocusedItem()) ? 1 : 0;
}

// Sets the focus at once, without SelectItem: the old item is not told, and layout and
// AfterFocusMove run directly.
void FMenuManager::FocusItemById(int32_t Id, int32_t Index)
{
    if (!CurrentPage)
        return;
    int32_t Zone = FocusedZone;
    int32_t Element = FocusedElement;
    // Id 96 or index -1 names no particular item and leaves the choice to the page.
    if (Id == 96 || Index == -1)
        CurrentPage->ResolveFocus(this, Zone, Element);
    else
        for (auto& Pair : CurrentPage->SlotItems)
            for (int32_t I = 0; I < Pair.Value.Num(); ++I)
            {
                const FMenuDataElement* Item = Pair.Value[I];
                // The scan does not stop at a match, so the last matching item wins. With no match
                // the pair stays equal to the present focus and nothing happens.
                if (Item && Item->ItemId == Id && Item->ItemIndex == Index)
                {
                    Zone = CurrentPage->GetFocusIndex(Pair.Key);
                    Element = I;
                }
            }
    if (Zone == FocusedZone && Element == FocusedElement)
        return;
    FocusedZone = Zone;
    FocusedElement = Element;
    LayoutPage(FocusedZone, CurrentPage, 1, FocusedElement, ScrollOffset, 0);
    AfterFocusMove();
}

void FMenuManager::MouseMove(float)
{
    if (!MouseActive || !Viewport)
        return;
    const int32_t X = int32_t(Viewport->MouseX);
    const int32_t Y = int32_t(Viewport->MouseY);
    // A resting pointer must not take the focus back from an item reached by keys, so only a
    // changed position goes on.
    if (X == LastMouseX && Y == LastMouseY)
        return;
    LastMouseX = X;
    LastMouseY = Y;
    FMenuDataElement* Item = PickItemAt(Viewport, X, Y);
    UMenuPage* Page = Item ? Item->Page : nullptr;
    UMenuPage* Current = CurrentPage;
    if (!Item || !Page || !Current || !Page->Model)
        return;
    // An item of another page never takes the focus directly. It only starts a switch to that
    // page, and only while the current page is in state 2 and the other page's model has mode 0.
    if (Page != Current)
    {
        if (Current->PageState == 2 && Page->Model->Mode == 0)
        {
            SetTargetPage(Page);
            HoverSwitch = 1;
            Step = 40;
        }
        return;
    }
    if (Current->PageState != 3)
        return;
    SelectItem(0, Item);
}

// On a page of mode 2 a click anywhere counts as a click on the focused item. Elsewhere the item
// under the pointer is looked up.
void FMenuManager::ClickFocused()
{
    if (!Viewport || !MouseActive || !CurrentPage)
        return;
    UMenuPage* Page = CurrentPage;
    FMenuDataElement* Focused = GetFocusedItem();
    FMenuDataElement* Clicked = PageMode(Page) == 2 && Focused
                                    ? Focused
                                    : PickItemAt(Viewport, int32_t(Viewport->MouseX), int32_t(Viewport->MouseY));
    const bool ClickMode = Page->Model && Page->Model->ClickMode;
    // With ClickMode set, an item outside the focus order is treated like empty space, so the
    // click goes to the focused item below.
    const bool OutsideFocus =
        Clicked && Clicked->SlotDef && Clicked->SlotDef->FocusRole != 0 && Clicked->SlotDef->FocusRole != 2;
    if (Clicked && Focused && !(OutsideFocus && ClickMode))
    {
        if (Clicked->Page == Page)
        {
            // In state 3 only the focused item is accepted; a click on another item of the page
            // does nothing here, since MouseMove is what moves the focus.
            if (Page->PageState == 3 && Clicked == Focused)
            {
                Focused->FocusGained();
                AcceptItem(Focused, true);
            }
            else if (Page->PageState == 2 && PageMode(Page) == 0)
                Step = 60;
        }
        return;
    }
    // Reached for a click that hit no usable item. AcceptItem gets false here and true for a
    // direct hit.
    if (ClickMode && Page->PageState == 3 && Focused)
        AcceptItem(Focused, false);
}

// Wheel input is dropped, not queued, while another step is pending.
void FMenuManager::Scroll(float Delta)
{
    if (!CurrentPage || CurrentPage->PageState != 3 || !GetFocusedItem() || !MouseActive || Step != 0)
        return;
    if (Delta > 0.0f)
        Step = 112;
    else if (Delta < 0.0f)
        Step = 109;
    else
        return;
    // Forgetting the pointer position makes the next MouseMove look up the item under a resting
    // pointer again, as the rows may have moved beneath it.
    LastMouseX = 0;
    LastMouseY = 0;
}

// Moves the focus to the last row StepItem reaches without scrolling, then requests a step. With
// offset 4 and 8 rows that is 4 + 8 - 2 = 10. Fewer than three rows, or no placement, count as
// three.
void FMenuManager::PageDown()
{
    int32_t SlotId = -1;
    if (!FocusedSlotList(&SlotId))
        return;
    const FMenuSlotPlacement* Placement = CurrentPage->FindSlotPlacement(SlotId);
    const int32_t Rows = Placement ? Placement->Layout.VisibleRows : -1;
    FocusedElement = ScrollOffset + (Rows > 3 ? Rows : 3) - 2;
    // Off by one on purpose: the stored position no longer equals a resting pointer, so MouseMove
    // looks again.
    LastMouseX += 1;
    Step = 109;
}

// Focuses the row just after ScrollOffset and requests a step. The offset itself is not changed
// here; a backward StepItem from offset 4 goes from 5 to 4 and sets it to 3.
void FMenuManager::ScrollToTop()
{
    FocusedElement = ScrollOffset + 1;
    LastMouseX += 1;
    Step = 112;
}

// The outputs are written only on a match, so the caller must initialize them. If several pages of
// the group qualify, the last one wins; modes other than 0 and 1 are passed over.
void FMenuManager::FindVisiblePages(UMenuPage*& OutPlainPage, UMenuPage*& OutModePage)
{
    if (!CurrentGroup)
        return;
    for (UMenuPage* Page : CurrentGroup->Pages)
    {
        if (!Page || Page->PageState != 3 || !Page->Model)
            continue;
        if (Page->Model->Mode == 0)
            OutPlainPage = Page;
        else if (Page->Model->Mode == 1)
            OutModePage = Page;
    }
}
