// Finding a package's file along the System object's search paths, and the
// upkeep of the package cache.
//
// The search entries are the system paths, the common paths and the map
// paths in that order, then, when a GUID is given, the cache. Each entry is a
// folder and an extension ("..\System\*.u": folder "..\System\", extension
// ".u"). A name may carry a variant in brackets ("Foo[PC]") that rewrites
// the folders; with a language other than "int" the localised file
// ("Foo.fra_u") is tried before the plain one ("Foo.u").

#include "object/config/SystemObject.h"

#include "core/FileService.h"
#include "core/Localize.h"
#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "platform/win32/Clock.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Text.h"
#include "platform/win32/TextFormat.h"

namespace
{

constexpr int32_t MaxNameChars = 200;

struct FSearchEntry
{
    FString Directory;
    FString Extension; // with its dot, or empty
    bool Cache = false;
};

bool FileExists(const FString& Path)
{
    return GFileService->QueryFileSize(*Path) >= 0;
}

bool EndsWithNoCase(const FString& Text, const char16_t* Ending)
{
    const int32_t Length = int32_t(plat::TextLength(Ending));
    return Text.Len() >= Length && TextEqualsNoCase(Text.CharsOrEmpty() + Text.Len() - Length, Ending);
}

void AddPathEntries(TArray<FSearchEntry>& Entries, const TArray<FString>& Paths)
{
    for (const FString& Path : Paths)
    {
        FSearchEntry Entry;
        const int32_t Star = Path.FindText(u"*");
        if (Star == -1)
        {
            Entry.Directory = Path;
        }
        else
        {
            Entry.Directory = Path.Prefix(Star);
            Entry.Extension = Path.Suffix(Path.Len() - Star - 1);
        }
        Entries.AddItem(std::move(Entry));
    }
}

// The folder an entry is searched in, with the variant applied.
FString EntryDirectory(const FSearchEntry& Entry, const FString& Variant, const char16_t* PlatformWord)
{
    if (Variant.Len() == 0)
        return Entry.Directory;
    const FString& Directory = Entry.Directory;
    const int32_t Word = int32_t(plat::TextLength(PlatformWord));
    const int32_t At = Directory.FindText(PlatformWord);
    if (At != -1)
        return Directory.Prefix(At) + Variant + Directory.Suffix(Directory.Len() - At - Word);
    // No platform folder in the path: the variant becomes a sub-folder name
    // in place of the final backslash.
    return Directory.Prefix(Directory.Len() - 1) + Variant + u"\\";
}

// The extension without its dot.
const char16_t* BareExtension(const FString& Extension)
{
    const char16_t* Text = Extension.CharsOrEmpty();
    return *Text == u'.' ? Text + 1 : Text;
}

void MarkCacheFileUsed(const FString& Path)
{
    if (FSerializer* Writer = GFileService->OpenForWriting(*Path, FILEWRITE_Append, NullLogOutput()))
        delete Writer;
}

} // namespace

int32_t LocatePackageFile(const char16_t* PackageName, const FGuid* Guid, FString& OutPath)
{
    OutPath.Empty();
    if (!PackageName || !*PackageName || !GFileService)
        return 0;
    int32_t NameLength = 0;
    while (NameLength < MaxNameChars && PackageName[NameLength])
        ++NameLength;
    FString Name(NameLength, PackageName);
    if (EndsWithNoCase(Name, u".dll"))
        return 0;
    const char16_t* PlatformWord = GSystem && GSystem->Platform == 1 ? u"XENON" : u"";

    FString Variant;
    const int32_t Bracket = Name.FindText(u"[");
    if (Bracket != -1)
    {
        const FString After = Name.Suffix(Name.Len() - Bracket - 1);
        Variant = After.Prefix(After.Len() - 1);
        Name = Name.Prefix(Bracket);
        if (Variant == PlatformWord)
            Variant.Empty();
    }
    const bool Localized = !TextEqualsNoCase(LanguageExtension, u"int");

    if (FileExists(Name))
    {
        OutPath = Name;
        return 1;
    }

    TArray<FSearchEntry> Entries;
    if (GSystem)
    {
        AddPathEntries(Entries, GSystem->SystemPaths);
        AddPathEntries(Entries, GSystem->CommonPaths);
        AddPathEntries(Entries, GSystem->MapPaths);
        if (Guid)
        {
            FSearchEntry Cache;
            Cache.Directory = GSystem->CachePath + u"\\";
            Cache.Extension = GSystem->CacheExt;
            Cache.Cache = true;
            Entries.AddItem(std::move(Cache));
        }
    }
    FString GuidName;
    if (Guid)
    {
        char16_t Text[40];
        plat::FormatText(Text, 40, u"%08X%08X%08X%08X", Guid->A, Guid->B, Guid->C, Guid->D);
        GuidName = Text;
    }

    auto Found = [&OutPath](const FSearchEntry& Entry, const FString& Path)
    {
        OutPath = Path;
        if (Entry.Cache)
            MarkCacheFileUsed(Path);
        return 1;
    };

    // First pass: the exact names, localised ones first.
    for (const FSearchEntry& Entry : Entries)
    {
        const FString Directory = EntryDirectory(Entry, Variant, PlatformWord);
        const FString Base = Directory + (Entry.Cache ? GuidName : Name);
        for (int32_t Step = Localized ? 0 : 1; Step < 2; ++Step)
        {
            if (FileExists(Base))
                return Found(Entry, Base);
            if (Entry.Extension.Len() == 0)
                continue;
            FString WithExtension = Base + u".";
            if (Step == 0)
                WithExtension += FString(LanguageExtension) + u"_";
            WithExtension += BareExtension(Entry.Extension);
            if (FileExists(WithExtension))
                return Found(Entry, WithExtension);
        }
    }

    // Second pass: the folder's listing, for names that differ only in case.
    for (const FSearchEntry& Entry : Entries)
    {
        const FString Directory = EntryDirectory(Entry, Variant, PlatformWord);
        const FString& Wanted = Entry.Cache ? GuidName : Name;
        const FString WantedWithExtension = Wanted + Entry.Extension;
        TArray<FString> Listed;
        GFileService->ListFiles(Listed, *(Directory + u"*" + Entry.Extension), 1, 0, 0);
        const FString* Match = nullptr;
        for (const FString& File : Listed)
            if (File.MatchesNoCase(Wanted) || File.MatchesNoCase(WantedWithExtension))
                Match = &File;
        if (Match)
        {
            const FString Path = Directory + *Match;
            if (FileExists(Path))
                return Found(Entry, Path);
        }
    }
    return 0;
}

int32_t LocatePackageFile(const char16_t* PackageName, const FGuid* Guid, char16_t* OutPath, int32_t Capacity)
{
    if (OutPath && Capacity > 0)
        OutPath[0] = 0;
    FString Path;
    if (!LocatePackageFile(PackageName, Guid, Path) || !OutPath || Path.Len() >= Capacity)
        return 0;
    for (int32_t I = 0; I <= Path.Len(); ++I)
        OutPath[I] = Path.CharsOrEmpty()[I];
    return 1;
}

// ---------------------------------------------------------------------------
// The cache.

int32_t GetFileAgeInDays(const char16_t* Path)
{
    if (!Path)
        return 0;
    const int64_t Modified = plat::GetFileModificationTime(Path);
    if (Modified == 0)
        return 0;
    const int64_t Now = plat::GetClock().WallNanoseconds() / 100 + plat::FileTimeOfUnixEpoch;
    return int32_t((Now - Modified) / 10'000'000 / 86'400);
}

void PurgeCacheFiles()
{
    if (!GSystem || !GFileService)
        return;
    const FString Folder = GSystem->CachePath + u"\\";
    TArray<FString> Files;
    GFileService->ListFiles(Files, *(Folder + u"*.tmp"), 1, 0, 0);
    for (const FString& File : Files)
        GFileService->RemoveFile(*(Folder + File), 1, 0);
    if (GSystem->PurgeCacheDays == 0)
        return;
    TArray<FString> Cached;
    GFileService->ListFiles(Cached, *(Folder + u"*" + GSystem->CacheExt), 1, 0, 0);
    for (const FString& File : Cached)
    {
        const FString Path = Folder + File;
        if (GetFileAgeInDays(*Path) > GSystem->PurgeCacheDays)
            GFileService->RemoveFile(*Path, 1, 0);
    }
}
