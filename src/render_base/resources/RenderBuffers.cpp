// The stored form of the render buffer objects.

#include "render_base/resources/RenderBuffers.h"
#include "object/objects/Class.h"

#include "core/CompactIndex.h"
#include "core/SerializeTypes.h"
#include "object/objects/ObjectLog.h"
#include "render_base/resources/StreamCounts.h"

// Moves the buffer objects to and from a stream, with one method serving both directions. Each
// transfer runs through the base object and the revision, then reports the array's memory, then
// handles the compact count and the elements. On loading, the count is checked before any storage
// is sized from it. A refused count or a stream error leaves the array empty, so callers never see
// a partly filled buffer.
MG_IMPLEMENT_CLASS(URenderResource)
MG_IMPLEMENT_CLASS(UIndexBuffer)
MG_IMPLEMENT_CLASS(USkinVertexBuffer)

namespace
{
// A loaded count the data cannot hold: the stream's error is set.
bool RefuseCount(FSerializer& Ar, UObject* Object, int32_t Count, int64_t BytesEach)
{
    if (StoredCountFits(Ar, Count, BytesEach))
        return false;
    ObjectWarning(NAME_Warning, u"%s %s refused: bad element count %i", Object->GetClass()->GetName(),
                  Object->GetName(), Count);
    Ar.Error = 1;
    return true;
}
} // namespace

void URenderResource::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    Ar.TransferBytes(&Revision, 4);
}

void UIndexBuffer::SerializeContents(FSerializer& Ar)
{
    URenderResource::SerializeContents(Ar);
    Ar.AccountMemory(Indices.Num() * 2, Indices.Capacity() * 2);
    int32_t Count = Indices.Num();
    SerializeCompactIndex(Ar, Count);
    if (Ar.IsLoading())
    {
        if (RefuseCount(Ar, this, Count, 2))
        {
            Indices.Empty();
            return;
        }
        // An empty array is finished here, so the exact resize below only sees a non-zero count.
        if (Count == 0)
        {
            Indices.Empty();
            return;
        }
        Indices.ResizeExact(Count, 2, u"operator<<(TArray)", TypedArrayTags.Realloc);
    }
    if (Indices.Num())
        Ar.TransferBytes(Indices.GetData(), Indices.Num() * 2);
    // The block is read straight into the array, so after an error its contents may be incomplete
    // and are dropped.
    if (Ar.IsLoading() && Ar.Error)
        Indices.Empty();
}

void USkinVertexBuffer::SerializeContents(FSerializer& Ar)
{
    URenderResource::SerializeContents(Ar);
    Ar.AccountMemory(Vertices.Num() * 64, Vertices.Capacity() * 64);
    auto TransferRecord = [&Ar](FSkinVertex& Vertex)
    {
        for (uint32_t& Value : Vertex.Values)
            Ar.TransferBytes(&Value, 4);
    };
    // Everything but loading takes this path, which writes the current count and leaves the
    // array's size alone.
    if (!Ar.IsLoading())
    {
        int32_t Count = Vertices.Num();
        SerializeCompactIndex(Ar, Count);
        for (FSkinVertex& Vertex : Vertices)
            TransferRecord(Vertex);
        return;
    }
    int32_t Count = 0;
    SerializeCompactIndex(Ar, Count);
    if (RefuseCount(Ar, this, Count, 64))
    {
        Vertices.Empty();
        return;
    }
    // The storage stays when the count equals the capacity; the records are
    // refilled from the start.
    Vertices.Empty(Count);
    // Records are added one at a time and the loop stops at the first error, so a damaged stream
    // does not cost the remaining iterations.
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        TransferRecord(Vertices[Vertices.Add()]);
    if (Ar.Error)
        Vertices.Empty();
}
