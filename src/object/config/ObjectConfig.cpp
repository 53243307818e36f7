// Configuration and localized text of objects (see ObjectConfig.h).

#include "object/config/ObjectConfig.h"

#include "core/Localize.h"
#include "core/SettingsStore.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "platform/win32/TextFormat.h"

namespace
{

// Moves property values between an object's own memory and outside text: the settings store in
// both directions, localized text inward only. Reading and saving walk the class's properties and
// derive file, section and key through the same helpers, so a saved value is found again under the
// place it was written to. Saving ends by having the defaults of related classes read the store
// again, and the class-level routines at the end build on these two paths. A value the source
// lacks leaves the object's current one in place.
constexpr int32_t KeyChars = 512;

bool IsDefaultObject(UObject* Object)
{
    return Object->GetClass() && Object->GetClass()->GetDefaultObject() == Object;
}

// The file (and whether the object has a section of its own) of an object's configuration.
struct FConfigPlace
{
    FString File;
    bool PerObject = false;
};

// The caller's file wins over both other choices, but PerObject is worked out regardless of it, so
// a per-object instance read from a named file still uses a section bearing its own name.
FConfigPlace ChooseConfigPlace(UObject* Object, const char16_t* FileName)
{
    FConfigPlace Place;
    UClass* ObjectClass = Object->GetClass();
    Place.PerObject = Object->IsRegistered() && (ObjectClass->ClassBits & CLASS_PerObjectConfig);
    if (FileName)
        Place.File = FileName;
    else if (Place.PerObject && Object->GetOuter() && Object->GetOuter() != GetTransientPackage())
        Place.File = Object->GetOuter()->GetName();
    else
        Place.File = ObjectClass->ConfigName.GetText();
    return Place;
}

// The per-object test comes first, so even a PropGlobalConfig property of such an object stays in
// the object's section. Otherwise a global property declared in a base class and read for a
// subclass resolves to the base's path, giving all subclasses one shared value.
FString ConfigSection(UObject* Object, const FConfigPlace& Place, UClass* SectionClass, UProperty* Property)
{
    if (Place.PerObject)
        return FString(Object->GetName());
    if (Property->PropFlags & PropGlobalConfig)
        if (UClass* Declaring = Property->FindOwningClass())
            SectionClass = Declaring;
    return FString(SectionClass->GetPathText());
}

// "Name", "Name[i]" for a static array, each after "Prefix." when there is one.
FString ValueKey(const FString& Prefix, UProperty* Property, int32_t Index)
{
    char16_t Key[KeyChars];
    // A property with one element gets no index. With prefix "Menu", name "Title", three elements
    // and index 2, the key is "Menu.Title[2]".
    const bool Indexed = Property->ElementCount > 1;
    if (Prefix.Len() > 0)
    {
        if (Indexed)
            plat::FormatText(Key, KeyChars, u"%s.%s[%d]", Prefix.CharsOrEmpty(), Property->GetName(), Index);
        else
            plat::FormatText(Key, KeyChars, u"%s.%s", Prefix.CharsOrEmpty(), Property->GetName());
    }
    else if (Indexed)
    {
        plat::FormatText(Key, KeyChars, u"%s[%i]", Property->GetName(), Index);
    }
    else
    {
        return FString(Property->GetName());
    }
    return FString(Key);
}

// Replaces the whole array, one element per matching line in the order the section holds them.
// With no matching line the array is left as it was, so a missing key does not empty it.
void ReadArrayValues(UArrayProperty* Array, uint8_t* Element, const FString& Section, const FString& Key,
                     const FString& File)
{
    if (!Array->ElementProperty)
        return;
    FSettingsSection* Pairs = GSettingsStore->ReadSectionAlt(*Section, false, true, *File);
    if (!Pairs)
        return;
    // Copied first: the pairs belong to the settings cache.
    TArray<FString> Values;
    for (const auto& Pair : *Pairs)
        if (Pair.Key.MatchesTextNoCase(*Key))
            Values.AddItem(Pair.Value);
    if (Values.Num() == 0)
        return;
    // Emptied before growing, so old elements do not survive in front of the new ones and indexes
    // in Values match indexes in the array.
    Array->EmptyArray(Element);
    if (!Array->GrowZeroed(Element, Values.Num()))
        return;
    UProperty* Inner = Array->ElementProperty;
    // Fetched only after the growth, which may have moved the storage.
    uint8_t* Data = UArrayProperty::ArrayData(Element, Array->IsShortForm());
    for (int32_t I = 0; I < Values.Num(); ++I)
        Inner->ImportValueText(*Values[I], Data + int64_t(I) * Inner->ElementBytes, 0);
}

void WriteArrayValues(UArrayProperty* Array, const uint8_t* Element, const FString& Section, const FString& Key,
                      const FString& File)
{
    FSettingsSection* Pairs = GSettingsStore->ReadSectionAlt(*Section, true, false, *File);
    if (!Pairs)
        return;
    // Every old line of the key goes first, or a shrunken array would leave stale values: three
    // stored lines and one element now must end as one line. An empty array therefore leaves no
    // line at all, which a later read takes as "keep the current value".
    while (Pairs->RemovePair(*Key))
    {
    }
    UProperty* Inner = Array->ElementProperty;
    if (!Inner)
        return;
    const bool Short = Array->IsShortForm();
    const uint8_t* Data = UArrayProperty::ArrayData(Element, Short);
    const int32_t Count = UArrayProperty::ArrayCount(Element, Short);
    FString Text;
    for (int32_t I = 0; I < Count; ++I)
    {
        Text.Empty();
        Inner->ExportValueText(Text, Data + int64_t(I) * Inner->ElementBytes, nullptr, 0);
        Pairs->AddPair(Key, Text);
    }
}

// The defaults of every class derived from Base read their configuration again.
void RereadDerivedDefaults(UClass* Base)
{
    // Each class is passed as its own ConfigClass with propagation on, so superclass sections are
    // read before its own. ReadConfig itself turns away classes without CLASS_Config.
    for (FClassIterator It; It; ++It)
        if (It->IsChildOf(Base))
            if (UObject* Defaults = It->GetDefaultObject())
                Defaults->ReadConfig(*It, 1);
}

void ReadLocalizedValues(UStruct* Struct, uint8_t* Data, const FString& Package, const FString& Section,
                         const FString& Prefix)
{
    for (FPropertyIterator It(Struct); It; ++It)
    {
        UProperty* Property = *It;
        UStructProperty* StructProperty = CastToStructProperty(Property);
        // An empty Prefix also serves as the depth limit: the call below passes a non-empty one,
        // so a struct inside a struct is not opened but handled as a single value. The struct
        // property needs no PropLocalized of its own, since its members are tested one by one.
        if (StructProperty && StructProperty->StructType && Property->ElementCount == 1 && Prefix.Len() == 0)
        {
            ReadLocalizedValues(StructProperty->StructType, Property->ElementIn(Data), Package, Section,
                                FString(Property->GetName()));
            continue;
        }
        if (!(Property->PropFlags & PropLocalized))
            continue;
        for (int32_t I = 0; I < Property->ElementCount; ++I)
        {
            const FString Key = ValueKey(Prefix, Property, I);
            // Missing and empty text are treated alike: the current value stays.
            const char16_t* Found = LookupLocalizedText(nullptr, *Key, *Section, *Package, true);
            if (!Found || !*Found)
                continue;
            const FString Text(Found);
            Property->ImportValueText(*Text, Property->ElementIn(Data, I), 0);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Configuration.

void UObject::ReadConfig(UClass* ConfigClass, int32_t Propagate, const char16_t* FileName)
{
    if (!ConfigClass)
        ConfigClass = Class;
    // The class's properties must lie inside this object's values.
    if (!ConfigClass || !(ConfigClass->ClassBits & CLASS_Config) || !GSettingsStore || !IsA(ConfigClass))
        return;
    // Superclass sections are read first so that a more derived section has the last word: 1 under
    // the base and 2 under the subclass ends as 2. The climb stops at the first superclass without
    // CLASS_Config, because the call for it returns at once.
    if (Propagate && ConfigClass->GetSuperClass())
        ReadConfig(ConfigClass->GetSuperClass(), Propagate, FileName);

    const FConfigPlace Place = ChooseConfigPlace(this, FileName);
    uint8_t* Data = reinterpret_cast<uint8_t*>(this);
    const FString NoPrefix;
    for (FPropertyIterator It(ConfigClass); It; ++It)
    {
        UProperty* Property = *It;
        if (!(Property->PropFlags & PropConfig))
            continue;
        const FString Section = ConfigSection(this, Place, ConfigClass, Property);
        for (int32_t I = 0; I < Property->ElementCount; ++I)
        {
            const FString Key = ValueKey(NoPrefix, Property, I);
            // A dynamic array has to be read from the whole section, as its key repeats; the plain
            // lookup below yields one text per key.
            if (UArrayProperty* Array = CastToArrayProperty(Property))
            {
                ReadArrayValues(Array, Property->ElementIn(Data, I), Section, Key, Place.File);
                continue;
            }
            const char16_t* Found = GSettingsStore->ReadText(*Section, *Key, *Place.File);
            // Only an absent key is skipped. An empty value is still imported, unlike with
            // localized text.
            if (!Found)
                continue;
            const FString Text(Found);
            Property->ImportValueText(*Text, Property->ElementIn(Data, I), 0);
        }
    }
}

void UObject::SaveConfigProperties(uint32_t Mask, const char16_t* FileName, int32_t Flush)
{
    if (!GSettingsStore || !Class)
        return;
    const FConfigPlace Place = ChooseConfigPlace(this, FileName);
    const uint8_t* Data = reinterpret_cast<const uint8_t*>(this);
    const FString NoPrefix;
    FString Text;
    for (FPropertyIterator It(Class); It; ++It)
    {
        UProperty* Property = *It;
        // All bits of Mask must be present, not just one of them. The separate zero test matters
        // when Mask is 0, which would otherwise also let through properties with no flags.
        if (Property->PropFlags == 0 || (Property->PropFlags & Mask) != Mask)
            continue;
        const FString Section = ConfigSection(this, Place, Class, Property);
        for (int32_t I = 0; I < Property->ElementCount; ++I)
        {
            const FString Key = ValueKey(NoPrefix, Property, I);
            if (UArrayProperty* Array = CastToArrayProperty(Property))
            {
                WriteArrayValues(Array, Property->ElementIn(Data, I), Section, Key, Place.File);
                continue;
            }
            Text.Empty();
            Property->ExportValueText(Text, Property->ElementIn(Data, I), nullptr, 0);
            GSettingsStore->WriteText(*Section, *Key, *Text, *Place.File);
        }
    }
    // Flush decides only whether SaveFiles is called now. The re-read below happens either way and
    // takes the values from the store.
    if (Flush)
        GSettingsStore->SaveFiles(false);

    // Every class related through configuration sees the saved values.
    UClass* Top = nullptr;
    // Climbs to the highest class in the unbroken run of CLASS_Config classes. If C derives from
    // B, and B from a class without the flag, saving a C gives B as Top, so siblings of C are
    // refreshed too; they may share a global value stored under B.
    for (UClass* Candidate = Class; Candidate && (Candidate->ClassBits & CLASS_Config);
         Candidate = Candidate->GetSuperClass())
        Top = Candidate;
    if (Top)
        RereadDerivedDefaults(Top);
}

void ResetClassConfig(UClass* Class)
{
    if (!Class || !GSettingsStore)
        return;
    // A class with any other config name has no shipped counterpart here and returns before
    // anything is changed or re-read.
    const char16_t* ShippedFile = nullptr;
    if (Class->ConfigName == FName(NAME_System))
        ShippedFile = u"Default.ini";
    else if (Class->ConfigName == FName(NAME_User))
        ShippedFile = u"DefUser.ini";
    else
        return;
    const FString Section(Class->GetPathText());
    const FString LiveFile(Class->ConfigName.GetText());

    if (FSettingsSection* Shipped = GSettingsStore->ReadSectionAlt(*Section, false, true, ShippedFile))
    {
        // Pairs are copied out, in order and with duplicates, before the live section is fetched
        // and edited.
        TArray<FString> Keys;
        TArray<FString> Values;
        for (const auto& Pair : *Shipped)
        {
            Keys.AddItem(Pair.Key);
            Values.AddItem(Pair.Value);
        }
        FSettingsSection* Live = GSettingsStore->ReadSectionAlt(*Section, true, false, *LiveFile);
        // When the live file is the shipped one there is nothing to restore.
        if (Live && Live != Shipped)
        {
            // Every shipped key replaces all of its live lines, so a key that
            // stands for a dynamic array keeps every one of its values.
            for (int32_t I = 0; I < Keys.Num(); ++I)
            {
                // For shipped keys A, A, B the second A is skipped, since the first already
                // cleared all live lines of that key.
                bool Seen = false;
                for (int32_t J = 0; J < I && !Seen; ++J)
                    Seen = Keys[J].MatchesNoCase(Keys[I]);
                if (!Seen)
                    while (Live->RemovePair(*Keys[I]))
                    {
                    }
            }
            // Adding waits until all removals are done and follows shipped order: shipped Paths=a
            // and Paths=b over a live Paths=x leave a, then b. Live keys that the shipped section
            // does not name are kept.
            for (int32_t I = 0; I < Keys.Num(); ++I)
                Live->AddPair(Keys[I], Values[I]);
        }
    }

    RereadDerivedDefaults(Class);
    for (FObjectIterator It(Class); It; ++It)
    {
        // The null class makes each object read as its own class, which may be more derived than
        // Class.
        It->ReadConfig(nullptr, 1);
        It->NotifyPropertyChanged(0, nullptr, 0, -1);
    }
}

void SetConfigPropertyOnClass(UProperty* Property, const char16_t* Text, UClass* Class, int32_t Offset,
                              int32_t UpdateInstances)
{
    // The sum is taken in 64 bits so that a large Offset cannot wrap past the test. Offset 96 with
    // 8-byte elements needs a value block of at least 104 bytes.
    if (!Property || !Text || !Class || Offset < 0 ||
        int64_t(Offset) + Property->ElementBytes > Class->GetValueBlockSize())
        return;
    if (UpdateInstances)
        for (FObjectIterator It(Class); It; ++It)
        {
            Property->ImportValueText(Text, reinterpret_cast<uint8_t*>(*It) + Offset, ExportLocalized);
            It->NotifyPropertyChanged(0, Property, 0, -1);
        }
    UObject* Defaults = Class->GetDefaultObject();
    // The defaults are measured separately from the value block before writing to them. Objects
    // updated above keep the new value even when this returns.
    if (!Defaults || int64_t(Offset) + Property->ElementBytes > Class->GetDefaultsCount())
        return;
    Property->ImportValueText(Text, Class->GetDefaults() + Offset, ExportLocalized);
    // Saves every PropConfig property of the defaults, not just this one, flushes the files and
    // makes related class defaults read again.
    Defaults->SaveConfigProperties(PropConfig, nullptr, 1);
}

// ---------------------------------------------------------------------------
// Localized text.

void UObject::ReadLocalizedText()
{
    // Outside the running program the lookup answers with the key itself,
    // which is no value to keep.
    if (!Class || !(Class->ClassBits & CLASS_Localized) || !GProcessRunning || !GSettingsStore)
        return;
    FString Package;
    FString Section;
    FString Prefix;
    // For the defaults of class Button in package Engine this gives package "Engine", section
    // "Button" and unprefixed keys.
    if (IsDefaultObject(this))
    {
        if (!Class->GetOuter())
            return;
        Package = Class->GetOuter()->GetName();
        Section = Class->GetName();
    }
    else if ((ObjectFlags & OF_PerObjectLocalized) && Outer && Outer->GetOuter())
    {
        Package = Outer->GetOuter()->GetName();
        Section = Outer->GetName();
        // Being non-empty from the start, this prefix also keeps ReadLocalizedValues from opening
        // struct properties of such an object.
        Prefix = GetName();
    }
    else if (Outer)
    {
        // Also taken by an OF_PerObjectLocalized object whose outer has no outer, as there is no
        // package name to fetch one level further up.
        Package = Outer->GetName();
        Section = GetName();
    }
    else
    {
        return;
    }
    ReadLocalizedValues(Class, reinterpret_cast<uint8_t*>(this), Package, Section, Prefix);
}
