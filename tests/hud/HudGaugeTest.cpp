// The gauges, the animated icon and the 3D number: which ring sections
// show and how they turn and colour, the cursor's slide, the bar's stretch,
// the texture transform, the icon's skin slots and the number's digit cell.

#include "HudTestSupport.h"

#include "engine/LevelRecords.h"
#include "engine/TextureTransforms.h"
#include "hud/items/HudCircularGauge.h"
#include "hud/items/HudGauges.h"
#include "hud/items/HudIconNumber.h"
#include "hud/items/HudMath.h"
#include "hud/items/HudMeshActors.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "render_base/materials/ModernMaterial.h"

#include <vector>

namespace
{
// Builds gauge and icon elements on one shared mesh and checks the state of their actors and
// materials directly, without a whole HUD. A test fills in an element's fields first, because
// CreateVisual reads them when it spawns the actors into the level and gives them their first
// pose, colour and shown state. UpdateVisual then applies later field changes and puts the visible
// actors on the list it is handed. The mesh is made anew for every test, so changes to its
// materials do not carry over.
class HudGaugeTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        Mesh = MakeMesh();
    }
    // The gauge comes back without any actors, so a caller can still change its fields before
    // CreateVisual. The default axis turns sections by roll.
    UHudCircularGaugeElement* Ring(int32_t Sections, float Fraction, const FVector& Axis = FVector(1, 0, 0))
    {
        auto* Gauge = New<UHudCircularGaugeElement>();
        Gauge->Visual = Mesh;
        Gauge->SectionNumber = Sections;
        Gauge->Fraction = Fraction;
        Gauge->RotationAxis = Axis;
        return Gauge;
    }
    // Reads the actors' own hidden flags in section order. A missing section counts as not shown.
    static std::vector<bool> Shown(UHudCircularGaugeElement* Gauge)
    {
        std::vector<bool> Result;
        for (AActor* Section : Gauge->Sections)
            Result.push_back(Section && !Section->GetHidden());
        return Result;
    }
    UStaticMesh* Mesh = nullptr;
};

TEST_F(HudGaugeTest, TheRingShowsItsFirstSectionsByFraction)
{
    struct FCase
    {
        float Fraction;
        std::vector<bool> Shown;
    };
    const std::vector<FCase> Cases = {
        {0.5f, {true, true, false, false, false}}, // 2.5 truncates to 2
        {1.0f, {true, true, true, true, true}},
        {0.0f, {false, false, false, false, false}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Fraction);
        auto* Gauge = Ring(5, Case.Fraction);
        Gauge->CreateVisual(Level, IdentityMatrix);
        ASSERT_EQ(Gauge->GetPartCount(), 5);
        EXPECT_EQ(Shown(Gauge), Case.Shown);
        // The sections were already shown or hidden by CreateVisual. The update has to list only
        // the shown ones: 2, 5 and 0 actors for the three cases.
        TArray<AActor*> List;
        Gauge->UpdateVisual(Level, IdentityMatrix, List);
        int32_t Expected = 0;
        for (bool On : Case.Shown)
            Expected += On ? 1 : 0;
        EXPECT_EQ(List.Num(), Expected);
    }
}

TEST_F(HudGaugeTest, SectionsTurnOnTheAxesMarkedExactlyOne)
{
    struct FCase
    {
        FVector Axis;
        FRotator Second; // the turn of section 1 (section 0 is not turned)
    };
    // X turns by roll, Y by pitch and Z by yaw. A component of 0.5 gives no turn at all, not half
    // of one. The turn of 6553 units is about a tenth of a full turn of 65536, although the ring
    // has only two sections.
    const std::vector<FCase> Cases = {
        {FVector(1, 0, 0), FRotator(0, 0, 6553)},
        {FVector(0, 0, 0.5f), FRotator()},
        {FVector(1, 1, 1), FRotator(6553, 6553, 6553)},
        {FVector(0, 1, 0), FRotator(6553, 0, 0)},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Axis.Z);
        auto* Gauge = Ring(2, 1.0f, Case.Axis);
        Gauge->Offset = FVector(3, 0, 0);
        Gauge->CreateVisual(Level, IdentityMatrix);
        // Every section stands at twice the offset.
        EXPECT_TRUE(Near(LocationOf(Gauge->Sections[0]), FVector(6, 0, 0)));
        // Section 1 is turned but stands at the same point as section 0, so the turn must not
        // swing the offset round the ring's centre.
        EXPECT_TRUE(Near(LocationOf(Gauge->Sections[1]), FVector(6, 0, 0)));
        EXPECT_EQ(Gauge->Sections[0]->msPosition.Rotation, FRotator());
        const FRotator Got = Gauge->Sections[1]->msPosition.Rotation;
        // Rotation components are integers, so a difference of up to 2 units from rounding is
        // accepted.
        EXPECT_NEAR(Got.Pitch, Case.Second.Pitch, 2);
        EXPECT_NEAR(Got.Yaw, Case.Second.Yaw, 2);
        EXPECT_NEAR(Got.Roll, Case.Second.Roll, 2);
    }
}

TEST_F(HudGaugeTest, EachSectionTakesTheColourOneStepEarlier)
{
    auto* Gauge = Ring(4, 0.5f);
    // Four different alphas need four materials. On a shared material the section coloured last
    // would decide the colour of them all.
    Gauge->PrivateMaterials = 1;
    Gauge->AlphaCurve = MakeCurve({{0, 0}, {1, 200}});
    Gauge->CreateVisual(Level, IdentityMatrix);
    // One step is 1/4, so section 1 reads the curve at 0.5 - 0.25 and gets 200 * 0.25 = 50.
    // Section 3 would fall to -0.25 and is held at 0. Sections 2 and 3 are hidden at this fraction
    // but are coloured all the same.
    const uint8_t Expected[] = {100, 50, 0, 0}; // read at 0.5, 0.25, 0, 0
    for (int32_t I = 0; I < 4; ++I)
    {
        auto* Copy = Cast<UBasicModernMaterial>(GetSkinSafe(Gauge->Sections[I], 0));
        ASSERT_NE(Copy, nullptr);
        EXPECT_EQ(Copy->DiffuseColor, FColor(255, 255, 255, Expected[I])) << I;
    }
}

TEST_F(HudGaugeTest, ReleasingTheRingDestroysItsSections)
{
    auto* Gauge = Ring(3, 1.0f);
    Gauge->CreateVisual(Level, IdentityMatrix);
    // The pointers are copied because ReleaseVisual empties Sections, and the actors could not be
    // reached through the gauge afterwards.
    std::vector<AActor*> Sections(Gauge->Sections.begin(), Gauge->Sections.end());
    // Valid parts are 0 to 2. An index just outside either end gives null.
    EXPECT_EQ(Gauge->GetPartActor(3), nullptr);
    EXPECT_EQ(Gauge->GetPartActor(-1), nullptr);
    Gauge->ReleaseVisual();
    EXPECT_EQ(Gauge->GetPartCount(), 0);
    for (AActor* Section : Sections)
        EXPECT_TRUE(Section->IsBeingDeleted());
    // A rebuild makes one set again, not a second beside the first.
    Gauge->CreateVisual(Level, IdentityMatrix);
    EXPECT_EQ(Gauge->GetPartCount(), 3);
}

TEST_F(HudGaugeTest, AHiddenRingStaysWhereItWas)
{
    auto* Gauge = Ring(2, 1.0f);
    Gauge->CreateVisual(Level, IdentityMatrix);
    Gauge->Visible = 0;
    TArray<AActor*> List;
    // The matrix would lift the ring by 50. A gauge that is not visible ignores it, so its
    // sections keep the place CreateVisual gave them and go on no list.
    Gauge->UpdateVisual(Level, HudTranslationMatrix(FVector(0, 0, 50)), List);
    EXPECT_EQ(List.Num(), 0);
    EXPECT_TRUE(Near(LocationOf(Gauge->Sections[0]), FVector()));
}

TEST_F(HudGaugeTest, TheCursorSlidesBetweenItsPoints)
{
    auto* Cursor = New<UHudCursorGaugeElement>();
    Cursor->Visual = Mesh;
    Cursor->Fraction = 0.25f;
    Cursor->CreateVisual(Level, IdentityMatrix);
    // The default slide runs along Z from 0 to 50, so a quarter of it is 12.5. The actor stands at
    // twice the offset, at 25, as the ring's sections do.
    EXPECT_EQ(Cursor->Offset, FVector(0, 0, 12.5f));
    EXPECT_TRUE(Near(LocationOf(Cursor->Actor), FVector(0, 0, 25)));
    Cursor->Fraction = 1.0f;
    TArray<AActor*> List;
    Cursor->UpdateVisual(Level, IdentityMatrix, List);
    EXPECT_EQ(Cursor->Offset, FVector(0, 0, 50));
    EXPECT_EQ(List.Num(), 1);
}

TEST_F(HudGaugeTest, TheBarStretchesOnlyAxesMarkedExactlyOne)
{
    struct FCase
    {
        FVector Axis;
        FVector Scale;
    };
    // A marked axis takes the fraction alone: 0.5, not 0.5 * 2. The other axes take GlobalScale,
    // and so does one marked 0.5.
    const std::vector<FCase> Cases = {
        {FVector(0, 0, 1), FVector(2, 2, 0.5f)},
        {FVector(0, 0, 0.5f), FVector(2, 2, 2)},
        {FVector(1, 1, 0), FVector(0.5f, 0.5f, 2)},
    };
    for (const FCase& Case : Cases)
    {
        auto* Bar = New<UHudRectangularGaugeElement>();
        Bar->Visual = Mesh;
        Bar->AxisScale = Case.Axis;
        Bar->Fraction = 0.5f;
        Bar->GlobalScale = 2.0f;
        Bar->CreateVisual(Level, IdentityMatrix);
        EXPECT_EQ(Bar->Actor->msDisplay.DrawScale3D, Case.Scale);
    }
}

TEST_F(HudGaugeTest, TheTextureGaugeMovesItsOwnTransform)
{
    auto* Gauge = New<UHudUVTransformGaugeElement>();
    Gauge->Visual = Mesh;
    Gauge->CreateVisual(Level, IdentityMatrix);
    // The transform is looked up through the actor's skin and not through the mesh, because the
    // gauge moves the copy that belongs to its actor.
    USimpleScale2D* Transform = FirstScaleTransform(GetSkinSafe(Gauge->Actor, 0));
    ASSERT_NE(Transform, nullptr);
    // The same list goes through all four updates of this gauge and still holds one entry at the
    // end, so an actor already listed is not added again.
    TArray<AActor*> List;
    // The defaults keep scale 1 and offset 0 at any fraction.
    for (float Fraction : {0.0f, 0.3f, 1.0f})
    {
        Gauge->Fraction = Fraction;
        Gauge->UpdateVisual(Level, IdentityMatrix, List);
        EXPECT_EQ(Transform->UScale, 1.0f);
        EXPECT_EQ(Transform->VOffset, 0.0f);
    }
    Gauge->StartScaleU = 2.0f;
    Gauge->EndScaleU = 4.0f;
    Gauge->EndOffsetV = 0.8f;
    // A quarter of the way from 2 to 4 is 2.5 for the U scale, and a quarter of the way from 0 to
    // 0.8 is 0.2 for the V offset.
    Gauge->Fraction = 0.25f;
    Gauge->UpdateVisual(Level, IdentityMatrix, List);
    EXPECT_FLOAT_EQ(Transform->UScale, 2.5f);
    EXPECT_FLOAT_EQ(Transform->VOffset, 0.2f);
    EXPECT_EQ(FirstScaleTransform(MeshMaterial(Mesh))->UScale, 1.0f); // the source's stays
    EXPECT_EQ(List.Num(), 1);

    // A material without the transform is still coloured and listed.
    auto* Plain = New<UHudUVTransformGaugeElement>();
    UStaticMesh* Other = MakeMesh();
    auto* Constant = New<UConstantColor>();
    Other->Materials[0].Material = Constant;
    Plain->Visual = Other;
    Plain->CreateVisual(Level, IdentityMatrix);
    TArray<AActor*> PlainList;
    Plain->UpdateVisual(Level, IdentityMatrix, PlainList);
    EXPECT_EQ(PlainList.Num(), 1);
}

TEST_F(HudGaugeTest, TheIconPutsTexturesIntoSkinSlots)
{
    // The three slots share one material. Only their number matters here, as it bounds the slots
    // an icon may fill.
    UStaticMesh* ThreeSlots = MakeMesh();
    ThreeSlots->Materials.AddItem(ThreeSlots->Materials[0]);
    ThreeSlots->Materials.AddItem(ThreeSlots->Materials[0]);
    auto* A = New<UBasicModernMaterial>();
    auto* B = New<UBasicModernMaterial>();
    struct FCase
    {
        const char* Name;
        int32_t StartSkins;
        int32_t Skin;
        int32_t Texture;
        std::vector<UObject*> Skins;
    };
    // Slot 2 of an empty list makes the list grow to three, with nulls before B. A texture index
    // of -1 or 2 leaves the slot null, since the icon has only textures 0 and 1. Slot 4 of a
    // three-slot mesh and slot -1 are refused without growing the list.
    const std::vector<FCase> Cases = {
        {"slot 2 of none", 0, 2, 1, {nullptr, nullptr, B}},
        {"slot 0 of two", 2, 0, 0, {A, nullptr}},
        {"no texture", 1, 0, -1, {nullptr}},
        {"beyond the list", 1, 0, 2, {nullptr}},
        {"beyond the mesh's slots", 0, 4, 0, {}},
        {"negative slot", 0, -1, 0, {}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        auto* Icon = New<UHudAnimatedIconElement>();
        Icon->Visual = ThreeSlots;
        Icon->AddTexture(A);
        Icon->AddTexture(B);
        Icon->CreateVisual(Level, IdentityMatrix);
        // Whatever CreateVisual left in the skins is cleared, so that a case starts from exactly
        // its own number of null slots.
        EmptySkins(Icon->Actor);
        AddSkinSlots(Icon->Actor, Case.StartSkins);
        Icon->ShowTexture(Case.Skin, Case.Texture);
        std::vector<UObject*> Skins(Icon->Actor->msVisual.Skins.begin(), Icon->Actor->msVisual.Skins.end());
        EXPECT_EQ(Skins, Case.Skins);
    }
}

TEST_F(HudGaugeTest, TheNumberMovesItsTextureToTheDigitCell)
{
    auto* Number = New<UHud3DNumberElement>();
    Number->Visual = Mesh;
    for (int32_t Digit = 0; Digit < 3; ++Digit)
        EXPECT_EQ(Number->AddDigitOffset(float(Digit) * 0.1f, 0.5f), 0.5f);
    // Cells are numbered in the order they were added, so index 2 is the cell at (0.2, 0.5).
    Number->DigitIndex = 2;
    Number->CreateVisual(Level, IdentityMatrix);
    USimpleScale2D* Transform = FirstScaleTransform(GetSkinSafe(Number->Actor, 0));
    ASSERT_NE(Transform, nullptr);
    EXPECT_FLOAT_EQ(Transform->UOffset, 0.2f);
    EXPECT_FLOAT_EQ(Transform->VOffset, 0.5f);
    // An index equal to the number of cells leaves the texture where it was.
    Number->DigitIndex = 3;
    TArray<AActor*> List;
    // With three cells, 3 is one past the end. The update skips the move but still lists the
    // actor, so the number stays on screen with its last digit.
    Number->UpdateVisual(Level, IdentityMatrix, List);
    EXPECT_FLOAT_EQ(Transform->UOffset, 0.2f);
    EXPECT_EQ(List.Num(), 1);
}
} // namespace
