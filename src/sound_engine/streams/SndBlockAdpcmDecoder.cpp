/*
 * Decodes a block ADPCM stream, pulled from the node's input, into interleaved 16-bit frames. Read
 * parses the header once, then for each block reads the keyframe if one is due, reads the packed
 * codes, decodes the whole block into a buffer and copies out what the request still wants; the
 * rest waits for the next Read. Every code changes its channel's state, so decoding has to run in
 * stream order from a point where the states are known, which is why a seek goes back to a
 * keyframe and drops frames. SetFormat has to succeed before Read. SeekToTime rewinds the input
 * and notes its target, and the next Read carries it out after parsing the header again.
 */
#include "sound_engine/streams/SndBlockAdpcmDecoder.h"

#include "sound_engine/base/SndError.h"

#include <algorithm>
#include <cstring>

namespace
{
// These tables are indexed by the magnitude of a code, 0 to 8 for 4 bits and 0 to 32 for 6 bits. Q
// holds the logarithm of the difference in 1/256 of a power of two, and W the pull on the scale.
// The huge negative Q at 0 makes the difference 0 for any scale, and the one at the end of W4
// throws the scale down to its floor.
const int32_t Q4[9] = {-100000000, 8, 269, 425, 545, 645, 745, 850, -1536};
const int32_t W4[9] = {-1536, 2314, 5243, 8192, 14336, 25354, 45445, 143626, -100000000};
const int32_t Q6[33] = {-100000000, -369, -245, -133, -33,  56,   135,  207,  275,  338,  395,
                        448,        499,  548,  593,  635,  676,  717,  755,  791,  825,  858,
                        889,        919,  948,  975,  1003, 1029, 1054, 1078, 1103, 1132, 1800};
const int32_t W6[33] = {1800,  1800,  1800,  2048,  3072,  4096,  5000,  5056,  5184,   5240,  6144,
                        6880,  9624,  12880, 14952, 18040, 20480, 22920, 25600, 28040,  32560, 35840,
                        40960, 45832, 51200, 56320, 63488, 67704, 75776, 89088, 102400, 0,     0};
// Approximates 2 to a fraction, times 1024, in 32 steps; entry 16 is 1423, about 1.39.
// SndAdpcmDequantise picks the entry from the low 8 bits of the logarithm.
const int32_t Mantissa[32] = {1024, 1031, 1053, 1076, 1099, 1123, 1148, 1172, 1198, 1224, 1251,
                              1278, 1306, 1334, 1363, 1393, 1423, 1454, 1485, 1518, 1551, 1584,
                              1619, 1654, 1690, 1726, 1764, 1802, 1841, 1881, 1922, 1964};

uint32_t ReadLe32(const uint8_t* Bytes)
{
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}
int16_t ReadLe16(const uint8_t* Bytes)
{
    return int16_t(uint16_t(Bytes[0] | Bytes[1] << 8));
}
void WriteLe32(uint8_t* Bytes, uint32_t Value)
{
    for (int32_t Index = 0; Index < 4; ++Index)
        Bytes[Index] = uint8_t(Value >> (8 * Index));
}
void WriteLe16(uint8_t* Bytes, int16_t Value)
{
    Bytes[0] = uint8_t(uint16_t(Value));
    Bytes[1] = uint8_t(uint16_t(Value) >> 8);
}
int16_t Saturate16(int32_t Value)
{
    return int16_t(std::clamp(Value, -32768, 32767));
}
// Zero counts as positive, so the predictor coefficients also move when a difference is 0.
int32_t Sign(int32_t Value)
{
    return Value >= 0 ? 1 : -1;
}
} // namespace

// Bytes has to point past the lead bytes and offer 48 readable bytes. Nothing is judged here;
// TakeHeader does that. The words at 24 and 32 are skipped.
SndAdpcmHeader SndAdpcmHeader::Parse(const uint8_t* Bytes)
{
    SndAdpcmHeader Out;
    Out.Version = ReadLe32(Bytes + 0);
    Out.Length = ReadLe32(Bytes + 4);
    Out.Blocks = ReadLe32(Bytes + 8);
    Out.LastBlockSamples = ReadLe32(Bytes + 12);
    Out.BlockSamples = ReadLe32(Bytes + 16);
    Out.BlocksPerKeyframe = ReadLe32(Bytes + 20);
    Out.MidSide = ReadLe32(Bytes + 28);
    Out.Bits = ReadLe32(Bytes + 36);
    Out.Mode = ReadLe32(Bytes + 40);
    Out.Channels = ReadLe32(Bytes + 44);
    return Out;
}

// Reads one channel's part of a keyframe. The offsets are those of Store and have to change
// together with them; bytes 34 and 35 are unused.
void SndAdpcmChannelState::Load(const uint8_t* Record)
{
    Y = int32_t(ReadLe32(Record));
    for (int32_t Index = 0; Index < 2; ++Index)
        P[Index] = ReadLe16(Record + 4 + 2 * Index);
    A[0] = ReadLe16(Record + 8);
    A[1] = ReadLe16(Record + 10);
    for (int32_t Index = 0; Index < 4; ++Index)
        B[Index] = ReadLe16(Record + 12 + 2 * Index);
    Sr[0] = ReadLe16(Record + 20);
    Sr[1] = ReadLe16(Record + 22);
    for (int32_t Index = 0; Index < 5; ++Index)
        Dq[Index] = ReadLe16(Record + 24 + 2 * Index);
    LastSample = int32_t(ReadLe32(Record + 36));
    LastDq = int32_t(ReadLe32(Record + 40));
}

void SndAdpcmChannelState::Store(uint8_t* Record) const
{
    // Clearing the record first gives the unused bytes a fixed value.
    std::memset(Record, 0, SndAdpcmStateBytes);
    WriteLe32(Record, uint32_t(Y));
    WriteLe16(Record + 4, P[0]);
    WriteLe16(Record + 6, P[1]);
    WriteLe16(Record + 8, A[0]);
    WriteLe16(Record + 10, A[1]);
    for (int32_t Index = 0; Index < 4; ++Index)
        WriteLe16(Record + 12 + 2 * Index, B[Index]);
    WriteLe16(Record + 20, Sr[0]);
    WriteLe16(Record + 22, Sr[1]);
    for (int32_t Index = 0; Index < 5; ++Index)
        WriteLe16(Record + 24 + 2 * Index, Dq[Index]);
    WriteLe32(Record + 36, uint32_t(LastSample));
    WriteLe32(Record + 40, uint32_t(LastDq));
}

// Turns a code into a difference and adapts the scale Y for the next code. For 4 bits, code 10 is
// 3 above the centre 7, so with Y at 600 the logarithm is 425 + 600 = 1025, which gives a shift of
// 4, mantissa 1024 and a difference of 16; code 4 gives -16. Y then becomes (8192 + 246 * 600) >>
// 8 = 608.
int32_t SndAdpcmDequantise(SndAdpcmChannelState& State, uint32_t Code, bool SixBit)
{
    const int32_t Signed = int32_t(Code) - (SixBit ? 31 : 7);
    // The limit keeps the index inside the tables even if a code is wider than its format allows.
    const int32_t K = std::min(Signed < 0 ? -Signed : Signed, SixBit ? 32 : 8);
    const int32_t Y = int16_t(State.Y);
    const int32_t L = (SixBit ? Q6[K] : Q4[K]) + Y;
    int32_t Dq = 0;
    // A logarithm under 256 means a magnitude below 2, which is decoded as 0.
    if (L >= 256)
    {
        const int32_t Shift = L >> 8;
        // Y loaded from a keyframe has not been through the clamp below, so the shift can be
        // large. From 32 on the result is 0, and under that the 64-bit product is cut to INT32_MAX
        // before it is narrowed.
        const int64_t Scaled = Shift >= 32 ? 0 : (int64_t(Mantissa[(L & 255) >> 3]) << Shift) >> 10;
        Dq = int32_t(std::min<int64_t>(Scaled, INT32_MAX));
        if (Signed < 0)
            Dq = -Dq;
    }
    const int32_t Adapted = ((SixBit ? W6[K] : W4[K]) + 246 * Y) >> 8;
    // The clamp bounds the scale between codes, so from the second code on the shift stays at 17
    // or less.
    State.Y = std::clamp(Adapted, 271, 2560);
    return Dq;
}

// The sample is the previous one plus the previous and the new difference: 100, 5 and 16 give 121,
// and 16 is kept for the next call. The sum is unsigned because it may wrap, and the state keeps
// all 32 bits while the result takes the low 16.
int16_t SndAdpcmDecode6(SndAdpcmChannelState& State, uint32_t Code)
{
    const int32_t Dq = SndAdpcmDequantise(State, Code, true);
    const int32_t Sample = int32_t(uint32_t(State.LastSample) + uint32_t(State.LastDq) + uint32_t(Dq));
    State.LastSample = Sample;
    State.LastDq = Dq;
    return int16_t(uint16_t(uint32_t(Sample)));
}

// Predicts the sample from the last four differences (weights B) and the last two outputs (weights
// A), adds the decoded difference, then adapts the weights by signs alone. The weights are in
// 1/1024, hence the shifts by 10.
int16_t SndAdpcmDecode4(SndAdpcmChannelState& State, uint32_t Code)
{
    // Limiting the difference to 16 bits here means that the history stores exactly the value used
    // in the sum.
    const int32_t Dq = Saturate16(SndAdpcmDequantise(State, Code, false));
    int32_t Zero = 0;
    for (int32_t Index = 0; Index < 4; ++Index)
        Zero += int32_t(State.B[Index]) * State.Dq[Index];
    const int32_t Sez = Zero >> 10;
    const int32_t Sp = (int32_t(State.A[0]) * State.Sr[0] + int32_t(State.A[1]) * State.Sr[1]) >> 10;
    const int16_t Sr = int16_t(uint16_t(uint32_t(Sez + Dq + Sp)));
    const int16_t P = Saturate16(Sez + Dq);

    // Each weight loses 1/256 of itself and moves by 8 up or down: 0 becomes 8 if the new and the
    // old difference agree in sign, else -8. This has to run before the history is shifted, since
    // it pairs the new difference with the old ones.
    for (int32_t Index = 0; Index < 4; ++Index)
        State.B[Index] = Saturate16((255 * State.B[Index] + 2048 * Sign(Dq) * Sign(State.Dq[Index])) >> 8);
    int32_t A1 = State.A[0];
    int32_t A2 = State.A[1];
    // Without a sign to learn from, both weights just decay towards 0.
    if (P == 0)
    {
        A1 = (255 * A1) >> 8;
        A2 = (254 * A2) >> 8;
    }
    else
    {
        const int32_t S1 = Sign(P) * Sign(State.P[0]);
        const int32_t S2 = Sign(P) * Sign(State.P[1]);
        // F is taken from the old A1, so the new one waits in NewA1 until A2 is done. From weights
        // of 0 with both signs positive, A1 becomes 12 and A2 becomes 8.
        const int32_t F = std::clamp(4 * A1, -2048, 2048);
        const int32_t NewA1 = (255 * A1 + 3072 * S1) >> 8;
        A2 = (254 * A2 + 2 * (1024 * S2 - F * S1)) >> 8;
        A1 = NewA1;
    }
    // A2 is limited first because the range of A1 depends on it: with A2 at 8, A1 may reach 952
    // either way. These limits keep the feedback through past outputs from growing without bound.
    A2 = std::clamp(A2, -768, 768);
    A1 = std::clamp(A1, -(960 - A2), 960 - A2);
    State.A[0] = int16_t(A1);
    State.A[1] = int16_t(A2);

    // Shifts from the oldest entry down, so each value is moved on before it is overwritten.
    for (int32_t Index = 4; Index > 0; --Index)
        State.Dq[Index] = State.Dq[Index - 1];
    State.Dq[0] = int16_t(Dq);
    State.Sr[1] = State.Sr[0];
    State.Sr[0] = Sr;
    State.P[1] = State.P[0];
    State.P[0] = P;
    return Sr;
}

TAdpcm::~TAdpcm()
{
    FreeBuffers();
}

// Clears pointers and capacities together, so that Grow allocates afresh if the node is used
// again.
void TAdpcm::FreeBuffers()
{
    for (void* Block : {static_cast<void*>(States), static_cast<void*>(Keyframe), static_cast<void*>(Codes),
                        static_cast<void*>(Decoded)})
        if (Block)
            SND_fn_vFreeSnd(Block);
    States = nullptr;
    Keyframe = nullptr;
    Codes = nullptr;
    Decoded = nullptr;
    StateCount = KeyframeCapacity = CodesCapacity = DecodedCapacity = 0;
}

// Accepts 16-bit output only. The base class goes first because the states are sized by
// Format.Channels.
int32_t TAdpcm::SetFormat(const SndFormat& NewFormat)
{
    if (NewFormat.Bits != 16 || !SndNode::SetFormat(NewFormat))
        return 0;
    if (States)
        SND_fn_vFreeSnd(States);
    States = static_cast<SndAdpcmChannelState*>(SND_fn_pvMallocSnd(sizeof(SndAdpcmChannelState) * Format.Channels));
    StateCount = States ? Format.Channels : 0;
    // The memory comes raw from the allocator, so each state is constructed in place. If the
    // allocation failed StateCount is 0 and Read answers an error.
    for (uint32_t Channel = 0; Channel < StateCount; ++Channel)
        new (&States[Channel]) SndAdpcmChannelState();
    return States ? 1 : 0;
}

// Forgets the stream but keeps the buffers, so a reused node need not allocate them again.
// KeyframeReadFor of -1 matches no block number.
void TAdpcm::Reset()
{
    SndNode::Reset();
    Input = nullptr;
    ConnectCount = 0;
    HeaderRead = false;
    KeyframeLoaded = false;
    StoredFirstFrame = false;
    SawLastRequested = false;
    Block = 0;
    KeyframeReadFor = -1;
    KeyframeHave = 0;
    DecodedFrames = DecodedOffset = SkipFrames = 0;
    Position = 0;
    SeekPending = false;
}

// The target block can't be located without the header, so the input goes back to byte 0 and Read
// calls StartSeek once it has parsed it.
void TAdpcm::SeekToTime(SndReal Time)
{
    if (Input)
        Input->SeekToByte(0);
    HeaderRead = false;
    SeekPending = true;
    // Time is in 16.16 seconds: 1.5 s is 98304, which at 44100 gives frame 66150. The product
    // passes 32 bits, hence the 64-bit step. Negative times count as 0.
    SeekTarget = uint32_t((int64_t(std::max(Time, 0)) * Format.Frequency) >> 16);
    DecodedFrames = DecodedOffset = 0;
    // Set at once so that GetTime reports the new place before the next Read.
    Position = SeekTarget;
}

// Position counts frames handed out, so 22050 at 44100 is 0.5 s. The value -2 stands for an ended
// node, and a frequency of 0 gives 0 instead of a division by zero.
float TAdpcm::GetTime() const
{
    if (State == SndNodeEnded || (HeaderRead && uint64_t(Position) > uint64_t(Header.Length) * BytesPerFrame()))
        return -2.0f;
    return Format.Frequency ? float(Position) / float(Format.Frequency) : 0.0f;
}

// Makes room for at least Bytes and leaves a large enough block as it is. On failure the block and
// its capacity are unchanged, so FreeBuffers can still release it.
bool TAdpcm::Grow(uint8_t*& Block, uint32_t& Capacity, uint64_t Bytes)
{
    if (Block && Bytes <= Capacity)
        return true;
    // Capacity is a 32-bit field, so a larger size could not be recorded.
    if (Bytes > UINT32_MAX)
        return false;
    void* Grown = Block ? SND_fn_pvReAllocSnd(Block, size_t(Bytes)) : SND_fn_pvMallocSnd(size_t(Bytes));
    if (!Grown)
        return false;
    Block = static_cast<uint8_t*>(Grown);
    Capacity = uint32_t(Bytes);
    return true;
}

// Parses and checks the header, sizes the buffers and clears the channel states. Failed starts
// true and is cleared at the very end, so each early return counts as a failure and its result is
// what Read returns.
int32_t TAdpcm::TakeHeader(const uint8_t* Bytes, bool& Failed)
{
    Failed = true;
    Header = SndAdpcmHeader::Parse(Bytes + SndAdpcmLeadBytes);
    // An unsupported version ends the node with Finished, not Error.
    if (Header.Version != SndAdpcmVersion)
    {
        SndReportFormatted(false, SndErrReadFile,
                           "ADPCM file used by ResId %x (file=%s) is too old.\n\n Please recompress the original wave "
                           "file with DaduvIzozuv",
                           Resource.Id, Resource.FileName && *Resource.FileName ? Resource.FileName : "unknown");
        State = SndNodeEnded;
        return SndDecode::Finished;
    }
    const uint32_t Channels = Header.Channels;
    if (Channels == 4 || Channels == 6)
    {
        if (!Header.Predictive() || Header.MidSide != 0)
        {
            SND_fn_vDisplayError(SndErrFatal,
                                 "Only adpcm 4 Bits Separate work with sounds having more than 2 channels");
            State = SndNodeEnded;
            return SndDecode::Error;
        }
    }
    else if (Channels != 1 && Channels != 2)
    {
        SND_fn_vDisplayError(SndErrFatal, "Adpcm allows only sound files with 1, 2, 4 and 6 channels");
        State = SndNodeEnded;
        return SndDecode::Error;
    }
    // The decoder states and the frames are the voice's: a stream of more
    // (or fewer) channels would overrun them. Block counts of 0 would
    // divide by zero, and the buffers are sized on the header's counts.
    const uint32_t CodeBits = Header.Predictive() ? 4 : 6;
    if (Channels != Format.Channels || Header.BlockSamples < Channels || Header.BlocksPerKeyframe == 0 ||
        Header.BlockSamples > SndAdpcmMaxBlockSamples || Header.LastBlockSamples > Header.BlockSamples ||
        Header.Bits != CodeBits)
    {
        SndReportFormatted(false, SndErrReadFile, "ADPCM header of ResId %x is not valid for its voice.", Resource.Id);
        State = SndNodeEnded;
        return SndDecode::Error;
    }
    // Room for the reader's pair of words past the last code.
    const uint64_t CodeBytes = (Header.BlockBytes(Header.BlockSamples) + 8 + 3) & ~uint64_t(3);
    // Grow works on byte pointers, so Decoded goes through a byte view and is stored back
    // afterwards, since growing may have moved it.
    uint8_t* DecodedBytes = reinterpret_cast<uint8_t*>(Decoded);
    if (!Grow(Keyframe, KeyframeCapacity, uint64_t(Channels) * SndAdpcmStateBytes) ||
        !Grow(Codes, CodesCapacity, CodeBytes) ||
        !Grow(DecodedBytes, DecodedCapacity, uint64_t(Header.BlockSamples) * 4))
    {
        Decoded = reinterpret_cast<int16_t*>(DecodedBytes);
        SND_fn_vDisplayError(SndErrMemory, "Memory Full");
        State = SndNodeEnded;
        return SndDecode::Finished;
    }
    Decoded = reinterpret_cast<int16_t*>(DecodedBytes);
    // A stream whose mode does not load keyframes starts from these fresh states.
    for (uint32_t Channel = 0; Channel < StateCount; ++Channel)
        States[Channel] = SndAdpcmChannelState();
    Failed = false;
    return SndDecode::Data;
}

// Needs a checked header, because it divides by the frames per block and by the blocks per
// keyframe.
void TAdpcm::StartSeek()
{
    const uint32_t Channels = Header.Channels;
    const uint32_t BlockFrames = Header.BlockSamples / Channels;
    const uint32_t PerKey = Header.BlocksPerKeyframe;
    // Decoding can only start where a keyframe gives the channel states:
    // the keyframe at or before the target's block, then frames skipped.
    uint64_t TargetBlock = SeekTarget / BlockFrames;
    // A target past the end is moved to the last block. The frames to skip then cover everything
    // left, and Read runs into the end of the stream.
    if (Header.Blocks == 0)
        TargetBlock = 0;
    else if (TargetBlock >= Header.Blocks)
        TargetBlock = Header.Blocks - 1;
    // With 2048 frames per block and 8 blocks per keyframe, frame 105000 is in block 51. Decoding
    // starts at block 48, frame 98304, and 6696 frames are skipped: blocks 48 to 50 whole and 552
    // frames of block 51.
    const uint64_t Start = TargetBlock - TargetBlock % PerKey;
    // One keyframe stands before each group of PerKey blocks, so Start / PerKey of them come
    // earlier in the stream. Just the last block may be short, so those before Start have full
    // size.
    const uint64_t Byte = SndAdpcmLeadBytes + SndAdpcmHeaderBytes + Start * Header.BlockBytes(Header.BlockSamples) +
                          (Start / PerKey) * Channels * SndAdpcmStateBytes;
    SeekByte = uint32_t(std::min<uint64_t>(Byte, UINT32_MAX));
    Input->SeekToByte(SeekByte);
    Block = uint32_t(Start);
    SkipFrames = uint32_t(std::min<uint64_t>(SeekTarget - Start * BlockFrames, UINT32_MAX));
    SeekPending = false;
}

// Decodes the codes in the buffer to Decoded and returns the frame count. The states carry on from
// the block before.
uint32_t TAdpcm::DecodeBlock(uint32_t Samples)
{
    const bool SixBit = !Header.Predictive();
    const uint32_t CodeBits = SixBit ? 6 : 4;
    uint64_t BitPosition = 0;
    // Codes are packed from the top bit down in little-endian 32-bit words. Two words are joined
    // because a 6-bit code can straddle them: at bit 30 the shift is 28, which takes 2 bits from
    // the first word and 4 from the second. Both words are read for every code, so the buffer has
    // to extend past the last one.
    auto NextCode = [&]()
    {
        const uint64_t Word = BitPosition >> 5;
        const uint32_t Offset = uint32_t(BitPosition & 31);
        const uint64_t Pair = uint64_t(ReadLe32(Codes + Word * 4)) << 32 | ReadLe32(Codes + Word * 4 + 4);
        BitPosition += CodeBits;
        return uint32_t((Pair >> (64 - Offset - CodeBits)) & ((1u << CodeBits) - 1));
    };
    auto DecodeOne = [&](SndAdpcmChannelState& Channel)
    {
        const uint32_t Code = NextCode();
        return SixBit ? SndAdpcmDecode6(Channel, Code) : SndAdpcmDecode4(Channel, Code);
    };
    uint32_t Frames = 0;
    if (Header.Channels == 1)
    {
        for (uint32_t Sample = 0; Sample < Samples; ++Sample)
            Decoded[Sample] = DecodeOne(States[0]);
        Frames = Samples;
    }
    else
    {
        uint32_t Sample = 0;
        // Codes come in runs of four for one channel, then four for the other, and are interleaved
        // here. 20 samples make two such groups, 8 frames, and the 4 codes left over make 2 more.
        for (; Sample + 8 <= Samples; Sample += 8, Frames += 4)
        {
            for (uint32_t Index = 0; Index < 4; ++Index)
                Decoded[(Frames + Index) * 2] = DecodeOne(States[0]);
            for (uint32_t Index = 0; Index < 4; ++Index)
                Decoded[(Frames + Index) * 2 + 1] = DecodeOne(States[1]);
        }
        // The codes after the last group of 8 go through the first channel's state.
        for (; Sample + 2 <= Samples; Sample += 2, ++Frames)
        {
            Decoded[Frames * 2] = DecodeOne(States[0]);
            Decoded[Frames * 2 + 1] = DecodeOne(States[0]);
        }
    }
    // The first frame after a loaded keyframe is the sample stored in that keyframe; its codes
    // were still decoded to advance the states. This comes before the mid/side step because the
    // stored values are in the stream's own form.
    if (StoredFirstFrame && Frames > 0)
    {
        for (uint32_t Channel = 0; Channel < Header.Channels; ++Channel)
        {
            Decoded[Channel] = KeyframeFirst[Channel];
        }
        StoredFirstFrame = false;
    }
    if (Header.Channels == 2 && Header.MidSide == 1)
        for (uint32_t Frame = 0; Frame < Frames; ++Frame)
        {
            // Both values are read before either is overwritten. A pair of 1000 and 200 becomes
            // 1200 and 800.
            const int32_t First = Decoded[Frame * 2];
            const int32_t Second = Decoded[Frame * 2 + 1];
            Decoded[Frame * 2] = Saturate16(First + Second);
            Decoded[Frame * 2 + 1] = Saturate16(First - Second);
        }
    return Frames;
}

// Fills the request as far as the input allows. Produced is valid with every result, since frames
// may have been copied before the input ran dry or ended.
int32_t TAdpcm::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (const int32_t Blocked = ReadState(); Blocked != Readable)
        return Blocked;
    if (!States)
        return SndDecode::Error;
    if (!HeaderRead)
    {
        uint8_t Bytes[SndAdpcmLeadBytes + SndAdpcmHeaderBytes];
        uint32_t Count = 0;
        const int32_t Result = Input->ReadBytes(sizeof(Bytes), Bytes, Count, this, true);
        // HeaderRead is still false here, so the next Read tries the header again.
        if (Result != SndDecode::Data && Result != SndDecode::LastRequested)
            return Result;
        if (Count < sizeof(Bytes))
        {
            State = SndNodeEnded;
            return SndDecode::Error;
        }
        // Kept in a member because the input may say this well before the last decoded frame is
        // handed out.
        if (Result == SndDecode::LastRequested)
            SawLastRequested = true;
        bool Failed = false;
        const int32_t HeaderResult = TakeHeader(Bytes, Failed);
        if (Failed)
            return HeaderResult;
        HeaderRead = true;
        Block = 0;
        KeyframeReadFor = -1;
        KeyframeHave = 0;
        KeyframeLoaded = false;
        StoredFirstFrame = false;
        SkipFrames = 0;
        DecodedFrames = DecodedOffset = 0;
        // Has to follow the resets above, which would otherwise wipe the block and the skip count
        // it sets.
        if (SeekPending)
            StartSeek();
    }

    const uint32_t Wanted = Request.Frames;
    const uint32_t FrameBytes = BytesPerFrame();
    uint32_t OutFrames = 0;
    // Every exit from here on goes through this, so Position also advances when a Read ends early.
    auto Finish = [&](int32_t Result)
    {
        Produced = OutFrames;
        Position += OutFrames;
        return Result;
    };
    // Copies what the decoded block still has, up to what is wanted. If 548 frames were left from
    // the last Read and 1500 are wanted, it gives 548 and the next block supplies the other 952.
    auto Serve = [&]()
    {
        const uint32_t Take = std::min(DecodedFrames - DecodedOffset, Wanted - OutFrames);
        std::memcpy(Request.Buffer + size_t(OutFrames) * Format.Channels,
                    Decoded + size_t(DecodedOffset) * Format.Channels, size_t(Take) * FrameBytes);
        DecodedOffset += Take;
        OutFrames += Take;
    };
    Serve();
    while (OutFrames < Wanted)
    {
        if (Block >= Header.Blocks)
            break;
        const bool Last = Block + 1 == Header.Blocks;
        // KeyframeReadFor remembers that this block's keyframe has been taken. If the codes after
        // it are not ready, the next Read then goes straight to them.
        if (Block % Header.BlocksPerKeyframe == 0 && KeyframeReadFor != int64_t(Block))
        {
            const uint32_t Need = Header.Channels * SndAdpcmStateBytes;
            uint32_t Count = 0;
            // A keyframe may arrive in pieces: KeyframeHave keeps the bytes received so far, and
            // the next Read asks for the rest.
            const int32_t Result = Input->ReadBytes(Need - KeyframeHave, Keyframe + KeyframeHave, Count, this, true);
            KeyframeHave += std::min(Count, Need - KeyframeHave);
            if (Result == SndDecode::LastRequested)
                SawLastRequested = true;
            if (KeyframeHave < Need || (Result != SndDecode::Data && Result != SndDecode::LastRequested))
            {
                if (Result == SndDecode::EndOfStream || Result == SndDecode::Finished || Result == SndDecode::Error)
                    State = SndNodeEnded;
                // A short read that was otherwise fine is reported as not ready, so the caller
                // comes back for the remainder.
                return Finish(Result == SndDecode::Data || Result == SndDecode::LastRequested ? SndDecode::NotReady
                                                                                              : Result);
            }
            KeyframeHave = 0;
            KeyframeReadFor = Block;
            // Just the first keyframe after the header or a seek is loaded. Later ones are read to
            // get past them, as the running states already fit.
            if (!KeyframeLoaded)
            {
                KeyframeLoaded = true;
                // In other modes the states stay as TakeHeader left them.
                if (Header.Mode == 1 || Header.Mode == 3)
                {
                    for (uint32_t Channel = 0; Channel < Header.Channels; ++Channel)
                    {
                        States[Channel].Load(Keyframe + Channel * SndAdpcmStateBytes);
                        KeyframeFirst[Channel] =
                            Header.Predictive() ? States[Channel].Sr[0] : int16_t(uint16_t(States[Channel].LastSample));
                    }
                    StoredFirstFrame = true;
                }
            }
        }
        const uint32_t Samples = Last ? Header.LastBlockSamples : Header.BlockSamples;
        const uint32_t Bytes = uint32_t(Header.BlockBytes(Samples));
        uint32_t Count = 0;
        const int32_t Result = Input->ReadBytes(Bytes, Codes, Count, this, true);
        Count = std::min(Count, Bytes);
        if (Result == SndDecode::LastRequested)
            SawLastRequested = true;
        // The last block is decoded even if the stream ends inside it.
        const bool Usable = Result == SndDecode::Data || Result == SndDecode::LastRequested ||
                            (Last && Result == SndDecode::EndOfStream);
        if (!Usable)
        {
            if (Result == SndDecode::EndOfStream || Result == SndDecode::Finished || Result == SndDecode::Error)
                State = SndNodeEnded;
            return Finish(Result);
        }
        // Zeroes whatever did not arrive, along with the spare words at the end, so codes of an
        // earlier block are not decoded again.
        std::memset(Codes + Count, 0, CodesCapacity - Count);
        DecodedFrames = DecodeBlock(Samples);
        // Frames to skip after a seek may span several blocks; a block skipped whole leaves Serve
        // nothing to copy and the loop goes on.
        DecodedOffset = std::min(SkipFrames, DecodedFrames);
        SkipFrames -= DecodedOffset;
        ++Block;
        Serve();
    }
    // The node ends once the last block is decoded and handed out, which can be in the same call
    // that still produced frames.
    if (Block >= Header.Blocks && DecodedOffset >= DecodedFrames)
    {
        State = SndNodeEnded;
        return Finish(SndDecode::EndOfStream);
    }
    return Finish(SawLastRequested ? SndDecode::LastRequested : SndDecode::Data);
}
