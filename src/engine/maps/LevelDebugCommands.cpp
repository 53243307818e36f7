// The level's commands for tuning and inspecting the running game: the
// pawns' animation rates ("SETANIMRATE"), the local player spectating the AI
// ("NPC SPEC"), the layout of a class ("DUMP_OFFSET"), the map's raw dump
// ("DUMPMAPTORAW"), the loaded animation sets ("TRACKSIZE"), the replicated
// fields of the classes ("NETREP") and the players' statistics
// ("GETSTATPLAYER"). The inspections print what they walk.

#include "engine/maps/LevelCommandTable.h"

#include "core/CommandParse.h"
#include "core/ConsoleCommands.h"
#include "core/LogOutput.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/GameInfoEvents.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "object/script/ScriptEvents.h"
#include "object/script/ScriptVM.h"

namespace
{
// Size in characters of the stack buffer that FindClassNamed reads into, and the limit it gives
// the reader.
constexpr int32_t WordChars = 256;
// The actions the pawn runs while its player spectates the AI, and after.
constexpr int32_t SpectatingAction = 153;
constexpr int32_t WalkingAction = 5;

bool HasAIController(ALevelInfo& Info)
{
    for (AController* Controller = Info.ControllerList; Controller; Controller = Controller->NextController)
        if (Cast<AAIController>(Controller))
            return true;
    return false;
}

// The cursor comes in by reference, so the read may move it; a caller that needs the typed name
// afterwards keeps its own copy. Null stands both for a missing name and for a name no class has.
UClass* FindClassNamed(const char16_t*& Cursor)
{
    char16_t Name[WordChars];
    if (!ReadNextNamePart(Cursor, Name, WordChars, false))
        return nullptr;
    return Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Name, false));
}

// The replicated properties a class declares itself (not those it inherits).
template <class F>
void ForEachOwnReplicatedProperty(UClass* Class, F&& Visit)
{
    // The iterator also visits inherited properties, and the outer test drops them. With 3
    // replicated fields in a parent and 2 in its child, the child gives 2 visits and not 5, so
    // totals over all classes count a field once.
    for (TFieldIterator<UProperty> It(Class); It; ++It)
        if ((It->PropFlags & PropReplicated) && It->GetOuter() == Class)
            Visit(**It);
}
} // namespace

// Hands the rest of the command, unparsed, to the pawn services once for each live pawn, so every
// pawn gets the same text. Without pawn services the command still returns 1.
int32_t LevelSetAnimRate(ULevel& Level, const char16_t* Cursor, FLogOutput&)
{
    FPawnServices* Pawns = GEngineServices.Pawns;
    if (!Pawns)
        return 1;
    // The lock is held for the whole walk, because the loop iterates the list's own array and the
    // service call runs in the middle of it.
    FListIterationLock Lock(Level.Actors, ActorList_Pawns);
    for (AActor* Actor : Level.Actors[ActorList_Pawns].Actors)
        if (auto* Pawn = Cast<APawn>(Actor); Pawn && !Pawn->IsBeingDeleted())
            Pawns->SetAnimRateFromCommand(Pawn, Cursor);
    return 1;
}

// Switches the local player between watching the AI and walking. It does nothing without a local
// player controller or while no AI controller is in the level's chain.
void LevelToggleAISpectating(ULevel& Level)
{
    ALevelInfo* Info = Level.GetLevelInfoActor();
    // The cached controller is taken first; the search runs only when the cache is empty.
    AActor* Local = Info ? (Info->LocalPlayerController ? Info->LocalPlayerController : Info->CacheLocalController())
                         : nullptr;
    auto* Controller = Cast<APlayerController>(Local);
    // A controller exists here only if Info does, so the second test can dereference it.
    if (!Controller || !HasAIController(*Info))
        return;
    const FName Spectating(u"AIDebugSpectating", FNAME_Add);
    APawn* Pawn = Controller->Pawn;
    // The controller's script state is the toggle's only memory: any state but this one starts the
    // spectating, and the next command finds the state set and goes on to the way back below.
    if (CurrentStateName(Controller) != Spectating)
    {
        SendChangeActionEvent(Pawn, SpectatingAction, true);
        SendChangeStateEvent(Controller, Spectating);
        return;
    }
    if (GEngineServices.Controllers)
        GEngineServices.Controllers->ChangeViewTarget(Controller, Pawn);
    SendClientSetViewTargetEvent(Controller, Pawn);
    if (Pawn)
    {
        // The walk action brings the pawn back without changing its action number.
        FPawnServices* Pawns = GEngineServices.Pawns;
        // The 0 is only a filler: without pawn services the restore below is skipped too.
        const int32_t Kept = Pawns ? Pawns->GetCurrentAction(Pawn) : 0;
        SendChangeActionEvent(Pawn, WalkingAction, true);
        if (Pawns)
            Pawns->SetCurrentAction(Pawn, Kept);
    }
    // Without controller services the player counts as no spy and returns to "MercWalking".
    const bool Spy = GEngineServices.Controllers && GEngineServices.Controllers->IsSpyController(Controller);
    SendChangeStateEvent(Controller, FName(Spy ? u"SpyWalking" : u"MercWalking", FNAME_Add));
}

// Prints offset, size and declaring class of each property, then a line with the totals.
int32_t LevelDumpOffsets(ULevel&, const char16_t* Cursor, FLogOutput& Output)
{
    // Keeps the start of the text for the error message, since FindClassNamed takes Cursor by
    // reference.
    const char16_t* Name = Cursor;
    UClass* Class = FindClassNamed(Cursor);
    if (!Class)
    {
        FLogOutput::WriteFormatted(&Output, u"DUMP_OFFSET: no class named %s", *FirstCommandWord(Name));
        return 1;
    }
    int32_t Count = 0;
    // Inherited properties are walked as well, so Count covers the whole class chain and the
    // outer's name tells which class declares each one.
    for (TFieldIterator<UProperty> It(Class); It; ++It)
    {
        FLogOutput::WriteFormatted(&Output, u"  %6i %6i %s.%s", It->ValueOffset, It->GetValueBytes(),
                                   It->GetOuter() ? It->GetOuter()->GetName() : u"None", It->GetName());
        ++Count;
    }
    FLogOutput::WriteFormatted(&Output, u"DUMP_OFFSET %s: %i properties in %i bytes", Class->GetName(), Count,
                               Class->InstanceSize);
    return 1;
}

int32_t LevelDumpMapToRaw(ULevel& Level, const char16_t*, FLogOutput& Output)
{
    // The dump's text is empty in this build, and an empty text writes no file.
    FLogOutput::WriteFormatted(&Output, u"DUMPMAPTORAW: nothing to write to %s.raw", Level.URL.Map.CharsOrEmpty());
    return 1;
}

int32_t LevelTrackSize(ULevel&, const char16_t* Cursor, FLogOutput& Output)
{
    // The word only adds the list of names; the count is the same with or without it.
    const bool Verbose = TryConsumeCommand(u"VERBOSE", Cursor);
    // The class is looked up by name, and if it is not found the command reports 0 sets instead of
    // failing.
    auto* AnimationClass =
        Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"MeshAnimation", false));
    int32_t Count = 0;
    if (AnimationClass)
        for (FObjectIterator It(AnimationClass); It; ++It)
        {
            ++Count;
            if (Verbose)
                FLogOutput::WriteFormatted(&Output, u"  %s", It->GetPathText());
        }
    FLogOutput::WriteFormatted(&Output, u"TRACKSIZE: %i animation sets loaded", Count);
    return 1;
}

int32_t LevelNetReplication(ULevel&, const char16_t* Cursor, FLogOutput& Output)
{
    const bool Verbose = TryConsumeCommand(u"VERBOSE", Cursor);
    int32_t Classes = 0;
    int32_t Fields = 0;
    for (FObjectIterator It(UClass::StaticClass()); It; ++It)
    {
        // The iterator is limited to UClass objects, which makes the unchecked cast valid.
        auto* Class = static_cast<UClass*>(*It);
        FString Names;
        int32_t Own = 0;
        ForEachOwnReplicatedProperty(Class,
                                     [&](UProperty& Property)
                                     {
                                         ++Own;
                                         Names += u" ";
                                         Names += Property.GetName();
                                     });
        // Classes that declare no replicated field stay out of both totals. Three classes with 3,
        // 2 and 0 own fields give "5 replicated fields in 2 classes".
        if (!Own)
            continue;
        ++Classes;
        Fields += Own;
        if (Verbose)
            FLogOutput::WriteFormatted(&Output, u"  %s (%i):%s", Class->GetName(), Own, *Names);
    }
    FLogOutput::WriteFormatted(&Output, u"NETREP: %i replicated fields in %i classes", Fields, Classes);
    return 1;
}

// Sends the event to the evolution manager of each live player controller. Nothing is written to
// the command's output here; what the event does is up to the manager's script.
int32_t LevelGetStatPlayer(ULevel& Level, const char16_t*, FLogOutput&)
{
    const FName Event(u"clientLogStat", FNAME_Add);
    FListIterationLock Lock(Level.Actors, ActorList_PlayerControllers);
    // Two tests guard the call: the controller may have no such member, or the member may be
    // empty.
    for (AActor* Actor : Level.Actors[ActorList_PlayerControllers].Actors)
        if (Actor && !Actor->IsBeingDeleted())
            if (UObject** Manager = ScriptMembers::ObjectMember(Actor, u"EvolutionManager"); Manager && *Manager)
                FScriptEventCall(*Manager, Event).Call();
    return 1;
}
