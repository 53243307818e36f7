// Configuration of objects read from and written back to ini files: class
// sections in derivation order, global configuration, static and dynamic
// arrays, per-object sections, per-class files, saving, resetting and
// setting a value on a class.

#include "StartupTestSupport.h"

#include "core/SettingsStore.h"
#include "object/config/ObjectConfig.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <string>

namespace
{

// Copies the characters into a std::u16string so that the expectations compare text by value and
// not by pointer.
std::u16string Str(const FString& Text)
{
    return std::u16string(Text.CharsOrEmpty());
}

template <class T>
T* Defaults()
{
    // The cast is unchecked and holds only because the default object of T's class is itself a T.
    // The class has one such object, so a test that writes to it or reads configuration into it
    // sees the change through later calls too.
    return static_cast<T*>(T::StaticClass()->GetDefaultObject());
}

template <class T>
T* Make(UObject* Outer, const char16_t* Name)
{
    // A null result passes through the cast as null, which is why some tests assert on it before
    // they use the object.
    return static_cast<T*>(UObject::MakeObject(T::StaticClass(), Outer, FName(Name), 0));
}

class ObjectConfig : public CoreStartupTest
{
protected:
    UPackage* Package(const char16_t* Name) { return FindOrMakePackage(nullptr, FName(Name)); }
};

} // namespace

TEST_F(ObjectConfig, ClassDefaultsReadTheirSectionsBaseFirst)
{
    // The file has to be on disk before Start, because the class defaults inspected below already
    // hold its values once Start returns.
    Write("Default.ini", "[ObjCfg.ConfigBase]\r\n"
                         "BaseValue=1\r\n"
                         "GlobalValue=10\r\n"
                         "Text=from base\r\n"
                         "Statics[1]=11\r\n"
                         "Items=a\r\nItems=b\r\n"
                         "[ObjCfg.ConfigDerived]\r\n"
                         "BaseValue=2\r\n"
                         "GlobalValue=20\r\n"
                         "DerivedValue=3\r\n"
                         "Statics[2]=22\r\n"
                         "Unsaved=99\r\n");
    Start();
    UConfigBase* Base = Defaults<UConfigBase>();
    EXPECT_EQ(Base->BaseValue, 1);
    EXPECT_EQ(Base->GlobalValue, 10);
    EXPECT_EQ(Str(Base->Text), u"from base");
    // An indexed key such as Statics[1]=11 sets just that element, so element 0 keeps its zero.
    EXPECT_EQ(Base->Statics[0], 0);
    EXPECT_EQ(Base->Statics[1], 11);
    ASSERT_EQ(Base->Items.Num(), 2);
    EXPECT_EQ(Str(Base->Items[1]), u"b");

    // The derived class starts from the base's values, reads its own
    // section, and reads a global value only from the declaring class.
    UConfigDerived* Derived = Defaults<UConfigDerived>();
    // BaseValue goes from the inherited 1 to 2. GlobalValue=20 in the derived section is passed
    // over, which leaves 10. Statics merges element by element: 11 at index 1 comes from the base
    // section and 22 at index 2 from the derived one.
    EXPECT_EQ(Derived->BaseValue, 2);
    EXPECT_EQ(Derived->GlobalValue, 10);
    EXPECT_EQ(Derived->DerivedValue, 3);
    EXPECT_EQ(Str(Derived->Text), u"from base");
    EXPECT_EQ(Derived->Statics[1], 11);
    EXPECT_EQ(Derived->Statics[2], 22);
    EXPECT_EQ(Derived->Unsaved, 0); // not a configuration property
}

TEST_F(ObjectConfig, PropagatedReadEndsWithTheMostDerivedClass)
{
    Start();
    UConfigDerived* Object = Make<UConfigDerived>(Package(u"Pkg"), u"One");
    ASSERT_NE(Object, nullptr);
    // The store is changed after the object was made, so the object sees none of these values
    // until ReadConfig runs.
    GSettingsStore->WriteText(u"ObjCfg.ConfigBase", u"BaseValue", u"5");
    GSettingsStore->WriteText(u"ObjCfg.ConfigBase", u"Text", u"base text");
    GSettingsStore->WriteText(u"ObjCfg.ConfigDerived", u"BaseValue", u"6");

    // With the second argument set, the base section is read first and the derived one after it:
    // BaseValue becomes 5 and then 6. Text stands only in the base section, so nothing replaces
    // it.
    Object->ReadConfig(nullptr, 1);
    EXPECT_EQ(Object->BaseValue, 6);
    EXPECT_EQ(Str(Object->Text), u"base text");

    // Without propagation only the derived section counts.
    Object->Text = u"kept";
    // The base section still holds "base text" for Text. The derived section has no such key, so
    // "kept" survives only if the base section is not read here.
    Object->ReadConfig();
    EXPECT_EQ(Str(Object->Text), u"kept");
    EXPECT_EQ(Object->BaseValue, 6);

    // An unrelated class is refused (its values are not inside the object).
    Object->ReadConfig(UPerObjectConfig::StaticClass());
    EXPECT_EQ(Object->BaseValue, 6);
}

TEST_F(ObjectConfig, DynamicArraysReadEveryLineOrStayAsTheyAre)
{
    // Keys match without regard to case, so ITEMS=two is the second entry, and the unrelated Other
    // line does not end the collection. The elements keep the order of the lines.
    Write("Default.ini", "[ObjCfg.ConfigBase]\r\n"
                         "Items=one\r\n"
                         "Other=x\r\n"
                         "ITEMS=two\r\n"
                         "Items=three\r\n"
                         "ExactItems=4\r\nExactItems=5\r\n");
    Start();
    UConfigBase* Base = Defaults<UConfigBase>();
    ASSERT_EQ(Base->Items.Num(), 3);
    EXPECT_EQ(Str(Base->Items[0]), u"one");
    EXPECT_EQ(Str(Base->Items[1]), u"two");
    EXPECT_EQ(Str(Base->Items[2]), u"three");
    ASSERT_EQ(Base->ExactItems.Num(), 2);
    EXPECT_EQ(Base->ExactItems[1], 5);

    // A key without lines leaves the array alone.
    GSettingsStore->ClearSection(u"ObjCfg.ConfigBase");
    // The section must exist with some key in it. BaseValue turning to 3 then shows that the
    // section was read, while the three items loaded at startup stay.
    GSettingsStore->WriteText(u"ObjCfg.ConfigBase", u"BaseValue", u"3");
    Base->ReadConfig(UConfigBase::StaticClass());
    EXPECT_EQ(Base->BaseValue, 3);
    EXPECT_EQ(Base->Items.Num(), 3);
}

TEST_F(ObjectConfig, SavingWritesTheValuesAndReplacesArrayLines)
{
    // There are four old lines against three new items, so a save that overwrote line by line
    // would leave old4 behind.
    Write("Default.ini", "[ObjCfg.ConfigDerived]\r\nItems=old1\r\nItems=old2\r\nItems=old3\r\nItems=old4\r\n");
    Start();
    UConfigDerived* Object = Make<UConfigDerived>(Package(u"Pkg"), u"Saver");
    Object->BaseValue = 42;
    Object->GlobalValue = 77;
    Object->Statics[0] = 1;
    Object->Statics[2] = 3;
    Object->Text = u"saved text";
    // A new object starts from its class's values, so the array holds old1 to old4 until it is
    // emptied.
    Object->Items.Empty();
    Object->Items.AddItem(FString(u"x"));
    Object->Items.AddItem(FString(u"y"));
    Object->Items.AddItem(FString(u"z"));
    Object->Unsaved = 5;
    // With no file name given, the values go to the file the class is configured from, here
    // Default.ini. The PropConfig mask is what keeps Unsaved=5 out of it.
    Object->SaveConfigProperties(PropConfig, nullptr, 1);

    const std::string Text = Read("Default.ini");
    EXPECT_NE(Text.find("[ObjCfg.ConfigDerived]\r\n"), std::string::npos);
    EXPECT_NE(Text.find("BaseValue=42\r\n"), std::string::npos);
    EXPECT_NE(Text.find("Text=saved text\r\n"), std::string::npos);
    // A static array is written whole, one indexed line per element, so the untouched element 1
    // appears as an explicit 0.
    EXPECT_NE(Text.find("Statics[0]=1\r\nStatics[1]=0\r\nStatics[2]=3\r\n"), std::string::npos);
    EXPECT_NE(Text.find("Items=x\r\nItems=y\r\nItems=z\r\n"), std::string::npos);
    EXPECT_EQ(Text.find("old"), std::string::npos);
    EXPECT_EQ(Text.find("Unsaved"), std::string::npos);
    // The global value goes to the declaring class's section...
    EXPECT_NE(Text.find("[ObjCfg.ConfigBase]\r\nGlobalValue=77\r\n"), std::string::npos);
    // ...and every related class's defaults read the saved values again.
    EXPECT_EQ(Defaults<UConfigBase>()->GlobalValue, 77);
    EXPECT_EQ(Defaults<UConfigDerived>()->GlobalValue, 77);
    EXPECT_EQ(Defaults<UConfigDerived>()->BaseValue, 42);
    ASSERT_EQ(Defaults<UConfigDerived>()->Items.Num(), 3);
    // The saved 42 went to the derived section, which the base class does not read, so its
    // defaults keep the built-in -1. Only the global value crosses over.
    EXPECT_EQ(Defaults<UConfigBase>()->BaseValue, -1);
}

TEST_F(ObjectConfig, TheMaskChoosesWhatIsSaved)
{
    Start();
    UConfigBase* Object = Make<UConfigBase>(Package(u"Pkg"), u"Masked");
    Object->Unsaved = 8;
    Object->Bare = 9;
    // The mask selects by property flag: Unsaved is editable though it is not a configuration
    // property, and it is the one value written. The given name replaces the class's own file.
    Object->SaveConfigProperties(PropEditable, u"Editable.ini", 0);
    FString Out;
    GSettingsStore->ExportFileText(u"Editable.ini", false, Out);
    EXPECT_EQ(Str(Out), u"[ObjCfg.ConfigBase]\r\nUnsaved=8\r\n\r\n");

    // Mask 0: every property with any flag, never one without.
    Object->SaveConfigProperties(0, u"Everything.ini", 0);
    // Emptied first, so that text left from the first export cannot satisfy the searches below.
    Out.Empty();
    GSettingsStore->ExportFileText(u"Everything.ini", false, Out);
    EXPECT_NE(Str(Out).find(u"Unsaved=8"), std::u16string::npos);
    EXPECT_NE(Str(Out).find(u"BaseValue="), std::u16string::npos);
    EXPECT_EQ(Str(Out).find(u"Bare"), std::u16string::npos);
}

TEST_F(ObjectConfig, PerObjectSectionsLiveInTheFileOfTheOuter)
{
    // The section carries the object's name and not its class's. An object in PkgA looks in
    // PkgA.ini, while one in the transient package looks in Default.ini, where the class section
    // also supplies the default Level of 2.
    Write("PkgA.ini", "[First]\r\nLabel=first label\r\nLevel=4\r\n");
    Write("Default.ini", "[Second]\r\nLabel=transient label\r\n[ObjCfg.PerObjectConfig]\r\nLevel=2\r\n");
    Start();
    EXPECT_EQ(Defaults<UPerObjectConfig>()->Level, 2);

    UPerObjectConfig* First = Make<UPerObjectConfig>(Package(u"PkgA"), u"First");
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(Str(First->Label), u"first label");
    // Making the object is enough to read its section: no ReadConfig call comes before this, and 4
    // has replaced the class default 2.
    EXPECT_EQ(First->Level, 4);

    UPerObjectConfig* Second = Make<UPerObjectConfig>(GetTransientPackage(), u"Second");
    EXPECT_EQ(Str(Second->Label), u"transient label");
    EXPECT_EQ(Second->Level, 2); // from the class defaults

    First->Level = 9;
    First->SaveConfigProperties();
    EXPECT_EQ(Read("PkgA.ini"), "[First]\r\nLabel=first label\r\nLevel=9\r\n\r\n");
}

TEST_F(ObjectConfig, AClassOfItsOwnFileReadsAndWritesThere)
{
    // Both files hold the same section with different numbers, so the value read, 12 or 99, tells
    // which file was used.
    Write("PC_input.ini", "[ObjCfg.InputConfig]\r\nSensitivity=12\r\n");
    Write("Default.ini", "[ObjCfg.InputConfig]\r\nSensitivity=99\r\n");
    Start();
    EXPECT_EQ(Defaults<UInputConfig>()->Sensitivity, 12);
    UInputConfig* Input = Make<UInputConfig>(Package(u"Pkg"), u"Input");
    Input->Sensitivity = 13;
    Input->SaveConfigProperties();
    EXPECT_EQ(Read("PC_input.ini"), "[ObjCfg.InputConfig]\r\nSensitivity=13\r\n\r\n");
    // Compared in full, so the save must not have touched this file at all, not even to add a
    // closing blank line as it does in the file it writes.
    EXPECT_EQ(Read("Default.ini"), "[ObjCfg.InputConfig]\r\nSensitivity=99\r\n");
}

TEST_F(ObjectConfig, ResetRestoresTheShippedDefaults)
{
    // Default.ini plays the shipped file and Live.ini, named on the command line, the one in use.
    // They differ in BaseValue and in the number of Items lines, and Text stands only in the live
    // one.
    Write("Default.ini", "[ObjCfg.ConfigBase]\r\nBaseValue=1\r\nItems=a\r\nItems=b\r\n");
    Write("Live.ini", "[ObjCfg.ConfigBase]\r\nBaseValue=50\r\nItems=changed\r\nText=live only\r\n");
    Start(u"Game.exe INI=Live.ini");
    UConfigDerived* Object = Make<UConfigDerived>(Package(u"Pkg"), u"Watcher");
    EXPECT_EQ(Object->BaseValue, 50);

    ResetClassConfig(UConfigBase::StaticClass());
    UConfigBase* Base = Defaults<UConfigBase>();
    EXPECT_EQ(Base->BaseValue, 1);
    ASSERT_EQ(Base->Items.Num(), 2);
    EXPECT_EQ(Str(Base->Items[1]), u"b");
    EXPECT_EQ(Str(Base->Text), u"live only"); // not shipped: kept
    // The watcher is an object of a derived class made before the reset, so the reset has to reach
    // existing objects as well as defaults. It is notified once, with no property named, unlike a
    // change made through a single property.
    EXPECT_EQ(Object->BaseValue, 1);
    EXPECT_EQ(Object->Items.Num(), 2);
    EXPECT_EQ(Object->Notified, 1);
    EXPECT_EQ(Object->LastChanged, nullptr);

    // A class whose config name is neither System nor User is left alone.
    Write("DefUser.ini", "[ObjCfg.InputConfig]\r\nSensitivity=1\r\n");
    UInputConfig* Input = Defaults<UInputConfig>();
    // The value 70 matches no file, so a reset from DefUser.ini, which says 1, would show.
    Input->Sensitivity = 70;
    ResetClassConfig(UInputConfig::StaticClass());
    EXPECT_EQ(Input->Sensitivity, 70);
}

TEST_F(ObjectConfig, SettingAValueOnAClassReachesItsObjectsAndTheFile)
{
    Start();
    UConfigBase* Object = Make<UConfigBase>(Package(u"Pkg"), u"Target");
    UConfigDerived* Derived = Make<UConfigDerived>(Package(u"Pkg"), u"DerivedTarget");
    UProperty* Property = FindNamedProperty(UConfigBase::StaticClass(), u"BaseValue");
    ASSERT_NE(Property, nullptr);

    // The value arrives as text, and the offset says where in an object it belongs. The last
    // argument extends the change to existing objects, those of derived classes included, so both
    // objects must be made before this call.
    SetConfigPropertyOnClass(Property, u"31", UConfigBase::StaticClass(), Property->ValueOffset, 1);
    EXPECT_EQ(Object->BaseValue, 31);
    EXPECT_EQ(Derived->BaseValue, 31);
    EXPECT_EQ(Object->Notified, 1);
    EXPECT_EQ(Object->LastChanged, Property);
    EXPECT_EQ(Defaults<UConfigBase>()->BaseValue, 31);
    const std::string Saved = Read("Default.ini");
    EXPECT_EQ(Saved.find("[ObjCfg.ConfigBase]\r\n"), 0u);
    // The leading line break makes the search match a whole line and not the tail of a longer key.
    EXPECT_NE(Saved.find("\r\nBaseValue=31\r\n"), std::string::npos);

    // Without the instances flag only the defaults change; an offset outside
    // the class's values changes nothing.
    SetConfigPropertyOnClass(Property, u"32", UConfigBase::StaticClass(), Property->ValueOffset, 0);
    // The objects and the defaults now differ on purpose: 31 in the object, 32 in the defaults.
    EXPECT_EQ(Object->BaseValue, 31);
    EXPECT_EQ(Defaults<UConfigBase>()->BaseValue, 32);
    SetConfigPropertyOnClass(Property, u"33", UConfigBase::StaticClass(), 1 << 20, 1);
    EXPECT_EQ(Defaults<UConfigBase>()->BaseValue, 32);
}

TEST_F(ObjectConfig, BrokenValuesLeaveTheRestReadable)
{
    // The malformed lines stand between good ones, so that Statics[1]=2 and the final
    // GlobalValue=6 show that reading goes on after each of them.
    Write("Default.ini", "[ObjCfg.ConfigBase]\r\n"
                         "BaseValue=notanumber\r\n"
                         "Statics[7]=5\r\n"
                         "Statics[1]=2\r\n"
                         "Text\r\n"
                         "=orphan\r\n"
                         "GlobalValue=6\r\n");
    Start();
    UConfigBase* Base = Defaults<UConfigBase>();
    // Text that is no number leaves the built-in -1 in place and does not turn it into 0.
    EXPECT_EQ(Base->BaseValue, -1);
    EXPECT_EQ(Base->Statics[1], 2);
    EXPECT_EQ(Base->GlobalValue, 6);
    EXPECT_EQ(Str(Base->Text), u"built in");
}
