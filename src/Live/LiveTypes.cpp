/*
 * Keeps the online layer's shared records: a session's fixed table of peers, and the map and
 * challenge lists read from the settings. In the peer table the id 0 marks a free entry, and
 * adding, finding, removing and counting all rest on that. Talking changes go to the game event
 * hub and to the player's replication info in the loaded level. Both settings loaders use the same
 * section reader, which hands each value of a key to a line parser; good lines are appended and
 * bad ones are logged and skipped.
 */
#include "Live/LiveTypes.h"

#include "core/LogOutput.h"
#include "core/SettingsStore.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/GameEventHub.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "platform/win32/Text.h"

#include <string>
#include <string_view>
#include <vector>

LiveSession* GLiveSession = nullptr;

LiveSessionPeer* LiveSession::AddPeer(uint64_t Id, const char16_t* Name, int32_t Team)
{
    // Ids are unique in the table and 0 means free, so a zero id or one already present adds
    // nothing. A caller can't tell this null from that of a full table.
    if (Id == 0 || FindPeer(Id))
        return nullptr;
    for (LiveSessionPeer& Peer : Peers)
        if (Peer.Id == 0)
        {
            // Starts from a blank record, so the connection and the talking state have their
            // defaults.
            Peer = LiveSessionPeer();
            Peer.Id = Id;
            Peer.Team = Team;
            Peer.Name = Name ? FString(Name) : FString();
            return &Peer;
        }
    return nullptr;
}

bool LiveSession::RemovePeer(uint64_t Id)
{
    LiveSessionPeer* Peer = FindPeer(Id);
    if (!Peer)
        return false;
    // LocalPeer points into the table. Left alone, it would point at a free entry, or later at
    // another player who took it.
    if (LocalPeer == Peer)
        LocalPeer = nullptr;
    *Peer = LiveSessionPeer();
    return true;
}

LiveSessionPeer* LiveSession::FindPeer(uint64_t Id)
{
    // Without this test, a search for 0 would return the first free entry as if it were a player.
    if (Id == 0)
        return nullptr;
    for (LiveSessionPeer& Peer : Peers)
        if (Peer.Id == Id)
            return &Peer;
    return nullptr;
}

int32_t LiveSession::CountPeers() const
{
    int32_t Count = 0;
    for (const LiveSessionPeer& Peer : Peers)
        Count += Peer.Id != 0 ? 1 : 0;
    return Count;
}

namespace
{
// The replication info of the local game that belongs to the entry.
APlayerReplicationInfo* PlayerInfoOf(const LiveSessionPeer& Peer, bool Own)
{
    ULevel* Level = GEngine ? GEngine->GetLevel() : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    if (!Info)
        return nullptr;
    // The own info is reached through the local controller and no id is compared, so it is found
    // even while its voice id is still 0.
    if (Own)
    {
        auto* Local = Cast<AController>(Info->CacheLocalController());
        return Local ? Local->PlayerReplicationInfo : nullptr;
    }
    // The cast through uint32_t widens the voice id without its sign: the bits 0xFFFFFFFE compare
    // as 4294967294. Infos being deleted or without a voice id are passed over.
    for (AActor* Actor : Level->Actors.Lists[ActorList_All].Actors)
        if (auto* Player = Cast<APlayerReplicationInfo>(Actor);
            Player && !Player->IsBeingDeleted() && Player->VoiceId != 0 && uint64_t(uint32_t(Player->VoiceId)) == Peer.Id)
            return Player;
    return nullptr;
}
} // namespace

void MarkPeerTalking(LiveSessionPeer* Peer, bool Talking, double Now, bool Own)
{
    if (!Peer)
        return;
    Peer->Talking = Talking ? 1 : 0;
    // Going silent leaves the time alone, so it keeps telling when the voice was last heard.
    if (Talking)
        Peer->LastVoiceTime = Now;
    // Posted on each call, even when the bit was already in that state; a caller that wants one
    // event per change must test Talking first.
    PostGameEvent(LiveVoiceChannel, Talking ? LiveEvent_PeerTalking : LiveEvent_PeerSilent);
    if (APlayerReplicationInfo* Player = PlayerInfoOf(*Peer, Own))
    {
        if (Talking)
            Player->VoiceFlags |= PlayerVoice_Talking;
        else
            Player->VoiceFlags &= ~PlayerVoice_Talking;
    }
}

const OnlineMapEntry* OnlineMapList::FindById(int32_t MapId) const
{
    for (const OnlineMapEntry& Entry : Entries)
        if (Entry.MapId == MapId)
            return &Entry;
    return nullptr;
}

const OnlineMapEntry* OnlineMapList::FindByName(const char16_t* MapName) const
{
    if (!MapName)
        return nullptr;
    // Case is ignored, and the first entry wins when two ids share a map name.
    for (const OnlineMapEntry& Entry : Entries)
        if (plat::TextCompareNoCase(*Entry.MapName, MapName) == 0)
            return &Entry;
    return nullptr;
}

// Reads numbers from the left until no comma follows or fourteen are read, then checks count and
// ranges, and last takes the texts. The result is built in a local record and copied to Out at the
// very end, which keeps Out unchanged on every failure.
bool ChallengeDefinitions::ParseLine(const char16_t* Line, ChallengeDefinition& Out)
{
    if (!Line)
        return false;
    constexpr int32_t FieldCount = 12;
    constexpr int32_t MaxFieldCount = FieldCount + 2;
    int64_t Values[MaxFieldCount] = {};
    int32_t Count = 0;
    bool More = false;
    const char16_t* P = Line;
    while (Count < MaxFieldCount)
    {
        while (*P == u' ')
            ++P;
        bool Negative = false;
        if (*P == u'-')
        {
            Negative = true;
            ++P;
        }
        const char16_t* Start = P;
        int64_t Value = 0;
        // The limit is tested before each digit, so Value passes it by one digit at most and can't
        // overflow 64 bits. For 2147483648 the last digit lifts it over the limit, the loop stops
        // and the line is refused. The sign is applied later, so -2147483648 is refused too.
        while (*P >= u'0' && *P <= u'9' && Value <= 0x7FFFFFFF)
            Value = Value * 10 + (*P++ - u'0');
        if (P == Start || Value > 0x7FFFFFFF)
            return false;
        Values[Count++] = Negative ? -Value : Value;
        while (*P == u' ')
            ++P;
        // After the fourteenth number a comma leaves More set and P on the first character of the
        // name.
        More = *P == u',';
        if (!More)
            break;
        ++P;
    }
    // Twelve numbers, or fourteen with the texts after them.
    const bool Texts = Count == MaxFieldCount && More;
    // Without texts the line must end right after the last number, so a trailing comma or a count
    // of thirteen is refused. Texts straight after twelve numbers fail earlier, when the loop
    // looks for a thirteenth number.
    if (!Texts && (More || *P != 0 || (Count != FieldCount && Count != MaxFieldCount)))
        return false;
    if (Count == MaxFieldCount && (Values[12] < 0 || Values[12] > 255))
        return false;
    // Byte fields must fit a byte, the type its range.
    const int32_t ByteFields[] = {0, 1, 2, 3, 5, 6, 7, 8};
    // The time limit, the three scores and the medal type are not in this list; they may be
    // negative.
    for (int32_t Index : ByteFields)
        if (Values[Index] < 0 || Values[Index] > 255)
            return false;
    if (Values[0] < 1 || Values[0] > 5)
        return false;
    ChallengeDefinition Definition;
    Definition.Type = uint8_t(Values[0]);
    Definition.Setting = uint8_t(Values[1]);
    Definition.TeamSlots = uint8_t(Values[2]);
    Definition.MatchOption = uint8_t(Values[3]);
    Definition.TimeLimit = int32_t(Values[4]);
    Definition.Team0Lives = uint8_t(Values[5]);
    Definition.Team1Lives = uint8_t(Values[6]);
    Definition.ExtraA = uint8_t(Values[7]);
    Definition.ExtraB = uint8_t(Values[8]);
    Definition.GoldScore = int32_t(Values[9]);
    Definition.SilverScore = int32_t(Values[10]);
    Definition.BronzeScore = int32_t(Values[11]);
    if (Count == MaxFieldCount)
    {
        Definition.Available = uint8_t(Values[12]);
        Definition.MedalType = int32_t(Values[13]);
    }
    if (Texts)
    {
        // Name and title end at a comma; the description takes the rest.
        FString* Fields[] = {&Definition.NameText, &Definition.TitleText, &Definition.DescriptionText};
        // "Duel,,Win, then run" gives the name "Duel", an empty title and the description "Win,
        // then run". If the line ends early, the remaining texts stay empty. Spaces are kept.
        for (int32_t Field = 0; Field < 3 && *P; ++Field)
        {
            const char16_t* End = P;
            while (*End && (Field == 2 || *End != u','))
                ++End;
            *Fields[Field] = FString(std::u16string(P, End).c_str());
            P = *End ? End + 1 : End;
        }
    }
    Out = Definition;
    return true;
}

namespace
{
// Calls Take with each value of Key in the settings section.
template <class F>
void ForEachSettingsValue(const char16_t* Section, const char16_t* Key, F&& Take)
{
    if (!GSettingsStore || !Section)
        return;
    std::vector<char16_t> Buffer(16384);
    if (!GSettingsStore->ReadSection(Section, Buffer.data(), int32_t(Buffer.size())))
        return;
    const FString Prefix = FString(Key) + u"=";
    // The section is a run of null-terminated "Key=Value" strings, closed by an empty one. Each
    // step skips the text and its terminator.
    for (const char16_t* Pair = Buffer.data(); *Pair;)
    {
        const FString Text(Pair);
        Pair += Text.Len() + 1;
        // The equals sign is part of the prefix, so "MapSize=3" is no value of "Map". Take
        // receives a pointer into Text, which dies with this pass, so it must copy what it keeps.
        if (Text.Len() >= Prefix.Len() && FString(Prefix.Len(), *Text) == Prefix)
            Take(*Text + Prefix.Len());
    }
}
} // namespace

// Appends to the list without looking for duplicates: loading the same section twice doubles its
// challenges.
int32_t ChallengeDefinitions::LoadFromSettings(const char16_t* Section)
{
    int32_t Read = 0;
    ForEachSettingsValue(Section, u"Challenge",
                         [&](const char16_t* Value)
                         {
                             ChallengeDefinition Definition;
                             if (ParseLine(Value, Definition))
                             {
                                 Definitions.push_back(Definition);
                                 ++Read;
                             }
                             else
                                 FLogOutput::WriteFormatted(GLogOutput, u"Live: [%s] bad challenge line '%s' skipped",
                                                            Section, Value);
                         });
    return Read;
}

bool OnlineMapList::ParseLine(const char16_t* Line, OnlineMapEntry& Out)
{
    if (!Line)
        return false;
    const std::u16string_view Text(Line);
    const size_t First = Text.find(u',');
    // The test for npos matters: npos + 1 wraps to 0, and the search would start again at the
    // beginning of the line.
    const size_t Second = First == std::u16string_view::npos ? First : Text.find(u',', First + 1);
    // Exactly two commas are accepted, so neither the map name nor the picture name can contain
    // one.
    if (Second == std::u16string_view::npos || Text.find(u',', Second + 1) != std::u16string_view::npos)
        return false;
    const std::u16string_view Id = Text.substr(0, First);
    const std::u16string_view Name = Text.substr(First + 1, Second - First - 1);
    const std::u16string_view Picture = Text.substr(Second + 1);
    // Nine digits reach 999999999 at most, which fits int32_t, so the loop below needs no overflow
    // check. Nothing is trimmed: a space in the id fails there, and one before the name becomes
    // part of it.
    if (Id.empty() || Id.size() > 9 || Name.empty() || Picture.empty())
        return false;
    int32_t Value = 0;
    for (char16_t C : Id)
    {
        if (C < u'0' || C > u'9')
            return false;
        Value = Value * 10 + (C - u'0');
    }
    Out.MapId = Value;
    Out.MapName = FString(int32_t(Name.size()), Name.data());
    Out.PictureName = FString(int32_t(Picture.size()), Picture.data());
    return true;
}

int32_t OnlineMapList::LoadFromSettings(const char16_t* Section)
{
    int32_t Read = 0;
    ForEachSettingsValue(Section, u"Map",
                         [&](const char16_t* Value)
                         {
                             OnlineMapEntry Entry;
                             // Entries grows during the loop, so the id is checked against earlier
                             // lines of this section and against sections loaded before. The first
                             // line of an id wins.
                             if (ParseLine(Value, Entry) && !FindById(Entry.MapId))
                             {
                                 Entries.push_back(Entry);
                                 ++Read;
                             }
                             else
                                 FLogOutput::WriteFormatted(GLogOutput, u"Live: [%s] bad map line '%s' skipped",
                                                            Section, Value);
                         });
    return Read;
}
