/*
 * One static service object forwards the engine's menu calls to GMenuManager and answers false or
 * 0, or does nothing, while there is no manager. CreateMenuManager makes the manager, points the
 * engine at the object and installs the chat sink; DestroyMenuManager undoes this before it
 * deletes the manager. The only state the object holds is the level of the last Tick, which
 * TickViewport passes on. The free functions at the end answer the viewport and work without a
 * manager too.
 */
#include "menus/manager/MenuServices.h"

#include "core/LogOutput.h"
#include "engine/EngineServices.h"
#include "engine/input/PlayerProfile.h"
#include "menus/glue/MenuChatQuit.h"
#include "menus/manager/MenuManager.h"

namespace
{
// The engine's menu services, answered by GMenuManager.
class FMenuManagerServices final : public FMenuServices
{
public:
    bool Exists() override { return GMenuManager != nullptr; }
    int32_t ShowEndOfGame(int32_t Result) override
    {
        return GMenuManager ? GMenuManager->HandleEndOfGameHud(Result) : 0;
    }
    bool IsActive() override { return GMenuManager && GMenuManager->IsActive(); }
    bool SuspendsGameView() override { return GMenuManager && GMenuManager->SuspendsGameView(); }
    void HandLevel(ULevel* Level) override
    {
        if (GMenuManager)
            GMenuManager->OpenStartPage(Level);
    }
    void Tick(float DeltaSeconds, ULevel* Level) override
    {
        // TickViewport gets no level of its own, so Tick has to run first in a frame; otherwise
        // the viewport tick works with the level of the frame before, or with null at the start.
        FrameLevel = Level;
        if (GMenuManager)
            GMenuManager->TickFrontEnd(DeltaSeconds, Level);
    }
    void TickViewport(float DeltaSeconds, UViewport* Viewport) override
    {
        if (GMenuManager)
            GMenuManager->Tick(DeltaSeconds, Viewport, FrameLevel);
    }
    void PrepareView(float DeltaSeconds, UViewport* Viewport) override
    {
        if (GMenuManager)
            GMenuManager->PrepareView(DeltaSeconds, Viewport);
    }
    void UpdateViewport(UViewport* Viewport) override
    {
        if (GMenuManager)
            GMenuManager->BuildDrawLists(Viewport);
    }
    void SetView(UViewport*, ULevel* Level, FPlayerView& View) override
    {
        if (!GMenuManager)
            return;
        // Without a manager View is left as the caller filled it.
        GMenuManager->GetCameraView(View);
        GMenuManager->SetLevel(0, 0, 0, 0, Level, 0, 0);
    }
    void ResetForMap(int32_t EntryMap) override
    {
        if (GMenuManager)
            GMenuManager->ResetForMap(EntryMap);
    }
    bool HandleKeyType(int32_t Key, int32_t Character) override
    {
        // The character is cut to one 16-bit unit before the manager sees it.
        return GMenuManager && GMenuManager->HandleChar(Key, char16_t(Character)) != 0;
    }
    bool HandleInputEvent(UViewport* Viewport, int32_t, int32_t Key, int32_t Action, float Delta) override
    {
        return GMenuManager && GMenuManager->HandleKeyEvent(Viewport, Key, Action, Delta) != 0;
    }
    void SetVoiceMode(int32_t Mode) override
    {
        if (GMenuManager)
            GMenuManager->VoiceMode = Mode;
    }
    void Draw(UViewport* Viewport, ULevel*, FPlayerView&) override
    {
        if (GMenuManager)
            GMenuManager->Draw(Viewport);
    }

private:
    // The level of the frame's world update, for the page tick that follows it.
    ULevel* FrameLevel = nullptr;
};

FMenuManagerServices GMenuServicesInstance;
} // namespace

FMenuManager* CreateMenuManager(UGameEngine* Engine, const char16_t* StartPage)
{
    // Removing the old manager first also unhooks its services and chat sink, so the installation
    // below starts from nothing.
    DestroyMenuManager();
    GMenuManager = new FMenuManager(Engine);
    if (StartPage)
    {
        // The path is limited to its first 256 characters. A null StartPage leaves both fields as
        // the constructor set them.
        GMenuManager->StartPageName = FString(StartPage).Prefix(256);
        GMenuManager->MenusActive = 1;
    }
    GEngineServices.Menu = &GMenuServicesInstance;
    InstallMenuChatSink();
    return GMenuManager;
}

void DestroyMenuManager()
{
    // The slot is cleared only if it still holds this object, so services installed by other code
    // stay in place.
    if (GEngineServices.Menu == &GMenuServicesInstance)
        GEngineServices.Menu = nullptr;
    UninstallMenuChatSink();
    FMenuManager* Manager = GMenuManager;
    // The global is cleared before the delete, so code reached from the destructor that tests
    // GMenuManager finds null and not a half-destroyed object.
    GMenuManager = nullptr;
    delete Manager;
}

int32_t MenuCursorMode(UViewport*)
{
    return 0;
}

bool MenuKeepsCursor(UViewport*)
{
    return false;
}

void MenuViewChanged(UViewport* Viewport)
{
    if (GMenuManager)
        GMenuManager->ViewChanged(Viewport);
}

bool MenuWantsForceFeedback(UViewport*)
{
    // With no current profile the answer is false.
    const UPlayerProfile* Profile = GetCurrentPlayerProfile();
    return Profile && (Profile->AccountFlags & AccountFlag_Vibration) != 0;
}
