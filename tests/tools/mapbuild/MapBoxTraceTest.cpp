// Boxes swept through the models the map compiler builds stop where the
// rooms stop them: at walls, floors and ceilings, with the face's normal
// and the contact pushed out by the box; they pass doorways wide enough for
// them and slide along walls without catching on the seams between the
// solid leaves. A zero extent (the line check) is the control. The hulls
// themselves bound exactly the solid leaves, and they survive the package.

#include "RandomGridRooms.h"
#include "DepotMapFixture.h"
#include "core/MemoryStack.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/level/LevelWorld.h"
#include "engine/model/Model.h"
#include "tools/mapbuild/MapHulls.h"
#include "tools/mapbuild/MapSource.h"
#include "tools/mapbuild/MapWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
const FVector PawnExtent(18.0f, 18.0f, 46.0f); // a standing mercenary's cylinder, as a box
const FVector SmallExtent(4.0f, 4.0f, 4.0f);
const FVector Extents[3] = {PawnExtent, SmallExtent, FVector()};
const char* const ExtentNames[3] = {"pawn box", "small box", "zero extent"};

const char* const OneRoom = "room Box 0 0 0 512 512 256\n";

float Along(const FVector& V, int Axis)
{
    return Axis == 0 ? V.X : Axis == 1 ? V.Y : V.Z;
}

FVector AxisVector(int Axis, float Value)
{
    FVector V;
    (Axis == 0 ? V.X : Axis == 1 ? V.Y : V.Z) = Value;
    return V;
}

// How far back the swept box check moves its contact, as a fraction of a
// segment of length Length: a tenth of a unit or four units, whichever the
// segment's length allows.
float BoxBackOff(float Length)
{
    const float Inverse = 1.0f / Length;
    return Inverse * 0.1f > 0.1f ? Inverse * 0.1f : std::fmin(Inverse * 4.0f, 0.1f);
}

// The rooms as free space, for boxes: the checks put the high X and Y faces
// of a hull's box a tenth of a unit inside it (where the hull's own planes
// lie on the box's faces, those planes bound it elsewhere), so a solid face
// looking down -X's or -Y's way is met that much beyond its plane. Each room
// reaches that much further down X and Y.
class FFreeSpace
{
public:
    static constexpr float HighFaceInset = 0.1f;

    explicit FFreeSpace(const FMapSource& Source)
    {
        for (const FMapRoom& Room : Source.Rooms)
        {
            FBoxRange Box;
            for (int A = 0; A < 3; ++A)
            {
                Box.Min[A] = Room.Min[size_t(A)] - (A < 2 ? HighFaceInset : 0.0f);
                Box.Max[A] = Room.Max[size_t(A)];
            }
            Rooms.push_back(Box);
        }
    }

    // Whether the box (centre and half size) lies wholly in the rooms: every
    // cell the rooms' faces cut the box into lies inside some room.
    bool Holds(const FVector& Centre, const FVector& Extent) const
    {
        std::vector<float> Cuts[3];
        for (int A = 0; A < 3; ++A)
        {
            const float Lo = Along(Centre, A) - Along(Extent, A);
            const float Hi = Along(Centre, A) + Along(Extent, A);
            Cuts[A] = {Lo, Hi};
            for (const FBoxRange& Room : Rooms)
                for (float Edge : {Room.Min[A], Room.Max[A]})
                    if (Edge > Lo && Edge < Hi)
                        Cuts[A].push_back(Edge);
            std::sort(Cuts[A].begin(), Cuts[A].end());
        }
        for (size_t I = 0; I + 1 < Cuts[0].size(); ++I)
            for (size_t J = 0; J + 1 < Cuts[1].size(); ++J)
                for (size_t K = 0; K + 1 < Cuts[2].size(); ++K)
                {
                    const float P[3] = {(Cuts[0][I] + Cuts[0][I + 1]) * 0.5f, (Cuts[1][J] + Cuts[1][J + 1]) * 0.5f,
                                        (Cuts[2][K] + Cuts[2][K + 1]) * 0.5f};
                    if (!InsideARoom(P))
                        return false;
                }
        return true;
    }

    // The first time (a fraction of Start .. End, looking on to 2 as the
    // checks do) at which the box leaves the rooms, or -1; Axis: the axis
    // of the face it meets, -1 when faces of two axes are met together.
    // Between two times at which a face of the box passes a room's face,
    // whether the rooms hold it cannot change.
    float FirstContact(const FVector& Start, const FVector& End, const FVector& Extent, int& Axis) const
    {
        struct FEvent
        {
            float Time;
            int Axis;
        };
        std::vector<FEvent> Events;
        const FVector Move = End - Start;
        for (int A = 0; A < 3; ++A)
        {
            const float D = Along(Move, A);
            if (std::fabs(D) < 1e-6f)
                continue;
            for (const FBoxRange& Room : Rooms)
                for (float Edge : {Room.Min[A], Room.Max[A]})
                    for (float Side : {-1.0f, 1.0f})
                    {
                        const float T = (Edge - (Along(Start, A) + Side * Along(Extent, A))) / D;
                        if (T > 0.0f && T < 2.0f)
                            Events.push_back({T, A});
                    }
        }
        Events.push_back({2.0f, -1});
        std::sort(Events.begin(), Events.end(), [](const FEvent& L, const FEvent& R) { return L.Time < R.Time; });
        Axis = -1;
        float Previous = 0.0f;
        for (const FEvent& Event : Events)
        {
            if (Event.Time > Previous && !Holds(Start + Move * ((Previous + Event.Time) * 0.5f), Extent))
            {
                // The faces met at Previous: the events within a hundredth
                // of a unit of it.
                const float Near = 0.01f / Move.Length();
                for (const FEvent& Other : Events)
                    if (Other.Axis >= 0 && std::fabs(Other.Time - Previous) < Near)
                        Axis = Axis < 0 || Axis == Other.Axis ? Other.Axis : 3;
                Axis = Axis == 3 ? -1 : Axis;
                return Previous;
            }
            Previous = Event.Time;
        }
        return -1.0f;
    }

private:
    struct FBoxRange
    {
        float Min[3];
        float Max[3];
    };

    bool InsideARoom(const float (&P)[3]) const
    {
        for (const FBoxRange& Room : Rooms)
            if (P[0] > Room.Min[0] && P[0] < Room.Max[0] && P[1] > Room.Min[1] && P[1] < Room.Max[1] &&
                P[2] > Room.Min[2] && P[2] < Room.Max[2])
                return true;
        return false;
    }

    std::vector<FBoxRange> Rooms;
};

// One hull as stored: its plane references and its box.
struct FStoredHull
{
    std::vector<int32_t> References;
    float Min[3];
    float Max[3];
};

FStoredHull ReadHull(const UModel& Model, int32_t Start)
{
    FStoredHull Hull;
    int32_t Position = Start;
    while (Model.HullData[Position] != -1)
        Hull.References.push_back(Model.HullData[Position++]);
    ++Position;
    for (int A = 0; A < 3; ++A)
    {
        Hull.Min[A] = std::bit_cast<float>(Model.HullData[Position + A]);
        Hull.Max[A] = std::bit_cast<float>(Model.HullData[Position + 3 + A]);
    }
    return Hull;
}

class MapBoxTraceTest : public DepotMapTest
{
protected:
    // A box swept from Start to End stops where the free space ends (or
    // passes), by the reference.
    static void ExpectSweepAsReference(const UModel& Model, const FFreeSpace& Free, const FVector& Start,
                                       const FVector& End, const FVector& Extent)
    {
        int Axis = -1;
        const float Contact = Free.FirstContact(Start, End, Extent, Axis);
        const float Length = (End - Start).Length();
        const float Expected = Contact < 0.0f ? 1.0f : std::clamp(Contact - BoxBackOff(Length), 0.0f, 1.0f);
        // A face met just beyond the end (within the back-off) counts as a
        // hit only when the tree walk, which widens the box by a tenth,
        // reaches its leaf: either answer is fair there.
        if (Contact > 1.0f - 0.05f / Length && Contact < 1.0f + BoxBackOff(Length) + 0.05f / Length)
            return;
        FCheckHit Hit;
        InitCheckHit(Hit, nullptr, 1.0f);
        const int32_t Answer = Model.CollideLine(Hit, nullptr, End, Start, Extent, 0, 0);
        ASSERT_EQ(Answer == 1, Expected == 1.0f) << "contact at " << Contact;
        if (Answer == 1)
            return;
        EXPECT_NEAR(Hit.Time * Length, Expected * Length, 0.05f);
        if (Axis >= 0)
        {
            const FVector Normal = AxisVector(Axis, Along(End - Start, Axis) > 0.0f ? -1.0f : 1.0f);
            EXPECT_NEAR(Hit.Normal.X, Normal.X, 1e-4f);
            EXPECT_NEAR(Hit.Normal.Y, Normal.Y, 1e-4f);
            EXPECT_NEAR(Hit.Normal.Z, Normal.Z, 1e-4f);
        }
        EXPECT_GE(Hit.Item, 0);
        EXPECT_LT(Hit.Item, Model.Nodes.Num());
    }
};

// A table of sweeps per map, each run with a pawn box, a small box and a
// zero extent. A hit names the face plane (Axis = Plane) the moving box's
// leading face meets; Hits lists which extents meet it (the others pass).
TEST_F(MapBoxTraceTest, SweptBoxesStopAtWallsAndPassDoorways)
{
    struct FCase
    {
        const char* Name;
        FVector Start;
        FVector End;
        int Axis; // -1: every extent passes
        float Plane;
        unsigned Hits; // bit I: Extents[I] meets the plane
    };
    constexpr unsigned All = 7;
    struct FMap
    {
        const char* Name;
        FMapSource Source;
        std::vector<FCase> Cases;
    };
    const FMap Maps[] = {
        {"one room",
         ParseSource(OneRoom),
         {
             {"the -X wall", {256, 256, 128}, {-400, 256, 128}, 0, 0, All},
             {"the +X wall", {256, 256, 128}, {900, 256, 128}, 0, 512, All},
             {"the -Y wall", {256, 256, 128}, {256, -300, 128}, 1, 0, All},
             {"the +Y wall", {256, 256, 128}, {256, 800, 128}, 1, 512, All},
             {"the floor", {256, 256, 128}, {256, 256, -300}, 2, 0, All},
             {"the ceiling", {256, 256, 128}, {256, 256, 600}, 2, 256, All},
             {"slanting onto the +X wall", {256, 256, 128}, {900, 400, 150}, 0, 512, All},
             {"across the room", {100, 100, 100}, {400, 420, 150}, -1, 0, 0},
         }},
        {"three rooms",
         ParseSource(ThreeRoomsSource),
         {
             {"the hall's -X wall", {500, 700, 128}, {-400, 700, 128}, 0, 0, All},
             {"the hall's +X wall beside the doorway", {500, 100, 128}, {1400, 100, 128}, 0, 1024, All},
             {"the hall's floor", {500, 500, 128}, {500, 500, -200}, 2, 0, All},
             {"the hall's ceiling", {500, 500, 128}, {500, 500, 900}, 2, 384, All},
             {"the store's far wall", {1200, 500, 128}, {1800, 500, 128}, 0, 1536, All},
             {"through the doorway into the store", {500, 500, 128}, {1400, 500, 128}, -1, 0, 0},
             {"through the doorway into the office", {300, 600, 128}, {300, -300, 128}, -1, 0, 0},
             {"the office's -Y wall", {100, -100, 128}, {100, -1000, 128}, 1, -512, All},
             {"a tall box meets the wall over the store's doorway", {500, 500, 230}, {1400, 500, 230}, 0, 1024, 1},
             {"a wide box meets the doorway's side", {500, 270, 128}, {1400, 270, 128}, 0, 1024, 1},
         }},
        {"demo map",
         Depot(true),
         {
             {"the hall's -X wall", {-500, 0, 128}, {-1500, 0, 128}, 0, -1024, All},
             {"the hall's +X wall beside the store's doorway", {-500, 400, 128}, {500, 400, 128}, 0, 0, All},
             {"through the doorway into the store", {-500, 0, 128}, {600, 0, 128}, -1, 0, 0},
             {"through the store to its far wall", {-500, 0, 128}, {1000, 0, 128}, 0, 768, All},
             {"through the doorway into the office", {-800, 0, 128}, {-800, 800, 128}, -1, 0, 0},
             {"the office's far wall", {-800, 0, 128}, {-800, 1200, 128}, 1, 896, All},
             {"the hall's +Y wall beside the office's doorway", {-300, 0, 128}, {-300, 900, 128}, 1, 512, All},
             {"the hall's floor", {-500, 0, 128}, {-500, 0, -300}, 2, 0, All},
             {"the hall's ceiling", {-500, 0, 128}, {-500, 0, 700}, 2, 384, All},
             {"a tall box meets the wall over the store's doorway", {-500, 0, 230}, {500, 0, 230}, 0, 0, 1},
         }},
    };
    for (const FMap& Map : Maps)
    {
        SCOPED_TRACE(Map.Name);
        const UModel& Model = *BuildModel(Map.Source);
        for (const FCase& Case : Map.Cases)
            for (int E = 0; E < 3; ++E)
            {
                SCOPED_TRACE(std::string(Case.Name) + ", " + ExtentNames[E]);
                const FVector& Extent = Extents[E];
                const bool Hits = Case.Axis >= 0 && (Case.Hits & (1u << E));
                FCheckHit Hit;
                InitCheckHit(Hit, nullptr, 1.0f);
                const int32_t Answer = Model.CollideLine(Hit, nullptr, Case.End, Case.Start, Extent, 0, 0);
                ASSERT_EQ(Answer == 0, Hits);
                if (!Hits)
                    continue;
                // Where the box's leading face reaches the plane, then the
                // back-off: half a unit for a line, the box check's for a box.
                const FVector Move = Case.End - Case.Start;
                const float Sign = Along(Move, Case.Axis) > 0.0f ? 1.0f : -1.0f;
                const float Centre = Case.Plane - Sign * Along(Extent, Case.Axis);
                const float ContactTime = (Centre - Along(Case.Start, Case.Axis)) / Along(Move, Case.Axis);
                const float Length = Move.Length();
                const float BackOff = Extent.IsNullVector() ? 0.5f / Length : BoxBackOff(Length);
                const FVector Expected = Case.Start + Move * (ContactTime - BackOff);
                // A box meets a face looking down X or Y a tenth beyond it.
                const float Tolerance = Extent.IsNullVector() ? 0.05f : 0.15f;
                EXPECT_NEAR(Hit.Location.X, Expected.X, Tolerance);
                EXPECT_NEAR(Hit.Location.Y, Expected.Y, Tolerance);
                EXPECT_NEAR(Hit.Location.Z, Expected.Z, Tolerance);
                const FVector Normal = AxisVector(Case.Axis, -Sign);
                EXPECT_NEAR(Hit.Normal.X, Normal.X, 1e-4f);
                EXPECT_NEAR(Hit.Normal.Y, Normal.Y, 1e-4f);
                EXPECT_NEAR(Hit.Normal.Z, Normal.Z, 1e-4f);
                // The box still lies in free space where it stopped.
                EXPECT_TRUE(FFreeSpace(Map.Source).Holds(Hit.Location, Extent));
            }
    }
}

// A box sliding half a unit off a wall, floor or ceiling (across the seams
// where the solid behind it is cut into several leaves, and past doorways)
// is never caught.
TEST_F(MapBoxTraceTest, BoxesSlideAlongWallsWithoutCatching)
{
    const FMapSource Source = ParseSource(ThreeRoomsSource);
    const UModel& Model = *BuildModel(Source);
    constexpr float Gap = 0.5f;
    for (int E = 0; E < 3; ++E)
    {
        SCOPED_TRACE(ExtentNames[E]);
        const FVector& X = Extents[E];
        struct FSlide
        {
            const char* Name;
            FVector Start;
            FVector End;
        };
        // Each slide ends short of the wall ahead by more than the box
        // check's four-unit back-off (which would turn a stop just beyond
        // the end into a hit).
        constexpr float Ahead = 6.0f;
        const FSlide Slides[] = {
            {"the hall's -Y wall, past the office's doorway",
             {X.X + Ahead, X.Y + Gap, 128},
             {1024 - X.X - Ahead, X.Y + Gap, 128}},
            {"the hall's +X wall, past the store's doorway",
             {1024 - X.X - Gap, X.Y + Ahead, 128},
             {1024 - X.X - Gap, 1024 - X.Y - Ahead, 128}},
            {"the hall's -X wall", {X.X + Gap, 1024 - X.Y - Ahead, 200}, {X.X + Gap, X.Y + Ahead, 200}},
            {"the floor, into the store", {X.X + Ahead, 500, X.Z + Gap}, {1536 - X.X - Ahead, 500, X.Z + Gap}},
            {"the floor, into the office", {300, 1000, X.Z + Gap}, {300, -512 + X.Y + Ahead, X.Z + Gap}},
            {"the store's ceiling",
             {1024 + X.X + Ahead, 500, 256 - X.Z - Gap},
             {1536 - X.X - Ahead, 510, 256 - X.Z - Gap}},
            {"the office's -Y wall and floor",
             {-512 + X.X + Ahead, -512 + X.Y + Gap, X.Z + Gap},
             {512 - X.X - Ahead, -512 + X.Y + Gap, X.Z + Gap}},
        };
        for (const FSlide& Slide : Slides)
        {
            SCOPED_TRACE(Slide.Name);
            FCheckHit Hit;
            InitCheckHit(Hit, nullptr, 1.0f);
            EXPECT_EQ(Model.CollideLine(Hit, nullptr, Slide.End, Slide.Start, X, 0, 0), 1)
                << "caught at " << Hit.Location.X << " " << Hit.Location.Y << " " << Hit.Location.Z;
        }
    }
}

// Random sweeps from free places in random directions agree with the rooms
// taken as boxes of free space: clear or not, when the box stops and the
// face it meets.
TEST_F(MapBoxTraceTest, RandomSweepsAgreeWithTheRooms)
{
    struct FMap
    {
        const char* Name;
        FMapSource Source;
    };
    const FMap Maps[] = {
        {"one room", ParseSource(OneRoom)}, {"three rooms", ParseSource(ThreeRoomsSource)}, {"demo map", Depot(true)}};
    std::mt19937 Random(70);
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    for (const FMap& Map : Maps)
    {
        SCOPED_TRACE(Map.Name);
        const UModel& Model = *BuildModel(Map.Source);
        const FFreeSpace Free(Map.Source);
        const std::vector<FMapRoom>& Rooms = Map.Source.Rooms;
        for (int Sweep = 0; Sweep < 600; ++Sweep)
        {
            // Two boxes of their own, besides the pawn's and the small one.
            const FVector Extent = Sweep % 4 == 0 ? PawnExtent
                                   : Sweep % 4 == 1
                                       ? SmallExtent
                                       : FVector(2 + 30 * Unit(Random), 2 + 30 * Unit(Random), 2 + 50 * Unit(Random));
            const FMapRoom& Room = Rooms[size_t(Sweep) % Rooms.size()];
            FVector Start;
            bool Fits = true;
            for (int A = 0; A < 3; ++A)
            {
                const float Lo = Room.Min[size_t(A)] + Along(Extent, A) + 1.0f;
                const float Hi = Room.Max[size_t(A)] - Along(Extent, A) - 1.0f;
                Fits = Fits && Lo < Hi;
                (A == 0 ? Start.X : A == 1 ? Start.Y : Start.Z) = Lo + (Hi - Lo) * Unit(Random);
            }
            if (!Fits)
                continue;
            // Mostly level moves, as walkers and cameras make them; some steep.
            const float Yaw = 6.2831853f * Unit(Random);
            const float Reach = 50.0f + 1200.0f * Unit(Random);
            const float Rise = (Sweep % 3 == 0 ? 1.5f : 0.2f) * (Unit(Random) - 0.5f);
            const FVector End = Start + FVector(std::cos(Yaw), std::sin(Yaw), Rise) * Reach;
            SCOPED_TRACE("sweep " + std::to_string(Sweep) + " from " + std::to_string(Start.X) + " " +
                         std::to_string(Start.Y) + " " + std::to_string(Start.Z) + " to " + std::to_string(End.X) +
                         " " + std::to_string(End.Y) + " " + std::to_string(End.Z) + ", extent " +
                         std::to_string(Extent.X) + " " + std::to_string(Extent.Y) + " " + std::to_string(Extent.Z));
            ExpectSweepAsReference(Model, Free, Start, End, Extent);
            if (HasFailure())
                return;
        }
    }
}

// A box set down at a point: free in a room, touching where it reaches
// into a wall, with the way out along the nearest face.
TEST_F(MapBoxTraceTest, BoxesAtPointsTouchTheWallsTheyReach)
{
    const UModel& Model = *BuildModel(ParseSource(ThreeRoomsSource));
    struct FCase
    {
        const char* Name;
        FVector Point;
        bool Free;
        FVector Normal; // the way out
        float Overlap;  // how far the box reaches into the face
    };
    const FCase Cases[] = {
        {"the hall's middle", {500, 500, 128}, true, {}, 0},
        {"in the store's doorway", {1024, 500, 128}, true, {}, 0},
        {"just clear of the hall's floor", {500, 500, 47}, true, {}, 0},
        {"into the hall's floor", {500, 500, 40}, false, {0, 0, 1}, 6},
        {"into the hall's +X wall", {1010, 100, 128}, false, {-1, 0, 0}, 4},
        {"into the store's ceiling", {1200, 500, 220}, false, {0, 0, -1}, 10},
        {"into the side of the store's doorway", {1030, 270, 128}, false, {0, 1, 0}, 4},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FCheckHit Hit;
        InitCheckHit(Hit, nullptr, 1.0f);
        ASSERT_EQ(Model.CollidePoint(Hit, nullptr, Case.Point, PawnExtent, 0) == 1, Case.Free);
        if (Case.Free)
            continue;
        EXPECT_NEAR(Hit.Normal.X, Case.Normal.X, 1e-4f);
        EXPECT_NEAR(Hit.Normal.Y, Case.Normal.Y, 1e-4f);
        EXPECT_NEAR(Hit.Normal.Z, Case.Normal.Z, 1e-4f);
        // Pushed out along the normal by a little more than the overlap
        // (up to a tenth more where a face of the hull's box, which stands
        // that far off the hull's plane, is the nearer way out).
        const FVector Out = Case.Point + Case.Normal * (1.02f * Case.Overlap);
        EXPECT_NEAR(Hit.Location.X, Out.X, 0.12f);
        EXPECT_NEAR(Hit.Location.Y, Out.Y, 0.12f);
        EXPECT_NEAR(Hit.Location.Z, Out.Z, 0.12f);
    }
}

// Every hull is a solid leaf's box: its planes are faces of the box with
// the box behind them, its box lies in solid space, and together the hulls
// hold every solid point inside the model's bounds. Rooms of every kind of
// arrangement build (touching, overlapping, apart).
TEST_F(MapBoxTraceTest, HullsBoundTheSolidLeaves)
{
    std::vector<std::string> Texts = {OneRoom, ThreeRoomsSource};
    std::mt19937 Random(7070);
    for (int Map = 0; Map < 30; ++Map)
        Texts.push_back(RandomGridRooms(Random, 4));
    std::vector<FMapSource> Sources;
    for (const std::string& Text : Texts)
        Sources.push_back(ParseSource(Text));
    Sources.push_back(Depot(true));
    for (const FMapSource& Source : Sources)
    {
        std::string Rooms;
        for (const FMapRoom& Room : Source.Rooms)
            Rooms += Room.Name + " ";
        SCOPED_TRACE("rooms " + Rooms);
        const UModel& Model = *BuildModel(Source);
        std::vector<FStoredHull> Hulls;
        for (int32_t I = 0; I < Model.Nodes.Num(); ++I)
        {
            if (Model.Nodes[I].BoundRef0 < 0)
                continue;
            const FStoredHull Hull = ReadHull(Model, Model.Nodes[I].BoundRef0);
            const FVector Centre((Hull.Min[0] + Hull.Max[0]) * 0.5f, (Hull.Min[1] + Hull.Max[1]) * 0.5f,
                                 (Hull.Min[2] + Hull.Max[2]) * 0.5f);
            FCheckHit Hit;
            EXPECT_EQ(Model.CollidePoint(Hit, nullptr, Centre, FVector(), 0), 0) << "hull of node " << I;
            EXPECT_FALSE(Hull.References.empty());
            EXPECT_LE(Hull.References.size(), 6u);
            for (int32_t Reference : Hull.References)
            {
                const FPlane& Node = Model.Nodes[Reference & ~HullPlaneFlipped].Plane;
                const FPlane Plane = (Reference & HullPlaneFlipped) ? FPlane(-Node.X, -Node.Y, -Node.Z, -Node.W) : Node;
                EXPECT_LT(Plane.PlaneDot(Centre), 0.0f) << "hull of node " << I;
                // The plane holds one face of the box.
                const FVector Normal(Plane.X, Plane.Y, Plane.Z);
                const FVector Half((Hull.Max[0] - Hull.Min[0]) * 0.5f, (Hull.Max[1] - Hull.Min[1]) * 0.5f,
                                   (Hull.Max[2] - Hull.Min[2]) * 0.5f);
                const float Reach =
                    std::fabs(Normal.X * Half.X) + std::fabs(Normal.Y * Half.Y) + std::fabs(Normal.Z * Half.Z);
                EXPECT_NEAR(Plane.PlaneDot(Centre), -Reach, 1e-3f) << "hull of node " << I;
            }
            Hulls.push_back(Hull);
        }
        ASSERT_FALSE(Hulls.empty());
        // Solid points of a grid over the rooms lie in some hull's box.
        FVector Min(1e9f, 1e9f, 1e9f), Max(-1e9f, -1e9f, -1e9f);
        for (const FMapRoom& Room : Source.Rooms)
        {
            Min = FVector(std::fmin(Min.X, Room.Min[0]), std::fmin(Min.Y, Room.Min[1]), std::fmin(Min.Z, Room.Min[2]));
            Max = FVector(std::fmax(Max.X, Room.Max[0]), std::fmax(Max.Y, Room.Max[1]), std::fmax(Max.Z, Room.Max[2]));
        }
        constexpr int Steps = 17;
        for (int I = 0; I <= Steps; ++I)
            for (int J = 0; J <= Steps; ++J)
                for (int K = 0; K <= Steps; ++K)
                {
                    const FVector P(Min.X - 40 + (Max.X - Min.X + 80) * (float(I) + 0.37f) / (Steps + 1),
                                    Min.Y - 40 + (Max.Y - Min.Y + 80) * (float(J) + 0.41f) / (Steps + 1),
                                    Min.Z - 40 + (Max.Z - Min.Z + 80) * (float(K) + 0.43f) / (Steps + 1));
                    FCheckHit Hit;
                    if (Model.CollidePoint(Hit, nullptr, P, FVector(), 0) == 1)
                        continue;
                    const bool Held = std::any_of(Hulls.begin(), Hulls.end(),
                                                  [&](const FStoredHull& H)
                                                  {
                                                      return P.X >= H.Min[0] && P.X <= H.Max[0] && P.Y >= H.Min[1] &&
                                                             P.Y <= H.Max[1] && P.Z >= H.Min[2] && P.Z <= H.Max[2];
                                                  });
                    EXPECT_TRUE(Held) << "solid point " << P.X << " " << P.Y << " " << P.Z;
                }
        if (HasFailure())
            return;
    }
}

// Trees the hulls cannot describe are refused with a reason, and the model
// is left without hulls rather than with part of them.
TEST_F(MapBoxTraceTest, HullsOfTreesTheyCannotDescribeAreRefused)
{
    // A node splitting at X = Value; with a polygon it blocks (front empty).
    const auto AddNode = [](UModel& Model, const FVector& Normal, float Value, bool Blocking)
    {
        const int32_t Index = Model.Nodes.Add();
        Model.Nodes[Index].Plane = FPlane(Normal, Value);
        Model.Nodes[Index].VertexCount = Blocking ? 4 : 0;
        return Index;
    };
    const auto NewModel = [] {
        return static_cast<UModel*>(
            UObject::CreateAndConstruct(UModel::StaticClass(), GetTransientPackage(), FName(), 0));
    };
    const std::array<float, 3> Min{-10.0f, -10.0f, -10.0f};
    struct FCase
    {
        const char* Name;
        UModel* Model;
        float MaxX;
        const char* Reason; // nullptr: builds
    };
    std::vector<FCase> Cases;
    {
        UModel* Model = NewModel();
        AddNode(*Model, FVector(1, 0, 0), 0.0f, true);
        Cases.push_back({"one wall: solid behind it", Model, 10.0f, nullptr});
    }
    {
        UModel* Model = NewModel();
        AddNode(*Model, FVector(0.6f, 0.8f, 0), 0.0f, true);
        Cases.push_back({"a slanted plane", Model, 10.0f, "not axis-aligned"});
    }
    {
        UModel* Model = NewModel();
        AddNode(*Model, FVector(1, 0, 0), 0.0f, false);
        Cases.push_back({"a plane with solid on both sides", Model, 10.0f, "solid leaves on both sides"});
    }
    {
        UModel* Model = NewModel();
        const int32_t Root = AddNode(*Model, FVector(1, 0, 0), 0.0f, true);
        Model->Nodes[Root].FrontChild = Root;
        Cases.push_back({"a child looping back", Model, 10.0f, "more than once"});
    }
    {
        // Slices along X, each with a solid leaf behind it, more than a
        // 16-bit start can reach; the last slice is a wall.
        UModel* Model = NewModel();
        constexpr int32_t Slices = 4000;
        for (int32_t I = 0; I < Slices; ++I)
        {
            const int32_t Index = AddNode(*Model, FVector(1, 0, 0), float(I), I == Slices - 1);
            if (I > 0)
                Model->Nodes[I - 1].FrontChild = Index;
        }
        Cases.push_back({"too many solid leaves", Model, float(Slices + 10), "too many solid leaves"});
    }
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Case.Model->HullData.AddItem(12345); // whatever was there goes
        std::string Error;
        const bool Built = BuildModelHulls(*Case.Model, Min, {Case.MaxX, 10.0f, 10.0f}, Error);
        ASSERT_EQ(Built, Case.Reason == nullptr) << Error;
        if (Built)
        {
            // [-10, 0] behind the wall, closed by the bounds on five sides.
            ASSERT_EQ(Case.Model->Nodes[0].BoundRef0, 0);
            const FStoredHull Hull = ReadHull(*Case.Model, 0);
            EXPECT_EQ(Hull.References, std::vector<int32_t>{0});
            EXPECT_EQ(Hull.Min[0], -10.0f);
            EXPECT_EQ(Hull.Max[0], 0.0f);
            EXPECT_EQ(Case.Model->HullData.Num(), 8);
            continue;
        }
        EXPECT_NE(Error.find(Case.Reason), std::string::npos) << Error;
        EXPECT_EQ(Case.Model->HullData.Num(), 0);
        for (int32_t I = 0; I < Case.Model->Nodes.Num(); ++I)
            ASSERT_EQ(Case.Model->Nodes[I].BoundRef0, -1);
    }
}

// The hulls go into the package as built and come back from it: the level
// loaded from the written map stops boxes at its walls.
TEST_F(DepotFileTest, TheLoadedDemoMapStopsBoxesAtItsWalls)
{
    UModel* Built = BuildModel(Depot(true));
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    auto* Model = Cast<UModel>(Level->Model);
    ASSERT_NE(Model, nullptr);
    ASSERT_GT(Built->HullData.Num(), 0);
    ASSERT_EQ(Model->HullData.Num(), Built->HullData.Num());
    for (int32_t I = 0; I < Built->HullData.Num(); ++I)
        ASSERT_EQ(Model->HullData[I], Built->HullData[I]) << "HullData[" << I << "]";
    ASSERT_EQ(Model->Nodes.Num(), Built->Nodes.Num());
    for (int32_t I = 0; I < Built->Nodes.Num(); ++I)
        EXPECT_EQ(Model->Nodes[I].BoundRef0, Built->Nodes[I].BoundRef0) << "node " << I;
    FCheckHit Hit;
    InitCheckHit(Hit, nullptr, 1.0f);
    EXPECT_EQ(Model->CollideLine(Hit, nullptr, FVector(-1500, 0, 128), FVector(-500, 0, 128), PawnExtent, 0, 0), 0);
    EXPECT_NEAR(Hit.Location.X, -1024 + PawnExtent.X + 4.0f, 0.15f);
    EXPECT_NEAR(Hit.Normal.X, 1.0f, 1e-4f);

    // The level's own line check answers a pawn's box with the wall, as the
    // level info's hit; through the doorway it finds no wall.
    ALevelInfo* Info = Level->GetLevelInfoActor();
    ASSERT_NE(Info, nullptr);
    FMemoryStackMark Mark(GMemoryStack);
    const FCheckHit* Wall = Level->MultiLineCheck(GMemoryStack, FVector(-500, 0, 128), FVector(-500, 0, -300),
                                                  PawnExtent, Info, Trace_Level, nullptr);
    ASSERT_NE(Wall, nullptr);
    EXPECT_EQ(Wall->Actor, Info);
    EXPECT_NEAR(Wall->Location.Z, PawnExtent.Z + 4.0f, 0.15f);
    EXPECT_NEAR(Wall->Normal.Z, 1.0f, 1e-4f);
    EXPECT_EQ(Level->MultiLineCheck(GMemoryStack, FVector(-500, 0, 128), FVector(600, 0, 128), PawnExtent, Info,
                                    Trace_Level, nullptr),
              nullptr);
}
} // namespace
