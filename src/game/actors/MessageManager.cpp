/*
 * Stores timed text messages on a manager and carries texts and localized messages to the managers
 * of other players. The script natives at the end read their parameters and either insert into
 * their own manager or walk the level's controller list to reach the others. InsertTimedMessage is
 * where a message gets stored: it goes into Active, which ExpireMessages thins out as the level
 * time passes, and into History, which is limited by count. Both lists keep the newest message at
 * index 0.
 */
#include "game/actors/MessageManager.h"

#include "Live/VersusMenuFlow.h"
#include "core/Serializer.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "game/GameCalls.h"
#include "engine/actor/ScriptMembers.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>
#include <string>

MG_IMPLEMENT_CLASS(AMessageManager)

namespace
{
constexpr int32_t MaxFormattedLength = 256;
constexpr float DefaultLifetime = 5.0f;

float LevelTime(const AActor* Actor)
{
    return Actor && Actor->Level ? Actor->Level->TimeSeconds : 0.0f;
}

// Built from a character pointer, so the text ends at the first null character.
FString StringOf(const std::u16string& Text)
{
    return FString(Text.c_str());
}

std::u16string Std(const FString& Text)
{
    return std::u16string(*Text);
}

// Goes through the target's script function when it has one, instead of writing to its lists
// directly.
void CallSimpleStringToClient(AMessageManager* Target, const FString& Text, uint8_t Kind, float Lifetime)
{
    FScriptEventCall Call(Target, FName(u"SimpleStringToClient"));
    if (!Call.IsFound())
    {
        // A manager whose script does not declare it still shows the text.
        InsertTimedMessage(Target, Text, nullptr, Kind, Lifetime);
        return;
    }
    // Same order as execSimpleStringToClient reads them: text, kind, lifetime.
    Call.Add(Text).Add(FScriptEventValue(int32_t(Kind))).Add(FScriptEventValue(Lifetime));
    Call.Call();
}

// The display-machine gate of the local messages: a client's copy, or the
// authority of a standalone game or a listen server.
bool IsDisplayMachine(const AMessageManager* Manager)
{
    const ALevelInfo* Info = Manager->Level;
    if (!Info)
        return false;
    // The role comparison relies on the order of the role values: those up to ROLE_AutonomousProxy
    // are taken as a client's copy.
    if (Manager->msNetwork.Role <= ROLE_AutonomousProxy)
        return Info->NetMode == NetMode_Client;
    // An authority in another mode, such as a dedicated server, has no screen to show the message
    // on.
    return Info->NetMode == NetMode_Standalone || Info->NetMode == NetMode_ListenServer;
}

FString* StringMember(UObject* Object, const char16_t* Name)
{
    return ScriptMembers::MemberOf<UStrProperty, FString>(Object, Name);
}
} // namespace

void AMessageManager::StaticConstructor(UObject*) {}

void AMessageManager::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    // An archive that neither loads nor saves is here for the object references. Each list holds
    // its own copy of Source, so both are walked; the messages themselves are not written to a
    // stream here.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        for (FTimedMessage& Message : Active)
            ObjStream::TypedRef(Ar, Message.Source);
        for (FTimedMessage& Message : History)
            ObjStream::TypedRef(Ar, Message.Source);
    }
}

void AMessageManager::TickScriptAndTimers(float DeltaSeconds)
{
    ExpireMessages(this, DeltaSeconds);
}

// A null manager is ignored, so callers may pass the result of a cast unchecked.
void InsertTimedMessage(AMessageManager* Manager, const FString& Text, UObject* Source, int32_t Kind, float Lifetime)
{
    if (!Manager)
        return;
    FTimedMessage Message;
    Message.Text = Text;
    // A kind outside 0 to MaxMessageKind is stored as 0.
    Message.Kind = Kind >= 0 && Kind <= MaxMessageKind ? Kind : 0;
    const float Whole = std::trunc(Lifetime);
    // Lifetimes are whole seconds: 3.9 becomes 3, while 0.7 truncates to 0 and gets the default 5.
    // A negative one such as -2.5 becomes -2 and goes at the next sweep.
    Message.Lifetime = Whole == 0.0f ? DefaultLifetime : Whole;
    Message.StartTime = LevelTime(Manager);
    // The HUD's layout stamp is read once the HUD publishes its layout values.
    Message.LayoutStamp = 0.0f;
    Message.Sequence = Manager->MessageSequence++;
    Message.Source = Source;
    // Copied here and moved on the next line, so the order of the two inserts matters. Both copies
    // carry the same sequence number.
    Manager->Active.InsertItem(Message, 0);
    Manager->History.InsertItem(std::move(Message), 0);
    // Drops the oldest from the end. The test for an empty list stops the loop when MaxHistory is
    // negative.
    while (Manager->History.Num() > 0 && Manager->History.Num() > Manager->MaxHistory)
        Manager->History.Remove(Manager->History.Num() - 1);
}

// Sweeps only after more than a second has built up, so a message can stay somewhat longer than
// its lifetime. History is left alone.
void ExpireMessages(AMessageManager* Manager, float DeltaSeconds)
{
    Manager->ExpiryClock += DeltaSeconds;
    if (Manager->ExpiryClock <= 1.0f)
        return;
    Manager->ExpiryClock = 0.0f;
    const float Now = LevelTime(Manager);
    // Backwards, so that a removal does not shift entries still to be visited.
    for (int32_t Index = Manager->Active.Num() - 1; Index >= 0; --Index)
    {
        const FTimedMessage& Message = Manager->Active[Index];
        // Message refers into the array and must not be used after the removal.
        if (Now - Message.StartTime > Message.Lifetime)
            Manager->Active.Remove(Index);
    }
}

// The sequence counter is not reset, so messages added later still get higher numbers than the
// cleared ones.
void ClearMessages(AMessageManager* Manager)
{
    // Audio is silent: nothing plays, so nothing is stopped.
    Manager->Active.Empty();
    Manager->History.Empty();
}

// Each %s takes the next argument, %% gives one percent sign, and other characters after a percent
// sign are copied with it. "%s: 50%% %d" with the argument "Door" gives "Door: 50% %d".
FString FormatMessageText(const FString& Format, const std::vector<FString>& Arguments)
{
    const std::u16string In = Std(Format);
    std::u16string Out;
    size_t Next = 0;
    for (size_t I = 0; I < In.size() && Out.size() < size_t(MaxFormattedLength); ++I)
    {
        if (In[I] == u'%' && I + 1 < In.size())
        {
            if (In[I + 1] == u's')
            {
                if (Next < Arguments.size())
                    Out += Std(Arguments[Next]);
                // Counts even past the last argument; a %s without one simply leaves nothing in
                // the text.
                ++Next;
                ++I;
                continue;
            }
            if (In[I + 1] == u'%')
            {
                Out += u'%';
                ++I;
                continue;
            }
        }
        Out += In[I];
    }
    // The loop checks the length only between steps, so a long argument can overshoot and is cut
    // here.
    if (Out.size() > size_t(MaxFormattedLength))
        Out.resize(MaxFormattedLength);
    return StringOf(Out);
}

// Breaks a text into chat lines: a line takes the soft width, then runs on to the next space or to
// the hard width. With widths 10 and 14, "hello there friend" gives "hello there" and then
// "friend" indented by two spaces. An empty text gives no lines.
std::vector<FString> SplitLobbyText(const FString& Text)
{
    std::u16string Rest;
    for (char16_t C : Std(Text))
        if (C != u'|')
            Rest += C;
    std::vector<FString> Lines;
    // Each round puts one or two characters back in front of the rest, so the text shrinks only
    // while the widths are larger than that.
    while (!Rest.empty())
    {
        size_t Length = std::min(Rest.size(), size_t(LobbyLineSoftWidth));
        while (Length < Rest.size() && Length < size_t(LobbyLineHardWidth) && Rest[Length] != u' ')
            ++Length;
        std::u16string Line = Rest.substr(0, Length);
        std::u16string Remaining = Rest.substr(Length);
        if (!Remaining.empty())
        {
            // A line that ran to the hard width gets a hyphen, which makes it one character longer
            // than that width. Its rest gets two spaces; after a stop at a space, the rest still
            // begins with that space and needs only one more to be indented alike.
            if (Line.size() == size_t(LobbyLineHardWidth))
            {
                Line += u'-';
                Remaining = u"  " + Remaining;
            }
            else
                Remaining = u" " + Remaining;
        }
        Lines.push_back(StringOf(Line));
        Rest = std::move(Remaining);
    }
    return Lines;
}

// True means the lobby chat took the text and the caller is finished; false leaves it to the
// caller to deliver it in the game.
bool PostLobbyChatText(const FString& Text)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow || !(Flow->StateFlags & VersusMenuFlow::StateLobbyChat))
        return false;
    for (const FString& Line : SplitLobbyText(Text))
        Flow->PostChatLine(Line);
    // Called once, after the last line of the text.
    Flow->ChatLinesDone();
    return true;
}

// Null when the controller's class has no such member, when the member is null and when it holds
// an object of another class.
AMessageManager* MessageManagerOf(AActor* Controller)
{
    UObject** Member = ScriptMembers::ObjectMember(Controller, u"MessageManager");
    return Member ? Cast<AMessageManager>(*Member) : nullptr;
}

// A negative Team reaches the players of each team. Players whose own team index is negative are
// left out in either case.
void SendTextToTeam(AMessageManager* Manager, const FString& Text, int32_t Team, uint8_t Kind, float Lifetime)
{
    if (!Manager || !Manager->Level)
        return;
    for (AController* Controller = Manager->Level->ControllerList; Controller; Controller = Controller->NextController)
    {
        const APlayerReplicationInfo* Player = Controller->PlayerReplicationInfo;
        // A controller can still be in the list while it is being deleted.
        if (!Player || Player->TeamIndex < 0 || Controller->IsBeingDeleted())
            continue;
        if (Team >= 0 && Player->TeamIndex != Team)
            continue;
        if (AMessageManager* Target = MessageManagerOf(Controller))
            CallSimpleStringToClient(Target, Text, Kind, Lifetime);
    }
}

// Runs on the authority only and does not filter by team; a null sender is ignored.
void BroadcastToPlayerControllers(AActor* Sender, UObject* Definition, uint8_t Switch, uint8_t Index,
                                  uint8_t Kind, float Lifetime, UObject* Related1, UObject* Related2,
                                  UObject* Related3, bool bPlaySound)
{
    if (!Sender || Sender->msNetwork.Role != ROLE_Authority || !Sender->Level)
        return;
    for (AController* Controller = Sender->Level->ControllerList; Controller; Controller = Controller->NextController)
    {
        // The list also holds controllers that are not players, so both the flag and the class
        // have to fit.
        if (!(Controller->ControllerFlags & ControllerFlag_IsPlayer) || !Cast<APlayerController>(Controller))
            continue;
        AMessageManager* Target = MessageManagerOf(Controller);
        if (!Target)
            continue;
        // Sends the definition and its indexes rather than a finished text. FormatLocalizedMessage
        // chooses the list by the local player's side, so the wording can depend on the machine
        // that formats it.
        SendToClientLocal(Target, FLocalMessageCall{Definition, Switch, Index, Kind, Lifetime, Related1, Related2,
                                                    Related3, bPlaySound});
    }
}

namespace
{
// The local name of an object: its script function GetLocalName.
bool LocalNameOf(UObject* Object, FString& Out)
{
    // A null object is the only failure; an object without the script function goes by its object
    // name.
    if (!Object)
        return false;
    FScriptEventCall Call(Object, FName(u"GetLocalName"));
    if (!Call.IsFound())
    {
        Out = FString(Object->GetName());
        return true;
    }
    Call.Call();
    const uint8_t* Slot = Call.ResultSlot();
    // Copied out while Call, which provides the slot, is still in scope.
    Out = Slot ? *reinterpret_cast<const FString*>(Slot) : FString();
    return true;
}

// The local player's side byte (its team); -1 without one.
int32_t LocalSide(AMessageManager* Manager)
{
    ALevelInfo* Info = Manager->Level;
    AController* Local = Info ? Cast<AController>(Info->CacheLocalController()) : nullptr;
    return Local && Local->PlayerReplicationInfo ? Local->PlayerReplicationInfo->TeamIndex : -1;
}

// The entry list of a message definition: "Messages" for switch 1, else the
// local side's list ("Side0Messages", "Side1Messages"); entries are objects
// with a text object ("Text" member of the message object) and a format
// type ("FormatType").
FString FormatLocalizedMessage(AMessageManager* Manager, int32_t Index, UObject* Definition, uint8_t Switch,
                               UObject* Related1, UObject* Related2, UObject* Related3)
{
    // Whatever is missing on the way, from the definition to a related object, the result is an
    // empty text.
    if (!Definition)
        return FString();
    const char16_t* ListName = nullptr;
    if (Switch == 1)
        ListName = u"Messages";
    else
    {
        const int32_t Side = LocalSide(Manager);
        // A local player on a side other than 0 or 1, or no local player (-1), has no list.
        ListName = Side == 0 ? u"Side0Messages" : Side == 1 ? u"Side1Messages" : nullptr;
    }
    if (!ListName)
        return FString();
    // The array is found by name in the script class. Its element type has to be checked before
    // the data below is read as object pointers.
    auto* List = Cast<UArrayProperty>(FindNamedProperty(Definition->GetClass(), ListName));
    if (!List || !Cast<UObjectProperty>(List->ElementProperty))
        return FString();
    const uint8_t* Element = List->ElementIn(reinterpret_cast<uint8_t*>(Definition));
    const uint8_t* Data = UArrayProperty::ArrayData(Element, List->IsShortForm());
    const int32_t Count = UArrayProperty::ArrayCount(Element, List->IsShortForm());
    // Index comes from script, while the list belongs to the definition, so nothing else ties the
    // two together.
    if (Index < 0 || Index >= Count || !Data)
        return FString();
    UObject* Entry = reinterpret_cast<UObject* const*>(Data)[Index];
    UObject** TextObject = ScriptMembers::ObjectMember(Entry, u"TextObject");
    const int32_t* Type = ScriptMembers::IntMember(Entry, u"FormatType");
    const FString* Format = TextObject ? StringMember(*TextObject, u"Text") : nullptr;
    if (!Format || !Type)
        return FString();
    UObject* const Related[3] = {Related1, Related2, Related3};
    std::vector<FString> Arguments;
    // FormatType is the number of related names the text uses, at most 3. With 2 and a null
    // Related2 the text comes out empty, even if Related1 has a name; with 0 the related objects
    // are not looked at.
    for (int32_t I = 0; I < *Type && I < 3; ++I)
    {
        FString Name;
        if (!LocalNameOf(Related[I], Name))
            return FString();
        Arguments.push_back(Name);
    }
    return FormatMessageText(*Format, Arguments);
}

void execLocalTextMessage(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    UObject* Message = P.Get<UObject*>();
    const uint8_t Kind = P.Get<uint8_t>();
    const float Lifetime = P.Get<float>();
    AMessageManager* Manager = Cast<AMessageManager>(Object);
    if (!Manager || !Message || !IsDisplayMachine(Manager))
        return;
    const FString* Text = StringMember(Message, u"Text");
    // Passing Message as the source lets SerializeContents report the reference while the text is
    // listed.
    InsertTimedMessage(Manager, Text ? *Text : FString(), Message, Kind, Lifetime);
}

struct FMessageParams
{
    UObject* Definition;
    uint8_t Switch, Index, Kind;
    float Lifetime;
    UObject* Related[3];
    bool bSound;
};

FMessageParams ReadMessageParams(void* Params, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    FMessageParams M{};
    // The reads follow the order of the script parameters; swapping two of them would mix up the
    // values that come after.
    M.Definition = P.Get<UObject*>();
    M.Switch = P.Get<uint8_t>();
    M.Index = P.Get<uint8_t>();
    M.Kind = P.Get<uint8_t>();
    M.Lifetime = P.Get<float>();
    for (UObject*& Related : M.Related)
        Related = P.Get<UObject*>();
    M.bSound = P.GetBool();
    return M;
}

void execLocalMessage(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    const FMessageParams M = ReadMessageParams(Params, Bits);
    AMessageManager* Manager = Cast<AMessageManager>(Object);
    if (!Manager || !IsDisplayMachine(Manager))
        return;
    const FString Text =
        FormatLocalizedMessage(Manager, M.Index, M.Definition, M.Switch, M.Related[0], M.Related[1], M.Related[2]);
    // No source object: the text was put together here and belongs to none.
    InsertTimedMessage(Manager, Text, nullptr, M.Kind, M.Lifetime);
}

void execbroadcastMessage(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    const FMessageParams M = ReadMessageParams(Params, Bits);
    // The cast may give null, which BroadcastToPlayerControllers turns away along with a sender
    // that is not the authority.
    BroadcastToPlayerControllers(Cast<AMessageManager>(Object), M.Definition, M.Switch, M.Index, M.Kind, M.Lifetime,
                                 M.Related[0], M.Related[1], M.Related[2], M.bSound);
}

void execSimpleStringToTeam(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const FString Text = P.GetString();
    const int32_t Team = P.Get<int32_t>();
    const uint8_t Kind = P.Get<uint8_t>();
    const float Lifetime = P.Get<float>();
    AMessageManager* Manager = Cast<AMessageManager>(Object);
    if (!Manager)
        return;
    FString Clean;
    {
        // SplitLobbyText drops the bars itself, but the way through SendTextToTeam does not, so
        // they are taken out here for both.
        std::u16string Kept;
        for (char16_t C : Std(Text))
            if (C != u'|')
                Kept += C;
        Clean = StringOf(Kept);
    }
    // A text made only of bars is empty by now and is dropped.
    if (Clean.Len() == 0)
        return;
    // Tried before the pawn test, because a sender in the lobby may have no pawn.
    if (PostLobbyChatText(Clean))
        return;
    // In game only while the sender's pawn lives.
    AController* Owner = Cast<AController>(Manager->Owner);
    APawn* Pawn = Owner ? Owner->Pawn : nullptr;
    const int32_t* Health = Pawn ? ScriptMembers::IntMember(Pawn, u"Health") : nullptr;
    // A pawn whose class has no Health member counts as alive; one at 0 or below does not.
    if (!Pawn || (Health && *Health <= 0))
        return;
    SendTextToTeam(Manager, Clean, Team, Kind, Lifetime);
}

// Inserts without the display-machine test of the local messages. InsertTimedMessage handles a
// failed cast.
void execSimpleStringToClient(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const FString Text = P.GetString();
    const uint8_t Kind = P.Get<uint8_t>();
    const float Lifetime = P.Get<float>();
    InsertTimedMessage(Cast<AMessageManager>(Object), Text, nullptr, Kind, Lifetime);
}

// Ties native numbers and names to their functions. Two rows share execbroadcastMessage, so a
// change to it also changes execToServerBroadcast.
const FNativeFunctionRow MessageRows[] = {
    {2320, &execbroadcastMessage, u"AMessageManager", u"execbroadcastMessage"},
    {2321, &execLocalMessage, u"AMessageManager", u"execLocalMessage"},
    {2322, &execLocalTextMessage, u"AMessageManager", u"execLocalTextMessage"},
    {2324, &execbroadcastMessage, u"AMessageManager", u"execToServerBroadcast"},
    {3916, &execSimpleStringToTeam, u"AMessageManager", u"execSimpleStringToTeam"},
    {3917, &execSimpleStringToClient, u"AMessageManager", u"execSimpleStringToClient"},
};
} // namespace

// The rows are static, so the pointer stays valid; Count follows the table when rows are added.
const FNativeFunctionRow* GetMessageManagerNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(MessageRows) / sizeof(MessageRows[0]));
    return MessageRows;
}
