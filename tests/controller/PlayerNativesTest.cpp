// The player controller's natives that reach the platform: the clipboard
// round trip, the exit request and the address of a player that plays
// through no connection.

#include "ControllerTestSupport.h"

#include "controller/player/PlayerNatives.h"
#include "core/PlatformServices.h"
#include "platform/win32/Clipboard.h"

namespace
{
class PlayerNativesTest : public ControllerTest
{
protected:
    void TearDown() override
    {
        RequestingExit = 0;
        plat::ClearClipboard();
        ControllerTest::TearDown();
    }
};

TEST_F(PlayerNativesTest, ClipboardExitAndAddressOfALocalPlayer)
{
    // Text goes to the clipboard and comes back as it was, wide characters included.
    PlayerCopyToClipboard(FString(u"Depot \u00e9 42"));
    EXPECT_EQ(PlayerPasteFromClipboard(), FString(u"Depot \u00e9 42"));
    plat::ClearClipboard();
    EXPECT_TRUE(PlayerPasteFromClipboard().IsEmpty());

    // A viewport's player (or none) has no network address.
    APawn* Pawn = SpawnPlayer(true, -1000, -300);
    EXPECT_TRUE(PlayerNetworkAddress(PlayerOf(Pawn)).IsEmpty());
    EXPECT_TRUE(PlayerNetworkAddress(nullptr).IsEmpty());
    EXPECT_TRUE(ConnectionAddressText(nullptr).IsEmpty());
    // Without a network, or on a server (no connection to a server), there is no server address.
    EXPECT_TRUE(ServerNetworkAddress(nullptr).IsEmpty());

    RequestingExit = 0;
    PlayerExit();
    EXPECT_NE(RequestingExit.load(), 0);
}
} // namespace
