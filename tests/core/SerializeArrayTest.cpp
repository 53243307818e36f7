// Stream forms of arrays, name-table entries and the math value types.

#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"

#include "core/RecordingAllocator.h"
#include "core/SerialTestStreams.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Takes the value by copy because the stream operator needs a variable it may modify; a temporary
// can then be passed and the caller's object stays as it was. Returns the bytes of a fresh memory
// writer as a vector, so that a failed comparison prints them.
template <class T>
std::vector<uint8_t> Saved(T Value)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    Writer << Value;
    return ToVector(Bytes);
}
} // namespace

using SerializeArrayAllocation = RecordingAllocatorTest;

// The arrays made here are freed before TearDown puts the previous allocator back, so the recorder
// serves them for their whole life.
TEST_F(SerializeArrayAllocation, ByteArraysAreFittedExactly)
{
    TArray<uint8_t> Source = MakeBytes({1, 2, 3});
    EXPECT_EQ(Saved(TArray<uint8_t>(Source)), (std::vector<uint8_t>{3, 1, 2, 3}));
    // Three stored arrays in a row, each a count and its bytes: 3 with 7, 8, 9, then 0, then 2
    // with 5, 6. One reader walks through them, so each load starts where the last one stopped.
    const TArray<uint8_t> Bytes = MakeBytes({3, 7, 8, 9, 0, 2, 5, 6});
    // Building the inputs also allocates through the recorder; dropping those events leaves just
    // what the loads do.
    Recorder.Take();

    TArray<uint8_t> Value;
    FMemoryReader Reader(Bytes);
    Reader << Value;
    // One request of the final size. Loading by repeated AddItem would show up here as other sizes
    // or tags.
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(3, u"operator<<(TArray)")}));
    EXPECT_EQ(ToVector(Value), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(Value.Capacity(), 3);

    // Count 0 releases the storage; count 2 allocates again.
    Reader << Value;
    // With nothing to hold, the old block is freed and no new one is requested, so the data
    // pointer becomes null.
    EXPECT_EQ(Recorder.Take(), (FEvents{Freed()}));
    EXPECT_EQ(Value.GetData(), nullptr);
    Reader << Value;
    // No block is left to resize, hence a plain allocation with the operator's own tag rather than
    // a reallocation.
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(2, u"operator<<(TArray)")}));

    // Existing storage is refitted.
    FMemoryReader Again(Bytes);
    // The fresh reader starts at the first array again, while Value still owns its 2-byte block.
    // That block is resized to 3 bytes, and the request carries the tag of TArray::Realloc instead
    // of the operator's.
    Again << Value;
    EXPECT_EQ(Recorder.Take(), (FEvents{Realloc(3, u"TArray::Realloc")}));
    EXPECT_EQ(Reader.Error + Again.Error, 0);
}

// FString elements own memory, so they cannot be overwritten in place like plain bytes: the old
// ones have to be destroyed before the new ones are built.
TEST_F(SerializeArrayAllocation, RecordArraysAreEmptiedThenBuiltElementByElement)
{
    TArray<FString> Source;
    Source.AddItem(FString(u"one"));
    Source.AddItem(FString());
    Source.AddItem(FString(u"\u0394"));
    TArray<uint8_t> Bytes;
    {
        FMemoryWriter Writer(Bytes);
        Writer << Source;
    }
    // Count 3, then each string in its own form. "one" is length 4 with its terminator, the empty
    // string is a single 0, and U+0394 does not fit a byte: 0x82 is length -2, followed by two
    // 16-bit characters, 0x0394 and the terminator.
    EXPECT_EQ(ToVector(Bytes), (std::vector<uint8_t>{3, 4, 'o', 'n', 'e', 0, 0, 0x82, 0x94, 0x03, 0, 0}));

    TArray<FString> Value;
    // A non-empty old element owns a block of its own, which makes its destruction visible as a
    // separate event.
    Value.AddItem(FString(u"stale"));
    Recorder.Take();
    FMemoryReader Reader(Bytes);
    Reader << Value;
    const FEvents Events = Recorder.Take();
    // Stops the test here if events are missing, since the next lines index the first three. Later
    // events come from the strings' own text and are not pinned.
    ASSERT_GE(Events.size(), 3u);
    EXPECT_EQ(Events[0], Freed()); // the old element
    EXPECT_EQ(Events[1], Freed()); // the old storage
    // Room for all three elements is requested at once, as a new block: the old storage was freed,
    // not resized.
    EXPECT_EQ(Events[2], Alloc(3 * sizeof(FString), u"operator<<(TArray)"));
    ASSERT_EQ(Value.Num(), 3);
    EXPECT_EQ(std::u16string(*Value[0]), u"one");
    EXPECT_TRUE(Value[1].IsEmpty());
    EXPECT_EQ(std::u16string(*Value[2]), u"\u0394");
}

TEST(SerializeArray, PlainNumbersMoveAsOneLittleEndianBlock)
{
    TArray<int32_t> Values{1, -1, 0x01020304};
    // One count byte, then 4 bytes per element, lowest byte first: -1 gives four 0xFF and
    // 0x01020304 gives 4, 3, 2, 1.
    EXPECT_EQ(Saved(Values), (std::vector<uint8_t>{3, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
    TArray<float> Floats{0.5f, -8.0f};
    const std::vector<uint8_t> FloatBytes = Saved(Floats);
    // FMemoryReader reads from a TArray, so the saved vector is copied back into one.
    TArray<uint8_t> Bytes;
    for (uint8_t B : FloatBytes)
        Bytes.AddItem(B);
    FMemoryReader Reader(Bytes);
    TArray<float> Back;
    Reader << Back;
    ASSERT_EQ(Back.Num(), 2);
    EXPECT_EQ(Back[0], 0.5f);
    EXPECT_EQ(Back[1], -8.0f);
}

TEST(SerializeArray, VectorsRoundTripThroughTheirOwnForm)
{
    TArray<FVector> Points{FVector(1, 2, 3), FVector(-4, 5.5f, 0)};
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    Writer << Points;
    // One byte for the count 2, then three 4-byte floats per vector: 25 bytes, with no padding or
    // per-element header.
    EXPECT_EQ(Bytes.Num(), 1 + 2 * 12);
    FMemoryReader Reader(Bytes);
    TArray<FVector> Back;
    Reader << Back;
    ASSERT_EQ(Back.Num(), 2);
    EXPECT_EQ(Back[0], FVector(1, 2, 3));
    EXPECT_EQ(Back[1], FVector(-4, 5.5f, 0));
}

// A refused count must set the error flag before the array is touched: contents, length and
// storage all stay. The recorder is installed by hand around the loads alone, so that building the
// cases is not recorded.
TEST(SerializeArray, BadCountsAreRefusedAndLeaveTheArray)
{
    FRecordingAllocator Recorder;
    FMemoryAllocator* Previous = GAllocator;
    struct FCase
    {
        const char* What;
        TArray<uint8_t> Bytes;
    };
    // The first byte of a count holds the sign in 0x80, a continuation mark in 0x40 and six value
    // bits, so 0x81 is -1. Later bytes add seven bits each: 0x7F, 0xFF, 0xFF, 0xFF, 0x07 is 2^30 -
    // 1. The last case asks for 3 elements with 2 bytes left.
    FCase Cases[] = {
        {"negative count", MakeBytes({0x81, 1})},
        {"more bytes than the stream holds", MakeBytes({0x7F, 0xFF, 0xFF, 0xFF, 0x07, 1, 2})},
        {"one more than present", MakeBytes({3, 1, 2})},
    };
    for (FCase& Case : Cases)
    {
        // Both kinds of element are tried on the same bytes, each with one old element that has to
        // survive.
        TArray<uint8_t> Plain = MakeBytes({9});
        TArray<int32_t> Ints{9};
        GAllocator = &Recorder;
        FMemoryReader Reader(Case.Bytes);
        Reader << Plain;
        FMemoryReader IntReader(Case.Bytes);
        IntReader << Ints;
        GAllocator = Previous;
        EXPECT_EQ(Reader.Error, 1) << Case.What;
        EXPECT_EQ(IntReader.Error, 1) << Case.What;
        EXPECT_EQ(ToVector(Plain), (std::vector<uint8_t>{9})) << Case.What;
        EXPECT_EQ(Ints.Num(), 1) << Case.What;
        // Neither an allocation nor a free may appear: the count is checked against the bytes left
        // before any storage changes.
        EXPECT_TRUE(Recorder.Take().empty()) << Case.What;
    }
}

// Without a known size a count cannot be checked up front, so the loader has to grow with the data
// that really arrives. The count here is 2^30 - 1, followed by one complete string, "ab", and then
// the end of the data.
TEST(SerializeArray, HostileCountsOnSizelessStreamsStayBounded)
{
    FRecordingAllocator Recorder;
    FMemoryAllocator* Previous = GAllocator;
    const TArray<uint8_t> Bytes = MakeBytes({0x7F, 0xFF, 0xFF, 0xFF, 0x07, 3, 'a', 'b', 0});
    TArray<uint8_t> Plain;
    TArray<FString> Records;
    FSizelessReader PlainReader(Bytes);
    FSizelessReader RecordReader(Bytes);
    GAllocator = &Recorder;
    PlainReader << Plain;
    RecordReader << Records;
    GAllocator = Previous;
    EXPECT_EQ(PlainReader.Error, 1);
    EXPECT_EQ(RecordReader.Error, 1);
    // A load that fails midway leaves the array empty, even though one record had been read in
    // full.
    EXPECT_EQ(Plain.Num(), 0);
    EXPECT_EQ(Records.Num(), 0);
    // Asking for the whole count at once would need about 1 GiB for the bytes alone; each single
    // request has to stay within 1 MiB.
    for (const FAllocationEvent& Event : Recorder.Events)
        EXPECT_LE(Event.Size, size_t(1) << 20);

    // Records on a stream that knows its size: a count beyond one byte per
    // element goes in steps no larger than the bytes left.
    Recorder.Take();
    FMemoryReader Known(Bytes);
    GAllocator = &Recorder;
    Known << Records;
    GAllocator = Previous;
    EXPECT_EQ(Known.Error, 1);
    EXPECT_EQ(Records.Num(), 0);
    // Five bytes hold the count, which leaves four of the nine, so a step may cover at most four
    // elements.
    for (const FAllocationEvent& Event : Recorder.Events)
        EXPECT_LE(Event.Size, 4 * sizeof(FString));

    // Honest large arrays arrive whole in steps.
    TArray<uint16_t> Big;
    // The cast keeps the low 16 bits: element 9363 is 65541 and is stored as 5.
    for (int32_t I = 0; I < 150000; ++I)
        Big.AddItem(uint16_t(I * 7));
    TArray<uint8_t> BigBytes;
    FMemoryWriter Writer(BigBytes);
    Writer << Big;
    FSizelessReader BigReader(BigBytes);
    TArray<uint16_t> Back;
    BigReader << Back;
    EXPECT_EQ(BigReader.Error, 0);
    ASSERT_EQ(Back.Num(), Big.Num());
    // Growing in steps must not leave spare room behind; the finished array is fitted to its
    // length.
    EXPECT_EQ(Back.Capacity(), Back.Num());
    EXPECT_EQ(std::memcmp(Back.GetData(), Big.GetData(), size_t(Big.Num()) * 2), 0);
}

// ---------------------------------------------------------------------------

namespace
{
// Copies at most NameEntryWorkTextLength characters and writes no terminator. Shorter texts rely
// on a new record being zero-filled; a text that fills the buffer leaves it unterminated, which
// the test of the 64-character record needs.
FNameEntryWorkRecord MakeEntry(const char16_t* Text, uint32_t Flags)
{
    FNameEntryWorkRecord Entry;
    for (int32_t I = 0; Text[I] && I < NameEntryWorkTextLength; ++I)
        Entry.TextBuffer[I] = Text[I];
    Entry.Header.Flags = Flags;
    return Entry;
}
} // namespace

TEST(SerializeNameEntry, CurrentVersionsUseTheStringForm)
{
    FNameEntryWorkRecord Entry = MakeEntry(u"Actor", 0x00070010);
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    // 64 is the lowest version here that uses the string form; the tests below use 63 for the
    // older one. Reading back as 275 shows that both versions share one layout.
    Writer.Version = 64;
    SerializeNameEntry(Writer, Entry);
    EXPECT_EQ(ToVector(Bytes), (std::vector<uint8_t>{6, 'A', 'c', 't', 'o', 'r', 0, 0x10, 0x00, 0x07, 0x00}));

    FMemoryReader Reader(Bytes);
    Reader.Version = 275;
    FNameEntryWorkRecord Back;
    SerializeNameEntry(Reader, Back);
    EXPECT_EQ(std::u16string(Back.TextBuffer), u"Actor");
    EXPECT_EQ(Back.Header.Flags, 0x00070010u);
    EXPECT_TRUE(Reader.IsAtEnd());
}

TEST(SerializeNameEntry, LongTextsAreCutTo63Characters)
{
    const std::u16string Long(100, u'n');
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    // The string and the flags are written separately because a record could not hold 100
    // characters.
    FString Text(Long.c_str());
    uint32_t Flags = 0xCAFE;
    Writer << Text << Flags;

    FMemoryReader Reader(Bytes);
    FNameEntryWorkRecord Entry;
    SerializeNameEntry(Reader, Entry);
    EXPECT_EQ(std::u16string(Entry.TextBuffer), std::u16string(63, u'n'));
    // The right flags prove that the whole stored text was consumed before the cut; otherwise they
    // would be read from leftover letters.
    EXPECT_EQ(Entry.Header.Flags, 0xCAFEu);

    // Saving a full 64-character record writes it whole, then cuts the record.
    FNameEntryWorkRecord Full = MakeEntry(std::u16string(64, u'f').c_str(), 1);
    TArray<uint8_t> FullBytes;
    FMemoryWriter FullWriter(FullBytes);
    SerializeNameEntry(FullWriter, Full);
    EXPECT_EQ(FullBytes[0], 0x41); // 65 as a compact index
    EXPECT_EQ(FullBytes[1], 0x01);
    // Two length bytes, 64 characters with a terminator, and four flag bytes make 71. The length
    // 65 is 1 in the first byte's six bits plus 1 * 64 from the second.
    EXPECT_EQ(FullBytes.Num(), 2 + 65 + 4);
    // Saving changes the caller's record: its last character gives way to a terminator.
    EXPECT_EQ(std::u16string(Full.TextBuffer), std::u16string(63, u'f'));
}

TEST(SerializeNameEntry, OldVersionsReadZeroTerminatedBytesWithinTheRecord)
{
    struct FCase
    {
        const char* What;
        std::string Stored; // text bytes before the zero
        std::u16string Expected;
    };
    const FCase Cases[] = {
        {"short", "Hello", u"Hello"},
        {"empty", "", u""},
        {"exactly 63", std::string(63, 'a'), std::u16string(63, u'a')},
        {"far too long", std::string(200, 'b'), std::u16string(63, u'b')},
        {"high bytes widen", "\xE9t\xE9", u"\u00E9t\u00E9"},
    };
    // Each case stores the text, a zero and the flags 0x12345678, lowest byte first. For the
    // 200-character text the reader has to skip on to the zero after the buffer is full, or the
    // flags and the end check would fail. A byte such as 0xE9 must become U+00E9, without sign
    // extension.
    for (const FCase& Case : Cases)
    {
        TArray<uint8_t> Bytes;
        for (char C : Case.Stored)
            Bytes.AddItem(uint8_t(C));
        Bytes.AddItem(0);
        for (int B : {0x78, 0x56, 0x34, 0x12})
            Bytes.AddItem(uint8_t(B));
        FMemoryReader Reader(Bytes);
        Reader.Version = 63;
        FNameEntryWorkRecord Entry;
        SerializeNameEntry(Reader, Entry);
        EXPECT_EQ(std::u16string(Entry.TextBuffer), Case.Expected) << Case.What;
        EXPECT_EQ(Entry.Header.Flags, 0x12345678u) << Case.What;
        EXPECT_EQ(Reader.Error, 0) << Case.What;
        EXPECT_TRUE(Reader.IsAtEnd()) << Case.What;
    }

    // Text that runs to the end of the data: stops there.
    const TArray<uint8_t> Cut = MakeBytes({'a', 'b', 'c'});
    FMemoryReader Reader(Cut);
    Reader.Version = 60;
    FNameEntryWorkRecord Entry;
    SerializeNameEntry(Reader, Entry);
    EXPECT_EQ(std::u16string(Entry.TextBuffer), u"abc");
    EXPECT_EQ(Reader.Error, 1);
    // The failed read for the missing zero sets the error, and the flags, also past the end, come
    // out as 0.
    EXPECT_EQ(Entry.Header.Flags, 0u);
}

TEST(SerializeNameEntry, OldVersionsSaveTheSameForm)
{
    FNameEntryWorkRecord Entry = MakeEntry(u"Pawn", 7);
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    Writer.Version = 63;
    SerializeNameEntry(Writer, Entry);
    // No length is stored in this form: the zero after the text marks its end, and the flags
    // follow at once.
    EXPECT_EQ(ToVector(Bytes), (std::vector<uint8_t>{'P', 'a', 'w', 'n', 0, 7, 0, 0, 0}));
}

// ---------------------------------------------------------------------------

TEST(SerializeMath, ValueTypesTravelFieldByField)
{
    // 1.0f is 0x3F800000 and -2.0f is 0xC0000000, each stored lowest byte first.
    EXPECT_EQ(Saved(FVector(1.0f, -2.0f, 0.0f)), (std::vector<uint8_t>{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0}));
    // Rotator parts are 32-bit integers, not floats: 16384 is 0x4000, stored as 0, 0x40, 0, 0.
    EXPECT_EQ(Saved(FRotator(1, -1, 16384)), (std::vector<uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x40, 0, 0}));
    EXPECT_EQ(Saved(FPlane(0, 0, 1.0f, 2.0f)),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}));
    EXPECT_EQ(Saved(FColor(10, 20, 30, 40)), (std::vector<uint8_t>{10, 20, 30, 40})) << "red, green, blue, alpha";
    EXPECT_EQ(Saved(FGuid(1, 2, 3, 0x04030201)),
              (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3, 4}));

    TArray<uint8_t> Bytes = MakeBytes({10, 20, 30, 40});
    FMemoryReader Reader(Bytes);
    FColor Color;
    Reader << Color;
    EXPECT_EQ(Color, FColor(10, 20, 30, 40));
}

TEST(SerializeMath, BoxesCarryAValidityByte)
{
    const FBox Full(FVector(-1, -2, -3), FVector(4, 5, 6));
    const std::vector<uint8_t> FullBytes = Saved(Full);
    // Six floats take 24 bytes, so the validity byte is the 25th, at index 24.
    ASSERT_EQ(FullBytes.size(), 25u);
    EXPECT_EQ(FullBytes[24], 1);
    EXPECT_EQ(Saved(FBox())[24], 0);

    // Loading: six floats and the byte; a 0 byte makes the box empty.
    TArray<uint8_t> Bytes;
    for (uint8_t B : FullBytes)
        Bytes.AddItem(B);
    {
        FMemoryReader Reader(Bytes);
        FBox Box;
        Reader << Box;
        EXPECT_EQ(Box, Full);
    }
    Bytes[24] = 0;
    FMemoryReader Reader(Bytes);
    FBox Box;
    Reader << Box;
    EXPECT_TRUE(Box.IsEmpty());
    // The coordinates are read and kept even when the byte marks the box as empty.
    EXPECT_EQ(Box.Min.Y, -2.0f);
}
