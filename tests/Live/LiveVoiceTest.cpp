// Voice chat between two clients of one server over real sockets on this
// machine: client A's tone (the capture stand-in, Speex-encoded) goes to the
// server, which forwards it to client B, whose voice chat decodes it into
// A's playback ring and lights A's received-voice indicator.

#include "../net/NetTestSupport.h"
#include "../net/NetThreadOnSocket.h"
#include "Live/LiveVoiceSession.h"
#include "engine/GameEventHub.h"
#include "net/NetworkServices.h"
#include "net/NetworkThread.h"
#include "net/voice/NetVoiceRelay.h"
#include "online_service/bdNet/bdNetImpl.h"
#include "platform/dsound8/DSound.h"
#include "sound_engine/engine_audio/PCVoiceManager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <speex/speex.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// A machine: a network thread on its own loopback socket, passes run by the test.
struct FSide : FThreadOnSocket
{
    sockaddr_in Address() { return LoopbackAddress(Thread.GetLocalPort()); }
};

// B's own microphone hears nothing.
struct FSilentCapture final : FVoiceCapture
{
    void Start() override {}
    void Stop() override {}
    uint32_t Available() const override { return 0; }
    uint32_t Read(int16_t*, uint32_t) override { return 0; }
};

class LiveVoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GGameEventHub = &Hub;
        ds8::DeviceConfig Config;
        Config.Clock = ds8::DeviceConfig::EClock::Manual;
        ASSERT_EQ(ds8::CreateDevice(Config, &Device), ds8::DS_OK);
        Relay = std::make_unique<NetVoiceRelay>([this](const sockaddr_in& Address, int32_t& Team) {
            const uint16_t Port = ntohs(Address.sin_port);
            Team = Port == A.Thread.GetLocalPort() ? TeamOfA : 0;
            return Port == A.Thread.GetLocalPort() || Port == B.Thread.GetLocalPort();
        });
        ClientA.SetServer(Server.Address());
        ClientB.SetServer(Server.Address());
        // B is this process's client: its voice chat reads ClientB.
        SetNetworkThreadForTests(&B.Thread);
        SetNetVoiceClientForTests(&ClientB);
        InstallLiveVoiceSession();
        Manager = &PCVoiceManager::GetInstance();
        Manager->Initialize(nullptr, std::make_unique<FSilentCapture>(), Device);
        ASSERT_TRUE(Manager->IsInitialized());
    }
    void TearDown() override
    {
        PCVoiceManager::ReleaseInstance();
        SetLiveVoiceRoundForTests(nullptr);
        UninstallLiveVoiceSession();
        SetNetVoiceClientForTests(nullptr);
        SetNetworkThreadForTests(nullptr);
        ds8::SetCaptureStandIn({});
        GGameEventHub = nullptr;
        Device->Release();
    }
    // One frame of all three machines (a frame is 20 ms of their time).
    void Step()
    {
        Now += 0.02;
        ClientA.Tick(A.Thread, Now);
        ClientB.Tick(B.Thread, Now);
        Relay->Tick(Server.Thread, Now);
        Manager->Frame();
        if (Watch >= 0)
        {
            int32_t Code = 0;
            EventPayloadRef Payload;
            while (Hub.GetChannel(LiveVoiceChannel)->Pop(Watch, Code, Payload))
                Posted.push_back(Code);
        }
        for (FSide* Side : {&A, &B, &Server})
            Side->Thread.TransferPass();
    }
    // Steps until Done or a generous deadline (the sockets are real).
    template <class F>
    bool StepUntil(F Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Done())
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polling interval only
        }
        return true;
    }
    bool Joined()
    {
        return ClientA.OwnId && ClientB.OwnId && ClientA.Roster.size() == 1 && Manager->PeerCount == 1 &&
               Manager->bVoiceActive;
    }
    // The PCM decoded into A's ring on B so far.
    std::vector<int16_t> RingOfA()
    {
        std::vector<int16_t> Out;
        ds8::SoundBuffer* Ring = Manager->Peers[0].Buffer8;
        void *P1 = nullptr, *P2 = nullptr;
        uint32_t B1 = 0, B2 = 0;
        if (!Ring || Ring->Lock(0, VoiceRingBytes, &P1, &B1, &P2, &B2, 0) != ds8::DS_OK)
            return Out;
        const uint32_t Bytes = std::min(B1, Manager->Peers[0].WritePos);
        Out.assign(static_cast<int16_t*>(P1), static_cast<int16_t*>(P1) + Bytes / 2);
        Ring->Unlock(P1, B1, P2, B2);
        return Out;
    }

    GameEventHub Hub;
    ds8::Device* Device = nullptr;
    FSide Server, A, B;
    std::unique_ptr<NetVoiceRelay> Relay;
    NetVoiceClient ClientA, ClientB;
    PCVoiceManager* Manager = nullptr;
    double Now = 0.0;
    int32_t TeamOfA = 0; // B plays on team 0
    // The voice events seen on B, once Watch is subscribed.
    int32_t Watch = -1;
    std::vector<int32_t> Posted;
};

TEST_F(LiveVoiceTest, AToneFromClientAReachesClientBThroughTheServer)
{
    ASSERT_TRUE(StepUntil([&] { return Joined(); }));
    EXPECT_EQ(GetLiveVoiceOwnId(), ClientB.OwnId);
    EXPECT_EQ(CountLiveVoicePeers(), 1);
    EXPECT_EQ(Manager->Peers[0].PeerId, ClientA.OwnId);
    EXPECT_FALSE(GetLiveVoiceHeard(ClientA.OwnId).Talking);

    // A: a 440 Hz tone from the capture stand-in, one wideband frame at a time.
    ds8::SetCaptureStandIn({440.0f, 8000, true});
    std::unique_ptr<ds8::CaptureDevice> Microphone;
    ASSERT_EQ(ds8::CaptureDevice::Create(ds8::MakePcmFormat(1, 16000), 16000, Microphone), ds8::DS_OK);
    ASSERT_TRUE(Microphone->IsStandIn());
    Microphone->Start();
    void* Encoder = speex_encoder_init(&speex_wb_mode);
    spx_int32_t Quality = 8;
    speex_encoder_ctl(Encoder, SPEEX_SET_QUALITY, &Quality);
    SpeexBits Bits;
    speex_bits_init(&Bits);
    // Under a second of speech, so that B's one-second ring does not wrap.
    constexpr int32_t FramesSent = 40;
    for (int32_t Frame = 0; Frame < FramesSent; ++Frame)
    {
        int16_t Samples[320];
        Microphone->Feed(320);
        ASSERT_EQ(Microphone->Read(Samples, 320), 320u);
        speex_bits_reset(&Bits);
        speex_encode_int(Encoder, Samples, &Bits);
        char Packet[128];
        const int Bytes = speex_bits_write(&Bits, Packet, sizeof(Packet));
        ASSERT_TRUE(ClientA.Send(A.Thread, ClientA.Roster[0].Id,
                                 reinterpret_cast<const uint8_t*>(Packet), uint32_t(Bytes)));
        Step();
    }
    speex_bits_destroy(&Bits);
    speex_encoder_destroy(Encoder);
    // Loopback loses nothing under load, but the test asks only for most frames.
    ASSERT_TRUE(StepUntil([&] { return GetLiveVoiceHeard(ClientA.OwnId).Frames >= uint32_t(FramesSent); }) ||
                GetLiveVoiceHeard(ClientA.OwnId).Frames >= uint32_t(FramesSent * 8 / 10));
    EXPECT_TRUE(GetLiveVoiceHeard(ClientA.OwnId).Talking);
    EXPECT_GE(Relay->FramesRelayed, uint32_t(FramesSent * 8 / 10));

    // B's ring holds the tone: its pitch from the zero crossings after the
    // decoder's first frames, and a level near the tone's.
    const std::vector<int16_t> Heard = RingOfA();
    ASSERT_GE(Heard.size(), size_t(320 * 30));
    const size_t From = 320 * 5, To = Heard.size() - 320;
    int32_t Crossings = 0;
    double Energy = 0.0;
    for (size_t At = From + 1; At < To; ++At)
    {
        Crossings += (Heard[At - 1] < 0) != (Heard[At] < 0) ? 1 : 0;
        Energy += double(Heard[At]) * Heard[At];
    }
    const double Seconds = double(To - From) / 16000.0;
    const double Pitch = Crossings / 2.0 / Seconds;
    const double Rms = std::sqrt(Energy / double(To - From));
    EXPECT_NEAR(Pitch, 440.0, 30.0);
    EXPECT_GT(Rms, 8000 / std::sqrt(2.0) * 0.5);
    EXPECT_LT(Rms, 8000 / std::sqrt(2.0) * 1.5);

    // Muting A stops A's ring on B.
    uint32_t Status = 0;
    Manager->Peers[0].Buffer8->GetStatus(Status);
    EXPECT_NE(Status & ds8::DSBSTATUS_PLAYING, 0u);
    Manager->MutePlayer(ClientA.OwnId, 1);
    Manager->Peers[0].Buffer8->GetStatus(Status);
    EXPECT_EQ(Status & ds8::DSBSTATUS_PLAYING, 0u);

    // Silence: the indicator goes out after half a second without voice.
    const auto Quiet = std::chrono::steady_clock::now();
    EXPECT_TRUE(StepUntil([&] { return !GetLiveVoiceHeard(ClientA.OwnId).Talking; }));
    EXPECT_GE(std::chrono::steady_clock::now() - Quiet, std::chrono::milliseconds(400));
}

TEST_F(LiveVoiceTest, StrangersAndMalformedMessagesAreDropped)
{
    ASSERT_TRUE(StepUntil([&] { return Joined(); }));
    FSide Stranger;
    const uint8_t Frame[] = {NetVoiceFrame, 1, 0, 0, 0, 0x55, 0x66};
    // A frame to B straight from a stranger, and to the server from one.
    Stranger.Thread.SendVoiceDatagram(B.Address(), Frame, sizeof(Frame));
    Stranger.Thread.SendVoiceDatagram(Server.Address(), Frame, sizeof(Frame));
    // From a client: a frame with no bytes, one too long, one to nobody, a
    // frame to itself, and an unknown kind.
    std::vector<uint8_t> Long{NetVoiceFrame, 0, 0, 0, 0};
    Long.resize(5 + NetVoiceFrameCapacity + 1, 7);
    const uint32_t BId = ClientB.OwnId;
    const uint32_t AId = ClientA.OwnId;
    const std::vector<std::vector<uint8_t>> Bad = {
        {NetVoiceFrame, uint8_t(BId), uint8_t(BId >> 8), 0, 0},
        Long,
        {NetVoiceFrame, 0xEE, 0xEE, 0, 0, 1},
        {NetVoiceFrame, uint8_t(AId), uint8_t(AId >> 8), 0, 0, 1},
        {9, 1, 2},
    };
    for (const std::vector<uint8_t>& Message : Bad)
        A.Thread.SendVoiceDatagram(Server.Address(), Message.data(), uint32_t(Message.size()));
    Stranger.Thread.TransferPass();
    const uint32_t RelayDropped = Relay->Dropped;
    const uint32_t ClientDropped = ClientB.Dropped;
    ASSERT_TRUE(StepUntil([&] {
        return Relay->Dropped >= RelayDropped + 1 + uint32_t(Bad.size()) && ClientB.Dropped >= ClientDropped + 1;
    }));
    EXPECT_EQ(Relay->FramesRelayed, 0u);
    EXPECT_EQ(GetLiveVoiceHeard(AId).Frames, 0u);
    EXPECT_EQ(Manager->Peers[0].WritePos, 0u);
}

TEST_F(LiveVoiceTest, APlayerWhoFallsSilentLeavesTheRosterAndTheVoiceChat)
{
    ASSERT_TRUE(StepUntil([&] { return Joined(); }));
    // A stops saying hello: after the relay's silence limit B loses it.
    ClientA.SetServer(LoopbackAddress(1)); // A now talks to nobody
    ASSERT_TRUE(StepUntil([&] { return Manager->PeerCount == 0; }));
    EXPECT_EQ(CountLiveVoicePeers(), 0);
    EXPECT_EQ(Relay->GetClients().size(), 1u);
    EXPECT_EQ(Manager->bVoiceActive, 0);
}

TEST_F(LiveVoiceTest, DuringARoundOnlyTeamMatesGetThePlayersVoice)
{
    FLiveVoiceRound Round;
    SetLiveVoiceRoundForTests(&Round);
    TeamOfA = 1;
    ASSERT_TRUE(StepUntil([&] { return Joined() && ClientB.Roster[0].Team == 1; }));
    Watch = Hub.GetChannel(LiveVoiceChannel)->Subscribe();
    ASSERT_GE(Watch, 0);
    const auto SendsToA = [&] { return Manager->Peers[0].bMuted == 0; };
    EXPECT_TRUE(SendsToA()) << "outside a round everyone gets the voice";

    // The round starts: A, of the other team, no longer gets B's voice.
    Round.InRound = true;
    Step();
    EXPECT_FALSE(SendsToA());
    EXPECT_EQ(Manager->bVoiceActive, 1);
    EXPECT_EQ(std::count(Posted.begin(), Posted.end(), 24), 1) << "posted once, not every frame";

    // A changes sides during the round: a team mate gets the voice, and
    // loses it once an enemy again.
    TeamOfA = 0;
    ASSERT_TRUE(StepUntil([&] { return SendsToA(); }));
    TeamOfA = 1;
    ASSERT_TRUE(StepUntil([&] { return !SendsToA(); }));
    EXPECT_EQ(std::count(Posted.begin(), Posted.end(), 24), 3);

    // The round ends: everyone is unmuted and the voice goes on.
    Posted.clear();
    Round.InRound = false;
    Step();
    EXPECT_TRUE(SendsToA());
    EXPECT_EQ(Manager->bVoiceActive, 1);
    EXPECT_EQ(Posted, (std::vector<int32_t>{21, 12}));
    Step();
    EXPECT_EQ(Posted.size(), 2u) << "nothing more while no round runs";

    // A player of the other team who joins during a round is muted too.
    Round.InRound = true;
    Step();
    EXPECT_FALSE(SendsToA());
    ClientA.SetServer(LoopbackAddress(1)); // A leaves
    ASSERT_TRUE(StepUntil([&] { return Manager->PeerCount == 0; }));
    ClientA.SetServer(Server.Address()); // and comes back
    ASSERT_TRUE(StepUntil([&] { return Manager->PeerCount == 1 && Manager->Peers[0].PeerId == ClientA.OwnId; }));
    Step();
    EXPECT_FALSE(SendsToA()) << "added unmuted, then the other team's mute again";
}
} // namespace
