// Actor light lists: the plain choice of at most eight lights by
// importance, and the traced actors' cache with its line checks and fades on
// an injected clock and an injected line check.

#include "RenderTestSupport.h"

#include "core/MemoryCache.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/ActorLightList.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "mesh_anim/texture/ShadowBitmap.h"

#include <cmath>

#include <algorithm>
#include <set>
#include <vector>

namespace
{
// The lights whose line to the lit actor is blocked.
std::set<const AActor*> GBlocked;
int32_t GLineChecks = 0;

bool ScriptedLineCheck(ULevel*, AActor*, const FVector& Start, const FVector&, uint32_t)
{
    ++GLineChecks;
    for (const AActor* Light : GBlocked)
        if (Light->msPosition.Location == Start)
            return false;
    return true;
}

class ActorLightListTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        SavedCheck = GLightLineCheck;
        GLightLineCheck = &ScriptedLineCheck;
        GBlocked.clear();
        GLineChecks = 0;
        GMemoryCache.AdvanceFrame();
        Mark = FMemoryStackMark(GRenderFrameStack);
        Lit = MakeActor(FVector(0, 0, 0));
        Lit->SetMaxLights(8);
        Record = &GetActorRenderInfo(Lit);
    }
    void TearDown() override
    {
        Mark.Pop();
        GMemoryCache.DropItems();
        GLightLineCheck = SavedCheck;
        RenderTest::TearDown();
    }
    // A point light 50 units along X (each at its own spot so that the
    // scripted line check can tell them apart); importance grows with
    // brightness.
    FLightInfo* AddLight(float Brightness, uint32_t LightFlags = 0, bool Occluded = true, bool SameSpot = false)
    {
        AActor* Light = MakeActor(FVector(50.0f, SameSpot ? 0.0f : float(Lights.size()), 0.0f));
        Light->msLight.LightType = 1;
        Light->msLight.LightRadius = 3.0f;
        Light->msLight.LightMultiplier = Brightness;
        Light->msLight.LightFlags = LightFlags;
        Light->LightShape.RenderFlags = Occluded ? LRF_OcclusionTested : 0;
        FLightInfo* Info = &GetActorLightRecord(Light);
        Lights.push_back(Info);
        return Info;
    }
    std::vector<FLightInfo*> Build(double Now)
    {
        std::vector<FLightInfo*> Candidates = Lights;
        FLightListContext Context;
        Context.Now = Now;
        Record->Lights = BuildActorLightList(*Record, Context, FVector(0, 0, 0), 10.0f, Candidates.data(),
                                             int32_t(Candidates.size()));
        std::vector<FLightInfo*> Out;
        for (FLightListNode* Node = Record->Lights; Node; Node = Node->Next)
            Out.insert(Out.begin(), Node->Light); // the head is the last one pushed
        return Out;
    }
    float FadeAt(double Now, FLightInfo* Light)
    {
        Light->Fade = -1.0f;
        FLightListContext Context;
        Context.Now = Now;
        ApplyActorLightFades(*Record, Context);
        return Light->Fade;
    }

    FLightLineCheck SavedCheck = nullptr;
    FMemoryStackMark Mark;
    AActor* Lit = nullptr;
    FActorRenderRecord* Record = nullptr;
    std::vector<FLightInfo*> Lights;
};

TEST_F(ActorLightListTest, PlainActorsGetAtMostEightLightsInImportanceOrder)
{
    for (int32_t I = 0; I < 11; ++I)
        AddLight(float(10 + I * 3 % 11));
    struct FCase
    {
        uint8_t MaxLights;
        size_t Expected;
    };
    for (const FCase Case : {FCase{12, 8}, FCase{8, 8}, FCase{3, 3}, FCase{0, 0}})
    {
        Lit->SetMaxLights(Case.MaxLights);
        const std::vector<FLightInfo*> Got = Build(0.0);
        ASSERT_EQ(Got.size(), Case.Expected) << int(Case.MaxLights);
        for (size_t I = 1; I < Got.size(); ++I)
            EXPECT_GT(Got[I - 1]->Importance, Got[I]->Importance);
        if (!Got.empty())
        {
            EXPECT_EQ(Got[0]->Actor->msLight.LightMultiplier, 20.0f); // the brightest
        }
        for (FLightInfo* Light : Got)
            EXPECT_EQ(FadeAt(0.0, Light), 1.0f); // untraced lights never fade
    }
}

TEST_F(ActorLightListTest, EqualImportancesAreOrderedByTheLightsObjectIndex)
{
    Lit->SetMaxLights(2);
    for (int32_t I = 0; I < 5; ++I)
        AddLight(10.0f, 0, true, true);
    // Reverse the candidates: the answer must not depend on their order.
    std::reverse(Lights.begin(), Lights.end());
    const std::vector<FLightInfo*> Got = Build(0.0);
    ASSERT_EQ(Got.size(), 2u);
    EXPECT_LT(Got[0]->Actor->GetIndex(), Got[1]->Actor->GetIndex());
    for (FLightInfo* Light : Lights)
        if (Light != Got[0] && Light != Got[1])
        {
            EXPECT_GT(Light->Actor->GetIndex(), Got[1]->Actor->GetIndex());
        }
}

TEST_F(ActorLightListTest, ATracedLightThatAWallBlocksFadesOutAndBack)
{
    Lit->LightingFlags = ALF_TracedLighting;
    FLightInfo* Light = AddLight(10.0f);
    AddLight(5.0f);

    // A new cache: every visible light at full strength at once, and the
    // next test is due at once.
    ASSERT_EQ(Build(0.0).size(), 2u);
    EXPECT_NEAR(FadeAt(0.0, Light), 1.0f, 1e-5f);
    EXPECT_EQ(GLineChecks, 2);
    Build(0.5);
    EXPECT_EQ(GLineChecks, 4);

    // The wall comes; the next test is due 0.35 s after the last.
    GBlocked.insert(Light->Actor);
    Build(0.6);
    EXPECT_EQ(GLineChecks, 4);
    EXPECT_FLOAT_EQ(FadeAt(0.6, Light), 1.0f);
    ASSERT_EQ(Build(1.0).size(), 2u); // tested now: fading out from here
    EXPECT_FLOAT_EQ(FadeAt(1.0, Light), 1.0f);
    EXPECT_NEAR(FadeAt(1.175, Light), 0.5f, 1e-4f);
    // The next test finds it hidden twice: it leaves the list.
    const std::vector<FLightInfo*> Gone = Build(1.4);
    ASSERT_EQ(Gone.size(), 1u);
    EXPECT_NE(Gone[0], Light);

    // The wall goes: it fades back in over 0.35 s.
    GBlocked.clear();
    ASSERT_EQ(Build(2.0).size(), 2u);
    EXPECT_NEAR(FadeAt(2.0, Light), 0.0f, 1e-5f);
    EXPECT_NEAR(FadeAt(2.175, Light), 0.5f, 1e-4f);
    Build(2.4);
    EXPECT_FLOAT_EQ(FadeAt(2.4, Light), 1.0f);
}

TEST_F(ActorLightListTest, DynamicAndUntestedLightsSwitchWithoutFading)
{
    Lit->LightingFlags = ALF_TracedLighting;
    FLightInfo* Dynamic = AddLight(10.0f, LF_DynamicLight);
    FLightInfo* Untested = AddLight(8.0f, 0, false);
    Build(0.0);
    GBlocked.insert(Dynamic->Actor);
    GBlocked.insert(Untested->Actor);
    const std::vector<FLightInfo*> Got = Build(1.0);
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0], Untested); // no line check for it
    GBlocked.clear();
    Build(2.0);
    EXPECT_EQ(FadeAt(2.0, Dynamic), 1.0f);
}

TEST_F(ActorLightListTest, TheCacheKeepsTwelveAndReplacesOnlyForAMoreImportantLight)
{
    Lit->LightingFlags = ALF_TracedLighting;
    for (int32_t I = 0; I < 12; ++I)
        AddLight(float(20 + I));
    Build(0.0);
    // A weaker thirteenth light is dropped; the lit list keeps its eight.
    FLightInfo* Weak = AddLight(5.0f);
    std::vector<FLightInfo*> Got = Build(0.1);
    EXPECT_EQ(Got.size(), 8u);
    FMemoryCacheItem* Item = nullptr;
    auto* Cache = reinterpret_cast<FActorLightCache*>(GMemoryCache.Lookup(ActorLightCacheId(Lit), Item, 8));
    ASSERT_NE(Cache, nullptr);
    EXPECT_EQ(Cache->Count, 12);
    for (int32_t E = 0; E < Cache->Count; ++E)
        EXPECT_NE(Cache->Entries[E].LightActor, Weak->Actor);
    // A stronger one takes the place of the weakest remembered light.
    FLightInfo* Strong = AddLight(99.0f);
    Got = Build(0.2);
    EXPECT_EQ(Cache->Count, 12);
    bool HasStrong = false;
    bool HasWeakest = false;
    for (int32_t E = 0; E < Cache->Count; ++E)
    {
        HasStrong |= Cache->Entries[E].LightActor == Strong->Actor;
        HasWeakest |= Cache->Entries[E].LightActor == Lights[0]->Actor;
    }
    EXPECT_TRUE(HasStrong);
    EXPECT_FALSE(HasWeakest);
    Item->Unlock();
}

TEST_F(ActorLightListTest, ADestroyedLightLeavesTheCache)
{
    Lit->LightingFlags = ALF_TracedLighting;
    FLightInfo* Doomed = AddLight(10.0f);
    AddLight(5.0f);
    Build(0.0);
    Doomed->Actor->ActorFlags |= AF_DeleteMe;
    Lights.erase(Lights.begin());
    const std::vector<FLightInfo*> Got = Build(0.1);
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_NE(Got[0], Doomed);
    Doomed->Actor->ActorFlags &= ~AF_DeleteMe;
}

// The shadow steering of a pawn, on a hand-built cache: which lights pull the
// shadow, how much, and the darkness they give.
struct FSteeringCase
{
    const char* Name;
    uint8_t Kind;
    FVector Position;
    uint32_t LightFlags;
    uint32_t EntryFlags;
    double SinceCheck;
    float ExpectedWeight;
    FVector ExpectedDirection;
};

TEST_F(ActorLightListTest, ShadowSteeringByLightKindReachAndFade)
{
    const FVector Origin(0, 0, 0);
    const uint32_t Shown = LCE_Visible | LCE_WasVisible;
    const FSteeringCase Cases[] = {
        // Radius 100 at distance 50: half the brightness pulls.
        {"point light in reach", LK_Point, FVector(50, 0, 0), LF_CastsShadows, Shown, 1.0, 5.0f, FVector(1, 0, 0)},
        {"beyond its radius", LK_Point, FVector(0, 150, 0), LF_CastsShadows, Shown, 1.0, 0.0f, FVector(0, 0, 0)},
        {"casts no shadow", LK_Point, FVector(50, 0, 0), 0, Shown, 1.0, 0.0f, FVector(0, 0, 0)},
        {"hidden", LK_Point, FVector(50, 0, 0), LF_CastsShadows, 0, 1.0, 0.0f, FVector(0, 0, 0)},
        // Fading in, a quarter of the way: twice the fade, half the weight.
        {"fading in", LK_Point, FVector(0, 50, 0), LF_CastsShadows, LCE_Visible, 0.0875, 2.5f, FVector(0, 1, 0)},
        // Past half its fade a light pulls fully.
        {"mostly in", LK_Point, FVector(0, 50, 0), LF_CastsShadows, LCE_Visible, 0.2, 5.0f, FVector(0, 1, 0)},
        // A directional light pulls against its direction, at any distance.
        {"directional", LK_Directional, FVector(0, 0, 0), LF_CastsShadows, Shown, 1.0, 10.0f, FVector(0, 0, 1)},
    };
    for (const FSteeringCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FLightInfo* Light = AddLight(10.0f, Case.LightFlags);
        Light->Kind = Case.Kind;
        Light->Position = Case.Position;
        Light->Radius = 100.0f;
        Light->Direction = FVector(0, 0, -1);
        FActorLightCache Cache{};
        Cache.Count = 1;
        Cache.Entries[0] = {Light->Actor, Light->Actor->GetIndex(), Light->Actor->GetClass(), 10.0 - Case.SinceCheck,
                            Case.EntryFlags};
        const FShadowSteering Got = ComputeShadowSteering(Cache, Origin, 10.0, 100.0f);
        EXPECT_NEAR(Got.Weight, Case.ExpectedWeight, 1e-3f);
        EXPECT_NEAR(Got.Direction.X, Case.ExpectedDirection.X, 1e-4f);
        EXPECT_NEAR(Got.Direction.Y, Case.ExpectedDirection.Y, 1e-4f);
        EXPECT_NEAR(Got.Direction.Z, Case.ExpectedDirection.Z, 1e-4f);
        // Darkness: intensity × (sum of squared weights) / (sum of weights).
        EXPECT_NEAR(Got.Darkness, Case.ExpectedWeight == 0.0f ? 0.0f : 100.0f * Case.ExpectedWeight, 1e-2f);
        EXPECT_FALSE(std::isnan(Got.Direction.X) || std::isnan(Got.Darkness));
    }
}

FPawnShadowProjector GShadowProjector;
int32_t GShadowWrites = 0;

bool GetTestShadow(AActor*, FPawnShadowProjector& Out)
{
    Out = GShadowProjector;
    return true;
}

void SetTestShadow(AActor*, const FPawnShadowProjector& In)
{
    GShadowProjector = In;
    ++GShadowWrites;
}

TEST_F(ActorLightListTest, APawnsShadowTurnsTowardTheLightsThatSeeIt)
{
    Lit->LightingFlags = ALF_TracedLighting;
    FLightInfo* Caster = AddLight(10.0f, LF_CastsShadows);
    Caster->Radius = 1000.0f;
    AddLight(20.0f); // brighter, but casts no shadow
    auto* Texture = Make<UShadowBitmapMaterial>();
    Texture->USize = 64;
    GShadowProjector = FPawnShadowProjector{};
    GShadowProjector.LightDirection = FVector(0, 0, -1);
    GShadowProjector.LightDistance = 100.0f;
    GShadowProjector.Texture = Texture;
    GShadowWrites = 0;
    const FPawnShadowHooks Saved = GPawnShadowHooks;
    GPawnShadowHooks = {&GetTestShadow, &SetTestShadow};

    Build(0.0);
    GPawnShadowHooks = Saved;
    ASSERT_EQ(GShadowWrites, 1);
    // From 5 units above the pawn toward the only shadow caster.
    const FVector Expected = FVector(50, 0, -5) * (1.0f / FVector(50, 0, -5).Length());
    EXPECT_NEAR(GShadowProjector.LightDirection.X, Expected.X, 1e-4f);
    EXPECT_NEAR(GShadowProjector.LightDirection.Z, Expected.Z, 1e-4f);
    EXPECT_NEAR(Texture->LightDirection.X, Expected.X, 1e-4f);
    EXPECT_FLOAT_EQ(Texture->LightDistance, 100.0f);
    const float Radius = Record->BoundingSphere.W;
    EXPECT_NEAR(GShadowProjector.DrawScale, 2.0f * Radius / 61.0f, 1e-5f);
    EXPECT_NEAR(Texture->LightFov, std::atan2(64.0f * Radius / 61.0f, 100.0f) * 114.59155f, 1e-3f);
    EXPECT_TRUE(GShadowProjector.RequestUpdate);

    // Without a light that casts shadows the direction stays.
    Lights.erase(Lights.begin());
    Caster->Actor->msLight.LightFlags = 0;
    GShadowProjector.LightDirection = FVector(0, 1, 0);
    GPawnShadowHooks = {&GetTestShadow, &SetTestShadow};
    Build(1.0);
    GPawnShadowHooks = Saved;
    EXPECT_EQ(GShadowProjector.LightDirection, FVector(0, 1, 0));
    EXPECT_EQ(Texture->ShadowDarkness, 0);
}
} // namespace
