#pragma once
// Controller services for engine tests run without the controller work:
// each step the engine asks of the controllers is reported to GPendingTrace
// (when a test installs one) and answered neutrally (the player looks from
// where it stands, every interaction action is possible, sight is the
// level's world between the viewer and the actor).

#include "core/MemoryStack.h"
#include "engine/EngineServices.h"
#include "engine/PendingSubsystems.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/level/LevelWorld.h"

class FTracingControllers final : public FControllerServices
{
public:
    void SetupImpactSounds() override { Trace(u"Controllers.SetupImpactSounds"); }
    FPlayerView GetPlayerView(AActor* Player) override
    {
        FPlayerView View;
        View.ViewActor = Player;
        return View;
    }
    void PlayerCalcView(AActor*, FPlayerView&) override { Trace(u"Controllers.PlayerCalcView"); }
    int32_t GetViewMode(AActor*) override { return 0; }
    FConnectionStatus* GetConnectionStatus(AActor*) override { return nullptr; }
    void MarkConnectionStatusDirty(AActor*) override {}
    void ExpirePendingKnockouts(ULevel*) override {}
    void HearSound(AController*, AActor*, int32_t, UObject*, const FVector&, float, bool, int32_t) override {}
    void RecordNoise(APawn*, float, const FVector&) override { Trace(u"Controllers.RecordNoise"); }
    bool CanDoInteractionAction(AController*, uint8_t) override { return true; }
    void RemoveInteractionPoint(AActor*, AActor*) override { Trace(u"Controllers.RemoveInteractionPoint"); }
    void SpawnInventory(AController*) override { Trace(u"Controllers.SpawnInventory"); }
    void ChangeViewTarget(AController*, AActor*) override { Trace(u"Controllers.ChangeViewTarget"); }
    bool IsSpyController(AController*) override { return false; }
    void NotePossession(AController*, APawn*) override { Trace(u"Controllers.NotePossession"); }
    void SetSpawnView(AController*, int32_t) override { Trace(u"Controllers.SetSpawnView"); }
    bool LineOfSightTo(AController* Controller, AActor* Actor) override
    {
        ULevel* Level = Controller && Actor ? Controller->OwningLevel : nullptr;
        if (!Level)
            return false;
        FCheckHit Hit;
        return Level->TraceFirstBlockingHit(Hit, Controller, Controller->msPosition.Location,
                                            Actor->msPosition.Location, Trace_Level, FVector(), GMemoryStack);
    }

private:
    static void Trace(const char16_t* Step)
    {
        if (GPendingTrace)
            GPendingTrace(Step);
    }
};
