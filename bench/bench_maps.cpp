// Loading maps: the demo map and a generated map of 10,000 actors, each
// loaded as the map loader does (the level, its actors, model and geometry,
// the after-load steps, the rebuilt actor lists), against a raw read of the
// same file and the package load of as many plain objects, so the level's
// own share of the time is visible.
//
//   LoadMap/<map>:     ms per load and bytes/s of the map file.
//   RawRead/<map>:     the file's bytes read through the file service.
//   LoadPlainObjects:  a package of 10,000 objects of a class without
//                      properties, loaded whole.

#include "Launch/WindowsFileService.h"
#include "core/FileService.h"
#include "engine/TextureTransforms.h"
#include "engine/level/Level.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"
#include "platform/win32/TextConvert.h"
#include "tools/mapbuild/MapWrite.h"

#include "BenchDemoMap.h"
#include "BenchPackageSupport.h"
#include "BenchScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int GeneratedActors = 10000;

struct FMapFile
{
    std::u16string Package;
    std::u16string File;
    int64_t Bytes = 0;
};

struct FFixture
{
    FBenchScratchFolder Folder{"bench_maps"};
    FMapFile Maps[2]; // the demo map, the generated map
    FMapFile Plain;
};

bool GFixtureMade = false;

FFixture& Fixture()
{
    static FFixture F;
    static const bool Made = []
    {
        GFixtureMade = true;
        StartMapObjectSystem();

        FMapSource Depot;
        std::string Error;
        if (!ReadDemoMapSource(Depot, Error, true))
            std::abort();
        const FMapSource Sources[2] = {Depot, GeneratedMapSource(GeneratedActors)};
        const char* Names[2] = {"Depot_VS", "Generated"};
        for (int Index = 0; Index < 2; ++Index)
        {
            FMapFile& Map = F.Maps[Index];
            Map.Package = plat::FromUtf8(Names[Index]);
            Map.File = plat::FromUtf8(F.Folder.Path(std::string(Names[Index]) + ".mgx"));
            if (!WriteMapPackage(Sources[Index], Map.File, Error))
                std::abort();
            ForgetBenchPackage(Map.Package.c_str());
            Map.Bytes = GFileService->QueryFileSize(Map.File.c_str());
        }

        F.Plain.Package = u"PlainObjects";
        F.Plain.File = plat::FromUtf8(F.Folder.Path("PlainObjects.u"));
        UPackage* Package = FindOrMakePackage(nullptr, FName(F.Plain.Package.c_str()));
        for (int Index = 0; Index < GeneratedActors; ++Index)
            UObject::MakeObject(UTranslation2D::StaticClass(), Package,
                                FName(plat::FromUtf8("Plain" + std::to_string(Index)).c_str()), OF_Public);
        if (!SavePackageFile(Package, nullptr, OF_Public, F.Plain.File.c_str(), nullptr))
            std::abort();
        ForgetBenchPackage(F.Plain.Package.c_str());
        F.Plain.Bytes = GFileService->QueryFileSize(F.Plain.File.c_str());
        return true;
    }();
    (void)Made;
    return F;
}

void BM_LoadMap(benchmark::State& State)
{
    const FMapFile& Map = Fixture().Maps[State.range(0)];
    for (auto _ : State)
    {
        auto* Level =
            Cast<ULevel>(UObject::LoadObjectFromPackage(ULevel::StaticClass(), nullptr, FName(Map.Package.c_str()),
                                                        FName(), FName(u"MyLevel"), Map.File.c_str(), 0));
        if (!Level || !Level->LoadError.IsEmpty())
        {
            State.SkipWithError("load failed");
            break;
        }
        Level->Actors.AddActor(nullptr);
        State.PauseTiming();
        ForgetBenchPackage(Map.Package.c_str());
        State.ResumeTiming();
    }
    State.SetBytesProcessed(State.iterations() * Map.Bytes);
    State.SetLabel(State.range(0) == 0 ? "Depot_VS" : "10,000 actors");
}
BENCHMARK(BM_LoadMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RawRead(benchmark::State& State)
{
    const FMapFile& Map = Fixture().Maps[State.range(0)];
    TimeRawRead(State, Map.File, Map.Bytes);
    State.SetLabel(State.range(0) == 0 ? "Depot_VS" : "10,000 actors");
}
BENCHMARK(BM_RawRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadPlainObjects(benchmark::State& State)
{
    const FMapFile& Plain = Fixture().Plain;
    for (auto _ : State)
    {
        if (!UObject::LoadPackageByName(nullptr, Plain.File.c_str(), 0))
        {
            State.SkipWithError("load failed");
            break;
        }
        State.PauseTiming();
        ForgetBenchPackage(Plain.Package.c_str());
        State.ResumeTiming();
    }
    State.SetBytesProcessed(State.iterations() * Plain.Bytes);
    State.SetLabel("10,000 plain objects");
}
BENCHMARK(BM_LoadPlainObjects)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scratch folder goes with the fixture at exit.
    if (GFixtureMade)
        StopMapObjectSystem();
    return 0;
}
