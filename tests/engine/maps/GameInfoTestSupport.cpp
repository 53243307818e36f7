/*
 * Builds the small script world the game info tests run in. SetUp declares script classes with
 * just the members and functions the tests use, and MakeGame then spawns the game, its replication
 * info and two teams and links them. Script functions made by AddRecordingFunction report each
 * call to the recorder, where EventsOfObject reads them back. MakeGame must run before teams are
 * filled or players put on them, because both work on the spawned teams.
 */
#include "GameInfoTestSupport.h"

#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"

using namespace ScriptAsm;

namespace
{
// Registration and the declaration of ChangeTeam must use the same number, since it ties the
// script call to the C++ function.
constexpr int32_t ChangeTeamNativeIndex = 4060;

// A native is a plain function without access to the fixture; it reaches the running test through
// this pointer, which SetUp sets.
GameTest* GRunning = nullptr;

// Plays the game mode's part when a player joins a team. Parameters are read in the order SetUp
// declares them, and the third, bNewTeam, is left unread.
void ChangeTeamNative(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    auto* Controller = Cast<AController>(P.Get<UObject*>());
    const int32_t Team = P.Get<int32_t>();
    RecordedEvents().push_back({static_cast<AActor*>(Object), u"ChangeTeam", Controller, Team});
    // Copied at the moment of the call, so a test can tell what was already set when the team was
    // joined.
    GameTest::RemoteRoleAtTeamChange = Controller ? Controller->msNetwork.RemoteRole : -1;
    // As a game mode's script: the player gets its replication info on the team.
    if (GameTest::AcceptTeams && Controller && !Controller->PlayerReplicationInfo && GRunning)
        Controller->PlayerReplicationInfo = GRunning->MakePlayerInfoFor(uint8_t(Team));
    // With AcceptTeams off the call is still recorded, but no replication info is made and the
    // login sees a refusal.
    ReturnNativeBool(Result, GameTest::AcceptTeams);
}

// Gives direct access to a script member by name. T must be the property's real storage type, as
// the cast checks nothing.
template <class T>
T& Member(UObject* Object, const char16_t* Name)
{
    auto* Property = FindNamedProperty(Object->GetClass(), Name);
    // The message shows only the first three characters, so a name needs at least that many.
    EXPECT_NE(Property, nullptr) << std::string(Name, Name + 3);
    return *reinterpret_cast<T*>(Property->ElementIn(reinterpret_cast<uint8_t*>(Object)));
}
} // namespace

void GameTest::SetUp()
{
    LevelTest::SetUp();
    GRunning = this;
    // Both values are static and outlast a test; without the reset a test that refuses teams would
    // make the next one's logins fail.
    AcceptTeams = true;
    RemoteRoleAtTeamChange = -1;
    MakeLevel();
    Info->NetMode = NetMode_DedicatedServer;
    UClass::RegisterNativeFunction(ChangeTeamNativeIndex, &ChangeTeamNative, u"ATestGame", u"execChangeTeam");

    TeamClass = MakeActorClass(u"TestTeamInfo", {},
                               [](FScriptClassBuilder& B)
                               {
                                   B.Member<UIntProperty>(u"TeamIndex");
                                   B.Member<UIntProperty>(u"Size");
                                   // Sets what the array holds, which lets the tests treat its
                                   // memory as a TArray of FName.
                                   FScriptFunctionBuilder::Element<UNameProperty>(
                                       B.Member<UArrayProperty>(u"PawnClassNames"));
                               });
    PlayerInfoClass = MakeActorClass(
        u"TestPlayerReplicationInfo", {},
        [&](FScriptClassBuilder& B)
        {
            B.Member<UObjectProperty>(u"Team")->ObjectClass = AActor::StaticClass();
            B.Member<UIntProperty>(u"PlayerID");
            B.Member<UBoolProperty>(u"bOnlySpectator");
            B.Member<UBoolProperty>(u"bIsSpectator");
            B.Member<UIntProperty>(u"NumLives");
            B.Member<UIntProperty>(u"NumDetections");
        },
        APlayerReplicationInfo::StaticClass());
    ReplicationClass = MakeActorClass(u"TestGameReplicationInfo", {},
                                      [](FScriptClassBuilder& B)
                                      {
                                          B.Member<UFloatProperty>(u"ElapsedTime");
                                          // The 2 makes this a fixed array with a slot for each
                                          // team, which MakeGame fills.
                                          B.Member<UObjectProperty>(u"Teams", 0, 2)->ObjectClass =
                                              AActor::StaticClass();
                                      });
    GameClass = MakeActorClass(
        u"TestGame", {},
        [](FScriptClassBuilder& B)
        {
            B.Member<UObjectProperty>(u"GameReplicationInfo")->ObjectClass = AActor::StaticClass();
            FScriptFunctionBuilder::Element<UIntProperty>(B.Member<UArrayProperty>(u"DTEvents"));
            FScriptFunctionBuilder& ChangeTeam = B.NativeFunction(u"ChangeTeam", ChangeTeamNativeIndex);
            ChangeTeam.Param<UObjectProperty>(u"Other")->ObjectClass = AActor::StaticClass();
            ChangeTeam.Param<UIntProperty>(u"N");
            ChangeTeam.Param<UBoolProperty>(u"bNewTeam");
            ChangeTeam.Return<UBoolProperty>();
        },
        AGameInfo::StaticClass());
    ManagerClass = MakeActorClass(u"TestEvolutionManager", {},
                                  [&](FScriptClassBuilder& B)
                                  {
                                      AddRecordingFunction(B, u"startGame", {});
                                      AddRecordingFunction(B, u"clientLogStat", {});
                                  });
    ControllerClass = MakeActorClass(
        u"TestPlayerController", {},
        [&](FScriptClassBuilder& B)
        {
            B.Member<UObjectProperty>(u"StartSpot")->ObjectClass = AActor::StaticClass();
            B.Member<UObjectProperty>(u"PawnClass")->ObjectClass = UClass::StaticClass();
            B.Member<UObjectProperty>(u"GameReplicationInfo")->ObjectClass = AActor::StaticClass();
            B.Member<UObjectProperty>(u"EvolutionManager")->ObjectClass = AActor::StaticClass();
            // A name parameter ends up in the recorded text, as in SetPawnClass:SpyB; that is how
            // the tests see which value was sent.
            AddRecordingFunction(B, u"SetPawnClass", {EEventParam::Name});
            AddRecordingFunction(B, u"ChangeState", {EEventParam::Name, EEventParam::Object, EEventParam::Bool});
            AddRecordingFunction(B, u"clientResetHud", {});
            AddRecordingFunction(B, u"ClientReset", {});
            AddRecordingFunction(B, u"SetStartSpotOnClient", {EEventParam::Object});
            AddRecordingFunction(B, u"ClientSetViewTarget", {EEventParam::Object});
        },
        APlayerController::StaticClass());
    // The bot test finds this class by its name, so the two spellings must agree.
    PawnClass = MakeActorClass(
        u"TestGamePawn", {},
        [&](FScriptClassBuilder& B) { AddRecordingFunction(B, u"ChangeAction", {EEventParam::Int, EEventParam::Bool}); },
        APawn::StaticClass());
}

// Writes a script body that calls RecordEvent with the function's name, an object, a number and,
// if there is one, a name. SetPawnClass becomes RecordEvent(SetPawnClass, nothing, nothing, P0).
// Of two parameters of the same kind only the last is recorded.
void GameTest::AddRecordingFunction(FScriptClassBuilder& Builder, const char16_t* Name,
                                    std::initializer_list<EEventParam> Params)
{
    FScriptFunctionBuilder& Function = Builder.Function(Name);
    const UProperty* Detail = nullptr;
    const UProperty* Other = nullptr;
    const UProperty* Value = nullptr;
    int32_t Index = 0;
    for (EEventParam Kind : Params)
    {
        // Parameters are named by position: ChangeState gets P0, P1 and P2.
        const std::u16string ParamName = u"P" + std::u16string(1, char16_t(u'0' + Index++));
        switch (Kind)
        {
        case EEventParam::Name: Detail = Function.Param<UNameProperty>(ParamName.c_str()); break;
        case EEventParam::Object:
        {
            auto* Property = Function.Param<UObjectProperty>(ParamName.c_str());
            Property->ObjectClass = UObject::StaticClass();
            Other = Property;
            break;
        }
        case EEventParam::Int: Value = Function.Param<UIntProperty>(ParamName.c_str()); break;
        // Declared so that the signature fits the caller, but its value is not recorded.
        case EEventParam::Bool: Function.Param<UBoolProperty>(ParamName.c_str()); break;
        }
    }
    FScriptAssembler Code;
    Code.Native(RecordEventNativeIndex, FName(u"RecordEvent")).NameConst(FName(Name));
    // An absent object still takes its place as Nothing; otherwise the number or the name would
    // slide into the wrong argument.
    if (Other)
        Code.Local(Other);
    else
        Code.Nothing();
    if (Value)
        Code.Local(Value);
    else
        Code.Nothing();
    // The name comes last, so it can simply be left out.
    if (Detail)
        Code.Local(Detail);
    Code.End();
    Code.ReturnNothing();
    Function.Code(Code);
}

AGameInfo* GameTest::MakeGame()
{
    Game = static_cast<AGameInfo*>(Spawn(GameClass));
    Info->Game = Game;
    Replication = Spawn(ReplicationClass);
    *ScriptMembers::ObjectMember(Game, u"GameReplicationInfo") = Replication;
    for (int32_t Index = 0; Index < 2; ++Index)
    {
        Teams[Index] = Spawn(TeamClass);
        // The index lets a team be matched to its slot in Teams.
        Member<int32_t>(Teams[Index], u"TeamIndex") = Index;
        (&Member<AActor*>(Replication, u"Teams"))[Index] = Teams[Index];
    }
    // Logins now create the recording controller class, which the event checks depend on.
    Game->PlayerControllerClass = ControllerClass;
    return Game;
}

APlayerReplicationInfo* GameTest::MakePlayerInfoFor(uint8_t Team)
{
    auto* Made = static_cast<APlayerReplicationInfo*>(Spawn(PlayerInfoClass));
    // A team such as 255, or one not spawned yet, leaves the player without a team and raises no
    // Size.
    if (Team < 2 && Teams[Team])
    {
        Member<AActor*>(Made, u"Team") = Teams[Team];
        ++Member<int32_t>(Teams[Team], u"Size");
    }
    return Made;
}

void GameTest::SetPawnClassNames(int32_t TeamIndex, std::initializer_list<const char16_t*> Names)
{
    auto& List = Member<TArray<FName>>(Teams[TeamIndex], u"PawnClassNames");
    // Emptied first, so a second call replaces the names and the positions start at 0 again.
    List.Empty();
    for (const char16_t* Name : Names)
        List.AddItem(FName(Name));
}

// Keeps the order in which the events were recorded, which the tests compare exactly.
std::vector<std::u16string> GameTest::EventsOfObject(const UObject* Object) const
{
    std::vector<std::u16string> Found;
    for (const FRecordedEvent& Event : RecordedEvents())
        if (Event.Actor == Object)
            Found.push_back(Event.Event);
    return Found;
}
