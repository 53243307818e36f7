// HUD items: showing and hiding, creating their actors, the animations on an
// injected clock, the placement modes, and the stream forms of every item
// class.

#include "HudTestSupport.h"

#include "engine/LevelRecords.h"
#include "hud/items/HudAnimations.h"
#include "hud/items/HudCameraItems.h"
#include "hud/items/HudCircularGauge.h"
#include "hud/items/HudMath.h"
#include "hud/items/HudMeshActors.h"
#include "hud/items/HudPlacedItems.h"
#include "hud/items/HudStaticMeshElement.h"
#include "hud/items/HudText2D.h"
#include "object/objects/Class.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Drives single items through what a HUD does each frame, without the HUD itself. Elements and
// texts are attached first, and CreateElements then spawns their actors. For animations, Advance
// moves the injected clock, AdvanceAnimationClocks turns that into elapsed time and drops what has
// run out, and TickAnimation applies the curves to the item. The order of these calls matters,
// because a tick without the clock call before it would use the old elapsed time. Placement is
// tested through ComputeTransform, with SetHudView standing in for the camera.
class HudItemTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        Mesh = MakeMesh();
    }
    // Only attaches the element. It has no actor until the item's CreateElements runs.
    template <class T>
    T* AddElement(UHudItemToDisplay* Item)
    {
        T* Element = New<T>();
        Element->Visual = Mesh;
        Item->Elements.AddItem(Element);
        return Element;
    }
    // Curve values are percentages: 50 gives an opacity of 0.5. The curve reaches 100 at 2
    // seconds, so a duration of 2 ends fully opaque.
    FHudTransitionAnim* Transition(float Duration)
    {
        auto* Anim = new FHudTransitionAnim();
        Anim->UseOpacity = 1;
        Anim->OpacityCurve = MakeCurve({{0, 0}, {2, 100}});
        Anim->Duration = Duration;
        return Anim;
    }
    // The curve is flat at 50 for 10 seconds, longer than the durations used here, so one running
    // animation halves the opacity whatever its age.
    FHudAdditiveAnim* Additive(float Duration)
    {
        auto* Anim = new FHudAdditiveAnim();
        Anim->UseOpacity = 1;
        Anim->OpacityCurve = MakeCurve({{0, 50}, {10, 50}});
        Anim->Duration = Duration;
        return Anim;
    }
    UStaticMesh* Mesh = nullptr;
};

TEST_F(HudItemTest, ShowingAndHidingReachesActorsSectionsAndTexts)
{
    auto* Item = New<UHudItemToDisplay>();
    auto* Plain = AddElement<UHudStaticMeshElement>(Item);
    auto* Ring = AddElement<UHudCircularGaugeElement>(Item);
    Ring->SectionNumber = 3;
    auto* Label = New<UHudText2DElement>();
    auto* Odd = New<UHudText2DElement>();
    Odd->Kind = HudKind_StaticMesh; // only texts of the text kind follow
    Item->AddText(Label);
    Item->AddText(Odd);
    // Set before CreateElements, so that the actors start out shown.
    Item->Visible = 1;
    TArray<AActor*> First, Second;
    Item->CreateElements(First, Level, Second);
    // One actor for the plain element and three for the ring's sections. Texts add none.
    EXPECT_EQ(First.Num(), 4);

    Item->ShowHudElementItems(0);
    EXPECT_TRUE(Plain->Actor->GetHidden());
    for (AActor* Section : Ring->Sections)
        EXPECT_TRUE(Section->GetHidden());
    EXPECT_EQ(Ring->Visible, 0);
    EXPECT_EQ(Label->Shown, 0);
    EXPECT_EQ(Odd->Shown, 1);
    // One array serves as both lists, so its count covers every actor the item reports, whichever
    // list it belongs to.
    TArray<AActor*> Updated;
    Item->UpdateElements(Level, Updated, Updated);
    EXPECT_EQ(Updated.Num(), 0);

    Item->ShowHudElementItems(1);
    // Showing the item again has to undo the hiding completely: the plain actor and all three
    // sections are listed once more.
    Item->UpdateElements(Level, Updated, Updated);
    EXPECT_EQ(Updated.Num(), 4);
}

TEST_F(HudItemTest, CreatingAHiddenItemMakesHiddenActorsInTheirLists)
{
    // Visible is left at its default, which is hidden. CreateElements still lists the hidden
    // actors, unlike UpdateElements, which leaves them out.
    auto* Item = New<UHudItemToDisplay>();
    auto* Front = AddElement<UHudStaticMeshElement>(Item);
    auto* Back = AddElement<UHudStaticMeshElement>(Item);
    Back->UseSecondList = 1;
    TArray<AActor*> First, Second;
    Item->CreateElements(First, Level, Second);
    ASSERT_EQ(First.Num(), 1);
    ASSERT_EQ(Second.Num(), 1);
    EXPECT_EQ(First[0], Front->Actor);
    EXPECT_EQ(Second[0], Back->Actor);
    EXPECT_TRUE(Front->Actor->GetHidden());
    // Creation works out the item's transform as well, because the new actors are placed by it.
    EXPECT_EQ(Item->TransformReady, 1);
}

TEST_F(HudItemTest, ATransitionFadesFinishesAndIsDropped)
{
    auto* Item = New<UHudItemToDisplay>();
    Item->SetEventAnimation(0, Transition(2.0f));
    Item->PlayEvent(11); // no animation for 11: nothing
    EXPECT_EQ(Item->CurrentAnimation, nullptr);

    // Event 0 moves towards PositionA, so PlayEvent has to copy it into the rest position. In this
    // base class the animation starts from that same point.
    Item->PositionA = FVector(1, 2, 3);
    Item->PlayEvent(0);
    ASSERT_NE(Item->CurrentAnimation, nullptr);
    EXPECT_EQ(Item->RestPosition, FVector(1, 2, 3));
    EXPECT_EQ(Item->CurrentAnimation->FromPosition, FVector(1, 2, 3));
    // At 1 of 2 seconds the curve reads 50.
    Advance(1.0);
    Item->AdvanceAnimationClocks();
    Item->TickAnimation();
    EXPECT_NEAR(Item->Opacity, 0.5f, 1e-4f);
    EXPECT_EQ(Item->Finished, 0);
    // At 2.5 seconds the animation is past its end, so the tick holds the curve's last value and
    // marks the item finished.
    Advance(1.5);
    Item->AdvanceAnimationClocks();
    Item->TickAnimation();
    EXPECT_EQ(Item->Finished, 1);
    EXPECT_NEAR(Item->Opacity, 1.0f, 1e-4f);
    // The finished animation is dropped by the next clock call and not by the tick that ended it,
    // so its final pose is applied before it goes.
    Item->AdvanceAnimationClocks();
    EXPECT_EQ(Item->CurrentAnimation, nullptr);
}

TEST_F(HudItemTest, QueuedAnimationsExpireOneByOneAndMultiplyTheirOpacity)
{
    auto* Item = New<UHudItemToDisplay>();
    Item->SetEventAnimation(30, Additive(1.0f));
    Item->PlayEvent(30);
    Advance(0.5);
    // The same animation is queued a second time while the first play still runs. Each entry keeps
    // its own elapsed time, 0.5 and 0 seconds here, and both count: 0.5 * 0.5 = 0.25.
    Item->PlayEvent(30);
    ASSERT_EQ(Item->QueuedAnimations.Num(), 2);
    Item->AdvanceAnimationClocks();
    Item->TickAnimation();
    EXPECT_NEAR(Item->Opacity, 0.25f, 1e-4f);
    Advance(0.7); // 1.2 s after the first, 0.7 after the second
    Item->AdvanceAnimationClocks();
    ASSERT_EQ(Item->QueuedAnimations.Num(), 1);
    EXPECT_NEAR(Item->QueuedAnimations[0].Elapsed, 0.7, 1e-6);
    // The second play is now 1.1 seconds old, past its duration of 1, so the queue empties.
    Advance(0.4);
    Item->AdvanceAnimationClocks();
    EXPECT_EQ(Item->QueuedAnimations.Num(), 0);
}

TEST_F(HudItemTest, InCameraTransitionsMoveOnlyTheCurvedComponents)
{
    auto* Item = New<UHudItemToDisplay_InCamera>();
    auto* Anim = new FHudTransitionAnim();
    // Only X gets a curve. Y and Z take the target's values at the first tick.
    Anim->UsePosition[0] = 1;
    Anim->PositionCurves[0] = MakeCurve({{0, 0}, {1, 100}});
    Anim->Duration = 1.0f;
    Item->SetEventAnimation(2, Anim);
    Item->SetPosition(FVector(10, 20, 30));
    Item->PositionB = FVector(110, 70, 80);
    Item->PlayEvent(2);
    // PlayEvent writes the starting pose into the animation object it was given, so the item plays
    // that object and not a copy. Event 2 starts from the current position and moves towards
    // PositionB.
    EXPECT_EQ(Anim->FromPosition, FVector(10, 20, 30));
    EXPECT_EQ(Item->RestPosition, FVector(110, 70, 80));
    Advance(0.5);
    Item->AdvanceAnimationClocks();
    Item->TickAnimation();
    // X is halfway from 10 to 110, at 60. Y and Z already stand at 70 and 80.
    EXPECT_TRUE(Near(Item->Position, FVector(60, 70, 80)));
    Advance(0.6);
    Item->AdvanceAnimationClocks();
    Item->TickAnimation();
    EXPECT_EQ(Item->Finished, 1); // finishes without an opacity curve
    EXPECT_TRUE(Near(Item->Position, FVector(110, 70, 80)));
}

TEST_F(HudItemTest, QueuedOffsetsAreClampedToTheLongestOffset)
{
    auto* Item = New<UHudItemToDisplay_InCamera>();
    auto* Bob = new FHudAdditiveAnim();
    for (int32_t Axis = 0; Axis < 3; ++Axis)
    {
        Bob->UsePosition[Axis] = Bob->UseRotation[Axis] = 1;
        // A flat curve at 100 applies the full factor at any time, so the clock can stand still
        // during the cases.
        Bob->PositionCurves[Axis] = Bob->RotationCurves[Axis] = MakeCurve({{0, 100}, {5, 100}});
    }
    Bob->PositionFactors[0] = 30.0f;
    Bob->PositionFactors[1] = 40.0f;
    Bob->PositionFactors[2] = 0.0f;
    Bob->RotationFactors[1] = 100;
    Bob->Duration = 5.0f;
    Item->SetEventAnimation(40, Bob);
    Item->SetPosition(FVector(1, 1, 1));
    Item->PlayEvent(40);
    struct FCase
    {
        float MaxOffset;
        FVector Position;
    };
    // The offset is (30, 40, 0): 50 long.
    for (const FCase& Case :
         {FCase{0.0f, FVector(1, 1, 1)}, FCase{10.0f, FVector(7, 9, 1)}, FCase{100.0f, FVector(31, 41, 1)}})
    {
        // A limit of 10 scales the offset by 10 / 50 to (6, 8, 0), which keeps its direction and
        // gives (7, 9, 1). A limit of 0 removes the offset, and 100 leaves it whole. Every tick
        // starts again from the rest position (1, 1, 1), so the offsets of earlier cases do not
        // add up.
        SCOPED_TRACE(Case.MaxOffset);
        Item->MaxAnimationOffset = Case.MaxOffset;
        Item->AdvanceAnimationClocks();
        Item->TickAnimation();
        EXPECT_TRUE(Near(Item->Position, Case.Position));
        // Axis 1 turns by its factor of 100. The other two factors are left at their default and
        // add 1 each.
        EXPECT_EQ(Item->Rotation, FRotator(1, 100, 1)); // rotations are never clamped
    }
}

TEST_F(HudItemTest, AnInCameraItemReusesItsLocalMatrixUntilItsPoseChanges)
{
    SetHudView(Info, FVector(0, 0, 100), FRotator());
    auto* Item = New<UHudItemToDisplay_InCamera>();
    Item->SetPosition(FVector(50, 0, 0));
    Item->ComputeTransform();
    EXPECT_TRUE(Near(MatrixOrigin(Item->Transform), FVector(50, 0, 100)));
    // A matrix that does not match the position is planted in the cache. The result of 7 and not
    // 50 shows that the item reused it, while the view's height of 100 is still applied.
    Item->LocalMatrix = HudTranslationMatrix(FVector(7, 0, 0));
    Item->ComputeTransform();
    EXPECT_TRUE(Near(MatrixOrigin(Item->Transform), FVector(7, 0, 100)));
    // The field is written directly, without SetPosition. The item must notice the change by
    // itself and rebuild the planted matrix.
    Item->Position = FVector(60, 0, 0);
    Item->ComputeTransform();
    EXPECT_TRUE(Near(MatrixOrigin(Item->Transform), FVector(60, 0, 100)));
}

TEST_F(HudItemTest, ParentChainsThatLoopDoNotRecurse)
{
    SetHudView(Info, FVector(), FRotator());
    auto* A = New<UHudItemToDisplay_InCamera>();
    auto* B = New<UHudItemToDisplay_InCamera>();
    A->ParentItem = B;
    B->ParentItem = A;
    A->SetPosition(FVector(1, 0, 0));
    B->SetPosition(FVector(0, 1, 0));
    // A needs B's transform first and B needs A's. The item has to recognise that it is already
    // being worked out, or the two calls would go on until the stack ran out. Only the ready flags
    // are checked, not where the items end up.
    A->GetReadyTransform();
    EXPECT_EQ(A->TransformReady, 1);
    EXPECT_EQ(B->TransformReady, 1);
}

TEST_F(HudItemTest, TheTurningItemFollowsItsTransitionAndClampsItsTurn)
{
    auto* Item = New<UHudItemToDisplay_Turning>();
    auto* Anim = new FHudTransitionAnim();
    Anim->UsePosition[1] = 1;
    Anim->PositionCurves[1] = MakeCurve({{0, 0}, {1, 100}});
    Anim->Duration = 1.0f;
    Item->SetEventAnimation(0, Anim);
    Item->TurningOffset = FVector(0, 0, 0);
    Item->RestPosition = FVector(0, 0, 0);
    Item->PositionA = FVector(5, 20, 5);
    Item->PlayEvent(0);
    Advance(0.5);
    Item->AdvanceAnimationClocks();
    Item->TickAnimation();
    // Y has the only curve and is halfway to 20. X and Z jump straight to 5.
    EXPECT_TRUE(Near(Item->TurningOffset, FVector(5, 10, 5)));

    // A target straight behind the viewer: the turn stops at the bounds.
    auto* Viewer = Level->SpawnActorOfClass(AActor::StaticClass(), FName(), FVector(), FRotator());
    SetHudView(Info, FVector(), FRotator());
    Item->ViewerActor = Viewer;
    Item->UseTargetPoint = 1;
    Item->TargetPoint = FVector(-100, 0, 0);
    Item->ClampRotation = 1;
    Item->MinRotation = FRotator(0, -8192, 0);
    Item->MaxRotation = FRotator(0, 8192, 0);
    // Clears the offset the transition left behind, so that the target alone decides the turn.
    Item->TurningOffset = FVector();
    Item->ComputeTransform();
    const FRotator Turn = FRotator::FromCoordsAxes(Item->Transform);
    // The target asks for a half turn, 32768 units, and the bounds cut it to 8192, an eighth of a
    // turn. A half turn can come out with either sign, so only the size is compared.
    EXPECT_EQ(std::abs(Turn.Yaw), 8192);
    // Without a viewer, the identity.
    Item->ViewerActor = nullptr;
    Item->ComputeTransform();
    EXPECT_EQ(Item->Transform, IdentityMatrix);
}

TEST_F(HudItemTest, PlacementModesPutTheItemWhereTheyShould)
{
    AActor* Target = Level->SpawnActorOfClass(AActor::StaticClass(), FName(), FVector(300, 0, 0), FRotator());
    SetHudView(Info, FVector(0, 0, 0), FRotator());
    // The fixed point is filled in even when it is switched off. An item attached to nothing must
    // therefore end at the origin and not at (1, 2, 3).
    auto InWorld = [&](bool Fixed, AActor* Attached)
    {
        auto* Item = New<UHudItemToDisplay_InWorld>();
        Item->AttachedActor = Attached;
        Item->UseFixedPoint = Fixed ? 1 : 0;
        Item->FixedPoint = FVector(1, 2, 3);
        return Item;
    };
    auto Facing = [&](float Fixed, const FVector& Point)
    {
        auto* Item = New<UHudItemToDisplay_FacingCamera>();
        Item->FixedDistance = Fixed;
        Item->UseTargetPoint = 1;
        Item->TargetPoint = Point;
        return Item;
    };
    struct FCase
    {
        const char* Name;
        UHudItemToDisplay* Item;
        FVector Origin;
    };
    // A fixed distance of 40 puts the item 40 units from the camera towards the target. With 0 the
    // target's own distance is used but kept within 900 and 3000: 100 becomes 900 and 5000 becomes
    // 3000. A target at the camera gives no direction, so the item stays at the origin even with a
    // fixed distance.
    const std::vector<FCase> Cases = {
        {"in world on the actor", InWorld(false, Target), FVector(300, 0, 0)},
        {"in world fixed point wins", InWorld(true, Target), FVector(1, 2, 3)},
        {"in world on nothing", InWorld(false, nullptr), FVector()},
        {"facing, default distance", Facing(40.0f, FVector(300, 0, 0)), FVector(40, 0, 0)},
        {"facing, near target", Facing(0.0f, FVector(0, 100, 0)), FVector(0, 900, 0)},
        {"facing, far target", Facing(0.0f, FVector(0, 0, 5000)), FVector(0, 0, 3000)},
        {"facing, target at the camera", Facing(40.0f, FVector()), FVector()},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Case.Item->ComputeTransform();
        EXPECT_TRUE(Near(MatrixOrigin(Case.Item->Transform), Case.Origin, 0.05f));
    }

    // Without an owner of the HUD view a facing item stands nowhere special.
    ResetHudView();
    UHudItemToDisplay* Ownerless = Facing(40.0f, FVector(300, 0, 0));
    Ownerless->ComputeTransform();
    EXPECT_EQ(Ownerless->Transform, IdentityMatrix);
}

TEST_F(HudItemTest, TheSecondFacingItemReordersAndNeedsItsTargetActor)
{
    auto* Item = New<UHudItemToDisplay_FacingCamera2>();
    Item->PlacementScale = FVector(1, 1, 1);
    struct FCase
    {
        int32_t AxisMode;
        FVector Result;
    };
    // Modes 1, 2 and 3 swap Y with Z, X with Z and X with Y. An unknown mode such as 7 keeps the
    // order. The scale of 1 leaves the values themselves alone.
    for (const FCase& Case : {FCase{1, FVector(1, 3, 2)}, FCase{2, FVector(3, 2, 1)}, FCase{3, FVector(2, 1, 3)},
                              FCase{7, FVector(1, 2, 3)}})
    {
        Item->AxisMode = Case.AxisMode;
        EXPECT_EQ(Item->ScaleAndReorder(FVector(1, 2, 3)), Case.Result) << Case.AxisMode;
    }
    // A mode other than 0 reads the target actor's frame: without one, the identity.
    SetHudView(Info, FVector(), FRotator());
    Item->Mode = 1;
    Item->UseTargetPoint = 1;
    Item->TargetPoint = FVector(10, 0, 0);
    // The transform starts out as something else, so finding the identity afterwards proves that
    // ComputeTransform wrote it.
    Item->Transform = HudTranslationMatrix(FVector(5, 5, 5));
    Item->ComputeTransform();
    EXPECT_EQ(Item->Transform, IdentityMatrix);
}

TEST_F(HudItemTest, EveryItemClassRoundTripsAndLoadsAppend)
{
    UClass* Classes[] = {UHudItemToDisplay::StaticClass(),
                         UHudItemToDisplay_InWorld::StaticClass(),
                         UHudItemToDisplay_FacingCamera::StaticClass(),
                         UHudItemToDisplay_FacingCamera2::StaticClass(),
                         UHudItemToDisplay_InCamera::StaticClass(),
                         UHudItemToDisplay_SquaredText::StaticClass(),
                         UHudItemToDisplay_Turning::StaticClass()};
    auto* Parent = New<UHudItemToDisplay>();
    for (UClass* Class : Classes)
    {
        SCOPED_TRACE(::testing::Message() << Class->GetIndex());
        auto* Item = static_cast<UHudItemToDisplay*>(NewObject(Class));
        AddElement<UHudStaticMeshElement>(Item);
        Item->AddText(New<UHudText2DElement>());
        // A turn and a shift together, so that the rotation part of the matrix is tested as well
        // as its origin.
        Item->Transform = HudTranslationMatrix(FVector(1, 2, 3)) * HudRotationMatrix(FRotator(5, 6, 7));
        if (auto* Facing = Cast<UHudItemToDisplay_FacingCamera>(Item))
        {
            Facing->ParentItem = Parent;
            Facing->FixedDistance = 12.0f;
        }
        if (auto* Second = Cast<UHudItemToDisplay_FacingCamera2>(Item))
        {
            Second->PlacementScale = FVector(2, 3, 4);
            Second->AxisMode = 3;
        }
        if (auto* Camera = Cast<UHudItemToDisplay_InCamera>(Item))
        {
            Camera->ParentItem = Parent;
            Camera->Position = FVector(4, 5, 6);
            Camera->Rotation = FRotator(7, 8, 9);
            Camera->HighlightEnabled = 1;
            Camera->Highlighted = 1;
        }
        if (auto* Turning = Cast<UHudItemToDisplay_Turning>(Item))
        {
            Turning->ParentItem = Parent;
            Turning->TurningOffset = FVector(9, 8, 7);
        }
        const TArray<uint8_t> Bytes = Save(Item);
        int32_t Error = 0;
        auto* Loaded = static_cast<UHudItemToDisplay*>(Load(Bytes, Class, Error));
        ASSERT_EQ(Error, 0);
        EXPECT_EQ(Loaded->Transform, Item->Transform);
        ASSERT_EQ(Loaded->Elements.Num(), 1);
        // The very same element comes back: the stream holds a reference to it and not a copy of
        // its contents.
        EXPECT_EQ(Loaded->Elements[0], Item->Elements[0]);
        const TArray<uint8_t> Again = Save(Loaded);
        ASSERT_EQ(Again.Num(), Bytes.Num());
        // Equal bytes after a second save cover the fields that are not compared one by one, such
        // as the parent, the pose and the highlight flags.
        EXPECT_EQ(std::memcmp(Again.GetData(), Bytes.GetData(), size_t(Bytes.Num())), 0);
        // A second load into the same object appends.
        Load(Bytes, Class, Error, Loaded);
        // Loading does not empty the arrays first, so code that wants exactly the saved state must
        // load into a new object.
        EXPECT_EQ(Loaded->Elements.Num(), 2);
        EXPECT_EQ(Loaded->Texts.Num(), 2);
    }
}

TEST_F(HudItemTest, AnItemStreamClaimingMoreElementsThanItHoldsIsRefused)
{
    auto* Item = New<UHudItemToDisplay>();
    AddElement<UHudStaticMeshElement>(Item);
    const TArray<uint8_t> Bytes = Save(Item);
    for (int32_t Count : {1000000, -5})
    {
        TArray<uint8_t> Crafted = Bytes;
        // The stream begins with the element count, so overwriting its first four bytes changes
        // that number and nothing else.
        std::memcpy(Crafted.GetData(), &Count, 4);
        int32_t Error = 0;
        auto* Loaded = static_cast<UHudItemToDisplay*>(Load(Crafted, UHudItemToDisplay::StaticClass(), Error));
        // Both a count far beyond the data and a negative one must set the error and leave the
        // item without elements.
        EXPECT_EQ(Error, 1) << Count;
        EXPECT_EQ(Loaded->Elements.Num(), 0);
    }
}
} // namespace

namespace
{
TEST_F(HudItemTest, AnInCameraDepthFollowsTheClampedDistance)
{
    // The depth rises in a straight line from 1100 at distance 200 to 1800 at 2600, a slope of 700
    // / 2400. Carried back to distance 0, the line meets 1100 - 200 * 0.29167 = 1041.6667.
    EXPECT_NEAR(InCameraDepthIntercept, 1041.6667f, 1e-3f);
    struct FCase
    {
        float Distance;
        float Depth;
    };
    // Distances are clamped to 200 and 2600 first, so 0 gives the depth of 200 and 9000 that of
    // 2600. In the middle, 1400 gives 1041.67 + 408.33 = 1450.
    for (const FCase& Case :
         {FCase{0, 1100}, FCase{200, 1100}, FCase{1400, 1450}, FCase{2600, 1800}, FCase{9000, 1800}})
        EXPECT_NEAR(InCameraDepthForDistance(Case.Distance), Case.Depth, 0.01f) << Case.Distance;
    auto* Item = New<UHudItemToDisplay_InCamera>();
    Item->SetPosition(FVector(1, 2, 3));
    SetInCameraDepthFromDistance(Item, 1400.0f);
    EXPECT_TRUE(Near(Item->Position, FVector(1450, 2, 3)));
    // Depth is the X component, and Y and Z stay. The rest position has to move too, because
    // animation ticks start from it and would otherwise pull the item back to its old depth.
    EXPECT_EQ(Item->RestPosition, Item->Position);
}
} // namespace
