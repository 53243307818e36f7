#pragma once
// Movie textures: textures whose texels come from a movie held in the
// package as a byte array. Decoding runs on the movie decompression thread
// (MovieThread.h), which carries out the commands other threads post to a
// texture, applies pending status and go-to requests, and steps the movie by
// at most one frame per pass. The render device takes each decoded frame
// through the texture's frame resource as 32-bit texels holding the Y, cR,
// cB and alpha samples, which its YUV shader turns into colour.
//
// Locks, always taken in this order: the movie thread's list lock, the
// texture's TextureLock (recursive; the thread only try-enters it), then its
// StatusLock. Every video library call happens under TextureLock. The fields
// the device reads without locks are atomics.

#include "core/DeferredLoadArray.h"
#include "platform/bink/Bink.h"
#include "platform/win32/Sync.h"
#include "render_base/materials/Texture.h"
#include "render_base/resources/RenderResource.h"

#include <atomic>
#include <cstdint>

class UMovieTexture;

// EMovieStatus
enum EMovieStatus : uint8_t
{
    MS_Stopped = 0,
    MS_PlayOnce = 1,
    MS_Loop = 2,
    MS_PlayHold = 3,
    MS_Paused = 4,
};
inline constexpr int32_t MovieStatusNone = 5;   // PendingStatus: nothing to apply
inline constexpr uint8_t MovieStatusUnset = 254; // CurrentStatus before the first SetStatus

// EMovieCommand
enum EMovieCommand : int32_t
{
    MC_None = 0,
    MC_Open = 1,
    MC_Close = 2,
    MC_CloseRelease = 3,
};

// MovieFlags bits.
inline constexpr uint32_t MF_HasAlphaPlane = 0x01;
inline constexpr uint32_t MF_DecompressAlphaPlane = 0x02;
inline constexpr uint32_t MF_UseGrayscale = 0x04;
inline constexpr uint32_t MF_InvertAY = 0x08;
inline constexpr uint32_t MF_DeferOpen = 0x10;
inline constexpr uint32_t MF_DecodeOnLoad = 0x20;

// TextureFlags bit 1: the texture carries alpha.
inline constexpr uint32_t TextureFlag_Alpha = 0x02;

// Writes the decoded frame of buffer set Set as 32-bit texels (bytes cB,
// cR, Y, A; A 0 without alpha), one chroma pair per 2 x 2 block, rows Pitch
// bytes apart.
void PackMovieTexels(const BINKFRAMEBUFFERS& Info, int32_t Set, int32_t MovieWidth, int32_t MovieHeight, bool bAlpha,
                     void* Destination, int32_t Pitch);

// Movie volume 0..32768 from the current player profile's sound and master
// volumes (32768 without a profile).
int32_t MovieVolumeFromProfile();

// The texture's frame resource: the frames of its owner (for a multi-movie
// texture, the movie it shows) under a cache id of its own.
class FMovieTextureResource : public FFrameTexture
{
public:
    explicit FMovieTextureResource(UMovieTexture* InOwner);
    ~FMovieTextureResource() override;

    uint64_t GetCacheId() override { return CacheId; }
    // The owner's last decoded frame, with the reopen count in the top byte.
    int32_t GetRevision() override;
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return nullptr; }
    FTexture* GetTextureInterface() override { return this; }
    FFrameTexture* GetFrameTextureInterface() override { return this; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return nullptr; }
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    int32_t GetFirstMip() override { return 0; }
    int32_t GetNumMips() override { return 1; }
    int32_t GetFormat() override;
    int32_t GetTextureQueryA() override;
    int32_t GetTextureQueryB() override;
    void* GetRawTextureData(int32_t) override { return nullptr; }
    void GetTextureData(int32_t, void*, int32_t, int32_t, int32_t) override {}
    void UnloadRawTextureData(int32_t) override {}
    void GetFrameData(int32_t Mip, void* Destination, int32_t Pitch, int32_t Format, int32_t Flag,
                      int32_t RingIndex) override;
    int32_t GetRingSize() override { return 2; }
    int32_t GetRingFlag() override { return 2; }

    // GetFrameData's work: 1 when a frame was copied, 0 otherwise (a format
    // other than 5, no frame yet, or the owner busy opening or closing).
    int32_t CopyFrame(void* Destination, int32_t Pitch, int32_t Format);

    uint64_t CacheId = 0;
    std::atomic<UMovieTexture*> Owner;
    std::atomic<int32_t> ReopenCount{0};
};

class UMovieTexture : public UTexture
{
    MG_DECLARE_CLASS(UMovieTexture, UTexture, u"MovieTexture")

public:
    UMovieTexture();
    ~UMovieTexture() override;

    // The movie operations, in slot order.
    virtual void AdvanceFrame();
    virtual void OpenMovie();
    virtual void CloseMovie(bool bReleaseData);
    virtual void ApplyPlaybackStatus(int32_t Status);
    virtual void ApplyGotoFrame(int32_t Frame);
    virtual void SetMovieData(const uint8_t* Bytes, int32_t Count);
    virtual void RequestOpen(bool bCloseFirst, bool bDeferred);
    virtual void RequestClose(bool bReleaseData, bool bDeferred);
    virtual bool HasFrame();
    virtual void SetStatus(int32_t Status);
    virtual int32_t GetStatus();
    virtual void StopMovie() { SetStatus(MS_Stopped); }
    virtual void PlayMovieOnce() { SetStatus(MS_PlayOnce); }
    virtual void LoopMovie() { SetStatus(MS_Loop); }
    virtual void PlayMovieAndHold() { SetStatus(MS_PlayHold); }
    virtual void PauseMovie() { SetStatus(MS_Paused); }
    virtual void ApplyStartSettings();
    virtual int32_t GetFrameCount() { return NumFrames; }
    virtual void GotoFrame(int32_t Frame);
    virtual HBINK OpenBinkHandle();

    // The resource the device draws: the frame resource once a frame is
    // decoded, else the engine's transparent one-texel texture.
    virtual FTextureResource* GetMovieRenderResource();
    bool IsTranslucent() override;
    bool NeedsBackToFrontSort() override;
    UMaterial* GetCurrentBitmap(float, float) override { return this; }

    void AfterLoad() override;
    void TearDown() override;
    void SerializeContents(FSerializer& Ar) override;
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;

    // The movie thread's pass over this texture (TextureLock held): the
    // posted command, or the pending go-to and status and one step.
    void ServiceFromThread();

    TDeferredLoadArray<uint8_t> MovieData; // the whole movie file
    FMovieTextureResource* Resource = nullptr;
    HBINK BinkHandle = nullptr;
    BINKFRAMEBUFFERS* FrameBufferInfo = nullptr;
    plat::CriticalSection* TextureLock = nullptr;
    int32_t ThreadListIndex = -1;
    int32_t StartOrMiddleFrame = 0;
    std::atomic<int32_t> LastUploadedFrame{-1};
    std::atomic<int32_t> LastDecodedFrame{-2};
    std::atomic<int32_t> FrameBufferIndex{0};
    std::atomic<int32_t> bHasFrame{0};
    int32_t SkippedFrames = 0;
    void* PlaneBuffers[8] = {};
    int32_t PlaneBufferCount = 0;
    plat::CriticalSection* StatusLock = nullptr;
    int32_t PendingCommand = MC_None;
    int32_t PendingStatus = MovieStatusNone;
    int32_t PendingGotoFrame = -1;
    uint32_t MovieFlags = 0;
    uint8_t SoundTrackMode = 0; // 0 silent, 1 first track, 2 the language's track
    int32_t NumFrames = 0;
    int32_t startFrame = 0;
    int32_t DefaultFrameRateNumerator = 0;
    int32_t DefaultFrameRateDivisor = 0;
    int32_t FrameRateNumerator = 0;
    int32_t FrameRateDivisor = 0;
    uint8_t startStatus = MS_Stopped;
    uint8_t CurrentStatus = MovieStatusUnset;
    uint8_t FrameDropMode = 0;
    int32_t FrameDropLimit = 1;

protected:
    // OpenBinkHandle's shared part: flags from the content fields, the
    // sound-track and rate set-up, the open, and the volume afterwards.
    HBINK OpenWithSettings(const char* Name, uint32_t Flags);
    // The property-change reactions of a movie texture (locks held).
    void ReactToPropertyChange(UObject* Changed);

private:
    void FreePlaneBuffers();
    void Resynchronise();
};

// Whether the changed property of a change notice has this name.
bool IsChangedProperty(UObject* Changed, const char16_t* Name);

// The process-wide video library set-up (allocation through the engine's
// allocator, no default sound tracks); once, by whoever comes first.
void EnsureVideoLibrarySetup();
