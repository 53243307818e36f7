#pragma once
// The program's one peer manager: made at engine start-up once the network
// thread runs, ticked by the frame's online update, destroyed at exit.

class NetPeerManager;
class NetworkThread;
class UEngine;

// Creates the manager and starts its transport on the thread's socket
// (without a thread the manager has no transport); false when one exists.
bool CreatePeerManager(NetworkThread* Thread);
void DestroyPeerManager();
// The settings of section [PeerManager] (clients a hosted game takes, the
// LAN query port, the peers' time-outs) and the join versions of Version.ini into the manager.
// File null: the system ini. A value out of its range is reported and the
// value kept.
class FSettingsStore;
void ReadPeerManagerSettings(FSettingsStore* Store, NetPeerManager& Peers, const char16_t* File = nullptr,
                             const char16_t* VersionFile = u"Version.ini");
// The manager, or null.
NetPeerManager* GetPeerManager();
// The listener every manager made from now on tells of LAN traffic (and
// the running one); null stops it.
class FNetLanListener;
void SetPeerLanListener(FNetLanListener* Listener);
// The manager's frame: transport events and handlers, then the timers.
void TickPeerManager(UEngine* Engine);
