// Placeholders of the subsystems not built yet (see PendingSubsystems.h for
// what replaces each). Nothing here has an observable effect beyond the
// trace hook.

#include "engine/PendingSubsystems.h"

#include "engine/TravelURL.h"
#include "engine/input/InputServices.h"

#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineCommandServices.h"
#include "engine/EngineServices.h"
#include "engine/LevelRecords.h"
#include "engine/level/LevelWorldServices.h"
#include "engine/maps/MapServices.h"
#include "engine/model/Model.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"

#include "core/MemoryStack.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/Primitive.h"
#include "engine/level/Level.h"

#include <algorithm>
#include <cmath>
#include <vector>

FPendingTraceHook GPendingTrace = nullptr;

namespace
{

void Trace(const char16_t* Step)
{
    if (GPendingTrace)
        GPendingTrace(Step);
}

// Keeps the network thread's period so the frequency command can be seen to work.
class FPendingNetwork final : public FNetworkServices
{
public:
    void CreateAndStartThread() override
    {
        Trace(u"Network.StartThread");
        Thread = true;
    }
    void StopThread() override { Trace(u"Network.StopThread"); }
    void DestroyThread() override
    {
        Trace(u"Network.DestroyThread");
        Thread = false;
    }
    bool HasThread() override { return Thread; }
    int32_t GetThreadPeriod() override { return Period; }
    void SetThreadPeriod(int32_t Milliseconds) override
    {
        Trace(u"Network.SetThreadPeriod");
        Period = Milliseconds;
    }
    void UsePlayerSlot(uint32_t, int32_t) override { Trace(u"Network.UsePlayerSlot"); }
    void FreePlayerSlot(uint32_t, int32_t) override { Trace(u"Network.FreePlayerSlot"); }
    void CreateAndStartPeerManager() override
    {
        Trace(u"Network.StartPeerManager");
        PeerManager = true;
    }
    void DestroyPeerManager() override
    {
        Trace(u"Network.DestroyPeerManager");
        PeerManager = false;
    }
    bool HasPeerManager() override { return PeerManager; }
    bool HasSession() override { return false; }
    bool HostsSession() override { return false; }
    bool IsTransportUp() override { return false; }
    bool GetLocalNetworkAddress(uint32_t&) override
    {
        Trace(u"Network.GetLocalNetworkAddress");
        return false;
    }
    void TickPeerManager(float) override { Trace(u"Network.TickPeerManager"); }
    void EnterServerTravel(const char16_t* URL) override
    {
        Trace(u"Network.EnterServerTravel");
        // Without peers to take along, the server enters the map by itself.
        if (auto* Engine = GEngine ? Cast<UGameEngine>(GEngine) : nullptr)
        {
            FString Error;
            Engine->Browse(FTravelURL(&Engine->LastURL, URL, TRAVEL_Absolute), nullptr, Error);
        }
    }
    void ClientTravel(UViewport*, const char16_t*, int32_t, int32_t) override { Trace(u"Network.ClientTravel"); }
    bool JoinServer(const char16_t* URL, FString& Error) override
    {
        Trace(u"Network.JoinServer");
        Error = FString::FromFormat(u"the game's network is not available to join %s", URL);
        return false;
    }
    void SendDiscovery() override { Trace(u"Network.SendDiscovery"); }
    void PumpSession() override { Trace(u"Network.PumpSession"); }
    void DeleteSessions() override { Trace(u"Network.DeleteSessions"); }

private:
    bool Thread = false;
    bool PeerManager = false;
    int32_t Period = 10;
};

FPendingNetwork PendingNetwork;

} // namespace

// Designated, so that each subsystem that replaces its placeholder touches one line.
FEngineServices GEngineServices = {
    .Scene = nullptr, // the renderer installs its services at start-up
    .Physics = nullptr, // the physics work installs its services at start-up
    .AI = nullptr, // the AI installs its services at start-up
    .Network = &PendingNetwork,
    .Online = nullptr, // the online layer installs its services at start-up
    .Hud = nullptr,  // the HUD installs its services at start-up
    .Menu = nullptr, // the menus install their manager's services on a client
    .Controllers = nullptr, // the controller work installs its services at start-up
    .GameActors = nullptr, // the game installs its actor services (challenges, progression)
    .Input = &GInputBindingServices,
    .Commands = &GEngineCommandServices,
    .Maps = &GMapServices,
    .Level = &GLevelServices,
    .World = &GLevelWorldServices,
    .Meshes = nullptr,    // the mesh subsystem installs its services at start-up
    .NetDriver = nullptr, // the network code installs its services at start-up
    .RenderWorld = nullptr, // the program installs the engine's at start, the controller work its own
    .VoiceChat = nullptr, // the audio installs voice chat on a client
    .Pawns = nullptr, // the pawn work installs its services at start-up
    .Movies = nullptr, // the renderer installs the movie layer's set-up at start-up
};


