// The requests and records of the lobby services at their edges: names cut
// to their limits, optional parts, counts that disagree with what follows,
// and records that do not read.

#include "online_service/bdLobby/LobbyTestSupport.h"

#include "online_service/bdConnection/bdLoopbackConnection.h"
#include "online_service/bdNet/bdNetImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace online_test;

namespace
{

// Keeps the exact bit count, so that a record cut short by a test ends at its last written field
// and not at the next byte.
bdReference<bdBitBuffer> ReplyOf(const FWireBits& Bits)
{
    const std::vector<uint8_t> Bytes = Bits.Bytes();
    return new bdBitBuffer(Bytes.data(), Bits.BitCount(), true);
}

// Services over a loopback connection: each request is queued as built.
class ServiceRequestTest : public ::testing::Test
{
protected:
    // Empties the queue and returns the payload of the newest request alone, or no bytes if
    // nothing was queued. Call it after each started task, or the earlier requests are lost
    // unchecked.
    std::vector<uint8_t> LastRequest()
    {
        std::vector<uint8_t> Bytes;
        bdReference<bdMessage> Message;
        while (Connection->getMessageToDispatch(Message))
        {
            const bdReference<bdBitBuffer> Payload = Message->getPayload();
            Bytes.assign(Payload->getData(), Payload->getData() + Payload->getDataSize());
        }
        return Bytes;
    }
    // The request of the next slot, with these arguments.
    std::vector<uint8_t> Expected(uint8_t TaskID, const FWireBits& Arguments)
    {
        // Counts one slot further with each call, so it has to be called once per started task and
        // in the same order. The tests that use it leave their tasks pending, so each task takes
        // the next slot. The transaction number is 0 because each slot is on its first use.
        return RequestBytes(NextSlot++, 0, TaskID, Arguments);
    }

    FLogCapture Log;
    // Must stay above Manager, whose initializer reads it: members are built in the order of their
    // declaration.
    bdReference<bdLoopbackConnection> Connection{new bdLoopbackConnection(new bdCommonAddr())};
    bdRemoteTaskManager Manager{bdReference<bdConnection>(Connection.get())};
    uint8_t NextSlot = 0;
};

TEST_F(ServiceRequestTest, NamesAreCutToTheirLimits)
{
    bdStorage Storage(&Manager);
    // Both services share one manager and so one row of slots, which is why a single NextSlot
    // serves requests of either.
    bdTeams Teams(&Manager);
    const std::string Long(200, 'n');
    bdFileData Empty;
    ASSERT_NE(nullptr, Storage.uploadFile(0, Long.c_str(), Empty, false, true));
    // The file name is cut from 200 to 128 characters, and a file without contents still sends an
    // empty blob.
    EXPECT_EQ(Expected(1, FWireBits().U8(0).Bool(true).Str(std::string(128, 'n')).Bool(false).Blob({})), LastRequest());
    // A name of exactly 64 characters passes whole; the 65 characters of the next call lose their
    // last one. The two calls together pin the limit from both sides.
    ASSERT_NE(nullptr, Teams.createTeam(1, std::string(64, 't').c_str()));
    EXPECT_EQ(Expected(1, FWireBits().U8(1).Str(std::string(64, 't'))), LastRequest());
    ASSERT_NE(nullptr, Teams.task2(1, 9, std::string(65, 'u').c_str()));
    EXPECT_EQ(Expected(2, FWireBits().U8(1).U64(9).Str(std::string(64, 'u'))), LastRequest());
}

TEST_F(ServiceRequestTest, AttachmentsIdsAndDataBlobs)
{
    bdFriends Friends(&Manager);
    bdTeams Teams(&Manager);
    // A buffer of size zero is not the same as no buffer: the calls below show which requests tell
    // the two apart.
    const bdReference<bdByteBuffer> Nothing(new bdByteBuffer(0));
    const uint8_t IDBytes[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    const bdSecurityID ID(IDBytes);
    const std::vector<uint8_t> IDBlob(IDBytes, IDBytes + 8);

    // Without an attachment the request ends after the user id. With an empty one, as in the next
    // call, an empty blob follows.
    ASSERT_NE(nullptr, Friends.addFriend(2, 77, nullptr));
    EXPECT_EQ(Expected(1, FWireBits().U8(2).U64(77)), LastRequest());
    ASSERT_NE(nullptr, Friends.addFriend(2, 77, Nothing.get()));
    EXPECT_EQ(Expected(1, FWireBits().U8(2).U64(77).Blob({})), LastRequest());
    // The id blob: tag 19, tag 8, the length 8, eight bytes.
    ASSERT_NE(nullptr, Friends.task8(2, 77, ID, nullptr));
    EXPECT_EQ(Expected(8, FWireBits().U8(2).U64(77).Tag(19).Tag(8).Raw(8, 32).RawBytes(IDBlob)), LastRequest());
    // Unlike addFriend and task8, this request writes an empty blob even when it is given no
    // buffer, so the field is not optional here.
    ASSERT_NE(nullptr, Friends.task12(2, 77, 5, nullptr));
    EXPECT_EQ(Expected(12, FWireBits().U8(2).U64(77).U32(5).Blob({})), LastRequest());
    ASSERT_NE(nullptr, Friends.task6(2, 77, 0xEE));
    EXPECT_EQ(Expected(6, FWireBits().U8(2).U64(77).U8(0xEE)), LastRequest());
    ASSERT_NE(nullptr, Friends.task19(2));
    EXPECT_EQ(Expected(19, FWireBits().U8(2)), LastRequest());

    ASSERT_NE(nullptr, Teams.task9(3, 41, ID, Nothing.get()));
    EXPECT_EQ(Expected(9, FWireBits().U8(3).U64(41).Blob(IDBlob).Blob({})), LastRequest());
    ASSERT_NE(nullptr, Teams.task6(3, 41, 42, nullptr));
    EXPECT_EQ(Expected(6, FWireBits().U8(3).U64(41).U64(42)), LastRequest());
    // One negative value and one above 65,535 show that both halves travel as signed 32-bit
    // numbers.
    const bdInt32Pair Pair(-1, 70000);
    ASSERT_NE(nullptr, Teams.task16(3, 41, &Pair));
    EXPECT_EQ(Expected(16, FWireBits().U8(3).U64(41).I32(-1).I32(70000)), LastRequest());
}

TEST_F(ServiceRequestTest, MatchMakingAndStatsArguments)
{
    bdMatchMaking MatchMaking(&Manager);
    bdStats Stats(&Manager);
    const bdInt32Pair Search(4, 5);
    // With no session information the request holds the first argument and nothing else.
    ASSERT_NE(nullptr, MatchMaking.createSession(9, nullptr));
    EXPECT_EQ(Expected(1, FWireBits().U8(9)), LastRequest());
    ASSERT_NE(nullptr, MatchMaking.findSessions(&Search));
    // The sixteen zero bits at the end are written raw, without a type tag, so they cannot be
    // replaced by a tagged 16-bit field.
    EXPECT_EQ(Expected(5, FWireBits().U8(0).I32(4).I32(5).Raw(0, 16)), LastRequest());
    const uint8_t IDBytes[8] = {1, 1, 2, 3, 5, 8, 13, 21};
    ASSERT_NE(nullptr, MatchMaking.deleteSession(9, bdSecurityID(IDBytes)));
    EXPECT_EQ(Expected(3, FWireBits().U8(9).Blob(std::vector<uint8_t>(IDBytes, IDBytes + 8))), LastRequest());

    // A null list is fine together with a count of 0: the count is still sent and no user ids
    // follow it.
    ASSERT_NE(nullptr, Stats.readStatsForUsers(12, nullptr, 0));
    EXPECT_EQ(Expected(4, FWireBits().U8(0).I32(12).U32(0)), LastRequest());
    ASSERT_NE(nullptr, Stats.readStatsRange(12, 1, 2, 0xFFFFFFFFu));
    // The last argument is widened as an unsigned number before it is written as a signed 64-bit
    // field, so 0xFFFFFFFF arrives as 4,294,967,295 and not as -1.
    EXPECT_EQ(Expected(5, FWireBits().U8(0).I32(12).U64(1).U64(2).I64(0xFFFFFFFFll)), LastRequest());
    const bdStatsInfo Row(-5);
    ASSERT_NE(nullptr, Stats.writeStats(1, 2, 12, 300, &Row));
    EXPECT_EQ(Expected(1, FWireBits().U8(1).U8(2).I32(12).U64(300).I64(-5)), LastRequest());
    // Without a row the request simply ends after the user id; no value is sent in its place.
    ASSERT_NE(nullptr, Stats.writeStats(1, 2, 12, 300, nullptr));
    EXPECT_EQ(Expected(1, FWireBits().U8(1).U8(2).I32(12).U64(300)), LastRequest());
}

// Shows how a refusal deep in the connection comes back to the caller: a null task, an error code
// in the service, nothing on the socket and a slot that is free again.
TEST_F(ServiceRequestTest, OversizeUploadIsRefusedByTheConnection)
{
    // The raw pointer is kept to look at what was sent once the connection has been given the
    // socket.
    auto* Socket = new FScriptedStreamSocket();
    const bdReference<bdStreamConnection> Stream(new bdStreamConnection(new bdCommonAddr(), Socket));
    // Connected first, because a stream that is not connected refuses a send with the same error
    // code. The log line checked below tells that the size was the reason.
    ASSERT_TRUE(Stream->connect());
    const uint8_t Key[24] = {1};
    Stream->setSessionKey(Key);
    bdRemoteTaskManager StreamManager{bdReference<bdConnection>(Stream.get())};
    bdStorage Storage(&StreamManager);
    std::vector<uint8_t> Contents(65500, 0x77);
    bdFileData File;
    File.setData(Contents.data(), uint32_t(Contents.size()));
    EXPECT_EQ(nullptr, Storage.uploadFile(0, "big", File, false, false));
    EXPECT_EQ(uint32_t(BD_TASK_SEND_FAILED), Storage.getLastError());
    EXPECT_TRUE(Log.Contains("Message too big."));
    EXPECT_TRUE(Socket->Sent.empty());
    // The slot was the first one tried, and it is back to empty, so a refused request does not use
    // up a slot.
    EXPECT_EQ(bdRemoteTask::BD_EMPTY, StreamManager.getTask(0).getStatus());
}

TEST(RecordTest, FileInformationFlags)
{
    FWireBits Good;
    Good.U64(1).U32(2).U32(3).Bool(true).Bool(true).U64(4).Str("n");
    bdFileInfo Info;
    ASSERT_TRUE(Info.deserialize(*ReplyOf(Good)));
    EXPECT_EQ(1, Info.m_firstFlag);
    EXPECT_EQ(1, Info.m_secondFlag);

    FWireBits FirstFlagMissing;
    // An 8-bit number stands where the first flag belongs. The read fails there and both flags end
    // as 0, also the second, which was never reached.
    FirstFlagMissing.U64(1).U32(2).U32(3).U8(1);
    bdFileInfo Broken;
    EXPECT_FALSE(Broken.deserialize(*ReplyOf(FirstFlagMissing)));
    EXPECT_EQ(0, Broken.m_firstFlag);
    EXPECT_EQ(0, Broken.m_secondFlag);

    bdFileInfo Unread;
    EXPECT_FALSE(Unread.deserialize(*ReplyOf(FWireBits().U64(1))));
    // Here the record ended before the flags were tried. The value 2 therefore tells a flag that
    // was never reached from one that failed to read, which is 0.
    EXPECT_EQ(2, Unread.m_firstFlag);
}

TEST(RecordTest, FileDataListsStopAtRecordsThatDoNotFit)
{
    FLogCapture Log;
    // The announced size comes first, then the file information, then the contents. Announced may
    // differ from the real size of Contents, which is what the test is about.
    auto Record = [](FWireBits& Bits, uint32_t Announced, std::vector<uint8_t> Contents)
    { Bits.U32(Announced).U64(1).U32(0).U32(0).Bool(false).Bool(false).U64(2).Str("f").Blob(Contents); };
    FWireBits Bits;
    Record(Bits, 3, {1, 2, 3});
    // Two bytes are announced but the blob holds three, so this record fails. The third record is
    // well formed, yet it is not read, because the list stops at the first failure.
    Record(Bits, 2, {1, 2, 3});
    Record(Bits, 3, {1, 2, 3});
    bdFileDataList List;
    EXPECT_FALSE(List.handleResult(3, *ReplyOf(Bits)));
    EXPECT_EQ(1u, List.getSize());
    // The number of results follows what was read, 1, and not the count of 3 that was handed in.
    EXPECT_EQ(1u, List.getNumResults());
    EXPECT_TRUE(Log.Contains("Reading BLOB failed. Buffer too small."));

    // A size larger than the reply is refused before anything is made.
    FWireBits Huge;
    Record(Huge, 0xFFFFFFF0u, {1});
    bdFileDataList None;
    EXPECT_FALSE(None.handleResult(1, *ReplyOf(Huge)));
    EXPECT_EQ(0u, None.getSize());
}

TEST(RecordTest, CountedListsKeepTheRecordsBeforeAFailure)
{
    FLogCapture Log;
    FWireBits Bits;
    Bits.U64(1).U64(2).Str("a").Str("b");
    // A 32-bit number stands where the second user id belongs. Where the third record starts is
    // then unknown, so it is lost although it is intact.
    Bits.U64(3).U32(4);
    Bits.U64(5).U64(6).Str("c").Str("d");
    bdUserPairList Pairs;
    EXPECT_FALSE(Pairs.handleResult(3, *ReplyOf(Bits)));
    ASSERT_EQ(1u, Pairs.getSize());
    EXPECT_STREQ("b", Pairs[0].m_secondName);

    // A count far beyond the reply costs only the records that are there.
    FWireBits One;
    One.U64(9).Str("z").U8(4);
    bdUserByteList Bytes;
    // The loop ends with the first record that cannot be read, so a count of over four billion
    // yields one record and a false result.
    EXPECT_FALSE(Bytes.handleResult(0xFFFFFFFFu, *ReplyOf(One)));
    EXPECT_EQ(1u, Bytes.getSize());
    EXPECT_EQ(4, Bytes[0].m_value);
}

TEST(RecordTest, LongNamesKeepSixtyThreeCharactersAndAreReadWhole)
{
    FWireBits Bits;
    // Of the 70 characters 63 are kept, followed by the terminating zero. The remaining seven must
    // still be consumed, or the flag and the whole second record would be read from the middle of
    // the name.
    Bits.U64(1).Str(std::string(70, 'x')).Bool(true);
    Bits.U64(2).Str("short").Bool(false);
    bdUserFlagList Users;
    ASSERT_TRUE(Users.handleResult(2, *ReplyOf(Bits)));
    ASSERT_EQ(2u, Users.getSize());
    EXPECT_EQ(std::string(63, 'x'), Users[0].m_name);
    EXPECT_TRUE(Users[0].m_flag);
    EXPECT_STREQ("short", Users[1].m_name);
}

TEST(RecordTest, SingleResultsByCount)
{
    FLogCapture Log;
    bdCreateTeamResult None;
    // A count of 0 succeeds without reading anything, so an empty reply is no error. Callers have
    // to look at the number of results before they use the value.
    EXPECT_TRUE(None.handleResult(0, *ReplyOf(FWireBits())));
    EXPECT_EQ(0u, None.getNumResults());
    bdCreateTeamResult Two;
    const bdReference<bdBitBuffer> Reply = ReplyOf(FWireBits().U64(8).U64(9));
    // More than one result is logged but not refused: the first id, 8, is read and the 9 is left
    // in the buffer.
    EXPECT_TRUE(Two.handleResult(2, *Reply));
    EXPECT_TRUE(Log.Contains("Only expecting 1 or 0 results."));
    EXPECT_EQ(8u, Two.m_teamID);
    EXPECT_EQ(1u, Two.getNumResults());
    bdCheckProfileExistsResult Exists;
    EXPECT_TRUE(Exists.handleResult(0, *ReplyOf(FWireBits())));
    EXPECT_EQ(0u, Exists.getNumResults());
    bdUploadFileResult Unread;
    EXPECT_FALSE(Unread.handleResult(1, *ReplyOf(FWireBits().U32(1))));
    // A result that cannot be read leaves the number of results at 0, just like a reply without
    // any.
    EXPECT_EQ(0u, Unread.getNumResults());
}

TEST(RecordTest, MatchMakingInfoRoundTripAndHostAddressLengths)
{
    FLogCapture Log;
    bdArray<bdAddr> Locals;
    Locals.pushBack(bdAddr(bdInetAddr::fromString("10.0.0.2"), 3074));
    Locals.pushBack(bdAddr(bdInetAddr::fromString("10.0.0.3"), 3075));
    bdMatchMakingInfo Info;
    Info.setHostAddr(new bdCommonAddr(Locals, bdAddr(bdInetAddr::fromString("8.8.4.4"), 3074), BD_NAT_STRICT));
    const uint8_t IDBytes[8] = {9, 9, 9, 9, 1, 2, 3, 4};
    Info.setSessionID(bdSecurityID(IDBytes));
    // The four counters are given different values, so that two of them swapped on the wire would
    // show.
    Info.setNumPublicSlots(6);
    Info.setNumFreePublicSlots(5);
    Info.setNumPrivateSlots(4);
    Info.setNumFreePrivateSlots(3);
    const bdReference<bdBitBuffer> Buffer(new bdBitBuffer(0, true));
    Info.serialize(*Buffer);
    bdMatchMakingInfo Copy;
    ASSERT_TRUE(Copy.deserialize(*Buffer));
    EXPECT_TRUE(Copy.getSessionID() == Info.getSessionID());
    EXPECT_TRUE(Copy.getSessionKey() == Info.getSessionKey());
    EXPECT_TRUE(*Copy.getHostAddr() == *Info.getHostAddr());
    EXPECT_EQ(2u, Copy.getHostAddr()->getLocalAddrs().getSize());
    EXPECT_EQ(BD_NAT_STRICT, Copy.getHostAddr()->getNATType());
    EXPECT_EQ(6, Copy.getNumPublicSlots());
    EXPECT_EQ(3, Copy.getNumFreePrivateSlots());

    // A host address of 24 bytes is skipped and the rest is read.
    FWireBits Short;
    // The blobs are host address, session id and session key, in that order, followed by the four
    // counters: public, free public, private, free private.
    Short.Blob(std::vector<uint8_t>(24, 1)).Blob(std::vector<uint8_t>(8, 2)).Blob(std::vector<uint8_t>(16, 3));
    Short.I32(1).I32(2).I32(3).I32(4);
    bdMatchMakingInfo Skipped;
    const bdReference<bdCommonAddr> Before = Skipped.getHostAddr();
    EXPECT_TRUE(Skipped.deserialize(*ReplyOf(Short)));
    EXPECT_TRUE(Log.Contains("addr returned length != BD_COMMON_ADDR_SERIALIZED_SIZE"));
    // The host address object is the very one from before, so a skipped address leaves the old one
    // in place and the caller gets no sign of it beyond the log.
    EXPECT_EQ(Before.get(), Skipped.getHostAddr().get());
    EXPECT_EQ(2, Skipped.getSessionID().getBytes()[0]);
    EXPECT_EQ(4, Skipped.getNumFreePrivateSlots());

    // Of 26 bytes it fails the record.
    FWireBits Long;
    Long.Blob(std::vector<uint8_t>(26, 1));
    bdMatchMakingInfo Failed;
    // The two wrong lengths are treated differently: one byte string that is too short is passed
    // over, while this longer one ends the whole record.
    EXPECT_FALSE(Failed.deserialize(*ReplyOf(Long)));
    EXPECT_TRUE(Log.Contains("Deserialization failed"));

    // A missing counter is 0, and so are those after it.
    FWireBits Counters;
    // The third counter is an 8-bit number and cannot be read. Empty blobs for the session id and
    // key do no harm, as the two counters after them still arrive.
    Counters.Blob(std::vector<uint8_t>(24, 1)).Blob({}).Blob({}).I32(7).I32(8).U8(1);
    bdMatchMakingInfo Partial;
    // Set to 9 beforehand, so that the zeros below prove the counters were overwritten and not
    // merely left alone.
    Partial.setNumPrivateSlots(9);
    Partial.setNumFreePrivateSlots(9);
    EXPECT_FALSE(Partial.deserialize(*ReplyOf(Counters)));
    EXPECT_EQ(8, Partial.getNumFreePublicSlots());
    EXPECT_EQ(0, Partial.getNumPrivateSlots());
    EXPECT_EQ(0, Partial.getNumFreePrivateSlots());
}

TEST(RecordTest, OwnSessionsHostIsMarkedLoopback)
{
    // This switch and the network instance are shared by the whole process. Both are put back at
    // the end of the test, or later tests would run with them.
    winsock::SetLoopbackOnly(true);
    bdNetImpl& Net = bdNetImpl::getInstance();
    bdNetStartParams Params;
    // Port 0 lets the system choose a free port, so the test does not collide with anything
    // already bound.
    Params.m_port = 0;
    Params.m_localAddresses.pushBack(bdInetAddr::fromString("127.0.0.1"));
    ASSERT_TRUE(Net.start(Params));
    ASSERT_EQ(BD_NET_READY, Net.getStatus());
    // The checks from here on do not end the test, so a failure still reaches the stop and the
    // reset below.
    bdMatchMakingInfo Own;
    // The address exists only once the network has started. Reading back a record whose host is
    // this address marks the copy as loopback.
    Own.setHostAddr(Net.getLocalCommonAddr());
    const bdReference<bdBitBuffer> Buffer(new bdBitBuffer(0, true));
    Own.serialize(*Buffer);
    bdMatchMakingInfo Copy;
    EXPECT_TRUE(Copy.deserialize(*Buffer));
    EXPECT_TRUE(Copy.getHostAddr()->isLoopback());
    Net.stop();
    winsock::SetLoopbackOnly(false);
}

TEST(RecordTest, StatsRowsAndOperationIDs)
{
    FLogCapture Log;
    FWireBits Rows;
    Rows.U64(1).I64(2).U64(3).Str("one");
    // The second row has an 8-bit number in place of its name, so it fails and the first row alone
    // is kept.
    Rows.U64(4).I64(5).U64(6).U8(7);
    bdStatsInfoList List;
    EXPECT_FALSE(List.handleResult(2, *ReplyOf(Rows)));
    EXPECT_EQ(1u, List.getSize());
    EXPECT_TRUE(Log.Contains("Deserialization failed"));

    bdStatsInfo Row(3);
    Row.setValue(3);
    Row.setValue(-9);
    EXPECT_EQ(-9, Row.getValue());
    // A null buffer of size 0 is allowed and yields a length of 0.
    EXPECT_EQ(0u, Row.getName(nullptr, 0));

    bdResultUInt32 Value;
    // The count of 5 is not looked at: one number is read, and the number of results stays 0. Here
    // the return value, not getNumResults, tells whether there is a value.
    EXPECT_TRUE(Value.handleResult(5, *ReplyOf(FWireBits().U32(44))));
    EXPECT_EQ(44u, Value.m_value);
    EXPECT_EQ(0u, Value.getNumResults());
}

// Statistics replies read into a list, by operation id.
TEST_F(ServiceRequestTest, StatsRepliesByOperation)
{
    bdStats Stats(&Manager);
    struct FCase
    {
        FWireBits Body;
        bool Succeeds;
        uint32_t Rows;
        const char* Line;
    };
    // Each body starts with the error code and the operation id. An operation that does not match
    // is still a success with no rows, whether it is logged, like 12, or passed over, like 9. Only
    // the server's error 7 makes handleTask fail.
    const FCase Cases[] = {
        {FWireBits().U32(0).U8(4).U32(0), true, 0, nullptr},
        {FWireBits().U32(0).U8(12), true, 0, "returned operations opID doesn't match existing opIDs"},
        {FWireBits().U32(0).U8(9), true, 0, nullptr},
        {FWireBits().U32(0).U8(3).U32(1).U64(1).I64(2).U64(3).Str("x"), true, 1, nullptr},
        {FWireBits().U32(7), false, 0, nullptr},
    };
    for (const FCase& Case : Cases)
    {
        bdRemoteTask* Task = Stats.readStatsForUser(1, 2);
        ASSERT_NE(nullptr, Task);
        // Called to empty the queue; the request itself is of no interest here.
        LastRequest();
        FWireBits Reply;
        // The tasks lie in one array, so the distance from the first gives the slot. The
        // transaction number can be 0 because a cancelled slot rests before it is used again, so
        // each case gets a slot on its first use.
        Reply.U8(uint8_t(Task - &Manager.getTask(0))).U8(0).Append(Case.Body);
        const std::vector<uint8_t> Bytes = Reply.Bytes();
        Manager.handleMessage(
            new bdMessage(BD_LOBBY_SERVICE_TASK_REPLY, Bytes.data(), uint32_t(Bytes.size()), true, nullptr, 0));
        bdStatsInfoList List;
        EXPECT_EQ(Case.Succeeds, Stats.handleTask(Task, &List));
        EXPECT_EQ(Case.Rows, List.getSize());
        if (Case.Line)
        {
            EXPECT_TRUE(Log.Contains(Case.Line));
        }
        Task->cancel();
    }
    // The failing case has to stay last, since this looks at the error left behind by the final
    // reply.
    EXPECT_EQ(7u, Stats.getLastError());
}

} // namespace
