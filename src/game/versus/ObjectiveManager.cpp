/*
 * Carries the hacking, securing and music side of a versus match on top of a mission that a
 * manager finds among the level's actors. Finding the mission links it, its objectives and the
 * drop zones to the manager, and it has to happen first, because a drop zone without a manager
 * does nothing. From then on a terminal's tick lets the game raise each hacker's HackingPercent,
 * and a drop zone's tick moves that percentage into the manager's total, which the victory checks
 * and HackedPercent read. The music level is worked out from the same player percentages and
 * reaches other machines by replication. The StaticConstructor methods bind the members that
 * script replicates or that a map sets.
 */
#include "game/versus/ObjectiveManager.h"

#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/versus/EvolutionManager.h"
#include "game/versus/VersusGameInfo.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

MG_IMPLEMENT_CLASS(AObjectiveManager)
MG_IMPLEMENT_CLASS(AOM_Recovery)
MG_IMPLEMENT_CLASS(AOM_Challenge)
MG_IMPLEMENT_CLASS(AOM_Secret)
MG_IMPLEMENT_CLASS(AMission_Secret)
MG_IMPLEMENT_CLASS(AObjective_Secret)
MG_IMPLEMENT_CLASS(AMission_Challenge)
MG_IMPLEMENT_CLASS(AMission)
MG_IMPLEMENT_CLASS(AMission_Recovery)
MG_IMPLEMENT_CLASS(AObjective_Recovery)
MG_IMPLEMENT_CLASS(AObjective_FlagDropZone)

FHackTargetQuery GHackTargetQuery = nullptr;

namespace
{
// The level's actors, copied so that the walk may spawn or destroy.
TArray<AActor*> LevelActors(AActor* Actor)
{
    // Without an actor or an owning level the list is empty, so callers can loop over it without a
    // check of their own.
    return Actor && Actor->OwningLevel ? Actor->OwningLevel->Actors[ActorList_All].Actors : TArray<AActor*>();
}

AMGXGameInfo* VersusGame(AActor* Actor)
{
    // Null also when the running game is of another class, so callers treat null as "no versus
    // game here".
    return Actor && Actor->Level ? Cast<AMGXGameInfo>(Actor->Level->Game) : nullptr;
}

// By objective number: a bubble sort of the few objectives, neighbours
// swapped when the second has the smaller number.
void SortObjectives(TArray<AObjective*>& List)
{
    // Each pass carries the largest remaining number to the back, so as many passes as there are
    // entries is enough: 3, 1, 2 becomes 1, 3, 2 and then 1, 2, 3. The strict comparison leaves
    // equal numbers in the order they were gathered, and lists of none or one are left untouched.
    for (int32_t Pass = 0; Pass < List.Num(); ++Pass)
        for (int32_t I = 0; I + 1 < List.Num(); ++I)
            if (List[I + 1]->GetObjectiveNumber() < List[I]->GetObjectiveNumber())
                std::swap(List[I], List[I + 1]);
}

float DistanceSquared(const FVector& A, const FVector& B)
{
    // No root is taken, so the caller has to compare the result with a squared radius.
    const FVector D = A - B;
    return D.X * D.X + D.Y * D.Y + D.Z * D.Z;
}
} // namespace

namespace
{
// The row order matters: BuildReplicationList picks the properties by their position in this
// table. A new row also needs a larger GManagerReplicated and its own AddWhenChanged call.
const FNativeMember ManagerNativeMembers[] = {
    MG_NATIVE_MEMBER(AObjectiveManager, fTotalHackingPercent, u"fTotalHackingPercent"),
    MG_NATIVE_MEMBER(AObjectiveManager, fTotalHackingPercentNeeded, u"fTotalHackingPercentNeeded"),
    MG_NATIVE_MEMBER(AObjectiveManager, iCurrentMusic, u"iCurrentMusic"),
};

// The replicated properties, looked up by name once per object-system start.
UProperty* GManagerReplicated[3] = {};
bool GManagerLookedUp = false;

// Adds the property's index when the member's bytes differ from Recent's.
template <class T>
void AddWhenChanged(int32_t*& Cursor, UProperty* Property, const uint8_t* Recent, int32_t Offset, const T& Now)
{
    T Was{};
    // Copied out first because Recent is plain bytes. The comparison is bitwise, so a change of
    // any size counts, and a property whose name was not found is skipped.
    std::memcpy(&Was, Recent + Offset, sizeof(Was));
    if (Property && std::memcmp(&Was, &Now, sizeof(Was)) != 0)
        *Cursor++ = Property->ReplicationIndex;
}
} // namespace

void AObjectiveManager::StaticConstructor(UObject* DefaultObject)
{
    DefaultObject->GetClass()->SetNativeMembers(ManagerNativeMembers);
    // Forces a new lookup, since property pointers found before this class was set up again would
    // no longer belong to it.
    GManagerLookedUp = false;
}

int32_t* AObjectiveManager::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AActor::BuildReplicationList(Recent, Cursor, Context);
    // Without earlier values there is nothing to compare with, and only the authority's values may
    // go out.
    if (!Recent || msNetwork.Role != ROLE_Authority)
        return Cursor;
    if (!GManagerLookedUp)
    {
        // Set before the lookup, so a name that is not found stays null and is not searched for
        // again on every call.
        GManagerLookedUp = true;
        int32_t I = 0;
        for (const FNativeMember& Member : ManagerNativeMembers)
            GManagerReplicated[I++] = FindNamedProperty(AObjectiveManager::StaticClass(), Member.PropertyName);
    }
    // The offset is measured in this object and applied to Recent, which therefore must have the
    // same layout as the object.
    AddWhenChanged(Cursor, GManagerReplicated[0], Recent, NativeMemberOffset(this, &AObjectiveManager::fTotalHackingPercent),
                   fTotalHackingPercent);
    AddWhenChanged(Cursor, GManagerReplicated[1], Recent,
                   NativeMemberOffset(this, &AObjectiveManager::fTotalHackingPercentNeeded), fTotalHackingPercentNeeded);
    AddWhenChanged(Cursor, GManagerReplicated[2], Recent, NativeMemberOffset(this, &AObjectiveManager::iCurrentMusic),
                   iCurrentMusic);
    return Cursor;
}

void AObjectiveManager::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    // The references are visited only by passes that neither load nor save, so this method adds
    // neither of them to saved data. FindMission sets the mission again at run time.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, Spawner);
        ObjStream::TypedRef(Ar, Mission);
    }
}

float AObjectiveManager::HackedPercent()
{
    // Nothing needed (or no objective): 0, not a division by zero.
    if (!Mission || ObjectiveCount() == 0 || !(fTotalHackingPercentNeeded > 0.0f))
        return 0.0f;
    // Not capped: 150 of 300 gives 50, and 350 of 300 gives about 117. The guard above also
    // catches the -1 that some challenge types use as their needed total.
    return fTotalHackingPercent / fTotalHackingPercentNeeded * 100.0f;
}

void AObjectiveManager::AddHackedFile(float Amount, AMGXGameInfo* Game)
{
    // Amount is the percentage the player carried, so a full file adds 100, while the file count
    // rises by one whatever the amount.
    fTotalHackingPercent += Amount;
    if (Game)
        ++Game->NumFileSecured;
}

float AObjectiveManager::MissionHackingRate()
{
    return Mission ? Mission->HackingRate : 0.0f;
}

int32_t AObjectiveManager::MissionObjectiveCount()
{
    return Mission ? Mission->Objectives.Num() : 0;
}

AObjective* AObjectiveManager::MissionObjectiveAt(int32_t Index)
{
    // Any index outside the list, or a missing mission, gives null instead of an invalid read.
    return Mission && Index >= 0 && Index < Mission->Objectives.Num() ? Mission->Objectives[Index] : nullptr;
}

bool AObjectiveManager::GatherHackingMission(UClass* MissionClass)
{
    // A second call keeps the first result, so terminals that appear later are not gathered.
    if (Mission)
        return true;
    const TArray<AActor*> Actors = LevelActors(this);
    for (AActor* Actor : Actors)
        if (Actor && Actor->IsA(MissionClass) && !Actor->IsBeingDeleted())
        {
            // The cast relies on MissionClass deriving from AMission, which holds for the classes
            // both callers pass.
            Mission = static_cast<AMission*>(Actor);
            break;
        }
    if (!Mission)
        return false;
    Mission->OM = this;
    for (AActor* Actor : Actors)
    {
        if (!Actor || Actor->IsBeingDeleted())
            continue;
        if (auto* Terminal = Cast<AObjective_Recovery>(Actor))
        {
            // A terminal of another group is neither listed nor given this manager.
            if (Mission->UsesObjectiveGroups() && !Mission->SharesGroupWith(*Terminal))
                continue;
            Mission->Objectives.AddUniqueItem(Terminal);
            Terminal->OM = this;
        }
        else if (auto* Zone = Cast<AObjective_FlagDropZone>(Actor))
        {
            // This link lets the zone work at all, because CheckDrops returns at once without a
            // manager.
            Zone->OM = this;
            if (auto* Challenge = Cast<AMission_Challenge>(Mission))
                Challenge->DropZones.AddUniqueItem(Zone);
        }
        else if (auto* Checkpoint = Cast<AObjective_Secret>(Actor))
            Checkpoint->Deactivate();
    }
    // Sorted only once everything is gathered, since the actors come in level order and
    // ObjectiveAt is meant to follow the objective numbers.
    SortObjectives(Mission->Objectives);
    // Equal values mean no change is pending, and -1 stands for no music, so nothing plays until
    // MusicTick picks a level.
    iCurrentMusic = PreviousMusic = -1;
    MusicAccumulator = 0.0f;
    return true;
}

float AOM_Recovery::HackingRate()
{
    return MissionHackingRate();
}

int32_t AOM_Recovery::ObjectiveCount()
{
    return MissionObjectiveCount();
}

AObjective* AOM_Recovery::ObjectiveAt(int32_t Index)
{
    return MissionObjectiveAt(Index);
}

void AOM_Recovery::FindMission()
{
    GatherHackingMission(AMission_Recovery::StaticClass());
}

void AOM_Secret::FindMission()
{
    if (Mission)
        return;
    const TArray<AActor*> Actors = LevelActors(this);
    for (AActor* Actor : Actors)
        if (auto* Found = Cast<AMission_Secret>(Actor); Found && !Found->IsBeingDeleted())
        {
            Mission = Found;
            break;
        }
    // Leaving before the second walk means that no objective is switched off in a level without a
    // Secret mission.
    if (!Mission)
        return;
    Mission->OM = this;
    // The checkpoints join the race; every other objective is switched off.
    for (AActor* Actor : Actors)
    {
        // Cast to the common base first, so that terminals and drop zones reach the else branch
        // while unrelated actors are skipped.
        auto* Objective = Cast<AObjective>(Actor);
        if (!Objective || Objective->IsBeingDeleted())
            continue;
        if (auto* Checkpoint = Cast<AObjective_Secret>(Objective))
        {
            Mission->Objectives.AddUniqueItem(Checkpoint);
            Checkpoint->OM = this;
        }
        else
            Objective->Deactivate();
    }
    SortObjectives(Mission->Objectives);
}

void AOM_Challenge::FindMission()
{
    if (Mission || !GatherHackingMission(AMission_Challenge::StaticClass()))
        return;
    // Valid because Mission was null on entry, so the gathering just filled it with an actor of
    // this very class.
    auto* Challenge = static_cast<AMission_Challenge*>(Mission);
    // The needed total by the challenge type (nothing outside a Challenge game).
    auto* Game = Cast<AMGXGI_Challenge>(VersusGame(this));
    // The needed total then keeps the value it had.
    if (!Game)
        return;
    switch (Game->ChallengeType)
    {
    case 0: fTotalHackingPercentNeeded = float(Challenge->NeededTotalType0); break;
    case 1:
    case 2:
    // No hacked total applies to these types: the negative value makes HackedPercent answer 0, and
    // CheckVictory returns before comparing against it.
    case 3: fTotalHackingPercentNeeded = -1.0f; break;
    case 4: fTotalHackingPercentNeeded = float(Challenge->HackingTotalNeeded); break;
    case 5: fTotalHackingPercentNeeded = float(Challenge->NeededTotalType5); break;
    default: break;
    }
}

bool AOM_Challenge::CheckVictory()
{
    auto* Game = Cast<AMGXGI_Challenge>(VersusGame(this));
    // Without a Challenge game the type counts as 0, which leads to the comparison of totals at
    // the end. Type 5 can only come from a real game, so Game is not null in its branch.
    const int32_t Type = Game ? Game->ChallengeType : 0;
    if (Type == 5)
    {
        // Each player is measured alone, with every secured file worth 100. A needed total of 250
        // takes three files from one player, because two give only 200; two players with two files
        // each do not reach it.
        for (const FVersusPlayer& Player : Game->GetPlayers())
            if (float(Player.NumFilesSecured) * 100.0f >= fTotalHackingPercentNeeded)
                return true;
        return false;
    }
    if (Type >= 1 && Type <= 3)
        return false;
    return fTotalHackingPercent >= fTotalHackingPercentNeeded;
}

bool AMission::SharesGroupWith(const AObjective_Recovery& Terminal) const
{
    // One common name is enough, and the delays play no part. If either list is empty the answer
    // is false, so a mission that uses groups leaves out terminals that have none.
    for (const AActor::FEventDelay& Group : MissionNames)
        for (FName Name : Terminal.ObjectiveGroups)
            if (Name == Group.Event)
                return true;
    return false;
}

namespace
{
// The game's replication info: the server's game's own, or on a client the
// one its local player follows; null without either.
UObject* GameReplicationInfoOf(AActor* Actor)
{
    ALevelInfo* Info = Actor ? Actor->Level : nullptr;
    if (!Info)
        return nullptr;
    UObject* Holder = Info->Game;
    if (!Holder)
        Holder = Info->LocalPlayerController ? Info->LocalPlayerController : Info->CacheLocalController();
    // Looked up by its script name, so a holder without such a member also ends in null.
    UObject** Replication = Holder ? ScriptMembers::ObjectMember(Holder, u"GameReplicationInfo") : nullptr;
    return Replication ? *Replication : nullptr;
}

// The challenge mode the match plays (its replication info's, else the
// server's game's type; 0 outside a Challenge).
int32_t ChallengeModeOf(AActor* Actor)
{
    if (UObject* Info = GameReplicationInfoOf(Actor))
    {
        // The member may be declared as an int or as a byte, so both are tried. A value of 0 found
        // here is returned as it is and does not fall through to the game's type.
        if (const int32_t* Mode = ScriptMembers::IntMember(Info, u"ChallengeMode"))
            return *Mode;
        if (const uint8_t* Mode = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Info, u"ChallengeMode"))
            return *Mode;
    }
    auto* Game = Cast<AMGXGI_Challenge>(VersusGame(Actor));
    return Game ? Game->ChallengeType : 0;
}

constexpr float MusicDecisionSeconds = 0.5f;
} // namespace

void AObjectiveManager::MusicTick(float DeltaSeconds)
{
    AMGXGameInfo* Game = VersusGame(this);
    // Other machines skip this block and receive iCurrentMusic through replication.
    if (msNetwork.Role == ROLE_Authority && Game)
    {
        MusicAccumulator += DeltaSeconds;
        if (MusicAccumulator > MusicDecisionSeconds)
        {
            // Reset to zero instead of reduced by the interval, so a long frame leads to one
            // decision and not to several in a row.
            MusicAccumulator = 0.0f;
            int32_t FullFiles = 0;
            for (const FVersusPlayer& Player : Game->GetPlayers())
                if (Player.Team() == 0 && Player.HackingPercent >= 100.0f)
                    ++FullFiles;
            // No full file gives -1 (silence), one gives 0 and two give 1. Once a file has been
            // secured, 0 becomes 1 and 1 becomes 2, while silence stays silence.
            iCurrentMusic = FullFiles - 1;
            if (Game->NumFileSecured > 0 && (iCurrentMusic == 0 || iCurrentMusic == 1))
                iCurrentMusic = FullFiles;
        }
    }
    // Outside the authority block so that a replicated change is noticed on clients too.
    if (iCurrentMusic != PreviousMusic)
        UpdateMusic();
}

void AObjectiveManager::UpdateMusic()
{
    constexpr int32_t MusicSlot = 3;
    // The range checks keep the index inside the three-entry sound arrays; -1 or a level above 2
    // has no sound to stop or start. The stop goes first because both sounds share one slot.
    if (PreviousMusic >= 0 && PreviousMusic <= 2)
        PlayActorSound(this, MusicSlot, MusicStopSounds[PreviousMusic]);
    if (iCurrentMusic >= 0 && iCurrentMusic <= 2)
        PlayActorSound(this, MusicSlot, MusicStartSounds[iCurrentMusic]);
    // Without this MusicTick would see a difference on every tick and restart the sounds each
    // time.
    PreviousMusic = iCurrentMusic;
}

int32_t AOM_Recovery::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AObjectiveManager::TickActor(DeltaSeconds, TickType);
    // The base tick may decline to run or may leave the actor being deleted; the music is left
    // alone in both cases.
    if (Ticked && !IsBeingDeleted())
        MusicTick(DeltaSeconds);
    return Ticked;
}

int32_t AOM_Challenge::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AObjectiveManager::TickActor(DeltaSeconds, TickType);
    if (!Ticked || IsBeingDeleted())
        return Ticked;
    // Taken from the replication info where possible, because a client has no game object to ask
    // and must still skip the music in the same modes.
    const int32_t Mode = ChallengeModeOf(this);
    if (Mode != 1 && Mode != 3)
        MusicTick(DeltaSeconds);
    return Ticked;
}

void AOM_Recovery::StartMission()
{
    // The mission has to be found first, as the needed total is read from it.
    FindMission();
    if (Mission)
        fTotalHackingPercentNeeded = float(Mission->HackingTotalNeeded);
}

void AMission::StaticConstructor(UObject* Defaults)
{
    APlayerInteractions::StaticConstructor(Defaults);
    UClass* Class = Defaults->GetClass();
    // MissionNames: a list of (Event, Delay) pairs, as a map writes it:
    // MissionNames=((Event=East,Delay=0),(Event=Roof,Delay=2.5)).
    if (auto* Pair = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Class, FName(u"EventDelay"), OF_Public)))
    {
        // A live sample serves to measure the member offsets by subtracting addresses, so the
        // script struct follows the C++ layout.
        const AActor::FEventDelay Sample;
        const auto* Base = reinterpret_cast<const uint8_t*>(&Sample);
        // Declared last member first: each joins the front of the field list.
        DeclareProperty<UFloatProperty>(Pair, u"Delay", int32_t(reinterpret_cast<const uint8_t*>(&Sample.Delay) - Base));
        DeclareProperty<UNameProperty>(Pair, u"Event", int32_t(reinterpret_cast<const uint8_t*>(&Sample.Event) - Base));
        // The full C++ size, padding included, so that script steps through the array elements as
        // TArray does.
        Pair->ValueBlockSize = int32_t(sizeof(AActor::FEventDelay));
        FSerializer Empty;
        Pair->LinkProperties(Empty, 0);
        auto* List = DeclareProperty<UArrayProperty>(Class, u"MissionNames", NativeMemberOffset(Defaults, &AMission::MissionNames));
        // The element property belongs to the array property and sits at offset 0, because each
        // element is addressed from its own start.
        DeclareProperty<UStructProperty>(List, u"StructProperty0", 0)->StructType = Pair;
    }
    DeclareProperty<UIntProperty>(Class, u"HackingTotalNeeded", NativeMemberOffset(Defaults, &AMission::HackingTotalNeeded));
    DeclareProperty<UFloatProperty>(Class, u"HackingRate", NativeMemberOffset(Defaults, &AMission::HackingRate));
}

void AObjective_Recovery::StaticConstructor(UObject* Defaults)
{
    AObjective::StaticConstructor(Defaults);
    UClass* Class = Defaults->GetClass();
    // The inner call declares the array itself; the outer one gives it its element type, a name at
    // offset 0 of each element.
    DeclareProperty<UNameProperty>(DeclareProperty<UArrayProperty>(Class, u"ObjectiveGroups",
                                                                   NativeMemberOffset(Defaults, &AObjective_Recovery::ObjectiveGroups)),
                                   u"NameProperty0", 0);
    DeclareProperty<UIntProperty>(Class, u"ObjectiveNumber",
                                  NativeMemberOffset(Defaults, &AObjective_Recovery::ObjectiveNumber));
}

void AMission_Recovery::StaticConstructor(UObject* Defaults)
{
    AMission::StaticConstructor(Defaults);
    // Bound to the flag word that UsesObjectiveGroups tests, so a map's setting decides whether
    // the mission filters its terminals.
    DeclareProperty<UBoolProperty>(Defaults->GetClass(), u"bUseObjectiveGroups",
                                   NativeMemberOffset(Defaults, &AMission_Recovery::MissionFlags));
}

void AObjective_Secret::StaticConstructor(UObject* Defaults)
{
    AObjective::StaticConstructor(Defaults);
    DeclareProperty<UIntProperty>(Defaults->GetClass(), u"ObjectiveNumber",
                                  NativeMemberOffset(Defaults, &AObjective_Secret::ObjectiveNumber));
}

void AObjective_FlagDropZone::StaticConstructor(UObject* Defaults)
{
    AObjective::StaticConstructor(Defaults);
    UClass* Class = Defaults->GetClass();
    DeclareProperty<UIntProperty>(Class, u"ObjectiveNumber",
                                  NativeMemberOffset(Defaults, &AObjective_FlagDropZone::ObjectiveNumber));
    DeclareProperty<UFloatProperty>(Class, u"DropThreshold",
                                    NativeMemberOffset(Defaults, &AObjective_FlagDropZone::DropThreshold));
}

void AMission_Challenge::StaticConstructor(UObject* Defaults)
{
    AMission::StaticConstructor(Defaults);
    UClass* Class = Defaults->GetClass();
    DeclareProperty<UBoolProperty>(Class, u"bUseObjectiveGroups",
                                   NativeMemberOffset(Defaults, &AMission_Challenge::MissionFlags));
    DeclareProperty<UIntProperty>(Class, u"NeededTotalType5", NativeMemberOffset(Defaults, &AMission_Challenge::NeededTotalType5));
    DeclareProperty<UIntProperty>(Class, u"NeededTotalType0", NativeMemberOffset(Defaults, &AMission_Challenge::NeededTotalType0));
    // TypeEvents: one list of (Event, Delay) pairs per challenge type, of the
    // pair struct MissionNames uses; a map sets one type's list as
    // TypeEvents(4)=((Event=Alarm,Delay=1)).
    auto* Names = Cast<UArrayProperty>(FindNamedProperty(Class, u"MissionNames"));
    // Depends on AMission::StaticConstructor having declared MissionNames above. If the pair
    // struct cannot be found, TypeEvents is not declared at all.
    auto* Pair = Names ? Cast<UStructProperty>(Names->ElementProperty) : nullptr;
    if (Pair && Pair->StructType)
    {
        auto* Lists = DeclareProperty<UArrayProperty>(Class, u"TypeEvents",
                                                      NativeMemberOffset(Defaults, &AMission_Challenge::TypeEvents));
        // Turns the property into a fixed row of lists, six at present. The count comes from the
        // member itself, so it follows a change of the array's size.
        Lists->ElementCount = int16_t(std::extent_v<decltype(AMission_Challenge::TypeEvents)>);
        DeclareProperty<UStructProperty>(Lists, u"StructProperty0", 0)->StructType = Pair->StructType;
    }
}

void AMission_Challenge::SerializeContents(FSerializer& Ar)
{
    AMission::SerializeContents(Ar);
    // As with the base class's references, the zones are reported only to passes that neither load
    // nor save.
    if (!Ar.IsLoading() && !Ar.IsSaving())
        ObjStream::TypedRefs(Ar, DropZones);
}

void AMission::SerializeContents(FSerializer& Ar)
{
    APlayerInteractions::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, OM);
        ObjStream::TypedRefs(Ar, Objectives);
    }
}

bool AObjective_Recovery::MayHack(const FVersusPlayer& Player)
{
    AMGXGameInfo* Game = VersusGame(this);
    if (!Game)
        return false;
    const int32_t Cap = Game->HackCap();
    // A cap of -1 means no limit. Otherwise the player must be strictly below it: with a cap of
    // 100, 99.5 may still gain and 100 may not.
    return Cap == -1 || Player.HackingPercent < float(Cap);
}

bool AObjective_Recovery::HackersStep(float DeltaSeconds)
{
    AMGXGameInfo* Game = VersusGame(this);
    if (!Game || !GHackTargetQuery)
        return false;
    bool bProgress = false;
    for (FVersusPlayer& Player : Game->GetPlayers())
    {
        APawn* Pawn = Player.Controller ? Player.Controller->Pawn : nullptr;
        // Recorded before the filters, so players who are not hacking here are updated too. After
        // a gain the count is one above the recorded value.
        const int32_t Before = Player.HackingCount;
        Player.PreviousHackingCount = Before;
        // The pawn test comes first, which also ensures that the query is never asked about a null
        // controller.
        if (!Pawn || Pawn->IsBeingDeleted() || GHackTargetQuery(Player.Controller) != this)
            continue;
        if (Player.Team() != 0 || !MayHack(Player))
            continue;
        // The game decides whether there is a gain; only then does the count rise. One successful
        // hacker is enough for the step to report progress.
        if (Game->ApplyHackProgress(Player.Controller, this, DeltaSeconds))
        {
            ++Player.HackingCount;
            bProgress = true;
        }
    }
    return bProgress;
}

int32_t AObjective_Recovery::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AObjective::TickActor(DeltaSeconds, TickType);
    // Rewritten on each such tick, so it drops back to false on the first step in which nobody
    // gains.
    if (Ticked && !IsBeingDeleted() && msNetwork.Role == ROLE_Authority && !bForceInactive)
        bHacking = HackersStep(DeltaSeconds);
    return Ticked;
}

int32_t AObjective_FlagDropZone::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AObjective::TickActor(DeltaSeconds, TickType);
    if (!Ticked || IsBeingDeleted() || msNetwork.Role != ROLE_Authority || !Level)
        return Ticked;
    const float Now = Level->TimeSeconds;
    // The negative starting value means no check has been made yet, so the first tick checks at
    // once. After a check at 10.0, a tick at 10.2 is skipped and one at 10.4 checks again.
    if (LastDropCheck >= 0.0f && Now - LastDropCheck < 0.3f)
        return Ticked;
    LastDropCheck = Now;
    CheckDrops();
    return Ticked;
}

void AObjective_FlagDropZone::CheckDrops()
{
    AMGXGameInfo* Game = VersusGame(this);
    auto* Manager = Cast<AObjectiveManager>(OM);
    if (!Game || !Manager)
        return;
    // The zone's own collision size wins; DropRadius is used only when that size is zero or less.
    const float Radius = GetCollisionRadius() > 0.0f ? GetCollisionRadius() : DropRadius;
    for (FVersusPlayer& Player : Game->GetPlayers())
    {
        APawn* Pawn = Player.Controller ? Player.Controller->Pawn : nullptr;
        // Compared as floats: squared distances of a large map overflow an int.
        if (!Pawn || Pawn->IsBeingDeleted() ||
            !(DistanceSquared(Pawn->msPosition.Location, msPosition.Location) < Radius * Radius))
            continue;
        // Carrying exactly the threshold is enough.
        if (Player.HackingPercent < DropThreshold)
            continue;
        // Must come before the percentage is cleared below, since that is the amount added, and
        // before N is read, so that N already includes this file.
        Manager->AddHackedFile(Player.HackingPercent, Game);
        Game->LastPlayerThatSecuredFile = Player.Controller;
        ++Player.NumFilesSecured;
        // With a threshold above zero, this keeps the next check from securing the same file again
        // while the player stays in the zone.
        Player.HackingPercent = 0.0f;
        Game->AddChallengeScore(&Player, 5, 1, 1);
        Game->AddChallengeScore(nullptr, 2, 1, 1);
        const int32_t N = Game->NumFileSecured;
        // Extra team-wide score at the third file and then at every fifth: 3, 5, 10, 15 and so on,
        // with nothing extra at 4 or 6.
        if (N == 3)
            Game->AddChallengeScore(nullptr, 2, 2, 1);
        else if (N >= 5 && N % 5 == 0)
            Game->AddChallengeScore(nullptr, 2, 3, 1);
        if (AEvolutionManager* Evolution = EvolutionManagerOf(Player.Controller))
        {
            Evolution->IncrementStatGroupB(3);
            // Takes at least three targets. The list is emptied only then, so one or two targets
            // carry over to the player's next file.
            if (Player.HackedTargets.Num() > 2)
            {
                Evolution->IncrementStatGroupB(13);
                Player.HackedTargets.Empty();
            }
        }
        FLogOutput::WriteFormatted(GLogOutput, u"Versus: a file was secured (%d secured)", N);
    }
}
