// Stream form of strings.

#include "core/SerializeTypes.h"

#include "core/RecordingAllocator.h"
#include "core/SerialTestStreams.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Goes through CharsOrEmpty because an empty string has no storage, and a std::u16string must not
// be built from a null pointer.
std::u16string Text(const FString& Value)
{
    return Value.CharsOrEmpty();
}

std::vector<uint8_t> Saved(FString Value)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    Writer << Value;
    return ToVector(Bytes);
}

// Start is what the variable holds before the load, so a test can tell a string that was left
// alone from one that was emptied. A MaxLength of 0 sets no limit. Error, if given, receives the
// reader's flag.
FString Loaded(const TArray<uint8_t>& Bytes, FString Start = FString(u"old"), int32_t MaxLength = 0,
               int32_t* Error = nullptr)
{
    FMemoryReader Reader(Bytes);
    Reader.MaxStringLength = MaxLength;
    Reader << Start;
    if (Error)
        *Error = Reader.Error;
    return Start;
}
} // namespace

TEST(SerializeString, NarrowTextTravelsAsBytes)
{
    // The stored length counts the terminator: three letters give 4. An empty string is the single
    // length byte 0, with no terminator after it.
    EXPECT_EQ(Saved(FString(u"abc")), (std::vector<uint8_t>{4, 'a', 'b', 'c', 0}));
    EXPECT_EQ(Saved(FString(u"\u00FF")), (std::vector<uint8_t>{2, 0xFF, 0})) << "255 is still narrow";
    EXPECT_EQ(Saved(FString()), (std::vector<uint8_t>{0}));

    const FString Back = Loaded(MakeBytes({4, 'a', 'b', 'c', 0}));
    EXPECT_EQ(Text(Back), u"abc");
    EXPECT_EQ(Back.Num(), 4);
    // Storage holds exactly the four characters, terminator included, with no slack.
    EXPECT_EQ(Back.Capacity(), 4);
}

TEST(SerializeString, TextAbove255TravelsWide)
{
    // One character above 255 makes the whole text wide. The length turns negative as the mark,
    // 0x84 being -4, and each character, the terminator too, takes two bytes, low byte first.
    EXPECT_EQ(Saved(FString(u"\u0100bc")), (std::vector<uint8_t>{0x84, 0x00, 0x01, 'b', 0, 'c', 0, 0, 0}));
    EXPECT_EQ(Text(Loaded(MakeBytes({0x84, 0x00, 0x01, 'b', 0, 'c', 0, 0, 0}))), u"\u0100bc");
}

TEST(SerializeString, LongTextRoundTrips)
{
    std::u16string Long(300, u'x');
    // The only wide character sits in the middle, so the choice of form has to look at the whole
    // text and not just its start.
    Long[150] = u'\u4E2D';
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    FString Value(Long.c_str());
    Writer << Value;
    // 301 characters with the terminator need two length bytes, since one byte holds values up to
    // 63; each character then takes two bytes.
    EXPECT_EQ(Bytes.Num(), 2 + 301 * 2);
    EXPECT_EQ(Text(Loaded(Bytes)), Long);
}

TEST(SerializeString, EmptyStoredLengthsGiveTheEmptyString)
{
    // A lone terminator.
    FString One = Loaded(MakeBytes({1, 0}));
    // A terminator alone is not kept as a one-character string: it ends up like length 0, with no
    // storage at all.
    EXPECT_EQ(One.Num(), 0);
    EXPECT_EQ(One.Capacity(), 0);
    EXPECT_EQ(One.GetData(), nullptr);
    // Length 0 is what an empty string saves: it loads as empty, not as the
    // variable's previous text.
    FString Zero = Loaded(MakeBytes({0}));
    EXPECT_EQ(Zero.Num(), 0);
    EXPECT_EQ(Zero.GetData(), nullptr);
}

TEST(SerializeString, StoredTextWithoutTerminatorIsCutToIt)
{
    const FString Value = Loaded(MakeBytes({3, 'a', 'b', 'c'}));
    // The last stored character is replaced by the terminator, so 'c' is lost and the length stays
    // 3.
    EXPECT_EQ(Value.Num(), 3);
    EXPECT_EQ(Text(Value), u"ab");
}

TEST(SerializeString, MaximumLengthIsEnforcedBeforeReading)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    int32_t Length = 10001;
    SerializeCompactIndex(Writer, Length);
    const int32_t Header = Bytes.Num();
    // All the announced bytes are present, so the refusal can come from the maximum alone and not
    // from missing data.
    Bytes.AddZeroed(10001);

    FMemoryReader Reader(Bytes);
    Reader.MaxStringLength = 10000;
    FString Value(u"keep");
    Reader << Value;
    EXPECT_EQ(Reader.Error, 1);
    // Exceeding the maximum raises the critical flag as well, unlike a length that merely runs
    // beyond the data, which sets Error alone.
    EXPECT_EQ(Reader.CriticalError, 1);
    EXPECT_EQ(Text(Value), u"keep");
    EXPECT_EQ(Reader.GetPosition(), Header) << "nothing further is read";

    // 10,000 itself is allowed.
    TArray<uint8_t> Exact;
    FMemoryWriter ExactWriter(Exact);
    Length = 10000;
    SerializeCompactIndex(ExactWriter, Length);
    Exact.AddZeroed(10000);
    FMemoryReader ExactReader(Exact);
    ExactReader.MaxStringLength = 10000;
    FString Exactly;
    ExactReader << Exactly;
    EXPECT_EQ(ExactReader.Error, 0);
    // The maximum includes the terminator, as the stored length does.
    EXPECT_EQ(Exactly.Num(), 10000);

    // Wide lengths count characters, not bytes.
    TArray<uint8_t> Wide;
    FMemoryWriter WideWriter(Wide);
    // Six wide characters take 12 bytes. A maximum of 5 refuses them and 6 accepts them; a check
    // that counted bytes would refuse both.
    Length = -6;
    SerializeCompactIndex(WideWriter, Length);
    Wide.AddZeroed(12);
    int32_t Error = 0;
    EXPECT_EQ(Text(Loaded(Wide, FString(u"x"), 5, &Error)), u"x");
    EXPECT_EQ(Error, 1);
    EXPECT_EQ(Text(Loaded(Wide, FString(u"x"), 6, &Error)), u"");
    EXPECT_EQ(Error, 0);
}

TEST(SerializeString, LengthBeyondTheDataIsRefusedWithoutAllocating)
{
    FRecordingAllocator Recorder;
    FMemoryAllocator* Previous = GAllocator;
    FString Value(u"keep");
    const TArray<uint8_t> Bytes = MakeBytes({0x7F, 0xFF, 0xFF, 0xFF, 0x07, 'a', 'b'}); // 2^30 - 1 narrow characters
    {
        GAllocator = &Recorder;
        FMemoryReader Reader(Bytes);
        Reader << Value;
        GAllocator = Previous;
        EXPECT_EQ(Reader.Error, 1);
        EXPECT_EQ(Reader.CriticalError, 0);
    }
    // The length is compared with the bytes left before the old storage is touched, so nothing is
    // allocated or freed and the text stays.
    EXPECT_TRUE(Recorder.Events.empty());
    EXPECT_EQ(Text(Value), u"keep");

    int32_t Error = 0;
    // 0x83 is length -3 with three bytes left: comparing characters with bytes would let it pass,
    // so the check has to double the count.
    EXPECT_EQ(Text(Loaded(MakeBytes({0x83, 'a', 0, 'b'}), FString(u"keep"), 0, &Error)), u"keep")
        << "three wide characters need six bytes";
    EXPECT_EQ(Error, 1);
}

// When the stream cannot tell its size, the missing data shows up only during reading. By then the
// old text is gone, so a failure leaves an empty string instead of the previous one.
TEST(SerializeString, SizelessStreamsReadHostileLengthsInBoundedSteps)
{
    FRecordingAllocator Recorder;
    FMemoryAllocator* Previous = GAllocator;
    const TArray<uint8_t> Bytes = MakeBytes({0x7F, 0xFF, 0xFF, 0xFF, 0x07, 'a', 'b', 'c'});
    FString Value(u"old");
    FSizelessReader Reader(Bytes);
    GAllocator = &Recorder;
    Reader << Value;
    GAllocator = Previous;
    EXPECT_EQ(Reader.Error, 1);
    EXPECT_TRUE(Value.IsEmpty()) << "a load that fails leaves the string empty";
    // One request may cover at most 65,536 characters of two bytes, however large the stored
    // length is.
    for (const FAllocationEvent& Event : Recorder.Events)
        EXPECT_LE(Event.Size, 65536u * 2);

    // A real long string arrives whole, fitted exactly.
    std::u16string Long(200000, u'q');
    TArray<uint8_t> LongBytes;
    FMemoryWriter Writer(LongBytes);
    FString LongValue(Long.c_str());
    Writer << LongValue;
    FSizelessReader LongReader(LongBytes);
    FString Back;
    LongReader << Back;
    EXPECT_EQ(LongReader.Error, 0);
    EXPECT_EQ(Text(Back), Long);
    EXPECT_EQ(Back.Capacity(), Back.Num());
    // GetPosition gives -1 on this reader; Consumed asks the underlying memory reader instead.
    EXPECT_EQ(LongReader.Consumed(), LongBytes.Num());
}

TEST(SerializeString, MalformedLengthEmptiesTheString)
{
    int32_t Error = 0;
    // The fifth length byte adds its bits from position 27 up, so 0x20 stands for 2^32, which a
    // 32-bit length cannot hold. Unlike a readable length that is refused, this one empties the
    // string.
    const FString Value = Loaded(MakeBytes({0x40, 0x80, 0x80, 0x80, 0x20, 'a', 0}), FString(u"old"), 0, &Error);
    EXPECT_EQ(Error, 1);
    EXPECT_TRUE(Value.IsEmpty());
}

TEST(SerializeString, CountingStreamsTakeTheSavingPath)
{
    // This stream has neither direction flag set, so strings must treat "not loading" as saving
    // and must not wait for the saving flag.
    FByteRecorder Counter;
    FString Value(u"ab");
    Counter << Value;
    // The length as 4 raw bytes, then the characters as bytes.
    EXPECT_EQ(Counter.Bytes, (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 0}));
}

using SerializeStringAllocation = RecordingAllocatorTest;

TEST_F(SerializeStringAllocation, LoadingAllocatesExactlyWithItsTags)
{
    const TArray<uint8_t> Bytes = MakeBytes({4, 'a', 'b', 'c', 0});
    Recorder.Take();
    FString Value;
    {
        FMemoryReader Reader(Bytes);
        Reader << Value;
    }
    // Four characters of two bytes, requested once at the final size.
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(8, u"operator<<(FString)")}));
    {
        FMemoryReader Reader(Bytes);
        Value = FString(u"longer text");
        // Taken after the assignment, so that the events of building the longer text are not
        // counted as part of the load.
        Recorder.Take();
        Reader << Value;
    }
    // The larger block is shrunk to 8 bytes by one reallocation; it is not freed and allocated
    // anew.
    EXPECT_EQ(Recorder.Take(), (FEvents{Realloc(8, u"TArray::Realloc")}));
    EXPECT_EQ(Text(Value), u"abc");
}
