// Hardware stream tools: a looping 3D buffer of five 40 ms blocks per
// stream, fed from its source node block by block.

#include "sound_engine/output/CHWStreamToolPC.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndTimer.h"
#include "sound_engine/io/SndOptions.h"
#include "sound_engine/output/RDSound3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Shared by every tool, changed only by the mixer thread (streaming tools
// are serviced there alone).
struct FLeadState
{
    // Both averages are in milliseconds and describe how far the device's write cursor moves
    // between two measurements; 0 means nothing measured yet, so the first value seeds the average
    // instead of being blended in.
    float AverageStep = 0.0f;
    float AverageDeviation = 0.0f;
    float Lead = 0.0f;
    // In seconds on Timer's clock: when Lead was last raised by one long step, or last checked for
    // lowering.
    float RaiseTime = 0.0f;
    SndTimerHandle Timer = nullptr;
};
FLeadState GLead;

float NowSeconds()
{
    // The clock starts at the first measurement, so the initial RaiseTime of 0 means the start of
    // that clock.
    if (!GLead.Timer)
    {
        GLead.Timer = SND_fn_hCreateTimer();
        SND_fn_vResetTimer(GLead.Timer);
    }
    return SND_fn_fGetCurrentTime(GLead.Timer);
}

} // namespace

void CHWStreamToolPC::ResetLeadState()
{
    if (GLead.Timer)
        SND_fn_vDestroyTimer(GLead.Timer);
    GLead = FLeadState{};
}

float CHWStreamToolPC::TargetLeadMs()
{
    return GLead.Lead;
}

CHWStreamToolPC::~CHWStreamToolPC()
{
    // The tool owns its device buffer; the source node is not deleted here.
    delete Buffer;
}

int32_t CHWStreamToolPC::Open(SndNode* NewSource, const _tdstBlockResourceMem* NewResource, uint32_t NewPriority,
                              int32_t Mode)
{
    // A tool opens once: Source stays set even when CreateBuffer fails further down, so a second
    // Open on the same tool answers 0.
    if (!NewSource || Source)
        return 0;
    const SndFormat& Format = NewSource->GetFormat();
    if (Format.Tag != 1 || Format.Bits != 16 || Format.Channels < 1 || Format.Channels > 2 || Format.Frequency == 0)
        return 0;
    Rate = Format.Frequency;
    Channels = Format.Channels;
    Source = NewSource;
    BytesPerFrame = Channels * 2;
    Priority = NewPriority;
    // At 48000 Hz stereo a frame is 4 bytes and a millisecond 192 bytes; the cursor distances are
    // turned into time with this factor.
    BytesPerMs = float(Rate) * float(BytesPerFrame) * 0.001f;
    Resource = NewResource;
    if (!CreateBuffer(Mode))
        return 0;
    State = Created;
    return 1;
}

int32_t CHWStreamToolPC::CreateBuffer(int32_t)
{
    // At 48000 Hz stereo this is 4 * 48000 * 40 / 1000 = 7680 bytes a block, so 38400 bytes or 200
    // ms for the whole buffer.
    BlockBytes = BytesPerFrame * Rate * BlockMs / 1000;
    BlockDurationMs = float(BlockBytes) / BytesPerMs;
    BufferBytes = BlockCount * BlockBytes;
    BufferDurationMs = float(BufferBytes) / BytesPerMs;
    ds8::Device* Device = RDSound3D::GetDSObject();
    if (!Device)
        return 0;
    auto* Made = new DSBufferEx;
    if (!Made)
        return 0;
    const ds8::WaveFormat Wave = ds8::MakePcmFormat(uint16_t(Channels), Rate, 16);
    ds8::BufferDesc Desc;
    Desc.Flags = ds8::DSBCAPS_LOCDEFER | ds8::DSBCAPS_CTRLVOLUME | ds8::DSBCAPS_CTRLFREQUENCY | ds8::DSBCAPS_CTRL3D |
                 ds8::DSBCAPS_GLOBALFOCUS;
    Desc.BufferBytes = BufferBytes;
    Desc.Format = &Wave;
    ds8::SoundBuffer* Plain = nullptr;
    if (!SND_fn_bCheckDSoundResult(Device->CreateSoundBuffer(Desc, &Plain, nullptr),
                                   "RDSound3D::GetDSObject()->CreateSoundBuffer(&dsBufferDesc, &lpDSBuffer, NULL)"))
    {
        delete Made;
        return 0;
    }
    const bool Attached = Made->Attach(Plain, true, RDSound3D::Current && RDSound3D::Current->IsEAXCompatible()) != 0;
    // Attach holds a reference of its own, so the one from the creation is given back whether
    // Attach succeeded or not.
    Plain->Release();
    void *A = nullptr, *B = nullptr;
    uint32_t NA = 0, NB = 0;
    if (!Attached || !SND_fn_bCheckDSoundResult(Made->Buffer->Lock(0, BufferBytes, &A, &NA, &B, &NB, 0),
                                                "m_pDSBufferEx->Lock(0, m_dwBufferSize)"))
    {
        delete Made;
        return 0;
    }
    // Zero is silence in 16-bit PCM. Service writes a single block before it calls Play, so the
    // rest of the loop must already be silent.
    std::memset(A, 0, NA);
    if (B)
        std::memset(B, 0, NB);
    Made->Buffer->Unlock(A, NA, B, NB);
    Buffer = Made;
    return 1;
}

int32_t CHWStreamToolPC::PrepareBufferParam(const _SoundParam& Params)
{
    if (!Buffer || !RDSound3D::Current)
        return 0;
    Buffer->SetVolume(-10000);
    Buffer->SetVolume(0);
    if (!Buffer->Spatial || !Buffer->Buffer3D)
    {
        SND_fn_vDisplayErrorEx(SndErrDynamicParameters,
                               "CHWStreamToolPC::PrepareBufferParam() : Resource should be using 3D rendering");
        return 0;
    }
    float Min = RDSound3D::Current->DefaultMinDistance();
    float Max = RDSound3D::Current->DefaultMaxDistance();
    if (Params.Flags & SndParamOwnRollOff)
    {
        // The distances are 16.16 fixed point (65536 is 1.0); without a roll-off the maximum is
        // set out of practical reach.
        Min = float(Params.RollOff.DistSatur) / 65536.0f;
        Max = Params.RollOff.TransitLinear == SndRollOffNone ? 1.0e9f : float(Params.RollOff.DistInaudible) / 65536.0f;
    }
    Buffer->Buffer3D->SetMinDistance(Min, ds8::DS3D_DEFERRED);
    Buffer->Buffer3D->SetMaxDistance(Max, ds8::DS3D_DEFERRED);
    Prepared = true;
    return 1;
}

// Measures how far the write cursor moved since the last call, adapts the shared lead to it, and
// answers how many blocks bring the written data that far ahead of the cursor. It changes GLead
// and LastWrite, so it is no plain query.
uint32_t CHWStreamToolPC::ComputeBlocksToWrite()
{
    if (State != Streaming || !Buffer)
        return 0;
    uint32_t Play = 0, Write = 0;
    // GetCurrentPosition succeeds on a buffer that is not playing too, and marks that case with a
    // play position of -1.
    if (Buffer->GetCurrentPosition(&Play, &Write) < 0 || Play == uint32_t(-1))
        return 0;
    // Adding BufferBytes before the subtraction keeps the unsigned result from wrapping: from
    // 34560 to 3840 in a buffer of 38400 gives 7680 bytes, 40 ms.
    const auto WrappedMs = [this](uint32_t To, uint32_t From) {
        return float((To + BufferBytes - From) % BufferBytes) / BytesPerMs;
    };
    const float Gap = WrappedMs(Write, Play);
    // An unmoved cursor would count as a step of 0 and pull the averages down, so it is not
    // measured.
    if (Write == LastWrite)
        return 0;
    const float Step = WrappedMs(Write, LastWrite);
    LastStepMs = Step;
    // Each new step weighs 2 percent: an average of 10 ms and a step of 20 ms give 10.2 ms.
    GLead.AverageStep = GLead.AverageStep == 0.0f ? Step : 0.02f * Step + 0.98f * GLead.AverageStep;
    const float Deviation = std::fabs(Step - GLead.AverageStep);
    GLead.AverageDeviation =
        GLead.AverageDeviation == 0.0f ? Deviation : 0.98f * GLead.AverageDeviation + 0.02f * Deviation;
    LastWrite = Write;
    // An average step of 10 ms with a deviation of 2 ms asks for a lead of 5 * 2 + 3 * 10 = 40 ms.
    const float Estimate = 5.0f * GLead.AverageDeviation + 3.0f * GLead.AverageStep;
    const float Now = NowSeconds();
    GLead.Lead = std::max(GLead.Lead, Estimate);
    if (GLead.Lead < Step)
    {
        GLead.Lead = Step;
        GLead.RaiseTime = Now;
    }
    GLead.Lead = std::max(GLead.Lead, float(BlockMs));
    // The lead cannot exceed what the buffer holds outside the stretch between the play and write
    // cursors.
    GLead.Lead = std::min(GLead.Lead, BufferDurationMs - Gap);
    // The lead rises at once but comes down to the estimate only after 3 seconds, so one quiet
    // moment does not shrink it.
    if (Now - GLead.RaiseTime > 3.0f)
    {
        GLead.Lead = std::min(GLead.Lead, Estimate);
        GLead.RaiseTime = Now;
    }
    const float Ahead = WrappedMs(WritePosition, Write);
    const float Need = GLead.Lead - Ahead;
    if (Need <= 0.0f)
        return 0;
    // With 40 ms blocks a need of 100 ms gives 2 blocks, and a need of 10 ms still gives 1.
    const uint32_t Blocks = std::max(1u, uint32_t(Need / BlockDurationMs));
    // Writing more than this would run over sound not yet played. With 150 ms ahead and a gap of
    // 20 ms, 30 ms are left of 200, so no whole block fits and the answer is 0.
    const float Room = BufferDurationMs - (Ahead + Gap);
    if (float(Blocks) * BlockDurationMs > Room)
        return Room > 0.0f ? uint32_t(Room / BlockDurationMs) : 0;
    return Blocks;
}

int32_t CHWStreamToolPC::Play()
{
    if (!Buffer)
        return 0;
    uint32_t Flags = !Buffer->Spatial || RDSound3D::ForceSoftware() ? ds8::DSBPLAY_LOCSOFTWARE : 0;
    // The buffer was created with deferred location, so it must get its voice here before
    // IsInHardware can tell where it ended up.
    Buffer->AcquireResources(Flags);
    if (RDSound3D::Current && RDSound3D::Current->IsEAXCompatible() && Buffer->IsInHardware() && Buffer->Spatial)
    {
        Buffer->SetRoom();
        Buffer->ApplyObstructionOcclusion(true);
    }
    return SND_fn_bCheckDSoundResult(Buffer->Play(0, Priority, Flags | ds8::DSBPLAY_LOOPING),
                                     "m_pDSBufferEx->Play(0, m_lPrio, dwFlags)")
               ? 1
               : 0;
}

int32_t CHWStreamToolPC::LockBlock()
{
    if (!Buffer || !Buffer->Buffer)
        return 0;
    Part1 = Part2 = nullptr;
    Bytes1 = Bytes2 = 0;
    int32_t Result = Buffer->Buffer->Lock(WritePosition, BlockBytes, &Part1, &Bytes1, &Part2, &Bytes2, 0);
    // A lost buffer is restored and locked once more; a second failure is reported below.
    if (Result == ds8::DSERR_BUFFERLOST)
    {
        Buffer->Buffer->Restore();
        Result = Buffer->Buffer->Lock(WritePosition, BlockBytes, &Part1, &Bytes1, &Part2, &Bytes2, 0);
    }
    if (!SND_fn_bCheckDSoundResult(Result, "m_pDSBufferEx->Lock(m_dwWritePos, m_dwBlockSize)"))
        return 0;
    // Positions advance in whole blocks and the buffer is a whole number of blocks, so a block
    // comes in one piece. Service writes through Part1 alone and relies on that.
    if (Bytes1 == BlockBytes && !Part2)
        return 1;
    UnlockBlock();
    return 0;
}

int32_t CHWStreamToolPC::UnlockBlock()
{
    if (!Buffer || !Buffer->Buffer || !Part1)
        return 0;
    const int32_t Result = Buffer->Buffer->Unlock(Part1, Bytes1, Part2, Bytes2);
    Part1 = Part2 = nullptr;
    return SND_fn_bCheckDSoundResult(Result, "m_pDSBufferEx->Unlock()") ? 1 : 0;
}

int32_t CHWStreamToolPC::Service()
{
    if (!Source)
        return 0;
    if (State == StopAndDelete || State == Delete)
        return 1;
    // A new tool gets one block before it starts, so playback begins on sound from the source.
    const uint32_t Blocks = State == Streaming ? ComputeBlocksToWrite() : 1;
    for (uint32_t Block = 0; Block < Blocks; ++Block)
    {
        if (!LockBlock())
            return 0;
        const uint32_t Frames = BlockBytes / BytesPerFrame;
        auto* Samples = static_cast<int16_t*>(Part1);
        if (State == ReleaseRequested)
        {
            // One more silent block drains what the stream left, then the
            // tool is stopped and deleted.
            State = StopAndDelete;
            if (DrainBytes >= BufferBytes)
            {
                UnlockBlock();
                return 1;
            }
            DrainBytes += BlockBytes;
            std::memset(Samples, 0, BlockBytes);
        }
        else
        {
            uint32_t Produced = 0;
            const int32_t Result = Source->Read(SndReadRequest{Frames, Samples}, Produced);
            // The clamp keeps Frames - Produced below from wrapping around.
            Produced = std::min(Produced, Frames);
            switch (Result)
            {
            case SndReadDataToo:
            case SndReadEnd:
            case SndReadTransition:
            case SndReadEndNotice:
                // Of 1920 stereo frames with 1000 produced, the last 920 (3680 bytes) are
                // silenced, so old sound in the loop is not heard again.
                std::memset(Samples + Produced * Channels, 0, (Frames - Produced) * BytesPerFrame);
                break;
            case SndReadNoData:
            case SndReadTransitionNoData:
            case SndReadEndNearNoData:
                std::memset(Samples, 0, BlockBytes);
                break;
            default:
                break;
            }
        }
        if (!UnlockBlock())
            return 0;
        // Reached only after a successful unlock; a failed pass writes at the same position next
        // time.
        WritePosition = (WritePosition + BlockBytes) % BufferBytes;
    }
    if (State == Created)
    {
        if (!Play())
            return 0;
        State = Streaming;
    }
    return 1;
}
