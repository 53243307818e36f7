/*
 * Plays Bink movies for three full-screen screens, each advanced by its DrawFrame. A frame first
 * checks for a finish or stop request, then opens the next entry if the current movie has ended,
 * and then decodes and draws. CurrentEntry starts at -1 and a video with nothing open counts as
 * ended, so the first entry opens the same way as the later ones. The screens own their requests,
 * while Elements holds plain pointers to their own members, through which device creation,
 * suspension and release reach them. The start-up screen adds a timed rating page that holds the
 * first intro paused.
 */
#include "render/screens/MovieScreens.h"

#include "core/FileService.h"
#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "engine/SoundResource.h"
#include "platform/win32/Clock.h"
#include "platform/win32/TextConvert.h"
#include "render/screens/LoadingScreens.h"

#include <cctype>
#include <string>

using namespace plat::d3d9;

void PlayMenuMusic()
{
    UAudioSubsystem* Audio = GEngine ? GEngine->Audio : nullptr;
    if (!Audio)
        return;
    UObject* Sound = UObject::FindObjectByPath(USound::StaticClass(), ANY_PACKAGE, u"Play_Menu_Music", false);
    if (Sound)
        Audio->PlayActorSound(nullptr, Sound, 8);
}

void (*GPlayMenuMusic)() = &PlayMenuMusic;

namespace
{
std::string Ansi(const char16_t* Path) { return plat::ToUtf8(Path ? Path : u""); }
std::string Ansi(const FString& Path) { return Ansi(Path.Num() ? Path.GetData() : u""); }

// Gives -1 while no movie is open, so the tests against a stop frame or a fade start fail without
// a separate check.
int32_t CurrentFrame(const FBinkVideoElement& Video)
{
    return Video.BinkHandle ? int32_t(Video.BinkHandle->LastFrameNum) : -1;
}

// Only Language is lowered before comparing, so Code must be given in lower case: "DEU" matches
// "deu". The length test comes first and keeps the index within Code.
bool LanguageIs(const FString& Language, const char* Code)
{
    const std::string Have = Ansi(Language);
    if (Have.size() != std::char_traits<char>::length(Code))
        return false;
    for (size_t I = 0; I < Have.size(); ++I)
        if (std::tolower(static_cast<unsigned char>(Have[I])) != Code[I])
            return false;
    return true;
}

// The first intro cannot be skipped and shows no caption. The second can be skipped, and its
// caption fades in from frame 0 over 90 frames. Both are opened with a read size of 29360128
// bytes, which is 28 MiB.
const FStartupEntry Intros[2] = {
    {u"..\\Packages\\_Common\\Video\\Intro.bik", 2, 0, 0, 29360128, 0, 0, 0, 0},
    {u"..\\Packages\\_Common\\Video\\Intro2.bik", 2, 0, 0, 29360128, 1, 1, 0, 90},
};
} // namespace

// ---------------------------------------------------------------------------

void FMovieScreenBase::EndScreen()
{
    bPresent = 0;
    FinishScreen();
}

void FMovieScreenBase::ApplyProfileVolume(FBinkVideoElement& Video) { Video.SetVideoVolume(ProfileVideoVolume()); }

// An element gets its device objects only if the constructor of the screen put it in Elements; one
// left out would have no shaders to draw with.
void FMovieScreenBase::ForwardCreate(IDirect3DDevice9* Target)
{
    for (FScreenElement* Element : Elements)
        Element->CreateDeviceObjects(Target);
}

void FMovieScreenBase::ForwardRelease(IDirect3DDevice9* Target)
{
    for (FScreenElement* Element : Elements)
        Element->ReleaseDeviceObjects(Target);
}

void FMovieScreenBase::OnSuspend(IDirect3DDevice9* Target)
{
    for (FScreenElement* Element : Elements)
        Element->OnSuspend(Target);
}

void FMovieScreenBase::OnDeviceAcquired(IDirect3DDevice9* Target, int32_t, int32_t)
{
    for (FScreenElement* Element : Elements)
        Element->OnDeviceAcquired(Target);
}

void FMovieScreenBase::OnDeviceReleased(IDirect3DDevice9* Target)
{
    for (FScreenElement* Element : Elements)
        Element->OnDeviceReleased(Target);
}

// ---------------------------------------------------------------------------

FPlaylistScreen::FPlaylistScreen(const FScreenSetup& Setup, FPlaylistRequest* InRequest)
    : FMovieScreenBase(Setup), Request(InRequest)
{
    // An empty playlist starts as not playing. DrawFrame then draws nothing and ends the screen at
    // the first finish request, even with bAutoEnd set.
    bPlaying = Request->Entries.Num() > 0 ? 1 : 0;
    bAutoEnd = Request->bAutoEnd;
    // Mode 2 takes the track of the language and mode 3 the track named by the request. The -1 of
    // the other modes tells OpenVideo to select no track.
    Video.RequestedTrack = Request->SoundMode == 2 ? Setup.LanguageIndex
                           : Request->SoundMode == 3 ? Request->SoundTrack
                                                     : -1;
    Elements = {&Video};
}

void FPlaylistScreen::DrawFrame(IDirect3DDevice9* Target, int32_t W, int32_t H)
{
    // Read once, so that the end test here and the skip test further down use the same answer
    // within a frame.
    const bool bFinish = IsFinishRequested();
    // With bAutoEnd a finish request ends the screen even in the middle of a movie. Without it, a
    // movie that is still playing can only be skipped, further down, if its entry allows that.
    if (bFinish && (!bPlaying || bAutoEnd))
    {
        EndScreen();
        return;
    }
    const FPlaylistEntry* Entry = nullptr;
    if (bPlaying)
    {
        // An entry that cannot be opened counts as ended: the next follows at once.
        while (Video.HasEnded() && CurrentEntry < Request->Entries.Num() - 1)
        {
            const FPlaylistEntry& Next = Request->Entries[++CurrentEntry];
            Video.OpenVideo(uint32_t(Next.InputSize), Target, Ansi(Next.Path).c_str(), uint32_t(Next.OpenFlags));
        }
        // With two entries the loop above opens entry 0 and later entry 1, then stops at 1 < 1. A
        // StopFrame below 1 means no early stop; reaching a set one ends the whole screen, not
        // just this entry.
        Entry = CurrentEntry >= 0 ? &Request->Entries[CurrentEntry] : nullptr;
        if (Entry && Entry->StopFrame >= 1 && CurrentFrame(Video) >= Entry->StopFrame)
            EndScreen();
        // Still ended after the loop means that the last entry has played or could not be opened.
        // Without bAutoEnd the screen then stays up, drawing nothing, until a finish request
        // arrives.
        if (Video.HasEnded())
        {
            bPlaying = 0;
            if (bAutoEnd)
                EndScreen();
            return;
        }
    }
    if (bPlaying && bFinish && Entry && Entry->bSkippable)
    {
        // Closing makes HasEnded true, so the next frame opens the following entry. EndMode 2
        // gives up the rest of the list instead: bPlaying drops to 0, and a finish request that
        // still stands ends the screen on the next frame.
        Video.CloseVideo();
        if (Entry->EndMode == 2)
        {
            if (bAutoEnd)
                EndScreen();
            else
                bPlaying = 0;
        }
        return;
    }
    if (bPlaying && Video.BinkHandle)
    {
        Video.UpdateVideoFrame();
        Video.Quad.DrawRect(Target, 0, 0, float(W), float(H), 1.0f, false);
        // OpenVideo resets the volume to full for each movie, so the profile's value is set again
        // on every drawn frame.
        ApplyProfileVolume(Video);
    }
}

// ---------------------------------------------------------------------------

FFrameMovieScreen::FFrameMovieScreen(const FScreenSetup& Setup, FFrameMovieRequest* InRequest)
    : FMovieScreenBase(Setup), Request(InRequest)
{
    Video.RequestedTrack = Request->bLanguageTrack ? Setup.LanguageIndex : -1;
    Elements = {&Background, &Video, &Solid};
}

void FFrameMovieScreen::CreateDeviceObjects(IDirect3DDevice9* Target, int32_t, int32_t)
{
    // The background is the captured frame and no picture file. It has to be set on each creation,
    // because releasing the device objects drops the quad's texture.
    Background.Path = FString();
    Background.SetTexture(Request->CapturedFrame);
    ForwardCreate(Target);
}

void FFrameMovieScreen::DrawFrame(IDirect3DDevice9* Target, int32_t W, int32_t H)
{
    if (IsStopRequested())
        return;
    if (bFirstFrame)
        bFirstFrame = 0; // the first frame shows the background only
    else
    {
        const int32_t Count = Request->Entries.Num();
        // Going past the last entry counts one loop. The limit of 20 also gets the loop out when
        // no file can be opened, since such entries count as ended at once. After the twentieth
        // wrap entry 0 is opened one last time; from its end on only the background is drawn.
        while (Video.HasEnded() && LoopCount < 20 && Count > 0)
        {
            if (++CurrentEntry >= Count)
            {
                ++LoopCount;
                CurrentEntry = 0;
            }
            Video.OpenVideo(614400, Target, Ansi(Request->Entries[CurrentEntry].Path).c_str(), 0);
        }
        // With bWaitOneLoop the finish request waits until all entries have had their turn once.
        // An empty list has nothing to wait for.
        if (IsFinishRequested() && (!Request->bWaitOneLoop || LoopCount > 0 || Count == 0))
        {
            FinishScreen();
            return;
        }
    }
    ApplyProfileVolume(Video);
    Background.DrawRect(Target, 0, 0, float(W), float(H), 1.0f, true);
    // False on the first frame too, as no movie has been opened by then.
    if (!Video.HasEnded())
    {
        Video.UpdateVideoFrame();
        // Top left, top right, bottom left, bottom right, the order DrawCorners expects. The left
        // edge is 233 units high (431 to 664) and the right one 193 (419 to 612), which gives the
        // tilt.
        const float Design[4][2] = {{97, 431}, {521, 419}, {97, 664}, {521, 612}};
        float Corners[4][2];
        for (int32_t I = 0; I < 4; ++I)
        {
            Corners[I][0] = DesignX(Design[I][0], W);
            Corners[I][1] = DesignY(Design[I][1], H);
        }
        Video.Quad.DrawCorners(Target, Corners, 1.0f, false);
    }
}

// ---------------------------------------------------------------------------

FStartupScreen::FStartupScreen(const FScreenSetup& Setup, FStartupRequest* InRequest)
    : FMovieScreenBase(Setup), Request(InRequest)
{
    // Without intros Entries stays empty. DrawFrame then never has an open movie and returns
    // before it draws anything, the rating page included.
    if (Request->bPlayIntros)
        Entries.assign(std::begin(Intros), std::end(Intros));
    bPlaying = Entries.empty() ? 0 : 1;
    bAutoEnd = Request->bAutoEnd;
    if (Request->bShowLoadingText)
    {
        LoadingText = FString(LanguageIs(Setup.Language, "deu")   ? u"Lade ..."
                              : LanguageIs(Setup.Language, "fra") ? u"Chargement ..."
                              : LanguageIs(Setup.Language, "esp") ? u"Cargando..."
                              : LanguageIs(Setup.Language, "ita") ? u"Caricamento ..."
                                                                  : u"Loading ...");
    }
    if (Request->bShowRatingPage)
    {
        RatingPath = FString::FromFormat(u"..\\Packages\\_Common\\LoadingScreen\\PC\\esrb_%s.dds",
                                         Setup.Language.Num() ? Setup.Language.GetData() : u"int");
        // Durations in performance counter ticks: 0.2, 2.3 and 0.5 seconds. The hold multiplies
        // before it divides, because 23 / 10 in whole numbers would give 2.
        RatingFadeIn = plat::PerformanceFrequency / 5;
        RatingHold = plat::PerformanceFrequency * 23 / 10;
        RatingFadeOut = plat::PerformanceFrequency / 2;
        // Phase 1 loads the page, 2 fades it in, 3 holds it and 4 fades it out. Phase 0 means no
        // page, or a page that is done.
        RatingPhase = 1;
    }
    Video.RequestedTrack = Request->bLanguageTrack ? Setup.LanguageIndex : -1;
    Elements = {&RatingQuad, &Video, &Solid, &CaptionQuad, &Indicator};
    bGameAudio = 0; // the game's own audio stays silent during the intros
}

FStartupScreen::~FStartupScreen()
{
    if (GPlayMenuMusic)
        GPlayMenuMusic();
}

void FStartupScreen::CreateDeviceObjects(IDirect3DDevice9* Target, int32_t, int32_t)
{
    // The caption is rendered once into a texture here. Without a text CaptionQuad keeps no
    // texture and its draw calls do nothing.
    CaptionFont = std::make_unique<FBitmapFont>();
    LoadFont(u"..\\Packages\\_Common\\LoadingScreen\\PC\\Title_28.xpr", *CaptionFont, Target);
    CaptionFont->Device = Target;
    if (LoadingText.Num())
    {
        IDirect3DTexture9* Caption =
            CreateTextTexture(*CaptionFont, LoadingText.GetData(), 0, 0xFF7CCC7Cu, false, D3DFMT_A8R8G8B8);
        CaptionQuad.SetTexture(Caption);
        // SetTexture took its own reference, so the one from the creation is given back here.
        if (Caption)
            Caption->Release();
    }
    ForwardCreate(Target);
}

void FStartupScreen::ReleaseDeviceObjects(IDirect3DDevice9* Target)
{
    CaptionFont.reset();
    ForwardRelease(Target);
}

void FStartupScreen::OnDeviceAcquired(IDirect3DDevice9* Target, int32_t W, int32_t H)
{
    // The font only borrows the device pointer, so it is set on each acquisition and cleared on
    // each release.
    if (CaptionFont)
        CaptionFont->Device = Target;
    FMovieScreenBase::OnDeviceAcquired(Target, W, H);
}

void FStartupScreen::OnDeviceReleased(IDirect3DDevice9* Target)
{
    if (CaptionFont)
        CaptionFont->Device = nullptr;
    FMovieScreenBase::OnDeviceReleased(Target);
}

void FStartupScreen::DrawFrame(IDirect3DDevice9* Target, int32_t W, int32_t H)
{
    const bool bFinish = IsFinishRequested();
    if (bFinish && (!bPlaying || bAutoEnd))
    {
        bGameAudio = 1;
        EndScreen();
        return;
    }
    // The rating page: fade in, hold, fade out, while the first intro waits.
    const int64_t Now = plat::ReadPerformanceCounter();
    // Ticks since the current phase began; each change of phase restarts PhaseStart.
    const int64_t T = Now - PhaseStart;
    float RatingAlpha = 1.0f;
    bool bRating = true;
    switch (RatingPhase)
    {
    case 0:
        bRating = false;
        break;
    case 1:
        PhaseStart = Now;
        RatingQuad.LoadPicture(Target, RatingPath);
        // A missing picture is only logged. The phases run on with nothing drawn, so the first
        // intro still waits about three seconds.
        FLogOutput::WriteFormatted(GLogOutput, RatingQuad.Texture ? u"Start-up screen: rating page %s"
                                                                  : u"Start-up screen: no rating page %s",
                                   *RatingPath);
        RatingPhase = 2;
        RatingAlpha = 0.0f;
        break;
    case 2:
        // At 10,000,000 ticks a second the fade-in lasts 2,000,000, so T = 500,000 gives an alpha
        // of 0.25. The frame that changes the phase keeps the default of 1.
        if (T <= RatingFadeIn)
            RatingAlpha = float(T) / float(RatingFadeIn);
        else
            PhaseStart = Now, RatingPhase = 3;
        break;
    case 3:
        if (T > RatingHold)
            PhaseStart = Now, RatingPhase = 4;
        break;
    default:
        if (T <= RatingFadeOut)
            RatingAlpha = 1.0f - float(T) / float(RatingFadeOut);
        else
        {
            // The page is over: clearing bRating lets the intro be drawn in this same frame, and
            // ResumeVideo lifts the pause that was renewed on each rating frame.
            RatingPhase = 0;
            bRating = false;
            PhaseStart = Now;
            Video.ResumeVideo();
        }
        break;
    }
    while (Video.HasEnded() && CurrentEntry < int32_t(Entries.size()) - 1)
    {
        const FStartupEntry& Next = Entries[size_t(++CurrentEntry)];
        const int32_t bOpened =
            Video.OpenVideo(uint32_t(Next.InputSize), Target, Ansi(Next.Path).c_str(), uint32_t(Next.OpenFlags));
        FLogOutput::WriteFormatted(GLogOutput, bOpened ? u"Start-up screen: intro %s" : u"Start-up screen: no intro %s",
                                   Next.Path);
    }
    // The last intro loops until the finish request.
    if (Video.HasEnded() && Video.BinkHandle && !bFinish)
        BinkGoto(Video.BinkHandle, 0, 0);
    // No intro could be opened, or the last one was closed, so nothing is left to play. The
    // caption needs an open movie as well and is not drawn either.
    if (!Video.BinkHandle)
    {
        bPlaying = 0;
        if (bAutoEnd)
            EndScreen();
        return;
    }
    if (bRating)
        BinkPause(Video.BinkHandle, 1);
    const FStartupEntry* Entry = CurrentEntry >= 0 ? &Entries[size_t(CurrentEntry)] : nullptr;
    // While the rating page is up the current entry is the first intro, which is not skippable, so
    // a finish request cuts neither of them short unless bAutoEnd is set.
    if (bPlaying && bFinish && Entry && Entry->bSkippable)
    {
        Video.CloseVideo();
        if (Entry->EndMode == 2)
        {
            if (bAutoEnd)
                EndScreen();
            else
                bPlaying = 0;
        }
        return;
    }
    if (!bRating)
    {
        if (bPlaying)
        {
            Video.UpdateVideoFrame();
            // The picture is drawn at 16:9 over the full width and centred vertically. At 1280 x
            // 1024 it is 720 high and starts at 152.
            const int32_t PictureHeight = int32_t(float(W) * 0.5625f);
            Video.Quad.DrawRect(Target, 0, float(H - PictureHeight) / 2.0f, float(W), float(PictureHeight), 1.0f,
                                false);
        }
    }
    else
    {
        int32_t PW = 0, PH = 0;
        if (RatingQuad.GetSize(PW, PH))
        {
            if (PW <= W)
                RatingQuad.DrawCentered(Target, float(W) / 2.0f, float(H) / 2.0f, RatingAlpha, true);
            else
            {
                // A page wider than the screen is shrunk to its width in proportion: 1024 x 512 on
                // a width of 800 is drawn 400 high.
                const float Drawn = float(PH) * float(W) / float(PW);
                RatingQuad.DrawRect(Target, 0, (float(H) - Drawn) / 2.0f, float(W), Drawn, RatingAlpha, true);
            }
        }
    }
    CaptionAlpha = 0.0f;
    const int32_t Frame = CurrentFrame(Video);
    // The second intro gives 0.5 at frame 45 and 1 from frame 90 on. The caption and the indicator
    // share this alpha and stay invisible during the first intro.
    if (Entry && !Video.HasEnded() && Entry->bFadeCaption && Frame > Entry->FadeStartFrame)
        CaptionAlpha = Frame > Entry->FadeStartFrame + Entry->FadeFrames
                           ? 1.0f
                           : float(Frame - Entry->FadeStartFrame) / float(std::max(Entry->FadeFrames, 1));
    CaptionQuad.DrawCentered(Target, DesignX(590, W), DesignY(590, H), CaptionAlpha, true);
    Indicator.DrawCentered(Target, DesignX(775, W), DesignY(590, H), CaptionAlpha, true);
}

bool LeaveStartupRequestIfIntroExists()
{
    // A size of 0 or less covers both a missing and an empty file. Without a file service the
    // answer is false as well.
    if (!GFileService || GFileService->QueryFileSize(u"..\\Packages\\_Common\\Video\\Intro.bik") <= 0)
        return false;
    auto* Request = new FStartupRequest;
    Request->bShowRatingPage = 1;
    Request->bShowLoadingText = 1;
    Request->bUnread = 1;
    Request->bPlayIntros = 1;
    SetPendingScreenRequest(Request);
    return true;
}
