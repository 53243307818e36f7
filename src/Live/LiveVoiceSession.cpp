/*
 * Gives the voice manager its view of who is in the voice session and carries its frames through
 * the network's voice client. Refresh is the heart: it builds a new peer table from the client's
 * roster, compares it with the old one, posts the differences as voice events and then replaces
 * the old table. The other methods work on the table of the last Refresh, so a player who has just
 * joined is unknown to them until the next one. Talking bits are set as frames are sent or heard
 * and cleared by Refresh after a pause.
 */
#include "Live/LiveVoiceSession.h"

#include "controller/states/RoundStart.h"
#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/GameEventHub.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "net/NetworkServices.h"
#include "net/voice/NetVoiceRelay.h"
#include "platform/win32/Clock.h"
#include "sound_engine/engine_audio/PCVoiceManager.h"

#include <arpa/inet.h>

#include <map>

namespace
{
// Voice events of the manager's channel.
constexpr int32_t VoiceEvent_PeerAdded = 5;
constexpr int32_t VoiceEvent_PeerRemoved = 9;
constexpr int32_t VoiceEvent_Start = 12;
constexpr int32_t VoiceEvent_UnmuteAll = 21;
constexpr int32_t VoiceEvent_TeamOnly = 24;
constexpr int32_t VoiceEvent_Stop = 26;
// A talker is silent again after this long without a frame.
constexpr double TalkingHoldSeconds = 0.5;

// The performance counter has no fixed start, so these times are good only for differences between
// each other.
double NowSeconds()
{
    return double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

// The local player of the game this machine plays (none outside a game).
APlayerController* LocalGamePlayer()
{
    ULevel* Level = GEngine ? GEngine->GetLevel() : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    return Info ? Cast<APlayerController>(Info->CacheLocalController()) : nullptr;
}

// Held by pointer, not copied: the test's round must outlive its use, and changes to it show at
// the next Refresh.
const FLiveVoiceRound* GTestRound = nullptr;

FLiveVoiceRound LocalVoiceRound()
{
    if (GTestRound)
        return *GTestRound;
    FLiveVoiceRound Round;
    const APlayerController* Local = LocalGamePlayer();
    // A player whose team is not known yet plays no round for the voice.
    if (!Local || !Local->PlayerReplicationInfo)
        return Round;
    Round.Team = Local->PlayerReplicationInfo->TeamIndex;
    Round.InRound = (Local->RoundFlags & PCRound_InRound) != 0;
    return Round;
}

class FLiveVoiceSession final : public FVoiceSession
{
public:
    // With no client, or before it has its own id, the new table stays empty. The comparison below
    // then reports all other players as removed and stops a running voice.
    void Refresh() override
    {
        NetVoiceClient* Client = GetNetVoiceClient();
        const FLiveVoiceRound Round = LocalVoiceRound();
        LiveSession Next;
        if (Client && Client->OwnId)
        {
            // The local player goes in first and so can't be crowded out; five entries are left
            // for the roster. AddPeer returns null for those beyond that and for the own id if the
            // roster lists it too.
            Next.LocalPeer = Next.AddPeer(Client->OwnId, nullptr, Round.Team);
            if (Next.LocalPeer && Table.LocalPeer && Table.LocalPeer->Id == Client->OwnId)
            {
                // Talking state lives in the table alone, so it is carried over by id; otherwise
                // each Refresh would make everyone silent.
                Next.LocalPeer->Talking = Table.LocalPeer->Talking;
                Next.LocalPeer->LastVoiceTime = Table.LocalPeer->LastVoiceTime;
            }
            for (const NetVoiceClient::FPeer& Peer : Client->Roster)
                if (LiveSessionPeer* Added = Next.AddPeer(Peer.Id, nullptr, Peer.Team))
                    if (const LiveSessionPeer* Known = Table.FindPeer(Peer.Id))
                    {
                        Added->Talking = Known->Talking;
                        Added->LastVoiceTime = Known->LastVoiceTime;
                    }
        }
        // Both loops compare against the old table, so they must run before it is replaced. The
        // local player is never announced.
        for (LiveSessionPeer& Peer : Table.Peers)
            if (Peer.Id && &Peer != Table.LocalPeer && !Next.FindPeer(Peer.Id))
                PostGameEvent(LiveVoiceChannel, VoiceEvent_PeerRemoved,
                              EventPayloadRef(new FLiveVoicePeerPayload(Peer.Id)));
        for (LiveSessionPeer& Peer : Next.Peers)
            if (Peer.Id && &Peer != Next.LocalPeer && !Table.FindPeer(Peer.Id))
                PostGameEvent(LiveVoiceChannel, VoiceEvent_PeerAdded,
                              EventPayloadRef(new FLiveVoicePeerPayload(Peer.Id)));
        // Comes after the added events, because new players start unmuted and the team event must
        // mute them again. It comes before the start test, because the end of a round clears
        // Started: with two players, 21 is posted here and 12 right below, in the same Refresh.
        PostRoundEvents(Round, Next);
        const bool HasOthers = Next.CountPeers() > 1;
        if (HasOthers != Started)
        {
            PostGameEvent(LiveVoiceChannel, HasOthers ? VoiceEvent_Start : VoiceEvent_Stop);
            Started = HasOthers;
        }
        // The copied LocalPeer still points into Next, which dies with this call, so the next line
        // looks the player up again in Table.
        Table = Next;
        Table.LocalPeer = Next.LocalPeer ? Table.FindPeer(Next.LocalPeer->Id) : nullptr;
        // Kept in host byte order. Without a server the last known address stays until Reset.
        if (Client && Client->HasServer())
        {
            const sockaddr_in& Server = Client->GetServer();
            ServerAddress = ntohl(Server.sin_addr.s_addr);
            ServerPort = ntohs(Server.sin_port);
        }
        const double Now = NowSeconds();
        // A player last heard at 10.0 still talks at 10.5 and falls silent at the first Refresh
        // after that. The own entry goes through here too, as Send only ever sets its bit.
        for (LiveSessionPeer& Peer : Table.Peers)
            if (Peer.Talking && Now - Peer.LastVoiceTime > TalkingHoldSeconds)
            {
                MarkPeerTalking(&Peer, false, Now, &Peer == Table.LocalPeer);
                FLogOutput::WriteFormatted(GLogOutput, u"Voice: player %i is silent", int(Peer.Id));
            }
    }
    // A round starting, or a player or team changing during it, mutes the
    // other team (24, which also switches the voice on; players added since
    // were added unmuted); the round's end unmutes every player (21, which
    // switches the voice off), and with others still there the voice starts
    // again at once for everyone.
    void PostRoundEvents(const FLiveVoiceRound& Round, const LiveSession& Next)
    {
        // Alone in the session, a player counts as outside the round, as there is nobody to mute.
        const bool InRound = Round.InRound && Next.LocalPeer && Next.CountPeers() > 1;
        // Table still holds the previous players here. While a round goes on with the same teams,
        // nothing is posted again.
        if (InRound && (!TeamOnly || !SameTeams(Next, Table)))
        {
            PostGameEvent(LiveVoiceChannel, VoiceEvent_TeamOnly);
            if (!TeamOnly)
                FLogOutput::WriteLine(GLogOutput, u"Voice: during the round only your team hears you");
            TeamOnly = true;
        }
        else if (!InRound && TeamOnly)
        {
            PostGameEvent(LiveVoiceChannel, VoiceEvent_UnmuteAll);
            FLogOutput::WriteLine(GLogOutput, u"Voice: every player hears you");
            TeamOnly = false;
            // The unmute event has switched the voice off, so this makes Refresh start it again if
            // others remain. If the last other player has left, both flags are false and no
            // separate stop event follows.
            Started = false;
        }
    }
    // The same players on the same teams in both tables.
    static bool SameTeams(const LiveSession& A, const LiveSession& B)
    {
        // Equal counts let the loop below check one direction only: ids are unique, so if each
        // player of A is in B, B has no one else.
        if (!A.LocalPeer || !B.LocalPeer || A.LocalPeer->Id != B.LocalPeer->Id ||
            A.LocalPeer->Team != B.LocalPeer->Team || A.CountPeers() != B.CountPeers())
            return false;
        for (const LiveSessionPeer& Peer : A.Peers)
        {
            if (!Peer.Id)
                continue;
            // FindPeer is not const but changes nothing, so casting the const away leaves B as it
            // was.
            const LiveSessionPeer* Other = const_cast<LiveSession&>(B).FindPeer(Peer.Id);
            if (!Other || Other->Team != Peer.Team)
                return false;
        }
        return true;
    }
    bool HasSession() const override { return Table.LocalPeer != nullptr; }
    void GetPeers(FVoiceSessionPeer (&Peers)[VoicePeerCapacity], int32_t& LocalIndex) const override
    {
        LocalIndex = -1;
        // Entries keep their table positions and free ones are passed on as not connected, so
        // LocalIndex fits both arrays. It stays -1 without a local player. Each entry carries the
        // server's address, since no peer has one of its own here.
        for (int32_t Index = 0; Index < VoicePeerCapacity && Index < LiveSession::PeerCount; ++Index)
        {
            const LiveSessionPeer& Entry = Table.Peers[Index];
            Peers[Index] = FVoiceSessionPeer();
            Peers[Index].Id = Entry.Id;
            Peers[Index].Team = Entry.Team;
            Peers[Index].Connected = Entry.Id != 0;
            Peers[Index].Address = ServerAddress;
            Peers[Index].Port = ServerPort;
            if (&Entry == Table.LocalPeer)
                LocalIndex = Index;
        }
    }
    void Send(const FVoiceSessionPeer& Peer, const uint8_t* Data, uint32_t Size) override
    {
        NetVoiceClient* Client = GetNetVoiceClient();
        NetworkThread* Thread = GetNetworkThread();
        // The client takes 32-bit ids; a larger one would be cut to the id of some other player.
        if (!Client || !Thread || Peer.Id > 0xFFFFFFFFu)
            return;
        Client->Send(*Thread, uint32_t(Peer.Id), Data, Size);
        // The local player talks while its frames go out (marked once a frame).
        LiveSessionPeer* Own = Table.LocalPeer;
        // Frames for several peers may go out in one engine frame, and each mark posts an event.
        // The first call of a frame marks and the rest skip, which still renews the voice time
        // often enough to stay within the hold time while frames flow.
        if (Own && (!Own->Talking || OwnMarkedFrame != GEngineFrameCounter))
        {
            OwnMarkedFrame = GEngineFrameCounter;
            MarkPeerTalking(Own, true, NowSeconds(), true);
        }
    }
    bool Receive(uint8_t* Buffer, uint32_t Capacity, uint32_t& Size, uint32_t& Address, uint16_t& Port,
                 uint64_t& SenderId) override
    {
        NetVoiceClient* Client = GetNetVoiceClient();
        uint32_t From = 0;
        if (!Client || !Client->Receive(Buffer, Capacity, Size, From))
            return false;
        // The address is the server's whoever spoke; only SenderId tells the players apart.
        Address = ServerAddress;
        Port = ServerPort;
        SenderId = From;
        return true;
    }
    void MarkTalking(uint64_t Id) override
    {
        LiveSessionPeer* Peer = Table.FindPeer(Id);
        // The own entry is marked by Send. Ids missing from the table are neither counted nor
        // marked.
        if (!Peer || Peer == Table.LocalPeer)
            return;
        // Counts by id and not by table entry, so a player who leaves and returns goes on from the
        // old count. Only Reset clears it.
        ++Heard[Id];
        // Must come before the mark, which sets the bit; so the line is written once per stretch
        // of talking and not for each frame.
        if (!Peer->Talking)
            FLogOutput::WriteFormatted(GLogOutput, u"Voice: hearing player %i", int(Id));
        MarkPeerTalking(Peer, true, NowSeconds());
    }
    uint64_t VoiceIdOfPawn(const APawn* Pawn) const override
    {
        const APlayerReplicationInfo* Player = Pawn ? Pawn->PlayerReplicationInfo : nullptr;
        if (!Player || Player->VoiceId == 0)
            return 0;
        // Widened without sign, as the table's ids are. A pawn whose player is not in the voice
        // table gives 0, the same as no player.
        const uint64_t Id = uint32_t(Player->VoiceId);
        return const_cast<LiveSession&>(Table).FindPeer(Id) ? Id : 0;
    }
    uint64_t PeerIdOf(const EventPayloadRef& Payload) const override
    {
        // A null payload or one of another type makes the cast null, and the answer is then 0,
        // which no player has.
        const auto* Carried = dynamic_cast<const FLiveVoicePeerPayload*>(Payload.Get());
        return Carried ? Carried->Id : 0;
    }

    FLiveVoiceHeard HeardOf(uint64_t Id)
    {
        FLiveVoiceHeard Out;
        Out.Id = Id;
        if (const LiveSessionPeer* Peer = Table.FindPeer(Id))
            Out.Talking = Peer->Talking != 0;
        const auto Found = Heard.find(Id);
        Out.Frames = Found != Heard.end() ? Found->second : 0;
        return Out;
    }
    uint64_t OwnId() const { return Table.LocalPeer ? Table.LocalPeer->Id : 0; }
    // The local player is in the table as well and is taken off.
    int32_t CountOthers() const { return Table.LocalPeer ? Table.CountPeers() - 1 : 0; }
    void Reset()
    {
        // No removed or stop events are posted for the players dropped here.
        Table = LiveSession();
        Heard.clear();
        Started = false;
        TeamOnly = false;
        OwnMarkedFrame = 0;
        ServerAddress = 0;
        ServerPort = 0;
    }

private:
    LiveSession Table;
    std::map<uint64_t, uint32_t> Heard;
    bool Started = false;
    bool TeamOnly = false; // the other team is muted (event 24 posted)
    uint64_t OwnMarkedFrame = 0;
    uint32_t ServerAddress = 0;
    uint16_t ServerPort = 0;
};

FLiveVoiceSession GSession;
} // namespace

void InstallLiveVoiceSession()
{
    // Cleared before it is registered, so the voice manager never sees players of an earlier
    // session.
    GSession.Reset();
    SetVoiceSession(&GSession);
}

void SetLiveVoiceRoundForTests(const FLiveVoiceRound* Round)
{
    GTestRound = Round;
}

void UninstallLiveVoiceSession()
{
    // A session registered by someone else since stays in place; the state here is cleared either
    // way.
    if (GetVoiceSession() == &GSession)
        SetVoiceSession(nullptr);
    GSession.Reset();
}

FLiveVoiceHeard GetLiveVoiceHeard(uint64_t Id)
{
    return GSession.HeardOf(Id);
}

uint64_t GetLiveVoiceOwnId()
{
    return GSession.OwnId();
}

int32_t CountLiveVoicePeers()
{
    return GSession.CountOthers();
}
