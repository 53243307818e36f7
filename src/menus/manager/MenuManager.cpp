// The menu manager object: construction, the engine's calls, the reset of
// its pages and its destruction.

#include "menus/manager/MenuManager.h"

#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/MenuErrors.h"
#include "menus/manager/MenuGameLink.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/ObjectLoad.h"
#include "object/startup/GameString.h"
#include "render_base/materials/Material.h"
#include "render_base/scene/SceneNode.h"

FMenuManager* GMenuManager = nullptr;

namespace
{
// The start page when the path names none: package, group and page.
constexpr const char16_t* DefaultStartPackage = u"../Packages/_Common/Menus/ProtoMenuDiagram.mpd";
constexpr const char16_t* DefaultStartGroup = u"Default";
constexpr const char16_t* DefaultStartPage = u"Entry";
constexpr const char16_t* LoadingTextName = u"PC_MENU_LOAD_MENU_EXIT_PCGUIDE";
// The object load flags the loading screen's picture is looked up with.
constexpr uint32_t MenuBlackLoadFlags = 0x2;
} // namespace

FMenuManager::FMenuManager(UGameEngine* InEngine) : FMenuManagerBase(InEngine)
{
    if (!UObject::LoadPackageByName(nullptr, u"PC_Text.ute", LOAD_Quiet))
        FLogOutput::WriteLine(GLogOutput, u"Menus: no localisation package PC_Text.ute; the menus show no loading text");
    const FName TextName(LoadingTextName, FNAME_Add);
    if (UObject* Text =
            UObject::FindObjectByName(UGameString::StaticClass(), ANY_PACKAGE, FName(), FName(), TextName, false))
        LoadingText = MenuTextOf(Text);
    MenuBlack = Cast<UMaterial>(UObject::LoadObjectByPath(UMaterial::StaticClass(), nullptr, u"engine.MenuBlack",
                                                          nullptr, MenuBlackLoadFlags | LOAD_Quiet));
    ResetMenuButtons();
    ButtonsArmed = 1;
    ButtonReset = 0;
    TransitionCurves.Clear();
}

FMenuManager::~FMenuManager()
{
    delete SceneView;
    SceneView = nullptr;
    if (GMenuManager == this)
        GMenuManager = nullptr;
}

// ---------------------------------------------------------------------------
// The engine's calls.

void FMenuManager::SplitStartPage(const FString& Path, FString& Package, FString& Group, FString& Page)
{
    const int32_t First = Path.FindText(u".");
    const int32_t Last = Path.FindText(u".", true);
    if (First < 0 || Last <= First)
    {
        Package = DefaultStartPackage;
        Group = DefaultStartGroup;
        Page = DefaultStartPage;
        return;
    }
    Package = Path.Prefix(First);
    Group = Path.Substring(First + 1, Last - First - 1);
    Page = Path.Substring(Last + 1, Path.Len() - Last - 1);
}

void FMenuManager::SetLevel(int32_t, int32_t, int32_t, int32_t, ULevel* InLevel, int32_t, int32_t)
{
    Level = InLevel;
}

void FMenuManager::ResetForMap(int32_t)
{
    // The engine's start map loads before the first frame: a start page the
    // command line asked for, not open yet, stays asked for through it.
    const bool StartPending = MenusActive && !StartPageName.IsEmpty() && !CurrentGroup && !OpeningPage && Step == 0;
    ResetPages();
    if (StartPending)
        MenusActive = 1;
}

void FMenuManager::ViewChanged(UViewport* InViewport)
{
    // Labels are wrapped and zones laid out for the screen they last saw:
    // a new size makes every item wrap again.
    if (CurrentPage)
        for (auto& Pair : CurrentPage->SlotItems)
            for (FMenuDataElement* Item : Pair.Value)
                if (Item)
                    Item->LayoutDirty = 1;
    const int32_t Width = InViewport ? InViewport->SizeX : 0;
    const int32_t Height = InViewport ? InViewport->SizeY : 0;
    FLogOutput::WriteFormatted(GLogOutput, u"Menus: view changed to %ix%i", Width, Height);
}

void FMenuManager::SetScreenMode(int32_t Mode)
{
    ScreenMode = Mode;
    if (!Viewport)
        return;
    GMenuGameLink.LeaveRemoteView(Viewport->Actor);
    if (Engine && Engine->Audio)
        Engine->ApplyProfileAudio();
}

// ---------------------------------------------------------------------------
// Pages.

void FMenuManager::ResetPages()
{
    plat::ScopeLock Lock(DrawLock);
    if (Level && InGame)
        if (ALevelInfo* Info = Level->GetLevelInfoActor())
            GMenuGameLink.RestorePlayerView(Info->CacheLocalController(), MenuFOV);
    // Every page of the open group has its items in the scene, not only the
    // current one: none may keep an actor of a level that is going away.
    if (CurrentGroup)
        for (UMenuPage* Page : CurrentGroup->Pages)
            if (Page != CurrentPage)
                ReleasePageItems(Page);
    if (CurrentPage)
        ReleasePageItems(CurrentPage);
    GMenuGameLink.SetMenuListenerMode(Engine, 0);
    CurrentPage = nullptr;
    ModalPage = nullptr;
    ModalLock = 0;
    CurrentGroup = nullptr;
    Level = nullptr;
    OpeningPage = nullptr;
    TransitionCurves.Clear();
    PageTransitionStart = 0.0;
    GroupTransitionStart = 0.0;
    CameraViewReported = 0;
    if (MenuCube)
        MenuCube->Actor = nullptr;
    PersistentElements.Empty();
    OverlayElement = nullptr;
    EmptyFrameLists();
    PageFades = TMapBase<UMenuPage*, FMenuPageFade>();
    ResetMenuButtons();
    MouseActive = 0;
    ButtonsArmed = 1;
    ButtonReset = 0;
    MenusActive = 0;
    PendingSkins.Empty();
    if (UViewport* First = Engine && Engine->Client ? Engine->Client->GetFirstViewport() : nullptr)
        First->ViewportFlags &= ~ViewportFlag_FreeCursor;
}

void FMenuManager::ApplyLevelSettings(ULevel*, const FMenuLevelSettingsCommand&)
{
}

void FMenuManager::ApplyVariableQuery(int32_t, FMenuQuery& Query)
{
    FMenuBranchCommand* Branch = Query.Found && Query.Command ? Query.Command->AsBranch() : nullptr;
    if (!Branch)
        return;
    if (FMenuCommand* Sub = Branch->FindSubCommand(Query.Result))
        Sub->Execute(this, Branch->RunTrigger, Branch->RunSource);
}

int32_t FMenuManager::ClearModalPage()
{
    ModalPage = nullptr;
    ModalLock = 0;
    PopupReason = 0;
    return 0;
}

UObject* FMenuManager::GetErrorText(int32_t Code)
{
    return MenuErrors ? MenuErrors->FindMessage(Code) : nullptr;
}
