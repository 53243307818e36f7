/*
 * Merges sections of placed static meshes into shared world-space vertex and index data. Create
 * empties the batch and fixes its material, lighting choice and vertex stride, so it has to come
 * before the AddSection calls. AddSection copies no geometry: it records an entry and grows the
 * byte counts that the streams report as their sizes. The streams' CopyData later walks the
 * entries in the order they were added and looks up actor, mesh and section again, so the write
 * positions must advance exactly as the entries reserved them. The subset stream writes indices
 * for chosen entries against the same vertex numbering, sorting the triangles of near actors.
 */
#include "render/scene/StaticMeshBatch.h"

#include "engine/actor/Actor.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "core/MemoryStack.h"
#include "render/scene/FrameStack.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ModernMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Null for a missing actor, an actor without a static mesh or an index outside the mesh's
// sections. OutMesh is set before the section check, so it can hold a mesh even when the answer is
// null.
const FStaticMeshRenderSection* SectionOf(AActor* Actor, int32_t SectionIndex, UStaticMesh** OutMesh = nullptr)
{
    UStaticMesh* Mesh = Actor ? CastToStaticMesh(Actor->GetStaticMesh()) : nullptr;
    if (OutMesh)
        *OutMesh = Mesh;
    if (!Mesh || SectionIndex < 0 || SectionIndex >= Mesh->RenderSections.Num())
        return nullptr;
    return &Mesh->RenderSections[SectionIndex];
}

// The section's triangles as (a, b, c) triples of mesh vertex indices: a
// list section's index triples, or a strip's triangles with alternating
// winding. Always NumTriangles triples; a strip index past the index array
// gives a degenerate triangle.
template <class FVisit>
void ForEachSectionTriangle(const UStaticMesh& Mesh, const FStaticMeshRenderSection& Section, FVisit&& Visit)
{
    const TArray<uint16_t>& Indices = Mesh.RenderIndices.Indices;
    const int32_t First = Section.FirstIndex;
    // An index outside the array becomes the section's lowest vertex, which the entry's offset
    // then maps to the first vertex of its own range.
    const auto At = [&](int32_t Index) -> int32_t
    {
        return Index >= 0 && Index < Indices.Num() ? Indices[Index] : Section.LowestVertex;
    };
    for (int32_t T = 0; T < Section.NumTriangles; ++T)
    {
        // Strip indices 5, 6, 7, 8 give (5, 6, 7) for T = 0 and (7, 6, 8) for T = 1; the swapped
        // first pair keeps both triangles facing the same way.
        if (!Section.UsesStrips)
            Visit(At(First + 3 * T), At(First + 3 * T + 1), At(First + 3 * T + 2));
        else if (T % 2 == 0)
            Visit(At(First + T), At(First + T + 1), At(First + T + 2));
        else
            Visit(At(First + T + 1), At(First + T), At(First + T + 2));
    }
}

// Writes the entry's triangles at Destination (NumTriangles × 3 indices),
// moved from the section's vertex numbers to the entry's place in the batch.
uint16_t* WriteEntryIndices(const FStaticMeshBatchEntry& Entry, uint16_t* Destination)
{
    UStaticMesh* Mesh = nullptr;
    const FStaticMeshRenderSection* Section = SectionOf(Entry.Actor, Entry.SectionIndex, &Mesh);
    if (!Section)
    {
        // Six bytes are three 16-bit indices. Zeros make triangles without area, and the space is
        // still used up so that the next entry lands at its recorded FirstIndex.
        std::memset(Destination, 0, size_t(Entry.NumTriangles) * 6);
        return Destination + Entry.NumTriangles * 3;
    }
    // A mirroring transform turns the triangles inside out; swapping the first and third corner
    // restores their facing.
    const bool Mirrored = GetActorRenderInfo(Entry.Actor).MirrorSign < 0.0f;
    // Can be negative. With a lowest vertex of 100 and an entry starting at batch vertex 250 the
    // offset is 150, so mesh index 103 becomes 253.
    const int32_t Offset = Entry.FirstVertex() - Section->LowestVertex;
    ForEachSectionTriangle(*Mesh, *Section,
                           [&](int32_t A, int32_t B, int32_t C)
                           {
                               if (Mirrored)
                                   std::swap(A, C);
                               *Destination++ = uint16_t(A + Offset);
                               *Destination++ = uint16_t(B + Offset);
                               *Destination++ = uint16_t(C + Offset);
                           });
    return Destination;
}

// A UDiffuseModernMaterial with its first flag bit along the modifier chain.
bool ReachesDiffuseFlag(UMaterial* Material)
{
    // The depth limit ends the walk even if the modifiers form a loop; the answer is then false.
    for (int32_t Depth = 0; Material && Depth < 64; ++Depth)
    {
        if (auto* Diffuse = Cast<UDiffuseModernMaterial>(Material))
            return (Diffuse->DiffuseFlags & 1) != 0;
        UModifier* Modifier = CastToModifier(Material);
        if (!Modifier)
            return false;
        Material = Modifier->Material;
    }
    return false;
}

FVector TransformDirection(const FMatrix& M, const FVector& V)
{
    // W = 0 marks a direction, not a point, so the actor's location does not enter. The result is
    // not normalised again, so scale in the matrix stays in it.
    const FPlane P = M.TransformPlane(FPlane(V.X, V.Y, V.Z, 0.0f));
    return FVector(P.X, P.Y, P.Z);
}

FColor ScaleColor(FColor C, FColor By)
{
    // 255 leaves a channel unchanged, and 128 by 128 gives 64 (16384 / 255, rounded down). The
    // products are computed as int, so they do not overflow a byte. Alpha comes from C alone.
    return FColor(uint8_t(C.R * By.R / 255), uint8_t(C.G * By.G / 255), uint8_t(C.B * By.B / 255), C.A);
}
} // namespace

int32_t BatchChannelCount(uint8_t Mask)
{
    int32_t Count = 0;
    // Gaps count too: mask 5 (bits 0 and 2) gives 3, so channel 1 keeps its place in the vertex.
    // Mask 0 gives 0.
    for (int32_t Bit = 0; Bit < 8; ++Bit)
        if (Mask & (1u << Bit))
            Count = Bit + 1;
    return Count;
}

// ---------------------------------------------------------------------------

FStaticMeshBatchVertexStream::FStaticMeshBatchVertexStream(FStaticMeshBatch* InBatch)
    : Batch(InBatch), CacheId(MakeRenderCacheId(RCT_VertexStream))
{
}

int32_t FStaticMeshBatchVertexStream::GetByteSize()
{
    return Batch->VertexBytes;
}

int32_t FStaticMeshBatchVertexStream::GetComponents(FVertexComponent* Components)
{
    // The order must match the bytes CopyData writes: position at 0, normal at 12, tangent at 24,
    // colour at 40, and texture coordinates from 44 on.
    int32_t Count = 0;
    Components[Count++] = {VCT_Float3, VU_Position};
    Components[Count++] = {VCT_Float3, VU_Normal};
    Components[Count++] = {VCT_Float4, VU_Tangent};
    Components[Count++] = {VCT_Color, VU_Color0};
    for (int32_t Channel = 0; Channel < NumChannels && Count < MaxVertexComponents; ++Channel)
        Components[Count++] = {VCT_Float2, VU_TexCoord0 + Channel};
    return Count;
}

void FStaticMeshBatchVertexStream::CopyData(void* Destination)
{
    uint8_t* Out = static_cast<uint8_t*>(Destination);
    for (const FStaticMeshBatchEntry& Entry : Batch->Entries)
    {
        UStaticMesh* Mesh = nullptr;
        const FStaticMeshRenderSection* Section = SectionOf(Entry.Actor, Entry.SectionIndex, &Mesh);
        const int32_t Count = Entry.LastVertex() - Entry.FirstVertex() + 1;
        if (!Section)
        {
            // The range reserved by AddSection is filled and skipped, or the vertices of later
            // entries would no longer match their indices.
            std::memset(Out, 0, size_t(Count) * size_t(Stride));
            Out += size_t(Count) * size_t(Stride);
            continue;
        }
        const FActorRenderRecord& Record = GetActorRenderInfo(Entry.Actor);
        const int32_t NumVertices = Mesh->RenderVertices.Vertices.Num();

        // The actor's own per-vertex lighting, when it was made for this mesh.
        const FVertexArrayResource* Lighting = nullptr;
        if (auto* Instance = Cast<UStaticMeshInstance>(Entry.Actor->GetMeshInstance()))
        {
            // The colours must match the mesh's vertex count, and each light needs one visibility
            // bit per vertex in whole bytes: 10 vertices take 2 bytes. One mismatch drops the
            // instance's lighting and the vertices use the ambient colour.
            bool Fits = Instance->InstanceColors.Colors.Num() == NumVertices;
            for (const FInstanceLightRecord& Light : Instance->InstanceLights)
                Fits = Fits && Light.VisibilityBits.Num() == (NumVertices + 7) / 8;
            if (Fits)
                Lighting = &Instance->InstanceColors;
        }
        const bool Unlit = (Entry.Actor->msDisplay.DisplayFlags & DF_Unlit) != 0;
        // Mirroring reverses the handedness kept in the tangent's fourth component, so its sign is
        // carried along there.
        const float TangentSign = Record.MirrorSign > 0.0f ? 1.0f : (Record.MirrorSign < 0.0f ? -1.0f : 0.0f);
        const int32_t MeshChannels = Mesh->TexCoordStreams.Num();

        for (int32_t V = Section->LowestVertex; V <= Section->HighestVertex; ++V)
        {
            FStaticMeshRenderVertex Source;
            // A vertex number past the mesh's array still writes a default vertex, which keeps the
            // count equal to the reserved range.
            if (V < NumVertices)
                Source = Mesh->RenderVertices.Vertices[V];
            const FVector Position = Record.LocalToWorld.TransformPoint(Source.Position);
            const FVector Normal = TransformDirection(Record.LocalToWorld, Source.Normal);
            const FVector Tangent = TransformDirection(
                Record.LocalToWorld, FVector(Source.Tangent[0], Source.Tangent[1], Source.Tangent[2]));
            const float Floats[10] = {Position.X, Position.Y, Position.Z, Normal.X, Normal.Y, Normal.Z,
                                      Tangent.X,  Tangent.Y,  Tangent.Z,  Source.Tangent[3] * TangentSign};
            std::memcpy(Out, Floats, sizeof(Floats));

            // Unlit display wins and gives opaque black; next comes the actor's own lighting
            // scaled by the ambient colour, if the batch is lit; otherwise the ambient colour
            // stands alone.
            FColor Color = Record.AmbientColor;
            if (Unlit)
                Color = FColor(0, 0, 0, 255);
            else if (Lighting && Batch->UsesLighting && V < Lighting->Colors.Num())
                Color = ScaleColor(Lighting->Colors[V], Record.AmbientColor);
            std::memcpy(Out + 40, &Color, 4);

            for (int32_t Channel = 0; Channel < NumChannels; ++Channel)
            {
                // Channels the mesh does not have are written as (0, 0), since the layout follows
                // the batch's material and not the mesh.
                float UV[2] = {0.0f, 0.0f};
                if (Channel < MeshChannels && V < Mesh->TexCoordStreams[Channel].UVs.Num())
                {
                    UV[0] = Mesh->TexCoordStreams[Channel].UVs[V].U;
                    UV[1] = Mesh->TexCoordStreams[Channel].UVs[V].V;
                }
                std::memcpy(Out + 44 + 8 * Channel, UV, 8);
            }
            Out += Stride;
        }
    }
}

FStaticMeshBatchIndexStream::FStaticMeshBatchIndexStream(FStaticMeshBatch* InBatch)
    : Batch(InBatch), CacheId(MakeRenderCacheId(RCT_VertexStream))
{
}

int32_t FStaticMeshBatchIndexStream::GetByteSize()
{
    return Batch->IndexBytes;
}

void FStaticMeshBatchIndexStream::CopyData(void* Destination)
{
    uint16_t* Out = static_cast<uint16_t*>(Destination);
    for (const FStaticMeshBatchEntry& Entry : Batch->Entries)
        Out = WriteEntryIndices(Entry, Out);
}

// ---------------------------------------------------------------------------

FStaticMeshBatch::FStaticMeshBatch() : VertexStream(this), IndexStream(this) {}

void FStaticMeshBatch::Create(UMaterial* InMaterial, bool NoLighting)
{
    Entries.Empty();
    // Building the streams anew requests new cache ids and sets their fields back to defaults, so
    // channel count and stride must be assigned after this.
    VertexStream.~FStaticMeshBatchVertexStream();
    new (&VertexStream) FStaticMeshBatchVertexStream(this);
    IndexStream.~FStaticMeshBatchIndexStream();
    new (&IndexStream) FStaticMeshBatchIndexStream(this);
    Material = InMaterial;
    // Without a material, mask 1 gives one texture channel and a stride of 52 bytes.
    VertexStream.NumChannels = BatchChannelCount(Material ? Material->GetTexCoordChannelMask() : 1);
    VertexStream.Stride = BatchStride(VertexStream.NumChannels);
    Stride = VertexStream.Stride;
    VertexBytes = 0;
    IndexBytes = 0;
    // The materials of this program light through the device's light lists;
    // a material answers "lit" unless it is a plain unlit blend.
    UsesLighting = Material && Material->NeedsVertexNormals() && !NoLighting;
    DiffuseFlag = !UsesLighting && ReachesDiffuseFlag(Material);
}

int32_t FStaticMeshBatch::AddSection(AActor* Actor, int32_t SectionIndex)
{
    const FStaticMeshRenderSection* Section = SectionOf(Actor, SectionIndex);
    if (!Section || Section->NumTriangles == 0)
        return BatchSectionEmpty;
    const int32_t First = VertexBytes / Stride;
    const int32_t Span = int32_t(Section->HighestVertex) - int32_t(Section->LowestVertex);
    // Span is the last vertex minus the first, hence the + 1. With First = 65000 a span of 535
    // just fits (last vertex 65535, the largest 16-bit value), while 536 is refused. Nothing in
    // the batch has changed yet at this point.
    if (Span < 0 || First + Span + 1 > MaxBatchVertices)
        return BatchFull;
    FStaticMeshBatchEntry Entry;
    Entry.Actor = Actor;
    Entry.SectionIndex = SectionIndex;
    Entry.FirstIndex = IndexBytes / 2;
    Entry.NumTriangles = Section->NumTriangles;
    // First 100 with a span of 49 stores 100 in the low half and 149, the inclusive last vertex,
    // in the high half.
    Entry.VertexRange = uint32_t(First) | (uint32_t(First + Span) << 16);
    IndexBytes += 6 * Section->NumTriangles;
    VertexBytes += (Span + 1) * Stride;
    return Entries.AddItem(Entry);
}

// ---------------------------------------------------------------------------

FStaticMeshBatchSubsetIndexStream::FStaticMeshBatchSubsetIndexStream(FStaticMeshBatch* InBatch,
                                                                     const int32_t* InEntries, int32_t InCount,
                                                                     const FVector& InEye)
    : Batch(InBatch), EntryIndices(InEntries), Count(InCount), Eye(InEye)
{
    // The size is fixed here, but the entry list is kept only as a pointer: the caller's array
    // must stay alive and unchanged until CopyData has run.
    int32_t Triangles = 0;
    for (int32_t Index = 0; Index < Count; ++Index)
        Triangles += Batch->Entries[EntryIndices[Index]].NumTriangles;
    ByteSize = Triangles * 6;
}

void FStaticMeshBatchSubsetIndexStream::CopyData(void* Destination)
{
    uint16_t* Out = static_cast<uint16_t*>(Destination);
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        const FStaticMeshBatchEntry& Entry = Batch->Entries[EntryIndices[Index]];
        const FActorRenderRecord& Record = GetActorRenderInfo(Entry.Actor);
        const FVector Centre(Record.BoundingSphere.X, Record.BoundingSphere.Y, Record.BoundingSphere.Z);
        UStaticMesh* Mesh = nullptr;
        const FStaticMeshRenderSection* Section = SectionOf(Entry.Actor, Entry.SectionIndex, &Mesh);
        // The distance is taken from the centre of the actor's bounds, not from the section.
        // Written as a negated "less than", the test also sends a distance that is not a number
        // down the unsorted path.
        if (!Section || !((Centre - Eye).SizeSquared() < SubsetSortDistanceSquared))
        {
            Out = WriteEntryIndices(Entry, Out);
            continue;
        }
        // Near actors: the section's triangles far to near from the eye.
        FMemoryStackMark Mark(GRenderFrameStack);
        // Scratch memory from the frame stack; at least one element is requested even for an entry
        // without triangles.
        FSortedTriangle* Triangles =
            AllocateOnStack<FSortedTriangle>(GRenderFrameStack, size_t(std::max<int32_t>(Entry.NumTriangles, 1)));
        const TArray<FStaticMeshRenderVertex>& Vertices = Mesh->RenderVertices.Vertices;
        const auto Key = [&](int32_t V) -> double
        {
            if (V < 0 || V >= Vertices.Num())
                return 0.0;
            return double((Record.LocalToWorld.TransformPoint(Vertices[V].Position) - Eye).SizeSquared());
        };
        int32_t Written = 0;
        ForEachSectionTriangle(*Mesh, *Section,
                               [&](int32_t A, int32_t B, int32_t C)
                               {
                                   // Keeps the writes inside the array, which was sized from the
                                   // entry's count and not from the section's present one.
                                   if (Written >= Entry.NumTriangles)
                                       return;
                                   // A triangle sorts by its farthest corner: corners 10, 20 and
                                   // 30 units away give the key 900. Squared distances order the
                                   // same way as distances and need no root.
                                   const double Far = std::max({Key(A), Key(B), Key(C)});
                                   Triangles[Written] = FSortedTriangle{int64_t(std::llround(Far)), A, B, C, Written};
                                   ++Written;
                               });
        SortTrianglesFarToNear(Triangles, Written);
        const bool Mirrored = Record.MirrorSign < 0.0f;
        const int32_t Offset = Entry.FirstVertex() - Section->LowestVertex;
        for (int32_t T = 0; T < Written; ++T)
        {
            const FSortedTriangle& Triangle = Triangles[T];
            *Out++ = uint16_t((Mirrored ? Triangle.C : Triangle.A) + Offset);
            *Out++ = uint16_t(Triangle.B + Offset);
            *Out++ = uint16_t((Mirrored ? Triangle.A : Triangle.C) + Offset);
        }
        // Gives the scratch memory back after each sorted entry, so it does not pile up over the
        // list.
        Mark.Pop();
    }
}

// ---------------------------------------------------------------------------

FQuadVertexStream::FQuadVertexStream() : CacheId(MakeRenderCacheId(RCT_VertexStream)) {}

int32_t FQuadVertexStream::GetComponents(FVertexComponent* Components)
{
    // Offsets 0, 12 and 16, matching the field order of FQuadVertex.
    Components[0] = {VCT_Float3, VU_Position};
    Components[1] = {VCT_Color, VU_Color0};
    Components[2] = {VCT_Float2, VU_TexCoord0};
    return 3;
}

void FQuadVertexStream::CopyData(void* Destination)
{
    std::memcpy(Destination, Vertices, sizeof(Vertices));
}

int CompareDescending(const void* A, const void* B)
{
    // Follows the qsort contract: a positive answer puts B first, so 3 against 7 gives 1 and 7
    // comes before 3.
    const int32_t Left = *static_cast<const int32_t*>(A);
    const int32_t Right = *static_cast<const int32_t*>(B);
    // b - a without overflow.
    return Right > Left ? 1 : (Right < Left ? -1 : 0);
}
