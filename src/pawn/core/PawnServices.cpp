/*
 * Puts one shared pawn services object into the engine's global table and takes it out again.
 * Engine calls made through GEngineServices.Pawns land in its overrides while it is installed, and
 * Previous keeps the replaced table entry for removal.
 */
#include "pawn/core/PawnServices.h"

#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "pawn/core/AnimRateCommand.h"
#include "pawn/core/PawnNetUpdates.h"

namespace
{
class FPawnCoreServices final : public FPawnServices
{
public:
    FPawnServices* Previous = nullptr;

    void UpdateForViewer(APawn* Pawn, const FPawnViewerChannel& Channel) override
    {
        PawnNet::UpdateForViewer(Pawn, Channel);
    }
    void SetAnimRateFromCommand(APawn* Pawn, const char16_t* Text) override
    {
        if (Pawn && Text)
            ParseAnimRateCommand(Pawn->AnimRates, Text);
    }
    // The game links controller and pawn itself; the pawn keeps nothing more.
    void PossessedBy(APawn*, AController*) override {}
    int32_t GetCurrentAction(APawn* Pawn) override { return Pawn ? Pawn->CurrentAction : 0; }
    void SetCurrentAction(APawn* Pawn, int32_t Action) override
    {
        if (Pawn)
            Pawn->CurrentAction = Action;
    }
    // The start the pawn was spawned at is the controller's (its StartSpot).
    void NoteSpawnStart(APawn*, AActor*, float) override {}
};

FPawnCoreServices Services;
} // namespace

void InstallPawnServices()
{
    // A second install would otherwise store the object as its own Previous, and removal would
    // then leave it in the table.
    if (GEngineServices.Pawns == &Services)
        return;
    Services.Previous = GEngineServices.Pawns;
    GEngineServices.Pawns = &Services;
}

void RemovePawnServices()
{
    // When something else was installed on top, nothing is touched and Previous is kept.
    if (GEngineServices.Pawns != &Services)
        return;
    GEngineServices.Pawns = Services.Previous;
    Services.Previous = nullptr;
}
