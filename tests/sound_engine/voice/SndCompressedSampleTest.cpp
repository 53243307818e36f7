#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/streams/DecoderTestSupport.h"
#include "sound_engine/streams/SndBlockAdpcmDecoder.h"
#include "sound_engine/streams/SndStreamTools.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    EXPECT_FALSE(StreamTool);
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
    EXPECT_FALSE(StreamTool);
    const std::vector<int16_t> Got = PlayAlone(Mem, 150, StreamTool);
    EXPECT_TRUE(StreamTool);
    ASSERT_FALSE(Want.empty());
    EXPECT_EQ(Got, Want);
}

