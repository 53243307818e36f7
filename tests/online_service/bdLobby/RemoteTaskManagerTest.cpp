/*
 * Follows a remote task from its start through request, reply and reading to cancellation or
 * time-out. Start queues a request in the loopback connection, NextRequest takes it out, and Reply
 * hands the manager a hand-built answer for a slot and transaction number. An answer is accepted
 * if its slot is pending and the number is the one the request carried. Time is moved by hand: a
 * cancelled slot is reused only about ten seconds after its task started, so tests that want slot
 * 0 again advance the clock first.
 */
#include "online_service/bdLobby/LobbyTestSupport.h"

#include "online_service/bdConnection/bdLoopbackConnection.h"
#include "platform/win32/Clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace online_test;

namespace
{
constexpr int64_t Second = 1'000'000'000;

// The manager sends through a loopback connection, whose queue holds the
// requests exactly as they were built.
class RemoteTaskManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { plat::SetClock(&Clock); }
    // Runs before the members are destroyed, so the platform is never left pointing at a clock
    // that is gone.
    void TearDown() override { plat::ResetClock(); }

    // Starts a friends task with one fixed argument. It returns null when the start is refused,
    // and the reason is then in Error if the caller passed one.
    bdRemoteTask* Start(uint8_t TaskID = 2, float Timeout = 0.0f, bdRemoteTaskError* Error = nullptr)
    {
        bdRemoteTask* Task = nullptr;
        const bdReference<bdBitBuffer> Arguments(new bdBitBuffer(0, true));
        Arguments->writeUInt64(0x55);
        const bdRemoteTaskError Result = Manager.startTask(Task, BD_FRIENDS_SERVICE, TaskID, Arguments, Timeout);
        if (Error)
            *Error = Result;
        return Result == BD_TASK_STARTED ? Task : nullptr;
    }

    // Takes one request from the queue, oldest first, so earlier requests have to be taken out
    // before a later one can be seen.
    bdReference<bdMessage> NextRequest()
    {
        bdReference<bdMessage> Message;
        Connection->getMessageToDispatch(Message);
        return Message;
    }

    void Reply(uint8_t Slot, uint8_t TransactionNumber, const FWireBits& Body)
    {
        FWireBits Bits;
        Bits.U8(Slot).U8(TransactionNumber).Append(Body);
        const std::vector<uint8_t> Bytes = Bits.Bytes();
        // The manager returns true for a refused reply as well, because the message was its to
        // handle. Tests have to tell from the log or the status whether the reply was accepted.
        EXPECT_TRUE(Manager.handleMessage(
            new bdMessage(BD_LOBBY_SERVICE_TASK_REPLY, Bytes.data(), uint32_t(Bytes.size()), true, nullptr, 0)));
    }

    FLogCapture Log;
    plat::ManualClock Clock{10 * Second};
    bdReference<bdLoopbackConnection> Connection{new bdLoopbackConnection(new bdCommonAddr())};
    // Must stay below Connection, which its initializer reads.
    bdRemoteTaskManager Manager{bdReference<bdConnection>(Connection.get())};
};

TEST_F(RemoteTaskManagerTest, RequestCarriesSlotTransactionTaskArgumentsAndTrailer)
{
    bdRemoteTask* Task = Start(12);
    ASSERT_NE(nullptr, Task);
    EXPECT_EQ(&Manager.getTask(0), Task);
    EXPECT_EQ(bdRemoteTask::BD_PENDING, Task->getStatus());
    const bdReference<bdMessage> Request = NextRequest();
    ASSERT_TRUE(Request.notNull());
    EXPECT_EQ(BD_FRIENDS_SERVICE, Request->getType());
    const bdReference<bdBitBuffer> Payload = Request->getPayload();
    EXPECT_EQ(RequestBytes(0, 0, 12, FWireBits().U64(0x55)),
              std::vector<uint8_t>(Payload->getData(), Payload->getData() + Payload->getDataSize()));
    // A push message is not meant for the manager, and false tells the caller to pass it on.
    EXPECT_FALSE(Manager.handleMessage(new bdMessage(BD_LOBBY_SERVICE_PUSH_MESSAGE, true)));
}

TEST_F(RemoteTaskManagerTest, TransactionNumbersMatchRepliesToTheirRequests)
{
    bdRemoteTask* Task = Start();
    ASSERT_NE(nullptr, Task);
    // The task already shows the next number: its request carried 0, and the counter moved on to
    // 1. A matching reply is therefore always one behind this value.
    EXPECT_EQ(1, Task->getTransactionNumber());
    // The slot expects a reply carrying the number its request carried.
    Reply(0, 1, FWireBits().U32(0));
    EXPECT_TRUE(Log.Contains("Task retrieval failed."));
    EXPECT_EQ(bdRemoteTask::BD_PENDING, Task->getStatus());
    Reply(0, 0, FWireBits().U32(0).U8(2));
    EXPECT_EQ(bdRemoteTask::BD_DONE, Task->getStatus());
    Task->cancel();
    // A late reply to a cancelled slot is refused by its status.
    Log.Clear();
    Reply(0, 0, FWireBits().U32(0));
    EXPECT_TRUE(Log.Contains("Task retrieval failed."));

    // The slot has to rest before it is given out again. Without this step the new task would get
    // slot 1 and the comparison below would fail.
    Clock.Advance(10 * Second);
    bdRemoteTask* Again = Start();
    ASSERT_EQ(Task, Again);
    NextRequest();
    // The call before took out the first task's request, which was still queued. From here on this
    // name hides the constant for one second.
    const bdReference<bdMessage> Second = NextRequest();
    ASSERT_TRUE(Second.notNull());
    // The counter outlives the cancelled task: the same slot now sends number 1, so an answer to
    // the old request cannot be mistaken for the new one.
    EXPECT_EQ(RequestBytes(0, 1, 2, FWireBits().U64(0x55)),
              std::vector<uint8_t>(Second->getPayload()->getData(),
                                   Second->getPayload()->getData() + Second->getPayload()->getDataSize()));
}

TEST_F(RemoteTaskManagerTest, TransactionNumberWrapsAfter255)
{
    // These rounds send the numbers 0 to 254 from slot 0. The next start sends 255 and its counter
    // wraps to 0, so the matching reply is one behind in 8-bit arithmetic.
    for (int Round = 0; Round < 255; ++Round)
    {
        bdRemoteTask* Task = Start();
        ASSERT_NE(nullptr, Task);
        Task->cancel();
        Clock.Advance(10 * Second);
    }
    bdRemoteTask* Task = Start();
    ASSERT_NE(nullptr, Task);
    ASSERT_EQ(&Manager.getTask(0), Task);
    EXPECT_EQ(0, Task->getTransactionNumber());
    Reply(0, 255, FWireBits().U32(0).U8(2));
    EXPECT_EQ(bdRemoteTask::BD_DONE, Task->getStatus());
}

TEST_F(RemoteTaskManagerTest, AllSlotsBusyRefusesUntilACancelledSlotHasRested)
{
    bdRemoteTask* Tasks[bdRemoteTaskManager::MaxTasks] = {};
    for (uint32_t Index = 0; Index < bdRemoteTaskManager::MaxTasks; ++Index)
    {
        Tasks[Index] = Start();
        ASSERT_NE(nullptr, Tasks[Index]);
        // Spreads the starts by 0.1 s each, so that the slots have different ages. With 64 slots
        // the loop takes 6.4 s.
        Clock.Advance(Second / 10);
    }
    bdRemoteTaskError Error = BD_TASK_STARTED;
    EXPECT_EQ(nullptr, Start(2, 0.0f, &Error));
    EXPECT_EQ(BD_TASK_NO_FREE_SLOT, Error);
    // Slot 5 started 0.5 s after the first, 5.9 s ago.
    Tasks[5]->cancel();
    EXPECT_EQ(bdRemoteTask::BD_CANCELLED, Tasks[5]->getStatus());
    // Cancelling does not free the slot at once. Its age is 5.9 s here and 9.9 s at the next try,
    // both too young.
    EXPECT_EQ(nullptr, Start(2, 0.0f, &Error));
    EXPECT_EQ(BD_TASK_NO_FREE_SLOT, Error);
    Clock.Advance(4 * Second);
    EXPECT_EQ(nullptr, Start(2, 0.0f, &Error));
    // The slot is now 10.1 s old and is given out, although it was cancelled only 4.2 s ago. The
    // rest is counted from the start of the task, not from its end.
    Clock.Advance(Second / 5);
    EXPECT_EQ(Tasks[5], Start(2, 0.0f, &Error));
    EXPECT_EQ(BD_TASK_STARTED, Error);
}

TEST_F(RemoteTaskManagerTest, RefusedSendLeavesTheSlotEmpty)
{
    auto* Socket = new FScriptedStreamSocket();
    const bdReference<bdStreamConnection> Stream(new bdStreamConnection(new bdCommonAddr(), Socket));
    bdRemoteTaskManager Unconnected{bdReference<bdConnection>(Stream.get())};
    bdRemoteTask* Task = nullptr;
    // The stream was never connected, so the send fails. The task pointer stays null and the slot
    // goes back to empty instead of waiting for an answer that cannot come.
    EXPECT_EQ(BD_TASK_SEND_FAILED, Unconnected.startTask(Task, BD_STATS_SERVICE, 3, new bdBitBuffer(0, true), 0.0f));
    EXPECT_EQ(nullptr, Task);
    EXPECT_EQ(bdRemoteTask::BD_EMPTY, Unconnected.getTask(0).getStatus());
}

TEST_F(RemoteTaskManagerTest, MalformedAndUnmatchedRepliesAreDropped)
{
    bdRemoteTask* Task = Start();
    ASSERT_NE(nullptr, Task);
    EXPECT_TRUE(Manager.handleMessage(new bdMessage(BD_LOBBY_SERVICE_TASK_REPLY, true)));
    EXPECT_TRUE(Log.Contains("Malformed response message."));
    // A header of the wrong type.
    const std::vector<uint8_t> Wrong = FWireBits().U32(0).Bytes();
    EXPECT_TRUE(Manager.handleMessage(
        new bdMessage(BD_LOBBY_SERVICE_TASK_REPLY, Wrong.data(), uint32_t(Wrong.size()), true, nullptr, 0)));
    EXPECT_EQ(2, Log.Count("Malformed response message."));
    // Slots run from 0 to 63, so 64 is the first number past the end and 255 the largest the 8-bit
    // field can hold.
    Reply(64, 0, FWireBits().U32(0));
    Reply(255, 0, FWireBits().U32(0));
    EXPECT_EQ(2, Log.Count("Task retrieval failed."));
    // None of the bad replies may disturb the task that is really waiting in slot 0.
    EXPECT_EQ(bdRemoteTask::BD_PENDING, Task->getStatus());
}

TEST_F(RemoteTaskManagerTest, TimeOutReleasesTheSlotsReplyAndRefusesLateOnes)
{
    bdRemoteTask* Task = Start(2, 2.0f);
    ASSERT_NE(nullptr, Task);
    Clock.Advance(Second);
    EXPECT_EQ(bdRemoteTask::BD_PENDING, Task->getStatus());
    // The limit is inclusive: at exactly 2.0 s the task has timed out. Nothing runs the manager in
    // between, so asking for the status is what notices it.
    Clock.Advance(Second);
    EXPECT_EQ(bdRemoteTask::BD_TIMEDOUT, Task->getStatus());
    EXPECT_TRUE(Log.Contains("Remote task timed out after 2.000s."));
    // Slot and number match the request, so the status alone refuses this reply, and no payload is
    // attached.
    Reply(0, 0, FWireBits().U32(0).U8(2));
    EXPECT_EQ(bdRemoteTask::BD_TIMEDOUT, Task->getStatus());
    EXPECT_TRUE(Task->getReply().isNull());
}

// Reading a reply, by what the reply holds.
TEST_F(RemoteTaskManagerTest, ReplyReading)
{
    struct FCounting final : bdReplyValue
    {
        uint32_t Calls = 0;
        uint32_t LastCount = 0;
        // Reads nothing and always succeeds, so a failure in the table below comes from
        // readTaskResults itself.
        bool handleResult(uint32_t Count, bdBitBuffer&) override
        {
            ++Calls;
            LastCount = Count;
            return true;
        }
    };
    // Tells the reader how to treat each operation id: 1 hands over one result without a count, 2
    // is preceded by a count, and others carry nothing to read.
    const auto Shape = [](uint8_t OperationID) {
        return OperationID == 1 ? bdReplyShape::Single : OperationID == 2 ? bdReplyShape::Counted : bdReplyShape::None;
    };
    struct FCase
    {
        const char* Name;
        FWireBits Body;
        bool Succeeds;
        uint32_t LastError;
        uint32_t Calls;
        uint32_t Count;
    };
    // An unreadable error code leaves the caller's value, 17, untouched. Once the code was read it
    // is stored, so a missing count or operation id fails with last error 0. A false result with
    // error 0 thus means a damaged reply. An empty list succeeds without calling the result.
    const FCase Cases[] = {
        {"error code unreadable", FWireBits().U16(0), false, 17, 0, 0},
        {"server error", FWireBits().U32(903).U8(1), false, 903, 0, 0},
        {"single result", FWireBits().U32(0).U8(1), true, 0, 1, 1},
        {"counted list", FWireBits().U32(0).U8(2).U32(3), true, 0, 1, 3},
        {"empty counted list", FWireBits().U32(0).U8(2).U32(0), true, 0, 0, 0},
        {"count missing", FWireBits().U32(0).U8(2), false, 0, 0, 0},
        {"unlisted operation", FWireBits().U32(0).U8(77), true, 0, 0, 0},
        {"operation id missing", FWireBits().U32(0), false, 0, 0, 0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        bdRemoteTask* Task = Start();
        ASSERT_NE(nullptr, Task);
        // Slot 0 is used again for each case, so its number grows. One less than the task shows is
        // the number its request carried.
        Reply(0, uint8_t(Task->getTransactionNumber() - 1), Case.Body);
        // Even a reply with an error or a missing field makes the task done. The contents are
        // judged only when they are read.
        ASSERT_EQ(bdRemoteTask::BD_DONE, Task->getStatus());
        FCounting Result;
        uint32_t LastError = 17;
        EXPECT_EQ(Case.Succeeds, bdRemoteTaskManager::readTaskResults(Task, LastError, &Result, Shape));
        EXPECT_EQ(Case.LastError, LastError);
        EXPECT_EQ(Case.Calls, Result.Calls);
        EXPECT_EQ(Case.Count, Result.LastCount);
        // A second read gives the same.
        FCounting Again;
        // Reading must start from the beginning of the reply each time and not where the first
        // read stopped.
        EXPECT_EQ(Case.Succeeds, bdRemoteTaskManager::readTaskResults(Task, LastError, &Again, Shape));
        EXPECT_EQ(Case.Calls, Again.Calls);
        Task->cancel();
        Clock.Advance(10 * Second);
    }
    uint32_t LastError = 0;
    // Without a task the read fails before the null result could matter.
    EXPECT_FALSE(bdRemoteTaskManager::readTaskResults(nullptr, LastError, nullptr, Shape));
}

} // namespace
