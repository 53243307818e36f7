/*
 * Runs a settings store against real files in a temporary folder and checks both what it answers
 * from memory and the exact bytes it leaves on disk. The fixture points the global file service at
 * a test double before the store starts; tests then typically write a raw file, read or change
 * values through the store, save, and compare the file. Cached files carry a Modified flag that
 * tells whether a save has something to write, so it is checked between steps. Failure switches in
 * the double, a pipe and a second process exercise saves that fail or collide. Log text is
 * captured by pointing the global log at a collecting output.
 */
#include "core/SettingsStore.h"

#include "core/LogOutput.h"
#include "core/PosixTestFileService.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A missing key comes back as null and an empty value as "", so null gets a text of its own here
// to keep the two apart. Going through std::u16string also makes EXPECT_EQ compare characters
// instead of pointers.
std::u16string Str(const char16_t* Text)
{
    return Text ? std::u16string(Text) : std::u16string(u"<null>");
}

// Members are built in the order Folder, Files, Store and destroyed in reverse, so the store goes
// away while the file service and the folder still exist.
class SettingsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PreviousService = GFileService;
        // The double is installed before Startup so that file access by the store already goes
        // through it. The two names given to Startup are what a null file name and "User" resolve
        // to in the tests below.
        GFileService = &Files;
        Store.Startup(u"Default.ini", u"DefUser.ini");
    }
    void TearDown() override
    {
        // Saving with release has to happen while the double is still installed; after the next
        // line a write would go to whichever service was there before. A test that switches on a
        // failure must therefore switch it off before it ends.
        Store.SaveFiles(true);
        GFileService = PreviousService;
    }

    // Binary mode keeps CR LF pairs, lone CRs and zero bytes as given. The bytes go to disk behind
    // the store's back, so a file has to be written before the store first reads it; later changes
    // on disk stay unseen while the file is cached.
    void WriteFile(const char* Name, const std::string& Bytes)
    {
        std::ofstream Out(Folder.GetPath() / Name, std::ios::binary);
        Out << Bytes;
    }
    // A file that cannot be opened gives an empty string and no error of its own; the comparison
    // with the expected text then fails.
    std::string ReadFile(const char* Name)
    {
        std::ifstream In(Folder.GetPath() / Name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }
    bool Exists(const char* Name) { return std::filesystem::exists(Folder.GetPath() / Name); }
    // Whether a save left a temporary of Name behind (its name ends in the
    // saving process's id).
    bool TemporaryLeft(const char* Name)
    {
        // rfind with start position 0 can only match at the beginning, so the loop tests for a
        // prefix: "Default.ini.tmp123" counts as a leftover, "Default.ini" does not.
        const std::string Prefix = std::string(Name) + ".tmp";
        for (const auto& Entry : std::filesystem::directory_iterator(Folder.GetPath()))
            if (Entry.path().filename().string().rfind(Prefix, 0) == 0)
                return true;
        return false;
    }
    // Looks the name up in the map directly, without the file name rules, so callers pass
    // "Edge.ini" and not "Edge". A file that is not cached also gives false, so a false result
    // alone does not show that the file is loaded.
    bool IsModified(const char16_t* CacheName)
    {
        const FSettingsFile* File = Store.GetFiles().FindValue(CacheName);
        return File && File->Modified;
    }

    // The ReadSection list as "k=v|k=v|".
    std::u16string SectionList(const char16_t* Section, int32_t Capacity, const char16_t* File = nullptr)
    {
        // Four guard characters follow the allowed range. With Capacity 10 the buffer holds 14
        // characters of '#', and Buffer[10] must still be '#' after the call.
        std::vector<char16_t> Buffer(size_t(Capacity) + 4, u'#');
        if (!Store.ReadSection(Section, Buffer.data(), Capacity, File))
            return u"<missing>";
        std::u16string List;
        // Pairs are each closed by a zero and one more zero closes the list. For "A=1" the step is
        // 3 + 1, landing on the next pair or on the final zero; an empty list starts with that
        // zero and gives "".
        for (const char16_t* P = Buffer.data(); *P; P += std::u16string(P).size() + 1)
            List += std::u16string(P) + u"|";
        EXPECT_EQ(Buffer[size_t(Capacity)], u'#') << "written past the capacity";
        return List;
    }

    FScopedTempFolder Folder{"mg_settings_"};
    FPosixTestFileService Files;
    FFileService* PreviousService = nullptr;
    FIniSettingsStore Store;
};

// Mixes CR LF, a lone LF and a lone CR as line ends, and the last line has none. It also holds a
// pair before the first header, a header followed by a blank, one without its closing bracket, and
// "[sec]", which repeats "[Sec]" in another case. The byte 0xA7 with a bracketed number follows
// one key and one section name; both are found under the name in front of it.
const char* const EdgeText = "Orphan=dropped\r\n"
                             "[Sec]\r\n"
                             "Key = Value\r\n"
                             "Dup=1\r\n"
                             "Dup=2\n"
                             "Quoted=\"a b\"\r\n"
                             "Half=\"x\r\n"
                             "One=\"\r\n"
                             "Empty=\r\n"
                             "Marked\xA7(3)=m\r\n"
                             ";Comment=x\r\n"
                             "   Indented=yes\r\n"
                             "\tTabbed=t\r\n"
                             "NoEquals\r\n"
                             "[Sec] \r\n"
                             "After=still in Sec\r"
                             "[Other\xA7(1)]\r\n"
                             "K=v=w\r\n"
                             "[Broken\r\n"
                             "InOther=1\r\n"
                             "[sec]\r\n"
                             "Merged=1";

} // namespace

TEST_F(SettingsStore, TextFormEdgeCases)
{
    WriteFile("Edge.ini", EdgeText);
    struct Case
    {
        const char16_t* Section;
        const char16_t* Key;
        const char16_t* Value;
    };
    // A null Value means that nothing is found, unlike the "" expected for "Empty=". Blanks beside
    // the equals sign belong to key and value, so "Key = Value" is found as "Key " with " Value".
    // Leading spaces are dropped but a leading tab stays. Quotation marks go only as a pair, so
    // "\"x" and a single mark are kept, and of a duplicate key the later value is read.
    const Case Cases[] = {
        {u"Sec", u"Key ", u" Value"},
        {u"Sec", u"Key", nullptr},
        {u"Sec", u"Dup", u"2"},
        {u"Sec", u"Quoted", u"a b"},
        {u"Sec", u"Half", u"\"x"},
        {u"Sec", u"One", u"\""},
        {u"Sec", u"Empty", u""},
        {u"Sec", u"Marked", u"m"},
        {u"Sec", u";Comment", nullptr},
        {u"Sec", u"Indented", u"yes"},
        {u"Sec", u"\tTabbed", u"t"},
        {u"Sec", u"NoEquals", nullptr},
        {u"Sec", u"After", u"still in Sec"},
        {u"SEC", u"merged", u"1"},
        {u"Other", u"K", u"v=w"},
        {u"Other", u"InOther", u"1"},
        {u"Sec", u"Orphan", nullptr},
        {u"Sec ", u"After", nullptr},
        {u"Broken", u"InOther", nullptr},
    };
    // The loop variable must stay a reference: &C - Cases is the index of the case only while C is
    // the array element itself.
    for (const Case& C : Cases)
        EXPECT_EQ(Str(Store.ReadText(C.Section, C.Key, u"Edge")), Str(C.Value)) << "case " << (&C - Cases);

    // "[Broken" is neither a header nor a pair, so the InOther line after it still belongs to
    // Other.
    EXPECT_EQ(SectionList(u"Other", 100, u"Edge.ini"), u"K=v=w|InOther=1|");
    // Both pairs of a duplicate key are listed and written back.
    const std::u16string List = SectionList(u"Sec", 1000, u"Edge.ini");
    EXPECT_NE(List.find(u"Dup=1|Dup=2|"), std::u16string::npos) << std::string(List.begin(), List.end());
    // Loading and reading leave the flag clear even though the text held in memory is already
    // tidier than the file. The save below writes only because New=1 is added first.
    EXPECT_FALSE(IsModified(u"Edge.ini"));

    Store.WriteText(u"Sec", u"New", u"1", u"Edge");
    ASSERT_TRUE(Store.SaveFiles(false));
    // A save writes the parsed pairs, not the old text: line ends become CR LF, the two Sec blocks
    // are joined, and the orphan pair, the comment and the lines without an equals sign are gone.
    // New pairs go to the end of their section, and a blank line closes each section.
    EXPECT_EQ(ReadFile("Edge.ini"), "[Sec]\r\n"
                                    "Key = Value\r\n"
                                    "Dup=1\r\n"
                                    "Dup=2\r\n"
                                    "Quoted=a b\r\n" // the marks are gone
                                    "Half=\"x\r\n"
                                    "One=\"\r\n"
                                    "Empty=\r\n"
                                    "Marked=m\r\n"
                                    "Indented=yes\r\n"
                                    "\tTabbed=t\r\n"
                                    "After=still in Sec\r\n"
                                    "Merged=1\r\n"
                                    "New=1\r\n"
                                    "\r\n"
                                    "[Other]\r\n"
                                    "K=v=w\r\n"
                                    "InOther=1\r\n"
                                    "\r\n");
}

TEST_F(SettingsStore, TypedReads)
{
    WriteFile("Default.ini", "[T]\r\nOne=1\r\nTwo=2\r\nWordTrue=tRUE\r\nWordFalse=False\r\nOther=yes\r\n"
                             "Num= -12abc\r\nNaN=abc\r\nF=2.5e1x\r\nPadded= 1\r\n");
    struct BoolCase
    {
        const char16_t* Key;
        bool Value;
    };
    // The return value says that the key was found, not that its text made sense as a bool: "2"
    // and "yes" both return true and store false. " 1" is true in spite of its blank.
    for (const BoolCase& C : {BoolCase{u"One", true}, BoolCase{u"Two", false}, BoolCase{u"WordTrue", true},
                              BoolCase{u"WordFalse", false}, BoolCase{u"Other", false}, BoolCase{u"Padded", true}})
    {
        // Starts as the opposite of the expected value, so a read that returned true without
        // storing anything would be caught.
        bool Value = !C.Value;
        EXPECT_TRUE(Store.ReadBool(u"T", C.Key, Value));
        EXPECT_EQ(Value, C.Value) << std::string(C.Key, C.Key + std::u16string(C.Key).size());
    }
    int32_t Int = 5;
    // The number is read from the front of the text: the blank is skipped and reading stops at the
    // first character that does not fit, so " -12abc" gives -12. "abc" has no digits and stores 0,
    // still returning true.
    EXPECT_TRUE(Store.ReadInt(u"T", u"Num", Int));
    EXPECT_EQ(Int, -12);
    EXPECT_TRUE(Store.ReadInt(u"T", u"NaN", Int));
    EXPECT_EQ(Int, 0);
    float Float = 0;
    EXPECT_TRUE(Store.ReadFloat(u"T", u"F", Float));
    // "2.5e1x" is read as 2.5 times 10, and the x ends the number.
    EXPECT_FLOAT_EQ(Float, 25.0f);

    // Missing keys, sections and files leave the value untouched.
    bool Flag = true;
    Int = 5;
    Float = 7;
    EXPECT_FALSE(Store.ReadBool(u"T", u"Missing", Flag));
    EXPECT_FALSE(Store.ReadInt(u"Missing", u"One", Int));
    // The key One exists in section T of the default file, but a named file that is missing does
    // not fall back to it.
    EXPECT_FALSE(Store.ReadFloat(u"T", u"One", Float, u"NoSuchFile"));
    EXPECT_TRUE(Flag);
    EXPECT_EQ(Int, 5);
    EXPECT_EQ(Float, 7);
}

TEST_F(SettingsStore, DefaultAndUserFilesReadChangedAndWrittenBack)
{
    WriteFile("Default.ini", "[Engine.Engine]\r\nLanguage=int\r\nGameRenderDevice=D3D9Drv.D3D9RenderDevice\r\n\r\n"
                             "[WindowPositions]\r\nMain=(X=10,Y=20,XL=640,YL=480)\r\n");
    WriteFile("DefUser.ini", "[DefaultPlayer]\r\nName=Player\r\nTeam=255\r\n");

    EXPECT_EQ(Str(Store.ReadText(u"Engine.Engine", u"Language")), u"int");
    // Section and key names are matched without case, and "System" is another name for the default
    // file, as "User" is for the second Startup file.
    EXPECT_EQ(Str(Store.ReadText(u"engine.engine", u"LANGUAGE", u"System")), u"int");
    EXPECT_EQ(Str(Store.ReadText(u"DefaultPlayer", u"Name", u"User")), u"Player");
    EXPECT_EQ(Str(Store.ReadText(u"DefaultPlayer", u"Name", u"uSeR.InI")), u"Player");
    int32_t Team = 0;
    EXPECT_TRUE(Store.ReadInt(u"DefaultPlayer", u"Team", Team, u"User"));
    EXPECT_EQ(Team, 255);

    // These changes stay in memory until the save. Changed values keep their place, while Divider
    // joins the end of its section and NewSection the end of its file.
    Store.WriteText(u"Engine.Engine", u"Language", u"fra");
    Store.WriteInt(u"WindowPositions", u"Divider", 120);
    Store.WriteText(u"DefaultPlayer", u"Name", u"Joueur \u00E9", u"User");
    Store.WriteBool(u"NewSection", u"Flag", true, u"User");
    Store.WriteFloat(u"NewSection", u"Scale", 1.5f, u"User");
    EXPECT_TRUE(IsModified(u"Default.ini"));
    EXPECT_TRUE(IsModified(u"DefUser.ini"));

    ASSERT_TRUE(Store.SaveFiles(false));
    EXPECT_FALSE(IsModified(u"Default.ini"));
    EXPECT_EQ(ReadFile("Default.ini"),
              "[Engine.Engine]\r\nLanguage=fra\r\nGameRenderDevice=D3D9Drv.D3D9RenderDevice\r\n\r\n"
              "[WindowPositions]\r\nMain=(X=10,Y=20,XL=640,YL=480)\r\nDivider=120\r\n\r\n");
    // U+00E9 fits Latin-1, so the file stays 8-bit and holds the single byte E9. Bools are stored
    // as the word True and floats with six decimals.
    EXPECT_EQ(ReadFile("DefUser.ini"), "[DefaultPlayer]\r\nName=Joueur \xE9\r\nTeam=255\r\n\r\n"
                                       "[NewSection]\r\nFlag=True\r\nScale=1.500000\r\n\r\n");
    EXPECT_FALSE(TemporaryLeft("Default.ini"));
    EXPECT_FALSE(TemporaryLeft("DefUser.ini"));

    // A character beyond Latin-1 makes the file UTF-16 with its mark, and it reads back.
    Store.WriteText(u"DefaultPlayer", u"Name", u"\u0416", u"User");
    // Releasing empties the cache, so the last read of this test has to load the file from disk
    // and is a true round trip.
    ASSERT_TRUE(Store.SaveFiles(true));
    EXPECT_EQ(Store.GetFiles().Num(), 0);
    // The length is passed because the text holds a zero, at which a plain literal would be cut.
    // FF FE marks UTF-16 with the low byte first, so '[' follows as 5B 00.
    EXPECT_EQ(ReadFile("DefUser.ini").substr(0, 4), std::string("\xFF\xFE[\0", 4));
    EXPECT_EQ(Str(Store.ReadText(u"DefaultPlayer", u"Name", u"User")), u"\u0416");
}

TEST_F(SettingsStore, WritesThatChangeNothingLeaveTheFileClean)
{
    WriteFile("Default.ini", "[S]\r\nKey=Value\r\n");
    // The stored value is compared without case, so "VALUE" counts as equal to "Value" and the old
    // spelling stays.
    Store.WriteText(u"S", u"KEY", u"VALUE");
    EXPECT_FALSE(IsModified(u"Default.ini"));
    EXPECT_EQ(Str(Store.ReadText(u"S", u"Key")), u"Value");
    ASSERT_TRUE(Store.SaveFiles(false));
    // The missing blank line at the end is the proof: a real save would have added one after the
    // section.
    EXPECT_EQ(ReadFile("Default.ini"), "[S]\r\nKey=Value\r\n"); // not rewritten

    // A value given from the cache itself.
    Store.WriteText(u"S", u"Key", Store.ReadText(u"S", u"Key"));
    EXPECT_FALSE(IsModified(u"Default.ini"));
}

TEST_F(SettingsStore, MissingFilesAreCachedOnlyWhenWritten)
{
    // A read or a clear that finds no file leaves no entry behind, so asking for an absent file
    // does not make a later save create it.
    EXPECT_EQ(Store.ReadText(u"S", u"K", u"Absent"), nullptr);
    EXPECT_EQ(Store.GetFiles().Num(), 0);
    EXPECT_EQ(SectionList(u"S", 10, u"Absent"), u"<missing>");
    Store.ClearSection(u"S", u"Absent");
    EXPECT_EQ(Store.GetFiles().Num(), 0);

    Store.WriteText(u"S", u"K", u"v", u"Absent");
    EXPECT_EQ(Store.GetFiles().Num(), 1);
    EXPECT_EQ(Str(Store.ReadText(u"S", u"K", u"Absent.ini")), u"v");
    // The write made a cache entry only; the file appears on disk with the save that follows.
    EXPECT_FALSE(Exists("Absent.ini"));
    ASSERT_TRUE(Store.SaveFiles(false));
    EXPECT_EQ(ReadFile("Absent.ini"), "[S]\r\nK=v\r\n\r\n");
}

TEST_F(SettingsStore, FileNameRules)
{
    struct Case
    {
        const char16_t* Given;
        const char16_t* Resolved;
    };
    // Null means the default file, and the System and User names work in any case, with User also
    // accepted with its extension. A dot alone does not make an extension: "a.b" becomes
    // "a.b.ini", while ".int" and ".text" are left as they are.
    const Case Cases[] = {
        {nullptr, u"Default.ini"},
        {u"User", u"DefUser.ini"},
        {u"USER.INI", u"DefUser.ini"},
        {u"system", u"Default.ini"},
        {u"PC_input", u"PC_input.ini"},
        {u"Core.int", u"Core.int"},
        {u"Tool.text", u"Tool.text"},
        {u"a.b", u"a.b.ini"},
        {u"x", u"x.ini"},
        {u"HudParams.ini", u"HudParams.ini"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(Str(*Store.ResolveFileName(C.Given)), Str(C.Resolved));

    // Names of any length are taken whole.
    const std::u16string Long(600, u'n');
    // 600 characters plus the four of ".ini", so a fixed buffer of a few hundred characters would
    // show up here.
    EXPECT_EQ(Store.ResolveFileName(Long.c_str()).Len(), 604);

    // Platform 1 prefers an existing "XENON\" variant.
    std::filesystem::create_directory(Folder.GetPath() / "XENON");
    WriteFile("XENON/Tool.ini", "[S]\r\nK=xenon\r\n");
    WriteFile("Tool.ini", "[S]\r\nK=pc\r\n");
    EXPECT_EQ(Str(*Store.ResolveFileName(u"Tool")), u"Tool.ini");
    // The hook is asked for at each resolving, so the same name "Tool" gives a different result
    // from one line to the next. "Other" has no variant in the folder and keeps its plain name.
    GSettingsPlatformHook = [] { return int32_t(1); };
    EXPECT_EQ(Str(*Store.ResolveFileName(u"Tool")), u"XENON\\Tool.ini");
    EXPECT_EQ(Str(*Store.ResolveFileName(u"Other")), u"Other.ini");
    EXPECT_EQ(Str(Store.ReadText(u"S", u"K", u"Tool")), u"xenon");
    // The hook is global: left set, it would make later tests, and the save in TearDown, resolve
    // names for platform 1.
    GSettingsPlatformHook = nullptr;
}

TEST_F(SettingsStore, ReadSectionFillsWholePairsOnly)
{
    WriteFile("Default.ini", "[S]\r\nA=1\r\nBB=22\r\nC=3\r\n[Empty]\r\n");
    EXPECT_EQ(SectionList(u"S", 100), u"A=1|BB=22|C=3|");
    // "A=1" + 0 + "BB=22" + 0 + final 0 = 11 characters exactly.
    EXPECT_EQ(SectionList(u"S", 11), u"A=1|BB=22|");
    // After "A=1" and its zero, 6 characters remain, and "BB=22" with its zero and the final zero
    // needs 7. "C=3" would still fit, but it is not tried, so a list has no gaps in the middle.
    EXPECT_EQ(SectionList(u"S", 10), u"A=1|"); // the first pair that does not fit ends the list
    // One character holds just the closing zero. The section was found, so the call still succeeds
    // with an empty list, as it does for a section without pairs; only a missing section makes it
    // fail.
    EXPECT_EQ(SectionList(u"S", 1), u"");
    EXPECT_EQ(SectionList(u"Empty", 10), u"");
    EXPECT_EQ(SectionList(u"Missing", 10), u"<missing>");
}

TEST_F(SettingsStore, SectionAccessClearForgetAndDrop)
{
    WriteFile("Default.ini", "[S]\r\nA=1\r\n");
    WriteFile("HudParams.ini", "[Hud]\r\nScale=2\r\n");

    // The second argument lets a missing section be created, the third says that the caller only
    // reads. Only reading an existing section leaves the file clean.
    ASSERT_NE(Store.ReadSectionAlt(u"S", false, true), nullptr);
    EXPECT_FALSE(IsModified(u"Default.ini"));
    EXPECT_EQ(Store.ReadSectionAlt(u"Missing", false, true), nullptr);
    FSettingsSection* Section = Store.ReadSectionAlt(u"S", false, false);
    ASSERT_NE(Section, nullptr);
    EXPECT_TRUE(IsModified(u"Default.ini")); // the caller may change the pairs
    // Adding a pair straight to the section goes past the store, so nothing marks the file at this
    // point. The change is saved because asking for the section with the third argument false had
    // set the flag in advance.
    Section->AddPair(FString(u"B"), FString(u"2"));
    FSettingsSection* Created = Store.ReadSectionAlt(u"New", true, true, u"Fresh");
    ASSERT_NE(Created, nullptr);
    // Creating a section is itself a change, even when the caller promised only to read, and it is
    // saved as a bare header with a blank line.
    EXPECT_TRUE(IsModified(u"Fresh.ini"));
    ASSERT_TRUE(Store.SaveFiles(false));
    EXPECT_EQ(ReadFile("Default.ini"), "[S]\r\nA=1\r\nB=2\r\n\r\n");
    EXPECT_EQ(ReadFile("Fresh.ini"), "[New]\r\n\r\n");

    // Clearing takes the pairs away but keeps the section, so its header is still written.
    Store.ClearSection(u"S");
    EXPECT_TRUE(IsModified(u"Default.ini"));
    EXPECT_EQ(Store.ReadText(u"S", u"A"), nullptr);
    ASSERT_TRUE(Store.SaveFiles(false));
    EXPECT_EQ(ReadFile("Default.ini"), "[S]\r\n\r\n");
    Store.ClearSection(u"S"); // already empty: nothing changes
    EXPECT_FALSE(IsModified(u"Default.ini"));

    // A forgotten file keeps its changes in memory and is never written.
    Store.ForgetFile(u"HudParams.ini");
    Store.WriteText(u"Hud", u"Scale", u"3", u"HudParams.ini");
    // A forgotten file is passed over without making the save fail. ForgetFile is also the first
    // call that names this file, so it works on one that was not loaded yet.
    ASSERT_TRUE(Store.SaveFiles(false));
    EXPECT_EQ(Str(Store.ReadText(u"Hud", u"Scale", u"HudParams.ini")), u"3");
    EXPECT_EQ(ReadFile("HudParams.ini"), "[Hud]\r\nScale=2\r\n");

    // Dropping needs the cache name; the file is then read again from disk.
    EXPECT_FALSE(Store.DropFile(u"HudParams"));
    EXPECT_TRUE(Store.DropFile(u"hudparams.INI"));
    // The value 3 existed only in memory and is lost with the dropped entry; disk still has 2.
    EXPECT_EQ(Str(Store.ReadText(u"Hud", u"Scale", u"HudParams.ini")), u"2");
    EXPECT_FALSE(Store.DropFile(nullptr));
}

TEST_F(SettingsStore, SaveFilesByNameAndRelease)
{
    Store.WriteText(u"S", u"K", u"a", u"One");
    Store.WriteText(u"S", u"K", u"b", u"Two");
    // The name is matched without case, and both saving and releasing are limited to that file:
    // Two.ini stays cached with its change pending.
    ASSERT_TRUE(Store.SaveFiles(true, u"ONE.ini"));
    EXPECT_TRUE(Exists("One.ini"));
    EXPECT_FALSE(Exists("Two.ini"));
    EXPECT_EQ(Store.GetFiles().Num(), 1);
    EXPECT_TRUE(IsModified(u"Two.ini"));
    // The given text is compared directly, without the name rules.
    ASSERT_TRUE(Store.SaveFiles(false, u"Two"));
    EXPECT_FALSE(Exists("Two.ini"));
    // Shutdown saves pending changes and empties the cache. TearDown asks for one more save
    // afterwards, so the store must accept a save after it has been shut down.
    Store.Shutdown();
    EXPECT_TRUE(Exists("Two.ini"));
    EXPECT_EQ(Store.GetFiles().Num(), 0);
}

TEST_F(SettingsStore, FailedWriteBackKeepsTheOldFileAndTheChanges)
{
    // A save would end this text with a blank line that is absent here, so equality with Original
    // shows that the old bytes are still in place.
    const std::string Original = "[S]\r\nK=old\r\nOther=kept\r\n";
    WriteFile("Default.ini", Original);
    Store.WriteText(u"S", u"K", u"new");

    // The replacing step fails: the old file is whole, the temporary is gone.
    Files.FailRename = true;
    EXPECT_FALSE(Store.SaveFiles(false));
    // The flag must survive the failed save; if it were cleared, the next save would take the file
    // for unchanged and the new value would never reach the disk.
    EXPECT_TRUE(IsModified(u"Default.ini"));
    EXPECT_EQ(ReadFile("Default.ini"), Original);
    EXPECT_FALSE(TemporaryLeft("Default.ini"));
    Files.FailRename = false;

    // The disk fills up halfway through the new text.
    Files.FailWritesAfterBytes = 10;
    EXPECT_FALSE(Store.SaveFiles(false));
    EXPECT_TRUE(IsModified(u"Default.ini"));
    EXPECT_EQ(ReadFile("Default.ini"), Original);
    EXPECT_FALSE(TemporaryLeft("Default.ini"));
    Files.FailWritesAfterBytes = -1;

    // Releasing does not throw away changes that could not be stored.
    Files.FailOpenForWriting = true;
    // Release is requested, but a file whose save failed stays cached. Otherwise the next read
    // would bring back "old" from disk.
    EXPECT_FALSE(Store.SaveFiles(true));
    EXPECT_EQ(Store.GetFiles().Num(), 1);
    EXPECT_EQ(Str(Store.ReadText(u"S", u"K")), u"new");
    Files.FailOpenForWriting = false;

    // Once the disk is back the next save stores the changes.
    EXPECT_TRUE(Store.SaveFiles(false));
    EXPECT_FALSE(IsModified(u"Default.ini"));
    EXPECT_EQ(ReadFile("Default.ini"), "[S]\r\nK=new\r\nOther=kept\r\n\r\n");
}

TEST_F(SettingsStore, ReadOnlyFileIsNotReplaced)
{
    const std::string Original = "[S]\r\nK=old\r\n";
    WriteFile("Default.ini", Original);
    // On POSIX systems a rename can replace a file regardless of that file's own write permission,
    // because the folder's permission decides. The refusal therefore cannot be left to the rename
    // step.
    ASSERT_TRUE(plat::SetReadOnly(u"Default.ini", true));
    Store.WriteText(u"S", u"K", u"new");
    EXPECT_FALSE(Store.SaveFiles(false));
    EXPECT_TRUE(IsModified(u"Default.ini"));
    EXPECT_EQ(ReadFile("Default.ini"), Original);
    EXPECT_FALSE(TemporaryLeft("Default.ini"));
    ASSERT_TRUE(plat::SetReadOnly(u"Default.ini", false));
    EXPECT_TRUE(Store.SaveFiles(false));
}

TEST_F(SettingsStore, FloatAndIntTexts)
{
    Store.WriteFloat(u"F", u"Half", 0.5f);
    // The largest float has 39 digits before the point, so its text takes 46 characters, or 47
    // with the minus sign. A buffer sized for ordinary numbers would be too small.
    Store.WriteFloat(u"F", u"Max", 3.402823466e38f);
    Store.WriteFloat(u"F", u"Min", -3.402823466e38f);
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is
    // applied only after the literal has been given a type.
    Store.WriteInt(u"F", u"Int", -2147483647 - 1);
    EXPECT_EQ(Str(Store.ReadText(u"F", u"Half")), u"0.500000");
    EXPECT_EQ(Str(Store.ReadText(u"F", u"Max")), u"340282346638528859811704183484516925440.000000");
    EXPECT_EQ(Str(Store.ReadText(u"F", u"Min")), u"-340282346638528859811704183484516925440.000000");
    EXPECT_EQ(Str(Store.ReadText(u"F", u"Int")), u"-2147483648");
    float Value = 0;
    EXPECT_TRUE(Store.ReadFloat(u"F", u"Max", Value));
    // Exact equality is fair here: the text spells out the full decimal value, so reading it gives
    // the same float.
    EXPECT_EQ(Value, 3.402823466e38f);
}

TEST_F(SettingsStore, TextExchangeKeepsValuesIntact)
{
    // The flag decides whether a file that is not there may be created from the text. Once created
    // it reads like a loaded file, without counting as modified.
    Store.ParseFileText(u"Mem", false, FString(u"[S]\r\nK=v\r\n"));
    EXPECT_EQ(Store.GetFiles().Num(), 0); // not found, not created
    Store.ParseFileText(u"Mem", true, FString(u"[S]\r\nK=v\r\n"));
    EXPECT_EQ(Str(Store.ReadText(u"S", u"K", u"Mem")), u"v");
    EXPECT_FALSE(IsModified(u"Mem.ini"));

    // Values that would read back differently: enclosed in marks, looking like
    // a header, or holding line ends.
    Store.WriteText(u"S", u"Q", u"\"quoted\"", u"Mem");
    Store.WriteText(u"S", u"[Key", u"value]", u"Mem");
    Store.WriteText(u"S", u"Multi", u"line1\r\n[Injected]\r\nEvil=1", u"Mem");
    FString Text;
    Store.ExportFileText(u"Mem", false, Text);
    EXPECT_EQ(Text, u"[S]\r\nK=v\r\nQ=\"\"quoted\"\"\r\n[Key=\"value]\"\r\nMulti=line1  [Injected]  Evil=1\r\n\r\n");

    Store.ParseFileText(u"Copy", true, Text);
    EXPECT_EQ(Str(Store.ReadText(u"S", u"Q", u"Copy")), u"\"quoted\"");
    EXPECT_EQ(Str(Store.ReadText(u"S", u"[Key", u"Copy")), u"value]");
    EXPECT_EQ(Str(Store.ReadText(u"S", u"Multi", u"Copy")), u"line1  [Injected]  Evil=1");
    EXPECT_EQ(Store.ReadText(u"Injected", u"Evil", u"Copy"), nullptr);

    // Parsing one of the file's own values into it.
    Store.WriteText(u"S", u"Self", u"[T]\r\nX=1", u"Copy");
    // The FString holds its own copy of the value, which matters because parsing replaces the
    // file's whole content, the value Self included. Line ends are still intact in memory, since
    // only the export turns them into blanks, so the value parses as a header and a pair.
    Store.ParseFileText(u"Copy", false, FString(Store.ReadText(u"S", u"Self", u"Copy")));
    EXPECT_EQ(Str(Store.ReadText(u"T", u"X", u"Copy")), u"1");
    EXPECT_EQ(Store.ReadText(u"S", u"Self", u"Copy"), nullptr);
}

TEST_F(SettingsStore, HostileText)
{
    // A value of 1048576 characters shows that line length is not bound to a fixed buffer.
    std::string Huge = "[S]\r\nLong=" + std::string(1 << 20, 'x') + "\r\n";
    // Only three of these lines after "A=1" matter: "[[]]" opens a section named "[]", "=" is a
    // pair with an empty key and value, and "]=]" has the key "]" and the value "]". Lines without
    // an equals sign are skipped.
    Huge += "[Unclosed\r\nA=1\r\n]\r\n[[]]\r\nB=2\r\n\"\r\n=\r\n[\r\n]=]\r\n";
    // The length 14 counts both leading zeros; without it the string would end before its first
    // character.
    Huge += std::string("\0\0junk[Z]\r\nC=3", 14);
    WriteFile("Hostile.ini", Huge);
    const char16_t* Long = Store.ReadText(u"S", u"Long", u"Hostile");
    ASSERT_NE(Long, nullptr);
    EXPECT_EQ(std::u16string(Long).size(), size_t(1) << 20);
    EXPECT_EQ(Str(Store.ReadText(u"S", u"A", u"Hostile")), u"1"); // "[Unclosed" is no header
    EXPECT_EQ(Str(Store.ReadText(u"[]", u"B", u"Hostile")), u"2");
    EXPECT_EQ(Str(Store.ReadText(u"[]", u"", u"Hostile")), u"");
    EXPECT_EQ(Str(Store.ReadText(u"[]", u"]", u"Hostile")), u"]");
    // The line with the zero bytes (and the header in it) is skipped: the
    // pair after it belongs to the section before.
    EXPECT_EQ(Store.ReadText(u"Z", u"C", u"Hostile"), nullptr);
    EXPECT_EQ(Str(Store.ReadText(u"[]", u"C", u"Hostile")), u"3");

    // Binary garbage parses to something without harm.
    std::string Garbage;
    // The formula gives bytes from 1 to 251 in a fixed order, so each run sees the same garbage
    // and no line is skipped for a zero byte.
    for (int I = 0; I < 5000; ++I)
        Garbage += char((I * 7919 + 13) % 251 + 1);
    WriteFile("Garbage.ini", Garbage);
    FString Out;
    Store.ExportFileText(u"Garbage", false, Out);
    // There is no expected text to compare; reaching this point is the result.
    SUCCEED();
}

namespace
{

// Both kinds of write add to Lines, but only WriteEvent adds to Events, so the two lists share
// indexes only while no prefixed line has come in.
class FCollectingOutput final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName Event) override
    {
        Lines.push_back(Text);
        Events.push_back(Event.GetIndex());
    }
    std::vector<std::u16string> Lines;
    std::vector<int32_t> Events;
};

} // namespace

TEST_F(SettingsStore, ListFilesToLog)
{
    Store.WriteText(u"S", u"K", u"v", u"A");
    Store.WriteText(u"S", u"K", u"v", u"B");
    FCollectingOutput Output;
    Store.ListFilesToLog(Output);
    ASSERT_EQ(Output.Lines.size(), 10u);
    EXPECT_EQ(Output.Lines[0], u"Files map:");
    EXPECT_EQ(Output.Lines[1], u"TMapBase: 2 items, 8 hash slots");
    EXPECT_EQ(Output.Events[0], 588);
}

TEST_F(SettingsStore, ALineWithAZeroByteIsSkippedAndEveryOtherLineKept)
{
    FCollectingOutput Output;
    FLogOutput* const PreviousLog = GLogOutput;
    GLogOutput = &Output;
    // In 8-bit and in UTF-16 text: the zero ends neither the line nor the file.
    const std::string Text = std::string("[S]\r\nA=1\r\nB=2") + '\0' + "junk\r\nC=3\n[T]\r\nD=4\r\n";
    std::string Wide = "\xff\xfe";
    // Putting a zero after each byte turns ASCII into UTF-16 with the low byte first. The zero in
    // the text becomes 00 00, a real zero character.
    for (char C : Text)
        Wide += std::string(1, C) + '\0';
    for (const char* Name : {"Narrow.ini", "Wide.ini"})
    {
        SCOPED_TRACE(Name);
        WriteFile(Name, Name[0] == 'N' ? Text : Wide);
        const std::u16string File(Name, Name + std::strlen(Name));
        EXPECT_EQ(Str(Store.ReadText(u"S", u"A", File.c_str())), u"1");
        EXPECT_EQ(Store.ReadText(u"S", u"B", File.c_str()), nullptr);
        EXPECT_EQ(Str(Store.ReadText(u"S", u"C", File.c_str())), u"3");
        EXPECT_EQ(Str(Store.ReadText(u"T", u"D", File.c_str())), u"4");
        ASSERT_FALSE(Output.Lines.empty());
        EXPECT_EQ(Output.Lines.back(),
                  u"Settings file " + File + u": skipped 1 line(s) holding a zero byte, the first is line 3");
        // Saved, the file keeps every line but the broken one.
        Store.WriteText(u"T", u"E", u"5", File.c_str());
        ASSERT_TRUE(Store.SaveFiles(false));
        // One expected text serves both files: the UTF-16 one goes back to 8-bit, since its
        // characters all fit.
        EXPECT_EQ(ReadFile(Name), "[S]\r\nA=1\r\nC=3\r\n\r\n[T]\r\nD=4\r\nE=5\r\n\r\n");
    }
    GLogOutput = PreviousLog;
}

TEST_F(SettingsStore, AFileThatCannotBeReadIsNeverWrittenOver)
{
    FCollectingOutput Output;
    FLogOutput* const PreviousLog = GLogOutput;
    GLogOutput = &Output;
    // A folder and a pipe where settings files are expected.
    std::filesystem::create_directory(Folder.GetPath() / "Folder.ini");
    // Opening a pipe for reading normally waits until someone opens it for writing, so a store
    // that opened it like a plain file would hang this test.
    ASSERT_EQ(mkfifo((Folder.GetPath() / "Pipe.ini").c_str(), 0600), 0);
    for (const char16_t* Name : {u"Folder.ini", u"Pipe.ini"})
    {
        SCOPED_TRACE(std::string(Name, Name + 4));
        Output.Lines.clear();
        EXPECT_EQ(Store.ReadText(u"S", u"A", Name), nullptr);
        ASSERT_EQ(Output.Lines.size(), 1u);
        EXPECT_EQ(Output.Lines[0], u"Settings file " + std::u16string(Name) +
                                       u" exists but cannot be read; its settings are not used and it is not saved");
        Store.WriteText(u"S", u"A", u"1", Name);
        EXPECT_EQ(Str(Store.ReadText(u"S", u"A", Name)), u"1");
        // The save succeeds although the change is not stored: the entry lives on in memory and is
        // passed over, like a forgotten file.
        EXPECT_TRUE(Store.SaveFiles(false));
        EXPECT_EQ(Output.Lines.size(), 1u); // warned once
    }
    EXPECT_TRUE(std::filesystem::is_directory(Folder.GetPath() / "Folder.ini"));
    // A temporary renamed over the pipe would have left a regular file under this name.
    EXPECT_TRUE(std::filesystem::is_fifo(Folder.GetPath() / "Pipe.ini"));
    GLogOutput = PreviousLog;
}

TEST(SettingsStoreGlobal, CreatedStoreWritesBackWhenDeleted)
{
    FScopedTempFolder Folder{"mg_settings_"};
    FPosixTestFileService Files;
    FFileService* Previous = GFileService;
    GFileService = &Files;
    FSettingsStore* Store = CreateSettingsStore();
    Store->Startup(u"Default.ini", u"DefUser.ini");
    Store->WriteText(u"S", u"K", u"v", u"User");
    // Deleting through the base pointer must save the pending change, so the double has to stay
    // installed until after this line.
    delete Store;
    EXPECT_TRUE(std::filesystem::exists(Folder.GetPath() / "DefUser.ini"));
    GFileService = Previous;
}

// A server and a client started from one folder save the same files at the
// same moments; neither may lose its save to the other's temporary.
TEST_F(SettingsStore, TwoProcessesSavingOneFileBothSucceed)
{
    WriteFile("Default.ini", "[S]\r\nK=0\r\n");
    constexpr int Rounds = 40;
    // From here each process has its own copy of the store. Neither has loaded the file yet, so
    // each reads it at its first write and from then on knows nothing of the other's changes.
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0)
    {
        int Failures = 0;
        for (int Round = 0; Round < Rounds; ++Round)
        {
            // The number differs in each round; writing an equal value would leave the file clean,
            // and the save would have nothing to do.
            Store.WriteInt(u"Child", u"Round", Round);
            Failures += Store.SaveFiles(false) ? 0 : 1;
        }
        // Leaves without TearDown, destructors or exit handlers, which would otherwise act on the
        // folder that the parent is still using. The count is reduced to 0 or 1 because an exit
        // status keeps only 8 bits.
        _exit(Failures == 0 ? 0 : 1);
    }
    int Failures = 0;
    for (int Round = 0; Round < Rounds; ++Round)
    {
        Store.WriteInt(u"Parent", u"Round", Round);
        Failures += Store.SaveFiles(false) ? 0 : 1;
    }
    int Status = 0;
    // The child must be finished before the folder is examined, or one of its live temporaries
    // could be taken for a leftover.
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the child's saves failed";
    EXPECT_EQ(Failures, 0);
    EXPECT_FALSE(TemporaryLeft("Default.ini"));
    // The file on disk is one whole save of either process.
    const std::string Text = ReadFile("Default.ini");
    // Whichever process renamed last decides the rest of the text, and it may hold both sections
    // if one loaded the other's save. Only the start, loaded by both, is certain.
    EXPECT_EQ(Text.rfind("[S]\r\nK=0\r\n", 0), 0u) << Text;
}
