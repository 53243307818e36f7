// The menu step machine: every page switch, focus move, zoom and camera
// flight is a chain of numbered steps, and each frame Tick carries out the
// step that waits. This file holds Tick, the dispatch, and the steps that
// stay within one page group (idle, overlay, resume, neighbour moves, focus
// moves, zooms and the direction requests), with the page and item event
// helpers the other steps share.

#include "menus/manager/MenuManager.h"

#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "menus/glue/MenuVideoPage.h"

namespace
{
// The frames counted before a video confirmation starts to run down.
constexpr int32_t ResolutionSettleFrames = 30;
// The turning speed's step and top.
constexpr float SpeedStep = 0.25f;
} // namespace

// ---------------------------------------------------------------------------
// Events and the cube.

int32_t FMenuManager::PageMode(const UMenuPage* Page)
{
    return Page && Page->Model ? Page->Model->Mode : 0;
}

int32_t FMenuManager::WrapIndex(int32_t Value, int32_t Count)
{
    // The remainder of a negative number is negative in C++, so Count is added before the second
    // remainder: -1 of 5 gives -1, then 4, then 4, while 7 of 5 gives 2. A count of 0 or less
    // gives 0 and avoids a division by zero.
    return Count > 0 ? ((Value % Count) + Count) % Count : 0;
}

// The sound is looked up before the command runs, so a command that changes the page does not
// change which sound is played. SoundFirst only decides on which side of the command it plays.
void FMenuManager::RunPageEvent(UMenuPage* Page, int32_t Event, bool SoundFirst)
{
    if (!Page)
        return;
    FMenuSound* Sound = Page->GetEventSound(Event);
    if (SoundFirst && Sound)
        Sound->Execute(this);
    // The arguments are placed differently for pages and items: a page passes the event and then
    // 7, RunItemEvent passes 19 and then the event.
    if (FMenuCommand* Command = Page->GetEventCommand(Event))
        Command->Execute(this, Event, 7);
    if (!SoundFirst && Sound)
        Sound->Execute(this);
}

void FMenuManager::RunItemEvent(FMenuDataElement* Item, int32_t Event, bool SoundFirst)
{
    if (!Item)
        return;
    FMenuSound* Sound = Item->FindEventSound(Event);
    if (SoundFirst && Sound)
        Sound->Execute(this);
    if (FMenuCommand* Command = Item->FindEventCommand(Event))
        Command->Execute(this, 19, Event);
    if (!SoundFirst && Sound)
        Sound->Execute(this);
}

// The event depends on the state the page is leaving: 2 runs event 8, 3 runs event 1, and other
// states run none. PageState is written afterwards, so the command starts with the old state still
// in place, and the page ends in state 1 whatever the command did.
void FMenuManager::UnfocusPageForSwitch(UMenuPage* Page)
{
    if (!Page)
        return;
    if (Page->PageState == 2)
        RunPageEvent(Page, 8, false);
    else if (Page->PageState == 3)
        RunPageEvent(Page, 1, false);
    Page->PageState = 1;
}

void FMenuManager::ItemLosesFocus(FMenuDataElement* Item)
{
    if (!Item)
        return;
    // The event runs before FocusLost, so its sound and command still meet the item as it was
    // while focused.
    RunItemEvent(Item, 1, true);
    Item->FocusLost();
}

void FMenuManager::PlayCube(int32_t State, int32_t Flag, UMenuPage* Page, float Speed)
{
    if (MenuCube)
        MenuCube->PlayCubeState(State, Flag, Page, Speed);
}

int32_t FMenuManager::NextCube(int32_t Kind) const
{
    return UMenuCube::NextCubeState(Kind, MenuCube);
}

void FMenuManager::PlayCubeForPage(UMenuPage* Page)
{
    if (!MenuCube || !Page)
        return;
    const bool OptionB = Page->IsOptionBSet();
    PlayCube(NextCube(OptionB ? 2 : 0), OptionB ? 0 : 1, Page, 1.0f);
}

// Unlike PlayCubeForPage, this plays at SpeedFactor and also gives the cube a new target, so
// SpeedFactor must be set before the call. WithOffset adds the page's AnchorOffset to the target
// point; StartZoom asks for it only when zooming in.
void FMenuManager::TurnCubeForPage(UMenuPage* Page, bool WithOffset)
{
    if (!MenuCube || !Page)
        return;
    const bool OptionB = Page->IsOptionBSet();
    PlayCube(NextCube(OptionB ? 2 : 0), OptionB ? 0 : 1, Page, SpeedFactor);
    SetCubeTarget(WithOffset ? Page->AnchorPoint + Page->AnchorOffset : Page->AnchorPoint, Page->AnchorRotation);
}

// State 2 or 0 is played directly, without asking NextCube, and with flag 0 in both cases. Steps
// 43, 62 and 65 use it to close a page move or a zoom.
void FMenuManager::SetCubeForPage(UMenuPage* Page)
{
    if (!MenuCube || !Page)
        return;
    PlayCube(Page->IsOptionBSet() ? 2 : 0, 0, Page, 1.0f);
}

// Works only on a current page with option A set; elsewhere the cube stays where it is when the
// focus moves.
void FMenuManager::TurnCubeForItem(FMenuDataElement* Item)
{
    if (!MenuCube || !CurrentPage || !CurrentPage->IsOptionASet() || !Item)
        return;
    PlayCube(NextCube(6), 0, CurrentPage, 1.0f);
    SetCubeTarget(ItemLabelPosition(Item), CurrentPage->AnchorRotation);
}

FVector FMenuManager::ItemLabelPosition(FMenuDataElement* Item) const
{
    if (!Item || !Item->Page)
        return FVector();
    // An item without a slot definition asks for slot -1, and its own location is passed along in
    // either case.
    const int32_t SlotId = Item->SlotDef ? Item->SlotDef->SlotId : -1;
    return Item->Page->GetLabelPosition(SlotId, &Item->Location, 1);
}

// ---------------------------------------------------------------------------
// Tick.

void FMenuManager::Tick(float DeltaSeconds, UViewport* InViewport, ULevel* InLevel)
{
    Viewport = InViewport;
    // The flag is cleared only when ApplyMenuFOV reports success, so a failed attempt is repeated
    // in the next frame.
    if (FOVPending && ApplyMenuFOV(InViewport))
        FOVPending = 0;
    // Event 4 is sent in the frame that takes the timer below zero: with 0.01 left and a frame of
    // 0.016 it ends at -0.006 and fires. The test for a positive timer then keeps it from firing
    // again.
    if (EventTimer > 0.0f)
    {
        EventTimer -= DeltaSeconds;
        if (EventTimer < 0.0f)
        {
            FMenuRequest Record;
            Record.Kind = 4;
            HandleEvent(4, Record);
        }
    }
    // A negative timer means that no confirmation is running. Frames 1 to 30 only raise the
    // counter, and from the 31st on time is taken off. Passing zero reverts the options and leaves
    // the timer negative, which switches this block off; the counter goes back to 0 for the next
    // confirmation.
    if (ResolutionTimer >= 0.0f)
    {
        if (ResolutionFrameCount < ResolutionSettleFrames)
            ++ResolutionFrameCount;
        else
        {
            ResolutionTimer -= DeltaSeconds;
            if (ResolutionTimer < 0.0f)
            {
                RevertVideoOptions();
                ResolutionFrameCount = 0;
            }
        }
    }
    FMenuManagerBase::Tick(DeltaSeconds, InViewport, InLevel);
    // Nothing open yet: the start page opens first.
    if (!CurrentGroup && !OpeningPage && InLevel && Step == 0)
    {
        OpenStartPage(InLevel);
        return;
    }
    Level = InLevel;
    // The buttons come before RunStep because the move steps read them through HeldDirection.
    // Curves and fades also advance before the step, so an effect that a step starts is first
    // played in the next Tick.
    UpdateMenuButtons(InViewport);
    AdvanceTransitionCurves();
    AdvancePageFades();
    RunStep();
    if (InViewport)
    {
        FPlayerView View;
        View.ViewActor = InViewport->Actor;
        GetCameraView(View);
    }
    MouseMove(DeltaSeconds);
}

void FMenuManager::RevertVideoOptions()
{
    ::RevertVideoOptions(*this);
}

// A call runs the case of the current Step once, and a new number written there is normally
// carried out in the next frame. A number with neither a case nor a place in 100 to 108 does
// nothing, so Step stays there until other code changes it.
void FMenuManager::RunStep()
{
    switch (Step)
    {
    case 0:
        if (ActivatePending)
        {
            ActivateFocused();
            ActivatePending = 0;
        }
        // While LoadingScreen is set, an idle frame opens one page of the history, so three pages
        // take at least three frames. The index moves on before OpenPage, so a page is tried once
        // whatever the opening does.
        if (LoadingScreen && ReloadIndex < PageHistory.Num())
        {
            UMenuPage* Page = PageHistory[ReloadIndex];
            ++ReloadIndex;
            OpenPage(Page, nullptr);
        }
        // Activation or a page opening above may have set a step; input is routed only if the
        // machine is still idle, so that it cannot disturb that step.
        if (CurrentPage && Step == 0)
            RouteInput();
        return;
    case 32:
        Step = ResumeStep;
        return;
    case 40:
        UnfocusPageForSwitch(CurrentPage);
        // The speed is reset before the cube is turned, because TurnCubeForPage plays at
        // SpeedFactor and NeighbourMove may have left it raised.
        SpeedFactor = 1.0f;
        MoveStartTime = MenuSeconds();
        if (TargetPage)
        {
            StartCameraFlight(TargetPage->ModelPointA, TargetPage->ModelPointB);
            TurnCubeForPage(TargetPage, false);
        }
        Step = 41;
        return;
    case 41:
        NeighbourMove();
        return;
    case 43:
        if (CurrentGroup)
            CurrentGroup->ShownPages.Empty();
        SetCubeForPage(TargetPage);
        SetCurrentPage(TargetPage);
        if (CurrentPage)
            CurrentPage->SetPageState(2, this);
        // During a reload the pages come from PageHistory itself; pushing them again would
        // lengthen the list that step 0 is walking through.
        if (!HistoryLocked && !LoadingScreen)
            PushHistory(TargetPage);
        Step = 0;
        return;
    case 51:
        SettleFocusMove();
        return;
    case 52:
        RepeatFocusMove();
        return;
    case 53:
        AfterFocusMove();
        if (CurrentPage)
            CurrentPage->UpdateItems(this, 1.0f);
        // AfterFocusMove or UpdateItems may have asked for another step; only an unchanged 53 goes
        // back to idle.
        if (Step == 53)
            Step = 0;
        return;
    case 60:
    case 63:
        StartZoom(Step == 60);
        return;
    case 61:
    case 64:
        AdvanceCameraFlight();
        return;
    case 62:
        if (CurrentGroup)
            CurrentGroup->ShownPages.Empty();
        UpdateDirectionStepsForPage(CurrentPage);
        SetCubeForPage(CurrentPage);
        // Step becomes 0 before the page state and the focus follow-up are handled, so a step
        // requested by either of them is kept. Step 65 uses the same order.
        Step = 0;
        if (CurrentPage)
            CurrentPage->SetPageState(3, this);
        AfterFocusMove();
        return;
    case 65:
        if (CurrentGroup)
            CurrentGroup->ShownPages.Empty();
        SetCubeForPage(CurrentPage);
        Step = 0;
        if (CurrentPage)
            CurrentPage->SetPageState(2, this);
        return;
    case 70:
        StartForwardLeave();
        return;
    case 71:
        StepForwardLeave();
        return;
    case 72:
        DecideForwardSwitch();
        return;
    case 73:
        StartForwardEnter();
        return;
    case 74:
        StepForwardEnter();
        return;
    case 75:
        FinishForwardSwitch();
        return;
    case 80:
        StartBackLeave();
        return;
    case 81:
        StepBackLeave();
        return;
    case 82:
        DecideBackSwitch();
        return;
    case 83:
        StartBackEnter();
        return;
    case 84:
        StepBackEnter();
        return;
    case 85:
        FinishBackSwitch();
        return;
    // 109 and 115 go forward, 112 and 118 back; the first pair moves between items, the second
    // between focus slots. RepeatFocusMove reads the same four numbers from DirectionStep.
    case 109:
    case 112:
        StepItemRequest(Step == 109 ? 1 : -1);
        return;
    case 115:
    case 118:
        StepSlotRequest(Step == 115 ? 1 : -1);
        return;
    case 121:
        UpdateDirectionStepsForPage(CurrentPage);
        LayoutFocusSlots();
        return;
    default:
        if (Step >= 100 && Step <= 108)
            RunGroupStep();
        return;
    }
}

// ---------------------------------------------------------------------------
// The steps of one group.

int32_t FMenuManager::HeldDirection() const
{
    if (ButtonPressed[MenuButton::Left])
        return 1;
    if (ButtonPressed[MenuButton::Up])
        return 2;
    if (ButtonPressed[MenuButton::Right])
        return 0;
    if (ButtonPressed[MenuButton::Down])
        return 3;
    return -1;
}

// While a direction is held with HoverSwitch set, the search goes on from TargetPage and not from
// CurrentPage, so the flight is redirected to the next neighbour without first arriving. Each page
// found this way adds 0.25 to the speed: 1.0, then 1.25, then 1.5.
void FMenuManager::NeighbourMove()
{
    if (HoverSwitch && HeldDirection() >= 0)
    {
        // 42 stands only while the neighbour is looked up and its flight started; RunStep has no
        // case for it, so Step must be back at 41 before returning.
        Step = 42;
        UMenuPage* Found = nullptr;
        if (TargetPage && FindNeighbourPage(TargetPage, Found) && Found)
        {
            SetTargetPage(Found);
            SpeedFactor += SpeedStep;
            MoveStartTime = MenuSeconds();
            StartCameraFlight(Found->ModelPointA, Found->ModelPointB);
            TurnCubeForPage(Found, false);
        }
        Step = 41;
        return;
    }
    AdvanceCameraFlight();
}

void FMenuManager::SettleFocusMove()
{
    const int32_t Direction = HeldDirection();
    if (Direction >= 0)
    {
        const int32_t Code = DirectionSteps[Direction];
        const bool SlotCode = Code == 115 || Code == 118;
        // A slot code needs at least two focus slots. With fewer, the held direction is ignored
        // and the running move is advanced below.
        if (!SlotCode || (CurrentPage && CurrentPage->GetFocusSlotCount() > 1))
        {
            DirectionStep = Code;
            Step = 52;
            // The repeat is called directly, so the next move starts in this frame and not one
            // later.
            RepeatFocusMove();
            return;
        }
    }
    AdvanceFocusMove();
    if (MenuCube && CurrentPage && CurrentPage->IsOptionASet())
    {
        const UCurve* Curve = CurrentPage->Model ? CurrentPage->Model->FocusCurve : nullptr;
        // The focus curve gives percent, so 50 becomes 0.5. Its time counts from MoveStartTime,
        // which is why a new focus move has to set that first; without a curve the cube is at its
        // target at once.
        FollowCube(Curve ? MenuCurveValue(Curve, float(MenuSeconds() - MoveStartTime)) * 0.01f : 1.0f);
    }
}

// The move is prepared in HoverElement and HoverZone, starting from the focused values, and handed
// over by CommitFocusMove. The cube is turned before that, while GetHoverItem still names the
// destination.
void FMenuManager::RepeatFocusMove()
{
    HoverElement = FocusedElement;
    HoverZone = FocusedZone;
    if (DirectionStep == 109 || DirectionStep == 112)
    {
        const int32_t By = DirectionStep == 109 ? 1 : -1;
        HoverElement = StepItem(By, 1);
        TurnCubeForItem(GetHoverItem());
        RequestedTurnDirection = By;
    }
    else
    {
        if (!CurrentPage || CurrentPage->GetFocusSlotCount() == 0)
        {
            Step = 0;
            return;
        }
        HoverZone = StepFocusSlot(CurrentPage, DirectionStep == 115 ? 1 : -1);
        if (HoverZone < 0)
        {
            Step = 0;
            return;
        }
        const FMenuItemList* List = CurrentPage->SlotItems.FindValue(CurrentPage->GetFocusSlotId(HoverZone));
        // The new slot may hold fewer items than the old one: index 4 in a list of three is
        // brought down to 2. A slot without a list brings the index down to 0.
        const int32_t Last = List ? List->Num() - 1 : 0;
        if (HoverElement > Last)
            HoverElement = Last;
        TurnCubeForItem(GetHoverItem());
    }
    CommitFocusMove();
    LayoutFocusSlots();
    MoveStartTime = MenuSeconds();
    Step = 51;
    AfterFocusMove();
}

// Zooming in flies to points C and D in display mode 3 and goes on with step 61; zooming out flies
// to A and B in mode 2 and goes on with step 64. The mode is set before the group adds the page
// and refreshes its shown pages.
void FMenuManager::StartZoom(bool In)
{
    if (!CurrentPage)
    {
        Step = 0;
        return;
    }
    CurrentPage->SetDisplayMode(In ? 3 : 2, this);
    if (CurrentGroup)
    {
        CurrentGroup->AddShownPage(CurrentPage);
        CurrentGroup->RefreshShownPages(this);
    }
    SpeedFactor = 1.0f;
    StepStartTime = MenuSeconds();
    if (In)
        StartCameraFlight(CurrentPage->ModelPointC, CurrentPage->ModelPointD);
    else
        StartCameraFlight(CurrentPage->ModelPointA, CurrentPage->ModelPointB);
    TurnCubeForPage(CurrentPage, In);
    Step = In ? 61 : 64;
}

// The focused item is fetched before and after the index moves, and the two items are compared,
// not the indices. If the step leads back to the same item, no focus event runs and the machine
// goes idle.
void FMenuManager::StepItemRequest(int32_t By)
{
    FMenuDataElement* Before = GetFocusedItem();
    if (CurrentPage && CurrentPage->GetFocusSlotCount() > 0)
        FocusedElement = StepItem(By, 0);
    FMenuDataElement* After = GetFocusedItem();
    if (!Before || !After || Before == After)
    {
        Step = 0;
        return;
    }
    ItemLosesFocus(Before);
    TurnCubeForItem(After);
    TurnDirection = By;
    StartFocusMove();
}

void FMenuManager::StepSlotRequest(int32_t By)
{
    FMenuDataElement* Before = GetFocusedItem();
    if (!CurrentPage || StepFocusSlot(CurrentPage, By) < 0)
    {
        Step = 0;
        return;
    }
    FMenuItemList* List = CurrentPage->SlotItems.FindValue(CurrentPage->GetFocusSlotId(FocusedZone));
    if (!List || List->Num() == 0)
    {
        Step = 0;
        return;
    }
    if (CurrentPage->Model && CurrentPage->Model->ScrollFocusMode)
    {
        // In a slot of layout kind 3 with more than two items, focus lands relative to the scroll
        // position: offset 4 gives item 5. Otherwise a forward step enters at the first item and a
        // backward step at the last, which is index 5 of six.
        const FMenuSlotDef* Def = (*List)[0] ? (*List)[0]->SlotDef : nullptr;
        if (Def && Def->LayoutKind == 3 && List->Num() > 2)
            FocusedElement = ScrollOffset + 1;
        else
            FocusedElement = By > 0 ? 0 : List->Num() - 1;
    }
    else
        FMenuDataElement::NormalizeListFocus(*List, this, -1);
    FMenuDataElement* After = GetFocusedItem();
    if (!Before || !After || Before == After)
    {
        Step = 0;
        return;
    }
    // The old item's event runs before StartFocusMove, so its sound and command come ahead of the
    // new layout and the follow-up of the move.
    ItemLosesFocus(Before);
    TurnCubeForItem(After);
    TurnDirection = 1;
    StartFocusMove();
}

void FMenuManager::StartFocusMove()
{
    LayoutFocusSlots();
    // This is the zero point of the curve time that SettleFocusMove measures from step 51 on.
    MoveStartTime = MenuSeconds();
    Step = 51;
    AfterFocusMove();
}
