#pragma once
// WM_COPYDATA between processes of the same user: a window published under a
// name receives, on its own thread, the data another process sends to that
// name, as a WM_COPYDATA message whose COPYDATASTRUCT lives for the call.
//
// The channel is a local stream socket "<name>.sock" in the runtime folder
// (RuntimeFolder.h), guarded by a lock file "<name>.sock.lock" that the
// publisher holds, so a socket left by a crashed copy is replaced and a live
// one is never taken over. One request per connection, little-endian:
//
//   "MGCD"    4 bytes   magic
//   version   16 bits   1
//   reserved  16 bits   0
//   dwData    64 bits
//   cbData    32 bits   at most MaxCopyDataBytes
//   data      cbData bytes
//
// and one status byte back (ECopyDataStatus). Peers of another user are
// refused on both sides (SO_PEERCRED); a request that is too long, malformed
// or not complete in time is refused without delivering anything. The
// listener reads every connection as its bytes come in, so a peer that
// stalls holds up no other.

#include "platform/win32/Threads.h"
#include "platform/win32/WindowsMessages.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace plat
{

inline constexpr uint32_t MaxCopyDataBytes = 64 * 1024;
inline constexpr uint32_t CopyDataHeaderBytes = 20;
inline constexpr uint16_t CopyDataVersion = 1;

enum ECopyDataStatus : uint8_t
{
    CopyDataDelivered = 1,  // the window procedure ran
    CopyDataRefused = 2,    // malformed or too long
    CopyDataNotHandled = 3, // the window is gone or its thread did not take it in time
};

enum class ECopyDataResult
{
    Delivered,
    NoReceiver, // nobody publishes the name
    Refused,    // the receiver refused the request
    NotHandled, // the receiver could not deliver it
    TimedOut,   // no answer in time
    Failed,     // a local error, or a receiver of another user
};

// The request bytes for dwData and the data (exposed for tests).
std::string EncodeCopyDataRequest(uintptr_t DataWord, const void* Data, uint32_t Bytes);

class CopyDataListener
{
public:
    CopyDataListener() = default;
    ~CopyDataListener();
    CopyDataListener(const CopyDataListener&) = delete;
    CopyDataListener& operator=(const CopyDataListener&) = delete;

    // Publishes Target under Name. DeliveryTimeoutMs bounds the wait for the
    // window's thread to run the message; RequestTimeoutMs bounds the time a
    // sender may take to send its request. False when the name is published
    // by a live listener already, or the socket cannot be made.
    bool Start(const char16_t* Name, HWND Target, uint32_t DeliveryTimeoutMs = 30000, uint32_t RequestTimeoutMs = 5000);
    // Stops listening and removes the socket. Safe on the window's thread
    // while a delivery to it is waiting (that delivery is dropped).
    void Stop();
    bool IsRunning() const { return Running; }
    // Requests refused so far (tests).
    uint32_t GetRefusedCount() const { return Refused.load(); }

private:
    // A connection whose request is still coming in.
    struct FPendingRequest
    {
        int Connection = -1;
        std::chrono::steady_clock::time_point Deadline;
        std::string Bytes; // received so far
    };

    static void Serve(void* Self);
    void AcceptConnections(std::vector<FPendingRequest>& Pending);
    // Reads what has come in; true while the request is not complete.
    // Otherwise it was answered (or refused) and the connection is done.
    bool ReadRequest(FPendingRequest& Request);
    void Answer(int Connection, uint8_t Status);
    bool Deliver(uintptr_t DataWord, const std::string& Data);

    Thread Worker;
    HWND Target = nullptr;
    int ListenSocket = -1;
    int LockFile = -1;
    int StopPipe[2] = {-1, -1};
    uint32_t DeliveryTimeout = 30000;
    uint32_t RequestTimeout = 5000;
    std::string SocketPath;
    bool Running = false;
    std::atomic<bool> Stopping{false};
    std::atomic<uint32_t> Refused{0};
};

// True while a live listener publishes Name (it holds the name's lock),
// whether or not it accepts connections at this moment.
bool IsCopyDataNamePublished(const char16_t* Name);

// Sends the data to the window published under Name and waits at most
// TimeoutMs for its answer. A listener whose queue is full, or one that holds
// the name but is not listening yet, is tried again until the time is up
// (TimedOut); NoReceiver only when nobody publishes the name.
ECopyDataResult SendCopyData(const char16_t* Name, uintptr_t DataWord, const void* Data, uint32_t Bytes,
                             uint32_t TimeoutMs);

// The socket path of a name (empty without a runtime folder or when the path
// is too long for a socket address).
std::string CopyDataSocketPath(const char16_t* Name);

} // namespace plat
