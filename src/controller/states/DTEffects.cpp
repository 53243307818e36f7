/*
 * Keeps, per game, a list of timed records of one pawn's effect on another, and acts on those that
 * run out. ToggleDTEffect and SetDTEffect either cancel a matching record or append one stamped
 * with the level time; ExpireDTEffects later removes the old ones and, by their flags, raises an
 * event, restores the body or does nothing more. DTEffectsOf finds the list behind all of them.
 * Records hold plain pawn pointers, so the expiry checks for deletion before it uses a pawn.
 */
#include "controller/states/DTEffects.h"

#include "controller/core/ControllerMath.h"
#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "object/script/NativeParams.h"

#include <unordered_map>

namespace DTEffects
{
namespace
{
// The map is keyed by the game's address, which a later game can reuse. The object index stored
// beside the records tells the two apart; -1 makes a new entry reset on its first lookup.
struct FKeyedList
{
    int32_t GameIndex = -1;
    std::vector<FDTEffect> Records;
};

std::unordered_map<const AGameInfo*, FKeyedList>& Lists()
{
    static std::unordered_map<const AGameInfo*, FKeyedList> Map;
    return Map;
}

AGameInfo* GameOf(ULevel* Level)
{
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    return Info ? Info->Game : nullptr;
}

// Returns null without a game, so the setters add nothing to the shared empty list that
// DTEffectsOf hands out in that case.
std::vector<FDTEffect>* ListOf(APawn* Pawn)
{
    if (!Pawn || !GameOf(Pawn->OwningLevel))
        return nullptr;
    return &DTEffectsOf(Pawn->OwningLevel);
}

bool IsKnockedOut(const APawn* Pawn)
{
    return Pawn->IsInStateNamed(FName(u"PawnKO")) || Pawn->IsInStateNamed(FName(u"PawnFallKO"));
}

// Finds the first record of the pair whose flags under Mask equal Want.
std::vector<FDTEffect>::iterator FindRecord(std::vector<FDTEffect>& List, APawn* Pawn, APawn* Affected,
                                            uint32_t Mask, uint32_t Want)
{
    // With mask 3 and want 1, flags 1 match while 0 and 3 do not. With mask 1 and want 0, bit 1
    // plays no part.
    for (auto It = List.begin(); It != List.end(); ++It)
        if (It->Pawn == Pawn && It->Affected == Affected && (It->Flags & Mask) == Want)
            return It;
    return List.end();
}
} // namespace

std::vector<FDTEffect>& DTEffectsOf(ULevel* Level)
{
    static std::vector<FDTEffect> None;
    AGameInfo* Game = GameOf(Level);
    if (!Game)
    {
        // The fallback list is shared and callers can write to it, so it is emptied before it is
        // handed out again.
        None.clear();
        return None;
    }
    FKeyedList& Keyed = Lists()[Game];
    if (Keyed.GameIndex != Game->GetIndex())
    {
        Keyed.Records.clear();
        Keyed.GameIndex = Game->GetIndex();
    }
    return Keyed.Records;
}

void ToggleDTEffect(APawn* Pawn, APawn* Affected)
{
    std::vector<FDTEffect>* List = ListOf(Pawn);
    if (!List)
        return;
    auto It = FindRecord(*List, Pawn, Affected, DTE_SecondKind, 0);
    if (It != List->end())
        List->erase(It);
    else
        List->push_back({Pawn, Affected, LevelTimeOf(Pawn), DTE_SecondKind});
}

void SetDTEffect(APawn* Pawn, APawn* Affected, bool bPersistent)
{
    std::vector<FDTEffect>* List = ListOf(Pawn);
    if (!List)
        return;
    auto It = FindRecord(*List, Pawn, Affected, DTE_SecondKind | DTE_Persistent, DTE_SecondKind);
    if (It != List->end())
        List->erase(It);
    else
        List->push_back({Pawn, Affected, LevelTimeOf(Pawn),
                         bPersistent ? DTE_SecondKind | DTE_Persistent : 0u});
}

void StopDTEffectForPawn(APawn* Pawn)
{
    if (!Pawn || Pawn->IsBeingDeleted() || IsKnockedOut(Pawn))
        return;
    // Without a physics service there is nothing to restore. The pose is set before the body is
    // woken, so it does not start moving from an old place.
    if (GEngineServices.Physics)
    {
        // The body takes the pawn's pose again (aligned with its cylinder)
        // and moves with the world.
        GEngineServices.Physics->SetActorBodyPose(Pawn);
        GEngineServices.Physics->WakeActorBody(Pawn);
    }
}

void ExpireDTEffects(ULevel* Level)
{
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    if (!Info || Info->NetMode == NetMode_Client || !Info->Game)
        return;
    std::vector<FDTEffect>& List = DTEffectsOf(Level);
    const float Now = Info->TimeSeconds;
    // Copied out first: the events below may add records of their own.
    std::vector<FDTEffect> Expired;
    for (auto It = List.begin(); It != List.end();)
    {
        // The comparison is strict: a record made at 10.0 is still there at 14.0 and goes at 14.1.
        if (Now - It->Time > DTEffectLifetime)
        {
            Expired.push_back(*It);
            It = List.erase(It);
        }
        else
            ++It;
    }
    for (const FDTEffect& Record : Expired)
    {
        // Flags decide the end. Without bit 0 the event goes to the controller of the pawn that
        // made the record; with both bits the affected pawn is restored directly; bit 0 alone
        // expires with no further effect.
        if (!(Record.Flags & DTE_SecondKind))
        {
            AController* Controller = Record.Pawn && !Record.Pawn->IsBeingDeleted() ? Record.Pawn->Controller : nullptr;
            if (Controller && !Controller->IsBeingDeleted())
                SendActorEvent(Controller, FName(u"StopDTEffectForPawn"), Record.Affected);
        }
        else if (Record.Flags & DTE_Persistent)
            StopDTEffectForPawn(Record.Affected);
    }
}

void execStopDTEffectForPawn(UObject*, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    StopDTEffectForPawn(Cast<APawn>(P.Get<UObject*>()));
}

void ResetDTEffects()
{
    // Destroys the lists themselves, so a reference obtained earlier from DTEffectsOf must not be
    // used after this.
    Lists().clear();
}
} // namespace DTEffects
