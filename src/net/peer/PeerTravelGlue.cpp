// The travel handler and the travel objects' glue.

#include "net/peer/PeerTravelGlue.h"

#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/TravelURL.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "net/NetDriver.h"
#include "net/peer/NetPeerManager.h"
#include "net/peer/TravelChannelHandler.h"

bool HasTravelServer(const NetPeerManager&)
{
    return false;
}

void TravelServerAddClient(NetPeerManager&, NetPeer*)
{
}

void ReleaseTravelPeer(NetPeerManager&, NetPeer*)
{
}

void DestroyTravelObjects(NetPeerManager&)
{
}

int32_t TravelChannelHandler::Receive(NetPeer&, uint8_t, const uint8_t*, uint32_t, UEngine*)
{
    return 1;
}

int32_t TravelChannelHandler::Tick(NetPeer&, UEngine*)
{
    return 1;
}

void NetPeerManager::TravelNow(UEngine* Engine)
{
    auto* Game = Engine ? Cast<UGameEngine>(Engine) : nullptr;
    ALevelInfo* Info = Game && Game->CurrentLevel ? Game->CurrentLevel->GetLevelInfoActor() : nullptr;
    if (!Info || Info->PendingTravel.IsEmpty())
        return;
    if (FNetDriver* Driver = FNetDriver::Of(GetNetDriver()))
        Driver->CloseAllNetConnections();
    // The pending text (a "?RESTART" included) is taken as it stands
    // relative to the base URL: the current URL's options are not carried.
    const FString Text = Info->PendingTravel;
    Info->PendingTravel = FString();
    FString Error;
    if (!Game->Browse(FTravelURL(&Game->LastURL, *Text, TRAVEL_Relative), nullptr, Error))
        FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: travel to %s failed: %s", *Text, *Error);
}
