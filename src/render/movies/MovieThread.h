#pragma once
// The movie decompression thread: about 64 times a second it visits every
// registered movie texture, carries out what other threads posted to it and
// steps its movie. The engine keeps the one instance from start-up to
// destruction (GMovieThread); movie textures loaded, changed or torn down
// while there is none skip their registration and the list lock.

#include "core/Array.h"
#include "core/WorkerThread.h"
#include "platform/win32/Sync.h"

#include <cstdint>

class UMovieTexture;

class MovieDecompressionThread : public FWorkerThread
{
public:
    // The list and its lock, the library set-up, the pass timing from the
    // measured processor clock; Start is left to the creator (the engine
    // starts it at once; tests may drive passes by hand with RunPass).
    MovieDecompressionThread();
    ~MovieDecompressionThread();

    void Run() override;
    int32_t GetStackSize() override { return 1048576; }
    const char16_t* GetThreadName() override { return u"Movie Decompression Thread"; }
    const char* GetThreadNameAnsi() override { return "Movie Decompression Thread"; }

    void AddMovie(UMovieTexture* Texture);
    void RemoveMovie(UMovieTexture* Texture);
    void ResetAllMovies();
    void CloseAllMovies();
    // One pass over the list (no waiting): busy textures are skipped.
    void RunPass();

    TArray<UMovieTexture*> Movies;
    uint64_t FramePeriod = 0; // cycles in 1/64 s
    uint64_t LastPassTime = 0;
    uint64_t CyclesPerMillisecond = 0;
    plat::CriticalSection* ListLock = nullptr;
    int32_t bStopping = 0;
};

// The running thread, or null before start-up and after destruction.
extern MovieDecompressionThread* GMovieThread;

// The engine's three steps: create and start, close every movie (shut-down),
// delete. Creating when one exists does nothing.
void CreateMovieDecompressionThread();
void StopMovieDecompressionThread();
void DeleteMovieDecompressionThread();

// Scope of the list lock for a texture's own changes; takes nothing when no
// thread exists.
class FMovieListScope
{
public:
    FMovieListScope();
    ~FMovieListScope();
    FMovieListScope(const FMovieListScope&) = delete;
    FMovieListScope& operator=(const FMovieListScope&) = delete;

private:
    plat::CriticalSection* Held = nullptr;
};
