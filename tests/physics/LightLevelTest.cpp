// The light level at a point: attenuation of every light shape, luminance,
// the light volumes, gathering by sphere and zone, and the sum's floor.

#include "physics/light/LightLevel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A white light of brightness 1 at the origin facing +X.
FLightSource WhiteLight(uint8_t Shape)
{
    // Tests start from this light and change only what they examine, so a different value here
    // shifts many expected numbers.
    FLightSource Light;
    Light.LightType = 1;
    Light.LightShape = Shape;
    Light.Brightness = 1.0f;
    Light.LightColor = FColor(255, 255, 255);
    // The reach is 25 * (radius + 1), so 25 * 4 = 100. The inner radius of 10 in the table follows
    // the same rule: 25 * 11 = 275.
    Light.LightRadius = 3.0f; // reach 100
    Light.LightRange = 100.0f;
    // Width and height bound the frustum shapes only. The box shapes reach LightRange to each
    // side.
    Light.LightWidth = 50.0f;
    Light.LightHeight = 50.0f;
    return Light;
}

// Inner and Outer are radius settings, not distances: an outer radius of 1 keeps the light full up
// to 25 * 2 = 50, which covers the point at 40. A radius of 0 means distance 0 and not 25, so the
// fall then starts at the light itself.
struct FAttenuationCase
{
    const char* Name;
    uint8_t Shape;
    float Inner, Outer, Cone, InnerCone, Focus, Falloff;
    FVector Point;
    float Expected;
};

TEST(LightLevel, AttenuationOfEveryShape)
{
    // Without radii the light falls in a straight line over its reach: at 25 of 100 it is 0.75.
    // The front box also uses the true distance and not the depth alone, so (50, 10, 0) is 50.99
    // away and gives 0.49.
    const FAttenuationCase Cases[] = {
        // Inner distance 275 > 0: nothing at the light itself.
        {"omni at the light with an inner radius", LS_Omni, 10.0f, 0.0f, 0, 0, 1, 0, FVector(0, 0, 0), 0.0f},
        {"omni, radii 0, full only at the light", LS_Omni, 0, 0, 0, 0, 1, 0, FVector(0, 0, 0), 1.0f},
        {"omni, radii 0, linear fall", LS_Omni, 0, 0, 0, 0, 1, 0, FVector(25, 0, 0), 0.75f},
        {"omni beyond its reach", LS_Omni, 0, 0, 0, 0, 1, 0, FVector(0, 101, 0), 0.0f},
        {"omni inside its outer distance", LS_Omni, 0, 1.0f, 0, 0, 1, 0, FVector(0, 0, 40), 1.0f},
        {"everywhere", LS_Everywhere, 0, 0, 0, 0, 1, 0, FVector(5000, 0, 0), 1.0f},
        {"spot on its axis", LS_Spot, 0, 0, 85, 0, 1, 0, FVector(50, 0, 0), 0.5f},
        {"spot behind it", LS_Spot, 0, 0, 255, 0, 1, 0, FVector(-50, 0, 0), 0.0f},
        {"spot outside its cone", LS_Spot, 0, 0, 50, 0, 1, 0, FVector(10, 50, 0), 0.0f},
        {"half-space in front", LS_HalfSpace, 0, 0, 0, 0, 1, 0, FVector(50, 0, 0), 0.5f},
        {"half-space behind", LS_HalfSpace, 0, 0, 0, 0, 1, 0, FVector(-50, 0, 0), 0.0f},
        {"box uses the range", LS_Box, 0, 0, 0, 0, 1, 0, FVector(-50, 0, 0), 0.5f},
        {"front box behind", LS_FrontBox, 0, 0, 0, 0, 1, 0, FVector(-50, 0, 0), 0.0f},
        {"front box in front", LS_FrontBox, 0, 0, 0, 0, 1, 0, FVector(50, 10, 0), 0.49f},
        // Parallel frustum, falloff 0: H = 100, k = (100 - G) / 100.
        {"parallel frustum", LS_Frustum, 0, 0, 0, 0, 1, 0, FVector(25, 0, 0), 0.75f},
        {"parallel frustum outside", LS_Frustum, 0, 0, 0, 0, 1, 0, FVector(25, 60, 0), 0.0f},
        // Falloff 1 behaves as 0.99: H = 100 / 0.01 = 10000.
        {"frustum falloff 1", LS_Frustum, 0, 0, 0, 0, 1, 1.0f, FVector(50, 0, 0), 1.0f},
        // Focus 0.5: apex 100 behind, so G = 150 of E = 200 past b' = 100.
        {"perspective frustum", LS_Frustum, 0, 0, 0, 0, 0.5f, 0, FVector(50, 0, 0), 0.5f},
        {"perspective frustum near its apex edge", LS_Frustum, 0, 0, 0, 0, 0.5f, 0, FVector(10, 30, 0), 0.0f},
    };
    for (const FAttenuationCase& Case : Cases)
    {
        FLightSource Light = WhiteLight(Case.Shape);
        Light.InnerRadius = Case.Inner;
        Light.OuterRadius = Case.Outer;
        Light.LightCone = Case.Cone;
        Light.LightInnerCone = Case.InnerCone;
        Light.LightFocus = Case.Focus;
        Light.LightFalloff = Case.Falloff;
        const float K = LightAttenuationAt(Light, Case.Point);
        // The tolerance has to cover the frustum with falloff 1, whose exact value is (10000 - 50)
        // / 10000 = 0.995 against the 1.0 in the table.
        EXPECT_NEAR(K, Case.Expected, 0.011f) << Case.Name;
        // Checked apart from the expected value, since the tolerance alone would let -0.01 or 1.01
        // pass.
        EXPECT_GE(K, 0.0f) << Case.Name;
        EXPECT_LE(K, 1.0f) << Case.Name;
    }
}

TEST(LightLevel, LuminanceWeighsTheColourAndBrightness)
{
    FLightSource Light = WhiteLight(LS_Omni);
    EXPECT_NEAR(LightLuminance(Light), 1.0f, 1e-4f);
    Light.LightColor = FColor(255, 0, 0);
    EXPECT_NEAR(LightLuminance(Light), 0.299f, 1e-4f);
    Light.LightColor = FColor(0, 0, 255);
    Light.Brightness = 2.0f;
    // Blue weighs 0.114, and brightness 2 doubles it to 0.228.
    EXPECT_NEAR(LightLuminance(Light), 0.228f, 1e-4f);
    Light.Brightness = -1.0f;
    // Negative brightness is carried through and not clamped, so such a light has negative
    // luminance.
    EXPECT_LT(LightLuminance(Light), 0.0f);
}

TEST(LightLevel, VolumesFaceInwardAndHoldTheirPoints)
{
    FConvexVolume Volume;
    // An omni light has no volume of planes, so the builder reports false and Volume must not be
    // used until a later call succeeds.
    EXPECT_FALSE(BuildLightVolume(WhiteLight(LS_Omni), Volume));

    ASSERT_TRUE(BuildLightVolume(WhiteLight(LS_Box), Volume));
    // This corner point is about 156 from the light, past the radius reach of 100 but within 100
    // on each axis, so the volume is truly a box.
    EXPECT_TRUE(IsPointInsideFrustum(Volume, FVector(-90, 90, -90)));
    EXPECT_FALSE(IsPointInsideFrustum(Volume, FVector(0, 0, 110)));

    ASSERT_TRUE(BuildLightVolume(WhiteLight(LS_FrontBox), Volume));
    EXPECT_TRUE(IsPointInsideFrustum(Volume, FVector(50, 90, 0)));
    EXPECT_FALSE(IsPointInsideFrustum(Volume, FVector(-10, 0, 0)));

    // A light turned a quarter to +Y puts its volume there.
    FLightSource Turned = WhiteLight(LS_FrontBox);
    // A quarter turn, 16384 of 65536 units, takes +X to +Y. The point (50, -10, 0) was inside
    // before the turn and now lies behind the light.
    Turned.Rotation = FRotator(0, 16384, 0);
    ASSERT_TRUE(BuildLightVolume(Turned, Volume));
    EXPECT_TRUE(IsPointInsideFrustum(Volume, FVector(0, 50, 0)));
    EXPECT_FALSE(IsPointInsideFrustum(Volume, FVector(50, -10, 0)));
    // The bounding sphere has to hold every corner. The small slack is for rounding.
    for (const FVector& Corner : Volume.Corners)
        EXPECT_LE(std::sqrt((Corner - Volume.Bounds).SizeSquared()), Volume.Bounds.W + 1e-3f);
}

TEST(LightLevel, ReachingASphereFollowsShapeBrightnessAndZone)
{
    FPointRegion Zone;
    Zone.ZoneNumber = 2;
    FLightSource Omni = WhiteLight(LS_Omni);
    // Touching is enough: a reach of 100 plus a sphere of 50 makes 150, so a centre at 140 is
    // reached and one at 160 is not.
    EXPECT_TRUE(LightReachesSphere(Omni, FVector(140, 0, 0), 50.0f, Zone));
    EXPECT_FALSE(LightReachesSphere(Omni, FVector(160, 0, 0), 50.0f, Zone));
    EXPECT_TRUE(LightReachesSphere(WhiteLight(LS_Everywhere), FVector(1e6f, 0, 0), 1.0f, Zone));

    FLightSource Box = WhiteLight(LS_FrontBox);
    // The box begins at x = 0. A sphere of 30 centred at -20 extends to x = 10 and enters it,
    // while one centred at -40 stops at -10.
    EXPECT_TRUE(LightReachesSphere(Box, FVector(-20, 0, 0), 30.0f, Zone));
    EXPECT_FALSE(LightReachesSphere(Box, FVector(-40, 0, 0), 30.0f, Zone));

    FLightSource Dark = Omni;
    Dark.Brightness = 0.0f;
    // The sphere sits right on the light, so only the zero brightness can rule it out. The zero
    // LightType below is tested the same way.
    EXPECT_FALSE(LightReachesSphere(Dark, FVector(), 1.0f, Zone));
    Dark = Omni;
    Dark.LightType = 0;
    EXPECT_FALSE(LightReachesSphere(Dark, FVector(), 1.0f, Zone));

    FLightSource OwnZone = Omni;
    OwnZone.bZoneOnly = true;
    // The light's zone number, 3, differs from the point's 2, which is enough to exclude it
    // although it is in reach.
    OwnZone.ZoneNumber = 3;
    EXPECT_FALSE(LightReachesSphere(OwnZone, FVector(), 1.0f, Zone));
    OwnZone.ZoneNumber = 2;
    EXPECT_TRUE(LightReachesSphere(OwnZone, FVector(), 1.0f, Zone));

    TArray<AZoneInfo*> Listed;
    // A made-up address that serves only as an identity to compare. Following this pointer would
    // crash the test.
    Listed.AddItem(reinterpret_cast<AZoneInfo*>(0x1000));
    FLightSource ListedZone = Omni;
    ListedZone.ZoneList = &Listed;
    EXPECT_FALSE(LightReachesSphere(ListedZone, FVector(), 1.0f, Zone));
    // Zone lists match by zone pointer. The zone number stays 2 throughout, so this assignment
    // alone turns the answer to true.
    Zone.Zone = Listed[0];
    EXPECT_TRUE(LightReachesSphere(ListedZone, FVector(), 1.0f, Zone));
}

TEST(LightLevel, HoldingAPointUsesTheRadiusReachEvenForEverywhere)
{
    // A distance of exactly 100 still counts here, unlike the face of the box below, which does
    // not.
    EXPECT_TRUE(LightHoldsPoint(WhiteLight(LS_Everywhere), FVector(100, 0, 0)));
    EXPECT_FALSE(LightHoldsPoint(WhiteLight(LS_Everywhere), FVector(101, 0, 0)));
    EXPECT_FALSE(LightHoldsPoint(WhiteLight(LS_Box), FVector(100, 0, 0))); // on the face: not strictly inside
    EXPECT_TRUE(LightHoldsPoint(WhiteLight(LS_Box), FVector(99, 0, 0)));
}

TEST(LightLevel, NoViewerOrSkippedGatheringGivesNothing)
{
    EXPECT_EQ(ComputeLightLevelAtPoint(FVector(), false, nullptr, nullptr, true), 0.0f);
    TArray<AActor*> None;
    // A null actor adds no lights, so the sum below runs over an empty list and has to be exactly
    // 0.
    CollectLightsAroundActor(nullptr, None);
    EXPECT_EQ(None.Num(), 0);
    EXPECT_EQ(SumLightAtPoint(FVector(), None, nullptr, false), 0.0f);
}
} // namespace
