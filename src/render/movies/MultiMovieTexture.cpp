/*
 * Passes playback commands and questions on to one current movie, and opens movies by file name
 * for the stream kind. Both ways of choosing a movie end in SwitchMovie, which closes the previous
 * one, opens the next, copies its size and format and points the frame resource at it.
 * AdvanceFrame drives the sequence by selecting again once the current movie has stopped. The
 * choice is guarded by TextureLock, which these methods enter again from one another.
 */
#include "render/movies/MultiMovieTexture.h"

#include "core/FileService.h"
#include "object/objects/Class.h"
#include "platform/win32/TextConvert.h"
#include "render/movies/MovieThread.h"

MG_IMPLEMENT_CLASS(UMultiMovieTexture)
MG_IMPLEMENT_CLASS(UStreamMovieTexture)

namespace
{
// Size and format of a multi-movie texture with nothing to show.
constexpr int32_t EmptySide = 512;
// The base-two logarithm of EmptySide (1 << 9 is 512), so the two must change together.
constexpr uint8_t EmptySideBits = 9;
} // namespace

UMovieTexture* UMultiMovieTexture::Current()
{
    // The lock covers only the read of the pointer; callers then talk to the movie without holding
    // this texture's lock.
    plat::ScopeLock Guard(*TextureLock);
    return CurrentMovie;
}

int32_t UMultiMovieTexture::SetCurrentMovie(UMovieTexture* Movie, bool bDeferred)
{
    plat::ScopeLock Guard(*TextureLock);
    CurrentMovie = Movie;
    // A movie given by reference has no place in the list. AdvanceFrame returns early on -1, so
    // such a movie is neither followed by another nor restarted.
    CurrentIndex = -1;
    SwitchMovie(bDeferred);
    return 1;
}

int32_t UMultiMovieTexture::SelectMovie(int32_t Index, bool bDeferred)
{
    // TextureLock is recursive: the sequencing in AdvanceFrame selects
    // while holding it.
    plat::ScopeLock Guard(*TextureLock);
    // With three entries, 3 and -1 both clear the current movie and answer 0. A null entry at a
    // valid index still answers 1.
    const bool bInList = Index >= 0 && Index < refMovieTexture.Num();
    CurrentMovie = bInList ? refMovieTexture[Index] : nullptr;
    CurrentIndex = bInList ? Index : -1;
    SwitchMovie(bDeferred);
    return bInList ? 1 : 0;
}

void UMultiMovieTexture::SwitchMovie(bool bDeferred)
{
    plat::ScopeLock Guard(*TextureLock);
    // Only movies marked MF_DeferOpen are opened and closed from here. Choosing the same movie
    // again skips the close but still requests the open below.
    if (ActiveMovie && ActiveMovie != CurrentMovie && (ActiveMovie->MovieFlags & MF_DeferOpen))
        ActiveMovie->RequestClose(false, bDeferred);
    ActiveMovie = CurrentMovie;
    if (CurrentMovie && (CurrentMovie->MovieFlags & MF_DeferOpen))
    {
        // Set ahead of the request, because an open that is not deferred may happen inside the
        // call.
        CurrentMovie->SoundTrackMode = SoundTrackMode;
        CurrentMovie->RequestOpen(false, bDeferred);
    }
    if (CurrentMovie)
    {
        Format = CurrentMovie->Format;
        USize = ClampU = CurrentMovie->USize;
        VSize = ClampV = CurrentMovie->VSize;
        UBits = CurrentMovie->UBits;
        VBits = CurrentMovie->VBits;
        Resource->Owner.store(CurrentMovie);
    }
    else
    {
        Format = TextureFormat_RGBA8;
        USize = VSize = ClampU = ClampV = EmptySide;
        UBits = VBits = EmptySideBits;
        // Matters for a null entry at a valid index: an immediate switch forgets the index, a
        // deferred one keeps it.
        if (!bDeferred)
            CurrentIndex = -1;
        Resource->Owner.store(this);
    }
    // Raised on every switch, even to the same movie, and only once size, format and owner are in
    // place.
    Resource->ReopenCount.fetch_add(1);
}

void UMultiMovieTexture::AdvanceFrame()
{
    plat::ScopeLock Guard(*TextureLock);
    if (!CurrentMovie || CurrentIndex == -1 || CurrentMovie->GetStatus() != MS_Stopped)
        return;
    if (SequenceMode == 0)
    {
        // Wraps at the end: with three entries, 2 is followed by 0. A list of one selects its only
        // movie again.
        const int32_t Next = CurrentIndex + 1;
        SelectMovie(Next >= refMovieTexture.Num() ? 0 : Next, false);
    }
    else if (SequenceMode == 2)
        CurrentMovie->ApplyStartSettings();
}

bool UMultiMovieTexture::HasFrame()
{
    UMovieTexture* Movie = Current();
    return Movie && Movie->HasFrame();
}

int32_t UMultiMovieTexture::GetStatus()
{
    UMovieTexture* Movie = Current();
    return Movie ? Movie->GetStatus() : 0;
}

int32_t UMultiMovieTexture::GetFrameCount()
{
    UMovieTexture* Movie = Current();
    return Movie ? Movie->GetFrameCount() : 0;
}

void UMultiMovieTexture::SetStatus(int32_t Status)
{
    if (UMovieTexture* Movie = Current())
        Movie->SetStatus(Status);
}

void UMultiMovieTexture::StopMovie() { SetStatus(MS_Stopped); }
void UMultiMovieTexture::PlayMovieOnce() { SetStatus(MS_PlayOnce); }
void UMultiMovieTexture::LoopMovie() { SetStatus(MS_Loop); }
void UMultiMovieTexture::PlayMovieAndHold() { SetStatus(MS_PlayHold); }
void UMultiMovieTexture::PauseMovie() { SetStatus(MS_Paused); }

void UMultiMovieTexture::GotoFrame(int32_t Frame)
{
    if (UMovieTexture* Movie = Current())
        Movie->GotoFrame(Frame);
}

void UMultiMovieTexture::ApplyStartSettings()
{
    plat::ScopeLock Guard(*TextureLock);
    // A deferred texture starts with no movie and waits for a choice; the others start with the
    // first in the list.
    if (MovieFlags & MF_DeferOpen)
        SetCurrentMovie(nullptr, false);
    else
        SelectMovie(0, false);
}

FTextureResource* UMultiMovieTexture::GetMovieRenderResource()
{
    return HasFrame() && Resource ? static_cast<FTextureResource*>(Resource) : GetFallbackTexture();
}

bool UMultiMovieTexture::IsTranslucent()
{
    UMovieTexture* Movie = Current();
    return Movie && Movie->IsTranslucent();
}

bool UMultiMovieTexture::NeedsBackToFrontSort()
{
    UMovieTexture* Movie = Current();
    return Movie && Movie->NeedsBackToFrontSort();
}

void UMultiMovieTexture::OpenOwnMovie()
{
    // The movie texture's own immediate open (RequestOpen does nothing here).
    OpenMovie();
    // The qualified call is needed, as the override in this class only sequences the list.
    UMovieTexture::AdvanceFrame();
    plat::ScopeLock Guard(*StatusLock);
    PendingCommand = MC_None;
}

void UMultiMovieTexture::AfterLoad()
{
    // Goes past UMovieTexture straight to UTexture, because the opening and the registration with
    // the movie thread are done here in this class's own way.
    UTexture::AfterLoad();
    if (!(MovieFlags & MF_DeferOpen))
    {
        OpenOwnMovie();
        if (MovieFlags & MF_DecodeOnLoad)
            AdvanceFrame();
    }
    if (GMovieThread)
        GMovieThread->AddMovie(this);
    if (!(MovieFlags & MF_DeferOpen))
        SelectMovie(0, false);
}

void UMultiMovieTexture::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2,
                                               int32_t ElementIndex)
{
    UTexture::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
    // The locks go list, texture, status. RunPass also takes the list before a texture, and
    // keeping one order avoids a deadlock with it.
    FMovieListScope List;
    plat::ScopeLock TextureGuard(*TextureLock);
    plat::ScopeLock StatusGuard(*StatusLock);
    if (IsChangedProperty(Changed, u"refMovieTexture"))
        SelectMovie(0, false);
}

// ---------------------------------------------------------------------------

HBINK UStreamMovieTexture::OpenBinkHandle()
{
    const FString Path = FString(VideoFolder) + Filename;
    const std::string Ansi = plat::ToLatin1(Path.Num() ? Path.GetData() : u"");
    BinkHandle = OpenWithSettings(Ansi.c_str(), BINKFILEHANDLE | BINKNOFRAMEBUFFERS);
    return BinkHandle;
}

void UStreamMovieTexture::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2,
                                                int32_t ElementIndex)
{
    UTexture::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
    FMovieListScope List;
    plat::ScopeLock TextureGuard(*TextureLock);
    plat::ScopeLock StatusGuard(*StatusLock);
    ReactToPropertyChange(Changed);
    if (IsChangedProperty(Changed, u"Filename"))
    {
        const FString Path = FString(VideoFolder) + Filename;
        const bool bFound = GFileService && GFileService->QueryFileSize(Path.Num() ? Path.GetData() : u"") > 1;
        StreamFlags = bFound ? (StreamFlags | SMF_FileFound) : (StreamFlags & ~SMF_FileFound);
        // Alpha is asked for before the reopening, and the outcome then decides: both alpha flags
        // stay if the first frame has an alpha plane, and both go if it has none or the open
        // failed. The open must not be deferred, since BinkHandle is read right after it.
        MovieFlags |= MF_DecompressAlphaPlane;
        RequestOpen(true, false);
        const bool bAlpha = BinkHandle && FrameBufferInfo->Frames[0].APlane.Allocate;
        MovieFlags = bAlpha ? (MovieFlags | MF_HasAlphaPlane | MF_DecompressAlphaPlane)
                            : (MovieFlags & ~(MF_HasAlphaPlane | MF_DecompressAlphaPlane));
    }
    // Raised for a change to any property, not only to Filename.
    Resource->ReopenCount.fetch_add(1);
}
