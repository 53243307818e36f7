/*
 * Gives a game its tooltips manager and its screen tint manager, and joins the native function
 * rows of both into one table. For each of the two, the replication info's member is checked
 * first, then the level's actors, and only then is a new actor spawned. Repeated calls therefore
 * reuse the actors that are already there.
 */
#include "game/versus/MatchDisplayActors.h"

#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/RowTables.h"
#include "object/objects/Class.h"

#include <vector>


namespace
{
AActor* FindInLevel(ULevel* Level, UClass* Class);
} // namespace

void SpawnMatchDisplayActors(AActor* Game)
{
    if (!Game || Game->msNetwork.Role != ROLE_Authority || !Game->OwningLevel)
        return;
    UObject** Replication = ScriptMembers::ObjectMember(Game, u"GameReplicationInfo");
    UObject* Info = Replication ? *Replication : nullptr;
    ULevel* Level = Game->OwningLevel;
    struct FSlot
    {
        UClass* Class;
        const char16_t* Member;
    };
    for (const FSlot& Slot :
         {FSlot{AToolTips::StaticClass(), u"ToolTipsManager"}, FSlot{ACowManager::StaticClass(), u"ColorOfWarManager"}})
    {
        // Without a replication info or the named member this stays null; the level is still
        // searched, so a second call finds the first call's actor instead of adding another.
        UObject** Member = Info ? ScriptMembers::ObjectMember(Info, Slot.Member) : nullptr;
        if (Member && *Member)
            continue; // spawned once
        AActor* Spawned = FindInLevel(Level, Slot.Class);
        if (!Spawned)
            Spawned = Level->SpawnActorOfClass(Slot.Class, FName(), FVector(), FRotator());
        // A failed spawn stores null here, which leaves the slot open for a later call.
        if (Member)
            *Member = Spawned;
    }
}

namespace
{
// The level's actor of the class, when it has one (a saved game brings them back).
AActor* FindInLevel(ULevel* Level, UClass* Class)
{
    // Actors being deleted are passed over, so the slot can't be given one that is about to go.
    for (AActor* Actor : Level->Actors[ActorList_All].Actors)
        if (Actor && !Actor->IsBeingDeleted() && Actor->IsA(Class))
            return Actor;
    return nullptr;
}

void execToolTipsPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Tips = Cast<AToolTips>(Object))
        Tips->PostNetBeginPlay();
}

const FNativeFunctionRow Rows[] = {
    {3163, &execToolTipsPostNetBeginPlay, u"AToolTips", u"execPostNetBeginPlay"},
};
} // namespace

const FNativeFunctionRow* GetMatchDisplayNativeRows(int32_t& Count)
{
    // Built on the first call and kept for the program's life, because the caller receives a bare
    // pointer into it.
    static const std::vector<FNativeFunctionRow> All = JoinRowTables<FNativeFunctionRow>(
        {[](int32_t& N)
         {
             N = int32_t(sizeof(Rows) / sizeof(Rows[0]));
             return static_cast<const FNativeFunctionRow*>(Rows);
         },
         &GetCowManagerNativeRows});
    Count = int32_t(All.size());
    return All.data();
}
