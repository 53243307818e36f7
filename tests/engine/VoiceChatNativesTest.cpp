// Voice chat muting on the server and the player replication info's own
// natives: the events the game info and the controllers receive are
// recorded by test natives bound to those event functions.

#include "LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/VoiceChatNatives.h"
#include "engine/input/InteractionCanvas.h"
#include "engine/level/Level.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"

#include <string>
#include <vector>

using namespace ScriptAsm;

// A canvas that keeps the texts drawn on it.
class UVoiceTestCanvas : public UObject, public FInteractionCanvas
{
    MG_DECLARE_CLASS(UVoiceTestCanvas, UObject, u"VoiceTestCanvas")

public:
    UVoiceTestCanvas() = default;
    void GetClipSize(float& X, float& Y) override { X = Y = 0.0f; }
    void SetStyle(uint8_t) override {}
    void UseSecondFont() override {}
    void StrLen(const char16_t*, float& XL, float& YL) override { XL = YL = 0.0f; }
    void SetPos(float, float) override {}
    void DrawMaterialTile(UObject*, float, float, float, float, float, float) override {}
    void SetDrawColor(uint8_t, uint8_t, uint8_t) override {}
    void SetCenter(bool) override {}
    // The text is copied into a string, so the line stays valid after the caller's buffer is gone.
    void DrawText(const char16_t* Text, bool NewLine) override { Lines.push_back({Text, NewLine}); }

    std::vector<std::pair<std::u16string, bool>> Lines;
};
MG_IMPLEMENT_CLASS(UVoiceTestCanvas)

namespace
{
// One recorded event. Object parameters go to A and B, and the others go to Values in their
// declared order, with a bool as 0 or 1. The defaulted comparison checks every field, so comparing
// two lists of calls also checks their order and their number.
struct FCall
{
    UObject* Receiver;
    std::u16string Event;
    UObject* A;
    UObject* B;
    std::vector<int32_t> Values;
    bool operator==(const FCall&) const = default;
};

// The recorders are free functions without access to the fixture, so they share this log. It holds
// raw object pointers and outlives a single test, which is why SetUp and TearDown both empty it.
std::vector<FCall>& Calls()
{
    static std::vector<FCall> Log;
    return Log;
}

// The recorded events, with their parameters in the declared order.
enum ERecorded
{
    // The value of a kind is used three ways: as the index into RecordedNames, as the offset from
    // RecorderBase and as the template argument of Recorder. A new kind therefore goes before
    // RecordedKinds, with its name at the same place in the array and a case in both Recorder and
    // DeclareEvent.
    MuteMe,           // (controller, bool)
    ClientMute,       // (byte, byte, bool)
    ClientChange,     // (bool, int, byte)
    ClientPlaySound,  // (sound)
    GameMuteBoth,     // (controller, controller, bool)
    GameMuteFor,      // (controller, controller, bool)
    GameMuteChatters, // (byte, byte, bool)
    AwardHacking,     // (int, int, int, int)
    RecordedKinds
};
const char16_t* const RecordedNames[] = {
    u"MuteMeForVoiceChatter", u"ClientMuteVoiceChatter", u"ClientChangeVoiceChatter", u"ClientPlaySound",
    u"MutePlayer1AndPlayer2", u"MutePlayer1ForPlayer2",  u"MuteVoiceChatters",        u"AwardHackingProgress"};
// A kind is registered at this base plus its value, so the eight kinds take 4040 to 4047.
// ClientChange, for example, has the value 2 and sits at 4042.
constexpr int32_t RecorderBase = 4040;

// The native entry is not told which event it serves, so there is one instance for each kind and
// the kind comes from the template argument. The parameters are read one after another from the
// same block, so the reads have to follow the order and types in which DeclareEvent adds them; a
// swapped pair would misread the values behind it.
template <int Kind>
void Recorder(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    FCall Call{Object, RecordedNames[Kind], nullptr, nullptr, {}};
    switch (Kind)
    {
    case MuteMe:
        Call.A = P.Get<UObject*>();
        Call.Values = {P.GetBool()};
        break;
    case ClientMute:
    case GameMuteChatters:
    {
        const int32_t Id1 = P.Get<uint8_t>();
        const int32_t Id2 = P.Get<uint8_t>();
        // Elements of a braced list are evaluated from left to right, so the bool is read after
        // both bytes, as declared.
        Call.Values = {Id1, Id2, P.GetBool()};
        break;
    }
    case ClientChange:
    {
        const int32_t Add = P.GetBool();
        const int32_t Value = P.Get<int32_t>();
        Call.Values = {Add, Value, P.Get<uint8_t>()};
        break;
    }
    case ClientPlaySound: Call.A = P.Get<UObject*>(); break;
    case GameMuteBoth:
    case GameMuteFor:
        Call.A = P.Get<UObject*>();
        Call.B = P.Get<UObject*>();
        Call.Values = {P.GetBool()};
        break;
    case AwardHacking:
        for (int32_t I = 0; I < 4; ++I)
            Call.Values.push_back(P.Get<int32_t>());
        break;
    }
    Calls().push_back(Call);
}

// The fold expression expands to one registration for each number in the sequence, which SetUp
// makes from 0 up to but not including RecordedKinds.
template <int... Kinds>
void RegisterRecorders(std::integer_sequence<int, Kinds...>)
{
    (UClass::RegisterNativeFunction(RecorderBase + Kinds, &Recorder<Kinds>, u"ATestActor", u"execRecordVoice"), ...);
}

// Declares an event function of the class bound to a native index.
void DeclareEvent(FScriptClassBuilder& B, int Kind, int32_t NativeIndex)
{
    // The function carries the event's own name, so raising that event on an object of the class
    // runs whatever native stands at NativeIndex. That may be a recorder or one of the real
    // natives.
    FScriptFunctionBuilder& F = B.NativeFunction(RecordedNames[Kind], NativeIndex);
    auto Object = [&](const char16_t* Name) { F.Param<UObjectProperty>(Name)->ObjectClass = UObject::StaticClass(); };
    switch (Kind)
    {
    case MuteMe:
        Object(u"Other");
        F.Param<UBoolProperty>(u"bMute");
        break;
    case ClientMute:
    case GameMuteChatters:
        F.Param<UByteProperty>(u"Id1");
        F.Param<UByteProperty>(u"Id2");
        F.Param<UBoolProperty>(u"bMute");
        break;
    case ClientChange:
        F.Param<UBoolProperty>(u"bAdd");
        F.Param<UIntProperty>(u"Value");
        F.Param<UByteProperty>(u"ChatterId");
        break;
    case ClientPlaySound: Object(u"Sound"); break;
    case GameMuteBoth:
    case GameMuteFor:
        Object(u"C1");
        Object(u"C2");
        F.Param<UBoolProperty>(u"bMute");
        break;
    case AwardHacking:
        for (const char16_t* Name : {u"A", u"B", u"C", u"D"})
            F.Param<UIntProperty>(Name);
        break;
    }
}

// Finds the property by name and returns a reference straight into the object's memory. T has to
// match how the property is stored, as nothing checks it: a bool property is read as a uint32_t
// and masked, and for an array property the reference is to the first element.
template <class T>
T& MemberOf(UObject* Object, const char16_t* Name)
{
    auto* Property = FindNamedProperty(Object->GetClass(), Name);
    EXPECT_NE(Property, nullptr) << "no member " << std::string(Name, Name + std::char_traits<char16_t>::length(Name));
    return *reinterpret_cast<T*>(Property->ElementIn(reinterpret_cast<uint8_t*>(Object)));
}

class VoiceChatTest : public LevelTest
{
protected:
    // The steps build on each other. The canvas class and all native functions are registered
    // first, then the level is made, then the script classes that refer to native indices are
    // built, and last the game and teams are spawned from those classes.
    void SetUp() override
    {
        LevelTest::SetUp();
        Calls().clear();
        RegisterNativeClass<UVoiceTestCanvas>(FName(u"VoiceTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        RegisterRecorders(std::make_integer_sequence<int, RecordedKinds>());
        int32_t Count = 0;
        // The real voice chat natives are registered beside the recorders, so a class can bind an
        // event name to either by its index.
        const FNativeFunctionRow* Rows = GetVoiceChatNativeRows(Count);
        for (int32_t I = 0; I < Count; ++I)
            UClass::RegisterNativeFunction(Rows[I].NativeIndex, Rows[I].Entry, Rows[I].ClassName, Rows[I].FunctionName);
        MakeLevel();

        // The four client events are bound to recorders. MutedPlayers is the list of players this
        // controller has muted itself, which the mute functions look up and Mute fills.
        ControllerClass = MakeActorClass(
            u"VoicePlayerController", {},
            [](FScriptClassBuilder& B)
            {
                for (int Kind : {MuteMe, ClientMute, ClientChange, ClientPlaySound})
                    DeclareEvent(B, Kind, RecorderBase + Kind);
                auto* Muted = B.Member<UArrayProperty>(u"MutedPlayers");
                FScriptFunctionBuilder::Element<UObjectProperty>(Muted)->ObjectClass = UObject::StaticClass();
            },
            APlayerController::StaticClass());
        // Its muting events are recorded; the real game info runs its natives.
        RecordingGameClass = MakeActorClass(
            u"VoiceRecordingGame", {},
            [](FScriptClassBuilder& B)
            {
                for (int Kind : {GameMuteBoth, GameMuteFor, GameMuteChatters, AwardHacking})
                    DeclareEvent(B, Kind, RecorderBase + Kind);
            },
            AGameInfo::StaticClass());
        // It declares the same muting event names as the recording game but binds them to real
        // natives, so a mute travels on to the controllers instead of ending in the log as a game
        // call.
        NativeGameClass = MakeActorClass(
            u"VoiceNativeGame", {},
            [](FScriptClassBuilder& B)
            {
                DeclareEvent(B, GameMuteBoth, 1084);
                DeclareEvent(B, GameMuteFor, 1883);
                DeclareEvent(B, GameMuteChatters, 1081);
            },
            AGameInfo::StaticClass());
        TeamClass =
            MakeActorClass(u"VoiceTeam", {}, [](FScriptClassBuilder& B) { B.Member<UIntProperty>(u"TeamIndex"); });
        PlayerInfoClass = MakeActorClass(
            u"VoicePlayerInfo", {},
            [](FScriptClassBuilder& B)
            {
                B.Member<UObjectProperty>(u"Team")->ObjectClass = AActor::StaticClass();
                B.Member<UStrProperty>(u"PlayerName");
                B.Member<UBoolProperty>(u"bMarqued");
                B.Member<UFloatProperty>(u"MarquedStartTime");
                B.Member<UFloatProperty>(u"MarquedDuration");
                B.Member<UIntProperty>(u"NumDetections");
                // A fixed array of four floats: challenge indices 0 to 3 exist, and the hacking
                // test uses 4 and -1 as bad ones.
                B.Member<UFloatProperty>(u"fHackingPercentChallenge", 0, 4);
                B.Member<UFloatProperty>(u"fTotalHack");
                B.Member<UObjectProperty>(u"TargetPlayer")->ObjectClass = AActor::StaticClass();
                B.Member<UFloatProperty>(u"TargetMuteTime");
            },
            APlayerReplicationInfo::StaticClass());
        PawnClass = MakeActorClass(
            u"VoicePawn", {},
            [](FScriptClassBuilder& B)
            { B.Member<UObjectProperty>(u"CompletionSound")->ObjectClass = UObject::StaticClass(); },
            APawn::StaticClass());
        // The recording game is the default. A test that wants the real natives calls UseGame
        // again, which puts the new game into the level info.
        UseGame(RecordingGameClass);
        Red = MakeTeam(0);
        Blue = MakeTeam(1);
    }
    void TearDown() override
    {
        // The log is emptied while the level still exists, so no recorded pointer is left over
        // once its objects are torn down.
        Calls().clear();
        LevelTest::TearDown();
    }

    void UseGame(UClass* Class)
    {
        Game = static_cast<AGameInfo*>(Spawn(Class));
        Info->Game = Game;
    }
    AActor* MakeTeam(int32_t Index)
    {
        AActor* Team = Spawn(TeamClass);
        MemberOf<int32_t>(Team, u"TeamIndex") = Index;
        return Team;
    }
    // A player controller in the level's controller chain, with a player
    // replication info on Team (none: no team) and a pawn of that health
    // (no pawn when Health is below -1000).
    APlayerController* MakePlayer(AActor* Team, int32_t Health = 100)
    {
        auto* C = static_cast<APlayerController*>(Spawn(ControllerClass));
        // The controller is handed to Spawn because functions such as SetMarqued are given just
        // the info and still have to arrive at the player it belongs to.
        auto* Player = static_cast<APlayerReplicationInfo*>(Spawn(PlayerInfoClass, C));
        MemberOf<AActor*>(Player, u"Team") = Team;
        C->PlayerReplicationInfo = Player;
        if (Health > -1000)
        {
            C->Pawn = static_cast<APawn*>(Spawn(PawnClass));
            C->Pawn->Health = Health;
        }
        Link(C);
        return C;
    }
    // Walks the chain by the address of each link until it meets a null one, so an empty list
    // needs no special case. New controllers go to the end, and the expected call lists rely on
    // that: players are visited in the order they were made. The controller's own NextController
    // should be null, or its old chain comes along.
    void Link(AController* C)
    {
        AController** Slot = &Info->ControllerList;
        while (*Slot)
            Slot = &(*Slot)->NextController;
        *Slot = C;
    }
    void Mute(APlayerController* Muter, AController* Other)
    {
        // Writes to the list directly and raises no event, so tests can call it without clearing
        // the log.
        MemberOf<TArray<UObject*>>(Muter, u"MutedPlayers").AddItem(Other);
    }
    // The calls recorded on one receiver, then the log is cleared.
    std::vector<FCall> Take()
    {
        // The whole log is returned, whatever the receiver, in the order the events arrived. Tests
        // also call this just to drop the events of their preparation steps.
        std::vector<FCall> Taken = Calls();
        Calls().clear();
        return Taken;
    }

    UClass* ControllerClass = nullptr;
    UClass* RecordingGameClass = nullptr;
    UClass* NativeGameClass = nullptr;
    UClass* TeamClass = nullptr;
    UClass* PlayerInfoClass = nullptr;
    UClass* PawnClass = nullptr;
    AGameInfo* Game = nullptr;
    AActor* Red = nullptr;
    AActor* Blue = nullptr;
};

// Builds the expected record of a game event that takes two controllers and a bool, with the bool
// as 1 or 0 like the recorder stores it.
FCall GameCall(AGameInfo* Game, int Kind, UObject* A, UObject* B, bool Mute)
{
    return {Game, RecordedNames[Kind], A, B, {Mute ? 1 : 0}};
}
} // namespace

TEST_F(VoiceChatTest, TheChatterListKeepsEveryRegistrationAndRemovalDropsThemAllAndTellsTheOthers)
{
    APlayerController* A = MakePlayer(Red);
    APlayerController* B = MakePlayer(Blue);
    UpdateVoiceChatterList(Game, A, 7, 3, true);
    UpdateVoiceChatterList(Game, A, 8, 4, true);
    ASSERT_EQ(Game->VoiceChatters.Num(), 2);
    // Only the other player controller hears of each change.
    EXPECT_EQ(Take(), (std::vector<FCall>{{B, u"ClientChangeVoiceChatter", nullptr, nullptr, {1, 7, 3}},
                                          {B, u"ClientChangeVoiceChatter", nullptr, nullptr, {1, 8, 4}}}));
    // The numbers 9 and 5 match neither registration, yet both entries go: removal is by
    // controller. The message to B still carries the numbers passed in.
    UpdateVoiceChatterList(Game, A, 9, 5, false);
    EXPECT_EQ(Game->VoiceChatters.Num(), 0);
    EXPECT_EQ(Take(), (std::vector<FCall>{{B, u"ClientChangeVoiceChatter", nullptr, nullptr, {0, 9, 5}}}));
    // Without a controller nothing is registered and nobody is told.
    UpdateVoiceChatterList(Game, nullptr, 1, 1, true);
    EXPECT_EQ(Game->VoiceChatters.Num(), 0);
    EXPECT_TRUE(Take().empty());
}

TEST_F(VoiceChatTest, HeadsetPlayersHearOnlyTheirLivingTeamMates)
{
    APlayerController* A = MakePlayer(Red);
    APlayerController* B = MakePlayer(Red);
    APlayerController* C = MakePlayer(Blue);
    APlayerController* Dead = MakePlayer(Red, 0);
    MakePlayer(Red, -2000); // no pawn: left out
    InitHeadsetPlayers(Game);
    std::vector<FCall> Expected;
    // All ordered pairs are expected, each player with himself included: 4 * 4 = 16 calls, the
    // first player in the outer loop. Only A with B and B with A come out unmuted, so 14 of the
    // calls mute.
    for (APlayerController* R : {A, B, C, Dead})
        for (APlayerController* S : {A, B, C, Dead})
        {
            const bool Hear = R != S && R != C && S != C && R != Dead && S != Dead;
            Expected.push_back(GameCall(Game, GameMuteBoth, R, S, !Hear));
        }
    EXPECT_EQ(Take(), Expected);
}

TEST_F(VoiceChatTest, MutingAPairHonoursOwnMutesAndReachesTheChatterIdsThatExist)
{
    APlayerController* A = MakePlayer(Red);
    APlayerController* B = MakePlayer(Red);
    Mute(A, B);
    // Neither is a chatter: only the controllers hear; A's own mute wins.
    MutePlayer1AndPlayer2(Game, A, B, false);
    EXPECT_EQ(Take(), (std::vector<FCall>{{A, u"MuteMeForVoiceChatter", B, nullptr, {1}},
                                          {B, u"MuteMeForVoiceChatter", A, nullptr, {1}}}));
    // Only A is a chatter: the pair becomes "A for B".
    UpdateVoiceChatterList(Game, A, 0, 11, true);
    Take();
    // B is named first and has muted nobody, so the unmute stands although B is still on A's list.
    // The game event nevertheless names A first, as A is the one with a chatter id.
    MutePlayer1AndPlayer2(Game, B, A, false);
    EXPECT_EQ(Take(), (std::vector<FCall>{{B, u"MuteMeForVoiceChatter", A, nullptr, {0}},
                                          {A, u"MuteMeForVoiceChatter", B, nullptr, {0}},
                                          GameCall(Game, GameMuteFor, A, B, false)}));
    // Both chatters: their ids.
    UpdateVoiceChatterList(Game, B, 0, 12, true);
    Take();
    MutePlayer1AndPlayer2(Game, B, A, true);
    // The two controller events come before the game event. The size is asserted first because the
    // next line indexes the third record.
    ASSERT_EQ(Calls().size(), 3u);
    // The ids follow the order of the arguments: B's 12, then A's 11, then the mute flag.
    EXPECT_EQ(Calls()[2], (FCall{Game, u"MuteVoiceChatters", nullptr, nullptr, {12, 11, 1}}));
    Take();
    MutePlayer1AndPlayer2(Game, A, nullptr, true);
    EXPECT_TRUE(Take().empty());
}

TEST_F(VoiceChatTest, TheGameInfosNativesCarryAMuteThroughToTheClients)
{
    // The game is switched before any chatter is added, because the chatter list belongs to the
    // game object.
    UseGame(NativeGameClass);
    APlayerController* A = MakePlayer(Red);
    APlayerController* B = MakePlayer(Blue);
    // A plain AController that is not linked into the level's chain. It still gets chatter id 3,
    // which gives the checks below an id whose owner is no player controller.
    AController* Bot = static_cast<AController*>(Spawn(AController::StaticClass()));
    UpdateVoiceChatterList(Game, A, 0, 1, true);
    UpdateVoiceChatterList(Game, B, 0, 2, true);
    UpdateVoiceChatterList(Game, Bot, 0, 3, true);
    Take();
    // Two steps show in the log: first both controllers are told about each other, then the game's
    // native resolves ids 1 and 2 and sends the pair to both clients.
    MutePlayer1AndPlayer2(Game, A, B, true);
    EXPECT_EQ(Take(), (std::vector<FCall>{{A, u"MuteMeForVoiceChatter", B, nullptr, {1}},
                                          {B, u"MuteMeForVoiceChatter", A, nullptr, {1}},
                                          {A, u"ClientMuteVoiceChatter", nullptr, nullptr, {1, 2, 1}},
                                          {B, u"ClientMuteVoiceChatter", nullptr, nullptr, {1, 2, 1}}}));
    // A chatter that is no player controller gets no client event.
    MuteVoiceChatters(Game, 1, 3, false);
    MuteVoiceChatters(Game, 1, 9, false);
    EXPECT_TRUE(Take().empty());
    // "A for B" with B's own mute of A.
    Mute(B, A);
    // The request says unmute, but B's own list turns it into a mute. Only B's client is told,
    // since this direction changes what B hears and not what A hears.
    MutePlayer1ForPlayer2(Game, A, B, false);
    EXPECT_EQ(Take(), (std::vector<FCall>{{A, u"MuteMeForVoiceChatter", B, nullptr, {1}},
                                          {B, u"ClientMuteVoiceChatter", nullptr, nullptr, {1, 2, 1}}}));
    MutePlayer1ForPlayer2(Game, A, nullptr, false);
    EXPECT_TRUE(Take().empty());
}

TEST_F(VoiceChatTest, MutingForEverybodyUnmutesALivingPlayerForHisLivingTeamOnly)
{
    APlayerController* A = MakePlayer(Red);
    APlayerController* Mate = MakePlayer(Red);
    APlayerController* Enemy = MakePlayer(Blue);
    APlayerController* DeadMate = MakePlayer(Red, 0);
    // The list follows the controller chain and includes A himself, who is muted. The living team
    // mate is the single one unmuted.
    MutePlayerForEverybody(Game, A, false);
    EXPECT_EQ(Take(), (std::vector<FCall>{GameCall(Game, GameMuteBoth, A, A, true),
                                          GameCall(Game, GameMuteBoth, A, Mate, false),
                                          GameCall(Game, GameMuteBoth, A, Enemy, true),
                                          GameCall(Game, GameMuteBoth, A, DeadMate, true)}));
    // Forced, dead or without a team: muted for all.
    MutePlayerForEverybody(Game, A, true);
    MutePlayerForEverybody(Game, DeadMate, false);
    // Two requests over four linked players leave eight records, and all of them have to mute.
    for (const FCall& Call : Take())
        EXPECT_EQ(Call.Values, std::vector<int32_t>{1});
    // A controller without player replication info is muted for all, never dereferenced.
    AController* Bare = static_cast<AController*>(Spawn(ControllerClass));
    // The borrowed living pawn leaves the missing replication info as the only reason to mute.
    // Bare is not linked, so the four calls below are for the four players in the chain.
    Bare->Pawn = Mate->Pawn;
    MutePlayerForEverybody(Game, Bare, false);
    EXPECT_EQ(Take().size(), 4u);
}

TEST_F(VoiceChatTest, AMarkOpensTheVoiceToLivingEnemiesAndExpiresIntoADetection)
{
    APlayerController* Spy = MakePlayer(Red);
    APlayerController* Mate = MakePlayer(Red);
    APlayerController* Enemy = MakePlayer(Blue);
    APlayerController* DeadEnemy = MakePlayer(Blue, 0);
    AController* Bare = static_cast<AController*>(Spawn(ControllerClass));
    Link(Bare); // no player replication info: counted as on no team, never dereferenced
    APlayerReplicationInfo* P = Spy->PlayerReplicationInfo;
    MemberOf<float>(P, u"MarquedDuration") = 5.0f;
    Info->TimeSeconds = 10.0f;
    SetMarqued(P, true, true);
    // The bool is a single bit in a 32-bit word, so the word is read and bit 0 is tested.
    EXPECT_TRUE(MemberOf<uint32_t>(P, u"bMarqued") & 1u);
    EXPECT_EQ(MemberOf<float>(P, u"MarquedStartTime"), 10.0f);
    // The marked player comes first and the listener second. Spy is not paired with himself here,
    // and just the living enemy is unmuted.
    EXPECT_EQ(Take(), (std::vector<FCall>{GameCall(Game, GameMuteFor, Spy, Mate, true),
                                          GameCall(Game, GameMuteFor, Spy, Enemy, false),
                                          GameCall(Game, GameMuteFor, Spy, DeadEnemy, true),
                                          GameCall(Game, GameMuteFor, Spy, Bare, true)}));
    // The same mark again changes nothing on the channel.
    SetMarqued(P, true, false);
    EXPECT_TRUE(Take().empty());

    P->msNetwork.Role = ROLE_Authority;
    // The mark began at 10 and lasts 5, so 15 is exactly the limit and still counts as marked;
    // 15.5 is past it.
    Info->TimeSeconds = 15.0f; // not past the duration yet
    TickPlayerReplicationInfo(P);
    EXPECT_TRUE(Take().empty());
    Info->TimeSeconds = 15.5f;
    TickPlayerReplicationInfo(P);
    EXPECT_FALSE(MemberOf<uint32_t>(P, u"bMarqued") & 1u);
    EXPECT_EQ(MemberOf<float>(P, u"MarquedStartTime"), 0.0f);
    EXPECT_EQ(MemberOf<int32_t>(P, u"NumDetections"), 1);
    EXPECT_EQ(Take().size(), 4u); // muted for everyone again
    // The mark is gone by now, so another tick must not count a second detection.
    TickPlayerReplicationInfo(P);
    EXPECT_EQ(MemberOf<int32_t>(P, u"NumDetections"), 1);
}

TEST_F(VoiceChatTest, ADelayedTargetMuteFallsDueInTheTickOrIsCancelled)
{
    APlayerController* Me = MakePlayer(Red);
    APlayerController* Enemy = MakePlayer(Blue);
    APlayerController* Other = MakePlayer(Blue);
    APlayerReplicationInfo* P = Me->PlayerReplicationInfo;
    P->msNetwork.Role = ROLE_Authority;
    // -1 stands for no pending mute; the field returns to it after the mute has run or been
    // cancelled.
    MemberOf<float>(P, u"TargetMuteTime") = -1.0f;
    Info->TimeSeconds = 100.0f;

    // A new target is opened at once: the enemy is unmuted for this player, with the target named
    // first.
    SetTargetPlayer(P, Enemy, 0.0f);
    EXPECT_EQ(Take(), (std::vector<FCall>{GameCall(Game, GameMuteFor, Enemy, Me, false)}));
    EXPECT_EQ(MemberOf<AActor*>(P, u"TargetPlayer"), Enemy);

    // No new target, 5 s: the enemy is muted later and stays the target until then.
    SetTargetPlayer(P, nullptr, 5.0f);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(MemberOf<float>(P, u"TargetMuteTime"), 105.0f);
    EXPECT_EQ(MemberOf<AActor*>(P, u"TargetPlayer"), Enemy);
    SetTargetPlayer(P, nullptr, 5.0f); // pending: unchanged
    EXPECT_EQ(MemberOf<float>(P, u"TargetMuteTime"), 105.0f);
    Info->TimeSeconds = 104.0f;
    TickPlayerReplicationInfo(P);
    EXPECT_TRUE(Take().empty());
    // The mute is due at 100 + 5 = 105 and runs when that time is reached, whereas a mark has to
    // be past its limit.
    Info->TimeSeconds = 105.0f;
    TickPlayerReplicationInfo(P);
    EXPECT_EQ(Take(), (std::vector<FCall>{GameCall(Game, GameMuteFor, Enemy, Me, true)}));
    EXPECT_EQ(MemberOf<AActor*>(P, u"TargetPlayer"), nullptr);
    EXPECT_EQ(MemberOf<float>(P, u"TargetMuteTime"), -1.0f);

    // Choosing the same enemy again before the delay ends cancels the mute.
    SetTargetPlayer(P, Enemy, 0.0f);
    SetTargetPlayer(P, nullptr, 5.0f);
    SetTargetPlayer(P, Enemy, 0.0f);
    EXPECT_EQ(MemberOf<float>(P, u"TargetMuteTime"), -1.0f);
    // A new target mutes the old one at once.
    Take();
    // The delay of 3 does not hold back the switch. The old target is muted first, then the new
    // one is unmuted.
    SetTargetPlayer(P, Other, 3.0f);
    EXPECT_EQ(Take(), (std::vector<FCall>{GameCall(Game, GameMuteFor, Enemy, Me, true),
                                          GameCall(Game, GameMuteFor, Other, Me, false)}));
    EXPECT_EQ(MemberOf<AActor*>(P, u"TargetPlayer"), Other);

    // A target that lost its player replication info is not dereferenced by the tick.
    SetTargetPlayer(P, nullptr, 2.0f);
    Other->PlayerReplicationInfo = nullptr;
    // The mute was set for 105 + 2 = 107, so at 200 it is overdue and the tick does get as far as
    // the target with no replication info.
    Info->TimeSeconds = 200.0f;
    TickPlayerReplicationInfo(P);
    EXPECT_TRUE(Take().empty());
}

TEST_F(VoiceChatTest, HackingProgressCompletesAChallengeOnceAndCountsTheTotal)
{
    APlayerController* Me = MakePlayer(Red);
    // The sound is just compared by pointer, so any spawned object will do.
    UObject* Sound = Spawn(TeamClass);
    MemberOf<UObject*>(Me->Pawn, u"CompletionSound") = Sound;
    APlayerReplicationInfo* P = Me->PlayerReplicationInfo;
    P->msNetwork.Role = ROLE_Authority;
    // The elements of the property lie next to each other, so a pointer to the first one reaches
    // all four challenges.
    float* Progress = &MemberOf<float>(P, u"fHackingPercentChallenge");
    // Written directly, so this 30 is not part of the total checked later.
    Progress[0] = 30.0f;

    // The progress goes from 0 to 30, which completes the challenge: the player's client gets the
    // pawn's sound and the game gets one award event.
    AddHackingProgress(P, 2, 30.0f);
    EXPECT_EQ(Progress[2], 30.0f);
    EXPECT_EQ(Take(), (std::vector<FCall>{{Me, u"ClientPlaySound", Sound, nullptr, {}},
                                          {Game, u"AwardHackingProgress", nullptr, nullptr, {0, 4, 1, 1}}}));
    AddHackingProgress(P, 2, 1.0f); // already complete: only the total grows
    AddHackingProgress(P, 4, 2.0f); // no such challenge
    AddHackingProgress(P, -1, 2.0f);
    AddHackingProgress(P, 1, 10.0f); // not complete yet
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Progress[1], 10.0f);
    // The bad indices change no challenge but still count here: 30 + 1 + 2 + 2 + 10 = 45.
    EXPECT_EQ(MemberOf<float>(P, u"fTotalHack"), 45.0f);
    // Only the authority counts.
    P->msNetwork.Role = ROLE_SimulatedProxy;
    // 100 would complete challenge 1 on the authority; on a simulated proxy it stays at 10.
    AddHackingProgress(P, 1, 100.0f);
    EXPECT_EQ(Progress[1], 10.0f);
}

TEST_F(VoiceChatTest, TheDebugLineNamesThePlayerAndHisTeamClass)
{
    APlayerController* Me = MakePlayer(Red);
    APlayerReplicationInfo* P = Me->PlayerReplicationInfo;
    MemberOf<FString>(P, u"PlayerName") = FString(u"Sam");
    auto* Canvas =
        static_cast<UVoiceTestCanvas*>(UObject::MakeObject(UVoiceTestCanvas::StaticClass(), Package, FName(), 0));
    DisplayPlayerDebug(P, Canvas);
    MemberOf<AActor*>(P, u"Team") = nullptr;
    DisplayPlayerDebug(P, Canvas);
    DisplayPlayerDebug(P, nullptr);
    DisplayPlayerDebug(P, Spawn(TeamClass)); // not a canvas
    // Four calls leave two lines, since neither the null canvas nor the object that is no canvas
    // draws anything. The size is asserted because the lines are indexed next.
    ASSERT_EQ(Canvas->Lines.size(), 2u);
    // The team is shown by the name of its class, not by its TeamIndex.
    EXPECT_EQ(Canvas->Lines[0].first, u"     PlayerName Sam Team VoiceTeam");
    EXPECT_EQ(Canvas->Lines[1].first, u"     PlayerName Sam NO Team");
    EXPECT_FALSE(Canvas->Lines[0].second);
}
