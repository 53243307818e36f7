// What each kind of menu command does when it runs.

#include "menus/content/commands/MenuCommand.h"

#include "engine/level/Level.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "menus/manager/MenuManager.h"
#include "menus/manager/MenuRequests.h"

namespace
{
// A missing page or a page without a model counts as mode 0, so callers may pass null.
int32_t ModelModeOf(const UMenuPage* Page)
{
    return Page && Page->Model ? Page->Model->Mode : 0;
}

// The menu variable whose sub-commands a page key command picks from.
constexpr int32_t PageKeyVariable = 32;
} // namespace

void FMenuOpenPageCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (!Manager)
        return;
    // One page with a mode other than 0, the target or the current one, is enough to open the
    // target with this command's curves. Only when both are 0 does the sibling switch run, and it
    // takes no curves.
    if (ModelModeOf(TargetPage) != 0 || ModelModeOf(Manager->CurrentPage) != 0)
        Manager->OpenPage(TargetPage, &Curves);
    else
        Manager->SwitchToSiblingPage(TargetPage);
}

void FMenuGoBackCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (Manager)
        Manager->GoBack(&Curves);
}

void FMenuRefreshCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (!Manager)
        return;
    // The page comes first: with both owners set, the item is not rebuilt.
    if (OwnerPage)
        Manager->RefreshPageAvailability(OwnerPage);
    else if (OwnerItem)
        Manager->RebuildItem(OwnerItem);
}

void FMenuOwnerInputCommand::Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source)
{
    // Both owners are served here, the page first. The page action gets the trigger and the item
    // action gets the source.
    if (OwnerPage)
    {
        // A target of -1 stands for the owner itself and is replaced by the owner's own index,
        // which is made if it has none yet. Any other value is passed on as it is.
        const int32_t Target = CommandTarget == -1 ? OwnerPage->GetOrMakePageIndex() : CommandTarget;
        RunOwnerAction(Manager, OwnerPage, CommandCode, CommandArg, Target, Trigger);
    }
    if (OwnerItem)
    {
        const int32_t Target = CommandTarget == -1 ? OwnerItem->GetOrMakeItemIndex() : CommandTarget;
        RunItemAction(Manager, OwnerItem, CommandCode, CommandArg, Target, Source);
    }
}

void FMenuHighlightItemCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (!Manager || !TargetItem)
        return;
    Manager->ActiveOverlay = TargetItem;
    // The start time is set anew on each run, so highlighting the same item again restarts its
    // timing.
    Manager->OverlayStartTime = MenuSeconds();
}

void FMenuClearHighlightCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (Manager)
        Manager->ActiveOverlay = nullptr;
}

void FMenuSwitchGroupCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (Manager)
        Manager->OpenPageGroup(TargetGroup, TargetPage, &Curves);
}

void FMenuPageStepCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (!Manager)
        return;
    // Kind 17 returns to the group and page the manager has saved, without curves. A kind other
    // than these three does nothing.
    if (Kind == 10)
        Manager->UnfocusCurrentPage();
    else if (Kind == 15)
        Manager->FocusCurrentPage();
    else if (Kind == 17)
        Manager->OpenPageGroup(Manager->SavedGroup, Manager->SavedPage, nullptr);
}

void FMenuBranchCommand::Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source)
{
    // The trigger and source are kept on the command because the query carries only a pointer to
    // it, not the two values. They are stored even when there is no manager.
    RunTrigger = Trigger;
    RunSource = Source;
    if (!Manager)
        return;
    FMenuQuery Query;
    Query.Id = VariableId;
    Query.Arg = VariableArg;
    Query.Found = 0;
    Query.Command = this;
    Manager->GetMenuVariable(VariableId, Query);
}

void FMenuClosePagesCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (!Manager)
        return;
    // The 0 is what sets this close apart from the navigate command's, which passes 1. Every kind
    // other than 12 closes to the overlay page.
    if (Kind == 12)
        Manager->CloseToBasePage(&Curves, 0);
    else
        Manager->CloseToOverlayPage(&Curves);
}

void FMenuItemSwitchCommand::Execute(FMenuManager* Manager, int32_t Trigger, int32_t)
{
    if (!TargetItem)
        return;
    // Every kind other than 18 deactivates the item.
    if (Kind == 18)
        TargetItem->Activate(Manager, Trigger, 0);
    else
        TargetItem->Deactivate(Manager, Trigger, 0);
}

void FMenuMessageCommand::Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source)
{
    // The name below is read from the item whenever there is no page, so one of the two must
    // exist.
    if (!OwnerPage && !OwnerItem)
        return;
    // A flag puts the owner's name (the page's object name, the item's
    // label text) in place of its text.
    const FString Name = OwnerPage ? FString(OwnerPage->GetName()) : OwnerItem->GetLabelSourceText();
    // With TitleFromName 1 and BodyFromName 0, the title is the owner's name and the body is the
    // text of BodyText.
    const auto Text = [&Name](UObject* TextObject, int32_t FromName) {
        return FromName ? Name : MenuTextOf(TextObject);
    };
    const FString Title = Text(TitleText, TitleFromName);
    const FString Body = Text(BodyText, BodyFromName);
    const FString Extra = Text(ExtraText, ExtraFromName);
    // Only one message goes out. With both owners set it is the page's, and the item gets none.
    if (OwnerPage)
        SendOwnerMessage(OwnerPage, Manager, Extra, Trigger, MessageCode, Title, Body);
    else
        SendItemMessage(Manager, Extra, OwnerItem, Source, MessageCode, Title, Body);
}

void FMenuOwnerNotifyCommand::Execute(FMenuManager* Manager, int32_t Trigger, int32_t Source)
{
    if (OwnerPage)
        SendOwnerCommand(OwnerPage, Manager, Trigger, DispatchKind, DispatchArg1, DispatchArg2);
    if (OwnerItem)
        SendItemCommand(Manager, OwnerItem, Source, DispatchKind, DispatchArg1, DispatchArg2);
}

void FMenuLevelSettingsCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    ULevel* Level = Manager ? Manager->GetLevel() : nullptr;
    // With all three group switches off there is nothing to apply, so the level is left alone.
    if (!Level || !(SetGroup1Switch || SetGroup2Switch || SetGroup3Switch))
        return;
    Manager->ApplyLevelSettings(Level, *this);
}

void FMenuFocusByCodeCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (!Manager)
        return;
    // The words lie in pairs and the switch picks the second of a pair: pair 1 reads word 2 with
    // the switch off and word 3 with it on.
    const auto Selection = [Manager](int32_t Pair) {
        return Manager->SelectionWords[Pair * 2 + (Manager->SelectionSwitch ? 1 : 0)];
    };
    switch (FocusSource)
    {
    // Only this case takes the item id and value from the command; the others use a fixed id and a
    // value read from the manager at run time.
    case 0: Manager->FocusItemById(FocusItem, FocusValue); break;
    case 3: Manager->FocusItemById(1, Manager->GetSelectedMapIndex()); break;
    case 6:
        // A value of -1 means there is nothing to focus, so the focus stays where it is. The same
        // holds for cases 64 and 97.
        if (const int32_t Value = Selection(0); Value != -1)
            Manager->FocusItemById(31, Value);
        break;
    case 19:
        // Six modes are spread over two items with three values each: mode 1 focuses item 6 with
        // value 1, and mode 4 focuses item 7 with value 1. Other modes change nothing.
        if (Manager->MenuMode >= 0 && Manager->MenuMode <= 2)
            Manager->FocusItemById(6, Manager->MenuMode);
        else if (Manager->MenuMode >= 3 && Manager->MenuMode <= 5)
            Manager->FocusItemById(7, Manager->MenuMode - 3);
        break;
    case 64:
        if (const int32_t Value = Selection(1); Value != -1)
            Manager->FocusItemById(32, Value);
        break;
    case 97:
        if (const int32_t Value = Manager->GetFocusedBoardRow(); Value != -1)
            Manager->FocusItemById(64, Value);
        break;
    default: break;
    }
}

void FMenuOpenErrorPageCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (Manager)
        Manager->OpenErrorPage(PageKey);
}

void FMenuNavigateCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (!Manager)
        return;
    // The modal page is cleared on every run, even when no destination is set below.
    Manager->ClearModalPage();
    if (Sound && Manager->MenuCube && Manager->MenuCube->Actor)
        Manager->PlayMenuChannelSound(Manager->MenuCube->Actor, 8, Sound);
    // The destinations are tried in a fixed order and the first one set wins: target page, linked
    // page, overlay, base.
    if (TargetPage)
    {
        UMenuPageGroup* Group = Manager->FindGroupOfPage(TargetPage, 0);
        // A page of the current group is opened directly; a page of another group has to be opened
        // together with its group.
        if (Group == Manager->CurrentGroup)
            Manager->OpenPage(TargetPage, &Curves);
        else
            Manager->OpenPageGroup(Group, TargetPage, &Curves);
    }
    else if (ToLinkedPage)
        Manager->GoBack(&Curves);
    else if (ToOverlay)
        Manager->CloseToOverlayPage(&Curves);
    else if (ToBase)
        Manager->CloseToBasePage(&Curves, 1);
}

void FMenuPageKeyCommand::Execute(FMenuManager* Manager, int32_t, int32_t)
{
    if (TargetPage && PendingKey)
    {
        FMenuCommand* Command = TargetPage->GetEventCommand(0);
        FMenuBranchCommand* Branch = Command ? Command->AsBranch() : nullptr;
        // A branch on the page key variable is not run itself: the pending key picks the
        // sub-command directly. A key without a sub-command runs nothing, while another kind of
        // command runs whole, with trigger 11 in place of 12.
        if (Branch && Branch->VariableId == PageKeyVariable)
        {
            if (FMenuCommand* Sub = Branch->FindSubCommand(PendingKey))
                Sub->Execute(Manager, 12, 7);
        }
        else if (Command)
            Command->Execute(Manager, 11, 7);
    }
    // The key is used up by one run, whether or not a command was found for it. It is cleared last
    // because the look-up above still needs it.
    PendingKey = 0;
}
