// Voice chat between session peers: captured speech is cut into 20 ms
// wideband frames and sent to the unmuted peers; frames received from a
// peer's address are decoded into that peer's playback ring; session
// events add and remove peers and switch voice on and off.

#include "sound_engine/engine_audio/PCVoiceManager.h"
#include "engine/GameEventHub.h"
#include "platform/dsound8/DSound.h"
#include "platform/win32/Registry.h"
#include "platform/win32/TextConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <vector>

namespace
{

// A microphone that plays what the test queues.
struct FQueuedCapture final : FVoiceCapture
{
    std::deque<int16_t> Samples;
    bool Running = false;
    void Start() override { Running = true; }
    void Stop() override { Running = false; }
    uint32_t Available() const override { return uint32_t(Samples.size()); }
    // Counts are in samples, not bytes. A short queue gives a short read, and the samples handed
    // out are gone from the queue.
    uint32_t Read(int16_t* Out, uint32_t Count) override
    {
        uint32_t Read = 0;
        for (; Read < Count && !Samples.empty(); ++Read)
            Out[Read] = Samples.front(), Samples.pop_front();
        return Read;
    }
    // Phase carries on from one call to the next, so tones queued in pieces join without a jump.
    // At 16000 samples a second, 440 Hz takes about 36 samples per period.
    void Tone(uint32_t Count, float Frequency = 440.f)
    {
        for (uint32_t Index = 0; Index < Count; ++Index, ++Phase)
            Samples.push_back(int16_t(8000.0 * std::sin(2.0 * 3.14159265 * Frequency * Phase / 16000.0)));
    }
    uint64_t Phase = 0;
};

struct FIdPayload final : FEventPayload
{
    // PeerIdOf casts any non-null payload to this type, so events posted with another payload type
    // would be misread.
    explicit FIdPayload(uint64_t InId) : Id(InId) {}
    uint64_t Id;
};

struct FDatagram
{
    uint32_t Address;
    uint16_t Port;
    std::vector<uint8_t> Bytes;
};

// The session: six entries, the local player in entry 0.
struct FTestSession final : FVoiceSession
{
    FVoiceSessionPeer Entries[VoicePeerCapacity];
    int32_t Local = 0;
    bool Active = true;
    std::map<uint64_t, int32_t> Sent; // frames per peer id
    std::deque<FDatagram> Incoming;
    std::vector<uint64_t> Talking;

    bool HasSession() const override { return Active; }
    void GetPeers(FVoiceSessionPeer (&Peers)[VoicePeerCapacity], int32_t& LocalIndex) const override
    {
        for (int32_t Index = 0; Index < VoicePeerCapacity; ++Index)
            Peers[Index] = Entries[Index];
        LocalIndex = Local;
    }
    // Called once per peer and frame, so one frame for two peers raises two counters. LastPacket
    // keeps just the most recent data, whichever peer it was for.
    void Send(const FVoiceSessionPeer& Peer, const uint8_t* Data, uint32_t Size) override
    {
        ++Sent[Peer.Id];
        LastPacket.assign(Data, Data + Size);
    }
    // Size is the full datagram length even when fewer bytes were copied, so the caller can tell
    // that a packet was larger than its buffer. The sender id stays 0, which leaves address and
    // port as the means to find the peer. When the queue is empty, Size, Address and Port are left
    // untouched.
    bool Receive(uint8_t* Buffer, uint32_t Capacity, uint32_t& Size, uint32_t& Address, uint16_t& Port,
                 uint64_t& SenderId) override
    {
        SenderId = 0;
        if (Incoming.empty())
            return false;
        const FDatagram& Next = Incoming.front();
        Size = uint32_t(Next.Bytes.size());
        std::memcpy(Buffer, Next.Bytes.data(), std::min<size_t>(Capacity, Next.Bytes.size()));
        Address = Next.Address, Port = Next.Port;
        Incoming.pop_front();
        return true;
    }
    void MarkTalking(uint64_t Id) override { Talking.push_back(Id); }
    uint64_t PeerIdOf(const EventPayloadRef& Payload) const override
    {
        const auto* Carried = static_cast<const FIdPayload*>(Payload.Get());
        // An event posted without a payload yields id 0, which no session entry uses.
        return Carried ? Carried->Id : 0;
    }
    std::vector<uint8_t> LastPacket;
};

class PCVoiceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The machine's key store of this test.
        std::string Template = (std::filesystem::temp_directory_path() / "voice_registry_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the folder name is read from the string
        // only after the call.
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        StoreFolder = Template;
        // Has to come before Initialize, which writes the online version to the registry.
        plat::SetRegistryFileForTests(plat::FromUtf8((StoreFolder / "Registry.txt").string()));
        ds8::DeviceConfig Config;
        // The tests never advance this clock, so the rings do not depend on how fast a test runs.
        Config.Clock = ds8::DeviceConfig::EClock::Manual;
        ASSERT_EQ(ds8::CreateDevice(Config, &Device), ds8::DS_OK);
        GGameEventHub = &Hub;
        // Gives ids 100 to 105, alternating teams 0 and 1, and ports 5000 to 5005 on one shared
        // address, so the port is what tells two peers apart.
        for (int32_t Index = 0; Index < VoicePeerCapacity; ++Index)
            Session.Entries[Index] = {uint64_t(100 + Index), Index % 2, true, 0x7f000001u, uint16_t(5000 + Index)};
        SetVoiceSession(&Session);
        auto Owned = std::make_unique<FQueuedCapture>();
        // Ownership moves to the manager below. This pointer is for feeding samples and must not
        // be used once the manager has been released.
        Capture = Owned.get();
        Manager = &PCVoiceManager::GetInstance();
        Manager->Initialize(nullptr, std::move(Owned), Device);
        ASSERT_TRUE(Manager->IsInitialized());
    }
    void TearDown() override
    {
        // The manager goes first, while the session, hub and device it works with still exist.
        PCVoiceManager::ReleaseInstance();
        SetVoiceSession(nullptr);
        GGameEventHub = nullptr;
        Device->Release();
        plat::SetRegistryFileForTests(u"");
        std::error_code Ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::filesystem::remove_all(StoreFolder, Ignored);
    }
    // The event takes effect at the manager's next Frame(), so several can be posted and handled
    // together. Id 0 means no payload.
    void Post(int32_t Code, uint64_t Id = 0)
    {
        Hub.Broadcast(SndVoiceEventChannel, Code, EventPayloadRef(Id ? new FIdPayload(Id) : nullptr));
    }
    // Removing a peer moves another into its place, so positions are looked up afresh and not
    // remembered.
    int32_t IndexOf(uint64_t Id) const
    {
        for (int32_t Index = 0; Index < Manager->PeerCount; ++Index)
            if (Manager->Peers[Index].PeerId == Id)
                return Index;
        return -1;
    }
    // The loudest sample of a peer's ring.
    int32_t RingPeak(uint64_t Id) const
    {
        const int32_t Index = IndexOf(Id);
        ds8::SoundBuffer* Ring = Index >= 0 ? Manager->Peers[Index].Buffer8 : nullptr;
        void *P1 = nullptr, *P2 = nullptr;
        uint32_t B1 = 0, B2 = 0;
        // Locking the whole ring from offset 0 puts it in the first span, so the second is not
        // scanned. A missing ring or a failed lock gives -1, which stays distinct from the 0 of a
        // silent ring.
        if (!Ring || Ring->Lock(0, VoiceRingBytes, &P1, &B1, &P2, &B2, 0) != ds8::DS_OK)
            return -1;
        int32_t Peak = 0;
        for (uint32_t At = 0; At < B1 / 2; ++At)
            Peak = std::max<int32_t>(Peak, std::abs(static_cast<int16_t*>(P1)[At]));
        Ring->Unlock(P1, B1, P2, B2);
        return Peak;
    }
    // The id must belong to a current peer, since the index is used without a check.
    bool RingPlaying(uint64_t Id) const
    {
        uint32_t Status = 0;
        Manager->Peers[IndexOf(Id)].Buffer8->GetStatus(Status);
        return (Status & ds8::DSBSTATUS_PLAYING) != 0;
    }

    std::filesystem::path StoreFolder;
    GameEventHub Hub;
    ds8::Device* Device = nullptr;
    FTestSession Session;
    FQueuedCapture* Capture = nullptr;
    PCVoiceManager* Manager = nullptr;
};

} // namespace

TEST_F(PCVoiceManagerTest, SessionEventsAddAndRemovePeersAndSwitchVoice)
{
    // 20 ms at 16000 samples a second are 320 samples, or 640 bytes at 16 bits each.
    EXPECT_EQ(Manager->FrameSize, 320);
    EXPECT_EQ(Manager->FrameBytes, 640);
    ASSERT_GE(Manager->EventQueue, 0) << "a listener queue on the voice channel";
    Post(5, 101);
    Post(6, 101); // the same peer twice: one voice peer
    Post(5, 100); // the local player: never a voice peer
    Post(6, 102);
    Post(5, 103);
    Post(12);
    // One call handles all six queued events: 101 counts once, 100 is left out, and 102 and 103
    // make three peers.
    Manager->Frame();
    EXPECT_EQ(Manager->PeerCount, 3);
    EXPECT_EQ(Manager->bVoiceActive, 1);
    EXPECT_TRUE(Capture->Running);
    EXPECT_TRUE(RingPlaying(102));
    // Removing the first of three moves the third into its place.
    Post(9, 101);
    Manager->Frame();
    ASSERT_EQ(Manager->PeerCount, 2);
    EXPECT_EQ(Manager->Peers[0].PeerId, 103u);
    EXPECT_EQ(Manager->Peers[1].PeerId, 102u);
    struct FCase
    {
        int32_t Code;
        int32_t Active;
    };
    // The order matters, because each case starts from the state the one before it left. Codes 26
    // and 21 switch voice off, 13 and 24 bring it back, and 7 and 16 arrive while it is on and
    // must not switch it off.
    for (const FCase& Case : {FCase{26, 0}, FCase{13, 1}, FCase{21, 0}, FCase{24, 1}, FCase{7, 1}, FCase{16, 1}})
    {
        Post(Case.Code);
        Manager->Frame();
        EXPECT_EQ(Manager->bVoiceActive, Case.Active) << Case.Code;
    }
    // Without a session nothing is pumped.
    Session.Active = false;
    Post(26);
    // Code 26 switched voice off in the first case above, so a value still at 1 shows that the
    // event was not acted on.
    Manager->Frame();
    EXPECT_EQ(Manager->bVoiceActive, 1);
}

TEST_F(PCVoiceManagerTest, CapturedSpeechIsCutIntoFramesAndSentToTheUnmutedPeers)
{
    Post(5, 101);
    Post(5, 102);
    Post(12);
    Manager->Frame();
    ASSERT_EQ(Manager->PeerCount, 2);
    struct FStep
    {
        uint32_t Bytes;
        uint32_t Frames; // sent in all so far
        int32_t Kept;
    };
    // 300 bytes only accumulate; 400 more complete a frame and keep 60;
    // 1,500 with 60 pending give two more frames and keep 280.
    for (const FStep& Step : {FStep{300, 0, 300}, FStep{400, 1, 60}, FStep{1500, 3, 280}})
    {
        // Tone counts samples, hence half the bytes. The steps build on one another: 300 + 400 =
        // 640 + 60, then 60 + 1500 = 2 * 640 + 280.
        Capture->Tone(Step.Bytes / 2);
        Manager->Frame();
        // Counts frames and not sends: three frames to two peers are 3 here but six calls of Send.
        EXPECT_EQ(Manager->FramesSent, Step.Frames) << Step.Bytes;
        EXPECT_EQ(Manager->Accumulated, Step.Kept) << Step.Bytes;
    }
    EXPECT_EQ(Session.Sent[101], 3);
    EXPECT_EQ(Session.Sent[102], 3);
    EXPECT_EQ(Session.Sent[100], 0) << "never to the local player";
    EXPECT_LE(Session.LastPacket.size(), size_t(VoicePacketBytes));

    // Nothing pending: 1,500 bytes give two frames and keep 220.
    PCVoiceManager::ReleaseInstance();
    auto Fresh = std::make_unique<FQueuedCapture>();
    FQueuedCapture* Second = Fresh.get();
    // The new instance starts with no peers, no pending bytes and a frame count of 0, so the peers
    // are added and voice is switched on again.
    Manager = &PCVoiceManager::GetInstance();
    Manager->Initialize(nullptr, std::move(Fresh), Device);
    Post(5, 101);
    Post(5, 102);
    Post(12);
    Manager->Frame();
    Second->Tone(750);
    Manager->Frame();
    EXPECT_EQ(Manager->FramesSent, 2u);
    EXPECT_EQ(Manager->Accumulated, 220);

    // With the other team muted, teammates still get the voice (entry 2
    // shares the local player's team 0; entry 1 does not).
    Session.Sent.clear();
    Manager->MuteOtherTeam(1);
    // The 220 pending bytes go in front: 220 + 640 = 860 gives one frame and leaves 220 again, so
    // the same step can be repeated below.
    Second->Tone(320); // one frame
    Manager->Frame();
    EXPECT_EQ(Session.Sent[101], 0);
    EXPECT_EQ(Session.Sent[102], 1);
    Manager->MuteOtherTeam(0);
    Second->Tone(320);
    Manager->Frame();
    EXPECT_EQ(Session.Sent[101], 1);

    // A stall of a second or more drops what was captured.
    const uint32_t Before = Manager->FramesSent;
    // 16000 samples are exactly one second, the smallest amount that counts as a stall. The
    // samples must be taken from the microphone and discarded, not left there for the next call.
    Second->Tone(16000);
    Manager->Frame();
    EXPECT_EQ(Manager->FramesSent, Before);
    EXPECT_EQ(Second->Available(), 0u);
}

TEST_F(PCVoiceManagerTest, ReceivedFramesPlayInTheSendersRingAndMutingStopsIt)
{
    Post(5, 101);
    Post(5, 102);
    Post(12);
    Manager->Frame();
    // Encode a tone: what the local player sends is what a peer receives.
    Capture->Tone(320 * 12, 300.f);
    Manager->Frame();
    ASSERT_FALSE(Session.LastPacket.empty());
    const std::vector<uint8_t> Packet = Session.LastPacket;
    // Sending must not echo the local player's speech into a peer's ring.
    EXPECT_EQ(RingPeak(101), 0);

    const FVoiceSessionPeer& From = Session.Entries[1];
    struct FCase
    {
        const char* What;
        uint32_t Address;
        uint16_t Port;
        size_t Size;
        bool Heard;
    };
    // The audible case has to stay last: nothing clears the rings between cases, so its samples
    // would make a later silent case fail.
    for (const FCase& Case : {
             FCase{"an address of no session peer", 0x7f000009u, 5001, Packet.size(), false},
             FCase{"the local player's own address", Session.Entries[0].Address, Session.Entries[0].Port,
                   Packet.size(), false},
             FCase{"larger than the packet buffer", From.Address, From.Port, 200, false},
             FCase{"the peer's frame", From.Address, From.Port, Packet.size(), true},
         })
    {
        std::vector<uint8_t> Bytes = Packet;
        // Only the oversized case changes length here, growing to 200 bytes with filler; the
        // others keep the packet as encoded.
        Bytes.resize(Case.Size, 0x5a);
        for (int32_t Repeat = 0; Repeat < 5; ++Repeat)
            Session.Incoming.push_back({Case.Address, Case.Port, Bytes});
        Manager->Frame();
        // The limit of 500 lies far below the tone's amplitude of 8000, which leaves room for
        // coding loss while still telling speech from silence.
        EXPECT_EQ(RingPeak(101) > 500, Case.Heard) << Case.What;
        EXPECT_EQ(RingPeak(102), 0) << Case.What;
    }
    EXPECT_FALSE(Session.Talking.empty());
    // One call took in all five packets, each decoded to a 640-byte frame, so the position is
    // 3200. The refused packets of the earlier cases did not move it.
    EXPECT_EQ(Manager->Peers[IndexOf(101)].WritePos, 5u * 640u);

    // Muting a player stops only its ring; unmuting clears every ring.
    Manager->MutePlayer(101, 1);
    EXPECT_FALSE(RingPlaying(101));
    EXPECT_TRUE(RingPlaying(102));
    // Unmuting restarts the ring from its beginning: the 3200 bytes written before are silenced
    // and the write position returns to 0.
    Manager->MutePlayer(101, 0);
    EXPECT_TRUE(RingPlaying(101));
    EXPECT_EQ(RingPeak(101), 0) << "queued speech is lost";
    EXPECT_EQ(Manager->Peers[IndexOf(101)].WritePos, 0u);
}

TEST_F(PCVoiceManagerTest, EachStartWritesTheOnlineVersionAndAnUnwritableStoreChangesNothingElse)
{
    const std::u16string Key = u"Software\\Corvane\\Marrowgate\\Versions\\Online";
    std::u16string Version;
    // SetUp has already started the manager once, so the value exists without further action.
    ASSERT_TRUE(plat::RegistryQueryText(plat::ERegistryRoot::LocalMachine, Key, u"MarrowgateX", Version));
    EXPECT_EQ(Version, u"1.02");
    // Written again on the next start, whatever the store held.
    ASSERT_TRUE(plat::RegistrySetText(plat::ERegistryRoot::LocalMachine, Key, u"marrowgatex", u"0.00"));
    PCVoiceManager::ReleaseInstance();
    Manager = &PCVoiceManager::GetInstance();
    Manager->Initialize(nullptr, std::make_unique<FQueuedCapture>(), Device);
    // The value is read here in lower case and above in mixed case, so names match regardless of
    // case and the start replaced 0.00 instead of adding a second value.
    ASSERT_TRUE(plat::RegistryQueryText(plat::ERegistryRoot::LocalMachine, Key, u"marrowgatex", Version));
    EXPECT_EQ(Version, u"1.02");
    // A store in a folder that does not exist cannot be written: voice chat
    // starts all the same.
    plat::SetRegistryFileForTests(plat::FromUtf8((StoreFolder / "missing" / "Registry.txt").string()));
    // The store is redirected before this restart, so the write made by Initialize is the one that
    // fails.
    PCVoiceManager::ReleaseInstance();
    Manager = &PCVoiceManager::GetInstance();
    Manager->Initialize(nullptr, std::make_unique<FQueuedCapture>(), Device);
    EXPECT_TRUE(Manager->IsInitialized());
    // The failed write left no trace of the key, and the version stored earlier is in the other
    // file, which is no longer consulted.
    EXPECT_FALSE(plat::RegistryKeyExists(plat::ERegistryRoot::LocalMachine, Key));
}
