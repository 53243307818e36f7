#pragma once
// The game's network services as the engine reaches them (FNetworkServices):
// the network thread with its socket, and the player heartbeat table. The
// peer manager's operations go to the peer manager's own services
// (net/peer/PeerManagerServices.h), which install themselves over these.
//
// Configuration (system ini, section "NetworkThread"): "Port" (default 8888;
// 0 binds an ephemeral port) and "BindAddress" (a dotted IPv4 address; when
// absent the machine's address follows "MULTIHOME=" and "PRIMARYNET" on the
// command line).

#include <cstdint>

class NetworkThread;

struct FNetworkConfig
{
    uint16_t Port = 8888;
    // Network order; 0 when not configured.
    uint32_t BindAddress = 0;
    // Every datagram stays on this machine (127.0.0.0/8; LAN broadcasts go
    // to 127.0.0.1): a test set-up that must not reach the LAN.
    bool LoopbackOnly = false;
};

// Reads the section from the settings store (defaults without one).
FNetworkConfig ReadNetworkConfig();

// Installs the services in GEngineServices (before the engine starts).
void InstallNetworkServices();
// Puts the previous services back (tests).
void UninstallNetworkServices();

// The running network thread, or null.
NetworkThread* GetNetworkThread();
// Tests: the thread GetNetworkThread answers instead (null: the services' own).
void SetNetworkThreadForTests(NetworkThread* Thread);
