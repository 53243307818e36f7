// The BSP fixture compiler.

#include "ModelTestSupport.h"

#include "core/CompactIndex.h"
#include "core/math/Sphere.h"
#include "engine/LevelRecords.h"
#include "engine/model/ModelRenderData.h"
#include "object/objects/Class.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

// ---------------------------------------------------------------------------
// The BSP fixture compiler.

namespace
{
// Half the thickness of a splitting plane. A point within 0.01 of it counts as on the plane.
// BuildNode classifies with the same value that SplitPolygon cuts with, so a polygon sent to be
// cut has points clear of the plane on both sides; change it for both or neither.
constexpr float PlaneEpsilon = 0.01f;
// Half the edge of the world cube, which closes regions that the tree planes leave open, so that
// their bounds stay finite.
constexpr float WorldExtent = 8192.0f;

// The first three points fix the plane, so they must not lie on one line. FacingHint need not be
// exact or of unit length: just the sign of its dot product with the normal is used. The order of
// the points is left as given, so winding says nothing about facing.
FPlane PlaneOfPoints(const std::vector<FVector>& Points, const FVector& FacingHint)
{
    FVector Normal = (Points[1] - Points[0]) ^ (Points[2] - Points[0]);
    Normal.NormalizeIfLong();
    if ((Normal | FacingHint) < 0.0f)
        Normal = -Normal;
    return FPlane(Normal, Normal | Points[0]);
}

// The parts of a convex polygon in front of and behind a plane.
void SplitPolygon(const FFixturePolygon& Polygon, const FPlane& Plane, FFixturePolygon& Front, FFixturePolygon& Back)
{
    // Copying the whole polygon first lets both parts keep its plane, material, flags, portal mark
    // and surface index; the points alone are rebuilt.
    Front = Polygon;
    Back = Polygon;
    Front.Points.clear();
    Back.Points.clear();
    const size_t Count = Polygon.Points.size();
    for (size_t I = 0; I < Count; ++I)
    {
        const FVector& A = Polygon.Points[I];
        const FVector& B = Polygon.Points[(I + 1) % Count];
        const float DistA = Plane.PlaneDot(A);
        const float DistB = Plane.PlaneDot(B);
        // A point on the plane goes into both parts, so the two share the cut edge.
        if (DistA >= -PlaneEpsilon)
            Front.Points.push_back(A);
        if (DistA <= PlaneEpsilon)
            Back.Points.push_back(A);
        // An edge gets a new point when its ends are clear of the plane on opposite sides. If one
        // end is on the plane, that end already serves both parts and a crossing would nearly
        // duplicate it.
        if ((DistA > PlaneEpsilon && DistB < -PlaneEpsilon) || (DistA < -PlaneEpsilon && DistB > PlaneEpsilon))
        {
            // With distances 3 and -1 the factor is 3 / 4, three quarters of the way from A to B.
            // The divisor is larger than twice PlaneEpsilon in size here, so it can't be zero.
            const FVector Cross = A + (B - A) * (DistA / (DistA - DistB));
            Front.Points.push_back(Cross);
            Back.Points.push_back(Cross);
        }
    }
}

// Bounds of the convex region where every plane's distance is at most 0,
// inside the world cube.
FBox BoundsOfRegion(std::vector<FPlane> Planes)
{
    // The six cube faces join the caller's planes, which is why the vector is taken by value.
    // Every corner of the region is then a point where three planes meet, so trying all triples
    // finds them.
    const FVector Axes[3] = {UnitX, UnitY, UnitZ};
    for (const FVector& Axis : Axes)
    {
        Planes.push_back(FPlane(Axis, WorldExtent));
        Planes.push_back(FPlane(-Axis, WorldExtent));
    }
    FBox Box;
    const size_t Count = Planes.size();
    for (size_t I = 0; I < Count; ++I)
        for (size_t J = I + 1; J < Count; ++J)
            for (size_t K = J + 1; K < Count; ++K)
            {
                const FVector& A = Planes[I];
                const FVector& B = Planes[J];
                const FVector& C = Planes[K];
                // The determinant is near zero when two of the planes are parallel or all three
                // run along a common direction; they have no single meeting point and are skipped.
                const float Det = A | (B ^ C);
                if (std::fabs(Det) < 1e-6f)
                    continue;
                // Cramer's rule for the point whose dot product with each normal equals that
                // plane's W.
                const FVector Point = ((B ^ C) * Planes[I].W + (C ^ A) * Planes[J].W + (A ^ B) * Planes[K].W) / Det;
                bool Inside = true;
                // A meeting point is a corner only if no other plane cuts it off. The slack of
                // 0.05 keeps rounding from rejecting a point against the very planes that made it.
                for (const FPlane& Plane : Planes)
                    if (Plane.PlaneDot(Point) > 0.05f)
                    {
                        Inside = false;
                        break;
                    }
                if (Inside)
                    Box.AddPoint(Point);
            }
    return Box;
}
} // namespace

void FBspFixtureBuilder::AddFace(std::vector<FVector> Points, const FVector& FacingHint, UObject* Material,
                                 uint32_t SurfaceFlags)
{
    FFixturePolygon Polygon;
    // The plane must be computed before the points are moved into the polygon on the next line.
    Polygon.Plane = PlaneOfPoints(Points, FacingHint);
    Polygon.Points = std::move(Points);
    Polygon.Material = Material;
    Polygon.SurfaceFlags = SurfaceFlags;
    Input.push_back(std::move(Polygon));
}

// Makes an axis-aligned rectangle at Coordinate on Axis. The Axis components of Min and Max are
// ignored, so callers pass 0 there. Sign picks the side that faces empty space, and the corner
// order is the same for both signs.
void FBspFixtureBuilder::AddRect(int32_t Axis, float Coordinate, const FVector& Min, const FVector& Max, float Sign,
                                 UObject* Material, uint32_t SurfaceFlags)
{
    // The other two axes follow in cyclic order: Axis 2 gives U = 0 and V = 1, Axis 0 gives U = 1
    // and V = 2. The first edge runs along U, and Build later takes the surface's U direction from
    // it.
    const int32_t U = (Axis + 1) % 3;
    const int32_t V = (Axis + 2) % 3;
    auto Corner = [&](bool HighU, bool HighV)
    {
        float Values[3] = {0.0f, 0.0f, 0.0f};
        const float MinValues[3] = {Min.X, Min.Y, Min.Z};
        const float MaxValues[3] = {Max.X, Max.Y, Max.Z};
        Values[Axis] = Coordinate;
        Values[U] = HighU ? MaxValues[U] : MinValues[U];
        Values[V] = HighV ? MaxValues[V] : MinValues[V];
        return FVector(Values[0], Values[1], Values[2]);
    };
    FVector Facing;
    (Axis == 0 ? Facing.X : Axis == 1 ? Facing.Y : Facing.Z) = Sign;
    AddFace({Corner(false, false), Corner(true, false), Corner(true, true), Corner(false, true)}, Facing, Material,
            SurfaceFlags);
}

// FacingHint must point towards zone 2, because BuildNode gives zone 2 to the front of a portal
// and zone 1 to its back.
void FBspFixtureBuilder::AddPortal(std::vector<FVector> Points, const FVector& FacingHint)
{
    AddFace(std::move(Points), FacingHint, nullptr, SurfaceFlag_Portal);
    Input.back().Portal = true;
}

// Returns the polygons as they were added, not the pieces cut for the tree, which gives
// BruteForceFirstHit data that doesn't depend on the tree. Portals are left out because they don't
// stop a trace.
std::vector<FFixturePolygon> FBspFixtureBuilder::BlockingPolygons() const
{
    std::vector<FFixturePolygon> Result;
    for (const FFixturePolygon& Polygon : Input)
        if (!Polygon.Portal)
            Result.push_back(Polygon);
    return Result;
}

int32_t FBspFixtureBuilder::AddPoint(UModel* Model, const FVector& Point)
{
    // The key comes from the exact bits of the coordinates, so there is no merging by distance:
    // points that differ by rounding get separate entries. Different points may share a key, hence
    // the comparison with each candidate below.
    const uint64_t Key = (uint64_t(std::bit_cast<uint32_t>(Point.X)) * 0x9E3779B97F4A7C15ull) ^
                         (uint64_t(std::bit_cast<uint32_t>(Point.Y)) * 0xC2B2AE3D27D4EB4Full) ^
                         std::bit_cast<uint32_t>(Point.Z);
    std::vector<int32_t>& Candidates = PointIndex[Key];
    for (const int32_t I : Candidates)
        if (Model->Positions[I] == Point)
            return I;
    const int32_t Index = Model->Positions.AddItem(Point);
    Candidates.push_back(Index);
    return Index;
}

// Appends a node for one polygon, with its vertices, box and sphere. Links, children, zones,
// leaves and hulls are left to BuildNode. The Node reference stays valid because the calls below
// grow other arrays, not Nodes.
int32_t FBspFixtureBuilder::AddNode(UModel* Model, const FFixturePolygon& Polygon, const FPlane& Plane)
{
    const int32_t Index = Model->Nodes.Add();
    FModelNode& Node = Model->Nodes[Index];
    Node.Plane = Plane;
    Node.SurfaceIndex = Polygon.Surface;
    // Read before the loop appends, so the node's vertices are the VertexCount entries that start
    // here.
    Node.FirstVertex = Model->VertexPool.Num();
    // The count is stored in one byte, so a polygon, including one that gained points by cutting,
    // may have at most 255.
    Node.VertexCount = uint8_t(Polygon.Points.size());
    for (const FVector& Point : Polygon.Points)
        Model->VertexPool.AddItem(AddPoint(Model, Point));
    Node.NodeFlagBits = Polygon.Portal ? NodeFlag_NotCsg : 0;
    const FBox Box = FBox::FromPoints(int32_t(Polygon.Points.size()), Polygon.Points.data());
    Node.BoundRef1 = Model->NodeBoxes.AddItem(Box);
    const FSphere Sphere = BoundingSphereOfPoints(int32_t(Polygon.Points.size()), Polygon.Points.data());
    Node.NodeSphere = FPlane(Sphere, Sphere.W);
    return Index;
}

// Writes one record into HullData: a node index for each plane on the path, -1 as the end mark,
// then six floats stored as integer bits, minimum before maximum. A path of {0, 1}, {3, 0} gives 0
// with HullPlaneFlipped, 3, -1 and the six bounds, nine entries in all.
int32_t FBspFixtureBuilder::AddHull(UModel* Model, const std::vector<std::pair<int32_t, int32_t>>& Path)
{
    std::vector<FPlane> Outward;
    const int32_t Start = Model->HullData.Num();
    for (const auto& [Node, Side] : Path)
    {
        const FPlane& Plane = Model->Nodes[Node].Plane;
        Model->HullData.AddItem(Side ? (Node | HullPlaneFlipped) : Node);
        // Side 1 means the path went in front of the node, so the region lies there and the plane
        // is negated to point out of it. BoundsOfRegion needs every plane to face outward.
        Outward.push_back(Side ? FPlane(-Plane.X, -Plane.Y, -Plane.Z, -Plane.W) : Plane);
    }
    Model->HullData.AddItem(-1);
    // Computing the bounds tests each triple of planes against all planes, a cost that climbs
    // steeply with depth. With ComputeHullBounds off, the whole world cube is stored instead,
    // which is looser but still encloses the region.
    const FBox Box = ComputeHullBounds ? BoundsOfRegion(Outward)
                                       : FBox(FVector(-WorldExtent, -WorldExtent, -WorldExtent),
                                              FVector(WorldExtent, WorldExtent, WorldExtent));
    const float Values[6] = {Box.Min.X, Box.Min.Y, Box.Min.Z, Box.Max.X, Box.Max.Y, Box.Max.Z};
    for (const float Value : Values)
        Model->HullData.AddItem(std::bit_cast<int32_t>(Value));
    return Start;
}

// Builds the subtree for Polygons, which must not be empty, and returns its root node's index.
// Path holds the planes from the tree's root to here and is the same on return as on entry. Zone
// is the zone of the space being divided, until a portal replaces it.
int32_t FBspFixtureBuilder::BuildNode(UModel* Model, std::vector<FFixturePolygon> Polygons,
                                      std::vector<std::pair<int32_t, int32_t>>& Path, int32_t Zone)
{
    // Portals split first: each side then keeps one zone. Otherwise the
    // candidate that splits the fewest polygons and balances best.
    size_t Chosen = 0;
    bool PortalFound = false;
    for (size_t I = 0; I < Polygons.size(); ++I)
        if (Polygons[I].Portal)
        {
            Chosen = I;
            PortalFound = true;
            break;
        }
    // Without a portal and with at most one candidate allowed, the first polygon becomes the
    // splitter.
    if (!PortalFound && SplitterCandidates > 1)
    {
        int64_t BestScore = INT64_MAX;
        // Candidates are spread evenly over the list. With 100 polygons and SplitterCandidates of
        // 8 the step is 12, so indices 0, 12 and so on to 96 are tried, nine in all: the setting
        // is a guide, not an exact limit.
        const size_t Step = std::max<size_t>(1, Polygons.size() / size_t(SplitterCandidates));
        for (size_t Candidate = 0; Candidate < Polygons.size(); Candidate += Step)
        {
            const FPlane& Plane = Polygons[Candidate].Plane;
            int64_t Splits = 0;
            int64_t Balance = 0;
            for (const FFixturePolygon& Other : Polygons)
            {
                int32_t Ahead = 0;
                int32_t Behind = 0;
                for (const FVector& Point : Other.Points)
                {
                    const float Distance = Plane.PlaneDot(Point);
                    Ahead += Distance > PlaneEpsilon;
                    Behind += Distance < -PlaneEpsilon;
                }
                Splits += Ahead && Behind;
                // Polygons that would be cut or lie in the plane don't affect the balance.
                Balance += Ahead && !Behind ? 1 : !Ahead && Behind ? -1 : 0;
            }
            // One cut weighs as much as an imbalance of eight polygons. Two cuts with five
            // polygons ahead and one behind score 16 + 4 = 20. On equal scores the earlier
            // candidate stays.
            const int64_t Score = Splits * 8 + (Balance < 0 ? -Balance : Balance);
            if (Score < BestScore)
            {
                BestScore = Score;
                Chosen = Candidate;
            }
        }
    }
    const FFixturePolygon Splitter = Polygons[Chosen];
    const FPlane Plane = Splitter.Plane;
    // The node is added before the recursion, so a parent's index is lower than those of its
    // descendants.
    const int32_t NodeIndex = AddNode(Model, Splitter, Plane);

    std::vector<FFixturePolygon> Front;
    std::vector<FFixturePolygon> Back;
    int32_t Chain = NodeIndex;
    for (size_t I = 0; I < Polygons.size(); ++I)
    {
        if (I == Chosen)
            continue;
        const FFixturePolygon& Polygon = Polygons[I];
        int32_t Ahead = 0;
        int32_t Behind = 0;
        for (const FVector& Point : Polygon.Points)
        {
            const float Distance = Plane.PlaneDot(Point);
            Ahead += Distance > PlaneEpsilon;
            Behind += Distance < -PlaneEpsilon;
        }
        if (!Ahead && !Behind)
        {
            // A coplanar polygon facing the other way has its empty side behind this plane, so it
            // goes to the back list and gets a node of its own there.
            if ((FVector(Polygon.Plane) | FVector(Plane)) > 0.0f)
            {
                // Same plane, same facing: the next node of the chain.
                const int32_t Link = AddNode(Model, Polygon, Plane);
                // Each link is hung on the tail, so the chain keeps the order of the list. Linked
                // nodes reuse the splitter's plane; children, zones, leaf and hull are set on the
                // head of the chain alone.
                Model->Nodes[Chain].NodeLink = Link;
                Chain = Link;
            }
            else
                Back.push_back(Polygon);
        }
        else if (!Behind)
            Front.push_back(Polygon);
        else if (!Ahead)
            Back.push_back(Polygon);
        else
        {
            FFixturePolygon FrontPart;
            FFixturePolygon BackPart;
            SplitPolygon(Polygon, Plane, FrontPart, BackPart);
            Front.push_back(FrontPart);
            Back.push_back(BackPart);
        }
    }

    // A portal starts new zones for its two sides; other splitters pass on the zone they were
    // given.
    const int32_t FrontZone = Splitter.Portal ? 2 : Zone;
    const int32_t BackZone = Splitter.Portal ? 1 : Zone;
    int32_t FrontChild = -1;
    int32_t BackChild = -1;
    if (!Front.empty())
    {
        // Side 1 records that the front subtree lies ahead of this node. The matching pop is
        // needed so that the back subtree and the caller don't inherit this step.
        Path.push_back({NodeIndex, 1});
        FrontChild = BuildNode(Model, std::move(Front), Path, FrontZone);
        Path.pop_back();
    }
    if (!Back.empty())
    {
        Path.push_back({NodeIndex, 0});
        BackChild = BuildNode(Model, std::move(Back), Path, BackZone);
        Path.pop_back();
    }
    // The reference is taken after both recursive calls, since adding nodes there can move the
    // array and leave an earlier reference dangling.
    FModelNode& Node = Model->Nodes[NodeIndex];
    Node.FrontChild = FrontChild;
    Node.BackChild = BackChild;
    Node.Zone[1] = uint8_t(FrontZone);
    // With no back child the space behind is solid, which is marked by zone 0.
    Node.Zone[0] = uint8_t(BackChild == -1 ? 0 : BackZone);
    // One bit for each zone: a portal gives bits 2 and 1, so the value is 6.
    Node.ZoneSet[0] = (uint64_t(1) << FrontZone) | (uint64_t(1) << BackZone);
    if (FrontChild == -1)
    {
        // Empty space in front of a boundary polygon.
        const int32_t Leaf = Model->Leaves.Add();
        Model->Leaves[Leaf].LeafZone = FrontZone;
        Model->Nodes[NodeIndex].Leaf[1] = Leaf;
    }
    // Having no polygons left behind is what marks space as solid, so the input must enclose the
    // empty space, with its faces turned towards it.
    if (BackChild == -1)
    {
        // Solid space behind it, bounded by the planes on the way here.
        Path.push_back({NodeIndex, 0});
        const int32_t Hull = AddHull(Model, Path);
        Path.pop_back();
        Model->Nodes[NodeIndex].BoundRef0 = Hull;
    }
    return NodeIndex;
}

// Compiles the added faces into Model in two passes: first one surface for each input polygon,
// then the tree. At least one face is needed, because BuildNode starts by picking a splitter.
void FBspFixtureBuilder::Build(UModel* Model, AZoneInfo* Zone0, AZoneInfo* Zone1, AZoneInfo* Zone2)
{
    Model->ClearModel(true, false);
    // PointIndex holds indices into the model's Positions, so it has to be emptied along with the
    // model.
    PointIndex.clear();
    Model->ModelValueA = 0; // solid outside
    for (FFixturePolygon& Polygon : Input)
    {
        // The surface index is stored in the input polygon before the tree is built, so every
        // piece cut from it later refers back to the same surface.
        Polygon.Surface = Model->Surfaces.Add();
        FModelSurface& Surface = Model->Surfaces[Polygon.Surface];
        Surface.Plane = Polygon.Plane;
        Surface.Material = Polygon.Material;
        Surface.SurfaceFlags = Polygon.SurfaceFlags;
        Surface.BaseIndex = AddPoint(Model, Polygon.Points[0]);
        FVector AxisU = Polygon.Points[1] - Polygon.Points[0];
        AxisU.NormalizeIfLong();
        // For a floor with normal (0, 0, 1) and first edge along +X, this gives (0, 1, 0).
        const FVector AxisV = FVector(Polygon.Plane) ^ AxisU;
        Surface.NormalIndex = Model->Directions.AddItem(FVector(Polygon.Plane));
        Surface.AxisUIndex = Model->Directions.AddItem(AxisU);
        Surface.AxisVIndex = Model->Directions.AddItem(AxisV);
        // These surfaces also keep the full outline, taken from the uncut input, while the nodes
        // may hold just pieces of it.
        if (Polygon.SurfaceFlags & (SurfaceFlag_Portal | SurfaceFlag_Occluder))
        {
            Surface.Polygon = new FModelPolygon();
            Surface.Polygon->VertexCount = int32_t(Polygon.Points.size());
            for (size_t I = 0; I < Polygon.Points.size(); ++I)
                Surface.Polygon->Vertices[I] = Polygon.Points[I];
            Surface.Polygon->Normal = Polygon.Plane;
            Surface.Polygon->Origin = Polygon.Points[0];
            Surface.Polygon->SurfaceFlags = Polygon.SurfaceFlags;
        }
    }
    std::vector<std::pair<int32_t, int32_t>> Path;
    // BuildNode receives a copy, so Input stays uncut for BlockingPolygons. Starting in zone 0
    // means that a model without portals lies wholly in zone 0.
    BuildNode(Model, Input, Path, 0);
    // The order matters: the zones must follow the numbers that BuildNode writes into nodes and
    // leaves.
    Model->Zones.AddItem(FModelZone{Zone0, 0});
    Model->Zones.AddItem(FModelZone{Zone1, 1});
    Model->Zones.AddItem(FModelZone{Zone2, 2});
}

// ---------------------------------------------------------------------------
// The two-zone room.

FRoomFixture BuildTwoZoneRoom(UObject* Outer)
{
    // Room A spans x from 0 to 512 and room B from 528 to 1040; both are 512 deep and 256 high.
    // The 16 units between them are the wall, pierced by a doorway from y = 192 to 320 and up to z
    // = 192.
    FRoomFixture Room;
    // Unnamed: every call makes new objects.
    auto Make = [&](UClass* Class, const char16_t*) { return UObject::MakeObject(Class, Outer, FName(), 0); };
    Room.Model = static_cast<UModel*>(Make(UModel::StaticClass(), u"RoomModel"));
    Room.Zones[0] = static_cast<AZoneInfo*>(Make(AZoneInfo::StaticClass(), u"Outside"));
    Room.Zones[1] = static_cast<AZoneInfo*>(Make(AZoneInfo::StaticClass(), u"RoomA"));
    Room.Zones[2] = static_cast<AZoneInfo*>(Make(AZoneInfo::StaticClass(), u"RoomB"));
    Room.FloorMaterial = Make(UPolys::StaticClass(), u"FloorMaterial");
    Room.WallMaterial = Make(UPolys::StaticClass(), u"WallMaterial");
    Room.BoxMaterial = Make(UPolys::StaticClass(), u"BoxMaterial");
    UObject* Floor = Room.FloorMaterial;
    UObject* Wall = Room.WallMaterial;
    UObject* Box = Room.BoxMaterial;

    FBspFixtureBuilder B;
    const float Height = 256.0f;
    // Room A: the floor around the box, ceiling, three walls.
    B.AddRect(2, 0.0f, {0, 0, 0}, {128, 512, 0}, 1, Floor);
    // The four floor pieces leave a hole from 128 to 224 in x and y. The box stands there, and the
    // space under its top must stay solid.
    B.AddRect(2, 0.0f, {224, 0, 0}, {512, 512, 0}, 1, Floor);
    B.AddRect(2, 0.0f, {128, 0, 0}, {224, 128, 0}, 1, Floor);
    B.AddRect(2, 0.0f, {128, 224, 0}, {224, 512, 0}, 1, Floor);
    B.AddRect(2, Height, {0, 0, 0}, {512, 512, 0}, -1, Wall);
    B.AddRect(0, 0.0f, {0, 0, 0}, {0, 512, Height}, 1, Wall);
    B.AddRect(1, 0.0f, {0, 0, 0}, {512, 0, Height}, 1, Wall);
    B.AddRect(1, 512.0f, {0, 0, 0}, {512, 0, Height}, -1, Wall);
    // The wall facing room B's way, round the doorway.
    B.AddRect(0, 512.0f, {0, 0, 0}, {0, 192, Height}, -1, Wall);
    B.AddRect(0, 512.0f, {0, 320, 0}, {0, 512, Height}, -1, Wall);
    // The piece above the doorway, from z = 192 to the ceiling.
    B.AddRect(0, 512.0f, {0, 192, 192}, {0, 320, Height}, -1, Wall);
    // The box.
    B.AddRect(2, 96.0f, {128, 128, 0}, {224, 224, 0}, 1, Box);
    // The sides of the box face away from its centre, since the empty space is outside it.
    B.AddRect(0, 128.0f, {0, 128, 0}, {0, 224, 96}, -1, Box);
    B.AddRect(0, 224.0f, {0, 128, 0}, {0, 224, 96}, 1, Box);
    B.AddRect(1, 128.0f, {128, 0, 0}, {224, 0, 96}, -1, Box);
    B.AddRect(1, 224.0f, {128, 0, 0}, {224, 0, 96}, 1, Box);
    // The doorway.
    B.AddRect(2, 0.0f, {512, 192, 0}, {528, 320, 0}, 1, Floor);
    B.AddRect(2, 192.0f, {512, 192, 0}, {528, 320, 0}, -1, Wall);
    B.AddRect(1, 192.0f, {512, 0, 0}, {528, 0, 192}, 1, Wall);
    B.AddRect(1, 320.0f, {512, 0, 0}, {528, 0, 192}, -1, Wall);
    // The portal fills the doorway at x = 520, midway through the wall, and becomes the root of
    // the tree. The four doorway surfaces reach 8 units to either side of it, so each is cut in
    // two, while everything else falls wholly into one room. It faces +X, which makes room B zone
    // 2.
    B.AddPortal({{520, 192, 0}, {520, 320, 0}, {520, 320, 192}, {520, 192, 192}}, UnitX);
    // Room B: the floor around the ramp, ceiling, three walls and the wall
    // round the doorway.
    B.AddRect(2, 0.0f, {528, 0, 0}, {700, 512, 0}, 1, Floor);
    // Together the four pieces leave out the ramp's footprint, x from 700 to 860 and y from 64 to
    // 192.
    B.AddRect(2, 0.0f, {860, 0, 0}, {1040, 512, 0}, 1, Floor);
    B.AddRect(2, 0.0f, {700, 0, 0}, {860, 64, 0}, 1, Floor);
    B.AddRect(2, 0.0f, {700, 192, 0}, {860, 512, 0}, 1, Floor);
    B.AddRect(2, Height, {528, 0, 0}, {1040, 512, 0}, -1, Wall);
    B.AddRect(0, 1040.0f, {0, 0, 0}, {0, 512, Height}, -1, Wall);
    B.AddRect(1, 0.0f, {528, 0, 0}, {1040, 0, Height}, 1, Wall);
    B.AddRect(1, 512.0f, {528, 0, 0}, {1040, 0, Height}, -1, Wall);
    B.AddRect(0, 528.0f, {0, 0, 0}, {0, 192, Height}, 1, Wall);
    B.AddRect(0, 528.0f, {0, 320, 0}, {0, 512, Height}, 1, Wall);
    B.AddRect(0, 528.0f, {0, 192, 192}, {0, 320, Height}, 1, Wall);
    // The ramp.
    B.AddFace({{700, 64, 0}, {860, 64, 96}, {860, 192, 96}, {700, 192, 0}}, FVector(-96, 0, 160), Floor);
    // The upright end of the ramp, as high as its top edge: the slope rises 96 over a run of 160.
    B.AddRect(0, 860.0f, {0, 64, 0}, {0, 192, 96}, 1, Box);
    B.AddFace({{700, 64, 0}, {860, 64, 0}, {860, 64, 96}}, FVector(0, -1, 0), Box);
    B.AddFace({{700, 192, 0}, {860, 192, 96}, {860, 192, 0}}, FVector(0, 1, 0), Box);

    B.Build(Room.Model, Room.Zones[0], Room.Zones[1], Room.Zones[2]);
    // Taken after Build, so the copies carry their surface indices.
    Room.Blocking = B.BlockingPolygons();
    Room.Model->BoundingBox = FBox(FVector(0, 0, 0), FVector(1040, 512, Height));
    return Room;
}

// Finds the first hit by testing every polygon, with no tree involved. On a miss OutTime is 2 and
// OutNormal is left untouched. A segment that starts on a plane and goes behind it counts as a hit
// at time 0; one that ends exactly on the plane doesn't count.
bool BruteForceFirstHit(const std::vector<FFixturePolygon>& Polygons, const FVector& Start, const FVector& End,
                        float& OutTime, FVector& OutNormal)
{
    bool Found = false;
    OutTime = 2.0f;
    const FVector Direction = End - Start;
    for (const FFixturePolygon& Polygon : Polygons)
    {
        const float DistStart = Polygon.Plane.PlaneDot(Start);
        const float DistEnd = Polygon.Plane.PlaneDot(End);
        // Only crossings from the empty side into the solid side count.
        if (!(DistStart >= 0.0f && DistEnd < 0.0f))
            continue;
        // Distances 30 and -10 give 30 / 40 = 0.75. The divisor is positive because of the test
        // above.
        const float Time = DistStart / (DistStart - DistEnd);
        // On equal times the polygon added first wins.
        if (Time >= OutTime)
            continue;
        const FVector Point = Start + Direction * Time;
        bool Inside = true;
        const size_t Count = Polygon.Points.size();
        for (size_t I = 0; I < Count && Inside; ++I)
        {
            const FVector& A = Polygon.Points[I];
            const FVector& B = Polygon.Points[(I + 1) % Count];
            // This lies in the polygon's plane, at right angles to the edge. Whether it points
            // inward depends on the winding, which isn't fixed, so the next vertex is used to tell
            // which side is inside. The test holds for convex polygons.
            const FVector EdgeNormal = (B - A) ^ FVector(Polygon.Plane);
            const FVector Inner = Polygon.Points[(I + 2) % Count];
            // The point and the polygon's other vertex lie on the same side of the edge.
            const float Side = (Point - A) | EdgeNormal;
            const float Reference = (Inner - A) | EdgeNormal;
            // The size of Reference cancels out, so this accepts Side down to -0.001 measured
            // towards the inside, and points on a shared edge aren't lost to rounding.
            Inside = Side * Reference >= -1e-3f * std::fabs(Reference);
        }
        if (Inside)
        {
            OutTime = Time;
            OutNormal = Polygon.Plane;
            Found = true;
        }
    }
    return Found;
}

// Adds light maps, a page and source polygons to the two-zone room and returns just the model.
UModel* BuildDecoratedRoom(UObject* Outer)
{
    auto MakeOf = [&](UClass* Class) { return UObject::MakeObject(Class, Outer, FName(), 0); };
    FRoomFixture Room = BuildTwoZoneRoom(Outer);
    UModel* Model = Room.Model;
    ULevel* Level = static_cast<ULevel*>(MakeOf(ULevel::StaticClass()));
    AActor* Light = static_cast<AActor*>(MakeOf(AActor::StaticClass()));
    Model->LightActors.AddItem(Light);
    Model->LightActors.AddItem(static_cast<AActor*>(MakeOf(AActor::StaticClass())));
    // The two light maps differ in AuxIndex0 (3 and 4), OffsetX (0 and 64), Revision (5 and 6) and
    // the last byte of Bits, so a mix-up between them shows.
    for (int32_t I = 0; I < 2; ++I)
    {
        FModelLightMap& Map = Model->LightMaps[Model->LightMaps.Add()];
        Map.Level = Level;
        Map.PageIndex = 0;
        Map.AuxIndex0 = I + 3;
        Map.AuxIndex1 = 1;
        Map.OffsetX = 64 * I;
        Map.OffsetY = 32;
        Map.SizeX = 16;
        Map.SizeY = 8;
        Map.Revision = 5 + I;
        Map.WorldToMapMatrix = MakeScaleMatrix(FVector(0.25f, 0.5f, 1.0f));
        Map.MapOrigin = FVector(1, 2, 3);
        Map.MapAxisX = FVector(4, 0, 0);
        Map.MapAxisY = FVector(0, 2, 0);
        FModelLightBitmap& Bitmap = Map.Bitmaps[Map.Bitmaps.Add()];
        Bitmap.LightActor = Light;
        Bitmap.Bits = {1, 2, 3, uint8_t(I)};
        Bitmap.BitmapSizeX = 16;
        Bitmap.BitmapSizeY = 8;
        Bitmap.BitmapValues[2] = 44;
        Bitmap.BitmapExtra = 9;
    }
    FModelLightMapPage* Page = new FModelLightMapPage();
    Page->Level = Level;
    // Matches the maps above: both name page 0, and this page lists maps 0 and 1.
    Page->ComposedLightMaps = {0, 1};
    Page->CacheId = 0x1234E0;
    Page->Revision = 3;
    for (int32_t I = 0; I < 16; ++I)
        Page->Mip0.AddItem(uint8_t(I * 7));
    Page->Mip1.AddItem(4);
    Page->Mip1.AddItem(5);
    Page->Width = 64;
    Page->Height = 32;
    Page->InnerRevision = 2;
    Model->LightMapPages.AddItem(Page);
    // Node 0 is the portal. Nodes 1 and 2 come from its front subtree, which is built first, so
    // both belong to room B.
    Model->Nodes[1].LightMapIndex = 0;
    Model->Nodes[2].LightMapIndex = 1;
    UPolys* Polys = static_cast<UPolys*>(MakeOf(UPolys::StaticClass()));
    for (int32_t I = 0; I < 2; ++I)
    {
        FModelPolygon& Polygon = Polys->Polygons[Polys->Polygons.Add()];
        Polygon.VertexCount = 3;
        Polygon.Vertices[0] = FVector(0, 0, float(I));
        Polygon.Vertices[1] = FVector(100, 0, 0);
        Polygon.Vertices[2] = FVector(0, 50, 20);
        Polygon.GroupName = FName(u"Walls");
        Polygon.OwnerActor = Light;
    }
    Model->SourcePolygons = Polys;
    Model->ModelValueB = 7;
    Model->ModelValueC = 9;
    // Runs last, when the nodes already hold their light map indices.
    BuildRenderSections(Model);
    return Model;
}
