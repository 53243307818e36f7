/*
 * Cuts the part of a static mesh that a projector reaches into world-space footprints and draws
 * them as an extra pass. A build fills one FBuildContext with matrices, depth limits and an
 * outcode per mesh vertex; each section's triangles then pass through a clipper, and what survives
 * becomes a record on the actor's render record. Each footprint holds a reference on its projector
 * render info until ReleaseStaticMeshProjectors gives it back. Drawing wraps each footprint in
 * short-lived streams and uses the shared projector material. The build is reached through a
 * global function pointer, which the install pair swaps in and out.
 */
#include "render/actors/StaticMeshProjector.h"

#include "core/math/Color.h"
#include "core/math/Matrix.h"
#include "engine/Projector.h"
#include "engine/level/Level.h"
#include "engine/level/LevelProjectors.h"
#include "engine/model/Model.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/ProjectorClip.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/materials/ProjectorMaterial.h"
#include "render/scene/DecalBatch.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/resources/RenderResource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Turns a full angle in degrees into half that angle in radians: an FOV of 90 gives about 0.785,
// whose tangent is 1.
constexpr float HalfDegreesToRadians = 0.008726646f; // pi / 360
// The hook's value from before the install, kept so that the uninstall can put it back.
FBuildStaticMeshProjector GSavedBuild = nullptr;
bool GInstalled = false;

// What one build shares between the sections of the mesh.
struct FBuildContext
{
    AActor* Actor = nullptr;
    AProjector* Projector = nullptr;
    FProjectorRenderInfo* Info = nullptr;
    UStaticMesh* Mesh = nullptr;
    FActorRenderRecord* Record = nullptr;
    // Local to world first, then the projector's matrix, so mesh positions go to clip space in one
    // step.
    FMatrix LocalToClip;
    FMatrix NormalToWorld;
    FVector LocalDirection; // toward the projector, in the mesh's space
    FVector ProjectorX;
    FVector ProjectorLocation;
    float Near = 0.0f;
    float Far = 0.0f;
    bool Clip = false;
    // One code per mesh vertex, by mesh vertex index; zero means inside the volume. The sections
    // share them, so a vertex is classified once.
    std::vector<uint8_t> Outcodes;
};

// No perspective divide happens here: the fourth component is dropped, and Z is the depth that the
// outcodes and the clipper's W are taken from.
FVector ClipOf(const FMatrix& LocalToClip, const FVector& P)
{
    const FPlane C = LocalToClip.TransformPlane(FPlane(P.X, P.Y, P.Z, 1.0f));
    return FVector(C.X, C.Y, C.Z);
}

// The work vertex of a mesh vertex, made on first use in the section.
int32_t WorkVertex(const FBuildContext& B, FProjectorClipper& Clipper, std::vector<int32_t>& Map, int32_t Index)
{
    // Map holds -1 for a vertex not yet made. Reusing the entry lets neighbouring triangles share
    // one work vertex instead of adding a copy for each corner.
    if (Map[size_t(Index)] >= 0)
        return Map[size_t(Index)];
    const FStaticMeshRenderVertex& Source = B.Mesh->RenderVertices.Vertices[Index];
    FProjectorWorkVertex V;
    V.Position = B.Record->LocalToWorld.TransformPoint(Source.Position);
    // The zero fourth component keeps the translation out of the normal.
    const FPlane N = B.NormalToWorld.TransformPlane(FPlane(Source.Normal.X, Source.Normal.Y, Source.Normal.Z, 0.0f));
    V.Normal = FVector(N.X, N.Y, N.Z).NormalOrZero();
    const FVector C = ClipOf(B.LocalToClip, Source.Position);
    V.X = C.X;
    V.Y = C.Y;
    V.W = C.Z;
    const uint32_t Draw = B.Info->DrawFlags;
    // Facing is the cosine between a unit normal and the direction to the projector: 0.5 at 60
    // degrees, 0 for a surface turned away. With PDF_Backfaces the angle does not count.
    const float Facing = (Draw & PDF_Backfaces) ? 1.0f : std::max(Source.Normal | B.LocalDirection, 0.0f);
    float Distance = 1.0f;
    // The gradient falls linearly along the projector's X axis: with a MaxTraceDistance of 1000, a
    // point 250 units ahead gets 0.75. The test for zero guards the division.
    if ((Draw & PDF_Gradient) && B.Projector->MaxTraceDistance != 0)
        Distance = std::clamp(1.0f - ((V.Position - B.ProjectorLocation) | B.ProjectorX) /
                                         float(B.Projector->MaxTraceDistance),
                              0.0f, 1.0f);
    V.Fade = Facing * Distance;
    const TArray<FStaticMeshTexCoordStream>& Coords = B.Mesh->TexCoordStreams;
    // A mesh without a first coordinate stream, or with one too short for this vertex, leaves U
    // and V as the work vertex was constructed.
    if (Coords.Num() > 0 && Index < Coords[0].UVs.Num())
    {
        V.U = Coords[0].UVs[Index].U;
        V.V = Coords[0].UVs[Index].V;
    }
    Map[size_t(Index)] = Clipper.AddVertex(V);
    return Map[size_t(Index)];
}

// A vertex whose position or clip coordinates are not finite (a damaged
// mesh or a degenerate projection) cannot be placed or clipped.
bool IsUsableWorkVertex(const FProjectorWorkVertex& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.W) && std::isfinite(V.Fade) &&
           std::isfinite(V.Position.X) && std::isfinite(V.Position.Y) && std::isfinite(V.Position.Z);
}

void AddMeshTriangle(const FBuildContext& B, FProjectorClipper& Clipper, std::vector<int32_t>& Map, int32_t A,
                     int32_t Bv, int32_t C)
{
    const int32_t Count = B.Mesh->RenderVertices.Vertices.Num();
    // The triangle walk hands over -1 for an index past the end of the index array, and an index
    // may exceed the vertex array. Both must be dropped before Outcodes and Map are indexed.
    if (A < 0 || Bv < 0 || C < 0 || A >= Count || Bv >= Count || C >= Count)
        return;
    // A bit common to all three codes puts every corner beyond the same plane, so the triangle
    // cannot touch the volume. Codes 1, 2 and 0 share no bit and go on.
    if (B.Outcodes[size_t(A)] & B.Outcodes[size_t(Bv)] & B.Outcodes[size_t(C)])
        return;
    int32_t W[3] = {WorkVertex(B, Clipper, Map, A), WorkVertex(B, Clipper, Map, Bv), WorkVertex(B, Clipper, Map, C)};
    for (const int32_t Work : W)
        if (!IsUsableWorkVertex(Clipper.Vertices[Work]))
            return;
    // No fade is below zero, so the sum is zero only when all three corners are dark. One lit
    // corner keeps the triangle.
    if (Clipper.Vertices[W[0]].Fade + Clipper.Vertices[W[1]].Fade + Clipper.Vertices[W[2]].Fade <= 0.0f)
        return;
    // A mirroring transform reverses the winding, so exchanging two corners restores it.
    if (B.Record->MirrorSign < 0.0f)
        std::swap(W[0], W[2]);
    // Any bit in any code means that a corner lies outside. Codes 1, 2 and 0 give 3, so the
    // triangle is cut when the projector clips; otherwise it is kept whole and may reach past the
    // volume.
    const bool Outside = B.Outcodes[size_t(A)] | B.Outcodes[size_t(Bv)] | B.Outcodes[size_t(C)];
    if (B.Clip && Outside)
        Clipper.ClipTriangle(W[0], W[1], W[2]);
    else
        Clipper.AddTriangle(W[0], W[1], W[2]);
}

// The record of one section, or null when it produced no triangle.
FStaticProjectorInfo* BuildSection(const FBuildContext& B, int32_t SectionIndex)
{
    const FStaticMeshRenderSection& Section = B.Mesh->RenderSections[SectionIndex];
    UMaterial* Material = ResolveSectionMaterial(B.Actor, B.Mesh, SectionIndex);
    const bool Translucent = Material && Material->NeedsBackToFrontSort();
    // With bit 0 of the material set's flags, a translucent section gets no footprint at all.
    if ((B.Info->MaterialSet.RenderFlags & 1) && Translucent)
        return nullptr;
    FProjectorClipper Clipper(B.Near, B.Far);
    // The map starts afresh with each section because work vertices belong to that section's
    // clipper. A mesh vertex used by two sections is made once in each.
    std::vector<int32_t> Map(B.Outcodes.size(), -1);
    ForEachSectionTriangle(B.Mesh->RenderIndices.Indices, Section,
                           [&](int32_t A, int32_t Bv, int32_t C)
                           {
                               AddMeshTriangle(B, Clipper, Map, A, Bv, C);
                               // A full clipper ends the walk; the triangles gathered so far still
                               // make the record.
                               return !Clipper.Full;
                           });
    // Leaving here, before the allocation and the added reference, means an empty section has
    // nothing to undo.
    if (Clipper.FootprintIndices.Num() == 0)
        return nullptr;

    auto* Result = new FStaticProjectorInfo();
    Result->RenderInfo = B.Info;
    // The record keeps a plain pointer to the render info, so it takes a reference of its own,
    // matched by the ReleaseReference in ReleaseStaticMeshProjectors.
    B.Info->AddReference();
    UObject* Base = nullptr;
    ClassifyProjectorBaseMaterial(Material, Base, Result->BaseTwoSided);
    Result->BaseMaterial = Base;
    Result->TranslucentBase = Translucent ? 1 : 0;
    // Base coordinates are added in step with the vertices or not at all: BaseCoords is either
    // parallel to FootprintVertices or empty.
    for (int32_t Work : Clipper.FootprintVertices)
    {
        const FProjectorWorkVertex& V = Clipper.Vertices[Work];
        Result->FootprintVertices.AddItem(FProjectorVertex{V.Position, V.Normal, V.Fade});
        if (Base)
            Result->BaseCoords.AddItem(FProjectorBaseCoord{V.U, V.V});
    }
    Result->FootprintIndices = std::move(Clipper.FootprintIndices);
    // The footprint is in world space and fits only the transform it was built under, which is
    // noted here unless the actor forces geometry.
    if (!(B.Actor->msDisplay.DisplayFlags & ProjectorReceiver_ForceGeometry))
        Result->BuildMatrix = B.Record->LocalToWorld;
    return Result;
}

// One render info can leave several records, one per section, so a single match means the actor
// has already been built for it.
bool HoldsRecordOf(const FActorRenderRecord& Record, const FProjectorRenderInfo* Info)
{
    for (const FStaticProjectorInfo* Existing : Record.StaticMeshProjectors)
        if (Existing && Existing->RenderInfo == Info)
            return true;
    return false;
}

// The footprint's vertices as the projector pass reads them: position,
// normal and the fade as a grey colour.
struct FFootprintVertex
{
    float X, Y, Z;
    float NX, NY, NZ;
    uint32_t Color;
};
// Three floats, three floats and a packed colour make 12 + 12 + 4 bytes. The stride and the
// component list rely on there being no padding.
static_assert(sizeof(FFootprintVertex) == 28);

// Borrows the footprint by reference, so a stream must not outlive its record.
class FFootprintStream final : public FVertexStream
{
public:
    explicit FFootprintStream(const FStaticProjectorInfo& InRecord)
        : Record(InRecord), CacheId(MakeRenderCacheId(RCT_VertexStream))
    {
    }
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return int32_t(sizeof(FFootprintVertex)); }
    int32_t GetByteSize() override { return Record.FootprintVertices.Num() * GetStride(); }
    int32_t IsDynamic() override { return 1; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override
    {
        Components[0] = {VCT_Float3, VU_Position};
        Components[1] = {VCT_Float3, VU_Normal};
        Components[2] = {VCT_Color, VU_Color0};
        return 3;
    }
    void CopyData(void* Destination) override
    {
        auto* Out = static_cast<uint8_t*>(Destination);
        for (const FProjectorVertex& V : Record.FootprintVertices)
        {
            // The fade is scaled and rounded down, so 0.5 becomes 127. The clamp comes before the
            // cast because a value outside 0 to 255 would not fit the byte.
            const uint8_t Grey = uint8_t(std::clamp(std::floor(V.Attenuation * 255.0f), 0.0f, 255.0f));
            const FFootprintVertex Vertex{V.Position.X,
                                          V.Position.Y,
                                          V.Position.Z,
                                          V.Normal.X,
                                          V.Normal.Y,
                                          V.Normal.Z,
                                          FColor(Grey, Grey, Grey, Grey).ToPacked()};
            std::memcpy(Out, &Vertex, sizeof(Vertex));
            Out += sizeof(Vertex);
        }
    }

private:
    const FStaticProjectorInfo& Record;
    uint64_t CacheId = 0;
};

class FFootprintIndices final : public FIndexBuffer
{
public:
    explicit FFootprintIndices(const FStaticProjectorInfo& InRecord) : Record(InRecord) {}
    uint64_t GetCacheId() override { return 0; }
    int32_t GetRevision() override { return 1; }
    // Indices are 16 bits wide: 12 of them take 24 bytes.
    int32_t GetByteSize() override { return Record.FootprintIndices.Num() * 2; }
    void CopyData(void* Destination) override
    {
        if (Record.FootprintIndices.Num())
            std::memcpy(Destination, Record.FootprintIndices.GetData(), size_t(GetByteSize()));
    }

private:
    const FStaticProjectorInfo& Record;
};
} // namespace

bool BuildStaticMeshProjectorInfo(AActor* Actor, FProjectorRenderInfo* Info)
{
    if (!Actor || !Info || !Info->Projector)
        return false;
    UStaticMesh* Mesh = CastToStaticMesh(Actor->GetStaticMesh());
    AProjector* Projector = Info->Projector;
    // An orthographic projector has no near distance: nothing is built.
    if (!Mesh || Mesh->RenderVertices.Vertices.Num() == 0 || Projector->FOV == 0)
        return false;
    FActorRenderRecord& Record = GetActorRenderInfo(Actor);
    // A second build for the same render info would add the same geometry again and draw it twice.
    if (HoldsRecordOf(Record, Info))
        return false;

    FBuildContext B;
    B.Actor = Actor;
    B.Projector = Projector;
    B.Info = Info;
    B.Mesh = Mesh;
    B.Record = &Record;
    B.LocalToClip = Record.LocalToWorld * Info->ProjectionMatrix;
    B.NormalToWorld = Record.WorldToLocal;
    // Normals go to world space by the inverse transposed: (n, 0) times the
    // transpose of the world-to-local matrix.
    for (int32_t R = 0; R < 4; ++R)
        for (int32_t C = 0; C < 4; ++C)
            B.NormalToWorld.M[R][C] = Record.WorldToLocal.M[C][R];
    FVector X, Y, Z;
    Projector->GetFrameAxes(X, Y, Z);
    B.ProjectorX = X;
    B.ProjectorLocation = Projector->msPosition.Location;
    // The X axis is negated to point back at the projector, so surfaces facing it get a positive
    // product with their normals.
    const FPlane Local = Record.WorldToLocal.TransformPlane(FPlane(-X.X, -X.Y, -X.Z, 0.0f));
    B.LocalDirection = FVector(Local.X, Local.Y, Local.Z);
    // A direction shorter than 0.0001 becomes the zero vector. Facing is then 0 everywhere, and
    // without PDF_Backfaces no triangle passes the fade test.
    B.LocalDirection = B.LocalDirection.SizeSquared() < 1e-8f ? FVector() : B.LocalDirection.NormalOrZero();
    auto* Projected = Cast<UMaterial>(Info->MaterialSet.ProjectedMaterial);
    const float Width = Projected ? float(Projected->GetWidth()) : 0.0f;
    // Near is the distance at which the view is as wide as the scaled texture: width 256, scale 1
    // and FOV 90 give 128, and a trace distance of 1000 puts Far at 1128. The earlier FOV test
    // keeps the tangent from being zero.
    B.Near = Width * Projector->GetDrawScale() * 0.5f / std::tan(float(Projector->FOV) * HalfDegreesToRadians);
    B.Far = B.Near + float(Projector->MaxTraceDistance);
    B.Clip = (Projector->ProjectorFlags & PRF_ClipStaticMeshes) != 0;
    const TArray<FStaticMeshRenderVertex>& Vertices = Mesh->RenderVertices.Vertices;
    B.Outcodes.resize(size_t(Vertices.Num()));
    // Must run before any section is built, since AddMeshTriangle reads the codes of all three
    // corners first.
    for (int32_t I = 0; I < Vertices.Num(); ++I)
    {
        const FVector C = ClipOf(B.LocalToClip, Vertices[I].Position);
        B.Outcodes[size_t(I)] = ComputeProjectorOutcode(C.X, C.Y, C.Z, B.Near, B.Far);
    }

    bool Made = false;
    for (int32_t Section = 0; Section < Mesh->RenderSections.Num(); ++Section)
        if (FStaticProjectorInfo* Result = BuildSection(B, Section))
        {
            Record.StaticMeshProjectors.AddItem(Result);
            Made = true;
        }
    // The array is noted by address, once per successful build; the release has it forgotten
    // before the records are freed.
    if (Made)
        NoteStaticProjectorArray(Actor->OwningLevel, &Record.StaticMeshProjectors);
    return Made;
}

void DrawStaticMeshProjectors(FRenderInterface* RI, FActorRenderRecord& Record)
{
    for (FStaticProjectorInfo* Footprint : Record.StaticMeshProjectors)
    {
        if (!Footprint || !Footprint->RenderInfo || Footprint->FootprintIndices.Num() < 3)
            continue;
        // The same material object comes back each time with new contents, so each footprint has
        // to be drawn before the next one is resolved.
        UProjectorMaterial* Material = ResolveRenderMaterial(Footprint->BaseMaterial, Footprint->RenderInfo);
        // No projector info: this surface takes nothing of the projector.
        if (!Material || !Material->ProjectorInfo)
            continue;
        FFootprintStream Stream(*Footprint);
        FFootprintIndices Indices(*Footprint);
        // The vertices were already moved to world space by the build; the actor's transform would
        // apply twice.
        RI->SetTransform(0, IdentityMatrix);
        RI->SetMaterial(Material);
        // The last argument is the highest vertex index: 12 indices over 8 vertices give 4
        // triangles and 7.
        DrawDynamicPrimitive(RI, &Stream, &Indices, PrimTriangleList, Footprint->FootprintIndices.Num() / 3,
                             Footprint->FootprintVertices.Num() - 1);
    }
}

void ReleaseStaticMeshProjectors(TArray<FStaticProjectorInfo*>& List)
{
    ForgetStaticProjectorArray(nullptr, &List);
    for (FStaticProjectorInfo* Footprint : List)
    {
        // The reference goes back before the delete, because the pointer to the render info is
        // read from the record itself.
        if (Footprint && Footprint->RenderInfo)
            Footprint->RenderInfo->ReleaseReference();
        delete Footprint;
    }
    // Clears the freed pointers, so another call on the same list finds nothing to release.
    List.Empty();
}

void InstallStaticMeshProjectors()
{
    // A repeated install would save this file's own function as the previous one, and the
    // uninstall could no longer restore the real one.
    if (GInstalled)
        return;
    GInstalled = true;
    GSavedBuild = GBuildStaticMeshProjector;
    GBuildStaticMeshProjector = &BuildStaticMeshProjectorInfo;
}

void UninstallStaticMeshProjectors()
{
    if (!GInstalled)
        return;
    GInstalled = false;
    GBuildStaticMeshProjector = GSavedBuild;
}
