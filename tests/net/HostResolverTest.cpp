// Host names resolved on their own threads, the machine's address from the
// command line, the names of socket errors and the text of addresses.

#include "net/HostResolver.h"
#include "net/SocketErrors.h"
#include "platform/winsock/Winsock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace
{
// Atomic because the lookup counts on the resolver's thread while the test reads and resets it.
std::atomic<int> Lookups{0};

// Stands in for the system's lookup: returns 0 and fills in one address in network byte order, or
// returns a socket error code. A name outside the script is not found.
int ScriptedLookup(const char* Name, winsock::HostEntry& Out)
{
    ++Lookups;
    const std::string Text(Name);
    if (Text == "known.example")
    {
        Out.AddressCount = 1;
        Out.Addresses[0] = htonl(0x0A000005);
        return 0;
    }
    // Fails the same way at each try, so the resolver has to use up its retries.
    if (Text == "flaky.example")
        return winsock::WSATRY_AGAIN;
    if (Text == "machine")
    {
        Out.AddressCount = 1;
        Out.Addresses[0] = htonl(0xC0A80102);
        return 0;
    }
    return winsock::WSAHOST_NOT_FOUND;
}

// The hook, the host name and the retry pause are global, so TearDown puts them back for the tests
// that follow.
class HostResolver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Lookups = 0;
        winsock::SetHostLookupHook(&ScriptedLookup);
        winsock::SetHostNameForTests("machine");
        // With no pause between tries, the retried name fails at once instead of after seconds.
        GResolveRetryPauseMs = 0;
    }
    void TearDown() override
    {
        winsock::SetHostLookupHook(nullptr);
        winsock::SetHostNameForTests(nullptr);
        GResolveRetryPauseMs = 1000;
    }
    // Pending turning false is the sign that Address and Error may be read. After 20 s the wait
    // gives up without a failure of its own and leaves that to the checks that follow.
    static void Wait(const HostResolveRequest& Request)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Request.Pending.load() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // waiting for the resolver thread
    }
};
} // namespace

TEST_F(HostResolver, NamesResolveOnTheirThreadAndFailuresAreRetriedOnlyWhenTemporary)
{
    auto Known = StartResolve(u"known.example");
    Wait(*Known);
    EXPECT_EQ(Known->Address.load(), htonl(0x0A000005));
    EXPECT_STREQ(Known->Error, "");

    Lookups = 0;
    auto Unknown = StartResolve(u"nowhere.example");
    Wait(*Unknown);
    // A name that does not exist is a final answer, so one lookup is enough.
    EXPECT_EQ(Lookups.load(), 1);
    EXPECT_EQ(Unknown->Address.load(), 0u);
    EXPECT_STREQ(Unknown->Error, "Can't find host nowhere.example (WSAHOST_NOT_FOUND)");

    Lookups = 0;
    auto Flaky = StartResolve(u"flaky.example");
    Wait(*Flaky);
    // A temporary error is tried three times in all before the request fails with the last error's
    // name.
    EXPECT_EQ(Lookups.load(), 3);
    EXPECT_STREQ(Flaky->Error, "Can't find host flaky.example (WSATRY_AGAIN)");

    // The caller may let go of a request while its thread runs.
    StartResolve(u"known.example").reset();
}

TEST_F(HostResolver, TheLocalAddressFollowsMultihomeAndPrimaryNet)
{
    uint32_t Address = 0;
    // The machine's address is filled in even when the answer is to bind to any.
    EXPECT_EQ(GetLocalHostAddress(Address, u"-SERVER"), ELocalAddressAnswer::BindToAny);
    EXPECT_EQ(Address, htonl(0xC0A80102));
    // The same address as before, but now the socket is to be bound to it.
    EXPECT_EQ(GetLocalHostAddress(Address, u"-SERVER -PRIMARYNET"), ELocalAddressAnswer::BindToAddress);
    EXPECT_EQ(Address, htonl(0xC0A80102));
    EXPECT_EQ(GetLocalHostAddress(Address, u"-MULTIHOME=10.1.2.3 -PRIMARYNET"), ELocalAddressAnswer::BindToAddress);
    EXPECT_EQ(Address, htonl(0x0A010203));
    // Three parts are no full address, so the result is 0, while the answer still says to bind to
    // an address.
    EXPECT_EQ(GetLocalHostAddress(Address, u"-MULTIHOME=10.1.2"), ELocalAddressAnswer::BindToAddress);
    EXPECT_EQ(Address, 0u);
    // The scripted lookup does not know this name, and a failed lookup also gives address 0.
    winsock::SetHostNameForTests("unknown-machine");
    EXPECT_EQ(GetLocalHostAddress(Address, u""), ELocalAddressAnswer::BindToAddress);
    EXPECT_EQ(Address, 0u);
}

TEST(SocketErrors, CodesHaveTheirStandardNames)
{
    EXPECT_EQ(std::u16string(SocketErrorName(0)), u"WSANO_ERROR");
    // A code without a name of its own, such as 12345, gets the common fallback.
    const std::pair<int, std::u16string> Names[] = {{10035, u"WSAEWOULDBLOCK"}, {10048, u"WSAEADDRINUSE"},
                                                    {10054, u"WSAECONNRESET"},  {11001, u"WSAHOST_NOT_FOUND"},
                                                    {11004, u"WSANO_DATA"},     {12345, u"WSA_Unknown"}};
    for (const auto& [Code, Name] : Names)
        EXPECT_EQ(std::u16string(SocketErrorName(Code)), Name) << Code;
    // Code -1 asks for the name of the last socket error, so that error has to be set first.
    winsock::WSASetLastError(10060);
    EXPECT_EQ(std::u16string(SocketErrorName(-1)), u"WSAETIMEDOUT");
}

TEST(SocketErrors, AddressesPrintTheirFirstByteFirstAndThePortOnlyWhenSet)
{
    EXPECT_EQ(std::u16string(*FormatIpAddress(htonl(0x7F000001), 0)), u"127.0.0.1");
    EXPECT_EQ(std::u16string(*FormatIpAddress(htonl(0xC0A80001), 8888)), u"192.168.0.1:8888");
}
