// The level's console commands, and "SET2" and "SET3", which set a property
// on every matching object, and "GETACTORS", which prints it for every actor
// of a class.
//
// A network client may not set properties of the actors the server owns: the
// engine refuses "SET" there, and "SET2" and "SET3" are refused the same way.

#include "engine/maps/MapLoading.h"

#include "engine/maps/LevelCommandTable.h"

#include "core/CommandParse.h"
#include "core/ConsoleCommands.h"
#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/Projector.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/InterestPoint.h"
#include "engine/actor/LoggedNames.h"
#include "engine/actor/PlayerInteractions.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "platform/win32/Text.h"

#include <map>
#include <string>

namespace
{

constexpr int32_t WordChars = 256;
constexpr int32_t LightList = 16;

// DebugSwitches of the level: the AI debug drawing and the three check displays.
enum EDebugSwitch
{
    Switch_AIDebugDraw = 0,
    Switch_LineChecks = 1,
    Switch_ExtentLineChecks = 2,
    Switch_PointChecks = 3,
};

// Whether Text names Object: its name, or a listed name with its slot.
bool NameMatches(const UObject* Object, const char16_t* Text)
{
    if (plat::TextCompareNoCase(Object->GetName(), Text) == 0)
        return true;
    return Object->GetFName() == FName(NAME_DynamicObject) &&
           plat::TextCompareNoCase(*ListedObjectName(Object), Text) == 0;
}

bool IsNetworkClient(ULevel* Level)
{
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    return Info && Info->NetMode == NetMode_Client;
}

// The first live actor of list 0 that is a T and answers to Name (its name,
// or its listed name with its slot).
template <class T>
T* FindNamedActor(ULevel& Level, const char16_t* Name)
{
    for (AActor* Actor : Level.Actors.Lists[ActorList_All].Actors)
        if (auto* Found = Actor && !Actor->IsBeingDeleted() ? Cast<T>(Actor) : nullptr;
            Found && NameMatches(Found, Name))
            return Found;
    return nullptr;
}

// "DEVICEMESSAGE device id": hands the named device the message its message
// system would send it (a console's system error, a door's hack), for
// checking a device's wiring and what the mercenaries make of it. A network
// client's devices follow the server's: it may not.
int32_t DeviceMessage(ULevel& Level, const char16_t* Cursor, FLogOutput& Output)
{
    char16_t Name[WordChars];
    char16_t IdText[WordChars];
    if (!ReadNextToken(Cursor, Name, WordChars, false) || !ReadNextToken(Cursor, IdText, WordChars, false))
    {
        FLogOutput::WriteLine(&Output, u"Usage: DEVICEMESSAGE device id");
        return 1;
    }
    if (IsNetworkClient(&Level))
    {
        FLogOutput::WriteLine(&Output, u"A network client cannot send messages to the server's devices");
        return 1;
    }
    const int32_t Id = ParseDecimalInt(IdText);
    if (auto* Device = FindNamedActor<AInterestPoint>(Level, Name))
    {
        Device->NotifySMS(Id);
        FLogOutput::WriteFormatted(&Output, u"DEVICEMESSAGE: %s takes message %i", *ListedObjectName(Device), Id);
        return 1;
    }
    FLogOutput::WriteFormatted(&Output, u"DEVICEMESSAGE: no device named %s", Name);
    return 1;
}

// A network client's USEPOINT: its own player chooses the action at the
// point as its interaction choice would, and the choice goes to the server,
// which checks it and carries it out. The user named must be the player
// (its controller or pawn, or "Me").
int32_t ChooseOnClient(ULevel& Level, const char16_t* UserName, const char16_t* PointName, int32_t Action,
                       FLogOutput& Output)
{
    ALevelInfo* Info = Level.GetLevelInfoActor();
    auto* Local = Info ? Cast<APlayerController>(Info->LocalPlayerController ? Info->LocalPlayerController
                                                                             : Info->CacheLocalController())
                       : nullptr;
    const bool bMe = plat::TextCompareNoCase(UserName, u"Me") == 0;
    if (!Local || !(bMe || NameMatches(Local, UserName) || (Local->Pawn && NameMatches(Local->Pawn, UserName))))
    {
        FLogOutput::WriteLine(&Output, u"USEPOINT: a network client chooses for its own player only");
        return 1;
    }
    auto* Point = FindNamedActor<APlayerInteractions>(Level, PointName);
    if (!Point || Action < 1 || Action > 255)
    {
        FLogOutput::WriteFormatted(&Output, u"USEPOINT: %s",
                                   !Point ? u"no interaction point of that name"
                                          : u"the action is a number from 1 to 255");
        return 1;
    }
    Point->DoPlayerAction(Local, uint8_t(Action));
    FLogOutput::WriteFormatted(&Output, u"USEPOINT: %s chooses action %i at %s (sent to the server)",
                               *ListedObjectName(Local), Action, *ListedObjectName(Point));
    return 1;
}

// "USEPOINT user point action": the user (a controller, or a pawn for its
// controller) takes up the action of the named interaction point as its
// player's choice at the point would have it, with the same checks (the
// point free, the action offered, the user able to act). For trying out
// points a player reaches only with a team-mate, such as a heal point. The
// server carries interactions out: on a network client the command is the
// client's own player's choice, sent to the server (ChooseOnClient).
int32_t UsePoint(ULevel& Level, const char16_t* Cursor, FLogOutput& Output)
{
    char16_t UserName[WordChars];
    char16_t PointName[WordChars];
    char16_t ActionText[WordChars];
    if (!ReadNextToken(Cursor, UserName, WordChars, false) || !ReadNextToken(Cursor, PointName, WordChars, false) ||
        !ReadNextToken(Cursor, ActionText, WordChars, false))
    {
        FLogOutput::WriteLine(&Output, u"Usage: USEPOINT user point action");
        return 1;
    }
    if (IsNetworkClient(&Level))
        return ChooseOnClient(Level, UserName, PointName, ParseDecimalInt(ActionText), Output);
    AController* User = FindNamedActor<AController>(Level, UserName);
    if (!User)
        if (auto* Pawn = FindNamedActor<APawn>(Level, UserName))
            User = Pawn->Controller;
    AInterestPoint* Point = FindNamedActor<AInterestPoint>(Level, PointName);
    const int32_t Action = ParseDecimalInt(ActionText);
    if (!User || !Point || Action < 1 || Action > 255)
    {
        FLogOutput::WriteFormatted(&Output, u"USEPOINT: %s",
                                   !User    ? u"no controller or controlled pawn of that name"
                                   : !Point ? u"no interaction point of that name"
                                            : u"the action is a number from 1 to 255");
        return 1;
    }
    // What the point offered when asked, and the step the user's interaction
    // reached (4: refused), tell a refusal by the point from one by the user.
    const bool bOffered = Point->SupportsInteraction(uint8_t(Action));
    if (!GLevelInteractionStart)
    {
        FLogOutput::WriteLine(&Output, u"USEPOINT: no controllers here carry interactions out");
        return 1;
    }
    GLevelInteractionStart(*User, *Point, uint8_t(Action));
    FLogOutput::WriteFormatted(&Output, u"USEPOINT: %s takes action %i at %s (%s; step %i)", *ListedObjectName(User),
                               Action, *ListedObjectName(Point), bOffered ? u"offered" : u"not offered",
                               int32_t(User->IpStep));
    return 1;
}

// Counts the actors of list 0 by class and reports them with the level's clock.
int32_t LevelContents(ULevel& Level, const char16_t* Cursor, FLogOutput& Output)
{
    const bool Verbose = TryConsumeCommand(u"VERBOSE", Cursor);
    std::map<std::u16string, int32_t> Counts;
    int32_t Total = 0;
    for (AActor* Actor : Level.Actors.Lists[ActorList_All].Actors)
        if (Actor && !Actor->IsBeingDeleted())
        {
            ++Counts[Actor->GetClass()->GetName()];
            ++Total;
        }
    ALevelInfo* Info = Level.GetLevelInfoActor();
    FLogOutput::WriteFormatted(&Output, u"Level %s: %i actors (%i static), level time %.2f s, %i seconds played",
                               Level.GetOuter() ? Level.GetOuter()->GetName() : u"None", Total, Level.Actors.StaticEnd,
                               Level.LevelTime, Info ? int32_t(Info->TimeSeconds) : 0);
    for (const auto& [Class, Count] : Counts)
        FLogOutput::WriteFormatted(&Output, u"  %s: %i", Class.c_str(), Count);
    if (Verbose)
        for (AActor* Actor : Level.Actors.Lists[ActorList_All].Actors)
            if (Actor && !Actor->IsBeingDeleted())
            {
                const FVector& At = Actor->msPosition.Location;
                FString Detail;
                if (GLevelPhysicsActorDetail && GLevelPhysicsActorDetail(*Actor, Detail))
                    Detail = FString(u" ") + Detail;
                FLogOutput::WriteFormatted(&Output, u"  actor %s (%s) at %.1f %.1f %.1f tag %s%s", *ListedObjectName(Actor),
                                           Actor->GetClass()->GetName(), At.X, At.Y, At.Z,
                                           Actor->Tag.ToString().CharsOrEmpty(), Detail.CharsOrEmpty());
            }
    return 1;
}

// Each projector of the level: whether it is attached and how many surfaces
// and actors hold its record; then the requests waiting and what the
// renderer has drawn of projectors so far; then the dynamic and abandoned
// records the level keeps.
int32_t LevelProjectors(ULevel& Level, const char16_t*, FLogOutput& Output)
{
    for (AActor* Actor : Level.Actors.Lists[ActorList_All].Actors)
        if (auto* Projector = Cast<AProjector>(Actor); Projector && !Projector->IsBeingDeleted())
        {
            if (const FProjectorRenderInfo* Info = Projector->RenderInfo)
                FLogOutput::WriteFormatted(&Output, u"Projector %s: attached, held by %i surfaces and actors",
                                           *ListedObjectName(Projector), Info->RefCount - 1);
            else
                FLogOutput::WriteFormatted(&Output, u"Projector %s: not attached", *ListedObjectName(Projector));
        }
    FLogOutput::WriteFormatted(&Output, u"Projectors: %i requests waiting; %i decal batches drawn with %i footprints",
                               Level.Projectors.Requests.Num(), int32_t(GProjectorDrawCounts.Batches.load()),
                               int32_t(GProjectorDrawCounts.Footprints.load()));
    FLogOutput::WriteFormatted(&Output,
                               u"Projectors: %i footprints on BSP surfaces and %i dynamic cuts of surfaces drawn; "
                               u"%i dynamic, %i abandoned",
                               int32_t(GProjectorDrawCounts.SurfaceFootprints.load()),
                               int32_t(GProjectorDrawCounts.DynamicCuts.load()),
                               Level.Projectors.DynamicProjectors.Num(), Level.Projectors.AbandonedProjectors.Num());
    return 1;
}

int32_t Npc(ULevel& Level, const char16_t* Cursor, FLogOutput& Output)
{
    if (TryConsumeCommand(u"DEBUG", Cursor))
    {
        Level.DebugSwitches[Switch_AIDebugDraw] = !Level.DebugSwitches[Switch_AIDebugDraw];
        FLogOutput::WriteFormatted(&Output, u"NPC DEBUG: AI debug drawing %s",
                                   Level.DebugSwitches[Switch_AIDebugDraw] ? u"on" : u"off");
    }
    else if (TryConsumeCommand(u"SPEC", Cursor))
        LevelToggleAISpectating(Level);
    return 1;
}

template <int32_t Switch>
int32_t Toggle(ULevel& Level, const char16_t*, FLogOutput&)
{
    Level.DebugSwitches[Switch] = !Level.DebugSwitches[Switch];
    return 1;
}

int32_t LightSprite(ULevel& Level, const char16_t* Cursor, FLogOutput&)
{
    const int32_t Mode = TryConsumeCommand(u"ON", Cursor) ? 1 : TryConsumeCommand(u"OFF", Cursor) ? 2 : 0;
    for (AActor* Actor : Level.Actors.Lists[LightList].Actors)
    {
        if (!Actor)
            continue;
        if (Mode == 1)
            Actor->ActorFlags &= ~AF_Hidden;
        else if (Mode == 2)
            Actor->ActorFlags |= AF_Hidden;
        else
            Actor->ActorFlags ^= AF_Hidden;
    }
    return 1;
}

int32_t DumpGeometry(ULevel& Level, const char16_t* Cursor, FLogOutput& Output)
{
    bool Partitioner = false;
    bool Data = false;
    if (!ReadParamBool(Cursor, u"PARTITIONER=", Partitioner) || !ReadParamBool(Cursor, u"DATA=", Data))
    {
        FLogOutput::WriteLine(&Output, u"Usage: DUMPGEP PARTITIONER=BOOL DATA=BOOL");
        return 1;
    }
    FLogOutput::WriteFormatted(&Output, u"Geometry elements: %i (%i extra)", Level.GeometrySet.Elements.Num(),
                               Level.GeometrySet.ExtraElements.Num());
    return 1;
}

int32_t RemoveAttach(ULevel& Level, const char16_t*, FLogOutput&)
{
    for (AActor* Actor : Level.Actors.Lists[ActorList_All].Actors)
        if (Actor && (Actor->ActorFlags2 & AF2_RemoveAttach))
        {
            Actor->AttachedActors.Empty();
            Actor->msPhysics.Base = nullptr;
        }
    return 1;
}

int32_t RemoveAllReferences(ULevel&, const char16_t*, FLogOutput&)
{
    for (FObjectIterator It(AActor::StaticClass()); It; ++It)
    {
        auto* Actor = static_cast<AActor*>(*It);
        Actor->AttachedActors.Empty();
        Actor->msPhysics.Base = nullptr;
        Actor->msCollision.TouchingActors.Empty();
    }
    return 1;
}

int32_t Handled(ULevel&, const char16_t*, FLogOutput&)
{
    return 1;
}

int32_t RagdollJoints(ULevel& Level, const char16_t* Cursor, FLogOutput& Output)
{
    return GLevelRagdollJointCommand ? GLevelRagdollJointCommand(Level, Cursor, Output) : 0;
}

// "PAWNNET": this machine's level time, then one line for each pawn of
// which it received network updates ("  name: detail").
int32_t PawnNet(ULevel& Level, const char16_t*, FLogOutput& Output)
{
    if (!GLevelPawnNetDetail)
    {
        FLogOutput::WriteLine(&Output, u"PAWNNET: no net play here");
        return 1;
    }
    const ALevelInfo* Info = Level.GetLevelInfoActor();
    FLogOutput::WriteFormatted(&Output, u"PAWNNET: level time %.3f", double(Info ? Info->TimeSeconds : 0.0f));
    for (AActor* Actor : Level.Actors.Lists[ActorList_All].Actors)
    {
        FString Detail;
        if (!Actor || Actor->IsBeingDeleted() || !Actor->IsA(APawn::StaticClass()))
            continue;
        if (GLevelPawnNetDetail(*Actor, Detail))
            FLogOutput::WriteFormatted(&Output, u"  %s: %s", *ListedObjectName(Actor), *Detail);
    }
    return 1;
}

// In the order they are tried: a word that begins a longer one comes after it.
const FLevelCommandRow LevelCommandRows[] = {
    {u"LEVELCONTENTS", &LevelContents, u"LEVELCONTENTS [VERBOSE]: the level's actors by class (each one with VERBOSE)"},
    {u"PROJECTORS", &LevelProjectors, u"PROJECTORS: the level's projectors, where they are held and what was drawn"},
    {u"SETANIMRATE", &LevelSetAnimRate, u"SETANIMRATE WALK|FENCE|LADDER|... rate: an animation rate of every pawn"},
    {u"CHEAT", &LevelCheat,
     u"CHEAT TIME=s | CHEAT player HACK=f|LIVES=n|INCSCORE=n: the game clock or a player's values"},
    {u"NPC", &Npc, u"NPC DEBUG | NPC SPEC: the AI's debug drawing, or the local player spectating the AI"},
    {u"TEXDEPEND", &LevelTextureDependencies, u"TEXDEPEND [SIZE] [object]: walks an object's dependencies"},
    {u"MAPRULES", &LevelMapRules, u"MAPRULES: toggles the map rules of every AI controller"},
    {u"SETNET", &LevelSetNet, u"SETNET NETSPEED n | POSSPEED n | SHOW: tunes the net driver"},
    {u"FKM", &LevelDebugPawns, u"FKM SP|MV|RM A1|A2|D1|D2|ALL: spawns, moves or returns the debug pawns"},
    {u"SHOWEXTENTLINECHECK", &Toggle<Switch_ExtentLineChecks>, u"SHOWEXTENTLINECHECK: toggles the extent checks' display"},
    {u"SHOWLINECHECK", &Toggle<Switch_LineChecks>, u"SHOWLINECHECK: toggles the line checks' display"},
    {u"SHOWPOINTCHECK", &Toggle<Switch_PointChecks>, u"SHOWPOINTCHECK: toggles the point checks' display"},
    {u"LIGHTSPRITE", &LightSprite, u"LIGHTSPRITE [ON|OFF]: shows, hides or toggles the lights' sprites"},
    {u"DUMPGEP", &DumpGeometry, u"DUMPGEP PARTITIONER=bool DATA=bool: the traversal geometry's elements"},
    {u"DUMP_OFFSET", &LevelDumpOffsets, u"DUMP_OFFSET class: the offsets and sizes of a class's properties"},
    {u"DUMPMAPTORAW", &LevelDumpMapToRaw, u"DUMPMAPTORAW: the map's raw dump (this build has nothing to dump)"},
    {u"DUMPALL", &Handled, u"DUMPALL: nothing"},
    {u"REMOVEATTACH", &RemoveAttach, u"REMOVEATTACH: empties the attachments of the marked actors"},
    {u"REMOVEALLREF", &RemoveAllReferences, u"REMOVEALLREF: empties every actor's attachments, base and touching lists"},
    {u"TRACKSIZE", &LevelTrackSize, u"TRACKSIZE [VERBOSE]: the loaded animation sets and their sizes"},
    {u"PAWNNET", &PawnNet, u"PAWNNET: the position records this machine received (or sent) of each pawn"},
    {u"NETREP", &LevelNetReplication, u"NETREP [VERBOSE]: the replicated fields of every class"},
    {u"MODELREPLICATIONINFO", &LevelModelReplicationInfo,
     u"MODELREPLICATIONINFO [LOG]: the actor classes' replication switches"},
    {u"GETSTATPLAYER", &LevelGetStatPlayer, u"GETSTATPLAYER: every player's statistics to the log"},
    {u"DEVICEMESSAGE", &DeviceMessage, u"DEVICEMESSAGE device id: hands a device a message of its message system"},
    {u"USEPOINT", &UsePoint, u"USEPOINT user point action: a controller (or a pawn's) takes up a point's action; on a client, "
                               u"its own player's choice (user Me), sent to the server"},
    {u"NX_JOINT", &RagdollJoints,
     u"NX_JOINT CMD=PMLDUMP | CMD=LIMIT|DRIVE AT=bone CFG=(settings): retunes every rag-doll's joints"},
};
const FCommandHelpRegistration LevelCommandHelp(u"Level", &ListCommandTableHelp<LevelCommandRows>);


// The label an actor is matched by in "SET2": its tag.
bool LabelMatches(UObject* Object, const char16_t* Name)
{
    auto* Actor = Cast<AActor>(Object);
    return Actor && !Actor->Tag.IsNone() && plat::TextCompare(Actor->Tag.ToString().CharsOrEmpty(), Name) == 0;
}

// The property (and struct member) named at Cursor in Class; the offset of
// the value in an object of the class. False when either is unknown.
bool ReadPropertyPath(UClass* Class, const char16_t*& Cursor, UProperty*& Last, int32_t& Offset)
{
    char16_t PropertyText[WordChars];
    if (!ReadNextNamePart(Cursor, PropertyText, WordChars, false))
        return false;
    UProperty* Chain[2] = {FindNamedProperty(Class, PropertyText), nullptr};
    if (!Chain[0])
        return false;
    int32_t Length = 1;
    if (*Cursor == u'.')
    {
        ++Cursor;
        if (ReadNextNamePart(Cursor, PropertyText, WordChars, false))
            if (UStructProperty* Struct = Cast<UStructProperty>(Chain[0]); Struct && Struct->StructType)
                if ((Chain[1] = FindNamedProperty(Struct->StructType, PropertyText)) != nullptr)
                    Length = 2;
        if (Length == 1)
            return false;
    }
    while (*Cursor == u' ' || *Cursor == u'\t')
        ++Cursor;
    Offset = 0;
    for (int32_t Index = 0; Index < Length; ++Index)
        Offset += Chain[Index]->ValueOffset;
    Last = Chain[Length - 1];
    return true;
}

UClass* ReadClassName(const char16_t*& Cursor)
{
    char16_t ClassText[WordChars];
    if (!ReadNextNamePart(Cursor, ClassText, WordChars, false))
        return nullptr;
    return Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, ClassText, false));
}

// Whether Object is a live holder of the name every spawned actor shares.
bool HoldsSharedName(const UObject* Object)
{
    if (!Object || Object->GetFName() != FName(NAME_DynamicObject))
        return false;
    const auto* Actor = Cast<AActor>(Object);
    return !Actor || !Actor->IsBeingDeleted();
}

// What the value of a reference property stands for when it is written with
// the name every spawned actor shares. The bare name stands for whichever
// holder the object lookup meets first, so once two objects the property
// can take hold it, it is refused; the listed form ("DynamicObject#412")
// stands for the one object in that slot. Any other value is imported as
// text. False when the value is refused (the reason is printed).
bool ResolveSharedNameValue(UProperty* Last, const char16_t* Cursor, UObject*& Resolved, bool& bResolved,
                            FLogOutput& Output)
{
    bResolved = false;
    Resolved = nullptr;
    auto* Reference = Cast<UObjectProperty>(Last);
    char16_t Text[WordChars];
    if (!Reference || !ReadNextToken(Cursor, Text, WordChars, false))
        return true;
    UClass* Takes = Reference->ObjectClass ? Reference->ObjectClass : UObject::StaticClass();
    const char16_t* Shared = FName(NAME_DynamicObject).GetText();
    const size_t SharedLength = std::char_traits<char16_t>::length(Shared);
    if (plat::TextCompareNoCase(Text, Shared) == 0)
    {
        int32_t Holders = 0;
        for (FObjectIterator It(Takes); It; ++It)
            Holders += HoldsSharedName(*It) ? 1 : 0;
        if (Holders < 2)
            return true;
        FLogOutput::WriteFormatted(&Output, u"%i objects are named %s: name the one meant as it is listed (%s#slot)",
                                   Holders, Shared, Shared);
        return false;
    }
    if (plat::TextCompareNoCase(Text, Shared, SharedLength) != 0 || Text[SharedLength] != u'#')
        return true;
    UObject* Listed = GetObjectAt(ParseDecimalInt(Text + SharedLength + 1));
    if (!HoldsSharedName(Listed) || !Listed->IsA(Takes) || !NameMatches(Listed, Text))
    {
        FLogOutput::WriteFormatted(&Output, u"No %s is listed as %s", Takes->GetName(), Text);
        return false;
    }
    Resolved = Listed;
    bResolved = true;
    return true;
}

// "SET2" / "SET3" class object property[.member] value.
void SetOnMatchingObjects(ULevel* Level, const char16_t* Cursor, bool ByLabel, FLogOutput& Output)
{
    char16_t ObjectText[WordChars];
    UClass* Class = ReadClassName(Cursor);
    if (!Class)
        return;
    if (IsNetworkClient(Level) && Class->IsChildOf(AActor::StaticClass()) &&
        !Class->IsChildOf(AGameInfo::StaticClass()))
    {
        FLogOutput::WriteLine(&Output, u"A network client cannot set properties of the server's actors");
        return;
    }
    UProperty* Last = nullptr;
    int32_t Offset = 0;
    if (!ReadNextNamePart(Cursor, ObjectText, WordChars, false) || !ReadPropertyPath(Class, Cursor, Last, Offset))
        return;
    UObject* Resolved = nullptr;
    bool bResolved = false;
    if (!ResolveSharedNameValue(Last, Cursor, Resolved, bResolved, Output))
        return;
    for (FObjectIterator It(Class); It; ++It)
    {
        const bool Match =
            ByLabel ? LabelMatches(*It, ObjectText) : NameMatches(*It, ObjectText);
        if (!Match)
            continue;
        uint8_t* Value = reinterpret_cast<uint8_t*>(*It) + Offset;
        if (bResolved)
            *reinterpret_cast<UObject**>(Value) = Resolved;
        else
            Last->ImportValueText(Cursor, Value, 1);
        // An actor given a new place is moved there in its level too (its
        // collision and zone), so line checks and touches find it there. A
        // fixed actor refuses the move but stands at the place written: the
        // collision object learns it all the same.
        auto* Actor = Cast<AActor>(*It);
        if (Actor && Actor->OwningLevel && Value == reinterpret_cast<uint8_t*>(&Actor->msPosition.Location) &&
            !Actor->OwningLevel->TeleportActor(Actor, Actor->msPosition.Location, false, true, true) &&
            Actor->OwningLevel->CollisionHash)
            Actor->OwningLevel->CollisionHash->UpdateActor(Actor);
        It->NotifyPropertyChanged(0, Last, 0, -1);
    }
}

// "GETACTORS class property[.member]": the value of every actor of the
// class in the level, one line each ("  name.property = value").
void PrintActorValues(ULevel* Level, const char16_t* Cursor, FLogOutput& Output)
{
    UClass* Class = ReadClassName(Cursor);
    if (!Level || !Class || !Class->IsChildOf(AActor::StaticClass()))
        return;
    while (*Cursor == u' ' || *Cursor == u'\t')
        ++Cursor;
    const char16_t* Path = Cursor;
    UProperty* Last = nullptr;
    int32_t Offset = 0;
    if (!ReadPropertyPath(Class, Cursor, Last, Offset))
        return;
    std::u16string PathText(Path, size_t(Cursor - Path));
    while (!PathText.empty() && (PathText.back() == u' ' || PathText.back() == u'\t'))
        PathText.pop_back();
    for (AActor* Actor : Level->Actors.Lists[ActorList_All].Actors)
    {
        if (!Actor || Actor->IsBeingDeleted() || !Actor->IsA(Class))
            continue;
        FString Value;
        Last->ExportValueText(Value, reinterpret_cast<const uint8_t*>(Actor) + Offset, nullptr, 0);
        FLogOutput::WriteFormatted(&Output, u"  %s.%s = %s", *ListedObjectName(Actor), PathText.c_str(), *Value);
    }
}

} // namespace

FLevelCommand GLevelRagdollJointCommand = nullptr;
FLevelActorDetail GLevelPhysicsActorDetail = nullptr;
FLevelActorDetail GLevelPawnNetDetail = nullptr;
FLevelInteractionStart GLevelInteractionStart = nullptr;

bool ExecObjectSetCommand(ULevel* Level, const char16_t* Command, FLogOutput& Output)
{
    const char16_t* Cursor = Command;
    if (TryConsumeCommand(u"SET2", Cursor))
        SetOnMatchingObjects(Level, Cursor, true, Output);
    else if (TryConsumeCommand(u"SET3", Cursor))
        SetOnMatchingObjects(Level, Cursor, false, Output);
    else if (TryConsumeCommand(u"GETACTORS", Cursor))
        PrintActorValues(Level, Cursor, Output);
    else
        return false;
    return true;
}

int32_t ExecLevelConsoleCommand(ULevel& Level, const char16_t* Command, FLogOutput& Output)
{
    if (GNetDriver && GEngineServices.NetDriver && GEngineServices.NetDriver->Exec(GNetDriver, Command, Output))
        return 1;
    const char16_t* Cursor = Command;
    for (const FLevelCommandRow& Row : LevelCommandRows)
    {
        Cursor = Command;
        if (TryConsumeCommand(Row.Name, Cursor))
            return Row.Handler(Level, Cursor, Output);
    }
    return ExecObjectSetCommand(&Level, Command, Output) ? 1 : 0;
}

const FLevelCommandRow* GetLevelCommandRows(int32_t& Count)
{
    Count = int32_t(sizeof(LevelCommandRows) / sizeof(LevelCommandRows[0]));
    return LevelCommandRows;
}
