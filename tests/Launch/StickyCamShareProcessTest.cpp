// The sticky camera the demo map places, shared between two mercenaries of
// one team in the program itself: each client picks its camera network at
// its team's gadget stock (the use key held, the look keys pointing the
// selection wheel), the first mercenary's network shows him the placed
// camera (the server's camera manager lists it), his toggle-view key shares
// that view, and his team mate's network then shows him the shared camera:
// the view the mate's viewport draws is the camera's, from its place.

#include "GadgetStockSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Where the map puts its sticky camera (stickycam_store).
constexpr double CamX = 760.0, CamY = -120.0, CamZ = 200.0;

class StickyCamShareProcess : public GadgetStockProcess
{
protected:
    // Taps the copy's gadget key (its camera network) until the frames its
    // viewport draws look through the sticky camera: from the camera's
    // place, frame after frame.
    void ExpectTheNetworkShowsTheCamera(const std::string& Name)
    {
        FDrawnView View;
        for (int Try = 0; Try < 5 && View.Class != "StickyCam"; ++Try)
        {
            Tap(Name, "IK_RightMouse");
            const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            do
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
                View = AskDrawnView(Name);
            } while (View.Class != "StickyCam" && std::chrono::steady_clock::now() < Deadline);
        }
        ASSERT_EQ(View.Class, "StickyCam") << View.Actor << "\n" << Out(Name);
        EXPECT_NEAR(View.X, CamX, 2.0);
        EXPECT_NEAR(View.Y, CamY, 2.0);
        EXPECT_NEAR(View.Z, CamZ, 2.0);
        const FDrawnView Later = AskDrawnView(Name);
        EXPECT_GT(Later.Frame, View.Frame) << "frames go on being drawn through it";
        EXPECT_EQ(Later.Class, "StickyCam");
    }
};
} // namespace

// Each client walks its mercenary to the stock and picks its camera network
// there (its copies of its gadgets joined its inventory, so the wheel's
// choice is its selection), then uses it from its keys: the first mercenary
// views the placed camera and shares it, and his mate views the shared
// camera.
TEST_F(StickyCamShareProcess, AMercenarySharesThePlacedStickyCameraAndHisTeamMateViewsThroughIt)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("shareserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    // (A second copy on one machine needs -NewWindow, or it hands its
    // command line to the copy that runs.)
    const std::string Clients[] = {"shareann", "sharebob"};
    const std::string Players[] = {"Ann", "Bob"};
    pid_t Copies[2] = {};
    for (int I = 0; I < 2; ++I)
    {
        Copies[I] = StartWithPipe(Clients[I], "",
                                  Address + "?Name=" + Players[I] + "?Team=1 -nosound -LOG" + (I ? " -NewWindow" : ""));
        ASSERT_TRUE(WaitForText(Root / "shareserver.out", "Versus: " + Players[I] + " joins team 1 as PawnMerc", 120))
            << Out("shareserver") << Out(Clients[I]);
    }

    // The camera the map placed runs on the server and reaches both clients.
    const std::regex Placed(R"(\.Location = \(X[^=]*=760(\.0*)?,Y[^=]*=-120(\.0*)?,Z[^=]*=200(\.0*)?\))");
    EXPECT_TRUE(QueryUntil("shareserver", "GETACTORS StickyCam Location", Placed)) << Out("shareserver");
    for (const std::string& Name : Clients)
        EXPECT_TRUE(QueryUntil(Name, "GETACTORS StickyCam Location", Placed)) << Out(Name);

    bool bChosen[2] = {false, false};
    for (int I = 0; I < 2; ++I)
    {
        bChosen[I] = ChooseGadgetAtStock(Clients[I], "StickyCamNetwork");
        EXPECT_TRUE(bChosen[I]) << Clients[I] << "\n" << Out(Clients[I]);
    }
    ASSERT_TRUE(bChosen[0] && bChosen[1]);

    // Ann's camera network shows her the placed camera.
    ASSERT_NO_FATAL_FAILURE(ExpectTheNetworkShowsTheCamera("shareann"));

    // Her toggle-view key shares the view: the server's manager marks the
    // camera shared, and the mark reaches Bob's copy of it.
    bool bShared = false;
    for (int Try = 0; Try < 5 && !bShared; ++Try)
    {
        Tap("shareann", "IK_Tab");
        bShared = QueryUntil("shareserver", "GETACTORS StickyCam bSharedSticky",
                             std::regex(R"(\.bSharedSticky = True)"), 5);
    }
    ASSERT_TRUE(bShared) << Out("shareserver");
    EXPECT_TRUE(QueryUntil("sharebob", "GETACTORS StickyCam bSharedSticky", std::regex(R"(\.bSharedSticky = True)"), 10))
        << Out("sharebob");

    // Bob's network then shows him the shared camera.
    ASSERT_NO_FATAL_FAILURE(ExpectTheNetworkShowsTheCamera("sharebob"));

    for (int I = 0; I < 2; ++I)
    {
        WriteInputTo(Clients[I], "EXIT\n");
        EXPECT_EQ(WaitForExit(Copies[I]), 0) << Err(Clients[I]);
    }
    WriteInputTo("shareserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("shareserver");
    for (const char* Name : {"shareserver", "shareann", "sharebob"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}
