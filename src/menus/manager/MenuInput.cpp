// Page input routing and page commands: the idle step turns the menu
// buttons of the frame into page commands, item commands, sounds and step
// codes; the glue and the engine drive pages from outside through events,
// keys, texts, the back action, focusing and closing, and the display states
// of the current group's pages.

#include "menus/manager/MenuManager.h"

#include "engine/actor/Actor.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/MenuHandles.h"
#include "object/objects/Class.h"
#include "render_base/materials/Material.h"

namespace
{
// An item without a slot definition and a null item both give false, so the result of
// GetFocusedItem can be passed in unchecked.
bool IsGaugeItem(const FMenuDataElement* Item)
{
    return Item && Item->SlotDef && Item->SlotDef->ItemKind == 2;
}

// The sound slot the menu sounds play in on the cube's actor.
constexpr int32_t MenuSoundSlot = 8;
} // namespace

int32_t FMenuManager::IsValueAvailable(int32_t, int32_t)
{
    // The map list restricts values in demo mode; without it every value
    // is available.
    return 1;
}

// Runs the item's command together with a matching sound. Without an item only the cancel sound is
// played. Fallback decides whether an unavailable item answers with its event 4 or stays silent.
void FMenuManager::AcceptItem(FMenuDataElement* Item, bool Fallback)
{
    if (!Item)
    {
        if (CancelSound)
            CancelSound->Execute(this);
        return;
    }
    const int32_t Allowed = IsValueAvailable(Item->ItemId, Item->ItemIndex);
    // While IsValueAvailable returns 1, the trigger is 0 and Disabled below becomes 0. Trigger 6
    // takes effect only for a refused value.
    const int32_t Trigger = Allowed ? 0 : 6;
    FMenuCommand* Command = Item->FindEventCommand(Trigger);
    FMenuSound* Sound = Item->FindEventSound(Trigger);
    // An item without a command for the trigger gives a sound at most: its flags and
    // ActivatedElement stay untouched.
    if (!Command)
    {
        if (Sound)
            Sound->Execute(this);
        else if (CancelSound)
            CancelSound->Execute(this);
        return;
    }
    // Availability is worked out anew at the moment of accepting, so the decision does not rest on
    // a flag stored earlier.
    Item->Available = Item->IsAvailable(this);
    Item->Disabled = Allowed ? 0 : 1;
    if (Item->Available)
    {
        if (Sound)
            Sound->Execute(this);
        else if (FMenuSound* Stand = Trigger == 6 ? CancelSound : AcceptSound)
            Stand->Execute(this);
        // The sound is started first, and the item is recorded as activated only after its command
        // has run.
        Command->Execute(this, 19, Trigger);
        ActivatedElement = Item;
        return;
    }
    if (!Fallback)
        return;
    if (FMenuCommand* Refused = Item->FindEventCommand(4))
        Refused->Execute(this, 19, 4);
    if (FMenuSound* RefusedSound = Item->FindEventSound(4))
        RefusedSound->Execute(this);
    else if (CancelSound)
        CancelSound->Execute(this);
}

// Tests the buttons in a fixed order and returns after the first one pressed, so one call acts on
// one button at most. A held direction comes after the buttons tested above it, and button 16
// counts only when no direction is held.
void FMenuManager::RouteInput()
{
    UMenuPage* Page = CurrentPage;
    if (!Page)
        return;
    const uint8_t* B = ButtonPressed;
    if (B[15])
    {
        RunPageEvent(Page, 17, true);
        return;
    }
    if (B[MenuButton::Accept])
    {
        // Accept depends on the page state: in state 2 it starts step 60, provided the page is
        // enabled, and in state 3 it accepts the focused item.
        if (Page->PageState == 2)
        {
            if (Page->IsEnabled)
                Step = 60;
        }
        else if (Page->PageState == 3)
            AcceptItem(GetFocusedItem(), true);
        return;
    }
    if (B[MenuButton::Back])
    {
        // On a page of mode 0 in state 3, Back only starts step 63. Neither the page's event 3 nor
        // the closing of the menus is reached.
        if (Page->PageState == 3 && PageMode(Page) == 0)
        {
            Step = 63;
            return;
        }
        RunPageEvent(Page, 3, true);
        // CurrentPage is read again because the event's command may have changed it, and Page
        // would still be the old one.
        if (InGame && CurrentPage && PageMode(CurrentPage) != 2)
            CloseMenus();
        return;
    }
    if (B[3])
    {
        RunPageEvent(Page, 5, true);
        return;
    }
    if (B[4])
    {
        RunPageEvent(Page, 6, true);
        return;
    }
    for (int32_t Button = 11; Button <= 14; ++Button)
        if (B[Button])
        {
            // Buttons 11 to 14 map to page events 13 to 16, so button 12 runs event 14.
            RunPageEvent(Page, Button + 2, true);
            return;
        }
    const int32_t Direction = HeldDirection();
    if (Direction >= 0)
    {
        RouteDirection(Page, Direction);
        return;
    }
    if (B[16] && InGame)
        CloseMenus();
}

// Turns a held direction into a step. In page state 2 the target moves to a neighbouring page. In
// state 3 the step code comes from DirectionSteps and may then be changed at the ends of the list
// when the model uses ScrollFocusMode.
void FMenuManager::RouteDirection(UMenuPage* Page, int32_t Direction)
{
    if (Page->PageState == 2)
    {
        UMenuPage* Found = nullptr;
        if (FindNeighbourPage(Page, Found) && Found)
        {
            SetTargetPage(Found);
            HoverSwitch = 1;
            Step = 40;
        }
        return;
    }
    if (Page->PageState != 3)
        return;
    int32_t SlotId = -1;
    FocusedSlotList(&SlotId);
    // Refills DirectionSteps for the focused slot, so it has to run before the table is read.
    UpdateDirectionSteps(Page, SlotId);
    const int32_t Code = DirectionSteps[Direction];
    if (Code == 0)
        return;
    FMenuDataElement* Focused = GetFocusedItem();
    const int32_t Slots = Page->GetFocusSlotCount();
    if (IsGaugeItem(Focused))
    {
        // The slider steps belong to the gauge item (a later item kind);
        // the item moves still run.
        if (Code == 109 || Code == 112)
            Step = Code;
    }
    else if (!((Code == 115 || Code == 118) && Slots < 2))
        Step = Code;
    // What follows turns an item step that would leave the list into a slot step, which needs a
    // second slot to go to.
    if (!Page->Model || !Page->Model->ScrollFocusMode || Slots < 2 || FocusedZone == -1)
        return;
    const FMenuItemList* List = FocusedSlotList();
    const int32_t K = List ? List->Num() : 0;
    const FMenuSlotPlacement* Placement = Page->FindSlotPlacement(SlotId);
    // With fewer than two items there is no item to step to. On a gauge, 109 and 112 therefore
    // become the slot steps 115 and 118.
    if (K < 2)
    {
        if (IsGaugeItem(Focused))
        {
            if (Step == 109)
                Step = 115;
            else if (Step == 112)
                Step = 118;
        }
        return;
    }
    // In a layout of kind 3 the first and last entries do not take the focus, so the range is 1 to
    // K - 2. With K = 6, step 109 at entry 4 becomes 115, because 5 > 4, and step 112 at entry 1
    // becomes 118, because 0 < 1.
    if (Placement && Placement->Layout.Kind == 3 && K > 2)
    {
        if (Step == 109 && FocusedElement + 1 > K - 2)
            Step = 115;
        else if (Step == 112 && FocusedElement - 1 < 1)
            Step = 118;
        return;
    }
    // Here a slot change asked for directly is dropped, and slots change only by stepping past an
    // end. With K = 5, step 109 at item 4 becomes 115 and step 112 at item 0 becomes 118.
    if (Step == 115 || Step == 118)
        Step = 0;
    else if (Step == 109 && FocusedElement + 1 > K - 1)
        Step = 115;
    else if (Step == 112 && FocusedElement - 1 < 0)
        Step = 118;
}

// Carries out a request from outside by its kind. Kinds 0 and 1 only set steps and overlay data,
// and the others run events on the current page or one of its items. An unknown kind is ignored.
void FMenuManager::HandleEvent(int32_t Kind, FMenuRequest& Request)
{
    switch (Kind)
    {
    case 0:
        // Has to be stored before Step is overwritten with 30 below, or the interrupted step would
        // be lost.
        ResumeStep = Step;
        OverlayText = Request.Text;
        OverlayPicture = Cast<UMaterial>(ResolveMenuHandleAs<UObject>(Request.Argument, EMenuHandleKind::Object));
        Step = 30;
        return;
    case 1:
        Step = 32;
        return;
    case 2:
    case 3:
        if (!CurrentPage)
            return;
        if (FMenuDataElement* Item = CurrentPage->FindItemByOwner(Request.Param2))
        {
            // The index is cleared only if Param2 is the handle of the item itself, not when the
            // item was found through another owner. This happens before the event, so its command
            // sees -1.
            if (ResolveMenuHandleAs<FMenuDataElement>(Request.Param2, EMenuHandleKind::Item) == Item)
                Item->ItemIndex = -1;
            RunItemEvent(Item, Kind == 2 ? 3 : 4, false);
        }
        return;
    case 4:
        if (CurrentPage && Request.Param1 == 0)
            RunPageEvent(CurrentPage, 9, false);
        return;
    case 5:
        // While a modal page holds the lock, the event runs only if that page is the current one.
        if (CurrentPage && !(ModalLock && ModalPage && ModalPage != CurrentPage))
            RunPageEvent(CurrentPage, 10, false);
        return;
    default:
        return;
    }
}

// Returns 1 only when the menus are active and the focused item took the character, so a caller
// can tell whether it was used.
int32_t FMenuManager::HandleChar(int32_t Key, char16_t Character)
{
    if (!IsActive())
        return 0;
    (void)Key;
    FMenuDataElement* Item = GetFocusedItem();
    return Item && Item->HandleChar(Character) ? 1 : 0;
}

void FMenuManager::SetFocusedItemText(const char16_t* Text)
{
    if (FMenuDataElement* Item = GetFocusedItem())
        Item->SetValueText(FString(Text));
}

// Event selects the sound and the command, but the command is executed with 5 and 7 whatever the
// event was.
void FMenuManager::RunPageAction(int32_t Event)
{
    if (!CurrentPage)
        return;
    if (FMenuSound* Sound = CurrentPage->GetEventSound(Event))
        Sound->Execute(this);
    if (FMenuCommand* Command = CurrentPage->GetEventCommand(Event))
        Command->Execute(this, 5, 7);
}

// Runs the current page's event 12. With a page open the result is 1 if a command was executed and
// 0 if there was none to run, in which case no sound is played either.
int32_t FMenuManager::RunBackAction(int32_t A)
{
    if (!CurrentPage)
        return A == 2 ? OpenErrorPage(2) : A - 2;
    FMenuSound* Sound = CurrentPage->GetEventSound(12);
    FMenuCommand* Command = CurrentPage->GetEventCommand(12);
    if (!Command)
        return 0;
    // For this kind of branch, A selects one of the subcommands, and only the chosen one is
    // executed, not the branch itself.
    if (FMenuBranchCommand* Branch = Command->AsBranch(); Branch && Command->Kind == 11 && Branch->VariableId == 32)
    {
        FMenuCommand* Sub = Branch->FindSubCommand(A);
        if (!Sub)
            return 0;
        if (Sound)
            Sound->Execute(this);
        Sub->Execute(this, 12, 7);
        return 1;
    }
    if (Sound)
        Sound->Execute(this);
    if (Command->Kind == 26)
    {
        if (ResolutionTimer >= 0.0f)
        {
            RevertVideoOptions();
            ResolutionFrameCount = 0;
        }
        // The key must be in place before Execute, since the call itself does not carry A.
        if (auto* Key = dynamic_cast<FMenuPageKeyCommand*>(Command))
            Key->PendingKey = A;
        Command->Execute(this, 12, 7);
        return 1;
    }
    Command->Execute(this, 11, 7);
    return 1;
}

void FMenuManager::CloseMenus()
{
    if (!InGame)
        return;
    // A timer of zero or more means that changed video options are still pending, so they are
    // reverted before the pages go.
    if (ResolutionTimer >= 0.0f)
    {
        RevertVideoOptions();
        ResolutionFrameCount = 0;
    }
    ResetPages();
}

void FMenuManager::FocusCurrentPage()
{
    UMenuPage* Page = CurrentPage;
    if (!Page || !Page->IsEnabled || Page->PageState == 3 || PageMode(Page) != 0)
        return;
    Page->SetPageState(3, this);
    // Setting the state may have led to another page. Step 60 is started only if this page is
    // still the current one.
    if (CurrentPage == Page)
        Step = 60;
}

void FMenuManager::UnfocusCurrentPage()
{
    UMenuPage* Page = CurrentPage;
    if (!Page || PageMode(Page) != 0 || Page->PageState != 3)
        return;
    // The event runs while the page is still in state 3. The state is then written directly,
    // without SetPageState.
    RunPageEvent(Page, 1, false);
    Page->PageState = 2;
    Step = 63;
}

// Takes the group's mode 0 pages in state 2 or 3 down to state 1, running event 8 or event 1
// according to the state they leave. Pages already in state 1 are passed over, so repeating the
// call does not repeat their events.
void FMenuManager::HideGroupPages()
{
    if (!CurrentGroup)
        return;
    for (UMenuPage* Page : CurrentGroup->Pages)
    {
        if (!Page || PageMode(Page) != 0 || (Page->PageState != 2 && Page->PageState != 3))
            continue;
        RunPageEvent(Page, Page->PageState == 2 ? 8 : 1, false);
        Page->DisplayMode = 1;
        Page->PageState = 1;
        Page->RefreshItems(this);
    }
}

// Covers the current page, the pages of mode 0 and those in state 3. The other pages of the group
// are left alone.
void FMenuManager::RefreshPageGroup()
{
    if (!CurrentGroup)
        return;
    for (UMenuPage* Page : CurrentGroup->Pages)
        if (Page && (Page == CurrentPage || PageMode(Page) == 0 || Page->PageState == 3))
        {
            Page->RefreshItems(this);
            Page->UpdateItems(this, 1.0f);
        }
}

// Moves the highlight by giving the old target display mode 1 and the new one mode 2. Naming the
// same page again skips the first half, so it does not drop to mode 1 in between. Null only clears
// the target.
void FMenuManager::SetTargetPage(UMenuPage* Page)
{
    if (TargetPage && TargetPage != Page)
    {
        TargetPage->SetDisplayMode(1, this);
        TargetPage->RefreshItems(this);
    }
    TargetPage = Page;
    if (Page)
    {
        Page->SetDisplayMode(2, this);
        Page->RefreshItems(this);
    }
    // The whole group is refreshed after both modes are set, so items on the other pages also see
    // the new target.
    if (CurrentGroup)
        for (UMenuPage* Each : CurrentGroup->Pages)
            if (Each)
                Each->RefreshItems(this);
}

void FMenuManager::StartMenuSound()
{
    if (MenuSound && MenuCube && MenuCube->Actor)
        PlayMenuSound(MenuCube->Actor, MenuSoundSlot, MenuSound);
}

// Uses the slot and actor of StartMenuSound and the same test on MenuSound, so no end sound is
// played where no start sound is set.
void FMenuManager::EndMenuSound()
{
    if (MenuSound && MenuCube && MenuCube->Actor)
        PlayMenuSound(MenuCube->Actor, MenuSoundSlot, MenuSoundEnd);
}
