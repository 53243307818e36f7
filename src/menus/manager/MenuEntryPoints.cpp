// The ways into the menus from outside the page system: the in-game main
// page opened by Escape during play in front of the local player, the popup
// of a lost online game, and the error page of an error or notification
// code. Every load that fails or yields an object of another class opens
// nothing.

#include "Live/VersusMenuFlow.h"
#include "core/math/MathUtil.h"
#include "engine/Engine.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "menus/content/MenuErrors.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/manager/MenuGameLink.h"
#include "menus/manager/MenuManager.h"
#include "object/script/ScriptEvents.h"

#include <cmath>

namespace
{
constexpr const char16_t* InGameMainPagePath = u"MGX_InGame_Menu.InGame_Group.Ingame_Static_Main_Page";
constexpr const char16_t* SessionLostPagePath = u"MGX_InGame_Menu.InGame_Group.Popup_SessionLost";
// How far in front of the player the in-game page stands.
constexpr float InGamePageDistance = 500.0f;
// The controller's flag of a player in the menus.
constexpr uint32_t ControllerMenuFlag = 8;
constexpr int32_t EscapeKey = 27;

UMenuPage* LoadMenuPage(const char16_t* Path)
{
    return FMenuManager::LoadMenuPageByPath(FString(Path));
}

bool InGameMenuBlocked()
{
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    return Flow && (Flow->InGameMenuBlockByte || Flow->InGameMenuBlockWord);
}
} // namespace

int32_t FMenuManager::OpenInGameMenu(UMenuPage* Page, const FVector* Location)
{
    if (InGameMenuBlocked())
        return 0;
    plat::ScopeLock Lock(DrawLock);
    if (CurrentPage)
        return 0;
    ULevel* GameLevel = Engine ? Engine->CurrentLevel : nullptr;
    ALevelInfo* Info = GameLevel ? GameLevel->GetLevelInfoActor() : nullptr;
    auto* Controller = Info ? dynamic_cast<APlayerController*>(Info->CacheLocalController()) : nullptr;
    if (!Controller)
        return 0;
    if (!Page)
        Page = LoadMenuPage(InGameMainPagePath);
    if (!Page)
        return 0;
    GMenuGameLink.PawnMenuMode(Controller);
    if (UFunction* Function = LookupScriptEvent(Controller, FName(u"serverQuitKillCam")))
        Controller->CallScriptFunction(Function, nullptr, 0);
    MenuFOV = Controller->FieldOfView;
    if (Location)
        Controller->msPosition.Location = *Location;
    Controller->ViewRotation.Pitch = 0;
    Controller->ViewRotation.Roll = 0;
    // The page stands in front of the player along the view's heading and
    // turns to face the player.
    const int32_t Yaw = Controller->ViewRotation.Yaw;
    const float Heading = UnitsToRadians(Yaw & 0xFFFF);
    Page->Location = Controller->msPosition.Location + FVector(std::cos(Heading), std::sin(Heading), 0.0f) * InGamePageDistance;
    Page->ComputePlacement(1);
    Page->Rotation = FRotator(0, (Yaw - 32768) & 0xFFFF, 0);
    Page->ComputePlacement(1);
    InGame = 1;
    Controller->PlayerControllerFlags |= ControllerMenuFlag;
    MenuCube = nullptr;
    OpenPageDirect(GameLevel, Page);
    FOVPending = 1;
    return 1;
}

int32_t FMenuManager::ShowPopup(FMenuRequest*)
{
    UMenuPage* Page = LoadMenuPage(SessionLostPagePath);
    if (Page && Engine)
        OpenPageDirect(Engine->CurrentLevel, Page);
    return 0;
}

int32_t FMenuManager::OpenErrorPage(int32_t Code)
{
    const int32_t Open = FMenuManagerBase::OpenErrorPage(Code);
    if (!MenuErrors)
        return 0;
    if (!Open)
        return 1;
    PopupReason = Code;
    if (UMenuPage* Page = MenuErrors->FindPage(Code); Page && PageMode(Page) == 2)
    {
        ModalPage = Page;
        ModalLock = 1;
        OpenPage(Page, nullptr);
    }
    return 1;
}

int32_t FMenuManager::HandleKeyEvent(UViewport* Viewport, int32_t Key, int32_t Action, float Delta)
{
    if (IsActive())
    {
        if (FMenuDataElement* Item = GetFocusedItem(); Item && Item->HandleKeyEvent(Key, Action))
            return 1;
    }
    else if (Key == EscapeKey && Action == 1 && OpenInGameMenu(nullptr, &LauncherLocation))
        return 1;
    return FMenuManagerBase::HandleKeyEvent(Viewport, Key, Action, Delta);
}
