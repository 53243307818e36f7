// The map compiler's output: the BSP model of the rooms and the level.

#include "tools/mapbuild/MapWrite.h"

#include "Launch/WindowsFileService.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "engine/SoundResource.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/level/Level.h"
#include "engine/maps/MapRegistry.h"
#include "engine/maps/MapServices.h"
#include "engine/model/Model.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/packages/PackageSave.h"
#include "registration/PackageRegistration.h"
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"
#include "tools/mapbuild/MapHulls.h"
#include "tools/mapbuild/MapLights.h"
#include "tools/mapbuild/MapProjectors.h"
#include "tools/mapbuild/MapMaterials.h"
#include "tools/mapbuild/MapNavMesh.h"
#include "tools/mapbuild/MapSound.h"
#include "tools/mapbuild/ToolText.h"
#include "tools/meshbuild/MeshWrite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using tooltext::Narrow;
using tooltext::Vec;
using tooltext::Wide;
using FErrorLines = tooltext::FFirstErrorLine;

// One face of a room box: its outward normal axis and sign.
struct FFace
{
    int Axis;
    float Sign;
};
constexpr FFace Faces[6] = {{0, -1.0f}, {0, 1.0f}, {1, -1.0f}, {1, 1.0f}, {2, -1.0f}, {2, 1.0f}};

float& Component(FVector& V, int Axis)
{
    return Axis == 0 ? V.X : Axis == 1 ? V.Y : V.Z;
}

// The four corners of a face, wound around its outward normal.
void FaceCorners(const FMapRoom& Room, const FFace& Face, FVector (&Corners)[4])
{
    const int U = (Face.Axis + 1) % 3;
    const int V = (Face.Axis + 2) % 3;
    const float Fixed = Face.Sign > 0 ? Room.Max[Face.Axis] : Room.Min[Face.Axis];
    const float Us[4] = {Room.Min[U], Room.Max[U], Room.Max[U], Room.Min[U]};
    const float Vs[4] = {Room.Min[V], Room.Min[V], Room.Max[V], Room.Max[V]};
    for (int I = 0; I < 4; ++I)
    {
        const int J = Face.Sign > 0 ? I : 3 - I;
        FVector Point;
        Component(Point, Face.Axis) = Fixed;
        Component(Point, U) = Us[J];
        Component(Point, V) = Vs[J];
        Corners[I] = Point;
    }
}

int32_t AddDirection(UModel& Model, const FVector& Direction)
{
    return Model.Directions.AddItem(Direction);
}

int32_t AddLeaf(UModel& Model, int32_t Zone)
{
    FModelLeaf Leaf;
    Leaf.LeafZone = Zone;
    return Model.Leaves.AddItem(Leaf);
}

// The surface of a polygon: plane, base point, normal and texture axes.
int32_t AddSurface(UModel& Model, const FVector (&Corners)[4], const FVector& Normal, uint32_t Flags)
{
    const int32_t Index = Model.Surfaces.Add();
    FModelSurface& Surface = Model.Surfaces[Index];
    Surface.Plane = FPlane(Normal, Normal | Corners[0]);
    Surface.SurfaceFlags = Flags;
    Surface.BaseIndex = Model.Positions.AddItem(Corners[0]);
    Surface.NormalIndex = AddDirection(Model, Normal);
    Surface.AxisUIndex = AddDirection(Model, (Corners[1] - Corners[0]).NormalOrZero());
    Surface.AxisVIndex = AddDirection(Model, (Corners[3] - Corners[0]).NormalOrZero());
    return Index;
}

// A region of space while the tree is built: its bounds and the rooms (by
// index) that reach into it.
struct FRegion
{
    std::array<float, 3> Min{};
    std::array<float, 3> Max{};
    std::vector<int32_t> Rooms;
};

// The reference to a built side: a node index, or the leaf (-1) with its zone.
struct FSide
{
    int32_t Node = -1;
    int32_t Zone = 0;
};

// The zone of a point: the first room that holds it (rooms are zones 1..),
// else 0 (outside every room).
int32_t ZoneAt(const FMapSource& Source, const FVector& Point)
{
    for (size_t Room = 0; Room < Source.Rooms.size(); ++Room)
    {
        const FMapRoom& Box = Source.Rooms[Room];
        if (Point.X > Box.Min[0] && Point.X < Box.Max[0] && Point.Y > Box.Min[1] && Point.Y < Box.Max[1] &&
            Point.Z > Box.Min[2] && Point.Z < Box.Max[2])
            return int32_t(Room) + 1;
    }
    return 0;
}

// A wall piece: a rectangle in a face's plane with one room on exactly one
// side of it (Room, its zone number; RoomInFront: the room lies on the side
// the axis points to).
struct FWallPiece
{
    FMapRoom Rect;
    int32_t Room = 0;
    bool RoomInFront = false;
};

// The model's line and point checks read solidity from the walk through the
// tree: passing a node that carries a wall polygon on its front side makes
// the space empty, on its back side solid; a node without a polygon passes
// the state on (and is marked as not separating solid from empty, for the
// fast visibility check). The builder therefore turns every wall node so
// its front faces into a room, tracks the state the walk arrives with, and
// where a leaf would still come out wrong it puts an invisible marker node
// in front of the leaf that sets the right state.
class FTreeBuilder
{
public:
    FTreeBuilder(const FMapSource& InSource, UModel& InModel, const std::vector<UObject*>& InRoomMaterials)
        : Source(InSource), Model(InModel), RoomMaterials(InRoomMaterials)
    {
    }

    // Splits the region at a room face that cuts it, until every region is
    // inside a room (that room's zone) or outside all rooms (zone 0). Empty:
    // whether the walk of the checks arrives at the region in empty space.
    FSide Build(const FRegion& Region, bool Empty)
    {
        int Axis = -1;
        float Value = 0.0f;
        int32_t Zone = 0;
        if (IsLeaf(Region, Zone, Axis, Value))
            return FSide{-1, Zone};
        FRegion Back = Region;
        FRegion Front = Region;
        Back.Max[size_t(Axis)] = Value;
        Front.Min[size_t(Axis)] = Value;
        Back.Rooms.clear();
        Front.Rooms.clear();
        for (int32_t Room : Region.Rooms)
        {
            const FMapRoom& Box = Source.Rooms[size_t(Room)];
            if (Box.Min[size_t(Axis)] < Value)
                Back.Rooms.push_back(Room);
            if (Box.Max[size_t(Axis)] > Value)
                Front.Rooms.push_back(Room);
        }
        bool FirstRoomInFront = true;
        const int32_t NodeIndex = AddNode(Region, Axis, Value, FirstRoomInFront);
        const bool Blocking = Model.Nodes[NodeIndex].VertexCount != 0;
        // Whether the node's plane faces down the axis (its front is the low side).
        bool Flip = false;
        if (Blocking)
        {
            int32_t LeafZone = 0;
            int Unused = 0;
            float UnusedValue = 0.0f;
            if (IsLeaf(Back, LeafZone, Unused, UnusedValue))
                Flip = LeafZone != 0;
            else if (IsLeaf(Front, LeafZone, Unused, UnusedValue))
                Flip = LeafZone == 0;
            else
                Flip = !FirstRoomInFront;
            // The walk reads the empty side from the chain's first node
            // only. Its piece's room lies on that side anyway (a leaf
            // beside the plane puts every piece's room on one side, else
            // the first piece decides), so the node keeps facing its room;
            // the chained pieces face their own rooms, whichever side.
            Model.Nodes[NodeIndex].Plane = AxisPlane(Axis, Value, Flip ? -1.0f : 1.0f);
        }
        else
            Model.Nodes[NodeIndex].NodeFlagBits |= NodeFlag_NotCsg;
        const bool LowEmpty = Blocking ? Flip : Empty;
        const bool HighEmpty = Blocking ? !Flip : Empty;
        const FSide Low = Settle(Build(Back, LowEmpty), LowEmpty, Back, Axis, Value, false);
        const FSide High = Settle(Build(Front, HighEmpty), HighEmpty, Front, Axis, Value, true);
        Link(NodeIndex, Flip ? 1 : 0, Low);
        Link(NodeIndex, Flip ? 0 : 1, High);
        return FSide{NodeIndex, 0};
    }

private:
    static FPlane FlippedPlane(const FPlane& Plane) { return FPlane(-Plane.X, -Plane.Y, -Plane.Z, -Plane.W); }

    // The plane Axis = Value facing up the axis (Sign 1) or down it (-1).
    static FPlane AxisPlane(int Axis, float Value, float Sign)
    {
        FVector Normal;
        Component(Normal, Axis) = Sign;
        return FPlane(Normal, Sign * Value);
    }

    // A region no room face cuts is a leaf: zone 0 outside every room, else
    // the first room's zone (every room left holds the whole region).
    // Otherwise the first face that cuts it, in Axis and Value.
    bool IsLeaf(const FRegion& Region, int32_t& Zone, int& Axis, float& Value) const
    {
        Zone = 0;
        Axis = -1;
        if (Region.Rooms.empty())
            return true;
        for (int32_t Room : Region.Rooms)
        {
            const FMapRoom& Box = Source.Rooms[size_t(Room)];
            for (int Candidate = 0; Candidate < 3 && Axis < 0; ++Candidate)
                for (float Plane : {Box.Min[Candidate], Box.Max[Candidate]})
                    if (Axis < 0 && Plane > Region.Min[Candidate] && Plane < Region.Max[Candidate])
                    {
                        Axis = Candidate;
                        Value = Plane;
                    }
            if (Axis >= 0)
                return false;
        }
        int32_t First = Region.Rooms[0];
        for (int32_t Room : Region.Rooms)
            First = Room < First ? Room : First;
        Zone = First + 1;
        return true;
    }

    // The region's section by the plane Axis = Value.
    static FMapRoom FaceInPlane(const FRegion& Region, int Axis, float Value)
    {
        FMapRoom Face;
        Face.Min = Region.Min;
        Face.Max = Region.Max;
        Face.Min[size_t(Axis)] = Face.Max[size_t(Axis)] = Value;
        return Face;
    }

    // A new node in the plane Axis = Value facing up the axis, with that
    // normal and the corners of the region's section by the plane.
    int32_t AddPlaneNode(const FRegion& Region, int Axis, float Value, FVector& Normal, FVector (&Corners)[4])
    {
        const FPlane Plane = AxisPlane(Axis, Value, 1.0f);
        Normal = FVector(Plane.X, Plane.Y, Plane.Z);
        FaceCorners(FaceInPlane(Region, Axis, Value), FFace{Axis, 1.0f}, Corners);
        const int32_t NodeIndex = Model.Nodes.Add();
        Model.Nodes[NodeIndex].Plane = Plane;
        return NodeIndex;
    }

    // Gives a node its four-cornered polygon on the surface.
    void SetPolygon(int32_t NodeIndex, int32_t Surface, const FVector (&Corners)[4])
    {
        FModelNode& Node = Model.Nodes[NodeIndex];
        Node.SurfaceIndex = Surface;
        Node.FirstVertex = Model.VertexPool.Num();
        Node.VertexCount = 4;
        for (const FVector& Corner : Corners)
            Model.VertexPool.AddItem(Model.Positions.AddItem(Corner));
        const FVector Centre = (Corners[0] + Corners[2]) * 0.5f;
        Node.NodeSphere = FPlane(Centre, (Corners[0] - Centre).Length());
    }

    // A leaf the walk reaches in the wrong state gets a marker node in the
    // splitting plane (Axis = Value) whose invisible polygon is the leaf
    // region's face there, turned so the leaf lies on its front when the
    // leaf is empty. High: the region lies above the plane.
    FSide Settle(const FSide& Side, bool Empty, const FRegion& Region, int Axis, float Value, bool High)
    {
        const bool LeafEmpty = Side.Zone != 0;
        if (Side.Node != -1 || LeafEmpty == Empty)
            return Side;
        FVector Normal;
        FVector Corners[4];
        const int32_t NodeIndex = AddPlaneNode(Region, Axis, Value, Normal, Corners);
        const int32_t Surface = AddSurface(Model, Corners, Normal, SurfaceFlag_TwoSided | SurfaceFlag_Invisible);
        SetPolygon(NodeIndex, Surface, Corners);
        if (High != LeafEmpty)
            Model.Nodes[NodeIndex].Plane = FlippedPlane(Model.Nodes[NodeIndex].Plane);
        Link(NodeIndex, 0, Side);
        Link(NodeIndex, 1, Side);
        return FSide{NodeIndex, 0};
    }

    // The splitting node, facing up the axis, with its wall pieces;
    // FirstRoomInFront tells the side of the first piece's room.
    int32_t AddNode(const FRegion& Region, int Axis, float Value, bool& FirstRoomInFront)
    {
        const FMapRoom Face = FaceInPlane(Region, Axis, Value);
        FVector Normal;
        FVector Corners[4];
        const int32_t NodeIndex = AddPlaneNode(Region, Axis, Value, Normal, Corners);
        // The node's polygons are the walls in its plane: where a room lies on
        // one side only. Where rooms lie on both sides (a doorway) the plane
        // only splits space; a polygon there would close the doorway to
        // whatever collides with or draws the model's faces.
        const std::vector<FWallPiece> Walls = WallsInPlane(Face, Axis, Value);
        // Each wall piece is a surface of its own with its room's material,
        // facing into its room in every place a normal is read from: its
        // node's plane (the drawn vertices' normal), the surface's plane and
        // normal, and the winding of its corners (lights brighten only the
        // side a surface faces). Two rooms' walls in one plane face opposite
        // ways. Two-sided, so the room's side is drawn whichever way the
        // eye's walk passes the plane. A plane without walls keeps one bare
        // surface.
        if (Walls.empty())
            Model.Nodes[NodeIndex].SurfaceIndex = AddSurface(Model, Corners, Normal, SurfaceFlag_TwoSided);
        else
            FirstRoomInFront = Walls[0].RoomInFront;
        int32_t Previous = NodeIndex;
        for (size_t Piece = 0; Piece < Walls.size(); ++Piece)
        {
            const int32_t Index = Piece == 0 ? NodeIndex : Model.Nodes.Add();
            const float Sign = Walls[Piece].RoomInFront ? 1.0f : -1.0f;
            FaceCorners(Walls[Piece].Rect, FFace{Axis, Sign}, Corners);
            const int32_t Surface = AddSurface(Model, Corners, Normal * Sign, SurfaceFlag_TwoSided);
            const size_t Room = size_t(Walls[Piece].Room - 1);
            if (Room < RoomMaterials.size())
                Model.Surfaces[Surface].Material = RoomMaterials[Room];
            Model.Nodes[Index].Plane = AxisPlane(Axis, Value, Sign);
            SetPolygon(Index, Surface, Corners);
            if (Piece > 0)
            {
                // Further pieces hang in the plane's chain of coplanar nodes.
                Model.Nodes[Previous].NodeLink = Index;
                Previous = Index;
            }
        }
        return NodeIndex;
    }

    // The parts of a face (a rectangle in the plane Axis = Value) with a room
    // on exactly one side, as few rectangles: the face is cut into cells by
    // the rooms' edges, and runs of wall cells of one room are merged.
    std::vector<FWallPiece> WallsInPlane(const FMapRoom& Face, int Axis, float Value) const
    {
        const int U = (Axis + 1) % 3;
        const int V = (Axis + 2) % 3;
        const auto Cuts = [&](int Along)
        {
            std::vector<float> Out = {Face.Min[size_t(Along)], Face.Max[size_t(Along)]};
            for (const FMapRoom& Box : Source.Rooms)
                for (float Edge : {Box.Min[size_t(Along)], Box.Max[size_t(Along)]})
                    if (Edge > Face.Min[size_t(Along)] && Edge < Face.Max[size_t(Along)])
                        Out.push_back(Edge);
            std::sort(Out.begin(), Out.end());
            Out.erase(std::unique(Out.begin(), Out.end()), Out.end());
            return Out;
        };
        const std::vector<float> Us = Cuts(U);
        const std::vector<float> Vs = Cuts(V);
        const size_t Columns = Us.size() - 1;
        const size_t Rows = Vs.size() - 1;
        // Wall[Row * Columns + Column]: the zone of the room whose wall that
        // cell is, negated when the room lies behind the plane, while it
        // still waits for a rectangle (0: no wall).
        std::vector<int32_t> Wall(Columns * Rows, 0);
        for (size_t Row = 0; Row < Rows; ++Row)
            for (size_t Column = 0; Column < Columns; ++Column)
            {
                FVector Middle;
                Component(Middle, Axis) = Value;
                Component(Middle, U) = (Us[Column] + Us[Column + 1]) * 0.5f;
                Component(Middle, V) = (Vs[Row] + Vs[Row + 1]) * 0.5f;
                FVector Back = Middle, Front = Middle;
                Component(Back, Axis) -= 0.5f;
                Component(Front, Axis) += 0.5f;
                const int32_t BackZone = ZoneAt(Source, Back), FrontZone = ZoneAt(Source, Front);
                if ((BackZone != 0) != (FrontZone != 0))
                    Wall[Row * Columns + Column] = BackZone != 0 ? -BackZone : FrontZone;
            }
        std::vector<FWallPiece> Out;
        for (size_t Row = 0; Row < Rows; ++Row)
            for (size_t Column = 0; Column < Columns; ++Column)
            {
                const int32_t Room = Wall[Row * Columns + Column];
                if (!Room)
                    continue;
                size_t EndColumn = Column + 1;
                while (EndColumn < Columns && Wall[Row * Columns + EndColumn] == Room)
                    ++EndColumn;
                const auto RowIsWall = [&](size_t R)
                {
                    for (size_t C = Column; C < EndColumn; ++C)
                        if (Wall[R * Columns + C] != Room)
                            return false;
                    return true;
                };
                size_t EndRow = Row + 1;
                while (EndRow < Rows && RowIsWall(EndRow))
                    ++EndRow;
                for (size_t R = Row; R < EndRow; ++R)
                    for (size_t C = Column; C < EndColumn; ++C)
                        Wall[R * Columns + C] = 0;
                FMapRoom Piece = Face;
                Piece.Min[size_t(U)] = Us[Column];
                Piece.Max[size_t(U)] = Us[EndColumn];
                Piece.Min[size_t(V)] = Vs[Row];
                Piece.Max[size_t(V)] = Vs[EndRow];
                Out.push_back(FWallPiece{Piece, Room < 0 ? -Room : Room, Room > 0});
            }
        return Out;
    }

    void Link(int32_t NodeIndex, int Side, const FSide& Child)
    {
        FModelNode& Node = Model.Nodes[NodeIndex];
        (Side ? Node.FrontChild : Node.BackChild) = Child.Node;
        Node.Zone[Side] = uint8_t(Child.Zone);
        if (Child.Node == -1)
            Node.Leaf[Side] = AddLeaf(Model, Child.Zone);
    }

    const FMapSource& Source;
    UModel& Model;
    const std::vector<UObject*>& RoomMaterials;
};

// The zone on each side of a node's face: the room just off the middle of
// its polygon (the visibility walk tests the face in the zone on the eye's
// side).
void SetNodeSideZones(const FMapSource& Source, UModel& Model)
{
    for (FModelNode& Node : Model.Nodes)
    {
        if (Node.VertexCount == 0)
            continue;
        FVector Centre;
        for (int32_t I = 0; I < Node.VertexCount; ++I)
            Centre = Centre + Model.Positions[Model.VertexPool[Node.FirstVertex + I]];
        Centre = Centre * (1.0f / float(Node.VertexCount));
        const FVector Normal(Node.Plane.X, Node.Plane.Y, Node.Plane.Z);
        for (int Side = 0; Side < 2; ++Side)
            if (Node.Leaf[Side] < 0)
                Node.Zone[Side] = uint8_t(ZoneAt(Source, Centre + Normal * (Side ? 1.0f : -1.0f)));
    }
}

// The zones of the leaves and faces under each node (the walk enters a
// node only when one of them is visible).
void SetZoneSets(UModel& Model, int32_t NodeIndex)
{
    FModelNode& Node = Model.Nodes[NodeIndex];
    uint64_t Set[2] = {0, 0};
    const auto Add = [&](int32_t Zone) { Set[Zone >> 6] |= uint64_t(1) << (Zone & 63); };
    for (int Side = 0; Side < 2; ++Side)
    {
        Add(Node.Zone[Side]);
        const int32_t Child = Side ? Node.FrontChild : Node.BackChild;
        if (Child >= 0)
        {
            SetZoneSets(Model, Child);
            Set[0] |= Model.Nodes[Child].ZoneSet[0];
            Set[1] |= Model.Nodes[Child].ZoneSet[1];
        }
    }
    for (int32_t Link = Node.NodeLink; Link >= 0; Link = Model.Nodes[Link].NodeLink)
        for (int Side = 0; Side < 2; ++Side)
            Add(Model.Nodes[Link].Zone[Side]);
    Model.Nodes[NodeIndex].ZoneSet[0] = Set[0];
    Model.Nodes[NodeIndex].ZoneSet[1] = Set[1];
}

// The node whose plane holds the point: the walk from the root down the
// point's side; -1 when no node's plane holds it.
int32_t FindNodeOnPlane(const UModel& Model, const FVector& Point, int Axis)
{
    int32_t Index = Model.Nodes.Num() > 0 ? 0 : -1;
    while (Index >= 0)
    {
        const FModelNode& Node = Model.Nodes[Index];
        const float Distance = Node.Plane.PlaneDot(Point);
        const FVector Normal(Node.Plane.X, Node.Plane.Y, Node.Plane.Z);
        const float Along = Axis == 0 ? Normal.X : (Axis == 1 ? Normal.Y : Normal.Z);
        if (std::fabs(Distance) < 0.01f && std::fabs(Along) > 0.99f)
            return Index;
        Index = Distance >= 0.0f ? Node.FrontChild : Node.BackChild;
    }
    return -1;
}

// A doorway as a node of its wall's plane, chained to the wall's node: the
// walk's portal between the two rooms.
void AddPortalNode(UModel& Model, int32_t Surface, const FVector (&Corners)[4], int Axis, int32_t ZoneA, int32_t ZoneB,
                   float Sign)
{
    FVector Centre = (Corners[0] + Corners[2]) * 0.5f;
    const int32_t Wall = FindNodeOnPlane(Model, Centre, Axis);
    if (Wall < 0)
        return;
    FModelNode Node;
    Node.Plane = Model.Nodes[Wall].Plane;
    Node.SurfaceIndex = Surface;
    Node.FirstVertex = Model.VertexPool.Num();
    Node.VertexCount = 4;
    for (const FVector& Corner : Corners)
        Model.VertexPool.AddItem(Model.Positions.AddItem(Corner));
    Node.NodeSphere = FPlane(Centre, (Corners[0] - Centre).Length());
    // Room A lies behind the portal's normal (Sign), room B in front.
    const FVector WallNormal(Node.Plane.X, Node.Plane.Y, Node.Plane.Z);
    const float Along = Axis == 0 ? WallNormal.X : (Axis == 1 ? WallNormal.Y : WallNormal.Z);
    const bool Same = Along * Sign > 0.0f;
    Node.Zone[0] = uint8_t(Same ? ZoneA : ZoneB);
    Node.Zone[1] = uint8_t(Same ? ZoneB : ZoneA);
    Node.NodeLink = Model.Nodes[Wall].NodeLink;
    const int32_t Index = Model.Nodes.AddItem(Node);
    Model.Nodes[Wall].NodeLink = Index;
}

} // namespace

// The model: a BSP tree of the rooms' faces, one zone per room.
bool BuildMapModel(const FMapSource& Source, UModel& Model, std::string& Error,
                   const std::vector<UObject*>& RoomMaterials)
{
    const int32_t Rooms = int32_t(Source.Rooms.size());
    // Zone 0 is the space outside every room; the zone actors come with the level.
    for (int32_t Zone = 0; Zone <= Rooms; ++Zone)
        Model.Zones.AddItem(FModelZone{});
    FRegion All;
    All.Min = Source.Rooms[0].Min;
    All.Max = Source.Rooms[0].Max;
    for (int32_t Room = 0; Room < Rooms; ++Room)
    {
        All.Rooms.push_back(Room);
        for (size_t Axis = 0; Axis < 3; ++Axis)
        {
            All.Min[Axis] = std::fmin(All.Min[Axis], Source.Rooms[size_t(Room)].Min[Axis]);
            All.Max[Axis] = std::fmax(All.Max[Axis], Source.Rooms[size_t(Room)].Max[Axis]);
        }
    }
    // A margin, so every room's outer faces cut the starting region.
    for (size_t Axis = 0; Axis < 3; ++Axis)
    {
        All.Min[Axis] -= 64.0f;
        All.Max[Axis] += 64.0f;
    }
    // Outside every node the space is solid (the model's outside-empty byte stays 0).
    FTreeBuilder(Source, Model, RoomMaterials).Build(All, false);
    // A portal: the rectangle where two rooms' faces meet.
    for (const auto& [First, Second] : Source.Portals)
    {
        const FMapRoom& A = Source.Rooms[size_t(First)];
        const FMapRoom& B = Source.Rooms[size_t(Second)];
        int Axis = -1;
        float Sign = 1.0f;
        for (int Candidate = 0; Candidate < 3 && Axis < 0; ++Candidate)
        {
            if (A.Max[Candidate] == B.Min[Candidate])
                Axis = Candidate;
            else if (A.Min[Candidate] == B.Max[Candidate])
            {
                Axis = Candidate;
                Sign = -1.0f;
            }
        }
        FMapRoom Overlap;
        for (int Component = 0; Component < 3; ++Component)
        {
            Overlap.Min[Component] = std::fmax(A.Min[Component], B.Min[Component]);
            Overlap.Max[Component] = std::fmin(A.Max[Component], B.Max[Component]);
        }
        const int U = (Axis + 1) % 3;
        const int V = (Axis + 2) % 3;
        if (Axis < 0 || Overlap.Min[U] >= Overlap.Max[U] || Overlap.Min[V] >= Overlap.Max[V])
        {
            Error = "portal rooms '" + A.Name + "' and '" + B.Name + "' do not share a wall";
            return false;
        }
        FVector Corners[4];
        FaceCorners(Overlap, FFace{Axis, Sign}, Corners);
        FVector Normal;
        Component(Normal, Axis) = Sign;
        // A doorway is a portal between sound zones as well.
        const int32_t Surface =
            AddSurface(Model, Corners, Normal, SurfaceFlag_Portal | SurfaceFlag_Invisible | SndSoundPortalSurfaceFlag);
        auto* Polygon = new FModelPolygon();
        Polygon->Origin = Corners[0];
        Polygon->Normal = Normal;
        Polygon->VertexCount = 4;
        for (int I = 0; I < 4; ++I)
            Polygon->Vertices[I] = Corners[I];
        Polygon->SurfaceFlags = SurfaceFlag_Portal;
        Model.Surfaces[Surface].Polygon = Polygon;
        AddPortalNode(Model, Surface, Corners, Axis, Sign > 0.0f ? First + 1 : Second + 1,
                      Sign > 0.0f ? Second + 1 : First + 1, 1.0f);
    }
    SetNodeSideZones(Source, Model);
    if (Model.Nodes.Num() > 0)
        SetZoneSets(Model, 0);
    // The hulls of the solid leaves, which the box checks clip against; the
    // leaves at the edge of the tree end at its starting region.
    std::string HullError;
    if (!BuildModelHulls(Model, All.Min, All.Max, HullError))
    {
        Error = "the model's hulls do not build: " + HullError;
        return false;
    }
    FString Problem;
    if (!ValidateModel(Model, Problem))
    {
        Error = "the model does not check out: " + Narrow(*Problem);
        return false;
    }
    return true;
}

namespace
{
template <class T>
T* Construct(UClass* Class, UObject* Outer, const std::string& Name)
{
    return static_cast<T*>(UObject::CreateAndConstruct(
        Class, Outer, Name.empty() ? FName() : FName(*FString(Wide(Name).c_str())), OF_Public));
}

AActor* PlaceActor(ULevel& Level, ALevelInfo* Info, UClass* Class, const std::string& Name, const FVector& Location,
                   int Yaw, bool Static)
{
    auto* Actor = Construct<AActor>(Class, Level.GetOuter(), Name);
    if (!Actor)
        return nullptr;
    Actor->msPosition.Location = Location;
    Actor->msPosition.Rotation = FRotator(0, Yaw, 0);
    Actor->msNetwork.Role = ROLE_Authority;
    if (Static)
        Actor->ActorFlags2 |= AF2_Static | AF2_NoDelete;
    Actor->Level = Info ? Info : Cast<ALevelInfo>(Actor);
    Actor->OwningLevel = &Level;
    Level.Actors.Lists[ActorList_All].Actors.AddItem(Actor);
    return Actor;
}

// A map actor whose place the server sends: clients keep their copy from
// the map (it is not deleted on a client) and take the server's updates.
void MarkReplicated(AActor* Actor)
{
    Actor->ActorFlags2 |= AF2_NoDelete;
    Actor->msNetwork.RemoteRole = ROLE_SimulatedProxy;
}

// A box static mesh of those half sizes, centred on its origin, whose
// simple collision is the same box (the shape a physics body is made of);
// one per size, named after it.
UStaticMesh* BoxMesh(UPackage* Package, const std::array<float, 3>& Half, std::string& Error)
{
    char Name[96];
    std::snprintf(Name, sizeof(Name), "BoxMesh_%g_%g_%g", Half[0], Half[1], Half[2]);
    for (char& C : Name)
        if (C == '.' || C == '-')
            C = '_';
    if (auto* Found =
            Cast<UStaticMesh>(UObject::FindObjectByPath(UStaticMesh::StaticClass(), Package, Wide(Name).c_str(), true)))
        return Found;
    auto* Mesh = Construct<UStaticMesh>(UStaticMesh::StaticClass(), Package, Name);
    if (!Mesh)
    {
        Error = std::string("the mesh ") + Name + " could not be made";
        return nullptr;
    }
    FStaticMeshMaterial Material;
    Material.EnableCollision = 1;
    Mesh->Materials.AddItem(Material);
    const auto Corner = [&](int I)
    { return FVector(I & 1 ? Half[0] : -Half[0], I & 2 ? Half[1] : -Half[1], I & 4 ? Half[2] : -Half[2]); };
    // Each face's corners counter-clockwise seen from outside.
    static constexpr int Quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                        {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& Quad : Quads)
        for (const auto& Fan : {std::array<int, 3>{0, 2, 1}, std::array<int, 3>{0, 3, 2}})
        {
            FStaticMeshSourceTriangle Triangle;
            for (int K = 0; K < 3; ++K)
            {
                Triangle.Vertices[K] = Corner(Quad[Fan[K]]);
                Triangle.Colors[K] = FColor(255, 255, 255, 255);
                const int Q = Fan[K];
                Triangle.UVs[K][0] = FMeshUV{Q == 1 || Q == 2 ? 1.0f : 0.0f, Q >= 2 ? 1.0f : 0.0f};
            }
            Triangle.NumUVs = 1;
            Triangle.SmoothingMask = 0;
            Mesh->SourceTriangles.AddItem(Triangle);
        }
    FString Problem;
    if (!Mesh->Build(&Problem))
    {
        Error = std::string("the mesh ") + Name + " does not build: " + Narrow(*Problem);
        return nullptr;
    }
    FPhysicsBox Box;
    Box.Extent = FVector(Half[0], Half[1], Half[2]);
    Box.Rotation = FQuat(0.0f, 0.0f, 0.0f, 1.0f);
    Mesh->PhysicsShapes.Boxes.AddItem(Box);
    return Mesh;
}

} // namespace

namespace
{
// The skeletal mesh of a figure source, made once in the map package for
// every actor that shows it.
UObject* FigureMesh(const FMapSource& Source, const std::string& Name, UPackage* Package, std::string& Error)
{
    if (UObject* Made = UObject::FindObjectByPath(USkeletalMesh::StaticClass(), Package, Wide(Name).c_str(), true))
        return Made;
    const std::string Path = (Source.MeshFolder.empty() ? std::string(".") : Source.MeshFolder) + "/" + Name + ".txt";
    std::ifstream File(Path, std::ios::binary);
    if (!File)
    {
        Error = "mesh: cannot read " + Path;
        return nullptr;
    }
    std::stringstream Text;
    Text << File.rdbuf();
    FMeshSource Figure;
    if (!ParseMeshSource(Text.str(), Figure, Error))
    {
        Error = Path + ": " + Error;
        return nullptr;
    }
    if (Figure.Name != Name)
    {
        Error = Path + ": the figure is named '" + Figure.Name + "', not '" + Name + "'";
        return nullptr;
    }
    return BuildSkeletalMesh(Figure, Package, Error);
}
// Each emitter statement's particle emitter, kept in the package and put at
// the end of its emitter actor's list.
bool MakeMapEmitters(const FMapSource& Source, UPackage& Package, std::map<std::string, AActor*>& Placements,
                     std::map<std::string, UObject*>& Out, std::string& Error)
{
    for (const FMapEmitter& Placed : Source.Emitters)
    {
        auto* Owner = Cast<AEmitter>(Placements[Placed.Actor]);
        UClass* Class = Cast<UClass>(
            UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Wide(Placed.ClassPath).c_str(), false));
        if (!Owner)
        {
            Error = "emitter '" + Placed.Name + "': actor '" + Placed.Actor + "' is no emitter actor";
            return false;
        }
        if (!Class || !Class->IsChildOf(UParticleEmitter::StaticClass()) || (Class->ClassBits & CLASS_Abstract))
        {
            Error = "emitter '" + Placed.Name + "': no particle emitter class '" + Placed.ClassPath + "'";
            return false;
        }
        auto* Emitter = Cast<UParticleEmitter>(Construct<UObject>(Class, &Package, Placed.Name));
        if (!Emitter)
        {
            Error = "emitter '" + Placed.Name + "' could not be made";
            return false;
        }
        Owner->EmitterList.AddItem(Emitter);
        Out[Placed.Name] = Emitter;
    }
    return true;
}

} // namespace

void StartMapObjectSystem()
{
    GFileService = &GWindowsFileService;
    if (!NamesInitialized())
        RegisterBuiltInNames();
    RegisterAllNativeClasses();
    InitObjectSystem(u"");
    // The program reads its packages as platform 1: the map is written so.
    GSystem = Cast<USystem>(UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(), 0));
    if (GSystem)
        GSystem->Platform = 1;
    EnsureStoredActorProperties();
}

void StopMapObjectSystem()
{
    GSystem = nullptr;
    ShutdownObjectSystem();
}

bool WriteMapPackage(const FMapSource& Source, const std::u16string& FileName, std::string& Error)
{
    size_t Start = FileName.find_last_of(u"/\\");
    Start = Start == std::u16string::npos ? 0 : Start + 1;
    size_t End = FileName.find(u'.', Start);
    if (End == std::u16string::npos)
        End = FileName.size();
    const std::u16string PackageName = FileName.substr(Start, End - Start);
    if (PackageName.empty())
    {
        Error = "no package name in the file name";
        return false;
    }
    UPackage* Package = FindOrMakePackage(nullptr, FName(PackageName.c_str()));
    auto* Level = Construct<ULevel>(ULevel::StaticClass(), Package, "MyLevel");
    auto* Model = Construct<UModel>(UModel::StaticClass(), Package, "Model");
    if (!Level || !Model)
    {
        Error = "the level could not be made";
        return false;
    }
    const std::vector<UObject*> RoomMaterials = MakeRoomMaterials(Source, Package, Error);
    if (RoomMaterials.size() != Source.Rooms.size() || !BuildMapModel(Source, *Model, Error, RoomMaterials) ||
        !MakeNamedSurfaces(Source, Package, Error))
        return false;
    Level->Model = Model;
    if (!AddMapNavMesh(Source, *Level, Error))
        return false;
    Level->URL.Map = (PackageName + u".mgx").c_str();

    auto* Info = static_cast<ALevelInfo*>(
        PlaceActor(*Level, nullptr, ALevelInfo::StaticClass(), MapLevelInfoName, FVector(), 0, true));
    if (!Info)
    {
        Error = "the level info could not be made";
        return false;
    }
    Info->Title = FString(Wide(Source.Title).c_str());
    Info->DefaultGameType = uint8_t(Source.GameType);
    Info->GEActivationMask = uint8_t(Source.GEActivation);
    // The sound objects first: actors and zones name them.
    std::vector<uint32_t> EventIds;
    if (!MapSoundEventIds(Source, EventIds, Error))
        return false;
    for (size_t Index = 0; Index < Source.Sounds.size(); ++Index)
    {
        auto* Sound = Construct<USound>(USound::StaticClass(), Package, Source.Sounds[Index].Name);
        if (!Sound)
        {
            Error = "sound '" + Source.Sounds[Index].Name + "' could not be made";
            return false;
        }
        Sound->SoundName = FName(Wide(Source.Sounds[Index].Event).c_str());
        Sound->SoundValueC = int32_t(EventIds[Index]);
    }
    std::map<std::string, AActor*> Placements;
    int32_t ZoneNumber = 0;
    for (const FMapRoom& Room : Source.Rooms)
    {
        const FVector Centre((Room.Min[0] + Room.Max[0]) * 0.5f, (Room.Min[1] + Room.Max[1]) * 0.5f,
                             (Room.Min[2] + Room.Max[2]) * 0.5f);
        auto* Zone = static_cast<AZoneInfo*>(
            PlaceActor(*Level, Info, AZoneInfo::StaticClass(), MapZoneActorName(Room.Name), Centre, 0, true));
        Model->Zones[++ZoneNumber].ZoneActor = Zone;
        Placements[MapZoneActorName(Room.Name)] = Zone;
    }
    // Static actors first, then the others (the order of the level's sections).
    for (int Pass = 0; Pass < 2; ++Pass)
        for (const FMapActor& Placed : Source.Actors)
        {
            if (Placed.Static != (Pass == 0))
                continue;
            UClass* Class = Cast<UClass>(
                UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Wide(Placed.ClassPath).c_str(), false));
            if (!Class || !Class->IsChildOf(AActor::StaticClass()) || (Class->ClassBits & CLASS_Abstract))
            {
                Error = "actor '" + Placed.Name + "': no actor class '" + Placed.ClassPath + "'";
                return false;
            }
            AActor* Actor =
                PlaceActor(*Level, Info, Class, Placed.Name, Vec(Placed.Location), Placed.Yaw, Placed.Static);
            if (!Actor)
            {
                Error = "actor '" + Placed.Name + "' could not be made";
                return false;
            }
            if (!Placed.Tag.empty())
                Actor->Tag = FName(Wide(Placed.Tag).c_str());
            if (Placed.BoxHalfSize[0] > 0.0f)
            {
                UStaticMesh* Mesh = BoxMesh(Package, Placed.BoxHalfSize, Error);
                if (!Mesh)
                    return false;
                Actor->SetStaticMesh(Mesh);
                Actor->SetDrawType(DT_StaticMesh);
                Actor->msDisplay.DrawScale = 1.0f;
                Actor->msDisplay.DrawScale3D = FVector(1.0f, 1.0f, 1.0f);
            }
            if (!Placed.MeshName.empty())
            {
                UObject* Mesh = FigureMesh(Source, Placed.MeshName, Package, Error);
                if (!Mesh)
                    return false;
                Actor->SetMesh(Mesh);
                Actor->SetDrawType(DT_Mesh);
                Actor->msDisplay.DrawScale = 1.0f;
                Actor->msDisplay.DrawScale3D = FVector(1.0f, 1.0f, 1.0f);
            }
            if (Placed.Solid)
            {
                // Met by its mesh (a static actor drawing a static mesh that
                // collides); the cylinder round the box serves the code that
                // takes every actor for one.
                Actor->msCollision.CollisionFlags |= CF_CollideActors | CF_BlockActors | CF_BlockPlayers;
                Actor->msCollision.CollisionRadius = std::max(Placed.BoxHalfSize[0], Placed.BoxHalfSize[1]);
                Actor->msCollision.CollisionHeight = Placed.BoxHalfSize[2];
            }
            if (Placed.ReceivesProjectors)
            {
                // A projector's attach sweep meets only actors that accept
                // projectors and answer its level-geometry and target traces.
                Actor->msCollision.CollisionFlags |= CF_ProjTarget;
                Actor->msDisplay.DisplayFlags |= DF_LevelGeometryTarget;
                Actor->ActorFlags |= AF_TraceTarget;
            }
            if (Placed.Replicated)
                MarkReplicated(Actor);
            if (Placed.Kept)
                Actor->ActorFlags2 |= AF2_NoDelete;
            if (auto* Start = Cast<APlayerStart>(Actor))
                Start->TeamNumber = uint8_t(Placed.Team);
            Placements[Placed.Name] = Actor;
        }
    if (!ApplyMapLights(Source, Placements, Error) || !ApplyMapProjectors(Source, Package, Placements, Error))
        return false;
    Placements[MapLevelInfoName] = Info;
    std::map<std::string, UObject*> Emitters;
    if (!MakeMapEmitters(Source, *Package, Placements, Emitters, Error))
        return false;
    for (const FMapProperty& Set : Source.Properties)
    {
        const auto Made = Emitters.find(Set.Actor);
        UObject* Actor = Made != Emitters.end() ? Made->second : Placements[Set.Actor];
        // Name(Index) sets one element of a fixed array.
        std::string Name = Set.Property;
        int32_t Index = 0;
        if (const size_t Open = Name.find('('); Open != std::string::npos)
        {
            const std::string Digits = Name.substr(Open + 1, Name.size() - Open - 2);
            if (Name.back() != ')' || Digits.empty() || Digits.size() > 4 ||
                Digits.find_first_not_of("0123456789") != std::string::npos)
            {
                Error = "prop: '" + Set.Property + "' is no property name or Name(index)";
                return false;
            }
            Index = std::stoi(Digits);
            Name.resize(Open);
        }
        UProperty* Property = Actor ? FindNamedProperty(Actor->GetClass(), Wide(Name).c_str()) : nullptr;
        if (!Property)
        {
            Error = "prop: actor '" + Set.Actor + "' has no property '" + Name + "'";
            return false;
        }
        if (Index >= Property->ElementCount)
        {
            Error = "prop: " + Set.Actor + "." + Name + " has " + std::to_string(Property->ElementCount) +
                    " element(s), not " + std::to_string(Index + 1);
            return false;
        }
        const std::u16string Value = Wide(Set.Value);
        if (!Property->ImportValueText(Value.c_str(), Property->ElementIn(reinterpret_cast<uint8_t*>(Actor), Index), 0))
        {
            Error = "prop: '" + Set.Value + "' is no value of " + Set.Actor + "." + Set.Property;
            return false;
        }
    }
    for (const FMapElement& Placed : Source.Elements)
        if (FGeometryElement* Element =
                CreateGeometryElement(Placed.Kind, Vec(Placed.Point1), Vec(Placed.Point2), Vec(Placed.Point3)))
        {
            Element->ActivationMask = uint8_t(Placed.Mask);
            Element->Flags = Placed.Flags;
            Element->AuxWord = Placed.Aux;
            if (!Placed.Link.empty())
                Element->SetLinkedActor(Placements[Placed.Link]);
            Level->GeometrySet.Elements.AddItem(Element);
        }
    Level->GeometrySet.RebuildPartition();
    if (auto* Summary = Construct<ULevelSummary>(ULevelSummary::StaticClass(), Package, "LevelSummary"))
        Summary->Title = Info->Title;
    FErrorLines Errors;
    // Every object made here is public: the summary is saved beside the level.
    if (!SavePackageFile(Package, Level, OF_Public, FileName.c_str(), &Errors))
    {
        Error = Errors.First.empty() ? "the package could not be written" : Errors.First;
        return false;
    }
    return true;
}

FMapSource GeneratedMapSource(int Count)
{
    FMapSource Source;
    Source.Title = "Generated";
    const float Side = 64.0f * std::ceil(std::sqrt(float(Count > 0 ? Count : 1)));
    Source.Rooms.push_back(FMapRoom{"Floor", {0.0f, 0.0f, 0.0f}, {Side + 64.0f, Side + 64.0f, 256.0f}});
    const int Row = int(Side / 64.0f);
    for (int Index = 0; Index < Count; ++Index)
    {
        FMapActor Actor;
        Actor.ClassPath = Index % 4 == 0 ? "Engine.PlayerStart" : "Engine.StaticMeshActor";
        Actor.Name = "actor" + std::to_string(Index);
        Actor.Location = {32.0f + 64.0f * float(Index % Row), 32.0f + 64.0f * float(Index / Row), 40.0f};
        Actor.Yaw = (Index * 4096) % 65536;
        Actor.Static = Index % 2 == 0;
        Source.Actors.push_back(Actor);
    }
    return Source;
}
