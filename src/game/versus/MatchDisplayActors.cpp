#include "game/versus/MatchDisplayActors.h"

#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(AToolTips)
MG_IMPLEMENT_CLASS(ACowManager)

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
        UObject** Member = Info ? ScriptMembers::ObjectMember(Info, Slot.Member) : nullptr;
        if (Member && *Member)
            continue; // spawned once
        AActor* Spawned = FindInLevel(Level, Slot.Class);
        if (!Spawned)
            Spawned = Level->SpawnActorOfClass(Slot.Class, FName(), FVector(), FRotator());
        if (Member)
            *Member = Spawned;
    }
}

namespace
{
// The level's actor of the class, when it has one (a saved game brings them back).
AActor* FindInLevel(ULevel* Level, UClass* Class)
{
    for (AActor* Actor : Level->Actors[ActorList_All].Actors)
        if (Actor && !Actor->IsBeingDeleted() && Actor->IsA(Class))
            return Actor;
    return nullptr;
}

void execNothing(UObject*, void*, void*, uint32_t*)
{
}

const FNativeFunctionRow Rows[] = {
    {2295, &execNothing, u"ACowManager", u"execPostNetBeginPlay"},
    {2379, &execNothing, u"ACowManager", u"execLaunchEntireFileEffect"},
    {2380, &execNothing, u"ACowManager", u"execLaunchFileSecuredEffect"},
    {3163, &execNothing, u"AToolTips", u"execPostNetBeginPlay"},
};
} // namespace

const FNativeFunctionRow* GetMatchDisplayNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
