// Arbitrary bytes as voice datagrams: the input is cut into datagrams (a
// length byte, then that many bytes; lengths above the packet buffer
// included) that arrive from a session peer's address and are decoded into
// its playback ring. Nothing may read past a datagram or the packet buffer.

#include "engine/GameEventHub.h"
#include "platform/dsound8/DSound.h"
#include "platform/win32/Registry.h"
#include "sound_engine/engine_audio/PCVoiceManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace
{
struct FSilentCapture final : FVoiceCapture
{
    void Start() override {}
    void Stop() override {}
    uint32_t Available() const override { return 0; }
    uint32_t Read(int16_t*, uint32_t) override { return 0; }
};

struct FFuzzSession final : FVoiceSession
{
    std::deque<std::vector<uint8_t>> Incoming;
    bool HasSession() const override { return true; }
    void GetPeers(FVoiceSessionPeer (&Peers)[VoicePeerCapacity], int32_t& Local) const override
    {
        for (int32_t Index = 0; Index < VoicePeerCapacity; ++Index)
            Peers[Index] = {uint64_t(1 + Index), 0, true, 0x7f000001u, uint16_t(6000 + Index)};
        Local = 0;
    }
    void Send(const FVoiceSessionPeer&, const uint8_t*, uint32_t) override {}
    bool Receive(uint8_t* Buffer, uint32_t Capacity, uint32_t& Size, uint32_t& Address, uint16_t& Port,
                 uint64_t& SenderId) override
    {
        if (Incoming.empty())
            return false;
        const std::vector<uint8_t>& Next = Incoming.front();
        Size = uint32_t(Next.size());
        if (!Next.empty()) // an empty datagram has no bytes to copy (and no data pointer)
            std::memcpy(Buffer, Next.data(), std::min<size_t>(Capacity, Next.size()));
        Address = 0x7f000001u;
        Port = 6001;
        SenderId = 0;
        Incoming.pop_front();
        return true;
    }
    uint64_t PeerIdOf(const EventPayloadRef&) const override { return 0; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static FFuzzSession Session;
    static PCVoiceManager* Manager = [] {
        SetVoiceSession(&Session);
        // The voice chat's start writes to the machine's key store: a store
        // that cannot be written keeps the user's untouched.
        plat::SetRegistryFileForTests(u"/nonexistent-folder/Registry.txt");
        ds8::DeviceConfig Config;
        Config.Clock = ds8::DeviceConfig::EClock::Manual;
        ds8::Device* Device = nullptr;
        ds8::CreateDevice(Config, &Device);
        PCVoiceManager& Made = PCVoiceManager::GetInstance();
        Made.Initialize(nullptr, std::make_unique<FSilentCapture>(), Device);
        Made.AddPeer(2);
        Made.bVoiceActive = 1;
        return &Made;
    }();
    for (size_t At = 0; At < Size;)
    {
        const size_t Length = std::min<size_t>(Data[At] * 2u, Size - At - 1);
        Session.Incoming.emplace_back(Data + At + 1, Data + At + 1 + Length);
        At += 1 + Length;
    }
    Manager->Frame();
    return 0;
}
