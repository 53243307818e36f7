#pragma once
// Two movie textures that change where the frames come from. A multi-movie
// texture shows one of a list of movie textures at a time (chosen by index
// or by reference, or by itself in sequence when the current one stops): its
// frame resource draws the current movie's frames under its own cache id. A
// stream movie texture opens a movie file of the video folder by name.

#include "core/String.h"
#include "render/movies/MovieTexture.h"

class UMultiMovieTexture : public UMovieTexture
{
    MG_DECLARE_CLASS(UMultiMovieTexture, UMovieTexture, u"MultiMovieTexture")

public:
    UMultiMovieTexture() = default;

    // Each answers 1 when a movie is current afterwards (SelectMovie: when
    // the index was in the list).
    int32_t SetCurrentMovie(UMovieTexture* Movie, bool bDeferred);
    int32_t SelectMovie(int32_t Index, bool bDeferred);
    // Closes the movie shown before (when this texture opened it), opens the
    // current one (likewise) and takes its size and format.
    void SwitchMovie(bool bDeferred);

    void AdvanceFrame() override;
    void RequestOpen(bool, bool) override {}
    void RequestClose(bool, bool) override {}
    bool HasFrame() override;
    int32_t GetStatus() override;
    int32_t GetFrameCount() override;
    void SetStatus(int32_t Status) override;
    void StopMovie() override;
    void PlayMovieOnce() override;
    void LoopMovie() override;
    void PlayMovieAndHold() override;
    void PauseMovie() override;
    void GotoFrame(int32_t Frame) override;
    void ApplyStartSettings() override;
    FTextureResource* GetMovieRenderResource() override;
    bool IsTranslucent() override;
    bool NeedsBackToFrontSort() override;
    void AfterLoad() override;
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;

    int32_t CurrentIndex = -1;
    UMovieTexture* CurrentMovie = nullptr;
    UMovieTexture* ActiveMovie = nullptr; // the movie current at the last switch
    uint8_t SequenceMode = 0; // 0 next in the list, 2 restart the current one, else nothing
    TArray<UMovieTexture*> refMovieTexture;

private:
    // CurrentMovie, read under TextureLock.
    UMovieTexture* Current();
    // The own open of the movie texture (its own data or the logo).
    void OpenOwnMovie();
};

class UStreamMovieTexture : public UMovieTexture
{
    MG_DECLARE_CLASS(UStreamMovieTexture, UMovieTexture, u"StreamMovieTexture")

public:
    UStreamMovieTexture() = default;

    // The movie file "..\Packages\_Common\Video\" + Filename.
    HBINK OpenBinkHandle() override;
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;

    FString Filename;
    uint32_t StreamFlags = 0; // bit 0 bFileFound: the file exists and holds more than one byte
};

inline constexpr uint32_t SMF_FileFound = 0x01;
// Where stream movie textures and the screens find movie files.
inline constexpr const char16_t* VideoFolder = u"..\\Packages\\_Common\\Video\\";
