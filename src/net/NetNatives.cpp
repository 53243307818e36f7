#include "net/NetNatives.h"

#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ControllerRecords.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "object/script/NativeParams.h"
#include "platform/winsock/Winsock.h"

namespace
{
void execresetConnectionPing(UObject* Object, void*, void*, uint32_t*)
{
    ResetConnectionPing(Cast<APlayerController>(Object));
}

// The LAN error handler asks whether the machine's network cable is in.
void execisRJ45Plugged(UObject*, void*, void* Result, uint32_t*)
{
    ReturnNativeBool(Result, winsock::IsNetworkLinkUp());
}

const FNativeFunctionRow Rows[] = {
    {1677, &execresetConnectionPing, u"APlayerController", u"execresetConnectionPing"},
    {1030, &execisRJ45Plugged, u"ULANErrorHandler", u"execisRJ45Plugged"},
};
} // namespace

const FNativeFunctionRow* GetNetNativeBodies(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

bool ResetConnectionPing(APlayerController* Controller)
{
    if (!Controller)
        return false;
    // A server's controller is driven through its client's connection; a
    // client's local controller through a viewport, its server connection
    // being the process driver's.
    FNetConnection* Own = FNetConnection::Of(Cast<UNetConnection>(Controller->Player));
    UNetDriver* Driver = Own ? Own->Driver : GNetDriver;
    FNetDriver* Net = FNetDriver::Of(Driver);
    if (!Net)
        return false;
    Net->ResetNetSpeeds();
    return true;
}
