// Reactive props: the weighted pick with its health condition, the damage
// groups by type, the bump that hides a standard object and takes it out of
// collision, and the explosive object's two blasts.

#include "game/devices/ReactiveObjects.h"

#include "DeviceTestSupport.h"
#include "core/Random.h"
#include "engine/actor/ControllerRecords.h"
#include "object/objects/Package.h"

namespace
{
// Spawns reactive props in a test level and drives them by direct calls, so each check sees the
// result of one known input. The standard props come from SpawnProp with their lists built by
// List, while the explosive ones go through SpawnDevice because they run on states. Contacts and
// velocities are written into the actors by hand, and no physics has to bring the bodies together.
class ReactiveObjectTest : public DeviceLevelTest
{
protected:
    // Gives a distinct object to stand for a mesh or a material; the tests only compare the
    // pointers, so the class does not matter.
    UObject* Thing()
    {
        return UObject::MakeObject(UPackage::StaticClass(), GetTransientPackage(), FName(), 0);
    }
    // A standard object (no state table) with its lists set by Wire.
    template <class FWire>
    AStandardReactiveObject* SpawnProp(FWire&& Wire)
    {
        auto* Prop = static_cast<AStandardReactiveObject*>(Spawn(AStandardReactiveObject::StaticClass()));
        // The lists are set after Spawn has returned but before the test calls PostNetBeginPlay,
        // so start values such as iMaxHealth must be in place here. A failed spawn skips Wire and
        // returns null.
        if (Prop)
            Wire(*Prop);
        return Prop;
    }
    // Entries keep the order of the braces, which matters because PickReaction returns an index.
    // Only Value and the weight are set, so skin entries, which use Materials, are built by hand.
    // A Condition of 0 leaves the list unconditional.
    static FReactionList List(std::initializer_list<std::pair<UObject*, int32_t>> Entries, uint8_t Condition = 0)
    {
        FReactionList Out;
        for (const auto& [Value, Weight] : Entries)
        {
            FReactionEntry Entry;
            Entry.Value = Value;
            Entry.iWeight = Weight;
            Out.Entries.AddItem(Entry);
        }
        Out.HealthCondition = Condition;
        return Out;
    }
};

TEST_F(ReactiveObjectTest, ThePickFollowsTheWeightsAndTheHealthCondition)
{
    const FReactionList Weighted = List({{nullptr, 30}, {nullptr, 30}, {nullptr, 30}});
    struct FCase
    {
        int32_t Roll;
        int32_t Expected;
    };
    // The pick is the first entry whose running sum of weights (30, 60, 90) reaches the roll: 30
    // still belongs to entry 0 and 31 to entry 1. A roll above the total, such as 99, falls to the
    // last entry.
    for (const FCase& Case : {FCase{0, 0}, FCase{30, 0}, FCase{31, 1}, FCase{60, 1}, FCase{61, 2}, FCase{99, 2}})
        EXPECT_EQ(PickReaction(Weighted, Case.Roll, 10, 10, false), Case.Expected) << Case.Roll;

    // One entry ignores its condition; a condition that differs picks nothing
    // (a skin list its first entry); one that equals it rolls by the health lost.
    EXPECT_EQ(PickReaction(List({{nullptr, 0}}, 5), 50, 9, 10, false), 0);
    const FReactionList Conditioned = List({{nullptr, 50}, {nullptr, 50}}, 4);
    EXPECT_EQ(PickReaction(Conditioned, 0, 5, 10, false), -1);
    EXPECT_EQ(PickReaction(Conditioned, 0, 5, 10, true), 0);
    // The passed roll of 0 would pick entry 0. Health 4 of 10 means 60 percent lost, which is past
    // the first weight of 50, so entry 1 shows that the loss replaced the roll.
    EXPECT_EQ(PickReaction(Conditioned, 0, 4, 10, false), 1) << "60 lost out of 100";
    EXPECT_EQ(PickReaction(Conditioned, 0, 4, 0, false), 1) << "no maximum does not divide by zero";
    // An empty list has no index to give, so callers must be ready for -1.
    EXPECT_EQ(PickReaction(FReactionList(), 0, 4, 10, false), -1);
}

TEST_F(ReactiveObjectTest, SeededDamageAppliesTheGeneralAndTheTypedGroups)
{
    UObject* General = Thing();
    UObject* Typed = Thing();
    UObject* MeshA = Thing();
    UObject* MeshB = Thing();
    auto* Prop = SpawnProp(
        [&](AStandardReactiveObject& P)
        {
            P.iMaxHealth = 100;
            P.DamageMeshes = List({{MeshA, 50}, {MeshB, 50}});
            FReactionEntry Skins;
            Skins.Materials.AddItem(General);
            Skins.iWeight = 100;
            P.DamageSkins.Entries.AddItem(Skins);
            FReactionEntry TypedSkins;
            TypedSkins.Materials.AddItem(Typed);
            TypedSkins.iWeight = 100;
            // Only the typed entry hides, so the hidden flag tells later whether type 4's own
            // group was applied.
            TypedSkins.iFlags = ReactionFlag_Hide;
            P.Damage4Skins.Entries.AddItem(TypedSkins);
        });
    ASSERT_NE(Prop, nullptr);
    Prop->PostNetBeginPlay();
    EXPECT_EQ(Prop->iHealth, 100);

    // The same seed gives the same pick.
    std::vector<UObject*> Picks[2];
    for (auto& Run : Picks)
    {
        // Both globals go back before each run, or the second run would carry on from where the
        // first stopped. Health falls from 100 to 94 and then to 88 across the runs, but the mesh
        // list has no condition, so this does not disturb the match.
        GRandomValue = 2166136261u;
        GRandomStep = 7;
        for (int I = 0; I < 6; ++I)
        {
            Prop->React(1, 2);
            Run.push_back(Prop->GetStaticMesh());
        }
    }
    EXPECT_EQ(Picks[0], Picks[1]);
    // The server's copy must name the same mesh as the one on show.
    EXPECT_EQ(Prop->m_pServerCurrentstaticMesh, Prop->GetStaticMesh());
    // Type 2 has no group of its own: the general skins, still shown.
    ASSERT_EQ(Prop->GetSkinCount(), 1);
    EXPECT_EQ(Prop->GetSkin(0), General);
    EXPECT_FALSE(Prop->GetHidden());
    // Two runs of six hits at 1 damage each: 100 - 12 = 88.
    EXPECT_EQ(Prop->iHealth, 88);

    // Type 4 applies its own skins after the general ones, and they hide it.
    Prop->React(200, 4);
    EXPECT_EQ(Prop->iHealth, 0) << "not below 0";
    // One skin and not two: the typed group replaces the general skins instead of adding to them.
    ASSERT_EQ(Prop->m_serverCurrentSkins.Num(), 1);
    EXPECT_EQ(Prop->m_serverCurrentSkins[0], Typed);
    EXPECT_TRUE(Prop->GetHidden());
}

TEST_F(ReactiveObjectTest, AFastBumpReactsOnceAndAHiddenObjectNoLonger)
{
    auto* Prop = SpawnProp(
        [&](AStandardReactiveObject& P)
        {
            P.fBumpSpeed = 100.0f;
            // The entry has no sound, yet its flags still apply, so a bump can hide the object
            // without anything to play.
            P.BumpSounds = List({{nullptr, 100}});
            P.BumpSounds.Entries[0].iFlags = ReactionFlag_Hide;
        });
    // Collision is switched on explicitly so that the check after the bump shows a real change.
    Prop->SetCollideActors(true);
    auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
    Pawn->msPhysics.Velocity = FVector(50, 0, 0);
    Prop->msCollision.PhysicsContacts.AddItem(Pawn);
    Prop->CheckBumps();
    EXPECT_FALSE(Prop->GetHidden()) << "too slow";
    // A bump below fBumpSpeed leaves the contact in the list; only the reaction empties it.
    EXPECT_EQ(Prop->msCollision.PhysicsContacts.Num(), 1);

    Pawn->msPhysics.Velocity = FVector(150, 0, 0);
    // This time the level's tick has to reach the bump check, with no direct call from the test.
    Tick(0.1f);
    EXPECT_TRUE(Prop->GetHidden());
    EXPECT_EQ(Prop->msCollision.PhysicsContacts.Num(), 0);
    EXPECT_FALSE(Prop->GetCollideActors()) << "a hidden object leaves collision";

    // Hidden: a later fast bump changes nothing.
    Prop->msCollision.PhysicsContacts.AddItem(Pawn);
    Prop->CheckBumps();
    // The pawn still moves at 150, so speed is not what stops the reaction. The contact left in
    // the list shows that the hidden object did not handle it.
    EXPECT_EQ(Prop->msCollision.PhysicsContacts.Num(), 1);
}

TEST_F(ReactiveObjectTest, AnExplosiveObjectBlastsWhenShotAndAgainAfterItsFuse)
{
    auto* Barrel = SpawnDevice<AexplosiveReactiveObject>(
        [](AexplosiveReactiveObject& B)
        {
            B.ExplosiveFlags = ERF_Destructible;
            // One hit of 20 leaves 10 health and the barrel waits; the second uses up the rest and
            // sets off the first blast at once.
            B.iHealth = 30;
            B.fFuseTime = 1.0f;
        });
    ASSERT_EQ(State(Barrel), FName(u"ERO_Wait"));
    FCheckHit Hit;
    Barrel->ReceiveImpulse(20, nullptr, Hit, FVector(), 1, 0, 0, nullptr);
    EXPECT_EQ(State(Barrel), FName(u"ERO_Wait"));
    EXPECT_EQ(Barrel->BlastCount, 0);
    Barrel->ReceiveImpulse(20, nullptr, Hit, FVector(), 1, 0, 0, nullptr);
    EXPECT_EQ(State(Barrel), FName(u"ERO_Explode"));
    EXPECT_EQ(Barrel->BlastCount, 1);

    // More damage while exploding does nothing; the fuse blasts once more.
    Barrel->ReceiveImpulse(20, nullptr, Hit, FVector(), 1, 0, 0, nullptr);
    EXPECT_EQ(Barrel->BlastCount, 1);
    // The 1.5 seconds run past the 1 second fuse, so the count of 2 also shows that no third blast
    // follows in the time left.
    for (int I = 0; I < 15; ++I)
        Tick(0.1f);
    EXPECT_EQ(Barrel->BlastCount, 2);
    EXPECT_TRUE(Barrel->GetHidden());
}

TEST_F(ReactiveObjectTest, AnExplosiveBumpCountsOnlyTheRightSide)
{
    auto* Barrel = SpawnDevice<AexplosiveReactiveObject>(
        [](AexplosiveReactiveObject& B)
        {
            B.fBumpSpeed = 10.0f;
            B.iTeam = 1;
        });
    auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
    auto* Info = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
    Pawn->PlayerReplicationInfo = Info;
    // The motion is purely vertical, so the speed test must count Z as well.
    Pawn->msPhysics.Velocity = FVector(0, 0, 50);
    Info->TeamIndex = 0;
    Barrel->msCollision.PhysicsContacts.AddItem(Pawn);
    Barrel->CheckBump();
    EXPECT_EQ(Barrel->BlastCount, 0);
    // Nothing but the team changes. The contact was not added again, so the refused check must
    // have left it in the list for this one.
    Info->TeamIndex = 1;
    Barrel->CheckBump();
    EXPECT_EQ(Barrel->BlastCount, 1);
    EXPECT_EQ(Barrel->msCollision.PhysicsContacts.Num(), 0);
}
} // namespace
