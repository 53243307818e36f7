// The light level at a point on a level built in code: the level's lights
// that reach the viewer add luminance by brightness by attenuation, a light
// whose reach misses the point or that is excluded adds nothing, a switched
// off light (brightness 0) is not gathered, and a shadowing light is cut by
// a blocked line while the viewer never shadows itself.

#include "AILevelTest.h"

#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "physics/light/LightLevel.h"

namespace
{
// Lines from a light are blocked when they cross the plane X = WallX, unless
// the only thing there is the ignored actor (then the wall is that actor).
class FWallHash : public FCollisionHash
{
public:
    void AddActor(AActor*) override {}
    void RemoveActor(AActor*) override {}
    void UpdateActor(AActor*) override {}
    FCheckHit* GatherActorHits(FMemoryStack&, FCheckHit* List, const FVector&, const FVector&, const FVector&, uint32_t,
                               AActor*) override
    {
        return List;
    }
    int32_t LineCheck(AActor* Ignore, FCheckHit&, int32_t, const FVector& Start, const FVector& Delta, uint32_t,
                      int32_t, int32_t) override
    {
        ++Checks;
        const FVector End = Start + Delta;
        const bool Crosses = (Start.X - WallX) * (End.X - WallX) < 0.0f;
        return Crosses && !(WallIsViewer && Ignore == Viewer) ? 1 : 0;
    }
    bool SweepCapsule(AActor*, FMoveHit&, const FCapsule&, const FVector&, uint32_t, int32_t, float) override
    {
        return false;
    }
    bool OverlapCapsule(AActor*, const FCapsule&, uint32_t) override { return false; }
    float WallX = 1e9f;
    bool WallIsViewer = false;
    AActor* Viewer = nullptr;
    int32_t Checks = 0;
};

class LightLevelInLevelTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        Viewer = MakePawn(FVector(0, 0, 40), true);
        Hash.Viewer = Viewer;
        SavedHash = Level->CollisionHash;
        Level->CollisionHash = &Hash;
    }
    void TearDown() override
    {
        Level->CollisionHash = SavedHash;
        Level->LightList.Empty();
        AILevelTest::TearDown();
    }
    // A white light of brightness 1 at the given place, reach 100 (radius 3).
    AActor* AddLight(const FVector& At, uint8_t Shape)
    {
        AActor* Light = Spawn(AActor::StaticClass(), nullptr, At);
        Light->msLight.LightType = 1;
        Light->msLight.LightMultiplier = 1.0f;
        Light->msLight.LightColor = FColor(255, 255, 255);
        Light->msLight.LightRadius = 3.0f;
        Light->LightShape.LightKind = Shape;
        Level->LightList.AddItem(Light);
        return Light;
    }

    FWallHash Hash;
    FCollisionHash* SavedHash = nullptr;
    APawn* Viewer = nullptr;
};
} // namespace

TEST_F(LightLevelInLevelTest, LightsAddTheirLuminanceWhereTheyReach)
{
    const FVector Point(0, 0, 40);
    EXPECT_FLOAT_EQ(ComputeLightLevelAtPoint(Point, false, nullptr, Viewer, true), 0.0f) << "no light";

    AActor* Lamp = AddLight(FVector(0, 0, 90), LS_Omni); // 50 units above: half strength
    EXPECT_NEAR(ComputeLightLevelAtPoint(Point, false, nullptr, Viewer, true), 0.5f, 1e-3f);
    AActor* Second = AddLight(FVector(0, 0, 40), LS_Everywhere);
    EXPECT_NEAR(ComputeLightLevelAtPoint(Point, false, nullptr, Viewer, true), 1.5f, 1e-3f);
    EXPECT_NEAR(ComputeLightLevelAtPoint(Point, false, Second, Viewer, true), 0.5f, 1e-3f) << "excluded";
    EXPECT_FLOAT_EQ(ComputeLightLevelAtPoint(Point, true, nullptr, Viewer, true), 0.0f) << "skipped";
    EXPECT_FLOAT_EQ(ComputeLightLevelAtPoint(Point, false, nullptr, nullptr, true), 0.0f) << "no viewer";

    // Switched off: the light is no longer gathered.
    Lamp->msLight.LightMultiplier = 0.0f;
    Second->msLight.LightMultiplier = 0.0f;
    EXPECT_FLOAT_EQ(ComputeLightLevelAtPoint(Point, false, nullptr, Viewer, true), 0.0f);
    // Past the reach of a light that reaches the viewer's body.
    Lamp->msLight.LightMultiplier = 1.0f;
    EXPECT_FLOAT_EQ(ComputeLightLevelAtPoint(FVector(0, 0, -70), false, nullptr, Viewer, true), 0.0f);
    // A negative light never takes the sum below 0.
    Second->msLight.LightMultiplier = -5.0f;
    EXPECT_FLOAT_EQ(ComputeLightLevelAtPoint(Point, false, nullptr, Viewer, true), 0.0f);
}

TEST_F(LightLevelInLevelTest, AShadowingVolumeLightIsCutByABlockedLine)
{
    // A box light of range 200 around (100, 0, 40), shadows on.
    AActor* Box = AddLight(FVector(100, 0, 40), LS_Box);
    Box->msUmbrallLighting.UmbrallRange = 200.0f;
    const FVector Point(0, 0, 40);
    const float Lit = ComputeLightLevelAtPoint(Point, false, nullptr, Viewer, true);
    EXPECT_NEAR(Lit, 1.0f - 100.0f / 200.0f, 1e-3f) << "no shadows: the line is not tested";
    EXPECT_EQ(Hash.Checks, 0);

    Box->msLight.LightFlags |= 0x80;
    Hash.WallX = 50.0f;
    EXPECT_FLOAT_EQ(ComputeLightLevelAtPoint(Point, false, nullptr, Viewer, true), 0.0f) << "in shadow";
    EXPECT_EQ(Hash.Checks, 1);

    // The only thing in the way is the viewer itself.
    Hash.WallIsViewer = true;
    EXPECT_NEAR(ComputeLightLevelAtPoint(Point, false, nullptr, Viewer, true), Lit, 1e-3f);
    EXPECT_FLOAT_EQ(ComputeLightLevelAtPoint(Point, false, nullptr, Viewer, false), 0.0f)
        << "without the toggle the viewer shadows the point";
}
