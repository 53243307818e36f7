// The level's cheat and tuning commands: the game clock and players' values
// ("CHEAT"), the AI controllers' map rules ("MAPRULES"), the net driver's
// tuning ("SETNET"), debug pawns ("FKM"), dependency walks ("TEXDEPEND") and
// the report of the actor classes' replication switches
// ("MODELREPLICATIONINFO").
//
// The debug pawns are remembered per process but used only while they are
// still pawns of the level the command runs in: a slot whose pawn belonged to
// a level unloaded since counts as empty.

#include "engine/maps/LevelCommandTable.h"

#include "core/CommandParse.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"

#include <string>

namespace
{
using namespace ScriptMembers;

// Index into the level's per-kind actor lists; FirstPlayerStart walks this one to find where debug
// pawns appear and return to.
constexpr int32_t PlayerStartList = 25;

FString* StringMember(UObject* Object, const char16_t* Name)
{
    return MemberOf<UStrProperty, FString>(Object, Name);
}

// A parameter given as "KEY=value" or "KEY value".
bool ReadCheatFloat(const char16_t* Text, const std::u16string& Key, float& Out)
{
    // The "KEY=" form is tried first and the bare key only when that fails, so a text holding both
    // forms takes its value from the "=" one.
    return ReadParamFloat((Key + u"=").c_str(), Text, Out) || ReadParamFloat(Key.c_str(), Text, Out);
}
bool ReadCheatInt(const char16_t* Text, const std::u16string& Key, int32_t& Out)
{
    return ReadParamInt((Key + u"=").c_str(), Text, Out) || ReadParamInt(Key.c_str(), Text, Out);
}

// The running game and its replication info, or none.
AActor* GameReplicationInfoOf(ULevel& Level, AGameInfo*& Game)
{
    ALevelInfo* Info = Level.GetLevelInfoActor();
    // Game is filled even when the function returns null, so a caller can still hand the command
    // to a game that has no replication info.
    Game = Info ? Info->Game : nullptr;
    UObject** Replication = Game ? ObjectMember(Game, u"GameReplicationInfo") : nullptr;
    return Replication ? Cast<AActor>(*Replication) : nullptr;
}

// "CHEAT TIME=n": n seconds remain on the game clock.
void SetRemainingTime(ULevel& Level, float Seconds)
{
    AGameInfo* Game = nullptr;
    AActor* Replication = GameReplicationInfoOf(Level, Game);
    if (!Replication)
        return;
    // The level info needs no test here: a replication info was found, and that lookup goes
    // through the level info.
    const float Now = Level.GetLevelInfoActor()->TimeSeconds;
    // The game's own limit wins; the replication info's "GameTime" is read only when the game's
    // class has no "TimeLimit", and with neither the limit counts as 0.
    const int32_t* Limit = IntMember(Game, u"TimeLimit");
    if (!Limit)
        Limit = IntMember(Replication, u"GameTime");
    // The clock is set by moving the start of the game, not by storing a remaining time. With Now
    // 500, a limit of 600 and TIME=120 the start becomes 500 - 600 + 120 = 20, so 480 seconds have
    // elapsed and 600 - 480 = 120 remain.
    Game->GameStartTime = Now - float(Limit ? *Limit : 0) + Seconds;
    // Written at once so that the shown clock does not wait for the next GameInfoTick, which later
    // recomputes the value from the same GameStartTime in whole seconds.
    if (float* Elapsed = FloatMember(Replication, u"ElapsedTime"))
        *Elapsed = Now - Game->GameStartTime;
}

// "CHEAT <player> HACK=f | LIVES=n | INCSCORE=n": 1 when a player was changed.
int32_t CheatOnPlayers(ULevel& Level, const char16_t* Cursor)
{
    AGameInfo* Game = nullptr;
    AActor* Replication = GameReplicationInfoOf(Level, Game);
    auto* List =
        Replication ? Cast<UArrayProperty>(FindNamedProperty(Replication->GetClass(), u"PlayerInfoList")) : nullptr;
    // The cast to an array property guards the reinterpretation below: a "PlayerInfoList" of
    // another kind ends the command here with 0.
    if (!List)
        return 0;
    // Name and keys are both searched in this upper-cased copy, so the case typed for the player's
    // name does not matter.
    const FString Upper = FString(Cursor).UpperCased();
    auto* Players = reinterpret_cast<TArray<UObject*>*>(List->ElementIn(reinterpret_cast<uint8_t*>(Replication)));
    for (UObject* Player : *Players)
    {
        const FString* Name = StringMember(Player, u"PlayerName");
        // The name may stand anywhere in the command text, and the first player in list order
        // whose name occurs there is taken. Players with no name are passed over, since an empty
        // text cannot pick anyone out.
        if (!Name || Name->IsEmpty() || Upper.FindText(*Name->UpperCased()) < 0)
            continue;
        float Hack = 0.0f;
        int32_t Value = 0;
        // The keys are tried in the order HACK, LIVES, INCSCORE and the first one read ends the
        // command, so one command changes one value of one player.
        if (ReadCheatFloat(*Upper, u"HACK", Hack))
        {
            if (float* Member = FloatMember(Player, u"Hack"))
                *Member = Hack;
            // The command counts as handled even when the player's class lacks the member and
            // nothing was written.
            return 1;
        }
        if (ReadCheatInt(*Upper, u"LIVES", Value))
        {
            if (int32_t* Member = IntMember(Player, u"Lives"))
                *Member = Value;
            return 1;
        }
        // Unlike the other two keys this one adds to the old value: a score of 10 with INCSCORE=5
        // becomes 15.
        if (ReadCheatInt(*Upper, u"INCSCORE", Value))
        {
            if (int32_t* Member = IntMember(Player, u"Score"))
                *Member += Value;
            return 1;
        }
    }
    return 0;
}

} // namespace

// TIME is looked for before any player's name, so a command that holds it goes to the clock and
// leaves the players alone. It returns 1 even when no game is running; for other cheats the result
// comes from the game or from CheatOnPlayers.
int32_t LevelCheat(ULevel& Level, const char16_t* Cursor, FLogOutput&)
{
    // A game without the script's replication info (the one that lists the
    // players) keeps the values itself.
    AGameInfo* Game = nullptr;
    AActor* Replication = GameReplicationInfoOf(Level, Game);
    const bool Scripted = Replication && FindNamedProperty(Replication->GetClass(), u"PlayerInfoList");
    float Seconds = 0.0f;
    if (ReadCheatFloat(Cursor, u"TIME", Seconds))
    {
        if (Scripted)
            SetRemainingTime(Level, Seconds);
        else if (Game)
            Game->ApplyCheat(Cursor);
        return 1;
    }
    if (!Scripted)
        return Game ? Game->ApplyCheat(Cursor) : 0;
    return CheatOnPlayers(Level, Cursor);
}

// Flips the flag on each AI controller separately, so a second run restores the first state, and
// controllers that differed before still differ afterwards. Other controllers in the chain are
// passed over but count as steps.
int32_t LevelMapRules(ULevel& Level, const char16_t*, FLogOutput&)
{
    ALevelInfo* Info = Level.GetLevelInfoActor();
    int32_t Steps = 0;
    // The chain is bounded by the level's actors: a broken link cannot loop forever.
    const int32_t MaxSteps = Level.Actors[ActorList_All].Actors.Num() + 1;
    for (AController* Controller = Info ? Info->ControllerList : nullptr; Controller && Steps < MaxSteps;
         Controller = Controller->NextController, ++Steps)
        if (auto* AI = Cast<AAIController>(Controller))
            AI->AIFlags ^= AIFlag_NoMapRules;
    return 1;
}

// Returns 1 even without a net driver or with an unknown word, so the command ends here in either
// case.
int32_t LevelSetNet(ULevel&, const char16_t* Cursor, FLogOutput&)
{
    FNetDriverServices* Net = GEngineServices.NetDriver;
    if (!GNetDriver || !Net)
        return 1;
    // The matched word is consumed from Cursor, which leaves the number at its front for
    // ParseDecimalInt. POSSPEED is typed in whole hundredths: 150 reaches the driver as 1.5.
    if (TryConsumeCommand(u"NETSPEED", Cursor))
        Net->TuneNetDriver(GNetDriver, NetTune_NetSpeed, float(ParseDecimalInt(Cursor)));
    else if (TryConsumeCommand(u"POSSPEED", Cursor))
        Net->TuneNetDriver(GNetDriver, NetTune_PositionSpeed, float(ParseDecimalInt(Cursor)) * 0.01f);
    else if (TryConsumeCommand(u"SHOW", Cursor))
        Net->TuneNetDriver(GNetDriver, NetTune_ToggleShow, 0.0f);
    return 1;
}

namespace
{

// ---------------------------------------------------------------------------
// Debug pawns.

enum EDebugSlot
{
    // The order is shared with SlotWords and with the offsets in MoveDebugPawns, both indexed by
    // slot; a new slot needs an entry in each, placed before SlotCount.
    Slot_A1,
    Slot_A2,
    Slot_D1,
    Slot_D2,
    SlotCount
};
AActor* GDebugPawns[SlotCount] = {};
const char16_t* const SlotWords[SlotCount] = {u"A1", u"A2", u"D1", u"D2"};

// The slot's pawn while it is still a pawn of this level.
AActor* DebugPawn(ULevel& Level, int32_t Slot)
{
    AActor* Pawn = GDebugPawns[Slot];
    if (!Pawn)
        return nullptr;
    // The remembered pointer is only compared as an address until the level's own pawn list
    // confirms it; reading it earlier could touch a pawn that was freed with its level.
    for (AActor* Listed : Level.Actors[ActorList_Pawns].Actors)
        if (Listed == Pawn)
            return Pawn->IsBeingDeleted() ? nullptr : Pawn;
    return nullptr;
}

// The slots the rest of the command names ("ALL": every slot).
void NamedSlots(const char16_t* Cursor, bool Named[SlotCount])
{
    const bool All = FindWord(Cursor, u"ALL") != nullptr;
    // Writes every entry, which the caller relies on because its array starts uninitialised.
    for (int32_t Slot = 0; Slot < SlotCount; ++Slot)
        Named[Slot] = All || FindWord(Cursor, SlotWords[Slot]) != nullptr;
}

AActor* FirstPlayerStart(ULevel& Level)
{
    for (AActor* Start : Level.Actors[PlayerStartList].Actors)
        if (Start && !Start->IsBeingDeleted())
            return Start;
    return nullptr;
}

UClass* DebugClass(const char16_t* Path)
{
    return Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), nullptr, Path, false));
}

void SpawnDebugPawns(ULevel& Level, const bool Named[SlotCount])
{
    AActor* Start = FirstPlayerStart(Level);
    const FVector At = Start ? Start->msPosition.Location : FVector();
    const FRotator Facing = Start ? Start->msPosition.Rotation : FRotator();
    UClass* ControllerClass = DebugClass(u"SBase.SPlayerController");
    for (int32_t Slot = 0; Slot < SlotCount; ++Slot)
    {
        // A slot that still has its pawn in this level is left as it is, so repeating SP does not
        // add a second pawn.
        if (!Named[Slot] || DebugPawn(Level, Slot))
            continue;
        UClass* PawnClass =
            DebugClass(Slot == Slot_A1 || Slot == Slot_A2 ? u"SBase.SPawnAttaque_1Mesh" : u"SBase.SPawnDefense_1Mesh");
        // The slot is overwritten even when the class is not found or the spawn fails, which drops
        // a stale pointer from an earlier level.
        GDebugPawns[Slot] = PawnClass ? Level.SpawnActorOfClass(PawnClass, FName(), At, Facing) : nullptr;
        auto* Pawn = Cast<APawn>(GDebugPawns[Slot]);
        if (!Pawn || !ControllerClass)
            continue;
        Pawn->Controller = Cast<AController>(Level.SpawnActorOfClass(ControllerClass, FName(), FVector(), FRotator()));
    }
}

void MoveDebugPawns(ULevel& Level, const char16_t* Cursor, const bool Named[SlotCount])
{
    FVector Target;
    for (AActor* Actor : Level.Actors[ActorList_PlayerControllers].Actors)
        if (auto* Controller = Cast<APlayerController>(Actor); Controller && Controller->Pawn)
        {
            Target = Controller->Pawn->msPosition.Location;
            break;
        }
    // With ALL the pawns stand 40 units from the target on four sides and 10 above it, so they do
    // not share one spot. For a target at (100, 200, 0), A1 goes to (140, 200, 10) and D1 to (60,
    // 200, 10).
    const FVector Offsets[SlotCount] = {FVector(40, 0, 10), FVector(0, 40, 10), FVector(-40, 0, 10),
                                        FVector(0, -40, 10)};
    // Searched again because Named cannot tell ALL from the four slots typed one by one.
    const bool All = FindWord(Cursor, u"ALL") != nullptr;
    for (int32_t Slot = 0; Slot < SlotCount; ++Slot)
        if (AActor* Pawn = Named[Slot] ? DebugPawn(Level, Slot) : nullptr)
            Level.TeleportActor(Pawn, Target + (All ? Offsets[Slot] : Offsets[0]), false, true, false);
}

// The pawns are moved back to the first player start, not destroyed: their slots stay filled, and
// a later SP skips them.
void ReturnDebugPawns(ULevel& Level, const bool Named[SlotCount])
{
    AActor* Start = FirstPlayerStart(Level);
    const FVector At = Start ? Start->msPosition.Location : FVector();
    for (int32_t Slot = 0; Slot < SlotCount; ++Slot)
        if (AActor* Pawn = Named[Slot] ? DebugPawn(Level, Slot) : nullptr)
            Level.TeleportActor(Pawn, At, false, true, false);
}

} // namespace

// Always 0: the command goes on down the chain.
int32_t LevelDebugPawns(ULevel& Level, const char16_t* Cursor, FLogOutput&)
{
    bool Named[SlotCount];
    if (TryConsumeCommand(u"SP", Cursor))
    {
        NamedSlots(Cursor, Named);
        SpawnDebugPawns(Level, Named);
    }
    else if (TryConsumeCommand(u"MV", Cursor))
    {
        NamedSlots(Cursor, Named);
        MoveDebugPawns(Level, Cursor, Named);
    }
    else if (TryConsumeCommand(u"RM", Cursor))
    {
        NamedSlots(Cursor, Named);
        ReturnDebugPawns(Level, Named);
    }
    return 0;
}

namespace
{

// ---------------------------------------------------------------------------

} // namespace

// Counts what the named object (every object of a named class; the local
// player's pawn without a path) refers to.
int32_t LevelTextureDependencies(ULevel& Level, const char16_t* Cursor, FLogOutput& Output)
{
    // SIZE is optional, so the result is ignored; the call is there to move Cursor past the word
    // before the path is read.
    TryConsumeCommand(u"SIZE", Cursor);
    char16_t Path[256];
    TArray<UObject*> Roots;
    // The local pawn is used only when no path was typed; a path that names nothing leaves the
    // list empty.
    if (ReadNextToken(Cursor, Path, 256, false))
    {
        UObject* Found = UObject::FindObjectByPath(nullptr, ANY_PACKAGE, Path, false);
        if (UClass* Class = Cast<UClass>(Found))
        {
            for (FObjectIterator It(Class); It; ++It)
                Roots.AddItem(*It);
        }
        else if (Found)
            Roots.AddItem(Found);
    }
    else if (ALevelInfo* Info = Level.GetLevelInfoActor())
    {
        auto* Local = Cast<APlayerController>(Info->LocalPlayerController);
        if (Local && Local->Pawn)
            Roots.AddItem(Local->Pawn);
    }
    FLogOutput::WriteFormatted(&Output, u"TEXDEPEND: %i objects", Roots.Num());
    return 1;
}

namespace
{

// Writes one report line (8-bit, CR LF) to the open file, if any.
void ReportLine(FSerializer* File, const FString& Line)
{
    if (!File)
        return;
    std::string Bytes;
    // Characters up to 255 keep their value as one byte and higher ones become 127. The text is
    // cut at 256 characters, and the line end is added after the cut so that it is never lost.
    for (int32_t Index = 0; Index < Line.Len() && Index < 256; ++Index)
        Bytes.push_back(Line[Index] >= 256 ? char(127) : char(Line[Index]));
    Bytes += "\r\n";
    File->TransferBytes(Bytes.data(), int32_t(Bytes.size()));
}

} // namespace

int32_t LevelModelReplicationInfo(ULevel&, const char16_t* Cursor, FLogOutput&)
{
    // Stays null without the word LOG or without a file service; ReportLine then drops each line
    // and the walk below has no effect.
    FSerializer* File = nullptr;
    if (TryConsumeCommand(u"LOG", Cursor) && GFileService)
        File = GFileService->OpenForWriting(u"ModelReplicationInfo.log", 0, nullptr);
    const FString Separator = FString(std::u16string(65, u'=').c_str());
    ReportLine(File, Separator);
    ReportLine(File, FString(u"MODEL REPLICATION INFO"));
    ReportLine(File, Separator);
    for (FClassIterator It; It; ++It)
    {
        UClass* Class = *It;
        // The class is tested before the static_cast, which checks nothing itself; classes that
        // are not actors give null and are skipped.
        auto* Defaults =
            Class->IsChildOf(AActor::StaticClass()) ? static_cast<AActor*>(Class->GetDefaultObject()) : nullptr;
        if (!Defaults)
            continue;
        // Read from the class's default object, so the report shows what a class starts with and
        // not what a spawned actor has changed since.
        const uint32_t Flags = Defaults->msNetwork.NetFlags;
        // The width of 5 pads TRUE to the length of FALSE, which keeps the columns aligned.
        ReportLine(File, FString::FromFormat(u"bSkipActorPropertyReplication : %5s  -  bReplicateMovement : %5s - %s",
                                             (Flags & NF_SkipActorPropertyReplication) ? u"TRUE" : u"FALSE",
                                             (Flags & NF_ReplicateMovement) ? u"TRUE" : u"FALSE", Class->GetName()));
    }
    ReportLine(File, Separator);
    // The serializer belongs to this function; deleting null does nothing, so no test is needed.
    delete File;
    return 1;
}

// Clears the remembered addresses without reading them, so it can run after the pawns are gone;
// pawns that still exist stay in their level but no longer answer to MV or RM.
void ForgetDebugPawns()
{
    for (AActor*& Pawn : GDebugPawns)
        Pawn = nullptr;
}
