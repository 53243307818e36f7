// The actor's module accessors: plain loads and stores of one member or one
// bit, which neither mark the actor net-dirty nor touch another bit, and the
// skin list's operations.

#include "LevelTestSupport.h"

#include "engine/actor/Actor.h"

#include <functional>

namespace
{
// Checks the actor's accessors against the raw members behind them, so a getter and setter that
// agree with each other but use the wrong place still fail. The fixture gives each test a fresh
// level and one spawned actor whose net-dirty bit starts clear. The first test drives a table of
// flag setters and getters through one loop and looks at that bit at the end. The second works the
// skin list through a fixed sequence, then checks the collision extent and the velocity.
class ActorAccessorsTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        Actor = Spawn(AActor::StaticClass());
        // A fatal failure here stops SetUp before the null pointer is used, and GoogleTest then
        // skips the test body.
        ASSERT_NE(Actor, nullptr);
        Actor->msNetwork.NetFlags &= ~NF_NetDirty;
    }
    AActor* Actor = nullptr;
};
} // namespace

TEST_F(ActorAccessorsTest, EachFlagAccessorWritesAndReadsOnlyItsOwnBit)
{
    struct FCase
    {
        const char* Name;
        // Points at the raw flag word, so the loop can prepare and compare it without going
        // through the accessors under test.
        uint32_t* Word;
        uint32_t Bit;
        std::function<void(bool)> Set;
        std::function<bool()> Get;
    };
    AActor& A = *Actor;
    const FCase Cases[] = {
        {"collide actors", &A.msCollision.CollisionFlags, CF_CollideActors, [&](bool V) { A.SetCollideActors(V); },
         [&] { return A.GetCollideActors(); }},
        {"collide world", &A.msCollision.CollisionFlags, CF_CollideWorld, [&](bool V) { A.SetCollideWorld(V); },
         [&] { return A.GetCollideWorld(); }},
        {"block players", &A.msCollision.CollisionFlags, CF_BlockPlayers, [&](bool V) { A.SetBlockPlayers(V); },
         [&] { return A.GetBlockPlayers(); }},
        {"proj target", &A.msCollision.CollisionFlags, CF_ProjTarget, [&](bool V) { A.SetProjTarget(V); },
         [&] { return A.GetProjTarget(); }},
        {"collision bit 4", &A.msCollision.CollisionFlags, CF_Bit4, [&](bool V) { A.SetCollisionBit4(V); },
         [&] { return A.GetCollisionBit4(); }},
        {"bouncing", &A.msPhysics.PhysicsFlags, PF_Bouncing, [&](bool V) { A.SetBouncing(V); },
         [&] { return A.IsBouncing(); }},
        {"teleported", &A.msPhysics.PhysicsFlags, PF_Teleported, [&](bool V) { A.SetTeleported(V); },
         [&] { return A.IsTeleported(); }},
        {"physics bit 3", &A.msPhysics.PhysicsFlags, PF_Bit3, [&](bool V) { A.SetPhysicsBit3(V); },
         [&] { return A.GetPhysicsBit3(); }},
        {"hide in normal vision", &A.msDisplay.DisplayFlags, DF_HideInNormalVision,
         [&](bool V) { A.SetHideInNormalVision(V); }, [&] { return A.GetHideInNormalVision(); }},
        {"ignore dynamic umbral", &A.msDisplay.DisplayFlags, DF_IgnoreDynamicUmbrallLighting,
         [&](bool V) { A.SetIgnoreDynamicUmbrallLighting(V); }, [&] { return A.GetIgnoreDynamicUmbrallLighting(); }},
        {"EMF", &A.msDisplay.DisplayFlags, DF_EMFIsOn, [&](bool V) { A.SetEMFIsOn(V); },
         [&] { return A.GetEMFIsOn(); }},
        {"light beam", &A.msLightBeam.BeamFlags, BF_UsesLightBeam, [&](bool V) { A.SetUsesLightBeam(V); },
         [&] { return A.GetUsesLightBeam(); }},
    };
    // Each word starts with all bits set but the case's own. For a bit of 0x4 that is 0xFFFFFFFB:
    // setting gives 0xFFFFFFFF, clearing gives 0xFFFFFFFB again. A setter that overwrote the word
    // or cleared a neighbour would break the comparison.
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        *Case.Word = ~Case.Bit;
        Case.Set(true);
        EXPECT_EQ(*Case.Word, ~0u);
        EXPECT_TRUE(Case.Get());
        Case.Set(false);
        EXPECT_EQ(*Case.Word, ~Case.Bit);
        // All the other bits are still set here, so a getter that tested a neighbour would answer
        // true.
        EXPECT_FALSE(Case.Get());
        *Case.Word = 0;
    }
    // Plain stores: the actor is not marked for replication.
    EXPECT_EQ(Actor->msNetwork.NetFlags & NF_NetDirty, 0u);
}

TEST_F(ActorAccessorsTest, TheSkinListGrowsInsertsAndRemovesAndTheCheckedReadStaysInside)
{
    // Two class objects serve as skins because the list is only compared by address; they need no
    // set-up of their own.
    UObject* Red = UObject::StaticClass();
    UObject* Blue = AActor::StaticClass();
    Actor->AddSkin(Red);
    // The list goes from [Red] to [null, null, Red], and SetSkin then makes it [null, Blue, Red].
    Actor->InsertZeroedSkins(0, 2);
    Actor->SetSkin(1, Blue);
    ASSERT_EQ(Actor->GetSkinCount(), 3);
    EXPECT_EQ(Actor->GetSkin(0), nullptr);
    EXPECT_EQ(Actor->GetSkin(1), Blue);
    EXPECT_EQ(Actor->GetSkin(2), Red);
    // Three entries of 4 bytes each, the size of a pointer in a 32-bit build.
    EXPECT_EQ(Actor->GetSkinsByteCount(), 12);
    EXPECT_GE(Actor->GetSkinsCapacityBytes(), 12);
    // Index 3 is one past the last entry; the checked read answers null for it.
    EXPECT_EQ(Actor->GetSkinChecked(3), nullptr);
    Actor->RemoveSkins(0, 2);
    EXPECT_EQ(Actor->GetSkinCount(), 1);
    EXPECT_EQ(Actor->GetSkin(0), Red);
    Actor->EmptySkins();
    EXPECT_EQ(Actor->GetSkinCount(), 0);

    Actor->SetCollisionRadius(0.0f);
    Actor->SetCollisionHeight(0.0f);
    // A cylinder of zero size still reports an extent of 1 on each axis.
    EXPECT_EQ(Actor->GetCollisionExtent(), FVector(1, 1, 1));
    Actor->SetVelocity(FVector(1, 2, 3));
    Actor->SetVelocityZ(9);
    EXPECT_EQ(Actor->GetVelocity(), FVector(1, 2, 9));
    // Comparing addresses shows that the reference is the member itself and not a copy.
    EXPECT_EQ(&Actor->GetVelocityRef(), &Actor->msPhysics.Velocity);
}
