// A gun's replicated state byte (applied once per change, state 0 restoring
// its skins), its skin override and restore within the skin list, its shot
// counters (a burst of counted shots replayed once), and its natives.

#include "engine/LevelTestSupport.h"

#include "game/GameClasses.h"
#include "game/weapons/Weapon.h"
#include "object/objects/NativeClassTable.h"

#include <cstring>

namespace
{
// Gives each test a level with one gun and four spawned actors standing in as skins. The actors
// are distinct, so comparing a skin entry with Own, Override or Other tells which operation wrote
// it last.
class WeaponStateTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        // The class rows are registered and the pending registrations processed before the level
        // is made and the gun spawned from its class.
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        MakeLevel();
        Weapon = static_cast<AMGXWeapon*>(Spawn(AMGXWeapon::StaticClass()));
        // A fatal failure here leaves SetUp at once and GoogleTest skips the test body, so the
        // tests use Weapon without checking it again.
        ASSERT_NE(Weapon, nullptr);
        Own[0] = Spawn(TestActorClass());
        Own[1] = Spawn(TestActorClass());
        Override = Spawn(TestActorClass());
        Other = Spawn(TestActorClass());
        // Only the gun's own skin table is filled here. NumWeaponSkins and the skin list are left
        // to each test, which picks the count and the entries it needs.
        Weapon->WeaponSkins[0] = Own[0];
        Weapon->WeaponSkins[1] = Own[1];
        Weapon->OverrideSkin = Override;
    }

    // Finds a native by its index in the gun's row table, not by position. An index without a row
    // gives null, so callers assert the result before calling it.
    static FNativeFunction Native(int32_t Index)
    {
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetWeaponNativeRows(Count);
        for (int32_t Row = 0; Row < Count; ++Row)
            if (Rows[Row].NativeIndex == Index)
                return Rows[Row].Entry;
        return nullptr;
    }

    AMGXWeapon* Weapon = nullptr;
    AActor* Own[2] = {};
    AActor* Override = nullptr;
    AActor* Other = nullptr;
};
} // namespace

TEST_F(WeaponStateTest, SkinsAreReservedOverriddenOnceAndRestoredOnlyWhenNotOverridden)
{
    Weapon->NumWeaponSkins = 2;
    Weapon->AddSkin(Other);
    Weapon->ReserveWeaponSkins(); // one entry < two: two empty ones go in front
    ASSERT_EQ(Weapon->GetSkinCount(), 3);
    EXPECT_EQ(Weapon->GetSkin(0), nullptr);
    EXPECT_EQ(Weapon->GetSkin(2), Other);
    Weapon->ReserveWeaponSkins(); // enough now
    EXPECT_EQ(Weapon->GetSkinCount(), 3);

    Weapon->RestoreWeaponSkins();
    EXPECT_EQ(Weapon->GetSkin(0), Own[0]);
    EXPECT_EQ(Weapon->GetSkin(1), Own[1]);
    EXPECT_EQ(Weapon->GetSkin(2), Other);

    // The override covers the first NumWeaponSkins entries, here 0 and 1; entry 2 lies past the
    // count and keeps Other.
    Weapon->ApplyOverrideSkin();
    EXPECT_EQ(Weapon->GetSkin(0), Override);
    EXPECT_EQ(Weapon->GetSkin(1), Override);
    EXPECT_EQ(Weapon->GetSkin(2), Other);
    Weapon->RestoreWeaponSkins(); // overridden: left as it is
    EXPECT_EQ(Weapon->GetSkin(0), Override);
    // Changing the override makes a repeated application visible: entry 0 would turn from Override
    // to Other.
    Weapon->OverrideSkin = Other;
    Weapon->ApplyOverrideSkin(); // once only
    EXPECT_EQ(Weapon->GetSkin(0), Override);

    // A count past the list or past 16 writes only within the list.
    AMGXWeapon* Short = static_cast<AMGXWeapon*>(Spawn(AMGXWeapon::StaticClass()));
    // This gun's own skins were never set, so entry 0 going from Other to null shows that the
    // restore did write the one entry there is.
    Short->NumWeaponSkins = 40;
    Short->AddSkin(Other);
    Short->RestoreWeaponSkins();
    EXPECT_EQ(Short->GetSkinCount(), 1);
    EXPECT_EQ(Short->GetSkin(0), nullptr);
}

TEST_F(WeaponStateTest, ServerStateIsAppliedOncePerChangeAndStateZeroRestores)
{
    Weapon->NumWeaponSkins = 1;
    Weapon->AddSkin(Other);
    EXPECT_FALSE(Weapon->ApplyReplicatedState());

    // Set by hand to show both outcomes: state 3 keeps the flag, state 0 clears it.
    Weapon->WeaponFlags |= WeaponFlag_StateRequested;
    Weapon->ServerChangeState(3);
    EXPECT_TRUE(Weapon->ApplyReplicatedState());
    EXPECT_EQ(Weapon->clientState, 3);
    EXPECT_NE(Weapon->WeaponFlags & WeaponFlag_StateRequested, 0u);
    EXPECT_EQ(Weapon->GetSkin(0), Other);
    EXPECT_FALSE(Weapon->ApplyReplicatedState());

    Weapon->ServerChangeState(0);
    EXPECT_TRUE(Weapon->ApplyReplicatedState());
    EXPECT_EQ(Weapon->clientState, 0);
    EXPECT_EQ(Weapon->WeaponFlags & WeaponFlag_StateRequested, 0u);
    EXPECT_EQ(Weapon->GetSkin(0), Own[0]);
}

TEST_F(WeaponStateTest, CountedShotsReplayOnceAndNativesSetTheirFields)
{
    Weapon->fSpread = 10.0f;
    Weapon->fSpreadPerShot = 5.0f;
    // Three counted shots against none played; a single mark then brings the local count straight
    // to 3.
    for (int32_t Shot = 0; Shot < 3; ++Shot)
        Weapon->CountServerShot();
    EXPECT_TRUE(Weapon->HasUnplayedShots());
    Weapon->MarkShotPlayed();
    EXPECT_FALSE(Weapon->HasUnplayedShots());
    EXPECT_EQ(Weapon->iLocalEffectCount, 3);
    EXPECT_FLOAT_EQ(Weapon->fSpread, 10.0f); // no owner pawn: the spread does not grow

    uint32_t Bits = 0;
    FNativeFunction PostBeginPlay = Native(3313);
    FNativeFunction ChangeState = Native(2697);
    ASSERT_NE(PostBeginPlay, nullptr);
    ASSERT_NE(ChangeState, nullptr);
    // Both counters stand at 3 here, so the zeros below come from this call.
    PostBeginPlay(Weapon, nullptr, nullptr, &Bits);
    EXPECT_EQ(Weapon->iLocalEffectCount, 0);
    EXPECT_EQ(Weapon->iServerEffectCount, 0);
    // The native takes its argument from this block: the first byte, 7, becomes serverState.
    alignas(8) uint8_t Block[8] = {7};
    ChangeState(Weapon, Block, nullptr, &Bits);
    EXPECT_EQ(Weapon->serverState, 7);
}
