// A dedicated server flooded with join requests from one machine (many
// source ports of 127.0.0.2, none of which ever finishes its handshake)
// still lets a real client from 127.0.0.1 in, and says so once in its log.

#include "ProgramProcessSupport.h"

#include "net/transport/TransportHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The first datagram of a join as a client sends it on the game's socket:
// the length of its first part, then the transport's connect behind the
// type byte of transport traffic.
std::vector<uint8_t> JoinDatagram()
{
    struct FCapture
    {
        std::vector<uint8_t> Bytes;
        static int Send(const TransportBuffer* Buffers, size_t Count, const sockaddr_in&, void* Context)
        {
            auto& Bytes = static_cast<FCapture*>(Context)->Bytes;
            for (size_t I = 0; I < Count; ++I)
                Bytes.insert(Bytes.end(), Buffers[I].Data, Buffers[I].Data + Buffers[I].DataLength);
            return int(Bytes.size());
        }
    } Capture;
    TransportHost* Host = TransportHost::Create(nullptr, 1, 0, 0, false, true, 1);
    if (!Host)
        return {};
    Host->SetHooks(TransportHooks{&FCapture::Send, nullptr, &Capture});
    Host->Connect(TransportAddress{htonl(INADDR_LOOPBACK), 1}, 8, 0, 0);
    Host->Flush();
    TransportHost::Destroy(Host);
    const size_t Length = Capture.Bytes.size();
    if (Length == 0 || Length > 0xFFFF)
        return {};
    std::vector<uint8_t> Framed{uint8_t(Length), uint8_t(Length >> 8)};
    Framed.insert(Framed.end(), Capture.Bytes.begin(), Capture.Bytes.end());
    return Framed;
}

size_t CountOf(const std::string& Text, const std::string& Part)
{
    size_t Count = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + Part.size()))
        ++Count;
    return Count;
}
} // namespace

class JoinFloodProcess : public ProgramProcess
{
};

TEST_F(JoinFloodProcess, AFloodOfHalfOpenJoinsFromOneMachineKeepsNoOtherClientOut)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("floodserver", Port);
    ASSERT_GT(Port, 0);
    const std::vector<uint8_t> Join = JoinDatagram();
    ASSERT_GT(Join.size(), 3u);
    ASSERT_EQ(Join[2], 1) << "transport traffic is marked by its type byte";

    // Three hundred source ports of a second loopback address.
    std::vector<int> Sockets;
    for (int I = 0; I < 300; ++I)
    {
        const int Socket = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(Socket, 0);
        sockaddr_in From{};
        From.sin_family = AF_INET;
        From.sin_addr.s_addr = htonl(0x7F000002);
        ASSERT_EQ(bind(Socket, reinterpret_cast<const sockaddr*>(&From), sizeof(From)), 0);
        Sockets.push_back(Socket);
    }
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    To.sin_port = htons(uint16_t(Port));
    std::atomic<bool> Flooding{true};
    std::thread Flood(
        [&]
        {
            // Every port asks again each half second, as long as the test
            // runs: its half-open slots would otherwise time out.
            while (Flooding)
            {
                for (const int Socket : Sockets)
                    sendto(Socket, Join.data(), Join.size(), 0, reinterpret_cast<const sockaddr*>(&To), sizeof(To));
                for (int Wait = 0; Wait < 10 && Flooding; ++Wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // pacing only
            }
        });

    // A real client joins from 127.0.0.1 while the flood goes on.
    const pid_t Client = StartWithPipe("floodclient", "", "-LOG");
    WriteInputTo("floodclient", "CLIENT 127.0.0.1:" + std::to_string(Port) + "\n");
    const bool Joined =
        WaitForText(Root / "floodclient.out", "PeerManager: game connection of the server bound", 120);
    Flooding = false;
    Flood.join();
    for (const int Socket : Sockets)
        close(Socket);
    EXPECT_TRUE(Joined) << Out("floodclient") << Err("floodclient");
    // One line for the whole flood, not one per datagram.
    EXPECT_EQ(CountOf(Out("floodserver"), "refusing connects from 127.0.0.2"), 1u) << Out("floodserver");

    WriteInputTo("floodclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client, 60), 0) << Err("floodclient");
    WriteInputTo("floodserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server, 60), 0) << Err("floodserver");
}
