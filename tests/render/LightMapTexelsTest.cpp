// Light-map texels: the look-up tables, the filtered shadow bits, checked
// bitmap rectangles, and the texels of an 8 × 8 map lit by point, spot and
// directional lights (ambient only for the dynamic kinds, recomputed on
// every request; nothing past the radius; saturation).

#include "RenderTestSupport.h"

#include "core/MemoryCache.h"
#include "core/math/Color.h"
#include "engine/actor/InfoActors.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderData.h"
#include "render/actors/ActorRecords.h"
#include "render/scene/LightInfo.h"
#include "render/scene/LightMapTexels.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Checks how the texels of a light map are computed, from the look-up tables and the filtering of
// the shadow bits up to whole maps. The fixture builds a model with one surface in the plane z = 0
// and one 8 × 8 map whose texels are one unit wide. AddLight places a light together with its
// shadow bitmap in that map, and Texels asks for the finished colours. Results can be cached, so
// the memory cache is set up before a test and closed after it, and the global light scale is
// fixed in between.
class LightMapTexelsTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        SavedScale = GRenderLightScale;
        GRenderLightScale = 1.0f;
        // The cache must be ready before the first request for texels; TearDown closes it again.
        GMemoryCache.Setup(nullptr, 1 << 20, 256);
        Model = Make<UModel>();
        Model->Surfaces.Add();
        Model->Surfaces[0].Plane = FPlane(0, 0, 1, 0);
        FModelLightMap& Map = Model->LightMaps[Model->LightMaps.Add()];
        Map.SizeX = 8;
        Map.SizeY = 8;
        Map.MapOrigin = FVector(0, 0, 0);
        Map.MapAxisX = FVector(1, 0, 0);
        Map.MapAxisY = FVector(0, 1, 0);
    }
    void TearDown() override
    {
        GMemoryCache.Exit();
        GRenderLightScale = SavedScale;
        RenderTest::TearDown();
    }
    FModelLightMap& Map() { return Model->LightMaps[0]; }
    // A white light of colour scale 1, with a fully lit 8 × 8 bitmap.
    AActor* AddLight(uint8_t Kind, const FVector& Location, float RadiusField = 0.0f)
    {
        AActor* Light = MakeActor(Location);
        Light->msLight.LightType = 1;
        Light->msLight.LightRadius = RadiusField; // 25 × (1 + field) units
        Light->msLight.LightMultiplier = 1.0f;
        Light->msLight.LightColor = FColor(255, 255, 255);
        Light->LightShape.LightKind = Kind;
        // A reference into an array that can grow, so it is used only until the next bitmap is
        // added.
        FModelLightBitmap& Bitmap = Map().Bitmaps[Map().Bitmaps.Add()];
        Bitmap.LightActor = Light;
        for (int32_t I = 0; I < 8; ++I)
            Bitmap.Bits.AddItem(0xFF);
        Bitmap.BitmapValues[0] = 0;
        Bitmap.BitmapValues[1] = 0;
        // The last column and row are inclusive: 0 to 7 covers all eight texels.
        Bitmap.BitmapValues[2] = 7;
        Bitmap.BitmapValues[3] = 7;
        // Bytes per row: eight texels at one bit each fit in one byte, which matches the eight
        // bytes added above.
        Bitmap.BitmapExtra = 1;
        return Light;
    }
    std::vector<FColor> Texels()
    {
        std::vector<FColor> Out(64);
        // The last argument is the length of a row in bytes, eight texels of four bytes each.
        EXPECT_TRUE(GetLightMapTextureData(*Model, 0, Out.data(), 8 * 4));
        return Out;
    }
    float SavedScale = 1.0f;
    UModel* Model = nullptr;
};

TEST_F(LightMapTexelsTest, TablesMatchTheirFormulas)
{
    const FLightMapTables& T = GetLightMapTables();
    for (int32_t J : {0, 1, 1000, 4095})
    {
        // The table is indexed by the squared distance, so a look-up needs no square root. The + 1
        // keeps A above zero at entry 0, where the formula divides by it; at entry 4095 A is 1 and
        // the formula ends at 2 - 3 + 1 = 0.
        const double A = std::sqrt((J + 1) / 4096.0);
        EXPECT_NEAR(T.Falloff[J], (2 * A * A * A - 3 * A * A + 1) / A, 1e-4) << J;
    }
    EXPECT_NEAR(T.Falloff[4095], 0.0f, 1e-6f);
    for (float X : {1e-6f, 0.25f, 1.0f, 3.0f, 1000.0f, 1e9f})
    {
        // Multiplying by the exact counterpart makes the tolerance a relative one, so the same
        // 1e-3 suits inputs from 1e-6 to 1e9.
        EXPECT_NEAR(TableInvSqrt(X) * std::sqrt(X), 1.0f, 1e-3f) << X;
        EXPECT_NEAR(TableInverse(X) * X, 1.0f, 1e-3f) << X;
    }
    // Inputs without a usable result give 0, so no NaN or infinity gets into the texels.
    for (float X : {-4.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    {
        EXPECT_EQ(TableInvSqrt(X), 0.0f);
        EXPECT_EQ(TableInverse(X), 0.0f);
    }
}

TEST_F(LightMapTexelsTest, ShadowBitsAreFilteredWithRepeatedEdges)
{
    FModelLightBitmap Bitmap;
    // Both corners are inclusive, so this is 8 columns by 3 rows, the 24 bytes of Out.
    const FLightMapRect Rect{0, 0, 7, 2};
    std::vector<uint8_t> Out(24);
    // All set: 255 everywhere, borders included.
    for (int32_t I = 0; I < 3; ++I)
        Bitmap.Bits.AddItem(0xFF);
    ExpandShadowBits(&Bitmap, Rect, 1, Out.data());
    for (uint8_t V : Out)
        EXPECT_EQ(V, 255);
    // One bit in the middle row at x 3: centre 64, sides 40, corners 24.
    Bitmap.Bits[0] = 0;
    // Bit 3 stands for x 3: the lowest bit of a byte is its leftmost texel.
    Bitmap.Bits[1] = 0x08;
    Bitmap.Bits[2] = 0;
    ExpandShadowBits(&Bitmap, Rect, 1, Out.data());
    // The nine weights add up to 64 + 4 × 40 + 4 × 24 = 320, so fully set bits give 255. Integer
    // division rounds down: 51 in the centre, 31 at the sides and 19 at the corners.
    EXPECT_EQ(Out[8 + 3], 64 * 255 / 320);
    EXPECT_EQ(Out[8 + 2], 40 * 255 / 320);
    EXPECT_EQ(Out[0 + 3], 40 * 255 / 320);
    EXPECT_EQ(Out[0 + 4], 24 * 255 / 320);
    EXPECT_EQ(Out[8 + 6], 0);
    // Edge repeat: a bit at x 0 counts again left of the bitmap.
    Bitmap.Bits[1] = 0x01;
    ExpandShadowBits(&Bitmap, Rect, 1, Out.data());
    // The texel at x 0 counts its own bit with 64 and the repeated one to its left with 40, which
    // gives 104 × 255 / 320 = 82.
    EXPECT_EQ(Out[8 + 0], (64 + 40) * 255 / 320);
    // No bitmap, or one row: fully visible.
    ExpandShadowBits(nullptr, Rect, 1, Out.data());
    EXPECT_EQ(Out[5], 255);
}

TEST_F(LightMapTexelsTest, BadBitmapRectanglesAreRefused)
{
    struct FCase
    {
        const char* Name;
        int32_t Rect[4];
        int32_t BytesPerRow;
        int32_t Bytes;
        bool Good;
    };
    // Each refused case breaks one rule and keeps the others. The rectangle past the map, for
    // example, has the two bytes per row and the 16 bytes that nine columns by eight rows need, so
    // only its bounds can refuse it.
    const FCase Cases[] = {
        {"whole map", {0, 0, 7, 7}, 1, 8, true},
        {"past the map", {0, 0, 8, 7}, 2, 16, false},
        {"negative corner", {-1, 0, 3, 3}, 1, 8, false},
        {"inverted", {4, 0, 3, 3}, 1, 8, false},
        {"rows too short", {0, 0, 7, 7}, 0, 8, false},
        {"bytes missing", {0, 0, 7, 7}, 1, 7, false},
        {"one row needs no bytes", {0, 3, 7, 3}, 0, 0, true},
    };
    for (const FCase& Case : Cases)
    {
        FModelLightBitmap Bitmap;
        for (int32_t I = 0; I < 4; ++I)
            Bitmap.BitmapValues[I] = Case.Rect[I];
        Bitmap.BitmapExtra = Case.BytesPerRow;
        for (int32_t I = 0; I < Case.Bytes; ++I)
            Bitmap.Bits.AddItem(0xFF);
        FLightMapRect Rect;
        int32_t BytesPerRow = 0;
        EXPECT_EQ(GetLightBitmapRect(Map(), Bitmap, Rect, BytesPerRow), Case.Good) << Case.Name;
    }
}

TEST_F(LightMapTexelsTest, PointLightTexelsFollowTheFalloffTable)
{
    // Radius 100; 10 units above texel (4, 4)'s corner.
    AActor* Light = AddLight(LK_Point, FVector(4, 4, 10), 3.0f);
    const std::vector<FColor> Got = Texels();
    const FLightInfo& Info = GetActorLightRecord(Light);
    ASSERT_EQ(Info.Radius, 100.0f);
    // The light's height over its radius. The table's value contains 1 / A, with A the distance
    // over the radius, so multiplying by H gives height over distance, the cosine between the
    // surface normal and the direction to the light.
    const float H = 10.0f / 100.0f;
    for (int32_t Y = 0; Y < 8; ++Y)
        for (int32_t X = 0; X < 8; ++X)
        {
            const FVector W = FVector(X + 0.5f, Y + 0.5f, 0) - FVector(4, 4, 10);
            // For the texel at (4, 4) the centre is at 4.5, so the squared distance is 0.25 + 0.25
            // + 100 = 100.5 and the index is 41. The entry there, about 9.59, times 0.1 and 255
            // gives 245.
            const int32_t K = int32_t(std::floor(W.SizeSquared() / 10000.0f * 4093.0f + 0.5f));
            const int32_t Expected = int32_t(std::floor(255.0f * GetLightMapTables().Falloff[K] * H + 0.5f));
            EXPECT_NEAR(Got[size_t(Y * 8 + X)].R, Expected * Info.Color.X, 1.0f) << X << "," << Y;
            EXPECT_EQ(Got[size_t(Y * 8 + X)].A, 255);
        }
}

TEST_F(LightMapTexelsTest, NoLightBeyondTheRadiusAndColoursSaturate)
{
    AddLight(LK_Point, FVector(200, 0, 10), 0.0f); // radius 25, far away
    EXPECT_EQ(Texels()[0], FColor(0, 0, 0, 255)); // no colour (alpha marks the lit rectangle)
    // With this flag the surface is lit from either side, so the test does not depend on which way
    // the plane faces the directional lights.
    Model->Surfaces[0].SurfaceFlags |= SurfaceFlag_TwoSided; // either facing of the sun
    for (int32_t I = 0; I < 3; ++I)
    {
        AActor* Bright = AddLight(LK_Directional, FVector(0, 0, 0));
        Bright->msLight.LightMultiplier = 255.0f;
        Bright->msPosition.Rotation = FRotator(-16384, 0, 0); // pointing down
        // Brightness and rotation were changed after AddLight, so the stamp must change too for
        // the record to follow them.
        Bright->NoteChange();
    }
    // Three lights of full brightness add up to far more than a byte holds; each channel must stop
    // at 255 and not wrap around.
    for (const FColor& C : Texels())
        EXPECT_EQ(C, FColor(255, 255, 255, 255));
}

TEST_F(LightMapTexelsTest, DynamicLightsLeaveTheAmbientAndRecomputeEachRequest)
{
    AZoneInfo* Zone = Make<AZoneInfo>();
    // Hue, saturation and brightness in the colour's first three bytes.
    Zone->ZoneColor.B = 0;
    Zone->ZoneColor.G = 0;
    Zone->ZoneColor.R = 200;
    FModelZone Entry;
    Entry.ZoneActor = Zone;
    Model->Zones.AddItem(Entry);
    // Three dynamic lights close to the map with fully lit bitmaps: the texels must still show the
    // ambient once, neither the lights' own colour nor the ambient three times.
    for (uint8_t Kind : {LK_DynamicFrustum, LK_DynamicPoint, LK_DynamicHemisphere})
        AddLight(Kind, FVector(4, 4, 5), 3.0f);
    // Reads the zone anew at each call, so the second comparison follows the changed colour.
    const auto Ambient = [&]
    {
        const FLinearColor C = HSBToLinearColor(Zone->ZoneColor.B, Zone->ZoneColor.G, Zone->ZoneColor.R);
        return FColor::FromLinear(C.R * 0.5f, C.G * 0.5f, C.B * 0.5f, C.A * 0.5f);
    };
    // Texel 27 is x 3, y 3, almost under the lights, where any light of their own would show
    // clearly.
    EXPECT_EQ(Texels()[27], Ambient());
    Zone->ZoneColor.B = 60;
    Zone->ZoneColor.R = 90;
    EXPECT_EQ(Texels()[27], Ambient()); // not a stale cached copy
    // Guards the comparisons above: if the ambient came out as all zeros, they would also pass on
    // a map that nothing had written to.
    EXPECT_NE(Ambient(), FColor(0, 0, 0, 0));
}
} // namespace
