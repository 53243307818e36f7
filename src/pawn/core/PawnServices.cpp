#include "pawn/core/PawnServices.h"

#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "pawn/core/AnimRateCommand.h"

namespace
{
class FPawnCoreServices final : public FPawnServices
{
public:
    FPawnServices* Previous = nullptr;

    void UpdateForViewer(APawn* Pawn, UObject* Channel, APawn* Viewer) override
    {
        if (Previous)
            Previous->UpdateForViewer(Pawn, Channel, Viewer);
    }
    void SetAnimRateFromCommand(APawn* Pawn, const char16_t* Text) override
    {
        if (Pawn && Text)
            ParseAnimRateCommand(Pawn->AnimRates, Text);
    }
    void PossessedBy(APawn* Pawn, AController* Controller) override
    {
        if (Previous)
            Previous->PossessedBy(Pawn, Controller);
    }
    int32_t GetCurrentAction(APawn* Pawn) override { return Previous ? Previous->GetCurrentAction(Pawn) : 0; }
    void SetCurrentAction(APawn* Pawn, int32_t Action) override
    {
        if (Previous)
            Previous->SetCurrentAction(Pawn, Action);
    }
    void NoteSpawnStart(APawn* Pawn, AActor* Start, float SpawnTime) override
    {
        if (Previous)
            Previous->NoteSpawnStart(Pawn, Start, SpawnTime);
    }
};

FPawnCoreServices Services;
} // namespace

void InstallPawnServices()
{
    if (GEngineServices.Pawns == &Services)
        return;
    Services.Previous = GEngineServices.Pawns;
    GEngineServices.Pawns = &Services;
}

void RemovePawnServices()
{
    if (GEngineServices.Pawns != &Services)
        return;
    GEngineServices.Pawns = Services.Previous;
    Services.Previous = nullptr;
}
