// Localized properties read from the localisation files, the language switch
// and the public object registry.

#include "StartupTestSupport.h"

#include "core/Localize.h"
#include "core/SettingsStore.h"
#include "object/config/PublicRegistry.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <string>

namespace
{

// Copies into a standard string, so the checks compare characters and a failure can show both
// texts.
std::u16string Str(const FString& Text)
{
    return std::u16string(Text.CharsOrEmpty());
}

ULocalizedThing* ClassDefaults()
{
    return static_cast<ULocalizedThing*>(ULocalizedThing::StaticClass()->GetDefaultObject());
}

class LocalizedText : public CoreStartupTest
{
protected:
    // Runs before Start() in each test: the class defaults already hold the ObjCfg texts once
    // Start() returns, with no ReadLocalizedText() call in the test.
    void WriteFiles()
    {
        // Lines[0] has no key on purpose, while Info.Count and Plain have keys that must not be
        // taken over.
        Write("ObjCfg.int", "[LocalizedThing]\r\n"
                            "Title=Default title\r\n"
                            "Lines[1]=Second line\r\n"
                            "Info.Caption=Info caption\r\n"
                            "Info.Count=5\r\n"
                            "Plain=not localized\r\n");
        // Holds the title only, so any other text has to come from the ".int" file after a switch
        // to "fra".
        Write("ObjCfg.fra", "[LocalizedThing]\r\nTitle=Titre\r\n");
        // "Lines[1]=" tests an empty value as opposed to a missing key. [Group] has both
        // "Inner.Title" and "Title", so taking the wrong key gives a visibly different text.
        Write("Pkg.int", "[Thing]\r\n"
                         "Title=Thing title\r\n"
                         "Lines[0]=Zero\r\n"
                         "Lines[1]=\r\n"
                         "[Group]\r\n"
                         "Inner.Title=Inner title\r\n"
                         "Title=Group title\r\n");
        Write("Pkg.fra", "[Thing]\r\nTitle=Titre chose\r\n");
        Write("Default.ini", "[Core.System]\r\nLocalizePath=..\\Localization\r\n");
        // "Deep" has no file beside the others, so its text can only come through LocalizePath
        // plus the language's subfolder "eng".
        Write("../Localization/eng/Deep.eng", "[Buried]\r\nTitle=Found in the folder\r\n");
    }

    // The names matter: the outermost package picks the file and, without OF_PerObjectLocalized,
    // the object's name picks the section. Pkg and "Thing" lead to [Thing] in Pkg.int.
    ULocalizedThing* Make(UObject* Outer, const char16_t* Name, uint32_t Flags = 0)
    {
        return static_cast<ULocalizedThing*>(
            UObject::MakeObject(ULocalizedThing::StaticClass(), Outer, FName(Name), Flags));
    }
};

} // namespace

TEST_F(LocalizedText, DefaultsAndObjectsReadTheirPackagesFiles)
{
    WriteFiles();
    Start();
    ULocalizedThing* Defaults = ClassDefaults();
    EXPECT_EQ(Str(Defaults->Title), u"Default title");
    // No key in ObjCfg.int, so the element stays empty while its neighbour is filled.
    EXPECT_EQ(Str(Defaults->Lines[0]), u"");
    EXPECT_EQ(Str(Defaults->Lines[1]), u"Second line");
    // The single struct value is read member by member; only localized members count.
    EXPECT_EQ(Str(Defaults->Info.Caption), u"Info caption");
    // The file says 5; the member keeps 0 because it is not a localized one.
    EXPECT_EQ(Defaults->Info.Count, 0);
    EXPECT_EQ(Str(Defaults->Plain), u"");

    // The language here is "eng" and there is no Pkg.eng, so these texts come from Pkg.int.
    UPackage* Pkg = FindOrMakePackage(nullptr, FName(u"Pkg"));
    ULocalizedThing* Thing = Make(Pkg, u"Thing");
    ASSERT_NE(Thing, nullptr);
    Thing->ReadLocalizedText();
    EXPECT_EQ(Str(Thing->Title), u"Thing title");
    EXPECT_EQ(Str(Thing->Lines[0]), u"Zero");
    EXPECT_EQ(Str(Thing->Lines[1]), u"Second line"); // an empty text changes nothing

    // A per-object localized object: the outer's section in the outer's
    // package, keys after the object's name.
    UPackage* Group = FindOrMakePackage(Pkg, FName(u"Group"));
    ULocalizedThing* Inner = Make(Group, u"Inner", OF_PerObjectLocalized);
    Inner->ReadLocalizedText();
    EXPECT_EQ(Str(Inner->Title), u"Inner title");
    // Without the flag the object has a section of its own.
    ULocalizedThing* Plain = Make(Group, u"Other");
    Plain->ReadLocalizedText();
    // Pkg.int has no [Other] section, so the title taken from the class defaults stays; "Group
    // title" here would mean the outer's section was used.
    EXPECT_EQ(Str(Plain->Title), u"Default title");

    // The localisation folder of the System object.
    ULocalizedThing* Buried = Make(FindOrMakePackage(nullptr, FName(u"Deep")), u"Buried");
    Buried->ReadLocalizedText();
    EXPECT_EQ(Str(Buried->Title), u"Found in the folder");
}

TEST_F(LocalizedText, NothingIsReadOutsideTheRunningProgram)
{
    WriteFiles();
    Start();
    ULocalizedThing* Thing = Make(FindOrMakePackage(nullptr, FName(u"Pkg")), u"Thing");
    // Cleared only after Make(), so that just the explicit read below runs with the flag off.
    GProcessRunning = false;
    Thing->ReadLocalizedText();
    // Set back at once, because the flag is a global that outlives this test body.
    GProcessRunning = true;
    EXPECT_EQ(Str(Thing->Title), u"Default title"); // still the defaults' value, not the key
}

TEST_F(LocalizedText, SwitchingTheLanguageRefreshesEveryObject)
{
    WriteFiles();
    Start();
    EXPECT_EQ(Str(FString(LanguageExtension)), u"eng");
    ULocalizedThing* Thing = Make(FindOrMakePackage(nullptr, FName(u"Pkg")), u"Thing");
    // Gives the object the "int" texts first ("Thing title"), so the French title below can only
    // be the work of the switch.
    Thing->ReadLocalizedText();

    UObject::SwitchLanguage(u"fra", 2);
    EXPECT_EQ(Str(FString(LanguageExtension)), u"fra");
    EXPECT_EQ(GLanguageNumber, 2);
    // No ReadLocalizedText() call came after the switch: SwitchLanguage() itself reads the texts
    // of live objects again.
    EXPECT_EQ(Str(Thing->Title), u"Titre chose");
    EXPECT_EQ(Str(Thing->Lines[0]), u"Zero"); // missing in "fra": the "int" text
    EXPECT_EQ(Str(ClassDefaults()->Title), u"Titre");
    // WriteFiles() supplies no French for these words, so they stay English after the switch.
    EXPECT_EQ(Str(FString(GLocalizedTrueWord)), u"True");
    EXPECT_EQ(Str(FString(GLocalizedNoWord)), u"No");

    // The current language again (in other letters): nothing changes.
    Thing->Title = u"changed";
    // Both effects are checked: the number stays 2 although 9 is passed, and "changed" would turn
    // back into "Titre chose" if the texts were read again.
    UObject::SwitchLanguage(u"FRA", 9);
    EXPECT_EQ(GLanguageNumber, 2);
    EXPECT_EQ(Str(Thing->Title), u"changed");
}

namespace
{

class PublicRegistry : public CoreStartupTest
{
protected:
    // Language goes into the settings file, so it must be written before Start() for the program
    // to come up in that language.
    void WriteFiles(const char* Language)
    {
        Write("Default.ini", std::string("[Engine.Engine]\r\nLanguage=") + Language +
                                 "\r\n[Core.System]\r\nSystemPaths=..\\System\\*.u\r\n");
        // Only the Object line ends up among the object records. The Preferences lines are fetched
        // by parent through GetPreferencesChildren(), and the "Ignored" key must leave no record.
        Write("Core.int", "[Public]\r\n"
                          "Object=(Name=Engine.GameEngine,Class=Class,MetaClass=Engine.Engine,"
                          "Description=\"Game engine\",Autodetect=Yes)\r\n"
                          "Preferences=(Caption=\"Display\",Parent=\"Advanced Options\",Class=Engine.Display,"
                          "Category=Drivers,Immediate=True)\r\n"
                          "Preferences=(Caption=\"Audio\",Parent=\"Other\",Class=Engine.Audio)\r\n"
                          "Ignored=(Name=Nothing)\r\n");
        Write("Core.fra", "[Strings]\r\nHello=Bonjour\r\n"); // no "Public": the ".int" lines count
        // These share the base name of Core.int and Core.fra, yet "u" and "dll" must not appear
        // among the language records.
        Write("Core.u", "");
        Write("Core.dll", "");
        // Engine has a [Public] section in both languages, which shows that the current language's
        // section replaces the international one and is not added to it.
        Write("Engine.int", "[Public]\r\nObject=(Name=Engine.International,Class=Class,MetaClass=Engine.Engine)\r\n");
        Write("Engine.fra", "[Public]\r\nObject=(Name=Engine.French,Class=Class,MetaClass=Engine.Engine)\r\n");
        Write("Extra.int", "[Public]\r\nObject=Name=Extra.Thing,Class=Class\r\n");
    }

    // Keeps the order of the records, so comparing the result checks order and count as well as
    // names.
    static std::vector<std::u16string> Names(const TArray<FRegistryRecord>& Records)
    {
        std::vector<std::u16string> Result;
        for (const FRegistryRecord& Record : Records)
            Result.push_back(Str(Record.Name));
        return Result;
    }
};

} // namespace

TEST_F(PublicRegistry, ReadsThePublicSectionsInTheCurrentLanguage)
{
    WriteFiles("fra");
    Start();
    // Zero does not force a read, but nothing has been read since Start(), so this call fills the
    // registry.
    RefreshPublicRegistry(0);
    const TArray<FRegistryRecord>& Records = GetPublicObjectRecords();
    // Files in listing order (Core, Engine, Extra), then the languages.
    EXPECT_EQ(Names(Records),
              (std::vector<std::u16string>{u"Engine.GameEngine", u"Engine.French", u"Extra.Thing", u"fra", u"int"}));
    // Stops the test here if the list is empty, since the next lines index the first record.
    ASSERT_GE(Records.Num(), 1);
    EXPECT_EQ(Str(Records[0].Class), u"Class");
    EXPECT_EQ(Str(Records[0].MetaClass), u"Engine.Engine");
    EXPECT_EQ(Str(Records[0].Description), u"Game engine");
    EXPECT_EQ(Str(Records[0].Autodetect), u"Yes");

    // Language records: Class "Class" and meta class "Core.Language".
    TArray<FRegistryRecord> Languages;
    FindPublicObjectEntryForClass(0, Languages, ULanguage::StaticClass(), UClass::StaticClass());
    EXPECT_EQ(Names(Languages), (std::vector<std::u16string>{u"fra", u"int"}));
    EXPECT_EQ(Str(Languages[0].MetaClass), u"Core.Language");
    // No meta class: the records whose meta class is empty (written without parentheses).
    TArray<FRegistryRecord> Bare;
    // A null meta class is a filter and not a wildcard: Engine.GameEngine also has Class "Class"
    // but is left out because it names a meta class.
    FindPublicObjectEntryForClass(0, Bare, nullptr, UClass::StaticClass());
    EXPECT_EQ(Names(Bare), (std::vector<std::u16string>{u"Extra.Thing"}));

    TArray<FRegistryShortRecord> Children;
    // A leftover item, so that the count of 1 below proves the call replaces the array's contents;
    // appending would give 2.
    Children.AddItem(FRegistryShortRecord());
    // Written in small letters while the file has "Advanced Options": the parent is matched
    // without regard to case.
    GetPreferencesChildren(0, Children, u"advanced options");
    ASSERT_EQ(Children.Num(), 1);
    EXPECT_EQ(Str(Children[0].Caption), u"Display");
    EXPECT_EQ(Str(Children[0].Class), u"Engine.Display");
    EXPECT_EQ(Str(Children[0].Category.ToString()), u"Drivers");
    EXPECT_TRUE(Children[0].Category.GetFlags() & NAMEF_Permanent);
    EXPECT_EQ(Children[0].Immediate, 1);
    // The Audio line gives neither Category nor Immediate, so this record shows the values for
    // absent fields: none and 0.
    GetPreferencesChildren(0, Children, u"Other");
    ASSERT_EQ(Children.Num(), 1);
    EXPECT_EQ(Children[0].Immediate, 0);
    EXPECT_TRUE(Children[0].Category.IsNone());
}

TEST_F(PublicRegistry, IsReadAgainOnlyForANewLanguageOrWhenForced)
{
    WriteFiles("fra");
    Start();
    // Later checks use the difference from this value, so reads made before this point do not
    // matter.
    const int32_t Before = GetPublicRegistryReadCount();
    TArray<FRegistryRecord> Out;
    FindPublicObjectEntryForClass(0, Out, nullptr, UClass::StaticClass());
    FindPublicObjectEntryForClass(0, Out, nullptr, UClass::StaticClass());
    // Two lookups cost one read: the first fills the registry, the second uses what is there.
    EXPECT_EQ(GetPublicRegistryReadCount(), Before + 1);
    // Nonzero forces a read although the language is the same.
    RefreshPublicRegistry(1);
    EXPECT_EQ(GetPublicRegistryReadCount(), Before + 2);

    UObject::SwitchLanguage(u"deu", 3);
    RefreshPublicRegistry(0);
    // The switch and the unforced refresh together add exactly one read.
    EXPECT_EQ(GetPublicRegistryReadCount(), Before + 3);
    // No "Engine.deu": the international lines.
    EXPECT_EQ(Names(GetPublicObjectRecords())[1], u"Engine.International");
}
