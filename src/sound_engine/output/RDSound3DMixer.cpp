// The mixer thread: every 10 ms it pulls the software mix in 1,024-byte
// blocks into a ring that mirrors the looping mixing buffer and copies it
// just ahead of the device's write cursor, with a lead that follows how
// far the cursor moves between passes.

#include "sound_engine/output/RDSound3D.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/io/SndOptions.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/base/SndTimer.h"
#include "sound_engine/output/SndVoiceInstances.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Brings the mixer up in dependency order: the stop event, the device, the ring and the reverb
// timer all exist before the thread starts, because ThreadMain uses them without checking. The
// ring is allocated with MixBytes, the same size as the mixing buffer, so one offset is valid in
// both. With ThreadEnabled off everything but the thread is set up, and the passes are driven
// through MixerPass.
int32_t RDSound3D::StartMixerThread(const SndFormat& Output, void* NewWindow)
{
    // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes per frame, so PullBlocks asks for 1024 / 4 =
    // 256 frames per block.
    BytesPerFrame = Output.Channels * Output.Bits / 8;
    WritePos = PreviousWrite = RingFill = RingCopy = RingFilled = 0;
    Window = NewWindow;
    StopEvent = new (std::nothrow) plat::WaitableEvent(true, false);
    if (!StopEvent)
        return -1;
    // Opening the device is retried until it succeeds or the busy handler answers 3 or 4. Answer 2
    // retries silently, and any other answer reports an error before the next try.
    while (InitDirectSound(Output, NewWindow) != 0)
    {
        const int32_t Answer = SND_fn_iSoundDriverBusy(0);
        if (Answer == 2)
            continue;
        if (Answer == 3 || Answer == 4)
            return -1;
        SND_fn_vDisplayError(19, "");
    }
    Ring = static_cast<uint8_t*>(SND_fn_pvMallocSnd(MixBytes));
    if (!Ring)
    {
        ReleaseDirectSound();
        return -1;
    }
    SND_fn_vMemsetSnd(Ring, 0, int32_t(MixBytes));
    Reverb.Timer = SND_fn_hCreateTimer();
    if (ThreadEnabled)
    {
        // The std::thread constructor throws when the system cannot start a thread, so the device
        // and the ring are given back here.
        try
        {
            Mixer = std::thread([this] { ThreadMain(); });
        }
        catch (...)
        {
            ReleaseDirectSound();
            SND_fn_vFreeSnd(Ring);
            Ring = nullptr;
            return -1;
        }
    }
    return 0;
}

// The event and the ring are freed only after the join, since the thread uses both until it
// returns. A caller must not hold Mutex, because the thread may be waiting for it and the join
// would never end. A thread that never started is not joinable and is skipped.
void RDSound3D::StopMixerThread()
{
    if (StopEvent)
        StopEvent->Set();
    if (Mixer.joinable())
        Mixer.join();
    delete StopEvent;
    StopEvent = nullptr;
    if (Ring)
        SND_fn_vFreeSnd(Ring);
    Ring = nullptr;
}

void RDSound3D::ThreadMain()
{
    // The wait on the stop event is also the 10 ms clock: a timeout means another pass, and any
    // other result ends the thread.
    while (plat::WaitForObject(*StopEvent, PeriodMs) == plat::WaitTimedOut)
    {
        // A false result means the stop event ended the wait and the tool lock was not taken, so
        // there is nothing to release before returning.
        if (!SndEnterToolLockOrObject(*StopEvent))
            return;
        {
            std::lock_guard Guard(Mutex);
            SndHandOverAttackBuffers(*this);
            ServiceHardwareStreamTools(1);
            MixWrite();
        }
        QuitCriticalSectionTool();
        // The deferred callbacks run after both locks have been dropped, so they do not hold up
        // threads waiting for either.
        if (!SndNotifyQueue::PumpUnless(*StopEvent))
            return;
        ++Passes;
    }
}

// Runs the same steps as one turn of ThreadMain on the calling thread, but without the stop event,
// so it waits for the tool lock as long as needed.
void RDSound3D::MixerPass()
{
    EnterCriticalSectionTool_();
    {
        std::lock_guard Guard(Mutex);
        SndHandOverAttackBuffers(*this);
        ServiceHardwareStreamTools(1);
        MixWrite();
    }
    QuitCriticalSectionTool();
    SndNotifyQueue::Pump();
    ++Passes;
}

int32_t RDSound3D::ClearMixBuffer()
{
    if (!MixBuffer)
        return 0;
    void *A = nullptr, *B = nullptr;
    uint32_t NA = 0, NB = 0;
    int32_t Result = MixBuffer->Lock(0, MixBytes, &A, &NA, &B, &NB, 0);
    // DirectSound can take a buffer's memory away; Restore gets it back, and the lock is tried
    // once more.
    if (Result == ds8::DSERR_BUFFERLOST)
    {
        MixBuffer->Restore();
        Result = MixBuffer->Lock(0, MixBytes, &A, &NA, &B, &NB, 0);
    }
    if (!SND_fn_bCheckDSoundResult(Result, "m_lpDSSecondBuff8->Lock(0, dwBufferBytes, &lpvPtr1, &dwBytes1, &lpvPtr2, &dwBytes2, 0)"))
        return 0;
    SND_fn_vMemsetSnd(A, 0, int32_t(NA));
    SND_fn_vMemsetSnd(B, 0, int32_t(NB));
    return SND_fn_bCheckDSoundResult(MixBuffer->Unlock(A, NA, B, NB), "m_lpDSSecondBuff8->Unlock(lpvPtr1, dwBytes1, lpvPtr2, dwBytes2)") ? 1 : 0;
}

void RDSound3D::PullBlocks(uint32_t Count)
{
    const uint32_t FramesPerBlock = BlockBytes / BytesPerFrame;
    for (uint32_t Block = 0; Block < Count; ++Block)
    {
        // The whole block is written at this one address without a wrap check. That holds only
        // while MixBytes is a multiple of BlockBytes and RingFill sits on a block boundary.
        uint8_t* At = Ring + RingFill;
        uint32_t Produced = 0;
        if (Input)
        {
            SndReadRequest Request;
            Request.Frames = FramesPerBlock;
            Request.Buffer = reinterpret_cast<int16_t*>(At);
            const int32_t Status = Input->Read(Request, Produced);
            if (Status == SndReadError || Status == SndReadNoData)
                Produced = 0;
        }
        // Whatever the input did not deliver is silence: the ring never
        // hands the mixing buffer stale sound.
        Produced = std::min(Produced, FramesPerBlock);
        SND_fn_vMemsetSnd(At + Produced * BytesPerFrame, 0, int32_t(BlockBytes - Produced * BytesPerFrame));
        RingFill = (RingFill + BlockBytes) % MixBytes;
        // Equal offsets right after a fill mean a full ring, not an empty one. MixWrite reads the
        // same equality as empty, because there the copy has just caught up.
        RingFilled = RingFill == RingCopy ? MixBytes : (RingFill + MixBytes - RingCopy) % MixBytes;
    }
}

// One pass measures how far the device's write cursor moved, adapts the lead, then pulls and
// copies enough blocks to restore that lead. It returns 1 when the lead already suffices or the
// copy succeeded, and 0 when a device call failed or the cursor has not moved.
int32_t RDSound3D::MixWrite()
{
    if (!MixBuffer || !Ring)
        return 0;
    const uint32_t B = MixBytes;
    uint32_t Play = 0, Write = 0;
    if (!SND_fn_bCheckDSoundResult(MixBuffer->GetCurrentPosition(&Play, &Write),
                                   "m_lpDSSecondBuff8->GetCurrentPosition(&dwPlayPos, &dwWritePos)"))
        return 0;
    // The stretch between the play and write cursors must not be overwritten. With a 65536-byte
    // buffer, Play 65000 and Write 2000 give -63000, which wraps to 2536.
    int32_t Gap = int32_t(Write) - int32_t(Play);
    if (Gap < 0)
        Gap += int32_t(B);
    if (Write == PreviousWrite)
        return 0;
    RawStep = int32_t(Write) - int32_t(PreviousWrite);
    WrappedStep = RawStep < 0 ? RawStep + int32_t(B) : RawStep;
    const int32_t Step = WrappedStep;
    // A slow running average that the first step seeds directly. An average of 1764 followed by a
    // step of 2764 becomes 55.28 + 1728.72 = 1784.
    AverageStep = AverageStep == 0.0f ? float(Step) : 0.02f * float(Step) + 0.98f * AverageStep;
    const float Deviation = std::fabs(float(Step - int32_t(AverageStep)));
    AverageDeviation = AverageDeviation == 0.0f ? Deviation : 0.02f * Deviation + 0.98f * AverageDeviation;
    ++PassCounter;
    // The write cursor passed the written data when the written end lies
    // within the stretch it moved over since the last pass; measured as
    // distances around the ring, so a cursor that wrapped is seen too.
    const uint32_t ToWritten = (WritePos + B - PreviousWrite) % B;
    const bool Lag = ToWritten != 0 && ToWritten <= uint32_t(Step);
    PreviousWrite = Write;

    // An average step of 1764 with a deviation of 100 asks for 5292 + 500 = 5792 bytes of lead.
    const float Estimate = 3.0f * AverageStep + 5.0f * AverageDeviation;
    if (float(Lead) < Estimate)
        Lead = int32_t(Estimate);
    if (Lead < Step)
    {
        Lead = Step;
        PassCounter = 0;
    }
    // The lead is kept at 75 ms or more, which is 13230 bytes at 176400 bytes per second. The cap
    // below comes later and therefore wins over this floor.
    if (Lead < int32_t(0.075f * BytesPerSecond))
        Lead = int32_t(0.075f * BytesPerSecond);
    if (Lead > int32_t(B) - Gap)
        Lead = int32_t(B) - Gap;
    // The lead grows at once but shrinks only after more than 1000 counted passes, and a step
    // larger than the lead restarts that count.
    if (PassCounter > 1000)
    {
        if (float(Lead) > Estimate)
            Lead = int32_t(Estimate);
        PassCounter = 0;
    }
    int32_t Ahead;
    if (Lag)
    {
        char Text[96];
        std::snprintf(Text, sizeof(Text), "Lag in RDSound3D tool buffer Driver:%d, Renderer:%d\n", Step, Lead);
        _snd_debugger_output(Text);
        ++Lags;
        // Writing resumes at the block boundary at or below the cursor, for example 4096 for a
        // cursor at 5000. The ring offsets follow, which drops whatever the ring still held.
        WritePos = (Write & ~(BlockBytes - 1)) % B;
        RingFill = RingCopy = PreviousWrite = WritePos;
        Ahead = 0;
    }
    else
    {
        Ahead = int32_t(RingCopy) - int32_t(Write);
        if (Ahead < 0)
            Ahead += int32_t(B);
    }
    const int32_t Need = Lead - Ahead;
    if (Need < 0)
        return 1;
    // A shortfall of 5000 bytes gives 4 blocks, and one of 300 still gives 1. The room check then
    // keeps the data from running round into the stretch before the write cursor.
    int32_t Blocks = std::max(Need / int32_t(BlockBytes), 1);
    const int32_t Room = int32_t(B) - Ahead - Gap;
    if (Blocks * int32_t(BlockBytes) > Room)
        Blocks = std::max(Room, 0) / int32_t(BlockBytes);
    if (Blocks == 0)
        return 1;
    PullBlocks(uint32_t(Blocks));
    const uint32_t Bytes = uint32_t(Blocks) * BlockBytes;
    void *P1 = nullptr, *P2 = nullptr;
    uint32_t N1 = 0, N2 = 0;
    int32_t Result = MixBuffer->Lock(WritePos, Bytes, &P1, &N1, &P2, &N2, 0);
    if (Result == ds8::DSERR_BUFFERLOST)
    {
        MixBuffer->Restore();
        Result = MixBuffer->Lock(WritePos, Bytes, &P1, &N1, &P2, &N2, 0);
    }
    if (!SND_fn_bCheckDSoundResult(Result, "m_lpDSSecondBuff8->Lock(m_dwWritePos, dwBytes, &lpvPtr1, &dwBytes1, &lpvPtr2, &dwBytes2, 0)"))
        return 0;
    // A lock that crosses the buffer's end comes back in two parts; the second starts at offset 0
    // in the buffer and so also in the ring.
    SND_fn_vMemCopySnd(P1, Ring + WritePos, int32_t(N1));
    if (P2)
        SND_fn_vMemCopySnd(P2, Ring, int32_t(N2));
    WritePos = (WritePos + Bytes) % B;
    RingCopy = WritePos;
    RingFilled = RingFill == WritePos ? 0 : (RingFill + B - WritePos) % B;
    LatencyBytes = int32_t(RingFill) - int32_t(Play);
    if (LatencyBytes < 0)
        LatencyBytes += int32_t(B);
    return SND_fn_bCheckDSoundResult(MixBuffer->Unlock(P1, N1, P2, N2), "m_lpDSSecondBuff8->Unlock(lpvPtr1, dwBytes1, lpvPtr2, dwBytes2)") ? 1 : 0;
}
