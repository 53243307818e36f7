// The static mesh element and the HUD's mesh actors: placement with the
// item matrix, the update rules, colouring from curves and the colour table,
// the highlight look, private material copies, and the spawn and destroy
// sequences.

#include "HudTestSupport.h"

#include "engine/LevelRecords.h"
#include "engine/TextureTransforms.h"
#include "hud/items/HudGauges.h"
#include "hud/items/HudMath.h"
#include "hud/items/HudMeshActors.h"
#include "hud/items/HudStaticMeshElement.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "render_base/materials/ModernMaterial.h"

#include <vector>

namespace
{
// Each test gets one mesh, shared by the elements it makes, so a colour that one element writes to
// the mesh's own material is still there when the next one uses it.
class HudMeshElementTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        Mesh = MakeMesh();
    }
    // Returns an element with its mesh and placement set but no actor yet. The caller sets scales,
    // curves, colours or flags and then calls CreateVisual, which fills Actor. T lets a test ask
    // for a subclass.
    template <class T = UHudStaticMeshElement>
    T* Element(const FVector& Offset = FVector(), const FRotator& Rotation = FRotator())
    {
        T* Made = New<T>();
        Made->Visual = Mesh;
        Made->Offset = Offset;
        Made->Rotation = Rotation;
        return Made;
    }
    UStaticMesh* Mesh = nullptr;
};

struct FPlacementCase
{
    const char* Name;
    FVector Offset;
    FRotator Rotation;
    FMatrix Item;
    FVector Location;
    FRotator Turned;
};

TEST_F(HudMeshElementTest, TheActorStandsAtTheOffsetCarriedTwice)
{
    // The offset counts twice, once unturned and once turned by the element's own rotation, and
    // the item matrix is applied to the sum. A yaw of 16384 is a quarter turn, taking +X to +Y.
    // Turned element: (10,0,0) + (0,10,0) = (10,10,0). Moved item: 10 + 10 + 100 = 120. Turned
    // item: (0,5,0) twice is (0,10,0), which the quarter turn carries to (-10,0,0).
    const std::vector<FPlacementCase> Cases = {
        {"identity item", FVector(10, 0, 0), FRotator(), IdentityMatrix, FVector(20, 0, 0), FRotator()},
        {"moved item", FVector(10, 0, 0), FRotator(), HudTranslationMatrix(FVector(100, 0, 0)), FVector(120, 0, 0),
         FRotator()},
        {"turned element", FVector(10, 0, 0), FRotator(0, 16384, 0), IdentityMatrix, FVector(10, 10, 0),
         FRotator(0, 16384, 0)},
        {"turned item", FVector(0, 5, 0), FRotator(), HudRotationMatrix(FRotator(0, 16384, 0)), FVector(-10, 0, 0),
         FRotator(0, 16384, 0)},
    };
    for (const FPlacementCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        auto* Made = Element(Case.Offset, Case.Rotation);
        Made->CreateVisual(Level, Case.Item);
        ASSERT_NE(Made->Actor, nullptr);
        EXPECT_TRUE(Near(LocationOf(Made->Actor), Case.Location));
        EXPECT_EQ(Made->Actor->msPosition.Rotation, Case.Turned);
        EXPECT_EQ(Made->Actor->msVisual.StaticMesh, Mesh);
        EXPECT_EQ(Made->Actor->msVisual.DrawType, DT_StaticMesh);
        EXPECT_NE(Made->Actor->msDisplay.DisplayFlags & DF_HudActor, 0u);
    }
}

TEST_F(HudMeshElementTest, UpdatesListTheShownActorOnceAndScaleIt)
{
    auto* Made = Element();
    Made->GlobalScale = 3.0f;
    Made->CreateVisual(Level, IdentityMatrix);
    // The list is not emptied between the two updates, so a single entry after both shows that the
    // second update did not add the actor again.
    TArray<AActor*> List;
    Made->UpdateVisual(Level, IdentityMatrix, List);
    Made->UpdateVisual(Level, HudTranslationMatrix(FVector(0, 0, 7)), List);
    ASSERT_EQ(List.Num(), 1);
    EXPECT_EQ(List[0], Made->Actor);
    EXPECT_EQ(Made->Actor->msDisplay.DrawScale, 3.0f);
    EXPECT_TRUE(Near(LocationOf(Made->Actor), FVector(0, 0, 7)));

    // A hidden actor is neither moved nor listed.
    SetActorHidden(Made->Actor, true);
    // A new list is used because List already holds the actor from the updates above, which would
    // hide a wrong addition.
    TArray<AActor*> Hidden;
    Made->UpdateVisual(Level, HudTranslationMatrix(FVector(0, 0, 99)), Hidden);
    EXPECT_EQ(Hidden.Num(), 0);
    EXPECT_TRUE(Near(LocationOf(Made->Actor), FVector(0, 0, 7)));

    // With highlighting on and both highlight scales left at 0 it draws at 0.
    SetActorHidden(Made->Actor, false);
    // The scale of 3 from GlobalScale no longer shows once highlighting is on, because the
    // highlight scales take over. The mesh's own material takes NormalColour, since this element
    // has no skin and Highlighted is still 0.
    Made->HighlightEnabled = 1;
    Made->UpdateVisual(Level, IdentityMatrix, List);
    EXPECT_EQ(Made->Actor->msDisplay.DrawScale, 0.0f);
    EXPECT_EQ(MeshMaterial(Mesh)->DiffuseColor, Made->NormalColour);
    Made->Highlighted = 1;
    Made->HighlightScale = 1.5f;
    // RefreshHighlight applies the new state without another UpdateVisual. The result is 1.5 and
    // not 3 * 1.5 = 4.5, so HighlightScale replaces GlobalScale and does not multiply it.
    Made->RefreshHighlight();
    EXPECT_EQ(Made->Actor->msDisplay.DrawScale, 1.5f);
    EXPECT_EQ(MeshMaterial(Mesh)->DiffuseColor, Made->HighlightColour);
}

TEST_F(HudMeshElementTest, ColoursComeFromTheCurvesOrTheTable)
{
    UTranspBasicModernMaterial* Material = MeshMaterial(Mesh);
    {
        SCOPED_TRACE("alpha curve alone");
        auto* Made = Element();
        Made->AlphaCurve = MakeCurve({{0, 0}, {1, 200}});
        // Halfway along the straight piece from 0 to 200 the curve gives 100, which becomes the
        // alpha; with no colour curve set, red, green and blue come out as 255.
        Made->Fraction = 0.5f;
        Made->CreateVisual(Level, IdentityMatrix);
        EXPECT_EQ(Material->DiffuseColor, FColor(255, 255, 255, 100));
    }
    {
        SCOPED_TRACE("table entry, skin material put first");
        auto* Made = Element();
        Made->UseColourTable = 1;
        Made->ColourTable.AddItem(FColor(1, 2, 3, 4));
        Made->ColourTable.AddItem(FColor(5, 6, 7, 8));
        Made->ColourIndex = 1;
        auto* Skin = New<UBasicModernMaterial>();
        Made->SkinMaterial = Skin;
        Made->CreateVisual(Level, IdentityMatrix);
        ASSERT_EQ(Made->Actor->GetSkinCount(), 1);
        EXPECT_EQ(Made->Actor->GetSkin(0), Skin);
        EXPECT_EQ(Skin->DiffuseColor, FColor(5, 6, 7, 8));

        // An index outside the table colours nothing (and reads nothing).
        Skin->DiffuseColor = FColor(9, 9, 9, 9);
        // The table has two entries, so 2 is the first index past its end; -2 is the first one
        // below -1, which has a meaning of its own.
        for (int32_t Index : {2, -2, 1000})
        {
            Made->ColourIndex = Index;
            Made->ApplyColour();
            EXPECT_EQ(Skin->DiffuseColor, FColor(9, 9, 9, 9));
        }
        // -1: the mesh shows its own materials.
        Made->ColourIndex = -1;
        // The skin put in by CreateVisual is taken off the actor again, so the count falls from 1
        // to 0, while the skin material itself keeps its last colour.
        Made->ApplyColour();
        EXPECT_EQ(Made->Actor->GetSkinCount(), 0);
        EXPECT_EQ(Skin->DiffuseColor, FColor(9, 9, 9, 9));
    }
    {
        SCOPED_TRACE("opacity reaches the translucent materials");
        auto* Made = Element();
        Made->Opacity = 0.25f;
        Made->CreateVisual(Level, IdentityMatrix);
        EXPECT_EQ(Material->Opacity, 0.25f);
    }
}

TEST_F(HudMeshElementTest, ReleaseDestroysTheActorAndRenderFlagsFollow)
{
    auto* Made = Element();
    Made->RenderFlag = 0;
    Made->CreateVisual(Level, IdentityMatrix);
    // The pointer is kept here because ReleaseVisual sets the element's Actor to null, while the
    // test still has to look at the destroyed actor.
    AActor* Actor = Made->Actor;
    ASSERT_NE(Actor, nullptr);
    EXPECT_EQ(Actor->msDisplay.DisplayFlags & DF_HudRender, 0u);
    Made->SetRenderFlag(1);
    EXPECT_NE(Actor->msDisplay.DisplayFlags & DF_HudRender, 0u);
    EXPECT_EQ(Actor->msNetwork.RemoteRole, ROLE_None);

    Made->ReleaseVisual();
    EXPECT_EQ(Made->Actor, nullptr);
    EXPECT_TRUE(Actor->IsBeingDeleted());
    // Already destroyed: done, nothing changes.
    EXPECT_EQ(DestroyHudActor(Actor, 0), 1);
    Level->CleanupDestroyedActors(1);
}

TEST_F(HudMeshElementTest, PrivateMaterialsAreCopiesOfTheirOwn)
{
    UTranspBasicModernMaterial* Source = MeshMaterial(Mesh);
    Source->DiffuseColor = FColor(10, 20, 30, 40);
    auto* First = Element<UHudUVTransformGaugeElement>();
    auto* Second = Element<UHudUVTransformGaugeElement>();
    First->CreateVisual(Level, IdentityMatrix);
    Second->CreateVisual(Level, IdentityMatrix);
    auto* CopyA = Cast<UTranspBasicModernMaterial>(GetSkinSafe(First->Actor, 0));
    auto* CopyB = Cast<UTranspBasicModernMaterial>(GetSkinSafe(Second->Actor, 0));
    ASSERT_NE(CopyA, nullptr);
    ASSERT_NE(CopyB, nullptr);
    EXPECT_NE(CopyA, CopyB);
    EXPECT_NE(CopyA, Source);
    // Each copy starts as its source looks, with a transform of its own.
    EXPECT_EQ(CopyA->DiffuseColor, FColor(10, 20, 30, 40));
    // If the copies shared a transform, scaling one gauge would scale the others too, so the
    // pointers must differ from the source's and from each other's.
    EXPECT_NE(FirstScaleTransform(CopyA), FirstScaleTransform(Source));
    EXPECT_NE(FirstScaleTransform(CopyA), FirstScaleTransform(CopyB));
    EXPECT_EQ(CopyA->DeviceRecord, nullptr);

    SetMaterialColour(CopyA, FColor(1, 1, 1, 1));
    EXPECT_EQ(CopyB->DiffuseColor, FColor(10, 20, 30, 40));
    EXPECT_EQ(Source->DiffuseColor, FColor(10, 20, 30, 40));

    // A mesh without a material leaves the skins as they are.
    UStaticMesh* Bare = MakeMesh();
    Bare->Materials.Empty();
    auto* Plain = Element();
    Plain->Visual = Bare;
    Plain->CreateVisual(Level, IdentityMatrix);
    MakePrivateMaterial(Plain, Plain->Actor);
    EXPECT_EQ(Plain->Actor->GetSkinCount(), 0);
}
} // namespace
