#pragma once
// What the package and map benchmarks share: unloading a package with all it
// holds so the next load starts afresh, and the raw read of a file through
// the file service that the loads are set against.

#include "core/FileService.h"
#include "core/Serializer.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

// Unloads the package PackageName and everything inside it (nothing when it is not loaded).
inline void ForgetBenchPackage(const char16_t* PackageName)
{
    UObject* Package = UObject::FindObjectByName(UPackage::StaticClass(), nullptr, FName(), FName(),
                                                 FName(PackageName, FNAME_Find), true);
    if (!Package)
        return;
    DetachLoaders(Package, 0, 1);
    for (FAllObjectsIterator It; It; ++It)
        if (*It == Package || UObject::IsInside(*It, Package))
            It->SetFlags(OF_Unreachable);
    PurgeUnreachableObjects();
}

// Times reading the Bytes bytes of File whole through the file service's reader.
inline void TimeRawRead(benchmark::State& State, const std::u16string& File, int64_t Bytes)
{
    std::vector<uint8_t> Buffer(static_cast<size_t>(Bytes));
    for (auto _ : State)
    {
        FSerializer* Reader = GFileService->OpenForReading(File.c_str(), 0, nullptr);
        Reader->TransferBytes(Buffer.data(), int32_t(Buffer.size()));
        benchmark::DoNotOptimize(Buffer.data());
        delete Reader;
    }
    State.SetBytesProcessed(State.iterations() * Bytes);
}
