// The level's impact manager over a pool of script decals: a hit places a
// decal facing the surface, a second hit on the spot grows it, a surface
// kind without a decal places none, effects stay within their bound and the
// impact switch turns everything off.

#include "engine/LevelTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "game/GameClasses.h"
#include "game/weapons/ImpactManager.h"
#include "game/weapons/Weapon.h"
#include "object/objects/NativeClassTable.h"

namespace
{
class ImpactManagerTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetGameEngineNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        UClass* DecalClass = MakeActorClass(u"PoolDecal", {},
                                            [](ScriptAsm::FScriptClassBuilder& B)
                                            {
                                                B.Member<UBoolProperty>(u"bDecalInUse");
                                                B.Member<UFloatProperty>(u"DecalScale");
                                                B.Member<UIntProperty>(u"DecalLevel");
                                                B.Member<UFloatProperty>(u"DecalSizes", 0, 5);
                                                B.Member<UByteProperty>(u"ImpactSoundByte");
                                                B.Member<UObjectProperty>(u"ProjTexture");
                                            });
        Type = MakeActorClass(u"BulletTestType", {},
                              [](ScriptAsm::FScriptClassBuilder& B)
                              {
                                  B.Member<UIntProperty>(u"DecalLevel");
                                  B.Member<UFloatProperty>(u"DecalSizes", 0, 5);
                                  B.Member<UObjectProperty>(u"DecalMaterials", 0, 9);
                                  B.Member<UObjectProperty>(u"EffectClasses", 0, 31);
                              });
        UClass* Bitmap = MakeActorClass(u"BitmapMaterial", {});
        SparkClass = MakeActorClass(u"Spark", {});
        MakeLevel();
        auto* D = static_cast<AActor*>(Type->GetDefaultObject());
        for (int32_t L = 0; L < 5; ++L)
            ActorMember<float>(D, u"DecalSizes", L) = float(L + 1);
        ActorMember<UObject*>(D, u"DecalMaterials", 5) = Spawn(Bitmap);
        ActorMember<UObject*>(D, u"EffectClasses", 5) = SparkClass;
        Manager = static_cast<ASImpactManager*>(Spawn(ASImpactManager::StaticClass()));
        ASSERT_NE(Manager, nullptr);
        Manager->MaxEffects = 2;
        for (AActor*& Decal : Manager->Decals)
        {
            Decal = Spawn(DecalClass);
            for (int32_t L = 0; L < 5; ++L)
                ActorMember<float>(Decal, u"DecalSizes", L) = float(L + 1);
        }
        GImpactEffectsEnabled = true;
    }
    void TearDown() override
    {
        GImpactEffectsEnabled = true;
        LevelTest::TearDown();
    }

    void Hit(uint8_t Kind, const FVector& At)
    {
        Manager->AddImpact(Type, Kind, 3, At, FVector(-1, 0, 0), FVector(1, 0, 0), false);
    }
    int32_t DecalsInUse() const
    {
        int32_t N = 0;
        for (AActor* Decal : Manager->Decals)
            N += ReadPooledDecal(Decal).bInUse ? 1 : 0;
        return N;
    }

    UClass* Type = nullptr;
    UClass* SparkClass = nullptr;
    ASImpactManager* Manager = nullptr;
};
} // namespace

TEST_F(ImpactManagerTest, AHitPlacesADecalThatGrowsWithTheNextHitOnTheSpot)
{
    Hit(0, FVector(0, 0, 0));
    AActor* First = Manager->Decals[0];
    const FPooledDecal Placed = ReadPooledDecal(First);
    ASSERT_TRUE(Placed.bInUse);
    EXPECT_EQ(Placed.Level, 0);
    EXPECT_NEAR(Placed.Location.X, -10.0f, 0.01f); // in front of the wall, facing into it
    EXPECT_NEAR(Placed.Facing.X, 1.0f, 0.01f);
    EXPECT_FLOAT_EQ(First->GetDrawScale(), 1.0f);
    EXPECT_NE(ActorMember<UObject*>(First, u"ProjTexture"), nullptr);
    ASSERT_EQ(Manager->Effects.Num(), 1);
    EXPECT_EQ(Manager->Effects[0]->GetClass(), SparkClass);
    EXPECT_NEAR(Manager->Effects[0]->msPosition.Location.X, -4.0f, 0.01f);

    Hit(0, FVector(0, 5, 0));
    EXPECT_EQ(ReadPooledDecal(First).Level, 1);
    EXPECT_EQ(DecalsInUse(), 1);
    EXPECT_FLOAT_EQ(First->GetDrawScale(), 2.0f);

    // A kind without a decal group places no decal; effects stay within their bound.
    Hit(11, FVector(0, 3000, 0));
    EXPECT_EQ(DecalsInUse(), 1);
    EXPECT_EQ(Manager->Effects.Num(), 2);

    // With the impact switch off nothing happens at all.
    GImpactEffectsEnabled = false;
    Hit(0, FVector(0, 6000, 0));
    EXPECT_EQ(DecalsInUse(), 1);

    // A destroyed effect leaves the list.
    AActor* Gone = Manager->Effects[0];
    Manager->NotifyDestroyedEffect(Gone);
    EXPECT_EQ(Manager->Effects.Num(), 1);
    EXPECT_FALSE(Manager->IsOwnImpact(nullptr));
    EXPECT_TRUE(Manager->IsOwnImpact(Info)); // this level's local player stand-in
}
