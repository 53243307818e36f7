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

// The runs of the class a thread made objects of last, when they are few,
// kept inline: making many objects of one class in a row then costs no
// lookup and no walk of a list elsewhere in memory. Constant-initialised and
// trivially destroyed, so reaching it costs no per-thread set-up check.
constexpr int32_t LastRunsCapacity = 8;
struct FLastRuns
{
    const UClass* Class = nullptr;
    uint32_t Generation = 0;
    int32_t TemplateSize = -1;
    int32_t Count = 0;
    FRun Runs[LastRunsCapacity];
};
constinit thread_local FLastRuns Last;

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
    const uint32_t Generation = LayoutGeneration.load(std::memory_order_relaxed);
    FLastRuns& Recent = Last;
    if (Recent.Class == ObjectClass && Recent.Generation == Generation && Recent.TemplateSize == TemplateSize)
    {
        for (int32_t I = 0; I < Recent.Count; ++I)
            CopyRun(Data + Recent.Runs[I].Start, TemplateData + Recent.Runs[I].Start,
                    size_t(Recent.Runs[I].End - Recent.Runs[I].Start));
        return;
    }
    FKeptRuns& Entry = Kept[(reinterpret_cast<uintptr_t>(ObjectClass) >> 6) % KeptCount];
    if (Entry.Class != ObjectClass || Entry.Generation != Generation || Entry.TemplateSize != TemplateSize)
    {
        WalkRuns(ObjectClass, TemplateSize, Entry.Runs);
        Entry.Class = ObjectClass;
        Entry.Generation = Generation;
        Entry.TemplateSize = TemplateSize;
    }
    for (const FRun& Run : Entry.Runs)
        CopyRun(Data + Run.Start, TemplateData + Run.Start, size_t(Run.End - Run.Start));
    if (Entry.Runs.size() <= size_t(LastRunsCapacity))
    {
        Recent.Class = ObjectClass;
        Recent.Generation = Generation;
        Recent.TemplateSize = TemplateSize;
        Recent.Count = int32_t(Entry.Runs.size());
        std::copy(Entry.Runs.begin(), Entry.Runs.end(), Recent.Runs);
    }
}
} // namespace PlainValueRuns
