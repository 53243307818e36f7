#pragma once
// The player controller's plain natives that reach the platform: the exit
// request, the clipboard and the address of the connection a player plays
// through.

#include "core/String.h"

class APlayerController;
class UNetConnection;
class UNetDriver;

// Posts the quit message and asks the main loop to end.
void PlayerExit();
void PlayerCopyToClipboard(const FString& Text);
FString PlayerPasteFromClipboard();
// "a.b.c.d:port" of the connection's remote end (from network byte order);
// "" when the player is no network connection.
FString ConnectionAddressText(UNetConnection* Connection);
FString PlayerNetworkAddress(APlayerController* Player);
// On a client connected to a server: that connection's address; else "".
FString ServerNetworkAddress(const UNetDriver* Driver);
