/*
 * Builds and keeps the SDK meshes for static mesh collision, box hulls, proxy planes and cloth, so
 * that each is cooked once and then shared. Source triangles are first welded in engine units,
 * independent of scale; the cooked meshes hang below them per scale and are made on first request.
 * Static meshes need FindOrAddStaticMeshCollision before GetStaticMeshCollision, and cloth needs
 * FindOrAddClothSource before GetClothMesh, because the getters only choose among scales already
 * registered. The cooker's parameters are shared, so each cook sets its skin width first. Release
 * hands the meshes back and needs the SDK still set to do so.
 */
#include "physics/scene/PhysicsMeshCache.h"

#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Object.h"
#include "physics/bodies/PrimitiveShapes.h"
#include "physics/scene/LevelCollisionMesh.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
// A texture drawn from both sides (texture flag 0x4) or a modern material
// with its two-sided bit (bit 0) collides from both sides too.
constexpr uint32_t TextureFlag_TwoSided = 0x04;

bool IsTwoSidedMaterial(UObject* Material)
{
    if (!Material)
        return false;
    // The texture test comes first and settles the answer for a texture; null or another kind of
    // material is one-sided.
    if (UTexture* Texture = Cast<UTexture>(Material))
        return (Texture->TextureFlags & TextureFlag_TwoSided) != 0;
    if (UModernMaterial* Modern = Cast<UModernMaterial>(Material))
        return (Modern->ModernFlags & 0x1u) != 0;
    return false;
}

// The triangles a mesh collides with, by its collision mode: the collision
// triangles, the render triangles, or none.
const TArray<FStaticMeshSourceTriangle>* SourceTriangles(const UStaticMesh& Mesh)
{
    // Simple shapes count as collision too. A mesh with one box and no collision triangles
    // therefore gets the empty collision list below, not its render triangles.
    const bool bHasCollision = Mesh.CollisionSourceTriangles.Num() > 0 || Mesh.PhysicsShapes.Boxes.Num() > 0 ||
                               Mesh.PhysicsShapes.Spheres.Num() > 0 || Mesh.PhysicsShapes.Capsules.Num() > 0;
    switch (Mesh.CollisionType)
    {
    case UseCollisionMeshAsConvex:
    case UseCollisionMeshAsPolySoup:
        return &Mesh.CollisionSourceTriangles;
    case ForceUseVisualMeshAsPolySoup:
        // Without render triangles the forced mode behaves like the ordinary visual modes.
        if (Mesh.SourceTriangles.Num() > 0)
            return &Mesh.SourceTriangles;
        [[fallthrough]];
    case UseVisualMeshAsConvex:
    case UseVisualMeshAsPolySoup:
        return bHasCollision ? &Mesh.CollisionSourceTriangles : &Mesh.SourceTriangles;
    default:
        // Null tells BuildSections to build no sections at all.
        return nullptr;
    }
}

float Distance(const FVector& A, const FVector& B)
{
    return (A - B).Length();
}

std::vector<physdk::Vec3> ScaledPoints(const std::vector<FVector>& Vertices, const FVector& Scale)
{
    std::vector<physdk::Vec3> Points;
    Points.reserve(Vertices.size());
    // Scale is applied per axis, then units become metres: 200 units at scale 2 give 4.
    for (const FVector& V : Vertices)
        Points.emplace_back(V.X * Scale.X * 0.01f, V.Y * Scale.Y * 0.01f, V.Z * Scale.Z * 0.01f);
    return Points;
}

// Cooks 16-bit indexed triangles with no skin width into Out.
bool CookTriangleList(physdk::Cooking& Cooking, const std::vector<physdk::Vec3>& Points,
                      const std::vector<FCollisionTriangle>& Triangles, FCookedMeshStream& Out)
{
    physdk::TriangleMeshDesc Desc;
    Desc.NumVertices = uint32_t(Points.size());
    Desc.NumTriangles = uint32_t(Triangles.size());
    Desc.PointStrideBytes = 12;
    // Three 16-bit indices per triangle; the stride, the index flag and FCollisionTriangle's
    // layout must agree.
    Desc.TriangleStrideBytes = 6;
    Desc.Points = Points.data();
    Desc.Triangles = Triangles.data();
    Desc.Flags = physdk::MF_16BitIndices;
    physdk::CookingParams Params = Cooking.GetParams();
    Params.SkinWidth = 0.0f;
    Cooking.SetParams(Params);
    return Cooking.CookTriangleMesh(Desc, Out) && Out.HasData();
}
} // namespace

size_t FCollisionSection::FKeyHash::operator()(const FVector& V) const
{
    const uint64_t X = std::bit_cast<uint32_t>(V.X), Y = std::bit_cast<uint32_t>(V.Y),
                   Z = std::bit_cast<uint32_t>(V.Z);
    // The raw bits are hashed, so +0 and -0 would differ. WeldToGrid adds 0.5 before its floor and
    // so never yields -0, which keeps equal positions on equal hashes.
    return size_t((X * 0x9E3779B97F4A7C15ull) ^ (Y * 0xC2B2AE3D27D4EB4Full) ^ (Z * 0x165667B19E3779F9ull));
}

bool FCollisionSection::Weld(const FVector& Position, uint16_t& Index)
{
    const FVector Snapped(WeldToGrid(Position.X), WeldToGrid(Position.Y), WeldToGrid(Position.Z));
    // The lookup comes before the limit, so a full section still finds the vertices it already
    // has.
    if (auto Found = WeldIndex.find(Snapped); Found != WeldIndex.end())
    {
        Index = Found->second;
        return true;
    }
    // The highest index given out is 65534. On false, Index is left unset and must not be read.
    if (Vertices.size() >= 0xFFFF)
        return false;
    Index = uint16_t(Vertices.size());
    Vertices.push_back(Snapped);
    WeldIndex.emplace(Snapped, Index);
    return true;
}

FStaticMeshCollision& FPhysicsMeshCache::FindOrAddStaticMeshCollision(const UStaticMesh& Mesh, const FVector& Scale,
                                                                      bool bTwoSided)
{
    FStaticMeshCollision* Entry = nullptr;
    // Entries are matched by the mesh's address. Each is held by pointer, so a returned reference
    // outlives growth of the list, until Release.
    for (const std::unique_ptr<FStaticMeshCollision>& Each : StaticMeshes)
        if (Each->StaticMesh == &Mesh)
            Entry = Each.get();
    if (!Entry)
    {
        StaticMeshes.push_back(std::make_unique<FStaticMeshCollision>());
        Entry = StaticMeshes.back().get();
        Entry->StaticMesh = &Mesh;
    }
    // Runs for known meshes as well, since the scale may be new to them.
    BuildSections(*Entry, Scale, bTwoSided);
    return *Entry;
}

void FPhysicsMeshCache::BuildSections(FStaticMeshCollision& Entry, const FVector& Scale, bool bTwoSided)
{
    for (const std::unique_ptr<FScaledCollision>& Scaled : Entry.Scales)
        if (Scaled->Scale == Scale)
            return;
    // The scale is recorded before the source is checked, so a mesh without collision triangles
    // still has an entry for GetStaticMeshCollision to return.
    Entry.Scales.push_back(std::make_unique<FScaledCollision>());
    Entry.Scales.back()->Scale = Scale;

    const UStaticMesh& Mesh = *Entry.StaticMesh;
    const TArray<FStaticMeshSourceTriangle>* Source = SourceTriangles(Mesh);
    if (!Source)
        return;
    // One section per material slot, disabled ones included, so that section S and material S keep
    // the same number. All scales share them.
    if (Entry.Sections.empty())
        for (int32_t S = 0; S < Mesh.Materials.Num(); ++S)
        {
            Entry.Sections.emplace_back();
            Entry.Sections.back().Material = Mesh.Materials[S].Material;
        }
    const int32_t W = WindingOfScale(Scale);
    for (size_t S = 0; S < Entry.Sections.size(); ++S)
    {
        FCollisionSection& Section = Entry.Sections[S];
        std::vector<FCollisionTriangle>& List = Section.Triangles[size_t(W)];
        const std::vector<FCollisionTriangle>& Other = Section.Triangles[size_t(1 - W)];
        // A list is built once per winding and serves every scale of that winding. The bTwoSided
        // of the first build stays in force for it.
        if (!List.empty())
            continue;
        // Deriving from the other list avoids welding again: {5, 6, 7} becomes {5, 7, 6}.
        // Two-sided pairs stay pairs.
        if (!Other.empty())
        {
            // The other winding with its last two corners swapped.
            for (const FCollisionTriangle& T : Other)
                List.push_back({{T.Indices[0], T.Indices[2], T.Indices[1]}});
            continue;
        }
        if (!Mesh.Materials[int32_t(S)].EnableCollision)
            continue;
        // Both the caller and the material must ask for two sides.
        const bool bBothSides = bTwoSided && IsTwoSidedMaterial(Section.Material);
        for (int32_t T = 0; T < Source->Num(); ++T)
        {
            const FStaticMeshSourceTriangle& Triangle = (*Source)[T];
            // A negative material index counts as slot 0; an index past the last slot matches no
            // section.
            if (size_t(std::max(Triangle.MaterialIndex, 0)) != S)
                continue;
            uint16_t A, B, C;
            if (!Section.Weld(Triangle.Vertices[0], A) || !Section.Weld(Triangle.Vertices[1], B) ||
                !Section.Weld(Triangle.Vertices[2], C))
                break; // more vertices than 16-bit indices reach: the rest is left out
            // Winding 0 swaps the last two corners of the source triangle and winding 1 keeps
            // them. CookTriangles picks the list by the same WindingOfScale, so the two must stay
            // in step.
            List.push_back(W == 0 ? FCollisionTriangle{{A, C, B}} : FCollisionTriangle{{A, B, C}});
            if (bBothSides)
                List.push_back(W == 0 ? FCollisionTriangle{{A, B, C}} : FCollisionTriangle{{A, C, B}});
        }
    }
}

FScaledCollision* FPhysicsMeshCache::GetStaticMeshCollision(FStaticMeshCollision& Entry, const FVector& Scale,
                                                            bool bConvex, float SkinWidth, bool bDropStreams)
{
    FScaledCollision* Nearest = nullptr;
    // Only a scale less than 2 away is accepted. With (1,1,1) and (2,2,2) registered, (3,3,3) is
    // 1.73 from the second and gets it, while (4,4,4) is 3.46 away and gets null. On a tie the
    // earlier entry wins.
    float Best = 2.0f;
    for (const std::unique_ptr<FScaledCollision>& Scaled : Entry.Scales)
        if (const float D = Distance(Scaled->Scale, Scale); D < Best)
        {
            Best = D;
            Nearest = Scaled.get();
        }
    // With nothing to cook the entry goes back as it is, possibly null, so callers must check.
    if (!Nearest || Entry.Sections.empty() || !Entry.StaticMesh ||
        Entry.StaticMesh->CollisionType == NoMeshCollisions)
        return Nearest;
    // Elements mirror the sections by index, which the loop below relies on.
    if (Nearest->Elements.empty())
        for (const FCollisionSection& Section : Entry.Sections)
        {
            Nearest->Elements.emplace_back();
            Nearest->Elements.back().Material = Section.Material;
        }
    for (size_t S = 0; S < Nearest->Elements.size() && S < Entry.Sections.size(); ++S)
    {
        FScaledSection& Element = Nearest->Elements[S];
        const FCollisionSection& Section = Entry.Sections[S];
        // A section whose collision is disabled never received vertices.
        if (Section.Vertices.empty())
            continue;
        if (bConvex)
        {
            // The last convex of exactly this skin width, else a new one.
            FSkinnedConvex* Convex = nullptr;
            for (FSkinnedConvex& Each : Element.Convexes)
                if (Each.SkinWidth == SkinWidth)
                    Convex = &Each;
            if (!Convex)
            {
                Convex = &Element.Convexes.emplace_back();
                Convex->SkinWidth = SkinWidth;
            }
            // The stream doubles as a mark that a cook was tried, so a failed one is not repeated
            // on every request.
            if (!Convex->ConvexMesh && !Convex->Stream)
                CookConvex(*Convex, Section, Nearest->Scale);
            continue;
        }
        if (!Element.TriangleMesh && !Element.Stream)
            CookTriangles(Element, Section, Nearest->Scale);
        // Creation is separate from cooking: while the stream holds data, a later call can still
        // make the mesh from it.
        if (!Element.TriangleMesh && Element.Stream && Element.Stream->HasData() && Sdk)
        {
            // Reading has to start at the beginning of what the cook has written.
            Element.Stream->Rewind();
            Element.TriangleMesh = Sdk->CreateTriangleMesh(*Element.Stream);
        }
        // Dropping the stream causes no new cook, because the mesh itself now blocks the test
        // above.
        if (bDropStreams && Element.TriangleMesh)
            Element.Stream.reset();
    }
    return Nearest;
}

physdk::TriangleMesh* FPhysicsMeshCache::CookTriangles(FScaledSection& Element, const FCollisionSection& Section,
                                                       const FVector& Scale)
{
    const std::vector<FCollisionTriangle>& List = Section.Triangles[size_t(WindingOfScale(Scale))];
    // Set before the checks below, so even a section with an empty list counts as tried.
    Element.Stream = std::make_unique<FCookedMeshStream>();
    if (!Sdk || !Cooking || List.empty())
        return nullptr;
    const std::vector<physdk::Vec3> Points = ScaledPoints(Section.Vertices, Scale);
    // Counts attempts, whether or not they succeed.
    ++Cooks;
    CookTriangleList(*Cooking, Points, List, *Element.Stream);
    return nullptr; // made from the stream by the caller
}

physdk::ConvexMesh* FPhysicsMeshCache::CookConvex(FSkinnedConvex& Convex, const FCollisionSection& Section,
                                                  const FVector& Scale)
{
    Convex.Stream = std::make_unique<FCookedMeshStream>();
    if (!Sdk || !Cooking)
        return nullptr;
    // The hull needs points only, so the winding of the scale plays no part.
    const std::vector<physdk::Vec3> Points = ScaledPoints(Section.Vertices, Scale);
    physdk::ConvexMeshDesc Desc;
    Desc.NumVertices = uint32_t(Points.size());
    Desc.PointStrideBytes = 12;
    Desc.Points = Points.data();
    // The cooker computes the hull; a positive skin width inflates it.
    Desc.Flags = physdk::CF_ComputeConvex | physdk::CF_UncompressedNormals;
    physdk::CookingParams Params = Cooking->GetParams();
    Params.SkinWidth = 0.0f;
    // The skin width is in engine units: 2.5 becomes 0.025 metres. Zero or less cooks the plain
    // hull.
    if (Convex.SkinWidth > 0.0f)
    {
        Desc.Flags |= physdk::CF_InflateConvex;
        Params.SkinWidth = std::fabs(Convex.SkinWidth * 0.01f);
    }
    Cooking->SetParams(Params);
    ++Cooks;
    if (!Cooking->CookConvexMesh(Desc, *Convex.Stream) || !Convex.Stream->HasData())
        return nullptr;
    Convex.Stream->Rewind();
    Convex.ConvexMesh = Sdk->CreateConvexMesh(*Convex.Stream);
    return Convex.ConvexMesh;
}

namespace
{
// X, then Y, then Z, ascending; the first axis that differs decides.
bool ExtentsBefore(const FVector& A, const FVector& B)
{
    if (A.X != B.X)
        return A.X < B.X;
    if (A.Y != B.Y)
        return A.Y < B.Y;
    return A.Z < B.Z;
}

bool WithinOnEveryAxis(const FVector& A, const FVector& B, float Tolerance)
{
    // The comparison includes the limit, so a tolerance of 0 still accepts equal extents.
    return std::fabs(A.X - B.X) <= Tolerance && std::fabs(A.Y - B.Y) <= Tolerance &&
           std::fabs(A.Z - B.Z) <= Tolerance;
}
} // namespace

// Returns the hull of a box from its half sizes, shared between requests that match. The extents
// reach the cooker without the 0.01 factor, so they must already be in metres.
physdk::ConvexMesh* FPhysicsMeshCache::GetBoxConvex(const FVector& Extents, bool bExact)
{
    const float Tolerance = bExact ? 0.0f : 0.01f;
    if (bBoxConvexesSorted)
    {
        // Bisection: only the probed entries are looked at.
        int32_t Low = 0, High = int32_t(BoxConvexes.size()) - 1;
        while (Low <= High)
        {
            // For X extents 1, 2, 3 and a wanted 3, the first probe is 2, Low moves to 2 and the
            // second probe matches.
            const int32_t Middle = (Low + High) / 2;
            const FBoxConvex& Box = BoxConvexes[size_t(Middle)];
            // The stored result is returned even when it is null, so a box that failed to cook is
            // not cooked again.
            if (Box.Extents == Extents || WithinOnEveryAxis(Box.Extents, Extents, Tolerance))
                return Box.ConvexMesh;
            if (ExtentsBefore(Box.Extents, Extents))
                Low = Middle + 1;
            else
                High = Middle - 1;
        }
    }
    else
        for (const FBoxConvex& Box : BoxConvexes)
            if (std::fabs(Box.Extents.X - Extents.X) < Tolerance && std::fabs(Box.Extents.Y - Extents.Y) < Tolerance &&
                std::fabs(Box.Extents.Z - Extents.Z) < Tolerance)
                return Box.ConvexMesh;

    // The new entry goes to the end, out of order, until the sort below.
    bBoxConvexesSorted = false;
    FBoxConvex& Box = BoxConvexes.emplace_back();
    Box.Extents = Extents;
    Box.Stream = std::make_unique<FCookedMeshStream>();
    if (Sdk && Cooking)
    {
        std::vector<physdk::Vec3> Corners;
        for (int32_t I = 0; I < 8; ++I)
            Corners.emplace_back((I & 1) ? Extents.X : -Extents.X, (I & 2) ? Extents.Y : -Extents.Y,
                                 (I & 4) ? Extents.Z : -Extents.Z);
        physdk::ConvexMeshDesc Desc;
        Desc.NumVertices = 8;
        Desc.PointStrideBytes = 12;
        Desc.Points = Corners.data();
        Desc.Flags = physdk::CF_ComputeConvex | physdk::CF_UncompressedNormals;
        physdk::CookingParams Params = Cooking->GetParams();
        Params.SkinWidth = 0.0f;
        Cooking->SetParams(Params);
        ++Cooks;
        if (Cooking->CookConvexMesh(Desc, *Box.Stream) && Box.Stream->HasData())
        {
            Box.Stream->Rewind();
            Box.ConvexMesh = Sdk->CreateConvexMesh(*Box.Stream);
        }
    }
    // Taken before the sort, which moves entries and leaves the Box reference on whichever one
    // lands there.
    physdk::ConvexMesh* Made = Box.ConvexMesh;
    std::sort(BoxConvexes.begin(), BoxConvexes.end(),
              [](const FBoxConvex& A, const FBoxConvex& B) { return ExtentsBefore(A.Extents, B.Extents); });
    bBoxConvexesSorted = true;
    return Made;
}

namespace
{
void AddBoxProxyQuad(const physdk::ShapeDesc& Box, std::vector<physdk::Vec3>& Points,
                     std::vector<FCollisionTriangle>& Triangles)
{
    // One percent smaller, so the quad's edges stay just inside the box.
    const float Half[3] = {Box.Dimensions.x * 0.99f, Box.Dimensions.y * 0.99f, Box.Dimensions.z * 0.99f};
    // The two largest half extents; ties keep X before Y before Z.
    int32_t Order[3] = {0, 1, 2};
    // Half extents (0.5, 2, 1) give the order 1, 2, 0: the quad spans Y and Z through the box's
    // centre and the thinnest axis is dropped.
    std::stable_sort(std::begin(Order), std::end(Order), [&](int32_t A, int32_t B) { return Half[A] > Half[B]; });
    const physdk::Vec3 A = Box.LocalPose.M.Column(Order[0]) * Half[Order[0]];
    const physdk::Vec3 B = Box.LocalPose.M.Column(Order[1]) * Half[Order[1]];
    const physdk::Vec3 C = Box.LocalPose.t;
    const uint16_t First = uint16_t(Points.size());
    Points.insert(Points.end(), {C + A + B, C + A - B, C - A + B, C - A - B});
    // The first two triangles cover the quad facing one way, the last two cover it again facing
    // the other way, split along the other diagonal.
    for (const auto& T : {std::array<uint16_t, 3>{0, 1, 2}, {3, 2, 1}, {2, 3, 0}, {1, 0, 3}})
        Triangles.push_back({{uint16_t(First + T[0]), uint16_t(First + T[1]), uint16_t(First + T[2])}});
}

void AddCapsuleProxyPlanes(const physdk::ShapeDesc& Capsule, std::vector<physdk::Vec3>& Points,
                           std::vector<FCollisionTriangle>& Triangles)
{
    // Each corner lies R along both X and Z, which puts it at 0.98 of the radius from the axis,
    // just inside the surface.
    const float R = Capsule.Radius * 0.6929647f; // 0.98 * sqrt(1/2)
    const physdk::Vec3 X = Capsule.LocalPose.M.Column(0) * R;
    const physdk::Vec3 Y = Capsule.LocalPose.M.Column(1) * (Capsule.Height * 0.5f);
    const physdk::Vec3 Z = Capsule.LocalPose.M.Column(2) * R;
    const physdk::Vec3 C = Capsule.LocalPose.t;
    const uint16_t First = uint16_t(Points.size());
    for (const physdk::Vec3& End : {C + Y, C - Y})
        Points.insert(Points.end(), {End + X + Z, End + X - Z, End - X + Z, End - X - Z});
    // Points 0 to 3 are one end and 4 to 7 the other. The first four triangles are the plane
    // through 0, 3, 4 and 7 from both sides, the last four the plane through 1, 2, 5 and 6,
    // crossing it along the axis.
    for (const auto& T : {std::array<uint16_t, 3>{0, 3, 4}, {7, 4, 3}, {3, 0, 7}, {4, 7, 0}, {1, 2, 5}, {6, 5, 2},
                          {2, 1, 6}, {5, 6, 1}})
        Triangles.push_back({{uint16_t(First + T[0]), uint16_t(First + T[1]), uint16_t(First + T[2])}});
}
} // namespace

physdk::TriangleMesh* FPhysicsMeshCache::BuildProxyMesh(const UStaticMesh& Mesh, FScaledCollision& Scaled)
{
    // An existing stream without a mesh means an earlier try gave nothing; that answer is kept.
    if (Scaled.ProxyMesh || Scaled.ProxyStream)
        return Scaled.ProxyMesh;
    Scaled.ProxyStream = std::make_unique<FCookedMeshStream>();
    FPrimitiveShapeOptions Options;
    Options.DrawScale3D = Scaled.Scale;
    physdk::ActorDesc Desc;
    FShapeDescList Storage;
    AddPrimitiveShapes(nullptr, Desc, Storage, Mesh.PhysicsShapes, Options);
    std::vector<physdk::Vec3> Points;
    std::vector<FCollisionTriangle> Triangles;
    for (const physdk::ShapeDesc* Shape : Desc.Shapes)
    {
        // Trigger shapes add nothing to the proxy, and neither do shapes that are not boxes or
        // capsules.
        if (Shape->ShapeFlags & physdk::SF_TriggerMask)
            continue;
        if (Shape->Type == physdk::ShapeBox)
            AddBoxProxyQuad(*Shape, Points, Triangles);
        else if (Shape->Type == physdk::ShapeCapsule)
            AddCapsuleProxyPlanes(*Shape, Points, Triangles);
        // A shape adds at most 8 points, so starting from 65520 or fewer the indices stay below
        // 65528 and fit 16 bits.
        if (Points.size() > 0xFFF0)
            break;
    }
    if (Points.empty() || !Sdk || !Cooking)
        return nullptr;
    ++Cooks;
    if (CookTriangleList(*Cooking, Points, Triangles, *Scaled.ProxyStream))
    {
        Scaled.ProxyStream->Rewind();
        Scaled.ProxyMesh = Sdk->CreateTriangleMesh(*Scaled.ProxyStream);
    }
    return Scaled.ProxyMesh;
}

// Meshes go back to the SDK before the entries holding their pointers are cleared. Without an SDK
// the pointers are merely forgotten. References handed out earlier are invalid afterwards.
void FPhysicsMeshCache::Release()
{
    for (FBoxConvex& Box : BoxConvexes)
        if (Box.ConvexMesh && Sdk)
            Sdk->ReleaseConvexMesh(*Box.ConvexMesh);
    BoxConvexes.clear();
    bBoxConvexesSorted = false;
    for (const std::unique_ptr<FStaticMeshCollision>& Entry : StaticMeshes)
        for (const std::unique_ptr<FScaledCollision>& Scaled : Entry->Scales)
        {
            if (Scaled->ProxyMesh && Sdk)
                Sdk->ReleaseTriangleMesh(*Scaled->ProxyMesh);
            for (FScaledSection& Element : Scaled->Elements)
            {
                if (Element.TriangleMesh && Sdk)
                    Sdk->ReleaseTriangleMesh(*Element.TriangleMesh);
                for (FSkinnedConvex& Convex : Element.Convexes)
                    if (Convex.ConvexMesh && Sdk)
                        Sdk->ReleaseConvexMesh(*Convex.ConvexMesh);
            }
        }
    StaticMeshes.clear();
    for (const std::unique_ptr<FClothSource>& Source : ClothSources)
        for (FClothMeshAtScale& Entry : Source->Scales)
            if (Entry.ClothMesh && Sdk)
                Sdk->ReleaseClothMesh(*Entry.ClothMesh);
    ClothSources.clear();
}

FClothSource& FPhysicsMeshCache::FindOrAddClothSource(const UStaticMesh& Mesh, const FVector& Scale)
{
    auto Found = std::find_if(ClothSources.begin(), ClothSources.end(),
                              [&](const std::unique_ptr<FClothSource>& S) { return S->SourceMesh == &Mesh; });
    if (Found == ClothSources.end())
    {
        ClothSources.push_back(std::make_unique<FClothSource>());
        ClothSources.back()->SourceMesh = &Mesh;
        // Adding may move the vector's storage, so the old iterator cannot be used.
        Found = ClothSources.end() - 1;
    }
    FClothSource& Source = **Found;
    // A new scale starts without stream or mesh; GetClothMesh fills them on demand.
    if (std::none_of(Source.Scales.begin(), Source.Scales.end(),
                     [&](const FClothMeshAtScale& E) { return E.Scale == Scale; }))
        Source.Scales.push_back(FClothMeshAtScale{Scale, nullptr, nullptr});
    // The geometry is unscaled and common to all scales, so it is gathered only once.
    if (!Source.Vertices.empty())
        return Source;

    // Corners weld by their exact position; a welded vertex keeps the
    // texture coordinate of the last corner mapped to it.
    struct FKeyHash
    {
        size_t operator()(const FVector& V) const
        {
            // The standard hash gives +0 and -0 the same value, matching the equality below.
            return std::hash<float>()(V.X) * 73856093u ^ std::hash<float>()(V.Y) * 19349663u ^
                   std::hash<float>()(V.Z) * 83492791u;
        }
    };
    struct FKeyEqual
    {
        bool operator()(const FVector& A, const FVector& B) const { return A.X == B.X && A.Y == B.Y && A.Z == B.Z; }
    };
    std::unordered_map<FVector, uint32_t, FKeyHash, FKeyEqual> Welded;
    std::unordered_map<uint64_t, bool> Seen;
    for (int32_t T = 0; T < Mesh.SourceTriangles.Num(); ++T)
    {
        const FStaticMeshSourceTriangle& Triangle = Mesh.SourceTriangles[T];
        uint32_t Index[3];
        for (int32_t K = 0; K < 3; ++K)
        {
            // The current vertex count is the index a new corner would get; a known corner keeps
            // its own.
            const auto [It, bNew] = Welded.try_emplace(Triangle.Vertices[K], uint32_t(Source.Vertices.size()));
            if (bNew)
            {
                Source.Vertices.push_back(Triangle.Vertices[K]);
                Source.UVs.push_back({0.0f, 0.0f});
            }
            Index[K] = It->second;
            if (Triangle.NumUVs > 0)
                Source.UVs[It->second] = {Triangle.UVs[K][0].U, Triangle.UVs[K][0].V};
        }
        // Past 16-bit indices the mesh is refused when cooked; its vertices still count.
        if (Index[0] > 0xFFFF || Index[1] > 0xFFFF || Index[2] > 0xFFFF)
            continue;
        // The indices are at most 16 bits here, so the three fields cannot overlap. Corners 1, 2,
        // 3 are stored as {1, 3, 2}, and the key follows that order, so only a repeat with the
        // same corner order is dropped.
        const uint64_t Key = uint64_t(Index[0]) << 32 | uint64_t(Index[2]) << 16 | Index[1];
        if (Seen.emplace(Key, true).second)
            Source.Triangles[0].push_back(
                FCollisionTriangle{{uint16_t(Index[0]), uint16_t(Index[2]), uint16_t(Index[1])}});
    }
    return Source;
}

physdk::ClothMesh* FPhysicsMeshCache::GetClothMesh(FClothSource& Source, const FVector& Scale)
{
    FClothMeshAtScale* Nearest = nullptr;
    // The same limit as for static meshes: a scale 2 or more away is not used and the result is
    // null.
    float Best = 2.0f;
    for (FClothMeshAtScale& Entry : Source.Scales)
    {
        const float D = Distance(Entry.Scale, Scale);
        if (D < Best)
        {
            Best = D;
            Nearest = &Entry;
        }
    }
    if (!Nearest)
        return nullptr;
    if (Nearest->ClothMesh)
        return Nearest->ClothMesh;
    // Unlike the static mesh path, a stream without data does not block: the cook is tried again
    // on the next request.
    if (!Nearest->Stream || !Nearest->Stream->HasData())
        CookClothMesh(*Nearest, Source);
    if (Nearest->Stream && Nearest->Stream->HasData() && Sdk)
    {
        Nearest->Stream->Rewind();
        Nearest->ClothMesh = Sdk->CreateClothMesh(*Nearest->Stream);
    }
    return Nearest->ClothMesh;
}

void FPhysicsMeshCache::CookClothMesh(FClothMeshAtScale& Entry, const FClothSource& Source)
{
    if (!Sdk || !Cooking)
        return;
    const std::vector<physdk::Vec3> Points = ScaledPoints(Source.Vertices, Entry.Scale);
    physdk::ClothMeshDesc Desc;
    Desc.NumVertices = uint32_t(Points.size());
    Desc.NumTriangles = uint32_t(Source.Triangles[0].size());
    Desc.PointStrideBytes = 12;
    Desc.TriangleStrideBytes = 6;
    Desc.Points = Points.data();
    Desc.Triangles = Source.Triangles[0].data();
    // The hardware setting changes both the flags and the target, so the two lines belong
    // together.
    Desc.Flags = physdk::MF_16BitIndices | (bHardwareCloth ? 0x104u : 0u);
    Desc.Target = bHardwareCloth ? 1u : 0u;
    // An invalid description, such as one from a mesh without triangles, leaves before a stream is
    // made or a cook counted.
    if (!Desc.IsValid())
        return;
    physdk::CookingParams Params = Cooking->GetParams();
    Params.SkinWidth = 0.0f;
    Cooking->SetParams(Params);
    Entry.Stream = std::make_unique<FCookedMeshStream>();
    ++Cooks;
    // The result is not checked here; GetClothMesh looks at whether the stream has data.
    Cooking->CookClothMesh(Desc, *Entry.Stream);
}
