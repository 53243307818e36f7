/*
 * Checks how a localized text is looked up by package, section and key: in the requested language
 * first, then in "int", and in a localisation folder if a hook names one. When nothing is found
 * the result is the caller's own key, or empty text if the optional last argument is true. The
 * fixture writes small language files into a temporary folder and points the global file service,
 * settings store and language at its own objects, so these must be put back after each test.
 */
#include "core/Localize.h"

#include "core/PosixTestFileService.h"
#include "core/SettingsStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{

// Turns null into a visible marker, since building a std::u16string from a null pointer is
// undefined.
std::u16string Str(const char16_t* Text)
{
    return Text ? std::u16string(Text) : std::u16string(u"<null>");
}

class Localize : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PreviousService = GFileService;
        // Set before Store.Startup, so that the store starts with the test's file service in
        // place.
        GFileService = &Files;
        Store.Startup(u"Default.ini", u"DefUser.ini");
        GSettingsStore = &Store;
        GProcessRunning = true;
        SetLanguageExtension(u"int");

        Write("Core.int", "[Strings]\r\nHello=Hello\r\nOnlyInt=International\r\nBlank=\r\n");
        Write("Core.fra", "[Strings]\r\nHello=Bonjour\r\nBlank=\r\n");
        // "Deep", "FolderEmpty" and "DeepFra" exist only below Loc, so finding them proves that
        // the folder was used.
        std::filesystem::create_directories(Folder.GetPath() / "Loc" / "int");
        std::filesystem::create_directories(Folder.GetPath() / "Loc" / "fra");
        Write("Loc/int/Core.int", "[Strings]\r\nDeep=Deep int\r\nFolderEmpty=\r\n");
        Write("Loc/fra/Core.fra", "[Strings]\r\nDeepFra=Profond\r\n");
    }
    void TearDown() override
    {
        GLocalizePathHook = nullptr;
        GProcessRunning = false;
        GSettingsStore = nullptr;
        SetLanguageExtension(u"int");
        // Runs while GFileService still points at Files; the previous service is restored only
        // afterwards.
        Store.SaveFiles(true);
        GFileService = PreviousService;
    }
    void Write(const char* Name, const std::string& Bytes)
    {
        // Binary mode writes the \r\n line ends unchanged on each platform.
        std::ofstream Out(Folder.GetPath() / Name, std::ios::binary);
        Out << Bytes;
    }

    FScopedTempFolder Folder{"mg_localize_"};
    FPosixTestFileService Files;
    FFileService* PreviousService = nullptr;
    FIniSettingsStore Store;
};

} // namespace

TEST_F(Localize, LanguageFallsBackToInt)
{
    SetLanguageExtension(u"fra");
    EXPECT_EQ(Str(LookupLocalizedText(nullptr, u"Hello", u"Strings", u"Core")), u"Bonjour");
    EXPECT_EQ(Str(LookupLocalizedText(u"int", u"Hello", u"Strings", u"Core")), u"Hello");
    EXPECT_EQ(Str(LookupLocalizedText(nullptr, u"OnlyInt", u"Strings", u"Core")), u"International");
    // An empty value in the package file counts as found.
    EXPECT_EQ(Str(LookupLocalizedText(nullptr, u"Blank", u"Strings", u"Core")), u"");

    const char16_t* Key = u"Missing";
    // Compares pointers, not text: the lookup hands back the caller's own key, so the result lives
    // only as long as that key.
    EXPECT_EQ(LookupLocalizedText(nullptr, Key, u"Strings", u"Core"), Key);
    EXPECT_EQ(Str(LookupLocalizedText(nullptr, Key, u"Strings", u"Core", true)), u"");
    EXPECT_EQ(LookupLocalizedText(u"int", Key, u"Strings", u"NoPackage"), Key);
}

TEST_F(Localize, LocalisationFolder)
{
    EXPECT_EQ(Str(LookupLocalizedText(nullptr, u"Deep", u"Strings", u"Core")), u"Deep"); // no folder yet
    GLocalizePathHook = [] { return u"Loc"; };
    EXPECT_EQ(Str(LookupLocalizedText(nullptr, u"Deep", u"Strings", u"Core")), u"Deep int");
    // Only a non-empty value from the folder counts.
    EXPECT_EQ(Str(LookupLocalizedText(nullptr, u"FolderEmpty", u"Strings", u"Core", true)), u"");
    EXPECT_EQ(Str(LookupLocalizedText(nullptr, u"FolderEmpty", u"Strings", u"Core")), u"FolderEmpty");
    EXPECT_EQ(Str(LookupLocalizedText(u"fra", u"DeepFra", u"Strings", u"Core")), u"Profond");
    // The fra folder has no "Deep", so the search goes on to the int folder.
    EXPECT_EQ(Str(LookupLocalizedText(u"fra", u"Deep", u"Strings", u"Core")), u"Deep int");
}

TEST_F(Localize, KeyItselfOutsideTheRunningProgram)
{
    const char16_t* Key = u"Hello";
    GProcessRunning = false;
    // Either condition alone, no running program or no settings store, is enough to get the key
    // back unread.
    EXPECT_EQ(LookupLocalizedText(nullptr, Key, u"Strings", u"Core"), Key);
    GProcessRunning = true;
    GSettingsStore = nullptr;
    EXPECT_EQ(LookupLocalizedText(nullptr, Key, u"Strings", u"Core"), Key);
    GSettingsStore = &Store;
    EXPECT_EQ(Str(LookupLocalizedTextAnsi(nullptr, "Hello", "Strings", u"Core")), u"Hello");
    EXPECT_EQ(Str(LookupLocalizedTextAnsi(u"fra", "Hello", "Strings", u"Core")), u"Bonjour");
    EXPECT_EQ(Str(LookupLocalizedTextAnsi(u"fra", "Nope", "Strings", u"Core")), u"Nope");
}

TEST(LanguageExtension, BoundedCopy)
{
    const std::u16string Long(200, u'x');
    SetLanguageExtension(Long.c_str());
    // 200 characters are cut to 63. The null below selects "int" again, which also clears the long
    // value out of the global.
    EXPECT_EQ(std::u16string(LanguageExtension).size(), 63u);
    SetLanguageExtension(nullptr);
    EXPECT_EQ(std::u16string(LanguageExtension), u"int");
}
