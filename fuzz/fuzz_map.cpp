// Arbitrary bytes as a map package: the object system with every native
// class is built once; each input is written to a map file, its level is
// loaded (the level's stored form, its actors, model and geometry, the
// after-load steps), its actor lists are rebuilt and the point below the
// world is found; then everything it made is removed again. Damaged input
// must end in a refused level, never in a crash, a hang or a stray read.

#include "PackageFuzzSupport.h"

#include "core/EngineError.h"
#include "core/Names.h"
#include "engine/level/Level.h"
#include "engine/level/LevelSerialize.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "platform/win32/TextConvert.h"
#include "tools/mapbuild/MapWrite.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
std::string GFolder;
int32_t GBuiltInNames = 0;

void StartOnce()
{
    static bool Started = false;
    if (Started)
        return;
    Started = true;
    GFolder = MakeFuzzFolder("fuzz_map");
    StartMapObjectSystem();
    GBuiltInNames = NameTable.Num();
    std::atexit([] { StopMapObjectSystem(); });
}

void Forget()
{
    ForgetFuzzPackage(u"FuzzMap", GBuiltInNames);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    StartOnce();
    const std::string Path = GFolder + "/FuzzMap.mgx";
    WriteFuzzInput(Path, Data, Size);
    const std::u16string WidePath = plat::FromUtf8(Path);
    try
    {
        auto* Level =
            Cast<ULevel>(UObject::LoadObjectFromPackage(ULevel::StaticClass(), nullptr, FName(u"FuzzMap"), FName(),
                                                        FName(u"MyLevel"), WidePath.c_str(), LOAD_Quiet | LOAD_Throw));
        if (Level && Level->LoadError.IsEmpty() && !(Level->ObjectFlags & OF_DataPending))
        {
            Level->Actors.AddActor(nullptr);
            FindBelowWorldPoint(*Level);
            QueryGeometryElements(*Level, FVector(-1000, -1000, -1000), FVector(1000, 1000, 1000));
        }
    }
    catch (const FEngineError&)
    {
    }
    Forget();
    return 0;
}
