/*
 * Draws an actor's static mesh section by section, from the level's shared batches or from the
 * mesh's own buffers. DrawStaticMeshActor follows the stage range in GPassStages, opaque sections
 * in stage 0 and translucent ones in stage 1; DrawStaticMeshActorDirect takes both kinds in one
 * sweep. Both set the lighting first and then call DrawSections, which chooses the path once for
 * the whole mesh. Unless the actor opts out of sorting, a translucent section is drawn from a
 * temporary index buffer ordered far to near. In render passes 0 and 5, projector passes can
 * follow each section.
 */
#include "render/actors/StaticMeshActorDraw.h"

#include "core/MemoryStack.h"
#include "engine/actor/Actor.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/StaticMeshProjector.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/StaticMeshBatch.h"
#include "render/scene/ViewQueries.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/scene/PassStages.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

TArray<FStaticMeshBatch*> GLevelStaticMeshBatches;
int32_t GLevelOpaqueBatchCount = 0;

// A section without a material gets the placeholder held by UMaterial's default object. The result
// can still be null, when the class or its default object is not there.
UMaterial* ResolveSectionMaterial(AActor* Actor, UStaticMesh* Mesh, int32_t Section)
{
    if (UMaterial* Material = CastToMaterial(GetStaticMeshSectionMaterial(Actor, Mesh, Section)))
        return Material;
    if (UClass* Class = UMaterial::StaticClass())
        if (auto* Defaults = Cast<UMaterial>(Class->GetDefaultObject()))
            return Defaults->PlaceholderMaterial;
    return nullptr;
}

namespace
{
// A null material counts as opaque, which puts its section in stage 0.
bool IsTranslucentMaterial(UMaterial* Material)
{
    return Material && Material->IsTranslucent();
}

bool NoSort(AActor* Actor)
{
    return (Actor->msDisplay.DisplayFlags & DF_NoTranslucentSort) != 0;
}

// The render root's flag decides; the actor's own flag counts only when no root is found.
bool RootIsUnlit(AActor* Actor)
{
    AActor* Root = Actor->FindRenderRootActor();
    return ((Root ? Root : Actor)->msDisplay.DisplayFlags & DF_Unlit) != 0;
}

// The actor's lighting for the draw: its ambient colour and the lights of
// the list in order.
void SetActorLighting(FRenderInterface* RI, FActorRenderRecord& Record, FLightListNode* Lights, bool Lit)
{
    RI->SetLightingMode(1, 1, nullptr, 0);
    // An unlit draw gets full white ambient and returns before a light is set.
    if (!Lit)
    {
        RI->SetAmbientColor(FColor(255, 255, 255, 255));
        return;
    }
    RI->SetAmbientColor(Record.AmbientColor);
    // Lights take slots 0, 1, 2 and so on in list order, so the list's length decides how many
    // slots are filled.
    int32_t Index = 0;
    for (FLightListNode* Node = Lights; Node; Node = Node->Next)
        RI->SetLight(Index++, Node->Light);
}

// A ref holds plain indices into the level's batch list, so both are checked against what the list
// holds now. Null means the section has no usable batch, and the caller skips it.
FStaticMeshBatch* BatchOf(const FStaticMeshBatchRef& Ref)
{
    if (Ref.EntryIndex < 0 || Ref.BatchIndex < 0 || Ref.BatchIndex >= GLevelStaticMeshBatches.Num())
        return nullptr;
    FStaticMeshBatch* Batch = GLevelStaticMeshBatches[Ref.BatchIndex];
    return Batch && Ref.EntryIndex < Batch->Entries.Num() ? Batch : nullptr;
}

// The sort measures distances to the mesh's own local-space vertices, on the batch path too, so
// the eye has to be brought into that space.
FVector LocalEye(const FActorRenderRecord& Record, const FSceneNodeBase& Node)
{
    return Record.WorldToLocal.TransformPoint(Node.ViewOrigin);
}

// The projector passes over one section just drawn (or set up): in render
// pass 5 the records of blend kind 0 under a depth bias, in pass 0 the
// others, unlit. Draw re-issues the section's primitive.
template <class FDraw>
void DrawSectionProjectors(FRenderInterface* RI, AActor* Actor, FProjectorListNode* Projectors, UMaterial* Material,
                           FDraw&& Draw)
{
    const int32_t Pass = RI->CurrentPass;
    if ((Pass != 0 && Pass != 5) || (!Projectors && Actor->ProjectorRecords.Num() == 0))
        return;
    // The bias is set before the push and cleared by hand after the pop, so clearing it does not
    // depend on what the state stack restores.
    if (Pass == 5)
        RI->SetDepthBias(1);
    RI->PushState();
    // In pass 5 the filter accepts only kind 0. In pass 0 the right-hand side is false, so it
    // accepts the kinds other than 0.
    DrawProjectorRecords(Actor, Projectors, Material,
                         [Pass](int32_t BlendKind) { return (BlendKind == 0) == (Pass == 5); },
                         [&](UProjectorMaterial* Projected)
                         {
                             RI->SetLightingMode(0, 0, nullptr, 0);
                             RI->SetMaterial(Projected);
                             Draw();
                         });
    RI->PopState();
    if (Pass == 5)
        RI->SetDepthBias(0);
}

// Draws one batched section in a stage (AllStages: the direct draw, which
// draws every section once).
void DrawBatchedSection(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node, UStaticMesh* Mesh,
                        int32_t Section, int32_t Stage, bool AllStages, FProjectorListNode* Projectors)
{
    const FStaticMeshBatchRef& Ref = Record.BatchRefs[Section];
    FStaticMeshBatch* Batch = BatchOf(Ref);
    if (!Batch)
        return;
    UMaterial* Material = ResolveSectionMaterial(Record.Actor, Mesh, Section);
    const bool Translucent = IsTranslucentMaterial(Material);
    FVertexStream* Streams[1] = {&Batch->VertexStream};
    RI->SetVertexStreams(Streams, 1);
    const FStaticMeshBatchEntry& Entry = Batch->Entries[Ref.EntryIndex];
    if (Entry.NumTriangles == 0)
        return;

    // Stays -1 when this stage does not draw the section. That skips the draw below and tells the
    // projector callback that no indices are bound yet.
    int32_t First = -1;
    if ((AllStages || Stage == 0) && !Translucent)
    {
        RI->SetIndexBuffer(&Batch->IndexStream, 0);
        First = Entry.FirstIndex;
    }
    else if ((AllStages || Stage == 1) && Translucent)
    {
        if (NoSort(Record.Actor))
        {
            RI->SetIndexBuffer(&Batch->IndexStream, 0);
            First = Entry.FirstIndex;
        }
        else
        {
            // The sorted indices are rebased to the entry's first vertex, because the bound vertex
            // stream is the batch's and not the mesh's.
            FSortedSectionIndexBuffer Sorted(Mesh, Section, LocalEye(Record, Node), Entry.FirstVertex(),
                                             Record.MirrorSign < 0.0f);
            First = RI->SetDynamicIndexStream(&Sorted, 0);
        }
    }
    if (First >= 0)
    {
        RI->SetMaterial(Material);
        RI->DrawPrimitive(PrimTriangleList, First, Entry.NumTriangles, Entry.FirstVertex(), Entry.LastVertex());
    }
    DrawSectionProjectors(RI, Record.Actor, Projectors, Material,
                          [&]
                          {
                              // A section not drawn in this stage binds its indices first.
                              if (First < 0)
                              {
                                  // First is captured by reference, so once it is set here the
                                  // section's later projector records reuse the bound indices
                                  // instead of sorting again.
                                  if (Translucent && !NoSort(Record.Actor))
                                  {
                                      FSortedSectionIndexBuffer Sorted(Mesh, Section, LocalEye(Record, Node),
                                                                       Entry.FirstVertex(), Record.MirrorSign < 0.0f);
                                      First = RI->SetDynamicIndexStream(&Sorted, 0);
                                  }
                                  else
                                  {
                                      RI->SetIndexBuffer(&Batch->IndexStream, 0);
                                      First = Entry.FirstIndex;
                                  }
                              }
                              RI->DrawPrimitive(PrimTriangleList, First, Entry.NumTriangles, Entry.FirstVertex(),
                                                Entry.LastVertex());
                          });
}

void DrawMeshSection(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node, UStaticMesh* Mesh,
                     int32_t SectionIndex, int32_t Stage, bool AllStages, FProjectorListNode* Projectors)
{
    const FStaticMeshRenderSection& Section = Mesh->RenderSections[SectionIndex];
    if (Section.NumTriangles == 0)
        return;
    UMaterial* Material = ResolveSectionMaterial(Record.Actor, Mesh, SectionIndex);
    const bool Translucent = IsTranslucentMaterial(Material);
    // Kind belongs with PrimitiveCount. The sorted draw always issues a list and therefore counts
    // with NumTriangles.
    const int32_t Kind = Section.UsesStrips ? PrimTriangleStrip : PrimTriangleList;
    if ((AllStages || Stage == 0) && !Translucent)
    {
        RI->SetMaterial(Material);
        RI->DrawPrimitive(Kind, Section.FirstIndex, Section.PrimitiveCount, Section.LowestVertex,
                          Section.HighestVertex);
    }
    else if ((AllStages || Stage == 1) && Translucent)
    {
        if (NoSort(Record.Actor))
        {
            RI->SetMaterial(Material);
            RI->DrawPrimitive(Kind, Section.FirstIndex, Section.PrimitiveCount, Section.LowestVertex,
                              Section.HighestVertex);
        }
        else
            DrawSortedSection(Node, RI, Record, Mesh, SectionIndex, Material);
    }
    DrawSectionProjectors(RI, Record.Actor, Projectors, Material,
                          [&]
                          {
                              // A sorted draw just before this leaves its dynamic indices bound,
                              // while the ranges used here refer to the mesh's own index buffer.
                              RI->SetIndexBuffer(&Mesh->RenderIndices, 0);
                              RI->DrawPrimitive(Kind, Section.FirstIndex, Section.PrimitiveCount,
                                                Section.LowestVertex, Section.HighestVertex);
                          });
}

// DrawSections looks refs up by section number, so there must be exactly one per section. With
// none, or with a different count, the mesh's own buffers are used.
bool UsesBatchPath(const FActorRenderRecord& Record, const UStaticMesh& Mesh)
{
    return Record.BatchRefs.Num() > 0 && Record.BatchRefs.Num() == Mesh.RenderSections.Num();
}

void DrawSections(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node, UStaticMesh* Mesh,
                  bool Direct, FProjectorListNode* Projectors)
{
    // The direct draw makes a single sweep, and its AllStages flag lets both opaque and
    // translucent sections through. Otherwise the end is exclusive: First 0 and End 2 run both
    // stages, First 1 and End 2 only the translucent one.
    const int32_t FirstStage = Direct ? 0 : GPassStages.First;
    const int32_t EndStage = Direct ? 1 : GPassStages.End;
    if (UsesBatchPath(Record, *Mesh))
    {
        // Only the sign of the node's determinant is used here; the actor's own mirroring enters
        // through the sorted index buffers.
        RI->SetCullMode(Node.Determinant < 0.0f ? 1 : 0);
        for (int32_t Stage = FirstStage; Stage < EndStage; ++Stage)
            for (int32_t Section = 0; Section < Mesh->RenderSections.Num(); ++Section)
                if (Record.BatchRefs[Section].EntryIndex != -1)
                    DrawBatchedSection(RI, Record, Node, Mesh, Section, Stage, Direct, Projectors);
        return;
    }
    // The mesh's vertices are in local space, so this path needs the actor's transform. It is set
    // once, with the streams, for all the sections that follow.
    RI->SetTransform(0, Record.LocalToWorld);
    FVertexStream* Streams[1] = {&Mesh->InterleavedStream};
    RI->SetVertexStreams(Streams, 1);
    RI->SetIndexBuffer(&Mesh->RenderIndices, 0);
    for (int32_t Stage = FirstStage; Stage < EndStage; ++Stage)
        for (int32_t Section = 0; Section < Mesh->RenderSections.Num(); ++Section)
            DrawMeshSection(RI, Record, Node, Mesh, Section, Stage, Direct, Projectors);
}
} // namespace

void DrawStaticMeshActor(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
                         FLightListNode* Lights, FProjectorListNode* Projectors)
{
    AActor* Actor = Record.Actor;
    UStaticMesh* Mesh = CastToStaticMesh(Actor->GetStaticMesh());
    if (!Mesh || Mesh->RenderSections.Num() == 0)
        return;
    // Lights apply only in the normal view mode; in another mode the mesh is drawn with white
    // ambient, as an unlit actor is.
    const bool Normal = GetViewRenderMode(Node) == RenderMode_Normal;
    const bool Lit = !RootIsUnlit(Actor) && Normal;
    SetActorLighting(RI, Record, Lights, Lit);
    // The footprints cut out of the mesh are the frame's decals (the world
    // render's preparation adds them to its decal batches).
    DrawSections(RI, Record, Node, Mesh, false, Projectors);
}

// Does not consult the unlit flag, the view's render mode or GPassStages: the given lights are set
// and the sections are covered in one call.
void DrawStaticMeshActorDirect(FRenderInterface* RI, FActorRenderRecord& Record, FSceneNodeBase& Node,
                               FLightListNode* Lights, FProjectorListNode* Projectors)
{
    UStaticMesh* Mesh = CastToStaticMesh(Record.Actor->GetStaticMesh());
    if (!Mesh || Mesh->RenderSections.Num() == 0)
        return;
    SetActorLighting(RI, Record, Lights, true);
    DrawSections(RI, Record, Node, Mesh, true, Projectors);
}

// Binds neither vertices nor a transform, so the caller must already have set the mesh's stream
// and the actor's LocalToWorld. The dynamic index buffer stays bound on return.
void DrawSortedSection(FSceneNodeBase& Node, FRenderInterface* RI, FActorRenderRecord& Record, UStaticMesh* Mesh,
                       int32_t SectionIndex, UMaterial* Material)
{
    const FStaticMeshRenderSection& Section = Mesh->RenderSections[SectionIndex];
    if (Section.PrimitiveCount == 0)
        return;
    RI->SetMaterial(Material);
    // Passing the section's lowest vertex as the base makes the rebasing offset 0, so the indices
    // keep the mesh's own numbering.
    FSortedSectionIndexBuffer Sorted(Mesh, SectionIndex, LocalEye(Record, Node), Section.LowestVertex,
                                     Record.MirrorSign < 0.0f);
    const int32_t First = RI->SetDynamicIndexStream(&Sorted, 0);
    // The sorted buffer always holds a triangle list, strip sections included.
    RI->DrawPrimitive(PrimTriangleList, First, Section.NumTriangles, Section.LowestVertex, Section.HighestVertex);
}

// ---------------------------------------------------------------------------

void SortTrianglesFarToNear(FSortedTriangle* Triangles, int32_t Count)
{
    // std::sort does not keep equal elements in place, so Order has to settle ties.
    const auto FarFirst = [](const FSortedTriangle& L, const FSortedTriangle& R)
    {
        if (L.SortValue != R.SortValue)
            return L.SortValue > R.SortValue;
        return L.Order < R.Order;
    };
    // A stable radix sort on the key keeps equal keys in the order they
    // came in, which is their original order when the records arrive by
    // position (as the sorted index buffer makes them); it reads only the
    // bytes in which the keys differ. Small or unordered input, or a key
    // below 0, takes the comparison sort.
    bool ByPosition = Count >= 256;
    int64_t Low = 0, High = 0;
    // Checks the radix sort's conditions and finds the key range in one sweep, stopping at the
    // first record that breaks a condition. Low and High are then incomplete, but the comparison
    // sort does not read them.
    for (int32_t I = 0; ByPosition && I < Count; ++I)
    {
        const int64_t Key = Triangles[I].SortValue;
        if (Key < 0 || (I > 0 && Triangles[I].Order <= Triangles[I - 1].Order))
            ByPosition = false;
        Low = I == 0 ? Key : std::min(Low, Key);
        High = I == 0 ? Key : std::max(High, Key);
    }
    if (!ByPosition)
    {
        std::sort(Triangles, Triangles + Count, FarFirst);
        return;
    }
    // Far first: the digits are those of High - Key, smallest first.
    const uint64_t Span = uint64_t(High - Low);
    constexpr int32_t DigitBits = 11;
    constexpr uint32_t DigitMask = (1u << DigitBits) - 1;
    // The second buffer stays with the thread: a frame stack would hand out
    // fresh pages for a large section every time.
    thread_local std::vector<FSortedTriangle> SpareRecords;
    // The buffer grows to the largest count this thread has sorted and is not shrunk here. Old
    // contents do not matter, since each pass fills its target before that is read.
    if (SpareRecords.size() < size_t(Count))
        SpareRecords.resize(size_t(Count));
    FSortedTriangle* Spare = SpareRecords.data();
    FSortedTriangle* From = Triangles;
    FSortedTriangle* To = Spare;
    for (int32_t Shift = 0; Shift < 64 && (Span >> Shift) != 0; Shift += DigitBits)
    {
        uint32_t Starts[DigitMask + 1] = {};
        for (int32_t I = 0; I < Count; ++I)
            ++Starts[(uint64_t(High - From[I].SortValue) >> Shift) & DigitMask];
        // Turns the digit counts into the position where each digit's records begin: counts 3, 0,
        // 2 become starts 0, 3, 3.
        uint32_t Sum = 0;
        for (uint32_t& Start : Starts)
        {
            const uint32_t Here = Start;
            Start = Sum;
            Sum += Here;
        }
        // Reading forward and advancing each start keeps records with the same digit in their
        // current order. Later passes rely on that to preserve the order made by the lower digits.
        for (int32_t I = 0; I < Count; ++I)
            To[Starts[(uint64_t(High - From[I].SortValue) >> Shift) & DigitMask]++] = From[I];
        std::swap(From, To);
    }
    // After an odd number of passes the sorted records are in the spare buffer and must be copied
    // back.
    if (From != Triangles)
        std::memcpy(static_cast<void*>(Triangles), From, sizeof(FSortedTriangle) * size_t(Count));
}

// Nothing is sorted here. CopyData reads the mesh through the stored pointer, so the mesh must
// still exist when the indices are copied.
FSortedSectionIndexBuffer::FSortedSectionIndexBuffer(UStaticMesh* InMesh, int32_t InSection, const FVector& InEye,
                                                     int32_t InBaseVertex, bool InMirrored)
    : Mesh(InMesh), Section(InSection), Eye(InEye), BaseVertex(InBaseVertex), Mirrored(InMirrored)
{
}

// Three 16-bit indices take 6 bytes, so 100 triangles need 600. CopyData writes exactly this
// amount.
int32_t FSortedSectionIndexBuffer::GetByteSize()
{
    return Mesh->RenderSections[Section].NumTriangles * 6;
}

// Gathers the section's triangles with a distance key each, sorts them and writes their rebased
// indices. Destination must have room for GetByteSize bytes.
void FSortedSectionIndexBuffer::CopyData(void* Destination)
{
    const FStaticMeshRenderSection& S = Mesh->RenderSections[Section];
    const TArray<uint16_t>& Indices = Mesh->RenderIndices.Indices;
    const TArray<FStaticMeshRenderVertex>& Vertices = Mesh->RenderVertices.Vertices;
    const int32_t Capacity = S.NumTriangles;
    uint16_t* Out = static_cast<uint16_t*>(Destination);

    FMemoryStackMark Mark(GRenderFrameStack);
    // The records live on the frame stack until the mark is popped at the end. The max keeps the
    // request above zero for a section without triangles.
    FSortedTriangle* Records = AllocateOnStack<FSortedTriangle>(GRenderFrameStack, size_t(std::max(Capacity, 1)));
    int32_t Count = 0;
    // Squared distance orders the same way as distance and needs no root. A vertex number outside
    // the array gives 0 instead of a read past its end.
    const auto DistanceKey = [&](int32_t V) -> double
    {
        if (V < 0 || V >= Vertices.Num())
            return 0.0;
        return double((Vertices[V].Position - Eye).SizeSquared());
    };
    const auto Add = [&](int32_t A, int32_t B, int32_t C)
    {
        // Capacity matches the byte size, so a surplus triangle is dropped rather than written
        // past the destination.
        if (Count >= Capacity || A < 0 || B < 0 || C < 0)
            return;
        // The farthest corner decides: squared distances 4, 9 and 25 give the key 25. Rounding to
        // whole numbers can make near-equal distances tie, and Order then keeps them in section
        // order.
        const double Far = std::max({DistanceKey(A), DistanceKey(B), DistanceKey(C)});
        // Count serves as Order and rises by one per record, which meets the radix sort's demand
        // for records in position order.
        Records[Count] = FSortedTriangle{int64_t(std::llround(Far)), A, B, C, Count};
        ++Count;
    };
    ForEachSectionTriangle(Indices, S,
                           [&](int32_t A, int32_t B, int32_t C)
                           {
                               Add(A, B, C);
                               return true;
                           });
    SortTrianglesFarToNear(Records, Count);

    // Moves indices from the mesh's numbering to the target's. With a lowest vertex of 40 and a
    // base of 1000 the offset is 960, so index 42 becomes 1002.
    const int32_t Offset = BaseVertex - S.LowestVertex;
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        const FSortedTriangle& T = Records[Index];
        // Swapping the outer two indices reverses the winding while the middle one stays: (5, 6,
        // 7) is written as (7, 6, 5).
        const int32_t A = Mirrored ? T.C : T.A;
        const int32_t C = Mirrored ? T.A : T.C;
        *Out++ = uint16_t(A + Offset);
        *Out++ = uint16_t(T.B + Offset);
        *Out++ = uint16_t(C + Offset);
    }
    // Fewer proper triangles than the byte size holds: degenerate triangles
    // fill the rest, never stale bytes.
    const uint16_t Fill = uint16_t(S.LowestVertex + Offset);
    // Fill works out to BaseVertex, which lies in the vertex range given to the draw. The draw
    // calls submit NumTriangles whatever Count is, so these slots are read as well.
    for (int32_t Index = Count; Index < Capacity; ++Index)
    {
        *Out++ = Fill;
        *Out++ = Fill;
        *Out++ = Fill;
    }
    // Releases the records, so nothing may use them after this.
    Mark.Pop();
}
