#pragma once
// Voice chat between the players of a session: the microphone is captured
// at 16 kHz mono, cleaned by the Speex pre-processor, encoded one 20 ms
// wideband frame at a time and sent to every session peer that is not
// muted; each peer's frames are decoded into a one-second playback ring of
// its own. The session (its peers, their addresses, the game socket's voice
// queue) is reached through FVoiceSession, which the network and online
// code register; the capture through FVoiceCapture (the device layer's
// capture by default).

#include "platform/dsound8/DSound.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class APawn;
class EventPayloadRef;
class UEngine;

// The game event hub's channel of the session's voice events.
inline constexpr int32_t SndVoiceEventChannel = 3;
inline constexpr int32_t VoicePeerCapacity = 6;
// The capture ring and each playback ring: one second of 16-bit mono.
inline constexpr uint32_t VoiceRingBytes = 32000;
inline constexpr uint32_t VoicePacketBytes = 128;

struct FVoiceSessionPeer
{
    uint64_t Id = 0;
    int32_t Team = 0;
    bool Connected = false; // has a connection with an address
    uint32_t Address = 0;
    uint16_t Port = 0;
};

class FVoiceSession
{
public:
    virtual ~FVoiceSession() = default;
    // Once a voice chat frame, before anything else: the session's own
    // upkeep (it posts the peer events it finds).
    virtual void Refresh() {}
    virtual bool HasSession() const = 0;
    // The session's six entries and the local player's index (-1: none).
    virtual void GetPeers(FVoiceSessionPeer (&Peers)[VoicePeerCapacity], int32_t& LocalIndex) const = 0;
    // One datagram to the peer's address on the game socket.
    virtual void Send(const FVoiceSessionPeer& Peer, const uint8_t* Data, uint32_t Size) = 0;
    // The next datagram of the voice queue: at most Capacity bytes copied,
    // Size its whole length, and its sender's address. SenderId: the id of
    // the sender when the transport names it (peers reached through one
    // relay share its address), else 0.
    virtual bool Receive(uint8_t* Buffer, uint32_t Capacity, uint32_t& Size, uint32_t& Address, uint16_t& Port,
                         uint64_t& SenderId) = 0;
    virtual void MarkTalking(uint64_t) {}
    // The session peer id a voice event carries.
    virtual uint64_t PeerIdOf(const EventPayloadRef& Payload) const = 0;
    // The voice id of a pawn's player (0: none).
    virtual uint64_t VoiceIdOfPawn(const APawn*) const { return 0; }
};
void SetVoiceSession(FVoiceSession* Session);
FVoiceSession* GetVoiceSession();

// The microphone.
class FVoiceCapture
{
public:
    virtual ~FVoiceCapture() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Samples captured and not read yet.
    virtual uint32_t Available() const = 0;
    virtual uint32_t Read(int16_t* Samples, uint32_t Count) = 0;
};

class PCVoiceManager
{
public:
    struct FPeer
    {
        void* Bits = nullptr; // SpeexBits
        void* Decoder = nullptr;
        ds8::SoundBuffer* Buffer8 = nullptr;
        uint32_t WritePos = 0;
        uint64_t PeerId = 0;
        int32_t bMuted = 0;
        int32_t bSilenced = 0; // the local player muted this player's playback
    };

    // The one manager, made on first use.
    static PCVoiceManager& GetInstance();
    static bool HasInstance();
    // Frees the manager with its encoder, peers and devices.
    static void ReleaseInstance();

    // Capture null: the device layer's default input (none when it fails).
    // Playback null: a device of the default settings.
    void Initialize(UEngine* InEngine, std::unique_ptr<FVoiceCapture> InCapture = nullptr,
                    ds8::Device* Playback = nullptr);
    bool IsInitialized() const { return Encoder != nullptr; }
    void StartVoice();
    void StopVoice();
    // The frame: capture start, session events, capture and receive.
    void Frame();
    void SetEncoderBitRate(int32_t BitsPerSecond);

    void AddPeer(uint64_t Id);
    void RemovePeer(uint64_t Id);
    void ReleaseAllPeerBuffers();
    void ClearPlaybackRings();
    // False when no voice peer has the id.
    bool MutePlayer(uint64_t VoiceId, int32_t Mute);
    // Whether the peer's playback ring is playing: what it sends is heard here.
    bool IsPeerPlayed(const FPeer& Peer) const;
    void MutePawn(const APawn* Pawn, int32_t Mute);
    // 1 mutes the players of the other team; any other value unmutes all.
    void MuteOtherTeam(int32_t Value);
    void HandleEvent(int32_t Type, const EventPayloadRef& Payload);
    // One capture pass over the bytes captured since the last.
    void CapturePass();
    void Receive();
    void Decode(uint64_t Id, const uint8_t* Data, uint32_t Size);

    FPeer Peers[VoicePeerCapacity];
    int32_t PeerCount = 0;
    int32_t FrameSize = 0;
    int32_t FrameBytes = 0;
    int32_t bVoiceActive = 0;
    int32_t Accumulated = 0;
    int32_t ChunkSize = 0;
    int32_t EventQueue = -1;
    uint32_t FramesSent = 0; // frames encoded and offered to the peers
    uint8_t PacketBuffer[VoicePacketBytes] = {};

    ~PCVoiceManager();

private:
    PCVoiceManager() = default;
    void EncodeFrame(int16_t* Samples);
    void SendPacket(uint32_t Bytes);

    UEngine* Engine = nullptr;
    void* EncoderBits = nullptr;
    void* Encoder = nullptr;
    void* Preprocessor = nullptr;
    ds8::Device* DirectSound = nullptr;
    bool OwnsDevice = false;
    bool PlaybackTried = false;
    std::unique_ptr<FVoiceCapture> Capture;
    bool CaptureStarted = false;
    bool TryDefaultCapture = false;
    std::unique_ptr<uint8_t[]> CaptureCopy;
    std::unique_ptr<uint8_t[]> FrameBuffer;
    std::unique_ptr<int16_t[]> DecodeBuffer;
};
