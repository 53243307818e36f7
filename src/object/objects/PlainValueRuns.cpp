#include "object/objects/PlainValueRuns.h"

#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace PlainValueRuns
{
namespace
{
struct FRun
{
    int32_t Start = 0;
    int32_t End = 0;
};

// Bumped by every rebuild of a property chain; a kept set of runs made
// under another number is walked again.
std::atomic<uint32_t> LayoutGeneration{1};

struct FKeptRuns
{
    const UClass* Class = nullptr;
    uint32_t Generation = 0;
    int32_t TemplateSize = -1;
    std::vector<FRun> Runs;
};

// A few classes per thread, by address: objects are mostly made many of one
// class at a time, and a miss only costs the walk that was made anyway.
constexpr size_t KeptCount = 64;
thread_local FKeptRuns Kept[KeptCount];

void WalkRuns(UClass* ObjectClass, int32_t TemplateSize, std::vector<FRun>& Runs)
{
    Runs.clear();
    FRun Run;
    for (UProperty* Property = ObjectClass->PropertyChain; Property; Property = Property->NextLinked)
    {
        const int32_t Offset = Property->ValueOffset;
        const int32_t Bytes = Property->GetValueBytes();
        if (Property->NeedsConstruct() || Offset + Bytes > TemplateSize || !Property->HasPlainValue())
            continue;
        if (Offset != Run.End || Run.End == Run.Start)
        {
            if (Run.End != Run.Start)
                Runs.push_back(Run);
            Run.Start = Offset;
        }
        Run.End = Offset + Bytes;
    }
    if (Run.End != Run.Start)
        Runs.push_back(Run);
}
} // namespace

void NoteLayoutChanged()
{
    LayoutGeneration.fetch_add(1, std::memory_order_relaxed);
}

void CopyPlainValues(UClass* ObjectClass, uint8_t* Data, const uint8_t* TemplateData, int32_t TemplateSize)
{
    FKeptRuns& Entry = Kept[(reinterpret_cast<uintptr_t>(ObjectClass) >> 6) % KeptCount];
    const uint32_t Generation = LayoutGeneration.load(std::memory_order_relaxed);
    if (Entry.Class != ObjectClass || Entry.Generation != Generation || Entry.TemplateSize != TemplateSize)
    {
        WalkRuns(ObjectClass, TemplateSize, Entry.Runs);
        Entry.Class = ObjectClass;
        Entry.Generation = Generation;
        Entry.TemplateSize = TemplateSize;
    }
    for (const FRun& Run : Entry.Runs)
        std::memcpy(Data + Run.Start, TemplateData + Run.Start, size_t(Run.End - Run.Start));
}
} // namespace PlainValueRuns
