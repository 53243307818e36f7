#pragma once
// The public object registry and the current language.
//
// Localisation files are ini files named after their package with the
// language as extension ("Engine.int" holds the international texts,
// "Engine.fra" a translation). Their section "Public" announces what the
// setup and options screens offer without loading any package:
//   Object=(Name=...,Class=...,MetaClass=...,Description=...,Autodetect=...)
//   Preferences=(Caption=...,Parent=...,Class=...,Category=...,Immediate=...)
// The registry holds those lines of every package found along the System
// object's paths, read in the current language, plus one "Object" record per
// language found as an extension of the files "Core.*".

#include "core/Array.h"
#include "core/Names.h"
#include "core/String.h"
#include "object/objects/Object.h"

#include <cstdint>

// One "Object" line.
struct FRegistryRecord
{
    FString Name;
    FString Class;
    FString MetaClass;
    FString Description;
    FString Autodetect;
};

// One "Preferences" line.
struct FRegistryShortRecord
{
    FString Caption;
    FString Parent;
    FString Class;
    FName Category;
    int32_t Immediate = 0;
};

// ULanguage: the meta class of the language records (abstract, transient).
class ULanguage : public UObject
{
    MG_DECLARE_CLASS(ULanguage, UObject, u"Language")

public:
    ULanguage() = default;
};

// The number stored with the current language (0 "eng", 1 "esp", 2 "fra",
// 3 "deu", 4 "ita"); the text is LanguageExtension (core/Localize.h).
extern int32_t GLanguageNumber;

// The language's words for false, none, yes and no (true is
// GLocalizedTrueWord); English until a language supplies its own.
extern const char16_t* GLocalizedFalseWord;
extern const char16_t* GLocalizedNoneWord;
extern const char16_t* GLocalizedYesWord;
extern const char16_t* GLocalizedNoWord;

// Reads the registry again when Force is set or the current language is not
// the one it was read in.
void RefreshPublicRegistry(int32_t Force);
// Appends a copy of every "Object" record whose Class is the class's name and
// whose MetaClass is the meta class's path name ("" for none), both without
// regard to case.
void FindPublicObjectEntryForClass(int32_t Force, TArray<FRegistryRecord>& Out, UClass* MetaClass, UClass* Class);
// Out receives a copy of every "Preferences" record whose Parent is Parent
// (without regard to case).
void GetPreferencesChildren(int32_t Force, TArray<FRegistryShortRecord>& Out, const char16_t* Parent);

// Adds a record to the registry as read (tests: no package files exist).
void AddPublicObjectRecordForTests(const FRegistryRecord& Record);

// Empties the registry (shut-down).
void ReleasePublicRegistry();
// The records read (tests and diagnostics).
const TArray<FRegistryRecord>& GetPublicObjectRecords();
const TArray<FRegistryShortRecord>& GetPublicPreferenceRecords();
// How often the registry has been read since the process started.
int32_t GetPublicRegistryReadCount();
