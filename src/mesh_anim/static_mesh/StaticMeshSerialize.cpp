// The stored form of the static mesh and its instance.
//
// Loading and saving walk the same steps; a discarded step reads into a
// temporary on load and writes the temporary's default on save. Packages
// older than version 112 (the legacy section, vertex and source-triangle
// forms) are refused. A loaded mesh is checked before anything follows its
// indices (ValidateStaticMesh); one that fails is refused whole: the stream's
// error is set, a warning names the fault and the derived data is emptied.

#include "mesh_anim/static_mesh/StaticMesh.h"

#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "core/StringFormat.h"
#include "engine/actor/Actor.h"
#include "mesh_anim/static_mesh/CollisionTree.h"
#include "object/config/SystemObject.h"
#include "object/objects/ObjectLog.h"
#include "render_base/resources/StreamCounts.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

namespace
{
// Source triangles read with a channel count outside 0 .. 8 since the
// current load began (the stream stops there: it cannot be followed).
int32_t GBadChannelCounts = 0;

// The oldest package version whose static meshes this program reads.
constexpr int32_t OldestStaticMeshVersion = 112;

void TransferSection(FSerializer& Ar, FStaticMeshRenderSection& Section)
{
    Ar << Section.UsesStrips << Section.FirstIndex << Section.LowestVertex << Section.HighestVertex
       << Section.NumTriangles << Section.PrimitiveCount;
}

// A compact index kept in 16 bits.
template <class T>
void TransferCompact16(FSerializer& Ar, T& Value)
{
    int32_t Wide = Value;
    SerializeCompactIndex(Ar, Wide);
    if (Ar.IsLoading())
        Value = T(Wide);
}

void TransferFaces(FSerializer& Ar, TArray<FCollisionFace>& Faces)
{
    if (!TransferArrayCount(Ar, Faces, 8))
        return;
    for (FCollisionFace& Face : Faces)
        Ar << Face.Indices[0] << Face.Indices[1] << Face.Indices[2] << Face.MaterialIndex;
}

void TransferPlanes(FSerializer& Ar, TArray<FPlane>& Planes)
{
    Ar << Planes;
}

// Nodes; for the old node form each node's box goes to the scratch list.
void TransferNodes(FSerializer& Ar, TArray<FCollisionTreeNode>& Nodes, TArray<FBox>& Scratch)
{
    const bool BoxForm = Ar.Version < 157 || Ar.Version == 158;
    if (!TransferArrayCount(Ar, Nodes, 4))
        return;
    for (FCollisionTreeNode& Node : Nodes)
    {
        TransferCompact16(Ar, Node.TriangleIndex);
        TransferCompact16(Ar, Node.CoplanarChild);
        TransferCompact16(Ar, Node.BackChild);
        TransferCompact16(Ar, Node.FrontChild);
        if (BoxForm)
        {
            FBox Box;
            Box.MakeEmpty();
            Ar << Box;
            if (Ar.IsLoading())
                Scratch.AddItem(Box);
        }
        else
        {
            Ar << Node.PackedBounds;
        }
        if (Ar.Error)
            return;
    }
}

// Packs the bounds of nodes read in the old box form.
void PackFromScratch(FSerializer& Ar, TArray<FCollisionTreeNode>& Nodes, TArray<FBox>& Scratch, const FBox& Bounds)
{
    if (Ar.IsLoading() && (Ar.Version < 157 || Ar.Version == 158))
    {
        if (Nodes.Num() && Scratch.Num() == Nodes.Num())
            PackSubtreeBounds(Nodes, Scratch, Bounds);
        Scratch.Empty();
    }
}

void TransferIndexArray(FSerializer& Ar, TArray<uint16_t>& Indices, int32_t& Revision)
{
    Ar << Indices << Revision;
}

void TransferDiscardedIndices(FSerializer& Ar)
{
    TArray<uint16_t> Indices;
    int32_t Revision = 0;
    TransferIndexArray(Ar, Indices, Revision);
}

void TransferColors(FSerializer& Ar, FVertexArrayResource& Colors)
{
    SerializeColorArray(Ar, Colors.Colors);
    Ar << Colors.Revision;
}

void TransferTexCoordStreams(FSerializer& Ar, TArray<FStaticMeshTexCoordStream>& Streams)
{
    int32_t Count = Streams.Num();
    SerializeCompactIndex(Ar, Count);
    if (Ar.IsLoading())
    {
        if (Count < 0 || Count > StaticMeshMaxUVChannels)
        {
            Ar.Error = 1;
            return;
        }
        Streams.Empty();
        for (int32_t I = 0; I < Count; ++I)
            Streams.AddItem(FStaticMeshTexCoordStream());
    }
    for (FStaticMeshTexCoordStream& Stream : Streams)
    {
        if (!TransferArrayCount(Ar, Stream.UVs, 8))
            return;
        for (FMeshUV& UV : Stream.UVs)
            Ar << UV.U << UV.V;
        Ar << Stream.Channel << Stream.Revision;
        if (Ar.Error)
            return;
    }
}

// The deferred source arrays; the mesh's own source triangles stay on disk
// until asked for, the collision source triangles are read at once.
void TransferDeferred(FSerializer& Ar, TDeferredLoadArray<FStaticMeshSourceTriangle>& Array, bool KeepOnDisk)
{
    const int32_t Saved = GKeepDeferredArraysOnDisk;
    if (KeepOnDisk)
        GKeepDeferredArraysOnDisk = 1;
    Ar << Array;
    GKeepDeferredArraysOnDisk = Saved;
}

class FMeshChecker
{
public:
    FMeshChecker(const UStaticMesh& InMesh, FString& InError) : Mesh(InMesh), Error(InError) {}

    bool Run()
    {
        const int32_t Vertices = Mesh.RenderVertices.Vertices.Num();
        if (Mesh.VertexColors.Colors.Num() != Vertices || Mesh.VertexAlphas.Colors.Num() != Vertices)
            return Fail(u"%i vertex colours and %i alphas for %i vertices", Mesh.VertexColors.Colors.Num(),
                        Mesh.VertexAlphas.Colors.Num(), Vertices);
        for (int32_t I = 0; I < Mesh.TexCoordStreams.Num(); ++I)
            if (Mesh.TexCoordStreams[I].UVs.Num() != Vertices)
                return Fail(u"texture coordinate stream %i has %i pairs for %i vertices", I,
                            Mesh.TexCoordStreams[I].UVs.Num(), Vertices);
        const TArray<uint16_t>& Indices = Mesh.RenderIndices.Indices;
        for (int32_t I = 0; I < Indices.Num(); ++I)
            if (Indices[I] >= Vertices)
                return Fail(u"render index %i is %i, outside the %i vertices", I, Indices[I], Vertices);
        for (int32_t I = 0; I < Mesh.RenderSections.Num(); ++I)
            if (!CheckSection(I))
                return false;
        return CheckSet(u"visual", GetVisualSet(Mesh), Mesh.VisualCollisionPlanes.Num()) &&
               CheckSet(u"collision", GetCollisionSet(Mesh), Mesh.CollisionPlanes.Num()) && CheckSources();
    }

private:
    bool Fail(const char16_t* Format, ...)
    {
        va_list Args;
        va_start(Args, Format);
        Error = FormatToString(Format, Args);
        va_end(Args);
        return false;
    }

    bool CheckSection(int32_t I)
    {
        const FStaticMeshRenderSection& Section = Mesh.RenderSections[I];
        if (!Section.PrimitiveCount)
            return true;
        const int32_t Count = Section.UsesStrips ? Section.PrimitiveCount + 2 : Section.PrimitiveCount * 3;
        const int32_t Vertices = Mesh.RenderVertices.Vertices.Num();
        if (Section.FirstIndex + Count > Mesh.RenderIndices.Indices.Num())
            return Fail(u"section %i reads indices %i to %i of %i", I, Section.FirstIndex,
                        Section.FirstIndex + Count - 1, Mesh.RenderIndices.Indices.Num());
        if (Section.LowestVertex > Section.HighestVertex || Section.HighestVertex >= Vertices)
            return Fail(u"section %i spans vertices %i to %i of %i", I, Section.LowestVertex, Section.HighestVertex,
                        Vertices);
        return true;
    }

    bool CheckSet(const char16_t* Name, const FCollisionSetView& Set, int32_t Planes)
    {
        if (Planes != Set.NumFaces)
            return Fail(u"%s set: %i planes for %i triangles", Name, Planes, Set.NumFaces);
        if (Set.NumFaces > CollisionSetMaxTriangles)
            return Fail(u"%s set: %i triangles, more than %i", Name, Set.NumFaces, CollisionSetMaxTriangles);
        for (int32_t I = 0; I < Set.NumFaces; ++I)
            for (const uint16_t Index : Set.Faces[I].Indices)
                if (Index >= Set.NumVertices)
                    return Fail(u"%s set: triangle %i uses vertex %i of %i", Name, I, Index, Set.NumVertices);
        // Each node has one parent at most: a node shared by two parents
        // would be walked once per path, and paths multiply.
        std::vector<uint8_t> HasParent(size_t(Set.NumNodes), 0);
        for (int32_t I = 0; I < Set.NumNodes; ++I)
        {
            const FCollisionTreeNode& Node = Set.Nodes[I];
            for (const int16_t Child : {Node.CoplanarChild, Node.BackChild, Node.FrontChild})
                if (Child > I && Child < Set.NumNodes && HasParent[size_t(Child)]++)
                    return Fail(u"%s set: node %i is a child twice", Name, Child);
            if (Node.TriangleIndex >= Set.NumFaces)
                return Fail(u"%s set: node %i splits by triangle %i of %i", Name, I, Node.TriangleIndex, Set.NumFaces);
            // Children come after their parent, so no walk can loop.
            for (const int16_t Child : {Node.CoplanarChild, Node.BackChild, Node.FrontChild})
                if (Child != -1 && (Child <= I || Child >= Set.NumNodes))
                    return Fail(u"%s set: node %i has child %i of %i nodes", Name, I, Child, Set.NumNodes);
        }
        return true;
    }

    bool CheckSources()
    {
        for (const TArray<FStaticMeshSourceTriangle>* Sources :
             {&static_cast<const TArray<FStaticMeshSourceTriangle>&>(Mesh.SourceTriangles),
              &static_cast<const TArray<FStaticMeshSourceTriangle>&>(Mesh.CollisionSourceTriangles)})
            for (int32_t I = 0; I < Sources->Num(); ++I)
                if ((*Sources)[I].NumUVs < 0 || (*Sources)[I].NumUVs > StaticMeshMaxUVChannels)
                    return Fail(u"source triangle %i has %i texture coordinate channels, more than %i", I,
                                (*Sources)[I].NumUVs, StaticMeshMaxUVChannels);
        return true;
    }

    const UStaticMesh& Mesh;
    FString& Error;
};

} // namespace

bool ValidateStaticMesh(const UStaticMesh& Mesh, FString& Error)
{
    return FMeshChecker(Mesh, Error).Run();
}

FSerializer& operator<<(FSerializer& Ar, FStaticMeshSourceTriangle& Triangle)
{
    for (FVector& Vertex : Triangle.Vertices)
        Ar << Vertex;
    Ar << Triangle.NumUVs;
    if (Ar.IsLoading() && (Triangle.NumUVs < 0 || Triangle.NumUVs > StaticMeshMaxUVChannels))
    {
        // The channel data that follows cannot be placed: the stream stops here.
        ++GBadChannelCounts;
        Ar.Error = 1;
        return Ar;
    }
    // A triangle holds at most eight channels, whatever its count says.
    const int32_t Channels = Triangle.NumUVs < 0 ? 0 : std::min(Triangle.NumUVs, StaticMeshMaxUVChannels);
    for (int32_t Channel = 0; Channel < Channels; ++Channel)
        for (FMeshUV(&Corner)[StaticMeshMaxUVChannels] : Triangle.UVs)
            Ar << Corner[Channel].U << Corner[Channel].V;
    for (FColor& Color : Triangle.Colors)
        Ar << Color;
    Ar << Triangle.MaterialIndex << Triangle.SmoothingMask;
    return Ar;
}

void UStaticMesh::SerializeContents(FSerializer& Ar)
{
    const int32_t V = Ar.Version;
    if (Ar.IsLoading() && V < OldestStaticMeshVersion)
    {
        char16_t Path[512];
        ObjectWarning(NAME_Warning, u"StaticMesh %s refused: package version %i is older than %i, the oldest read",
                      WritePathName(nullptr, Path, 512), V, OldestStaticMeshVersion);
        Ar.Error = 1;
        return;
    }
    if (Ar.IsLoading())
    {
        GBadChannelCounts = 0;
        ResetCollisionWalkCaches();
    }
    UPrimitive::SerializeContents(Ar);

    // Sections.
    TransferArrayCount(Ar, RenderSections, 14);
    for (FStaticMeshRenderSection& Section : RenderSections)
        TransferSection(Ar, Section);
    if (V < 172)
        Ar << BoundingBox;

    TArray<FBox> Scratch;
    SerializeMeshDataStream(Ar, RenderVertices);
    TransferColors(Ar, VertexColors);
    TransferColors(Ar, VertexAlphas);
    TransferTexCoordStreams(Ar, TexCoordStreams);
    TransferIndexArray(Ar, RenderIndices.Indices, RenderIndices.Revision);
    TransferDiscardedIndices(Ar);
    if (V < 169)
    {
        UObject* Discarded = nullptr;
        Ar.TransferObjectRef(Discarded);
    }
    if (V < 166)
    {
        // Legacy collision records: a plane (and twelve more floats before
        // version 153), then three vertex indices and the material index.
        const bool Sized = TransferArrayCount(Ar, VisualCollisionPlanes, 20);
        if (Ar.IsLoading())
        {
            VisualCollisionTriangles.Empty();
            if (Sized && VisualCollisionPlanes.Num())
                VisualCollisionTriangles.AddZeroed(VisualCollisionPlanes.Num());
        }
        for (int32_t I = 0; I < VisualCollisionPlanes.Num() && !Ar.Error; ++I)
        {
            Ar << VisualCollisionPlanes[I];
            if (V < 153)
                for (int32_t K = 0; K < 12; ++K)
                {
                    float Discarded = 0.0f;
                    Ar << Discarded;
                }
            FCollisionFace& Face = VisualCollisionTriangles[I];
            for (uint16_t& Index : Face.Indices)
                TransferCompact16(Ar, Index);
            TransferCompact16(Ar, Face.MaterialIndex);
        }
    }
    else
    {
        TransferPlanes(Ar, VisualCollisionPlanes);
        TransferFaces(Ar, VisualCollisionTriangles);
    }
    TransferNodes(Ar, VisualCollisionNodes, Scratch);
    PackFromScratch(Ar, VisualCollisionNodes, Scratch, BoundingBox);
    if (V >= 119)
    {
        SerializeMeshDataStream(Ar, CollisionVertices);
        TransferPlanes(Ar, CollisionPlanes);
        TransferFaces(Ar, CollisionFaces);
        TransferNodes(Ar, CollisionTree, Scratch);
        TransferDeferred(Ar, CollisionSourceTriangles, false);
        TransferDiscardedIndices(Ar);
        PackFromScratch(Ar, CollisionTree, Scratch, BoundingBox);
        if (Ar.IsLoading() && CollisionFaces.Num())
        {
            VisualCollisionPlanes.Empty();
            VisualCollisionTriangles.Empty();
            VisualCollisionNodes.Empty();
        }
    }
    if (V < 114)
    {
        int32_t Discarded[3] = {};
        Ar << Discarded[0] << Discarded[1] << Discarded[2];
    }

    if (V >= 199)
        SerializePhysicsShapeSet(Ar, PhysicsShapes);
    if (V == 214)
    {
        int32_t Discarded = 0;
        Ar << Discarded;
    }
    else if (V >= 215)
    {
        Ar << CollisionType;
    }
    TransferDeferred(Ar, SourceTriangles, true);
    if (Ar.IsSaving())
        BuildVersion = StaticMeshBuildVersion;
    Ar << BuildVersion;

    int32_t HasBody = PhysicsBody ? 1 : 0;
    if (Ar.IsLoading())
    {
        delete PhysicsBody;
        PhysicsBody = nullptr;
        HasBody = 0;
        if (BuildVersion > 8)
            Ar << HasBody;
        if (HasBody == 1 && !Ar.Error)
        {
            PhysicsBody = new FPhysicsBodyRecord();
            SerializePhysicsBodyRecord(Ar, *PhysicsBody);
        }
    }
    else
    {
        Ar << HasBody;
        if (PhysicsBody)
            SerializePhysicsBodyRecord(Ar, *PhysicsBody);
    }
    if (V >= 100 && V < 154)
    {
        UObject* Discarded = nullptr;
        Ar.TransferObjectRef(Discarded);
    }
    if (V >= 120)
        Ar << AuxiliaryValue;

    if (!Ar.IsLoading())
        return;
    // A damaged mesh is refused whole: nothing that follows an index of it
    // may meet one that points outside its arrays.
    FString Fault;
    if (GBadChannelCounts)
        Fault = FString::FromFormat(u"a source triangle has more than %i texture coordinate channels",
                                    StaticMeshMaxUVChannels);
    else if (Ar.Error)
        Fault = u"the stream is damaged or ends early";
    else
        ValidateStaticMesh(*this, Fault);
    if (Fault.Num())
    {
        char16_t Path[512];
        ObjectWarning(NAME_Warning, u"StaticMesh %s refused: %s", WritePathName(nullptr, Path, 512), *Fault);
        Ar.Error = 1;
        EmptyDerivedData();
        SourceTriangles.Empty();
        CollisionSourceTriangles.Empty();
    }
}

void UStaticMesh::AfterLoad()
{
    UPrimitive::AfterLoad();
    LegacyVertexStream = nullptr;
    LegacyIndexBuffer = nullptr;
    LegacyReference = nullptr;
    if (BuildVersion < 8)
    {
        SourceTriangles.LoadDeferred();
        // Each source triangle keeps its material index: the legacy
        // per-triangle materials only exist in packages this program refuses.
        Build();
    }
}

// ---------------------------------------------------------------------------
// Instances.

namespace
{
// Whether a light is left out of an instance's saved light list for target
// platform 1: a light of a kind other than 3, 4 and 6, with neither flag
// 0x1 nor 0x8, that reaches nothing in one of its two ranges.
bool LightDroppedForPlatformOne(const AActor* Light)
{
    if (!Light)
        return false;
    const uint8_t Kind = Light->msLight.LightType;
    if (Kind == 3 || Kind == 4 || Kind == 6)
        return false;
    if (Light->msLight.LightFlags & (0x1 | 0x8))
        return false;
    return Light->msLight.LightRadius == 0.0f || Light->msUmbrallLighting.UmbrallRange == 0.0f;
}
} // namespace

void UStaticMeshInstance::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    if (Ar.Version < 112)
    {
        int32_t Count = 0;
        SerializeCompactIndex(Ar, Count);
        for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        {
            TArray<FColor> Discarded;
            int32_t Revision = 0;
            SerializeColorArray(Ar, Discarded);
            Ar << Revision;
        }
    }
    else
    {
        TransferColors(Ar, InstanceColors);
    }
    if (Ar.Version < 110)
        return;
    const bool PlatformOne = GSystem && GSystem->Platform == 1;
    if (Ar.Version >= 160 && PlatformOne)
        return;
    if (!TransferArrayCount(Ar, InstanceLights, 1))
        return;
    for (FInstanceLightRecord& Record : InstanceLights)
    {
        // The record keeps its light in memory whatever is written.
        UObject* Light = Record.Light;
        if (Ar.IsSaving() && PlatformOne && LightDroppedForPlatformOne(Record.Light))
            Light = nullptr;
        Ar.TransferObjectRef(Light);
        if (Ar.IsLoading())
            Record.Light = Cast<AActor>(Light);
        Ar << Record.VisibilityBits << Record.LightState;
        if (Ar.Error)
            return;
    }
    if (Ar.IsLoading() && PlatformOne)
        InstanceLights.Empty();
}
