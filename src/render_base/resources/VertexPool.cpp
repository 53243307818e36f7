// The dynamic vertex pool.

#include "render_base/resources/VertexPool.h"

#include "core/TaggedNew.h"

namespace
{
// Head of a singly linked list threaded through Next. An entry's destructor destroys whatever
// still hangs from its Next, so the head owns the whole chain.
FVertexPoolEntry* GPoolHead = nullptr;
int32_t GFrameSlot = 0;

void DestroyEntry(FVertexPoolEntry* Entry)
{
    DeleteTagged(Entry);
}
} // namespace

FVertexPoolEntry::FVertexPoolEntry(int32_t InCapacity) : Capacity(InCapacity)
{
    for (uint64_t& Id : CacheIds)
        Id = MakeRenderCacheId(RCT_VertexStream);
}

FVertexPoolEntry::~FVertexPoolEntry()
{
    for (uint64_t Id : CacheIds)
        FlushRenderResource(Id);
    if (FVertexPoolEntry* Rest = Next)
    {
        // Next is cleared before the rest goes. To destroy a single entry, unlink it and clear its
        // Next first, as EndFrame does.
        Next = nullptr;
        DestroyEntry(Rest);
    }
}

uint64_t FVertexPoolEntry::GetCacheId()
{
    return CacheIds[GFrameSlot];
}

int32_t FVertexPoolEntry::GetRevision()
{
    // Acquire builds the next base from this stored value, so it has to follow what was last
    // reported.
    RevisionCounter = (Source ? Source->GetRevision() : 0) + RevisionBase;
    return RevisionCounter;
}

int32_t FVertexPoolEntry::GetStride()
{
    return Source ? Source->GetStride() : 0;
}

int32_t FVertexPoolEntry::GetComponents(FVertexComponent* Components)
{
    return Source ? Source->GetComponents(Components) : 0;
}

void FVertexPoolEntry::CopyData(void* Destination)
{
    if (Source)
        Source->CopyData(Destination);
}

FVertexPoolEntry* FVertexPool::Acquire(FVertexStream* Source, int32_t FramesToLive)
{
    const int32_t Need = Source->GetByteSize();
    FVertexPoolEntry* Found = nullptr;
    FVertexPoolEntry* BestFree = nullptr;
    for (FVertexPoolEntry* Entry = GPoolHead; Entry; Entry = Entry->Next)
    {
        if (Entry->GetByteSize() < Need)
            continue;
        // EndFrame clears the sources, so this match means a second Acquire in the same frame.
        // That keeps the entry's revision and renews its lifetime.
        if (Entry->Source == Source)
        {
            Found = Entry;
            break;
        }
        if (!Entry->Source && (!BestFree || Entry->GetByteSize() - Need < BestFree->GetByteSize() - Need))
            BestFree = Entry;
    }
    if (!Found)
        Found = BestFree;
    if (!Found)
    {
        Found = NewTagged<FVertexPoolEntry>(u"VertexPool", Need);
        Found->Next = GPoolHead;
        GPoolHead = Found;
    }
    Found->FramesToLive = FramesToLive;
    if (Found->Source != Source)
    {
        ++Found->RevisionCounter;
        Found->Source = Source;
        // The new base lies one above the last stored revision. If 7 was stored, the base becomes
        // 8 and a source at revision 3 reports 11, so the cached copy counts as changed.
        Found->RevisionBase = Found->RevisionCounter;
    }
    return Found;
}

void FVertexPool::EndFrame()
{
    FVertexPoolEntry** Link = &GPoolHead;
    while (FVertexPoolEntry* Entry = *Link)
    {
        --Entry->FramesToLive;
        Entry->Source = nullptr;
        // An entry acquired with 1 dies at the next EndFrame; one with 500 goes at the 500th
        // without reuse.
        if (Entry->FramesToLive < 1)
        {
            *Link = Entry->Next;
            Entry->Next = nullptr;
            DestroyEntry(Entry);
        }
        else
            Link = &Entry->Next;
    }
    GFrameSlot = GFrameSlot == 2 ? 0 : GFrameSlot + 1;
}

FVertexPoolEntry* FVertexPool::GetHead()
{
    return GPoolHead;
}

int32_t FVertexPool::GetFrameSlot()
{
    return GFrameSlot;
}

void FVertexPool::Reset()
{
    if (FVertexPoolEntry* Head = GPoolHead)
    {
        GPoolHead = nullptr;
        DestroyEntry(Head);
    }
    GFrameSlot = 0;
}
