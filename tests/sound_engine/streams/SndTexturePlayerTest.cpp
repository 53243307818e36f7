// The sound texture player: the texture's sample at a pitch and level that
// follow the intensity, silence when the intensity is nil or the texture
// unknown, and the sample changing with the handler.

#include "sound_engine/streams/SndTexturePlayer.h"

#include "sound_engine/base/SndReal.h"
#include "sound_engine/resources/SndResource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

struct FTexture
{
    int32_t Handler;
    _tdstBlockResourceMem* Resource;
    float Max;
};
std::vector<FTexture> GTextures;

bool Lookup(int32_t Handler, const _tdstBlockResourceMem*& Resource, float& Max)
{
    for (const FTexture& Each : GTextures)
        if (Each.Handler == Handler)
        {
            Resource = Each.Resource;
            Max = Each.Max;
            return true;
        }
    return false;
}

class SndTexturePlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SndSetTextureLookup(Lookup);
        SndRandomSeedWith(7);
        for (int I = 0; I < 2; ++I)
        {
            // A loud square wave, one second of 22,050 Hz mono.
            Pcm[I].resize(22050);
            for (size_t F = 0; F < Pcm[I].size(); ++F)
                Pcm[I][F] = int16_t((F / (I ? 10 : 25)) % 2 ? 16000 : -16000);
            auto& Mem = Samples[I];
            Mem.Type = SndResSample;
            Mem.Loaded = 1;
            Mem.Sample.Present = 1;
            Mem.Sample.Format = {1, 16, 1, 22050};
            Mem.Sample.Loop = 1;
            Mem.Sample.PositionRate = 22050;
            Mem.Sample.Data.Data = reinterpret_cast<const uint8_t*>(Pcm[I].data());
            Mem.Sample.Data.LengthBytes = uint32_t(Pcm[I].size() * 2);
            Mem.Sample.Data.LengthPositions = uint32_t(Pcm[I].size());
        }
        GTextures = {{4, &Samples[0], 32.0f}, {5, &Samples[1], 10.0f}, {6, &Samples[0], 0.0f}};
    }
    void TearDown() override
    {
        SndSetTextureLookup(nullptr);
        GTextures.clear();
    }
    // The peak of the next frames and the read result.
    int32_t Peak(SndTexturePlayer& Player, int32_t& Result)
    {
        std::vector<int16_t> Out(2205);
        uint32_t Produced = 0;
        Result = Player.Read(SndReadRequest{uint32_t(Out.size()), Out.data()}, Produced);
        int32_t Max = 0;
        for (uint32_t I = 0; I < Produced; ++I)
            Max = std::max<int32_t>(Max, std::abs(Out[I]));
        return Max;
    }

    std::vector<int16_t> Pcm[2];
    _tdstBlockResourceMem Samples[2];
};

} // namespace

TEST_F(SndTexturePlayerTest, PitchAndLevelFollowTheIntensity)
{
    SndTexturePlayer* Player = nullptr;
    ASSERT_EQ(SndCreateTexturePlayer(&Player, SndFormat{1, 16, 2, 22050}, 4), 0);
    EXPECT_EQ(Player->GetFormat().Channels, 1u);
    int32_t Result = 0;
    // Created silent and inactive.
    EXPECT_EQ(Peak(*Player, Result), 0);
    EXPECT_EQ(Result, SndReadNoData);
    EXPECT_TRUE(Player->IsFinished());

    // At the maximum: the caller's level, the pitch within [0.90, 1.00).
    Player->Restart(0, SndTextureHit{1, 4, 32.0f});
    EXPECT_FALSE(Player->IsSilent());
    EXPECT_EQ(Player->LastParams().Volume, 0);
    EXPECT_GE(Player->LastParams().Pitch, SndReal(0.90 * 65536));
    EXPECT_LT(Player->LastParams().Pitch, SndRealOne);
    EXPECT_GT(Peak(*Player, Result), 12000);
    EXPECT_EQ(Result, SndReadData);
    // Above the maximum counts as the maximum; 1/32 of it is -48 dB below
    // the offset, with the pitch falling in proportion.
    Player->Update(-SndRealFromInt(6), SndTextureHit{1, 4, 100.0f});
    EXPECT_EQ(Player->LastParams().Volume, -SndRealFromInt(6));
    Player->Update(0, SndTextureHit{1, 4, 1.0f});
    EXPECT_NEAR(Player->LastParams().Volume / 65536.0, -48.0, 0.01);
    EXPECT_LT(Player->LastParams().Pitch, SndReal(0.04 * 65536));
    const int32_t Quiet = Peak(*Player, Result);
    EXPECT_LT(Quiet, 200);
    // No intensity: silent, nothing read from the sample.
    Player->Update(0, SndTextureHit{1, 4, 0.0f});
    EXPECT_TRUE(Player->IsSilent());
    EXPECT_EQ(Player->LastParams().Volume, SndSilenceDb);
    EXPECT_EQ(Peak(*Player, Result), 0);
    EXPECT_EQ(Result, SndReadNoData);

    // Another handler plays its own sample; an unknown one stops the player.
    Player->Update(0, SndTextureHit{2, 5, 10.0f});
    EXPECT_EQ(Player->GetHandler(), 5);
    EXPECT_GT(Peak(*Player, Result), 12000);
    Player->Update(0, SndTextureHit{3, 99, 10.0f});
    EXPECT_EQ(Player->GetHandler(), SndTexturePlayer::NoHandler);
    EXPECT_TRUE(Player->IsFinished());
    EXPECT_EQ(Peak(*Player, Result), 0);
    delete Player;

    // No texture, or one without a maximum intensity, makes no player.
    EXPECT_EQ(SndCreateTexturePlayer(&Player, SndFormat{1, 16, 1, 22050}, 99), -1);
    EXPECT_EQ(SndCreateTexturePlayer(&Player, SndFormat{1, 16, 1, 22050}, 6), -1);
    EXPECT_EQ(Player, nullptr);
}
