// The menu page: slots and items, events, availability, focus and placement.
// Its stored form is in MenuPageStream.cpp.

#include "menus/content/pages/MenuPage.h"

#include "menus/content/MenuHandles.h"
#include "menus/content/MenuMath.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/commands/MenuOwnedMaps.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/manager/MenuManager.h"
#include "menus/manager/MenuRequest.h"
#include "object/objects/Class.h"

#include <unordered_set>

// Runs one menu page: it keeps the items of each slot, reacts to state changes, decides
// availability and starting focus, and places everything in the scene. Slot shapes come from the
// shared model, and the item lists are keyed by the same slot ids. A state change is turned into
// an event id, under which the page looks up a command and a sound. ComputePlacement or
// ComputeFlatPlacement fills the cached placement that GetLabelPosition reads, so one of them has
// to run first. The page owns its items, commands, sounds and extra slot definitions.
MG_IMPLEMENT_CLASS(UMenuPage)

UMenuPage::~UMenuPage()
{
    TearDownOnceInDestructor();
    ReleaseOwned();
}

void UMenuPage::TearDown()
{
    ReleaseOwned();
    UObject::TearDown();
}

// Called from TearDown and again from the destructor, so it must leave nothing behind that a
// second pass would delete twice.
void UMenuPage::ReleaseOwned()
{
    ReleaseMenuHandle(this);
    // An item may be listed in its slot, as a current item and as a hidden
    // item at once: each is destroyed once, hidden-only ones too.
    std::unordered_set<FMenuDataElement*> Items;
    for (auto& Pair : SlotItems)
        for (FMenuDataElement* Item : Pair.Value)
            Items.insert(Item);
    for (auto& Pair : CurrentItems)
        Items.insert(Pair.Value);
    for (auto& Pair : HiddenSlotItems)
        for (FMenuDataElement* Item : Pair.Value)
            Items.insert(Item);
    Items.erase(nullptr);
    // The maps are emptied before the first delete, so a look-up made while items are being
    // destroyed cannot return a dead one. The set still holds the pointers.
    SlotItems.Empty();
    CurrentItems.Empty();
    HiddenSlotItems.Empty();
    for (FMenuDataElement* Item : Items)
        delete Item;
    DeleteOwned(EventCommands);
    DeleteOwned(EventSounds);
    DeleteOwned(OwnSlotDefs);
}

// ---------------------------------------------------------------------------
// Slots and items.

FMenuItemList& UMenuPage::GetSlotItems(int32_t SlotId)
{
    if (FMenuItemList* Found = SlotItems.FindValue(SlotId))
        return *Found;
    return SlotItems.SetValue(SlotId, FMenuItemList());
}

int32_t UMenuPage::FindItemIndex(int32_t SlotId, const FMenuDataElement* Item) const
{
    const FMenuItemList* List = SlotItems.FindValue(SlotId);
    return List ? List->FindItemIndex(const_cast<FMenuDataElement*>(Item)) : -1;
}

// Only unlists the item and does not delete it. Unless it is also a current or hidden item,
// ReleaseOwned no longer finds it. An entry in CurrentItems stays as it is.
void UMenuPage::RemoveItemFromSlot(int32_t SlotId, FMenuDataElement* Item)
{
    if (FMenuItemList* List = SlotItems.FindValue(SlotId))
        List->RemoveItem(Item);
}

void UMenuPage::InsertItemInSlot(int32_t SlotId, int32_t Index, FMenuDataElement* Item)
{
    FMenuItemList& List = GetSlotItems(SlotId);
    // Positions out of range are clamped: in a list of 3 items, -2 becomes 0 and 9 becomes 3,
    // which appends.
    if (Index < 0)
        Index = 0;
    if (Index > List.Num())
        Index = List.Num();
    List.InsertItem(Item, Index);
}

FMenuDataElement* UMenuPage::AddItemForSlot(FMenuSlotDef* SlotDef)
{
    if (!SlotDef)
        return nullptr;
    // The list must already exist, for instance through GetSlotItems; a slot without one gets no
    // item.
    FMenuItemList* List = SlotItems.FindValue(SlotDef->SlotId);
    if (!List)
        return nullptr;
    FMenuDataElement* Item = CreateMenuItem(SlotDef->ItemKind, SlotDef, this);
    if (Item)
        List->AddItem(Item);
    return Item;
}

FMenuDataElement* UMenuPage::GetCurrentItem(int32_t SlotId, int32_t Create)
{
    // A remembered item is returned whatever Create says. Otherwise a pick is made only on request
    // and then stored, so later calls give the same item even if the list order changes.
    if (FMenuDataElement** Found = CurrentItems.FindValue(SlotId))
        return *Found;
    if (!Create || !Model)
        return nullptr;
    const FMenuSlotDef* Def = Model->FindSlotDef(SlotId);
    const FMenuItemList* List = SlotItems.FindValue(SlotId);
    if (!Def || !List || List->Num() == 0)
        return nullptr;
    // A scrolling list with 3 or more items starts on its second one; shorter lists and other
    // layouts start on the first. A pick whose Role is not 2 is refused and nothing is stored, so
    // the next call with Create tries again.
    FMenuDataElement* Item = Def->LayoutKind == 3 && List->Num() > 2 ? (*List)[1] : (*List)[0];
    if (!Item || Item->Role != 2)
        return nullptr;
    CurrentItems.SetValue(SlotId, Item);
    return Item;
}

FMenuDataElement* UMenuPage::GetItemAt(int32_t SlotId, int32_t Index) const
{
    const FMenuItemList* List = SlotItems.FindValue(SlotId);
    return List && List->IsValidIndex(Index) ? (*List)[Index] : nullptr;
}

FMenuDataElement* UMenuPage::FindItemByOwner(int32_t Value) const
{
    // The match is on ItemIndex. Slots are searched in map order and the first hit wins.
    for (const auto& Pair : SlotItems)
        for (FMenuDataElement* Item : Pair.Value)
            if (Item && Item->ItemIndex == Value)
                return Item;
    return nullptr;
}

// Only records the items of Role 3; RemoveHiddenItems takes them out of the slots afterwards. As
// nothing is removed during this walk, HiddenIndex is the position in the full list: for roles 2,
// 3, 3 the stored values are 1 and 2.
void UMenuPage::CollectHiddenItems()
{
    for (auto& Pair : SlotItems)
        for (int32_t I = 0; I < Pair.Value.Num(); ++I)
        {
            FMenuDataElement* Item = Pair.Value[I];
            if (!Item || Item->Role != 3)
                continue;
            FMenuItemList* Hidden = HiddenSlotItems.FindValue(Pair.Key);
            if (!Hidden)
                Hidden = &HiddenSlotItems.SetValue(Pair.Key, FMenuItemList());
            Hidden->AddUniqueItem(Item);
            Item->HiddenIndex = I;
        }
}

// Walks the hidden lists while editing the slot lists, so it does not change the list it is
// iterating. The pointers stay in HiddenSlotItems, where ReleaseOwned still finds them.
void UMenuPage::RemoveHiddenItems()
{
    for (auto& Pair : HiddenSlotItems)
        if (FMenuItemList* List = SlotItems.FindValue(Pair.Key))
            for (FMenuDataElement* Item : Pair.Value)
                List->RemoveItem(Item);
}

void UMenuPage::RestoreHiddenItems()
{
    for (auto& Pair : HiddenSlotItems)
    {
        FMenuItemList& List = GetSlotItems(Pair.Key);
        for (FMenuDataElement* Item : Pair.Value)
            List.AddUniqueItem(Item);
    }
}

// The model's definition wins over one of the page's own with the same id.
FMenuSlotDef* UMenuPage::FindSlotDef(int32_t SlotId) const
{
    if (FMenuSlotDef* Def = Model ? Model->FindSlotDef(SlotId) : nullptr)
        return Def;
    FMenuSlotDef* const* Own = OwnSlotDefs.FindValue(SlotId);
    return Own ? *Own : nullptr;
}

// ---------------------------------------------------------------------------
// Events, states and updates.

FMenuCommand* UMenuPage::GetEventCommand(int32_t EventId) const
{
    return FindOwned(EventCommands, EventId);
}

FMenuSound* UMenuPage::GetEventSound(int32_t EventId) const
{
    return FindOwned(EventSounds, EventId);
}

FMenuCommand* UMenuPage::RemoveEventCommand(int32_t EventId)
{
    return TakeOwned(EventCommands, EventId);
}

FMenuSound* UMenuPage::RemoveEventSound(int32_t EventId)
{
    return TakeOwned(EventSounds, EventId);
}

void UMenuPage::SetEventCommand(int32_t EventId, FMenuCommand* Command)
{
    StoreOwned(EventCommands, EventId, Command);
}

void UMenuPage::SetEventSound(int32_t EventId, FMenuSound* Sound)
{
    StoreOwned(EventSounds, EventId, Sound);
}

namespace
{
// The page event of a state change; -1 for none.
int32_t PageStateEvent(int32_t Old, int32_t New)
{
    // For example, 1 to 2 gives 7, 2 to 1 gives 8, 3 to 3 gives 2, 1 to 3 gives 0 and 3 to 2 gives
    // 1. Staying in 1 gives -1, so nothing is run.
    if (Old == 1 && New == 2)
        return 7;
    if (Old == 2 && New == 1)
        return 8;
    if ((Old == 2 || Old == 3) && New == Old)
        return 2;
    if ((Old == 1 || Old == 2) && New == 3)
        return 0;
    if (Old == 3 && (New == 1 || New == 2))
        return 1;
    return -1;
}
} // namespace

void UMenuPage::SetPageState(int32_t NewState, FMenuManager* Manager)
{
    // The event depends on the old state, so it is worked out before PageState changes, while the
    // command runs after the change and sees the new state. Without a manager the state is still
    // stored, but command and sound are skipped.
    const int32_t Event = PageStateEvent(PageState, NewState);
    PageState = NewState;
    if (!Manager || Event < 0)
        return;
    if (FMenuCommand* Command = GetEventCommand(Event))
        Command->Execute(Manager, Event, 7);
    if (FMenuSound* Sound = GetEventSound(Event))
        Sound->Execute(Manager);
}

void UMenuPage::SetDisplayMode(int32_t Mode, FMenuManager* Manager)
{
    // The old mode is kept because UpdateItems passes both modes to the items. Setting the same
    // mode twice makes them equal.
    PreviousDisplayMode = DisplayMode;
    DisplayMode = Mode;
    if (Manager)
        RefreshItems(Manager);
}

void UMenuPage::ResetDisplay()
{
    // Writes the state directly instead of through SetPageState, so no event command or sound
    // runs.
    PageState = PreviousDisplayMode = DisplayMode = 1;
}

void UMenuPage::UpdateItems(FMenuManager* Manager, float Alpha)
{
    for (auto& Pair : SlotItems)
        for (FMenuDataElement* Item : Pair.Value)
            if (Item)
                Item->Tick(Manager, Alpha, PreviousDisplayMode, DisplayMode);
}

void UMenuPage::RefreshItems(FMenuManager* Manager)
{
    for (auto& Pair : SlotItems)
        for (FMenuDataElement* Item : Pair.Value)
            if (Item)
                Item->RefreshState(Manager, this, Item->ItemIndex);
}

void UMenuPage::ResetItems(FMenuManager* Manager)
{
    for (auto& Pair : SlotItems)
        for (FMenuDataElement* Item : Pair.Value)
            if (Item)
                Item->ResetState(Manager, this, nullptr);
}

void UMenuPage::ResetFixedElements()
{
    for (UMenuElement* Element : FixedElements)
        if (Element)
            Element->Reset();
}

bool UMenuPage::HasFixedElements() const
{
    return FixedElements[0] || FixedElements[1] || FixedElements[2];
}

namespace
{
// A page switch: the page's own force flags first, then the model's, then
// the model mode's default.
bool ResolvePageOption(int32_t PageOn, int32_t PageOff, const UMenuModel* Model, int32_t ModelOn, int32_t ModelOff,
                       bool ModeDefault)
{
    // The order settles conflicts: on the same level On beats Off, and a page flag beats the
    // model's. Without a model and without a page flag the answer is false.
    if (PageOn)
        return true;
    if (PageOff || !Model)
        return false;
    if (ModelOn)
        return true;
    return ModelOff ? false : ModeDefault;
}
} // namespace

bool UMenuPage::IsOptionASet() const
{
    // With no force flags set, a model of Mode 0 gives false here but true for option B; Mode 1
    // gives true for both and Mode 2 false for both.
    return ResolvePageOption(ForceOptionAOn, ForceOptionAOff, Model, Model ? Model->ForceOptionAOn : 0,
                             Model ? Model->ForceOptionAOff : 0, Model && Model->Mode == 1);
}

bool UMenuPage::IsOptionBSet() const
{
    return ResolvePageOption(ForceOptionBOn, ForceOptionBOff, Model, Model ? Model->ForceOptionBOn : 0,
                             Model ? Model->ForceOptionBOff : 0, Model && (Model->Mode == 0 || Model->Mode == 1));
}

// ---------------------------------------------------------------------------
// Availability and focus.

bool MenuConditionsHold(const TArray<FMenuPageCondition>& Conditions, FMenuManager* Manager)
{
    // Later conditions can overturn earlier ones, so their order matters. A failed necessary
    // condition followed by a sufficient one that holds gives true; the same two in reverse order
    // give false. An empty list holds.
    bool Result = true;
    for (const FMenuPageCondition& Condition : Conditions)
    {
        FMenuQuery Query;
        Query.Id = Condition.ConditionType;
        Query.Arg = Condition.ConditionArg1;
        Query.Result = Condition.ConditionArg2;
        if (Manager)
            Manager->TestMenuVariable(Query, -1);
        const bool Holds = Condition.Negate ? Query.Found == 0 : Query.Found != 0;
        if (Holds && Condition.Sufficient)
            Result = true;
        else if (!Holds && !Condition.Sufficient)
            Result = false;
    }
    return Result;
}

bool UMenuPage::IsAvailable(FMenuManager* Manager) const
{
    return !Model || !Model->UsePageCondition || MenuConditionsHold(Conditions, Manager);
}

void UMenuPage::ResolveFocus(FMenuManager* Manager, int32_t& OutFocusIndex, int32_t& InOutItemIndex) const
{
    // A negative DefaultFocusItem leaves the item index the caller passed in. That index also goes
    // into the test of each rule, and the first rule whose query is found replaces both slot and
    // item.
    int32_t Slot = DefaultFocusSlot;
    if (DefaultFocusItem >= 0)
        InOutItemIndex = DefaultFocusItem;
    for (const FMenuFocusRule& Rule : FocusRules)
    {
        if (Rule.ConditionType == 0)
            continue;
        FMenuQuery Query;
        Query.Id = Rule.ConditionType;
        Query.Arg = Rule.ConditionArg1;
        Query.Result = Rule.ConditionArg2;
        if (Manager)
            Manager->TestMenuVariable(Query, InOutItemIndex);
        if (Query.Found)
        {
            Slot = Rule.FocusSlot;
            InOutItemIndex = Rule.FocusItem;
            break;
        }
    }
    // Turns the slot id into a position in the focus order: with FocusSlotIds 4 and 7, slot 7
    // gives 1. A slot outside the order falls back to position 0 and item 0.
    OutFocusIndex = FocusSlotIds.FindItemIndex(Slot);
    if (OutFocusIndex < 0)
    {
        OutFocusIndex = 0;
        InOutItemIndex = 0;
        return;
    }
    // An index past the end, or one that lands on a null entry, becomes 0. A missing or empty list
    // gives 0 too, so the result does not prove that an item exists.
    const FMenuItemList* List = SlotItems.FindValue(Slot);
    if (!List || !List->IsValidIndex(InOutItemIndex) || !(*List)[InOutItemIndex])
        InOutItemIndex = 0;
}

int32_t UMenuPage::GetFocusSlotId(int32_t Index) const
{
    return FocusSlotIds.IsValidIndex(Index) ? FocusSlotIds[Index] : -1;
}

FMenuFocusRule& UMenuPage::AddFocusRule()
{
    // The reference points into the array, so it must not be kept across a later add or removal.
    return FocusRules[FocusRules.AddItem(FMenuFocusRule())];
}

void UMenuPage::RemoveFocusRuleAt(int32_t Index)
{
    if (FocusRules.IsValidIndex(Index))
        FocusRules.Remove(Index);
}

FMenuPageCondition& UMenuPage::AddCondition(int32_t Type, int32_t Arg1, int32_t Arg2, int32_t Negate,
                                            int32_t Sufficient)
{
    return Conditions[Conditions.AddItem(FMenuPageCondition{Type, Arg1, Arg2, Negate, Sufficient, 0, this})];
}

void UMenuPage::ClearConditions()
{
    Conditions.Empty();
}

int32_t UMenuPage::GetOrMakePageIndex()
{
    if (PageIndex == -1)
        PageIndex = MenuHandleOf(this, EMenuHandleKind::Page);
    return PageIndex;
}

// ---------------------------------------------------------------------------
// Placement.

FMatrix UMenuPage::GetPageTransform() const
{
    return MenuRotationMatrix(Rotation) * MakeTranslationMatrix(Location);
}

namespace
{
// The placement a slot keeps on the page, made on first use. Screen-element
// slots (kinds 12 and 15) have no actor in the scene and get none.
FMenuSlotPlacement* PlacementOf(TMapBase<int32_t, FMenuSlotPlacement>& Placements, const FMenuSlotDef* Def)
{
    // A null result makes both placement methods skip the slot's items as well as its layout.
    if (!Def || Def->ItemKind == 12 || Def->ItemKind == 15)
        return nullptr;
    if (FMenuSlotPlacement* Placement = Placements.FindValue(Def->SlotId))
        return Placement;
    return &Placements.SetValue(Def->SlotId, FMenuSlotPlacement());
}
} // namespace

void UMenuPage::ComputePlacement(int32_t UpdateItems)
{
    if (!Model)
        return;
    const FMatrix Turn = MenuRotationMatrix(Rotation);
    const FMatrix Transform = Turn * MakeTranslationMatrix(Location);
    // Points are turned and moved, directions only turned. With no rotation and Location (100, 0,
    // 0), the point (10, 0, 0) becomes (110, 0, 0), while the direction (1, 0, 0) stays the same.
    const auto Point = [&Transform](const FVector& P) { return Transform.TransformPoint(P); };
    const auto Direction = [&Turn](const FVector& D) { return Turn.TransformPoint(D); };
    ModelPointA = Point(Model->PointA);
    ModelPointB = Point(Model->PointB);
    ModelPointC = Point(Model->PointC);
    ModelPointD = Point(Model->PointD);
    AnchorPoint = Point(Model->AnchorPoint);
    AnchorOffset = Direction(Model->AnchorOffset);
    AnchorRotation = ComposeRotators(Model->AnchorRotation, Rotation);
    for (const FMenuSlotDef* Def : Model->SlotDefs)
    {
        FMenuSlotPlacement* Placement = PlacementOf(SlotPlacements, Def);
        if (!Placement)
            continue;
        // Only the value 1 makes the origin relative to the page; otherwise it is taken over
        // unchanged.
        Placement->Origin = Def->PlaceInPageSpace == 1 ? Point(Def->Origin) : Def->Origin;
        Placement->AxisA = Direction(Def->AxisA);
        Placement->AxisB = Direction(Def->AxisB);
        Placement->Layout = {Def->LayoutKind, Point(Def->LayoutPoint), Direction(Def->LayoutDirection),
                             Def->LayoutSpacing, Def->VisibleRows};
        Placement->ItemRotation = ComposeRotators(Def->ItemRotation, Rotation);
        Placement->SecondLayout = {Def->SecondLayoutKind, Point(Def->SecondLayoutPoint),
                                   Direction(Def->SecondLayoutDirection), Def->SecondLayoutSpacing,
                                   Def->SecondVisibleRows};
        Placement->SecondRotation = ComposeRotators(Def->SecondRotation, Rotation);
        Placement->LabelOffset = Direction(Def->LabelOffset);
        if (FMenuItemList* List = SlotItems.FindValue(Def->SlotId))
            for (FMenuDataElement* Item : *List)
            {
                if (!Item)
                    continue;
                // Home values are worked out afresh from the item's page-relative ones, so
                // repeated calls do not add up. UpdatePlacement runs even when UpdateItems is 0.
                Item->SetHomeLocation(Point(Item->PageLocation), UpdateItems != 0);
                Item->SetHomeRotation(ComposeRotators(Item->PageRotation, Rotation), UpdateItems != 0);
                Item->UpdatePlacement(Transform, Rotation);
            }
    }
}

void UMenuPage::ComputeFlatPlacement(const FVector& InLocation, const FVector& Point)
{
    // Applies to models of Mode 2 only. Instead of transforming the model's points, it puts slot
    // layouts and items on the one given Point without rotation; layout kinds and spacings still
    // come from the definitions.
    if (!Model || Model->Mode != 2)
        return;
    ModelPointA = ModelPointC = InLocation;
    ModelPointB = ModelPointD = Point;
    AnchorPoint = AnchorOffset = FVector();
    AnchorRotation = FRotator();
    for (const FMenuSlotDef* Def : Model->SlotDefs)
    {
        FMenuSlotPlacement* Placement = PlacementOf(SlotPlacements, Def);
        if (!Placement)
            continue;
        Placement->Origin = Def->PlaceInPageSpace == 1 ? Point : FVector();
        Placement->AxisA = Placement->AxisB = Placement->LabelOffset = FVector();
        Placement->ItemRotation = Placement->SecondRotation = FRotator();
        Placement->Layout.Point = Placement->SecondLayout.Point = Point;
        Placement->Layout.Direction = Placement->SecondLayout.Direction = FVector(0.0f, 0.0f, 1.0f);
        Placement->Layout.Kind = Def->LayoutKind;
        Placement->Layout.Spacing = Def->LayoutSpacing;
        Placement->SecondLayout.Kind = Def->SecondLayoutKind;
        Placement->SecondLayout.Spacing = Def->SecondLayoutSpacing;
        if (FMenuItemList* List = SlotItems.FindValue(Def->SlotId))
            for (FMenuDataElement* Item : *List)
                if (Item)
                {
                    // Home, current, goal and start values are made equal, so no distance or turn
                    // is left between them.
                    Item->HomeLocation = Item->Location = Item->GoalLocation = Item->StartLocation = Point;
                    Item->HomeRotation = Item->Rotation = Item->GoalRotation = Item->StartRotation = FRotator();
                }
    }
}

FVector UMenuPage::GetLabelPosition(int32_t SlotId, const FVector* Offset, int32_t UseSlot) const
{
    // UseSlot 0 gives the bare anchor. With an Offset the result is the slot's turned label offset
    // plus that offset, without the anchor; a slot that has no placement, such as one of kind 12,
    // counts as zero. In the remaining case SlotId plays no part.
    if (!UseSlot)
        return AnchorPoint;
    if (Offset)
    {
        const FMenuSlotPlacement* Placement = SlotPlacements.FindValue(SlotId);
        return (Placement ? Placement->LabelOffset : FVector()) + *Offset;
    }
    return AnchorPoint + AnchorOffset;
}
