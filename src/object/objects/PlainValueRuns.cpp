#include "object/objects/PlainValueRuns.h"

#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <algorithm>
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

// The byte ranges of the plain values, in order of offset, neighbouring and
// overlapping ranges joined: the property chain need not list members in
// the order they lie in (natively declared members, bits sharing one word),
// and a copy per property would cost a step each where one copy does.
void WalkRuns(UClass* ObjectClass, int32_t TemplateSize, std::vector<FRun>& Runs)
{
    Runs.clear();
    for (UProperty* Property = ObjectClass->PropertyChain; Property; Property = Property->NextLinked)
    {
        const int32_t Offset = Property->ValueOffset;
        const int32_t Bytes = Property->GetValueBytes();
        if (Property->NeedsConstruct() || Bytes <= 0 || Offset < 0 || Offset + Bytes > TemplateSize ||
            !Property->HasPlainValue())
            continue;
        Runs.push_back({Offset, Offset + Bytes});
    }
    std::sort(Runs.begin(), Runs.end(), [](const FRun& A, const FRun& B) { return A.Start < B.Start; });
    size_t Joined = 0;
    for (size_t I = 0; I < Runs.size(); ++I)
    {
        if (Joined > 0 && Runs[I].Start <= Runs[Joined - 1].End)
            Runs[Joined - 1].End = std::max(Runs[Joined - 1].End, Runs[I].End);
        else
            Runs[Joined++] = Runs[I];
    }
    Runs.resize(Joined);
}

// Most runs are a few neighbouring numbers and references: those are copied
// in place with two overlapping fixed-size moves instead of a library call.
inline void CopyRun(uint8_t* To, const uint8_t* From, size_t Bytes)
{
    uint64_t Head, Tail;
    uint32_t Head4, Tail4;
    if (Bytes >= 8 && Bytes <= 16)
    {
        std::memcpy(&Head, From, 8);
        std::memcpy(&Tail, From + Bytes - 8, 8);
        std::memcpy(To, &Head, 8);
        std::memcpy(To + Bytes - 8, &Tail, 8);
    }
    else if (Bytes >= 4 && Bytes < 8)
    {
        std::memcpy(&Head4, From, 4);
        std::memcpy(&Tail4, From + Bytes - 4, 4);
        std::memcpy(To, &Head4, 4);
        std::memcpy(To + Bytes - 4, &Tail4, 4);
    }
    else
        std::memcpy(To, From, Bytes);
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
        CopyRun(Data + Run.Start, TemplateData + Run.Start, size_t(Run.End - Run.Start));
}
} // namespace PlainValueRuns
