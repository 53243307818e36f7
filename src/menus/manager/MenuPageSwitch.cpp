// Page switches within the open group: the forward switch (steps 70 to 75)
// opens a page, the back switch returns to a page that is already open (its
// leaving half, 80 to 82, is in MenuPageItems.cpp; its entering half, 83 to
// 85, here). A switch lets the old page's items leave, flies the camera and
// turns the cube, lets the new page's items come in, then makes the new page
// current.

#include "menus/manager/MenuManager.h"

#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"

// ---------------------------------------------------------------------------
// Starting switches.

void FMenuManager::OpenPage(UMenuPage* Page, const FMenuTransitionCurves* Curves)
{
    if (!Page)
        return;
    // OpeningPage must be set before the leave starts: StartForwardLeave reads it, and can run on
    // to DecideForwardSwitch within the same call.
    OpeningPage = Page;
    StartPageTransition(Curves, Page);
    if (!CurrentPage)
    {
        // With no page to leave, the switch goes directly to the entering step. StartForwardEnter
        // isn't called here; Step just marks where to go on.
        Step = 73;
        return;
    }
    const int32_t A = PageMode(CurrentPage);
    const int32_t B = PageMode(Page);
    PlayCubeForPage(Page);
    // A mode 2 page opens over a page of another mode without that page leaving, so the lower page
    // keeps its items. Just another mode 2 page has to leave first.
    if (B == 2)
    {
        if (A == 2)
        {
            Step = 70;
            StartForwardLeave();
        }
        else
            Step = 73;
        return;
    }
    // From mode 2 to mode 0 an overlay may still be visible below the page that leaves. It is
    // noted as IncomingPage, and ChainPending makes the finishing step start another leg.
    if (B == 0 && A == 2)
    {
        UMenuPage* Base = nullptr;
        UMenuPage* Overlay = nullptr;
        FindVisiblePages(Base, Overlay);
        if (Overlay)
        {
            IncomingPage = Overlay;
            ChainOpenPage = Page;
            ChainPending = 1;
        }
        Step = 70;
        StartForwardLeave();
        return;
    }
    // A mode 0 page stays in place under a mode 1 page or another mode 0 page, so the leaving
    // steps are skipped. What remains after this test is a mode 1 page leaving, or a mode 2 page
    // making way for mode 1.
    if (A == 0)
    {
        Step = 73;
        return;
    }
    Step = 70;
    StartForwardLeave();
}

void FMenuManager::SwitchToSiblingPage(UMenuPage* Page)
{
    if (!Page)
        return;
    SetTargetPage(Page);
    HoverSwitch = 1;
    // Here the focus is written straight into the manager's own fields, since the switch goes on
    // at step 40 and not through the leaving and entering steps.
    Page->ResolveFocus(this, FocusedZone, FocusedElement);
    Step = 40;
}

void FMenuManager::StartBackSwitch(UMenuPage* Target, const FMenuTransitionCurves* Curves)
{
    // The target has to be in place before StartBackLeave, which may reach StartBackEnter, where
    // it is read, in the same call.
    IncomingPage = Target;
    StartPageTransition(Curves, Target);
    Step = 80;
    StartBackLeave();
}

void FMenuManager::GoBack(const FMenuTransitionCurves* Curves)
{
    // The entry is removed even when there turns out to be no page to return to. The target itself
    // comes from LinkedPage, set when the page was opened, and not from the history.
    if (!HistoryLocked && !LoadingScreen && PageHistory.Num() > 0)
        PageHistory.Remove(PageHistory.Num() - 1);
    UMenuPage* Target = CurrentPage ? CurrentPage->LinkedPage : nullptr;
    if (!Target)
    {
        // Back from the first page of the in-game menu is back to the game.
        if (InGame)
            CloseMenus();
        return;
    }
    StartBackSwitch(Target, Curves);
}

void FMenuManager::TrimHistory(int32_t KeepMode)
{
    if (HistoryLocked || LoadingScreen)
        return;
    // The oldest entry stays whatever its mode. Keeping mode 1, a history of modes 0, 1, 2, 2 is
    // cut to 0, 1, while 0, 2 is cut to 0.
    while (PageHistory.Num() > 1 && PageMode(PageHistory.Last()) != KeepMode)
        PageHistory.Remove(PageHistory.Num() - 1);
}

void FMenuManager::CloseToOverlayPage(const FMenuTransitionCurves* Curves)
{
    // The history is trimmed even when no overlay is visible or the overlay is already current,
    // and no switch starts.
    TrimHistory(1);
    UMenuPage* Base = nullptr;
    UMenuPage* Overlay = nullptr;
    FindVisiblePages(Base, Overlay);
    if (Overlay && Overlay != CurrentPage)
        StartBackSwitch(Overlay, Curves);
}

void FMenuManager::CloseToBasePage(const FMenuTransitionCurves* Curves, int32_t Reopen)
{
    TrimHistory(0);
    UMenuPage* Base = nullptr;
    UMenuPage* Overlay = nullptr;
    FindVisiblePages(Base, Overlay);
    if (Base)
    {
        // The base page is already current, so any switch state is reset to it and nothing is
        // animated.
        if (Base == CurrentPage)
        {
            Step = 0;
            OpeningPage = Base;
            TransitionPage = Base;
            return;
        }
        // An overlay lies between the current page and the base, so the way back takes two legs:
        // first to the overlay, then FinishBackSwitch sees ChainPending and starts a second leave
        // towards ChainBackPage.
        if (Overlay && Overlay != CurrentPage)
        {
            ChainBackPage = Base;
            ChainOpenPage = Base;
            ChainPending = 1;
            StartBackSwitch(Overlay, Curves);
            return;
        }
        StartBackSwitch(Base, Curves);
        return;
    }
    // No base page is visible. The page opened last is brought up again if the caller asks for it,
    // directly when it belongs to the open group and otherwise by opening its group.
    if (!Reopen || !LastOpenedPage)
        return;
    if (CurrentGroup && CurrentGroup->Pages.ContainsItem(LastOpenedPage))
        OpenPage(LastOpenedPage, Curves);
    else
        OpenPageGroup(FindGroupOfPage(LastOpenedPage, 0), LastOpenedPage, Curves);
}

// ---------------------------------------------------------------------------
// The forward chain.

void FMenuManager::StartForwardLeave()
{
    UMenuPage* P = CurrentPage;
    if (P)
    {
        // The slot count and zone are tested before the focused item is looked up; an empty list
        // has no item to take the focus from.
        if (P->GetFocusSlotCount() > 0 && FocusedZone != -1)
            if (FMenuItemList* List = FocusedSlotList(); List && List->Num() > 0)
                ItemLosesFocus((*List)[WrapIndex(FocusedElement, List->Num())]);
        ShowPage(P, 1);
        UnfocusPageForSwitch(P);
        P->SetDisplayMode(1, this);
        P->RefreshItems(this);
        P->UpdateItems(this, 1.0f);
        int32_t Zone = 0;
        int32_t Item = 0;
        P->ResolveFocus(this, Zone, Item);
        // The page being opened was itself opened from P, so its stored row and column are the
        // focus P had then. They replace the resolved focus for this layout.
        if (OpeningPage && OpeningPage->LinkedPage == P)
        {
            Zone = OpeningPage->CursorRow;
            Item = OpeningPage->CursorColumn;
        }
        LayoutPage(Zone, P, 2, Item, ScrollOffset, 0);
        if (MenuCube)
        {
            PlayCubeForPage(P);
            SetCubeTarget(P->AnchorPoint + P->AnchorOffset, P->AnchorRotation);
        }
    }
    StepStartTime = MenuSeconds();
    if (P)
        SetPageFade(P, -1, StepStartTime);
    // Set before the call because StepForwardLeave may already move on to step 72 or 73.
    Step = 71;
    StepForwardLeave();
}

void FMenuManager::StepForwardLeave()
{
    const float T = float(MenuSeconds() - StepStartTime);
    bool Done = true;
    if (CurrentPage)
        Done = AnimatePageItems(CurrentPage, T);
    const UCurve* Curve = CurrentPage && CurrentPage->Model ? CurrentPage->Model->FocusCurve : nullptr;
    FollowCube(MenuCurveValue(Curve, T) * 0.01f);
    if (CurrentGroup)
        CurrentGroup->UpdateShownPages(this, 1.0f);
    // Runs again until the items have finished. The cube is moved along but not waited for.
    if (CurrentPage && !Done)
        return;
    Step = 72;
    ResumeStep = 72;
    DecideForwardSwitch();
}

void FMenuManager::DecideForwardSwitch()
{
    if (CurrentGroup)
        CurrentGroup->ShownPages.Empty();
    // Mode 0 pages remain as they are when left, because other pages can come up over them. For
    // other modes the actors and the fade entry go before the new page enters.
    if (CurrentPage && PageMode(CurrentPage) != 0)
    {
        ReleasePageItems(CurrentPage);
        PageFades.RemovePair(CurrentPage);
    }
    PlayCubeForPage(OpeningPage);
    const bool CurrentFlat = CurrentPage && PageMode(CurrentPage) == 2;
    const bool OpeningFlat = OpeningPage && PageMode(OpeningPage) == 2;
    // Coming from StepForwardLeave, ResumeStep is 72 and both outcomes lead to step 73. A value of
    // 82 with differing pages hands over to the back chain's entering half.
    if (CurrentFlat != OpeningFlat)
    {
        if (ResumeStep == 72)
            Step = 73;
        else if (ResumeStep == 82)
        {
            Step = 83;
            StartBackEnter();
        }
        return;
    }
    Step = 73;
}

void FMenuManager::StartForwardEnter()
{
    UMenuPage* P = OpeningPage;
    if (!P)
    {
        Step = 0;
        return;
    }
    const int32_t M = PageMode(P);
    UMenuPage* Base = nullptr;
    UMenuPage* Overlay = nullptr;
    FindVisiblePages(Base, Overlay);
    // An overlay that is neither the page being opened nor the current one has to leave first. It
    // is made current and sent through the leaving steps; when the switch gets back here it equals
    // CurrentPage, so this test fails and the page enters.
    if (M != 2 && Overlay && Overlay != P && Overlay != CurrentPage)
    {
        // The overlay leaves first; the switch starts again from it.
        SetCurrentPage(Overlay);
        Step = 70;
        StartForwardLeave();
        return;
    }
    if (M == 1)
    {
        // A mode 1 page takes its place from the page below it. A mode 2 page doesn't count as
        // that, so the visible base is used instead.
        UMenuPage* Under = CurrentPage && PageMode(CurrentPage) != 2 ? CurrentPage : Base;
        if (Under)
        {
            P->Location = Under->Location;
            P->Rotation = Under->Rotation;
            P->ComputePlacement(1);
        }
    }
    else if (M == 2)
        P->ComputeFlatPlacement(CameraLocation, CameraTarget);
    if (CurrentPage)
    {
        // The old page's focus is stored in the new page before the fields are cleared below.
        // StartBackEnter reads it back when the player returns.
        if (CurrentPage->GetFocusSlotCount() > 0 && FocusedZone != -1)
            if (FMenuItemList* List = FocusedSlotList(); List && List->Num() > 0)
            {
                P->CursorColumn = WrapIndex(FocusedElement, List->Num());
                P->CursorRow = WrapIndex(FocusedZone, CurrentPage->GetFocusSlotCount());
            }
        FocusedElement = 0;
        FocusedZone = 0;
        P->ResolveFocus(this, FocusedZone, FocusedElement);
        StepFocusSlot(P, 0);
        P->LinkedPage = CurrentPage;
    }
    // For mode 2 the flight ends where the camera already is, so the view stays still.
    if (M == 2)
        StartCameraFlight(CameraLocation, CameraTarget);
    else
        StartCameraFlight(P->ModelPointC, P->ModelPointD);
    if (M != 0)
        OpenPageItems(P, 0, 0);
    int32_t Zone = 0;
    int32_t Item = 0;
    P->ResolveFocus(this, Zone, Item);
    // StepFocusSlot works on FocusedZone, so the field is lent to it and then restored. Its result
    // counts just when it isn't negative. The final zone is stored after LayoutPage, and the calls
    // in between still see the old one.
    const int32_t SavedZone = FocusedZone;
    FocusedZone = Zone;
    if (StepFocusSlot(P, 0) >= 0)
        Zone = FocusedZone;
    FocusedZone = SavedZone;
    // The loading screen ends once ReloadIndex has passed the history: with 3 entries, at index 3.
    // A saved focus is used if both its parts are set, and is then cleared so that it applies
    // once.
    if (LoadingScreen && ReloadIndex >= PageHistory.Num())
    {
        if (LoadingFocusZone != -1 && LoadingFocusElement != -1)
        {
            Zone = LoadingFocusZone;
            Item = LoadingFocusElement;
            LoadingFocusZone = LoadingFocusElement = -1;
        }
        RefreshPageGroup();
        LoadingScreen = 0;
    }
    LayoutPage(Zone, P, 1, Item, ScrollOffset, 1);
    FocusedZone = Zone;
    FocusedElement = Item;
    if (MenuCube)
    {
        FVector Target = M != 0 ? P->AnchorPoint + P->AnchorOffset : P->AnchorPoint;
        // With both options set and an item in the first focus slot, the cube aims at that item's
        // label instead of the page's anchor.
        int32_t Kind = P->IsOptionBSet() ? 2 : 0;
        if (Kind == 2 && P->IsOptionASet() && P->GetFocusSlotCount() > 0)
            if (FMenuItemList* List = P->SlotItems.FindValue(P->GetFocusSlotId(0)); List && List->Num() > 0)
            {
                Kind = 6;
                Target = ItemLabelPosition((*List)[0]);
            }
        PlayCube(NextCube(Kind), P->IsOptionBSet() ? 0 : 1, P, 1.0f);
        SetCubeTarget(Target, P->AnchorRotation);
    }
    ShowPage(P, M != 0 ? 3 : 2);
    // The clock starts after the items are opened and laid out, so that work doesn't count as
    // animation time.
    StepStartTime = MenuSeconds();
    SetPageFade(P, 1, StepStartTime);
    Step = 74;
    StepForwardEnter();
}

void FMenuManager::StepForwardEnter()
{
    const float T = float(MenuSeconds() - StepStartTime);
    const bool ItemsDone = !OpeningPage || AnimatePageItems(OpeningPage, T);
    if (CurrentGroup)
        CurrentGroup->UpdateShownPages(this, 1.0f);
    const UMenuModel* Model = OpeningPage ? OpeningPage->Model : nullptr;
    // A curve of the group transition comes first, then the page's own PageCurve. While the
    // loading screen is up, or without a model, the factor stays 1 and the camera doesn't follow a
    // page curve.
    float CameraFactor = 1.0f;
    if (GroupTransitionStart != 0.0 && TransitionCurves.Curves[0])
        CameraFactor = MenuCurveValue(TransitionCurves.Curves[0], T) * 0.01f;
    else if (!LoadingScreen && Model)
        CameraFactor = MenuCurveValue(Model->PageCurve, T) * 0.01f;
    const bool CameraDone = BlendCamera(CameraFactor);
    const float CubeFactor = Model ? MenuCurveValue(Model->FocusCurve, T) * 0.01f : 1.0f;
    FollowCube(CubeFactor);
    // Items, camera and cube must be done in the same call. The model's FocusCurve therefore has
    // to reach 100 (factor 1.0); one that levels off at 90 would keep the switch in this step.
    if (ItemsDone && CameraDone && CubeFactor >= 1.0f)
    {
        Step = 75;
        FinishForwardSwitch();
    }
}

void FMenuManager::SettlePage(UMenuPage* Page, int32_t DisplayMode)
{
    // Shared by both finishing steps. The display mode is set before the refresh, so the items are
    // updated for the new mode.
    Page->SetDisplayMode(DisplayMode, this);
    Page->RefreshItems(this);
    Page->UpdateItems(this, 1.0f);
    AfterFocusMove();
    if (MenuCube)
        PlayCube(Page->IsOptionBSet() ? (Page->IsOptionASet() ? 6 : 2) : 0, 0, Page, 1.0f);
}

void FMenuManager::FinishForwardSwitch()
{
    UMenuPage* P = OpeningPage;
    if (CurrentGroup)
        CurrentGroup->ShownPages.Empty();
    // The link is made before SetCurrentPage replaces CurrentPage, and is skipped when the page is
    // already current, which would link it to itself.
    if (P && P != CurrentPage)
        P->LinkedPage = CurrentPage;
    SetCurrentPage(P);
    Step = 121;
    if (P)
    {
        LastOpenedPage = P;
        // Mode 0 pages settle in state 2 after the group's pages are hidden, others in state 3.
        // The two loading pages get state 3 whatever their mode.
        int32_t State = 3;
        if (PageMode(P) == 0)
        {
            HideGroupPages();
            State = 2;
        }
        if (LoadingScreen && (P == LoadingPages[0] || P == LoadingPages[1]))
            State = 3;
        P->SetPageState(State, this);
        // Just the forward switch adds to the history; FinishBackSwitch doesn't push the page it
        // returns to.
        PushHistory(P);
        if (CurrentPage == P)
            SettlePage(P, State);
    }
    // The flag is cleared first so the next finish doesn't start yet another leg. The page that
    // was just made current is the one that leaves now.
    if (ChainPending)
    {
        ChainPending = 0;
        OpeningPage = ChainOpenPage;
        Step = 70;
        StartForwardLeave();
    }
}

// ---------------------------------------------------------------------------
// The entering half of the back chain.

void FMenuManager::StartBackEnter()
{
    UMenuPage* Q = IncomingPage;
    if (!Q)
    {
        Step = 84;
        StepBackEnter();
        return;
    }
    const int32_t M = PageMode(Q);
    // Modes 1 and 2 count as open; a mode 0 page does when its state is 3. This picks the camera
    // points, the cube's target and the state passed to ShowPage.
    const bool Open = M != 0 || Q->PageState == 3;
    UMenuPage* Base = nullptr;
    UMenuPage* Overlay = nullptr;
    FindVisiblePages(Base, Overlay);
    if (M == 1)
    {
        UMenuPage* Under = CurrentPage && PageMode(CurrentPage) != 2 ? CurrentPage : Base;
        if (Under && Under != Q)
        {
            Q->Location = Under->Location;
            Q->Rotation = Under->Rotation;
            Q->ComputePlacement(1);
        }
    }
    else if (M == 2)
        Q->ComputeFlatPlacement(CameraLocation, CameraTarget);
    if (M == 0)
        StartCameraFlight(Open ? Q->ModelPointC : Q->ModelPointA, Open ? Q->ModelPointD : Q->ModelPointB);
    else if (M == 1)
    {
        StartCameraFlight(Q->ModelPointC, Q->ModelPointD);
        // When a mode 2 page opened over this one, OpenPage skipped the leaving steps and the
        // items were not released, so they need no reopening.
        if (!(CurrentPage && PageMode(CurrentPage) == 2))
            OpenPageItems(Q, 3, 0);
    }
    else
    {
        StartCameraFlight(CameraLocation, CameraTarget);
        OpenPageItems(Q, 3, 0);
    }
    int32_t Zone = 0;
    int32_t Item = 0;
    Q->ResolveFocus(this, Zone, Item);
    // Back to the page this one was opened from: the focus it had then.
    if (CurrentPage && CurrentPage->LinkedPage == Q)
    {
        Zone = CurrentPage->CursorRow;
        Item = CurrentPage->CursorColumn;
    }
    ScrollOffset = 0;
    FocusedElement = Item;
    FocusedZone = Zone;
    StepFocusSlot(Q, 0);
    // StepFocusSlot can leave the zone negative; the layout then falls back to the zone resolved
    // above.
    if (FocusedZone < 0)
        FocusedZone = Zone;
    LayoutPage(FocusedZone, Q, 1, FocusedElement, ScrollOffset, 1);
    if (MenuCube)
    {
        FVector Target = Open ? Q->AnchorPoint + Q->AnchorOffset : Q->AnchorPoint;
        int32_t Kind = Q->IsOptionBSet() ? 2 : 0;
        // Unlike the forward switch, which aims at the first item, this aims at the item that gets
        // the focus back.
        if (Kind == 2 && Q->IsOptionASet())
            if (FMenuDataElement* Resolved = Q->GetItemAt(Q->GetFocusSlotId(FocusedZone), FocusedElement))
            {
                Kind = 6;
                Target = ItemLabelPosition(Resolved);
            }
        PlayCube(NextCube(Kind), Q->IsOptionBSet() ? 0 : 1, Q, 1.0f);
        SetCubeTarget(Target, Q->AnchorRotation);
    }
    ShowPage(Q, Open ? 3 : Q->PageState);
    StepStartTime = MenuSeconds();
    SetPageFade(Q, 1, StepStartTime);
    Step = 84;
    StepBackEnter();
    // StepBackEnter may have finished the switch already. CurrentPage is then the page returned
    // to, and otherwise still the one being left.
    RefreshPageAvailability(CurrentPage);
}

void FMenuManager::StepBackEnter()
{
    const float T = float(MenuSeconds() - StepStartTime);
    const bool ItemsDone = !IncomingPage || AnimatePageItems(IncomingPage, T);
    if (CurrentGroup)
        CurrentGroup->UpdateShownPages(this, 1.0f);
    const UMenuModel* Model = OpeningPage ? OpeningPage->Model : nullptr;
    const bool CameraDone = BlendCamera(Model ? MenuCurveValue(Model->PageCurve, T) * 0.01f : 1.0f);
    const float CubeFactor = Model ? MenuCurveValue(Model->FocusCurve, T) * 0.01f : 1.0f;
    FollowCube(CubeFactor);
    // As in the forward switch, items, camera and cube all have to be done before the page becomes
    // current.
    if (ItemsDone && CameraDone && CubeFactor >= 1.0f)
    {
        Step = 85;
        FinishBackSwitch();
    }
}

void FMenuManager::FinishBackSwitch()
{
    UMenuPage* Q = IncomingPage;
    if (CurrentGroup)
        CurrentGroup->ShownPages.Empty();
    SetCurrentPage(Q);
    Step = 121;
    if (Q)
    {
        const int32_t M = PageMode(Q);
        // Event 0 from state 1 or 2, event 2 from 3 (the page's own rule).
        Q->SetPageState(M == 1 || M == 2 ? 3 : Q->PageState, this);
        // A mode 0 page settles with the state it already had as its display mode; the others
        // settle with 3.
        if (CurrentPage == Q)
            SettlePage(Q, M == 1 || M == 2 ? 3 : Q->PageState);
    }
    // Second leg of CloseToBasePage: the overlay just returned to is now current and leaves in
    // turn, with the base page coming in.
    if (ChainPending)
    {
        ChainPending = 0;
        IncomingPage = ChainBackPage;
        Step = 80;
        StartBackLeave();
    }
}
