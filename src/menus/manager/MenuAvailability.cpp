// Pages and items following the game and online state: scoring a condition
// record against the manager's focus, re-evaluating a page's availability
// with its page events and list rebuilds, and the menu events that run the
// event commands of every open page and its items.

#include "menus/manager/MenuManager.h"

#include "engine/actor/Actor.h"
#include "menus/content/MenuRecords.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"

namespace
{
// The front-end state query: the menu variable test.
int32_t QueryMenuState(void* Context, int32_t Type, int32_t Arg1, int32_t Arg2)
{
    FMenuQuery Query;
    Query.Id = Type;
    Query.Arg = Arg1;
    // Arg2 travels in through Result, while the answer is read back from Found.
    Query.Result = Arg2;
    static_cast<FMenuManager*>(Context)->TestMenuVariable(Query, -1);
    return Query.Found != 0;
}

// The command a menu event runs: a kind-14 command only when its keys
// match; null when none runs.
FMenuCommand* EventCommandFor(FMenuCommand* Command, int32_t Code, int32_t Argument, bool& RanKeyed)
{
    // Cleared first, so every return but the keyed one reports false.
    RanKeyed = false;
    if (!Command)
        return nullptr;
    if (Command->Kind != 14)
        return Command;
    auto* Keyed = static_cast<FMenuRefreshCommand*>(Command);
    // The cast relies on kind 14 being an FMenuRefreshCommand, so no other command class may use
    // that kind.
    if (!Keyed->MatchesKeys(Code, Argument))
        return nullptr;
    RanKeyed = true;
    return Command;
}
} // namespace

// Gathers what a condition record is scored against. Without a page the facts read as display mode
// 1 and enabled, and without an item as available, so a missing subject does not count as a
// disabled one.
FMenuConditionFacts FMenuManager::ConditionFactsFor(FMenuDataElement* Item, UMenuPage* Page)
{
    FMenuConditionFacts Facts;
    Facts.IsCurrentPage = Page && Page == CurrentPage;
    Facts.PageDisplayMode = Page ? Page->DisplayMode : 1;
    Facts.PageEnabled = Page ? Page->IsEnabled : 1;
    FMenuDataElement* Focused = GetFocusedItem();
    Facts.IsFocusedItem = Item && Item == Focused;
    Facts.ItemAvailable = Item ? IsValueAvailable(Item->ItemId, Item->ItemIndex) != 0 : true;
    // FocusedZone can run past either end of the slots, so it is wrapped with a double remainder
    // that also handles negatives. With 5 slots, zone 7 gives slot 2, and zone -2 gives -2 + 5 =
    // 3. Zone -1 means no focus and is kept out here, as is a count of 0, which would divide by
    // zero.
    Facts.HasFocusSlots = CurrentPage && CurrentPage->GetFocusSlotCount() > 0 && FocusedZone != -1;
    if (Facts.HasFocusSlots)
        Facts.FocusedSlotId =
            CurrentPage->GetFocusSlotId(((FocusedZone % CurrentPage->GetFocusSlotCount()) + CurrentPage->GetFocusSlotCount()) %
                                        CurrentPage->GetFocusSlotCount());
    Facts.FocusedItemIndex = FocusedElement;
    Facts.QueryState = &QueryMenuState;
    // QueryMenuState casts this pointer back to FMenuManager, so the two must stay of the same
    // type.
    Facts.QueryContext = this;
    return Facts;
}

// OutLocation is written when the score is not negative and the scoring reported a focus pair;
// otherwise the caller's value stays as it was. With no focused item it receives a default vector.
int32_t FMenuManager::MatchMenuCondition(const FMenuDataRecord& Record, const FMenuConditionFacts& Facts,
                                         FVector* OutLocation)
{
    bool FocusPair = false;
    const int32_t Score = ScoreMenuCondition(Record, Facts, &FocusPair);
    if (Score >= 0 && FocusPair && OutLocation)
    {
        FMenuDataElement* Focused = GetFocusedItem();
        *OutLocation = Focused ? Focused->Location : FVector();
    }
    return Score;
}

// Builds the facts afresh on each call. To score many records for one item and page, build them
// once and call the other overload.
int32_t FMenuManager::MatchMenuCondition(const FMenuDataRecord& Record, FMenuDataElement* Item, UMenuPage* Page,
                                         FVector* OutLocation)
{
    return MatchMenuCondition(Record, ConditionFactsFor(Item, Page), OutLocation);
}

// Brings a page's enabled flag up to date, runs a page event if it changed, then rebuilds the
// slots whether it changed or not.
void FMenuManager::RefreshPageAvailability(UMenuPage* Page)
{
    if (!Page)
        return;
    // Reduced to exactly 1 or 0, so that the comparison with IsEnabled below sees a real change.
    const int32_t Enabled = Page->IsAvailable(this) && IsValueAvailable(Page->PageValue, Page->PageIndex) ? 1 : 0;
    if (Enabled != Page->IsEnabled)
    {
        Page->IsEnabled = Enabled;
        if (Page != CurrentPage)
        {
            // The event depends on the state being left, so it runs before PageState is
            // overwritten. State 2 runs event 8, state 3 runs event 1, and other states go to 1
            // silently.
            if (Page->PageState == 2)
                RunPageEvent(Page, 8, false);
            else if (Page->PageState == 3)
                RunPageEvent(Page, 1, false);
            Page->PageState = 1;
        }
        else
        {
            // The current page ends in state 2 instead of 1, and an event runs from any state: 2
            // for state 2, 1 for state 3, 7 for the rest.
            RunPageEvent(Page, Page->PageState == 2 ? 2 : (Page->PageState == 3 ? 1 : 7), false);
            Page->PageState = 2;
        }
    }
    for (auto& Pair : Page->SlotItems)
    {
        FMenuItemList& List = Pair.Value;
        FMenuDataElement* Current = Page->GetCurrentItem(Pair.Key, 1);
        // An empty list still counts if the slot has a current item, since a role 2 item can fill
        // it.
        if (List.Num() == 0 && !Current)
            continue;
        if (Current && Current->Role == 2)
        {
            // A role 2 item is the template of its whole list, so the list is remade from it. In
            // other slots the role 1 items are rebuilt one by one.
            RebuildList(Page, Pair.Key, List, Current);
            continue;
        }
        for (FMenuDataElement* Item : List)
            if (Item && Item->Role == 1)
                RebuildItem(Item);
    }
    if (FocusedZone == -1)
    {
        StepFocusSlot(Page, 0);
        FocusedElement = 0;
    }
    // Code 129 takes the short path in BroadcastMenuEvent, so it does not reach
    // ReevaluateCurrentItems.
    BroadcastMenuEvent(129, -1);
}

// Replaces a slot's items with new ones made from Template. The old items are deleted, so pointers
// to them held elsewhere go stale.
void FMenuManager::RebuildList(UMenuPage* Page, int32_t SlotId, FMenuItemList& List, FMenuDataElement* Template)
{
    const FMenuSlotPlacement* Placement = Page->FindSlotPlacement(SlotId);
    const FMenuSlotDef* Def = Page->FindSlotDef(SlotId);
    // With layout kind 3 and more than two items, the first and last survive. A list of five keeps
    // items 0 and 4 and loses the three between them.
    const bool KeepEnds = Def && Def->LayoutKind == 3 && List.Num() > 2;
    FMenuDataElement* First = KeepEnds ? List[0] : nullptr;
    FMenuDataElement* Last = KeepEnds ? List.Last() : nullptr;
    bool Removed = false;
    for (FMenuDataElement* Item : List)
    {
        if (!Item || Item == First || Item == Last)
            continue;
        ReleaseItemActor(Item);
        // The template gives up its actor but is not deleted, because FillSlotFromList still needs
        // it.
        if (Item != Template)
        {
            delete Item;
            Removed = true;
        }
    }
    // Until this point the list holds pointers to deleted items, so it is emptied before anything
    // reads it. First goes back before the fill and Last after it, to keep their ends.
    List.Empty();
    if (First)
        List.AddItem(First);
    FillSlotFromList(Template, Page, List);
    if (Last)
        List.AddItem(Last);
    // Layout and actors follow when an old item was deleted or the page is in state 3, and the
    // slot has a placement.
    if (!(Removed || Page->PageState == 3) || !Placement)
        return;
    ApplySlotLayout(0, Placement->Layout, Placement->ItemRotation, *Placement, List, Page);
    for (FMenuDataElement* Item : List)
    {
        if (!Item)
            continue;
        // Items jump straight to their goals instead of gliding. Ends that kept their actors are
        // not given a second one.
        Item->Location = Item->GoalLocation;
        Item->Rotation = Item->GoalRotation;
        if (!Item->Actor)
            SpawnItemActor(Item->Location, Item->Rotation + Item->RotationOffset, Item);
    }
}


void FMenuManager::BroadcastMenuEvent(int32_t Code, int32_t Argument)
{
    if (Code == 129)
    {
        if (CurrentPage)
            if (FMenuCommand* Command = CurrentPage->GetEventCommand(11); Command && Command->Kind == 23)
                Command->Execute(this, 11, 7);
        return;
    }
    if (CurrentGroup)
    {
        for (UMenuPage* Page : CurrentGroup->Pages)
        {
            if (!Page)
                continue;
            // A page hears the event if it is current, its model has mode 0, or it is in state 3.
            const bool Open = Page == CurrentPage || (Page->Model && Page->Model->Mode == 0) || Page->PageState == 3;
            if (!Open)
                continue;
            // The sound plays before the keys are tested, so it is heard even when a kind 14
            // command does not match.
            if (FMenuSound* Sound = Page->GetEventSound(11))
                Sound->Execute(this);
            bool RanKeyed = false;
            if (FMenuCommand* Command = EventCommandFor(Page->GetEventCommand(11), Code, Argument, RanKeyed))
                Command->Execute(this, 11, 7);
            // A matching kind 14 command takes the event for the whole page, so its items are
            // passed over. Other kinds let the items run too.
            if (RanKeyed)
                continue;
            for (auto& Pair : Page->SlotItems)
                for (FMenuDataElement* Item : Pair.Value)
                {
                    if (!Item)
                        continue;
                    if (FMenuSound* Sound = Item->FindEventSound(5))
                        Sound->Execute(this);
                    // Filled because the call requires it; a keyed item command does not stop the
                    // items after it.
                    bool ItemKeyed = false;
                    if (FMenuCommand* Command = EventCommandFor(Item->FindEventCommand(5), Code, Argument, ItemKeyed))
                        Command->Execute(this, 19, 5);
                }
        }
        // During steps 73, 74, 83 and 84 the items are re-evaluated only if the page has a
        // PageValue; in other steps this does not matter.
        if (CurrentPage && (CurrentPage->PageValue || (Step != 73 && Step != 74 && Step != 83 && Step != 84)))
            ReevaluateCurrentItems();
    }
    // The sign-in line of the overlay element follows codes 10 and 21; it
    // is drawn by the menu drawing, which refreshes its text.
}

// Needs a current page, which the caller checks.
void FMenuManager::ReevaluateCurrentItems()
{
    UMenuPage* Page = CurrentPage;
    for (auto& Pair : Page->SlotItems)
    {
        const FMenuSlotDef* Def = Page->FindSlotDef(Pair.Key);
        if (!Def || !Def->HasConditions)
            continue;
        for (FMenuDataElement* Item : Pair.Value)
        {
            if (!Item)
                continue;
            // Two separate answers: Available comes from the item's conditions and decides whether
            // it shows, while Disabled comes from its value.
            Item->Available = Item->IsAvailable(this);
            Item->Disabled = IsValueAvailable(Item->ItemId, Item->ItemIndex) ? 0 : 1;
            // An item whose conditions fail leaves the scene's picture (its
            // actor hides) and its slot's layout; it comes back when they hold.
            if (Item->Actor)
            {
                if (Item->Available)
                    Item->Actor->ActorFlags &= ~AF_Hidden;
                else
                    Item->Actor->ActorFlags |= AF_Hidden;
            }
            // An item that became available before it had an actor gets one now. Kinds 10 and 11
            // also receive a value change before being activated.
            if (Item->Available && !Item->Actor)
            {
                SpawnItemActor(Item->Location, Item->Rotation + Item->RotationOffset, Item);
                if (Def->ItemKind == 10 || Def->ItemKind == 11)
                    Item->OnValueChanged(1.0f);
                Item->Activate(this, 7, 1);
            }
        }
    }
    // Runs once, after every item has its new Available, since items leaving or returning shift
    // their slot's layout.
    LayoutPage(FocusedZone, Page, 1, FocusedElement, ScrollOffset, 0);
}
