// A player's spy riding the store's zip line in the running program, seen
// from outside: dropped just under the line's high end, the spy's hands
// catch the line as it falls (the zip-line physics, the line its current
// element); it slides down toward the low end without any key held, never
// faster than the line lets a rider go, and leaves the line near its end.
// The program is a listen server: what the actor listing shows is the
// server's own copy of the ride.

#include "SpyProcessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>

namespace
{
constexpr int OnZipLine = 13;
constexpr int Walking = 1;
// The store's zip line runs east from (80, 120, 230) down to (680, 120, 150).
constexpr double HighX = 80.0, HighZ = 230.0;
constexpr double LowX = 680.0, LowZ = 150.0;
constexpr double LineY = 120.0;
// The fastest a rider goes: the line's cap with the fast-ride posture (the
// plain ride's is 500), with room for the rounding of the listing.
constexpr double FastestRide = 700.0 + 1.0;

double LineZ(double X)
{
    return HighZ + (LowZ - HighZ) * (X - HighX) / (LowX - HighX);
}

class PawnZipLineProcess : public SpyProcess
{
protected:
    // The speed of the spy's last "Velocity" listing, or -1 without one.
    double LatestSpeed(const std::string& Name)
    {
        static const std::regex Pattern(
            R"(\.Velocity = \(X[^=]*=(-?[0-9.e+-]+),Y[^=]*=(-?[0-9.e+-]+),Z[^=]*=(-?[0-9.e+-]+)\))");
        const std::string Text = Out(Name);
        double Speed = -1.0;
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Speed = std::sqrt(std::pow(std::stod((*It)[1].str()), 2) + std::pow(std::stod((*It)[2].str()), 2) +
                              std::pow(std::stod((*It)[3].str()), 2));
        return Speed;
    }
};
} // namespace

TEST_F(PawnZipLineProcess, ThePlayersSpyCatchesTheStoresZipLineAndRidesItDownWithinItsSpeedCap)
{
    pid_t Program = 0;
    const FSpy Start = StartListeningSpy("rider", Program);
    ASSERT_EQ(Start.Physics, Walking) << Out("rider") << Err("rider");
    ASSERT_FALSE(Start.Name.empty()) << Out("rider");

    // Dropped under the line's high end, high enough that the hands pass the
    // line on the way down (a rider hangs 90 below it). The starts face
    // east, down the line.
    const double DropX = HighX + 70.0;
    WriteInputTo("rider", "SET3 PawnSpy " + Start.Name + " Location (X=" + std::to_string(DropX) +
                              ",Y=" + std::to_string(LineY) + ",Z=" + std::to_string(LineZ(DropX) - 60.0) + ")\n");
    const FSpy Caught = AskUntil({"rider"}, [](const FSpy& S, const FSpy&) { return S.Physics == OnZipLine; })[0];
    ASSERT_EQ(Caught.Physics, OnZipLine) << Out("rider") << Err("rider");
    EXPECT_GE(Caught.Element, 0) << Out("rider");

    // The ride: down the line, below it and beside it, at most at the cap.
    // Each poll also asks for the velocity; its answer comes with the next.
    double Fastest = -1.0;
    double FarthestX = Caught.X;
    const FSpy Ridden = AskUntil(
        {"rider"},
        [&](const FSpy& S, const FSpy&)
        {
            if (S.Physics == OnZipLine)
            {
                FarthestX = std::max(FarthestX, S.X);
                Fastest = std::max(Fastest, LatestSpeed("rider"));
                EXPECT_NEAR(S.Y, LineY, 30.0) << "the rider stays under the line";
                EXPECT_LT(S.Z, LineZ(S.X)) << "the rider hangs below the line";
            }
            WriteInputTo("rider", "GETACTORS PawnSpy msPhysics.Velocity\n");
            return S.Physics != OnZipLine;
        },
        60)[0];
    EXPECT_NE(Ridden.Physics, OnZipLine) << "the spy left the line" << Out("rider");
    EXPECT_GT(FarthestX, LowX - 200.0) << "the spy rode most of the way down" << Out("rider");
    EXPECT_GT(Fastest, 50.0) << "the ride's speeds were listed" << Out("rider");
    EXPECT_LE(Fastest, FastestRide) << Out("rider");

    WriteInputTo("rider", "EXIT\n");
    EXPECT_EQ(WaitForExit(Program), 0) << Err("rider");
    EXPECT_EQ(Err("rider").find("AddressSanitizer"), std::string::npos) << Err("rider");
}
