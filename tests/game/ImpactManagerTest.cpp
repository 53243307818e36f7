// The level's impact manager over a pool of script decals: a hit places a
// decal facing the surface, a second hit on the spot grows it, a surface
// kind without a decal places none, effects stay within their bound and the
// impact switch turns everything off. Over a pool of the bullet type's own
// projectors: the decal takes its group's material and is thrown again at
// its new place.

#include "engine/LevelTestSupport.h"
#include "game/ImpactTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "engine/level/LevelProjectors.h"
#include "game/GameClasses.h"
#include "game/weapons/ImpactManager.h"
#include "game/weapons/ImpactTypes.h"
#include "game/weapons/Weapon.h"
#include "object/objects/NativeClassTable.h"

#include <vector>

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
                                                DeclarePooledDecalMembers(B);
                                                B.Member<UByteProperty>(u"ImpactSoundByte");
                                            });
        Type = MakeActorClass(u"BulletTestType", {}, &DeclareBulletTypeMembers);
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

namespace
{
const FNativeClassRow BulletTypeRows[] = {
    NativeClassRow<AImpactEffectBullet>(0, &AImpactEffectBullet::StaticConstructor),
};

// Which requests the level holds for a projector, in order.
std::vector<int32_t> RequestsFor(ULevel* Level, AActor* Projector)
{
    std::vector<int32_t> Actions;
    for (const FProjectorRequest& Request : Level->Projectors.Requests)
        if (Request.Projector == Projector)
            Actions.push_back(Request.Action);
    return Actions;
}
} // namespace

TEST_F(ImpactManagerTest, TheBulletTypesProjectorsTakeTheirGroupsMaterialAndAreThrownAgainWherePlaced)
{
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), BulletTypeRows, 1);
    ProcessPendingRegistrations();
    UClass* Bullet = AImpactEffectBullet::StaticClass();
    auto* D = static_cast<AImpactEffectBullet*>(Bullet->GetDefaultObject());
    for (int32_t L = 0; L < 5; ++L)
        D->DecalSizes[L] = float(10 * (L + 1));
    UClass* Bitmap = MakeActorClass(u"BitmapMaterial", {});
    UClass* Shader = MakeActorClass(u"ShaderThing", {});
    AActor* Stone = Spawn(Bitmap);
    D->DecalMaterials[BulletDecalGroup(0)] = Stone;          // group 5
    D->DecalMaterials[BulletDecalGroup(3)] = Spawn(Shader);  // neither kind of decal material
    D->EffectClasses[BulletDefaultEffect] = SparkClass;
    for (AActor*& Decal : Manager->Decals)
    {
        Decal = Spawn(Bullet);
        ASSERT_NE(Decal, nullptr);
        static_cast<AImpactEffectBullet*>(Decal)->BlendKind = 7;
    }
    auto* First = static_cast<AImpactEffectBullet*>(Manager->Decals[0]);
    Level->Projectors.Requests.Empty();

    Manager->AddImpact(Bullet, 0, 2, FVector(0, 0, 0), FVector(-1, 0, 0), FVector(1, 0, 0), false);
    EXPECT_TRUE(First->DecalFlags & DecalFlag_InUse);
    EXPECT_EQ(First->MaterialSet.ProjectedMaterial, Stone);
    EXPECT_EQ(First->MaterialSet.RenderFlags & 1u, 1u);
    EXPECT_EQ(First->BlendKind, 0);
    EXPECT_FLOAT_EQ(First->GetDrawScale(), 10.0f);
    EXPECT_EQ(RequestsFor(Level, First), (std::vector<int32_t>{ProjectorAction_Detach, ProjectorAction_Attach}));
    ASSERT_EQ(Manager->Effects.Num(), 1);
    EXPECT_EQ(Manager->Effects[0]->GetClass(), SparkClass); // kind 0 on a wall: the default effect

    // A second hit on the spot grows the same projector and throws it again.
    Level->Projectors.Requests.Empty();
    Manager->AddImpact(Bullet, 0, 2, FVector(0, 4, 0), FVector(-1, 0, 0), FVector(1, 0, 0), false);
    EXPECT_EQ(First->DecalLevel, 1);
    EXPECT_FLOAT_EQ(First->GetDrawScale(), 20.0f);
    EXPECT_EQ(RequestsFor(Level, First), (std::vector<int32_t>{ProjectorAction_Detach, ProjectorAction_Attach}));

    // A group whose material is of another kind: the flags are written, no
    // decal is placed and nothing is thrown; a kind without a group leaves
    // the projector untouched.
    auto* Second = static_cast<AImpactEffectBullet*>(Manager->Decals[1]);
    Level->Projectors.Requests.Empty();
    Manager->AddImpact(Bullet, 3, 2, FVector(0, 3000, 0), FVector(-1, 0, 0), FVector(1, 0, 0), false);
    EXPECT_FALSE(Second->DecalFlags & DecalFlag_InUse);
    EXPECT_EQ(Second->MaterialSet.RenderFlags & 1u, 1u);
    EXPECT_EQ(Second->BlendKind, 0);
    EXPECT_EQ(Second->MaterialSet.ProjectedMaterial, nullptr);
    EXPECT_EQ(RequestsFor(Level, Second), (std::vector<int32_t>{ProjectorAction_Detach}));
    auto* Third = static_cast<AImpactEffectBullet*>(Manager->Decals[2]);
    EXPECT_FALSE(D->PrepareDecal(11, Third));
    EXPECT_EQ(Third->BlendKind, 7);
    EXPECT_EQ(Third->MaterialSet.RenderFlags, 0u);

    // The base type answers no decal and no effect.
    auto* Base = static_cast<ASImpactEffectBase*>(ASImpactEffectBase::StaticClass()->GetDefaultObject());
    EXPECT_FALSE(Base->PrepareDecal(0, Third));
    EXPECT_EQ(Base->GetEffectClass(0, FVector(1, 0, 0)), nullptr);
}

TEST_F(ImpactManagerTest, AFullEffectListTakesOnlyEffectsNearerThanItsFarthest)
{
    // Two effects by the player (the level's info stands at the origin),
    // then one farther than both: not spawned; then a nearer one: it takes
    // its place in order and the farthest goes.
    Hit(11, FVector(100, 0, 0));
    Hit(11, FVector(200, 0, 0));
    ASSERT_EQ(Manager->Effects.Num(), 2);
    AActor* Near = Manager->Effects[0];
    AActor* Far = Manager->Effects[1];
    EXPECT_LT(Near->msPosition.Location.X, Far->msPosition.Location.X);
    Hit(11, FVector(5000, 0, 0));
    ASSERT_EQ(Manager->Effects.Num(), 2);
    EXPECT_EQ(Manager->Effects[1], Far);
    Hit(11, FVector(150, 0, 0));
    ASSERT_EQ(Manager->Effects.Num(), 2);
    EXPECT_EQ(Manager->Effects[0], Near);
    EXPECT_NE(Manager->Effects[1], Far);
    EXPECT_TRUE(Far->IsBeingDeleted());
}
