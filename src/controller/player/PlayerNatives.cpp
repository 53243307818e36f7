/*
 * Passes exit and clipboard requests to the platform services and formats the remote address of a
 * network connection as text. Both address functions go through ConnectionAddressText, which
 * answers an empty string when there is no connection.
 */
#include "controller/player/PlayerNatives.h"

#include "core/PlatformServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ControllerRecords.h"
#include "net/NetConnection.h"

#include <arpa/inet.h>

void PlayerExit()
{
    RequestExit();
}

void PlayerCopyToClipboard(const FString& Text)
{
    CopyTextToClipboard(*Text);
}

FString PlayerPasteFromClipboard()
{
    return PasteTextFromClipboard();
}

FString ConnectionAddressText(UNetConnection* Connection)
{
    const FNetConnection* Net = Connection ? FNetConnection::Of(Connection) : nullptr;
    if (!Net)
        return FString();
    // In host order the top byte is the first number of the address, so the shifts work on either
    // byte order.
    const uint32_t Address = ntohl(Net->RemoteAddr.sin_addr.s_addr);
    return FString::FromFormat(u"%i.%i.%i.%i:%i", int32_t(Address >> 24), int32_t((Address >> 16) & 0xFF),
                               int32_t((Address >> 8) & 0xFF), int32_t(Address & 0xFF),
                               int32_t(ntohs(Net->RemoteAddr.sin_port)));
}

FString PlayerNetworkAddress(APlayerController* Player)
{
    // The cast gives null for a player that isn't a network connection.
    return Player ? ConnectionAddressText(Cast<UNetConnection>(Player->Player)) : FString();
}

FString ServerNetworkAddress(const UNetDriver* Driver)
{
    return Driver ? ConnectionAddressText(Driver->ServerConnection) : FString();
}
