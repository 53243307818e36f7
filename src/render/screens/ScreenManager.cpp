/*
 * Turns the one pending request into a running screen and later takes it down again.
 * StartPendingScreen takes the request, asks the render device's hooks for a set-up, lets
 * BuildScreen pick the screen kind and starts it. While it runs, a relay thread turns requests on
 * the screen player link into calls on the screen and answers with the state reached.
 * EndRunningScreen undoes this in a fixed order: relay first, then the screen's own thread, then
 * the device hook, then the screen itself.
 */
#include "render/screens/ScreenManager.h"

#include "core/LogOutput.h"
#include "core/WorkerThread.h"
#include "render/screens/LoadingScreens.h"
#include "render/screens/MovieScreens.h"

FScreenDeviceLink GScreenDeviceLink;

namespace
{
// Set and cleared as a pair. Neither pointer is locked or atomic, so the functions that use them
// belong on one thread.
FFullScreenVideo* GRunningScreen = nullptr;
FScreenLinkRelay* GRunningRelay = nullptr;
} // namespace

FScreenLinkRelay::FScreenLinkRelay(FFullScreenVideo* InScreen) : Screen(InScreen)
{
    // The link already says playing when it is published, and the thread starts last, when all it
    // reads is set.
    Link.SetState(FScreenPlayerLink::StatePlaying);
    GScreenPlayerLink = &Link;
    Thread = std::thread([this] { Relay(); });
}

FScreenLinkRelay::~FScreenLinkRelay()
{
    // Relay tests the flag between requests, so the join first waits out a request in progress.
    // Link and Screen must outlive the thread.
    bStop = true;
    Thread.join();
    // Leaves the global alone if another link has been registered since.
    if (GScreenPlayerLink == &Link)
        GScreenPlayerLink = nullptr;
    Link.SetState(FScreenPlayerLink::StateStopped);
}

void FScreenLinkRelay::Relay()
{
    while (!bStop)
    {
        switch (Link.WaitForRequest(20))
        {
        case FScreenPlayerLink::StatePauseRequested:
            Link.Answer(Screen->Suspend() == SS_Ended ? FScreenPlayerLink::StateStopped : FScreenPlayerLink::StatePaused);
            break;
        case FScreenPlayerLink::StateResumeRequested:
            Screen->Resume();
            // Resume alone does not settle the answer: the relay waits for a stable state, so a
            // screen that ended meanwhile is reported as stopped, not playing.
            Link.Answer(Screen->WaitStableState() == SS_Ended ? FScreenPlayerLink::StateStopped
                                                              : FScreenPlayerLink::StatePlaying);
            break;
        case FScreenPlayerLink::StateReleaseRequested:
            Link.Answer(Screen->ReleaseDevice() == SS_Ended ? FScreenPlayerLink::StateStopped
                                                            : FScreenPlayerLink::StatePaused);
            break;
        case FScreenPlayerLink::StateNewDevice:
            Screen->AcquireDevice(static_cast<plat::d3d9::IDirect3DDevice9*>(Link.GetHandedDevice()));
            Link.Answer(Screen->WaitStableState() == SS_Ended ? FScreenPlayerLink::StateStopped
                                                              : FScreenPlayerLink::StatePlaying);
            break;
        default:
            break;
        }
    }
}

const char16_t* ScreenKindName(FScreenRequest& Request)
{
    if (Request.AsStartupRequest())
        return u"start-up screen";
    if (Request.AsLoadingRequest())
        return u"loading screen";
    if (Request.AsFrameMovieRequest())
        return u"frame movie screen";
    if (Request.AsMenuReturnRequest())
        return u"menu return screen";
    return Request.AsPlaylistRequest() ? u"playlist screen" : u"screen";
}

// Takes over the request in every case: a matching screen receives it, and an unmatched one is
// deleted here.
FFullScreenVideo* BuildScreen(const FScreenSetup& Setup, FScreenRequest* Request)
{
    if (!Request)
        return nullptr;
    // The kinds in the order the engine asks them; the menu return request
    // is asked fourth but built last.
    if (FStartupRequest* Startup = Request->AsStartupRequest())
        return new TWorkerThread<FStartupScreen>(Setup, Startup);
    if (FLoadingRequest* Loading = Request->AsLoadingRequest())
        return new TWorkerThread<FLoadingScreen>(Setup, Loading);
    if (FFrameMovieRequest* FrameMovie = Request->AsFrameMovieRequest())
        return new TWorkerThread<FFrameMovieScreen>(Setup, FrameMovie);
    if (Request->AsMenuReturnRequest() == nullptr)
        if (FPlaylistRequest* Playlist = Request->AsPlaylistRequest())
            return new TWorkerThread<FPlaylistScreen>(Setup, Playlist);
    if (FMenuReturnRequest* MenuReturn = Request->AsMenuReturnRequest())
        return new TWorkerThread<FMenuReturnScreen>(Setup, MenuReturn);
    delete Request;
    return nullptr;
}

void StartPendingScreen(UViewport* Viewport, URenderDevice* RenderDevice)
{
    // The request is owned here from now on, so each way out must restore it, delete it or pass it
    // to BuildScreen.
    FScreenRequest* Request = TakePendingScreenRequest();
    if (!Request)
        return;
    FScreenSetup Setup;
    const EScreenSetup Answer = GScreenDeviceLink.FillSetup ? GScreenDeviceLink.FillSetup(RenderDevice, Viewport, Setup)
                                                            : EScreenSetup::Never;
    if (!GRunningScreen && Answer == EScreenSetup::Later)
    {
        // Held back until the render device has a device; a request left
        // since then is newer and wins.
        RestorePendingScreenRequest(Request);
        return;
    }
    // A running screen wins over any answer: even Later drops the new request then.
    if (GRunningScreen || Answer != EScreenSetup::Ready)
    {
        delete Request;
        return;
    }
    // A movie over the game's last frame takes that frame from the device.
    if (FFrameMovieRequest* FrameMovie = Request->AsFrameMovieRequest();
        FrameMovie && !FrameMovie->CapturedFrame && GScreenDeviceLink.TakeCapturedFrame)
        FrameMovie->CapturedFrame = GScreenDeviceLink.TakeCapturedFrame(RenderDevice);
    // Named before BuildScreen, which may delete the request.
    const char16_t* Kind = ScreenKindName(*Request);
    FFullScreenVideo* Screen = BuildScreen(Setup, Request);
    if (!Screen)
        return;
    FLogOutput::WriteFormatted(GLogOutput, u"Screen: %s started (%ix%i)", Kind, Setup.Width, Setup.Height);
    GRunningScreen = Screen;
    GRunningRelay = new FScreenLinkRelay(Screen);
    if (GScreenDeviceLink.ScreenStarted)
        GScreenDeviceLink.ScreenStarted(RenderDevice, Screen);
    // Start comes last, with the relay, the device hook and bPresent in place.
    Screen->bPresent = 1;
    Screen->Start();
}

void EndRunningScreen(URenderDevice* RenderDevice)
{
    FFullScreenVideo* Screen = GRunningScreen;
    if (!Screen)
        return;
    GRunningScreen = nullptr;
    // Joins the relay thread, which calls into the screen, so no relayed pause can undo the Resume
    // below or reach a deleted screen.
    delete GRunningRelay;
    GRunningRelay = nullptr;
    // An idle screen never looks at the finish request: let it draw first.
    Screen->Resume();
    Screen->RequestFinish();
    Screen->StopAndWait(false);
    if (GScreenDeviceLink.ScreenEnded)
        GScreenDeviceLink.ScreenEnded(RenderDevice);
    FLogOutput::WriteLine(GLogOutput, Screen->bDeviceLost ? u"Screen: ended on a lost device" : u"Screen: ended");
    delete Screen;
}

bool IsScreenRunning() { return GRunningScreen != nullptr; }

bool CanLeaveScreenRequest() { return !GRunningScreen && !HasPendingScreenRequest(); }

FFullScreenVideo* GetRunningScreen() { return GRunningScreen; }
