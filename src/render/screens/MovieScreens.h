#pragma once
// The three movie screens ("StreamedFullScreenVideo Thread"): a playlist of
// movie files from the menus; movies in a tilted frame over the last
// captured game frame (the HUD's); and the start-up screen with its rating
// page, the intros and a fading "Loading ..." caption with the indicator.

#include "render/screens/BitmapFont.h"
#include "render/screens/FullScreenVideo.h"
#include "render/screens/ScreenElements.h"

#include <memory>

class FMovieScreenBase : public FFullScreenVideo
{
public:
    const char16_t* GetThreadName() override { return u"StreamedFullScreenVideo Thread"; }
    const char* GetThreadNameAnsi() override { return "StreamedFullScreenVideo Thread"; }

protected:
    using FFullScreenVideo::FFullScreenVideo;
    // The screen ends: no more presents, game audio back, the thread stops.
    void EndScreen();
    // The profile's volume on the playing video.
    void ApplyProfileVolume(FBinkVideoElement& Video);
    void ForwardCreate(plat::d3d9::IDirect3DDevice9* Target);
    void ForwardRelease(plat::d3d9::IDirect3DDevice9* Target);
    void OnSuspend(plat::d3d9::IDirect3DDevice9* Target) override;
    void OnDeviceAcquired(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void OnDeviceReleased(plat::d3d9::IDirect3DDevice9* Target) override;
    std::vector<FScreenElement*> Elements;
};

class FPlaylistScreen : public FMovieScreenBase
{
public:
    FPlaylistScreen(const FScreenSetup& Setup, FPlaylistRequest* InRequest);
    void DrawFrame(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void CreateDeviceObjects(plat::d3d9::IDirect3DDevice9* Target, int32_t, int32_t) override { ForwardCreate(Target); }
    void ReleaseDeviceObjects(plat::d3d9::IDirect3DDevice9* Target) override { ForwardRelease(Target); }

    std::unique_ptr<FPlaylistRequest> Request;
    int32_t CurrentEntry = -1;
    int32_t bPlaying = 0;
    int32_t bAutoEnd = 0;
    FBinkVideoElement Video;
};

class FFrameMovieScreen : public FMovieScreenBase
{
public:
    FFrameMovieScreen(const FScreenSetup& Setup, FFrameMovieRequest* InRequest);
    void DrawFrame(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void CreateDeviceObjects(plat::d3d9::IDirect3DDevice9* Target, int32_t, int32_t) override;
    void ReleaseDeviceObjects(plat::d3d9::IDirect3DDevice9* Target) override { ForwardRelease(Target); }

    std::unique_ptr<FFrameMovieRequest> Request;
    int32_t CurrentEntry = -1;
    int32_t LoopCount = 0;
    int32_t bFirstFrame = 1;
    FTexturedQuad Background;
    FBinkVideoElement Video;
    FSolidDrawer Solid;
};

struct FStartupEntry
{
    const char16_t* Path;
    int32_t EndMode;
    int32_t Unused;
    int32_t OpenFlags;
    int32_t InputSize;
    int32_t bSkippable;
    int32_t bFadeCaption;
    int32_t FadeStartFrame;
    int32_t FadeFrames;
};

class FStartupScreen : public FMovieScreenBase
{
public:
    FStartupScreen(const FScreenSetup& Setup, FStartupRequest* InRequest);
    ~FStartupScreen() override;
    void DrawFrame(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void Idle() override { Video.Service(); }
    void CreateDeviceObjects(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void ReleaseDeviceObjects(plat::d3d9::IDirect3DDevice9* Target) override;
    void OnDeviceAcquired(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void OnDeviceReleased(plat::d3d9::IDirect3DDevice9* Target) override;

    std::vector<FStartupEntry> Entries;
    std::unique_ptr<FStartupRequest> Request;
    int32_t CurrentEntry = -1;
    int32_t bPlaying = 0;
    int32_t bAutoEnd = 0;
    FString RatingPath;
    int64_t RatingFadeIn = 0, RatingHold = 0, RatingFadeOut = 0;
    int32_t RatingPhase = 0;
    int64_t PhaseStart = 0;
    FString LoadingText;
    FTexturedQuad RatingQuad;
    FBinkVideoElement Video;
    FSolidDrawer Solid;
    FTexturedQuad CaptionQuad;
    FPictureCycler Indicator;
    std::unique_ptr<FBitmapFont> CaptionFont;
    float CaptionAlpha = 0.0f;
};

// The menu music the start-up screen starts when it goes: the sound object
// "Play_Menu_Music" played by the engine's audio with flag 8, no actor;
// nothing without an audio subsystem or the sound. Tests may replace it.
void PlayMenuMusic();
extern void (*GPlayMenuMusic)();

// The launcher's start-up request: when the first intro movie
// ("..\Packages\_Common\Video\Intro.bik") exists and is not empty, a
// start-up request with the rating page, the loading text and the intros
// (no automatic end, no language track) becomes the pending screen request.
// True when it did.
bool LeaveStartupRequestIfIntroExists();
