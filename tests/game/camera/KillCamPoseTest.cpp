// The kill camera's frozen pose: a posed skeletal pawn's pose is copied out,
// played back over a changed pose and kept through the next frame; an actor
// that is not drawn as a skeletal mesh leaves the buffer alone; the killer's
// weapon model is shown in the pawn's hand only for the weapon kind.

#include "engine/LevelTestSupport.h"

#include "../../mesh_anim/skeletal/SkeletalFixture.h"
#include "../weapons/GunClassRegistration.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "game/camera/KillCamPose.h"
#include "game/versus/KillNotices.h"
#include "mesh_anim/MeshServices.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"

namespace
{
class KillCamPoseTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterGunAndMeshClasses();
        MakeLevel();
        InstallMeshServices();
        Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
        ASSERT_NE(Pawn, nullptr);
        Pawn->SetDrawType(DT_Mesh);
        Mesh = MakeTestSkeletalMesh();
        Pawn->SetMesh(Mesh);
        Pawn->msDisplay.DrawScale = 1.0f;
        Pawn->msDisplay.DrawScale3D = FVector(1, 1, 1);
        ++GEngineFrameCounter;
    }
    void TearDown() override
    {
        UninstallMeshServices();
        LevelTest::TearDown();
    }

    APawn* Pawn = nullptr;
    USkeletalMesh* Mesh = nullptr;
};
} // namespace

TEST_F(KillCamPoseTest, AFrozenPoseIsPlayedBackAndKeptThroughTheNextFrame)
{
    auto* Instance = Cast<USkeletalMeshInstance>(UMesh::GetInstanceForActor(Mesh, Pawn));
    ASSERT_NE(Instance, nullptr);
    Pawn->SetMeshInstance(Instance);
    Instance->BoneRefresh();
    ASSERT_GT(Instance->MeshBoneCoords.Num(), 3);

    TArray<FCoords> Frozen;
    SaveFrozenPose(Pawn, Frozen);
    ASSERT_EQ(Frozen.Num(), Instance->MeshBoneCoords.Num());
    const FVector Saved = Frozen[3].Origin;

    Instance->MeshBoneCoords[3].Origin = FVector(999, 999, 999);
    RestoreFrozenPose(Pawn, Frozen);
    EXPECT_EQ(Instance->MeshBoneCoords[3].Origin, Saved);
    EXPECT_EQ(Instance->GetPoseStamp(), GEngineFrameCounter + 1);
    // The next frame keeps the copy: the skeletal code does not pose it again.
    Frozen[3].Origin = FVector(5, 6, 7);
    RestoreFrozenPose(Pawn, Frozen);
    ++GEngineFrameCounter;
    Instance->BoneRefresh();
    EXPECT_EQ(Instance->MeshBoneCoords[3].Origin, FVector(5, 6, 7));

    // A shorter buffer restores what it holds; a longer one no more than the bones.
    TArray<FCoords> Short;
    Short.AddItem(Frozen[0]);
    RestoreFrozenPose(Pawn, Short);
    TArray<FCoords> Long = Frozen;
    Long.AddItem(FCoords());
    RestoreFrozenPose(Pawn, Long);
    EXPECT_EQ(Instance->MeshBoneCoords.Num(), Frozen.Num());
}

TEST_F(KillCamPoseTest, AnActorNotDrawnAsASkeletalMeshKeepsTheBuffer)
{
    AActor* Plain = Spawn(TestActorClass());
    TArray<FCoords> Buffer;
    Buffer.AddItem(FCoords());
    SaveFrozenPose(Plain, Buffer);
    EXPECT_EQ(Buffer.Num(), 1);
    RestoreFrozenPose(Plain, Buffer);
    RestoreFrozenPose(nullptr, Buffer);
    SaveFrozenPose(nullptr, Buffer);
    EXPECT_EQ(Buffer.Num(), 1);
}

TEST_F(KillCamPoseTest, TheKillersWeaponIsShownInTheReplayOnlyForItsKind)
{
    auto* Instance = Cast<USkeletalMeshInstance>(UMesh::GetInstanceForActor(Mesh, Pawn));
    ASSERT_NE(Instance, nullptr);
    Pawn->SetMeshInstance(Instance);
    FKillCamSettings Settings;
    Settings.WeaponOwnerKind = APlayerController::StaticClass();
    Settings.WeaponKind = AController::StaticClass();
    Settings.WeaponClass = TestActorClass();
    struct FCase
    {
        uint8_t Kind;
        UClass* Killer;
        bool bShown;
    };
    const FCase Cases[] = {
        {2, AAIController::StaticClass(), true},      {0, AAIController::StaticClass(), false},
        {1, AAIController::StaticClass(), false},     {3, APlayerController::StaticClass(), false},
        {2, APawn::StaticClass(), false},             {2, nullptr, false},
    };
    for (const FCase& Case : Cases)
    {
        FKillCamReplay Record;
        Record.Kind = Case.Kind;
        Record.Pawn = Pawn;
        Record.Location = FVector(10, 20, 30);
        Record.Weapon = Pawn; // a stale value is replaced
        AttachKillCamWeapon(Record, Case.Killer, Settings);
        EXPECT_EQ(Record.Weapon != nullptr, Case.bShown) << int(Case.Kind);
        if (Record.Weapon)
        {
            EXPECT_TRUE(Record.Weapon->IsA(TestActorClass()));
            EXPECT_EQ(Record.Weapon->AttachmentBone, FName(u"R_Hand"));
        }
    }
    // No weapon class, or a record without a pawn: nothing spawned.
    FKillCamReplay Orphan;
    Orphan.Kind = 2;
    AttachKillCamWeapon(Orphan, AAIController::StaticClass(), Settings);
    EXPECT_EQ(Orphan.Weapon, nullptr);
}
