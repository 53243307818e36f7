// A mercenary's hands on his weapon: the grip reads the weapon's hand bone
// only after the weapon has been carried to this frame's hand.

#include "SkeletalPawnFixture.h"

#include "engine/EngineGlobals.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnFrameState.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPostTick.h"
#include "pawn/core/PawnReset.h"

namespace
{
class WeaponGripTest : public SkeletalPawnTest
{
protected:
    void TearDown() override
    {
        ResetPawnFrameStates();
        SkeletalPawnTest::TearDown();
    }
    // A weapon drawing the test mesh, held at the hand bone but left far
    // away, as after the owner moved this frame.
    AActor* StaleWeapon(APawn* Owner)
    {
        AActor* Weapon = Spawn(AActor::StaticClass(), nullptr, FVector(0, 0, -4000));
        Weapon->SetDrawType(DT_Mesh);
        Weapon->SetMesh(Mesh);
        Weapon->msDisplay.DrawScale = 1.0f;
        Weapon->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Weapon->AttachmentBone = FName(u"R_Hand");
        Weapon->msPosition.Location = FVector(0, 0, -4000);
        Owner->Weapon = Weapon;
        return Weapon;
    }
    static FVector BoneWorld(AActor* Actor, const char16_t* Name)
    {
        auto* Instance = static_cast<USkeletalMeshInstance*>(GetActorMeshInstance(Actor));
        FCoords Coords;
        Instance->BoneCoords(std::max(Instance->BoneIndexByName(FName(Name)), 0), Coords, true, false);
        return Coords.Origin;
    }
};

TEST_F(WeaponGripTest, TheLeftHandReachesForTheWeaponWhereTheRightHandHoldsItNow)
{
    struct FCase
    {
        const char* What;
        bool bSpy;
        uint8_t Mode;
        bool bHeld; // the weapon is carried and the hands are on it
    };
    const FCase Cases[] = {
        {"aiming grip", false, 1, true},
        {"lowered grip", false, 2, true},
        {"no grip mode", false, 0, false},
        {"a spy", true, 1, false},
    };
    float Y = -300.0f;
    for (const FCase& C : Cases)
    {
        APawn* Pawn = DrawMesh(SpawnPawn(C.bSpy, -1500, Y += 300.0f));
        PawnPostBeginPlay(Pawn);
        ASSERT_NE(PawnSkeletalInstance(Pawn), nullptr) << C.What;
        AActor* Weapon = StaleWeapon(Pawn);
        Pawn->WeaponGripMode = C.Mode;
        ++GEngineFrameCounter; // a new frame: the pose made before is stale
        UpdateWeaponGrip(Pawn);
        EXPECT_EQ(PawnFrameStateOf(Pawn).bHandsOnWeapon, C.bHeld) << C.What;
        if (!C.bHeld)
        {
            EXPECT_EQ(Weapon->msPosition.Location, FVector(0, 0, -4000)) << C.What;
            continue;
        }
        const FVector Hand = BoneWorld(Pawn, u"R_Hand");
        EXPECT_LT((Weapon->msPosition.Location - Hand).Length(), 1e-3f) << C.What << ": the weapon is in the hand";
        FVector Target, Offset, Ground;
        ASSERT_TRUE(GetBoneControllerTarget(Pawn, Pawn->HandControllers[0], Target, Offset, Ground)) << C.What;
        // The test mesh has no "L_hand_aux": the weapon's root bone is the grip.
        EXPECT_LT((Target - BoneWorld(Weapon, u"S1_Pelvis")).Length(), 1e-3f) << C.What;
        EXPECT_LT((Target - Hand).Length(), 200.0f) << C.What << ": not where the weapon was left";
    }
}
} // namespace
