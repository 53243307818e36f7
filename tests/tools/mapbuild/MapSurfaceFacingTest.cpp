// Every drawn wall, floor and ceiling the map compiler makes faces into the
// room it belongs to, in every place the renderer and the light maps take a
// normal from: the node's plane (the render vertices' normal), the
// surface's plane and normal direction, and the winding of its corners.
// Dynamic lights only brighten the side a surface faces, so a wall stored
// facing out of its room stays dark under its own room's lamp. Walls of two
// rooms that share a plane (a doorway wall seen from both rooms) and the
// ceilings are the cases that matter.

#include "DepotMapFixture.h"
#include "RandomGridRooms.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderData.h"
#include "object/objects/Package.h"
#include "tools/mapbuild/MapSource.h"
#include "tools/mapbuild/MapWrite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

namespace
{
// The zone of a point as the compiler numbers them: the first room holding
// it (rooms are zones 1..), else 0.
int32_t RoomZoneAt(const FMapSource& Source, const FVector& P)
{
    for (size_t Room = 0; Room < Source.Rooms.size(); ++Room)
    {
        const FMapRoom& Box = Source.Rooms[Room];
        if (P.X > Box.Min[0] && P.X < Box.Max[0] && P.Y > Box.Min[1] && P.Y < Box.Max[1] && P.Z > Box.Min[2] &&
            P.Z < Box.Max[2])
            return int32_t(Room) + 1;
    }
    return 0;
}

bool SameDirection(const FVector& A, const FVector& B)
{
    return (A - B).Length() < 0.001f;
}

std::string Describe(const FVector& V)
{
    std::ostringstream Out;
    Out << "(" << V.X << ", " << V.Y << ", " << V.Z << ")";
    return Out.str();
}

// Checks every visible polygon of the model; Sections: the render data is
// built, so its vertex normals are checked as well. Returns the number of
// polygons checked.
int ExpectSurfacesFaceTheirRooms(const FMapSource& Source, const UModel& Model, const std::string& What)
{
    int Checked = 0;
    for (int32_t Index = 0; Index < Model.Nodes.Num(); ++Index)
    {
        const FModelNode& Node = Model.Nodes[Index];
        if (Node.VertexCount < 3 || Node.SurfaceIndex < 0)
            continue;
        const FModelSurface& Surface = Model.Surfaces[Node.SurfaceIndex];
        if (Surface.SurfaceFlags & SurfaceFlag_Invisible)
            continue;
        ++Checked;
        FVector Centre;
        FVector Newell;
        for (int32_t I = 0; I < Node.VertexCount; ++I)
        {
            const FVector& P = Model.Positions[Model.VertexPool[Node.FirstVertex + I]];
            const FVector& Q = Model.Positions[Model.VertexPool[Node.FirstVertex + (I + 1) % Node.VertexCount]];
            Centre = Centre + P * (1.0f / float(Node.VertexCount));
            Newell = Newell + FVector((P.Y - Q.Y) * (P.Z + Q.Z), (P.Z - Q.Z) * (P.X + Q.X), (P.X - Q.X) * (P.Y + Q.Y));
        }
        const FVector Normal(Node.Plane.X, Node.Plane.Y, Node.Plane.Z);
        const std::string Where = What + ": the polygon of node " + std::to_string(Index) + " at " + Describe(Centre);
        // A drawn polygon is a room's face: a room on exactly one side.
        const int32_t Ahead = RoomZoneAt(Source, Centre + Normal);
        const int32_t Behind = RoomZoneAt(Source, Centre - Normal);
        EXPECT_TRUE(Ahead != 0 && Behind == 0)
            << Where << " faces " << Describe(Normal) << ": zone " << Ahead << " ahead, " << Behind << " behind";
        EXPECT_TRUE(SameDirection(Newell.NormalOrZero(), Normal))
            << Where << " is wound around " << Describe(Newell.NormalOrZero()) << ", its plane faces "
            << Describe(Normal);
        EXPECT_TRUE(SameDirection(FVector(Surface.Plane.X, Surface.Plane.Y, Surface.Plane.Z), Normal))
            << Where << ": its surface's plane faces " << Describe(FVector(Surface.Plane)) << ", the node's "
            << Describe(Normal);
        EXPECT_TRUE(SameDirection(Model.Directions[Surface.NormalIndex], Normal))
            << Where << ": its surface's normal is " << Describe(Model.Directions[Surface.NormalIndex]);
        for (int32_t I = 0; I < Node.VertexCount; ++I)
        {
            const FVector& P = Model.Positions[Model.VertexPool[Node.FirstVertex + I]];
            EXPECT_NEAR(Node.Plane.PlaneDot(P), 0.0f, 0.01f) << Where << ": corner off the node's plane";
            EXPECT_NEAR(Surface.Plane.PlaneDot(P), 0.0f, 0.01f) << Where << ": corner off the surface's plane";
        }
        if (Node.SectionIndex >= 0)
        {
            const FModelSection& Section = Model.Sections[Node.SectionIndex];
            for (int32_t I = 0; I < Node.VertexCount; ++I)
                EXPECT_TRUE(SameDirection(Section.Vertices[Node.SectionFirstVertex + I].Normal, Normal))
                    << Where << ": render vertex " << I << " has the normal "
                    << Describe(Section.Vertices[Node.SectionFirstVertex + I].Normal);
        }
    }
    return Checked;
}

class MapSurfaceFacingTest : public DepotFileTest
{
};

// The written demo map, loaded back and given its render data as the
// renderer builds it.
TEST_F(MapSurfaceFacingTest, TheDepotsDrawnSurfacesFaceIntoTheirRooms)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    auto* Loaded = Cast<UModel>(Level->Model);
    ASSERT_NE(Loaded, nullptr);
    UModel& Model = *Loaded;
    BuildRenderSections(&Model);
    const FMapSource Source = Depot(true);
    EXPECT_GE(ExpectSurfacesFaceTheirRooms(Source, Model, "Depot_VS"), 15);

    // The two faults seen in the program: the hall's ceiling and the hall's
    // side of the wall it shares with the store's doorway face down and
    // towards -X (into the hall).
    const struct
    {
        FVector Point;
        FVector Normal;
        const char* What;
    } Cases[] = {
        {FVector(-512, 0, 384), FVector(0, 0, -1), "the hall's ceiling"},
        {FVector(0, -400, 100), FVector(-1, 0, 0), "the hall's wall beside the doorway to the store"},
        {FVector(0, 0, 300), FVector(-1, 0, 0), "the hall's wall above the doorway to the store"},
        {FVector(-512, 0, 0), FVector(0, 0, 1), "the hall's floor"},
        {FVector(384, 0, 256), FVector(0, 0, -1), "the store's ceiling"},
        {FVector(768, 0, 100), FVector(-1, 0, 0), "the store's far wall"},
    };
    for (const auto& Case : Cases)
    {
        int Found = 0;
        for (const FModelNode& Node : Model.Nodes)
        {
            if (Node.VertexCount < 3 || (Model.Surfaces[Node.SurfaceIndex].SurfaceFlags & SurfaceFlag_Invisible) ||
                std::fabs(Node.Plane.PlaneDot(Case.Point)) > 0.01f || Node.SectionIndex < 0)
                continue;
            FVector Min = Model.Positions[Model.VertexPool[Node.FirstVertex]], Max = Min;
            for (int32_t I = 1; I < Node.VertexCount; ++I)
            {
                const FVector& P = Model.Positions[Model.VertexPool[Node.FirstVertex + I]];
                Min = FVector(std::fmin(Min.X, P.X), std::fmin(Min.Y, P.Y), std::fmin(Min.Z, P.Z));
                Max = FVector(std::fmax(Max.X, P.X), std::fmax(Max.Y, P.Y), std::fmax(Max.Z, P.Z));
            }
            if (Case.Point.X < Min.X || Case.Point.X > Max.X || Case.Point.Y < Min.Y || Case.Point.Y > Max.Y ||
                Case.Point.Z < Min.Z || Case.Point.Z > Max.Z)
                continue;
            ++Found;
            const FVector Drawn = Model.Sections[Node.SectionIndex].Vertices[Node.SectionFirstVertex].Normal;
            EXPECT_TRUE(SameDirection(Drawn, Case.Normal)) << Case.What << " is drawn facing " << Describe(Drawn);
        }
        EXPECT_EQ(Found, 1) << Case.What;
    }
}

// Rooms whose walls share planes facing opposite ways (a doorway wall with
// a wall of each room beside the doorway) and random rooms on a grid.
TEST_F(MapSurfaceFacingTest, WallsSharingAPlaneEachFaceTheirOwnRoom)
{
    std::vector<std::pair<std::string, std::string>> Texts = {{"three rooms", ThreeRoomsSource}};
    std::mt19937 Random(65);
    for (int Map = 0; Map < 12; ++Map)
        Texts.emplace_back("random rooms " + std::to_string(Map), RandomGridRooms(Random, 4));
    for (const auto& [What, Text] : Texts)
    {
        const FMapSource Source = ParseSource(Text);
        UModel* Model = BuildModel(Source);
        ASSERT_NE(Model, nullptr);
        BuildRenderSections(Model);
        EXPECT_GT(ExpectSurfacesFaceTheirRooms(Source, *Model, What), 5) << What;
    }
}
} // namespace
