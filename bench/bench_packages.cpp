// Saving and loading a generated package of 20,000 exports through the real
// file service, against a raw read of the same file as the floor.
//
//   Save:    SavePackageFile of the whole package (tagging, tables, data, the
//            move over the old file); exports/s and bytes/s of the file.
//   Load:    LoadPackageByName of the file into an empty package (header,
//            tables, imports, every export made, its data read and its
//            after-load step run); exports/s and bytes/s.
//   RawRead: the file's bytes read through the file service's reader.
//
// Each export is an object of a script class with an int, a float, a string,
// a name and a reference to the next object.
//
// Runs on the program's own allocator and operator new, then again on the
// system heap for comparison (ShippedAllocator.h).

#include "Launch/WindowsFileService.h"
#include "core/FileService.h"
#include "core/Names.h"
#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"
#include "object/startup/CoreClasses.h"
#include "platform/win32/TextConvert.h"

#include "BenchPackageSupport.h"
#include "BenchScratchFolder.h"
#include "ShippedAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int32_t ExportCount = 20000;

struct FPackageFixture
{
    FBenchScratchFolder Folder{"bench_packages"};
    std::u16string File;
    int64_t FileBytes = 0;
};

UObject* FindPackage()
{
    return UObject::FindObjectByName(UPackage::StaticClass(), nullptr, FName(), FName(), FName(u"BenchPkg", FNAME_Find),
                                     true);
}

void Forget()
{
    ForgetBenchPackage(u"BenchPkg");
}

void BuildPackage()
{
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"BenchPkg"));
    UClass* Item = static_cast<UClass*>(UObject::MakeObject(UClass::StaticClass(), Package, FName(u"Item"), OF_Public));
    Item->BaseField = UObject::StaticClass();
    Item->WithinClass = UObject::StaticClass();
    auto Add = [&](UClass* Kind, const char16_t* Name)
    {
        UProperty* Property = static_cast<UProperty*>(UObject::MakeObject(Kind, Item, FName(Name), OF_Public));
        Item->AddChild(Property);
        return Property;
    };
    UObjectProperty* Next = static_cast<UObjectProperty*>(Add(UObjectProperty::StaticClass(), u"Next"));
    Next->ObjectClass = Item;
    UProperty* Label = Add(UNameProperty::StaticClass(), u"Label");
    UProperty* Text = Add(UStrProperty::StaticClass(), u"Text");
    UProperty* Scale = Add(UFloatProperty::StaticClass(), u"Scale");
    UProperty* Count = Add(UIntProperty::StaticClass(), u"Count");
    FSerializer Empty;
    Item->LinkProperties(Empty, 1);
    Item->BindNativeCode();
    Item->PrepareDefaultObject(Item->GetValueBlockSize());

    std::vector<UObject*> Objects;
    const FName Labels[] = {FName(u"Alpha"), FName(u"Beta"), FName(u"Gamma")};
    for (int32_t I = 0; I < ExportCount - 6; ++I)
    {
        const std::u16string Name = u"Item" + plat::FromUtf8(std::to_string(I));
        UObject* Object = UObject::MakeObject(Item, Package, FName(Name.c_str()), OF_Public);
        uint8_t* Data = reinterpret_cast<uint8_t*>(Object);
        *reinterpret_cast<int32_t*>(Count->ElementIn(Data)) = I;
        *reinterpret_cast<float*>(Scale->ElementIn(Data)) = float(I) * 0.5f;
        *reinterpret_cast<FString*>(Text->ElementIn(Data)) = u"some text of an item";
        *reinterpret_cast<FName*>(Label->ElementIn(Data)) = Labels[I % 3];
        if (!Objects.empty())
            *reinterpret_cast<UObject**>(Next->ElementIn(reinterpret_cast<uint8_t*>(Objects.back()))) = Object;
        Objects.push_back(Object);
    }
}

bool GFixtureMade = false;

FPackageFixture& Fixture()
{
    static FPackageFixture F;
    static const bool Made = []
    {
        GFixtureMade = true;
        F.File = plat::FromUtf8(F.Folder.Path("BenchPkg.u"));
        GFileService = &GWindowsFileService;
        RegisterBuiltInNames();
        RegisterCorePackage();
        InitObjectSystem(u"");
        BuildPackage();
        if (!SavePackageFile(FindPackage(), nullptr, OF_Public, F.File.c_str(), nullptr))
            std::abort();
        F.FileBytes = GFileService->QueryFileSize(F.File.c_str());
        return true;
    }();
    (void)Made;
    return F;
}

void BM_SavePackage(benchmark::State& State)
{
    FPackageFixture& F = Fixture();
    Forget();
    BuildPackage();
    for (auto _ : State)
        if (!SavePackageFile(FindPackage(), nullptr, OF_Public, F.File.c_str(), nullptr))
            State.SkipWithError("save failed");
    State.SetItemsProcessed(State.iterations() * ExportCount);
    State.SetBytesProcessed(State.iterations() * F.FileBytes);
}
BENCHMARK(BM_SavePackage)->Unit(benchmark::kMillisecond);

void BM_LoadPackage(benchmark::State& State)
{
    FPackageFixture& F = Fixture();
    for (auto _ : State)
    {
        State.PauseTiming();
        Forget();
        State.ResumeTiming();
        if (!UObject::LoadPackageByName(nullptr, F.File.c_str(), 0))
            State.SkipWithError("load failed");
    }
    State.SetItemsProcessed(State.iterations() * ExportCount);
    State.SetBytesProcessed(State.iterations() * F.FileBytes);
}
BENCHMARK(BM_LoadPackage)->Unit(benchmark::kMillisecond);

void BM_RawRead(benchmark::State& State)
{
    const FPackageFixture& F = Fixture();
    TimeRawRead(State, F.File, F.FileBytes);
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    const int Status = RunBenchmarksOnShippedAllocator(argc, argv);
    // The object system stops before the static class records go; the
    // scratch folder goes with the fixture at exit.
    if (GFixtureMade)
        ShutdownObjectSystem();
    return Status;
}
