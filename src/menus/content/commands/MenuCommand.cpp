// Making, storing and copying menu commands.

#include "menus/content/commands/MenuCommand.h"

#include "core/CompactIndex.h"
#include "core/SerializeTypes.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/commands/MenuOwnedMaps.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "render_base/curves/Curve.h"

#include <new>

namespace
{
// The branch nesting of the load in progress (loads run on the game thread).
int32_t GBranchLoadDepth = 0;

// The array of 12-byte entries that kinds 1 and 7 once stored: a compact
// count and the raw entries, read and dropped, written empty.
void SerializeDroppedEntryArray(FSerializer& Ar)
{
    // Each stored entry is consumed to keep the archive position right: a count of 3 skips 36
    // bytes. When writing, Count stays 0, so the loop does not run.
    constexpr int32_t EntryBytes = 12;
    int32_t Count = 0;
    if (!SerializeMenuCompactCount(Ar, Count, EntryBytes, u"Legacy entry"))
        return;
    uint8_t Entry[EntryBytes];
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        Ar.TransferBytes(Entry, EntryBytes);
}

// Answers null instead of throwing when memory runs out, so callers test the result before filling
// it in.
template <class T>
T* NewCommand()
{
    return new (std::nothrow) T();
}
} // namespace

// ---------------------------------------------------------------------------
// Curves and owners.

void FMenuTransitionCurves::Serialize(FSerializer& Ar)
{
    // The curves are stored as a fixed run of references with no count, so changing Count changes
    // the layout of every command that stores a curve set.
    for (UCurve*& Curve : Curves)
        SerializeMenuRef(Ar, Curve);
}

// Only the references are dropped; the curve objects are not destroyed.
void FMenuTransitionCurves::Clear()
{
    for (UCurve*& Curve : Curves)
        Curve = nullptr;
}

// Copies the pointers, so both sets then refer to the same curve objects.
void FMenuTransitionCurves::SetFrom(const FMenuTransitionCurves& Other)
{
    for (int32_t I = 0; I < Count; ++I)
        Curves[I] = Other.Curves[I];
}

bool FMenuTransitionCurves::IsEmpty() const
{
    for (const UCurve* Curve : Curves)
        if (Curve)
            return false;
    return true;
}

// An item clears the page, so at most one of the two is set after this call. Some kinds' copies
// and kind 7's load write OwnerPage directly instead of coming through here.
void FMenuOwnedCommand::BindOwner(UMenuPage* Page, FMenuDataElement* Item)
{
    OwnerItem = Item;
    OwnerPage = Item ? nullptr : Page;
}

// ---------------------------------------------------------------------------
// Making commands.

FMenuCommand* CreateMenuCommand(int32_t Kind, UMenuPage* OwnerPage, FMenuDataElement* OwnerItem)
{
    // Kinds that share a class pass their number to the constructor, since the number is what
    // tells them apart later. The others fix it in their own constructor.
    FMenuCommand* Command = nullptr;
    switch (Kind)
    {
    case 0: return nullptr;
    case 1: Command = NewCommand<FMenuOpenPageCommand>(); break;
    case 2: Command = NewCommand<FMenuGoBackCommand>(); break;
    case 3:
    case 14: Command = new (std::nothrow) FMenuRefreshCommand(Kind); break;
    case 4: Command = NewCommand<FMenuOwnerInputCommand>(); break;
    case 5:
    case 6: Command = new (std::nothrow) FMenuNoOpCommand(Kind); break;
    case 7: Command = NewCommand<FMenuHighlightItemCommand>(); break;
    case 8: Command = NewCommand<FMenuClearHighlightCommand>(); break;
    case 9: Command = NewCommand<FMenuSwitchGroupCommand>(); break;
    case 10:
    case 15:
    case 17: Command = new (std::nothrow) FMenuPageStepCommand(Kind); break;
    case 11: Command = NewCommand<FMenuBranchCommand>(); break;
    case 12:
    case 16: Command = new (std::nothrow) FMenuClosePagesCommand(Kind); break;
    case 18:
    case 19:
    {
        // These two kinds are not owned commands, so the item goes into TargetItem and the binding
        // step below is skipped. With a page as the owner the target is null.
        auto* Switch = new (std::nothrow) FMenuItemSwitchCommand(Kind);
        if (Switch)
            Switch->TargetItem = OwnerItem;
        return Switch;
    }
    case 20: Command = NewCommand<FMenuMessageCommand>(); break;
    case 21: Command = NewCommand<FMenuOwnerNotifyCommand>(); break;
    case 22: Command = NewCommand<FMenuLevelSettingsCommand>(); break;
    case 23: Command = NewCommand<FMenuFocusByCodeCommand>(); break;
    case 24: Command = NewCommand<FMenuOpenErrorPageCommand>(); break;
    case 25: Command = NewCommand<FMenuNavigateCommand>(); break;
    case 26: Command = NewCommand<FMenuPageKeyCommand>(); break;
    // A number without a class, such as 13 or 40, is kept in the base command, so saving writes
    // the same number back.
    default: return new (std::nothrow) FMenuCommand(Kind);
    }
    // AsOwned answers null for kinds without an owner, which leaves them unbound. The binding
    // happens before any data is read, and a branch relies on that to pass its owner on to its
    // sub-commands.
    if (FMenuOwnedCommand* Owned = Command ? Command->AsOwned() : nullptr)
        Owned->BindOwner(OwnerPage, OwnerItem);
    return Command;
}

// The kind number comes first because it decides which class reads the rest. On load the old
// pointer is overwritten, not deleted, so a container must release its earlier command before
// calling this.
bool SerializeMenuCommandEntry(FSerializer& Ar, FMenuCommand*& Command, UMenuPage* OwnerPage,
                               FMenuDataElement* OwnerItem)
{
    int32_t Kind = Command ? Command->Kind : 0;
    Ar << Kind;
    if (Ar.IsLoading())
    {
        // Cleared before the error check, so a kind that could not be read leaves null and not the
        // earlier pointer.
        Command = nullptr;
        if (Ar.Error)
            return false;
        Command = CreateMenuCommand(Kind, OwnerPage, OwnerItem);
        if (!Command)
            return true; // none, or an allocation that failed: stored as null
        Command->Kind = Kind;
    }
    if (Command)
        Command->Serialize(Ar);
    return !Ar.Error;
}

// The public way to the protected MakeCopy. A branch needs it, as it may not call MakeCopy on its
// sub-commands through a base pointer.
FMenuCommand* FMenuCommand::CopyForOwner(UMenuPage* OwnerPage, FMenuDataElement* OwnerItem) const
{
    return MakeCopy(OwnerPage, OwnerItem);
}

// ---------------------------------------------------------------------------
// Stored data and copies, kind by kind.

void FMenuOpenPageCommand::Serialize(FSerializer& Ar)
{
    SerializeMenuRef(Ar, TargetPage);
    if (Ar.Version >= MenuCommandCurvesVersion)
        Curves.Serialize(Ar);
    // The dropped array sits after the curves in every version, so it must be read last, whether
    // or not curves were present.
    SerializeDroppedEntryArray(Ar);
}

// The copy keeps the target page only; its curves stay null.
FMenuCommand* FMenuOpenPageCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    auto* Copy = NewCommand<FMenuOpenPageCommand>();
    if (Copy)
        Copy->TargetPage = TargetPage;
    return Copy;
}

void FMenuGoBackCommand::Serialize(FSerializer& Ar)
{
    if (Ar.Version >= MenuCommandCurvesVersion)
        Curves.Serialize(Ar);
}

FMenuCommand* FMenuGoBackCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    return NewCommand<FMenuGoBackCommand>();
}

// Kind 3 has no data of its own. Kind 14 stores its code, and its value from the later version on;
// older data leaves Value at its default of 0.
void FMenuRefreshCommand::Serialize(FSerializer& Ar)
{
    if (Kind != 14)
        return;
    Ar << Code;
    if (Ar.Version >= MenuCommandRefreshValueVersion)
        Ar << Value;
}

// 0 and -1 are wildcards. With Code 157 and Value 0, the pairs (157, 0), (0, -1) and (157, -1)
// match, while (157, 3) does not.
bool FMenuRefreshCommand::MatchesKeys(int32_t InCode, int32_t Arg) const
{
    return (InCode == 0 || InCode == Code) && (Arg == -1 || Arg == Value);
}

FMenuCommand* FMenuRefreshCommand::MakeCopy(UMenuPage* Page, FMenuDataElement* Item) const
{
    auto* Copy = new (std::nothrow) FMenuRefreshCommand(Kind);
    // Kind 14 starts over with its defaults and no owner.
    if (Copy && Kind == 3)
        Copy->BindOwner(Page, Item);
    return Copy;
}

void FMenuOwnerInputCommand::Serialize(FSerializer& Ar)
{
    Ar << CommandCode << CommandArg;
    // Older data leaves CommandTarget at the 0 it was constructed with.
    if (Ar.Version >= MenuCommandOwnerTargetVersion)
        Ar << CommandTarget;
}

FMenuCommand* FMenuOwnerInputCommand::MakeCopy(UMenuPage* Page, FMenuDataElement* Item) const
{
    auto* Copy = NewCommand<FMenuOwnerInputCommand>();
    if (Copy)
    {
        Copy->BindOwner(Page, Item);
        Copy->CommandCode = CommandCode;
        Copy->CommandArg = CommandArg;
        Copy->CommandTarget = CommandTarget;
    }
    return Copy;
}

FMenuCommand* FMenuNoOpCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    // The marker keeps the page it had; the new owner is not bound.
    auto* Copy = new (std::nothrow) FMenuNoOpCommand(Kind);
    if (Copy)
        Copy->OwnerPage = OwnerPage;
    return Copy;
}

// The stored page reference replaces the owner bound at creation. The item pointer itself is never
// stored: saving works out a slot and an index from TargetItem, and AfterLoad turns them back into
// a pointer.
void FMenuHighlightItemCommand::Serialize(FSerializer& Ar)
{
    SerializeMenuRef(Ar, OwnerPage);
    if (!Ar.IsLoading())
    {
        // The target is named by its slot and its place in the slot's list.
        SlotId = TargetItem && TargetItem->SlotDef ? TargetItem->SlotDef->SlotId : -1;
        // Without an owner page the index is -1 even when the slot is known.
        ItemIndex = SlotId != -1 && OwnerPage ? OwnerPage->FindItemIndex(SlotId, TargetItem) : -1;
    }
    Ar << SlotId;
    // The index is stored only with a real slot, so reader and writer must both test SlotId before
    // touching it.
    if (SlotId != -1)
        Ar << ItemIndex;
    else if (Ar.IsLoading())
        ItemIndex = -1;
    SerializeDroppedEntryArray(Ar);
}

// Must run once the page's items can be looked up. A missing item, or one whose slot is not of
// kind 4, leaves the target null.
void FMenuHighlightItemCommand::AfterLoad()
{
    TargetItem = nullptr;
    if (!OwnerPage || SlotId == -1)
        return;
    FMenuDataElement* Item = OwnerPage->GetItemAt(SlotId, ItemIndex);
    if (Item && Item->SlotDef && Item->SlotDef->ItemKind == 4)
        TargetItem = Item;
}

// The copy stays with the original page and item, not the new owner. SlotId and ItemIndex are left
// at -1 because saving recomputes them from TargetItem; calling AfterLoad on such a copy would
// clear its target.
FMenuCommand* FMenuHighlightItemCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    auto* Copy = NewCommand<FMenuHighlightItemCommand>();
    if (Copy)
    {
        Copy->OwnerPage = OwnerPage;
        Copy->TargetItem = TargetItem;
    }
    return Copy;
}

FMenuCommand* FMenuClearHighlightCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    auto* Copy = NewCommand<FMenuClearHighlightCommand>();
    if (Copy)
        Copy->OwnerPage = OwnerPage;
    return Copy;
}

// The curves came in with a version of their own here, one earlier than for kinds 1, 2, 12 and 16,
// so the two constants are not interchangeable.
void FMenuSwitchGroupCommand::Serialize(FSerializer& Ar)
{
    SerializeMenuRef(Ar, TargetGroup);
    SerializeMenuRef(Ar, TargetPage);
    if (Ar.Version >= MenuCommandGroupCurvesVersion)
        Curves.Serialize(Ar);
}

FMenuCommand* FMenuSwitchGroupCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    auto* Copy = NewCommand<FMenuSwitchGroupCommand>();
    if (Copy)
    {
        Copy->TargetGroup = TargetGroup;
        Copy->TargetPage = TargetPage;
    }
    return Copy;
}

// The kind number is this command's whole state, so a new object of the same kind is a full copy.
FMenuCommand* FMenuPageStepCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    return new (std::nothrow) FMenuPageStepCommand(Kind);
}

FMenuBranchCommand::~FMenuBranchCommand()
{
    EmptySubCommands();
}

// Stored as the variable, its argument, a count and then key and command pairs. Sub-commands may
// be branches too, so this method can call itself through SerializeMenuCommandEntry.
void FMenuBranchCommand::Serialize(FSerializer& Ar)
{
    // Eight bytes at least per sub-command: its key and its kind.
    constexpr int32_t EntryBytes = 8;
    Ar << VariableId;
    if (Ar.Version >= MenuCommandBranchArgVersion)
        Ar << VariableArg;
    int32_t Count = SubCommands.Num();
    // The smallest entry size goes along with the count. A failure leaves before the depth counter
    // is raised, so nothing has to be undone.
    if (!SerializeMenuCount(Ar, Count, EntryBytes, u"Branch sub-command"))
        return;
    // The depth counts the branches already being read around this one: the outermost sees 0, so
    // exactly MaxMenuCommandNesting levels load and the next is refused. This bounds the
    // recursion.
    if (Ar.IsLoading() && GBranchLoadDepth >= MaxMenuCommandNesting)
    {
        RefuseMenuLoad(Ar, u"branch commands nest deeper than %i levels", MaxMenuCommandNesting);
        return;
    }
    // Must be matched by the decrement at the end. Neither loop returns early, an error only ends
    // the reading loop, so the counter comes back to its old value.
    ++GBranchLoadDepth;
    if (Ar.IsLoading())
    {
        // A load replaces the earlier sub-commands, which the map owns, so they are destroyed
        // first.
        EmptySubCommands();
        for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        {
            int32_t Key = 0;
            Ar << Key;
            FMenuCommand* Sub = nullptr;
            // Sub-commands are made for the branch's own owner. The result is stored even after an
            // error, so a partly read command still belongs to the map.
            SerializeMenuCommandEntry(Ar, Sub, OwnerPage, OwnerItem);
            StoreOwned(SubCommands, Key, Sub);
        }
    }
    else
    {
        for (auto& Pair : SubCommands)
        {
            // The key is written from a local because the archive operator takes a variable it can
            // also read into, and the map's key must not change.
            int32_t Key = Pair.Key;
            Ar << Key;
            SerializeMenuCommandEntry(Ar, Pair.Value, OwnerPage, OwnerItem);
        }
    }
    --GBranchLoadDepth;
}

// Passes the call down the whole tree. Without it a highlight command inside a branch would never
// find its target item.
void FMenuBranchCommand::AfterLoad()
{
    for (auto& Pair : SubCommands)
        if (Pair.Value)
            Pair.Value->AfterLoad();
}

FMenuCommand* FMenuBranchCommand::FindSubCommand(int32_t Key) const
{
    return FindOwned(SubCommands, Key);
}

// Ownership passes to the caller, who must delete the command or store it elsewhere.
FMenuCommand* FMenuBranchCommand::RemoveSubCommand(int32_t Key)
{
    return TakeOwned(SubCommands, Key);
}

void FMenuBranchCommand::EmptySubCommands()
{
    DeleteOwned(SubCommands);
}

// A deep copy: every sub-command is copied for the same new owner, nested branches included, so
// the two trees share no commands. RunTrigger and RunSource are not carried over and start at 19
// and 7.
FMenuCommand* FMenuBranchCommand::MakeCopy(UMenuPage* Page, FMenuDataElement* Item) const
{
    auto* Copy = NewCommand<FMenuBranchCommand>();
    if (!Copy)
        return nullptr;
    Copy->BindOwner(Page, Item);
    Copy->VariableId = VariableId;
    // The argument travels with the copy: a branch without it asks another
    // row of its variable than the one the content names.
    Copy->VariableArg = VariableArg;
    // A key with a null command keeps its place in the copy.
    for (const auto& Pair : SubCommands)
        Copy->SubCommands.SetValue(Pair.Key, Pair.Value ? Pair.Value->CopyForOwner(Page, Item) : nullptr);
    return Copy;
}

void FMenuClosePagesCommand::Serialize(FSerializer& Ar)
{
    if (Ar.Version >= MenuCommandCurvesVersion)
        Curves.Serialize(Ar);
}

// Keeps the kind, which tells the two closing commands apart; the curves stay null.
FMenuCommand* FMenuClosePagesCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    return new (std::nothrow) FMenuClosePagesCommand(Kind);
}

// The target follows the new owner, not the original's target. A copy made for a page gets null.
FMenuCommand* FMenuItemSwitchCommand::MakeCopy(UMenuPage*, FMenuDataElement* Item) const
{
    auto* Copy = new (std::nothrow) FMenuItemSwitchCommand(Kind);
    if (Copy)
        Copy->TargetItem = Item;
    return Copy;
}

void FMenuMessageCommand::Serialize(FSerializer& Ar)
{
    if (Ar.Version >= MenuCommandMessageTextsVersion)
    {
        SerializeMenuRef(Ar, TitleText);
        SerializeMenuRef(Ar, BodyText);
        SerializeMenuRef(Ar, ExtraText);
        Ar << TitleFromName << BodyFromName << ExtraFromName;
    }
    else
    {
        // Older data held the body alone.
        SerializeMenuRef(Ar, BodyText);
        Ar << BodyFromName;
        if (Ar.IsLoading())
        {
            // Reset by hand, so that loading old data into a used command leaves no earlier title
            // or extra text behind.
            TitleText = ExtraText = nullptr;
            TitleFromName = ExtraFromName = 0;
        }
    }
    // Stored last in both layouts, so it is read outside the version test.
    Ar << MessageCode;
}

FMenuCommand* FMenuMessageCommand::MakeCopy(UMenuPage* Page, FMenuDataElement* Item) const
{
    auto* Copy = NewCommand<FMenuMessageCommand>();
    if (Copy)
    {
        Copy->BindOwner(Page, Item);
        Copy->TitleText = TitleText;
        Copy->BodyText = BodyText;
        Copy->ExtraText = ExtraText;
        Copy->TitleFromName = TitleFromName;
        Copy->BodyFromName = BodyFromName;
        Copy->ExtraFromName = ExtraFromName;
        Copy->MessageCode = MessageCode;
    }
    return Copy;
}

void FMenuOwnerNotifyCommand::Serialize(FSerializer& Ar)
{
    Ar << DispatchKind;
    // Older data leaves the two arguments at their defaults, 157 and 0.
    if (Ar.Version >= MenuCommandNotifyArgsVersion)
        Ar << DispatchArg1 << DispatchArg2;
}

FMenuCommand* FMenuOwnerNotifyCommand::MakeCopy(UMenuPage* Page, FMenuDataElement* Item) const
{
    auto* Copy = NewCommand<FMenuOwnerNotifyCommand>();
    if (Copy)
    {
        Copy->BindOwner(Page, Item);
        Copy->DispatchKind = DispatchKind;
        Copy->DispatchArg1 = DispatchArg1;
        Copy->DispatchArg2 = DispatchArg2;
    }
    return Copy;
}

// All three groups are stored whether or not their switches are set, so the data has the same
// layout each time. The switches only mark which groups were filled in.
void FMenuLevelSettingsCommand::Serialize(FSerializer& Ar)
{
    Ar << SetGroup1Switch;
    SerializeColourRGBA(Ar, Group1Colour);
    for (float& Value : Group1Values)
        Ar << Value;
    Ar << SetGroup2Switch << Group2First;
    for (float& Value : Group2Values)
        Ar << Value;
    Ar << SetGroup3Switch;
    for (float& Value : Group3Values)
        Ar << Value;
    Ar << Group3Bytes[0] << Group3Bytes[1];
}

// Filling a group also turns its switch on. The three setters are independent, so one command can
// carry any mix of groups.
void FMenuLevelSettingsCommand::SetGroup1(const FColor& Colour, float A, float B, float C)
{
    SetGroup1Switch = 1;
    Group1Colour = Colour;
    Group1Values[0] = A;
    Group1Values[1] = B;
    Group1Values[2] = C;
}

void FMenuLevelSettingsCommand::SetGroup2(int32_t First, float A, float B, float C)
{
    SetGroup2Switch = 1;
    Group2First = First;
    Group2Values[0] = A;
    Group2Values[1] = B;
    Group2Values[2] = C;
}

void FMenuLevelSettingsCommand::SetGroup3(float A, float B, uint8_t ByteA, uint8_t ByteB)
{
    SetGroup3Switch = 1;
    Group3Values[0] = A;
    Group3Values[1] = B;
    Group3Bytes[0] = ByteA;
    Group3Bytes[1] = ByteB;
}

FMenuCommand* FMenuLevelSettingsCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    auto* Copy = NewCommand<FMenuLevelSettingsCommand>();
    if (Copy)
    {
        Copy->SetGroup1Switch = SetGroup1Switch;
        Copy->Group1Colour = Group1Colour;
        Copy->SetGroup2Switch = SetGroup2Switch;
        Copy->Group2First = Group2First;
        Copy->SetGroup3Switch = SetGroup3Switch;
        // Groups 1 and 2 hold three values each, while group 3 holds two values and two bytes,
        // hence the two loops.
        for (int32_t I = 0; I < 3; ++I)
        {
            Copy->Group1Values[I] = Group1Values[I];
            Copy->Group2Values[I] = Group2Values[I];
        }
        for (int32_t I = 0; I < 2; ++I)
        {
            Copy->Group3Values[I] = Group3Values[I];
            Copy->Group3Bytes[I] = Group3Bytes[I];
        }
    }
    return Copy;
}

void FMenuFocusByCodeCommand::Serialize(FSerializer& Ar)
{
    // The stored order is item, value, source, which differs from the order of the members in the
    // class.
    Ar << FocusItem << FocusValue << FocusSource;
}

FMenuCommand* FMenuFocusByCodeCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    auto* Copy = NewCommand<FMenuFocusByCodeCommand>();
    if (Copy)
    {
        Copy->FocusSource = FocusSource;
        Copy->FocusItem = FocusItem;
        Copy->FocusValue = FocusValue;
    }
    return Copy;
}

void FMenuOpenErrorPageCommand::Serialize(FSerializer& Ar)
{
    Ar << PageKey;
}

FMenuCommand* FMenuOpenErrorPageCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    auto* Copy = NewCommand<FMenuOpenErrorPageCommand>();
    if (Copy)
        Copy->PageKey = PageKey;
    return Copy;
}

// The curves have no version test here, unlike in the other commands that store them; only the
// sound is conditional.
void FMenuNavigateCommand::Serialize(FSerializer& Ar)
{
    Ar << ToLinkedPage << ToOverlay << ToBase;
    SerializeMenuRef(Ar, TargetPage);
    Curves.Serialize(Ar);
    if (Ar.Version >= MenuCommandNavigateSoundVersion)
        SerializeMenuRef(Ar, Sound);
}

FMenuCommand* FMenuNavigateCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    auto* Copy = NewCommand<FMenuNavigateCommand>();
    if (Copy)
    {
        Copy->ToLinkedPage = ToLinkedPage;
        Copy->ToOverlay = ToOverlay;
        Copy->ToBase = ToBase;
        Copy->TargetPage = TargetPage;
        // This is the one kind whose copy takes its curves along.
        Copy->Curves.SetFrom(Curves);
        Copy->Sound = Sound;
    }
    return Copy;
}

// PendingKey is neither stored nor copied, so a loaded or copied command starts with 0.
void FMenuPageKeyCommand::Serialize(FSerializer& Ar)
{
    SerializeMenuRef(Ar, TargetPage);
}

FMenuCommand* FMenuPageKeyCommand::MakeCopy(UMenuPage*, FMenuDataElement*) const
{
    auto* Copy = NewCommand<FMenuPageKeyCommand>();
    if (Copy)
        Copy->TargetPage = TargetPage;
    return Copy;
}
