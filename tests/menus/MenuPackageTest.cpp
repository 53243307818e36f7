// Menu content in real package files, through the package loader: a menu
// package of each archive version loads whole, and crafted packages (huge
// counts, branch commands nested without end) are refused without a crash.

#include "MenuPackageWriter.h"
#include "MenuTestSupport.h"

#include "../core/PosixTestFileService.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/elements/MenuZone.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"

// Builds one small menu by hand and writes it out as a package: a group holds a page, the page has
// a model, one item in slot 1, an event command and a fixed element with a zone. The tests load
// that package and compare the copy with these objects, or damage it first.
class MenuPackageTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // The global service is replaced by a member of this fixture, so the old pointer must be
        // put back before the fixture is destroyed.
        PreviousFiles = GFileService;
        GFileService = &Files;
        Model = MakeModel({1});
        // The item below is created with the same kind 8. Its kind has to survive loading, which
        // the first test checks through AsMeshItem.
        Model->FindSlotDef(1)->ItemKind = 8;
        Page = Make<UMenuPage>(u"Start");
        Page->Model = Model;
        FMenuDataElement* Item = CreateMenuItem(8, Model->FindSlotDef(1), Page);
        Item->ItemId = 42;
        Page->GetSlotItems(1).AddItem(Item);
        Page->SetEventCommand(0, CreateMenuCommand(9, Page, nullptr));
        Group = Make<UMenuPageGroup>(u"MenuPkg_Front");
        Group->AddPage(Page);
        Zone = Make<UMenuZone>(u"Zone");
        Zone->OffsetFraction = {0.25f, 0.5f};
        Element = Make<UMenuElement>(u"Title");
        Element->Zone = Zone;
        Page->FixedElements[0] = Element;
    }
    void TearDown() override
    {
        // Loaders are let go while the test's file service is still in place, since they were
        // opened through it.
        DetachLoaders(nullptr, 0, 0);
        GFileService = PreviousFiles;
        MenuTest::TearDown();
    }
    // The order of the list is the order of the exports: group 1, page 2, model 3, element 4, zone
    // 5. The crafted page data names the model by its number 3, so reordering these breaks that
    // test.
    FMenuPackageWriter Writer(int32_t Version)
    {
        FMenuPackageWriter Out(Version);
        for (UObject* Object : {static_cast<UObject*>(Group), static_cast<UObject*>(Page),
                                static_cast<UObject*>(Model), static_cast<UObject*>(Element),
                                static_cast<UObject*>(Zone)})
            Out.Add(Object);
        return Out;
    }
    UObject* Find(UClass* Class, const char16_t* Path)
    {
        return UObject::FindObjectByPath(Class, nullptr, Path, false);
    }

    FScopedTempFolder Folder{"mg_menus_"};
    FPosixTestFileService Files;
    FFileService* PreviousFiles = nullptr;
    UMenuModel* Model = nullptr;
    UMenuPage* Page = nullptr;
    UMenuPageGroup* Group = nullptr;
    UMenuZone* Zone = nullptr;
    UMenuElement* Element = nullptr;
};

// Writes and loads the same menu once per version. The hand-made objects stay in memory
// throughout, so each lookup goes through the package's own name to reach the loaded copy.
TEST_F(MenuPackageTest, MenuPackagesOfEveryVersionLoadWhole)
{
    int32_t Round = 0;
    for (int32_t Version : {275, 268, 250, 230, 213})
    {
        SCOPED_TRACE(Version);
        // A new file name each round gives a new package name, so objects loaded in an earlier
        // round cannot be found by mistake.
        const std::string File = "MenuPkg" + std::to_string(Round++) + ".mpd";
        ASSERT_TRUE(WriteFileBytes(File.c_str(), Writer(Version).Write()));
        const std::u16string Name(File.begin(), File.end());
        UObject* Package = UObject::LoadPackageByName(nullptr, Name.c_str(), 0);
        ASSERT_NE(Package, nullptr);
        // Cuts the four characters of ".mpd": "MenuPkg0.mpd" becomes "MenuPkg0.", and the page is
        // then found as "MenuPkg0.Start".
        const std::u16string Prefix = Name.substr(0, Name.size() - 4) + u".";
        auto* LoadedGroup = Cast<UMenuPageGroup>(Find(UMenuPageGroup::StaticClass(), (Prefix + u"MenuPkg_Front").c_str()));
        auto* LoadedPage = Cast<UMenuPage>(Find(UMenuPage::StaticClass(), (Prefix + u"Start").c_str()));
        ASSERT_NE(LoadedGroup, nullptr);
        ASSERT_NE(LoadedPage, nullptr);
        ASSERT_EQ(LoadedGroup->Pages.Num(), 1);
        EXPECT_EQ(LoadedGroup->Pages[0], LoadedPage);
        ASSERT_NE(LoadedPage->Model, nullptr);
        // A pointer equal to the fixture's model would mean the reference was not resolved inside
        // the loaded package.
        EXPECT_NE(LoadedPage->Model, Model);
        EXPECT_EQ(LoadedPage->Model->Mode, 0);
        ASSERT_NE(LoadedPage->Model->FindSlotDef(1), nullptr);
        ASSERT_EQ(LoadedPage->GetSlotItems(1).Num(), 1);
        FMenuDataElement* Item = LoadedPage->GetSlotItems(1)[0];
        EXPECT_EQ(Item->SlotDef, LoadedPage->Model->FindSlotDef(1));
        EXPECT_EQ(Item->ItemId, 42);
        EXPECT_NE(Item->AsMeshItem(), nullptr);
        EXPECT_EQ(LoadedPage->GetEventCommand(0)->Kind, 9);
        // Fixed elements are expected from version 221 on, so of the five versions only 213 loads
        // without one.
        EXPECT_EQ(LoadedPage->FixedElements[0] != nullptr, Version >= 221);
        if (LoadedPage->FixedElements[0])
        {
            ASSERT_NE(LoadedPage->FixedElements[0]->Zone, nullptr);
            EXPECT_EQ(LoadedPage->FixedElements[0]->Zone->OffsetFraction.Y, 0.5f);
        }
        EXPECT_FALSE(Log.Contains(u"Failed to load"));
    }
}

// Each case swaps the page's data for bytes that start validly and then go wrong. The huge count
// is 0x7FFFFFFF, or 2147483647, stored low byte first. Both must end in a logged refusal, not in a
// giant allocation or a stack overflow.
TEST_F(MenuPackageTest, CraftedPackagesAreRefusedWithoutACrash)
{
    struct FCase
    {
        const char* What;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        std::vector<uint8_t> (*Data)();
        const char16_t* Message;
    };
    // Page data after the object part and the model: no auxiliary
    // reference, then a slot count the export cannot hold, or no slots and
    // one page command of branches nested far too deep.
    const FCase Cases[] = {
        {"huge slot count", [] { return std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0x7F}; }, u"larger than"},
        {"deep branches",
         [] {
             // The first byte is the absent reference, the next four the slot count 0, and the
             // four after them the command count 1.
             std::vector<uint8_t> Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
             // Each level adds five 32-bit values, low byte first, or 20 bytes. 5000 levels make
             // 100,000 bytes, so the nesting is really present in the data and the loader has to
             // stop on depth, not on a short file.
             for (int32_t Level = 0; Level < 5000; ++Level)
                 for (int32_t Value : {11, 1, 0, 1, 0})
                     for (int32_t Shift = 0; Shift < 32; Shift += 8)
                         Bytes.push_back(uint8_t(Value >> Shift));
             return Bytes;
         },
         u"nest deeper"},
    };
    int32_t Round = 0;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        FMenuPackageWriter Out = Writer(275);
        // The page's own data: the object part (name None), the model (export 3), then the crafted rest.
        const std::vector<uint8_t> Good = Writer(275).Write();
        // The name takes two indices, 0 and 0, and the object reference one, 3. Each is small
        // enough to fit in a single byte.
        std::vector<uint8_t> PageData = {0, 0, 3};
        const std::vector<uint8_t> Rest = Case.Data();
        PageData.insert(PageData.end(), Rest.begin(), Rest.end());
        Out.SetRawData(Page, PageData);
        const std::string File = "Crafted" + std::to_string(Round++) + ".mpd";
        ASSERT_TRUE(WriteFileBytes(File.c_str(), Out.Write()));
        // Removes the lines of the previous case, whose "Failed to load" would otherwise satisfy
        // the check for this one.
        Log.Lines.clear();
        const std::u16string Name(File.begin(), File.end());
        UObject::LoadPackageByName(nullptr, Name.c_str(), 0);
        EXPECT_TRUE(Log.Contains(Case.Message)) << Case.What;
        EXPECT_TRUE(Log.Contains(u"Failed to load")) << Case.What;
        EXPECT_FALSE(Good.empty());
    }
}

// The start page name has three parts: "MenuTick.Front.Start" means package MenuTick, group
// MenuTick_Front and page Start. The group is renamed to fit, and the package must be found and
// loaded by the tick itself.
TEST_F(MenuPackageTest, ThePageTickOpensTheStartPageOfTheCommandLine)
{
    // The program's layout: the working folder System/, menu packages in
    // ../Packages/_Common/Menus/.
    namespace fs = std::filesystem;
    fs::create_directories(Folder.GetPath() / "Packages" / "_Common" / "Menus");
    fs::create_directories(Folder.GetPath() / "System");
    Group->Rename(FName(u"MenuTick_Front", FNAME_Add));
    const fs::path File = Folder.GetPath() / "Packages" / "_Common" / "Menus" / "MenuTick.mpd";
    ASSERT_TRUE(WriteFileBytes(File.string().c_str(), Writer(275).Write()));
    fs::current_path(Folder.GetPath() / "System");

    FRecordingMenuManager Manager;
    Manager.StartPageName = u"MenuTick.Front.Start";
    Manager.MenusActive = 1;
    auto* Level = reinterpret_cast<ULevel*>(Page); // a level to open in (not read)
    Manager.Tick(0.1f, nullptr, nullptr);
    EXPECT_TRUE(Manager.Calls.empty()); // no level yet
    Manager.Tick(0.1f, nullptr, Level);
    // The recording manager only notes the call and opens no group, so the second tick tries again
    // and two identical calls are expected.
    Manager.Tick(0.1f, nullptr, Level);
    EXPECT_EQ(Manager.Calls, (std::vector<std::string>{"OpenPageGroup MenuTick_Front Start no curves",
                                                       "OpenPageGroup MenuTick_Front Start no curves"}));
    EXPECT_NE(UObject::FindObjectByPath(UPackage::StaticClass(), nullptr, u"MenuTick", true), nullptr);
    int32_t Reports = 0;
    // Adds 1 for each matching line. Two ticks asked for the page, but the report may appear only
    // once.
    for (const std::u16string& Line : Log.Lines)
        Reports += Line.find(u"Menus: start page MenuTick.Front.Start (group MenuTick_Front, 1 pages)") !=
                   std::u16string::npos;
    EXPECT_EQ(Reports, 1);
    // Once a group is open the tick runs its steps instead.
    Manager.CurrentGroup = Group;
    Manager.Calls.clear();
    Manager.Tick(0.1f, nullptr, Level);
    EXPECT_TRUE(Manager.Calls.empty());
    EXPECT_EQ(Manager.GetLevel(), Level);
}
