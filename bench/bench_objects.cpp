// Objects: making and collecting 200,000 objects against allocating and
// freeing as many C++ objects of the same size, and finding objects by path
// against a standard hash map keyed by the same path texts.
//
// Runs on the program's own allocator and operator new, then again on the
// system heap for comparison (ShippedAllocator.h).

#include "core/Names.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/startup/CoreClasses.h"

#include "BenchFolding.h"
#include "ProgramObjectSystem.h"

#include "ShippedAllocator.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int32_t ObjectCount = 200000;

// An object with a few described members, one of them a reference the
// collector follows.
class UBenchObject : public UObject
{
    MG_DECLARE_CLASS(UBenchObject, UObject, u"BenchObject")

public:
    UBenchObject() = default;
    static void StaticConstructor(UObject* Defaults)
    {
        UClass* Class = Defaults->GetClass();
        DeclareProperty<UIntProperty>(Class, u"Count", NativeMemberOffset(Defaults, &UBenchObject::Count));
        DeclareProperty<UFloatProperty>(Class, u"Weight", NativeMemberOffset(Defaults, &UBenchObject::Weight));
        DeclareProperty<UObjectProperty>(Class, u"Link", NativeMemberOffset(Defaults, &UBenchObject::Link))
            ->ObjectClass = UObject::StaticClass();
    }

    int32_t Count = 0;
    float Weight = 0;
    UObject* Link = nullptr;
};
MG_IMPLEMENT_CLASS(UBenchObject)

// The C++ peer: the same size, a virtual destructor, nothing registered anywhere.
struct FPlainObject
{
    virtual ~FPlainObject() = default;
    unsigned char Payload[sizeof(UBenchObject) - sizeof(void*)] = {};
};
static_assert(sizeof(FPlainObject) == sizeof(UBenchObject));

void StartObjects()
{
    StartObjectSystemOnce(
        [] {
            RegisterNativeClass<UBenchObject>(FName(u"Bench"), 0, UObject::StaticClass(),
                                              &UBenchObject::StaticConstructor);
        },
        true);
}

// 200,000 unnamed objects in the transient package, each linked to the one
// made before it; answers the last one made.
UObject* MakeChain()
{
    UClass* Class = UBenchObject::StaticClass();
    UPackage* Outer = GetTransientPackage();
    UObject* Previous = nullptr;
    for (int32_t I = 0; I < ObjectCount; ++I)
    {
        UBenchObject* Object = static_cast<UBenchObject*>(UObject::MakeObject(Class, Outer, FName(), 0));
        Object->Link = Previous;
        Previous = Object;
    }
    return Previous;
}

// 200,000 unnamed objects, each linked to the one made before it, then one
// collection that finds none of them reachable.
void ObjectsMakeAndCollect(benchmark::State& State)
{
    StartObjects();
    for (auto _ : State)
    {
        MakeChain();
        CollectUnreachableObjects(OF_Native);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * ObjectCount);
}
BENCHMARK(ObjectsMakeAndCollect)->Unit(benchmark::kMillisecond);

// The collection alone: marking from the roots and purging the 200,000.
void ObjectsCollectOnly(benchmark::State& State)
{
    StartObjects();
    for (auto _ : State)
    {
        State.PauseTiming();
        MakeChain();
        State.ResumeTiming();
        CollectUnreachableObjects(OF_Native);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * ObjectCount);
}
BENCHMARK(ObjectsCollectOnly)->Unit(benchmark::kMillisecond);

// Marking 200,000 reachable objects (a rooted chain walked through its
// references), nothing purged.
void ObjectsMarkReachable(benchmark::State& State)
{
    StartObjects();
    UObject* Previous = MakeChain();
    AddToGlobalObjectList(Previous);
    for (auto _ : State)
        MarkReachable(OF_Native, 1);
    State.SetItemsProcessed(int64_t(State.iterations()) * ObjectCount);
    RemoveFromGlobalObjectList(Previous);
    CollectUnreachableObjects(OF_Native);
}
BENCHMARK(ObjectsMarkReachable)->Unit(benchmark::kMillisecond);

// The floor under marking the chain: following its 200,000 links and
// touching each object's flags, nothing else.
void ChainWalkOnly(benchmark::State& State)
{
    StartObjects();
    UObject* Previous = MakeChain();
    AddToGlobalObjectList(Previous);
    for (auto _ : State)
    {
        uint32_t Flags = 0;
        for (UObject* Object = Previous; Object; Object = static_cast<UBenchObject*>(Object)->Link)
            Flags ^= Object->GetFlags();
        benchmark::DoNotOptimize(Flags);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * ObjectCount);
    RemoveFromGlobalObjectList(Previous);
    CollectUnreachableObjects(OF_Native);
}
BENCHMARK(ChainWalkOnly)->Unit(benchmark::kMillisecond);

// The same number of C++ objects of the same size, allocated and freed.
void CppNewAndDelete(benchmark::State& State)
{
    std::vector<FPlainObject*> Objects(ObjectCount);
    for (auto _ : State)
    {
        for (int32_t I = 0; I < ObjectCount; ++I)
            Objects[size_t(I)] = new FPlainObject;
        benchmark::DoNotOptimize(Objects.data());
        for (int32_t I = ObjectCount - 1; I >= 0; --I)
            delete Objects[size_t(I)];
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * ObjectCount);
}
BENCHMARK(CppNewAndDelete)->Unit(benchmark::kMillisecond);

// 10,000 objects in 10 packages of 10 groups each, found by their dotted paths.
struct FPathFixture
{
    std::vector<std::u16string> Paths;
    std::vector<std::u16string> Queries; // the same paths in other case
    std::unordered_map<std::u16string, UObject*, FFoldedHash, FFoldedEqual> Peer;

    FPathFixture()
    {
        StartObjects();
        int32_t Serial = 0;
        for (int32_t P = 0; P < 10; ++P)
        {
            const std::u16string PackageName = u"BenchPkg" + Number(P);
            UPackage* Package = FindOrMakePackage(nullptr, FName(PackageName.c_str()));
            AddToGlobalObjectList(Package);
            for (int32_t G = 0; G < 10; ++G)
            {
                const std::u16string GroupName = u"Group" + Number(G);
                UPackage* Group = FindOrMakePackage(Package, FName(GroupName.c_str()));
                for (int32_t O = 0; O < 100; ++O)
                {
                    const std::u16string ObjectName = u"Object" + Number(Serial++);
                    UObject* Object =
                        UObject::MakeObject(UBenchObject::StaticClass(), Group, FName(ObjectName.c_str()), 0);
                    AddToGlobalObjectList(Object);
                    Paths.push_back(PackageName + u"." + GroupName + u"." + ObjectName);
                    Peer.emplace(Paths.back(), Object);
                    std::u16string Query = Paths.back();
                    for (char16_t& C : Query)
                        if (C >= u'a' && C <= u'z')
                            C = char16_t(C - 32);
                    Queries.push_back(Query);
                }
            }
        }
    }
    static std::u16string Number(int32_t Value)
    {
        std::u16string Text;
        for (char C : std::to_string(Value))
            Text += char16_t(C);
        return Text;
    }
};

FPathFixture& PathFixture()
{
    static FPathFixture Instance;
    return Instance;
}

void ObjectsFindByPath(benchmark::State& State)
{
    const FPathFixture& F = PathFixture();
    for (const std::u16string& Query : F.Queries)
        if (!UObject::FindObjectByPath(nullptr, nullptr, Query.c_str(), false))
            State.SkipWithError("path not found");
    for (auto _ : State)
        for (const std::u16string& Query : F.Queries)
            benchmark::DoNotOptimize(UObject::FindObjectByPath(nullptr, nullptr, Query.c_str(), false));
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(F.Queries.size()));
}
BENCHMARK(ObjectsFindByPath);

void StdMapFindByPath(benchmark::State& State)
{
    const FPathFixture& F = PathFixture();
    for (auto _ : State)
        for (const std::u16string& Query : F.Queries)
            benchmark::DoNotOptimize(F.Peer.find(std::u16string_view(Query)));
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(F.Queries.size()));
}
BENCHMARK(StdMapFindByPath);
} // namespace

int main(int Argc, char** Argv)
{
    return RunBenchmarksOnShippedAllocator(Argc, Argv);
}
