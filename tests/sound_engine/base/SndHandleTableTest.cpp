/*
 * Follows handles through adding, resolving, removing and reuse of their slot. A handle holds a
 * slot index in the bits of IndexMask and a part that changes with each reuse, which lets the
 * table tell a released handle from one it never gave out.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndHandleTable.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

constexpr uint32_t KindA = 1, KindB = 2;

} // namespace

TEST(SndHandleTable, ReleasedHandlesAnswerStaleEvenWhenTheirSlotIsReused)
{
    SndHandleTable Table;
    int First = 1, Second = 2;
    const SndHandle Handle = Table.Add(&First, KindA);
    ASSERT_NE(Handle, SndNullHandle);
    EXPECT_EQ(Table.Resolve(Handle, KindA), &First);
    EXPECT_EQ(Table.Query(Handle, KindA), ESndHandleState::Live);
    EXPECT_EQ(Table.Resolve(Handle, KindB), nullptr); // another kind never resolves
    // A live handle asked for under the wrong kind is Invalid, not Stale.
    EXPECT_EQ(Table.Query(Handle, KindB), ESndHandleState::Invalid);

    EXPECT_TRUE(Table.Remove(Handle, KindA));
    EXPECT_FALSE(Table.Remove(Handle, KindA));
    EXPECT_EQ(Table.Resolve(Handle, KindA), nullptr);
    EXPECT_EQ(Table.Query(Handle, KindA), ESndHandleState::Stale);

    const SndHandle Reused = Table.Add(&Second, KindA);
    EXPECT_EQ(Reused & SndHandleTable::IndexMask, Handle & SndHandleTable::IndexMask); // the same slot
    EXPECT_NE(Reused, Handle);
    // The old handle stays Stale although its slot now holds another object.
    EXPECT_EQ(Table.Query(Handle, KindA), ESndHandleState::Stale);
    EXPECT_EQ(Table.Resolve(Reused, KindA), &Second);

    // This table gave out none of these values, so they are Invalid. Stale is kept for handles
    // that were once live.
    for (SndHandle Never : {SndNullHandle, 0xFFFFFFFFu, SndHandle(0x00100000u | 77)})
        EXPECT_EQ(Table.Query(Never, KindA), ESndHandleState::Invalid) << Never;
    // A null object is refused and takes up no slot, so only Second is counted below.
    EXPECT_EQ(Table.Add(nullptr, KindA), SndNullHandle);
    EXPECT_EQ(Table.Num(), 1u);
}

TEST(SndHandleTable, FreedSlotsAreReusedOldestFirstAndGenerationsWrapPastZero)
{
    SndHandleTable Table;
    // Only the addresses are used, so the values are left unset.
    int Objects[200];
    SndHandle Handles[200];
    for (int Index = 0; Index < 200; ++Index)
        Handles[Index] = Table.Add(&Objects[Index], KindA);
    std::set<SndHandle> Distinct(std::begin(Handles), std::end(Handles));
    EXPECT_EQ(Distinct.size(), 200u);
    // Slot 10 is freed before slot 3 and must come back first. Reuse of the newest or of the
    // lowest slot would both give 3.
    Table.Remove(Handles[10], KindA);
    Table.Remove(Handles[3], KindA);
    EXPECT_EQ(Table.Add(&Objects[0], KindA) & SndHandleTable::IndexMask, Handles[10] & SndHandleTable::IndexMask);
    EXPECT_EQ(Table.Add(&Objects[0], KindA) & SndHandleTable::IndexMask, Handles[3] & SndHandleTable::IndexMask);

    // One slot through every generation: the handle is never 0 and never
    // equal to the first one until the generations come round.
    SndHandleTable Single;
    int Object = 0;
    const SndHandle Start = Single.Add(&Object, KindA);
    SndHandle Current = Start;
    // With a single slot, every Add reuses it. The loop makes MaxGeneration - 1 new handles and
    // the Add after it returns to Start: with a maximum of 4, three differ and the fourth repeats.
    for (uint32_t Round = 1; Round < SndHandleTable::MaxGeneration; ++Round)
    {
        Single.Remove(Current, KindA);
        Current = Single.Add(&Object, KindA);
        ASSERT_NE(Current, SndNullHandle);
        ASSERT_NE(Current, Start);
    }
    Single.Remove(Current, KindA);
    EXPECT_EQ(Single.Add(&Object, KindA), Start);

    // Handles[0] was live until now, yet it answers Invalid afterwards: a reset forgets the
    // history that Stale depends on.
    Table.Reset();
    EXPECT_EQ(Table.Num(), 0u);
    EXPECT_EQ(Table.Query(Handles[0], KindA), ESndHandleState::Invalid);
}
