#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndStreamAsync.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/output/SndOutputSeams.h"
#include "sound_engine/resources/SndResource.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/streams/DecoderTestSupport.h"
#include "sound_engine/streams/SndBlockAdpcmDecoder.h"
#include "sound_engine/streams/SndStreamTools.h"
#include "sound_engine/voice/SndVoiceTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using namespace SndTest;

class SndCompressedSampleTest : public FVoiceFixture
{
protected:
    // Plays the resource as a voice for the milliseconds and answers the PCM.
    std::vector<int16_t> PlayAlone(const _tdstBlockResourceMem* Resource, uint32_t Milliseconds, bool& StreamTool)
    {
        const _SoundParam Params = FlatParams();
        SndVoice* Voice = g_SndVoiceManager.Play(Resource, &Params, 0, 0, nullptr);
        EXPECT_NE(Voice, nullptr);
        StreamTool = Voice && dynamic_cast<CStreamTool*>(Voice->Tool);
        Renderer().Advance(Milliseconds);
        std::vector<int16_t> Pcm = Renderer().TakePcm();
        if (Voice && g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}))
            g_SndVoiceManager.Stop(Voice);
        g_SndVoiceManager.Shutdown();
        EXPECT_EQ(g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, nullptr), 0);
        return Pcm;
    }
};

} // namespace

TEST_F(SndCompressedSampleTest, VorbisAndImaSamplesInMemoryPlayThroughTheStreamToolAsTheirGoldens)
{
    const std::vector<uint8_t> Vorbis = EncodeVorbis(1, 44100, 4410);
    const std::vector<int16_t> Golden = DecodeVorbisGolden(Vorbis);
    ASSERT_EQ(Golden.size(), 4410u);

    // The same sound as plain PCM, and as the compressed bytes in place of its data.
    FSampleSpec Spec;
    Spec.Pcm = Golden;
    FLoadedResource Plain(BuildSampleRecord(Spec));
    Spec.Id++;
    FLoadedResource Compressed(BuildSampleRecord(Spec));
    ASSERT_EQ(Plain.Result, 0);
    ASSERT_EQ(Compressed.Result, 0);
    _tdstBlockResourceMem* Mem = Compressed.Mem();
    Mem->Sample.Format.Tag = 0x6771;
    Mem->Sample.Data.Data = Vorbis.data();
    Mem->Sample.Data.LengthBytes = uint32_t(Vorbis.size());

    bool StreamTool = false;
    const std::vector<int16_t> Want = PlayAlone(Plain.Mem(), 150, StreamTool);
    EXPECT_TRUE(StreamTool) << "plain samples in memory play through the same tool";
    const std::vector<int16_t> Got = PlayAlone(Mem, 150, StreamTool);
    EXPECT_TRUE(StreamTool);
    ASSERT_EQ(Got.size(), Want.size());
    int Worst = 0;
    for (size_t Index = 0; Index < Got.size(); ++Index)
        Worst = std::max(Worst, std::abs(int(Got[Index]) - int(Want[Index])));
    EXPECT_LE(Worst, 1);
    EXPECT_GT(*std::max_element(Got.begin(), Got.end()), 1000);

    // An IMA-ADPCM sample in memory plays as what its decoder tracked.
    const FImaStream Ima = EncodeIma(1, 4410, false);
    FSampleSpec ImaSpec;
    ImaSpec.Id = Spec.Id + 1;
    ImaSpec.Pcm = Ima.Expected;
    FLoadedResource ImaPlain(BuildSampleRecord(ImaSpec));
    ImaSpec.Id++;
    FLoadedResource ImaCompressed(BuildSampleRecord(ImaSpec));
    ASSERT_EQ(ImaPlain.Result + ImaCompressed.Result, 0);
    _tdstBlockResourceMem* ImaMem = ImaCompressed.Mem();
    ImaMem->Sample.Format.Tag = 0x11;
    ImaMem->Sample.Data.Data = Ima.Bytes.data();
    ImaMem->Sample.Data.LengthBytes = uint32_t(Ima.Bytes.size());
    const std::vector<int16_t> ImaWant = PlayAlone(ImaPlain.Mem(), 150, StreamTool);
    const std::vector<int16_t> ImaGot = PlayAlone(ImaMem, 150, StreamTool);
    EXPECT_TRUE(StreamTool);
    EXPECT_EQ(ImaGot, ImaWant);

    // A coding no decoder reads makes no voice.
    Mem->Sample.Format.Tag = 0x55;
    const _SoundParam Params = FlatParams();
    EXPECT_EQ(g_SndVoiceManager.Play(Mem, &Params, 0, 0, nullptr), nullptr);
}

// Block ADPCM (coding 2) held in memory plays through the stream tool as the
// decoder's own output played as plain PCM: the chain adds nothing and
// loses nothing.
TEST_F(SndCompressedSampleTest, BlockAdpcmSamplesPlayThroughTheStreamToolAsTheDecodersOutput)
{
    FAdpcmStream Stream;
    Stream.BlockSamples = 16;
    Stream.BlocksPerKeyframe = 4;
    uint32_t Seed = 5;
    for (int32_t Block = 0; Block < 276; ++Block)
    {
        std::vector<uint32_t> Codes;
        for (int32_t Sample = 0; Sample < 16; ++Sample)
        {
            Seed = Seed * 1103515245u + 12345u;
            Codes.push_back((Seed >> 16) % 16);
        }
        Stream.Blocks.push_back(Codes);
    }
    const std::vector<uint8_t> Bytes = Stream.Build();
    FMemoryInput Input(Bytes);
    auto Decoder = MakeConnected<TAdpcm>(Input, 1, SndDecoderResource{0x5A, "engine.adp"});
    ASSERT_TRUE(Decoder);
    const FDrain Golden = DrainDecoder(*Decoder, 512, 1);
    ASSERT_EQ(Golden.Samples.size(), 276u * 16u);
    ASSERT_GT(*std::max_element(Golden.Samples.begin(), Golden.Samples.end()), 100) << "not silence";

    FSampleSpec Spec;
    Spec.Id = 0x20000031;
    Spec.Pcm = Golden.Samples;
    FLoadedResource Plain(BuildSampleRecord(Spec));
    Spec.Id++;
    FLoadedResource Compressed(BuildSampleRecord(Spec));
    ASSERT_EQ(Plain.Result + Compressed.Result, 0);
    _tdstBlockResourceMem* Mem = Compressed.Mem();
    Mem->Sample.Format.Tag = 2;
    Mem->Sample.Data.Data = Bytes.data();
    Mem->Sample.Data.LengthBytes = uint32_t(Bytes.size());
    bool StreamTool = false;
    const std::vector<int16_t> Want = PlayAlone(Plain.Mem(), 150, StreamTool);
    EXPECT_TRUE(StreamTool) << "plain samples in memory play through the same tool";
    const std::vector<int16_t> Got = PlayAlone(Mem, 150, StreamTool);
    EXPECT_TRUE(StreamTool);
    ASSERT_FALSE(Want.empty());
    EXPECT_EQ(Got, Want);
}


namespace
{

uint32_t AnswerFourStreams()
{
    return 4;
}

size_t LeadingSilence(const std::vector<int16_t>& Pcm)
{
    return size_t(std::find_if(Pcm.begin(), Pcm.end(), [](int16_t S) { return S != 0; }) - Pcm.begin());
}

} // namespace

// A sample whose data is streamed from a file (named when its record was
// loaded) plays through the stream tool, from its stream offset, as the
// same sound held in memory. The reader thread may deliver the first bytes
// a little late: the streamed voice may begin with silence, never with
// anything else, and then runs without a gap.
namespace
{

// The sound data folder, the file table naming the tone's file, and the
// asynchronous reader, for samples streamed from a file.
struct FStreamedFiles
{
    FTempFolder Data;
    SndOutputProject Project;
    explicit FStreamedFiles(const char* Name)
    {
        SND_fn_vSetMasterDirectory((Data.Path().string() + "/").c_str());
        SndTocInit();
        Project.MaxStreams = &AnswerFourStreams;
        SndSetOutputProject(&Project);
        EXPECT_TRUE(SND_fn_bInitStreamAsyncSnd(1, 30.0f));
        const std::vector<uint8_t> Toc = BuildSndToc({{Name, false}});
        EXPECT_TRUE(SndTocLoad(Toc.data(), Toc.size()));
    }
    ~FStreamedFiles()
    {
        SND_fn_vDesInitStreamAsyncSnd();
        SndSetOutputProject(nullptr);
        SndTocShutdown();
        SND_fn_vDesInitSndData();
    }
    // The file: a 100-byte head, then the samples at the stream offset.
    void WriteSamples(const char* Name, const std::vector<int16_t>& Pcm)
    {
        std::vector<uint8_t> File(100, 0xAB);
        for (const int16_t Sample : Pcm)
        {
            File.push_back(uint8_t(uint16_t(Sample) & 0xFF));
            File.push_back(uint8_t(uint16_t(Sample) >> 8));
        }
        Data.Write(Name, File);
    }
};

// The record of a sample streamed from offset 100 of its file.
std::vector<uint8_t> StreamedRecord(const FSampleSpec& Spec)
{
    std::vector<uint8_t> Record = BuildSampleRecord(Spec);
    SndStore32(Record.data() + 44, 1);   // streamed
    SndStore32(Record.data() + 60, 100); // stream offset
    return Record;
}

} // namespace

TEST_F(SndCompressedSampleTest, ASampleStreamedFromItsFilePlaysAsTheSameSoundHeldInMemory)
{
    FStreamedFiles Files("Tone441.raw");
    FSampleSpec Spec;
    for (int32_t Frame = 0; Frame < 8820; ++Frame)
        Spec.Pcm.push_back(int16_t(9000.0 * std::sin(Frame * 2.0 * 3.14159265 * 441.0 / 44100.0)));
    FLoadedResource Plain(BuildSampleRecord(Spec));
    ASSERT_EQ(Plain.Result, 0);
    Files.WriteSamples("Tone441.raw", Spec.Pcm);

    Spec.Id++;
    std::vector<uint8_t> Record = StreamedRecord(Spec);
    _tdstBlockResourceDisk Disk;
    ASSERT_TRUE(SndReadResourceDisk(Record.data(), Record.size(), Disk));
    const SndDataBlock Block{Record.data() + SndResourceRecordBytes, uint32_t(Record.size() - SndResourceRecordBytes)};
    _tdstBlockResourceMem Streamed{};
    ASSERT_TRUE(SND_fn_bLoadResBinarySnd(&Disk, &Streamed, "Tone441.raw", Block));
    EXPECT_STREQ(Streamed.Sample.StreamFile, "Tone441.raw");

    bool StreamTool = false;
    const std::vector<int16_t> Want = PlayAlone(Plain.Mem(), 150, StreamTool);
    EXPECT_TRUE(StreamTool) << "plain samples in memory play through the same tool";
    // A reader that was slow to start is given another play (bounded).
    std::vector<int16_t> Got;
    for (int Attempt = 0; Attempt < 50 && LeadingSilence(Got) + 2 * 2205 >= Got.size(); ++Attempt)
        Got = PlayAlone(&Streamed, 150, StreamTool);
    EXPECT_TRUE(StreamTool);
    ASSERT_EQ(Got.size(), Want.size());
    const size_t Lead = LeadingSilence(Got);
    ASSERT_LT(Lead + 2 * 2205, Got.size()) << "at least 50 ms of the sound";
    // The tone's first frame is 0: the sound starts at the frame before.
    const size_t Start = Lead >= 2 ? Lead - 2 : 0;
    EXPECT_TRUE(std::equal(Got.begin() + Start, Got.end(), Want.begin())) << "lead " << Lead;

    // Without the name of its file a streamed sample makes no voice.
    _tdstBlockResourceMem Nameless{};
    ASSERT_TRUE(SND_fn_bLoadResBinarySnd(&Disk, &Nameless, nullptr, Block));
    const _SoundParam Params = FlatParams();
    EXPECT_EQ(g_SndVoiceManager.Play(&Nameless, &Params, 0, 0, nullptr), nullptr);

    SND_fn_vUnLoadResBinarySnd(&Nameless);
    SND_fn_vUnLoadResBinarySnd(&Streamed);
}

TEST_F(SndCompressedSampleTest, ALoopingSampleStreamedFromItsFileRepeatsFromItsLoopStart)
{
    FStreamedFiles Files("Ramp.raw");
    // 100 ms: a tone for the first 50 ms, then a louder one from the loop
    // start, so a pass that starts again at the file's start is told apart.
    FSampleSpec Spec;
    Spec.Loop = true;
    Spec.LoopStart = 2205;
    for (int32_t Frame = 0; Frame < 4410; ++Frame)
        Spec.Pcm.push_back(int16_t((Frame < 2205 ? 3000.0 : 12000.0) *
                                   std::sin(Frame * 2.0 * 3.14159265 * 441.0 / 44100.0)));
    Files.WriteSamples("Ramp.raw", Spec.Pcm);
    std::vector<uint8_t> Record = StreamedRecord(Spec);
    _tdstBlockResourceDisk Disk;
    ASSERT_TRUE(SndReadResourceDisk(Record.data(), Record.size(), Disk));
    const SndDataBlock Block{Record.data() + SndResourceRecordBytes, uint32_t(Record.size() - SndResourceRecordBytes)};
    _tdstBlockResourceMem Streamed{};
    ASSERT_TRUE(SND_fn_bLoadResBinarySnd(&Disk, &Streamed, "Ramp.raw", Block));
    ASSERT_EQ(SndResourceLoops(&Streamed), 1u);

    const _SoundParam Params = FlatParams();
    SndVoice* Voice = g_SndVoiceManager.Play(&Streamed, &Params, 0, 0, nullptr);
    ASSERT_NE(Voice, nullptr);
    auto* Loop = dynamic_cast<SndStreamTool*>(Voice->Tool);
    ASSERT_NE(Loop, nullptr);
    EXPECT_NE(dynamic_cast<CStreamTool*>(Loop->Source), nullptr) << "the file is read by the stream tool";
    // Five lengths: it still plays, and has looped.
    for (int Step = 0; Step < 50; ++Step)
        Renderer().Advance(10);
    EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}), 1);
    EXPECT_EQ(Loop->Looped, 1);
    const std::vector<int16_t> Out = Renderer().TakePcm();
    const size_t Lead = LeadingSilence(Out);
    ASSERT_LT(Lead + 3 * 4410, Out.size() / 2) << "the reader started";
    // After the first pass only the loop's part sounds: no quiet stretch
    // of the file's start comes back. Each 50 ms stretch is loud.
    for (size_t From = (Lead / 2) + 4410; From + 2205 <= Out.size() / 2 - 2205; From += 2205)
    {
        int Loudest = 0;
        for (size_t Frame = From; Frame < From + 2205; ++Frame)
            Loudest = std::max(Loudest, int(Out[Frame * 2]));
        EXPECT_GT(Loudest, 9000) << "frames from " << From;
    }
    g_SndVoiceManager.Stop(Voice);
    SND_fn_vUnLoadResBinarySnd(&Streamed);
}
