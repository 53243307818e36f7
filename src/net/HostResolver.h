#pragma once
// Resolving host names without blocking the game: each request runs on a
// short-lived thread of its own, and the lookups of all such threads are
// serialised by one process-wide lock. The machine's own IPv4 address
// follows the command-line value "MULTIHOME=" and the switch "PRIMARYNET".

#include <atomic>
#include <cstdint>
#include <memory>

struct HostResolveRequest
{
    // IPv4 in network order, 0 until resolved.
    std::atomic<uint32_t> Address{0};
    // Non-zero while the resolver thread runs; only the thread clears it.
    std::atomic<uint32_t> Pending{0};
    char HostName[256] = {};
    // Empty unless the resolve failed; read after Pending became 0.
    char Error[256] = {};
};

// Starts resolving Name on its own thread; the request is shared with the
// thread, so the caller may let go of it at any time.
std::shared_ptr<HostResolveRequest> StartResolve(const char16_t* Name);

// The pause between two tries of a lookup that failed for a temporary
// reason (milliseconds; tests shorten it).
extern std::atomic<uint32_t> GResolveRetryPauseMs;

enum class ELocalAddressAnswer
{
    BindToAny,
    BindToAddress,
};

// The machine's IPv4 address (network order) and whether the caller binds to
// it or to any address. CommandLine: the process command line.
ELocalAddressAnswer GetLocalHostAddress(uint32_t& Address, const char16_t* CommandLine);
