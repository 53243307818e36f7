// One remote task of every lobby service against the fake lobby server: the
// request's exact bytes as the server decrypts them, and the reply read
// back into the service's result.

#include "online_service/bdLobby/LobbyFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace online_test;

namespace
{

// Runs one service per test through a connected, logged-in lobby. A test scripts the server's
// reply, starts the task, waits for it, compares the request the server took with bytes built by
// hand, and then reads the reply into a result object. Scripted replies share one form: a 32-bit
// error code, then the task's number and its results, while a refusal holds the code alone. The
// reply is scripted before the call, so it is in place when the request arrives.
class ServiceRoundTripTest : public LobbyTest
{
protected:
    void SetUp() override
    {
        LobbyTest::SetUp();
        // A fatal failure here makes gtest skip the test body, so the bodies can take a logged-in
        // lobby for granted.
        ASSERT_TRUE(ConnectAndAuthenticate());
    }

    // The last request the server took, checked against the bytes a task
    // with these arguments must have (the rest of the decrypted block is
    // zero filler).
    void ExpectRequest(uint8_t Service, uint8_t Slot, uint8_t TaskID, const FWireBits& Arguments)
    {
        // An ASSERT leaves only this helper, not the calling test: the test is marked failed, but
        // its body goes on to the reply checks.
        ASSERT_FALSE(Server.Requests().empty());
        const FFakeLobbyServer::FRequest& Request = Server.Requests().back();
        EXPECT_EQ(Service, Request.Service);
        // Slot is the request's place among those the test made to the service: 0 for the first, 1
        // for the second, even when the first task was cancelled in between.
        const std::vector<uint8_t> Expected = RequestBytes(Slot, 0, TaskID, Arguments);
        ASSERT_GE(Request.Payload.size(), Expected.size());
        // The filler is 0 to 7 bytes, so 21 expected bytes may arrive as 21 to 28 but not as 29.
        // The lower bound above also keeps the iterator ranges below inside the payload.
        ASSERT_LT(Request.Payload.size(), Expected.size() + 8);
        EXPECT_EQ(Expected, std::vector<uint8_t>(Request.Payload.begin(), Request.Payload.begin() + Expected.size()));
        EXPECT_EQ(std::vector<uint8_t>(Request.Payload.size() - Expected.size(), 0),
                  std::vector<uint8_t>(Request.Payload.begin() + Expected.size(), Request.Payload.end()));
    }
};

// Two tasks on one service object: an upload answered with a single file ID, then a listing
// answered with a count and that many records.
TEST_F(ServiceRoundTripTest, StorageUploadsAndListsFiles)
{
    bdStorage* Storage = Lobby.getStorage();
    ASSERT_NE(nullptr, Storage);
    const std::vector<uint8_t> Contents = {1, 2, 3, 4, 5};
    bdFileData File;
    File.setData(Contents.data(), uint32_t(Contents.size()));
    Server.Answer(BD_STORAGE_SERVICE, 1, FWireBits().U32(0).U8(1).U64(0x1122334455667788ull));
    // The two flags differ on purpose. The last argument (false) travels before the name and the
    // fourth (true) after it, so swapping them would change the expected bytes.
    bdRemoteTask* Upload = Storage->uploadFile(0, "Evolution.dat", File, true, false);
    ASSERT_TRUE(WaitFor(Upload));
    ExpectRequest(BD_STORAGE_SERVICE, 0, 1,
                  FWireBits().U8(0).Bool(false).Str("Evolution.dat").Bool(true).Blob(Contents));
    bdUploadFileResult Uploaded;
    ASSERT_TRUE(Storage->getResults(Upload, &Uploaded));
    EXPECT_EQ(0x1122334455667788ull, Uploaded.m_fileID);
    // The upload's reply carries no count, yet the result object reports one result.
    EXPECT_EQ(1u, Uploaded.getNumResults());
    Upload->cancel();

    FWireBits Listing;
    Listing.U32(0).U8(8).U32(2);
    // Each record holds the size, the file ID, two 32-bit numbers, the two flags, the owner and
    // the name. The flags are true/false here and false/true in the next record, so a reader that
    // mixes them up fails.
    Listing.U32(300).U64(41).U32(7).U32(8).Bool(true).Bool(false).U64(99).Str("Save1");
    Listing.U32(12).U64(42).U32(9).U32(10).Bool(false).Bool(true).U64(99).Str("Save2");
    Server.Answer(BD_STORAGE_SERVICE, 8, Listing);
    bdRemoteTask* List = Storage->listFiles(0, 0, 500);
    ASSERT_TRUE(WaitFor(List));
    // The 500 travels in 16 bits, unlike the 32-bit number before it.
    ExpectRequest(BD_STORAGE_SERVICE, 1, 8, FWireBits().U8(0).U32(0).U16(500));
    bdFileInfoList Files;
    ASSERT_TRUE(Storage->getResults(List, &Files));
    ASSERT_EQ(2u, Files.getSize());
    EXPECT_EQ(2u, Files.getNumResults());
    EXPECT_EQ(41u, Files[0]->m_fileID);
    EXPECT_EQ(300u, Files[0]->m_fileSize);
    EXPECT_EQ(1, Files[0]->m_firstFlag);
    EXPECT_EQ(0, Files[0]->m_secondFlag);
    EXPECT_EQ(99u, Files[1]->m_ownerID);
    EXPECT_STREQ("Save2", Files[1]->m_fileName);
    EXPECT_EQ(0u, Storage->getLastError());
}

TEST_F(ServiceRoundTripTest, StorageFetchesAFileWithItsContents)
{
    bdStorage* Storage = Lobby.getStorage();
    ASSERT_NE(nullptr, Storage);
    FWireBits Reply;
    // The record has the listing's layout with the contents appended, and no count in front: the 4
    // is the file's size and matches the four bytes of the blob.
    Reply.U32(0).U8(5).U32(4).U64(41).U32(1).U32(2).Bool(false).Bool(false).U64(7).Str("Blob").Blob({9, 8, 7, 6});
    Server.Answer(BD_STORAGE_SERVICE, 5, Reply);
    bdRemoteTask* Task = Storage->getFile(0, 41);
    ASSERT_TRUE(WaitFor(Task));
    ExpectRequest(BD_STORAGE_SERVICE, 0, 5, FWireBits().U8(0).U64(41));
    bdFileDataList Data;
    ASSERT_TRUE(Storage->getResults(Task, &Data));
    // The list gets its one entry although the reply gives no count.
    ASSERT_EQ(1u, Data.getSize());
    EXPECT_EQ(4u, Data[0]->m_fileSize);
    EXPECT_EQ(std::vector<uint8_t>({9, 8, 7, 6}), std::vector<uint8_t>(Data[0]->getData(), Data[0]->getData() + 4));
}

TEST_F(ServiceRoundTripTest, ProfilesTellWhetherAProfileExists)
{
    bdProfiles* Profiles = Lobby.getProfilesManager();
    ASSERT_NE(nullptr, Profiles);
    Server.Answer(BD_PROFILES_SERVICE, 7, FWireBits().U32(0).U8(7).Bool(true));
    // The eight bytes of the user number all differ, so a lost half or a wrong byte order shows up
    // in the request.
    bdRemoteTask* Task = Profiles->checkProfileExists(0x2C, 0xABCDEF0123456789ull);
    ASSERT_TRUE(WaitFor(Task));
    ExpectRequest(BD_PROFILES_SERVICE, 0, 7, FWireBits().U8(0x2C).U64(0xABCDEF0123456789ull));
    bdCheckProfileExistsResult Exists;
    ASSERT_TRUE(Profiles->getResults(Task, &Exists));
    EXPECT_TRUE(Exists.m_exists);
    EXPECT_EQ(1u, Exists.getNumResults());
}

// The refusal comes first so that the successful listing after it can show the service's last
// error going from 905 back to 0.
TEST_F(ServiceRoundTripTest, FriendsListAndRefusedProposal)
{
    bdFriends* Friends = Lobby.getFriends();
    ASSERT_NE(nullptr, Friends);
    const uint64_t Walker = bdAuthUtility::getUserID("Walker");
    const bdReference<bdByteBuffer> Note(new bdByteBuffer(3));
    Note->write("hi!", 3);
    // A refused task's reply ends after its error code: no task number and no results follow.
    Server.Answer(BD_FRIENDS_SERVICE, 1, FWireBits().U32(905));
    bdRemoteTask* Proposal = Friends->addFriend(4, Walker, Note.get());
    ASSERT_TRUE(WaitFor(Proposal));
    ExpectRequest(BD_FRIENDS_SERVICE, 0, 1, FWireBits().U8(4).U64(Walker).Blob({'h', 'i', '!'}));
    bdUserList Ignored;
    // The task itself finishes, since WaitFor succeeded above. The refusal shows only here, as a
    // false return with the code left in getLastError.
    EXPECT_FALSE(Friends->getResults(Proposal, &Ignored));
    EXPECT_EQ(905u, Friends->getLastError());

    Server.Answer(BD_FRIENDS_SERVICE, 5, FWireBits().U32(0).U8(5).U32(2).U64(1).Str("Alpha").U64(2).Str("Bravo"));
    bdRemoteTask* List = Friends->task5(4);
    ASSERT_TRUE(WaitFor(List));
    ExpectRequest(BD_FRIENDS_SERVICE, 1, 5, FWireBits().U8(4));
    bdUserList Users;
    ASSERT_TRUE(Friends->getResults(List, &Users));
    ASSERT_EQ(2u, Users.getSize());
    EXPECT_EQ(2u, Users[1].m_userID);
    EXPECT_STREQ("Bravo", Users[1].m_name);
    EXPECT_EQ(0u, Friends->getLastError());
}

TEST_F(ServiceRoundTripTest, TeamsCreateATeam)
{
    bdTeams* Teams = Lobby.getTeams();
    ASSERT_NE(nullptr, Teams);
    // As with the upload, the new ID follows the task number directly, without a count.
    Server.Answer(BD_TEAMS_SERVICE, 1, FWireBits().U32(0).U8(1).U64(31337));
    bdRemoteTask* Task = Teams->createTeam(6, "Night Owls");
    ASSERT_TRUE(WaitFor(Task));
    ExpectRequest(BD_TEAMS_SERVICE, 0, 1, FWireBits().U8(6).Str("Night Owls"));
    bdCreateTeamResult Team;
    ASSERT_TRUE(Teams->getResults(Task, &Team));
    EXPECT_EQ(31337u, Team.m_teamID);
    EXPECT_EQ(1u, Team.getNumResults());
}

TEST_F(ServiceRoundTripTest, MatchMakingCreatesASession)
{
    bdMatchMaking* MatchMaking = Lobby.getMatchMaking();
    ASSERT_NE(nullptr, MatchMaking);
    bdArray<bdAddr> Locals;
    Locals.pushBack(bdAddr(bdInetAddr::fromString("192.168.1.20"), 3074));
    bdMatchMakingInfo Session;
    Session.setHostAddr(new bdCommonAddr(Locals, bdAddr(bdInetAddr::fromString("81.2.3.4"), 3074), BD_NAT_MODERATE));
    // Four different slot numbers (8, 7, 2, 1) pin down the order in which the counts are written:
    // public, free public, private, free private.
    Session.setNumPublicSlots(8);
    Session.setNumFreePublicSlots(7);
    Session.setNumPrivateSlots(2);
    Session.setNumFreePrivateSlots(1);
    const std::vector<uint8_t> NewID = {1, 2, 3, 4, 5, 6, 7, 8};
    // A random key cannot match by chance what a result object holds before it is filled.
    const std::vector<uint8_t> NewKey = RandomBytes(16);
    Server.Answer(BD_MATCH_MAKING_SERVICE, 1, FWireBits().U32(0).U8(1).U32(1).Blob(NewID).Blob(NewKey));
    bdRemoteTask* Task = MatchMaking->createSession(1, &Session);
    ASSERT_TRUE(WaitFor(Task));

    // The host address's 25-byte form: three local slots, the public
    // address, the NAT type.
    std::vector<uint8_t> Host = {192, 168, 1, 20, 0x02, 0x0C};
    // The one local address fills the first of three 6-byte slots. With two empty slots and the
    // last 7 bytes this gives 6 + 12 + 7 = 25. Port 3074 is 0x0C02 and is written low byte first,
    // as 02 0C.
    for (int Empty = 0; Empty < 2; ++Empty)
        Host.insert(Host.end(), {0x00, 0xFF, 0x00, 0xFF, 0, 0});
    Host.insert(Host.end(), {81, 2, 3, 4, 0x02, 0x0C, 2});
    // The session was given no ID or key, so the request carries the default ones. They are read
    // from fresh objects so that no fill value is written down here.
    const bdSecurityID DefaultID;
    const bdSecurityKey DefaultKey;
    FWireBits Arguments;
    Arguments.U8(1)
        .Blob(Host)
        .Blob(std::vector<uint8_t>(DefaultID.getBytes(), DefaultID.getBytes() + 8))
        .Blob(std::vector<uint8_t>(DefaultKey.getBytes(), DefaultKey.getBytes() + 16))
        .I32(8)
        .I32(7)
        .I32(2)
        .I32(1)
        .Raw(0, 16);
    ExpectRequest(BD_MATCH_MAKING_SERVICE, 0, 1, Arguments);
    bdSessionCreateResult Created;
    ASSERT_TRUE(MatchMaking->getResults(Task, &Created));
    EXPECT_EQ(NewID, std::vector<uint8_t>(Created.m_sessionID, Created.m_sessionID + 8));
    EXPECT_EQ(NewKey, std::vector<uint8_t>(Created.m_sessionKey, Created.m_sessionKey + 16));
}

TEST_F(ServiceRoundTripTest, StatsReadRowsOfSeveralUsers)
{
    bdStats* Stats = Lobby.getStats();
    ASSERT_NE(nullptr, Stats);
    FWireBits Reply;
    // A row is the user, a signed 64-bit value, another 64-bit number and the name. The value
    // 4000000000 exceeds the signed 32-bit maximum of 2147483647, so reading it in 32 bits would
    // fail, and -12 checks the sign.
    Reply.U32(0).U8(4).U32(2).U64(501).I64(-12).U64(0).Str("First").U64(502).I64(4000000000ll).U64(3).Str("Second");
    Server.Answer(BD_STATS_SERVICE, 4, Reply);
    const uint64_t Users[] = {501, 502};
    bdRemoteTask* Task = Stats->readStatsForUsers(7, Users, 2);
    ASSERT_TRUE(WaitFor(Task));
    // The leading zero byte is not among the call's arguments; the 7, the count and the two users
    // follow it.
    ExpectRequest(BD_STATS_SERVICE, 0, 4, FWireBits().U8(0).I32(7).U32(2).U64(501).U64(502));
    bdStatsInfoList Rows;
    ASSERT_TRUE(Stats->handleTask(Task, &Rows));
    ASSERT_EQ(2u, Rows.getSize());
    EXPECT_EQ(-12, Rows[0].getValue());
    EXPECT_EQ(4000000000ll, Rows[1].getValue());
    EXPECT_EQ(502u, Rows[1].getUserID());
    char Name[4];
    // getName returns the full length, 6 for "Second", even when the buffer is smaller. It writes
    // what fits with a terminator: three characters in four bytes.
    EXPECT_EQ(6u, Rows[1].getName(Name, sizeof(Name)));
    EXPECT_STREQ("Sec", Name);
}

TEST_F(ServiceRoundTripTest, MessagingFetchesTheMailbox)
{
    bdMessaging& Messaging = Lobby.getMessaging();
    FWireBits Reply;
    Reply.U32(0).U8(1).U32(2);
    // The number in front of a message selects its class: 1 makes a bdUserDataMessage, which ends
    // in a size and a blob, and 32 a bdUserPairTextMessage, which ends in a second user's number
    // and name.
    Reply.U32(1).U64(5).U64(900).U32(1).Bool(false).U64(77).Str("Sender").U16(4).Blob({0xDE, 0xAD, 0xBE, 0xEF});
    Reply.U32(32).U64(6).U64(901).U32(2).Bool(true).U64(77).Str("Sender").U64(78).Str("Receiver");
    Server.Answer(BD_MESSAGING_SERVICE, 1, Reply);
    bdRemoteTask* Task = Messaging.getMessages(0, 0, 100, false, false);
    ASSERT_TRUE(WaitFor(Task));
    ExpectRequest(BD_MESSAGING_SERVICE, 0, 1, FWireBits().U8(0).U32(0).U32(100).Bool(false).Bool(false));
    // The messages are read into the messaging object itself rather than into a caller's list, and
    // are then fetched by index.
    ASSERT_TRUE(Messaging.readMessages(Task));
    ASSERT_EQ(2u, Messaging.getNumMessages());
    // dynamic_cast gives null for any other class, so the check below also proves which class was
    // made.
    const auto* Data = dynamic_cast<const bdUserDataMessage*>(Messaging.getMessage(0).get());
    ASSERT_NE(nullptr, Data);
    EXPECT_EQ(900u, Data->getMessageID());
    EXPECT_EQ(4u, Data->getData().getSize());
    EXPECT_EQ(0xEF, Data->getData().getData()[3]);
    const auto* Text = dynamic_cast<const bdUserPairTextMessage*>(Messaging.getMessage(1).get());
    ASSERT_NE(nullptr, Text);
    EXPECT_STREQ("Receiver", Text->getSecondUserName());
    EXPECT_TRUE(Text->getFlag());
    Task->cancel();
}

} // namespace
