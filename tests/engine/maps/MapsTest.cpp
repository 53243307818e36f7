// The maps work inside the engine: the level's stored form (round trip and
// damaged counts), the small rules of map loading (names, game infos,
// options, save names), player login options, the point below the world and
// the commands that set properties.

#include "../LevelTestSupport.h"

#include "core/MemoryStream.h"
#include "core/PosixTestFileService.h"
#include "core/SerializeTypes.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/level/Level.h"
#include "engine/level/LevelSerialize.h"
#include "engine/maps/MapLoading.h"
#include "engine/maps/MapServices.h"
#include "engine/model/Model.h"
#include "object/config/SystemObject.h"
#include "object/objects/Package.h"

#include <fstream>
#include <iterator>
#include <string>

namespace
{

class MapsTest : public LevelTest
{
protected:
    // The level's stored form alone (a plain memory stream stores no references).
    TArray<uint8_t> Store(ULevel& Source)
    {
        TArray<uint8_t> Bytes;
        FMemoryWriter Writer(Bytes);
        Source.SerializeContents(Writer);
        EXPECT_EQ(Writer.Error, 0);
        return Bytes;
    }
    ULevel* Read(const TArray<uint8_t>& Bytes, int32_t& Error)
    {
        UObject* Map = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"ReadMap"), 0);
        auto* Loaded = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Map, FName(), 0));
        FMemoryReader Reader(Bytes);
        Loaded->SerializeContents(Reader);
        Error = Reader.Error;
        return Loaded;
    }
};

TEST_F(MapsTest, TheStoredFormKeepsGroupsStringsURLAndGeometry)
{
    MakeLevel();
    Level->ActorGroups[3].InfoB = u"Lights of the hall";
    Level->LevelStrings.AddPair(FString(u"Author"), FString(u"Depot team"));
    Level->LevelStrings.AddPair(FString(u"Music"), FString(u"Quiet"));
    Level->URL.Map = u"Depot_VS.mgx";
    Level->GeometrySet.Elements.AddItem(
        CreateGeometryElement(GEK_Ladder, FVector(0, 0, 0), FVector(0, 0, 300), FVector(0, 0, 300)));
    Level->GeometrySet.RebuildPartition();

    int32_t Error = 0;
    ULevel* Loaded = Read(Store(*Level), Error);
    EXPECT_EQ(Error, 0);
    EXPECT_TRUE(Loaded->LoadError.IsEmpty());
    EXPECT_EQ(Str(Loaded->ActorGroups[3].InfoB), u"Lights of the hall");
    EXPECT_EQ(Str(Loaded->ActorGroups[3].GroupName), u"Lights");
    EXPECT_EQ(Str(Loaded->ActorGroups[8].NamePrefix), u"ai");
    EXPECT_EQ(Loaded->ActorGroups[0].Values[1], 0);
    ASSERT_NE(Loaded->LevelStrings.FindValue(FString(u"Author")), nullptr);
    EXPECT_EQ(Str(*Loaded->LevelStrings.FindValue(FString(u"Author"))), u"Depot team");
    EXPECT_EQ(Loaded->LevelStrings.Num(), 2);
    EXPECT_EQ(Str(Loaded->URL.Map), u"Depot_VS.mgx");
    EXPECT_EQ(Loaded->GeometrySet.Elements.Num(), 1);
    // The actor list keeps its length (a memory stream carries no references).
    EXPECT_EQ(Loaded->Actors[ActorList_All].Actors.Num(), Level->Actors[ActorList_All].Actors.Num());
}

// Counts come from the file: a level whose counts the bytes cannot back is
// refused with its reason, and nothing is sized by them.
// The level info's traversal tuning is made of stored properties that text
// (a map source's prop lines) sets; declaring the stored properties again in
// the same process keeps every lookup finite.
TEST_F(MapsTest, TheLevelInfosTraversalTuningIsSetThroughItsStoredProperties)
{
    MakeLevel();
    ASSERT_NE(Info, nullptr);
    EnsureStoredActorProperties();
    UClass* Class = ALevelInfo::StaticClass();
    // A second declaration of a few of them, as another subsystem's start-up would make.
    DeclareProperty<UFloatProperty>(Class, u"DiveRise", NativeMemberOffset(Info, &ALevelInfo::DiveRise));
    DeclareProperty<UFloatProperty>(Class, u"TraversalReach", NativeMemberOffset(Info, &ALevelInfo::TraversalReach));
    EnsureStoredActorProperties();
    const std::pair<const char16_t*, float ALevelInfo::*> Cases[] = {
        {u"LedgeHangDistance", &ALevelInfo::LedgeHangDistance},
        {u"LedgeHangDrop", &ALevelInfo::LedgeHangDrop},
        {u"LedgeEndMargin", &ALevelInfo::LedgeEndMargin},
        {u"LedgeClimbForward", &ALevelInfo::LedgeClimbForward},
        {u"LedgeClimbHeight", &ALevelInfo::LedgeClimbHeight},
        {u"ObstacleRiseHeight", &ALevelInfo::ObstacleRiseHeight},
        {u"TraversalReach", &ALevelInfo::TraversalReach},
        {u"DiveRise", &ALevelInfo::DiveRise},
        {u"DiveLandingDistance", &ALevelInfo::DiveLandingDistance},
        {u"DiveLandingHeight", &ALevelInfo::DiveLandingHeight},
        {u"SpyClearanceHeight", &ALevelInfo::SpyClearanceHeight},
        {u"LedgeDropInset", &ALevelInfo::LedgeDropInset},
        {u"LedgeDropHeight", &ALevelInfo::LedgeDropHeight},
        {u"LedgeHangInset", &ALevelInfo::LedgeHangInset},
        {u"LedgeLowHangInset", &ALevelInfo::LedgeLowHangInset},
    };
    int32_t Value = 10;
    for (const auto& [Name, Member] : Cases)
    {
        UProperty* Property = FindNamedProperty(Class, Name);
        ASSERT_NE(Property, nullptr);
        EXPECT_EQ(Property->ValueOffset, NativeMemberOffset(Info, Member));
        const FString Text = FString::FromFormat(u"%i", Value);
        ASSERT_NE(Property->ImportValueText(*Text, reinterpret_cast<uint8_t*>(Info) + Property->ValueOffset, 0),
                  nullptr);
        EXPECT_EQ(Info->*Member, float(Value));
        Value += 7;
    }
    int32_t Count = 0;
    for (FPropertyIterator It(Class); It && Count < 100000; ++It)
        ++Count;
    EXPECT_LT(Count, 100000);
}

TEST_F(MapsTest, CountsTheBytesCannotHoldRefuseTheLevel)
{
    MakeLevel();
    const TArray<uint8_t> Sound = Store(*Level);

    struct FCase
    {
        int32_t Count;
        int32_t Again;
        const char16_t* Reason;
    };
    const FCase Cases[] = {
        {1000000, 1000000, u"its actor list holds more actors than the file"},
        {-5, -5, u"its actor list holds more actors than the file"},
        {2, 3, u"its actor list counts disagree"},
    };
    for (const FCase& Case : Cases)
    {
        TArray<uint8_t> Bytes;
        FMemoryWriter Writer(Bytes);
        int32_t Count = Case.Count;
        int32_t Again = Case.Again;
        Writer << Count << Again;
        int32_t Error = 0;
        ULevel* Loaded = Read(Bytes, Error);
        EXPECT_EQ(Error, 1) << Case.Count;
        EXPECT_EQ(Str(Loaded->LoadError), Case.Reason);
        EXPECT_EQ(Loaded->Actors[ActorList_All].Actors.Num(), 0);
    }

    // A string map whose count is beyond the file: the stored form is cut
    // after the level objects of a sound level.
    {
        TArray<uint8_t> Bytes = Sound;
        // Every cut of a sound stored form is refused, never read past its end.
        for (int32_t Cut = 0; Cut < Sound.Num(); ++Cut)
        {
            TArray<uint8_t> Short;
            for (int32_t Index = 0; Index < Cut; ++Index)
                Short.AddItem(Sound[Index]);
            int32_t Error = 0;
            ULevel* Loaded = Read(Short, Error);
            EXPECT_TRUE(Error != 0 || !Loaded->LoadError.IsEmpty()) << "cut at " << Cut;
        }
    }
}

TEST_F(MapsTest, MapNameVariantIndexLooksAtTheFourCharactersBeforeTheExtension)
{
    const std::pair<const char16_t*, int32_t> Cases[] = {
        {u"Dock_OCC.mgx", 0}, {u"dock_occ.MGX", 0}, {u"Dock_VS.mgx", 1}, {u"Dock.mgx", 1},
        {u"Dock_OCC", 0},     {u"OCC", 1},          {u"_OC", 1},         {u"", 1},
        {u".mgx", 1},         {u"a.b_OCC.mgx", 0},
    };
    for (const auto& [Name, Index] : Cases)
        EXPECT_EQ(MapNameVariantIndex(Name), Index) << std::u16string(Name).size();
    EXPECT_EQ(MapNameVariantIndex(nullptr), 1);
}

TEST_F(MapsTest, ThePointBelowTheWorldIsFoundAndBounded)
{
    MakeLevel();
    // Without a model it stays at the origin.
    FindBelowWorldPoint(*Level);
    EXPECT_EQ(Level->BelowWorldPoint, FVector());

    auto* Model = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), Level->GetOuter(), FName(), 0));
    Model->Zones.AddItem(FModelZone{});
    Model->Zones.AddItem(FModelZone{});
    // One plane at Z = -250: zone 1 above it, zone 0 below.
    FModelNode& Node = Model->Nodes[Model->Nodes.Add()];
    Node.Plane = FPlane(0, 0, 1, -250);
    Node.Zone[1] = 1;
    Node.Zone[0] = 0;
    Level->Model = Model;
    // -300 is the first point in no zone: 150 below it.
    FindBelowWorldPoint(*Level);
    EXPECT_EQ(Level->BelowWorldPoint.Z, -450.0f);

    // Zones that never end: the walk stops after its bound.
    Node.Zone[0] = 1;
    FindBelowWorldPoint(*Level);
    EXPECT_EQ(Level->BelowWorldPoint.Z, -100.0f * MaxBelowWorldSteps - 50.0f);
}

TEST_F(MapsTest, TheGameOptionChoosesTheGameInfo)
{
    struct FCase
    {
        const char16_t* Value;
        int32_t Type;
        const char16_t* Class;
    };
    const FCase Cases[] = {
        {u"recovery", 1, u"MGXGI_Recovery"}, {u"RECOVERY", 1, u"MGXGI_Recovery"},   {u"r", 1, u"MGXGI_Recovery"},
        {u"1", 1, u"MGXGI_Recovery"},        {u"challenge", 2, u"MGXGI_Challenge"}, {u"Challenge", 0, u"MGXGameInfo"},
        {u"c", 2, u"MGXGI_Challenge"},       {u"drone", 3, u"MGXGI_Secret"},        {u"3", 3, u"MGXGI_Secret"},
        {u"deathmatch", 0, u"MGXGameInfo"},
    };
    for (const FCase& Case : Cases)
    {
        const FGameInfoChoice Choice = ChooseGameInfo(FString(Case.Value), 0);
        EXPECT_EQ(Choice.GameType, Case.Type) << Case.Type;
        EXPECT_EQ(std::u16string(Choice.ClassName), Case.Class);
    }
    // No option: the level info's default game type.
    EXPECT_EQ(std::u16string(ChooseGameInfo(FString(), 2).ClassName), u"MGXGI_Challenge");

    // The last option that holds "GAME=" wins, in any case.
    const FTravelURL URL(nullptr, u"Dock.mgx?Game=drone?Name=Bo?xgame=r", TRAVEL_Absolute);
    EXPECT_EQ(Str(ReadGameOption(URL)), u"r");
}

TEST_F(MapsTest, LoginOptionsComeFromTheURLAndOnlyLocalPlayersLogInAsTheServer)
{
    MakeLevel();
    auto* Game = static_cast<AGameInfo*>(Spawn(AGameInfo::StaticClass()));
    ASSERT_NE(Game, nullptr);
    Game->DefaultPlayerName = u"Player";

    FLoginOptions Login = ReadLoginOptions(*Game, FString(u"?Name=?team=1?Pawn=3"), false);
    EXPECT_EQ(Str(Login.Name), u"Player");
    EXPECT_EQ(Login.Team, 1);
    EXPECT_EQ(Login.PawnKind, 3);

    EXPECT_EQ(ReadLoginOptions(*Game, FString(u"?Team=2"), false).Team, 0);
    // The pawn kind stays inside the team's table.
    EXPECT_EQ(ReadLoginOptions(*Game, FString(u"?Pawn=-7"), false).PawnKind, 0);
    EXPECT_EQ(ReadLoginOptions(*Game, FString(u"?Pawn=99"), false).PawnKind, MaxPawnKind);

    // A remote player asking to be the server is an ordinary player.
    Login = ReadLoginOptions(*Game, FString(u"?Name=Eve?ServerOnly=true"), false);
    EXPECT_FALSE(Login.ServerOnly);
    EXPECT_EQ(Str(Login.Name), u"Eve");
    EXPECT_EQ(Login.Team, 0);
    Login = ReadLoginOptions(*Game, FString(u"?ServerOnly=TRUE"), true);
    EXPECT_TRUE(Login.ServerOnly);
    EXPECT_EQ(Str(Login.Name), u"Server");
    EXPECT_EQ(Login.Team, 255);

    EXPECT_EQ(Str(GetOptionValue(FString(u"Name=Bo"), u"Name")), u"");
    EXPECT_EQ(Str(GetOptionValue(FString(u"?A=1?B?C=x=y"), u"c")), u"x=y");
    EXPECT_EQ(Str(GetOptionValue(FString(u"?A=1?B?C=x=y"), u"B")), u"");
}

TEST_F(MapsTest, PlayerStartsArePickedFarthestFromPawnsAndByTeam)
{
    MakeLevel();
    auto* Game = static_cast<AGameInfo*>(Spawn(AGameInfo::StaticClass()));
    auto* Near = static_cast<APlayerStart*>(Spawn(APlayerStart::StaticClass(), nullptr, FVector(500, 0, 0)));
    auto* Far = static_cast<APlayerStart*>(Spawn(APlayerStart::StaticClass(), nullptr, FVector(800, 0, 0)));
    auto* Other = static_cast<APlayerStart*>(Spawn(APlayerStart::StaticClass(), nullptr, FVector(2000, 0, 0)));
    ASSERT_TRUE(Game && Near && Far && Other);
    Other->TeamNumber = 1;
    // No pawn: the first suitable start.
    EXPECT_EQ(Game->ChoosePlayerStart(0), Near);
    Spawn(APawn::StaticClass(), nullptr, FVector(0, 0, 0));
    EXPECT_EQ(Game->ChoosePlayerStart(0), Far);
    EXPECT_EQ(Game->ChoosePlayerStart(1), Other);
    Far->StartFlags &= ~PlayerStart_Active;
    EXPECT_EQ(Game->ChoosePlayerStart(0), Near);
    EXPECT_EQ(Game->ChoosePlayerStart(7), nullptr);
}

TEST_F(MapsTest, SaveNamesOfOneSlotNeverMeetAnothers)
{
    const FString Folder(u"Save");
    EXPECT_EQ(Str(SlotLevelFileName(Folder, 10)), u"Save/Save10.usa");
    EXPECT_EQ(Str(SlotStackCopyFileName(Folder, 1, 0)), u"Save/Save1_0.usa");
    EXPECT_EQ(Str(PushedLevelFileName(Folder, 2)), u"Save/Game2.usa");
    // Every slot level and stack copy of slots 0 .. 30, positions 0 .. 12, differ.
    std::vector<std::u16string> Names;
    for (int32_t Slot = 0; Slot <= 30; ++Slot)
    {
        Names.push_back(Str(SlotLevelFileName(Folder, Slot)));
        for (int32_t Position = 0; Position <= 12; ++Position)
            Names.push_back(Str(SlotStackCopyFileName(Folder, Slot, Position)));
    }
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(std::adjacent_find(Names.begin(), Names.end()), Names.end());
}

TEST_F(MapsTest, OnlyBareMapNamesAreAcceptedFromAnotherMachine)
{
    const std::pair<const char16_t*, bool> Cases[] = {
        {u"Depot_VS", true},       {u"Depot_VS.mgx", true}, {u"..\\System\\Default.ini", false},
        {u"../Save/Save1", false}, {u"C:Depot", false},     {u"/etc/passwd", false},
        {u"Depot..mgx", false},    {u".mgx", false},        {u"", false},
        {u"a.b.c", false},         {u"Dock-2", true},
    };
    for (const auto& [Name, Bare] : Cases)
        EXPECT_EQ(IsBareMapName(FString(Name)), Bare) << std::string(Name, Name + std::u16string(Name).size()).size();
}

TEST_F(MapsTest, SetCommandsSetMatchingObjectsAndAreRefusedOnNetworkClients)
{
    MakeLevel();
    auto* Named = Cast<USystem>(
        UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(u"NamedSystem"), 0));
    auto* Other = Cast<USystem>(
        UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(u"OtherSystem"), 0));
    ASSERT_TRUE(Named && Other);
    EXPECT_EQ(Level->ExecLevelCommand(u"SET3 System namedsystem PurgeCacheDays 12", Log), 1);
    EXPECT_EQ(Named->PurgeCacheDays, 12);
    EXPECT_EQ(Other->PurgeCacheDays, 0);
    EXPECT_EQ(Level->ExecLevelCommand(u"GETACTORS", Log), 1);

    // On a network client the server's actors keep their values.
    Info->NetMode = NetMode_Client;
    Info->TimeDilation = 1.0f;
    for (const char16_t* Command :
         {u"SET3 LevelInfo LevelInfo0 TimeDilation 5", u"SET2 LevelInfo Tagged TimeDilation 5"})
    {
        Log.Lines.clear();
        EXPECT_EQ(Level->ExecLevelCommand(Command, Log), 1);
        EXPECT_TRUE(Log.Contains(u"A network client cannot set properties of the server's actors"));
        EXPECT_EQ(Info->TimeDilation, 1.0f);
    }
}

// On a network client USEPOINT is the client's own player's choice: the
// user must be that player (its listed name, or "Me") and the point one of
// the level's interaction points; anything else is turned down on the client.
TEST_F(MapsTest, UsePointOnANetworkClientChoosesForItsOwnPlayerOnly)
{
    MakeLevel();
    Info->NetMode = NetMode_Client;
    auto* Local = Cast<APlayerController>(Spawn(APlayerController::StaticClass()));
    ASSERT_NE(Local, nullptr);
    Info->LocalPlayerController = Local;
    const std::u16string ByName = u"USEPOINT DynamicObject#" +
                                  std::u16string(*FString::FromFormat(u"%i", Local->GetIndex())) + u" NoPoint 41";
    const std::pair<std::u16string, const char16_t*> Cases[] = {
        {u"USEPOINT Somebody NoPoint 41", u"USEPOINT: a network client chooses for its own player only"},
        {u"USEPOINT Me NoPoint 41", u"USEPOINT: no interaction point of that name"},
        {ByName, u"USEPOINT: no interaction point of that name"},
    };
    for (const auto& [Command, Answer] : Cases)
    {
        Log.Lines.clear();
        EXPECT_EQ(Level->ExecLevelCommand(Command.c_str(), Log), 1);
        EXPECT_TRUE(Log.Contains(Answer)) << std::string(Command.begin(), Command.end());
    }
}

// Spawned actors all share the name "DynamicObject": the listings tell them
// apart by slot, and "SET3" takes such a listed name for that actor alone.
TEST_F(MapsTest, ListingsNameEachSpawnedActorSoSet3CanPickOne)
{
    MakeLevel();
    AActor* First = Spawn(AActor::StaticClass());
    AActor* Second = Spawn(AActor::StaticClass());
    ASSERT_TRUE(First && Second);
    ASSERT_EQ(First->GetFName(), Second->GetFName());
    const std::u16string SecondLabel = u"DynamicObject#" + std::u16string(*FString::FromFormat(u"%i", Second->GetIndex()));

    EXPECT_EQ(Level->ExecLevelCommand(u"LEVELCONTENTS VERBOSE", Log), 1);
    EXPECT_TRUE(Log.Contains(u"actor " + SecondLabel + u" (Actor)"));
    Log.Lines.clear();
    EXPECT_EQ(Level->ExecLevelCommand(u"GETACTORS Actor Tag", Log), 1);
    EXPECT_TRUE(Log.Contains(u"  " + SecondLabel + u".Tag = "));

    const std::u16string Set = u"SET3 Actor " + SecondLabel + u" Tag Picked";
    EXPECT_EQ(Level->ExecLevelCommand(Set.c_str(), Log), 1);
    EXPECT_EQ(Second->Tag, FName(u"Picked"));
    EXPECT_NE(First->Tag, FName(u"Picked"));
    // A slot that names no such actor sets nothing; the bare shared name sets every one.
    EXPECT_EQ(Level->ExecLevelCommand(u"SET3 Actor DynamicObject#-5 Tag Wrong", Log), 1);
    EXPECT_NE(First->Tag, FName(u"Wrong"));
    EXPECT_EQ(Level->ExecLevelCommand(u"SET3 Actor DynamicObject Tag Both", Log), 1);
    EXPECT_EQ(First->Tag, FName(u"Both"));
    EXPECT_EQ(Second->Tag, FName(u"Both"));
}

// A reference set by "SET3" to a spawned actor names it as the listings do:
// each one in both directions, so a lookup that dropped the slot and took
// whichever holder of the shared name it met first gets one of them wrong.
// The bare shared name, and a listed name of no such actor, are refused.
TEST_F(MapsTest, Set3ReferencesTheSpawnedActorItsValueLists)
{
    MakeLevel();
    AActor* First = Spawn(AActor::StaticClass());
    AActor* Second = Spawn(AActor::StaticClass());
    ASSERT_TRUE(First && Second);
    const auto Label = [](const AActor* Actor)
    { return u"DynamicObject#" + std::u16string(*FString::FromFormat(u"%i", Actor->GetIndex())); };
    const auto Set = [&](const AActor* Target, const std::u16string& Value)
    {
        Log.Lines.clear();
        const std::u16string Command = u"SET3 Actor " + Label(Target) + u" Owner " + Value;
        EXPECT_EQ(Level->ExecLevelCommand(Command.c_str(), Log), 1);
    };
    Set(First, Label(Second));
    Set(Second, Label(First));
    EXPECT_EQ(First->Owner, Second);
    EXPECT_EQ(Second->Owner, First);

    // An unnamed object that is no actor holds the shared name too.
    UObject* NoActor = UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(), 0);
    auto* Named =
        Cast<AActor>(UObject::CreateAndConstruct(AActor::StaticClass(), GetTransientPackage(), FName(u"NamedMate"), 0));
    ASSERT_TRUE(NoActor && Named);
    const struct
    {
        std::u16string Value;
        std::u16string Said;
    } Refused[] = {
        {u"DynamicObject", u"objects are named DynamicObject: name the one meant as it is listed"},
        {u"dynamicobject", u"objects are named DynamicObject"},
        {u"DynamicObject#-5", u"No Actor is listed as DynamicObject#-5"},
        {u"DynamicObject#" + std::u16string(*FString::FromFormat(u"%i", NoActor->GetIndex())),
         u"No Actor is listed as"},
        {u"DynamicObject#99999999", u"No Actor is listed as"},
    };
    for (const auto& Case : Refused)
    {
        Set(First, Case.Value);
        EXPECT_TRUE(Log.Contains(Case.Said)) << std::string(Case.Value.begin(), Case.Value.end());
        EXPECT_EQ(First->Owner, Second);
    }
    // Other values import as before.
    Set(First, u"None");
    EXPECT_EQ(First->Owner, nullptr);
    Set(First, u"NamedMate");
    EXPECT_EQ(First->Owner, Named);
}

TEST_F(MapsTest, LevelCommandsToggleSwitchesAndLights)
{
    MakeLevel();
    EXPECT_EQ(Level->ExecLevelCommand(u"SHOWLINECHECK", Log), 1);
    EXPECT_EQ(Level->DebugSwitches[1], 1);
    EXPECT_EQ(Level->ExecLevelCommand(u"NPC DEBUG", Log), 1);
    EXPECT_EQ(Level->DebugSwitches[0], 1);
    Log.Lines.clear();
    EXPECT_EQ(Level->ExecLevelCommand(u"DUMPGEP PARTITIONER=true", Log), 1);
    EXPECT_TRUE(Log.Contains(u"Usage: DUMPGEP PARTITIONER=BOOL DATA=BOOL"));
    Log.Lines.clear();
    EXPECT_EQ(Level->ExecLevelCommand(u"LEVELCONTENTS", Log), 1);
    EXPECT_TRUE(Log.Contains(u"Level TestMap: 1 actors"));
    EXPECT_EQ(Level->ExecLevelCommand(u"NOSUCHWORD", Log), 0);
}

} // namespace

namespace
{

TEST_F(MapsTest, KillMessagesReplaceTheFirstMarkers)
{
    const FString Killer(u"Ann");
    const FString Victim(u"Bo");
    EXPECT_EQ(Str(ParseKillMessage(Killer, Victim, FString(u"%k got %o, %k again"))), u"Ann got Bo, %k again");
    EXPECT_EQ(Str(ParseKillMessage(Killer, Victim, FString(u"%o fell"))), u"Bo fell");
    EXPECT_EQ(Str(ParseKillMessage(Killer, Victim, FString(u"nothing here"))), u"nothing here");
}

// Opening the event log twice keeps one writer (the first is closed); a long
// line is written whole, wide characters as byte 127, each line ended by CR LF.
TEST_F(MapsTest, TheEventLogKeepsOneWriterAndWritesWholeLines)
{
    FPosixTestFileService Files;
    FFileService* Saved = GFileService;
    GFileService = &Files;
    const std::string Path = DataFolder + "/events.log";
    MakeLevel();
    auto* Manager = static_cast<ASLogManager*>(Spawn(ASLogManager::StaticClass()));
    ASSERT_NE(Manager, nullptr);
    Manager->EventLogFile = FString(std::u16string(Path.begin(), Path.end()).c_str());

    Manager->OpenEventLog(); // disabled: nothing
    EXPECT_EQ(Manager->EventLog, nullptr);
    Manager->LogFlags = 1;
    Manager->OpenEventLog();
    Manager->LogEvent(FString(u"first"));
    Manager->OpenEventLog();
    std::u16string Long(3000, u'x');
    Long[10] = u'\u20ac';
    Manager->LogEvent(FString(Long.c_str()));
    Manager->CloseEventLog();
    EXPECT_EQ(Manager->EventLog, nullptr);
    Manager->LogEvent(FString(u"after close"));
    GFileService = Saved;

    std::ifstream File(Path, std::ios::binary);
    const std::string Text((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    std::string Expected = "first\r\n" + std::string(3000, 'x') + "\r\n";
    Expected[7 + 10] = char(127);
    EXPECT_EQ(Text, Expected);
}

} // namespace

namespace
{
TEST_F(MapsTest, ALevelSummaryWithoutALocalisedTitleKeepsItsOwn)
{
    UObject* Map = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"SummaryMap"), 0);
    auto* Summary =
        static_cast<ULevelSummary*>(UObject::MakeObject(ULevelSummary::StaticClass(), Map, FName(u"LevelSummary"), 0));
    ASSERT_NE(Summary, nullptr);
    Summary->Title = u"Depot";
    Summary->AfterLoad();
    EXPECT_EQ(Str(Summary->Title), u"Depot");
}
} // namespace

namespace
{
TEST_F(MapsTest, MapPicturesAreObjectsOfTheMapsOwnPackage)
{
    struct FCase
    {
        int32_t Kind;
        uint8_t Side, Index;
        const char16_t* Path;
    };
    const FCase Cases[] = {
        {MapPicture_Briefing, 0, 0, u"Dock-i.Briefing"},   {MapPicture_Menu, 0, 0, u"Dock-i.Menu"},
        {MapPicture_Loading, 0, 2, u"Dock-i.LoadingATT2"}, {MapPicture_Loading, 1, 2, u"Dock-i.LoadingDEF2"},
        {MapPicture_Loading, 7, 0, u"Dock-i.LoadingDEF0"}, {MapPicture_Settings, 0, 0, u"Dock-i.MapSettings"},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(MapPicturePath(FString(u"Dock"), Case.Kind, Case.Side, Case.Index), FString(Case.Path));

    MakeLevel();
    UObject* Package = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"Dock-i"), 0);
    UObject* Settings = UObject::MakeObject(UPackage::StaticClass(), Package, FName(u"MapSettings"), 0);
    ASSERT_NE(Settings, nullptr);
    EXPECT_EQ(LoadMapPicture(Info, FString(u"Dock"), MapPicture_Settings), Settings);
    // Marked, path-like or object-path names and a missing level give none.
    for (const char16_t* Map : {u"Dock?err", u"Dock?ERR", u"../Dock", u"C:Dock", u"Other.Dock", u"Missing"})
        EXPECT_EQ(LoadMapPicture(Info, FString(Map), MapPicture_Settings), nullptr) << std::u16string(Map).size();
    ULevel* Owning = Info->OwningLevel;
    Info->OwningLevel = nullptr;
    EXPECT_EQ(LoadMapPicture(Info, FString(u"Dock"), MapPicture_Settings), nullptr);
    Info->OwningLevel = Owning;
    // No texture class is registered here: pictures are none.
    EXPECT_EQ(LoadMapPicture(Info, FString(u"Dock"), MapPicture_Menu), nullptr);
    // Without a game network there is no network number.
    EXPECT_EQ(GetNetworkNumber(), FString());
}

TEST_F(MapsTest, TheTagLogSavesAndLoadsTheConfigPropertiesWhileEnabled)
{
    UIntProperty* Kills = nullptr;
    UClass* Class = MakeActorClass(
        u"TagLogManager", {},
        [&Kills](ScriptAsm::FScriptClassBuilder& B) { Kills = B.Member<UIntProperty>(u"Kills", PropConfig); },
        ASLogManager::StaticClass());
    ASSERT_NE(Kills, nullptr);
    MakeLevel();
    auto* Manager = static_cast<ASLogManager*>(Spawn(Class));
    ASSERT_NE(Manager, nullptr);
    const std::string Path = DataFolder + "/tags.ini";
    Manager->TagLogFile = FString(std::u16string(Path.begin(), Path.end()).c_str());
    int32_t& Value = *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(Manager) + Kills->ValueOffset);

    Value = 7;
    auto Saved = [&Manager]()
    {
        FString Out;
        GSettingsStore->ExportFileText(*Manager->TagLogFile, false, Out);
        return std::u16string(*Out);
    };
    Manager->SaveTagLog(); // disabled: nothing
    EXPECT_EQ(Saved().find(u"Kills="), std::u16string::npos);
    Manager->LogFlags = 1;
    Manager->SaveTagLog();
    EXPECT_NE(Saved().find(u"Kills=7"), std::u16string::npos) << std::string(Saved().begin(), Saved().end());

    Value = 0;
    Manager->LogFlags = 0;
    Manager->LoadTagLog();
    EXPECT_EQ(Value, 0);
    Manager->LogFlags = 1;
    Manager->LoadTagLog();
    EXPECT_EQ(Value, 7);
}
} // namespace
