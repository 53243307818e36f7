// The streams' Q12 resampler against libspeexdsp (quality 3) and
// libsamplerate's linear converter (when found), on the same varied
// stereo input: 22,050 to 44,100 Hz and 48,000 to 44,100 Hz, one mixer
// period (441 output frames) per iteration. The Ogg Vorbis reader against
// plain libvorbis's ov_read on the same encoded file, the whole file per
// iteration. The IMA-ADPCM and block ADPCM decoders on ten seconds of
// varied stereo codes, the IMA one against libsndfile (when found)
// decoding the same samples from an IMA-ADPCM WAV in memory, the block
// ADPCM one against a bare table-lookup loop over the same codes (a stereo
// voice needs 88,200 samples a second).

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/streams/DecoderTestSupport.h"
#include "sound_engine/streams/SndBlockAdpcmDecoder.h"
#include "sound_engine/streams/SndChainTools.h"
#include "sound_engine/streams/SndImaAdpcmDecoder.h"
#include "sound_engine/streams/SndVorbisReader.h"

#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>
#if defined(MG_BENCH_SAMPLERATE)
#include <samplerate.h>
#endif
#if defined(MG_BENCH_SNDFILE)
#include <sndfile.h>
#endif
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Measures resamplers and compressed-audio decoders on generated input, each next to a library or
// a minimal loop doing comparable work. Varied supplies the repeatable pseudo-random data behind
// the resampler input and both ADPCM streams. The encoded streams are function-local statics,
// built on first use and fetched before the timed loop, so building them is not timed. The decoder
// benchmarks open a new decoder in each iteration and read to the end, so opening is timed as
// well. Resamplers report output frames per second, the Vorbis pair decoded frames per second, and
// the ADPCM group how many real-time stereo voices one core could feed.
constexpr uint32_t PeriodFrames = 441;

// A linear congruential generator: the unsigned state wraps modulo 2^32, and one seed always gives
// the same sequence. The shift keeps the top 15 bits, which vary better than the low ones, so
// samples lie between 0 and 32767.
std::vector<int16_t> Varied(size_t Samples, uint32_t Seed)
{
    std::vector<int16_t> Out(Samples);
    uint32_t State = Seed;
    for (int16_t& Sample : Out)
    {
        State = State * 1664525u + 1013904223u;
        Sample = int16_t(State >> 17);
    }
    return Out;
}

// Endless varied stereo frames at a rate.
class FLoop final : public SndSourceNode
{
public:
    // 1 << 16 samples are 32768 stereo frames. The size must stay a power of two, because Read
    // wraps its position with a mask.
    explicit FLoop(uint32_t Rate) : Data(Varied(1 << 16, Rate)) { SetFormat({1, 16, 2, Rate}); }
    // Fills the whole request every time and never reports an end, so a resampler pulling from it
    // is never short of input.
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override
    {
        for (uint32_t Frame = 0; Frame < Request.Frames; ++Frame)
        {
            Request.Buffer[Frame * 2] = Data[At];
            Request.Buffer[Frame * 2 + 1] = Data[At + 1];
            // At moves in steps of two and stays even, so At + 1 is always in range. After the
            // last frame at 65534 the sum is 65536, which the mask turns into 0.
            At = (At + 2) & (Data.size() - 1);
        }
        Produced = Request.Frames;
        return SndReadData;
    }
    std::vector<int16_t> Data;
    size_t At = 0;
};

// Safe to call from each benchmark that needs it, as the static's initialiser runs once.
void Start()
{
    static const bool Started = [] {
        SND_SetMemoryHooks(std::malloc, std::realloc, std::free);
        SND_fn_vInitErrorSnd();
        return true;
    }();
    (void)Started;
}

void Q12(benchmark::State& State)
{
    Start();
    const uint32_t InRate = uint32_t(State.range(0));
    // Declared before the resampler that holds its address, so it is destroyed after it.
    FLoop Input(InRate);
    SndQ12Resampler Resampler;
    Resampler.SetFormat({1, 16, 2, 44100});
    Resampler.AttachInput(&Input);
    std::vector<int16_t> Out(PeriodFrames * 2);
    for (auto _ : State)
    {
        uint32_t Produced = 0;
        benchmark::DoNotOptimize(Resampler.Read({PeriodFrames, Out.data()}, Produced));
        benchmark::ClobberMemory();
    }
    // Counts the 441 frames asked for in each iteration, the same figure the other resamplers use.
    State.SetItemsProcessed(int64_t(State.iterations()) * PeriodFrames);
}

void Speex(benchmark::State& State)
{
    const uint32_t InRate = uint32_t(State.range(0));
    int Error = 0;
    SpeexResamplerState* Resampler = speex_resampler_init(2, InRate, 44100, 3, &Error);
    const std::vector<int16_t> In = Varied(1 << 16, InRate);
    std::vector<int16_t> Out(PeriodFrames * 2);
    size_t At = 0;
    for (auto _ : State)
    {
        // The input needed for one period plus two spare frames, so that rounding does not leave
        // the output short: 220 + 2 = 222 at 22050 Hz, 480 + 2 = 482 at 48000 Hz. Both counts are
        // set afresh in each iteration because the call overwrites them with what it consumed and
        // produced.
        spx_uint32_t InFrames = spx_uint32_t(uint64_t(PeriodFrames) * InRate / 44100 + 2);
        spx_uint32_t OutFrames = PeriodFrames;
        // Restarts from the beginning when the rest of the input is too short for a full request,
        // which keeps the read inside the vector.
        if (At + InFrames * 2 > In.size())
            At = 0;
        speex_resampler_process_interleaved_int(Resampler, In.data() + At, &InFrames, Out.data(), &OutFrames);
        // InFrames now holds the frames really consumed, so input the resampler left over is
        // offered again next time.
        At += InFrames * 2;
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * PeriodFrames);
    speex_resampler_destroy(Resampler);
}

#if defined(MG_BENCH_SAMPLERATE)
void SampleRateLinear(benchmark::State& State)
{
    const uint32_t InRate = uint32_t(State.range(0));
    int Error = 0;
    SRC_STATE* Converter = src_new(SRC_LINEAR, 2, &Error);
    const std::vector<int16_t> In16 = Varied(1 << 16, InRate);
    std::vector<float> In(In16.size());
    // The converter works on floats. The input is converted once, outside the timed loop.
    src_short_to_float_array(In16.data(), In.data(), int(In16.size()));
    std::vector<float> Out(PeriodFrames * 2);
    std::vector<int16_t> Out16(PeriodFrames * 2);
    size_t At = 0;
    for (auto _ : State)
    {
        // Zeroing also clears end_of_input, which tells the converter that more input will follow.
        SRC_DATA Data{};
        Data.input_frames = long(uint64_t(PeriodFrames) * InRate / 44100 + 2);
        if (At + size_t(Data.input_frames) * 2 > In.size())
            At = 0;
        Data.data_in = In.data() + At;
        Data.data_out = Out.data();
        Data.output_frames = PeriodFrames;
        // The ratio is output over input: 2.0 from 22050 Hz and 0.91875 from 48000 Hz.
        Data.src_ratio = 44100.0 / InRate;
        src_process(Converter, &Data);
        // The same 16-bit output as the others.
        src_float_to_short_array(Out.data(), Out16.data(), int(Data.output_frames_gen * 2));
        // Advances by what was used, not by what was offered, so no frame is skipped between
        // calls.
        At += size_t(Data.input_frames_used) * 2;
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * PeriodFrames);
    src_delete(Converter);
}
BENCHMARK(SampleRateLinear)->Arg(22050)->Arg(48000);
#endif

// Ten seconds of 44,100 Hz stereo, encoded once.
const std::vector<uint8_t>& VorbisFile()
{
    static const std::vector<uint8_t> File = SndTest::EncodeVorbis(2, 44100, 441000);
    return File;
}

void VorbisReader(benchmark::State& State)
{
    Start();
    const std::vector<uint8_t>& File = VorbisFile();
    std::vector<int16_t> Out(4096 * 2);
    uint64_t Frames = 0;
    for (auto _ : State)
    {
        // A new input and reader for each pass, so each pass starts at the first byte and includes
        // the work of opening the stream.
        SndTest::FMemoryInput Input(File);
        auto Decoder = SndTest::MakeConnected<TOggVorbisReader>(Input, 2, SndDecoderResource{}, 44100);
        if (!Decoder)
        {
            State.SkipWithError("the reader refused the file");
            return;
        }
        for (;;)
        {
            uint32_t Produced = 0;
            const int32_t Result = Decoder->Read(SndReadRequest{4096, Out.data()}, Produced);
            Frames += Produced;
            // Three results keep the loop going, NotReady among them, since it does not mean the
            // end; any other result stops it. The frames are added before this test, so those that
            // come with the final result are counted too.
            if (Result != SndDecode::Data && Result != SndDecode::LastRequested && Result != SndDecode::NotReady)
                break;
        }
        benchmark::DoNotOptimize(Out.data());
    }
    State.counters["frames"] = benchmark::Counter(double(Frames), benchmark::Counter::kIsRate);
}

// A read cursor over bytes it does not own. At never passes the end of Data, which the subtraction
// in ReadMemory relies on.
struct FMemoryFile
{
    const std::vector<uint8_t>* Data;
    size_t At;
};

// Follows fread: it returns the number of items and gives 0 at the end. With 100 bytes left, Size
// 1 and Count 8500, it copies 100 bytes and returns 100. The last test avoids dividing by a zero
// Size.
size_t ReadMemory(void* To, size_t Size, size_t Count, void* Source)
{
    auto* File = static_cast<FMemoryFile*>(Source);
    const size_t Bytes = std::min(Size * Count, File->Data->size() - File->At);
    std::memcpy(To, File->Data->data() + File->At, Bytes);
    File->At += Bytes;
    return Size ? Bytes / Size : 0;
}

void VorbisPlainLibvorbis(benchmark::State& State)
{
    const std::vector<uint8_t>& File = VorbisFile();
    std::vector<char> Out(4096 * 4);
    uint64_t Frames = 0;
    // Without a seek function libvorbisfile treats the source as a plain forward stream, and
    // without a close function it leaves the source to the caller.
    const ov_callbacks Callbacks{ReadMemory, nullptr, nullptr, nullptr};
    for (auto _ : State)
    {
        FMemoryFile Source{&File, 0};
        OggVorbis_File Vorbis;
        if (ov_open_callbacks(&Source, &Vorbis, nullptr, 0, Callbacks) != 0)
        {
            State.SkipWithError("libvorbis refused the file");
            return;
        }
        int Section = 0;
        long Bytes = 0;
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. ov_read returns
        // bytes, and a stereo frame takes 4 of them, so 4096 bytes are 1024 frames. Zero at the
        // end and negative error codes both leave the loop.
        while ((Bytes = ov_read(&Vorbis, Out.data(), int(Out.size()), 0, 2, 1, &Section)) > 0)
            Frames += uint64_t(Bytes) / 4;
        // Frees what the successful open allocated; without it each iteration would leak a
        // decoder.
        ov_clear(&Vorbis);
        benchmark::DoNotOptimize(Out.data());
    }
    State.counters["frames"] = benchmark::Counter(double(Frames), benchmark::Counter::kIsRate);
}

constexpr uint32_t AdpcmFrames = 441000; // ten seconds at 44,100 Hz

// Writes the lowest byte first whatever the host's byte order: 2048 becomes 00 08 00 00. The
// caller must make sure that Offset + 4 lies within Bytes.
void PutLe32(std::vector<uint8_t>& Bytes, size_t Offset, uint32_t Value)
{
    for (int32_t Index = 0; Index < 4; ++Index)
        Bytes[Offset + Index] = uint8_t(Value >> (8 * Index));
}

// Varied codes (any byte is a valid pair of codes).
std::vector<uint8_t> VariedBytes(size_t Count, uint32_t Seed)
{
    // Rounds up so that an odd Count is covered: 5 bytes need 3 words, and the sixth byte is left
    // out of the copy.
    const std::vector<int16_t> Words = Varied((Count + 1) / 2, Seed);
    std::vector<uint8_t> Out(Count);
    std::memcpy(Out.data(), Words.data(), Count);
    return Out;
}

// A stereo IMA-ADPCM stream: its header, ten plain frames, then one byte
// of two codes per frame.
const std::vector<uint8_t>& ImaStream()
{
    static const std::vector<uint8_t> Stream = [] {
        // One byte holds a frame's two codes, and the ten plain frames need none, which leaves
        // 440990 bytes.
        const std::vector<uint8_t> Codes = VariedBytes(AdpcmFrames - 10, 7);
        // A plain frame takes 4 bytes, two 16-bit samples. These 40 bytes keep the zeros the
        // vector is filled with, so the stream starts with silence.
        const size_t CodesAt = SndImaHeaderBytes + 10 * 4;
        std::vector<uint8_t> Out(CodesAt + Codes.size(), 0);
        Out[0] = SndImaVersion;
        Out[12] = 1;
        Out[18] = 20;
        Out[22] = 20;
        std::copy(Codes.begin(), Codes.end(), Out.begin() + ptrdiff_t(CodesAt));
        return Out;
    }();
    return Stream;
}

// A stereo 4-bit block ADPCM stream: 2,048 codes a block, a keyframe of
// rest states before every 16 blocks.
constexpr uint32_t AdpcmBlockSamples = 2048;
constexpr uint32_t AdpcmBlocksPerKeyframe = 16;

const std::vector<uint8_t>& BlockAdpcmStream()
{
    static const std::vector<uint8_t> Stream = [] {
        // Whole blocks only: 882000 samples / 2048 gives 430. The stream therefore holds 430 *
        // 1024 = 440320 frames, a little under ten seconds.
        const uint32_t Blocks = AdpcmFrames * 2 / AdpcmBlockSamples;
        // Starts as zeros, so header fields not written below read as 0. The keyframes and blocks
        // are appended after it.
        std::vector<uint8_t> Out(SndAdpcmLeadBytes + SndAdpcmHeaderBytes, 0);
        PutLe32(Out, 8, SndAdpcmVersion);
        PutLe32(Out, 12, Blocks * AdpcmBlockSamples / 2);
        PutLe32(Out, 16, Blocks);
        PutLe32(Out, 20, AdpcmBlockSamples);
        PutLe32(Out, 24, AdpcmBlockSamples);
        PutLe32(Out, 28, AdpcmBlocksPerKeyframe);
        PutLe32(Out, 44, 4);
        PutLe32(Out, 48, 1);
        PutLe32(Out, 52, 2);
        // A block takes 1025 bytes here, 1024 for its 2048 four-bit codes and one more. The same
        // size is used again below to find where each block starts.
        const std::vector<uint8_t> Codes = VariedBytes(size_t(Blocks) * (AdpcmBlockSamples / 2 + 1), 11);
        for (uint32_t Block = 0; Block < Blocks; ++Block)
        {
            // True for blocks 0, 16, 32 and so on up to 416, which makes 27 keyframes. Each holds
            // one record per channel and goes in just before its block.
            if (Block % AdpcmBlocksPerKeyframe == 0)
                for (uint32_t Channel = 0; Channel < 2; ++Channel)
                {
                    uint8_t Record[SndAdpcmStateBytes];
                    // A default-constructed state writes its own record, so the bytes keep to the
                    // layout the decoder's state type defines.
                    SndAdpcmChannelState().Store(Record);
                    Out.insert(Out.end(), Record, Record + SndAdpcmStateBytes);
                }
            const auto First = Codes.begin() + ptrdiff_t(Block) * (AdpcmBlockSamples / 2 + 1);
            Out.insert(Out.end(), First, First + AdpcmBlockSamples / 2 + 1);
        }
        return Out;
    }();
    return Stream;
}

// Drains a decoder of the stream: the frames it gave.
template <class TDecoder>
uint64_t DecodeAll(const std::vector<uint8_t>& Stream, std::vector<int16_t>& Out)
{
    SndTest::FMemoryInput Input(Stream);
    auto Decoder = SndTest::MakeConnected<TDecoder>(Input, 2, SndDecoderResource{}, 44100);
    // A refused stream gives 0 frames, which AdpcmDecoder takes as its sign of failure.
    if (!Decoder)
        return 0;
    uint64_t Frames = 0;
    for (;;)
    {
        uint32_t Produced = 0;
        // The request is sized from the buffer, two samples to a frame: 8192 samples allow 4096
        // frames.
        const int32_t Result = Decoder->Read(SndReadRequest{uint32_t(Out.size() / 2), Out.data()}, Produced);
        Frames += Produced;
        if (Result != SndDecode::Data && Result != SndDecode::LastRequested && Result != SndDecode::NotReady)
            return Frames;
    }
}

// Shared body of the two ADPCM decoder benchmarks. Stream is only read, so every pass decodes the
// same bytes from the start.
template <class TDecoder>
void AdpcmDecoder(benchmark::State& State, const std::vector<uint8_t>& Stream)
{
    Start();
    std::vector<int16_t> Out(4096 * 2);
    uint64_t Frames = 0;
    for (auto _ : State)
    {
        const uint64_t Made = DecodeAll<TDecoder>(Stream, Out);
        if (Made == 0)
        {
            State.SkipWithError("the decoder refused the stream");
            return;
        }
        Frames += Made;
        benchmark::DoNotOptimize(Out.data());
    }
    // Samples a second over what a stereo voice needs: voices per core.
    State.counters["voices"] = benchmark::Counter(double(Frames) * 2 / 88200.0, benchmark::Counter::kIsRate);
}

void ImaAdpcm(benchmark::State& State)
{
    AdpcmDecoder<TImaAdpcm>(State, ImaStream());
}

#if defined(MG_BENCH_SNDFILE)
// A WAV file in memory for libsndfile's virtual file interface.
struct FWavInMemory
{
    // Owned here and grown by Write. At stays between 0 and the size, which Read and Write rely
    // on.
    std::vector<uint8_t> Bytes;
    sf_count_t At = 0;

    static sf_count_t Length(void* Data) { return sf_count_t(static_cast<FWavInMemory*>(Data)->Bytes.size()); }
    // Any Whence other than SEEK_SET and SEEK_CUR counts from the end. The target is clamped to
    // the file: in 100 bytes, -10 from the end gives 90, and 20 past the end gives 100.
    static sf_count_t Seek(sf_count_t Offset, int Whence, void* Data)
    {
        auto* File = static_cast<FWavInMemory*>(Data);
        const sf_count_t Base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? File->At : sf_count_t(File->Bytes.size());
        File->At = std::clamp<sf_count_t>(Base + Offset, 0, sf_count_t(File->Bytes.size()));
        return File->At;
    }
    static sf_count_t Read(void* Out, sf_count_t Count, void* Data)
    {
        auto* File = static_cast<FWavInMemory*>(Data);
        // Cut to what is left, so a read at the end copies nothing and returns 0.
        const sf_count_t Got = std::min<sf_count_t>(Count, sf_count_t(File->Bytes.size()) - File->At);
        std::memcpy(Out, File->Bytes.data() + File->At, size_t(Got));
        File->At += Got;
        return Got;
    }
    static sf_count_t Write(const void* In, sf_count_t Count, void* Data)
    {
        auto* File = static_cast<FWavInMemory*>(Data);
        // Grows the file only when the write passes its end: 20 bytes at 90 in a 100-byte file
        // make it 110. Writing over earlier bytes, as libsndfile does when it updates the header,
        // keeps the length.
        if (File->At + Count > sf_count_t(File->Bytes.size()))
            File->Bytes.resize(size_t(File->At + Count));
        std::memcpy(File->Bytes.data() + File->At, In, size_t(Count));
        File->At += Count;
        return Count;
    }
    static sf_count_t Tell(void* Data) { return static_cast<FWavInMemory*>(Data)->At; }
    static SF_VIRTUAL_IO* Io()
    {
        // The order is fixed by SF_VIRTUAL_IO. One static table serves every file, because the
        // file itself arrives as the user data pointer.
        static SF_VIRTUAL_IO Table{Length, Seek, Read, Write, Tell};
        return &Table;
    }
};

// The samples our IMA decoder gives for the stream, written by libsndfile
// as a stereo IMA-ADPCM WAV at 44,100 Hz.
const std::vector<uint8_t>& ImaWav()
{
    static const std::vector<uint8_t> Wav = [] {
        std::vector<int16_t> Block(4096 * 2);
        std::vector<int16_t> Samples;
        SndTest::FMemoryInput Input(ImaStream());
        auto Decoder = SndTest::MakeConnected<TImaAdpcm>(Input, 2, SndDecoderResource{}, 44100);
        // The cap on reads ends the loop even if NotReady kept coming back. If no decoder could be
        // made, Samples stays empty.
        for (int Reads = 0; Decoder && Reads < 100000; ++Reads)
        {
            uint32_t Produced = 0;
            const int32_t Result = Decoder->Read(SndReadRequest{4096, Block.data()}, Produced);
            // Produced counts frames, so twice as many samples are taken, and the unused rest of
            // the block is left out.
            Samples.insert(Samples.end(), Block.begin(), Block.begin() + Produced * 2);
            if (Result != SndDecode::Data && Result != SndDecode::LastRequested && Result != SndDecode::NotReady)
                break;
        }
        FWavInMemory File;
        SF_INFO Info{};
        Info.samplerate = 44100;
        Info.channels = 2;
        Info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
        SNDFILE* Writer = sf_open_virtual(FWavInMemory::Io(), SFM_WRITE, &Info, &File);
        if (!Writer)
            return std::vector<uint8_t>();
        sf_writef_short(Writer, Samples.data(), sf_count_t(Samples.size() / 2));
        // Closing flushes the last block and completes the header, so it has to come before
        // File.Bytes is returned.
        sf_close(Writer);
        return File.Bytes;
    }();
    return Wav;
}

void ImaAdpcmLibsndfile(benchmark::State& State)
{
    const std::vector<uint8_t>& Wav = ImaWav();
    // ImaWav returns an empty vector when the writer could not be opened.
    if (Wav.empty())
    {
        State.SkipWithError("libsndfile could not write the IMA-ADPCM WAV");
        return;
    }
    std::vector<int16_t> Out(4096 * 2);
    uint64_t Frames = 0;
    for (auto _ : State)
    {
        FWavInMemory File;
        // Each pass reads its own copy of the WAV from position 0; making that copy falls within
        // the timed loop.
        File.Bytes = Wav;
        SF_INFO Info{};
        SNDFILE* Reader = sf_open_virtual(FWavInMemory::Io(), SFM_READ, &Info, &File);
        if (!Reader)
        {
            State.SkipWithError("libsndfile refused the WAV");
            return;
        }
        sf_count_t Got;
        // sf_readf_short counts in frames, so 4096 fills the 8192 samples of Out, and 0 marks the
        // end.
        while ((Got = sf_readf_short(Reader, Out.data(), 4096)) > 0)
            Frames += uint64_t(Got);
        sf_close(Reader);
        benchmark::DoNotOptimize(Out.data());
    }
    State.counters["voices"] = benchmark::Counter(double(Frames) * 2 / 88200.0, benchmark::Counter::kIsRate);
}
#endif

void BlockAdpcm(benchmark::State& State)
{
    AdpcmDecoder<TAdpcm>(State, BlockAdpcmStream());
}

// The least a 4-bit decoder must do: a table lookup and a clamp per code.
void BareTableLookup(benchmark::State& State)
{
    const std::vector<uint8_t>& Stream = BlockAdpcmStream();
    // Two samples for each byte. The loop walks every byte of the stream, its header and keyframe
    // records included, and treats each as a pair of codes.
    std::vector<int16_t> Out(Stream.size() * 2);
    // Indexed by the whole 4-bit code: 0 to 7 step up, and 8 to 15 step down by one more than
    // their counterpart.
    static const int16_t Steps[16] = {0, 7, 16, 29, 47, 72, 104, 146, -1, -8, -17, -30, -48, -73, -105, -147};
    uint64_t Samples = 0;
    for (auto _ : State)
    {
        int32_t Left = 0, Right = 0;
        int16_t* To = Out.data();
        for (uint8_t Byte : Stream)
        {
            // The high four bits drive the left channel and the low four the right. From rest,
            // byte 0x19 moves left by 7 * 64 = 448 and right by -8 * 64 = -512. Clamping in 32
            // bits before the store keeps a long climb from wrapping to a negative sample.
            Left = std::clamp(Left + Steps[Byte >> 4] * 64, -32768, 32767);
            Right = std::clamp(Right + Steps[Byte & 15] * 64, -32768, 32767);
            *To++ = int16_t(Left);
            *To++ = int16_t(Right);
        }
        Samples += Stream.size() * 2;
        benchmark::DoNotOptimize(Out.data());
    }
    // Samples already counts both channels, so there is no factor of 2 as in the frame-based
    // counters.
    State.counters["voices"] = benchmark::Counter(double(Samples) / 88200.0, benchmark::Counter::kIsRate);
}
} // namespace

// The arguments are input rates; the output is fixed at 44100 Hz, so the first case doubles the
// rate and the second lowers it.
BENCHMARK(Q12)->Arg(22050)->Arg(48000);
BENCHMARK(Speex)->Arg(22050)->Arg(48000);
BENCHMARK(VorbisReader)->Unit(benchmark::kMillisecond);
BENCHMARK(VorbisPlainLibvorbis)->Unit(benchmark::kMillisecond);
BENCHMARK(ImaAdpcm)->Unit(benchmark::kMillisecond);
#if defined(MG_BENCH_SNDFILE)
BENCHMARK(ImaAdpcmLibsndfile)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BlockAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BareTableLookup)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
