// The online kit's peer protocols:
//   - protected data packets built and checked per second, next to raw
//     LibTomCrypt Triple DES in CBC mode and HMAC-SHA1 on the same buffers
//     (the ceiling: no initial vector to derive, no framing);
//   - secure association handshakes per second between two network objects'
//     contexts in memory, next to a bare LibTomCrypt ECC-224 key pair and
//     shared secret;
//   - reliable 64-byte messages per second and their delivery latency through
//     the seeded relay on 127.0.0.1 at 0, 5 and 20% loss, for the kit's
//     connection store (connections inside secure associations), usrsctp
//     (its packets in UDP datagrams of our own) and ENet's reliable channel
//     (when the build found them). Every contender keeps at most 128 messages
//     in flight and runs in this one thread, serviced in turn with the relay.

#include "online_service/KitTestSupport.h"
#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdDHKey.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdDTLSAssociation.h"

#include <benchmark/benchmark.h>
#include <tomcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if MG_HAVE_USRSCTP
#include <usrsctp.h>
#endif
#if MG_HAVE_ENET
#include <enet/enet.h>
#endif

namespace
{
using kit_test::FBytes;
using Clock = std::chrono::steady_clock;

// Does nothing with its arguments. Installed as the kit's log sink, it keeps message output out of
// the timed loops.
void Quiet(bdLogType, const char*, const char*, const char*)
{
}

// Installs the sink from its constructor, so the one namespace-scope object below is enough to
// silence the kit during static initialisation, before main runs a benchmark.
struct FQuietKit
{
    FQuietKit() { bdSetLogSink(&Quiet); }
};
const FQuietKit QuietKit;

// ---------------------------------------------------------------------------
// Protected data packets.

const uint8_t Key24[24] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4};

// Builds the plaintext of a data packet: two length bytes, low byte first, then the protected
// bytes, then the clear ones. The length counts the protected part only. Payload(512, 16) gives
// 530 bytes starting 0x00, 0x02. The rest is a fixed pattern, so runs are repeatable.
FBytes Payload(uint32_t Protected, uint32_t Clear)
{
    FBytes Bytes(2 + Protected + Clear);
    Bytes[0] = uint8_t(Protected);
    Bytes[1] = uint8_t(Protected >> 8);
    for (size_t I = 2; I < Bytes.size(); ++I)
        Bytes[I] = uint8_t(I * 31);
    return Bytes;
}

// Each iteration builds one packet and checks it again with the same key and sequence number, so a
// "packet" in the figures is a full round trip. Key, input and both buffers are set up outside the
// loop and reused.
void BM_KitDataPackets(benchmark::State& State)
{
    const uint32_t Protected = uint32_t(State.range(0));
    bdDTLSDataKey Key;
    Key.set(Key24);
    const FBytes In = Payload(Protected, 16);
    std::vector<uint8_t> Packet(BD_DTLS_MAX_DATAGRAM);
    std::vector<uint8_t> Out(BD_DTLS_MAX_DATAGRAM);
    int32_t Sequence = 0;
    for (auto _ : State)
    {
        // serialize starts at offset 0 and leaves the packet's end in Length, which is then the
        // size deserialize is given. Both calls must get the same sequence number, so it is
        // advanced only after the pair.
        uint32_t Length = 0;
        bdDTLSData::serialize(Packet.data(), uint32_t(Packet.size()), 0, Length, bdSequenceNumber(Sequence), 1, Key,
                              In.data(), uint32_t(In.size()));
        uint32_t End = 0;
        uint32_t Size = 0;
        const bool Ok = bdDTLSData::deserialize(Packet.data(), Length, 0, End, bdSequenceNumber(Sequence), Key,
                                                Out.data(), uint32_t(Out.size()), Size);
        benchmark::DoNotOptimize(Ok);
        ++Sequence;
    }
    State.counters["packets/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
    // Counts the plaintext once per round trip, with its two length bytes and 16 clear bytes: 64
    // protected bytes count as 82.
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(In.size()));
}
// The arguments are the protected sizes in bytes. The 16 clear bytes come on top of each.
BENCHMARK(BM_KitDataPackets)->Arg(64)->Arg(512)->Arg(1400);

// The same bytes through LibTomCrypt's own calls: CBC under a scheduled key
// with a new vector, and HMAC-SHA1 over header and body, both ways.
void BM_RawCbcHmac(benchmark::State& State)
{
    // CBC works on whole 8-byte blocks, so the size is rounded up: 1401 would become 1408, while
    // 64, 512 and 1400 are multiples already and stay as they are.
    const uint32_t Protected = (uint32_t(State.range(0)) + 7) & ~7u;
    // find_cipher and find_hash only find algorithms that are already registered, so the crypto
    // startup has to come before both lookups.
    bdCryptoStartup();
    symmetric_CBC Cbc;
    const uint8_t Vector[8] = {};
    // The key is scheduled once here. The loop replaces only the vector, which leaves key setup
    // out of the timing.
    cbc_start(find_cipher("3des"), Vector, Key24, 24, 0, &Cbc);
    const int Sha1 = find_hash("sha1");
    // The layout is a 16-byte header, the encrypted body, and a 16-byte tail that is authenticated
    // but not encrypted, matching the 16 clear bytes of the kit's packets.
    std::vector<uint8_t> Packet(16 + Protected + 16, 0x5A);
    std::vector<uint8_t> Out(Packet.size());
    uint64_t Counter = 0;
    for (auto _ : State)
    {
        uint8_t Iv[8];
        std::memcpy(Iv, &Counter, 8);
        cbc_setiv(Iv, 8, &Cbc);
        // Encrypts the body in place. The decryption below writes to Out, so the packet keeps its
        // ciphertext and the next iteration encrypts that again.
        cbc_encrypt(Packet.data() + 16, Packet.data() + 16, Protected, &Cbc);
        uint8_t Mac[20];
        unsigned long MacLength = sizeof(Mac);
        hmac_memory(Sha1, Key24, 24, Packet.data(), Packet.size(), Mac, &MacLength);
        // Only the first 8 of the 20 digest bytes are kept, at offsets 6 to 13, inside the 16-byte
        // header.
        std::memcpy(Packet.data() + 6, Mac, 8);
        // hmac_memory reads the buffer's size from this variable and writes the digest's length
        // back, so it is set afresh before each call.
        MacLength = sizeof(Mac);
        hmac_memory(Sha1, Key24, 24, Packet.data(), Packet.size(), Mac, &MacLength);
        // Encrypting leaves the last ciphertext block in the CBC state as the chaining value. The
        // vector must be put back, or the first decrypted block would come out wrong.
        cbc_setiv(Iv, 8, &Cbc);
        cbc_decrypt(Packet.data() + 16, Out.data(), Protected, &Cbc);
        benchmark::DoNotOptimize(Out.data());
        ++Counter;
    }
    cbc_done(&Cbc);
    State.counters["packets/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(State.range(0) + 16));
}
BENCHMARK(BM_RawCbcHmac)->Arg(64)->Arg(512)->Arg(1400);

// ---------------------------------------------------------------------------
// Handshakes.

struct FHandshakeSide
{
    // A reference to a socket made by the memory network, so the FMemoryNet must outlive this
    // side. BM_KitHandshakes declares it first for that reason.
    kit_test::FMemoryNet::FSocket& Socket;
    bdSecurityKeyMap KeyMap;
    bdDHKey KeyPair;
    bdAddressMapImpl Map;
    // Holds plain pointers to the members above, so a side must stay where it was constructed: a
    // copied or moved one would still point into the old object.
    bdDTLSContext Context;
    // Declared last and therefore destroyed first, while the context, maps and keys it was built
    // on still exist. Null until a handshake has begun on the connecting side or finished on the
    // answering side.
    std::unique_ptr<bdDTLSAssociation> Association;

    // Makes the key pair once per side, outside the timed loop, and stores the shared test key
    // under the test security ID, so both sides find the same key. The side's own common address
    // has its socket's address as the sole local one and an empty public address.
    FHandshakeSide(kit_test::FMemoryNet& Net, uint16_t Port) : Socket(Net.MakeSocket(Port))
    {
        KeyPair.create();
        KeyMap.put(kit_test::TestSecurityID(), kit_test::TestSecurityKey());
        Context.m_socket = &Socket;
        Context.m_keyMap = &KeyMap;
        Context.m_keyPair = &KeyPair;
        Context.m_addressMap = &Map;
        bdArray<bdAddr> Locals;
        Locals.pushBack(Socket.GetAddress());
        Map.setTitleCommonAddr(bdReference<bdCommonAddr>(new bdCommonAddr(Locals, bdAddr(), BD_NAT_OPEN)));
    }
    // Drains the inbox. A datagram from the current association's peer goes to that association;
    // any other is offered to a fresh responder.
    void Receive()
    {
        while (!Socket.Inbox.empty())
        {
            auto [From, Bytes] = std::move(Socket.Inbox.front());
            Socket.Inbox.pop_front();
            uint8_t Buffer[BD_DTLS_MAX_DATAGRAM];
            bdReference<bdAddrHandle> Handle;
            if (Association && Association->getPeerAddr() == From)
                Association->receiveFrom(From, Bytes.data(), uint32_t(Bytes.size()), Handle, Buffer, sizeof(Buffer));
            else
            {
                // A responder lives for one datagram unless that datagram establishes it. The one
                // answering the opening datagram is therefore dropped after its reply, and a later
                // datagram must be enough to establish a new one, which is then kept.
                auto Responder = std::make_unique<bdDTLSAssociation>(&Context, From, bdReference<bdAddrHandle>());
                Responder->receiveFrom(From, Bytes.data(), uint32_t(Bytes.size()), Handle, Buffer, sizeof(Buffer));
                if (Responder->getState() == bdDTLSAssociation::BD_DTLS_ESTABLISHED)
                    Association = std::move(Responder);
            }
        }
    }
};

// Side A connects and side B answers, both in this thread. The sides and A's address handle are
// set up once; only the associations are new in each iteration.
void BM_KitHandshakes(benchmark::State& State)
{
    kit_test::FMemoryNet Net;
    FHandshakeSide A(Net, 1);
    FHandshakeSide B(Net, 2);
    bdReference<bdAddrHandle> Handle;
    A.Map.registerAddr(bdReference<bdCommonAddr>(new bdCommonAddr(B.Socket.GetAddress())), kit_test::TestSecurityID(),
                       Handle);
    // The handle is filled in and marked resolved by hand, so connecting needs no address
    // resolution.
    Handle->m_realAddr = B.Socket.GetAddress();
    Handle->m_status = BD_ADDR_RESOLVED;
    for (auto _ : State)
    {
        A.Association = std::make_unique<bdDTLSAssociation>(&A.Context, B.Socket.GetAddress(), Handle);
        // B's old association has A's address as its peer. Left in place, it would be handed the
        // new opening datagram, and no responder would be made.
        B.Association.reset();
        A.Association->connect();
        // connect() has put A's first datagram in flight, so each round lets B read and answer
        // before A does. Three rounds allow three datagrams in each direction.
        for (int Round = 0; Round < 3; ++Round)
        {
            B.Receive();
            A.Receive();
        }
        // B.Association is set only from an established responder, so testing it for null covers
        // B's state, and A's state is asked directly.
        if (!B.Association || A.Association->getState() != bdDTLSAssociation::BD_DTLS_ESTABLISHED)
            State.SkipWithError("handshake failed");
        Net.Sent.clear();
    }
    State.counters["handshakes/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KitHandshakes);

// Each iteration makes one new key pair and derives one secret with a peer key made beforehand.
// The counter has the same name as the kit's, so the two rates can be read side by side.
void BM_RawEccMakeKeyAndSecret(benchmark::State& State)
{
    bdCryptoStartup();
    prng_state Prng;
    const int Wprng = register_prng(&yarrow_desc);
    // The generator has to be started, fed entropy and made ready in this order before it can
    // supply a key.
    yarrow_start(&Prng);
    uint8_t Seed[128];
    bdRandom::fill(Seed, sizeof(Seed));
    yarrow_add_entropy(Seed, sizeof(Seed), &Prng);
    yarrow_ready(&Prng);
    ecc_key Peer;
    // The size is in bytes: 28 * 8 = 224 bits.
    ecc_make_key(&Prng, Wprng, 28, &Peer);
    for (auto _ : State)
    {
        ecc_key Own;
        ecc_make_key(&Prng, Wprng, 28, &Own);
        uint8_t Secret[64];
        unsigned long Length = sizeof(Secret);
        ecc_shared_secret(&Own, &Peer, Secret, &Length);
        benchmark::DoNotOptimize(Secret);
        // ecc_make_key allocates the key's numbers, so each iteration's key is freed before the
        // next is made.
        ecc_free(&Own);
    }
    ecc_free(&Peer);
    yarrow_done(&Prng);
    State.counters["handshakes/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawEccMakeKeyAndSecret);

// ---------------------------------------------------------------------------
// Reliable messages through the relay.

constexpr uint32_t Messages = 20000;
// Must be at least 4, since FDelivery writes the message number into the first four bytes.
constexpr uint32_t MessageSize = 64;
// Counts messages sent but not yet read by the receiving end; a transport's own acknowledgements
// play no part.
constexpr uint32_t InFlight = 128;
// In seconds, for the message loop alone. Connecting has its own limit of 10 seconds.
constexpr double TimeLimit = 60.0;

// The bookkeeping shared by all the transports. The sender asks CanSend, stamps SentAt[Sent],
// sends the bytes from Next, and raises Sent only if the transport took them. The receiver passes
// each message to Deliver, and Report closes the run.
struct FDelivery
{
    std::vector<Clock::time_point> SentAt = std::vector<Clock::time_point>(Messages);
    std::vector<double> Latency;
    uint32_t Sent = 0;
    uint32_t Delivered = 0;
    bool InOrder = true;

    // With 200 sent and 72 delivered, 128 are in flight and sending stops; the 73rd delivery makes
    // room for one more.
    bool CanSend() const { return Sent < Messages && Sent - Delivered < InFlight; }
    // Leaves Sent alone, so a message the transport refused is built again with the same number.
    // The other bytes hold the number's low byte: message 300 is filled with 44.
    FBytes Next()
    {
        FBytes Bytes(MessageSize, uint8_t(Sent));
        std::memcpy(Bytes.data(), &Sent, 4);
        return Bytes;
    }
    void Deliver(const uint8_t* Data, size_t Size)
    {
        uint32_t Number = 0;
        if (Size >= 4)
            std::memcpy(&Number, Data, 4);
        // The number must equal the count delivered so far, so a gap, a duplicate and a swap all
        // clear the flag, and it stays cleared. If message 5 came twice, the second copy would
        // meet a count of 6.
        InOrder = InOrder && Number == Delivered;
        // The number comes from received bytes, so it is checked before it indexes SentAt.
        if (Number < Messages)
            Latency.push_back(std::chrono::duration<double>(Clock::now() - SentAt[Number]).count());
        ++Delivered;
    }
    void Report(benchmark::State& State, double Seconds)
    {
        if (Delivered < Messages || !InOrder)
        {
            // Static, so the text is still there after Report returns.
            static char Text[128];
            std::snprintf(Text, sizeof(Text), "%s: %u sent, %u delivered",
                          Delivered < Messages ? "not every message arrived in time" : "out of order", Sent,
                          Delivered);
            State.SkipWithError(Text);
        }
        double Sum = 0;
        for (double Value : Latency)
            Sum += Value;
        std::vector<double> Sorted = Latency;
        std::sort(Sorted.begin(), Sorted.end());
        // The benchmarks use manual time, so this value is the iteration's time. Connecting and
        // teardown fall outside it.
        State.SetIterationTime(Seconds);
        State.counters["msgs/s"] = double(Delivered) / Seconds;
        State.counters["latency_ms"] = Latency.empty() ? 0.0 : Sum / double(Latency.size()) * 1000.0;
        // For 20000 latencies the index is 19800, which leaves 199 larger values. The division
        // rounds down, so the index stays below the size; the empty case is handled apart.
        State.counters["p99_ms"] = Sorted.empty() ? 0.0 : Sorted[Sorted.size() * 99 / 100] * 1000.0;
    }
};

// Turns a percentage into the relay's drop probability, 5 becoming 0.05. The seed is fixed so that
// runs are repeatable, and reordering is off so that loss is the only disturbance.
kit_test::FKitRelaySettings Lossy(int64_t Percent)
{
    kit_test::FKitRelaySettings Settings;
    Settings.Seed = 7;
    Settings.Drop = double(Percent) / 100.0;
    Settings.Reorder = 0.0;
    return Settings;
}

double Elapsed(Clock::time_point Start)
{
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

void BM_KitReliable(benchmark::State& State)
{
    for (auto _ : State)
    {
        kit_test::FStorePeer B;
        kit_test::FKitRelay Relay(Lossy(State.range(0)), B.Address());
        // The order matters: the relay needs B's address, B must then advertise the relay's client
        // port, and only after that may A connect to the advertised address. Otherwise the traffic
        // would bypass the relay.
        B.Readvertise(kit_test::Loopback(Relay.ClientPort()));
        kit_test::FStorePeer A;
        bdReference<bdConnection> Connection = A.Connect(B.Advertised());
        const Clock::time_point Opened = Clock::now();
        // The relay is pumped after each peer, so one pass can carry a datagram from A to B and
        // the answer back to A.
        while (Connection->getStatus() != bdConnection::BD_CONNECTED && Elapsed(Opened) < 10.0)
        {
            A.Pump();
            Relay.Pump();
            B.Pump();
            Relay.Pump();
        }
        FDelivery Run;
        const Clock::time_point Start = Clock::now();
        while (Run.Delivered < Messages && Elapsed(Start) < TimeLimit)
        {
            while (Run.CanSend())
            {
                // Stamped before the send, so the latency includes time spent queued in the
                // connection. A refused send leaves Sent unchanged, and the next attempt
                // overwrites the stamp.
                Run.SentAt[Run.Sent] = Clock::now();
                if (!Connection->send(kit_test::MakeMessage(1, Run.Next()), true))
                    break;
                ++Run.Sent;
            }
            A.Pump();
            Relay.Pump();
            B.Pump();
            Relay.Pump();
            for (const kit_test::FStorePeer::FReceived& Got : B.Received)
                Run.Deliver(Got.Payload.data(), Got.Payload.size());
            // Without this the next pass would deliver the same messages again and break the order
            // check.
            B.Received.clear();
        }
        Run.Report(State, Elapsed(Start));
    }
}
// The arguments are loss percentages. One iteration is already a whole run of 20000 messages,
// hence the fixed count of one.
BENCHMARK(BM_KitReliable)->Arg(0)->Arg(5)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

#if MG_HAVE_USRSCTP
// usrsctp with its packets carried in UDP datagrams of our own sockets. Each
// endpoint is a registered address that names its side of the link: usrsctp
// sends with the sending side's address (an association's local and remote
// addresses are both its side's), and a datagram that arrives is handed in
// under the receiving side's.
struct FSctpEndpoint
{
    std::unique_ptr<bdSocket> Socket = kit_test::OpenLoopbackSocket();
    bdAddr To;
};

// The output callback usrsctp calls for each packet; Address is the endpoint pointer put into
// sconn_addr. It reports success whatever sendTo returns, so a datagram that did not go out is
// treated like one lost on the way.
int SctpOutput(void* Address, void* Buffer, size_t Length, uint8_t, uint8_t)
{
    FSctpEndpoint* From = static_cast<FSctpEndpoint*>(Address);
    From->Socket->sendTo(From->To, Buffer, uint32_t(Length));
    return 0;
}

void SctpInput(FSctpEndpoint& Endpoint)
{
    uint8_t Buffer[65536];
    for (;;)
    {
        bdAddr Source;
        const int32_t Received = Endpoint.Socket->receiveFrom(Source, Buffer, sizeof(Buffer));
        // A reset reports an earlier datagram that could not be delivered, not an empty queue, so
        // reading goes on.
        if (Received == BD_SOCKET_CONNECTION_RESET)
            continue;
        if (Received <= 0)
            return;
        usrsctp_conninput(&Endpoint, Buffer, size_t(Received), 0);
    }
}

// The address is the endpoint's own pointer, so the endpoint must stay in place until it is
// deregistered. The port is an SCTP port carried inside the packets and has nothing to do with the
// UDP port.
sockaddr_conn ConnAddress(FSctpEndpoint& Endpoint, uint16_t Port)
{
    sockaddr_conn Address{};
    Address.sconn_family = AF_CONN;
    Address.sconn_port = htons(Port);
    Address.sconn_addr = &Endpoint;
    return Address;
}

// usrsctp's state is global to the process, and the benchmark function runs once per loss rate, so
// only the first call initialises it. It starts no threads, which makes the caller responsible for
// the timers.
void SctpStart()
{
    static bool Started = false;
    if (Started)
        return;
    usrsctp_init_nothreads(0, &SctpOutput, nullptr);
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    // The kit's retransmission bounds (0.02 s to 2 s, first 0.3 s), and no
    // give-up, so that both recover from loss on the same terms.
    usrsctp_sysctl_set_sctp_rto_min_default(20);
    // These values are in milliseconds.
    usrsctp_sysctl_set_sctp_rto_initial_default(300);
    usrsctp_sysctl_set_sctp_rto_max_default(2000);
    usrsctp_sysctl_set_sctp_assoc_rtx_max_default(1000);
    usrsctp_sysctl_set_sctp_path_rtx_max_default(1000);
    Started = true;
}

void BM_UsrsctpReliable(benchmark::State& State)
{
    SctpStart();
    for (auto _ : State)
    {
        FSctpEndpoint Server;
        FSctpEndpoint Client;
        kit_test::FKitRelay Relay(Lossy(State.range(0)), kit_test::Loopback(Server.Socket->getBoundPort()));
        // Each side sends to the relay's port facing it, so both directions pass through the loss.
        Client.To = kit_test::Loopback(Relay.ClientPort());
        Server.To = kit_test::Loopback(Relay.ServerSidePort());
        usrsctp_register_address(&Server);
        usrsctp_register_address(&Client);
        struct socket* Listener = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
        struct socket* Outgoing = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
        const int On = 1;
        // Turns off the delay that would hold back small messages to bundle them, which would
        // otherwise show up as latency.
        usrsctp_setsockopt(Outgoing, IPPROTO_SCTP, SCTP_NODELAY, &On, sizeof(On));
        // Both ends run in this thread. A blocking call would wait for packets that only Service
        // can move.
        usrsctp_set_non_blocking(Listener, 1);
        usrsctp_set_non_blocking(Outgoing, 1);
        sockaddr_conn ServerAddress = ConnAddress(Server, 5000);
        sockaddr_conn ClientAddress = ConnAddress(Client, 5001);
        usrsctp_bind(Listener, reinterpret_cast<sockaddr*>(&ServerAddress), sizeof(ServerAddress));
        usrsctp_listen(Listener, 1);
        usrsctp_bind(Outgoing, reinterpret_cast<sockaddr*>(&ClientAddress), sizeof(ClientAddress));
        // Port 5000 selects the listener, but the pointer is the client's, so that SctpOutput
        // sends through the client's socket.
        sockaddr_conn Remote = ConnAddress(Client, 5000);
        usrsctp_connect(Outgoing, reinterpret_cast<sockaddr*>(&Remote), sizeof(Remote));

        Clock::time_point LastTimers = Clock::now();
        auto Service = [&]
        {
            const Clock::time_point Now = Clock::now();
            const auto Milliseconds =
                std::chrono::duration_cast<std::chrono::milliseconds>(Now - LastTimers).count();
            if (Milliseconds > 0)
            {
                usrsctp_handle_timers(uint32_t(Milliseconds));
                // Advances by the whole milliseconds handed over, not to Now, so the fraction is
                // kept. After 2.7 ms the timers get 2 and the remaining 0.7 counts towards the
                // next call.
                LastTimers += std::chrono::milliseconds(Milliseconds);
            }
            SctpInput(Server);
            Relay.Pump();
            SctpInput(Client);
            Relay.Pump();
        };
        struct socket* Accepted = nullptr;
        const Clock::time_point Opened = Clock::now();
        while (!Accepted && Elapsed(Opened) < 10.0)
        {
            Service();
            Accepted = usrsctp_accept(Listener, nullptr, nullptr);
        }
        if (Accepted)
            usrsctp_set_non_blocking(Accepted, 1);
        FDelivery Run;
        const Clock::time_point Start = Clock::now();
        uint8_t Buffer[2048];
        // Without an accepted socket the loop is skipped, and Report turns the missing messages
        // into an error.
        while (Accepted && Run.Delivered < Messages && Elapsed(Start) < TimeLimit)
        {
            while (Run.CanSend())
            {
                const FBytes Bytes = Run.Next();
                Run.SentAt[Run.Sent] = Clock::now();
                if (usrsctp_sendv(Outgoing, Bytes.data(), Bytes.size(), nullptr, 0, nullptr, 0, SCTP_SENDV_NOINFO,
                                  0) < 0)
                    break;
                ++Run.Sent;
            }
            Service();
            for (;;)
            {
                socklen_t InfoLength = 0;
                unsigned int InfoType = 0;
                int Flags = 0;
                // SCTP keeps message boundaries, so each successful read is one whole message and
                // can go to Deliver as it is.
                const ssize_t Got = usrsctp_recvv(Accepted, Buffer, sizeof(Buffer), nullptr, nullptr, nullptr,
                                                  &InfoLength, &InfoType, &Flags);
                if (Got <= 0)
                    break;
                Run.Deliver(Buffer, size_t(Got));
            }
        }
        Run.Report(State, Elapsed(Start));
        if (Accepted)
            usrsctp_close(Accepted);
        usrsctp_close(Outgoing);
        usrsctp_close(Listener);
        // Closing only starts the shutdown. These passes let its packets travel while the
        // endpoints, the relay and the registrations still exist.
        for (int I = 0; I < 50; ++I)
            Service();
        // usrsctp knows the endpoints by raw pointer, so they are deregistered before they go out
        // of scope.
        usrsctp_deregister_address(&Server);
        usrsctp_deregister_address(&Client);
    }
}
BENCHMARK(BM_UsrsctpReliable)->Arg(0)->Arg(5)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

#if MG_HAVE_ENET
void BM_EnetReliable(benchmark::State& State)
{
    // A static, so ENet is initialised once for all the loss rates and its result is remembered.
    static const bool Initialised = enet_initialize() == 0;
    if (!Initialised)
    {
        State.SkipWithError("ENet did not start");
        return;
    }
    for (auto _ : State)
    {
        ENetAddress Any{};
        Any.host = ENET_HOST_ANY;
        // Port 0 lets the system choose. The port actually bound is read back from Server->address
        // when the relay is made.
        Any.port = 0;
        ENetHost* Server = enet_host_create(&Any, 1, 1, 0, 0);
        ENetHost* Client = enet_host_create(nullptr, 1, 1, 0, 0);
        kit_test::FKitRelay Relay(Lossy(State.range(0)), kit_test::Loopback(Server->address.port));
        ENetAddress Through{};
        enet_address_set_host_ip(&Through, "127.0.0.1");
        Through.port = Relay.ClientPort();
        ENetPeer* ToServer = enet_host_connect(Client, &Through, 1, 0);
        FDelivery Run;
        bool Connected = false;
        auto Service = [&]
        {
            ENetEvent Event;
            // A timeout of 0 makes the call return at once, so the loop handles what is ready and
            // never blocks the other end.
            while (enet_host_service(Client, &Event, 0) > 0)
            {
                if (Event.type == ENET_EVENT_TYPE_CONNECT)
                    Connected = true;
                if (Event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(Event.packet);
            }
            Relay.Pump();
            while (enet_host_service(Server, &Event, 0) > 0)
                if (Event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    // The data belongs to the packet, so it is delivered before the packet is
                    // destroyed. A received packet is the receiver's to free.
                    Run.Deliver(Event.packet->data, Event.packet->dataLength);
                    enet_packet_destroy(Event.packet);
                }
            Relay.Pump();
        };
        const Clock::time_point Opened = Clock::now();
        while (!Connected && Elapsed(Opened) < 10.0)
            Service();
        const Clock::time_point Start = Clock::now();
        while (Connected && Run.Delivered < Messages && Elapsed(Start) < TimeLimit)
        {
            while (Run.CanSend())
            {
                const FBytes Bytes = Run.Next();
                Run.SentAt[Run.Sent] = Clock::now();
                ENetPacket* Packet = enet_packet_create(Bytes.data(), Bytes.size(), ENET_PACKET_FLAG_RELIABLE);
                if (enet_peer_send(ToServer, 0, Packet) < 0)
                {
                    // ENet takes ownership of a packet only when the send succeeds; a refused one
                    // has to be destroyed here.
                    enet_packet_destroy(Packet);
                    break;
                }
                ++Run.Sent;
            }
            // enet_peer_send only queues. Flushing puts the new packets on the socket before
            // Service pumps the relay.
            enet_host_flush(Client);
            Service();
        }
        Run.Report(State, Elapsed(Start));
        enet_host_destroy(Client);
        enet_host_destroy(Server);
    }
}
BENCHMARK(BM_EnetReliable)->Arg(0)->Arg(5)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
