// Opening the start page and switching page groups: the old group's pages
// leave with their curves (steps 100 to 105), the groups are swapped (106),
// the new group's pages come in (107) and the entry page is reached (108).

#include "menus/manager/MenuManager.h"

#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "menus/content/MenuActors.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/ObjectLoad.h"

namespace
{
// Where menu packages named without a path are looked for when the package
// search paths do not list them.
constexpr const char16_t* MenuPackageFolder = u"../Packages/_Common/Menus/";

} // namespace

// Tries the name as given first and builds a path under MenuPackageFolder only when that load
// fails, so a package found by the first load wins over one in the folder. Both loads are quiet,
// which leaves the return value as the sign of a miss. For example, the name Main is tried as Main
// and then as ../Packages/_Common/Menus/Main.mpd. An empty name is refused before any load.
bool FMenuManager::LoadMenuPackage(const FString& PackageName)
{
    if (PackageName.IsEmpty())
        return false;
    return UObject::LoadPackageByName(nullptr, *PackageName, LOAD_Quiet) ||
           UObject::LoadPackageByName(nullptr, *(FString(MenuPackageFolder) + PackageName + u".mpd"), LOAD_Quiet);
}

// Loads the package named in the path, then looks the page up by the whole path. When that finds
// nothing, the group part is dropped and package.page is tried. Returns null if the package does
// not load or no page is found.
UMenuPage* FMenuManager::LoadMenuPageByPath(const FString& Path)
{
    FString PackageName;
    FString GroupName;
    FString PageName;
    SplitStartPage(Path, PackageName, GroupName, PageName);
    if (!LoadMenuPackage(PackageName))
        return nullptr;
    UObject* Found = UObject::FindObjectByPath(UMenuPage::StaticClass(), ANY_PACKAGE, *Path, false);
    if (!Found)
        Found = UObject::FindObjectByPath(UMenuPage::StaticClass(), ANY_PACKAGE,
                                          *FString::FromFormat(u"%s.%s", *PackageName, *PageName), false);
    return Cast<UMenuPage>(Found);
}

// Takes over the level, resets the screen values and opens the page named by StartPageName. When
// the group or the page is missing nothing is opened and the current group stays as it is, so the
// call can be repeated.
void FMenuManager::OpenStartPage(ULevel* InLevel)
{
    FMenuManagerBase::OpenStartPage(InLevel);
    Level = InLevel;
    // The screen values start clear: the viewport's (unless its flags keep
    // it) and the level's four, back to their defaults.
    UViewport* View = Viewport;
    if (!View && Engine && Engine->Client)
        View = Engine->Client->GetFirstViewport();
    if (!View || !(View->ViewportFlags & 0x2))
        ViewportScreenValue = 0.0f;
    for (int32_t I = 0; I < 4; ++I)
    {
        ScreenValues[I] = 0.0f;
        ScreenColours[I] = 0;
    }
    // An empty name ends the call here, after the level and the screen values are set.
    // OpenPageDirect relies on this.
    if (StartPageName.IsEmpty())
        return;
    FString PackageName;
    FString GroupName;
    FString PageName;
    SplitStartPage(StartPageName, PackageName, GroupName, PageName);
    // The group object carries the package name as a prefix: package Menus and group Main give
    // Menus_Main.
    const FString GroupObject = FString::FromFormat(u"%s_%s", *PackageName, *GroupName);
    // The result is not tested, because the two lookups below decide whether the page can be
    // opened.
    LoadMenuPackage(PackageName);
    auto* Group = Cast<UMenuPageGroup>(
        UObject::FindObjectByPath(UMenuPageGroup::StaticClass(), ANY_PACKAGE, *GroupObject, false));
    auto* Page = Cast<UMenuPage>(UObject::FindObjectByPath(UMenuPage::StaticClass(), ANY_PACKAGE, *PageName, false));
    // The page tick asks again while no group is open: each start page is reported once.
    if (!(ReportedStartPage == StartPageName))
    {
        ReportedStartPage = StartPageName;
        if (Group && Page)
            FLogOutput::WriteFormatted(GLogOutput, u"Menus: start page %s (group %s, %i pages)", *StartPageName,
                                       *GroupObject, Group->Pages.Num());
        else
            FLogOutput::WriteFormatted(GLogOutput, u"Menus: start page %s not found (group %s, page %s)",
                                       *StartPageName, *GroupObject, *PageName);
    }
    if (Group && Page)
        OpenPageGroup(Group, Page, nullptr);
}

// Keeps the present group and page for ReturnFromSpecialPage before the switch replaces them.
// There is room for one pair only, so another call overwrites it.
void FMenuManager::OpenSpecialPage()
{
    SavedGroup = CurrentGroup;
    SavedPage = CurrentPage;
    OpenPageGroup(FindGroupOfPage(SpecialPage, 0), SpecialPage, nullptr);
}

// Switches back to the pair stored by OpenSpecialPage. If either half is null, OpenPageGroup logs
// it and leaves the menus alone.
void FMenuManager::ReturnFromSpecialPage()
{
    OpenPageGroup(SavedGroup, SavedPage, nullptr);
}

void FMenuManager::OpenLauncherPage()
{
    if (LauncherPage)
        OpenPageGroup(FindGroupOfPage(LauncherPage, 0), LauncherPage, nullptr);
}

// Opens a given page without going through a start page name. A page that belongs to no loaded
// group is not opened, although the start page name is cleared and the mouse is switched on by
// then.
void FMenuManager::OpenPageDirect(ULevel* InLevel, UMenuPage* Page)
{
    if (!InLevel || !Page)
        return;
    // Cleared before OpenStartPage runs, so that the call takes over the new level without looking
    // for a start page that would compete with Page.
    StartPageName = FString();
    if (InLevel != Level)
        OpenStartPage(InLevel);
    SetMouseActive(1);
    if (UMenuPageGroup* Group = FindGroupOfPage(Page, 0))
    {
        MenusActive = 1;
        LastOpenedPage = Page;
        OpenPageGroup(Group, Page, nullptr);
    }
}

// Records where the switch is going and runs its first step at once, so Step has usually moved on
// by the time this returns. With no old group, for instance, 106 swaps the groups within this call
// and Step is left at 107.
void FMenuManager::OpenPageGroup(UMenuPageGroup* Group, UMenuPage* Page, const FMenuTransitionCurves* Curves)
{
    // The switch walks the group's pages and reads the entry page's model
    // at once: without both there is nothing to open.
    if (!Group || !Page)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Menus: cannot open page group %s at page %s",
                                   Group ? Group->GetName() : u"(none)", Page ? Page->GetName() : u"(none)");
        return;
    }
    if (!HistoryLocked && !LoadingScreen)
        PageHistory.Empty();
    NextGroup = Group;
    TargetPage = Page;
    StartGroupTransition(Curves, Group);
    // Pages of mode 0 come in together with their group, so their fade is evaluated at time 0
    // before a step puts them on show.
    for (UMenuPage* Each : Group->Pages)
        if (Each && PageMode(Each) == 0)
            EvaluatePageFade(Each, 0, 0.0f);
    // Without a current group there is nothing to send away, so steps 100 to 105 are skipped.
    Step = CurrentGroup ? 100 : 106;
    RunGroupStep();
}

// Sets the display mode before refreshing the items, then adds the page to the shown pages of
// CurrentGroup. During a switch that is the old group up to step 105 and the new one once
// SwapPageGroup has replaced it. Page must not be null.
void FMenuManager::ShowPage(UMenuPage* Page, int32_t DisplayMode)
{
    Page->SetDisplayMode(DisplayMode, this);
    Page->RefreshItems(this);
    if (CurrentGroup)
    {
        CurrentGroup->AddShownPage(Page);
        CurrentGroup->RefreshShownPages(this);
    }
}

// Resolves the focus into local variables, so laying out a page does not disturb FocusedZone and
// FocusedElement.
void FMenuManager::LayoutPageAtOpeningFocus(UMenuPage* Page, int32_t Mode)
{
    int32_t Zone = 0;
    int32_t Item = 0;
    Page->ResolveFocus(this, Zone, Item);
    LayoutPage(Zone, Page, Mode, Item, ScrollOffset, 0);
}

// Goes on after an unfinished page instead of stopping there, so that the pages of mode 0 advance
// together in the same frame. A null group or one without such pages counts as done.
bool FMenuManager::AnimateGroupPages(UMenuPageGroup* Group, float T)
{
    bool Done = true;
    if (Group)
        for (UMenuPage* Page : Group->Pages)
            if (Page && PageMode(Page) == 0 && !AnimatePageItems(Page, T))
                Done = false;
    return Done;
}

// Runs the current step of the switch. A finished step sets the next one and calls this again, so
// several steps can pass in one frame, while a waiting step returns with Step unchanged. The time
// T is taken at entry, measured from StepStartTime.
void FMenuManager::RunGroupStep()
{
    const double Now = MenuSeconds();
    const float T = float(Now - StepStartTime);
    switch (Step)
    {
    case 100:
        if (CurrentPage)
        {
            ShowPage(CurrentPage, 1);
            UnfocusPageForSwitch(CurrentPage);
            // Only a current page with a mode other than 0 leaves by itself in step 101. One of
            // mode 0 leaves with the rest of its group from step 103 on.
            if (PageMode(CurrentPage) != 0)
            {
                StepStartTime = Now;
                SetPageFade(CurrentPage, -1, Now);
                if (CurrentPage->GetFocusSlotCount() > 0 && FocusedZone >= 0)
                    ItemLosesFocus(GetFocusedItem());
                // Mode 0 gives the available items their home places as goals, which
                // AnimatePageItems then moves them to in step 101.
                LayoutPageAtOpeningFocus(CurrentPage, 0);
                Step = 101;
                return;
            }
        }
        Step = 103;
        RunGroupStep();
        return;
    case 101:
    {
        const bool Done = !CurrentPage || AnimatePageItems(CurrentPage, T);
        if (CurrentGroup)
            CurrentGroup->UpdateShownPages(this, 1.0f);
        if (!Done)
            return;
        Step = 102;
        RunGroupStep();
        return;
    }
    case 102:
        if (CurrentGroup)
            CurrentGroup->ShownPages.Empty();
        if (CurrentPage)
        {
            ReleasePageItems(CurrentPage);
            PageFades.RemovePair(CurrentPage);
        }
        // This is reached only after a page has left by itself, since step 100 otherwise goes
        // straight to 103 and the cube gets no move here.
        PlayCube(NextCube(0), 1, CurrentPage, 1.0f);
        Step = 103;
        RunGroupStep();
        return;
    case 103:
        if (CurrentGroup)
        {
            for (UMenuPage* Page : CurrentGroup->Pages)
            {
                if (!Page || PageMode(Page) != 0)
                    continue;
                LayoutPageAtOpeningFocus(Page, 0);
                UnfocusPageForSwitch(Page);
                ShowPage(Page, 1);
                // Writes the same goal fields as the mode 0 layout above. Items placed by the
                // second layout head there, and those it passes over keep the earlier goal.
                LayoutPageAtOpeningFocus(Page, 2);
            }
            StepStartTime = Now;
            for (UMenuPage* Page : CurrentGroup->Pages)
                if (Page)
                    SetPageFade(Page, -1, Now);
        }
        Step = 104;
        return;
    case 104:
    {
        const bool Done = AnimateGroupPages(CurrentGroup, T);
        if (CurrentGroup)
            CurrentGroup->UpdateShownPages(this, 1.0f);
        if (!Done)
            return;
        Step = 105;
        RunGroupStep();
        return;
    }
    case 105:
        if (CurrentGroup)
        {
            CurrentGroup->ShownPages.Empty();
            // Items and fades are released for the group's pages of every mode, unlike the steps
            // before, which animate only those of mode 0.
            for (UMenuPage* Page : CurrentGroup->Pages)
                if (Page)
                {
                    ReleasePageItems(Page);
                    PageFades.RemovePair(Page);
                }
        }
        Step = 106;
        RunGroupStep();
        return;
    case 106:
        SwapPageGroup();
        return;
    case 107:
    {
        const bool Done = AnimateGroupPages(CurrentGroup, T);
        if (CurrentGroup)
            CurrentGroup->UpdateShownPages(this, 1.0f);
        if (!Done)
            return;
        Step = 108;
        RunGroupStep();
        return;
    }
    case 108:
        if (CurrentGroup)
            CurrentGroup->ShownPages.Empty();
        // Cleared before the entry page is opened, because the branch for mode 0 below sets a step
        // of its own.
        Step = 0;
        if (!TargetPage)
            return;
        // A page of mode 0 already came in with the group in step 107, so it only becomes the
        // target. Any other page still has to be opened.
        if (PageMode(TargetPage) != 0)
        {
            OpenPage(TargetPage, nullptr);
            return;
        }
        SetTargetPage(TargetPage);
        HoverSwitch = 1;
        TargetPage->ResolveFocus(this, FocusedZone, FocusedElement);
        Step = 40;
        return;
    default:
        return;
    }
}

// Makes NextGroup current and prepares its pages for step 107. The group is replaced before the
// loop because ShowPage registers pages with CurrentGroup.
void FMenuManager::SwapPageGroup()
{
    PreviousGroup = CurrentGroup;
    CurrentGroup = NextGroup;
    SetCurrentPage(nullptr);
    IncomingPage = nullptr;
    if (CurrentGroup)
        for (UMenuPage* Page : CurrentGroup->Pages)
        {
            if (!Page)
                continue;
            // Pages of other modes do not come in with the group. They are reset here, and only
            // the entry page among them is opened, in step 108.
            if (PageMode(Page) != 0)
            {
                Page->ResetDisplay();
                continue;
            }
            // The items are opened before the layout, since LayoutPage passes over slots that have
            // no items.
            OpenPageItems(Page, 0, 1);
            ShowPage(Page, 1);
            LayoutPageAtOpeningFocus(Page, 1);
        }
    if (MenuCube && TargetPage)
    {
        if (TargetPage->IsOptionBSet())
        {
            PlayCube(1, 0, TargetPage, 1.0f);
            SpawnCubeActor(TargetPage->AnchorPoint, TargetPage->AnchorRotation);
        }
        else
            PlayCube(0, 0, TargetPage, 1.0f);
    }
    // The clock starts after the pages are prepared, so the time spent on that is not taken off
    // the curves of step 107.
    StepStartTime = MenuSeconds();
    ScrollOffset = 0;
    if (TargetPage)
        TargetPage->ResolveFocus(this, FocusedZone, FocusedElement);
    Step = 107;
}

// Searches the loaded groups for one that lies in the page's own package and also lists the page,
// and returns the first match. The page must sit directly in a package: with any other outer
// object, or a null page, the result is null.
UMenuPageGroup* FMenuManager::FindGroupOfPage(UMenuPage* Page, int32_t Reload) const
{
    auto* Package = Page ? Cast<UPackage>(Page->GetOuter()) : nullptr;
    if (!Package)
        return nullptr;
    // Loading comes before the search because the iterator below can find only groups that exist
    // as objects.
    if (Reload)
        UObject::LoadPackageByName(nullptr, Package->GetName(), 2);
    for (FObjectIterator It(UMenuPageGroup::StaticClass()); It; ++It)
    {
        auto* Group = static_cast<UMenuPageGroup*>(*It);
        if (Group->GetOuter() == Package && Group->Pages.ContainsItem(Page))
            return Group;
    }
    return nullptr;
}
