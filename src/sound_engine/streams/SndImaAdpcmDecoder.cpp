/*
 * Decodes IMA-ADPCM in one pass, from header to plain frames to nibbles, with the progress kept in
 * members between reads. Read works out how many bytes the wanted frames need, fetches them in one
 * request, and lets TakeHeader load the channel states before the first nibble is decoded. A mono
 * byte holds two samples, so an odd request leaves one in HeldSample for the next read. If the
 * stream ends while samples are still owed, EndPending keeps the decoder running until they are
 * out. After Reset, both SetFormat and Connect are needed before Read can work.
 */
#include "sound_engine/streams/SndImaAdpcmDecoder.h"

#include "sound_engine/base/SndError.h"

#include <algorithm>

// Bit 3 of a code is its sign, so both halves are alike. Small differences lower the step index by
// one and large ones raise it by up to 8.
const int8_t SndImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const int16_t SndImaStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Uses the present step for the difference and moves the index for the next code. From predictor 0
// and index 0, code 7 gives step 7, difference 7 * 15 >> 3 = 13, sample 13 and index 8; code 15
// gives -13.
int16_t SndImaDecodeNibble(SndImaChannelState& State, uint8_t Code)
{
    Code &= 15;
    const int32_t Step = SndImaStepTable[State.StepIndex];
    // The clamp keeps the index inside the 89 steps, which the next call relies on when it reads
    // the table unchecked.
    State.StepIndex = int8_t(std::clamp(State.StepIndex + SndImaIndexTable[Code], 0, 88));
    const int32_t Difference = (Step * (2 * (Code & 7) + 1)) >> 3;
    const int32_t Predicted = (Code & 8) ? State.Predictor - Difference : State.Predictor + Difference;
    State.Predictor = int16_t(std::clamp(Predicted, -32768, 32767));
    return State.Predictor;
}

namespace
{
int16_t ReadLe16(const uint8_t* Bytes)
{
    // Builds the value byte by byte, so the result does not depend on the machine's byte order or
    // on alignment.
    return int16_t(uint16_t(Bytes[0] | (Bytes[1] << 8)));
}
} // namespace

TImaAdpcm::~TImaAdpcm()
{
    if (Buffer)
        SND_fn_vFreeSnd(Buffer);
}

int32_t TImaAdpcm::SetFormat(const SndFormat& NewFormat)
{
    if (!SndNode::SetFormat(NewFormat))
        return 0;
    // The channel count doubles as the shift: 1 << 1 is 2 bytes for a mono frame, 1 << 2 is 4 for
    // a stereo one. This holds for one and two channels only.
    FrameShift = NewFormat.Channels;
    Stereo = NewFormat.Channels != 1;
    // The first buffer is 512 bytes for mono and 1024 for stereo; Read enlarges it when a request
    // needs more.
    if (!Buffer && !GrowBuffer((1024u << FrameShift) / 4))
        return 0;
    return 1;
}

bool TImaAdpcm::GrowBuffer(uint32_t Bytes)
{
    if (Bytes <= Capacity && Buffer)
        return true;
    void* Grown = Buffer ? SND_fn_pvReAllocSnd(Buffer, Bytes) : SND_fn_pvMallocSnd(Bytes);
    // On failure Buffer and Capacity keep their old values, so the destructor still frees the old
    // block.
    if (!Grown)
        return false;
    Buffer = static_cast<uint8_t*>(Grown);
    Capacity = Bytes;
    return true;
}

void TImaAdpcm::Reset()
{
    SndNode::Reset();
    Input = nullptr;
    ConnectCount = 0;
    // Zero marks the decoder as unformatted, and Read answers Error until SetFormat runs. The byte
    // buffer is kept for reuse.
    FrameShift = 0;
    Delivered = 0;
    HeaderRead = false;
    Held = false;
    EndPending = false;
    PlainLeft = SndImaPlainFrames;
}

float TImaAdpcm::GetTime() const
{
    if (State == SndNodeEnded)
        return -2.0f;
    // A held sample is not counted until it is emitted, so the time covers only what the caller
    // has received.
    return Format.Frequency ? float(Delivered) / float(Format.Frequency) : 0.0f;
}

bool TImaAdpcm::TakeHeader(const uint8_t* Bytes)
{
    // Kept as a copy because the last sample is needed at the end of the stream, long after the
    // read buffer has been overwritten.
    std::copy(Bytes, Bytes + SndImaHeaderBytes, Header);
    if (Header[0] != SndImaVersion)
    {
        SndReportFormatted(false, SndErrWarning, "TImaAdpcm: IMA-ADPCM version seems to be too old (res id 0x%x).",
                           Resource.Id);
        return false;
    }
    const int8_t LeftIndex = int8_t(Header[18]);
    const int8_t RightIndex = int8_t(Header[22]);
    // The step indices index the step table: an index outside it is as
    // incoherent as a wrong channel flag.
    const bool IndicesValid = LeftIndex >= 0 && LeftIndex <= 88 && (!Stereo || (RightIndex >= 0 && RightIndex <= 88));
    if (Header[12] != (Stereo ? 1 : 0) || !IndicesValid)
    {
        SndReportFormatted(false, SndErrWarning, "TImaAdpcm: Incoherency in IMA-ADPCM resource header (res id 0x%x).",
                           Resource.Id);
        return false;
    }
    Channels[0] = {ReadLe16(Header + 16), LeftIndex};
    // A mono header's right index is not checked above, so it is replaced by 0 here.
    Channels[1] = {ReadLe16(Header + 20), Stereo ? RightIndex : int8_t(0)};
    HeaderRead = true;
    return true;
}

int32_t TImaAdpcm::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (const int32_t Blocked = ReadState(); Blocked != Readable)
        return Blocked;
    const uint32_t Wanted = Request.Frames;
    if (Wanted == 0)
        return SndDecode::Data;
    if (!FrameShift)
        return SndDecode::Error;
    const uint32_t ChannelCount = Stereo ? 2 : 1;
    int16_t* Out = Request.Buffer;
    uint32_t OutFrames = 0;
    // Emits one frame's worth: a mono sample (stereo never holds one).
    auto Emit = [&](int16_t Sample) { Out[OutFrames++] = Sample; };
    const bool LastFlag = HeaderRead && Header[24] == 1;
    const int16_t LastSample = ReadLe16(Header + 26);

    // An earlier read met the end of the stream with its output already full. The samples still
    // owed go out here without touching the input.
    if (EndPending)
    {
        if (Held)
        {
            Emit(HeldSample);
            Held = false;
        }
        if (LastFlag)
        {
            // With one frame wanted, the held sample fills it. EndPending stays set, and the next
            // read delivers the last sample.
            if (OutFrames >= Wanted)
            {
                Produced = OutFrames;
                Delivered += OutFrames;
                return SndDecode::Data;
            }
            for (uint32_t Channel = 0; Channel < ChannelCount; ++Channel)
                Out[OutFrames * ChannelCount + Channel] = LastSample;
            ++OutFrames;
        }
        EndPending = false;
        State = SndNodeEnded;
        Produced = OutFrames;
        Delivered += OutFrames;
        return SndDecode::EndOfStream;
    }

    const uint32_t HeldCount = Held ? 1 : 0;
    const uint32_t Plain = std::min(PlainLeft, Wanted);
    // Frames that must come from nibbles, after the held sample and the plain frames are taken
    // off.
    uint32_t Decode = Wanted > HeldCount + PlainLeft ? Wanted - HeldCount - PlainLeft : 0;
    if (!Stereo && (Decode & 1))
        ++Decode; // one sample decoded ahead, held for the next read
    const uint32_t FrameBytes = 1u << FrameShift;
    const uint32_t HeaderBytes = HeaderRead ? 0 : SndImaHeaderBytes;
    // Nibbles take a quarter of the space of PCM. A first mono read of 100 frames asks for 28 + 20
    // + 45 = 93 bytes, a stereo one for 28 + 40 + 90 = 158.
    const uint32_t Bytes = HeaderBytes + Plain * FrameBytes + Decode * FrameBytes / 4;
    if (!GrowBuffer(Bytes))
    {
        SND_fn_vDisplayError(SndErrMemory, "IMA input buffer is not valid.");
        State = SndNodeEnded;
        return SndDecode::Error;
    }

    uint32_t Count = 0;
    const int32_t Result = Input->ReadBytes(Bytes, Buffer, Count, this, true);
    if (Result != SndDecode::Data && Result != SndDecode::LastRequested && Result != SndDecode::EndOfStream)
    {
        // NotReady leaves all progress untouched, so the same read can be repeated later; other
        // results end the decoding.
        if (Result != SndDecode::NotReady)
            State = SndNodeEnded;
        return Result;
    }
    Count = std::min(Count, Bytes);
    // Set early, and taken back below if samples are still owed.
    if (Result == SndDecode::EndOfStream)
        State = SndNodeEnded;
    const uint8_t* Cursor = Buffer;
    const uint8_t* End = Buffer + Count;
    if (!HeaderRead)
    {
        if (Count < SndImaHeaderBytes)
        {
            // The stream ended inside its header: nothing to play.
            State = SndNodeEnded;
            return Result == SndDecode::EndOfStream ? Result : SndDecode::Error;
        }
        if (!TakeHeader(Cursor))
        {
            State = SndNodeEnded;
            return SndDecode::Error;
        }
        Cursor += SndImaHeaderBytes;
    }
    // A stream can end early, so only the plain frames that arrived whole are copied.
    const uint32_t PlainCame = std::min<uint32_t>(Plain, uint32_t(End - Cursor) / FrameBytes);
    for (uint32_t Sample = 0; Sample < PlainCame * ChannelCount; ++Sample, Cursor += 2)
        Out[Sample] = ReadLe16(Cursor);
    OutFrames += PlainCame;
    PlainLeft -= PlainCame;
    if (PlainCame < Plain)
        Cursor = End; // the stream ended inside its plain frames

    // The held sample was decoded before these bytes, so it has to go out ahead of them.
    if (Held)
    {
        Emit(HeldSample);
        Held = false;
    }
    if (Stereo)
    {
        for (; Cursor < End && OutFrames < Wanted; ++Cursor)
        {
            Out[OutFrames * 2] = SndImaDecodeNibble(Channels[0], uint8_t(*Cursor >> 4));
            Out[OutFrames * 2 + 1] = SndImaDecodeNibble(Channels[1], uint8_t(*Cursor & 15));
            ++OutFrames;
        }
    }
    else
    {
        for (; Cursor < End && OutFrames < Wanted; ++Cursor)
        {
            Emit(SndImaDecodeNibble(Channels[0], uint8_t(*Cursor >> 4)));
            // Both nibbles are decoded even if only one sample fits, because the byte is not read
            // again and the channel state has to follow both.
            const int16_t Second = SndImaDecodeNibble(Channels[0], uint8_t(*Cursor & 15));
            if (OutFrames < Wanted)
                Emit(Second);
            else
            {
                HeldSample = Second;
                Held = true;
            }
        }
    }

    if (Result == SndDecode::EndOfStream)
    {
        bool Pending = false;
        if (Held)
        {
            if (OutFrames < Wanted)
            {
                Emit(HeldSample);
                Held = false;
            }
            else
                Pending = true;
        }
        // The header's last sample comes after the held one, so it waits while that is still
        // pending.
        if (!Pending && HeaderRead && Header[24] == 1)
        {
            if (OutFrames < Wanted)
            {
                for (uint32_t Channel = 0; Channel < ChannelCount; ++Channel)
                    Out[OutFrames * ChannelCount + Channel] = ReadLe16(Header + 26);
                ++OutFrames;
            }
            else
                Pending = true;
        }
        if (Pending)
        {
            // Back to running, or ReadState would answer Finished and the owed samples would be
            // lost. Data is returned so that the caller reads again.
            State = SndNodeRunning;
            EndPending = true;
            Produced = OutFrames;
            Delivered += OutFrames;
            return SndDecode::Data;
        }
    }
    Produced = OutFrames;
    Delivered += OutFrames;
    return Result;
}
