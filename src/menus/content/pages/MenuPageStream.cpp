// The stored form of a menu page. Sections added by later archive versions
// are read only from data of that version on; a page saved now writes them
// all. The items of each slot are stored as their kind and their data.

#include "menus/content/pages/MenuPage.h"

#include "core/CompactIndex.h"
#include "core/SerializeTypes.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/commands/MenuOwnedMaps.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "object/objects/ObjectFlags.h"

namespace
{
// The least an item's data can take: its kind, its command count, its page
// location and rotation.
constexpr int32_t ItemMinBytes = 32;
} // namespace

// Looks in the model first, then among the definitions made by earlier calls, and makes a new one
// only when both fail. A slot id met twice therefore shares one definition, and OwnSlotDefs owns
// what is made here.
FMenuSlotDef* UMenuPage::SlotDefForStream(int32_t SlotId)
{
    if (FMenuSlotDef* Def = Model ? Model->FindSlotDef(SlotId) : nullptr)
        return Def;
    if (FMenuSlotDef** Own = OwnSlotDefs.FindValue(SlotId))
        return *Own;
    return OwnSlotDefs.SetValue(SlotId, new FMenuSlotDef(-1));
}

void UMenuPage::SerializeSlots(FSerializer& Ar)
{
    int32_t SlotCount = SlotItems.Num();
    // A slot takes at least 8 bytes, its id and its item count at 4 bytes each, even when it holds
    // no items.
    if (!SerializeMenuCount(Ar, SlotCount, 8, u"Page slot"))
        return;
    if (!Ar.IsLoading())
    {
        for (auto& Pair : SlotItems)
        {
            int32_t SlotId = Pair.Key;
            int32_t ItemCount = Pair.Value.Num();
            Ar << SlotId << ItemCount;
            for (FMenuDataElement* Item : Pair.Value)
                if (Item)
                    Item->Serialize(Ar);
        }
        return;
    }
    for (int32_t S = 0; S < SlotCount && !Ar.Error; ++S)
    {
        int32_t SlotId = 0;
        Ar << SlotId;
        int32_t ItemCount = 0;
        if (!SerializeMenuCount(Ar, ItemCount, ItemMinBytes, u"Slot item"))
            return;
        // Asked of the model itself, because SlotDefForStream returns a definition either way. A
        // slot that rests on a page-made definition loads its items but gets no focus entry below.
        const bool Modelled = Model && Model->FindSlotDef(SlotId);
        FMenuSlotDef* Def = SlotDefForStream(SlotId);
        FMenuItemList& List = GetSlotItems(SlotId);
        for (int32_t I = 0; I < ItemCount && !Ar.Error; ++I)
        {
            // The kind has to be read ahead of the item because it decides which class is created.
            // The saving branch writes no kind of its own and leaves that to the item's Serialize.
            int32_t Kind = 0;
            Ar << Kind;
            FMenuDataElement* Item = CreateMenuItem(Kind, Def, this);
            if (!Item)
            {
                RefuseMenuLoad(Ar, u"item kind %i of slot %i has no class in this program", Kind, SlotId);
                return;
            }
            // The item joins the list before its data is read, so one whose data fails halfway
            // already belongs to the page and is not lost.
            List.AddItem(Item);
            Item->SlotDef = Def;
            Item->Serialize(Ar);
        }
        if (!SlotValuesB.FindValue(SlotId))
            SlotValuesB.SetValue(SlotId, uint8_t(0));
        // Both arrays grow together, so one index serves for a slot's id and its turn angle.
        // Stream order sets the focus order: modelled slots 5, 7 and 9 with roles 0, 1 and 2 leave
        // 5 and 9 in FocusSlotIds, and GetFocusIndex(9) then gives 1.
        if (Modelled && (Def->FocusRole == 0 || Def->FocusRole == 2))
        {
            FocusSlotIds.AddItem(SlotId);
            FocusSlotTurnAngles.AddItem(0.0f);
        }
    }
}

void UMenuPage::SerializeCommands(FSerializer& Ar)
{
    SerializeEventCommands(Ar, EventCommands, this, nullptr, nullptr);
}

void UMenuPage::SerializeSounds(FSerializer& Ar)
{
    // Only plain sounds keep a body; the others come from the model again.
    FEventSoundRules Rules;
    Rules.OldPlainKind = true;
    Rules.Defaults = Model ? &Model->EventSounds : nullptr;
    SerializeEventSounds(Ar, EventSounds, Rules);
}

void UMenuPage::SerializeConditions(FSerializer& Ar)
{
    // Records with the flags hold five values, at least 20 bytes; older ones hold three, at least
    // 12, and their Sufficient and Negate keep the defaults of a new condition.
    const bool Flags = Ar.Version >= MenuPageConditionFlagsVersion;
    int32_t Count = Conditions.Num();
    if (!SerializeMenuCount(Ar, Count, Flags ? 20 : 12, u"Page condition"))
        return;
    if (Ar.IsLoading())
        Conditions.Empty();
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        FMenuPageCondition Loaded;
        // One reference lets the same lines read into a temporary or write the existing entry,
        // which keeps the field order equal in both directions.
        FMenuPageCondition& Condition = Ar.IsLoading() ? Loaded : Conditions[I];
        Ar << Condition.ConditionType << Condition.ConditionArg1 << Condition.ConditionArg2;
        if (Flags)
            Ar << Condition.Sufficient << Condition.Negate;
        if (Ar.IsLoading())
        {
            Loaded.Reserved = 0;
            // The owner is not in the data: a condition belongs to the page that loads it.
            Loaded.OwnerPage = this;
            Conditions.AddItem(Loaded);
        }
    }
}

// The order of the steps is the stored format, so a new section needs its own version test at its
// place in the sequence. Loading also depends on it: the model comes before the slots, and the
// location and rotation before the placement. The error checks stop the load before later sections
// are read from a wrong position.
void UMenuPage::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    const int32_t V = Ar.Version;

    SerializeMenuRef(Ar, Model);
    if (Ar.IsLoading())
    {
        if (!Model)
        {
            RefuseMenuLoad(Ar, u"page %s names no model", GetName());
            return;
        }
        // The slots are read through the model's definitions: it must be whole first.
        if (Model->HasAnyFlags(OF_DataPending))
            Ar.RequestObjectLoad(Model);
    }
    if (V >= MenuPageAuxReferenceVersion)
        SerializeMenuRef(Ar, AuxReference);
    // Has to run before SerializeSlots, which writes SlotItems alone; HiddenSlotItems is not
    // stored anywhere here. A load sorts the hidden items out again with CollectHiddenItems.
    if (Ar.IsSaving())
        RestoreHiddenItems();
    SerializeSlots(Ar);
    if (Ar.Error)
        return;
    SerializeCommands(Ar);
    if (Ar.Error)
        return;
    if (V >= MenuPageSoundsVersion)
        SerializeSounds(Ar);
    if (Ar.Error)
        return;
    SerializeMenuRef(Ar, LinkedPage);
    if (V >= MenuPageForceOptionsVersion)
        Ar << ForceOptionBOn << ForceOptionBOff << ForceOptionAOn << ForceOptionAOff;
    else
        SerializeRetiredInt(Ar, 0);
    {
        // A page's own handle names it only while the program runs.
        int32_t StoredIndex = !Ar.IsLoading() && IsLiveMenuHandle(PageIndex) ? -1 : PageIndex;
        // A live handle goes out as -1, so that GetOrMakePageIndex makes a fresh one after the
        // load; another index, such as 12, is stored unchanged. The local copy keeps a save from
        // altering PageIndex itself.
        Ar << StoredIndex;
        if (Ar.IsLoading())
            PageIndex = StoredIndex;
    }
    if (V >= MenuPageValueVersion)
        Ar << PageValue;
    if (V >= MenuPageConditionsVersion)
        SerializeConditions(Ar);
    if (V >= MenuPageFocusRulesVersion)
    {
        Ar << DefaultFocusSlot << DefaultFocusItem;
        int32_t RuleCount = FocusRules.Num();
        if (!SerializeMenuCompactCount(Ar, RuleCount, 20, u"Focus rule"))
            return;
        // The list is first filled with default rules, so the loop below can read or write each
        // rule in place.
        if (Ar.IsLoading())
        {
            FocusRules.Empty();
            for (int32_t I = 0; I < RuleCount; ++I)
                FocusRules.AddItem(FMenuFocusRule());
        }
        for (FMenuFocusRule& Rule : FocusRules)
            Ar << Rule.ConditionType << Rule.ConditionArg1 << Rule.ConditionArg2 << Rule.FocusSlot << Rule.FocusItem;
    }
    if (Ar.Error)
        return;
    if (Ar.IsLoading())
    {
        ClearFlags(OF_Native);
        // Runs once the slots, commands, conditions and focus rules are in. The location, the
        // neighbours and the fixed elements are still ahead in the data, so AfterLoad cannot count
        // on them.
        for (auto& Pair : SlotItems)
            for (FMenuDataElement* Item : Pair.Value)
                if (Item)
                    Item->AfterLoad();
        for (auto& Pair : EventCommands)
            if (Pair.Value)
                Pair.Value->AfterLoad();
        CollectHiddenItems();
    }
    // The first of the two spare words carries whether the page suspends the
    // game view (0 on a page that does not, as the spare words always were);
    // the second is written as 0 and dropped.
    Ar << SuspendsGameView;
    if (Ar.IsLoading())
        SuspendsGameView = SuspendsGameView != 0;
    SerializeRetiredInt(Ar, 0);
    if (V >= MenuPagePlacementVersion)
    {
        SerializeMenuVector(Ar, Location);
        SerializeMenuRotator(Ar, Rotation);
        for (UMenuPage*& Neighbour : NeighbourPages)
            SerializeMenuRef(Ar, Neighbour);
    }
    else if (Ar.IsLoading())
    {
        Location = FVector();
        Rotation = FRotator();
        for (UMenuPage*& Neighbour : NeighbourPages)
            Neighbour = nullptr;
    }
    // Waits until the location and rotation are set, from the data or to their defaults, because
    // the placement is built on the page transform.
    if (Ar.IsLoading())
        ComputePlacement(1);
    if (V >= MenuPageFixedElementsVersion)
    {
        int32_t Count = 3;
        if (!SerializeMenuCount(Ar, Count, 1, u"Fixed element"))
            return;
        // The stored count may differ from 3. With 5, the entries 3 and 4 are still read, to keep
        // the position in the data, and then dropped; with 2, the last element keeps the value it
        // had.
        for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        {
            UMenuElement* Element = I < 3 ? FixedElements[I] : nullptr;
            SerializeMenuRef(Ar, Element);
            if (Ar.IsLoading() && I < 3)
                FixedElements[I] = Element;
        }
    }
    else if (Ar.IsLoading())
    {
        for (UMenuElement*& Element : FixedElements)
            Element = nullptr;
    }
}
