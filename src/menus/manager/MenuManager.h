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
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "menus/content/MenuCommand.h"
#include "menus/content/MenuContentTypes.h"
#include "menus/manager/MenuManagerBase.h"
#include "platform/win32/Sync.h"

#include <cstdint>

class AActor;
class FMenuDataElement;
class FViewSceneNode;
class UCurve;
class ULevel;
class UMaterial;
class UMenuCube;
class UMenuElement;
class UMenuErrors;
class UMenuPage;
class UMenuPageGroup;
class UViewport;
struct FMenuLevelSettings;

// A mouse hit rectangle of a frame (pixels) and the item it stands for.
struct FMenuHitRect
{
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    FMenuDataElement* Item = nullptr;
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
    void Tick(float DeltaSeconds, UViewport* InViewport, ULevel* InLevel) override;
    void PrepareView(float DeltaSeconds, UViewport* InViewport) override;
    void BuildDrawLists(UViewport* InViewport) override;
    void Draw(UViewport* InViewport) override;
    void ResetForMap(int32_t EntryMap) override;
    int32_t IsActive() override { return MenusActive; }
    void SetScreenMode(int32_t Mode) override;
    int32_t GetScreenMode() override { return ScreenMode; }
    void ApplyVariableQuery(int32_t Id, FMenuQuery& Query) override;
    int32_t ClearModalPage() override;
    UObject* GetErrorText(int32_t Code) override;
    void SetScrollOffset(int32_t Offset) override { ScrollOffset = Offset; }
    int32_t GetScrollOffset() override { return ScrollOffset; }
    void ViewChanged(UViewport* InViewport) override;

    // -----------------------------------------------------------------------
    // The page system's operations that menu content runs.
    virtual void OpenPage(UMenuPage*, const FMenuTransitionCurves*) {}
    virtual void SwitchToSiblingPage(UMenuPage*) {}
    virtual void GoBack(const FMenuTransitionCurves*) {}
    virtual void OpenPageGroup(UMenuPageGroup*, UMenuPage*, const FMenuTransitionCurves*) {}
    virtual void CloseToBasePage(const FMenuTransitionCurves*, int32_t) {}
    virtual void CloseToOverlayPage(const FMenuTransitionCurves*) {}
    virtual void RefreshPageAvailability(UMenuPage*) {}
    virtual void RebuildItem(FMenuDataElement*) {}
    // Takes the page's items out of the scene: their actors go.
    virtual void ReleasePageItems(UMenuPage* Page);
    // The current page's leave step: a scene page (model mode 0) that is
    // entered runs its event 1 and goes back to selected (step 63).
    virtual void UnfocusCurrentPage();
    // Writes a level-settings command's groups into the menu level's info.
    virtual void ApplyLevelSettings(ULevel* InLevel, const FMenuLevelSettingsCommand& Settings);
    // The group whose pages hold the page, among the groups of the page's
    // package (loaded again first with Reload); null when none.
    UMenuPageGroup* FindGroupOfPage(UMenuPage* Page, int32_t Reload) const;
    // Splits a start page path "Package.Group.Page" (see MenuManager.cpp).
    static void SplitStartPage(const FString& Path, FString& Package, FString& Group, FString& Page);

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
    TArray<FMenuLabel> FrameLabels;
    TArray<FMenuHitRect> HitRects[2];
    TArray<UMenuElement*> ItemElements;
    TMapBase<UMenuPage*, FMenuPageFade> PageFades;
    UMenuPage* ModalPage = nullptr;
    int32_t ModalLock = 0;
    UMenuPage* LastOpenedPage = nullptr;
    TArray<AActor*> PendingSkins;

private:
    // Empties the frame lists (the first step of building them).
    void EmptyFrameLists();

    // The start page last reported in the log.
    FString ReportedStartPage;
};

// The manager; null before engine creation, after shutdown and on a
// dedicated server.
extern FMenuManager* GMenuManager;
