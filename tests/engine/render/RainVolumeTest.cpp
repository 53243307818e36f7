// Rain volumes: the sheet walk around the camera, the lazily computed box,
// the spacing default, the point test, the stored primitive and a hostile
// vertex count, and the level collecting its volumes after load.

#include "../LevelTestSupport.h"
#include "../TableStreamSupport.h"

#include "core/EngineError.h"
#include "core/SerializeTypes.h"
#include "engine/level/Level.h"
#include "engine/render/RainVolume.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

float Table[16];

void FillTable()
{
    for (int32_t I = 0; I < 16; ++I)
        Table[I] = float(I) / 16.0f;
}

FRainSheetInput Sample()
{
    FRainSheetInput In;
    In.Box = FBox(FVector(-400, -200, 0), FVector(400, 200, 300));
    In.Camera = FVector(0, 0, 100);
    In.ViewDir = FVector(1, 0, 0);
    In.SheetWidth = 20;
    In.SheetSpacing = 100;
    In.FadeDistance = 1000;
    In.RainOpacity = 1;
    In.RainViewRange = 10000;
    In.TextureScale = 100;
    return In;
}

// The x of each first-family sheet (its top edge; no tilt with a level view).
std::vector<float> FirstFamilyX(const TArray<FRainVertex>& Out, float SpanMinY)
{
    std::vector<float> Xs;
    for (int32_t I = 0; I + 5 < Out.Num(); I += 6)
        if (Out[I].Position.Y == SpanMinY && Out[I + 1].Position.X == Out[I].Position.X)
            Xs.push_back(Out[I].Position.X);
    return Xs;
}

TEST(RainSheetTest, SheetsWalkOutFromTheCameraAndFade)
{
    FillTable();
    TArray<FRainVertex> Out;
    BuildRainSheets(Sample(), Table, Out);
    ASSERT_GT(Out.Num(), 0);
    ASSERT_EQ(Out.Num() % 6, 0);
    // The first step: front at +10, back at -10, both full (a = 0.99).
    EXPECT_FLOAT_EQ(Out[0].Position.X, 10.0f);
    EXPECT_FLOAT_EQ(Out[6].Position.X, -10.0f);
    EXPECT_EQ(Out[0].Color.R, uint8_t((1000.0f - 10.0f) / 1000.0f * 255.0f));
    EXPECT_EQ(Out[0].Color.A, 255);
    // Two triangles (V0, V1, V2) and (V3, V2, V1) spanning the box in y.
    EXPECT_FLOAT_EQ(Out[0].Position.Y, -200.0f);
    EXPECT_FLOAT_EQ(Out[1].Position.Y, 200.0f);
    EXPECT_FLOAT_EQ(Out[0].Position.Z, 300.0f);
    EXPECT_FLOAT_EQ(Out[2].Position.Z, 0.0f);
    EXPECT_FLOAT_EQ(Out[4].Position.Z, Out[2].Position.Z);
    EXPECT_FLOAT_EQ(Out[5].Position.Y, Out[1].Position.Y);
    // U spans the box's y over the texture scale; the random pair of step 0.
    EXPECT_FLOAT_EQ(Out[0].U, Table[0]);
    EXPECT_FLOAT_EQ(Out[0].V, Table[1]);
    EXPECT_FLOAT_EQ(Out[1].U, Table[0] + 4.0f);
    EXPECT_FLOAT_EQ(Out[2].V, Table[1] + 3.0f);
    // Sheets inside the box only: x = ±10, ±110, ±210, ±310 (±410 is out).
    const std::vector<float> Xs = FirstFamilyX(Out, -200.0f);
    EXPECT_EQ(Xs.size(), 8u);
    for (float X : Xs)
        EXPECT_LE(std::fabs(X), 400.0f);
}

TEST(RainSheetTest, LimitsAndMendedInputs)
{
    FillTable();
    struct FCase
    {
        const char* Name;
        void (*Change)(FRainSheetInput&);
        bool Draws;
    };
    const FCase Cases[] = {
        {"no texture scale", [](FRainSheetInput& In) { In.TextureScale = 0; }, false},
        {"fade distance 0", [](FRainSheetInput& In) { In.FadeDistance = 0; }, false},
        {"fade distance below 0", [](FRainSheetInput& In) { In.FadeDistance = -5; }, false},
        {"no opacity", [](FRainSheetInput& In) { In.RainOpacity = 0; }, false},
        {"spacing 0 draws with 80", [](FRainSheetInput& In) { In.SheetSpacing = 0; }, true},
        {"negative spacing draws with 80", [](FRainSheetInput& In) { In.SheetSpacing = -3; }, true},
    };
    for (const FCase& Case : Cases)
    {
        FRainSheetInput In = Sample();
        Case.Change(In);
        TArray<FRainVertex> Out;
        BuildRainSheets(In, Table, Out);
        EXPECT_EQ(Out.Num() > 0, Case.Draws) << Case.Name;
        if (Case.Draws)
        {
            ASSERT_GE(Out.Num(), 18) << Case.Name;
            // The second step of the first family lies 80 beyond the first.
            EXPECT_FLOAT_EQ(Out[12].Position.X, 90.0f) << Case.Name;
        }
    }
}

TEST(RainSheetTest, ACameraOutsideStartsAtTheBoxEdge)
{
    FillTable();
    FRainSheetInput In = Sample();
    In.Camera = FVector(410, 0, 100);
    TArray<FRainVertex> Out;
    BuildRainSheets(In, Table, Out);
    ASSERT_GT(Out.Num(), 0);
    // Start 400 + 10; the front sheet (420) is out, the back one lies on the edge.
    EXPECT_FLOAT_EQ(Out[0].Position.X, 400.0f);
    // Out of the view range: nothing of the first family.
    In.RainViewRange = 5;
    TArray<FRainVertex> Far;
    BuildRainSheets(In, Table, Far);
    for (int32_t I = 0; I < Far.Num(); I += 6)
        EXPECT_FALSE(Far[I].Position.Y == -200.0f && Far[I + 1].Position.Y == 200.0f);
}

TEST(RainSheetTest, TheSecondFamilyTakesTheTableFromItsEnd)
{
    FillTable();
    TArray<FRainVertex> Out;
    BuildRainSheets(Sample(), Table, Out);
    // The first sheet spanning the box in x.
    for (int32_t I = 0; I < Out.Num(); I += 6)
        if (Out[I].Position.X == -400.0f && Out[I + 1].Position.X == 400.0f)
        {
            EXPECT_FLOAT_EQ(Out[I].Position.Y, 10.0f);
            EXPECT_FLOAT_EQ(Out[I].U, Table[15]);
            EXPECT_FLOAT_EQ(Out[I].V, Table[0]);
            EXPECT_FLOAT_EQ(Out[I + 1].U, Table[15] + 8.0f);
            return;
        }
    ADD_FAILURE() << "no sheet of the second family";
}

TEST(RainSheetTest, AViewLookingUpTiltsTheTopEdgeTowardTheCamera)
{
    FillTable();
    FRainSheetInput In = Sample();
    In.ViewDir = FVector(0, 0, 1);
    TArray<FRainVertex> Out;
    BuildRainSheets(In, Table, Out);
    ASSERT_GT(Out.Num(), 0);
    // Front sheet at x = 10: top at 10 - 0.5 * 20, bottom at 10.
    EXPECT_FLOAT_EQ(Out[0].Position.X, 0.0f);
    EXPECT_FLOAT_EQ(Out[2].Position.X, 10.0f);
}

class RainVolumeTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterNativeClass<UERainPrimitive>(FName(u"LevelTests"), 0x40, UObject::StaticClass());
        RegisterNativeClass<AERainVolume>(FName(u"LevelTests"), 0, UObject::StaticClass(),
                                          &AERainVolume::StaticConstructor);
        ProcessPendingRegistrations();
        MakeLevel();
    }

    AERainVolume* MakeVolume()
    {
        auto* Rain = Cast<AERainVolume>(Spawn(AERainVolume::StaticClass(), nullptr, FVector(100, 0, 0)));
        if (Rain)
            Rain->RainExtent = FVector(50, 30, 200);
        return Rain;
    }
};

TEST_F(RainVolumeTest, TheBoxIsComputedWhenFirstAskedAndTheSpacingDefaults)
{
    AERainVolume* Rain = MakeVolume();
    ASSERT_NE(Rain, nullptr);
    EXPECT_FALSE(Rain->HasValidBox());
    EXPECT_EQ(Rain->GetPrimitive(), nullptr);
    EXPECT_EQ(Rain->msVisual.DrawType, RainVolumeDrawType);
    Rain->NotifyPropertyChanged(0, nullptr, 0, 0);
    ASSERT_NE(Rain->GetPrimitive(), nullptr);
    EXPECT_EQ(Rain->SheetSpacing, DefaultRainSheetSpacing);
    const FBox Box = Rain->GetPrimitive()->GetRenderBoundingBox(Rain);
    EXPECT_EQ(Box, FBox(FVector(-50, -30, 0), FVector(50, 30, 200)));
    EXPECT_TRUE(Rain->ContainsPointInLocalBox(FVector(150, 30, 200)));
    EXPECT_TRUE(Rain->ContainsPointInLocalBox(FVector(60, -10, 0)));
    EXPECT_FALSE(Rain->ContainsPointInLocalBox(FVector(151, 0, 10)));
    EXPECT_FALSE(Rain->ContainsPointInLocalBox(FVector(100, 0, -1)));
    // Without a texture nothing is built.
    EXPECT_FALSE(Rain->BuildSheets(FVector(100, 0, 50), FVector(1, 0, 0)));
}

TEST_F(RainVolumeTest, ThePrimitiveRoundTripsAndRefusesAHostileCount)
{
    AERainVolume* Rain = MakeVolume();
    ASSERT_NE(Rain, nullptr);
    Rain->EnsurePrimitive();
    UERainPrimitive* Primitive = Rain->RainPrimitive;
    ASSERT_NE(Primitive, nullptr);
    Primitive->RainVertices.AddItem(FRainVertex{FVector(1, 2, 3), FColor(10, 20, 30, 40), 0.5f, 0.25f});
    Primitive->RainIndices.AddItem(7);
    Primitive->StoredValueA = 5;
    Primitive->StoredValueB = 6;
    FObjectTable Objects;
    TArray<uint8_t> Bytes;
    {
        FTableWriter Writer(Bytes, Objects, 0);
        Primitive->SerializeContents(Writer);
    }
    auto* Copy = Cast<UERainPrimitive>(UObject::MakeObject(UERainPrimitive::StaticClass(), Rain, FName(), 0));
    ASSERT_NE(Copy, nullptr);
    {
        FTableReader Reader(Bytes, Objects, 0);
        Copy->SerializeContents(Reader);
        EXPECT_EQ(Reader.Error, 0);
        EXPECT_EQ(Reader.GetPosition(), Bytes.Num());
    }
    EXPECT_EQ(Copy->RainVolume, Rain);
    ASSERT_EQ(Copy->RainVertices.Num(), 1);
    EXPECT_EQ(Copy->RainVertices[0].Position, FVector(1, 2, 3));
    EXPECT_EQ(Copy->RainVertices[0].Color, FColor(10, 20, 30, 40));
    EXPECT_FLOAT_EQ(Copy->RainVertices[0].V, 0.25f);
    ASSERT_EQ(Copy->RainIndices.Num(), 1);
    EXPECT_EQ(Copy->RainIndices[0], 7);
    EXPECT_EQ(Copy->StoredValueA, 5);
    EXPECT_EQ(Copy->StoredValueB, 6);
    // The colour bytes are stored red, green, blue, alpha.
    const int32_t ColourAt = Bytes.Num() - 4 - 8 - 4;
    EXPECT_EQ(Bytes[ColourAt], 10);
    EXPECT_EQ(Bytes[ColourAt + 3], 40);

    // A vertex count no stream of this size can hold is the loader's error.
    const int32_t CountAt = Bytes.Num() - 4 - 24 - 4;
    Bytes[CountAt] = 0xF0;
    Bytes[CountAt + 1] = 0xFF;
    Bytes[CountAt + 2] = 0xFF;
    Bytes[CountAt + 3] = 0x0F;
    FTableReader Hostile(Bytes, Objects, 0);
    EXPECT_THROW(Copy->SerializeContents(Hostile), FEngineError);
    EXPECT_EQ(Copy->RainVertices.Num(), 1);
}

TEST_F(RainVolumeTest, TheLevelCollectsItsRainVolumesAfterLoad)
{
    AERainVolume* Rain = MakeVolume();
    ASSERT_NE(Rain, nullptr);
    Rain->EnsurePrimitive();
    Level->AfterLoad();
    ASSERT_EQ(Level->RainVolumes.Num(), 1);
    EXPECT_EQ(Level->RainVolumes[0], Rain);
}

} // namespace
