/*
 * Tests multi-layers, which play several children at once and shape each by curves over parameter
 * values and by a bit of a mask. One part builds stored records byte by byte and loads them, with
 * good and broken tables. The other part builds layers in memory, plays them over FLeafPlays and
 * compares the volume each leaf receives at the start and after updates. Child ids are resolved
 * through a small load mode module that looks into GChildren.
 */
#include "sound_engine/plays/SndMultiLayer.h"
#include "sound_engine/plays/PlayTestSupport.h"
#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/project/SndProject.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace SndTest;

// Global because ChildById is a plain function pointer and cannot reach the fixture.
_tdstBlockResourceMem GChildren[4];

// Ids from 4 up have no resource. The load test uses 0xFFFFFFFF to get a layer without a child.
void* ChildById(uint32_t Id)
{
    return Id < 4 ? &GChildren[Id] : nullptr;
}
bool Started()
{
    return true;
}
const SndLoadModeModule Module = {Started, nullptr, nullptr, ChildById, nullptr, nullptr, nullptr, nullptr};

class SndMultiLayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SND_fn_vInitErrorSnd();
        SndResetPlaySlots();
        SndResetProject();
        SndRegisterLoadModeModule(SndLoadModeMap, &Module);
        SndSetLoadMode(SndLoadModeMap);
        SndRegisterMultiLayerType();
        SndRegisterMultiLayerPlays();
        for (uint32_t Index = 0; Index < 4; ++Index)
            GChildren[Index] = HandMade(Index, SndResSilence);
        // Taken after the registrations and the children, so that the count in TearDown covers
        // just what the test itself left allocated.
        BlocksBefore = LiveBlocks();
    }
    void TearDown() override
    {
        // The plays stop first because they may still use the layers of Mem. Mem is then unloaded
        // while its type's handler is still registered, and only after that are the blocks
        // counted.
        for (int32_t Slot = 0; Slot < SndPlaySlotCount; ++Slot)
            SndResourcePlayStop(Slot);
        SND_fn_vUnLoadResBinarySnd(&Mem);
        EXPECT_EQ(LiveBlocks(), BlocksBefore);
        SndRegisterResourceTypeHandler(SndResMultiLayer, nullptr);
        SndRegisterPlayTypeOps(SndResMultiLayer, nullptr);
        SndResetProject();
    }

    // The multi-layer's parameters for a value of parameter 0 and a mask.
    static SndParamValues ValuesOf(int32_t Value, uint32_t Mask = 0)
    {
        // Sets parameter 0, which nearly all curves here read, and the mask that the layers'
        // MuteBit is tested against.
        SndParamValues Values;
        Values.Values[0] = Value;
        Values.Mask = Mask;
        return Values;
    }

    FReportRecorder Reports;
    FLeafPlays Leaves{SndResSilence};
    // Filled by the load test. TearDown unloads it after every test, so a test that loads into it
    // need not do so.
    _tdstBlockResourceMem Mem;
    int64_t BlocksBefore = 0;
};

// A stored multi-layer: layer table, curve tables and points in its data block.
struct FStoredCurve
{
    uint32_t Kind;
    uint32_t Parameter;
    std::vector<std::pair<int32_t, int32_t>> Points;
};
struct FStoredLayer
{
    uint32_t Child;
    // Bit of the parameter mask that decides whether the layer is heard; -1 ties it to no bit.
    // With MuteSense 0 the layer sounds while the bit is set, with 1 while it is clear.
    int32_t MuteBit;
    uint32_t MuteSense;
    std::vector<FStoredCurve> Curves;
};
// Writes the resource record followed by its data block. The block begins with the table of all
// layers; then comes, for each layer, its curve table and the points of those curves. Every offset
// stored counts from the start of the block, not from the start of the returned bytes.
std::vector<uint8_t> StoredMultiLayer(const std::vector<FStoredLayer>& Layers)
{
    std::vector<uint8_t> Bytes(SndResourceRecordBytes, 0);
    SndStore32(Bytes.data(), 0x20000007);
    SndStore32(Bytes.data() + 4, SndResMultiLayer);
    SndStore32(Bytes.data() + 24, uint32_t(Layers.size()));
    // The layer table is at offset 0 of the block.
    SndStore32(Bytes.data() + 28, 0);
    std::vector<uint8_t> Block(Layers.size() * SndLayerRecordBytes, 0);
    for (size_t Index = 0; Index < Layers.size(); ++Index)
    {
        const FStoredLayer& Layer = Layers[Index];
        // This pointer is valid only until Block is resized below, so the layer's fields are all
        // written before that. The curve fields are addressed through Block.data() afresh, since
        // each point makes the block grow again.
        uint8_t* Stored = Block.data() + Index * SndLayerRecordBytes;
        SndStore32(Stored, Layer.Child);
        SndStore32(Stored + 4, uint32_t(Layer.Curves.size()));
        // The present end of the block is where the curve table will start. A layer without curves
        // stores the same kind of offset with a count of 0, which may point just past the last
        // byte.
        SndStore32(Stored + 8, uint32_t(Block.size()));
        SndStore32(Stored + 12, uint32_t(Layer.MuteBit));
        SndStore32(Stored + 16, Layer.MuteSense);
        const size_t CurveTable = Block.size();
        // Room for the layer's whole curve table is made before any points are added; otherwise
        // the points of the first curve would land where the second curve's record belongs.
        Block.resize(Block.size() + Layer.Curves.size() * SndCurveRecordBytes, 0);
        for (size_t C = 0; C < Layer.Curves.size(); ++C)
        {
            const FStoredCurve& Curve = Layer.Curves[C];
            const size_t At = CurveTable + C * SndCurveRecordBytes;
            SndStore32(Block.data() + At, Curve.Kind);
            SndStore32(Block.data() + At + 4, Curve.Parameter);
            SndStore32(Block.data() + At + 8, uint32_t(Curve.Points.size()));
            SndStore32(Block.data() + At + 12, uint32_t(Block.size()));
            for (const auto& [X, Y] : Curve.Points)
            {
                // A point takes 8 bytes, X then Y. The pair is written into the last 8 bytes after
                // the block has grown.
                Block.resize(Block.size() + 8);
                SndStore32(Block.data() + Block.size() - 8, uint32_t(X));
                SndStore32(Block.data() + Block.size() - 4, uint32_t(Y));
            }
        }
    }
    Bytes.insert(Bytes.end(), Block.begin(), Block.end());
    return Bytes;
}

bool Load(const std::vector<uint8_t>& Bytes, _tdstBlockResourceMem& Mem)
{
    _tdstBlockResourceDisk Disk;
    if (!SndReadResourceDisk(Bytes.data(), Bytes.size(), Disk))
        return false;
    // Block points into Bytes, right behind the resource record, and does not copy it.
    const SndDataBlock Block{Bytes.data() + SndResourceRecordBytes, uint32_t(Bytes.size() - SndResourceRecordBytes)};
    return SND_fn_bLoadResBinarySnd(&Disk, &Mem, nullptr, Block);
}

TEST_F(SndMultiLayerTest, AStoredMultiLayerLoadsItsLayersCurvesAndPoints)
{
    const std::vector<uint8_t> Bytes = StoredMultiLayer(
        {{1, -1, 0, {{SndCurveVolume, 0, {{0, -20 * SndRealOne}, {100, 0}}}}},
         {2, 3, 1, {{SndCurvePitch, 5, {{0, SndRealOne / 2}, {50, SndRealOne}, {100, 2 * SndRealOne}}}}},
         {0xFFFFFFFF, -1, 0, {}}});
    ASSERT_TRUE(Load(Bytes, Mem));
    const SndMultiLayerRecord* Record = SndMultiLayerOf(&Mem);
    ASSERT_NE(Record, nullptr);
    ASSERT_EQ(Record->LayerCount, 3u);
    EXPECT_EQ(Record->Layers[0].Child, &GChildren[1]);
    EXPECT_EQ(Record->Layers[1].MuteBit, 3);
    EXPECT_EQ(Record->Layers[1].MuteSense, 1u);
    ASSERT_EQ(Record->Layers[1].CurveCount, 1u);
    EXPECT_EQ(Record->Layers[1].Curves[0].Parameter, 5u);
    ASSERT_EQ(Record->Layers[1].Curves[0].PointCount, 3u);
    EXPECT_EQ(Record->Layers[1].Curves[0].Points[2].Y, 2 * SndRealOne);
    // A child that cannot be found does not fail the load. The layer stays with a null child, and
    // the status bits report it below.
    EXPECT_EQ(Record->Layers[2].Child, nullptr);
    EXPECT_EQ(SndResourceGetDuration(&Mem), -1.0f) << "more than one layer";
    uint32_t Bits = 0;
    SndResourceGetStatusBits(&Mem, Bits);
    EXPECT_NE(Bits & 0x80000000u, 0u) << "a layer without a child";
}

TEST_F(SndMultiLayerTest, StoredTablesOutsideTheirBlockAreRefused)
{
    const std::vector<uint8_t> Good =
        StoredMultiLayer({{1, -1, 0, {{SndCurveVolume, 0, {{0, 0}, {100, SndRealOne}}}}}});
    struct FCase
    {
        const char* Name;
        uint32_t Offset; // in the whole stored bytes
        uint32_t Value;
    };
    // With one layer holding one curve, the curve record follows the single layer record directly.
    // This gives the place of each field in the whole stored bytes.
    const uint32_t Layer = SndResourceRecordBytes;
    const uint32_t Curve = Layer + SndLayerRecordBytes;
    // Some values are chosen to wrap in 32 bits. A point takes 8 bytes, so 0x20000001 points would
    // need 0x100000008 bytes, which wraps to 8, the size of one valid point. Offset 0xFFFFFFF0
    // plus a 16-byte curve record wraps to 0. A bounds check must therefore not compute in 32 bits
    // alone.
    for (const FCase& Case : {FCase{"layer table", 28, 0x7FFFFFF0}, FCase{"layer count", 24, 0x40000000},
                              FCase{"curve table", Layer + 8, 0xFFFFFFF0}, FCase{"curve count", Layer + 4, 1000},
                              FCase{"point table", Curve + 12, 0x10000}, FCase{"point count", Curve + 8, 0x20000001}})
    {
        SCOPED_TRACE(Case.Name);
        std::vector<uint8_t> Bytes = Good;
        SndStore32(Bytes.data() + Case.Offset, Case.Value);
        // Not unloaded by the test: a refused load must leave nothing allocated, and the block
        // count in TearDown would show it.
        _tdstBlockResourceMem Broken;
        EXPECT_FALSE(Load(Bytes, Broken));
        EXPECT_EQ(Broken.Loaded, 0u);
        EXPECT_TRUE(Reports.Has(SndErrReadFile, "its layers lie outside its data."));
        // Each case expects the same message, so the report of one must not satisfy the next.
        Reports.Clear();
    }
}

TEST_F(SndMultiLayerTest, CurvesInterpolateBetweenTheirPoints)
{
    const SndCurvePoint Points[3] = {{0, -20 * SndRealOne}, {100, 0}, {200, 0}};
    const SndCurvePoint PanPoints[2] = {{0, 0}, {10, 127}};
    const SndLayerCurve Volume{SndCurveVolume, 0, Points, 3};
    const SndLayerCurve Pan{SndCurvePan, 0, PanPoints, 2};
    struct FCase
    {
        const SndLayerCurve* Curve;
        int32_t V;
        int32_t Expected;
    };
    // On the first volume segment the curve rises 20 dB over 100 units: at 50 it is at -20 + 10 =
    // -10 dB, at 25 at -15 dB. 100 belongs to two segments, and both give 0 there. Pan at 5 is 127
    // * 5 / 10 = 63.5, expected as 63.
    for (const FCase& Case : {FCase{&Volume, 0, -20 * SndRealOne}, FCase{&Volume, 100, 0},
                              FCase{&Volume, 50, -10 * SndRealOne}, FCase{&Volume, 25, -15 * SndRealOne},
                              FCase{&Volume, 150, 0}, FCase{&Pan, 5, 63}, FCase{&Pan, 10, 127}, FCase{&Pan, 0, 0}})
    {
        SCOPED_TRACE(Case.V);
        // The slope is kept in 16.16 per unit of x: a few units of 2^-16 may go.
        EXPECT_NEAR(SndEvaluateCurve(*Case.Curve, Case.V), Case.Expected, 64);
    }
}

TEST_F(SndMultiLayerTest, LayersFollowTheirCurvesAndMaskBitsAtPlayAndUpdate)
{
    const SndCurvePoint Fade[2] = {{0, -40 * SndRealOne}, {100, 0}};
    const SndCurvePoint Rise[2] = {{0, SndRealOne}, {100, 2 * SndRealOne}};
    const SndLayerCurve FadeCurve[1] = {{SndCurveVolume, 0, Fade, 2}};
    const SndLayerCurve RiseCurve[1] = {{SndCurvePitch, 0, Rise, 2}};
    SndLayer Layers[3];
    // Layer 0 has no mute bit and fades with parameter 0. The other two share bit 3 with opposite
    // senses, so exactly one of them is heard at a time.
    Layers[0] = {&GChildren[0], -1, 0, FadeCurve, 1};
    Layers[1] = {&GChildren[1], 3, 0, RiseCurve, 1}; // plays while bit 3 is set
    Layers[2] = {&GChildren[2], 3, 1, nullptr, 0};   // plays while bit 3 is clear
    SndMultiLayerRecord Record{Layers, 3};
    const _tdstBlockResourceMem Multi = HandMade(0x20000007, SndResMultiLayer, 0, &Record);
    const _SoundParam Params = FlatParams(-10 * SndRealOne);
    // Parameter 0 is at 50, halfway up the fade, where the curve gives -20 dB. Added to the -10 dB
    // of Params this makes the -30 dB of layer 0.
    SndParamValues Values = ValuesOf(50, 1u << 3);
    SndPlayRequest Request;
    Request.Values = &Values;
    const int32_t Slot = SndPlayResource(&Multi, -1, &Params, Request);
    ASSERT_GE(Slot, 0);
    // The muted layer is started as well and held at silence, so a later change of the mask can
    // bring it in without a new play.
    ASSERT_EQ(Leaves.Leaves.size(), 3u);
    EXPECT_NEAR(Leaves.Leaves[0].Volume, -30 * SndRealOne, 64);
    EXPECT_EQ(Leaves.Leaves[1].Volume, -10 * SndRealOne) << "bit 3 set, sense 0: it sounds";
    EXPECT_EQ(Leaves.Leaves[2].Volume, SndSilenceDb) << "bit 3 set, sense 1: it plays silently";

    // The value falls to 0 and bit 3 clears.
    Values = ValuesOf(0, 0);
    ASSERT_NE(SndResourcePlayUpdate(Slot, &Params, &Values, nullptr), nullptr);
    // The curve's -40 dB plus the -10 dB of Params. An update works from the parameters passed in,
    // not from the volume of the previous pass; otherwise the changes would add up.
    EXPECT_EQ(Leaves.Leaves[0].Volume, -50 * SndRealOne);
    EXPECT_EQ(Leaves.Leaves[1].Volume, SndSilenceDb);
    EXPECT_EQ(Leaves.Leaves[2].Volume, -10 * SndRealOne);

    // A value below the curve is reported once per pass and clamped to its first point.
    Values = ValuesOf(-5, 0);
    ASSERT_NE(SndResourcePlayUpdate(Slot, &Params, &Values, nullptr), nullptr);
    // One report, although layers 0 and 1 both carry a curve on parameter 0 that starts at 0.
    EXPECT_EQ(Reports.Count(SndErrDynamicParameters), 1u);
    EXPECT_TRUE(Reports.Has(SndErrDynamicParameters, "lower than the minimum range value"));
    EXPECT_EQ(Leaves.Leaves[0].Volume, -50 * SndRealOne);

    // Layers that end drop out; when none plays the multi-layer ends.
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 1);
    // Two of three layers are over, and the last one keeps the whole multi-layer alive and its
    // slot taken.
    Leaves.Leaves[0].Ended = true;
    Leaves.Leaves[1].Ended = true;
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 1);
    Leaves.Leaves[2].Ended = true;
    EXPECT_EQ(SndResourcePlayQuery(Slot, SndMarkerRequest{}), 0);
    EXPECT_EQ(SndGetPlaySlot(Slot).Free, 1u);
}

TEST_F(SndMultiLayerTest, VolumeCurvesStopAtSilenceAndPitchMultiplies)
{
    // Both points have the same height, so these curves give a constant whatever the value. Two of
    // them ask for -120 dB in total, and the volume is held at SndSilenceDb.
    const SndCurvePoint Low[2] = {{0, -60 * SndRealOne}, {10, -60 * SndRealOne}};
    const SndCurvePoint Double[2] = {{0, 2 * SndRealOne}, {10, 2 * SndRealOne}};
    const SndLayerCurve Curves[3] = {
        {SndCurveVolume, 0, Low, 2}, {SndCurveVolume, 0, Low, 2}, {SndCurvePitch, 0, Double, 2}};
    SndLayer Layers[1] = {{&GChildren[0], -1, 0, Curves, 3}};
    SndMultiLayerRecord Record{Layers, 1};
    const _tdstBlockResourceMem Multi = HandMade(0x20000007, SndResMultiLayer, 0, &Record);
    const SndParamValues Values = ValuesOf(5);
    SndPlayRequest Request;
    Request.Values = &Values;
    _SoundParam Params = FlatParams();
    Params.Pitch = 3 * SndRealOne / 2;
    const int32_t Slot = SndPlayResource(&Multi, -1, &Params, Request);
    ASSERT_GE(Slot, 0);
    EXPECT_EQ(Leaves.Last().Volume, SndSilenceDb);
    _SoundParam Shaped = Params;
    // Called directly because a leaf records its volume but not its pitch. Pitches multiply in
    // fixed point: 98304 (1.5) times 131072 (2.0), scaled back by 65536, is 196608 (3.0). The raw
    // product does not fit in 32 bits.
    ASSERT_TRUE(SndApplyLayerCurves(Layers[0], Shaped, &Values));
    EXPECT_EQ(Shaped.Pitch, 3 * SndRealOne);
    EXPECT_EQ(SndResourcePlayGetTime(Slot), 0.5f) << "one layer: its play time";
}

TEST_F(SndMultiLayerTest, PlaysThatCannotBeShapedFail)
{
    const SndCurvePoint One[1] = {{0, 0}};
    const SndCurvePoint Two[2] = {{0, 0}, {1, 0}};
    // Curve parameters run from 0 to 31, so 32 is the first index refused. OnePoint has no segment
    // to interpolate on.
    const SndLayerCurve BadIndex[1] = {{SndCurveVolume, 32, Two, 2}};
    const SndLayerCurve OnePoint[1] = {{SndCurveVolume, 0, One, 1}};
    const SndParamValues Values = ValuesOf(0);
    SndPlayRequest Request;
    Request.Values = &Values;
    const _SoundParam Params = FlatParams();
    struct FCase
    {
        const char* Name;
        SndLayer Layer;
        const SndPlayRequest* Request;
        int32_t Code;
    };
    // Code is the report expected, and -1 means that none is checked. A null Request stands for a
    // play without parameter values.
    for (const FCase& Case : {FCase{"index above 31", {&GChildren[0], -1, 0, BadIndex, 1}, &Request, 29},
                              FCase{"one point", {&GChildren[0], -1, 0, OnePoint, 1}, &Request, 30},
                              FCase{"no values", {&GChildren[0], -1, 0, OnePoint, 1}, nullptr, -1}})
    {
        SCOPED_TRACE(Case.Name);
        // The faultless layer comes first, so it is already playing when the second fails. The
        // failed start then has to stop it again.
        SndLayer Layers[2] = {{&GChildren[1], -1, 0, nullptr, 0}, Case.Layer};
        SndMultiLayerRecord Record{Layers, 2};
        const _tdstBlockResourceMem Multi = HandMade(0x20000007, SndResMultiLayer, 0, &Record);
        Leaves.Leaves.clear();
        EXPECT_EQ(SndPlayResource(&Multi, -1, &Params, Case.Request ? *Case.Request : SndPlayRequest{}), -1);
        if (Case.Code >= 0)
        {
            EXPECT_EQ(Reports.Count(Case.Code), 1u);
        }
        if (!Case.Request)
        {
            EXPECT_TRUE(Leaves.Leaves.empty()) << "without values not even the first layer is shaped";
            continue;
        }
        ASSERT_EQ(Leaves.Leaves.size(), 1u);
        EXPECT_TRUE(Leaves.Leaves[0].Stopped) << "the layer played first is stopped again";
        Reports.Clear();
    }
    // None of the three failed starts may keep its slot, so the first one is free again.
    EXPECT_EQ(SndAllocPlaySlot(), 0);
}

TEST_F(SndMultiLayerTest, LayerCountsOutsideOneToSixteenDoNotPlay)
{
    // All layers share one child, yet each gets a leaf of its own.
    std::vector<SndLayer> Layers(17, SndLayer{&GChildren[0], -1, 0, nullptr, 0});
    SndMultiLayerRecord Many{Layers.data(), 17};
    SndMultiLayerRecord None{nullptr, 0};
    const _tdstBlockResourceMem ManyMem = HandMade(0x20000007, SndResMultiLayer, 0, &Many);
    const _tdstBlockResourceMem NoneMem = HandMade(0x20000008, SndResMultiLayer, 0, &None);
    const _SoundParam Params = FlatParams();
    const SndParamValues Values = ValuesOf(0);
    SndPlayRequest Request;
    Request.Values = &Values;
    EXPECT_EQ(SndPlayResource(&ManyMem, -1, &Params, Request), -1);
    // Checked before the empty multi-layer is played, because that one does leave a report.
    EXPECT_TRUE(Reports.Reports().empty()) << "17 layers are refused without a message";
    EXPECT_EQ(SndPlayResource(&NoneMem, -1, &Params, Request), -1);
    EXPECT_TRUE(Reports.Has(SndErrStaticParameters, "Trying to play a MultiLayer with no layer."));
    // ManyMem points to Many, so the lower count takes effect without building the resource again.
    // Sixteen is the most layers that play.
    Many.LayerCount = 16;
    const int32_t Slot = SndPlayResource(&ManyMem, -1, &Params, Request);
    EXPECT_GE(Slot, 0);
    EXPECT_EQ(Leaves.Running(), 16u);
    EXPECT_EQ(SndResourcePlayGetTime(Slot), -1.0f);
    // Each leaf answers a marker scan with 7, but the multi-layer gives 1, neither a leaf's own
    // answer nor the sum.
    EXPECT_EQ(SndResourcePlayScanMarkers(Slot, SndMarkerRequest{}), 1);
    SndResourcePlayPause(Slot);
    // The last leaf is checked, which shows that the pause goes through the layers to the end.
    EXPECT_TRUE(Leaves.Leaves[15].Paused);
    SndResourcePlayStop(Slot);
    EXPECT_EQ(Leaves.Running(), 0u);
}

TEST_F(SndMultiLayerTest, AMarkerScanSkipsALayerWithoutAChild)
{
    // The empty layer comes first, so the scan has to pass over it to reach the one leaf that
    // exists. It must not call the leaf functions for a layer that has no play.
    SndLayer Layers[2] = {{nullptr, -1, 0, nullptr, 0}, {&GChildren[0], -1, 0, nullptr, 0}};
    SndMultiLayerRecord Record{Layers, 2};
    const _tdstBlockResourceMem Multi = HandMade(0x20000007, SndResMultiLayer, 0, &Record);
    const _SoundParam Params = FlatParams();
    const SndParamValues Values = ValuesOf(0);
    SndPlayRequest Request;
    Request.Values = &Values;
    const int32_t Slot = SndPlayResource(&Multi, -1, &Params, Request);
    ASSERT_GE(Slot, 0);
    EXPECT_EQ(Leaves.Leaves.size(), 1u);
    EXPECT_EQ(SndResourcePlayScanMarkers(Slot, SndMarkerRequest{}), 1);
}

} // namespace
