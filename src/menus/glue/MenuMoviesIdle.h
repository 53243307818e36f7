#pragma once
// The front end's full-screen movies, the idle timer and the message
// countdown. A movie (the credits, the trailer, the attract mode) is asked
// for by name and played by the engine's loading screen at the next view
// preparation; while it plays the level stands still and the menu sound is
// paused; when it ends (finished or cancelled) the page sees one press of
// button 15. The idle timer, once armed, runs the back action of the
// attract mode on every page tick once 15 seconds passed without a stamp.
//
// The engine side of a movie goes through FMenuMovieHost: the loading
// screen player of the render screens, and the engine's level updates and
// audio menu pause. Tests install their own host.

#include <cstdint>

class FFullScreenVideo;
class FMenuManagerBase;
struct FPlaylistRequest;

// The folder of the menu movies.
inline constexpr const char16_t* MenuMovieFolder = u"..\\Packages\\_Common\\Video\\";
// Seconds without activity before the idle timer fires.
inline constexpr double MenuIdleSeconds = 15.0;
// The back action the idle timer runs (the attract mode).
inline constexpr int32_t IdleBackAction = 5;
// The button a movie's end presses.
inline constexpr int32_t MovieEndButton = 15;
// The player's stable state of a finished movie.
inline constexpr int32_t MoviePlayerFinished = 2;

class FMenuMovieHost
{
public:
    // Hands the list to the engine as the loading screen's video (the
    // engine owns it) and runs the loading screen; the player that runs,
    // or null when none could start.
    virtual FFullScreenVideo* ShowMovie(FMenuManagerBase& Manager, FPlaylistRequest* List) = 0;
    // The player's stable state (0, 1 or 2 finished).
    virtual int32_t WaitStableState(FFullScreenVideo* Player) = 0;
    // Stops the loading screen.
    virtual void EndMovie(FMenuManagerBase& Manager) = 0;
    // The game engine's level updates (off while a movie plays).
    virtual void SetLevelUpdates(FMenuManagerBase& Manager, bool bOn) = 0;
    // The audio's menu pause and sound mode; nothing without audio.
    virtual void SetMenuPause(FMenuManagerBase& Manager, bool bOn) = 0;
    virtual void SetSoundMode(FMenuManagerBase& Manager, int32_t Mode) = 0;

protected:
    ~FMenuMovieHost() = default;
};

// The host in use (the engine's unless one is installed; null restores it).
FMenuMovieHost& GetMenuMovieHost();
void SetMenuMovieHost(FMenuMovieHost* Host);

// The movie list of a request: one entry in the movie folder.
FPlaylistRequest* MakeMenuMovieList(const FMenuManagerBase& Manager);

// Every view preparation: starts a requested movie, ends one that finished
// or was cancelled.
void UpdateMenuMovie(FMenuManagerBase& Manager);
// Arms (On) or switches off the idle timer; arming stamps the time.
void ArmIdleTimer(FMenuManagerBase& Manager);
void DisarmIdleTimer(FMenuManagerBase& Manager);
// Every page tick: the attract mode's back action once the idle time has
// passed, on every tick until the time is stamped again.
void CheckIdleTimer(FMenuManagerBase& Manager);
// 10 seconds before the delayed message when On, else off.
void SetMessageCountdown(FMenuManagerBase& Manager, int32_t On);
