// The level-of-detail choice, skinning of a level and its draw.

#include "mesh_anim/skeletal/SkeletalRender.h"

#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/resources/VertexPool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Frames a pooled skinned stream lives unused.
constexpr int32_t PooledStreamFrames = 500;
} // namespace

// The result grows with the mesh's radius, scale, bias and viewport width, and shrinks with
// distance, a wider field of view and the vertex count of level 0.
float SkeletalScreenSize(const USkeletalMesh& Mesh, const FSkeletalLodInputs& In)
{
    // The factor turns degrees into half the angle in radians, so a field of view of 90 gives the
    // tangent of 45 degrees, which is 1.
    const float F = std::tan(In.FieldOfView * 0.008726646f);
    const int32_t Wedges = Mesh.LodLevels.Num() ? Mesh.LodLevels[0].SkinVertexCount : 0;
    const float K = float(Wedges) * 0.003f + 0.25f;
    // Viewports narrower than 820 pixels count as 820, which puts a floor of about 1.197 under V;
    // a width of 1920 gives 2.4.
    const float V = float(std::max(In.ViewportWidth, 820)) * 0.00109375f + 0.3f;
    // Depth counts the same on both sides of the offset, and the floor of 1 keeps a very near mesh
    // from dividing by almost nothing.
    const float D = std::max(std::fabs(In.CentreDepth - Mesh.LodDepthOffset), 1.0f);
    const float M = Mesh.LodDistanceFactor * D * K * F;
    // Written as a negated test so that a NaN also ends here, before the division.
    if (!(M > 0.0f))
        return FLT_MAX;
    const float S = std::max({In.DrawScale3D.X, In.DrawScale3D.Y, In.DrawScale3D.Z});
    return In.LodBias * In.DrawScale * (Mesh.ScaledRadius / M) * S * V * 420.0f;
}

void ChooseSkeletalLod(const USkeletalMesh& Mesh, const FSkeletalLodInputs& In, FSkeletalLodState& State)
{
    if (State.LodStamp == In.RenderFrameStamp)
        return;
    // Stamped before the level count is tested, so a mesh with one level or none is also done for
    // the frame, with its LodIndex unchanged.
    State.LodStamp = In.RenderFrameStamp;
    const int32_t Levels = Mesh.LodLevels.Num();
    if (Levels <= 1)
        return;
    State.ScreenSize = SkeletalScreenSize(Mesh, In);
    int32_t N = 0;
    // Walks from fine to coarse and stops at the last level whatever its threshold. With
    // thresholds 300, 100 and 0, a size of 150 gives level 1.
    while (N < Levels - 1 && !(Mesh.LodLevels[N].SizeThreshold < State.ScreenSize))
        ++N;
    // The stored index may exceed this mesh's levels, so it is clamped before it is used to read
    // one.
    const int32_t Current = std::clamp(State.LodIndex, 0, Levels - 1);
    // Delays only the move to a coarser level. With a threshold of 300 and a hysteresis of 50, a
    // size of 260 stays at the current level because 300 is within 310; a size of 240 lets it go.
    if (Current < N &&
        Mesh.LodLevels[Current].SizeThreshold <= Mesh.LodLevels[Current].SizeHysteresis + State.ScreenSize)
        N = Current;
    // ForceFinest counts only from PrepareFrame and bypasses the detail setting. Otherwise detail
    // 2 keeps N, and each step below it moves one level coarser, capped at level 2.
    if (In.FromPrepareFrame && In.ForceFinest)
        N = 0;
    else
        N = std::min(N + 2 - In.SkeletalDetail, 2);
    // Brings the index back into range when the mesh has fewer than three levels or a detail above
    // 2 made N negative.
    State.LodIndex = std::clamp(N, 0, Levels - 1);
}

FMatrix SkinMatrixAsMatrix(const FCoords& InverseRef, const FCoords& Current)
{
    // FSkinMatrix has three rows with the translation in its fourth column; the loop transposes it
    // into the row-vector form that DrawSkeletalLevel multiplies with MeshToWorld.
    const FSkinMatrix S = MakeSkinMatrix(InverseRef, Current);
    FMatrix M;
    for (int32_t Row = 0; Row < 3; ++Row)
    {
        for (int32_t Col = 0; Col < 3; ++Col)
            M.M[Col][Row] = S.M[Row][Col];
        M.M[3][Row] = S.M[Row][3];
    }
    M.M[3][3] = 1.0f;
    return M;
}

bool SkinSkeletalLevel(const USkeletalMesh& Mesh, int32_t Lod, std::span<const FCoords> BoneCoords,
                       TArray<FSkinnedVertex>& Out)
{
    Out.Empty();
    if (BoneCoords.empty() || Lod < 0 || Lod >= Mesh.LodLevels.Num())
        return false;
    const FSkeletalLodModel& Level = Mesh.LodLevels[Lod];
    // The palette covers only bones that have both a pose frame and an inverse reference frame, so
    // neither array is read past its end.
    const size_t Bones = std::min(BoneCoords.size(), size_t(Mesh.InverseRefPose.Num()));
    if (Bones == 0)
        return false;
    std::vector<FSkinMatrix> Palette;
    Palette.reserve(Bones);
    for (size_t I = 0; I < Bones; ++I)
        Palette.push_back(MakeSkinMatrix(Mesh.InverseRefPose[int32_t(I)], BoneCoords[I]));
    return SkinStream(
        std::span<const uint32_t>(Level.SkinStream.GetData(), size_t(Level.SkinStream.Num())),
        std::span<const FSkinRenderVertex>(Level.RenderVertices.GetData(), size_t(Level.RenderVertices.Num())),
        Level.SharedPointCount, Palette, Out);
}

// When skinning on demand, Vertices is not filled until CopyData runs, so the size comes from
// ExpectedCount. That must be set before the size is asked for, as DrawSkeletalLevel does.
int32_t FSkinVertexStream::GetByteSize()
{
    if (SkinOnDemand && Owner)
        return ExpectedCount * GetStride();
    return FSectionVertexStream::GetByteSize();
}

void FSkinVertexStream::CopyData(void* Destination)
{
    if (!(SkinOnDemand && Owner))
    {
        FSectionVertexStream::CopyData(Destination);
        return;
    }
    Owner->SkinVertices(Vertices);
    // The planned size is what the destination holds: a refused or shorter
    // skin leaves zeroed vertices, never a read past the array.
    const int32_t Copied = std::min(Vertices.Num(), ExpectedCount);
    if (Copied > 0)
        std::memcpy(Destination, Vertices.GetData(), size_t(Copied) * sizeof(FSkinnedVertex));
    // With 500 vertices planned and 480 skinned, the last 20 are cleared, so the destination never
    // keeps stale data.
    if (ExpectedCount > Copied)
        std::memset(static_cast<uint8_t*>(Destination) + size_t(Copied) * sizeof(FSkinnedVertex), 0,
                    size_t(ExpectedCount - Copied) * sizeof(FSkinnedVertex));
}

bool FSkeletalMaterialSource::IsTranslucent(UMaterial* Material)
{
    return Material && Material->IsTranslucent();
}

namespace
{
// Draws each section with triangles whose material (or, for an overlay, the
// overlay itself) matches the pass; index ranges run on from section to
// section. BeforeSection runs first for each drawn section (rigid bones).
template <class Fn>
void DrawSections(const FSkeletalDrawSetup& Setup, std::span<const FSkeletalSection> Sections, int32_t IndexCount,
                  int32_t VertexCount, UMaterial* Overlay, bool Translucent, Fn&& BeforeSection)
{
    int32_t FirstIndex = 0;
    for (const FSkeletalSection& Section : Sections)
    {
        const int32_t First = FirstIndex;
        // Advances before any section is skipped, since a skipped section still occupies its
        // indices. After a section of 10 faces the next one starts at index 30, drawn or not.
        FirstIndex += 3 * Section.FaceCount;
        // FirstIndex is now the end of this section's range and may equal IndexCount. HighestWedge
        // is itself a vertex in use, so it must stay below VertexCount.
        if (Section.FaceCount == 0 || FirstIndex > IndexCount || Section.HighestWedge >= VertexCount)
            continue;
        UMaterial* Material = Overlay ? Overlay : Setup.Materials->SectionMaterial(Section.MaterialIndex);
        if (Setup.Materials->IsTranslucent(Material) != Translucent)
            continue;
        BeforeSection(Section);
        Setup.RI->SetMaterial(Material);
        Setup.RI->DrawPrimitive(PrimTriangleList, First, Section.FaceCount, Section.LowestWedge, Section.HighestWedge);
    }
}

// The mesh's own materials go first, opaque before translucent, and the overlays follow in list
// order. Outside OverlaysOnly an overlay is offered to both passes and draws in the one that
// matches it.
template <class Fn>
void DrawPassesAndOverlays(const FSkeletalDrawSetup& Setup, std::span<const FSkeletalSection> Sections,
                           int32_t IndexCount, int32_t VertexCount, Fn&& BeforeSection)
{
    if (!Setup.OverlaysOnly)
        for (bool Translucent : {false, true})
            DrawSections(Setup, Sections, IndexCount, VertexCount, nullptr, Translucent, BeforeSection);
    if (!Setup.OverlaysAllowed)
        return;
    for (UMaterial* Overlay : Setup.Overlays)
    {
        if (!Overlay)
            continue;
        if (Setup.OverlaysOnly)
            DrawSections(Setup, Sections, IndexCount, VertexCount, Overlay, Setup.OverlayTranslucent, BeforeSection);
        else
            for (bool Translucent : {false, true})
                DrawSections(Setup, Sections, IndexCount, VertexCount, Overlay, Translucent, BeforeSection);
    }
}
} // namespace

void DrawSkeletalLevel(FSkeletalLodModel& Level, FSkinVertexStream& Stream, const FSkeletalDrawSetup& Setup)
{
    if (!Setup.RI || !Setup.Materials)
        return;
    FRenderInterface& RI = *Setup.RI;
    RI.SetTransform(TK_LocalToWorld, Setup.MeshToWorld);
    if (Level.Sections.Num() == 0 && Level.RigidSections.Num() == 0)
        return;
    // An empty light list is treated like Unlit. Otherwise the lights take slots from 0 upwards in
    // the order of the span.
    if (!Setup.PassLighting && (Setup.Unlit || Setup.Lights.empty()))
    {
        RI.SetLightingMode(0, 1, nullptr, 0);
    }
    else if (!Setup.PassLighting)
    {
        RI.SetLightingMode(1, 0, nullptr, 0);
        for (size_t I = 0; I < Setup.Lights.size(); ++I)
            RI.SetLight(int32_t(I), Setup.Lights[I]);
    }

    if (Level.Sections.Num())
    {
        // The count and the new revision are set before the stream goes to the pool, which needs
        // the planned size and a sign that the pose has changed.
        Stream.ExpectedCount = Level.SkinVertexCount;
        ++Stream.Revision;
        FVertexStream* Streams[1] = {FVertexPool::Acquire(&Stream, PooledStreamFrames)};
        RI.SetVertexStreams(Streams, 1);
        Level.IndexBuffer.Revision = std::max(Level.IndexBuffer.Revision, 1);
        RI.SetIndexBuffer(&Level.IndexBuffer, 0);
        DrawPassesAndOverlays(Setup, std::span<const FSkeletalSection>(Level.Sections.GetData(), Level.Sections.Num()),
                              Level.IndexBuffer.Indices.Num(), Level.SkinVertexCount, [](const FSkeletalSection&) {});
    }

    // Rigid sections come after the skinned ones because PlaceBone replaces the local-to-world
    // transform that skinned vertices need. Afterwards the transform is left at the last bone
    // placed.
    if (Level.RigidSections.Num())
    {
        FVertexStream* Streams[1] = {&Level.Rigid.Vertices};
        RI.SetVertexStreams(Streams, 1);
        Level.RigidIndexBuffer.Revision = std::max(Level.RigidIndexBuffer.Revision, 1);
        RI.SetIndexBuffer(&Level.RigidIndexBuffer, 0);
        const size_t Bones = std::min(Setup.BoneCoords.size(), Setup.InverseRefPose.size());
        std::vector<FMatrix> BoneMatrices;
        BoneMatrices.reserve(Bones);
        for (size_t I = 0; I < Bones; ++I)
            BoneMatrices.push_back(SkinMatrixAsMatrix(Setup.InverseRefPose[I], Setup.BoneCoords[I]));
        // Remembers the bone last sent, across passes and overlays as well, so neighbouring
        // sections on one bone share a single transform call.
        int32_t LastBone = -1;
        auto PlaceBone = [&](const FSkeletalSection& Section)
        {
            if (Section.Bone == LastBone)
                return;
            LastBone = Section.Bone;
            // The unsigned cast turns a negative index into a huge one, so a single test covers
            // both ends. A bone without a matrix gets the identity and is drawn where the
            // reference pose has it.
            const FMatrix Bone = size_t(Section.Bone) < Bones ? BoneMatrices[Section.Bone] : IdentityMatrix;
            RI.SetTransform(TK_LocalToWorld, Bone * Setup.MeshToWorld);
        };
        DrawPassesAndOverlays(
            Setup, std::span<const FSkeletalSection>(Level.RigidSections.GetData(), Level.RigidSections.Num()),
            Level.RigidIndexBuffer.Indices.Num(), Level.Rigid.Vertices.Vertices.Num(), PlaceBone);
    }
}
