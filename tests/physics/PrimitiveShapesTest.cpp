// Shapes from an object's simple collision: the scale classes (uniform, one
// odd axis, non-uniform), the centimetre floor, static boxes as convexes,
// skin, triggers and the default sphere.

#include "physics/bodies/PrimitiveShapes.h"

#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "physics/PhysicsManager.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Builds small collision sets in engine units, passes them through AddPrimitiveShapes with chosen
// options, and checks the resulting shape descriptions in metres, a factor of 0.01. The fixture
// starts the global physics manager before each test and releases it afterwards. Each call fills
// an actor description whose Shapes entries are pointers, with Storage passed alongside. Most
// checks need no scene and pass a null wrapper; the static box test makes a real scene, because
// its boxes must come out as convexes and be accepted by CreateActor.
class PrimitiveShapesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(GPhysicsManager.Init(FPhysicsManagerParams())); }
    void TearDown() override { GPhysicsManager.Release(); }

    // Extent is a half size in engine units, so 10 at scale 1 is expected back as 0.1 in
    // Dimensions.
    static FPhysicsBox Box(const FVector& Extent, const FQuat& Rotation = FQuat(0, 0, 0, 1), uint8_t Flag = 0)
    {
        FPhysicsBox B;
        B.Extent = Extent;
        B.Rotation = Rotation;
        B.ShapeFlag = Flag;
        return B;
    }
    static FPhysicsSphere Sphere(float Radius)
    {
        FPhysicsSphere S;
        S.Radius = Radius;
        return S;
    }
    // A capsule whose axis (its second axis) is turned onto world Z.
    static FPhysicsCapsule UprightCapsule(float Radius, float Length)
    {
        FPhysicsCapsule C;
        // Quaternions take half the angle: 0.785398 is 45 degrees, giving a 90 degree turn about X
        // that carries local Y onto Z.
        C.Rotation = FQuat(std::sin(0.785398163f), 0, 0, std::cos(0.785398163f));
        C.Radius = Radius;
        C.Length = Length;
        return C;
    }

    physdk::ActorDesc Desc;
    FShapeDescList Storage;
};

TEST_F(PrimitiveShapesTest, ScaleClassesKeepOrDropElements)
{
    FPhysicsShapeSet Set;
    Set.Boxes.AddItem(Box(FVector(10, 20, 30)));
    // At 45 degrees about X, the box's local Y and Z each mix world Y and Z, whose scales of 2 and
    // 3 differ, so no plain box could hold the scaled result.
    Set.Boxes.AddItem(Box(FVector(10, 10, 10), FQuat(std::sin(0.392699f), 0, 0, std::cos(0.392699f)))); // 45 about X
    Set.Spheres.AddItem(Sphere(10));
    Set.Capsules.AddItem(UprightCapsule(10, 100));
    FPrimitiveShapeOptions Options;
    Options.DrawScale3D = FVector(2, 2, 3);

    ASSERT_TRUE(AddPrimitiveShapes(nullptr, Desc, Storage, Set, Options));
    // Z odd: the aligned box scales 2, 2, 3; the turned box and the sphere are dropped.
    ASSERT_EQ(Desc.Shapes.size(), 2u);
    const physdk::ShapeDesc& Kept = *Desc.Shapes[0];
    EXPECT_EQ(Kept.Type, physdk::ShapeBox);
    EXPECT_NEAR(Kept.Dimensions.x, 0.2f, 1e-5f);
    EXPECT_NEAR(Kept.Dimensions.y, 0.4f, 1e-5f);
    EXPECT_NEAR(Kept.Dimensions.z, 0.9f, 1e-5f);
    const physdk::ShapeDesc& Capsule = *Desc.Shapes[1];
    EXPECT_EQ(Capsule.Type, physdk::ShapeCapsule);
    EXPECT_NEAR(Capsule.Radius, 0.2f, 1e-5f);
    // Length runs tip to tip while Height leaves out both caps: 100 * 3 = 300 along Z, less two
    // scaled radii of 20, is 260 units or 2.6 m.
    EXPECT_NEAR(Capsule.Height, (100 * 3 - 2 * 2 * 10) * 0.01f, 1e-4f);

    // Non-uniform (1, 2, 3): a box turned 90 degrees about Z swaps its X and Y scales; capsules go.
    physdk::ActorDesc Other;
    FPhysicsShapeSet Turned;
    Turned.Boxes.AddItem(Box(FVector(10, 10, 10), FQuat(0, 0, std::sin(0.785398163f), std::cos(0.785398163f))));
    Turned.Capsules.AddItem(UprightCapsule(10, 100));
    Options.DrawScale3D = FVector(1, 2, 3);
    ASSERT_TRUE(AddPrimitiveShapes(nullptr, Other, Storage, Turned, Options));
    ASSERT_EQ(Other.Shapes.size(), 1u);
    // Local X lies along world Y and takes its scale of 2: 10 * 2 * 0.01 = 0.2. Local Y lies along
    // world X and keeps 0.1.
    EXPECT_NEAR(Other.Shapes[0]->Dimensions.x, 0.2f, 1e-5f);
    EXPECT_NEAR(Other.Shapes[0]->Dimensions.y, 0.1f, 1e-5f);
    EXPECT_NEAR(Other.Shapes[0]->Dimensions.z, 0.3f, 1e-5f);
}

TEST_F(PrimitiveShapesTest, SizesPosesSkinAndTriggers)
{
    struct FCase
    {
        const char* Name;
        FPhysicsShapeSet Set;
        FVector Scale;
        float Skin;
        bool bTriggerFallback;
        int32_t Type;
        float Size; // box x half size or radius
        float SkinWidth;
        bool bTrigger;
    };
    FCase Cases[4];
    Cases[0] = {"tiny box floors at a centimetre", {}, FVector(1, 1, 1), 0.0f, false, physdk::ShapeBox, 0.01f,
                0.0f, false};
    // A half size of 0.2 units would be 0.002 m, below the 0.01 floor.
    Cases[0].Set.Boxes.AddItem(Box(FVector(0.2f, 0.2f, 0.2f)));
    Cases[1] = {"positive skin grows a sphere", {}, FVector(1, 1, 1), 2.0f, false, physdk::ShapeSphere, 0.12f,
                0.02f, false};
    // Radius 10 plus skin 2 is 12 units, hence 0.12 m, with the skin itself reported as 0.02 m.
    Cases[1].Set.Spheres.AddItem(Sphere(10));
    Cases[2] = {"actor primitives fall back to triggers", {}, FVector(1, 1, 1), 0.0f, true, physdk::ShapeSphere,
                0.1f, -1.0f, true};
    // The expected skin width here is -1, whereas the ordinary shapes with zero skin expect 0.
    Cases[2].Set.Spheres.AddItem(Sphere(10));
    Cases[3] = {"flag 1 keeps an ordinary shape", {}, FVector(1, 1, 1), 0.0f, true, physdk::ShapeBox, 0.1f, 0.0f,
                false};
    // The last argument sets ShapeFlag to 1, which overrides the trigger fallback that this case
    // also turns on.
    Cases[3].Set.Boxes.AddItem(Box(FVector(10, 10, 10), FQuat(0, 0, 0, 1), 1));
    for (FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        physdk::ActorDesc One;
        FPrimitiveShapeOptions Options;
        Options.DrawScale3D = Case.Scale;
        Options.Skin = Case.Skin;
        Options.bTriggerFallback = Case.bTriggerFallback;
        ASSERT_TRUE(AddPrimitiveShapes(nullptr, One, Storage, Case.Set, Options));
        ASSERT_EQ(One.Shapes.size(), 1u);
        const physdk::ShapeDesc& Shape = *One.Shapes[0];
        EXPECT_EQ(Shape.Type, Case.Type);
        EXPECT_NEAR(Shape.Type == physdk::ShapeBox ? Shape.Dimensions.x : Shape.Radius, Case.Size, 1e-5f);
        EXPECT_NEAR(Shape.SkinWidth, Case.SkinWidth, 1e-5f);
        EXPECT_EQ((Shape.ShapeFlags & physdk::SF_TriggerMask) != 0, Case.bTrigger);
        if (Case.bTrigger)
            EXPECT_EQ(Shape.Groups, (physdk::GroupsMask{0, 15, 0, 0}));
        else
            EXPECT_EQ(Shape.Groups, (physdk::GroupsMask{0x7FFFF, 0, 0x7FFFF, 0}));
        EXPECT_TRUE(Shape.IsValid());
    }
}

TEST_F(PrimitiveShapesTest, MirroredScaleKeepsAProperRotation)
{
    FPhysicsShapeSet Set;
    // The half angle of 0.3 makes a turn of 0.6 radians about Z, so the mirror acts on a box that
    // is not axis aligned.
    FPhysicsBox B = Box(FVector(10, 10, 10), FQuat(0, 0, std::sin(0.3f), std::cos(0.3f)));
    B.Center = FVector(50, 0, 0);
    Set.Boxes.AddItem(B);
    FPrimitiveShapeOptions Options;
    Options.DrawScale3D = FVector(-1, 1, 1);
    ASSERT_TRUE(AddPrimitiveShapes(nullptr, Desc, Storage, Set, Options));
    ASSERT_EQ(Desc.Shapes.size(), 1u);
    const physdk::Mat34& Pose = Desc.Shapes[0]->LocalPose;
    // The mirror still applies to the centre: 50 * -1 * 0.01 = -0.5.
    EXPECT_NEAR(Pose.t.x, -0.5f, 1e-5f);
    const physdk::Vec3 X = Pose.M.Column(0), Y = Pose.M.Column(1), Z = Pose.M.Column(2);
    // Determinant of the three pose columns: a proper rotation gives 1, while a reflection left in
    // the matrix would give -1.
    const float Det = X.x * (Y.y * Z.z - Y.z * Z.y) - Y.x * (X.y * Z.z - X.z * Z.y) + Z.x * (X.y * Y.z - X.z * Y.y);
    EXPECT_NEAR(Det, 1.0f, 1e-4f);
}

TEST_F(PrimitiveShapesTest, StaticBoxesBecomeConvexesAndNothingLeftGivesTheDefaultSphere)
{
    // Being local, the scene is destroyed before TearDown releases the physics manager.
    FPhysicsScene Scene(nullptr);
    FPhysicsSceneWrapper* Wrapper = Scene.GetWrapper();
    ASSERT_NE(Wrapper->GetScene(), nullptr);
    FPhysicsShapeSet Set;
    Set.Boxes.AddItem(Box(FVector(10, 20, 30)));
    Set.Boxes.AddItem(Box(FVector(10, 20, 30)));
    FPrimitiveShapeOptions Options;
    Options.PhysicsType = 0;
    ASSERT_TRUE(AddPrimitiveShapes(Wrapper, Desc, Storage, Set, Options));
    ASSERT_EQ(Desc.Shapes.size(), 2u);
    EXPECT_EQ(Desc.Shapes[0]->Type, physdk::ShapeConvex);
    // One cooking per size.
    EXPECT_EQ(Desc.Shapes[0]->Convex, Desc.Shapes[1]->Convex);
    // The equality above would also hold for two null pointers, so this check is what proves a
    // convex exists before it is dereferenced.
    ASSERT_NE(Desc.Shapes[0]->Convex, nullptr);
    EXPECT_EQ(Desc.Shapes[0]->Convex->Points().size(), 8u);
    EXPECT_NE(Wrapper->GetScene()->CreateActor(Desc), nullptr);

    // The same box on a simulated actor stays a box.
    physdk::ActorDesc Moving;
    Options.PhysicsType = 2;
    ASSERT_TRUE(AddPrimitiveShapes(Wrapper, Moving, Storage, Set, Options));
    EXPECT_EQ(Moving.Shapes[0]->Type, physdk::ShapeBox);

    // Nothing at all: false; everything dropped by the scale: the default sphere.
    physdk::ActorDesc Empty;
    EXPECT_FALSE(AddPrimitiveShapes(Wrapper, Empty, Storage, FPhysicsShapeSet(), Options));
    FPhysicsShapeSet Spheres;
    Spheres.Spheres.AddItem(Sphere(10));
    // Only Z is scaled differently, so the sphere cannot stay a sphere and is dropped.
    Options.DrawScale3D = FVector(1, 1, 2);
    ASSERT_TRUE(AddPrimitiveShapes(Wrapper, Empty, Storage, Spheres, Options));
    // Empty was also passed to the failed call, so a count of one shows that call added nothing.
    ASSERT_EQ(Empty.Shapes.size(), 1u);
    EXPECT_EQ(Empty.Shapes[0]->Type, physdk::ShapeSphere);
    // The default radius of 0.3 m is distinct from the dropped sphere's 0.1 m.
    EXPECT_NEAR(Empty.Shapes[0]->Radius, 0.3f, 1e-5f);
}

} // namespace
