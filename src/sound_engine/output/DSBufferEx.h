#pragma once
// A voice that the device plays from its own buffer: one device buffer with
// its optional 3D interface and reverb property set, the conversion of a
// sound parameter record into volume, pan, frequency and 3D settings, and
// the buffer's reverb room, obstruction and occlusion with the fade between
// occlusion materials. Its asynchronous write job fills a locked buffer a
// bounded piece per step.

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/params/SndSoundParam.h"

#include "platform/dsound8/DSound.h"

#include <cstdint>

class SndDSBufferWriteJob;

// The pan table: 129 values in mB for the 8-bit pan (64 = centre).
int32_t SndPanToMilliBels(uint8_t Pan);

class DSBufferEx : public CRivoAllocator
{
public:
    DSBufferEx() = default;
    DSBufferEx(const DSBufferEx&) = delete;
    DSBufferEx& operator=(const DSBufferEx&) = delete;
    virtual ~DSBufferEx();

    // Takes the buffer's interfaces (the caller keeps and releases its own
    // reference); 1, or 0 with nothing taken.
    int32_t Attach(ds8::SoundBuffer* Buffer, bool Want3D, bool WantReverb);
    void SetSpatial(bool On);
    ds8::HRESULT Play(uint32_t Reserved, uint32_t Priority, uint32_t Flags);
    ds8::HRESULT Stop();
    ds8::HRESULT SetVolume(int32_t Volume);
    ds8::HRESULT SetPan(int32_t Pan);
    ds8::HRESULT SetFrequency(uint32_t Frequency);
    ds8::HRESULT SetCurrentPosition(uint32_t Position);
    ds8::HRESULT AcquireResources(uint32_t Flags);
    bool IsInHardware() const;
    bool IsPlaying();
    // Play = -1 (as unsigned) and write 0 when the buffer is not playing.
    virtual ds8::HRESULT GetCurrentPosition(uint32_t* Play, uint32_t* Write);

    int32_t SetRoom();
    int32_t ApplyObstructionOcclusion(bool Force);
    // Refuses (code 8, nothing used) a description beyond two paths or five
    // pairs per path.
    void UpdateOcclusion(const SndOcclusionData* Description);

    // The asynchronous write of Bytes from Source into the whole buffer.
    SndDSBufferWriteJob* BeginAsyncWrite(const void* Source, uint32_t Bytes);
    // Steps the job once: 1 failed, 2 still running, 3 done; 0 for no job.
    // A job that is not running any more is destroyed.
    static int32_t EndAsyncWrite(SndDSBufferWriteJob* Job);

    // Parameters to the device: frequency from pitch, volume, pan or 3D.
    static void SetFrequencyFromPitch(DSBufferEx* Buffer, const _SoundParam* Params, uint32_t BaseRate);
    static void SetParam(DSBufferEx* Buffer, const _SoundParam* Params, uint32_t BaseRate);

    bool PlayingFlag = false;
    bool Has3D = false;
    bool Spatial = false;
    bool ReverbSend = false;
    ds8::SoundBuffer* Buffer = nullptr;
    ds8::Buffer3D* Buffer3D = nullptr;
    bool OcclusionInitialised = false;
    bool ObstructionChanged = false;
    bool OcclusionChanged = false;
    float Obstruction = 0.0f;
    int32_t Occlusion = 0;
    float OcclusionLFRatio = 0.0f;
    float OcclusionRoomRatio = 0.0f;
    float OcclusionDirectRatio = 0.0f;
    ds8::PropertySet* ReverbBuffer = nullptr;
    void* OcclusionTimer = nullptr;
    int32_t LastMaterialCount = 0;
    float LastTotalWeight = 0.0f;
    int32_t StartOcclusion = 0;
    float StartLFRatio = 0.0f;
    float StartRoomRatio = 0.0f;
    float StartDirectRatio = 0.0f;
    // The last frequency the device took.
    uint32_t Frequency = 0;
};

// Fills one buffer in pieces of at most 66,688 bytes per step.
class SndDSBufferWriteJob : public CRivoAllocator
{
public:
    static constexpr uint32_t PieceBytes = 66688;
    enum EState
    {
        NotLocked = 0,
        Copying = 1,
        Copied = 2,
        Failed = 3,
        Done = 4,
    };
    SndDSBufferWriteJob(ds8::SoundBuffer* Buffer, const void* Source, uint32_t Bytes);
    // Failed and Done give 1 and 2; else 0.
    int32_t Step();
    // 1 failed, 3 done, 2 running.
    int32_t Status() const;
    // Bytes the last step copied (tests and benchmarks).
    uint32_t LastPiece() const { return Piece; }
    ~SndDSBufferWriteJob();

private:
    void CopyPiece();

    const uint8_t* Source;
    uint32_t Bytes;
    uint32_t Bytes1 = 0, Bytes2 = 0;
    void* Ptr1 = nullptr;
    void* Ptr2 = nullptr;
    uint32_t Written1 = 0, Written2 = 0;
    int32_t State = NotLocked;
    ds8::SoundBuffer* Target;
    uint32_t Piece = 0;
};

// What the attack and loop buffers are made from.
struct SndAttackLoopSource
{
    const uint8_t* Data = nullptr;
    uint32_t Size = 0; // bytes of sound data
    uint16_t Channels = 1;
    uint32_t Rate = 44100;
    uint16_t Bits = 16;
    bool Loop = false;
    uint32_t LoopStart = 0; // bytes
    uint32_t LoopEnd = 0;   // bytes
    bool Spatial = false;
    bool ReverbSend = false;
    uint32_t BytesPerSecond = 0;
};

// Creates the attack buffer (the part before the loop, carrying the first
// 0.2 s of the loop) and the loop buffer of a resource, one step per poll.
class SndAttackLoopBuilder : public CRivoAllocator
{
public:
    enum EState
    {
        Describe = 0,
        CreateAttack = 1,
        FillAttack = 2,
        CreateLoop = 3,
        FillLoop = 4,
        Failed = 6,
        Done = 7,
    };
    SndAttackLoopBuilder(ds8::Device* Device, const SndAttackLoopSource& Source);
    ~SndAttackLoopBuilder();
    void Step();
    // 1 failed, 3 done, 2 running.
    int32_t Status() const;
    // Both when done (either may be null), else null and null. The caller owns them.
    void GetBuffers(DSBufferEx** Attack, DSBufferEx** Loop);
    void Abort();
    uint32_t AttackSize() const { return AttackBytes; }
    uint32_t LoopSize() const { return LoopBytes; }
    int32_t GetState() const { return State; }

private:
    DSBufferEx* MakeBuffer(uint32_t Bytes, const uint8_t* From, uint32_t Count);
    void ReleaseBuffers();

    SndDSBufferWriteJob* Job = nullptr;
    uint32_t AttackBytes = 0;
    uint32_t LoopBytes = 0;
    ds8::Device* Device;
    ds8::BufferDesc Desc;
    DSBufferEx* Attack = nullptr;
    DSBufferEx* LoopBuffer = nullptr;
    ds8::WaveFormat Wave;
    int32_t State = Describe;
    const uint8_t* Data;
    SndAttackLoopSource Source;
};
