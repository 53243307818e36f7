#include "Live/LiveServices.h"

#include "Live/Live.h"
#include "Live/UsageTracking.h"
#include "Live/VersusMenuFlow.h"
#include "engine/EngineServices.h"
#include "render/screens/LoadingScreens.h"
#include "render/screens/MessagePopupQueue.h"
#include "render/screens/ScreenManager.h"
#include "render/screens/ScreenRequest.h"

#include <memory>

namespace
{

class FLiveOnlineServices final : public FOnlineServices
{
public:
    FOnlineServices* Previous = nullptr;

    void Start() override
    {
        Live::start(NETWORK_MODE_LAN);
        if (!GMessagePopupQueue)
            GMessagePopupQueue = new FMessagePopupQueue;
    }
    // The online frame: the layer, then the first queued system message.
    void Update() override
    {
        if (Live* Layer = Live::Get())
            Layer->update();
        if (GMessagePopupQueue)
            GMessagePopupQueue->Process();
    }
    void Shutdown() override
    {
        VersusMenuFlow::Destroy();
        Live::shutdown();
        delete GMessagePopupQueue;
        GMessagePopupQueue = nullptr;
    }

    void CreateMenuFlow() override { VersusMenuFlow::Create(); }
    void DestroyMenuFlow() override { VersusMenuFlow::Destroy(); }
    void UpdateMenuFlow() override
    {
        if (VersusMenuFlow* Flow = VersusMenuFlow::Get())
            Flow->Update();
    }
    int32_t ExecMenuFlowCommand(const char16_t* Command, FLogOutput& Output) override
    {
        // The layer's own LAN words come before the menu flow's.
        if (Live* Layer = Live::Get(); Layer && Layer->Exec(Command, Output))
            return 1;
        VersusMenuFlow* Flow = VersusMenuFlow::Get();
        return Flow ? Flow->ExecOnlineMenuCommand(Command) : 0;
    }
    bool IsLevelFrozen() override
    {
        VersusMenuFlow* Flow = VersusMenuFlow::Get();
        return Flow && Flow->IsLevelFrozen();
    }
    int32_t GetNetworkMode() override
    {
        Live* Layer = Live::Get();
        return Layer ? Layer->NetworkMode : -1;
    }
    // LAN play has no lobby session, so a map load never runs the lobby pump.
    bool HasLobbySession() override { return false; }
    void StartLobbyPump() override {}
    void StopLobbyPump() override {}
    // No menu chooses skins yet: the players keep their defaults.
    void GetPlayerSkinIndices(TArray<int32_t>& Indices) override { Indices.Empty(); }

    void CreateUsageTracking() override
    {
        if (!Tracking)
            Tracking = std::make_unique<UsageTracking>("UsageTracking.log");
    }
    void StartUsageTracking() override
    {
        if (Tracking)
            Tracking->Start();
    }
    void PostUsageEvent(int32_t Id, const char16_t* Text, int32_t Flag) override
    {
        if (Tracking)
            Tracking->PostEvent(Id, Text, Flag);
    }
    void FlushUsageTracking() override
    {
        if (Tracking)
            Tracking->Flush();
    }
    void TickUsageTracking() override
    {
        if (Tracking)
            Tracking->Tick();
    }
    void DestroyUsageTracking() override { Tracking.reset(); }

    // A map loads behind the map loading screen; queued messages meanwhile
    // become loading screen texts.
    void BeginMapLoad(const char16_t* MapName) override
    {
        SetOnlineLoadingFlag(true);
        if (!CanLeaveScreenRequest())
            return; // the start-up screen, say, shows first or already covers the load
        // The map list names the map's picture; other maps use "<map>.dds".
        const Live* Layer = Live::Get();
        const OnlineMapEntry* Entry = Layer ? Layer->Maps.FindByName(MapName) : nullptr;
        SetPendingScreenRequest(MakeMapLoadingRequest(nullptr, nullptr, MapName, Entry ? *Entry->PictureName : nullptr));
    }
    void EndMapLoad() override { SetOnlineLoadingFlag(false); }

    bool IsLoadingMap() override { return OnlineLoadingFlag(); }
    int32_t GetConnectionKind() override { return OnlineConnectionKind(); }
    void SetVersusReturnReason(int32_t Reason) override
    {
        if (VersusMenuFlow* Flow = VersusMenuFlow::Get())
            Flow->SetReturnReason(Reason);
    }

    UsageTracking* GetTracking() const { return Tracking.get(); }

private:
    std::unique_ptr<UsageTracking> Tracking;
};

FLiveOnlineServices Services;

} // namespace

void InstallOnlineServices()
{
    if (GEngineServices.Online == &Services)
        return;
    Services.Previous = GEngineServices.Online;
    GEngineServices.Online = &Services;
}

void UninstallOnlineServices()
{
    if (GEngineServices.Online != &Services)
        return;
    Services.Shutdown();
    Services.DestroyUsageTracking();
    GEngineServices.Online = Services.Previous;
    Services.Previous = nullptr;
}
