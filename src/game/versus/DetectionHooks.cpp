/*
 * Plugs two functions of this module into the shared GDetectionHooks table: one counts statistics
 * on a controller's evolution manager, the other answers the spy speed test.
 */
#include "game/versus/DetectionHooks.h"

#include "engine/actor/ControllerRecords.h"
#include "game/versus/EvolutionManager.h"
#include "game/versus/SpyPawn.h"
#include "pawn/core/DetectionRings.h"

namespace
{
void CountOnEvolutionManager(AController* Controller, int32_t Group, int32_t N)
{
    if (AEvolutionManager* Evolution = EvolutionManagerOf(Controller))
        Evolution->IncrementStatGroup(Group, N);
}

bool SpyIsDetectable(APawn& Spy, int32_t Threshold, bool bAbsolute)
{
    return UpdateSpyDetectable(&Spy, Threshold, bAbsolute);
}
} // namespace

void InstallDetectionHooks()
{
    GDetectionHooks.CountStatistic = &CountOnEvolutionManager;
    GDetectionHooks.SpySpeedTest = &SpyIsDetectable;
}

void RemoveDetectionHooks()
{
    // A slot is cleared only while it still holds this module's function, so a replacement
    // installed since then stays.
    if (GDetectionHooks.CountStatistic == &CountOnEvolutionManager)
        GDetectionHooks.CountStatistic = nullptr;
    if (GDetectionHooks.SpySpeedTest == &SpyIsDetectable)
        GDetectionHooks.SpySpeedTest = nullptr;
}
