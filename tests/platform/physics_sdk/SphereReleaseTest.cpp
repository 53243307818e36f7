// Small fast spheres (with swept motion) bouncing on a floor and released at
// any moment: between frames, between the step and the fetch, from a contact
// report and from the solver's contact-modification hook. Nothing the scene
// keeps may name a released body afterwards (run under ASan), and no event
// names a released actor.

#include "platform/physics_sdk/PhysicsSdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

using namespace physdk;

namespace
{

class FSphereRain final : public UserContactReport, public UserContactModify
{
public:
    explicit FSphereRain(uint32_t Seed) : Random(Seed) {}

    void Open(int32_t TimeStepMethod)
    {
        TheSdk = CreatePhysicsSdk(SdkVersion, nullptr, nullptr, SdkDesc());
        ASSERT_NE(TheSdk, nullptr);
        SceneDesc Desc;
        Desc.Gravity = Vec3(0, 0, -9.81f);
        Desc.ContactReport = this;
        Desc.ContactModify = this;
        Desc.MaxTimestep = 1.0f / 60.0f;
        Desc.TimeStepMethod = TimeStepMethod;
        TheScene = TheSdk->CreateScene(Desc);
        ASSERT_NE(TheScene, nullptr);
        TheScene->SetTiming(1.0f / 60.0f, 4, TimeStepMethod);
        TheScene->SetActorGroupPairFlags(0, 1, PF_NotifyOnStartTouch | PF_NotifyOnEndTouch);
        TheScene->SetActorGroupPairFlags(1, 1, PF_NotifyOnStartTouch | PF_NotifyOnEndTouch);
        MaterialDesc Bouncy;
        Bouncy.Restitution = 0.8f;
        Bouncy.RestitutionCombineMode = CombineMax;
        BouncyIndex = TheScene->CreateMaterial(Bouncy)->GetMaterialIndex();

        // A floor box and a plane below it, so that spheres meet both a
        // convex pair and a plane pair.
        ShapeDesc Floor;
        Floor.Type = ShapeBox;
        Floor.Dimensions = Vec3(4.0f, 4.0f, 0.1f);
        ActorDesc FloorActor;
        FloorActor.Shapes = {&Floor};
        FloorActor.GlobalPose.t = Vec3(0, 0, -0.1f);
        ASSERT_NE(TheScene->CreateActor(FloorActor), nullptr);
        ShapeDesc Plane;
        Plane.Type = ShapePlane;
        Plane.PlaneNormal = Vec3(0, 0, 1);
        Plane.PlaneD = -0.5f;
        ActorDesc PlaneActor;
        PlaneActor.Shapes = {&Plane};
        ASSERT_NE(TheScene->CreateActor(PlaneActor), nullptr);
    }

    void Close()
    {
        if (TheSdk)
            TheSdk->Release();
        TheSdk = nullptr;
    }

    Actor* AddSphere()
    {
        std::uniform_real_distribution<float> Across(-3.5f, 3.5f), Height(0.2f, 3.0f), Down(2.0f, 12.0f);
        ShapeDesc Ball;
        Ball.Type = ShapeSphere;
        Ball.Radius = 0.03f;
        Ball.MaterialIndex = BouncyIndex;
        BodyDesc Body;
        Body.CcdMotionThreshold = Ball.Radius;
        Body.LinearVelocity = Vec3(Across(Random), Across(Random), -Down(Random));
        ActorDesc Desc;
        Desc.Shapes = {&Ball};
        Desc.Body = &Body;
        Desc.Density = 1000.0f;
        Desc.Group = 1;
        // Every other sphere goes through the solver's modification hook.
        if (++Count % 2 == 0)
            Desc.Flags |= AF_ContactModification;
        Desc.GlobalPose.t = Vec3(Across(Random), Across(Random), Height(Random));
        Actor* Made = TheScene->CreateActor(Desc);
        if (Made)
            Live.insert(Made);
        return Made;
    }

    // Releases a sphere now with the given chance.
    void MaybeRelease(Actor* A, float Chance)
    {
        if (!A || !Live.count(A) || !A->IsDynamic() || std::uniform_real_distribution<float>(0, 1)(Random) >= Chance)
            return;
        Live.erase(A);
        TheScene->ReleaseActor(*A);
        ++Released;
    }

    void MaybeReleaseAny(float Chance)
    {
        std::vector<Actor*> Now(Live.begin(), Live.end());
        std::sort(Now.begin(), Now.end(), [](Actor* X, Actor* Y) { return X->GetGlobalPose().t.x < Y->GetGlobalPose().t.x; });
        for (Actor* A : Now)
            MaybeRelease(A, Chance);
    }

    void Refill(size_t Count)
    {
        while (Live.size() < Count)
            ASSERT_NE(AddSphere(), nullptr);
    }

    void OnContactNotify(ContactPair& Pair, uint32_t) override
    {
        ++Reports;
        for (Actor* A : Pair.Actors)
            if (A && A->IsDynamic() && !Live.count(A))
                ++ReportsOfReleased;
        MaybeRelease(Pair.Actors[0], 0.2f);
        MaybeRelease(Pair.Actors[1], 0.2f);
    }

    bool OnContactConstraint(uint32_t&, const Shape* S0, const Shape* S1, uint32_t, uint32_t,
                             ContactModifyData&) override
    {
        ++ModifyCalls;
        MaybeRelease(S0 ? &S0->GetActor() : nullptr, 0.05f);
        MaybeRelease(S1 ? &S1->GetActor() : nullptr, 0.05f);
        return true;
    }

    std::mt19937 Random;
    Sdk* TheSdk = nullptr;
    Scene* TheScene = nullptr;
    uint16_t BouncyIndex = 0;
    int Count = 0;
    std::set<Actor*> Live;
    int Released = 0, Reports = 0, ReportsOfReleased = 0, ModifyCalls = 0;
};

} // namespace

TEST(PhysicsSdkSphereRelease, SpheresReleasedAtAnyMomentLeaveNoContactBehind)
{
    // Both timing methods: the fixed one also runs frames too short to step.
    for (int32_t Method : {0, 1})
    {
        SCOPED_TRACE(Method);
        FSphereRain Rain(uint32_t(1234 + Method));
        Rain.Open(Method);
        ASSERT_NE(Rain.TheScene, nullptr);
        std::uniform_real_distribution<float> FrameTime(0.004f, 0.05f);
        for (int Frame = 0; Frame < 900; ++Frame)
        {
            Rain.Refill(80);
            Scene& S = *Rain.TheScene;
            S.Lock();
            S.Simulate(FrameTime(Rain.Random));
            S.FlushStream();
            // Between the step and the fetch, with the events still queued.
            Rain.MaybeReleaseAny(0.03f);
            S.Unlock();
            S.FetchResults(1, true);
            // Between frames, and sometimes a new sphere right before the next step.
            Rain.MaybeReleaseAny(0.03f);
            if (Frame % 7 == 0)
                Rain.AddSphere();
        }
        EXPECT_GT(Rain.Released, 500);
        EXPECT_GT(Rain.Reports, 500);
        EXPECT_GT(Rain.ModifyCalls, 100);
        EXPECT_EQ(Rain.ReportsOfReleased, 0);
        EXPECT_EQ(Rain.TheScene->GetNbActors(), uint32_t(Rain.Live.size() + 2));
        Rain.Close();
    }
}
