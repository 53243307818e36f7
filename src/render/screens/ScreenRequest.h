#pragma once
// What the next screen shall show, and what the engine hands a new screen.
// Other subsystems leave one request as the pending screen request (the
// launcher its start-up screen, the menus a movie playlist, the HUD a movie
// over the captured frame, the online layer and the message popup queue a
// loading screen); the engine turns it into a screen when a screen starts.

#include "core/Array.h"
#include "core/String.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

struct FStartupRequest;
struct FLoadingRequest;
struct FFrameMovieRequest;
struct FMenuReturnRequest;
struct FPlaylistRequest;

class FScreenRequest
{
public:
    // Each answers the request itself when it is of that kind, else null.
    virtual FStartupRequest* AsStartupRequest() { return nullptr; }
    virtual FLoadingRequest* AsLoadingRequest() { return nullptr; }
    virtual FFrameMovieRequest* AsFrameMovieRequest() { return nullptr; }
    virtual FMenuReturnRequest* AsMenuReturnRequest() { return nullptr; }
    virtual FPlaylistRequest* AsPlaylistRequest() { return nullptr; }
    virtual ~FScreenRequest() = default;
};

// A tip or movie entry: a file, a text and two values.
struct FStringPairRecord
{
    FString Path;
    FString Text;
    int32_t Value = 0;
    int32_t bShowPicture = 0;
};

struct FLoadingRequest final : FScreenRequest
{
    FLoadingRequest* AsLoadingRequest() override { return this; }
    TArray<FStringPairRecord> Tips; // the screen shows the first only
    int32_t Unused1 = 0;
    int32_t bShowIndicator = 0;
    FString Title;
    FString BackgroundPath;
    FString Description; // with markup
    int32_t Unused2 = 1;
};

struct FStartupRequest final : FScreenRequest
{
    FStartupRequest* AsStartupRequest() override { return this; }
    int32_t bShowRatingPage = 0;
    int32_t bShowLoadingText = 0;
    int32_t bUnread = 0;
    int32_t bPlayIntros = 0;
    int32_t bAutoEnd = 0;
    int32_t bLanguageTrack = 0;
};

struct FMenuReturnRequest final : FScreenRequest
{
    FMenuReturnRequest* AsMenuReturnRequest() override { return this; }
};

struct FPlaylistEntry
{
    FString Path;          // the movie file
    int32_t EndMode = 2;   // 1: a skip closes the movie; 2: it also ends the list
    int32_t Unused = 0;
    int32_t OpenFlags = 0; // extra open flags
    int32_t InputSize = 0; // read-ahead size, 0 = the library's
    int32_t bSkippable = 0;
    int32_t StopFrame = 0; // >= 1: end the screen once the movie reaches it
};

struct FPlaylistRequest final : FScreenRequest
{
    FPlaylistRequest* AsPlaylistRequest() override { return this; }
    TArray<FPlaylistEntry> Entries;
    int32_t bAutoEnd = 0;
    int32_t SoundMode = 0; // 2 the language's track, 3 SoundTrack, else none
    int32_t SoundTrack = 0;
};

struct FFrameMovieRequest final : FScreenRequest
{
    FFrameMovieRequest* AsFrameMovieRequest() override { return this; }
    ~FFrameMovieRequest() override
    {
        if (CapturedFrame)
            CapturedFrame->Release();
    }
    TArray<FStringPairRecord> Entries; // Path: the movie file
    int32_t bWaitOneLoop = 0;
    int32_t Unused = 0;
    plat::d3d9::IDirect3DTexture9* CapturedFrame = nullptr; // the last game frame (one reference)
    int32_t bLanguageTrack = 0;
};

// What the engine hands a new screen.
struct FScreenSetup
{
    plat::d3d9::IDirect3DDevice9* Device = nullptr; // null: the screen makes its own
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t bFullScreen = 0;
    plat::d3d9::HWND Window = nullptr;
    int32_t RenderTargetCount = 1;
    FString Language = FString(u"int");
    int32_t LanguageIndex = 0;
};

// The pending request (owned): set replaces (and deletes) an older one;
// take hands it over and clears it.
void SetPendingScreenRequest(FScreenRequest* Request);
FScreenRequest* TakePendingScreenRequest();
bool HasPendingScreenRequest();
// Puts back a request taken off that could not be shown yet, unless a newer
// one was left meanwhile (then the one put back is deleted).
void RestorePendingScreenRequest(FScreenRequest* Request);
