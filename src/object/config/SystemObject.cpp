// The System object: its class and configuration properties, the completion
// of its search paths, and its command interface.

#include "object/config/SystemObject.h"

#include "core/CommandParse.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Memory.h"
#include "core/PlatformServices.h"
#include "core/Serializer.h"
#include "core/SettingsStore.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "platform/win32/MemoryFigures.h"
#include "platform/win32/ProcessLaunch.h"
#include "platform/win32/SystemInfo.h"
#include "platform/win32/Text.h"

#include <algorithm>
#include <climits>
#include <cstddef>

// Defines the object that holds the package search patterns, rewrites those patterns and runs
// console commands. StaticConstructor ties the configuration properties to C++ members by their
// offsets, so that reading the configuration fills the members directly. LoadMapPaths then extends
// the system and common patterns, while SelectMapPaths and ClearMapPaths manage a map's own
// patterns, derived from the common ones without changing them. The path functions take the System
// object as a parameter and do nothing for null. ExecPlatformCommand stands apart from the paths:
// it consumes words from the command text and returns 1 for a command it recognised.
MG_IMPLEMENT_CLASS(USystem)

USystem* GSystem = nullptr;

namespace
{

constexpr const char16_t* MapPathsFile = u"..\\Packages\\MapPaths.ini";

bool RelaunchExecutable(const char16_t* Parameters, const char16_t* WorkingFolder)
{
    return plat::LaunchProgram(plat::GetExecutablePath().c_str(), Parameters, WorkingFolder);
}

// Left + Insert + Right, where Left ends at At and Right starts at At + Skip.
FString Splice(const FString& Text, int32_t At, int32_t Skip, const FString& Insert)
{
    return Text.Prefix(At) + Insert + Text.Suffix(Text.Len() - At - Skip);
}

int32_t Kilobytes(uint64_t Bytes)
{
    // Capped so that the %i of MEMSTAT never shows a negative number: 8 GiB gives 8388608, while
    // 128 TiB of address space would be 2^37 and is shown as 2147483647.
    const uint64_t Value = Bytes >> 10;
    return Value > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(Value);
}

void SortNoCase(TArray<FString>& Names)
{
    std::sort(Names.begin(), Names.end(),
              [](const FString& A, const FString& B)
              { return plat::TextCompareNoCase(A.CharsOrEmpty(), B.CharsOrEmpty()) < 0; });
}

template <class T>
T* Declare(UField* Owner, const char16_t* Name, int32_t Offset, uint32_t Flags = 0)
{
    return DeclareProperty<T>(Owner, Name, Offset, Flags);
}

// A configurable dynamic array of strings.
void DeclareStringArray(UClass* Class, const char16_t* Name, int32_t Offset)
{
    UArrayProperty* Array = Declare<UArrayProperty>(Class, Name, Offset, PropConfig);
    Declare<UStrProperty>(Array, Name, 0);
}

} // namespace

FRelaunchHook GRelaunchProgram = &RelaunchExecutable;

USystem::USystem()
{
    for (int32_t& Value : NativePlatformValues)
        Value = -1;
}

USystem::~USystem()
{
    if (GSystem == this)
        GSystem = nullptr;
}

void USystem::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    // Offsets are measured on the default object itself, so a property and its C++ member share
    // the same storage.
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };

    UStruct* PathMap =
        static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Class, FName(u"PathMapName"), OF_Public));
    if (PathMap)
    {
        Declare<UStrProperty>(PathMap, u"Map", int32_t(offsetof(FPathMapName, Map)));
        Declare<UStrProperty>(PathMap, u"Directory", int32_t(offsetof(FPathMapName, Directory)));
        // The elements of the native array lie sizeof(FPathMapName) apart, so the struct takes its
        // size from the C++ type.
        PathMap->ValueBlockSize = int32_t(sizeof(FPathMapName));
        FSerializer Empty;
        PathMap->LinkProperties(Empty, 0);
    }

    Declare<UIntProperty>(Class, u"PurgeCacheDays", Offset(&USystem::PurgeCacheDays), PropConfig);
    Declare<UStrProperty>(Class, u"SavePath", Offset(&USystem::SavePath), PropConfig);
    Declare<UStrProperty>(Class, u"CachePath", Offset(&USystem::CachePath), PropConfig);
    Declare<UStrProperty>(Class, u"CacheExt", Offset(&USystem::CacheExt), PropConfig);
    Declare<UStrProperty>(Class, u"LocalizePath", Offset(&USystem::LocalizePath), PropConfig);
    DeclareStringArray(Class, u"SystemPaths", Offset(&USystem::SystemPaths));
    Declare<UIntProperty>(Class, u"Platform", Offset(&USystem::Platform), PropConfig);
    DeclareStringArray(Class, u"SpecificPackage", Offset(&USystem::SpecificPackage));
    DeclareStringArray(Class, u"CommonPaths", Offset(&USystem::CommonPaths));
    DeclareStringArray(Class, u"PlatformPaths", Offset(&USystem::PlatformPaths));
    UStructProperty* PathsMapName =
        Declare<UStructProperty>(Class, u"PathsMapName", Offset(&USystem::PathsMapName), PropConfig);
    // StructType tells the property how an element is laid out; ElementCount makes it cover the 20
    // slots of the native array.
    PathsMapName->StructType = PathMap;
    PathsMapName->ElementCount = PathsMapNameCount;
    DeclareStringArray(Class, u"ListOfMaps", Offset(&USystem::ListOfMaps));
    DeclareStringArray(Class, u"ListOfServers", Offset(&USystem::ListOfServers));
}

// ---------------------------------------------------------------------------
// Search paths.

void LoadMapPaths(USystem* System)
{
    if (!System)
        return;
    // Read first, because Platform and the patterns used below can come from this file.
    System->ReadConfig(nullptr, 0, MapPathsFile);
    if (System->Platform == 1)
    {
        AddPlatformSystemPaths(System, u"PC");
        AddPlatformCommonPaths(System, u"PC");
    }
    System->NativePlatformValues[2] = System->Platform;
    // Runs after the "PC" variants are added, so those containing "/Maps/" go as well. Counting
    // down keeps the indices still to be visited valid when Remove closes the gap.
    for (int32_t I = System->CommonPaths.Num() - 1; I >= 0; --I)
        if (System->CommonPaths[I].FindText(u"/Maps/") != -1)
            System->CommonPaths.Remove(I);
}

void AddPlatformSystemPaths(USystem* System, const char16_t* Word)
{
    if (!System)
        return;
    const FString Insert = FString(u"System/") + (Word ? Word : u"");
    // Fixed before the loop: the appended variants contain "System" themselves and would otherwise
    // be extended again without end.
    const int32_t Count = System->SystemPaths.Num();
    for (int32_t I = 0; I < Count; ++I)
    {
        const FString Path = System->SystemPaths[I];
        const int32_t At = Path.FindText(u"System");
        if (At != -1)
            System->SystemPaths.AddItem(Splice(Path, At, 6, Insert));
    }
}

void AddPlatformCommonPaths(USystem* System, const char16_t* Word)
{
    if (!System)
        return;
    const int32_t Count = System->CommonPaths.Num();
    for (int32_t I = 0; I < Count; ++I)
        for (int32_t J = 0; J < System->PlatformPaths.Num(); ++J)
        {
            const FString Path = System->CommonPaths[I];
            const FString Part = System->PlatformPaths[J];
            if (Part.Len() == 0)
                continue;
            const int32_t At = Path.FindText(*Part);
            if (At != -1)
                System->CommonPaths.AddItem(Splice(Path, At, Part.Len(), Part + (Word ? Word : u"")));
        }
}

void SelectMapPaths(const char16_t* MapName, USystem* System)
{
    if (!System || !MapName)
        return;
    for (const FPathMapName& Entry : System->PathsMapName)
    {
        // An unused slot names no map.
        if (Entry.Map.Len() == 0 || !Entry.Map.MatchesTextNoCase(MapName))
            continue;
        for (int32_t I = 0; I < System->CommonPaths.Num(); ++I)
        {
            const FString Path = System->CommonPaths[I];
            const int32_t At = Path.FindText(u"_Common");
            if (At != -1)
                System->MapPaths.AddItem(Splice(Path, At, 7, Entry.Directory));
        }
        // The first entry naming the map decides; later ones with the same name are ignored.
        return;
    }
}

void ClearMapPaths(USystem* System)
{
    if (System)
        System->MapPaths.Empty();
}

// ---------------------------------------------------------------------------
// Commands.

int32_t USystem::ExecPlatformCommand(const char16_t* Command, FLogOutput& Output)
{
    if (!Command)
        return 0;
    // TryConsumeCommand moves this pointer past a matched word, which leaves the arguments for
    // RELAUNCH and DIR and the second word for DEBUG.
    const char16_t* Stream = Command;
    if (TryConsumeCommand(u"MEMSTAT", Stream))
    {
        const plat::GlobalMemoryFigures Figures = plat::QueryGlobalMemory();
        FLogOutput::WriteFormatted(&Output, u"Memory available: Phys=%iK/%iK Pagef=%iK/%iK Virt=%iK/%iK",
                                   Kilobytes(Figures.AvailablePhysical), Kilobytes(Figures.TotalPhysical),
                                   Kilobytes(Figures.AvailablePageFile), Kilobytes(Figures.TotalPageFile),
                                   Kilobytes(Figures.AvailableVirtual), Kilobytes(Figures.TotalVirtual));
        FLogOutput::WriteFormatted(&Output, u"Memory load = %i%%", int32_t(Figures.MemoryLoad));
        return 1;
    }
    if (TryConsumeCommand(u"CONFIGHASH", Stream))
    {
        if (GSettingsStore)
            GSettingsStore->ListFilesToLog(Output);
        return 1;
    }
    if (TryConsumeCommand(u"EXIT", Stream) || TryConsumeCommand(u"QUIT", Stream))
    {
        RequestExit();
        return 1;
    }
    if (TryConsumeCommand(u"RELAUNCH", Stream))
    {
        // Settings are saved before the new process starts, so it reads the current ones.
        if (GSettingsStore)
            GSettingsStore->SaveFiles(false);
        if (GRelaunchProgram)
            GRelaunchProgram(Stream, GetExecutableFolder());
        RequestExit();
        return 1;
    }
    if (TryConsumeCommand(u"DEBUG", Stream))
    {
        // The two destructive checks only report what they would do: a build
        // that crashes or eats all memory on a console line helps nobody.
        if (TryConsumeCommand(u"CRASH", Stream))
            return 1;
        if (TryConsumeCommand(u"GPF", Stream))
        {
            FLogOutput::WriteLine(&Output, u"Ostrel crashing with voluntary GPF");
            return 1;
        }
        if (TryConsumeCommand(u"EATMEM", Stream))
        {
            FLogOutput::WriteLine(&Output, u"Eating up all available memory");
            return 1;
        }
        // An unknown word after DEBUG counts as not handled.
        return 0;
    }
    if (TryConsumeCommand(u"DIR", Stream))
    {
        if (!GFileService)
            return 1;
        TArray<FString> Folders;
        TArray<FString> Files;
        // Listed separately so that the folders can be printed first, in brackets, each group
        // sorted on its own.
        GFileService->ListFiles(Folders, Stream, 0, 1, 0);
        GFileService->ListFiles(Files, Stream, 1, 0, 0);
        SortNoCase(Folders);
        SortNoCase(Files);
        for (const FString& Folder : Folders)
            FLogOutput::WriteFormatted(&Output, u"[%s]", Folder.CharsOrEmpty());
        for (const FString& File : Files)
            FLogOutput::WriteFormatted(&Output, u"%s", File.CharsOrEmpty());
        return 1;
    }
    return 0;
}
