/*
 * Plays a Bink movie held in memory as a texture: it opens the movie, has it decoded into plane
 * buffers allocated here, and packs those planes into texels when the device asks for a frame.
 * Requests either run at once on the caller's thread or wait as pending values under StatusLock
 * until ServiceFromThread carries them out. AdvanceFrame publishes a decoded frame through
 * atomics, and CopyFrame reports back which frame it took, which normally lets the next one be
 * decoded. Closing and copying both need TextureLock, so the planes cannot be freed in the middle
 * of a copy.
 */
#include "render/movies/MovieTexture.h"

#include "core/Memory.h"
#include "core/Names.h"
#include "core/Serializer.h"
#include "core/TextUtil.h"
#include "engine/input/PlayerProfile.h"
#include "engine/render/RenderResource.h"
#include "object/config/PublicRegistry.h"
#include "object/objects/Class.h"
#include "render/movies/MovieThread.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <mutex>

MG_IMPLEMENT_CLASS(UMovieTexture)

namespace
{
// Frame-buffer pitches and addresses are kept to 128-byte multiples.
constexpr uintptr_t PlaneAlignment = 128;

void* AllocateForLibrary(uint32_t Bytes) { return AllocateMemory(Bytes, u"BINK"); }
void FreeForLibrary(void* Pointer) { FreeMemory(Pointer); }

// The current language's number picks the sound track of a language movie.
int32_t LanguageIndex() { return GLanguageNumber; }

// Gives the smallest exponent whose power of two reaches Size: 640 gives 10, 512 gives 9, and 1 or
// less gives 0. Bits is tested before the shift, so the shift stays below 31.
uint8_t BitCount(int32_t Size)
{
    uint8_t Bits = 0;
    while (Bits < 31 && (1 << Bits) < Size)
        ++Bits;
    return Bits;
}
} // namespace

void EnsureVideoLibrarySetup()
{
    static std::once_flag Once;
    // Each movie texture comes through here in its constructor. Concurrent first callers wait for
    // the one that runs the set-up, so none of them can open a movie before the allocator is
    // installed.
    std::call_once(Once,
                   []
                   {
                       BinkSetMemory(&AllocateForLibrary, &FreeForLibrary);
                       BinkSetSoundTrack(0, nullptr);
                   });
}

int32_t MovieVolumeFromProfile()
{
    const UPlayerProfile* Profile = GetCurrentPlayerProfile();
    if (!Profile)
        return 32768;
    // Both volumes are in tenths, so the division by 100 takes out both scales: 5 and 8 give 32768
    // * 40 / 100 = 13107. The 64-bit constant keeps the products from overflowing before the
    // clamp.
    return std::clamp(int32_t(32768LL * Profile->SoundVolumeTenths * Profile->MasterVolumeTenths / 100), 0, 32768);
}

bool IsChangedProperty(UObject* Changed, const char16_t* Name)
{
    // The last test refuses a lookup that yields the default name, so a text without a name of its
    // own cannot match an object that carries the default one.
    return Changed && FName(Name, FNAME_Find) == Changed->GetFName() && !(FName(Name, FNAME_Find) == FName());
}

// ---------------------------------------------------------------------------
// The frame resource.

FMovieTextureResource::FMovieTextureResource(UMovieTexture* InOwner)
    : CacheId(MakeRenderCacheId(0xE0)), Owner(InOwner)
{
}

FMovieTextureResource::~FMovieTextureResource() { FlushRenderResource(CacheId); }

int32_t FMovieTextureResource::GetRevision()
{
    // Opening and closing both raise the count, so the same frame number after a reopen still
    // gives a new revision: frame 5 with a count of 2 is 0x02000005. While the last decoded frame
    // is -2, its set high bits cover the count and the result stays -2.
    return Owner.load()->LastDecodedFrame.load() | (ReopenCount.load() << 24);
}

int32_t FMovieTextureResource::GetWidth() { return Owner.load()->USize; }
int32_t FMovieTextureResource::GetHeight() { return Owner.load()->VSize; }
int32_t FMovieTextureResource::GetFormat() { return Owner.load()->Format; }
int32_t FMovieTextureResource::GetTextureQueryA() { return Owner.load()->FormatInfoA; }
int32_t FMovieTextureResource::GetTextureQueryB() { return Owner.load()->FormatInfoB; }

void FMovieTextureResource::GetFrameData(int32_t, void* Destination, int32_t Pitch, int32_t Format, int32_t, int32_t)
{
    CopyFrame(Destination, Pitch, Format);
}

namespace
{
// One row of texels, the little-endian words cB | cR << 8 | Y << 16 | A << 24
// (A 0 without an alpha row); the two texels of a chroma sample share its
// low half. Sixteen texels at a time where SSE2 is there, the rest one
// chroma sample at a time.
void PackTexelRow(const uint8_t* CBRow, const uint8_t* CRRow, const uint8_t* YRow, const uint8_t* ARow,
                  uint32_t Columns, uint8_t* Out)
{
    uint32_t C = 0;
#if defined(__SSE2__)
    // Eight chroma samples make sixteen texels, or 64 bytes of output. The bound also keeps the
    // 16-byte luma and alpha loads inside the 2 * Columns bytes of their rows.
    for (; C + 8 <= Columns; C += 8)
    {
        const __m128i Chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(CBRow + C)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(CRRow + C)));
        // Doubling each cB and cR pair gives both texels of a chroma sample the same low half.
        const __m128i ChromaLow = _mm_unpacklo_epi16(Chroma, Chroma);
        const __m128i ChromaHigh = _mm_unpackhi_epi16(Chroma, Chroma);
        const __m128i Luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(YRow + 2 * C));
        const __m128i Alpha =
            ARow ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(ARow + 2 * C)) : _mm_setzero_si128();
        const __m128i LumaAlphaLow = _mm_unpacklo_epi8(Luma, Alpha);
        const __m128i LumaAlphaHigh = _mm_unpackhi_epi8(Luma, Alpha);
        auto* Texels = reinterpret_cast<__m128i*>(Out + size_t(C) * 8);
        // Interleaving the 16-bit chroma and luma-alpha halves completes the texels in byte order
        // cB, cR, Y, A.
        _mm_storeu_si128(Texels, _mm_unpacklo_epi16(ChromaLow, LumaAlphaLow));
        _mm_storeu_si128(Texels + 1, _mm_unpackhi_epi16(ChromaLow, LumaAlphaLow));
        _mm_storeu_si128(Texels + 2, _mm_unpacklo_epi16(ChromaHigh, LumaAlphaHigh));
        _mm_storeu_si128(Texels + 3, _mm_unpackhi_epi16(ChromaHigh, LumaAlphaHigh));
    }
#endif
    // Takes up where the wide loop stopped: of 20 columns it packs 16 to 19, and without SSE2 it
    // packs them all.
    for (; C < Columns; ++C)
    {
        const uint32_t Chroma = uint32_t(CBRow[C]) | uint32_t(CRRow[C]) << 8;
        const uint32_t A0 = ARow ? uint32_t(ARow[2 * C]) << 24 : 0;
        const uint32_t A1 = ARow ? uint32_t(ARow[2 * C + 1]) << 24 : 0;
        // With cB 0x80, cR 0x90, Y 0x10 and alpha 0xFF the word is 0xFF109080.
        const uint32_t Pair[2] = {Chroma | uint32_t(YRow[2 * C]) << 16 | A0, Chroma | uint32_t(YRow[2 * C + 1]) << 16 | A1};
        std::memcpy(Out + size_t(C) * 8, Pair, 8);
    }
}
} // namespace

void PackMovieTexels(const BINKFRAMEBUFFERS& Info, int32_t Set, int32_t MovieWidth, int32_t MovieHeight, bool bAlpha,
                     void* Destination, int32_t Pitch)
{
    const BINKFRAMEPLANESET& P = Info.Frames[Set];
    // Alpha that was asked for but has no plane in this set is written as 0, the same as no alpha.
    bAlpha = bAlpha && P.APlane.Buffer;
    // The smallest of the chroma width, half the luma width and half the movie width bounds the
    // loop, so no row is read past its plane. An odd last column is left out: 641 gives 320
    // columns, or 640 texels. A negative size counts as 0 and writes nothing.
    const uint32_t Columns =
        std::min({Info.cRcBBufferWidth, Info.YABufferWidth / 2, uint32_t(std::max(MovieWidth, 0)) / 2});
    const uint32_t Rows =
        std::min({Info.cRcBBufferHeight, Info.YABufferHeight / 2, uint32_t(std::max(MovieHeight, 0)) / 2});
    const auto* Y = static_cast<const uint8_t*>(P.YPlane.Buffer);
    const auto* CR = static_cast<const uint8_t*>(P.cRPlane.Buffer);
    const auto* CB = static_cast<const uint8_t*>(P.cBPlane.Buffer);
    const auto* A = static_cast<const uint8_t*>(P.APlane.Buffer);
    // Each chroma row serves two luma rows: By 3 feeds rows 6 and 7. The destination needs room
    // for 2 * Rows rows of Columns * 8 bytes.
    for (uint32_t By = 0; By < Rows; ++By)
        for (uint32_t Line = 0; Line < 2; ++Line)
        {
            const uint32_t Row = By * 2 + Line;
            auto* Out = static_cast<uint8_t*>(Destination) + int64_t(Row) * Pitch;
            const uint8_t* YRow = Y + uint64_t(Row) * P.YPlane.BufferPitch;
            const uint8_t* ARow = bAlpha ? A + uint64_t(Row) * P.APlane.BufferPitch : nullptr;
            const uint8_t* CRRow = CR + uint64_t(By) * P.cRPlane.BufferPitch;
            const uint8_t* CBRow = CB + uint64_t(By) * P.cBPlane.BufferPitch;
            PackTexelRow(CBRow, CRRow, YRow, ARow, Columns, Out);
        }
}

int32_t FMovieTextureResource::CopyFrame(void* Destination, int32_t Pitch, int32_t Format)
{
    UMovieTexture* Movie = Owner.load();
    if (Format != TextureFormat_RGBA8 || !Destination || !Movie->bHasFrame.load())
        return 0;
    // The planes may be freed by a close on another thread: copy only while
    // holding the texture, and copy nothing while someone else holds it.
    if (!Movie->TextureLock->TryEnter())
        return 0;
    const BINKFRAMEBUFFERS* Info = Movie->FrameBufferInfo;
    const int32_t Set = Movie->FrameBufferIndex.load();
    int32_t Copied = 0;
    // bHasFrame was tested above without the lock, and a close may have come in between, so it is
    // tested again now that the planes can no longer be freed.
    if (Movie->BinkHandle && Movie->bHasFrame.load() && Set >= 0 && Set < BINKMAXFRAMEBUFFERS &&
        Info->Frames[Set].YPlane.Buffer && Info->Frames[Set].cRPlane.Buffer && Info->Frames[Set].cBPlane.Buffer)
    {
        PackMovieTexels(*Info, Set, Movie->USize, Movie->VSize, (Movie->MovieFlags & MF_DecompressAlphaPlane) != 0,
                        Destination, Pitch);
        // Tells AdvanceFrame that this frame has been taken. Until the two numbers match, a due
        // frame is normally skipped rather than decoded.
        Movie->LastUploadedFrame.store(Movie->LastDecodedFrame.load());
        Copied = 1;
    }
    Movie->TextureLock->Leave();
    return Copied;
}

// ---------------------------------------------------------------------------
// Construction and lifetime.

UMovieTexture::UMovieTexture()
{
    EnsureVideoLibrarySetup();
    TextureLock = new plat::CriticalSection;
    StatusLock = new plat::CriticalSection;
    FrameBufferInfo = new BINKFRAMEBUFFERS;
    Resource = new FMovieTextureResource(this);
}

UMovieTexture::~UMovieTexture()
{
    TearDownOnceInDestructor();
    // Objects that never went through the tear-down (class defaults) still
    // own their description and resource.
    if (BinkHandle)
        CloseMovie(true);
    // After TearDown both pointers are null and deleting them does nothing. The locks go last
    // because CloseMovie above still enters them.
    delete Resource;
    delete FrameBufferInfo;
    delete TextureLock;
    delete StatusLock;
}

void UMovieTexture::AfterLoad()
{
    UTexture::AfterLoad();
    if (!(MovieFlags & MF_DeferOpen))
    {
        RequestOpen(false, false);
        // RequestOpen has already made one step, so this flag asks for a second one before the
        // movie thread knows the texture.
        if (MovieFlags & MF_DecodeOnLoad)
            AdvanceFrame();
    }
    if (GMovieThread)
        GMovieThread->AddMovie(this);
}

void UMovieTexture::TearDown()
{
    // The texture leaves the thread's list before anything is freed, so that no later pass works
    // on released buffers.
    if (GMovieThread)
        GMovieThread->RemoveMovie(this);
    // FrameBufferInfo also marks that the release is still to be done; a second call finds it null
    // and skips the block. The close comes before the deletes because it still uses Resource.
    if (FrameBufferInfo)
    {
        RequestClose(true, false);
        delete Resource;
        Resource = nullptr;
        delete FrameBufferInfo;
        FrameBufferInfo = nullptr;
        delete RenderInterface;
        RenderInterface = nullptr;
    }
    UTexture::TearDown();
}

void UMovieTexture::SerializeContents(FSerializer& Ar)
{
    // Holding both locks keeps another thread from opening, closing or posting a request while the
    // fields and the movie bytes are read or written.
    plat::ScopeLock TextureGuard(*TextureLock);
    plat::ScopeLock StatusGuard(*StatusLock);
    UTexture::SerializeContents(Ar);
    if (Ar.IsLoading())
    {
        MovieData.Empty();
        // The global is 0 only while this array is read, and gets its old value back for whatever
        // is loaded next.
        const int32_t Saved = GKeepDeferredArraysOnDisk;
        GKeepDeferredArraysOnDisk = 0;
        Ar << MovieData;
        GKeepDeferredArraysOnDisk = Saved;
    }
    else
    {
        // A releasing close may have unloaded the bytes, so they are brought back before they are
        // written.
        MovieData.LoadDeferred();
        Ar << MovieData;
    }
}

// ---------------------------------------------------------------------------
// Opening and closing.

HBINK UMovieTexture::OpenWithSettings(const char* Name, uint32_t Flags)
{
    // Bink takes the track list and the frame rate through separate calls, which must come before
    // BinkOpen together with the flags that make the open use them. Mode 0 passes an empty list
    // and so plays silent.
    if (SoundTrackMode == 0)
    {
        BinkSetSoundTrack(0, nullptr);
        Flags |= BINKSNDTRACK;
    }
    else if (SoundTrackMode == 2)
    {
        const uint32_t Track = uint32_t(LanguageIndex());
        BinkSetSoundTrack(1, &Track);
        Flags |= BINKSNDTRACK;
    }
    if (FrameRateDivisor >= 0 || FrameRateNumerator > 0)
    {
        BinkSetFrameRate(uint32_t(std::max(FrameRateNumerator, 0)), uint32_t(std::max(FrameRateDivisor, 0)));
        Flags |= BINKFRAMERATE;
    }
    if (MovieFlags & MF_DecompressAlphaPlane)
        Flags |= BINKALPHA;
    if (MovieFlags & MF_UseGrayscale)
        Flags |= BINKGRAYSCALE;
    if (MovieFlags & MF_InvertAY)
        Flags |= BINKINVERTALPHA;
    HBINK Bink = BinkOpen(Name, Flags);
    if (!Bink)
        return nullptr;
    // The volume is set per track and needs an open handle. Mode 1 asks the movie for the id of
    // its first track, mode 2 uses the language number as the id, and mode 0 has no track to set.
    uint32_t TrackId = 0;
    bool bTrack = false;
    if (SoundTrackMode == 1 && Bink->NumTracks > 0)
        TrackId = BinkGetTrackID(Bink, 0), bTrack = true;
    else if (SoundTrackMode == 2)
        TrackId = uint32_t(LanguageIndex()), bTrack = true;
    if (bTrack)
        BinkSetVolume(Bink, TrackId, MovieVolumeFromProfile());
    return Bink;
}

HBINK UMovieTexture::OpenBinkHandle()
{
    // An empty movie plays the library's own logo.
    BINKMEMORYSOURCE Source{MovieData.GetData(), uint64_t(MovieData.Num())};
    const void* Name = MovieData.Num() > 0 ? static_cast<const void*>(&Source) : BinkLogoAddress();
    // BINKFROMMEMORY makes the name argument an address instead of a path, hence the cast.
    // BINKNOFRAMEBUFFERS leaves it to OpenMovie to supply the planes.
    return OpenWithSettings(static_cast<const char*>(Name), BINKFROMMEMORY | BINKNOFRAMEBUFFERS);
}

void UMovieTexture::OpenMovie()
{
    plat::ScopeLock Guard(*TextureLock);
    // A movie that is already open is left as it is. If the open fails, the handle stays null and
    // a later request tries again.
    if (!BinkHandle)
    {
        MovieData.LoadDeferred();
        BinkHandle = OpenBinkHandle();
        if (BinkHandle)
        {
            // The library first reports the plane sizes and which planes it wants, then the loop
            // fills in addresses and pitches, and only then is the description registered. All of
            // this has to happen before the first frame is decoded.
            BinkGetFrameBuffersInfo(BinkHandle, FrameBufferInfo);
            for (int32_t Set = 0; Set < FrameBufferInfo->TotalFrames && Set < BINKMAXFRAMEBUFFERS; ++Set)
            {
                BINKFRAMEPLANESET& P = FrameBufferInfo->Frames[Set];
                BINKPLANE* Planes[4] = {&P.YPlane, &P.cRPlane, &P.cBPlane, &P.APlane};
                for (int32_t I = 0; I < 4; ++I)
                {
                    // PlaneBuffers has eight slots, enough for two sets of four planes. Planes the
                    // library does not ask for keep what it reported.
                    if (!Planes[I]->Allocate || PlaneBufferCount >= 8)
                        continue;
                    const bool bLuma = I == 0 || I == 3;
                    const uint32_t Width = bLuma ? FrameBufferInfo->YABufferWidth : FrameBufferInfo->cRcBBufferWidth;
                    const uint32_t Height = bLuma ? FrameBufferInfo->YABufferHeight : FrameBufferInfo->cRcBBufferHeight;
                    // Rounds the width up to the next multiple of 128: 650 becomes 768, while 640
                    // stays 640.
                    const uint32_t Pitch = uint32_t((Width + PlaneAlignment - 1) & ~(PlaneAlignment - 1));
                    // The 127 spare bytes leave room to move the start up to an aligned address.
                    // The unmoved Block is what gets stored, because that is the pointer
                    // FreeMemory has to receive.
                    void* Block = AllocateMemory(size_t(Pitch) * Height + PlaneAlignment - 1, u"MovieTexture");
                    PlaneBuffers[PlaneBufferCount++] = Block;
                    Planes[I]->BufferPitch = Pitch;
                    Planes[I]->Buffer = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(Block) + PlaneAlignment - 1) &
                                                                ~(PlaneAlignment - 1));
                }
            }
            BinkRegisterFrameBuffers(BinkHandle, FrameBufferInfo);
            // A fresh open decodes its first frame whatever the device took
            // before the close (it could take nothing while closed).
            LastDecodedFrame.store(-2);
            SkippedFrames = 0;
            ApplyStartSettings();
            Resource->ReopenCount.fetch_add(1);
        }
    }
    plat::ScopeLock StatusGuard(*StatusLock);
    // Only an open command is cleared, so a close posted in the meantime is still carried out. It
    // is cleared after a failed open too, which keeps the thread from trying again on each pass.
    if (PendingCommand == MC_Open)
        PendingCommand = MC_None;
}

// Needs TextureLock and a closed movie, since the library decodes into these blocks. With the
// count back at 0, a second call frees nothing.
void UMovieTexture::FreePlaneBuffers()
{
    for (int32_t I = 0; I < PlaneBufferCount; ++I)
        FreeMemory(PlaneBuffers[I]);
    std::fill(std::begin(PlaneBuffers), std::end(PlaneBuffers), nullptr);
    PlaneBufferCount = 0;
}

void UMovieTexture::CloseMovie(bool bReleaseData)
{
    plat::ScopeLock Guard(*TextureLock);
    bHasFrame.store(0);
    if (BinkHandle)
    {
        // The library lets go of the planes before they are freed.
        BinkClose(BinkHandle);
        BinkHandle = nullptr;
        FreePlaneBuffers();
        if (Resource)
            Resource->ReopenCount.fetch_add(1);
    }
    // Comes after BinkClose because an open movie plays directly from these bytes.
    if (bReleaseData)
        MovieData.UnloadDeferred();
    plat::ScopeLock StatusGuard(*StatusLock);
    // A plain close does not fulfil a posted MC_CloseRelease, which stays pending until the data
    // is released as well.
    if (PendingCommand == MC_Close || (bReleaseData && PendingCommand == MC_CloseRelease))
        PendingCommand = MC_None;
}

void UMovieTexture::RequestOpen(bool bCloseFirst, bool bDeferred)
{
    if (bCloseFirst)
        RequestClose(false, bDeferred);
    if (bDeferred)
    {
        plat::ScopeLock Guard(*StatusLock);
        PendingCommand = MC_Open;
        return;
    }
    // The immediate way opens and makes the first step on the caller's thread, so a frame can be
    // ready on return. It then drops any posted command, which this request replaces.
    OpenMovie();
    AdvanceFrame();
    plat::ScopeLock Guard(*StatusLock);
    PendingCommand = MC_None;
}

void UMovieTexture::RequestClose(bool bReleaseData, bool bDeferred)
{
    // Cleared ahead of the close itself, so that after a deferred request too the renderer turns
    // to the fallback texture without waiting for the movie thread.
    bHasFrame.store(0);
    if (bDeferred)
    {
        plat::ScopeLock Guard(*StatusLock);
        PendingCommand = bReleaseData ? MC_CloseRelease : MC_Close;
        return;
    }
    CloseMovie(bReleaseData);
    plat::ScopeLock Guard(*StatusLock);
    PendingCommand = MC_None;
}

void UMovieTexture::SetMovieData(const uint8_t* Bytes, int32_t Count)
{
    MovieData.Empty();
    // With no bytes MovieData stays empty, and OpenBinkHandle then takes the library's logo, whose
    // size and rate end up in the fields below.
    if (Count > 0 && Bytes)
    {
        MovieData.AddZeroed(Count);
        std::memcpy(MovieData.GetData(), Bytes, size_t(Count));
    }
    // Alpha is switched on for this trial open because the library asks for an alpha plane only
    // when told to decode one. Whether it then wants one shows if the movie has alpha, and both
    // flags are set or cleared to match.
    MovieFlags |= MF_DecompressAlphaPlane;
    RequestOpen(false, false);
    const bool bAlpha = BinkHandle && FrameBufferInfo->Frames[0].APlane.Allocate;
    MovieFlags = bAlpha ? (MovieFlags | MF_HasAlphaPlane | MF_DecompressAlphaPlane)
                        : (MovieFlags & ~(MF_HasAlphaPlane | MF_DecompressAlphaPlane));
    // These values come from the open handle, so they are copied before the close below ends it.
    // That close keeps the movie bytes.
    if (BinkHandle)
    {
        USize = ClampU = int32_t(BinkHandle->Width);
        VSize = ClampV = int32_t(BinkHandle->Height);
        UBits = BitCount(USize);
        VBits = BitCount(VSize);
        NumFrames = int32_t(BinkHandle->Frames);
        DefaultFrameRateNumerator = int32_t(BinkHandle->FrameRate);
        DefaultFrameRateDivisor = int32_t(BinkHandle->FrameRateDiv);
        Format = TextureFormat_RGBA8;
    }
    RequestClose(false, false);
}

// ---------------------------------------------------------------------------
// Status and playback requests.

bool UMovieTexture::HasFrame() { return bHasFrame.load() != 0; }

void UMovieTexture::SetStatus(int32_t Status)
{
    plat::ScopeLock Guard(*StatusLock);
    CurrentStatus = uint8_t(Status);
    // The status is visible to GetStatus at once, but reaches the library only when the pending
    // value is applied. Stopping also asks for a rewind to frame 0.
    PendingStatus = Status;
    if (Status == MS_Stopped)
        PendingGotoFrame = 0;
}

int32_t UMovieTexture::GetStatus()
{
    plat::ScopeLock Guard(*StatusLock);
    return CurrentStatus;
}

void UMovieTexture::GotoFrame(int32_t Frame)
{
    plat::ScopeLock Guard(*StatusLock);
    PendingGotoFrame = Frame;
}

void UMovieTexture::ApplyStartSettings()
{
    plat::ScopeLock Guard(*StatusLock);
    // A status set earlier survives a reopen; startStatus counts only while none has been set.
    // GotoFrame comes second because a stopped status sets the pending frame to 0, and startFrame
    // has to replace that.
    SetStatus(CurrentStatus == MovieStatusUnset ? startStatus : CurrentStatus);
    GotoFrame(startFrame);
}

void UMovieTexture::ApplyPlaybackStatus(int32_t Status)
{
    {
        plat::ScopeLock Guard(*TextureLock);
        // Stopped and paused both halt the library's clock, and the three playing statuses let it
        // run. Values outside the enum, such as MovieStatusNone, are not passed on.
        if (BinkHandle && Status >= MS_Stopped && Status <= MS_Paused)
            BinkPause(BinkHandle, Status == MS_Stopped || Status == MS_Paused ? 1 : 0);
    }
    plat::ScopeLock Guard(*StatusLock);
    // Cleared only if it is still the value just applied, so a status posted meanwhile waits for
    // the next pass.
    if (PendingStatus == Status)
        PendingStatus = MovieStatusNone;
}

void UMovieTexture::ApplyGotoFrame(int32_t Frame)
{
    {
        plat::ScopeLock Guard(*TextureLock);
        // Bink counts frames from 1, so Frames itself is the last valid target. A frame out of
        // range is dropped, and its request is still cleared below.
        if (BinkHandle && Frame >= 0 && uint32_t(Frame) <= BinkHandle->Frames)
        {
            BinkGoto(BinkHandle, uint32_t(Frame), 0);
            // The value -2 makes the next AdvanceFrame decode at once, whatever the clock says and
            // whether or not the device took the old frame.
            LastDecodedFrame.store(-2);
        }
    }
    plat::ScopeLock Guard(*StatusLock);
    if (PendingGotoFrame == Frame)
        PendingGotoFrame = -1;
}

// ---------------------------------------------------------------------------
// Stepping.

void UMovieTexture::Resynchronise()
{
    // The caller holds TextureLock and has checked the handle. Bink frames build on earlier ones,
    // so after skips the planes no longer fit the current frame. Mode 0 goes to that same frame
    // the full way, modes 2 to 4 jump to a key frame that needs no earlier one, and the other
    // modes carry on as they are.
    const uint32_t Current = BinkHandle->FrameNum;
    switch (FrameDropMode)
    {
    case 0:
        BinkGoto(BinkHandle, Current, 0);
        break;
    case 2:
        BinkGoto(BinkHandle, BinkGetKeyFrame(BinkHandle, Current, BINKGETKEYCLOSEST), BINKGOTOQUICK);
        break;
    case 3:
        BinkGoto(BinkHandle, BinkGetKeyFrame(BinkHandle, Current, BINKGETKEYPREVIOUS), BINKGOTOQUICK);
        break;
    case 4:
        BinkGoto(BinkHandle, BinkGetKeyFrame(BinkHandle, Current, BINKGETKEYNEXT), BINKGOTOQUICK);
        break;
    default:
        break;
    }
}

void UMovieTexture::AdvanceFrame()
{
    plat::ScopeLock Guard(*TextureLock);
    if (!BinkHandle)
        return;
    // BinkWait answers 0 when the next frame is due.
    const bool bDue = BinkWait(BinkHandle) == 0 || LastDecodedFrame.load() == -2;
    if (bDue)
    {
        const int32_t Decoded = LastDecodedFrame.load();
        // Decodes only when the device has taken the previous frame, when nothing has been decoded
        // since an open or a go-to, or in mode 6, which does not wait for the device.
        if (FrameDropMode == 6 || LastUploadedFrame.load() == Decoded || Decoded == -2)
        {
            // With a limit of 3, three skipped frames make the next decode resynchronise first. A
            // decode below the limit does not clear the count, so skips add up across decodes.
            if (SkippedFrames >= FrameDropLimit)
            {
                Resynchronise();
                SkippedFrames = 0;
            }
            // Any other result leaves the previously published frame in place. The numbers are
            // stored before bHasFrame, so a reader that sees the flag finds them set, and before
            // BinkNextFrame, which moves FrameNum on.
            if (BinkDoFrame(BinkHandle) == 0)
            {
                LastDecodedFrame.store(int32_t(BinkHandle->FrameNum));
                FrameBufferIndex.store(int32_t(FrameBufferInfo->FrameNum));
                bHasFrame.store(1);
            }
            BinkNextFrame(BinkHandle);
        }
        else
        {
            ++SkippedFrames;
            // Mode 5 holds the movie at this frame until the device catches up; the other modes
            // move on and lose it.
            if (FrameDropMode != 5)
                BinkNextFrame(BinkHandle);
        }
    }
    const int32_t Decoded = LastDecodedFrame.load();
    // For a movie of 120 frames this holds once frame 120 is decoded. Only pending values are set
    // here: play-once stops and rewinds, loop asks for the start again, and play-and-hold pauses
    // on the last frame.
    if (Decoded != -2 && Decoded == NumFrames)
    {
        plat::ScopeLock StatusGuard(*StatusLock);
        if (CurrentStatus == MS_PlayOnce)
            SetStatus(MS_Stopped);
        else if (CurrentStatus == MS_Loop)
            GotoFrame(0);
        else if (CurrentStatus == MS_PlayHold)
            SetStatus(MS_Paused);
    }
}

void UMovieTexture::ServiceFromThread()
{
    int32_t Status;
    int32_t Command;
    int32_t Goto;
    {
        // The requests are copied and the lock is released before the slow library work, so other
        // threads can post meanwhile. That is why the apply methods compare before they clear.
        plat::ScopeLock Guard(*StatusLock);
        Status = PendingStatus;
        Command = PendingCommand;
        Goto = PendingGotoFrame;
    }
    // A posted command takes up the whole pass; go-to, status and stepping wait for a later one.
    switch (Command)
    {
    case MC_None:
        if (BinkHandle)
        {
            // The go-to comes before the status and the step, so the frame decoded in this pass is
            // already the requested one.
            if (Goto >= 0)
                ApplyGotoFrame(Goto);
            if (Status != MovieStatusNone)
                ApplyPlaybackStatus(Status);
            AdvanceFrame();
        }
        break;
    case MC_Open:
        OpenMovie();
        break;
    case MC_Close:
        CloseMovie(false);
        break;
    case MC_CloseRelease:
        CloseMovie(true);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// What the renderer sees, and content changes.

FTextureResource* UMovieTexture::GetMovieRenderResource()
{
    // Resource is null after TearDown, so the fallback also covers a texture that is being
    // destroyed.
    return bHasFrame.load() && Resource ? static_cast<FTextureResource*>(Resource) : GetFallbackTexture();
}

bool UMovieTexture::IsTranslucent()
{
    return (MovieFlags & MF_DecompressAlphaPlane) || (TextureFlags & TextureFlag_Alpha);
}

bool UMovieTexture::NeedsBackToFrontSort() { return IsTranslucent() || (TextureFlags & TextureFlag_Masked); }

void UMovieTexture::ReactToPropertyChange(UObject* Changed)
{
    // Alpha only with an alpha plane, inversion only with alpha.
    if (!(MovieFlags & MF_HasAlphaPlane))
        MovieFlags &= ~MF_DecompressAlphaPlane;
    if (!(MovieFlags & MF_DecompressAlphaPlane))
        MovieFlags &= ~MF_InvertAY;
    TextureFlags = (MovieFlags & MF_DecompressAlphaPlane) ? (TextureFlags | TextureFlag_Alpha)
                                                          : (TextureFlags & ~TextureFlag_Alpha);
    bool bReopen = false;
    if (Changed)
    {
        // Alpha and grayscale exclude each other, and the option just switched on wins: alpha
        // clears grayscale, while grayscale clears alpha, its inversion and the texture's alpha
        // flag.
        if (IsChangedProperty(Changed, u"bDecompressAlphaPlane") && (MovieFlags & MF_DecompressAlphaPlane))
            MovieFlags &= ~MF_UseGrayscale;
        if (IsChangedProperty(Changed, u"bUseGrayscale") && (MovieFlags & MF_UseGrayscale))
        {
            MovieFlags &= ~(MF_DecompressAlphaPlane | MF_InvertAY);
            TextureFlags &= ~TextureFlag_Alpha;
        }
        bReopen = IsChangedProperty(Changed, u"bDecompressAlphaPlane") ||
                  IsChangedProperty(Changed, u"bUseGrayscale") || IsChangedProperty(Changed, u"bInvertAY");
    }
    // A rate that cannot be used, such as 30 over 0, is replaced as a pair by the movie's own
    // rate.
    if (FrameRateDivisor <= 0 || FrameRateNumerator < 0)
    {
        FrameRateNumerator = DefaultFrameRateNumerator;
        FrameRateDivisor = DefaultFrameRateDivisor;
    }
    startFrame = std::clamp(startFrame, 0, std::max(NumFrames, 0));
    // With 100 frames, a start frame of 0 gives 50 and a start frame of 12 gives 12.
    StartOrMiddleFrame = startFrame ? startFrame : NumFrames / 2;
    // A limit of 0 would make each decode resynchronise, since a count of 0 already reaches it.
    FrameDropLimit = std::max(FrameDropLimit, 1);
    // Without a named property the fields are only brought into order; nothing is restarted.
    if (!Changed)
        return;
    if (IsChangedProperty(Changed, u"startFrame"))
        ApplyStartSettings();
    // The flags and the rate reach the library only in OpenWithSettings, so changing them takes a
    // close and a new open, both done here at once.
    if (bReopen || IsChangedProperty(Changed, u"FrameRateNumerator") ||
        IsChangedProperty(Changed, u"FrameRateDivisor") || IsChangedProperty(Changed, u"startStatus"))
        RequestOpen(true, false);
}

void UMovieTexture::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex)
{
    UTexture::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
    // The list lock comes first to keep the lock order. The reaction may reopen the movie, which
    // enters both of the texture's locks again on this thread.
    FMovieListScope List;
    plat::ScopeLock TextureGuard(*TextureLock);
    plat::ScopeLock StatusGuard(*StatusLock);
    ReactToPropertyChange(Changed);
}
