/*
 * Keeps a list of movie textures and services them from one worker thread, paced by the
 * processor's cycle counter. The list is read and changed under ListLock; where a texture's own
 * lock is needed too, it is taken second. Shut-down has two steps: CloseAllMovies empties the list
 * and turns later additions and removals into no-ops, then deletion ends the thread.
 */
#include "render/movies/MovieThread.h"

#include "core/PlatformServices.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Threads.h"
#include "render/movies/MovieTexture.h"

#include <algorithm>

MovieDecompressionThread* GMovieThread = nullptr;

MovieDecompressionThread::MovieDecompressionThread()
{
    ListLock = new plat::CriticalSection;
    EnsureVideoLibrarySetup();
    const double SecondsPerCycle = GCycleSeconds > 0.0 ? GCycleSeconds : 1.0;
    // At 3 GHz this gives 46,875,000 cycles a pass and 3,000,000 a millisecond. Without a measured
    // clock the period becomes 0, so Run does not sleep, and the minimum of 1 below prevents a
    // division by zero.
    FramePeriod = uint64_t(1.0 / (SecondsPerCycle * 64.0));
    CyclesPerMillisecond = std::max<uint64_t>(1, uint64_t(0.001 / SecondsPerCycle));
    LastPassTime = plat::ReadCycleCounter();
}

MovieDecompressionThread::~MovieDecompressionThread()
{
    {
        // Released before StopAndWait: a pass waiting for this lock could otherwise never finish.
        plat::ScopeLock Guard(*ListLock);
        Movies.Empty();
    }
    StopAndWait(true);
    delete ListLock;
    ListLock = nullptr;
}

void MovieDecompressionThread::AddMovie(UMovieTexture* Texture)
{
    plat::ScopeLock Guard(*ListLock);
    if (bStopping || !Texture)
        return;
    Texture->ThreadListIndex = Movies.Num();
    Movies.AddItem(Texture);
}

void MovieDecompressionThread::RemoveMovie(UMovieTexture* Texture)
{
    plat::ScopeLock Guard(*ListLock);
    if (bStopping)
        return;
    for (int32_t I = 0; I < Movies.Num(); ++I)
        if (Movies[I] == Texture)
        {
            Movies.Remove(I);
            break;
        }
    // Removal shifts positions, so the stored indices are renumbered.
    for (int32_t I = 0; I < Movies.Num(); ++I)
        Movies[I]->ThreadListIndex = I;
}

void MovieDecompressionThread::ResetAllMovies()
{
    plat::ScopeLock Guard(*ListLock);
    for (UMovieTexture* Texture : Movies)
        Texture->ApplyStartSettings();
}

void MovieDecompressionThread::CloseAllMovies()
{
    plat::ScopeLock Guard(*ListLock);
    bStopping = 1;
    for (UMovieTexture* Texture : Movies)
    {
        // Unlike RunPass, this waits for a busy texture, since each one must be closed.
        plat::ScopeLock TextureGuard(*Texture->TextureLock);
        Texture->CloseMovie(false);
    }
    Movies.Empty();
}

void MovieDecompressionThread::RunPass()
{
    plat::ScopeLock Guard(*ListLock);
    for (UMovieTexture* Texture : Movies)
    {
        // A texture another thread holds is skipped, never waited for.
        if (!Texture->TextureLock->TryEnter())
            continue;
        Texture->ServiceFromThread();
        Texture->TextureLock->Leave();
    }
}

void MovieDecompressionThread::Run()
{
    while (!IsStopRequested())
    {
        RunPass();
        const uint64_t Now = plat::ReadCycleCounter();
        const int64_t Remaining = int64_t(FramePeriod) - int64_t(Now - LastPassTime);
        LastPassTime = Now;
        if (Remaining > 0)
            plat::SleepMilliseconds(uint32_t(std::min<uint64_t>(uint64_t(Remaining) / CyclesPerMillisecond, 16)));
    }
}

void CreateMovieDecompressionThread()
{
    if (GMovieThread)
        return;
    GMovieThread = new TWorkerThread<MovieDecompressionThread>();
    GMovieThread->Start();
}

void StopMovieDecompressionThread()
{
    if (GMovieThread)
        GMovieThread->CloseAllMovies();
}

void DeleteMovieDecompressionThread()
{
    MovieDecompressionThread* Thread = GMovieThread;
    // Cleared first, so nothing finds the thread through the global while it is being deleted.
    GMovieThread = nullptr;
    delete static_cast<TWorkerThread<MovieDecompressionThread>*>(Thread);
}

FMovieListScope::FMovieListScope()
{
    if (GMovieThread)
    {
        // Remembered so that the destructor leaves the lock entered here without asking
        // GMovieThread again.
        Held = GMovieThread->ListLock;
        Held->Enter();
    }
}

FMovieListScope::~FMovieListScope()
{
    if (Held)
        Held->Leave();
}
