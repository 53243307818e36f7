// The map's solid actors: the crates and the shelf of the demo depot are
// met by the level's line checks through their boxes (turned as placed),
// not through a cylinder round them; a solid actor must be a static one
// with a box.

#include "DepotMapFixture.h"
#include "engine/actor/Actor.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/Primitive.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const char* const OneRoom = "room R 0 0 0 512 512 256\n";

AActor* FindActor(ULevel& Level, const std::string& Name)
{
    for (AActor* Actor : Level.Actors[0].Actors)
        if (Actor && std::u16string(Actor->GetName()) == std::u16string(Name.begin(), Name.end()))
            return Actor;
    return nullptr;
}
} // namespace

TEST_F(DepotMapTest, ASolidActorIsAStaticOneWithABox)
{
    struct FCase
    {
        const char* Line;
        bool Accepted;
    };
    const FCase Cases[] = {
        {"actor Engine.StaticMeshActor a 0 0 0 box=8 static solid\n", true},
        {"actor Engine.StaticMeshActor a 0 0 0 box=8 solid\n", false},
        {"actor Engine.StaticMeshActor a 0 0 0 static solid\n", false},
        {"actor Engine.StaticMeshActor a 0 0 0 box=8 static\n", true},
    };
    for (const FCase& Case : Cases)
    {
        FMapSource Source;
        std::string Error;
        EXPECT_EQ(ParseMapSource(std::string(OneRoom) + Case.Line, Source, Error), Case.Accepted) << Case.Line << Error;
        if (!Case.Accepted)
        {
            EXPECT_NE(Error.find("solid"), std::string::npos) << Error;
        }
    }
}

TEST_F(DepotFileTest, TheDepotsCratesAndShelfStopLineChecksByTheirBoxes)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    for (const char* Name : {"sma_crate1", "sma_crate2", "sma_shelf"})
    {
        AActor* Actor = FindActor(*Level, Name);
        ASSERT_NE(Actor, nullptr) << Name;
        EXPECT_TRUE(Actor->GetCollideActors() && Actor->GetBlockActors() && Actor->GetBlockPlayers()) << Name;
        EXPECT_EQ(Actor->GetPrimitive(), Cast<UPrimitive>(Actor->msVisual.StaticMesh)) << Name;
    }
    // The climbing block stays out of the line checks: the spy hangs from it.
    AActor* Block = FindActor(*Level, "climb_block");
    ASSERT_NE(Block, nullptr);
    EXPECT_FALSE(Block->GetCollideActors());

    // The shelf at (600, -200), turned a quarter: 32 deep along X, 192 long
    // along Y, 192 high. A sight line at eye height across its length stops
    // at its near face; one 34 units beside it (inside the cylinder round
    // it) and one past its end pass; the collision box covers the box.
    AActor* Shelf = FindActor(*Level, "sma_shelf");
    ASSERT_NE(Shelf, nullptr);
    UPrimitive* Primitive = Shelf->GetPrimitive();
    struct FLine
    {
        FVector Start, End;
        bool Stops;
        float StopX;
    };
    const FLine Lines[] = {
        {{400, -150, 150}, {750, -150, 150}, true, 584.0f}, {{750, -250, 150}, {400, -250, 150}, true, 616.0f},
        {{650, -300, 150}, {650, 0, 150}, false, 0.0f},     {{400, -90, 150}, {750, -90, 150}, false, 0.0f},
        {{400, -150, 200}, {750, -150, 200}, false, 0.0f},
    };
    for (const FLine& Line : Lines)
    {
        FCheckHit Hit;
        InitCheckHit(Hit, nullptr, 1.0f);
        const bool Met = Primitive->LineCheck(Hit, Shelf, Line.End, Line.Start, FVector(), 0, 0) == 0;
        EXPECT_EQ(Met, Line.Stops) << Line.Start.X << "," << Line.Start.Y << "," << Line.Start.Z;
        if (Met && Line.Stops)
        {
            EXPECT_EQ(Hit.Actor, Shelf);
            EXPECT_NEAR(Hit.Location.X, Line.StopX, 1.0f);
        }
    }
    // A pawn-sized box swept beside the shelf is stopped by the box grown by
    // the pawn's extent.
    FCheckHit Hit;
    InitCheckHit(Hit, nullptr, 1.0f);
    EXPECT_EQ(Primitive->LineCheck(Hit, Shelf, FVector(650, 0, 60), FVector(650, -300, 60), FVector(40, 40, 46), 0, 0),
              0);
    const FBox Bounds = Primitive->GetCollisionBoundingBox(Shelf);
    EXPECT_NEAR(Bounds.Min.X, 584.0f, 0.5f);
    EXPECT_NEAR(Bounds.Max.X, 616.0f, 0.5f);
    EXPECT_NEAR(Bounds.Min.Y, -296.0f, 0.5f);
    EXPECT_NEAR(Bounds.Max.Y, -104.0f, 0.5f);
}
