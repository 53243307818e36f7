// Settings pages: configuration properties read from a class's defaults and
// written to them, to the settings and, when immediate, to live objects.

#include "PropertyTestSupport.h"

#include "object/config/PublicRegistry.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Object.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

namespace
{

// A class with settings in three categories, plus one member that is not a setting, so the pages
// can be checked for filtering by category and by flag.
class USettingsSample : public UObject
{
    MG_DECLARE_CLASS(USettingsSample, UObject, u"SettingsSample")

public:
    USettingsSample() = default;
    static void StaticConstructor(UObject* Defaults)
    {
        auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
        UClass* Class = Defaults->GetClass();
        DeclareProperty<UIntProperty>(Class, u"Volume", Offset(&USettingsSample::Volume), PropConfig, FName(u"Audio"));
        DeclareProperty<UStrProperty>(Class, u"Device", Offset(&USettingsSample::Device), PropConfig, FName(u"Audio"));
        DeclareProperty<UIntProperty>(Class, u"Width", Offset(&USettingsSample::Width), PropConfig, FName(u"Video"));
        // Scratch shares the Audio category but has no configuration flag, so a page must leave it
        // out for the flag alone.
        DeclareProperty<UIntProperty>(Class, u"Scratch", Offset(&USettingsSample::Scratch), 0, FName(u"Audio"));
        // Holds a class reference, and BaseClass limits it to classes based on USamplePart; the
        // driver test publishes its records with that same class as their metaclass.
        DeclareProperty<UClassProperty>(Class, u"Device3D", Offset(&USettingsSample::Device3D), PropConfig,
                                        FName(u"Drivers"))
            ->BaseClass = USamplePart::StaticClass();
    }
    int32_t Volume = 0;
    FString Device;
    int32_t Width = 0;
    int32_t Scratch = 0;
    UClass* Device3D = nullptr; // a driver: kept in the settings as a class path
};

} // namespace

MG_IMPLEMENT_CLASS(USettingsSample)

namespace
{

class ConfigPropertiesTest : public PropertyEditorTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because it registers the names and starts the object system,
        // which the registration below depends on.
        PropertyEditorTest::SetUp();
        // The table is static, so it outlives this call and the same rows serve each test of the
        // fixture.
        static const FNativeClassRow Rows[] = {
            NativeClassRow<USettingsSample>(CLASS_Config, &USettingsSample::StaticConstructor)};
        RegisterNativeClassRows(FName(u"PropTest"), Rows);
        // The object system is already running when these rows are added, so the pending
        // registration is carried out here, before a page can look the class up.
        ProcessPendingRegistrations();
        Config = std::make_unique<WConfigProperties>(FName(), nullptr, u"Advanced");
        Config->Notify = &Host;
        ASSERT_TRUE(Config->OpenWindow(nullptr));
    }
    void TearDown() override
    {
        // The window goes before the base fixture shuts down the object system whose classes its
        // pages refer to.
        Config.reset();
        PropertyEditorTest::TearDown();
    }
    // A page of the class under the window's top level.
    FObjectConfigItem* AddPage(const char16_t* Caption, const char16_t* Class, const char16_t* Category, bool Immediate)
    {
        // Pages hang on the window's root item. The new page is handed over as a raw pointer in
        // Children and is not deleted by the test; InsertChildRows then brings it into the visible
        // list.
        FConfigItem& Root = Config->GetConfigRoot();
        auto* Page = new FObjectConfigItem(Config.get(), &Root, Caption, Class, FName(Category), Immediate);
        Root.Children.push_back(Page);
        Config->InsertChildRows(&Root);
        return Page;
    }
    FPropertyItem* PageRow(FObjectConfigItem* Page, const char16_t* Caption)
    {
        // The search is limited to the given page, because two pages may list the same property. A
        // missing caption or a row that is no property gives null, so callers check the result
        // first.
        FPropertyTreeItem* Item = Config->FindRowByCaption(Caption, Page);
        return Item && Item->IsPropertyItem() ? static_cast<FPropertyItem*>(Item) : nullptr;
    }

    std::unique_ptr<WConfigProperties> Config;
};

TEST_F(ConfigPropertiesTest, APageListsItsCategoryAndWritesTheDefaultsAndLiveObjects)
{
    // Made before the edit, so it is an existing object that an immediate page has to update along
    // with the defaults.
    auto* Live = static_cast<USettingsSample*>(
        UObject::MakeObject(USettingsSample::StaticClass(), GetTransientPackage(), FName(u"Live"), 0));
    FObjectConfigItem* Audio = AddPage(u"Audio", u"PropTest.SettingsSample", u"Audio", true);
    Audio->Expand();
    ASSERT_EQ(Audio->Children.size(), 2u); // Device, Volume: not the unconfigured one, not Video's
    FPropertyItem* Volume = PageRow(Audio, u"Volume");
    ASSERT_NE(Volume, nullptr);
    // The value is set on the row directly, without the text box. 3*4 is evaluated once and the
    // result, 12, must show up in the defaults, the live object and the settings, while the row
    // keeps the typed text.
    ASSERT_TRUE(Volume->SetValueText(u"3*4"));
    auto* Defaults = static_cast<USettingsSample*>(USettingsSample::StaticClass()->GetDefaultObject());
    EXPECT_EQ(Defaults->Volume, 12);
    EXPECT_EQ(Live->Volume, 12);
    EXPECT_EQ(Str(Volume->ValueText), u"3*4");
    EXPECT_EQ(Settings.Read(u"PropTest.SettingsSample", u"Volume"), u"12");
    // The whole list is compared, so one edit must give exactly one notice before the change and
    // one after it, in that order.
    EXPECT_EQ(Host.Events, (std::vector<std::u16string>{u"before", u"after"}));

    // A focused page offers to restore the shipped defaults.
    Config->SelectRow(Config->FindRow(Audio));
    // The button belongs to the focus: it appears when the page row is selected, and selecting row
    // -1 takes it away again.
    ASSERT_NE(Audio->FindButton(u"Reset To Defaults"), nullptr);
    Config->SelectRow(-1);
    EXPECT_TRUE(Audio->Buttons.empty());

    // Every category on a "None" page; a class that cannot be loaded is named so.
    FObjectConfigItem* All = AddPage(u"All", u"PropTest.SettingsSample", u"None", false);
    All->Expand();
    // The four are Volume, Device, Width and Device3D. Scratch stays out even with no category
    // filter.
    EXPECT_EQ(All->Children.size(), 4u);
    FObjectConfigItem* Missing = AddPage(u"Missing", u"PropTest.NoSuchClass", u"None", false);
    Missing->Expand();
    // The failure comes to light when the page is expanded: the row can no longer open, and its
    // caption changes from "Missing" to the class path with the failure note.
    EXPECT_FALSE(Missing->CanExpand);
    EXPECT_EQ(Str(Missing->GetCaption()), u"PropTest.NoSuchClass (failed load)");
}

TEST_F(ConfigPropertiesTest, ADriverIsChosenByCaptionAndKeptAsAClassPath)
{
    // The captions come from a localization file named after the package, with one section for
    // each class: PropTest.SafeDriver is looked up in PropTest.int under SafeDriver.
    Settings.Store.ParseFileText(u"PropTest.int", true,
                                 FString(u"[FastDriver]\nClassCaption=Fast driver\n[SafeDriver]\nClassCaption=Safe "
                                         u"driver\n"));
    // The stored setting is a class path, put in place before the page is opened, so the first
    // value shown has to come from it.
    Settings.Store.WriteText(u"PropTest.SettingsSample", u"Device3D", u"PropTest.SafeDriver");
    for (const char16_t* Path : {u"PropTest.FastDriver", u"PropTest.SafeDriver"})
    {
        // The two drivers exist here as registry records alone and no class is registered for
        // them, so listing and choosing them must work from the records and the settings text.
        FRegistryRecord Record;
        Record.Name = FString(Path);
        Record.Class = FString(u"Class");
        Record.MetaClass = FString(USamplePart::StaticClass()->GetPathText());
        AddPublicObjectRecordForTests(Record);
    }
    FObjectConfigItem* Drivers = AddPage(u"Drivers", u"PropTest.SettingsSample", u"Drivers", false);
    Drivers->Expand();
    FPropertyItem* Device = PageRow(Drivers, u"Device3D");
    ASSERT_NE(Device, nullptr);
    // The path in the settings is PropTest.SafeDriver, but the row shows the caption found for it.
    EXPECT_EQ(Str(Device->GetValueText()), u"Safe driver");

    // The list offers the captions (no "None") and shows the current one.
    Config->SelectRow(Config->FindRow(Device));
    WComboBox* Combo = Config->GetComboControl();
    ASSERT_NE(Combo, nullptr);
    EXPECT_EQ(Combo->GetCount(), 2);
    EXPECT_EQ(Str(Combo->GetString(Combo->GetCurrent())), u"Safe driver");
    // The entry is found by its text, so the test does not depend on the order of the list.
    Combo->SetCurrent(Combo->FindStringExact(u"Fast driver"));
    EXPECT_TRUE(Config->CommitRowEditor());
    EXPECT_EQ(Settings.Read(u"PropTest.SettingsSample", u"Device3D"), u"PropTest.FastDriver");
    // A caption that matches no driver is refused, and the setting keeps the last good path.
    EXPECT_FALSE(Device->SetValueText(u"Slow driver"));
    EXPECT_EQ(Settings.Read(u"PropTest.SettingsSample", u"Device3D"), u"PropTest.FastDriver");
}

} // namespace
