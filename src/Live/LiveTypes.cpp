#include "Live/LiveTypes.h"

#include "core/LogOutput.h"
#include "core/SettingsStore.h"
#include "engine/GameEventHub.h"

#include <vector>

LiveSession* GLiveSession = nullptr;

LiveSessionPeer* LiveSession::AddPeer(uint64_t Id, const char16_t* Name, int32_t Team)
{
    if (Id == 0 || FindPeer(Id))
        return nullptr;
    for (LiveSessionPeer& Peer : Peers)
        if (Peer.Id == 0)
        {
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
    if (LocalPeer == Peer)
        LocalPeer = nullptr;
    *Peer = LiveSessionPeer();
    return true;
}

LiveSessionPeer* LiveSession::FindPeer(uint64_t Id)
{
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

void MarkPeerTalking(LiveSessionPeer* Peer, bool Talking, double Now)
{
    if (!Peer)
        return;
    Peer->Talking = Talking ? 1 : 0;
    if (Talking)
        Peer->LastVoiceTime = Now;
    PostGameEvent(LiveVoiceChannel, Talking ? LiveEvent_PeerTalking : LiveEvent_PeerSilent);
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
    const FString Wanted(MapName);
    for (const OnlineMapEntry& Entry : Entries)
        if (Entry.MapName.Len() == Wanted.Len() && Entry.MapName == Wanted)
            return &Entry;
    return nullptr;
}

bool ChallengeDefinitions::ParseLine(const char16_t* Line, ChallengeDefinition& Out)
{
    if (!Line)
        return false;
    constexpr int32_t FieldCount = 12;
    int64_t Values[FieldCount] = {};
    int32_t Count = 0;
    const char16_t* P = Line;
    while (Count < FieldCount)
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
        while (*P >= u'0' && *P <= u'9' && Value <= 0x7FFFFFFF)
            Value = Value * 10 + (*P++ - u'0');
        if (P == Start || Value > 0x7FFFFFFF)
            return false;
        Values[Count++] = Negative ? -Value : Value;
        while (*P == u' ')
            ++P;
        if (*P == u',')
            ++P;
        else
            break;
    }
    if (Count != FieldCount || *P != 0)
        return false;
    // Byte fields must fit a byte, the type its range.
    const int32_t ByteFields[] = {0, 1, 2, 3, 5, 6, 7, 8};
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
    Out = Definition;
    return true;
}

int32_t ChallengeDefinitions::LoadFromSettings(const char16_t* Section)
{
    if (!GSettingsStore || !Section)
        return 0;
    std::vector<char16_t> Buffer(16384);
    if (!GSettingsStore->ReadSection(Section, Buffer.data(), int32_t(Buffer.size())))
        return 0;
    int32_t Read = 0;
    for (const char16_t* Pair = Buffer.data(); *Pair;)
    {
        const FString Text(Pair);
        Pair += Text.Len() + 1;
        static constexpr char16_t Key[] = u"Challenge=";
        constexpr int32_t KeyLength = int32_t(sizeof(Key) / sizeof(Key[0])) - 1;
        if (Text.Len() < KeyLength || FString(KeyLength, *Text) != FString(Key))
            continue;
        ChallengeDefinition Definition;
        if (ParseLine(*Text + KeyLength, Definition))
        {
            Definitions.push_back(Definition);
            ++Read;
        }
        else
            FLogOutput::WriteFormatted(GLogOutput, u"Live: [%s] bad challenge line '%s' skipped", Section, *Text);
    }
    return Read;
}
