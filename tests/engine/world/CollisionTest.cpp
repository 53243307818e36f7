// Actor cylinders, the collision rules between actors, touching, and the
// level's line checks against the room and the actors of the collision hash.

#include "WorldTestSupport.h"

#include "../model/ModelTestSupport.h"
#include "core/MemoryStack.h"
#include "core/Random.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/Primitive.h"
#include "engine/model/Model.h"
#include "object/objects/Package.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
using CollisionTest = WorldTest;

TEST_F(CollisionTest, CylinderLineChecks)
{
    AActor* Post = SpawnMover(FVector(500, 500, 100), 20.0f, 40.0f);
    ASSERT_NE(Post, nullptr);
    UPrimitive* Shape = Post->GetPrimitive();
    struct FCase
    {
        const char* Name;
        FVector Start, End;
        bool Hits;
        FVector Normal;
        float Time;
    };
    const FCase Cases[] = {
        // Down through the axis: the top cap, just short of it.
        {"top cap", {500, 500, 200}, {500, 500, 0}, true, {0, 0, 1}, 0.3f - 0.001f},
        {"bottom cap", {500, 500, 0}, {500, 500, 100}, true, {0, 0, -1}, 0.6f - 0.001f},
        {"side", {400, 500, 100}, {600, 500, 100}, true, {-1, 0, 0}, 0.4f - 0.001f},
        {"passes beside", {400, 530, 100}, {600, 530, 100}, false, {}, 1.0f},
        {"passes above", {400, 500, 141}, {600, 500, 141}, false, {}, 1.0f},
        {"inside, moving out", {505, 500, 100}, {600, 500, 100}, false, {}, 1.0f},
        {"inside, moving in", {515, 500, 100}, {400, 500, 100}, true, {1, 0, 0}, 0.0f},
        // Starting exactly on the top cap and heading in: a contact at once,
        // with the cap's normal (an actor resting on another lands on it).
        {"on the cap, heading down", {510, 500, 140}, {510, 500, 100}, true, {0, 0, 1}, 0.0f},
        {"on the cap, sliding along it", {510, 500, 140}, {530, 500, 140}, false, {}, 1.0f},
    };
    for (const FCase& Case : Cases)
    {
        FCheckHit Hit;
        const int32_t Result = Shape->LineCheck(Hit, Post, Case.End, Case.Start, FVector(), 0, 0);
        EXPECT_EQ(Result == 0, Case.Hits) << Case.Name;
        EXPECT_NEAR(Hit.Time, Case.Time, 1e-4f) << Case.Name;
        if (Case.Hits)
        {
            EXPECT_EQ(Hit.Actor, Post) << Case.Name;
            EXPECT_NEAR((Hit.Normal - Case.Normal).Length(), 0.0f, 1e-4f) << Case.Name;
        }
    }
    // An extent grows the cylinder: the box of half size 10 touches 10 earlier.
    FCheckHit Hit;
    EXPECT_EQ(Shape->LineCheck(Hit, Post, FVector(600, 500, 100), FVector(400, 500, 100), FVector(10, 10, 10), 0, 0),
              0);
    EXPECT_NEAR(Hit.Time, 0.35f - 0.001f, 1e-4f);
}

TEST_F(CollisionTest, CylinderPointChecksAreStrict)
{
    AActor* Post = SpawnMover(FVector(0, 0, 0), 20.0f, 40.0f);
    UPrimitive* Shape = Post->GetPrimitive();
    FCheckHit Hit;
    EXPECT_EQ(Shape->PointCheck(Hit, Post, FVector(20, 0, 0), FVector(), 0), 1); // on the side surface
    EXPECT_EQ(Shape->PointCheck(Hit, Post, FVector(0, 0, 40), FVector(), 0), 1); // on the cap
    EXPECT_EQ(Shape->PointCheck(Hit, Post, FVector(19, 0, 0), FVector(), 0), 0);
    EXPECT_EQ(Hit.Actor, Post);
    EXPECT_NEAR(Hit.Location.X, 20.0f, 1e-4f); // the contact lies on the surface
    EXPECT_EQ(Shape->PointCheck(Hit, Post, FVector(25, 0, 0), FVector(6, 6, 6), 0), 0);
    EXPECT_EQ(Shape->PointCheck(Hit, nullptr, FVector(), FVector(), 0), 1);
}

TEST_F(CollisionTest, OverlapIsOneSided)
{
    AActor* Small = SpawnMover(FVector(300, 300, 100), 10.0f, 40.0f, SolidFlags | CF_AllowOverlap);
    AActor* Large = SpawnMover(FVector(330, 300, 100), 40.0f, 40.0f, SolidFlags | CF_AllowOverlap);
    EXPECT_TRUE(Large->OverlapsActor(Small, nullptr));  // 80 > 30
    EXPECT_FALSE(Small->OverlapsActor(Large, nullptr)); // 20 < 30
    Small->msCollision.CollisionFlags &= ~CF_AllowOverlap;
    EXPECT_FALSE(Large->OverlapsActor(Small, nullptr));
    EXPECT_FALSE(Large->OverlapsActor(Large, nullptr));
}

TEST_F(CollisionTest, BlockingRules)
{
    AActor* Mover = SpawnMover(FVector(100, 100, 50));
    AActor* Wall = SpawnMover(FVector(200, 100, 50), 20.0f, 40.0f, CF_CollideActors | CF_BlockActors);
    AActor* Ghost = SpawnMover(FVector(300, 100, 50), 20.0f, 40.0f, CF_CollideActors);
    EXPECT_TRUE(Mover->ShouldBlock(Wall));
    EXPECT_FALSE(Mover->ShouldBlock(Ghost));
    EXPECT_TRUE(Mover->ShouldBlock(Info)); // world geometry blocks what collides with the world
    Mover->msCollision.CollisionFlags &= ~CF_CollideWorld;
    EXPECT_FALSE(Mover->ShouldBlock(Info));
    // Players meet bBlockPlayers: a player-like mover passes an actor that only blocks actors.
    Mover->ActorFlags |= AF_CountsAsPlayer;
    EXPECT_FALSE(Mover->ShouldBlock(Wall));

    EXPECT_TRUE(Wall->IsTraceTarget(Mover, Trace_Actors));
    EXPECT_FALSE(Ghost->IsTraceTarget(Mover, Trace_Actors | Trace_ProjTargets));
    EXPECT_FALSE(Ghost->IsTraceTarget(Mover, Trace_Actors | Trace_Blocking));
    EXPECT_FALSE(Wall->IsTraceTarget(Mover, Trace_Level));
}

TEST_F(CollisionTest, TouchingAndUntouching)
{
    AActor* A = SpawnMover(FVector(100, 100, 50));
    std::vector<AActor*> Others;
    for (int32_t I = 0; I < 3; ++I)
        Others.push_back(SpawnMover(FVector(200.0f + 100.0f * float(I), 100, 50)));
    for (AActor* Other : Others)
    {
        EXPECT_TRUE(AActor::BeginTouch(A, Other));
        AActor::BeginTouch(Other, A);
    }
    EXPECT_EQ(CountEvents(A, u"Touch"), 3);
    EXPECT_TRUE(AActor::BeginTouch(A, Others[0])); // already touching: no second event
    EXPECT_EQ(CountEvents(A, u"Touch"), 3);
    // Turning collision off ends every touch, with events on both sides.
    AActor::SetCollisionFlags(A, false, true, true);
    EXPECT_EQ(CountEvents(A, u"UnTouch"), 3);
    for (AActor* Other : Others)
    {
        EXPECT_EQ(CountEvents(Other, u"UnTouch"), 1);
        EXPECT_FALSE(Other->IsTouching(A));
    }
    EXPECT_EQ(A->msCollision.TouchingActors.Num(), 0);
}

TEST_F(CollisionTest, LineChecksReturnTheNearestHitFirst)
{
    AActor* Far = SpawnMover(FVector(600, 500, 100));
    AActor* Near = SpawnMover(FVector(300, 500, 100));
    AActor* Beside = SpawnMover(FVector(450, 700, 100));
    (void)Beside;
    const FVector Start(100, 500, 100), End(3000, 500, 100); // through both, into the far wall
    uint8_t* const TopBefore = GMemoryStack.GetTop();
    {
        FMemoryStackMark Mark(GMemoryStack);
        const FCheckHit* First = Level->MultiLineCheck(GMemoryStack, Start, End, FVector(), Info,
                                                       Trace_Level | Trace_Actors | Trace_Pawns, nullptr);
        std::vector<const FCheckHit*> Hits;
        for (const FCheckHit* Hit = First; Hit; Hit = Hit->Next)
            Hits.push_back(Hit);
        ASSERT_EQ(Hits.size(), 3u);
        EXPECT_EQ(Hits[0]->Actor, Near);
        EXPECT_EQ(Hits[1]->Actor, Far);
        EXPECT_EQ(Hits[2]->Actor, Info); // the room's far wall at x 2048
        EXPECT_NEAR(Hits[2]->Location.X, 2048.0f, 1.0f);
        EXPECT_NEAR(Hits[2]->Normal.X, -1.0f, 1e-4f);
        Mark.Pop();
    }
    EXPECT_EQ(GMemoryStack.GetTop(), TopBefore);

    FCheckHit Hit;
    EXPECT_FALSE(
        Level->TraceFirstBlockingHit(Hit, nullptr, Start, End, Trace_Level | Trace_Actors, FVector(), GMemoryStack));
    EXPECT_EQ(Hit.Actor, Near);
    // The tracer itself is never hit.
    EXPECT_FALSE(
        Level->TraceFirstBlockingHit(Hit, Near, Start, End, Trace_Level | Trace_Actors, FVector(), GMemoryStack));
    EXPECT_EQ(Hit.Actor, Far);
    // Nothing in the way: clear, time 1, no actor.
    EXPECT_TRUE(Level->TraceFirstBlockingHit(Hit, nullptr, FVector(100, 100, 100), FVector(100, 900, 100),
                                             Trace_Level | Trace_Actors, FVector(), GMemoryStack));
    EXPECT_EQ(Hit.Time, 1.0f);
    EXPECT_EQ(Hit.Actor, nullptr);
    EXPECT_EQ(GMemoryStack.GetTop(), TopBefore);
}

TEST_F(CollisionTest, BackdropSurfacesLetTracesThroughWithTheirFlag)
{
    // The room's polygons become backdrop surfaces: a trace that asks to pass them goes through.
    for (int32_t Index = 0; Index < Room->Surfaces.Num(); ++Index)
        Room->Surfaces[Index].SurfaceFlags |= SurfaceFlag_Backdrop;
    FCheckHit Hit;
    EXPECT_FALSE(Level->TraceFirstBlockingHit(Hit, nullptr, FVector(100, 500, 100), FVector(3000, 500, 100),
                                              Trace_Level, FVector(), GMemoryStack));
    EXPECT_TRUE(Level->TraceFirstBlockingHit(Hit, nullptr, FVector(100, 500, 100), FVector(3000, 500, 100),
                                             Trace_Level | Trace_PassBackdrop, FVector(), GMemoryStack));
}

// The collision hash finds exactly the actors that a loop over every actor finds.
TEST_F(CollisionTest, HashAgreesWithBruteForce)
{
    std::vector<AActor*> Actors;
    GRandomValue = 0x811C9DC5u;
    GRandomStep = 7;
    for (int32_t I = 0; I < 300; ++I)
        Actors.push_back(SpawnMover(FVector(40.0f + RandomUnitFloat() * 1960.0f, 40.0f + RandomUnitFloat() * 940.0f,
                                            50.0f + RandomUnitFloat() * 300.0f),
                                    5.0f + RandomUnitFloat() * 60.0f, 10.0f + RandomUnitFloat() * 50.0f));
    // A few move after joining the hash.
    for (int32_t I = 0; I < 30; ++I)
    {
        FMoveHit Hit;
        Level->TeleportActor(Actors[size_t(I)], FVector(1000.0f + 20.0f * float(I), 300, 100), false, false, true);
    }
    for (int32_t Ray = 0; Ray < 200; ++Ray)
    {
        const FVector Start(RandomUnitFloat() * 2048.0f, RandomUnitFloat() * 1024.0f, RandomUnitFloat() * 400.0f);
        const FVector End(RandomUnitFloat() * 2048.0f, RandomUnitFloat() * 1024.0f, RandomUnitFloat() * 400.0f);
        const FVector Extent = (Ray % 2) ? FVector(15, 15, 30) : FVector();
        std::set<AActor*> Expected;
        for (AActor* Actor : Actors)
        {
            FCheckHit Hit;
            if (!Actor->GetPrimitive()->LineCheck(Hit, Actor, End, Start, Extent, 0, 0))
                Expected.insert(Actor);
        }
        FMemoryStackMark Mark(GMemoryStack);
        std::set<AActor*> Found;
        float Last = 0.0f;
        for (const FCheckHit* Hit = Level->MultiLineCheck(GMemoryStack, Start, End, Extent, nullptr, Trace_Actors); Hit;
             Hit = Hit->Next)
        {
            EXPECT_GE(Hit->Time, Last);
            Last = Hit->Time;
            Found.insert(Hit->Actor);
        }
        Mark.Pop();
        EXPECT_EQ(Found, Expected) << "ray " << Ray;
    }
}
} // namespace

namespace
{
// A mover whose collision shape is a box model: checks run in its frame.
TEST_F(CollisionTest, ABrushIsCheckedWhereItsActorStands)
{
    auto* Box = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), Package, FName(), 0));
    FBspFixtureBuilder B;
    const FVector Min(-50, -50, -50), Max(50, 50, 50);
    B.AddRect(2, Max.Z, Min, Max, 1, nullptr);
    B.AddRect(2, Min.Z, Min, Max, -1, nullptr);
    B.AddRect(0, Max.X, Min, Max, 1, nullptr);
    B.AddRect(0, Min.X, Min, Max, -1, nullptr);
    B.AddRect(1, Max.Y, Min, Max, 1, nullptr);
    B.AddRect(1, Min.Y, Min, Max, -1, nullptr);
    B.Build(Box, nullptr, nullptr, nullptr);
    Box->ModelValueA = 1; // the space around the box is empty
    Box->BoundingBox = FBox(Min, Max);

    AActor* Mover = SpawnMover(FVector(1500, 500, 200), 1.0f, 1.0f);
    Mover->msVisual.Brush = Box;
    Mover->msPosition.Rotation = FRotator(0, 8192, 0); // turned by 45 degrees
    Level->CollisionHash->UpdateActor(Mover);
    EXPECT_FALSE(Mover->GetPrimitive()->UseCylinderCollision(Mover));

    FCheckHit Hit;
    EXPECT_FALSE(Level->TraceFirstBlockingHit(Hit, nullptr, FVector(1300, 500, 200), FVector(1700, 500, 200),
                                              Trace_Actors, FVector(), GMemoryStack));
    EXPECT_EQ(Hit.Actor, Mover);
    // The turned box's corner points at the ray: about 70.7 units out from its centre.
    EXPECT_NEAR(Hit.Location.X, 1500.0f - 70.7f, 1.5f);
    // Down past its turned-away corner (inside the box had it not been turned) the ray is clear.
    EXPECT_TRUE(Level->TraceFirstBlockingHit(Hit, nullptr, FVector(1545, 545, 400), FVector(1545, 545, 100),
                                             Trace_Actors, FVector(), GMemoryStack));
    EXPECT_FALSE(Level->TraceFirstBlockingHit(Hit, nullptr, FVector(1520, 520, 400), FVector(1520, 520, 100),
                                              Trace_Actors, FVector(), GMemoryStack));
    EXPECT_NEAR(Hit.Location.Z, 250.0f, 1.5f);
}
} // namespace
