// A client's view of its own spy on the demo map, seen from outside: a
// client joins a dedicated Depot_VS server, and the view its viewport's
// frames hand the render interface (asked with "DRAWNVIEW") settles behind
// the spy standing at the hall's start (the spy looks along +X), follows it
// through the doorway into the store with the forward key held, and never
// leaves the rooms: the walls keep the camera in front of them.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct FPoint
{
    bool Valid = false;
    double X = 0, Y = 0, Z = 0;
};

// The rooms of the map the camera may stand in (hall, store, and the
// doorway between them), less the camera's 6 units of collision radius.
bool InsideRooms(const FPoint& P)
{
    const double M = 6.0 - 0.5;
    const bool InHall = P.X >= -1024 + M && P.X <= 0 + M && std::abs(P.Y) <= 512 - M && P.Z >= M && P.Z <= 384 - M;
    const bool InStore = P.X >= 0 - M && P.X <= 768 - M && std::abs(P.Y) <= 256 - M && P.Z >= M && P.Z <= 256 - M;
    return InHall || InStore;
}

class CameraViewProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }

    // The value of "GETACTORS Class Location" for the one actor of the
    // class: the first answer that arrives after the question.
    FPoint Query(const std::string& Name, const std::string& Class)
    {
        static const std::regex Pattern(
            R"(\.Location = \(X[^=]*=(-?[0-9.]+),Y[^=]*=(-?[0-9.]+),Z[^=]*=(-?[0-9.]+)\))");
        const std::vector<std::string> Found = AskFresh(Name, "GETACTORS " + Class + " Location", Pattern, 5);
        if (Found.size() != 4)
            return {};
        return {true, std::stod(Found[1]), std::stod(Found[2]), std::stod(Found[3])};
    }
    // The view the client drew last, as a point.
    FPoint View(const std::string& Name, FDrawnView* Drawn = nullptr)
    {
        const FDrawnView Answer = AskDrawnView(Name);
        if (Drawn)
            *Drawn = Answer;
        return {Answer.Valid, Answer.X, Answer.Y, Answer.Z};
    }
    // The view is asked first: the two answers come a frame or more apart,
    // and a spy walking forward is then read no earlier than the view, never
    // a step behind where the camera already follows it.
    void Ask(const std::string& Name, FPoint& Spy, FPoint& Camera, FDrawnView* Drawn = nullptr)
    {
        Camera = View(Name, Drawn);
        Spy = Query(Name, "PawnSpy");
    }
};
} // namespace

TEST_F(CameraViewProcess, AClientsCameraFollowsItsSpyFromBehindThroughTheDoorwayAndStaysInTheRooms)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("camserver", Port);
    ASSERT_GT(Port, 0);
    const pid_t Client =
        StartWithPipe("camclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "camserver.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("camserver") << Out("camclient");

    // Standing at the start: the view settles behind the spy (lower X),
    // a little above it, inside the hall; frames go on being drawn with it.
    FPoint Spy, Camera, Before;
    FDrawnView Drawn, DrawnBefore;
    bool bSettled = false;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!bSettled && std::chrono::steady_clock::now() < Deadline)
    {
        DrawnBefore = Drawn;
        Ask("camclient", Spy, Camera, &Drawn);
        bSettled = Spy.Valid && Camera.Valid && Before.Valid && std::abs(Camera.X - Before.X) < 0.5 &&
                   std::abs(Spy.Z - 44.0) < 2.0 && Camera.X < Spy.X - 50.0;
        Before = Camera;
    }
    ASSERT_TRUE(bSettled) << Out("camclient");
    EXPECT_GT(Drawn.Frame, DrawnBefore.Frame);
    EXPECT_NE(Drawn.Class, "StickyCam") << Drawn.Actor;
    // Looking along the spy's way: the view's yaw points to +X.
    EXPECT_LT(std::abs(((Drawn.Yaw % 65536) + 98304) % 65536 - 32768), 8192) << Drawn.Yaw;
    EXPECT_LT(Camera.X, Spy.X - 50.0);
    EXPECT_NEAR(Camera.Y, Spy.Y, 40.0);
    EXPECT_GT(Camera.Z, Spy.Z);
    EXPECT_TRUE(InsideRooms(Camera)) << Camera.X << " " << Camera.Y << " " << Camera.Z;

    // Forward and towards the middle, then forward through the doorway: the
    // camera stays behind and inside the rooms all the way.
    // The side key is let go once the spy comes within 60 of the middle or
    // has passed it (a loaded machine answers late: a sample may fall on
    // either side), and only the spy is asked until then, so the answers
    // come as often as they can.
    const std::string Side = Spy.Y < 0.0 ? "IK_D" : "IK_A";
    const double Toward = Spy.Y < 0.0 ? 1.0 : -1.0;
    WriteInputTo("camclient", "KEYDOWN IK_W\nKEYDOWN " + Side + "\n");
    bool bSideUp = false;
    int32_t Behind = 0, Seen = 0;
    const auto WalkEnd = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < WalkEnd && !(Spy.Valid && Spy.X > 250.0))
    {
        if (!bSideUp)
        {
            Spy = Query("camclient", "PawnSpy");
            if (Spy.Valid && Spy.Y * -Toward < 60.0)
            {
                WriteInputTo("camclient", "KEYUP " + Side + "\n");
                bSideUp = true;
            }
            continue;
        }
        Ask("camclient", Spy, Camera);
        if (!Camera.Valid)
            continue;
        ++Seen;
        Behind += Camera.X < Spy.X ? 1 : 0;
        EXPECT_TRUE(InsideRooms(Camera)) << Camera.X << " " << Camera.Y << " " << Camera.Z << " spy " << Spy.X;
    }
    WriteInputTo("camclient", "KEYUP IK_W\n");
    EXPECT_GT(Spy.X, 250.0) << Out("camclient");
    EXPECT_GT(Seen, 3);
    EXPECT_EQ(Behind, Seen);
    // In the store the camera has come through the doorway after its spy.
    FPoint Last;
    for (int32_t I = 0; I < 20; ++I)
    {
        Ask("camclient", Spy, Camera);
        if (Last.Valid && std::abs(Camera.X - Last.X) < 0.5)
            break;
        Last = Camera;
    }
    // (At rest the spy may have turned a little as its keys were let go,
    // and its camera then stands level with it: within its own radius.)
    EXPECT_GT(Camera.X, 0.0) << Camera.X;
    EXPECT_LT(Camera.X, Spy.X + 6.0) << Camera.X << " spy " << Spy.X;
    EXPECT_TRUE(InsideRooms(Camera)) << Camera.X << " " << Camera.Y << " " << Camera.Z;

    WriteInputTo("camclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("camclient");
    WriteInputTo("camserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("camserver");
    EXPECT_EQ(Err("camclient").find("AddressSanitizer"), std::string::npos) << Err("camclient");
}
