// Travel URLs: parsing by travel type, options, printing, validity, the
// defaults of section "URL" and the stream form.

#include "EngineTestSupport.h"

#include "core/MemoryStream.h"
#include "engine/TravelURL.h"

#include <string>
#include <vector>

namespace
{

// The defaults of TestSystemIni without a running engine.
class TravelURLTest : public ::testing::Test
{
protected:
    void SetUp() override { FTravelURL::StaticInit(); }
    void TearDown() override { FTravelURL::StaticExit(); }

    FMemorySettings Settings{TestSystemIni};
};

std::vector<std::u16string> Options(const FTravelURL& URL)
{
    std::vector<std::u16string> Result;
    for (const FString& Option : URL.Op)
        Result.push_back(Str(Option));
    return Result;
}

} // namespace

TEST_F(TravelURLTest, DefaultsComeFromTheURLSection)
{
    const FTravelURLDefaults& D = FTravelURL::Defaults();
    EXPECT_EQ(Str(D.Protocol), u"mgate");
    EXPECT_EQ(Str(D.ProtocolDescription), u"Marrowgate protocol");
    EXPECT_EQ(Str(D.Name), u"Player");
    EXPECT_EQ(Str(D.Map), u"Index.mgx");
    EXPECT_EQ(Str(D.LocalMap), u"Entry_vs.mgx");
    EXPECT_EQ(Str(D.MapExt), u"mgx");
    EXPECT_EQ(Str(D.SaveExt), u"usa");
    EXPECT_EQ(D.Port, 7777);

    const FTravelURL Default;
    EXPECT_EQ(Str(Default.Protocol), u"mgate");
    EXPECT_EQ(Str(Default.Map), u"Index.mgx");
    EXPECT_EQ(Default.Port, 7777);
    EXPECT_EQ(Default.Valid, 1);

    FTravelURL::StaticExit();
    EXPECT_TRUE(FTravelURL::Defaults().Protocol.IsEmpty());
    EXPECT_TRUE(FTravelURL::Defaults().LocalMap.IsEmpty());
    EXPECT_EQ(FTravelURL::Defaults().Port, 0);
}

TEST_F(TravelURLTest, AbsoluteTextsParseIntoTheirParts)
{
    struct FCase
    {
        const char16_t* Text;
        int32_t Valid;
        const char16_t* Protocol;
        const char16_t* Host;
        int32_t Port;
        const char16_t* Map;
        std::vector<std::u16string> Op;
        const char16_t* Portal;
    };
    const FCase Cases[] = {
        {u"Depot", 1, u"mgate", u"", 7777, u"Depot", {}, u""},
        {u"   Depot?Game=recovery", 1, u"mgate", u"", 7777, u"Depot", {u"Game=recovery"}, u""},
        {u"Depot#Dock", 1, u"mgate", u"", 7777, u"Depot", {}, u"Dock"},
        {u"Depot?Listen?Name=Ann#Dock?Team=1",
         1,
         u"mgate",
         u"",
         7777,
         u"Depot",
         {u"Listen", u"Name=Ann", u"Team=1"},
         u"Dock"},
        // A dotted address with a port, a map and an option.
        {u"10.0.0.5:7000/Harbour?Name=Bob", 1, u"mgate", u"10.0.0.5", 7000, u"Harbour", {u"Name=Bob"}, u""},
        // A host alone keeps the default map.
        {u"server.example.net", 1, u"mgate", u"server.example.net", 7777, u"Index.mgx", {}, u""},
        // The map extension and the save extension are not host names.
        {u"Harbour.mgx", 1, u"mgate", u"", 7777, u"Harbour.mgx", {}, u""},
        {u"Slot1.USA?load", 1, u"mgate", u"", 7777, u"Slot1.USA", {u"load"}, u""},
        // A drive path is a local file.
        {u"C:\\Maps\\Harbour.mgx", 1, u"mgate", u"", 7777, u"C:\\Maps\\Harbour.mgx", {}, u""},
        // Another protocol keeps the whole rest as its map.
        {u"http://www.example.com/page", 1, u"http", u"www.example.com", 7777, u"page", {}, u""},
        {u"mgate://10.1.2.3:9000/Lobby", 1, u"mgate", u"10.1.2.3", 9000, u"Lobby", {}, u""},
        // The map may name its portal after a slash.
        {u"Depot/Dock", 1, u"mgate", u"", 7777, u"Depot", {}, u"Dock"},
        {u"Depot/Dock/", 1, u"mgate", u"", 7777, u"Depot", {}, u"Dock"},
        // An option alone is a valid URL.
        {u"?Quiet", 1, u"mgate", u"", 7777, u"Index.mgx", {u"Quiet"}, u""},
        // Rejected texts give the defaults with Valid 0.
        {u"", 0, u"mgate", u"", 7777, u"Index.mgx", {}, u""},
        {u"   ", 0, u"mgate", u"", 7777, u"Index.mgx", {}, u""},
        {u"Depot?Name=Ann Lee", 0, u"mgate", u"", 7777, u"Index.mgx", {}, u""},
        {u"Depot#Main Dock", 0, u"mgate", u"", 7777, u"Index.mgx", {}, u""},
        {u"Depot/Dock/Extra", 0, u"mgate", u"", 7777, u"Index.mgx", {}, u""},
        {u"mgate:/Depot", 0, u"mgate", u"", 7777, u"Index.mgx", {}, u""},
        {u"my proto:Depot", 0, u"mgate", u"", 7777, u"Index.mgx", {}, u""},
        {u"???##", 1, u"mgate", u"", 7777, u"Index.mgx", {u""}, u""},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&Case - Cases));
        const FTravelURL URL(nullptr, Case.Text, TRAVEL_Absolute);
        EXPECT_EQ(URL.Valid, Case.Valid);
        EXPECT_EQ(Str(URL.Protocol), Case.Protocol);
        EXPECT_EQ(Str(URL.Host), Case.Host);
        EXPECT_EQ(URL.Port, Case.Port);
        EXPECT_EQ(Str(URL.Map), Case.Map);
        EXPECT_EQ(Options(URL), Case.Op);
        EXPECT_EQ(Str(URL.Portal), Case.Portal);
    }
}

TEST_F(TravelURLTest, NullAndOverlongTextsAreHandled)
{
    const FTravelURL Null(nullptr, nullptr, TRAVEL_Absolute);
    EXPECT_EQ(Null.Valid, 0);

    // Only the first 1,024 characters are looked at.
    std::u16string Long(TravelURLTextChars - 2, u'M');
    Long += u"?Cut=Here";
    const FTravelURL Cut(nullptr, Long.c_str(), TRAVEL_Absolute);
    ASSERT_EQ(Cut.Valid, 1);
    ASSERT_EQ(Cut.Op.Num(), 1);
    EXPECT_EQ(Str(Cut.Op[0]), u"C");
    EXPECT_EQ(Cut.Map.Len(), TravelURLTextChars - 2);

    // A host part with a runaway port number wraps instead of overflowing.
    const FTravelURL Port(nullptr, u"10.0.0.1:99999999999999999999/Depot", TRAVEL_Absolute);
    EXPECT_EQ(Port.Valid, 1);
    EXPECT_EQ(Str(Port.Host), u"10.0.0.1");
}

TEST_F(TravelURLTest, TravelTypesKeepWhatTheyShouldOfTheBase)
{
    const FTravelURL Base(nullptr, u"10.0.0.5:7000/Harbour?Name=Ann?Push?Team=2?QUIET?Class=Spy?Skin=3#Dock",
                          TRAVEL_Absolute);
    ASSERT_EQ(Base.Valid, 1);

    // Partial: the base's options without the one-shot ones, in order.
    const FTravelURL Partial(&Base, u"Depot?Load", TRAVEL_Partial);
    EXPECT_EQ(Str(Partial.Map), u"Depot");
    EXPECT_EQ(Str(Partial.Host), u"");
    EXPECT_EQ(Options(Partial),
              (std::vector<std::u16string>{u"Name=Ann", u"Team=2", u"Class=Spy", u"Skin=3", u"Load"}));

    // Relative: protocol, host, port, map, portal and options of the base.
    const FTravelURL Relative(&Base, u"?Game=2", TRAVEL_Relative);
    EXPECT_EQ(Str(Relative.Host), u"10.0.0.5");
    EXPECT_EQ(Relative.Port, 7000);
    EXPECT_EQ(Str(Relative.Map), u"Harbour");
    EXPECT_EQ(Str(Relative.Portal), u"Dock");
    EXPECT_EQ(Options(Relative),
              (std::vector<std::u16string>{u"Name=Ann", u"Team=2", u"Class=Spy", u"Skin=3", u"Game=2"}));

    // Absolute to a local map: only the identity options come along, unless given again.
    const FTravelURL Absolute(&Base, u"Depot?Team=5", TRAVEL_Absolute);
    EXPECT_EQ(Options(Absolute), (std::vector<std::u16string>{u"Team=5", u"Name=Ann", u"Class=Spy", u"Skin=3"}));
    // Another protocol takes nothing of the base.
    const FTravelURL Other(&Base, u"http://www.example.com/x", TRAVEL_Absolute);
    EXPECT_TRUE(Options(Other).empty());
}

TEST_F(TravelURLTest, OptionsAreFoundReplacedAndRemovedByKey)
{
    FTravelURL URL(nullptr, u"Depot?Name=Ann?Listen?Name=Bob", TRAVEL_Absolute);
    // The second option of the same key replaced the first.
    EXPECT_EQ(Options(URL), (std::vector<std::u16string>{u"Name=Bob", u"Listen"}));
    EXPECT_TRUE(URL.HasOption(u"LISTEN"));
    EXPECT_FALSE(URL.HasOption(u"List"));
    EXPECT_FALSE(URL.HasOption(nullptr));
    EXPECT_EQ(std::u16string(URL.GetOption(u"name=", u"none")), u"Bob");
    EXPECT_EQ(std::u16string(URL.GetOption(u"Team=", u"none")), u"none");

    URL.AddOption(u"listen");
    URL.AddOption(u"Team=3");
    URL.AddOption(u"NAME=Cy");
    EXPECT_EQ(Options(URL), (std::vector<std::u16string>{u"NAME=Cy", u"listen", u"Team=3"}));

    EXPECT_TRUE(URL.RemoveOption(u"Name=anything"));
    EXPECT_FALSE(URL.RemoveOption(u"Name="));
    EXPECT_TRUE(URL.RemoveOption(u"LISTEN"));
    EXPECT_EQ(Options(URL), (std::vector<std::u16string>{u"Team=3"}));
}

TEST_F(TravelURLTest, PrintingLeavesOutTheDefaults)
{
    struct FCase
    {
        const char16_t* Text;
        bool Full;
        const char16_t* Printed;
    };
    const FCase Cases[] = {
        {u"Depot?Listen#Dock", false, u"Depot?Listen#Dock"},
        {u"Depot", true, u"mgate:Depot"},
        {u"10.0.0.5:7000/Harbour?Name=Bob", false, u"10.0.0.5:7000/Harbour?Name=Bob"},
        {u"10.0.0.5/Harbour", false, u"10.0.0.5/Harbour"},
        {u"10.0.0.5/Harbour", true, u"mgate://10.0.0.5/Harbour"},
        {u"http://www.example.com/page", false, u"http://www.example.com/page"},
    };
    for (const FCase& Case : Cases)
    {
        const FTravelURL URL(nullptr, Case.Text, TRAVEL_Absolute);
        ASSERT_EQ(URL.Valid, 1);
        EXPECT_EQ(Str(URL.ToString(Case.Full)), Case.Printed);
        // The printed form parses back to the same URL.
        const FTravelURL Again(nullptr, *URL.ToString(Case.Full), TRAVEL_Absolute);
        EXPECT_EQ(Str(Again.ToString(true)), Str(URL.ToString(true)));
    }
}

TEST_F(TravelURLTest, StreamFormRoundTrips)
{
    FTravelURL URL(nullptr, u"10.0.0.5:7000/Harbour?Name=Bob?Listen#Dock", TRAVEL_Absolute);
    TArray<uint8_t> Bytes;
    {
        FMemoryWriter Writer(Bytes);
        Writer << URL;
    }
    FTravelURL Read(u"Other");
    Read.Valid = 0;
    {
        FMemoryReader Reader(Bytes);
        Reader << Read;
        EXPECT_FALSE(Reader.Error);
    }
    EXPECT_EQ(Str(Read.ToString(true)), Str(URL.ToString(true)));
    EXPECT_EQ(Read.Valid, 1);

    // A short stream leaves the reader in error instead of reading past the end.
    Bytes.Remove(Bytes.Num() - 3, 3);
    FTravelURL Short;
    FMemoryReader Reader(Bytes);
    Reader << Short;
    EXPECT_TRUE(Reader.Error);
}
