#pragma once
// The fixture of the controller tests that play between a server and a
// client over real sockets on 127.0.0.1 through the seeded lossy relay: the
// network play's natives bound, the player controller's remote functions
// declared, the roles replicated; the client joins through the relay and
// has its copy of the player controller.

#include "../net/ReplicationTestSupport.h"

#include "controller/net/NetPlay.h"
#include "controller/net/RemoteFunctions.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "object/objects/NativeTables.h"

#include <memory>

class PlayerNetFixture : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = ControllerNet::GetNetPlayNativeBodies(Count);
        RegisterNativeFunctionRows(Rows, Count);
        ControllerNet::DeclareRemoteFunctions(APlayerController::StaticClass());
        ReplicateModuleMembers({{u"msNetwork", {u"Role", u"RemoteRole", u"bTearOff", u"bNetOwner"}}});
    }
    void TearDown() override
    {
        ReplicationTest::TearDown();
        ForgetModuleReplication();
    }

    // The sides over the relay and the client's copy of its player
    // controller; false when the client did not join.
    bool Join(const FRelaySettings& Settings)
    {
        MakeSides();
        Relay = std::make_unique<FLossyRelay>(Settings, Server.Port->Port());
        Player = Cast<APlayerController>(Connect(Relay.get()) ? ServerPlayer : nullptr);
        return Player && StepUntil([&] { return Mine() && Mine()->msNetwork.Role == ROLE_AutonomousProxy; });
    }
    APlayerController* Mine() { return Cast<APlayerController>(ClientCopy(ServerPlayer)); }

    // Runs a call on the client's copy as the client's script would.
    template <class F>
    void OnClient(F Call)
    {
        GNetDriver = Client.Driver;
        Call();
        GNetDriver = nullptr;
    }

    std::unique_ptr<FLossyRelay> Relay;
    APlayerController* Player = nullptr;
    APawn* Body = nullptr;
};
