#pragma once
// Menu commands: the actions menu content attaches to events. A page keeps
// one per page event, an item one per item event, a branch command one per
// value of a menu variable. A command is stored as its kind number (written
// by its container) followed by its own data, and when run it mostly asks
// the menu manager to move between pages and groups or hands a request to
// the front-end glue.
//
// Kinds 3 to 8, 11, 14, 20 and 21 act on the object that owns them: their
// OwnerPage or OwnerItem (one of them set; an item wins). Execute's two
// numbers are (event id, 7) for a page event and (19, event id) for an item
// event; they travel on in the requests as the sender's input value.
//
// A kind number outside 1 to 26, and kind 13, is a base command: it reads no
// data and does nothing.

#include "core/HashMap.h"
#include "core/Serializer.h"
#include "core/math/Color.h"

#include <cstdint>

class FMenuDataElement;
class FMenuManager;
class UCurve;
class UMenuPage;
class UMenuPageGroup;
class UObject;

// Kind numbers with a class of their own.
inline constexpr int32_t MenuCommandKindCount = 27; // 0 to 26

// Archive versions that changed the commands' data.
inline constexpr int32_t MenuCommandOwnerTargetVersion = 216;
inline constexpr int32_t MenuCommandBranchArgVersion = 224;
inline constexpr int32_t MenuCommandRefreshValueVersion = 229;
inline constexpr int32_t MenuCommandMessageTextsVersion = 248;
inline constexpr int32_t MenuCommandNotifyArgsVersion = 257;
inline constexpr int32_t MenuCommandGroupCurvesVersion = 260;
inline constexpr int32_t MenuCommandCurvesVersion = 261;
inline constexpr int32_t MenuCommandNavigateSoundVersion = 270;

// The 14 curves of a transition (the manager's curve set, entry 0 first).
struct FMenuTransitionCurves
{
    static constexpr int32_t Count = 14;
    UCurve* Curves[Count] = {};

    void Serialize(FSerializer& Ar);
    void Clear();
    void SetFrom(const FMenuTransitionCurves& Other);
    bool IsEmpty() const;
};

class FMenuCommand
{
public:
    explicit FMenuCommand(int32_t InKind) : Kind(InKind) {}
    virtual ~FMenuCommand() = default;
    FMenuCommand(const FMenuCommand&) = delete;
    FMenuCommand& operator=(const FMenuCommand&) = delete;

    virtual void Serialize(FSerializer&) {}
    virtual void Execute(FMenuManager*, int32_t /*Trigger*/, int32_t /*Source*/) {}
    virtual void AfterLoad() {}
    // The command as one bound to an owner; null for the kinds without one.
    virtual class FMenuOwnedCommand* AsOwned() { return nullptr; }
    // The command as a branch command (kind 11); null for the others.
    virtual class FMenuBranchCommand* AsBranch() { return nullptr; }

    // A new command of the same kind for a new owner (an item when given,
    // else the page), keeping what that kind's copy keeps; null for the base
    // command (kinds 0, 13 and above 26) and when the allocation fails.
    FMenuCommand* CopyForOwner(UMenuPage* OwnerPage, FMenuDataElement* OwnerItem) const;

    int32_t Kind = 0;

protected:
    virtual FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const { return nullptr; }
};

// A command that acts on the page or the item that owns it.
class FMenuOwnedCommand : public FMenuCommand
{
public:
    using FMenuCommand::FMenuCommand;
    FMenuOwnedCommand* AsOwned() override { return this; }
    // The item when one is given, else the page.
    void BindOwner(UMenuPage* Page, FMenuDataElement* Item);

    UMenuPage* OwnerPage = nullptr;
    FMenuDataElement* OwnerItem = nullptr;
};

// 1: opens a page (a sibling switch inside the group's scene).
class FMenuOpenPageCommand final : public FMenuCommand
{
public:
    FMenuOpenPageCommand() : FMenuCommand(1) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    UMenuPage* TargetPage = nullptr;
    FMenuTransitionCurves Curves;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 2: back to the page this one was opened from.
class FMenuGoBackCommand final : public FMenuCommand
{
public:
    FMenuGoBackCommand() : FMenuCommand(2) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    FMenuTransitionCurves Curves;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 3 and 14: refresh the owner page's availability or rebuild the owner
// item. Kind 14 runs on menu-event broadcasts that match its keys.
class FMenuRefreshCommand final : public FMenuOwnedCommand
{
public:
    explicit FMenuRefreshCommand(int32_t InKind = 3) : FMenuOwnedCommand(InKind) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    // Kind 14: code 0 or Code, and arg -1 or Value.
    bool MatchesKeys(int32_t InCode, int32_t Arg) const;
    int32_t Code = 157;
    int32_t Value = 0;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};
using FMenuRefreshOwnerCommand = FMenuRefreshCommand;

// 4: runs a menu action (CommandCode) with a request for its owner.
class FMenuOwnerInputCommand final : public FMenuOwnedCommand
{
public:
    FMenuOwnerInputCommand() : FMenuOwnedCommand(4) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    int32_t CommandCode = 96;   // the action; 96 and above do nothing
    int32_t CommandArg = 157;   // the request's kind
    int32_t CommandTarget = 0;  // the request's first parameter; -1: the owner itself

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 5 and 6: markers that do nothing.
class FMenuNoOpCommand final : public FMenuOwnedCommand
{
public:
    explicit FMenuNoOpCommand(int32_t InKind) : FMenuOwnedCommand(InKind) {}

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 7: highlights an item of the owner page (an object item, kind 4) in the
// manager; 8 clears the highlight.
class FMenuHighlightItemCommand final : public FMenuOwnedCommand
{
public:
    FMenuHighlightItemCommand() : FMenuOwnedCommand(7) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    // The target becomes the owner page's item at (SlotId, ItemIndex) when
    // its kind is 4.
    void AfterLoad() override;
    FMenuDataElement* TargetItem = nullptr;
    int32_t SlotId = -1;
    int32_t ItemIndex = -1;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

class FMenuClearHighlightCommand final : public FMenuOwnedCommand
{
public:
    FMenuClearHighlightCommand() : FMenuOwnedCommand(8) {}
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 9: switches to another page group at its entry page.
class FMenuSwitchGroupCommand final : public FMenuCommand
{
public:
    FMenuSwitchGroupCommand() : FMenuCommand(9) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    UMenuPageGroup* TargetGroup = nullptr;
    UMenuPage* TargetPage = nullptr;
    FMenuTransitionCurves Curves;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 10, 15 and 17: leave the current page, enter it, return from the special page.
class FMenuPageStepCommand final : public FMenuCommand
{
public:
    explicit FMenuPageStepCommand(int32_t InKind) : FMenuCommand(InKind) {}
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};
using FMenuLeavePageCommand = FMenuPageStepCommand;
using FMenuEnterPageCommand = FMenuPageStepCommand;
using FMenuReturnFromSpecialCommand = FMenuPageStepCommand;

// 11: runs the sub-command stored under the present value of a menu variable.
class FMenuBranchCommand final : public FMenuOwnedCommand
{
public:
    FMenuBranchCommand() : FMenuOwnedCommand(11) {}
    ~FMenuBranchCommand() override;
    FMenuBranchCommand* AsBranch() override { return this; }
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    void AfterLoad() override;

    FMenuCommand* FindSubCommand(int32_t Key) const;
    // Takes the sub-command out of the map (not destroyed).
    FMenuCommand* RemoveSubCommand(int32_t Key);
    // Destroys every sub-command and empties the map.
    void EmptySubCommands();

    int32_t VariableId = 157; // one past the last menu variable
    int32_t VariableArg = 0;
    int32_t RunTrigger = 19;
    int32_t RunSource = 7;
    TMapBase<int32_t, FMenuCommand*> SubCommands; // owned

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 12 and 16: close to the base page or to the overlay page.
class FMenuClosePagesCommand final : public FMenuCommand
{
public:
    explicit FMenuClosePagesCommand(int32_t InKind) : FMenuCommand(InKind) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    FMenuTransitionCurves Curves;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};
using FMenuCloseToBaseCommand = FMenuClosePagesCommand;
using FMenuCloseToOverlayCommand = FMenuClosePagesCommand;

// 18 and 19: activate or deactivate a target item (set only by a copy made
// for an item; commands loaded with a page have none).
class FMenuItemSwitchCommand final : public FMenuCommand
{
public:
    explicit FMenuItemSwitchCommand(int32_t InKind) : FMenuCommand(InKind) {}
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    FMenuDataElement* TargetItem = nullptr;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};
using FMenuActivateItemCommand = FMenuItemSwitchCommand;
using FMenuDeactivateItemCommand = FMenuItemSwitchCommand;

// 20: shows a message of up to three texts through the front-end glue.
class FMenuMessageCommand final : public FMenuOwnedCommand
{
public:
    FMenuMessageCommand() : FMenuOwnedCommand(20) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    UObject* TitleText = nullptr;
    UObject* BodyText = nullptr;
    UObject* ExtraText = nullptr;
    // Set: the text is the owner's name instead.
    int32_t TitleFromName = 0;
    int32_t BodyFromName = 0;
    int32_t ExtraFromName = 0;
    int32_t MessageCode = 0;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 21: hands a request for its owner to the glue's pending-command step.
class FMenuOwnerNotifyCommand final : public FMenuOwnedCommand
{
public:
    FMenuOwnerNotifyCommand() : FMenuOwnedCommand(21) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    int32_t DispatchKind = 0;   // the mode of StoreCommandAndContinue
    int32_t DispatchArg1 = 157; // the request's kind
    int32_t DispatchArg2 = 0;   // the request's first parameter

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 22: writes display settings of the menu level's info, group by group.
class FMenuLevelSettingsCommand final : public FMenuCommand
{
public:
    FMenuLevelSettingsCommand() : FMenuCommand(22) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    void SetGroup1(const FColor& Colour, float A, float B, float C);
    void SetGroup2(int32_t First, float A, float B, float C);
    void SetGroup3(float A, float B, uint8_t ByteA, uint8_t ByteB);

    int32_t SetGroup1Switch = 0;
    FColor Group1Colour{0, 0, 0, 255};
    float Group1Values[3] = {};
    int32_t SetGroup2Switch = 0;
    int32_t Group2First = 0;
    float Group2Values[3] = {};
    int32_t SetGroup3Switch = 0;
    float Group3Values[2] = {};
    uint8_t Group3Bytes[2] = {};

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 23: moves the manager's focus to an item picked by a code.
class FMenuFocusByCodeCommand final : public FMenuCommand
{
public:
    FMenuFocusByCodeCommand() : FMenuCommand(23) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    int32_t FocusSource = 0;
    int32_t FocusItem = 96; // 96: the page's default item
    int32_t FocusValue = -1;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 24: opens the error page the manager's error table holds for a code.
class FMenuOpenErrorPageCommand final : public FMenuCommand
{
public:
    FMenuOpenErrorPageCommand() : FMenuCommand(24) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    int32_t PageKey = 0;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 25: clears the modal page, plays a sound and navigates.
class FMenuNavigateCommand final : public FMenuCommand
{
public:
    FMenuNavigateCommand() : FMenuCommand(25) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    int32_t ToLinkedPage = 0;
    int32_t ToOverlay = 0;
    int32_t ToBase = 1;
    UMenuPage* TargetPage = nullptr;
    FMenuTransitionCurves Curves;
    UObject* Sound = nullptr;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// 26: runs the target page's event-0 command with a key the manager set.
class FMenuPageKeyCommand final : public FMenuCommand
{
public:
    FMenuPageKeyCommand() : FMenuCommand(26) {}
    void Serialize(FSerializer& Ar) override;
    void Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source) override;
    UMenuPage* TargetPage = nullptr;
    int32_t PendingKey = 0;

protected:
    FMenuCommand* MakeCopy(UMenuPage*, FMenuDataElement*) const override;
};

// A new command of a kind with its defaults, bound to the owner for the
// kinds that have one (kinds 18 and 19 take the item as their target); null
// for kind 0; a base command carrying the number for a kind without a class.
FMenuCommand* CreateMenuCommand(int32_t Kind, UMenuPage* OwnerPage, FMenuDataElement* OwnerItem);

// Reads or writes one command entry of a container: the kind (0 for none)
// and the command's data. On load the command is made for the owner; Depth
// is the branch nesting of the container (0 for a page or an item). A load
// refused by the data leaves Command null. Answers false after an error.
bool SerializeMenuCommandEntry(FSerializer& Ar, FMenuCommand*& Command, UMenuPage* OwnerPage,
                               FMenuDataElement* OwnerItem);
