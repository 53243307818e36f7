// The held gun on its owner pawn: attached on its first tick even when the
// pawn's hands never change, to the right hand while the weapon is in the
// hands, and only once; on the authority it follows the hand bone as the
// pawn moves and turns.

#include "engine/LevelTestSupport.h"

#include "../../mesh_anim/skeletal/SkeletalFixture.h"
#include "GunClassRegistration.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "game/weapons/Weapon.h"
#include "mesh_anim/MeshServices.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"

namespace
{
class WeaponAttachTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterGunAndMeshClasses();
        MakeLevel();
        InstallMeshServices();
        Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(100.0f, 200.0f, 50.0f)));
        ASSERT_NE(Pawn, nullptr);
        Pawn->SetDrawType(DT_Mesh);
        Pawn->SetMesh(MakeTestSkeletalMesh());
        Pawn->msDisplay.DrawScale = 1.0f;
        Pawn->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Gun = static_cast<AMGXWeapon*>(Spawn(AMGXWeapon::StaticClass(), nullptr, FVector(-500.0f, 0.0f, 0.0f)));
        ASSERT_NE(Gun, nullptr);
        Gun->OwnerPawn = Pawn;
        ++GEngineFrameCounter; // a frame the pose has not been made for
    }
    void TearDown() override
    {
        UninstallMeshServices();
        LevelTest::TearDown();
    }
    // The next frame, with the pawn at a new place and yaw.
    void MovePawn(const FVector& Location, int32_t Yaw)
    {
        Pawn->msPosition.Location = Location;
        Pawn->msPosition.Rotation = FRotator(0, Yaw, 0);
        ++GEngineFrameCounter;
    }

    APawn* Pawn = nullptr;
    AMGXWeapon* Gun = nullptr;
};

void ExpectNear(const FVector& A, const FVector& B, const char* What)
{
    EXPECT_NEAR((A - B).Length(), 0.0f, 0.01f) << What << ": (" << A.X << ", " << A.Y << ", " << A.Z << ") against ("
                                               << B.X << ", " << B.Y << ", " << B.Z << ")";
}
} // namespace

TEST_F(WeaponAttachTest, AGunWhoseHandsNeverChangeIsAttachedOnceOnItsFirstTick)
{
    // The hands already hold the weapon and the gun believes it was
    // attached for that: without the first-tick rule it would never be.
    Pawn->WeaponLoaded = 3;
    Gun->LastHoldMode = 3;
    Gun->TickWeapon(0.1f);
    EXPECT_EQ(Gun->GetBase(), Pawn);
    EXPECT_EQ(Gun->AttachmentBone, FName(u"R_Hand"));

    // Taken off by someone else: the gun does not put itself back while the
    // hands stay the same...
    ASSERT_EQ(AActor::DetachActorFromBone(Pawn, Gun), 1);
    Gun->TickWeapon(0.1f);
    EXPECT_EQ(Gun->GetBase(), nullptr);
    // ...but a change of the hands attaches it again.
    Pawn->WeaponLoaded = 5;
    Gun->TickWeapon(0.1f);
    EXPECT_EQ(Gun->GetBase(), Pawn);
    EXPECT_EQ(Gun->LastHoldMode, 5);
}

TEST_F(WeaponAttachTest, OnTheAuthorityAndTheOwningClientTheGunFollowsTheHandBone)
{
    Pawn->WeaponLoaded = 3;
    Gun->TickWeapon(0.1f); // attaches
    Gun->TickWeapon(0.1f); // placed on the bone
    // The hand in the pawn's frame: its place with the pawn unturned.
    const FVector HandOffset = Gun->msPosition.Location - Pawn->msPosition.Location;
    ASSERT_GT(HandOffset.Length(), 1.0f) << "the gun left its spawn place for the hand";
    EXPECT_LT(HandOffset.Length(), 200.0f);
    EXPECT_NEAR(Gun->msPosition.Rotation.Yaw & 0xFFFF, 0, 2);

    const struct
    {
        FVector Location;
        int32_t Yaw;
    } Steps[] = {{FVector(400.0f, 200.0f, 50.0f), 0}, {FVector(400.0f, -300.0f, 80.0f), 16384},
                 {FVector(-50.0f, 0.0f, 0.0f), 49152}, {FVector(0.0f, 0.0f, 0.0f), 8192}};
    for (const auto& Step : Steps)
    {
        MovePawn(Step.Location, Step.Yaw);
        Gun->TickWeapon(0.1f);
        // The hand turns with the pawn and the gun points where it faces.
        const FCoords Turn = UnitCoords.RotatedBy(FRotator(0, Step.Yaw, 0));
        const FVector Expected = Step.Location + Turn.XAxis * HandOffset.X + Turn.YAxis * HandOffset.Y +
                                 Turn.ZAxis * HandOffset.Z;
        ExpectNear(Gun->msPosition.Location, Expected, "after a move");
        EXPECT_NEAR(Gun->msPosition.Rotation.Yaw & 0xFFFF, Step.Yaw, 2) << Step.Yaw;
    }

    // A copy that is neither the authority nor its owning player's is not
    // placed by the gun's tick.
    Gun->msNetwork.Role = ROLE_SimulatedProxy;
    const FVector Before = Gun->msPosition.Location;
    MovePawn(FVector(900.0f, 900.0f, 0.0f), 0);
    Gun->TickWeapon(0.1f);
    EXPECT_EQ(Gun->msPosition.Location, Before);

    // The owning player's copy places itself: it fires along its own
    // rotation, which nothing else turns with the hand on a client.
    AActor* Player = Spawn(APlayerController::StaticClass());
    ASSERT_NE(Player, nullptr);
    Gun->Level->LocalPlayerController = Player;
    Gun->Owner = Player;
    MovePawn(FVector(-200.0f, 100.0f, 0.0f), 16384);
    Gun->TickWeapon(0.1f);
    const FCoords Turn = UnitCoords.RotatedBy(FRotator(0, 16384, 0));
    ExpectNear(Gun->msPosition.Location,
               FVector(-200.0f, 100.0f, 0.0f) + Turn.XAxis * HandOffset.X + Turn.YAxis * HandOffset.Y +
                   Turn.ZAxis * HandOffset.Z,
               "the owning player's copy");
    EXPECT_NEAR(Gun->msPosition.Rotation.Yaw & 0xFFFF, 16384, 2);
    Gun->Level->LocalPlayerController = nullptr;
}

TEST_F(WeaponAttachTest, WithoutAnyFrameCountedThePoseIsNotMadeAndTheGunStaysPut)
{
    // A dedicated server counts no drawn frames: its pawns hold no pose.
    const uint64_t Saved = GEngineFrameCounter;
    GEngineFrameCounter = 0;
    Pawn->WeaponLoaded = 3;
    const FVector Spawned = Gun->msPosition.Location;
    Gun->TickWeapon(0.1f);
    Gun->TickWeapon(0.1f);
    EXPECT_EQ(Gun->GetBase(), Pawn);
    EXPECT_EQ(Gun->msPosition.Location, Spawned) << "not moved to the world's origin";
    GEngineFrameCounter = Saved;
}

TEST_F(WeaponAttachTest, AnOwnerAtZeroScaleLeavesTheGunWhereItIs)
{
    // Zero scale has no mesh-to-world frame: the hand's place is not a
    // number, and the gun must not be carried there.
    Pawn->msDisplay.DrawScale = 0.0f;
    Pawn->msDisplay.DrawScale3D = FVector(0, 0, 0);
    Pawn->WeaponLoaded = 3;
    const FVector Spawned = Gun->msPosition.Location;
    Gun->TickWeapon(0.1f);
    MovePawn(FVector(300.0f, 0.0f, 50.0f), 16384);
    Gun->TickWeapon(0.1f);
    EXPECT_EQ(Gun->GetBase(), Pawn);
    EXPECT_EQ(Gun->msPosition.Location, Spawned);
    EXPECT_EQ(Gun->msPosition.Rotation, FRotator());
}
