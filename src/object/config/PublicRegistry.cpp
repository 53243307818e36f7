// The public object registry and the language switch.

#include "object/config/PublicRegistry.h"

#include "core/CommandParse.h"
#include "core/FileService.h"
#include "core/Localize.h"
#include "core/SettingsStore.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "platform/win32/Text.h"
#include "platform/win32/TextFormat.h"

// Collects what packages announce in their "Public" sections into one process-wide list of
// records, answers queries on it and changes the current language. A refresh clears the lists,
// walks the search patterns of GSystem for ".int" files, turns the lines of their sections into
// records and then appends the language records. The two query functions refresh before they
// search, while the plain accessors return the lists as they stand. SwitchLanguage does not touch
// the registry: the next query notices that the stored language differs from LanguageExtension and
// reads again.
MG_IMPLEMENT_CLASS(ULanguage)

int32_t GLanguageNumber = 0;
const char16_t* GLocalizedFalseWord = u"False";
const char16_t* GLocalizedNoneWord = u"None";
const char16_t* GLocalizedYesWord = u"Yes";
const char16_t* GLocalizedNoWord = u"No";

namespace
{

constexpr int32_t PublicSectionChars = 31500;
constexpr int32_t PathChars = 256;
constexpr int32_t FieldChars = 4096;

struct FPublicRegistry
{
    TArray<FRegistryRecord> Objects;
    TArray<FRegistryShortRecord> Preferences;
    FString Language; // the language both were read in; empty before the first read
    int32_t ReadCount = 0;
};

FPublicRegistry& Registry()
{
    static FPublicRegistry Instance;
    return Instance;
}

FString ReadField(const char16_t* Text, const char16_t* Key)
{
    TArray<char16_t> Buffer;
    Buffer.AddZeroed(FieldChars);
    if (!ReadParamString(Key, Text, Buffer.GetData(), FieldChars))
        return FString();
    return FString(Buffer.GetData());
}

// Splits a line at its first '=' and files the rest under the key: "Object=(Name=A,Class=B)" gives
// the key "Object" and the value "Name=A,Class=B". A line without '=' or with another key adds
// nothing.
void AddPublicLine(FPublicRegistry& R, const char16_t* Line)
{
    const char16_t* Equals = Line;
    while (*Equals && *Equals != u'=')
        ++Equals;
    if (!*Equals)
        return;
    const FString Key(int32_t(Equals - Line), Line);
    // The value without its enclosing parentheses.
    const char16_t* Start = Equals + 1;
    if (*Start == u'(')
        ++Start;
    int32_t Length = int32_t(plat::TextLength(Start));
    if (Length > 0 && Start[Length - 1] == u')')
        --Length;
    const FString Value(Length, Start);
    const char16_t* Text = Value.CharsOrEmpty();

    if (Key.MatchesTextNoCase(u"Object"))
    {
        FRegistryRecord Record;
        Record.Name = ReadField(Text, u"Name=");
        Record.Class = ReadField(Text, u"Class=");
        Record.MetaClass = ReadField(Text, u"MetaClass=");
        Record.Description = ReadField(Text, u"Description=");
        Record.Autodetect = ReadField(Text, u"Autodetect=");
        R.Objects.AddItem(std::move(Record));
    }
    else if (Key.MatchesTextNoCase(u"Preferences"))
    {
        FRegistryShortRecord Record;
        ReadParamFString(Record.Caption, Text, u"Caption=");
        ReadParamFString(Record.Parent, Text, u"Parent=");
        ReadParamFString(Record.Class, Text, u"Class=");
        if (ReadParamName(Text, u"Category=", Record.Category) && !Record.Category.IsNone())
            Record.Category.SetFlags(NAMEF_Permanent);
        bool Immediate = false;
        if (ReadParamBool(Text, u"Immediate=", Immediate))
            Record.Immediate = Immediate ? 1 : 0;
        R.Preferences.AddItem(std::move(Record));
    }
}

// The "Public" lines of one localisation file (its name ends in ".int"): the
// current language's file first, else the ".int" file itself.
void ReadPublicSection(FPublicRegistry& R, const FString& IntFile, TArray<char16_t>& Buffer)
{
    if (IntFile.Len() < 4)
        return;
    const FString LanguageFile = IntFile.Prefix(IntFile.Len() - 4) + u"." + LanguageExtension;
    char16_t* Text = Buffer.GetData();
    // The fallback works on whole sections. Once the translated file yields a "Public" section, no
    // line of the ".int" file is read, so entries absent from the translation are absent from the
    // registry.
    if (!GSettingsStore->ReadSection(u"Public", Text, PublicSectionChars, *LanguageFile) &&
        !GSettingsStore->ReadSection(u"Public", Text, PublicSectionChars, *IntFile))
        return;
    // The buffer holds zero-terminated lines one after another, closed by an empty line. Stepping
    // by the length plus one lands on the next line or on that end.
    for (const char16_t* Line = Text; *Line; Line += plat::TextLength(Line) + 1)
        AddPublicLine(R, Line);
}

void ReadPackagePaths(FPublicRegistry& R, const TArray<FString>& Paths, const FString& ProgramFolder,
                      TArray<char16_t>& Buffer)
{
    for (const FString& Path : Paths)
    {
        char16_t Combined[PathChars];
        plat::FormatText(Combined, PathChars, u"%s%s", ProgramFolder.CharsOrEmpty(), Path.CharsOrEmpty());
        const FString Pattern(Combined);
        // Cuts the pattern at its wildcard to look for localisation files in the same folder:
        // behind the program folder, "..\System\*.u" becomes "..\System\*.int". A path without
        // "*." is passed over.
        const int32_t Wildcard = Pattern.FindText(u"*.");
        if (Wildcard == -1)
            continue;
        TArray<FString> Files;
        GFileService->ListFiles(Files, *(Pattern.Prefix(Wildcard) + u"*.int"), 1, 0, 0);
        for (const FString& File : Files)
            ReadPublicSection(R, File, Buffer);
    }
}

void AddLanguageRecords(FPublicRegistry& R)
{
    TArray<FString> Files;
    GFileService->ListFiles(Files, u"Core.*", 1, 0, 0);
    const FString MetaClass(ULanguage::StaticClass()->GetPathText());
    for (const FString& File : Files)
    {
        // For "Core.fra" the dot is at 4, so the extension is the last 8 - 4 = 4 characters,
        // ".fra", and the name stored below is "fra".
        const int32_t Dot = File.FindText(u".", true);
        if (Dot == -1)
            continue;
        const FString Extension = File.Suffix(File.Len() - Dot);
        if (Extension.MatchesTextNoCase(u".dll") || Extension.MatchesTextNoCase(u".u") ||
            Extension.MatchesTextNoCase(u".ilk"))
            continue;
        FRegistryRecord Record;
        Record.Name = Extension.Suffix(Extension.Len() - 1);
        // With these two values FindPublicObjectEntryForClass returns the languages when asked for
        // ULanguage as meta class and a class named "Class".
        Record.Class = u"Class";
        Record.MetaClass = MetaClass;
        R.Objects.AddItem(std::move(Record));
    }
}

} // namespace

void RefreshPublicRegistry(int32_t Force)
{
    FPublicRegistry& R = Registry();
    if (!Force && R.Language.Len() > 0 && R.Language.MatchesTextNoCase(LanguageExtension))
        return;
    // Noted before the reading starts, so a refresh without a file service also counts as done:
    // the files are then not looked for again until a forced read, a release or a language change.
    R.Language = LanguageExtension;
    R.Objects.Empty();
    R.Preferences.Empty();
    ++R.ReadCount;
    if (!GFileService)
        return;
    if (GSystem && GSettingsStore)
    {
        TArray<char16_t> Buffer;
        Buffer.AddZeroed(PublicSectionChars);
        // The paths are relative to the program's folder, which ends in a separator.
        FString ProgramFolder = GFileService->GetProgramFolder();
        const int32_t Length = ProgramFolder.Len();
        if (Length > 0 && ProgramFolder[Length - 1] != u'\\' && ProgramFolder[Length - 1] != u'/')
            ProgramFolder += u"\\";
        // Records keep this order: system, common, then map patterns. Nothing filters duplicates,
        // so a file that two patterns match adds its records twice.
        ReadPackagePaths(R, GSystem->SystemPaths, ProgramFolder, Buffer);
        ReadPackagePaths(R, GSystem->CommonPaths, ProgramFolder, Buffer);
        ReadPackagePaths(R, GSystem->MapPaths, ProgramFolder, Buffer);
    }
    AddLanguageRecords(R);
}

void FindPublicObjectEntryForClass(int32_t Force, TArray<FRegistryRecord>& Out, UClass* MetaClass, UClass* Class)
{
    RefreshPublicRegistry(Force);
    if (!Class)
        return;
    const FString ClassName(Class->GetName());
    const FString MetaPath(MetaClass ? MetaClass->GetPathText() : u"");
    for (const FRegistryRecord& Record : Registry().Objects)
        if (Record.Class.MatchesNoCase(ClassName) && Record.MetaClass.MatchesNoCase(MetaPath))
            Out.AddItem(Record);
}

void GetPreferencesChildren(int32_t Force, TArray<FRegistryShortRecord>& Out, const char16_t* Parent)
{
    RefreshPublicRegistry(Force);
    Out.Empty();
    // A null Parent stands for "", which selects the records without a parent.
    for (const FRegistryShortRecord& Record : Registry().Preferences)
        if (Record.Parent.MatchesTextNoCase(Parent ? Parent : u""))
            Out.AddItem(Record);
}

void AddPublicObjectRecordForTests(const FRegistryRecord& Record)
{
    // Refreshes first: otherwise the next query would start the initial read and clear the added
    // record. A later forced read or language change still drops it.
    RefreshPublicRegistry(0);
    Registry().Objects.AddItem(Record);
}

void ReleasePublicRegistry()
{
    FPublicRegistry& R = Registry();
    R.Objects.Empty();
    R.Preferences.Empty();
    R.Language.Empty();
}

const TArray<FRegistryRecord>& GetPublicObjectRecords()
{
    return Registry().Objects;
}

const TArray<FRegistryShortRecord>& GetPublicPreferenceRecords()
{
    return Registry().Preferences;
}

int32_t GetPublicRegistryReadCount()
{
    return Registry().ReadCount;
}

// ---------------------------------------------------------------------------
// The language switch.

void UObject::SwitchLanguage(const char16_t* Language, int32_t Number)
{
    // Returns before the number is stored, so a call with the language already in use leaves
    // GLanguageNumber as it was.
    if (!Language || TextEqualsNoCase(Language, LanguageExtension))
        return;
    GLanguageNumber = Number;
    // Has to precede the loops below, which read texts again in the language set here.
    SetLanguageExtension(Language);
    GLocalizedTrueWord = u"True";
    GLocalizedFalseWord = u"False";
    GLocalizedNoneWord = u"None";
    GLocalizedYesWord = u"Yes";
    GLocalizedNoWord = u"No";
    for (FAllObjectsIterator It; It; ++It)
        It->RefreshLocalizedText();
    // Class defaults are no registered objects; new objects take their
    // localized values from them, so they follow the language too.
    for (FClassIterator It; It; ++It)
        if (It->ClassBits & CLASS_Localized)
            if (UObject* Defaults = It->GetDefaultObject())
                Defaults->ReadLocalizedText();
}
