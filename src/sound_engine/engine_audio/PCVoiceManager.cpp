/*
 * Runs voice chat: microphone samples are cut into Speex frames and sent to the session's peers,
 * and packets that arrive are decoded into a looping playback ring for their sender. Frame drives
 * it, first draining game events, which add and remove peers and switch voice on and off, then
 * capturing and receiving. The first PeerCount entries of Peers are the live ones, tied to the
 * session's own list by id. Initialize must come first, because without an encoder Frame does
 * nothing and no peer is added.
 */
#include "sound_engine/engine_audio/PCVoiceManager.h"

#include "core/String.h"
#include "engine/GameEventHub.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "platform/win32/Registry.h"

#include <speex/speex.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Borrowed: SetVoiceSession only stores the pointer and nothing here deletes it, so its owner must
// clear it before the session goes away.
FVoiceSession* GSession = nullptr;
PCVoiceManager* GManager = nullptr;

// Used for the microphone and the peer rings alike, and it has to agree with Speex's wideband
// mode, which works at 16 kHz.
constexpr uint32_t CaptureRate = 16000;
// Capture stalls longer than this (about a second) drop what was captured.
constexpr uint32_t MaxCaptureBytes = 31995;
constexpr uint32_t PeerBufferFlags = ds8::DSBCAPS_LOCSOFTWARE | ds8::DSBCAPS_CTRLFREQUENCY |
                                     ds8::DSBCAPS_CTRLVOLUME | ds8::DSBCAPS_GLOBALFOCUS;

// The online version of the program, which the online tools read from the
// machine's key store: "1.02".
constexpr const char16_t* OnlineVersionKey = u"SOFTWARE\\Corvane\\Marrowgate\\Versions\\Online";
constexpr const char16_t* OnlineVersionName = u"marrowgatex";
constexpr int32_t OnlineVersionMajor = 1;
constexpr int32_t OnlineVersionMinor = 2;

// Written on every start of the voice chat; a store that cannot be written
// changes nothing else.
void WriteOnlineVersion()
{
    const FString Version = FString::FromFormat(u"%i.%02i", OnlineVersionMajor, OnlineVersionMinor);
    if (plat::RegistryCreateKey(plat::ERegistryRoot::LocalMachine, OnlineVersionKey))
        plat::RegistrySetText(plat::ERegistryRoot::LocalMachine, OnlineVersionKey, OnlineVersionName, *Version);
}

SpeexBits* BitsOf(void* Bits)
{
    return static_cast<SpeexBits*>(Bits);
}

// The device layer's microphone.
class FDeviceCapture final : public FVoiceCapture
{
public:
    explicit FDeviceCapture(std::unique_ptr<ds8::CaptureDevice> InDevice) : Device(std::move(InDevice)) {}
    void Start() override { Device->Start(); }
    void Stop() override { Device->Stop(); }
    uint32_t Available() const override { return Device->Available(); }
    uint32_t Read(int16_t* Samples, uint32_t Count) override { return Device->Read(Samples, Count); }

private:
    std::unique_ptr<ds8::CaptureDevice> Device;
};

// Whether the pawn's player is one of the local player's game: the level's
// local player controller has the game's replication info, and the pawn's
// replication info is a live actor of that level. Any other pawn (no
// player, a player already gone, no local game) names no one.
bool IsPlayerOfLocalGame(const APawn* Pawn)
{
    const APlayerReplicationInfo* Player = Pawn->PlayerReplicationInfo;
    ALevelInfo* Info = Pawn->Level;
    auto* Local = Info ? Cast<APlayerController>(Info->CacheLocalController()) : nullptr;
    if (!Player || Player->IsBeingDeleted() || !Local || !Local->GameReplicationInfo || !Pawn->OwningLevel)
        return false;
    const auto& Actors = Pawn->OwningLevel->Actors.Lists[ActorList_All].Actors;
    return std::find(Actors.begin(), Actors.end(), Player) != Actors.end();
}

// Writes Bytes at the ring's position, wrapping at its end.
void WriteRing(ds8::SoundBuffer* Ring, uint32_t Offset, const uint8_t* Data, uint32_t Bytes)
{
    void *P1 = nullptr, *P2 = nullptr;
    uint32_t B1 = 0, B2 = 0;
    // A span that crosses the ring's end comes back as two pieces: 640 bytes starting 200 before
    // the end give 200 and 440. If the lock fails, the write is dropped without notice to the
    // caller.
    if (!Ring || Ring->Lock(Offset, Bytes, &P1, &B1, &P2, &B2, 0) != ds8::DS_OK)
        return;
    if (Data)
    {
        std::memcpy(P1, Data, B1);
        if (P2)
            std::memcpy(P2, Data + B1, B2);
    }
    else
    {
        std::memset(P1, 0, B1);
        if (P2)
            std::memset(P2, 0, B2);
    }
    Ring->Unlock(P1, B1, P2, B2);
}
} // namespace

void SetVoiceSession(FVoiceSession* Session)
{
    GSession = Session;
}

FVoiceSession* GetVoiceSession()
{
    return GSession;
}

PCVoiceManager& PCVoiceManager::GetInstance()
{
    if (!GManager)
        GManager = new PCVoiceManager;
    return *GManager;
}

bool PCVoiceManager::HasInstance()
{
    return GManager != nullptr;
}

void PCVoiceManager::ReleaseInstance()
{
    delete GManager;
    GManager = nullptr;
}

PCVoiceManager::~PCVoiceManager()
{
    // The rings go before the device that made them, which is released last.
    ReleaseAllPeerBuffers();
    // Walks the whole array, not just the live peers, because RemovePeer leaves a bit buffer in
    // the slot it frees.
    for (FPeer& Peer : Peers)
    {
        if (Peer.Decoder)
            speex_decoder_destroy(Peer.Decoder);
        if (Peer.Bits)
        {
            speex_bits_destroy(BitsOf(Peer.Bits));
            delete BitsOf(Peer.Bits);
        }
    }
    if (Capture && CaptureStarted)
        Capture->Stop();
    if (Preprocessor)
        speex_preprocess_state_destroy(static_cast<SpeexPreprocessState*>(Preprocessor));
    if (Encoder)
        speex_encoder_destroy(Encoder);
    if (EncoderBits)
    {
        speex_bits_destroy(BitsOf(EncoderBits));
        delete BitsOf(EncoderBits);
    }
    if (EventQueue >= 0 && GGameEventHub)
        if (GameEventChannel* Channel = GGameEventHub->GetChannel(SndVoiceEventChannel))
            Channel->Unsubscribe(EventQueue);
    // A playback device passed to Initialize stays with the caller; only one opened in AddPeer is
    // released.
    if (DirectSound && OwnsDevice)
        DirectSound->Release();
}

void PCVoiceManager::Initialize(UEngine* InEngine, std::unique_ptr<FVoiceCapture> InCapture, ds8::Device* Playback)
{
    Engine = InEngine;
    WriteOnlineVersion();
    // Later calls refresh just the engine pointer and the version entry; a capture passed to them
    // is destroyed unused.
    if (Encoder)
        return; // once per process
    CaptureCopy = std::make_unique<uint8_t[]>(VoiceRingBytes);
    std::memset(CaptureCopy.get(), 0, VoiceRingBytes);

    EncoderBits = new SpeexBits;
    speex_bits_init(BitsOf(EncoderBits));
    Encoder = speex_encoder_init(&speex_wb_mode);
    spx_int32_t Value = 13000;
    speex_encoder_ctl(Encoder, SPEEX_SET_ABR, &Value);
    Value = 1;
    speex_encoder_ctl(Encoder, SPEEX_SET_DTX, &Value);
    Value = 10;
    speex_encoder_ctl(Encoder, SPEEX_SET_QUALITY, &Value);
    // Buffer sizes follow the codec's own answer. Wideband Speex uses 320 samples, 20 ms at 16
    // kHz, so FrameBytes is 640.
    spx_int32_t Frame = 0, Rate = 0;
    speex_encoder_ctl(Encoder, SPEEX_GET_FRAME_SIZE, &Frame);
    speex_encoder_ctl(Encoder, SPEEX_GET_SAMPLING_RATE, &Rate);
    FrameSize = Frame;
    FrameBytes = FrameSize * 2;
    FrameBuffer = std::make_unique<uint8_t[]>(size_t(FrameBytes));
    DecodeBuffer = std::make_unique<int16_t[]>(size_t(FrameSize) * 2);
    std::memset(FrameBuffer.get(), 0, size_t(FrameBytes));
    std::memset(DecodeBuffer.get(), 0, size_t(FrameBytes) * 2);

    auto* Pre = speex_preprocess_state_init(FrameSize, Rate);
    Preprocessor = Pre;
    spx_int32_t On = 1;
    speex_preprocess_ctl(Pre, SPEEX_PREPROCESS_SET_DENOISE, &On);
    float Level = 6000.f;
    speex_preprocess_ctl(Pre, SPEEX_PREPROCESS_SET_AGC_LEVEL, &Level);
    speex_preprocess_ctl(Pre, SPEEX_PREPROCESS_SET_VAD, &On);
    speex_preprocess_ctl(Pre, SPEEX_PREPROCESS_SET_DEREVERB, &On);

    // Without a given device the playback device opens with the first
    // peer, so a game without voice chat opens none.
    DirectSound = Playback;
    if (DirectSound)
        DirectSound->SetCooperativeLevel(nullptr, 2);

    // The microphone opens with the first session (a game without one
    // never opens it).
    Capture = std::move(InCapture);
    // With no microphone passed in, Frame gets one attempt at opening the default device.
    TryDefaultCapture = !Capture;
    // -1 means not subscribed. Without a hub or channel it stays so, and Frame then handles no
    // events.
    if (EventQueue == -1 && GGameEventHub)
        if (GameEventChannel* Channel = GGameEventHub->GetChannel(SndVoiceEventChannel))
            EventQueue = Channel->Subscribe();
}

void PCVoiceManager::SetEncoderBitRate(int32_t BitsPerSecond)
{
    if (!Encoder)
        return;
    spx_int32_t Value = BitsPerSecond;
    speex_encoder_ctl(Encoder, SPEEX_SET_ABR, &Value);
}

void PCVoiceManager::StartVoice()
{
    // Without a microphone this returns before the rings are touched; HandleEvent still marks
    // voice active, so receiving goes on.
    if (!Capture)
        return;
    Capture->Start();
    CaptureStarted = true;
    // Clearing comes before Play, or old speech left in the looping rings would be heard again.
    ClearPlaybackRings();
    for (int32_t Index = 0; Index < PeerCount; ++Index)
        if (Peers[Index].Buffer8)
        {
            Peers[Index].Buffer8->Play(0, 0, ds8::DSBPLAY_LOOPING);
            // DirectSound volume is an attenuation, so 0 is full volume, not silence.
            Peers[Index].Buffer8->SetVolume(0);
        }
}

void PCVoiceManager::StopVoice()
{
    if (!Capture)
        return;
    Capture->Stop();
    for (int32_t Index = 0; Index < PeerCount; ++Index)
        if (Peers[Index].Buffer8)
        {
            Peers[Index].Buffer8->Stop();
            // Stop leaves the play cursor where it was; rewinding matches StartVoice, which begins
            // writing at the start again.
            Peers[Index].Buffer8->SetCurrentPosition(0);
        }
    if (CaptureCopy)
        std::memset(CaptureCopy.get(), 0, VoiceRingBytes);
    if (FrameBuffer)
        std::memset(FrameBuffer.get(), 0, std::min<size_t>(4, size_t(FrameBytes)));
}

void PCVoiceManager::Frame()
{
    if (!Encoder)
        return;
    if (TryDefaultCapture && GSession && GSession->HasSession())
    {
        // Cleared before the attempt, so a machine without a usable microphone is not asked again
        // on every frame.
        TryDefaultCapture = false;
        std::unique_ptr<ds8::CaptureDevice> Device;
        if (ds8::CaptureDevice::Create(ds8::MakePcmFormat(1, CaptureRate), VoiceRingBytes / 2, Device) == ds8::DS_OK)
            Capture = std::make_unique<FDeviceCapture>(std::move(Device));
    }
    if (!CaptureStarted && Capture)
    {
        Capture->Start();
        CaptureStarted = true;
    }
    if (GSession)
        GSession->Refresh();
    if (!GSession || !GSession->HasSession())
        return;
    // Drained before any sound is handled, so a peer that joins now is already served in this
    // frame.
    if (EventQueue >= 0 && GGameEventHub)
        if (GameEventChannel* Channel = GGameEventHub->GetChannel(SndVoiceEventChannel))
        {
            int32_t Code = 0;
            EventPayloadRef Payload;
            while (Channel->Pop(EventQueue, Code, Payload))
                HandleEvent(Code, Payload);
        }
    if (bVoiceActive && PeerCount)
    {
        if (Capture)
        {
            const uint32_t Bytes = Capture->Available() * 2;
            // Samples are two bytes: 15997 waiting make 31994 and are encoded, 15998 make 31996
            // and are thrown away.
            if (Bytes >= MaxCaptureBytes)
            {
                // The game stalled: drop what was captured.
                std::vector<int16_t> Lost(Capture->Available());
                // Reading into a throwaway buffer empties the device, so the next pass starts with
                // current speech.
                Capture->Read(Lost.data(), uint32_t(Lost.size()));
            }
            else if (Bytes)
                CapturePass();
        }
        // Outside the capture test: a player without a microphone still hears the others.
        Receive();
    }
}

void PCVoiceManager::HandleEvent(int32_t Type, const EventPayloadRef& Payload)
{
    switch (Type)
    {
    case 5:
    case 6:
        AddPeer(GSession ? GSession->PeerIdOf(Payload) : 0);
        break;
    case 9:
        RemovePeer(GSession ? GSession->PeerIdOf(Payload) : 0);
        break;
    case 12:
    case 13:
    case 16:
    case 18:
    case 25:
        StartVoice();
        bVoiceActive = 1;
        break;
    case 21:
        // Code 24 restricts sending to the local player's team; this lifts the restriction before
        // voice goes off. Code 26 turns voice off and leaves the restriction as it is.
        MuteOtherTeam(0);
        bVoiceActive = 0;
        break;
    case 24:
        bVoiceActive = 1;
        MuteOtherTeam(1);
        break;
    case 26:
        bVoiceActive = 0;
        break;
    default:
        break;
    }
}

void PCVoiceManager::CapturePass()
{
    // More may have arrived since Frame looked, so the amount is capped again, at 15997 samples.
    const uint32_t Samples = std::min<uint32_t>(Capture->Available(), (MaxCaptureBytes - 1) / 2);
    const uint32_t Read = Capture->Read(reinterpret_cast<int16_t*>(CaptureCopy.get()), Samples);
    ChunkSize = int32_t(Read * 2);
    if (Accumulated + ChunkSize < FrameBytes)
    {
        std::memcpy(FrameBuffer.get() + Accumulated, CaptureCopy.get(), size_t(ChunkSize));
        Accumulated += ChunkSize;
        return;
    }
    uint8_t* Cursor = CaptureCopy.get();
    for (;;)
    {
        if (Accumulated > 0)
        {
            // The leftover is topped up first. With 640-byte frames, 200 held and 1500 read, this
            // takes 440; of the 1060 left, one whole frame is encoded and 420 are kept. The test
            // before the loop guarantees that enough bytes are there.
            const int32_t Taken = FrameBytes - Accumulated;
            std::memcpy(FrameBuffer.get() + Accumulated, Cursor, size_t(Taken));
            EncodeFrame(reinterpret_cast<int16_t*>(FrameBuffer.get()));
            ChunkSize -= Taken;
            Cursor += Taken;
        }
        else
        {
            // Whole frames are encoded where they lie.
            std::vector<int16_t> Frame(static_cast<size_t>(FrameSize));
            // EncodeFrame's preprocessing rewrites its samples, so it gets a copy of the frame.
            std::memcpy(Frame.data(), Cursor, size_t(FrameBytes));
            EncodeFrame(Frame.data());
            ChunkSize -= FrameBytes;
            Cursor += FrameBytes;
        }
        if (ChunkSize < FrameBytes)
        {
            std::memcpy(FrameBuffer.get(), Cursor, size_t(ChunkSize));
            Accumulated = ChunkSize;
            return;
        }
        // Without this the next turn would top up the same leftover again instead of taking a
        // whole frame.
        Accumulated = 0;
    }
}

void PCVoiceManager::EncodeFrame(int16_t* Samples)
{
    SpeexBits* Bits = BitsOf(EncoderBits);
    // Emptied each time so a packet holds exactly one frame.
    speex_bits_reset(Bits);
    // Noise reduction works in place and must come before encoding. The voice detection result is
    // not used, so frames without speech are encoded too.
    speex_preprocess_run(static_cast<SpeexPreprocessState*>(Preprocessor), Samples);
    speex_encode_int(Encoder, Samples, Bits);
    // Receive fills this same buffer, so the packet has to be sent before the next read.
    const int32_t Bytes = speex_bits_write(Bits, reinterpret_cast<char*>(PacketBuffer), int32_t(VoicePacketBytes));
    ++FramesSent;
    if (Bytes > 0)
        SendPacket(uint32_t(Bytes));
}

void PCVoiceManager::SendPacket(uint32_t Bytes)
{
    if (!GSession || !GSession->HasSession())
        return;
    FVoiceSessionPeer Session[VoicePeerCapacity];
    int32_t Local = -1;
    GSession->GetPeers(Session, Local);
    for (int32_t Entry = 0; Entry < VoicePeerCapacity; ++Entry)
    {
        if (!Session[Entry].Id || Entry == Local)
            continue;
        // A packet goes only to ids known to both lists, connected in the session and not muted
        // here.
        for (int32_t Index = 0; Index < PeerCount; ++Index)
            if (Peers[Index].PeerId == Session[Entry].Id && !Peers[Index].bMuted && Session[Entry].Connected)
                GSession->Send(Session[Entry], PacketBuffer, Bytes);
    }
}

void PCVoiceManager::AddPeer(uint64_t Id)
{
    if (!Id || PeerCount >= VoicePeerCapacity || !Encoder)
        return;
    if (!DirectSound && !PlaybackTried)
    {
        // Tried once; after a failure no peer is added, since there is nothing to play it on.
        PlaybackTried = true;
        if (ds8::DirectSoundCreate8(nullptr, &DirectSound, nullptr) == ds8::DS_OK && DirectSound)
        {
            OwnsDevice = true;
            DirectSound->SetCooperativeLevel(nullptr, 2);
        }
        else
            DirectSound = nullptr;
    }
    if (!DirectSound)
        return;
    // The session lists the local player too, who must not be given a ring.
    if (GSession)
    {
        FVoiceSessionPeer Session[VoicePeerCapacity];
        int32_t Local = -1;
        GSession->GetPeers(Session, Local);
        if (Local >= 0 && Local < VoicePeerCapacity && Session[Local].Id == Id)
            return; // the local player's own entry
    }
    for (int32_t Index = 0; Index < PeerCount; ++Index)
        if (Peers[Index].PeerId == Id)
            return;
    const ds8::WaveFormat Format = ds8::MakePcmFormat(1, CaptureRate);
    ds8::BufferDesc Desc;
    Desc.Flags = PeerBufferFlags;
    Desc.BufferBytes = VoiceRingBytes;
    Desc.Format = &Format;
    ds8::SoundBuffer* Ring = nullptr;
    // The ring is made before a slot is touched, so a failure leaves the peer list unchanged.
    if (DirectSound->CreateSoundBuffer(Desc, &Ring, nullptr) != ds8::DS_OK || !Ring)
        return;
    FPeer& Peer = Peers[PeerCount];
    // A slot may still hold the bit buffer of an earlier peer, which is reused; its decoder was
    // destroyed with that peer, so speech history does not carry over.
    if (!Peer.Bits)
    {
        Peer.Bits = new SpeexBits;
        speex_bits_init(BitsOf(Peer.Bits));
    }
    if (!Peer.Decoder)
    {
        Peer.Decoder = speex_decoder_init(&speex_wb_mode);
        spx_int32_t On = 1;
        speex_decoder_ctl(Peer.Decoder, SPEEX_SET_ENH, &On);
    }
    Peer.Buffer8 = Ring;
    Peer.PeerId = Id;
    Peer.bMuted = 0;
    Peer.bSilenced = 0;
    Peer.WritePos = 0;
    Ring->SetCurrentPosition(0);
    // A new ring has to start out as silence, since it is heard from the moment it loops.
    WriteRing(Ring, 0, nullptr, VoiceRingBytes);
    Ring->Play(0, 0, ds8::DSBPLAY_LOOPING);
    Ring->SetVolume(0);
    ++PeerCount;
}

void PCVoiceManager::RemovePeer(uint64_t Id)
{
    for (int32_t Index = 0; Index < PeerCount; ++Index)
    {
        FPeer& Peer = Peers[Index];
        if (Peer.PeerId != Id)
            continue;
        Peer.PeerId = 0;
        if (Peer.Buffer8)
        {
            Peer.Buffer8->Stop();
            Peer.Buffer8->Release();
            Peer.Buffer8 = nullptr;
        }
        // The decoder goes with its peer.
        if (Peer.Decoder)
            speex_decoder_destroy(Peer.Decoder);
        Peer.Decoder = nullptr;
        --PeerCount;
        // The last live peer takes the gap, keeping the live ones packed: removing index 1 of four
        // swaps it with index 3. The freed slot takes the old bit buffer with it for the next
        // peer.
        if (Index != PeerCount)
        {
            std::swap(Peer, Peers[PeerCount]);
        }
        return;
    }
}

void PCVoiceManager::ReleaseAllPeerBuffers()
{
    // Only the rings and ids go; the destructor frees decoders and bit buffers, and PeerCount is
    // unchanged.
    for (int32_t Index = 0; Index < PeerCount; ++Index)
    {
        FPeer& Peer = Peers[Index];
        Peer.PeerId = 0;
        if (Peer.Buffer8)
        {
            Peer.Buffer8->Stop();
            Peer.Buffer8->Release();
            Peer.Buffer8 = nullptr;
        }
    }
}

void PCVoiceManager::ClearPlaybackRings()
{
    for (int32_t Index = 0; Index < PeerCount; ++Index)
    {
        Peers[Index].WritePos = 0;
        WriteRing(Peers[Index].Buffer8, 0, nullptr, VoiceRingBytes);
    }
}

bool PCVoiceManager::IsPeerPlayed(const FPeer& Peer) const
{
    uint32_t Status = 0;
    return Peer.Buffer8 && Peer.Buffer8->GetStatus(Status) >= 0 && (Status & ds8::DSBSTATUS_PLAYING) != 0;
}

// Silences what is heard from one peer by stopping its ring. Sending to that peer depends on
// bMuted, which muting leaves alone and unmuting clears.
bool PCVoiceManager::MutePlayer(uint64_t VoiceId, int32_t Mute)
{
    if (!VoiceId)
        return false;
    bool Found = false;
    for (int32_t Index = 0; Index < PeerCount; ++Index)
    {
        FPeer& Peer = Peers[Index];
        if (Peer.PeerId != VoiceId || !Peer.Buffer8)
            continue;
        Found = true;
        Peer.bSilenced = Mute ? 1 : 0;
        if (Mute)
        {
            // Decoding goes on into the silent ring.
            Peer.Buffer8->Stop();
            Peer.Buffer8->SetCurrentPosition(0);
        }
        else
        {
            ClearPlaybackRings();
            Peer.bMuted = 0;
            Peer.Buffer8->Play(0, 0, ds8::DSBPLAY_LOOPING);
            Peer.Buffer8->SetVolume(0);
        }
    }
    return Found;
}

void PCVoiceManager::MutePawn(const APawn* Pawn, int32_t Mute)
{
    if (GSession && Pawn && IsPlayerOfLocalGame(Pawn))
        MutePlayer(GSession->VoiceIdOfPawn(Pawn), Mute);
}

void PCVoiceManager::MuteOtherTeam(int32_t Value)
{
    if (!GSession || !GSession->HasSession())
        return;
    FVoiceSessionPeer Session[VoicePeerCapacity];
    int32_t Local = -1;
    GSession->GetPeers(Session, Local);
    // Without a local entry there is no team to compare with, so the flags stay as they are.
    if (Local < 0 || Local >= VoicePeerCapacity)
        return;
    for (int32_t Entry = 0; Entry < VoicePeerCapacity; ++Entry)
    {
        if (!Session[Entry].Id || Entry == Local)
            continue;
        // Peers of another team are muted only for a Value of exactly 1; any other value clears
        // the flag for the listed peers.
        const int32_t Muted = Value == 1 && Session[Entry].Team != Session[Local].Team ? 1 : 0;
        for (int32_t Index = 0; Index < PeerCount; ++Index)
            if (Peers[Index].PeerId == Session[Entry].Id)
                Peers[Index].bMuted = Muted;
    }
}

void PCVoiceManager::Receive()
{
    if (!GSession)
        return;
    uint32_t Size = 0, Address = 0;
    uint16_t Port = 0;
    uint64_t SenderId = 0;
    while (GSession->Receive(PacketBuffer, VoicePacketBytes, Size, Address, Port, SenderId))
    {
        // A datagram larger than the packet buffer is no voice frame.
        if (Size > VoicePacketBytes)
            continue;
        FVoiceSessionPeer Session[VoicePeerCapacity];
        int32_t Local = -1;
        GSession->GetPeers(Session, Local);
        for (int32_t Entry = 0; Entry < VoicePeerCapacity; ++Entry)
        {
            const FVoiceSessionPeer& Peer = Session[Entry];
            // The sender is found by address and port; its id is checked as well when one is
            // given, and 0 skips that check.
            if (!Peer.Connected || Peer.Address != Address || Peer.Port != Port || (SenderId && Peer.Id != SenderId))
                continue;
            // A packet from the local entry, or from one without an id, is dropped.
            if (!Peer.Id || Entry == Local)
                break;
            for (int32_t Index = 0; Index < PeerCount; ++Index)
                if (Peers[Index].PeerId == Peer.Id)
                    GSession->MarkTalking(Peer.Id);
            Decode(Peer.Id, PacketBuffer, Size);
            break;
        }
    }
}

void PCVoiceManager::Decode(uint64_t Id, const uint8_t* Data, uint32_t Size)
{
    for (int32_t Index = 0; Index < PeerCount; ++Index)
    {
        FPeer& Peer = Peers[Index];
        if (Peer.PeerId != Id || !Peer.Decoder)
            continue;
        // Reading replaces what the bit buffer held, so nothing of an earlier packet remains.
        speex_bits_read_from(BitsOf(Peer.Bits), reinterpret_cast<const char*>(Data), int32_t(Size));
        // A packet that does not decode writes nothing and leaves the write position alone.
        if (speex_decode_int(Peer.Decoder, BitsOf(Peer.Bits), DecodeBuffer.get()) != 0)
            continue;
        WriteRing(Peer.Buffer8, Peer.WritePos, reinterpret_cast<const uint8_t*>(DecodeBuffer.get()),
                  uint32_t(FrameBytes));
        // With 640-byte frames, a write begun 200 bytes before the end leaves the position at 440.
        Peer.WritePos = (Peer.WritePos + uint32_t(FrameBytes)) % VoiceRingBytes;
    }
}
