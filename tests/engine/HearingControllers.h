/*
 * Wraps another set of controller services for a test: some calls are appended to public lists
 * that the test reads afterwards, others are passed on to the wrapped services. Sounds, noises and
 * point removals end in the lists, so the wrapped services do not see them. Entries stay in call
 * order and nothing here clears them, so a test that checks in stages has to clear them itself.
 */
#pragma once
// Controller services that record the sounds offered to controllers, the
// noises pawns record and the interaction points taken off managers, and
// answer the interaction actions a test allows; the rest answers as the
// placeholder does.

#include "core/math/Vector.h"
#include "engine/EngineServices.h"

#include <set>
#include <utility>
#include <vector>

class FHearingControllers final : public FControllerServices
{
public:
    explicit FHearingControllers(FControllerServices& InPrevious) : Previous(InPrevious) {}
    void SetupImpactSounds() override {}
    FPlayerView GetPlayerView(AActor* Player) override { return Previous.GetPlayerView(Player); }
    // Leaves the caller's view untouched.
    void PlayerCalcView(AActor*, FPlayerView&) override {}
    int32_t GetViewMode(AActor*) override { return 0; }
    FConnectionStatus* GetConnectionStatus(AActor*) override { return nullptr; }
    void MarkConnectionStatusDirty(AActor*) override {}
    void ExpirePendingKnockouts(ULevel*) override {}
    void HearSound(AController* Controller, AActor* Source, int32_t Slot, UObject* Sound, const FVector& Params,
                   float Radius, bool Attenuate, int32_t Bone) override
    {
        // Filled by position, so the order here must match the fields of FHeard.
        Heard.push_back({Controller, Source, Slot, Sound, Params, Radius, Attenuate, Bone});
    }
    void RecordNoise(APawn* Pawn, float Loudness, const FVector& Location) override
    {
        Noises.push_back({Pawn, Loudness, Location});
    }
    bool CanDoInteractionAction(AController*, uint8_t Action) override
    {
        // The controller plays no part. With only 3 in the set, action 3 passes and 4 is refused;
        // to refuse everything, put in an action the test never asks for.
        return AllowedActions.empty() || AllowedActions.find(Action) != AllowedActions.end();
    }
    void RemoveInteractionPoint(AActor* Manager, AActor* Point) override { Removed.push_back({Manager, Point}); }
    void SpawnInventory(AController* Controller) override { Previous.SpawnInventory(Controller); }
    void ChangeViewTarget(AController* Controller, AActor* Target) override
    {
        Previous.ChangeViewTarget(Controller, Target);
    }
    bool IsSpyController(AController* Controller) override { return Previous.IsSpyController(Controller); }
    void NotePossession(AController* Controller, APawn* Pawn) override { Previous.NotePossession(Controller, Pawn); }
    void SetSpawnView(AController* Controller, int32_t Yaw) override { Previous.SetSpawnView(Controller, Yaw); }
    bool LineOfSightTo(AController* Controller, AActor* Actor) override
    {
        return Previous.LineOfSightTo(Controller, Actor);
    }

    struct FHeard
    {
        AController* Controller;
        AActor* Source;
        int32_t Slot;
        UObject* Sound;
        // A copy, so the entry stays valid after the call; the pointers beside it are not owned.
        FVector Params;
        float Radius;
        bool Attenuate;
        int32_t Bone;
    };
    struct FNoise
    {
        APawn* Pawn;
        float Loudness;
        FVector Location;
    };
    std::vector<FHeard> Heard;
    std::vector<FNoise> Noises;
    std::set<uint8_t> AllowedActions; // empty: every action
    std::vector<std::pair<AActor*, AActor*>> Removed;

private:
    // Held by reference, so the wrapped services must outlive this object.
    FControllerServices& Previous;
};
