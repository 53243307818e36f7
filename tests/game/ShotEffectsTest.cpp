// A shot's tracer and the light shafts of pierced surfaces: the tracer
// stretches to its end with its own material copies, fades after 1.8 s and
// is gone at 2.5 s; close rays share the first ray's intensity, a follower
// fades 15 s after its set-up while its leader lives on as long as it leans
// on it, and the intensity scales the shaft and its emissive skins.

#include "engine/LevelTestSupport.h"

#include "weapons/GunClassRegistration.h"

#include "engine/actor/InfoActors.h"
#include "game/GameClasses.h"
#include "game/weapons/ShotEffects.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "render_base/RenderBaseClasses.h"
#include "render_base/materials/ModernMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Spawns tracers and light shafts in a small test level, starts them, then steps time and reads
// scale, skins, opacity and lifetime back from the actors. The fixture supplies bare meshes and
// materials, so the expected scales follow from a bounding box alone. A mesh must be set before an
// effect is started, and the started actor then carries its own material copies as skins. The ray
// tests depend on spawn order and on accumulated time, since a later ray may lean on an earlier
// one.
class ShotEffectsTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterGunAndMeshClasses();
        MakeLevel();
    }

    // The object is built for exactly the class of T, which is what makes the unchecked downcast
    // valid. It lives in the test's Package without a name of its own.
    template <class T> T* MakeObjectOf()
    {
        return static_cast<T*>(UObject::CreateAndConstruct(T::StaticClass(), Package, FName(), 0));
    }
    // A mesh 10 units long along X with the given materials.
    UStaticMesh* MakeMesh(std::initializer_list<UObject*> Materials)
    {
        // Only bounds and materials are filled in, with no geometry. The 10 units along X are the
        // length the tracer's stretch is measured against, so changing the box changes the
        // expected scales.
        auto* Mesh = MakeObjectOf<UStaticMesh>();
        Mesh->BoundingBox = FBox(FVector(-5, -1, -1), FVector(5, 1, 1));
        for (UObject* Material : Materials)
        {
            FStaticMeshMaterial Entry;
            Entry.Material = Material;
            Mesh->Materials.AddItem(Entry);
        }
        return Mesh;
    }
    ALightRay* SpawnRay(UObject* Mesh, const FVector& At)
    {
        auto* Ray = static_cast<ALightRay*>(Spawn(ALightRay::StaticClass(), nullptr, At));
        // The ray is only placed and given its mesh here; each test calls StartLightRay or
        // ApplyIntensity itself.
        Ray->SetMesh(Mesh);
        return Ray;
    }
    static bool Alive(ALightRay* Ray, const std::vector<AActor*>& Listed)
    {
        // The list is searched first, so IsBeingDeleted is called only on a ray that is still
        // listed. A ray that has left the level is compared by address and not read through.
        return std::find(Listed.begin(), Listed.end(), Ray) != Listed.end() && !Ray->IsBeingDeleted();
    }
};

TEST_F(ShotEffectsTest, ATracerStretchesToItsEndFadesOnItsOwnCopiesAndIsGoneAtTwoAndAHalfSeconds)
{
    auto* Source = MakeObjectOf<UTranspBasicModernMaterial>();
    auto* Trace = static_cast<AFireTrace*>(Spawn(AFireTrace::StaticClass(), nullptr, FVector(0, 0, 0)));
    ASSERT_NE(Trace, nullptr);
    Trace->SetMesh(MakeMesh({Source}));
    Trace->StartFireTrace(FVector(100, 0, 0));

    // 100 units of path over a mesh 10 units long gives a stretch of 10. The actor itself ends up
    // at the far end of the path.
    EXPECT_FLOAT_EQ(Trace->GetDrawScale3D().X, 10.0f);
    EXPECT_FLOAT_EQ(Trace->GetDrawScale3D().Y, 0.1f);
    EXPECT_EQ(Trace->msPosition.Location, FVector(100, 0, 0));
    EXPECT_TRUE(Trace->IsActive());
    ASSERT_GE(Trace->GetSkinCount(), 1);
    auto* Copy = Cast<UTranspBasicModernMaterial>(Trace->GetSkin(0));
    ASSERT_NE(Copy, nullptr);
    EXPECT_NE(Copy, Source);

    for (int32_t i = 0; i < 20; ++i)
        Tick(0.1f);
    EXPECT_NEAR(Trace->fTraceTime, 2.0f, 1e-4f);
    // At 2.0 s the fade has run 0.2 s past its start at 1.8 s. The factor is 1 / 0.7, so opacity
    // is about 0.714 here and would reach 0 at 2.5 s.
    EXPECT_NEAR(Copy->Opacity, 1.0f - 0.2f * 1.4285713f, 1e-4f);
    EXPECT_FLOAT_EQ(Source->Opacity, 1.0f) << "other tracers keep their look";
    EXPECT_NEAR(Trace->GetDrawScale3D().X, 10.0f - 0.4f, 1e-4f);
    EXPECT_NEAR(Trace->GetDrawScale3D().Y, 0.1f + 0.3f, 1e-4f);
    EXPECT_FLOAT_EQ(Trace->fTraceGlow, 0.0f);
    EXPECT_FALSE(Trace->GetHidden());

    // Six more ticks bring the time to about 2.6 s, past the 2.5 s end, so the tracer is hidden
    // and its clock stops.
    for (int32_t i = 0; i < 6; ++i)
        Tick(0.1f);
    EXPECT_TRUE(Trace->GetHidden());
    EXPECT_FALSE(Trace->IsActive());
    const float Frozen = Trace->fTraceTime;
    Tick(0.1f);
    EXPECT_FLOAT_EQ(Trace->fTraceTime, Frozen) << "an inactive tracer no longer ticks its effect";
}

TEST_F(ShotEffectsTest, TheIntensityScalesTheShaftAndItsEmissiveSkins)
{
    struct FCase
    {
        float Intensity, MaxLength, Length, Width, Opacity, Glow;
    };
    // These rows fit a length of 0.5 plus 0.02 per unit of intensity: 40 gives 1.3 and 150 gives
    // 3.5. Opacity fits 0.1 plus 0.009 per unit, capped at 1, so 40 gives 0.46. In the third row
    // the maximum length cuts the shaft to 0.0625, while width, opacity and glow stay as in the
    // second.
    const FCase Cases[] = {
        {40.0f, 100.0f, 1.3f, 1.0f, 0.46f, 0.0f},
        {150.0f, 100.0f, 3.5f, 1.7f, 1.0f, 15000.0f},
        {150.0f, 2.0f, 2.0f * 0.0416666679f * 0.75f, 1.7f, 1.0f, 15000.0f}, // longer than the pierced surface
        {0.0f, 100.0f, 0.5f, 1.0f, 0.1f, 0.0f},
    };
    auto* Emissive = MakeObjectOf<UTranspEmissiveModernMaterial>();
    auto* Plain = MakeObjectOf<UTranspBasicModernMaterial>();
    ALightRay* Ray = SpawnRay(MakeMesh({Plain, Emissive}), FVector(0, 0, 0));
    Ray->StartLightRay(100.0f, 1, 2, 3);
    ASSERT_EQ(Ray->GetSkinCount(), 1) << "only the emissive slot gets a private copy";
    // The copy is skin 0 although its source is the mesh's second material, so skin numbers here
    // do not match mesh slots.
    auto* Copy = Cast<UTranspEmissiveModernMaterial>(Ray->GetSkin(0));
    ASSERT_NE(Copy, nullptr);
    EXPECT_NE(Copy, Emissive);
    for (const FCase& Case : Cases)
    {
        // One ray runs through all the rows, so each result must depend on the current values
        // only. The last row proves it by bringing glow back from 15000 to 0.
        Ray->fMaxLength = Case.MaxLength;
        Ray->ApplyIntensity(Case.Intensity);
        EXPECT_NEAR(Ray->GetDrawScale3D().X, Case.Length, 1e-5f) << Case.Intensity;
        EXPECT_NEAR(Ray->GetDrawScale3D().Y, Case.Width, 1e-5f) << Case.Intensity;
        EXPECT_NEAR(Copy->Opacity, Case.Opacity, 1e-5f) << Case.Intensity;
        EXPECT_NEAR(Copy->TranspEmissiveStrength, Case.Glow, 1e-2f) << Case.Intensity;
    }
}

TEST_F(ShotEffectsTest, CloseRaysShareTheLeadersIntensityAndTheLeaderOutlivesItsFollower)
{
    AActor* Light = Spawn(TestActorClass(), nullptr, FVector(0, 0, 100));
    Light->msLight.LightType = 1;
    Light->msLight.LightRadius = 10.0f;
    Light->msLight.LightMultiplier = 40.0f;
    // Much brighter but 5000 units up, so counting it would push the base intensity away from 40.
    AActor* FarLight = Spawn(TestActorClass(), nullptr, FVector(0, 0, 5000));
    FarLight->msLight.LightType = 1;
    FarLight->msLight.LightRadius = 10.0f;
    FarLight->msLight.LightMultiplier = 1000.0f;

    UStaticMesh* Mesh = MakeMesh({MakeObjectOf<UTranspEmissiveModernMaterial>()});
    ALightRay* First = SpawnRay(Mesh, FVector(0, 0, 0));
    First->StartLightRay(100.0f, 0, 0, 0);
    EXPECT_TRUE(First->IsLeader());
    EXPECT_FLOAT_EQ(First->fBaseIntensity, 40.0f) << "only the light that reaches the ray counts";

    // This 5 s gap separates the lifetimes: the first ray reaches 15 s at time 15, the two later
    // ones at time 20.
    Tick(5.0f);
    ALightRay* Second = SpawnRay(Mesh, FVector(150, 0, 0));
    Second->StartLightRay(100.0f, 0, 0, 0);
    EXPECT_FALSE(Second->IsLeader());
    EXPECT_EQ(Second->LeaderRay, First);
    EXPECT_EQ(First->FollowerCount, 1);
    EXPECT_FLOAT_EQ(Second->fBaseIntensity, 40.0f);

    ALightRay* Far = SpawnRay(Mesh, FVector(2000, 0, 0));
    Far->StartLightRay(100.0f, 0, 0, 0);
    EXPECT_TRUE(Far->IsLeader()) << "a ray out of reach leads itself";

    // At 16 s the first ray has lived out its 15 s, but the follower keeps it.
    for (int32_t i = 0; i < 22; ++i)
        Frame(0.5f);
    // The fade start time still being 0 shows that the leader has not begun to fade, not merely
    // that it is still listed.
    EXPECT_TRUE(Alive(First, ListedActors()));
    EXPECT_FLOAT_EQ(First->fFadeStartTime, 0.0f);
    EXPECT_TRUE(Alive(Far, ListedActors()));

    // At 22 s the follower has faded 15 s after its own set-up and let go,
    // and so has the lone leader set up with it.
    for (int32_t i = 0; i < 12; ++i)
        Frame(0.5f);
    EXPECT_FALSE(Alive(Second, ListedActors()));
    EXPECT_FALSE(Alive(Far, ListedActors())) << "a lone leader fades after 15 s";
    EXPECT_EQ(First->FollowerCount, 0);
    EXPECT_TRUE(Alive(First, ListedActors()));
    // The leader starts its fade only after the follower has let go, so it needs these 2 s more,
    // up to 24 s, to disappear.
    for (int32_t i = 0; i < 4; ++i)
        Frame(0.5f);
    EXPECT_FALSE(Alive(First, ListedActors())) << "without followers the leader fades too";
}
} // namespace
