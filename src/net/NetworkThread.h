#pragma once
// NetworkThread: the owner of the game's one UDP socket. It keeps a pool of
// 512 datagram records, one send queue and four receive queues (game,
// packet transport, heartbeat control, voice), and runs the "Network
// Thread": each period a transfer pass (merge and send the queued
// datagrams, then pump the online kit's network object, whose socket router
// hands received game datagrams to this object's packet interceptor) and a
// control pass (the player heartbeat table), then a sleep for the rest of
// the period. The game thread only enqueues and drains, so no game code
// blocks on the socket.
//
// The socket is shared with the online kit: the kit's network object is
// started on it, and the router offers this object the datagrams that
// belong to the game (see bdSocketRouter.h for how the two kinds are told
// apart). Framed datagrams are described in NetDatagram.h.

#include "core/String.h"
#include "core/WorkerThread.h"
#include "net/NetDatagram.h"
#include "net/NetPlayerSlotTable.h"
#include "net/transport/TransportHost.h"
#include "online_service/bdSocket/bdPacketInterceptor.h"
#include "online_service/bdSocket/bdSocket.h"
#include "platform/win32/Sync.h"

#include <atomic>
#include <cstdint>
#include <memory>

class bdNetImpl;

// A received game datagram: the bytes after its type byte. The caller hands
// the record back with NetworkThread::ReleaseRecord.
struct NetGameDatagramView
{
    const uint8_t* Data = nullptr;
    uint32_t Length = 0;
    sockaddr_in Address{};
    int32_t Error = 0;
    NetDatagram* Record = nullptr;
};

// Told when a received record carries a socket error that means the peer at
// that address is gone (the peer layer closes its connection).
using FNetConnectionLostHook = void (*)(const sockaddr_in& Address);
extern std::atomic<FNetConnectionLostHook> GNetConnectionLostHook;

class NetworkThread : public FWorkerThread, private FControlSender
{
public:
    static constexpr uint32_t RecordCount = 512;
    static constexpr uint16_t DefaultPort = 8888;
    static constexpr int32_t DefaultPeriodMs = 33;
    // A receive queue holds at most this many records, so that a queue whose
    // reader is late (or a flood of one kind) never takes the whole pool.
    static constexpr uint32_t ReceiveQueueLimit = 128;
    // The game peers remembered for the socket router.
    static constexpr uint32_t KnownPeerCount = 64;

    // Network: the online kit's network object whose router this thread
    // pumps (null: the process's one).
    explicit NetworkThread(bdNetImpl* Network = nullptr);
    ~NetworkThread();

    // --- Socket start-up (game thread, before the thread runs).

    // Opens the socket, sets its buffers and non-blocking mode and the local
    // address: BindAddress (network order) when not 0, else the machine's
    // address per GetLocalHostAddress (command line "MULTIHOME=",
    // "PRIMARYNET"). False when the socket could not be opened; the reason
    // is in GetLastError().
    bool InitSockets(const char16_t* CommandLine, uint32_t BindAddress = 0);
    // Binds at the local port, moving on by Step at most Tries times; the
    // bound port (read back for port 0), or 0 when every try failed.
    uint16_t BindPort(int32_t Tries, int32_t Step);
    // Opens the socket when needed and, the first time, binds it to Port.
    bool EnsureLanSocket(uint16_t Port = DefaultPort);
    void SetLocalPort(uint16_t Port);
    uint16_t GetLocalPort() const;
    const sockaddr_in& GetLocalAddress() const { return LocalAddress; }
    bool IsBound() const { return Bound.load(); }
    bdSocket& GetSocket() { return Socket; }
    FString GetLastError();

    // --- Game thread.

    // A game datagram (its first byte is the type 0); Length, or 0 when no
    // record is free or it does not fit a framed datagram.
    int32_t SendGameDatagram(const sockaddr_in& Address, const uint8_t* Data, uint32_t Length);
    // Voice bytes behind a type 3 first part; Length, or 0.
    int32_t SendVoiceDatagram(const sockaddr_in& Address, const uint8_t* Data, uint32_t Length);
    // The packet transport's hooks onto this thread's queues.
    TransportHooks GetTransportHooks();
    static int SendTransportBuffers(const TransportBuffer* Buffers, size_t Count, const sockaddr_in& To, void* Context);
    static int ReceiveTransportDatagram(uint8_t* Buffer, size_t Size, sockaddr_in& From, void* Context);
    // The next game datagram, or a view without record when none waits.
    NetGameDatagramView ReceiveGameDatagram();
    void ReleaseRecord(NetDatagram* Record);
    // Copies the next voice datagram's bytes; their count, 0 when none waits.
    int32_t ReceiveVoiceDatagram(sockaddr_in& Address, uint8_t* Buffer, uint32_t Size);
    void DrainGameQueue();
    void DrainVoiceQueue();
    // The game, transport and voice queues: records nobody reads go back to
    // the pool (the control queue is the thread's own).
    void DrainReceiveQueues();
    // Period = 1000 / Hz, with Hz below 10 taken as 10.
    void SetTickRate(int32_t Hz);
    void SetPeriod(int32_t Milliseconds);
    int32_t GetPeriod() const { return PeriodMs.load(); }
    // Asks the thread to stop (it ends within one period).
    void Stop();

    NetPlayerSlotTable& GetSlots() { return Slots; }
    // Held for the whole transfer pass; the online layer's stop takes it too.
    plat::CriticalSection& GetRouterLock() { return RouterLock; }
    bool IsRouterRegistered() const { return RouterRegistered.load(); }

    // --- Network thread (tests call the passes directly).

    void TransferPass();
    void ControlPass();
    // The packet interceptor: claims a framed game datagram and sorts it
    // into the receive queues; false for anything that is not one.
    bool AcceptDatagram(const sockaddr_in& From, const uint8_t* Data, uint32_t Size);
    bool OwnsPeer(const sockaddr_in& Address) const;
    // The interceptor the thread registers with the kit's router.
    bdPacketInterceptor& GetRouterHook() { return RouterHook; }

    uint32_t GetFreeRecordCount() { return FreeRecords.GetCount(); }
    uint32_t GetQueueCount(uint8_t Type);
    uint32_t GetSendQueueCount() { return SendQueue.GetCount(); }

    // FWorkerThread.
    void Run() override;
    int32_t GetStackSize() override { return 1024 * 1024; }
    const char16_t* GetThreadName() override { return u"Network Thread"; }
    const char* GetThreadNameAnsi() override { return "Network Thread"; }
    bool StopAndWait(bool RequestStopFlag) override;

private:
    class FRouterHook final : public bdPacketInterceptor
    {
    public:
        explicit FRouterHook(NetworkThread& InOwner) : Owner(InOwner) {}
        bool accept(bdSocket* Socket, bdAddr Source, const uint8_t* Datagram, uint32_t Size) override;
        bool sharesSocket() const override { return true; }
        bool ownsPeer(const bdAddr& Source) override;

    private:
        NetworkThread& Owner;
    };

    struct FKnownPeer
    {
        uint32_t Host = 0;
        uint16_t Port = 0;
        uint64_t LastUse = 0;
    };

    bool SendControl(const sockaddr_in& To, const uint8_t* Message, uint32_t Length) override;
    // A record from the pool (recycling voice records when it is empty).
    NetDatagram* TakeRecord();
    // A record holding Length bytes of first part; null when none is free.
    NetDatagram* MakeRecord(const sockaddr_in& Address, const uint8_t* FirstPart, uint32_t Length);
    void QueueReceived(NetDatagram* Record);
    void QueueVoice(const sockaddr_in& From, const uint8_t* Voice, uint32_t Length);
    void MergeSendQueue();
    void SendQueued();
    void NotePeer(const sockaddr_in& Address);
    void SetLastError(const FString& Text);
    // Pops a record of a game or transport queue, dropping those whose error
    // reports a lost peer.
    NetDatagram* PopReceived(FDatagramQueue& Queue);
    void RegisterWithRouter();
    void UnregisterFromRouter();

    bdSocket Socket;
    plat::CriticalSection RouterLock;
    FRouterHook RouterHook{*this};
    bdNetImpl* Network = nullptr;
    sockaddr_in LocalAddress{};
    plat::CriticalSection ErrorLock;
    FString LastError;
    std::unique_ptr<NetDatagram[]> Records;
    FDatagramQueue FreeRecords;
    FDatagramQueue SendQueue;
    FDatagramQueue GameQueue;
    FDatagramQueue TransportQueue;
    FDatagramQueue ControlQueue;
    FDatagramQueue VoiceQueue;
    std::atomic<bool> Bound{false};
    std::atomic<bool> RouterRegistered{false};
    std::atomic<int32_t> PeriodMs{DefaultPeriodMs};
    NetPlayerSlotTable Slots;
    plat::Event Wake{false};
    FKnownPeer KnownPeers[KnownPeerCount];
    uint64_t PeerClock = 0;
};
