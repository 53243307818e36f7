#include "menus/glue/MenuMoviesIdle.h"

#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/manager/MenuManagerBase.h"
#include "render/screens/ScreenManager.h"
#include "render/screens/ScreenRequest.h"

namespace
{
// The engine's side of a movie: the loading screen player of the render
// screens. The game engine has no level update switches and the audio no
// menu pause or sound mode yet: those three operations are the one place
// that waits for them and do nothing until then.
class FEngineMovieHost final : public FMenuMovieHost
{
public:
    FFullScreenVideo* ShowMovie(FMenuManagerBase& Manager, FPlaylistRequest* List) override
    {
        if (!Manager.Engine)
        {
            delete List;
            return nullptr;
        }
        SetPendingScreenRequest(List);
        Manager.Engine->ShowLoadingScreen();
        return GetRunningScreen();
    }
    int32_t WaitStableState(FFullScreenVideo* Player) override
    {
        return Player && Player == GetRunningScreen() ? Player->WaitStableState() : MoviePlayerFinished;
    }
    void EndMovie(FMenuManagerBase& Manager) override
    {
        if (Manager.Engine)
            Manager.Engine->EndLoadingScreen();
    }
    void SetLevelUpdates(FMenuManagerBase&, bool) override {}
    void SetMenuPause(FMenuManagerBase&, bool) override {}
    void SetSoundMode(FMenuManagerBase&, int32_t) override {}
};

FEngineMovieHost GEngineMovieHost;
FMenuMovieHost* GMovieHost = nullptr;

// The end of a movie: the menus take over again and the page sees one
// press of button 15.
void EndMenuMovie(FMenuManagerBase& Manager)
{
    FMenuMovieHost& Host = GetMenuMovieHost();
    Host.EndMovie(Manager);
    Manager.MoviePlayer = nullptr;
    Host.SetMenuPause(Manager, false);
    Host.SetSoundMode(Manager, 3);
    Manager.StartMenuSound();
    Host.SetLevelUpdates(Manager, true);
    Manager.MoviePending = 0;
    Manager.ButtonLatch[MovieEndButton] ^= 1;
    Manager.ButtonPressed[MovieEndButton] = Manager.ButtonLatch[MovieEndButton];
    Manager.IdleSince = MenuSeconds();
}
} // namespace

FMenuMovieHost& GetMenuMovieHost()
{
    return GMovieHost ? *GMovieHost : GEngineMovieHost;
}

void SetMenuMovieHost(FMenuMovieHost* Host)
{
    GMovieHost = Host;
}

FPlaylistRequest* MakeMenuMovieList(const FMenuManagerBase& Manager)
{
    auto* List = new FPlaylistRequest;
    FPlaylistEntry Entry;
    Entry.Path = FString(MenuMovieFolder) + Manager.MovieName;
    Entry.EndMode = 2;
    Entry.Unused = 1;
    // The request's flags fill the entry's read-ahead word and its extra
    // word the stop frame, as the list record lays them out.
    Entry.InputSize = Manager.MovieFlags;
    Entry.StopFrame = Manager.MovieExtra;
    List->Entries.AddItem(Entry);
    List->bAutoEnd = 1;
    List->SoundMode = Manager.MovieMode;
    List->SoundTrack = Manager.MovieValue;
    return List;
}

void RequestMenuMovie(FMenuManagerBase& Manager, const char16_t* Name, int32_t Mode, int32_t Value, int32_t Flags,
                      int32_t Extra)
{
    Manager.MoviePending = 1;
    Manager.MovieName = Name ? Name : u"";
    Manager.MovieMode = Mode;
    Manager.MovieValue = Value;
    Manager.MovieFlags = Flags;
    Manager.MovieExtra = Extra;
    Manager.IdleSince = MenuSeconds();
}

void CancelMenuMovie(FMenuManagerBase& Manager)
{
    Manager.MoviePending = 0;
    Manager.IdleSince = MenuSeconds();
}

void UpdateMenuMovie(FMenuManagerBase& Manager)
{
    FMenuMovieHost& Host = GetMenuMovieHost();
    if (Manager.MoviePending && !Manager.MoviePlayer)
    {
        Host.SetLevelUpdates(Manager, false);
        Manager.IdleSince = MenuSeconds();
        Host.SetMenuPause(Manager, true);
        Manager.MoviePlayer = Host.ShowMovie(Manager, MakeMenuMovieList(Manager));
        // A movie whose player could not start ends at once: left pending it
        // would be asked for again on every frame with the level stopped.
        if (!Manager.MoviePlayer)
        {
            FLogOutput::WriteFormatted(GLogOutput, u"Menu movie \"%s\" could not start", *Manager.MovieName);
            EndMenuMovie(Manager);
        }
        return;
    }
    if (!Manager.MoviePlayer)
        return;
    if (!Manager.MoviePending || Host.WaitStableState(Manager.MoviePlayer) == MoviePlayerFinished)
        EndMenuMovie(Manager);
}

void ArmIdleTimer(FMenuManagerBase& Manager)
{
    Manager.IdleTimerArmed = 1;
    Manager.IdleSince = MenuSeconds();
}

void DisarmIdleTimer(FMenuManagerBase& Manager)
{
    Manager.IdleTimerArmed = 0;
}

void CheckIdleTimer(FMenuManagerBase& Manager)
{
    if (Manager.IdleTimerArmed && MenuSeconds() - Manager.IdleSince >= MenuIdleSeconds)
        Manager.RunBackAction(IdleBackAction);
}

void SetMessageCountdown(FMenuManagerBase& Manager, int32_t On)
{
    Manager.MessageCountdown = On ? 10.0f : 0.0f;
}
