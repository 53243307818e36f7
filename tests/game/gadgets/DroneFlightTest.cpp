// The drone's body in a real physics scene: the pilot's turn input yaws it
// about its own up axis, his move input pushes it along its own facing, the
// hover lift holds it up, and a body that follows its replicated placement
// takes no forces.

#include "game/gadgets/GadgetTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/BodySettings.h"
#include "game/gadgets/Drone.h"
#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsServices.h"
#include "physics/bodies/ActorForces.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr float FrameSeconds = 1.0f / 60.0f;

class DroneFlightTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        InstallPhysicsServices();
        if (!GPhysicsManager.GetSdk())
            GPhysicsManager.Init(FPhysicsManagerParams());
        RegisterGadgetClasses();
        MakeLevel();
        Level->CollisionHash = GEngineServices.Physics->CreateCollisionHash(Level);
        GEngineServices.Physics->CreateLevelScene(Level);
        GEngineServices.Physics->BeginPlayStage(Level, 1);
        Scene = GetLevelPhysicsScene(Level);
        ASSERT_NE(Scene, nullptr);
    }
    void TearDown() override
    {
        LevelTest::TearDown();
        GPhysicsManager.Release();
        UninstallPhysicsServices();
    }

    // A drone of one small box high above the room, facing Yaw, with a body
    // of its own; its control clock starts now.
    ADrone* MakeDrone(int32_t Yaw)
    {
        auto* Drone = static_cast<ADrone*>(Spawn(ADrone::StaticClass(), nullptr, FVector(0, 0, 2000)));
        Drone->msPosition.Rotation = FRotator(0, Yaw, 0);
        Drone->msDisplay.DrawScale = 1.0f;
        Drone->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Drone->bNoSignalLimit = 1; // no pilot pawn to measure the range from
        Drone->ForwardForce = 100;
        Drone->StrafeForce = 100;
        Drone->LiftForce = 100;
        Drone->TurnTorque = 10;
        Drone->fLastControlTime = Info->TimeSeconds;
        FPhysicsShapeSet Shape;
        FPhysicsBox Box;
        Box.Extent = FVector(10, 10, 10);
        Box.Rotation = FQuat(0, 0, 0, 1);
        Shape.Boxes.AddItem(Box);
        EXPECT_TRUE(Scene->CreatePrimitiveBody(Drone, Shape, 2, FBodySettings()));
        return Drone;
    }

    static physdk::Actor* BodyOf(AActor* Actor)
    {
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        return Object ? Object->GetSDKActor(0) : nullptr;
    }

    // One frame of the pilot's input, then one step of the simulation.
    void Fly(ADrone* Drone, const FDroneInput& Input)
    {
        Info->TimeSeconds += FrameSeconds;
        Drone->ControlUpdate(nullptr, Input);
        Scene->Simulate(FrameSeconds);
        ASSERT_TRUE(Scene->FetchResults());
    }

    FPhysicsScene* Scene = nullptr;
};
} // namespace

TEST_F(DroneFlightTest, TheTurnInputYawsTheBodyAboutItsUpAxisAndTheMoveInputPushesItAlongItsFacing)
{
    struct FCase
    {
        const char* Name;
        float Forward, Strafe, Turn;
        int32_t Yaw;
        float SpinSign;      // of the turn about the up axis
        FVector Heading;     // the horizontal push's direction (zero: none)
    } const Cases[] = {
        {"turn right", 0.0f, 0.0f, 1.0f, 0, 1.0f, FVector()},
        {"turn left", 0.0f, 0.0f, -1.0f, 16384, -1.0f, FVector()},
        {"forward facing +X", 1.0f, 0.0f, 0.0f, 0, 0.0f, FVector(1, 0, 0)},
        {"forward facing +Y", 1.0f, 0.0f, 0.0f, 16384, 0.0f, FVector(0, 1, 0)},
        {"strafe facing +X", 0.0f, 1.0f, 0.0f, 0, 0.0f, FVector(0, 1, 0)},
    };
    float X = 0.0f;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        ADrone* Drone = MakeDrone(Case.Yaw);
        Drone->msPosition.Location.X = X;
        GEngineServices.Physics->SetActorBodyPose(Drone);
        X += 500.0f;
        physdk::Actor* Body = BodyOf(Drone);
        ASSERT_NE(Body, nullptr);
        FDroneInput Input;
        Input.Forward = Case.Forward;
        Input.Strafe = Case.Strafe;
        Input.Turn = Case.Turn;
        Fly(Drone, Input);
        const physdk::Vec3 Spin = Body->GetAngularVelocity();
        const physdk::Vec3 Velocity = Body->GetLinearVelocity();
        EXPECT_NEAR(Spin.x, 0.0f, 1e-4f);
        EXPECT_NEAR(Spin.y, 0.0f, 1e-4f);
        if (Case.SpinSign == 0.0f)
            EXPECT_NEAR(Spin.z, 0.0f, 1e-4f);
        else
            EXPECT_GT(Spin.z * Case.SpinSign, 1e-3f);
        const FVector Horizontal(Velocity.x, Velocity.y, 0.0f);
        if (Case.Heading.SizeSquared() == 0.0f)
            EXPECT_NEAR(Horizontal.Length(), 0.0f, 1e-4f);
        else
        {
            ASSERT_GT(Horizontal.Length(), 1e-4f);
            EXPECT_NEAR((Horizontal.SafeUnit() | Case.Heading), 1.0f, 1e-3f);
        }
    }
}

TEST_F(DroneFlightTest, TurningRightGrowsTheDronesYawAndLeftShrinksIt)
{
    for (const float Turn : {1.0f, -1.0f})
    {
        SCOPED_TRACE(Turn);
        ADrone* Drone = MakeDrone(0);
        Drone->msPosition.Location.X = Turn > 0.0f ? 0.0f : 500.0f;
        GEngineServices.Physics->SetActorBodyPose(Drone);
        FDroneInput Input;
        Input.Turn = Turn;
        for (int Frame = 0; Frame < 10; ++Frame)
            Fly(Drone, Input);
        CopySdkPoseToActor(*BodyOf(Drone), *Drone, true);
        const int32_t Yaw = int16_t(Drone->msPosition.Rotation.Yaw & 0xFFFF);
        EXPECT_GT(Yaw * Turn, 100.0f);
        EXPECT_LT(Yaw * Turn, 16384.0f);
        EXPECT_LE(std::abs(int32_t(int16_t(Drone->msPosition.Rotation.Pitch & 0xFFFF))), 2) << "no tilt";
    }
}

TEST_F(DroneFlightTest, TheHoverLiftHoldsTheDroneAgainstGravityAndAFollowingBodyTakesNoForces)
{
    ADrone* Hovering = MakeDrone(0);
    ADrone* Falling = MakeDrone(0);
    Falling->msPosition.Location.X = 500.0f;
    GEngineServices.Physics->SetActorBodyPose(Falling);
    Falling->HoverForce = 0.0f;
    // The hover lift is an acceleration in engine units: as strong as the
    // scene's gravity (9.81 metres a second each second), it cancels it.
    Hovering->HoverForce = 981.0f;
    for (int Frame = 0; Frame < 10; ++Frame)
    {
        Fly(Hovering, FDroneInput());
        Falling->fLastControlTime = Info->TimeSeconds;
    }
    EXPECT_NEAR(BodyOf(Hovering)->GetLinearVelocity().z, 0.0f, 1e-2f);
    EXPECT_LT(BodyOf(Falling)->GetLinearVelocity().z, -1.0f);

    // A drone whose body follows its placement (another machine's pilot) is
    // not pushed by a stray control update.
    ADrone* Following = MakeDrone(0);
    Following->msPosition.Location.X = 1000.0f;
    GEngineServices.Physics->SetActorBodyPose(Following);
    SetDroneControlMode(Following, DroneControl_Follows);
    FDroneInput Input;
    Input.Forward = 1.0f;
    Input.Turn = 1.0f;
    Fly(Following, Input);
    EXPECT_NEAR(BodyOf(Following)->GetAngularVelocity().z, 0.0f, 1e-6f);
    EXPECT_NEAR(BodyOf(Following)->GetLinearVelocity().x, 0.0f, 1e-6f);
}
