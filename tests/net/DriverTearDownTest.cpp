// The net driver's tear-down in any order of destruction: the object
// system's exit purge destroys the newest objects first, so a driver's
// connections (and their channels) go before the driver, which then lists
// none of them; a connection freed on its own leaves the driver's lists.

#include "ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/level/Level.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <string>
#include <tuple>
#include <vector>

// What a probe saw when the purge destroyed it.
struct FTearDownNote
{
    std::u16string Tag;
    std::vector<bool> Alive;      // each watched object, in the order watched
    int32_t ListedConnections = 0; // connections the live drivers still listed
};

// An object of its own that notes, when destroyed, which watched objects
// the purge had not destroyed yet. Watched objects are known by their slot
// and serial, so that a destroyed one is never read.
class UTearDownProbe : public UObject
{
    MG_DECLARE_CLASS(UTearDownProbe, UObject, u"TearDownProbe")

public:
    UTearDownProbe() = default;
    ~UTearDownProbe() override
    {
        if (Tag.empty())
            return; // the class's default object
        FTearDownNote Note;
        Note.Tag = Tag;
        bool DriversAlive[2] = {};
        for (size_t I = 0; I < Watched().size(); ++I)
        {
            const auto& [Object, Index, Serial] = Watched()[I];
            const TArray<FObjectSlot>& Slots = GetObjectArray();
            const bool Alive = Index < Slots.Num() && Slots[Index].Object == Object && Slots[Index].Serial == Serial;
            Note.Alive.push_back(Alive);
            for (int32_t D = 0; D < 2; ++D)
                DriversAlive[D] = DriversAlive[D] || (Alive && Object == Drivers[D]);
        }
        for (int32_t D = 0; D < 2; ++D)
            if (DriversAlive[D])
            {
                FNetDriver* Net = FNetDriver::Of(Drivers[D]);
                Note.ListedConnections += Drivers[D]->ClientConnections.Num() + (Net && Drivers[D]->ServerConnection);
            }
        Notes().push_back(Note);
    }

    static std::vector<FTearDownNote>& Notes()
    {
        static std::vector<FTearDownNote> Recorded;
        return Recorded;
    }
    static std::vector<std::tuple<UObject*, int32_t, int32_t>>& Watched()
    {
        static std::vector<std::tuple<UObject*, int32_t, int32_t>> Objects;
        return Objects;
    }
    static inline UNetDriver* Drivers[2] = {};
    std::u16string Tag;
};
MG_IMPLEMENT_CLASS(UTearDownProbe)

namespace
{
class DriverTearDownTest : public ReplicationTest
{
protected:
    void MakeProbe(const char16_t* Tag)
    {
        auto* Probe = static_cast<UTearDownProbe*>(
            UObject::MakeObject(UTearDownProbe::StaticClass(), GetTransientPackage(), FName(), 0));
        ASSERT_NE(Probe, nullptr);
        Probe->Tag = Tag;
    }
    void Watch(UObject* Object)
    {
        ASSERT_NE(Object, nullptr);
        UTearDownProbe::Watched().emplace_back(Object, Object->GetIndex(), GetObjectSerial(Object));
    }
    void TearDown() override
    {
        UTearDownProbe::Watched().clear();
        UTearDownProbe::Drivers[0] = UTearDownProbe::Drivers[1] = nullptr;
        ReplicationTest::TearDown();
    }
    // Both sides connected with actor channels open on both ends.
    void ReplicateSome()
    {
        MakeSides();
        ASSERT_TRUE(Connect());
        AActor* A = SpawnRep();
        AActor* B = SpawnRep(FVector(40.0f, 0.0f, 0.0f));
        Target(A) = B;
        ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) && ClientCopy(B) && Target(ClientCopy(A)); }));
        ASSERT_NE(FindActorChannel(ServerToClient(), A), nullptr);
    }
};
} // namespace

TEST_F(DriverTearDownTest, TheExitPurgeDestroysDriversAfterTheirConnectionsWithoutTouchingFreedOnes)
{
    RegisterNativeClass<UTearDownProbe>(FName(u"NetTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    UTearDownProbe::Notes().clear();
    // The purge destroys the newest objects first. A probe made before the
    // drivers goes after them; one made between the drivers and the
    // connections goes after the connections and before the drivers.
    MakeProbe(u"BeforeDrivers");
    MakeSides();
    MakeProbe(u"BetweenDriversAndConnections");
    ASSERT_TRUE(Connect());
    AActor* A = SpawnRep();
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) != nullptr; }));
    Watch(Server.Driver);
    Watch(Client.Driver);
    Watch(ServerToClient());
    Watch(ClientToServer());
    for (UNetConnection* Connection : {ServerToClient(), ClientToServer()})
        for (UChannel* Channel : FNetConnection::Of(Connection)->OpenChannels)
            Watch(Channel);
    UTearDownProbe::Drivers[0] = Server.Driver;
    UTearDownProbe::Drivers[1] = Client.Driver;
    MakeProbe(u"AfterEverything");
    GNetDriver = Server.Driver;

    ShutdownObjectSystem();
    GNetDriver = nullptr;
    Server = FNetSide();
    Client = FNetSide();

    const std::vector<FTearDownNote>& Notes = UTearDownProbe::Notes();
    ASSERT_EQ(Notes.size(), 3u);
    // Newest first: the last probe saw every watched object alive.
    EXPECT_EQ(Notes[0].Tag, u"AfterEverything");
    EXPECT_EQ(Notes[0].Alive, std::vector<bool>(Notes[0].Alive.size(), true));
    // Between: the connections and their channels are gone, both drivers
    // live and list no connection: nothing freed is left for them to reach.
    EXPECT_EQ(Notes[1].Tag, u"BetweenDriversAndConnections");
    ASSERT_GE(Notes[1].Alive.size(), 5u);
    EXPECT_TRUE(Notes[1].Alive[0] && Notes[1].Alive[1]);
    for (size_t I = 2; I < Notes[1].Alive.size(); ++I)
        EXPECT_FALSE(Notes[1].Alive[I]) << I;
    EXPECT_EQ(Notes[1].ListedConnections, 0);
    // Before the drivers: everything watched is gone.
    EXPECT_EQ(Notes[2].Tag, u"BeforeDrivers");
    EXPECT_EQ(Notes[2].Alive, std::vector<bool>(Notes[2].Alive.size(), false));
}

TEST_F(DriverTearDownTest, AConnectionFreedOnItsOwnLeavesTheDriversLists)
{
    ReplicateSome();
    UNetConnection* ToClient = ServerToClient();
    UNetConnection* ToServer = ClientToServer();
    ASSERT_NE(ToClient, nullptr);
    ASSERT_NE(ToServer, nullptr);

    delete ToClient;
    EXPECT_EQ(Server.Driver->ClientConnections.Num(), 0);
    delete ToServer;
    EXPECT_EQ(Client.Driver->ServerConnection, nullptr);

    // The drivers go on working and go without reaching the freed connections.
    Step();
    Step();
}
