#pragma once
// What the menus ask of parts of the game that are built beside them: the
// HUD's message table and end-of-game element, the player controller's
// remote camera view, the online flow's session mode and page opener, the
// audio's menu listener mode. Each is a hook the owning subsystem installs
// at start-up. A hook that is not installed answers as a game without that
// part: no HUD element, no remote view, no session mode, nothing played.

#include "core/Array.h"

#include <cstdint>

class AActor;
class FHudMessageElement;
class UGameEngine;
class UGameString;
class UObject;

struct FMenuGameLink
{
    // The HUD of the engine's local player.
    const TArray<UGameString*>* (*MessageTableHook)(UGameEngine* Engine) = nullptr;
    void (*RefreshHudHook)(UGameEngine* Engine, int32_t What) = nullptr;
    void* (*EndOfGameElementHook)(UGameEngine* Engine) = nullptr;
    // The message element of the active viewport's HUD.
    FHudMessageElement* (*HudMessageElementHook)(UGameEngine* Engine) = nullptr;
    int32_t (*ScoreOutcomeHook)(void* Element) = nullptr;
    int32_t (*EndOfGameTestHook)(void* Element, int32_t Outcome) = nullptr;
    // The player controller: leaves the remote camera view and clears the
    // vision highlights; gives the view back to the game after the menus
    // (its menu bit cleared, its field of view, its camera set up again).
    void (*LeaveRemoteViewHook)(AActor* Controller) = nullptr;
    void (*RestorePlayerViewHook)(AActor* Controller, float FieldOfView) = nullptr;
    // The in-game menu puts the controller's pawn into its plain vision mode (5).
    void (*PawnMenuModeHook)(AActor* Controller) = nullptr;
    // The online flow: the active session's mode; opens a named versus page.
    int32_t (*SessionModeHook)() = nullptr;
    void (*OpenVersusPageHook)(const char16_t* PageName) = nullptr;
    // The audio: the listener mode of the menus (0 off, 1 the front end).
    void (*SetMenuListenerModeHook)(UGameEngine* Engine, int32_t Mode) = nullptr;

    const TArray<UGameString*>* MessageTable(UGameEngine* Engine) const
    {
        return MessageTableHook ? MessageTableHook(Engine) : nullptr;
    }
    void RefreshHud(UGameEngine* Engine, int32_t What) const
    {
        if (RefreshHudHook)
            RefreshHudHook(Engine, What);
    }
    void* EndOfGameElement(UGameEngine* Engine) const
    {
        return EndOfGameElementHook ? EndOfGameElementHook(Engine) : nullptr;
    }
    FHudMessageElement* HudMessageElement(UGameEngine* Engine) const
    {
        return HudMessageElementHook ? HudMessageElementHook(Engine) : nullptr;
    }
    int32_t ScoreOutcome(void* Element) const { return ScoreOutcomeHook ? ScoreOutcomeHook(Element) : 0; }
    int32_t EndOfGameTest(void* Element, int32_t Outcome) const
    {
        return EndOfGameTestHook ? EndOfGameTestHook(Element, Outcome) : 0;
    }
    void LeaveRemoteView(AActor* Controller) const
    {
        if (LeaveRemoteViewHook)
            LeaveRemoteViewHook(Controller);
    }
    void RestorePlayerView(AActor* Controller, float FieldOfView) const
    {
        if (RestorePlayerViewHook)
            RestorePlayerViewHook(Controller, FieldOfView);
    }
    void PawnMenuMode(AActor* Controller) const
    {
        if (PawnMenuModeHook)
            PawnMenuModeHook(Controller);
    }
    int32_t SessionMode() const { return SessionModeHook ? SessionModeHook() : 0; }
    void OpenVersusPage(const char16_t* PageName) const
    {
        if (OpenVersusPageHook)
            OpenVersusPageHook(PageName);
    }
    void SetMenuListenerMode(UGameEngine* Engine, int32_t Mode) const
    {
        if (SetMenuListenerModeHook)
            SetMenuListenerModeHook(Engine, Mode);
    }
};

extern FMenuGameLink GMenuGameLink;
