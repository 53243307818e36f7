/*
 * Checks how an event record goes from stored words to a usable event, and what the record queries
 * answer afterwards. Each test builds a byte image from offset and value pairs, reads it into a
 * record, then lets the initialiser turn ids into pointers through a fake load-mode module that
 * answers from a small table. Switches and lists also read their entries from a separate data
 * block, which must hold the whole table. The table is shared by the tests, so it is released
 * before and after each one.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/events/SndEventBlock.h"
#include "sound_engine/project/SndProject.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Events 1 to 3 of a little table the fake map module answers from.
_SND_tdstBlockEvent Table[4];
_tdstBlockResourceMem Silence;

// Id is unsigned, so a stored -1 (0xFFFFFFFF) is out of range and answers null, while 0 answers
// the unused first record.
void* EventById(uint32_t Id)
{
    return Id < 4 ? &Table[Id] : nullptr;
}
void* ResourceById(uint32_t Id)
{
    return Id == 0x20000001 ? &Silence : nullptr;
}
bool Started()
{
    return true;
}
const SndLoadModeModule Module = {Started, nullptr, nullptr, ResourceById, EventById, nullptr, nullptr, nullptr};

// Offsets are in bytes, and words not listed stay zero. The record is only read here: its
// references stay ids until SND_fn_bInitBinEvent resolves them.
_SND_tdstBlockEvent Stored(std::initializer_list<std::pair<uint32_t, uint32_t>> Words)
{
    std::vector<uint8_t> Bytes(SndEventRecordBytes, 0);
    for (const auto& [Offset, Value] : Words)
        SndStore32(Bytes.data() + Offset, Value);
    _SND_tdstBlockEvent Event;
    EXPECT_TRUE(SndReadEventBlock(Bytes.data(), Bytes.size(), Event));
    return Event;
}

class SndEventBlockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SND_fn_vInitErrorSnd();
        SndResetProject();
        // The module must be registered and its mode chosen before an event is initialised, since
        // ids are looked up through the current mode.
        SndRegisterLoadModeModule(SndLoadModeMap, &Module);
        SndSetLoadMode(SndLoadModeMap);
        Silence = _tdstBlockResourceMem();
        Silence.Id = 0x20000001;
        for (auto& Event : Table)
            SndReleaseEventBlock(&Event);
    }
    void TearDown() override
    {
        for (auto& Event : Table)
            SndReleaseEventBlock(&Event);
        SndResetProject();
    }
    SndTest::FReportRecorder Reports;
};

} // namespace

TEST_F(SndEventBlockTest, EachTypeResolvesItsReferences)
{
    Table[1] = Stored({{0, 0x10000001}, {4, SndEvResource}, {8, 0x20000001}, {20, 0x8000}, {24, 4}, {52, 1}});
    ASSERT_TRUE(SND_fn_bInitBinEvent(&Table[1], {}));
    EXPECT_TRUE(Table[1].Initialised());
    EXPECT_EQ(Table[1].Resource, &Silence);
    EXPECT_EQ(SndEventDefaultFadeIn(&Table[1]).Curve, 4);
    EXPECT_EQ(SndEventPublicType(&Table[1]), 2);

    Table[2] = Stored({{4, SndEvStopNGo}, {8, 1}, {12, 0xFFFFFFFF}});
    ASSERT_TRUE(SND_fn_bInitBinEvent(&Table[2], {}));
    EXPECT_EQ(Table[2].Events[0], &Table[1]);
    EXPECT_EQ(Table[2].Events[1], nullptr); // -1: no go event
    EXPECT_EQ(SndEventLoopKind(&Table[2]), 0);
    EXPECT_EQ(SndEventPublicType(&Table[2]), 5);

    // A switch and a list read their tables from the data block.
    std::vector<uint8_t> Data(64, 0);
    // A stored case takes 12 bytes: the event id first, the key at byte 8. Case 0 at 16 is event 1
    // with key 7; case 1 at 28 is event 2 with key 8. The list at 48 is plain 4-byte ids.
    SndStore32(Data.data() + 16, 1);
    SndStore32(Data.data() + 24, 7);
    SndStore32(Data.data() + 28, 2);
    SndStore32(Data.data() + 36, 8);
    SndStore32(Data.data() + 48, 2);
    SndStore32(Data.data() + 52, 1);
    const SndDataBlock Block = {Data.data(), uint32_t(Data.size())};
    _SND_tdstBlockEvent Switch = Stored({{4, SndEvSwitch}, {16, 0xFFFFFFFF}, {20, 16}, {24, 2}});
    ASSERT_TRUE(SND_fn_bInitBinEvent(&Switch, Block));
    ASSERT_EQ(Switch.ArrayCount, 2u);
    EXPECT_EQ(Switch.Cases[0].Event, &Table[1]);
    EXPECT_EQ(Switch.Cases[1].Key, 8u);
    _SND_tdstBlockEvent List = Stored({{4, SndEvList}, {8, 48}, {12, 2}});
    ASSERT_TRUE(SND_fn_bInitBinEvent(&List, Block));
    EXPECT_EQ(List.List[1], &Table[1]);

    // Tables outside the block are refused, and so is an unknown type.
    _SND_tdstBlockEvent Outside = Stored({{4, SndEvSwitch}, {20, 40}, {24, 0x15555556}});
    // 0x15555556 cases of 12 bytes make 0x100000008 bytes, which is 8 when cut to 32 bits. 40 + 8
    // would then fit in the 64 bytes, so the size check must not wrap.
    EXPECT_FALSE(SND_fn_bInitBinEvent(&Outside, Block));
    EXPECT_FALSE(Outside.Initialised());
    EXPECT_TRUE(Reports.Has(SndErrReadFile, "outside its data block"));
    _SND_tdstBlockEvent Unknown = Stored({{4, 13}});
    EXPECT_FALSE(SND_fn_bInitBinEvent(&Unknown, Block));
    EXPECT_TRUE(Reports.Has(SndErrInvalidEventType, "ERROR: Cannot init binary event, unknown event type."));
    EXPECT_EQ(SndEventPublicType(&Unknown), 1);
    // These two are locals that the TearDown loop does not reach, so the test releases them
    // itself.
    SndReleaseEventBlock(&Switch);
    SndReleaseEventBlock(&List);
}

TEST_F(SndEventBlockTest, LoopKindsAndStatusBitsCombineTheEventsHeld)
{
    const _SND_tdstBlockEvent StopAll = Stored({{4, SndEvStopAll}});
    uint32_t Bits = 0;
    SndEventStatusBits(&StopAll, Bits);
    EXPECT_EQ(SndEventLoopKind(&StopAll), 0);
    EXPECT_EQ(Bits & 0x80000000u, 0x80000000u);

    _SND_tdstBlockEvent Empty = Stored({{4, SndEvSwitch}, {16, 0xFFFFFFFF}});
    // With a case count of 0 no table is read, so an empty data block is enough.
    ASSERT_TRUE(SND_fn_bInitBinEvent(&Empty, {}));
    EXPECT_EQ(SndEventLoopKind(&Empty), 1); // no cases, no default
    EXPECT_FLOAT_EQ(SndEventDuration(&Empty), -1.0f);

    _SND_tdstBlockEvent BadType = Stored({{4, 20}});
    EXPECT_FLOAT_EQ(SndEventDuration(&BadType), -1.0f);
    EXPECT_TRUE(Reports.Has(SndErrInvalidEventType, "Invalid sound event type."));
}
