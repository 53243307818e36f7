/*
 * Checks the log devices and the static helpers that format text and pass it to a device under an
 * event name. A helper drops a suppressed event before formatting, formats short text on the stack
 * and long text in one heap block, and holds the device's lock during the write. FRecordingOutput
 * keeps what arrives, and the recording allocator shows which blocks were taken and returned.
 * Further tests cover the devices that throw or collect text, the bounded formatting functions,
 * and the error history. Output pointers and the name table are global, so tests that change them
 * restore them.
 */
#include "core/LogOutput.h"

#include "core/EngineError.h"
#include "core/ErrorHistory.h"
#include "core/RecordingAllocator.h"
#include "core/StreamTestDoubles.h"
#include "core/StringFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Holds copies of the texts, because a long message lies in a block that the helper releases once
// the write is over.
struct FWrite
{
    std::u16string Prefix;
    std::u16string Text;
    FName Event;
    bool WithPrefix = false;
};

// Records every call of its write operations.
class FRecordingOutput final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t* Prefix, const char16_t* Text) override
    {
        Writes.push_back({Prefix, Text, FName(), true});
    }
    void WriteEvent(const char16_t* Text, FName Event) override
    {
        EXPECT_NE(Text, nullptr);
        Writes.push_back({u"", Text ? Text : u"<null>", Event, false});
    }
    std::vector<FWrite> Writes;
};

std::u16string Repeat(char16_t C, size_t Count)
{
    return std::u16string(Count, C);
}

// The helpers hold the name table's state for the whole program: every test
// here starts and ends with the table not live.
class LogHelperTest : public RecordingAllocatorTest
{
protected:
    // The names are shut down before the base fixture is set up and, in the reverse order, after
    // it is torn down, so the shutdown stays outside the span the base fixture covers.
    void SetUp() override
    {
        ShutdownNames();
        RecordingAllocatorTest::SetUp();
    }
    void TearDown() override
    {
        RecordingAllocatorTest::TearDown();
        ShutdownNames();
    }

    FRecordingOutput Out;
};

// Runs during dynamic initialisation of this file, in whatever order the
// program's initialisers run: the globals must already point at live devices.
const bool GlobalsReadyForStaticInitialisers = []
{
    FLogOutput::WriteFormatted(GLogOutput, u"from a static initialiser %i", 1);
    FLogOutput::WriteLine(GWarningOutput, u"also");
    // WriteLine ignores a null output, so the writes alone would not reveal an unset global; these
    // comparisons do. The result is kept for a test to check, as no test is running yet.
    return GLogOutput == NullLogOutput() && GErrorOutput == NullErrorOutput() && GThrowingOutput == ThrowingOutput();
}();

TEST(GlobalOutputs, BeforeStartUpPointAtTheNullAndThrowingDevices)
{
    EXPECT_TRUE(GlobalsReadyForStaticInitialisers);
    EXPECT_EQ(GLogOutput, NullLogOutput());
    EXPECT_EQ(GErrorOutput, NullErrorOutput());
    EXPECT_EQ(GWarningOutput, NullFeedback());
    EXPECT_EQ(GFileErrorOutput, NullFeedback());
    EXPECT_EQ(GThrowingOutput, ThrowingOutput());

    FLogOutput::WriteFormatted(GLogOutput, u"dropped %i", 1);
    FLogOutput::WriteLine(GErrorOutput, u"dropped");
    // On the null device this returns, so the test goes on.
    GErrorOutput->HandleFatal();
    EXPECT_EQ(GWarningOutput->AskYesNo(u"Really %s?", u"quit"), 0);
    EXPECT_EQ(GWarningOutput->BeginSlowTask(u"Loading"), 0);
    GWarningOutput->EndSlowTask();
    // The null device reports 1 for progress, while its question and its slow task give 0.
    EXPECT_EQ(GWarningOutput->ShowProgress(1, 2, u"%i", 3), 1);
    EXPECT_THROW(FLogOutput::WriteLine(GThrowingOutput, u"thrown"), FEngineError);

    FStringLogOutput Collector;
    GLogOutput = &Collector;
    // Has to run before Collector goes out of scope, or GLogOutput would be left pointing at a
    // dead object.
    ResetGlobalOutputs();
    EXPECT_EQ(GLogOutput, NullLogOutput());
}

TEST_F(LogHelperTest, SuppressedEventIsNeitherFormattedNorWrittenNorAllocated)
{
    RegisterBuiltInNames();
    ASSERT_TRUE(IsLogEventSuppressed(NAME_DevNetTraffic));
    const std::u16string Long = Repeat(u'x', 5000); // would need the large block
    // Discards the events of registering the names, so the empty list expected below covers the
    // two helper calls alone.
    Recorder.Take();

    FLogOutput::WriteEventFormatted(&Out, NAME_DevNetTraffic, u"%s", Long.c_str());
    FLogOutput::WriteEventFormatted(&Out, NAME_DevNetTraffic, u"short %i", 1);

    EXPECT_TRUE(Out.Writes.empty());
    EXPECT_EQ(Recorder.Take(), FEvents{});
    // Checks that the early return for a suppressed event does not leave the lock held.
    EXPECT_FALSE(Out.Lock.IsHeldByCurrentThread());
}

TEST_F(LogHelperTest, OnlyDevNetTrafficIsSuppressedAndOnlyWhileTheTableIsLive)
{
    auto WriteEveryEvent = [this]
    {
        Out.Writes.clear();
        // Walks the index range from NAME_Warning to NAME_Console, including names between them
        // that have no constant in this test.
        for (int32_t Index = NAME_Warning.GetIndex(); Index <= NAME_Console.GetIndex(); ++Index)
            FLogOutput::WriteEventFormatted(&Out, FName(Index), u"%i", Index);
        std::vector<int32_t> Written;
        for (const FWrite& Write : Out.Writes)
            Written.push_back(Write.Event.GetIndex());
        return Written;
    };
    std::vector<int32_t> All;
    // The 28 indices are spelled out as numbers, so a shift of the built-in names fails here
    // instead of moving both sides together.
    for (int32_t Index = 567; Index <= 594; ++Index)
        All.push_back(Index);
    std::vector<int32_t> AllButTraffic = All;
    std::erase(AllButTraffic, NAME_DevNetTraffic.GetIndex());

    EXPECT_EQ(WriteEveryEvent(), All) << "before the table is live nothing is suppressed";
    RegisterBuiltInNames();
    EXPECT_EQ(WriteEveryEvent(), AllButTraffic);
    ShutdownNames();
    EXPECT_EQ(WriteEveryEvent(), All) << "after the table is freed nothing is suppressed";
}

TEST_F(LogHelperTest, EventNamesAreTheBuiltInNames)
{
    RegisterBuiltInNames();
    const std::pair<FName, const char16_t*> Cases[] = {
        {NAME_Warning, u"Warning"}, {NAME_ExecWarning, u"ExecWarning"},     {NAME_DevNetTraffic, u"DevNetTraffic"},
        {NAME_Error, u"Error"},     {NAME_FriendlyError, u"FriendlyError"}, {NAME_UserPrompt, u"UserPrompt"},
        {NAME_Log, u"Log"},         {NAME_Critical, u"Critical"},           {NAME_Console, u"Console"},
    };
    for (const auto& [Name, Text] : Cases)
        EXPECT_EQ(std::u16string(Name.GetText()), Text);
}

TEST_F(LogHelperTest, SuppressingLogSilencesTheLineAndPlainFormattedHelpers)
{
    RegisterBuiltInNames();
    NAME_Log.SetFlags(NAMEF_Suppressed);
    FLogOutput::WriteLine(&Out, u"a");
    FLogOutput::WriteLine(&Out, FString(u"b"));
    FLogOutput::WriteFormatted(&Out, u"%s", u"c");
    // Sent under NAME_Error, so it passes while Log is suppressed; "a", "b" and "c" go out under
    // Log and are dropped.
    FLogOutput::WriteEventFormatted(&Out, NAME_Error, u"%s", u"d");
    NAME_Log.ClearFlags(NAMEF_Suppressed);
    FLogOutput::WriteLine(&Out, u"e");

    ASSERT_EQ(Out.Writes.size(), 2u);
    EXPECT_EQ(Out.Writes[0].Text, u"d");
    EXPECT_EQ(Out.Writes[0].Event, NAME_Error);
    EXPECT_EQ(Out.Writes[1].Text, u"e");
}

TEST_F(LogHelperTest, LinesGoOutUnderLogWithEmptyTextForEmptyStrings)
{
    FLogOutput::WriteLine(&Out, u"plain");
    FLogOutput::WriteLine(&Out, FString());
    // The cast picks the character pointer overload, since a bare nullptr does not say which one
    // is meant.
    FLogOutput::WriteLine(&Out, static_cast<const char16_t*>(nullptr));
    FLogOutput::WriteLine(&Out, FString(u"string"));
    FLogOutput::WriteFormatted(&Out, u"a=%i b=%s c=%.1f", 1, u"x", 2.5);
    // Must neither crash nor reach Out, which is why 5 writes are expected after 6 calls.
    FLogOutput::WriteLine(nullptr, u"no output: ignored");

    ASSERT_EQ(Out.Writes.size(), 5u);
    const char16_t* Expected[] = {u"plain", u"", u"", u"string", u"a=1 b=x c=2.5"};
    for (size_t I = 0; I < 5; ++I)
    {
        EXPECT_EQ(Out.Writes[I].Text, Expected[I]);
        EXPECT_EQ(Out.Writes[I].Event, NAME_Log);
        EXPECT_FALSE(Out.Writes[I].WithPrefix);
    }
}

TEST_F(LogHelperTest, LongTextUsesOneReleasedBlockAndIsCutAt32767Characters)
{
    const std::u16string Medium = Repeat(u'm', 20000);
    const std::u16string Huge = Repeat(u'h', 40000);
    Recorder.Take();

    FLogOutput::WriteFormatted(&Out, u"%s", Medium.c_str());
    // 65536 bytes hold 32768 two-byte characters: 32767 of text and the terminator.
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(65536, u"new"), Freed()}));
    FLogOutput::WriteEventFormatted(&Out, NAME_Warning, u"<%s>", Huge.c_str());
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(65536, u"new"), Freed()}));
    FLogOutput::WriteFormatted(&Out, u"short %i", 42);
    EXPECT_EQ(Recorder.Take(), FEvents{}) << "short text is formatted on the stack";

    ASSERT_EQ(Out.Writes.size(), 3u);
    EXPECT_EQ(Out.Writes[0].Text, Medium);
    EXPECT_EQ(Out.Writes[1].Text.size(), 32767u);
    // The opening bracket takes one of the 32767 places, so 32766 of the 40000 letters fit and the
    // closing bracket is lost.
    EXPECT_EQ(Out.Writes[1].Text, u"<" + Repeat(u'h', 32766));
    EXPECT_EQ(Out.Writes[2].Text, u"short 42");
}

TEST_F(LogHelperTest, ThrowingDeviceLeavesTheHelperWithAnOwnedCopyAndNothingHeld)
{
    FThrowingOutput Thrower;
    const std::u16string Long = Repeat(u'q', 3000);
    Recorder.Take();

    // The first round formats on the stack, the second needs the heap block; both must unwind the
    // same way when the device throws.
    for (const char16_t* Format : {u"short %s", u"long %s"})
    {
        std::u16string Caught;
        try
        {
            const char16_t* Argument = Format[0] == u's' ? u"x" : Long.c_str();
            FLogOutput::WriteEventFormatted(&Thrower, NAME_Error, Format, Argument);
            ADD_FAILURE() << "no exception";
        }
        catch (const FEngineError& Error)
        {
            Caught = Error.Text();
        }
        EXPECT_EQ(Caught, Format[0] == u's' ? u"short x" : u"long " + Long);
        EXPECT_FALSE(Thrower.Lock.IsHeldByCurrentThread());
        bool OtherThreadGotLock = false;
        // IsHeldByCurrentThread speaks for this thread alone. Another thread entering the lock
        // proves that it is free, and that thread leaves it again before it ends.
        std::thread(
            [&]
            {
                OtherThreadGotLock = Thrower.Lock.TryEnter();
                if (OtherThreadGotLock)
                    Thrower.Lock.Leave();
            })
            .join();
        EXPECT_TRUE(OtherThreadGotLock);
    }
    // The long message took the block; it went back before the exception left.
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(65536, u"new"), Freed()}));

    // The text belongs to the error: a later error does not change an earlier one.
    std::vector<FEngineError> Kept;
    for (const char16_t* Text : {u"first", u"second"})
        try
        {
            FLogOutput::WriteLine(&Thrower, Text);
        }
        catch (const FEngineError& Error)
        {
            Kept.push_back(Error);
        }
    ASSERT_EQ(Kept.size(), 2u);
    EXPECT_EQ(std::u16string(Kept[0].Text()), u"first");
    EXPECT_EQ(std::u16string(Kept[1].Text()), u"second");
}

TEST(ThrowingOutput, DirectWritesThrowTheTextWithoutThePrefix)
{
    FThrowingOutput Thrower;
    try
    {
        Thrower.WriteWithPrefix(u"Prefix: ", u"message");
        ADD_FAILURE();
    }
    catch (const FEngineError& Error)
    {
        EXPECT_EQ(std::u16string(Error.Text()), u"message");
        // what() gives the same message as narrow text, for callers that know only std::exception.
        EXPECT_STREQ(Error.what(), "message");
    }
    // A null text still ends in an FEngineError rather than a crash or a normal return.
    EXPECT_THROW(Thrower.WriteEvent(nullptr, NAME_Log), FEngineError);
}

TEST(StringLogOutput, CollectsTextExactlyWithoutLineEnds)
{
    FStringLogOutput Collector(u"Start:");
    FLogOutput::WriteFormatted(&Collector, u" %i", 1);
    FLogOutput::WriteEventFormatted(&Collector, NAME_Error, u" two");
    Collector.WriteWithPrefix(u"IGNORED", u" three");
    FLogOutput::WriteLine(&Collector, FString());
    Collector.WriteEvent(u"\r\n", NAME_Log);
    // The prefix is missing and the empty line added nothing; the only line end is the one written
    // explicitly.
    EXPECT_EQ(std::u16string(*Collector.Collected), u"Start: 1 two three\r\n");

    FStringLogOutput Empty;
    EXPECT_TRUE(Empty.Collected.IsEmpty());
}

TEST_F(LogHelperTest, HelpersToOneDeviceNeverInterleave)
{
    // The device notices when a second caller enters while the first is inside.
    class FOverlapDetector final : public FLogOutput
    {
    public:
        void WriteWithPrefix(const char16_t*, const char16_t*) override {}
        void WriteEvent(const char16_t*, FName) override
        {
            // fetch_add returns the value before the addition, so anything but 0 means that
            // another call was still inside.
            if (Inside.fetch_add(1) != 0)
                Overlaps.fetch_add(1);
            // Busy work that keeps a call inside for longer and so gives a missing lock a better
            // chance to show up.
            for (int Spin = 0; Spin < 50; ++Spin)
                Work.fetch_add(1);
            Inside.fetch_sub(1);
            Calls.fetch_add(1);
        }
        std::atomic<int> Inside{0}, Overlaps{0}, Calls{0}, Work{0};
    } Detector;

    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
        Threads.emplace_back(
            [&Detector, T]
            {
                for (int I = 0; I < 300; ++I)
                    FLogOutput::WriteEventFormatted(&Detector, NAME_Log, u"%i %i", T, I);
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    // 4 threads with 300 writes each: no message may be lost while the calls take turns.
    EXPECT_EQ(Detector.Calls.load(), 1200);
    EXPECT_EQ(Detector.Overlaps.load(), 0);
}

// Turns variable arguments into the va_list that FormatArgList takes, so the cases can be written
// as plain calls.
int32_t FormatWith(char16_t* Buffer, int32_t Capacity, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    const int32_t Result = FormatArgList(Buffer, Capacity, Format, Args);
    va_end(Args);
    return Result;
}

TEST(FormatArgList, ReturnsTheCountOrNegativeWhenCut)
{
    struct FCase
    {
        int32_t Capacity;
        int32_t Expected;
        const char16_t* Text;
    };
    // "ab-12" has 5 characters and needs a capacity of 6. At 5 it is cut to 4 and the terminator,
    // and at 1 only the terminator fits; both return -1, not the length that was needed.
    const FCase Cases[] = {
        {16, 5, u"ab-12"}, // fits
        {6, 5, u"ab-12"},  // exactly: five characters and the terminator
        {5, -1, u"ab-1"},  // cut, still terminated
        {1, -1, u""},
    };
    for (const FCase& Case : Cases)
    {
        // One element more than the largest capacity of 16, so Buffer[Case.Capacity] is a valid
        // guard element in each case.
        char16_t Buffer[17];
        std::fill(std::begin(Buffer), std::end(Buffer), u'#');
        EXPECT_EQ(FormatWith(Buffer, Case.Capacity, u"%s-%i", u"ab", 12), Case.Expected) << Case.Capacity;
        EXPECT_EQ(std::u16string(Buffer), Case.Text) << Case.Capacity;
        EXPECT_EQ(Buffer[Case.Capacity], u'#') << "nothing written past the capacity";
    }
    char16_t Untouched = u'#';
    // With capacity 0 there is no room even for a terminator, so the call must fail without
    // touching the buffer.
    EXPECT_LT(FormatWith(&Untouched, 0, u"x"), 0);
    EXPECT_EQ(Untouched, u'#');
}

class WriteFormattedTextTest : public ::testing::Test
{
protected:
    FByteSinkStream Stream;
};

TEST_F(WriteFormattedTextTest, WritesLittleEndianCharactersWithoutTerminatorOrLineEnd)
{
    WriteFormattedText(Stream, u"%s%i", u"A\u0416", 7);
    // The low byte comes first: U+0416 becomes 0x16, 0x04, and the digit 7 is the character 0x37.
    EXPECT_EQ(Stream.Written, (std::vector<uint8_t>{0x41, 0x00, 0x16, 0x04, 0x37, 0x00}));
}

TEST_F(WriteFormattedTextTest, EmptyTextWritesZeroBytes)
{
    WriteFormattedText(Stream, u"%s", u"");
    WriteFormattedText(Stream, u"");
    EXPECT_TRUE(Stream.Written.empty());
    // Empty text must not reach the stream even as a transfer of length zero.
    EXPECT_EQ(Stream.Transfers, 0);
}

TEST_F(WriteFormattedTextTest, LongTextIsCutAt32767Characters)
{
    const std::u16string Long(40000, u'z');
    WriteFormattedText(Stream, u"%s", Long.c_str());
    // 32767 characters at 2 bytes each give 65534 bytes, handed over in a single transfer.
    EXPECT_EQ(Stream.Written.size(), 2u * 32767u);
    EXPECT_EQ(Stream.Transfers, 1);
}

TEST(FromFormat, BuildsAnExactStringOfAtMost16383Characters)
{
    const FString Small = FString::FromFormat(u"(X=%i,Y=%i,XL=%i,YL=%i)", 1, -2, 300, 4);
    EXPECT_EQ(std::u16string(*Small), u"(X=1,Y=-2,XL=300,YL=4)");
    // Num counts the terminator, Len does not, and no spare capacity is kept. The empty string
    // below has no terminator stored, so its Num is 0, not 1.
    EXPECT_EQ(Small.Num(), Small.Len() + 1);
    EXPECT_EQ(Small.Capacity(), Small.Num());

    const FString Empty = FString::FromFormat(u"%s", u"");
    EXPECT_TRUE(Empty.IsEmpty());
    EXPECT_EQ(Empty.Num(), 0);

    const std::u16string Long(20000, u'k');
    const FString Cut = FString::FromFormat(u"%s!", Long.c_str());
    EXPECT_EQ(Cut.Len(), 16383);
    // The 20000 letters already pass the limit, so the "!" after them is lost.
    EXPECT_EQ(std::u16string(*Cut), Long.substr(0, 16383));

    // "%%" gives one percent sign, and 10 in two hexadecimal digits is "0a".
    EXPECT_EQ(std::u16string(*FString::FromFormat(u"%%%02x", 10)), u"%0a");
}

TEST(ThrowFormattedError, ThrowsAnOwnedFormattedTextCutAt4095Characters)
{
    try
    {
        ThrowFormattedError(u"Bad %s %i in \u00e9", u"value", 7);
        ADD_FAILURE();
    }
    catch (const std::exception& Error) // an engine error is a standard exception too
    {
        // The handler catches the standard base class, so the cast is needed to reach the UTF-16
        // text.
        const auto* Engine = dynamic_cast<const FEngineError*>(&Error);
        ASSERT_NE(Engine, nullptr);
        EXPECT_EQ(std::u16string(Engine->Text()), u"Bad value 7 in \u00e9");
        // U+00E9 is the two bytes 0xC3 0xA9 in UTF-8, the encoding of the narrow text.
        EXPECT_STREQ(Error.what(), "Bad value 7 in \xc3\xa9");
    }

    const std::u16string Long(5000, u'e');
    try
    {
        ThrowFormattedError(u"%s", Long.c_str());
    }
    catch (const FEngineError& Error)
    {
        EXPECT_EQ(std::u16string(Error.Text()), Long.substr(0, 4095));
    }
    try
    {
        ThrowFormattedError(u"");
    }
    catch (const FEngineError& Error)
    {
        EXPECT_EQ(std::u16string(Error.Text()), u"");
    }
}

TEST(ErrorHistory, SeedAndBoundedAppends)
{
    SeedErrorHistory();
    EXPECT_EQ(std::u16string(GErrorHistory), u"General protection fault!\r\n\r\nHistory: ");
    // The seed text is 38 characters long: 25 for the first sentence, 4 for the line ends and 9
    // for "History: ". One more place is kept for the terminator, so this filler fits exactly.
    const std::u16string Filler(ErrorHistoryChars - 1 - 38, u'f');
    EXPECT_TRUE(AppendToErrorHistory(Filler.c_str()));
    EXPECT_EQ(std::u16string(GErrorHistory).size(), size_t(ErrorHistoryChars - 1));
    // With the buffer full, an append writes nothing and returns false instead of storing a part.
    EXPECT_FALSE(AppendToErrorHistory(u"x")) << "no room: refused whole";
    EXPECT_EQ(GErrorHistory[ErrorHistoryChars - 1], 0);
    // The history is global, so the filler is replaced by the seed text again before other tests
    // run.
    SeedErrorHistory();
}

} // namespace
