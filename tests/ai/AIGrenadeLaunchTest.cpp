// The grenade throw a mercenary plans: the arc test and the launch found
// for targets on open ground, behind a wall and outside the launcher's
// angles.

#include "ai/controller/AIGrenadeLaunch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct FSegment
{
    FVector From, To;
};

FAILaunchSettings Launcher(float Speed)
{
    FAILaunchSettings S;
    S.Drag = 0.05f;
    S.MinSine = 0.1f;
    S.MaxSine = 0.95f;
    S.LaunchSpeed = Speed;
    return S;
}

// The first launcher speed (in steps of 10) at which a launch is found.
FAILaunch FirstLaunch(const FVector& Target, const FAISegmentBlocked& Blocked, float& SpeedUsed)
{
    for (SpeedUsed = 100.0f; SpeedUsed <= 2000.0f; SpeedUsed += 10.0f)
    {
        FVector Origin(0, 0, 100);
        const FAILaunch L =
            SolveGrenadeLaunch(Target, Origin, FRotator(), FVector(0, 0, 100), Launcher(SpeedUsed), Blocked);
        if (L.Found)
            return L;
    }
    return FAILaunch();
}
} // namespace

// Ten contiguous steps from the start; without drag the flight covers the
// horizontal speed times the flight time and falls under gravity step by
// step; anything hit fails the arc.
TEST(AIGrenadeLaunch, TheArcIsTenStepsOfTheFlightAndAnyHitFailsIt)
{
    std::vector<FSegment> Seen;
    const FVector P(0, 0, 0), Target(1000, 0, 0);
    const float A = 0.5f, L = 800.0f, K = 1.5f;
    EXPECT_TRUE(TraceThrowArc(P, Target, A, L, 0.0f, K,
                              [&](const FVector& From, const FVector& To)
                              {
                                  Seen.push_back({From, To});
                                  return false;
                              }));
    ASSERT_EQ(Seen.size(), 10u);
    EXPECT_EQ(Seen.front().From, P);
    for (size_t I = 1; I < Seen.size(); ++I)
        EXPECT_EQ(Seen[I].From, Seen[I - 1].To) << I;
    const float T = K * 0.1f;
    const FVector End = Seen.back().To;
    EXPECT_NEAR(End.X, L * std::cos(A) * K, 0.5f);
    EXPECT_NEAR(End.Y, 0.0f, 1e-3f);
    EXPECT_NEAR(End.Z, L * std::sin(A) * K - 980.0f * T * T * 45.0f, 0.5f);

    // A ceiling 60 units up stops it on the way.
    int32_t Tested = 0;
    EXPECT_FALSE(TraceThrowArc(P, Target, A, L, 0.0f, K,
                               [&](const FVector&, const FVector& To)
                               {
                                   ++Tested;
                                   return To.Z > 60.0f;
                               }));
    EXPECT_LT(Tested, 10);
}

TEST(AIGrenadeLaunch, OpenGroundFindsALaunchWithinTheLaunchersAngles)
{
    for (float Distance : {400.0f, 900.0f, 1500.0f})
    {
        SCOPED_TRACE(Distance);
        float Speed = 0.0f;
        const FAILaunch L = FirstLaunch(FVector(Distance, 0, 0), nullptr, Speed);
        ASSERT_TRUE(L.Found);
        const float A = float(L.Pitch) / 10430.378f;
        EXPECT_GE(std::sin(A), 0.1f - 1e-3f);
        EXPECT_LE(std::sin(A), 0.95f + 1e-3f);
        const float W = (std::sin(A) + 1.0f) * (std::sin(A) + 1.0f);
        EXPECT_NEAR(L.Speed, 1.07f * W * Speed, 0.01f * L.Speed);
    }
    // A farther target needs a faster launcher.
    float Near = 0.0f, Far = 0.0f;
    FirstLaunch(FVector(400, 0, 0), nullptr, Near);
    FirstLaunch(FVector(1500, 0, 0), nullptr, Far);
    EXPECT_LT(Near, Far);
}

TEST(AIGrenadeLaunch, TheThrowStartsBackFromTheAimOriginAndFailsWhenBlockedOrOutOfAngles)
{
    // The aim origin 30 units ahead of the eye along the aim: the throw
    // starts at the eye's distance behind it.
    FVector Origin(30, 0, 100);
    SolveGrenadeLaunch(FVector(800, 0, 0), Origin, FRotator(), FVector(0, 0, 100), Launcher(600.0f), nullptr);
    EXPECT_NEAR((Origin - FVector(0, 0, 100)).Length(), 0.0f, 1e-3f);

    float Speed = 0.0f;
    // A wall between: every arc is blocked.
    const auto Wall = [](const FVector& From, const FVector& To)
    { return (From.X - 400.0f) * (To.X - 400.0f) <= 0.0f; };
    EXPECT_FALSE(FirstLaunch(FVector(800, 0, 0), Wall, Speed).Found);
    // A launcher whose angles the ballistics never ask for.
    for (float Try = 100.0f; Try <= 2000.0f; Try += 50.0f)
    {
        FAILaunchSettings S = Launcher(Try);
        S.MinSine = 0.99f;
        S.MaxSine = 1.0f;
        FVector O(0, 0, 100);
        EXPECT_FALSE(SolveGrenadeLaunch(FVector(800, 0, 0), O, FRotator(), O, S, nullptr).Found) << Try;
    }
}
