// The demo map's rooms as the visibility walk sees them: the model the map
// compiler builds from data-src/maps/Depot_VS.txt opens from each room the
// rooms its doorways lead to, and none behind a doorway taken out; the
// written map's lights and static mesh actors reach the world render's
// gathering once loaded again.

#include "core/MemoryStack.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/FrameGathering.h"
#include "render/scene/WorldRender.h"
#include "render/scene/WorldRenderState.h"
#include "render/scene/WorldVisibility.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/scene/SceneNode.h"
#include "tools/mapbuild/MapSource.h"
#include "tools/mapbuild/MapWrite.h"
#include "DepotMapFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#ifndef MG_SOURCE_DIR
#define MG_SOURCE_DIR "."
#endif

namespace
{
std::string Narrow(const std::u16string& Text)
{
    return std::string(Text.begin(), Text.end());
}

class FEye : public FViewSceneNode
{
public:
    FEye(const FVector& Location, int32_t Yaw, int32_t Zone) : FViewSceneNode(nullptr, nullptr)
    {
        ViewOrigin = Location;
        ViewRotation = FRotator(0, Yaw, 0);
        FieldOfView = 90.0f;
        FarDistance = 32765.0f;
        ZoneNumber = Zone;
        BuildViewMatrices();
    }
};

class DepotVisibilityTest : public DepotMapTest
{
protected:
    // The zones seen from the middle of each room (at eye height), looking
    // each of the four ways, together.
    static std::vector<uint64_t> SeenFromEachRoom(const FMapSource& Source)
    {
        auto* Model = static_cast<UModel*>(
            UObject::CreateAndConstruct(UModel::StaticClass(), GetTransientPackage(), FName(), 0));
        std::string Error;
        EXPECT_TRUE(BuildMapModel(Source, *Model, Error)) << Error;
        std::vector<uint64_t> Seen;
        FRecordingRenderInterface RI;
        for (size_t Room = 0; Room < Source.Rooms.size(); ++Room)
        {
            const FMapRoom& Box = Source.Rooms[Room];
            const FVector Middle((Box.Min[0] + Box.Max[0]) * 0.5f, (Box.Min[1] + Box.Max[1]) * 0.5f, Box.Min[2] + 100);
            uint64_t Zones = 0;
            for (int32_t Yaw = 0; Yaw < 65536; Yaw += 16384)
            {
                FEye Eye(Middle, Yaw, int32_t(Room) + 1);
                Eye.Model = Model;
                FMemoryStackMark Mark(GMemoryStack);
                auto& State = *new (AllocateOnStack<FWorldRenderState>(GMemoryStack)) FWorldRenderState();
                BeginWorldView(State, Eye, &RI, GMemoryStack);
                GatherLevelActors(State, GMemoryStack);
                TraverseWorldBsp(State, GMemoryStack);
                Zones |= State.VisibleZoneMask[0];
                Eye.RenderState = nullptr;
                Mark.Pop();
            }
            Seen.push_back(Zones);
        }
        return Seen;
    }
};

constexpr uint64_t Hall = 1u << 1;
constexpr uint64_t Store = 1u << 2;
constexpr uint64_t Office = 1u << 3;

TEST_F(DepotVisibilityTest, EachRoomSeesTheRoomsItsDoorwaysLeadTo)
{
    const std::vector<uint64_t> Seen = SeenFromEachRoom(Depot(true));
    ASSERT_EQ(Seen.size(), 3u);
    EXPECT_EQ(Seen[0], Hall | Store | Office);
    // The store and the office each see the hall; never the space outside.
    EXPECT_EQ(Seen[1] & (Hall | Store), Hall | Store);
    EXPECT_EQ(Seen[2] & (Hall | Office), Hall | Office);
    for (uint64_t Zones : Seen)
        EXPECT_EQ(Zones & 1u, 0u);
}

TEST_F(DepotVisibilityTest, ARoomBehindAMissingDoorwayIsNotSeen)
{
    const std::vector<uint64_t> Seen = SeenFromEachRoom(Depot(false));
    ASSERT_EQ(Seen.size(), 3u);
    EXPECT_EQ(Seen[0], Hall | Office);
    EXPECT_EQ(Seen[1], Store);
    EXPECT_EQ(Seen[2], Hall | Office);
}
TEST_F(DepotFileTest, TheWrittenMapsLightsAndStaticMeshesReachTheGathering)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    auto* Model = Cast<UModel>(Level->Model);
    ASSERT_NE(Model, nullptr);

    // The lights, with what the source gives them, and the box meshes.
    std::set<std::string> Lights;
    std::set<std::string> Meshes;
    const TArray<AActor*>& Actors = Level->Actors[0].Actors;
    for (int32_t I = 0; I < Actors.Num(); ++I)
    {
        AActor* Actor = Actors[I];
        if (!Actor)
            continue;
        const std::string Name = Narrow(Actor->GetName());
        if (Actor->msLight.LightType != 0)
        {
            Lights.insert(Name);
            Level->LightList.AddItem(Actor); // as the level's view lists hand them over
            if (Name == "light_hall")
            {
                EXPECT_EQ(Actor->msLight.LightRadius, 48.0f);
                EXPECT_EQ(Actor->msLight.LightMultiplier, 1.0f);
                EXPECT_EQ(Actor->msLight.LightColor.G, 236);
            }
            if (Name == "light_store")
            {
                EXPECT_EQ(Actor->LightShape.LightKind, 1);
                EXPECT_EQ(Actor->msLight.LightCone, 48.0f);
            }
            if (Name == "light_hall_spot")
            {
                // The shadow lamp's shadow view, kept in the package.
                EXPECT_EQ(Actor->LightShape.LightKind, 3);
                EXPECT_EQ(Actor->msLight.LightFlags & LF_CastsShadows, LF_CastsShadows);
                EXPECT_EQ(Actor->msPosition.Rotation.Pitch, -16384);
                EXPECT_EQ(Actor->msUmbrallLighting.UmbrallRange, 400.0f);
                EXPECT_EQ(Actor->msUmbrallLighting.SpotWidth, 200.0f);
                EXPECT_EQ(Actor->msUmbrallLighting.SpotHeight, 200.0f);
                EXPECT_FLOAT_EQ(Actor->LightShape.ConeFactor, 0.4f);
                EXPECT_FLOAT_EQ(Actor->LightShape.NearFraction, 0.1f);
                EXPECT_EQ(Actor->LightShape.ShadowResolutionX, 255);
                EXPECT_EQ(Actor->LightShape.ShadowResolutionY, 127);
            }
        }
        if (Actor->GetDrawType() == DT_StaticMesh && Actor->GetStaticMesh() && Name.rfind("sma_", 0) == 0)
            Meshes.insert(Name);
        // Where the level links it when play begins: its zone.
        Actor->msPosition.ZoneRegion = Model->LocatePointZone(nullptr, Actor->msPosition.Location);
    }
    EXPECT_EQ(Lights, (std::set<std::string>{"light_hall", "light_hall_spot", "light_office", "light_store"}));
    EXPECT_EQ(Meshes, (std::set<std::string>{"sma_crate1", "sma_crate2", "sma_shelf"}));

    // From the hall's far end looking at the store: every light is gathered,
    // both crates of the hall are drawn and the store's shelf through the
    // doorway.
    FRecordingRenderInterface RI;
    FEye Eye(FVector(-960, 0, 100), 0, 1);
    Eye.Model = Model;
    Eye.Level = Level;
    FMemoryStackMark Mark(GMemoryStack);
    auto& State = *new (AllocateOnStack<FWorldRenderState>(GMemoryStack)) FWorldRenderState();
    BeginWorldView(State, Eye, &RI, GMemoryStack);
    GatherLevelActors(State, GMemoryStack);
    GatherFrame(State, GMemoryStack);
    TraverseWorldBsp(State, GMemoryStack);
    EXPECT_EQ(State.GatheredLightCount, 4);
    std::set<std::string> Drawn;
    for (FRecordListNode* List : {State.OpaqueActors, State.BatchedStaticMeshes})
        for (FRecordListNode* Node = List; Node; Node = Node->Next)
            Drawn.insert(Narrow(Node->Record->Actor->GetName()));
    for (const char* Name : {"sma_crate1", "sma_crate2", "sma_shelf"})
        EXPECT_EQ(Drawn.count(Name), 1u) << Name;
    EndFrameGathering(State);
    Eye.RenderState = nullptr;
    Mark.Pop();
}

// The traversal elements keep their reference points (where a ladder, a
// ledge and a pipe face) and an element's flags, word and linked actor.
TEST_F(DepotFileTest, TheWrittenMapsElementsFaceWhereTheSourceSays)
{
    ULevel* Level = WriteAndLoad("ge zipline -900 -400 300  -100 -400 200  p3=-900 -380 300 flags=0x84 aux=12 "
                                 "link=gpa_clock\n");
    ASSERT_NE(Level, nullptr);
    const FGeometrySet& Set = Level->GeometrySet;
    // The depot's own twenty (its zip line, climbing course, cord, short
    // ladder, the two ledges by the doorway and the store's pipes, pole and
    // bar among them) and the added zip line, which comes last.
    ASSERT_EQ(Set.GetCombinedCount(), 21);
    const FGeometryElement* StoreZipLine = nullptr;
    for (int32_t I = 0; I < Set.GetCombinedCount() && !StoreZipLine; ++I)
        if (Set.GetElement(I)->GetKind() == GEK_ZipLine)
            StoreZipLine = Set.GetElement(I);
    ASSERT_NE(StoreZipLine, nullptr);
    ASSERT_NE(StoreZipLine->LinkedActor, nullptr);
    EXPECT_EQ(Narrow(StoreZipLine->LinkedActor->GetName()), "zipline_store");
    struct FCase
    {
        int32_t Kind;
        FVector Point1, Point3;
        int32_t Mask, Flags, Aux;
    };
    const FCase Cases[] = {
        {GEK_Ladder, {-1000, 0, 0}, {-980, 0, 0}, 0, 0, 0},
        {GEK_Ledge, {-900, -500, 300}, {-900, -480, 300}, 1, 0, 0},
        {GEK_Ledge, {0, 230, 158}, {-20, 230, 158}, 0, 0, 0},
        {GEK_Pipe, {50, -240, 200}, {50, -220, 200}, 0, 0, 0},
        {GEK_ZipLine, {-900, -400, 300}, {-900, -380, 300}, 0, GEF_LinkedTarget | GEF_PipeSideFixed, 12},
    };
    for (const FCase& Case : Cases)
    {
        const FGeometryElement* Found = nullptr;
        for (int32_t I = 0; I < Set.GetCombinedCount() && !Found; ++I)
            if (Set.GetElement(I)->GetKind() == Case.Kind && Set.GetElement(I)->Point1 == Case.Point1)
                Found = Set.GetElement(I);
        ASSERT_NE(Found, nullptr) << Case.Kind;
        EXPECT_EQ(Found->Point1, Case.Point1) << Case.Kind;
        EXPECT_EQ(Found->Point3, Case.Point3) << Case.Kind;
        EXPECT_EQ(Found->CurrentPoint3, Case.Point3) << Case.Kind;
        EXPECT_EQ(Found->ActivationMask, Case.Mask) << Case.Kind;
        EXPECT_EQ(Found->Flags, Case.Flags) << Case.Kind;
        EXPECT_EQ(Found->AuxWord, Case.Aux) << Case.Kind;
        if (Case.Kind == GEK_ZipLine)
        {
            ASSERT_NE(Found->LinkedActor, nullptr);
            EXPECT_EQ(Narrow(Found->LinkedActor->GetName()), "gpa_clock");
        }
        else
            EXPECT_EQ(Found->LinkedActor, nullptr);
    }
}

// The bodies' posture cylinders are the map's: the level info the file holds
// keeps what the source's prop lines give it, the lying one along the body's
// forward axis.
TEST_F(DepotFileTest, TheWrittenMapsLevelInfoKeepsThePostureCylinders)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    ALevelInfo* Info = Level->GetLevelInfoActor();
    ASSERT_NE(Info, nullptr);
    struct FCase
    {
        EPostureCylinder Which;
        float Half, Radius;
        FVector Axis;
    };
    const FCase Cases[] = {
        {EPostureCylinder::SpyStand, 44, 16, FVector(0, 0, 1)},  {EPostureCylinder::SpyCrouch, 30, 16, FVector(0, 0, 1)},
        {EPostureCylinder::Lying, 40, 15, FVector(1, 0, 0)},     {EPostureCylinder::MercStand, 46, 18, FVector(0, 0, 1)},
        {EPostureCylinder::MercCrouch, 32, 18, FVector(0, 0, 1)}, {EPostureCylinder::Posture9, 34, 16, FVector(0, 0, 1)},
    };
    for (const FCase& Case : Cases)
    {
        const FPostureCylinder& Got = Info->Cylinder(Case.Which);
        EXPECT_EQ(Got.CollisionHeight, Case.Half) << int(Case.Which);
        EXPECT_EQ(Got.CollisionRadius, Case.Radius) << int(Case.Which);
        EXPECT_EQ(Got.Axis.X, Case.Axis.X) << int(Case.Which);
        EXPECT_EQ(Got.Axis.Z, Case.Axis.Z) << int(Case.Which);
    }
}

// The traversal tuning the source's prop lines give the level info is stored
// with it and read back.
TEST_F(DepotFileTest, TheWrittenMapsLevelInfoKeepsTheTraversalTuning)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    ALevelInfo* Info = Level->GetLevelInfoActor();
    ASSERT_NE(Info, nullptr);
    const std::pair<float ALevelInfo::*, float> Cases[] = {
        {&ALevelInfo::LedgeHangDistance, 20.0f},  {&ALevelInfo::LedgeHangDrop, 88.0f},
        {&ALevelInfo::LedgeEndMargin, 40.0f},     {&ALevelInfo::LedgeClimbForward, 40.0f},
        {&ALevelInfo::LedgeClimbHeight, 90.0f},   {&ALevelInfo::ObstacleRiseHeight, 40.0f},
        {&ALevelInfo::TraversalReach, 96.0f},     {&ALevelInfo::DiveRise, 20.0f},
        {&ALevelInfo::DiveLandingDistance, 100.0f}, {&ALevelInfo::DiveLandingHeight, -14.0f},
        {&ALevelInfo::SpyClearanceHeight, 90.0f},
    };
    for (size_t I = 0; I < std::size(Cases); ++I)
        EXPECT_EQ(Info->*Cases[I].first, Cases[I].second) << "tuning value " << I;
}
} // namespace

// The model's faces are the rooms' walls: every point of a room's face that
// no other room continues is covered by a polygon, and no polygon lies in a
// doorway (where a face only splits the space between two rooms), since the
// physics scene collides with these polygons and the renderer draws them.
TEST_F(DepotMapTest, TheModelsFacesCloseTheRoomsAndLeaveTheirDoorwaysOpen)
{
    auto* Model = static_cast<UModel*>(
        UObject::CreateAndConstruct(UModel::StaticClass(), GetTransientPackage(), FName(), 0));
    std::string Error;
    ASSERT_TRUE(BuildMapModel(Depot(true), *Model, Error)) << Error;
    // Whether a polygon of a node (not a portal) holds the point.
    const auto Covered = [&](const FVector& Point)
    {
        for (const FModelNode& Node : Model->Nodes)
        {
            if (Node.VertexCount < 3 || std::fabs(Node.Plane.PlaneDot(Point)) > 0.01f ||
                (Model->Surfaces[Node.SurfaceIndex].SurfaceFlags & SurfaceFlag_Portal))
                continue;
            FVector Min = Model->Positions[Model->VertexPool[Node.FirstVertex]], Max = Min;
            for (int32_t I = 1; I < Node.VertexCount; ++I)
            {
                const FVector& P = Model->Positions[Model->VertexPool[Node.FirstVertex + I]];
                Min = FVector(std::min(Min.X, P.X), std::min(Min.Y, P.Y), std::min(Min.Z, P.Z));
                Max = FVector(std::max(Max.X, P.X), std::max(Max.Y, P.Y), std::max(Max.Z, P.Z));
            }
            if (Point.X >= Min.X && Point.X <= Max.X && Point.Y >= Min.Y && Point.Y <= Max.Y && Point.Z >= Min.Z &&
                Point.Z <= Max.Z)
                return true;
        }
        return false;
    };
    const struct
    {
        FVector Point;
        bool Wall;
        const char* What;
    } Cases[] = {
        {FVector(0, 0, 128), false, "the middle of the hall's doorway to the store"},
        {FVector(0, -250, 10), false, "the doorway to the store by its jamb, near the floor"},
        {FVector(-768, 512, 128), false, "the middle of the hall's doorway to the office"},
        {FVector(0, -400, 100), true, "the hall's wall beside the doorway to the store"},
        {FVector(0, 0, 300), true, "the hall's wall above the doorway to the store"},
        {FVector(-300, 512, 100), true, "the hall's wall beside the doorway to the office"},
        {FVector(400, 256, 100), true, "the store's side wall"},
        {FVector(768, 0, 100), true, "the store's far wall"},
        {FVector(-512, 0, 0), true, "the hall's floor"},
        {FVector(384, 0, 256), true, "the store's ceiling"},
        {FVector(-1024, 0, 100), true, "the hall's back wall"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Covered(Case.Point), Case.Wall) << Case.What;
}
