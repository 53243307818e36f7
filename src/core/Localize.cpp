/*
 * Finds a translated text by trying up to four files through the settings store, first for the
 * wanted language and then for "int", and falls back to the key or an empty text. Each lookup
 * builds its file names from a private copy of the language and stops at the first accepted value.
 * The globals are shared state without a lock, read afresh by each lookup, so a change counts from
 * the next call on.
 */
#include "core/Localize.h"

#include "core/SettingsStore.h"
#include "core/String.h"
#include "core/TextUtil.h"
#include "platform/win32/Text.h"

char16_t LanguageExtension[LanguageExtensionCapacity] = u"int";
const char16_t* GLocalizedTrueWord = u"True";
bool GProcessRunning = false;
FLocalizePathHook GLocalizePathHook = nullptr;

void SetLanguageExtension(const char16_t* Text)
{
    if (!Text || !*Text)
        Text = u"int";
    int32_t I = 0;
    for (; I < LanguageExtensionCapacity - 1 && Text[I]; ++I)
        LanguageExtension[I] = Text[I];
    LanguageExtension[I] = 0;
}

namespace
{

// "<Package>.<Language>"
const char16_t* ReadPackageFile(const char16_t* Section, const char16_t* Key, const char16_t* Package,
                                const char16_t* Language)
{
    const FString File = FString(Package) + u"." + Language;
    return GSettingsStore->ReadText(Section, Key, *File);
}

// "<LocalizePath>\<Language>\<Package>.<Language>"; only a non-empty value counts.
const char16_t* ReadLocalizeFolderFile(const char16_t* Section, const char16_t* Key, const char16_t* Package,
                                       const char16_t* Language)
{
    const char16_t* Folder = GLocalizePathHook ? GLocalizePathHook() : nullptr;
    if (!Folder || !*Folder)
        return nullptr;
    const FString File = FString(Folder) + u"\\" + Language + u"\\" + Package + u"." + Language;
    const char16_t* Value = GSettingsStore->ReadText(Section, Key, *File);
    return Value && *Value ? Value : nullptr;
}

} // namespace

const char16_t* LookupLocalizedText(const char16_t* Language, const char16_t* Key, const char16_t* Section,
                                    const char16_t* Package, bool EmptyWhenMissing)
{
    // The key comes back here even with EmptyWhenMissing set, and it is null when the caller
    // passed null.
    if (!GProcessRunning || !GSettingsStore || !Key || !Section || !Package)
        return Key;
    // The language is copied: LanguageExtension may change during a lookup.
    char16_t Current[LanguageExtensionCapacity];
    const char16_t* From = Language ? Language : LanguageExtension;
    int32_t I = 0;
    for (; I < LanguageExtensionCapacity - 1 && From[I]; ++I)
        Current[I] = From[I];
    Current[I] = 0;

    // Tests the pointer and not the text: an empty value in this file ends the search, while the
    // folder step turns an empty one into null and goes on.
    if (const char16_t* Value = ReadPackageFile(Section, Key, Package, Current))
        return Value;
    if (const char16_t* Value = ReadLocalizeFolderFile(Section, Key, Package, Current))
        return Value;
    // Letter case is ignored, so "INT" does not search the same two names again.
    if (plat::TextCompareNoCase(Current, u"int") != 0)
    {
        if (const char16_t* Value = ReadPackageFile(Section, Key, Package, u"int"))
            return Value;
        if (const char16_t* Value = ReadLocalizeFolderFile(Section, Key, Package, u"int"))
            return Value;
    }
    return EmptyWhenMissing ? u"" : Key;
}

const char16_t* LookupLocalizedTextAnsi(const char16_t* Language, const char* Key, const char* Section,
                                        const char16_t* Package, bool EmptyWhenMissing)
{
    // Both conversions must stay intact during the lookup, so they need two different buffers of
    // the rotation. Copy a returned key before converting more text.
    return LookupLocalizedText(Language, ConvertAnsiToWide(Key), ConvertAnsiToWide(Section), Package, EmptyWhenMissing);
}
