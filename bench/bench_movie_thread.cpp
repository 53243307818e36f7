// The movie decompression thread stepping 16 looping movie textures: the
// time of one second of passes (64 passes, the clock moved on by 1/64 s
// before each), so the figure reads as the share of one core the thread
// takes. Between passes the device's upload copies each texture's frame (a
// texture decodes its next frame only once the last one was uploaded); only
// the passes are timed. Movies of 320 x 180 at 30 frames a second, with and
// without an alpha plane.

#include "ProgramObjectSystem.h"

#include "object/objects/Class.h"
#include "object/objects/Package.h"
#include "platform/bink/BinkContainer.h"
#include "platform/win32/Clock.h"
#include "render/movies/MovieClasses.h"
#include "render/movies/MovieTexture.h"
#include "render/movies/MovieThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
constexpr int32_t MovieCount = 16;
constexpr int32_t PassesPerSecond = 64;

std::vector<uint8_t> BenchMovie(bool bAlpha)
{
    bink::FMovieHeader H;
    H.Width = 320;
    H.Height = 180;
    H.FrameCount = 30;
    H.RateNumerator = 30;
    H.bAlpha = bAlpha;
    std::vector<bink::FMovieFrame> Frames;
    for (uint32_t F = 0; F < H.FrameCount; ++F)
        Frames.push_back(bink::SolidFrame(H, uint8_t(16 + 6 * F), 90, 160, 200, F % 10 == 0));
    return bink::WriteMovie(H, Frames);
}

void StartObjects()
{
    StartObjectSystemOnce(
        []
        {
            RegisterEngineNativeRows();
            int32_t Count = 0;
            const FNativeClassRow* Rows = GetMovieNativeRecords(Count);
            RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        },
        true);
}

void MovieThreadSecond(benchmark::State& State)
{
    StartObjects();
    plat::ManualClock Clock;
    plat::SetClock(&Clock);
    {
        TWorkerThread<MovieDecompressionThread> Thread; // passes run here, one after another
        GMovieThread = &Thread;
        const std::vector<uint8_t> Bytes = BenchMovie(State.range(0) != 0);
        std::vector<UMovieTexture*> Movies;
        for (int32_t I = 0; I < MovieCount; ++I)
        {
            auto* Movie = static_cast<UMovieTexture*>(
                UObject::MakeObject(UMovieTexture::StaticClass(), GetTransientPackage(), FName(), 0));
            UObject::RunNativeConstructor(Movie);
            Movie->SetMovieData(Bytes.data(), int32_t(Bytes.size()));
            Movie->LoopMovie();
            Movie->AfterLoad();
            Movies.push_back(Movie);
        }
        std::vector<uint8_t> Upload(size_t(320) * 180 * 4);
        std::vector<int32_t> Seen(Movies.size(), 0);
        int64_t Decoded = 0;
        for (auto _ : State)
        {
            std::chrono::steady_clock::duration Spent{};
            for (int32_t Pass = 0; Pass < PassesPerSecond; ++Pass)
            {
                Clock.Advance(1'000'000'000 / PassesPerSecond);
                const auto Start = std::chrono::steady_clock::now();
                Thread.RunPass();
                Spent += std::chrono::steady_clock::now() - Start;
                for (size_t I = 0; I < Movies.size(); ++I)
                {
                    const int32_t Frame = Movies[I]->LastDecodedFrame.load();
                    Decoded += Frame != Seen[I] ? 1 : 0;
                    Seen[I] = Frame;
                    Movies[I]->Resource->CopyFrame(Upload.data(), 320 * 4, TextureFormat_RGBA8);
                }
            }
            State.SetIterationTime(std::chrono::duration<double>(Spent).count());
        }
        // Frames decoded a second, all textures together.
        State.counters["frames"] = benchmark::Counter(double(Decoded), benchmark::Counter::kAvgIterations);
        State.counters["movies"] = Thread.Movies.Num();
        for (UMovieTexture* Movie : Movies)
            Movie->TearDown();
        GMovieThread = nullptr;
    }
    plat::ResetClock();
}
BENCHMARK(MovieThreadSecond)->Arg(0)->Arg(1)->ArgName("alpha")->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
