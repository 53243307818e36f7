// The pieces that tie running copies of the program together: the runtime
// folder, the named mutex and WM_COPYDATA between processes.

#include "platform/StalledPeers.h"
#include "platform/win32/CopyDataChannel.h"
#include "platform/win32/NamedMutex.h"
#include "platform/win32/RuntimeFolder.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Threads.h"
#include "platform/win32/WindowSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plat;

namespace
{

// One WM_COPYDATA message as the window procedure saw it, kept after the message itself is gone.
struct FReceived
{
    uintptr_t Word = 0;
    std::string Bytes;
};
// The window procedure has no access to the fixture, so arrivals are gathered in this static list.
// It outlives each test, which is why SetUp empties it.
std::vector<FReceived>& Received()
{
    static std::vector<FReceived> List;
    return List;
}

LRESULT ReceiverProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_COPYDATA)
    {
        const auto* Data = reinterpret_cast<const COPYDATASTRUCT*>(LParam);
        // The sender's data is valid only while the message is handled, so the bytes are copied
        // here. Taking the length from cbData keeps zeros inside the data.
        Received().push_back({Data->dwData, std::string(static_cast<const char*>(Data->lpData), Data->cbData)});
        // A nonzero result tells the sender that the message was processed.
        return 1;
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

// Gives each test a private runtime folder, a fresh window system and one receiving window. The
// window belongs to the test's thread, so nothing is delivered unless that thread pumps its
// messages.
class RunningCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string Template = (std::filesystem::temp_directory_path() / "mg_run_XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Root = Template;
        // The folder rt is named here but not made; the code under test has to create it with the
        // right mode.
        SetRuntimeFolderForTests(Root + "/rt");
        ResetWindowSystemForTests();
        Received().clear();
        WNDCLASSEXW Class;
        Class.lpfnWndProc = ReceiverProc;
        Class.lpszClassName = u"Receiver";
        RegisterClassExW(Class);
        Window = CreateWindowExW(0, u"Receiver", u"", 0, 0, 0, 0, 0, nullptr, 0, nullptr);
    }
    void TearDown() override
    {
        // The overrides are undone before the folder is removed, so nothing set up later refers to
        // a path that is gone.
        SetRuntimeFolderForTests("");
        ResetWindowSystemForTests();
        std::filesystem::remove_all(Root);
    }

    // Sends from a worker thread while this thread pumps its messages.
    ECopyDataResult SendWhilePumping(const char16_t* Name, uintptr_t Word, const std::string& Data, uint32_t Timeout)
    {
        // The thread takes a plain function and one pointer, so arguments and result travel in
        // this struct. It lives on this stack frame, which is why the thread must be joined before
        // returning.
        struct FJob
        {
            const char16_t* Name;
            uintptr_t Word;
            const std::string* Data;
            uint32_t Timeout;
            ECopyDataResult Result = ECopyDataResult::Failed;
        } Job{Name, Word, &Data, Timeout};
        Thread Sender;
        EXPECT_TRUE(Sender.Start(
            [](void* Raw)
            {
                auto* J = static_cast<FJob*>(Raw);
                J->Result = SendCopyData(J->Name, J->Word, J->Data->data(), uint32_t(J->Data->size()), J->Timeout);
            },
            &Job));
        // Joining straight away would block this thread, the only one that can run the window
        // procedure, and the send would end in a time-out. Pumping in steps of 10 ms lets the
        // delivery through and notices soon when the sender is done.
        while (!Sender.HasFinished())
            Pump(10);
        Sender.Join();
        return Job.Result;
    }

    // Waits up to WaitMs for a message, then empties the queue. With 0 it handles just what is
    // already waiting.
    static void Pump(uint32_t WaitMs)
    {
        WaitForThreadMessage(WaitMs);
        MSG Message;
        while (PeekMessageW(Message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(Message);
    }

    // A raw request on the published socket; the status byte, or -1 when
    // the receiver closed without one.
    int RawRequest(const char16_t* Name, const std::string& Bytes)
    {
        const std::string Path = CopyDataSocketPath(Name);
        const int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un Address = {};
        Address.sun_family = AF_UNIX;
        std::strcpy(Address.sun_path, Path.c_str());
        if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0)
        {
            close(Socket);
            // A failed connection gets its own value, so a test that expects -1 cannot pass merely
            // because nobody was listening.
            return -2;
        }
        // The receiver may already have refused and closed; without MSG_NOSIGNAL, writing then
        // would kill the test process with SIGPIPE.
        send(Socket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
        // Ending the sending side shows the receiver that no more bytes will come, so a short
        // request is seen as cut off at once, while the status can still be read back.
        shutdown(Socket, SHUT_WR);
        unsigned char Status = 0;
        const ssize_t Got = recv(Socket, &Status, 1, 0);
        close(Socket);
        return Got == 1 ? Status : -1;
    }

    std::string Root;
    HWND Window = nullptr;
};

} // namespace

TEST_F(RunningCopy, RuntimeFolderIsPrivateToTheUser)
{
    const std::string Folder = GetRuntimeFolder();
    ASSERT_EQ(Folder, Root + "/rt/");
    struct stat Info;
    ASSERT_EQ(stat(Folder.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0700u);

    // A folder others can reach is not used.
    ASSERT_EQ(mkdir((Root + "/open").c_str(), 0700), 0);
    // chmod sets the mode exactly, whereas a mode given to mkdir is reduced by the umask.
    ASSERT_EQ(chmod((Root + "/open").c_str(), 0755), 0);
    SetRuntimeFolderForTests(Root + "/open");
    EXPECT_EQ(GetRuntimeFolder(), "");
    NamedMutex Mutex;
    // The mutex depends on the runtime folder, so with the folder rejected it cannot be created at
    // all.
    EXPECT_FALSE(Mutex.Create(u"OstrelIsRunning"));

    // Blanks and slashes become underscores while dots stay. The two dots are harmless without a
    // slash, as the result is one file name and not a path.
    EXPECT_EQ(RuntimeFileName(u"Marrowgate OstrelWLog/../x"), "Marrowgate_OstrelWLog_.._x");
}

TEST_F(RunningCopy, NamedMutexIsHeldOncePerUser)
{
    NamedMutex First;
    ASSERT_TRUE(First.Create(u"OstrelIsRunning"));
    EXPECT_TRUE(First.IsHeld());
    EXPECT_FALSE(First.AlreadyExisted());

    NamedMutex Second;
    // Create succeeds even when another holder exists, as it does on Windows. Callers must ask
    // AlreadyExisted or IsHeld to learn whether they are the first copy.
    ASSERT_TRUE(Second.Create(u"OstrelIsRunning"));
    EXPECT_TRUE(Second.AlreadyExisted());
    EXPECT_FALSE(Second.IsHeld());

    // Another process sees it too.
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0)
    {
        NamedMutex InChild;
        // _exit ends the child without running the test framework's exit handlers or the
        // destructors of objects copied from the parent.
        _exit(InChild.Create(u"OstrelIsRunning") && InChild.AlreadyExisted() ? 0 : 1);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);

    First.Close();
    NamedMutex Third;
    ASSERT_TRUE(Third.Create(u"OstrelIsRunning"));
    // Second is still open here but never held the name, so it does not keep Third from taking it.
    EXPECT_TRUE(Third.IsHeld());
}

TEST_F(RunningCopy, CopyDataArrivesOnTheWindowsThread)
{
    CopyDataListener Listener;
    ASSERT_TRUE(Listener.Start(u"TestOstrelWLog", Window));
    EXPECT_TRUE(Listener.IsRunning());

    // The length 6 keeps the zeros, both inside and at the end, so the test shows that the data is
    // not cut like a C string.
    const std::string Text("h\0i\0\0\0", 6);
    EXPECT_EQ(SendWhilePumping(u"TestOstrelWLog", 0, Text, 30000), ECopyDataResult::Delivered);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].Bytes, Text);
    EXPECT_EQ(Received()[0].Word, 0u);

    // Empty data and the largest allowed data arrive as well.
    const std::string Largest(MaxCopyDataBytes, 'x');
    EXPECT_EQ(SendWhilePumping(u"TestOstrelWLog", 77, "", 30000), ECopyDataResult::Delivered);
    EXPECT_EQ(SendWhilePumping(u"TestOstrelWLog", 1, Largest, 30000), ECopyDataResult::Delivered);
    ASSERT_EQ(Received().size(), 3u);
    EXPECT_EQ(Received()[1].Word, 77u);
    EXPECT_EQ(Received()[1].Bytes, "");
    EXPECT_EQ(Received()[2].Bytes.size(), size_t(MaxCopyDataBytes));

    // From another process.
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0)
    {
        const char Data[] = "from the child";
        // sizeof counts the terminating zero, so 15 bytes are sent for 14 characters, and the
        // comparison below expects the same 15.
        _exit(SendCopyData(u"TestOstrelWLog", 5, Data, sizeof(Data), 30000) == ECopyDataResult::Delivered ? 0 : 1);
    }
    int Status = 0;
    // The child's send waits for this thread to handle the message, so a blocking waitpid would
    // leave both waiting until the send timed out.
    while (waitpid(Child, &Status, WNOHANG) == 0)
        Pump(10);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    ASSERT_EQ(Received().size(), 4u);
    EXPECT_EQ(Received()[3].Bytes, std::string("from the child", 15));

    Listener.Stop();
    // With the listener stopped there is nobody to wait for, so the answer comes without pumping.
    EXPECT_EQ(SendCopyData(u"TestOstrelWLog", 0, "x", 1, 1000), ECopyDataResult::NoReceiver);
    EXPECT_FALSE(std::filesystem::exists(CopyDataSocketPath(u"TestOstrelWLog")));
}

TEST_F(RunningCopy, OneLivePublisherPerNameAndStaleSocketsAreReplaced)
{
    CopyDataListener First;
    ASSERT_TRUE(First.Start(u"Shared", Window));
    CopyDataListener Second;
    // The name is already held by First, and the failed attempt must not disturb it.
    EXPECT_FALSE(Second.Start(u"Shared", Window));
    EXPECT_TRUE(First.IsRunning());
    First.Stop();

    // A socket file a crashed copy left behind (nobody holds its lock).
    const std::string Path = CopyDataSocketPath(u"Shared");
    const int Stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un Address = {};
    Address.sun_family = AF_UNIX;
    std::strcpy(Address.sun_path, Path.c_str());
    // bind creates the socket file and close does not remove it, which leaves just what a crash
    // would.
    ASSERT_EQ(bind(Stale, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
    close(Stale);
    // The file alone does not count as a receiver: with no lock held, the sender reports nobody
    // there and does not wait.
    EXPECT_EQ(SendCopyData(u"Shared", 0, "x", 1, 1000), ECopyDataResult::NoReceiver);
    ASSERT_TRUE(Second.Start(u"Shared", Window));
    EXPECT_EQ(SendWhilePumping(u"Shared", 0, "y", 30000), ECopyDataResult::Delivered);
}

TEST_F(RunningCopy, MalformedAndOverlongRequestsDeliverNothing)
{
    CopyDataListener Listener;
    ASSERT_TRUE(Listener.Start(u"Guarded", Window, 30000, 300));

    // The length bound holds on both sides.
    const std::string TooLong(MaxCopyDataBytes + 1, 'z');
    EXPECT_EQ(SendCopyData(u"Guarded", 0, TooLong.data(), uint32_t(TooLong.size()), 1000), ECopyDataResult::Refused);
    std::string Header = EncodeCopyDataRequest(0, nullptr, 0);
    const uint32_t Claimed = MaxCopyDataBytes + 1;
    // Writes the claimed length into bytes 16 to 19 of the request, lowest byte first. No data
    // follows, so the receiver has to refuse on the claim alone.
    for (int I = 0; I < 4; ++I)
        Header[16 + I] = char(uint8_t(Claimed >> (8 * I)));
    EXPECT_EQ(RawRequest(u"Guarded", Header), CopyDataRefused);
    EXPECT_EQ(RawRequest(u"Guarded", "XXXX" + Header.substr(4)),
              CopyDataRefused); // wrong magic

    std::string WrongVersion = EncodeCopyDataRequest(0, "ab", 2);
    // Byte 4, right after the four magic bytes, carries the version.
    WrongVersion[4] = 9;
    EXPECT_EQ(RawRequest(u"Guarded", WrongVersion), CopyDataRefused);

    // A request that stops early: the receiver gives up, nothing arrives.
    const std::string Cut = EncodeCopyDataRequest(0, "abcdef", 6).substr(0, 23);
    EXPECT_EQ(RawRequest(u"Guarded", Cut), -1);
    // Ten bytes end before the length field at byte 16, so the receiver never learns how much data
    // was meant.
    EXPECT_EQ(RawRequest(u"Guarded", Header.substr(0, 10)), -1);

    // Anything wrongly queued would be delivered here; without this, an empty list would prove
    // nothing.
    Pump(0);
    EXPECT_TRUE(Received().empty());
    // The five raw requests are counted. The overlong SendCopyData above was turned away on the
    // sender's side and need not appear in the count.
    EXPECT_GE(Listener.GetRefusedCount(), 5u);

    // The listener still serves well-formed requests.
    EXPECT_EQ(SendWhilePumping(u"Guarded", 3, "ok", 30000), ECopyDataResult::Delivered);
    ASSERT_EQ(Received().size(), 1u);
}

TEST_F(RunningCopy, SenderTimesOutWhenTheWindowsThreadDoesNotPump)
{
    CopyDataListener Listener;
    ASSERT_TRUE(Listener.Start(u"Busy", Window));
    // This thread does not pump: the send gives up after its time-out.
    EXPECT_EQ(SendCopyData(u"Busy", 0, "late", 4, 200), ECopyDataResult::TimedOut);
    // Stopping while the listener still waits for this thread works, and
    // the waiting delivery is dropped.
    Listener.Stop();
    // Pumping after the stop gives a leftover delivery its chance to appear, so the empty list
    // shows it was really dropped.
    Pump(0);
    EXPECT_TRUE(Received().empty());
}

TEST_F(RunningCopy, StalledConnectionsHoldUpNoSender)
{
    CopyDataListener Listener;
    ASSERT_TRUE(Listener.Start(u"Crowded", Window, 30000, 5000));
    // More stalled peers than a listen queue holds.
    const std::vector<int> Stalled = ConnectStalledPeers(CopyDataSocketPath(u"Crowded"), 40);
    // Connections that find the queue full give up, so fewer than 40 may remain; ten are enough to
    // crowd the listener.
    EXPECT_GE(Stalled.size(), 10u);
    // A sender is served at once, well before the stalled peers time out.
    EXPECT_EQ(SendWhilePumping(u"Crowded", 4, "through", 3000), ECopyDataResult::Delivered);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].Bytes, "through");
    for (int Socket : Stalled)
        close(Socket);
}

TEST_F(RunningCopy, ANameWhoseLockIsHeldIsNeverTakenForAbsent)
{
    CopyDataListener Listener;
    ASSERT_TRUE(Listener.Start(u"Held", Window));
    EXPECT_TRUE(IsCopyDataNamePublished(u"Held"));
    EXPECT_FALSE(IsCopyDataNamePublished(u"Nobody"));
    // Its socket is gone (not made yet, or removed): the sender keeps trying
    // until its time is up instead of finding nobody.
    ASSERT_EQ(unlink(CopyDataSocketPath(u"Held").c_str()), 0);
    EXPECT_EQ(SendCopyData(u"Held", 0, "x", 1, 300), ECopyDataResult::TimedOut);
    Listener.Stop();
    EXPECT_FALSE(IsCopyDataNamePublished(u"Held"));
    // The same send with the lock released gives the other answer, so it is the lock and not the
    // socket file that decides between waiting and giving up.
    EXPECT_EQ(SendCopyData(u"Held", 0, "x", 1, 300), ECopyDataResult::NoReceiver);
    // Looking at the lock never keeps a new listener from taking it.
    ASSERT_TRUE(Listener.Start(u"Held", Window));
    EXPECT_TRUE(IsCopyDataNamePublished(u"Held"));
}
