// Light records: filling from the actor, attenuation, colour and importance
// by light kind, the record kind, and evaluations free of NaN.

#include "RenderTestSupport.h"

#include "render/actors/ActorRecords.h"
#include "render/scene/LightInfo.h"

#include <cfenv>
#include <cmath>

namespace
{
// Checks the light records that the renderer derives from light actors, and the three evaluations
// made on them: attenuation, colour and importance. MakeLight sets up an actor,
// GetActorLightRecord fills its record on request and refills it once the actor's stamp has
// changed, and the tests compare the results with values worked out by hand. The global light
// scale is fixed for each test and put back afterwards. The last test repeats the evaluations with
// floating-point traps switched on.
class LightInfoTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The scale is a global shared with other tests; the expected colours are absolute
        // numbers, so it must have a known value here.
        SavedScale = GRenderLightScale;
        GRenderLightScale = 1.0f;
    }
    void TearDown() override
    {
        GRenderLightScale = SavedScale;
        RenderTest::TearDown();
    }
    // A light at the origin facing +X: radius field 3 (100 units), the
    // given kind; brightness 255 so the colour scale is about 1.
    AActor* MakeLight(uint8_t Kind, float MinRadius = 0.0f, float Falloff = 0.0f, float Inner = 0.0f,
                      float Outer = 85.0f)
    {
        // No NoteChange follows these writes, so a test that alters the light further must do so
        // before it first asks for the record, or call NoteChange itself.
        AActor* Light = MakeActor();
        Light->msLight.LightType = 1;
        Light->msLight.LightRadius = 3.0f;
        Light->msLight.LightMultiplier = 255.0f;
        Light->msLight.LightColor = FColor(255, 128, 0);
        Light->LightShape.LightKind = Kind;
        Light->LightShape.MinRadius = MinRadius;
        Light->LightShape.FalloffStartRadius = Falloff;
        Light->LightShape.InnerCone = Inner;
        Light->LightShape.OuterCone = Outer;
        return Light;
    }
    float SavedScale = 1.0f;
};

TEST_F(LightInfoTest, FillsRadiiColourAndFlagsFromTheActor)
{
    AActor* Light = MakeLight(LK_Spot, 1.0f, 2.0f, 0.0f, 85.0f);
    Light->msLight.LightFlags = LF_LightChanged;
    FLightInfo& Info = GetActorLightRecord(Light);
    EXPECT_EQ(Info.Radius, 100.0f);
    // Radius fields turn into 25 × (1 + field) units: 1 gives 50, 2 gives 75 and 3 gives 100. The
    // fall-off then runs over 100 - 75 = 25 units, whose inverse the record keeps.
    EXPECT_EQ(Info.MinRadius, 50.0f);
    EXPECT_EQ(Info.FalloffStart, 75.0f);
    EXPECT_FLOAT_EQ(Info.InvFalloffLength, 1.0f / 25.0f);
    // Red is 255 × 255 × 0.003921569, about 255, so the record's colour stays in the range of a
    // byte and not in 0 to 1. W holds half the colour scale, about 0.5.
    EXPECT_NEAR(Info.Color.X, 255.0f * 255.0f * 0.003921569f, 1e-3f);
    EXPECT_NEAR(Info.Color.W, 0.5f * 255.0f * 0.003921569f, 1e-5f);
    EXPECT_NEAR(Info.Direction.X, 1.0f, 1e-6f);
    EXPECT_NEAR(Info.CosOuterCone, std::cos(85.0f * LightConeUnitsToRadians), 1e-6f);
    // The changed flag on a kind that is not dynamic sets LIF_ChangedStatic alone.
    EXPECT_EQ(Info.Flags & (LIF_Dynamic | LIF_ChangedStatic), LIF_ChangedStatic);
    EXPECT_EQ(Info.Fade, 1.0f);
    EXPECT_EQ(Info.Revision, Light->RenderStamp);

    // A stamp change refills the record on the next request.
    Light->msLight.LightRadius = 7.0f;
    // The new stamp no longer equals the record's revision, which is what triggers the refill;
    // field 7 then gives 25 × 8 = 200.
    Light->NoteChange();
    EXPECT_EQ(GetActorLightRecord(Light).Radius, 200.0f);
}

TEST_F(LightInfoTest, DynamicKindsGetTheShadowRecordAndKeepIt)
{
    struct FCase
    {
        uint8_t Kind;
        bool Shadow;
    };
    for (const FCase Case : {FCase{LK_Point, false}, FCase{LK_Spot, false}, FCase{LK_DynamicFrustum, true},
                             FCase{LK_DynamicPoint, true}, FCase{LK_DynamicHemisphere, true}})
    {
        AActor* Light = MakeLight(Case.Kind);
        FLightInfo& Info = GetActorLightRecord(Light);
        EXPECT_EQ(Info.IsShadowRecord(), Case.Shadow) << int(Case.Kind);
        EXPECT_EQ((Info.Flags & LIF_Dynamic) != 0, Case.Shadow) << int(Case.Kind);
        // Changing the kind later keeps the record kind.
        Light->LightShape.LightKind = Case.Shadow ? LK_Point : LK_DynamicPoint;
        Light->NoteChange();
        // The record is refilled in place: same address and same kind, so a reference taken
        // earlier stays valid. The kind of record is settled by the light kind at the first
        // request.
        EXPECT_EQ(&GetActorLightRecord(Light), &Info);
        EXPECT_EQ(GetActorLightRecord(Light).IsShadowRecord(), Case.Shadow);
    }
}

TEST_F(LightInfoTest, AttenuationByKindDistanceAndNormal)
{
    struct FCase
    {
        const char* Name;
        uint8_t Kind;
        float MinRadius, Falloff;
        FVector Point, Normal;
        float Expected;
    };
    const FVector PX(1, 0, 0), NX(-1, 0, 0), PY(0, 1, 0);
    // A fall-off field of 0 means a start at 0 and not at 25: half way out, (100 - 50) / 100 gives
    // 0.5. With field 1 the start is 50, so at 75 the result is (100 - 75) / 50 = 0.5. The cases
    // behind a light use a normal that faces it, and the point outside the spot's cone is about 71
    // units away, within the radius, so only the light's shape can bring those to zero.
    const FCase Cases[] = {
        {"linear fall-off", LK_Point, 0, 0, {50, 0, 0}, NX, 0.5f},
        {"normal taken two-sided", LK_Point, 0, 0, {50, 0, 0}, PX, 0.5f},
        {"edge-on normal", LK_Point, 0, 0, {50, 0, 0}, PY, 0.0f},
        {"at the light itself", LK_Point, 0, 0, {0, 0, 0}, NX, 0.0f},
        {"past the radius", LK_Point, 0, 0, {150, 0, 0}, NX, 0.0f},
        {"inside the falloff start", LK_Point, 0, 1, {40, 0, 0}, NX, 1.0f},
        {"between falloff start and radius", LK_Point, 0, 1, {75, 0, 0}, NX, 0.5f},
        {"inside the minimum radius", LK_Point, 1, 0, {40, 0, 0}, NX, 0.0f},
        {"directional facing", LK_Directional, 0, 0, {5000, 0, 0}, NX, 2.0f},
        {"directional facing away", LK_Directional, 0, 0, {5000, 0, 0}, PX, 0.0f},
        {"spot on its axis", LK_Spot, 0, 0, {50, 0, 0}, NX, 0.5f},
        {"spot outside its cone", LK_Spot, 0, 0, {50, 50, 0}, NX, 0.0f},
        {"spot behind", LK_Spot, 0, 0, {-50, 0, 0}, PX, 0.0f},
        {"hemisphere in front", LK_Hemisphere, 0, 0, {50, 0, 0}, NX, 0.5f},
        {"hemisphere behind", LK_Hemisphere, 0, 0, {-50, 0, 0}, PX, 0.0f},
        {"dynamic hemisphere behind", LK_DynamicHemisphere, 0, 0, {-50, 0, 0}, PX, 0.0f},
    };
    for (const FCase& Case : Cases)
    {
        AActor* Light = MakeLight(Case.Kind, Case.MinRadius, Case.Falloff);
        EXPECT_NEAR(GetActorLightRecord(Light).AttenuationAt(Case.Point, Case.Normal), Case.Expected, 1e-5f)
            << Case.Name;
    }
}

TEST_F(LightInfoTest, ColourByKind)
{
    // The colour scale for a brightness of 255, very close to 1.
    const float K = 255.0f * 0.003921569f;
    struct FCase
    {
        const char* Name;
        uint8_t Kind;
        FVector Point;
        float Factor; // of the record colour; -1: the whole colour with alpha
    };
    const FCase Cases[] = {
        {"point half way", LK_Point, {50, 0, 0}, 0.5f},
        {"dynamic point past the radius", LK_DynamicPoint, {120, 0, 0}, 0.0f},
        {"spot on its axis", LK_Spot, {50, 0, 0}, 0.5f},
        {"spot behind", LK_Spot, {-50, 0, 0}, 0.0f},
        {"directional", LK_Directional, {9999, 0, 0}, -1.0f},
        {"hemisphere in front", LK_Hemisphere, {50, 0, 0}, 0.5f},
        {"hemisphere behind", LK_Hemisphere, {-50, 0, 0}, 0.0f},
        {"unknown kind", 7, {50, 0, 0}, 0.0f},
    };
    for (const FCase& Case : Cases)
    {
        AActor* Light = MakeLight(Case.Kind);
        const FPlane Colour = GetActorLightRecord(Light).ColourAt(Case.Point);
        // The directional light returns the record's colour whole, alpha included. The other kinds
        // return a scaled colour with W at 0, so this case needs its own checks and skips the ones
        // below.
        if (Case.Factor < 0.0f)
        {
            EXPECT_NEAR(Colour.X, 255.0f * K, 1e-3f) << Case.Name;
            EXPECT_NEAR(Colour.W, 0.5f * K, 1e-5f) << Case.Name;
            continue;
        }
        EXPECT_NEAR(Colour.X, 255.0f * K * Case.Factor, 1e-3f) << Case.Name;
        EXPECT_NEAR(Colour.Y, 128.0f * K * Case.Factor, 1e-3f) << Case.Name;
        // Exactly zero because MakeLight's colour has no blue.
        EXPECT_EQ(Colour.Z, 0.0f) << Case.Name;
        EXPECT_EQ(Colour.W, 0.0f) << Case.Name;
    }
}

TEST_F(LightInfoTest, ImportanceForABoundingSphere)
{
    struct FCase
    {
        const char* Name;
        uint8_t Kind;
        FVector Point;
        float SphereRadius;
        int32_t Expected;
    };
    // Brightness 2 (raw), radius 100: (1 - d² / (100 + r)²) × 2 × 1024.
    const FCase Cases[] = {
        {"half way", LK_Point, {50, 0, 0}, 0.0f, 1536},
        {"the sphere's radius widens the reach", LK_Point, {100, 0, 0}, 100.0f, 1536},
        {"out of reach is negative", LK_Point, {300, 0, 0}, 0.0f, -16384},
        {"directional always first", LK_Directional, {1e6f, 0, 0}, 0.0f, 2147483646},
        {"spot inside its cone", LK_Spot, {50, 0, 0}, 0.0f, 1536},
        {"spot outside its cone", LK_Spot, {0, 50, 0}, 0.0f, 0},
        {"hemisphere behind", LK_Hemisphere, {-50, 0, 0}, 0.0f, 0},
        {"dynamic hemisphere behind still counts", LK_DynamicHemisphere, {-50, 0, 0}, 0.0f, 1536},
    };
    for (const FCase& Case : Cases)
    {
        AActor* Light = MakeLight(Case.Kind);
        // Replaces the 255 from MakeLight before the first request, so the record is filled with
        // this brightness.
        Light->msLight.LightMultiplier = 2.0f;
        FLightInfo& Info = GetActorLightRecord(Light);
        // The result is stored in the record, so it holds for the last sphere asked about only.
        Info.UpdateImportance(Case.Point, Case.SphereRadius);
        EXPECT_EQ(Info.Importance, Case.Expected) << Case.Name;
    }
}

// A point at the light's position and a spot with equal cones (an infinite
// cone range) or equal radii (an infinite fall-off scale) must not raise an
// invalid operation or a division by zero, and nothing comes out NaN.
TEST_F(LightInfoTest, DegenerateLightsEvaluateWithoutNaNUnderFloatTraps)
{
    std::vector<AActor*> Lights;
    // These seven lights take indices 0 to 6. The check at the end picks the equal-cone spot by
    // index 7, so anything new must be added after it.
    for (uint8_t Kind = 0; Kind <= 6; ++Kind)
        Lights.push_back(MakeLight(Kind));
    Lights.push_back(MakeLight(LK_Spot, 0.0f, 0.0f, 85.0f, 85.0f)); // equal cones
    // Field 3 gives a start of 100 units, the same as the radius, so the fall-off has no length
    // and its inverse is infinite.
    Lights.push_back(MakeLight(LK_Point, 0.0f, 3.0f));              // falloff start = radius
    Lights.push_back(MakeLight(LK_Spot, 0.0f, 3.0f, 40.0f, 40.0f));

    // Flags left by earlier arithmetic are cleared first, so that a stale one cannot set off a
    // trap.
    feclearexcept(FE_ALL_EXCEPT);
    // From here an invalid operation or a division by zero raises a signal that ends the whole
    // test program, where a failed check would only be reported.
    feenableexcept(FE_INVALID | FE_DIVBYZERO);
    std::vector<float> Values;
    for (AActor* Light : Lights)
    {
        // The records are requested here for the first time, so filling them, infinite inverses
        // included, also runs under the traps.
        FLightInfo& Info = GetActorLightRecord(Light);
        for (const FVector& Point : {FVector(0, 0, 0), FVector(50, 0, 0), FVector(100, 0, 0), FVector(50, 1e-3f, 0)})
        {
            Values.push_back(Info.AttenuationAt(Point, FVector(-1, 0, 0)));
            const FPlane Colour = Info.ColourAt(Point);
            Values.insert(Values.end(), {Colour.X, Colour.Y, Colour.Z, Colour.W});
            Info.UpdateImportance(Point, 0.0f);
            Values.push_back(float(Info.Importance));
        }
    }
    // The values were only collected so far; the checks run after the traps are off, so nothing in
    // the test framework can trip them.
    fedisableexcept(FE_INVALID | FE_DIVBYZERO);
    for (float Value : Values)
        EXPECT_FALSE(std::isnan(Value));

    // Inside equal cones the spot factor is 1; at the light itself, nothing.
    FLightInfo& Equal = GetActorLightRecord(Lights[7]);
    // An infinite factor times a zero difference would be NaN, so the spot has to treat equal
    // cones separately. The 0.5 below is the distance fall-off at 50 of 100 units times a cone
    // factor of 1.
    EXPECT_TRUE(std::isinf(Equal.InvConeRange));
    EXPECT_NEAR(Equal.AttenuationAt(FVector(50, 0, 0), FVector(-1, 0, 0)), 0.5f, 1e-5f);
    EXPECT_EQ(Equal.AttenuationAt(FVector(0, 0, 0), FVector(-1, 0, 0)), 0.0f);
}
} // namespace
