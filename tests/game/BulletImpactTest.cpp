// A bullet hit's decal group and effect entry by surface kind: every kind's
// group, the three kinds that choose by direction (exactly 45 degrees is a
// wall), the default effect, and the answers read from an impact type's tables.

#include "engine/LevelTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "game/weapons/BulletImpact.h"

#include <cmath>
#include <vector>

// Seen starts at -1 and receives the index of each listed kind's group, so gaps are tested too:
// kinds 9, 10, 11, 14, 16, 18, 19, 21 and 31 to 39 must give -1.
TEST(BulletImpactTest, EverySurfaceKindHasItsDecalGroup)
{
    // Each group with its kinds; every kind not listed has no decal.
    const std::vector<std::vector<uint32_t>> Groups = {{7, 8},   {12, 13}, {1, 15, 20, 28, 29, 30}, {3},
                                                        {2, 23}, {0, 17, 22}, {4, 24}, {5, 25}, {6, 26, 27}};
    std::vector<int32_t> Seen(40, -1);
    for (int32_t Group = 0; Group < int32_t(Groups.size()); ++Group)
        for (uint32_t Kind : Groups[Group])
            Seen[Kind] = Group;
    for (uint32_t Kind = 0; Kind < Seen.size(); ++Kind)
        EXPECT_EQ(BulletDecalGroup(Kind), Seen[Kind]) << "kind " << Kind;
    // The largest unsigned value must also give no group, so a kind far outside the range can't be
    // used as an index unchecked.
    EXPECT_EQ(BulletDecalGroup(0xFFFFFFFFu), -1);
}

TEST(BulletImpactTest, EffectsChooseByKindAndForThreeKindsByDirection)
{
    // Edge has equal Y and Z parts, exactly 45 degrees, and must count as a wall although it
    // points partly up.
    const FVector Up(0, 0, 1), Down(0, 0, -1), Side(1, 0, 0), Edge(0, 0.7071f, 0.7071f);
    struct FCase
    {
        uint32_t Kind;
        FVector Direction;
        int32_t Position;
    };
    // Kinds 17, 0 and 1 take three positions each, in the order down, up, side: kind 1 gives 6, 7
    // and 8, and Edge gives 8 like Side. Kinds without an entry of their own, such as 11, 21 or
    // 200, fall back to position 5.
    const FCase Cases[] = {
        {17, Down, 0}, {17, Up, 1},  {17, Side, 2}, {0, Down, 3},   {0, Up, 4},     {0, Side, 5},  {0, Edge, 5},
        {1, Down, 6},  {1, Up, 7},   {1, Side, 8},  {1, Edge, 8},   {3, Up, 9},     {2, Down, 10}, {5, Side, 11},
        {6, Up, 12},   {4, Up, 13},  {15, Up, 14},  {12, Up, 15},   {13, Down, 15}, {9, Up, 16},   {10, Up, 16},
        {7, Up, 17},   {8, Up, 17},  {18, Up, 18},  {20, Up, 20},   {22, Up, 21},   {23, Up, 22},  {24, Up, 23},
        {14, Up, 24},  {16, Up, 24}, {25, Up, 25},  {30, Down, 30}, {11, Up, 5},    {19, Down, 5}, {21, Up, 5},
        {31, Up, 5},   {200, Side, 5},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(BulletEffectPosition(Case.Kind, Case.Direction), Case.Position) << "kind " << Case.Kind;
    // Kind 0 on a wall and kind 19 share their class.
    EXPECT_EQ(BulletEffectPosition(0, Side), BulletEffectPosition(19, Side));
}

namespace
{
class BulletImpactTableTest : public LevelTest
{
};
} // namespace

TEST_F(BulletImpactTableTest, AnImpactTypeAnswersFromItsTables)
{
    UClass* Type = MakeActorClass(u"BulletType", {},
                                  [](ScriptAsm::FScriptClassBuilder& B)
                                  {
                                      B.Member<UObjectProperty>(u"DecalMaterials", 0, BulletDecalGroupCount);
                                      B.Member<UObjectProperty>(u"EffectClasses", 0, BulletEffectClassCount);
                                  });
    UClass* Bitmap = MakeActorClass(u"BitmapMaterial", {});
    UClass* Other = MakeActorClass(u"ShaderThing", {});
    UObject* Defaults = Type->GetDefaultObject();
    MakeLevel();
    AActor* Material = Spawn(Bitmap);
    // Only element 5 of each array is filled, on the class defaults. Decal group 5 holds kind 0,
    // and effect position 5 is the default that kind 11 reaches.
    ActorMember<UObject*>(static_cast<AActor*>(Defaults), u"DecalMaterials", 5) = Material;
    ActorMember<UObject*>(static_cast<AActor*>(Defaults), u"EffectClasses", 5) = Other;

    EXPECT_EQ(BulletDecalMaterial(Defaults, 0), Material);
    // Kind 11 has no decal group, so the answer is null, yet the next line still finds an effect
    // for it.
    EXPECT_EQ(BulletDecalMaterial(Defaults, 11), nullptr);
    EXPECT_EQ(BulletEffectClass(Defaults, 11, FVector(0, 0, 1)), Other);
    // Kind 3 leads to position 9, which was left empty, and the answer is null rather than the
    // default effect.
    EXPECT_EQ(BulletEffectClass(Defaults, 3, FVector(0, 0, 1)), nullptr);
    EXPECT_EQ(ClassifyBulletDecal(0, Material), EBulletDecal::Bitmap);
    // A missing group decides the result even when a usable bitmap is passed.
    EXPECT_EQ(ClassifyBulletDecal(11, Material), EBulletDecal::NoGroup);
    // An object of a class that isn't a bitmap is classed like a null material.
    EXPECT_EQ(ClassifyBulletDecal(0, Spawn(Other)), EBulletDecal::NoMaterial);
    EXPECT_EQ(ClassifyBulletDecal(0, nullptr), EBulletDecal::NoMaterial);
}
