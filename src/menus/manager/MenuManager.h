#pragma once
// FMenuManager: the one process-wide menu manager (GMenuManager), made with
// the engine on a client and destroyed at shutdown. It derives from the
// front-end glue (FMenuManagerBase) and adds the page system: the current
// page group and page, the page history, the focus inside the page, the
// menu camera and cube, the transition timing and the per-frame draw lists.
//
// The engine calls it every frame: TickFrontEnd and, while it is active, Tick
// in the world update; PrepareView and BuildDrawLists after the HUD;
// GetCameraView and SetLevel in the engine's draw; Draw in the frame's
// rendering task. Draw may run on a task worker while the game thread is in
// the next frame, so DrawLock (a recursive lock) is held by the whole of
// Draw, the whole of ResetPages and the opening of the in-game menu: pages,
// items and their actors are never taken down while they are drawn. Every
// other operation runs on the game thread without locks.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"
#include "core/TextView.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/MenuContentTypes.h"
#include "menus/manager/MenuManagerBase.h"
#include "platform/win32/Sync.h"

#include <cstdint>

class AActor;
class FMenuDataElement;
class FViewSceneNode;
class UCurve;
class ULevel;
class UFont;
class UMaterial;
class UMenuCube;
class UMenuElement;
class UMenuErrors;
class UCanvas;
class FSceneNodeBase;
class UMenuPage;
class UMenuPageGroup;
class UViewport;
struct FMenuLevelSettings;
struct FPlayerView;

// A mouse hit rectangle of a frame (pixels, inclusive) and the item it
// stands for. The item is named by its handle (content/MenuHandles.h): a
// list rebuild may destroy items between the frame that drew the label and
// the frame that picks, and a stale handle resolves to nothing.
struct FMenuHitRect
{
    int32_t Enabled = 1;
    int32_t ItemHandle = 0;
    int32_t MinX = 0;
    int32_t MaxX = 0;
    int32_t MinY = 0;
    int32_t MaxY = 0;
};

// A running page fade.
struct FMenuPageFade
{
    int32_t Direction = 0; // 1 in, -1 out
    double StartTime = 0.0;
};

class FMenuManager : public FMenuManagerBase
{
public:
    // Reads "MenuParams.ini", loads the localisation package "PC_Text.ute",
    // takes the loading-screen text and picture and resets the buttons.
    explicit FMenuManager(UGameEngine* InEngine);
    ~FMenuManager() override;

    // -----------------------------------------------------------------------
    // The engine's calls (the page system fills their bodies as it grows).
    void OpenStartPage(ULevel* InLevel) override;
    void ResetPages() override;
    void SetLevel(int32_t, int32_t, int32_t, int32_t, ULevel* InLevel, int32_t, int32_t) override;
    ULevel* GetLevel() const { return Level; }
    // The page tick: countdowns, the front-end frame, the start page while
    // nothing is open, the transition effects and the waiting step.
    void Tick(float DeltaSeconds, UViewport* InViewport, ULevel* InLevel) override;
    void PrepareView(float DeltaSeconds, UViewport* InViewport) override;
    void BuildDrawLists(UViewport* InViewport) override;
    void Draw(UViewport* InViewport) override;
    void ResetForMap(int32_t EntryMap) override;
    int32_t IsActive() override { return MenusActive; }
    // The menus are active and their current page suspends the game view.
    bool SuspendsGameView() const { return MenusActive && CurrentPage && CurrentPage->SuspendsGameView; }
    void SetScreenMode(int32_t Mode) override;
    int32_t GetScreenMode() override { return ScreenMode; }
    void ApplyVariableQuery(int32_t Id, FMenuQuery& Query) override;
    int32_t ClearModalPage() override;
    UObject* GetErrorText(int32_t Code) override;
    void SetScrollOffset(int32_t Offset) override { ScrollOffset = Offset; }
    int32_t GetScrollOffset() override { return ScrollOffset; }
    void ViewChanged(UViewport* InViewport) override;

    // -----------------------------------------------------------------------
    // Opening page groups and the start page (MenuGroupSwitch.cpp).
    virtual void OpenPageGroup(UMenuPageGroup* Group, UMenuPage* Page, const FMenuTransitionCurves* Curves);
    void OpenSpecialPage();
    void ReturnFromSpecialPage();
    void OpenLauncherPage() override;
    // Opens a page and its group at once (a launcher's page): nothing
    // unless both are given; the level's start page first when the level is
    // not the manager's, the mouse on, then the group of the page.
    void OpenPageDirect(ULevel* InLevel, UMenuPage* Page);
    // The entry points from outside the page system (MenuEntryPoints.cpp):
    // the in-game main page in front of the local player (1 when it
    // opened), the lost-session popup, the error page of a code and the key
    // handling with Escape during play.
    int32_t OpenInGameMenu(UMenuPage* Page, const FVector* Location);
    int32_t ShowPopup(FMenuRequest* Command) override;
    int32_t OpenErrorPage(int32_t Code) override;
    int32_t HandleKeyEvent(UViewport* Viewport, int32_t Key, int32_t Action, float Delta) override;
    // The group whose pages hold the page, among the groups of the page's
    // package (loaded again first with Reload); null when none.
    UMenuPageGroup* FindGroupOfPage(UMenuPage* Page, int32_t Reload) const;
    // Splits a start page path "Package.Group.Page" (see MenuManager.cpp).
    static void SplitStartPage(const FString& Path, FString& Package, FString& Group, FString& Page);
    // Loads a menu package by name: through the package search paths, else
    // from the menu folder; false when neither has it.
    static bool LoadMenuPackage(const FString& PackageName);
    // The page of a path "Package.Group.Page", its package loaded first: the
    // object of the whole path, else the package's page of that name; null
    // when there is none (or the object is no page).
    static UMenuPage* LoadMenuPageByPath(const FString& Path);

    // -----------------------------------------------------------------------
    // The menu camera and the cube (MenuCamera.cpp).
    void StartCameraFlight(const FVector& ToLocation, const FVector& ToTarget);
    void PlaceCamera(const FVector& InLocation, const FVector& InTarget);
    // Blends the camera by T (not clamped); true when T >= 1.
    bool BlendCamera(float T);
    // One frame of a camera flight (steps 41, 61 and 64).
    void AdvanceCameraFlight();
    void GetCameraView(FPlayerView& View) override;
    int32_t ApplyMenuFOV(UViewport* InViewport) override;
    void BuildSceneView(UViewport* InViewport);
    // A world point through the scene view: (x/w, y/w), negated behind the
    // camera; (0, 0) without a scene view.
    void ProjectToScreen(const FVector& Point, float& OutX, float& OutY) const;
    void SetCubeTarget(const FVector& InLocation, const FRotator& InRotation);
    // The menu cube's actor (the menu voices play on it); null without one.
    AActor* MenuCubeActor() const;
    void FollowCube(float Factor);
    // One rotator component blended from A to B by F (16-bit angle units);
    // an A above B passes through 32,767.
    static int32_t BlendAngle(int32_t A, int32_t B, float F);
    static FRotator BlendRotator(const FRotator& A, const FRotator& B, float F);

    // -----------------------------------------------------------------------
    // The step machine (MenuSteps.cpp).
    void RunStep();
    // The current page loses focus (page event 8 from 2, 1 from 3; state 1).
    void UnfocusPageForSwitch(UMenuPage* Page);
    // An item loses focus (event 1: sound, then command; FocusLost).
    void ItemLosesFocus(FMenuDataElement* Item);
    // The cube's moves of the steps.
    void TurnCubeForPage(UMenuPage* Page, bool WithOffset);
    void SetCubeForPage(UMenuPage* Page);
    void TurnCubeForItem(FMenuDataElement* Item);
    // A state of the cube (when there is one).
    void PlayCube(int32_t State, int32_t Flag, UMenuPage* Page, float Speed);
    int32_t NextCube(int32_t Kind) const;
    // The transition the cube plays for a page: kind 2 or 0, flag when not B.
    void PlayCubeForPage(UMenuPage* Page);
    // A page event: command (manager, code, 7) then sound, or the sound first.
    void RunPageEvent(UMenuPage* Page, int32_t Event, bool SoundFirst);
    // An item event: its sound, then its command (manager, 19, event), or the command first.
    void RunItemEvent(FMenuDataElement* Item, int32_t Event, bool SoundFirst);

    // -----------------------------------------------------------------------
    // Slot layouts and item motion (MenuLayout.cpp).
    void ApplySlotLayout(int32_t Start, const FMenuSlotLayout& Layout, const FRotator& LayoutRotation,
                         const FMenuSlotPlacement& Placement, FMenuItemList& Items, UMenuPage* Page);
    int32_t LayoutPage(int32_t FocusIndex, UMenuPage* Page, int32_t Mode, int32_t FocusItem, int32_t ScrollStart,
                       int32_t MarkLabels);
    void LayoutFocusSlots();
    void ComputeTurnAngle(const FMenuSlotLayout& Layout, const FVector& ItemLocation, const FVector& Origin);
    void TurnRing(const FMenuSlotPlacement& Placement, int32_t First, FMenuItemList& Items, int32_t Last);
    void MoveItem(FMenuDataElement* Item, float F);
    void MoveItems(FMenuItemList& Items, float F);
    void TurnItem(FMenuDataElement* Item, float F, const FVector& Centre, const FVector& Axis);
    void TurnItems(const FMenuSlotLayout& Layout, FMenuItemList& Items, float F);
    void AdvanceFocusMove();
    bool AnimatePageItems(UMenuPage* Page, float T);
    // Moves an actor to a place through the level's swept move.
    void PlaceItemActor(AActor* InActor, const FVector& InLocation, const FRotator& InRotation);

    // -----------------------------------------------------------------------
    // Current page, history and item actors (MenuPageItems.cpp).
    void SetCurrentPage(UMenuPage* Page);
    void PushHistory(UMenuPage* Page);
    void StartBackLeave();
    void StepBackLeave();
    void DecideBackSwitch();
    int32_t OpenPageItems(UMenuPage* Page, int32_t Mode, int32_t Instant);
    // Takes the page's items out of the scene: their actors go.
    virtual void ReleasePageItems(UMenuPage* Page);
    void ReleaseItemActor(FMenuDataElement* Item);
    AActor* SpawnItemActor(const FVector& InLocation, const FRotator& InRotation, FMenuDataElement* Item);
    void SpawnCubeActor(const FVector& InLocation, const FRotator& InRotation);
    virtual void RebuildItem(FMenuDataElement* Item);

    // -----------------------------------------------------------------------
    // Transition curves and page fades (MenuTransitions.cpp).
    void StartPageTransition(const FMenuTransitionCurves* Curves, UMenuPage* Page);
    void StartGroupTransition(const FMenuTransitionCurves* Curves, UMenuPageGroup* Group);
    void AdvanceTransitionCurves();
    void SetPageFade(UMenuPage* Page, int32_t Kind, double Time);
    void AdvancePageFades();
    bool EvaluatePageFade(UMenuPage* Page, int32_t Kind, float T);

    // -----------------------------------------------------------------------
    // Input routing and page commands (MenuInput.cpp).
    void RouteInput();
    void HandleEvent(int32_t Kind, FMenuRequest& Request) override;
    int32_t HandleChar(int32_t Key, char16_t Character) override;
    void SetFocusedItemText(const char16_t* Text) override;
    void RunPageAction(int32_t Event) override;
    int32_t RunBackAction(int32_t A) override;
    void CloseMenus() override;
    void FocusCurrentPage() override;
    // The current page's leave step: a scene page (model mode 0) that is
    // entered runs its event 1 and goes back to selected (step 63).
    virtual void UnfocusCurrentPage();
    void HideGroupPages();
    void RefreshPageGroup() override;
    void SetTargetPage(UMenuPage* Page);
    void StartMenuSound() override;
    void EndMenuSound() override;
    // The accept of an entered page on an item (Fallback: the event-4 run of
    // a refused accept).
    void AcceptItem(FMenuDataElement* Item, bool Fallback);

    // -----------------------------------------------------------------------
    // Focus, navigation and pointing (MenuFocus.cpp).
    FMenuDataElement* GetFocusedItem();
    FMenuDataElement* GetHoverItem();
    // The focused slot's list (null without one) and its slot id.
    FMenuItemList* FocusedSlotList(int32_t* OutSlotId = nullptr);
    int32_t StepItem(int32_t StepBy, int32_t FromHover);
    int32_t StepFocusSlot(UMenuPage* Page, int32_t StepBy);
    void CommitFocusMove();
    int32_t LocateItem(FMenuDataElement* Item);
    void UpdateDirectionSteps(UMenuPage* Page, int32_t SlotId);
    void UpdateDirectionStepsForPage(UMenuPage* Page);
    bool FindNeighbourPage(UMenuPage* Page, UMenuPage*& OutPage);
    FMenuDataElement* PickItemAt(UViewport* InViewport, int32_t X, int32_t Y);
    FMenuDataElement* SelectItem(int32_t Force, FMenuDataElement* Item);
    void AfterFocusMove();
    void FocusItemFromEvent(FMenuRequest& Request) override;
    int32_t ActivateFocused() override;
    void FocusItemById(int32_t Id, int32_t Index) override;
    void MouseMove(float DeltaSeconds) override;
    void ClickFocused() override;
    void Scroll(float Delta) override;
    void PageDown() override;
    void ScrollToTop() override;
    void FindVisiblePages(UMenuPage*& OutPlainPage, UMenuPage*& OutModePage);

    // -----------------------------------------------------------------------
    // Page switches (MenuPageSwitch.cpp).
    virtual void OpenPage(UMenuPage* Page, const FMenuTransitionCurves* Curves);
    virtual void SwitchToSiblingPage(UMenuPage* Page);
    virtual void GoBack(const FMenuTransitionCurves* Curves);
    virtual void CloseToBasePage(const FMenuTransitionCurves* Curves, int32_t Reopen);
    virtual void CloseToOverlayPage(const FMenuTransitionCurves* Curves);
    void StartBackSwitch(UMenuPage* Target, const FMenuTransitionCurves* Curves);
    void StartForwardLeave();
    void StepForwardLeave();
    void DecideForwardSwitch();
    void StartForwardEnter();
    void StepForwardEnter();
    void FinishForwardSwitch();
    void StartBackEnter();
    void StepBackEnter();
    void FinishBackSwitch();

    // -----------------------------------------------------------------------
    // Availability, conditions and menu events (MenuAvailability.cpp).
    int32_t MatchMenuCondition(const struct FMenuDataRecord& Record, FMenuDataElement* Item, UMenuPage* Page,
                               FVector* OutLocation);
    // The facts a condition of the item on the page is scored against (the
    // page, the focus, the item's availability); the same for every record
    // of one item, so a state item builds them once for all its states.
    struct FMenuConditionFacts ConditionFactsFor(FMenuDataElement* Item, UMenuPage* Page);
    // A record scored against facts built for the item; a focus pair that
    // holds puts the focused item's location in OutLocation.
    int32_t MatchMenuCondition(const struct FMenuDataRecord& Record, const struct FMenuConditionFacts& Facts,
                               FVector* OutLocation);
    virtual void RefreshPageAvailability(UMenuPage* Page);
    void RefreshCurrentPage() override { RefreshPageAvailability(CurrentPage); }
    void BroadcastMenuEvent(int32_t Code, int32_t Argument) override;
    // The front-end availability test of an item or page value and index.
    int32_t IsValueAvailable(int32_t Value, int32_t Index);

    // -----------------------------------------------------------------------
    // The steps' own pieces.
    // The page's model mode (0 without a model or page).
    static int32_t PageMode(const UMenuPage* Page);
    // Value reduced into 0 .. Count - 1 (0 for no count).
    static int32_t WrapIndex(int32_t Value, int32_t Count);
    void RunGroupStep();
    void SwapPageGroup();
    // The page shown in a display mode: refreshed and among the shown pages.
    void ShowPage(UMenuPage* Page, int32_t DisplayMode);
    // The page's opening focus resolved and the page laid out in a mode.
    void LayoutPageAtOpeningFocus(UMenuPage* Page, int32_t Mode);
    // AnimatePageItems over the mode-0 pages of a group; true when all are done.
    bool AnimateGroupPages(UMenuPageGroup* Group, float T);
    // Where an item's label stands (the cube's target for an item).
    FVector ItemLabelPosition(FMenuDataElement* Item) const;
    // The video options page puts the old mode back (the confirmation ends).
    virtual void RevertVideoOptions();
    // The first direction button down this frame (0 right, 1 left, 2 up,
    // 3 down, the DirectionSteps order; tested left, up, right, down); -1 none.
    int32_t HeldDirection() const;
    void NeighbourMove();
    void SettleFocusMove();
    void RepeatFocusMove();
    void StartZoom(bool In);
    void StepItemRequest(int32_t By);
    void StepSlotRequest(int32_t By);
    // The goals of the focus slots, the move's start and step 51.
    void StartFocusMove();
    void RouteDirection(UMenuPage* Page, int32_t Direction);
    // Drops history entries from the top while the top page's mode is not KeepMode.
    void TrimHistory(int32_t KeepMode);
    // The page settled after a switch: display mode, items, focus and cube.
    void SettlePage(UMenuPage* Page, int32_t DisplayMode);
    void RebuildList(UMenuPage* Page, int32_t SlotId, FMenuItemList& List, FMenuDataElement* Template);
    // The glue's list provider refills a list slot from its template.
    virtual void FillSlotFromList(FMenuDataElement* Template, UMenuPage* Page, FMenuItemList& List);
    void ReevaluateCurrentItems();
    void RefreshItemLabel(FMenuDataElement* Item);

    // -----------------------------------------------------------------------
    // Writes a level-settings command's groups into the menu level's info.
    virtual void ApplyLevelSettings(ULevel* InLevel, const FMenuLevelSettingsCommand& Settings);

    // -----------------------------------------------------------------------
    FString StartPageName;
    int32_t MenusActive = 0;
    UMenuPage* CurrentPage = nullptr;
    UMenuPage* IncomingPage = nullptr;
    UMenuPage* OpeningPage = nullptr;
    ULevel* Level = nullptr;
    FVector CameraFromLocation;
    FVector CameraFromTarget;
    FVector CameraLocation;
    FVector CameraTarget;
    FRotator CameraRotation;
    FVector CameraToLocation;
    FVector CameraToTarget;
    int32_t Step = 0;
    int32_t ResumeStep = 0;
    int32_t DirectionStep = 0;
    double StepStartTime = 0.0;
    double MoveStartTime = 0.0;
    double LastBlinkTime = 0.0;
    int32_t TurnDirection = 1;
    int32_t RequestedTurnDirection = 1;
    float TurnAngle = 0.0f;
    float SpeedFactor = 1.0f;
    FString OverlayText;
    UMaterial* OverlayPicture = nullptr;
    UMenuPageGroup* CurrentGroup = nullptr;
    UMenuPageGroup* NextGroup = nullptr;
    UMenuPageGroup* PreviousGroup = nullptr;
    UMenuPage* TargetPage = nullptr;
    FMenuTransitionCurves TransitionCurves;
    double GroupTransitionStart = 0.0;
    UMenuPageGroup* TransitionGroup = nullptr;
    double PageTransitionStart = 0.0;
    UMenuPage* TransitionPage = nullptr;
    UViewport* Viewport = nullptr;
    int32_t HoverSwitch = 0;
    int32_t DirectionSteps[4] = {109, 112, 118, 115}; // right, left, up, down
    int32_t ScrollOffset = 0;
    int32_t FocusedElement = 0;
    int32_t HoverElement = 0;
    int32_t FocusedZone = 0;
    int32_t HoverZone = 0;
    FMenuDataElement* ActivatedElement = nullptr;
    FViewSceneNode* SceneView = nullptr; // owned
    UMenuCube* MenuCube = nullptr;
    UMenuPage* SpecialPage = nullptr;
    UMenuPage* SavedPage = nullptr;
    UMenuPageGroup* SavedGroup = nullptr;
    UMenuPage* LauncherPage = nullptr;
    UMenuErrors* MenuErrors = nullptr;
    int32_t HistoryLocked = 0;
    int32_t LoadingScreen = 0;
    float MenuFOV = 75.0f;
    TArray<UMenuPage*> PageHistory;
    int32_t ReloadIndex = 0;
    UMaterial* MenuBlack = nullptr;
    FString LoadingText;
    int32_t ResolutionFrameCount = 0;
    plat::CriticalSection DrawLock;
    UMenuElement* OverlayElement = nullptr;
    TArray<UMenuElement*> PersistentElements;
    int32_t ShowOverlayElement = 1;
    int32_t ChainPending = 0;
    UMenuPage* ChainBackPage = nullptr;
    UMenuPage* ChainOpenPage = nullptr;
    TArray<UMenuElement*> FrameElements;
    FMenuLabelList FrameLabels;
    TArray<FMenuHitRect> HitRects[2];
    TArray<UMenuElement*> ItemElements;
    // The wrapped lines of the loading and overlay texts, kept between
    // frames by Draw (under DrawLock) so drawing them allocates nothing.
    TArray<FTextView> BoxLines;
    TMapBase<UMenuPage*, FMenuPageFade> PageFades;
    UMenuPage* ModalPage = nullptr;
    int32_t ModalLock = 0;
    UMenuPage* LastOpenedPage = nullptr;
    TArray<UObject*> PendingSkins;
    // The saved focus of the loading screen (-1 none).
    int32_t LoadingFocusZone = -1;
    int32_t LoadingFocusElement = -1;
    // The two special pages of the loading screen.
    UMenuPage* LoadingPages[2] = {};
    // What the transition curves drive: the level's four screen colour bytes
    // and four screen values, and the viewport's screen value. The scene
    // rendering reads them from here while the menus are active.
    uint8_t ScreenColours[4] = {};
    float ScreenValues[4] = {};
    float ViewportScreenValue = 0.0f;
    // The pages whose fade finished this frame (kept to reuse its memory).
    TArray<UMenuPage*> FinishedFades;
    // Set once the log has said that the view is the menu camera's (again
    // after each reset of the pages).
    int32_t CameraViewReported = 0;
    // The field of view ApplyMenuFOV last set (degrees).
    float AppliedFOV = 0.0f;

    // -----------------------------------------------------------------------
    // Drawing (MenuDraw.cpp).
    // The element's index in PersistentElements, appended when absent.
    int32_t RegisterPersistentElement(UMenuElement* Element);
    void UnregisterPersistentElement(UMenuElement* Element);
    // The labels of a page's slots appended to FrameLabels (live: the page
    // whose labels reveal and may be focused).
    void GatherPageLabels(UMenuPage* Page, int32_t Live);
    // One label of the frame on the canvas through the view; appends its
    // hit rectangle to the array being built.
    void DrawLabel(UCanvas* Canvas, const FSceneNodeBase& View, const FMenuLabel& Label);
    // The screen record of the frame being built, and the view it is drawn from.
    FMenuScreenInfo FrameScreen;
    FVector FrameViewLocation;
    FRotator FrameViewRotation;
    float FrameFOV = 75.0f;
    // The viewport's canvas while BuildDrawLists runs (labels and legends
    // measure with it); null otherwise.
    UCanvas* FrameCanvas = nullptr;
    // What the frame built shows: Draw reads these, never the page system's
    // own fields, which the game thread changes while a Draw may run.
    enum class EFrameShows : uint8_t
    {
        Nothing, // no current page
        Scene,   // the frame lists over the scene
        Loading, // MenuBlack and the loading text
        Overlay, // the overlay picture and text
    };
    EFrameShows FrameShows = EFrameShows::Nothing;
    UFont* FrameFont = nullptr;
    UMaterial* FrameOverlayPicture = nullptr;
    FString FrameOverlayText;

private:
    // Empties the frame lists (the first step of building them); the frame
    // shows nothing until it is built again.
    void EmptyFrameLists();
    // What the frame shows, taken from the page system for Draw.
    void TakeFrameState();
    // An element refreshed for the frame and appended to a frame list.
    void TakeFrameElement(UMenuElement* Element, TArray<UMenuElement*>& List);
    // The persistent, overlay and current page's elements of the frame.
    void TakeFrameElements();

    // The start page last reported in the log.
    FString ReportedStartPage;
};

// The manager; null before engine creation, after shutdown and on a
// dedicated server.
extern FMenuManager* GMenuManager;
