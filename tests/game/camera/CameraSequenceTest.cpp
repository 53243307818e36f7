// The player camera over a scripted walk in the walled box (a golden
// sequence through the orbit camera, a wall, a timed mode change and the
// first-person view), its guards against degenerate frames, and the aim
// trace finding what the crosshair covers.

#include "CameraTestSupport.h"

#include "../../engine/NullMeshServices.h"
#include "engine/EngineServices.h"
#include "engine/actor/InfoActors.h"
#include "game/camera/CameraMath.h"
#include "game/weapons/Weapon.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
class CameraSequenceTest : public CameraTest
{
};

bool Finite(const FVector& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

// Every float the camera carries from one frame to the next is finite.
void ExpectFiniteState(const APlayerCam* Camera, const FVector& Location, const std::string& Label)
{
    EXPECT_TRUE(Finite(Location)) << Label;
    EXPECT_TRUE(Finite(Camera->SmoothedTarget)) << Label;
    EXPECT_TRUE(Finite(Camera->SmoothedOffset)) << Label;
    EXPECT_TRUE(Finite(Camera->LastSafePivot)) << Label;
    EXPECT_TRUE(Finite(Camera->PrevOrbitLocation)) << Label;
    EXPECT_TRUE(Finite(Camera->LastLocation)) << Label;
    for (float Value : {Camera->PivotZ, Camera->PivotZRate, Camera->CurrentDistance, Camera->YawFollowRate,
                        Camera->SideRate, Camera->CoefRadial, Camera->CloseUpLift, Camera->PitchCurveFactor})
        EXPECT_TRUE(std::isfinite(Value)) << Label;
}

// One recorded frame of the golden walk.
struct FSample
{
    int32_t Frame;
    float X, Y, Z;
    int32_t Pitch, Yaw;
};
} // namespace

TEST_F(CameraSequenceTest, DegenerateFramesLeaveTheCameraFinite)
{
    const struct
    {
        const char* Name;
        uint8_t Mode;
        float Dt;
        float TransitionTime; // < 0: none started
        bool bPawnOnCamera;   // the look-at direction has no length
    } Cases[] = {
        {"zero frame time while walking", CamMode::Walking, 0.0f, -1.0f, false},
        {"zero-length transition", CamMode::Walking, 1.0f / 30.0f, 0.0f, false},
        {"zero-length transition in a zero frame", CamMode::Walking, 0.0f, 0.0f, false},
        {"look-at with the pawn on the camera", CamMode::NoMoveTargetPawn, 1.0f / 30.0f, -1.0f, true},
        {"look-at in a zero frame", CamMode::NoMoveTargetPawn, 0.0f, -1.0f, true},
    };
    for (const auto& Case : Cases)
    {
        Pawn->msPosition.Location = FVector(0.0f, 0.0f, 90.0f);
        Pawn->CameraMode = CamMode::Walking;
        Controller->msPosition.Rotation = FRotator();
        for (int32_t I = 0; I < 30; ++I)
            Frame(1.0f / 30.0f);
        Pawn->CameraMode = Case.Mode;
        if (Case.TransitionTime >= 0.0f)
            Camera->StartTransition(Case.TransitionTime);
        for (int32_t I = 0; I < 10; ++I)
        {
            Pawn->SetVelocity(FVector(300.0f, 0.0f, 0.0f));
            Pawn->msPosition.Location.X += Case.Dt * 300.0f;
            if (Case.bPawnOnCamera)
            {
                Camera->LastLocation = Pawn->msPosition.Location + FVector(0.0f, 0.0f, 30.0f);
                Camera->CutLocation = Camera->LastLocation;
            }
            Frame(Case.Dt);
            ExpectFiniteState(Camera, ViewLocation, std::string(Case.Name) + " frame " + std::to_string(I));
            EXPECT_LE(std::abs(CameraMath::Signed(ViewRotation.Pitch)), 32768) << Case.Name;
        }
        if (Case.TransitionTime == 0.0f)
        {
            EXPECT_EQ(Camera->CamFlags & CamFlag::Transition, 0u) << Case.Name; // over at once
        }
        Pawn->SetVelocity(FVector());
    }
}

TEST_F(CameraSequenceTest, AScriptedWalkInTheBoxGivesTheGoldenViews)
{
    constexpr uint8_t CloseMode = 12; // from walking: a 0.5 s transition
    // The walk: the pawn settles facing +X at the box's centre, walks
    // forward while the player turns the camera left and back, then backs
    // towards the back wall (x = -1000) so that its camera would stand
    // behind it; then the camera changes to a closer mode (a timed
    // transition), and last the pawn is seen in first person.
    const std::u16string WithCloseMode = std::u16string(PlainParameterFile) + u"[" +
                                         CameraModeName(CloseMode) + u"]\r\nparent=ECM_Walking\r\n" +
                                         u"Distance=(n=120)\r\n";
    UseParameterFile(WithCloseMode.c_str());
    Camera->PostBeginPlay();
    Controller->msPosition.Rotation = FRotator();
    Pawn->EyeHeight = 70.0f;
    std::vector<FSample> Seen;
    float TransitionOver = -1.0f, ModeChangedAt = -1.0f;
    const float Dt = 1.0f / 30.0f;
    for (int32_t F = 0; F < 280; ++F)
    {
        FVector Velocity;
        if (F >= 30 && F < 60)
            Velocity = FVector(300.0f, 0.0f, 0.0f);
        else if (F >= 60 && F < 175)
            Velocity = FVector(-300.0f, 0.0f, 0.0f);
        if (F >= 60 && F < 120)
            Camera->CamYaw += F < 90 ? 300 : -300; // the player turns the camera left and back
        Pawn->SetVelocity(Velocity);
        Pawn->msPosition.Location += Velocity * Dt;
        if (F == 200)
        {
            Pawn->CameraMode = CloseMode;
            ModeChangedAt = Info->TimeSeconds + Dt;
        }
        if (F == 250)
        {
            Pawn->CameraStyle = 0; // first person
            Controller->msPosition.Rotation = FRotator(-1000, 9000, 0);
        }
        Frame(Dt);
        if (ModeChangedAt >= 0.0f && TransitionOver < 0.0f && F > 200 && !(Camera->CamFlags & CamFlag::Transition))
            TransitionOver = Info->TimeSeconds - ModeChangedAt;
        const std::string Label = "frame " + std::to_string(F);
        // Never behind the box's walls: the sweeps keep 6 units off them.
        EXPECT_GE(ViewLocation.X, -1000.0f + 6.0f - 0.05f) << Label;
        EXPECT_LE(ViewLocation.X, 1000.0f - 6.0f + 0.05f) << Label;
        EXPECT_GE(ViewLocation.Z, 6.0f - 0.05f) << Label;
        ExpectFiniteState(Camera, ViewLocation, Label);
        if (F % 15 == 14)
            Seen.push_back({F, ViewLocation.X, ViewLocation.Y, ViewLocation.Z, CameraMath::Signed(ViewRotation.Pitch),
                            CameraMath::Signed(ViewRotation.Yaw)});
    }
    // The change to the closer mode takes its 0.5 s transition.
    EXPECT_NEAR(TransitionOver, 0.5f, Dt + 0.001f);
    // First person: the eyes, with the controller's turn.
    EXPECT_EQ(ViewLocation, Pawn->msPosition.Location + FVector(0.0f, 0.0f, 70.0f));
    EXPECT_EQ(ViewRotation, FRotator(-1000, 9000, 0));

    const FSample Golden[] = {
        // Behind the pawn at 200, level with its head top.
        {14, -199.8f, 0.0f, 180.0f, 0, 0},
        {29, -199.8f, 0.0f, 180.0f, 0, 0},
        {44, -49.8f, 0.0f, 180.0f, 0, 0},
        {59, 100.2f, 0.0f, 180.0f, 0, 0},
        // The turn left and back, orbiting round the pawn.
        {74, -31.5f, -83.6f, 180.0f, 0, 4500},
        {89, -129.9f, -151.8f, 180.0f, 0, 9000},
        {104, -331.5f, -83.6f, 180.0f, 0, 4500},
        {119, -499.8f, 0.0f, 180.0f, 0, 0},
        {134, -649.8f, 0.0f, 180.0f, 0, 0},
        {149, -799.8f, 0.0f, 180.0f, 0, 0},
        {164, -949.8f, 0.0f, 180.0f, 0, 0},
        // Held 6 units in front of the back wall.
        {179, -994.0f, 0.0f, 180.0f, 0, 0},
        {194, -994.0f, 0.0f, 180.0f, 0, 0},
        // The closer mode's transition, then its distance of 120.
        {209, -982.4f, 0.0f, 180.0f, 0, 0},
        {224, -969.8f, 0.0f, 180.0f, 0, 0},
        {239, -969.8f, 0.0f, 180.0f, 0, 0},
        // First person.
        {254, -850.0f, 0.0f, 160.0f, -1000, 9000},
        {269, -850.0f, 0.0f, 160.0f, -1000, 9000},
    };
    ASSERT_EQ(Seen.size(), sizeof(Golden) / sizeof(Golden[0]));
    for (size_t I = 0; I < Seen.size(); ++I)
    {
        const FSample& A = Seen[I];
        const FSample& G = Golden[I];
        const std::string Label = "frame " + std::to_string(A.Frame);
        EXPECT_EQ(A.Frame, G.Frame);
        EXPECT_NEAR(A.X, G.X, 0.5f) << Label;
        EXPECT_NEAR(A.Y, G.Y, 0.5f) << Label;
        EXPECT_NEAR(A.Z, G.Z, 0.5f) << Label;
        EXPECT_NEAR(A.Pitch, G.Pitch, 2) << Label;
        EXPECT_NEAR(A.Yaw, G.Yaw, 2) << Label;
    }
}

namespace
{
// Mesh services under which every actor is its own skeletal instance with
// all its bones at its location.
class FActorBones final : public FNullMeshServices
{
public:
    UObject* GetSkeletalInstance(AActor* Actor) override { return Actor; }
    FCoords BoneCoords(UObject* Instance, int32_t, bool) override
    {
        FCoords Coords;
        Coords.Origin = static_cast<AActor*>(Instance)->msPosition.Location;
        return Coords;
    }
};
} // namespace

TEST_F(CameraSequenceTest, TheAimTraceHitsWhatTheCrosshairCovers)
{
    FActorBones Bones;
    FMeshServices* SavedMeshes = GEngineServices.Meshes;
    GEngineServices.Meshes = &Bones;
    Pawn->CameraStyle = 0;
    Pawn->EyeHeight = 70.0f;
    Controller->NativeStateName = FName(u"MercWalking", FNAME_Add);
    Controller->PlayerControllerFlags |= PCF_AimAllowed;
    auto* Gun = static_cast<AMGXWeapon*>(Spawn(AMGXWeapon::StaticClass(), Pawn, Pawn->msPosition.Location));
    ASSERT_NE(Gun, nullptr);
    Gun->fRange = 3000.0f;
    Pawn->Weapon = Gun;
    // Two bodies ahead: one straight along +X, one off to the left.
    auto* Ahead = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(600.0f, 0.0f, 90.0f)));
    auto* Left = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(600.0f, 400.0f, 90.0f)));
    for (APawn* Body : {Ahead, Left})
    {
        Body->msCollision.CollisionRadius = 30.0f;
        Body->msCollision.CollisionHeight = 90.0f;
        Hash->Targets.push_back(Body);
    }
    const FVector Eyes = Pawn->msPosition.Location + FVector(0.0f, 0.0f, 70.0f);
    const int32_t ToLeft = CameraMath::Trunc(std::atan2(400.0, 600.0) * 32768.0 / 3.14159265358979);
    const struct
    {
        FRotator Aim;
        APawn* Expected;
        float HitX; // 0: nothing hit
    } Cases[] = {
        {FRotator(0, 0, 0), Ahead, 570.0f},
        {FRotator(0, ToLeft, 0), Left, 570.0f},
        {FRotator(0, 4000, 0), nullptr, 0.0f},  // between the two
        {FRotator(4000, 0, 0), nullptr, 0.0f},  // over the first one's head
        {FRotator(0, 32768, 0), nullptr, 0.0f}, // behind: nobody
    };
    for (const auto& Case : Cases)
    {
        const std::string Label = std::to_string(Case.Aim.Pitch) + "/" + std::to_string(Case.Aim.Yaw);
        Controller->msPosition.Rotation = Case.Aim;
        EXPECT_EQ(Camera->UpdateAimTrace(Eyes), Case.Expected) << Label;
        EXPECT_EQ(Pawn->AimedPawn, Case.Expected) << Label;
        EXPECT_EQ(Pawn->AimHitActor, static_cast<AActor*>(Case.Expected)) << Label;
        EXPECT_EQ(Camera->AimPoint, Pawn->AimHitLocation) << Label;
        EXPECT_EQ(Pawn->AimPoint, Pawn->AimHitLocation) << Label; // what the fire protocols read
        if (Case.Expected)
        {
            EXPECT_NEAR(Pawn->AimHitLocation.X, Case.HitX, 0.5f) << Label;
            EXPECT_NE(Pawn->AimFlags & PawnAim_Aiming, 0u) << Label;
        }
        else
        {
            // Nothing hit: the point at the weapon's range, the sky's normal.
            const FVector Range = Eyes + CameraMath::Forward(Case.Aim) * 3000.0f;
            EXPECT_NEAR((Pawn->AimHitLocation - Range).Length(), 0.0f, 0.5f) << Label;
            EXPECT_EQ(Pawn->AimHitNormal, FVector(-1.0f, -1.0f, -1.0f)) << Label;
            EXPECT_EQ(Pawn->AimFlags & PawnAim_Aiming, 0u) << Label;
        }
    }
    GEngineServices.Meshes = SavedMeshes;
}
