// The object system's console commands and their dumps.

#include "object/startup/ObjectCommands.h"

#include "core/CommandParse.h"
#include "core/ConsoleCommands.h"
#include "core/FileService.h"
#include "core/HashMap.h"
#include "core/LogOutput.h"
#include "core/Memory.h"
#include "core/Names.h"
#include "core/Serializer.h"
#include "core/TextUtil.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/packages/Linker.h"
#include "object/text/ObjectUtilities.h"

#include "platform/win32/TextFormat.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

namespace
{
// Longest line of a dump file (terminator included) and of a name token.
constexpr int32_t DumpLineChars = 256;
constexpr int32_t TokenChars = 256;
constexpr int32_t ExcludeKeyCount = 16;

const char16_t* const StarLine =
    u"******************************************************************************************\r\n";

// ---------------------------------------------------------------------------
// Dump files: 8-bit text, one formatted line at a time.

class FDumpFile
{
public:
    // No file name: a file that is not written.
    explicit FDumpFile(const char16_t* FileName)
        : Writer(FileName && GFileService ? GFileService->OpenForWriting(FileName, 0, GFileErrorOutput) : nullptr)
    {
    }
    ~FDumpFile() { delete Writer; }
    FDumpFile(const FDumpFile&) = delete;
    FDumpFile& operator=(const FDumpFile&) = delete;

    void Write(const char16_t* Format, ...)
    {
        if (!Writer)
            return;
        char16_t Wide[DumpLineChars];
        va_list Args;
        va_start(Args, Format);
        plat::FormatTextV(Wide, DumpLineChars, Format, Args);
        va_end(Args);
        char Narrow[DumpLineChars];
        ConvertWideToAnsi(Narrow, DumpLineChars, Wide);
        Writer->TransferBytes(Narrow, int32_t(std::strlen(Narrow)));
    }

private:
    FSerializer* Writer;
};

// The class-and-path text of an object, copied out of the shared buffer.
FString ClassAndPath(const UObject* Object)
{
    return FString(UObject::GetClassAndPath(Object));
}

// ---------------------------------------------------------------------------
// Streams run over one object's contents.

// Counts the references to one object.
class FReferenceCounter : public FSerializer
{
public:
    explicit FReferenceCounter(UObject* InTarget) : Target(InTarget) {}
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        if (Object == Target)
            ++Count;
        return *this;
    }

    UObject* Target;
    int32_t Count = 0;
};

// Lists the objects an object references outside a package and its exclusions.
class FDependencyLister : public FSerializer
{
public:
    FDependencyLister(FLogOutput& InOut, UObject* InPackage, const TArray<UObject*>& InExcluded)
        : Out(InOut), Package(InPackage), Excluded(InExcluded)
    {
    }
    void List(UObject* Object)
    {
        Current = Object;
        HeaderWritten = false;
        Object->SerializeContents(*this);
    }
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        // The package itself is no dependency of its own objects.
        if (!Object || Object == Package || Object->GetOuter() == Package || Excluded.ContainsItem(Object->GetOuter()))
            return *this;
        if (!HeaderWritten)
        {
            FLogOutput::WriteFormatted(&Out, u"   %s references:", ClassAndPath(Current).CharsOrEmpty());
            HeaderWritten = true;
        }
        FLogOutput::WriteFormatted(&Out, u"      %s", ClassAndPath(Object).CharsOrEmpty());
        return *this;
    }

private:
    FLogOutput& Out;
    UObject* Package;
    const TArray<UObject*>& Excluded;
    UObject* Current = nullptr;
    bool HeaderWritten = false;
};

// The shortest way from a root to every object: breadth first from the root
// set and the native objects (the roots of garbage collection), recording
// for each object reached its depth and the object it was first reached
// from. A queue instead of recursion keeps the stack flat however deep the
// object graph is. Objects not yet reached carry OF_Tagged while it runs.
class FReachabilitySearch : public FSerializer
{
public:
    FReachabilitySearch()
    {
        Records.AddZeroed(GetObjectArray().Num());
        for (FReachRecord& Record : Records)
            Record.Depth = -1;
    }

    void Run()
    {
        for (FAllObjectsIterator It; It; ++It)
            It->SetFlags(OF_Tagged);
        Current = nullptr;
        CurrentDepth = 0;
        for (UObject* Root : GetRootSet())
            Reach(Root);
        for (FAllObjectsIterator It; It; ++It)
            if (It->HasAnyFlags(OF_Native))
                Reach(*It);
        for (int32_t Head = 0; Head < Queue.Num(); ++Head)
        {
            Current = Queue[Head];
            CurrentDepth = Records[Current->ObjectIndex].Depth + 1;
            Current->SerializeContents(*this);
        }
        for (FAllObjectsIterator It; It; ++It)
            It->ClearFlags(OF_Tagged);
    }

    // From the root that reaches Target down to Target; empty when no root does.
    TArray<UObject*> ChainTo(UObject* Target) const
    {
        TArray<UObject*> Reversed;
        for (UObject* Step = Target; Step && Known(Step) && Reversed.Num() < Records.Num();
             Step = Records[Step->ObjectIndex].From)
            Reversed.AddItem(Step);
        TArray<UObject*> Chain;
        for (int32_t I = Reversed.Num() - 1; I >= 0; --I)
            Chain.AddItem(Reversed[I]);
        return Chain;
    }

    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        Reach(Object);
        return *this;
    }

private:
    struct FReachRecord
    {
        int32_t Depth;
        UObject* From;
    };

    bool Known(const UObject* Object) const
    {
        return Object->ObjectIndex >= 0 && Object->ObjectIndex < Records.Num() &&
               Records[Object->ObjectIndex].Depth >= 0;
    }

    void Reach(UObject* Object)
    {
        if (!UObject::IsValidObject(Object) || Object->ObjectIndex >= Records.Num())
            return;
        FReachRecord& Record = Records[Object->ObjectIndex];
        if (Record.Depth < 0 || Record.Depth > CurrentDepth)
            Record = FReachRecord{CurrentDepth, Current};
        if (Object->HasAnyFlags(OF_Tagged))
        {
            Object->ClearFlags(OF_Tagged);
            Queue.AddItem(Object);
        }
    }

    TArray<FReachRecord> Records;
    TArray<UObject*> Queue;
    UObject* Current = nullptr;
    int32_t CurrentDepth = 0;
};

// ---------------------------------------------------------------------------
// GET and SET.

UClass* FindClassByText(const char16_t* Text)
{
    return Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Text, false));
}

void ExecGet(const char16_t* Cmd)
{
    char16_t ClassText[TokenChars];
    char16_t PropertyText[TokenChars];
    if (!ReadNextToken(Cmd, ClassText, TokenChars, false) || !ReadNextToken(Cmd, PropertyText, TokenChars, false))
        return;
    UClass* Class = FindClassByText(ClassText);
    UProperty* Property = Class ? FindNamedProperty(Class, PropertyText) : nullptr;
    if (!Property || !Class->GetDefaults() ||
        Property->ValueOffset + Property->ElementBytes > Class->GetDefaultsCount())
        return;
    // The value is formatted; the command shows nothing.
    FString Value;
    Property->ExportValueText(Value, Property->ElementIn(Class->GetDefaults()), nullptr, 0);
}

void ExecSet(const char16_t* Cmd, FLogOutput& Out)
{
    char16_t Text[TokenChars];
    if (!ReadNextNamePart(Cmd, Text, TokenChars, false))
        return;
    UClass* Class = FindClassByText(Text);
    if (!Class)
        return;
    if (!ReadNextNamePart(Cmd, Text, TokenChars, false))
    {
        FLogOutput::WriteEventFormatted(&Out, NAME_ExecWarning, u"Unrecognized property %s", Text);
        return;
    }
    UProperty* Chain[2] = {FindNamedProperty(Class, Text), nullptr};
    if (!Chain[0])
    {
        FLogOutput::WriteEventFormatted(&Out, NAME_ExecWarning, u"Unrecognized property %s", Text);
        return;
    }
    int32_t ChainLength = 1;
    if (*Cmd == u'.')
    {
        ++Cmd;
        if (ReadNextNamePart(Cmd, Text, TokenChars, false))
        {
            if (UStructProperty* StructProperty = Cast<UStructProperty>(Chain[0]))
                if (StructProperty->StructType)
                    if ((Chain[1] = FindNamedProperty(StructProperty->StructType, Text)) != nullptr)
                        ChainLength = 2;
            if (*Cmd == u'.')
                ++Cmd;
        }
    }
    while (*Cmd == u' ' || *Cmd == u'\t')
        ++Cmd;
    SetPropertyOnClassAndInstances(Cmd, Class, Chain, ChainLength, true);
}

// ---------------------------------------------------------------------------
// OBJ REFS and OBJ DEPENDENCIES.

void ExecRefs(const char16_t* Cmd, FLogOutput& Out)
{
    UObject* ClassObject = nullptr;
    if (!ReadParamObject(Cmd, ClassObject, u"CLASS=", UClass::StaticClass(), ANY_PACKAGE) || !ClassObject)
        return;
    UObject* Target = nullptr;
    if (!ReadParamObject(Cmd, Target, u"NAME=", static_cast<UClass*>(ClassObject), ANY_PACKAGE) || !Target)
        return;

    FLogOutput::WriteLine(&Out, u"");
    FLogOutput::WriteFormatted(&Out, u"Referencers of %s:", ClassAndPath(Target).CharsOrEmpty());
    for (FAllObjectsIterator It; It; ++It)
    {
        FReferenceCounter Counter(Target);
        It->SerializeContents(Counter);
        if (Counter.Count > 0)
            FLogOutput::WriteFormatted(&Out, u"   %s", ClassAndPath(*It).CharsOrEmpty());
    }

    FLogOutput::WriteLine(&Out, u"");
    FLogOutput::WriteFormatted(&Out, u"Shortest reachability from root to %s:", ClassAndPath(Target).CharsOrEmpty());
    FReachabilitySearch Search;
    Search.Run();
    const TArray<UObject*> Chain = Search.ChainTo(Target);
    for (int32_t I = 0; I < Chain.Num(); ++I)
    {
        const char16_t* Mark = I > 0 ? u"" : Chain[I]->HasAnyFlags(OF_Native) ? u" (native)" : u" (root)";
        FLogOutput::WriteFormatted(&Out, u"   %s%s", ClassAndPath(Chain[I]).CharsOrEmpty(), Mark);
    }
    if (Chain.Num() == 0)
        FLogOutput::WriteLine(&Out, u"   (Object is not currently rooted)");
    FLogOutput::WriteLine(&Out, u"");
}

void ExecDependencies(const char16_t* Cmd, FLogOutput& Out)
{
    UObject* Package = nullptr;
    if (!ReadParamObject(Cmd, Package, u"PACKAGE=", UPackage::StaticClass(), ANY_PACKAGE) || !Package)
        return;
    TArray<UObject*> Excluded;
    for (int32_t I = 0; I < ExcludeKeyCount; ++I)
    {
        char16_t Key[16];
        plat::FormatText(Key, 16, u"EXCLUDE%i=", I);
        FName Name;
        if (ReadParamName(Cmd, Key, Name))
            if (UPackage* Found = FindOrMakePackage(nullptr, Name))
                Excluded.AddItem(Found);
    }
    FLogOutput::WriteFormatted(&Out, u"Dependencies of %s:", FString(Package->GetPathText()).CharsOrEmpty());
    FDependencyLister Lister(Out, Package, Excluded);
    for (FAllObjectsIterator It; It; ++It)
        if (It->GetOuter() == Package)
            Lister.List(*It);
}

// ---------------------------------------------------------------------------
// Object statistics: OBJ SUMMARY, LIST and DETAIL.

struct FClassStats
{
    UClass* Class = nullptr;
    int32_t Count = 0;
    uint32_t NumBytes = 0;
    uint32_t MaxBytes = 0;
    TArray<int32_t> Objects; // positions in the object records (DETAIL)
};

struct FObjectStats
{
    UObject* Object = nullptr;
    uint32_t NumBytes = 0;
    uint32_t MaxBytes = 0;
};

struct FStatFilters
{
    UObject* Class = nullptr;
    UObject* Package = nullptr;
    UObject* Inside = nullptr;

    void Read(const char16_t* Cmd)
    {
        // A filter that names nothing is no filter.
        if (!ReadParamObject(Cmd, Class, u"CLASS=", UClass::StaticClass(), ANY_PACKAGE))
            Class = nullptr;
        if (!ReadParamObject(Cmd, Package, u"PACKAGE=", UPackage::StaticClass(), ANY_PACKAGE))
            Package = nullptr;
        if (!ReadParamObject(Cmd, Inside, u"INSIDE=", UPackage::StaticClass(), ANY_PACKAGE))
            Inside = nullptr;
    }
    bool Any() const { return Class || Package || Inside; }
    bool Passes(const UObject* Object) const
    {
        if (!Any())
            return true;
        return (Class && Object->IsA(static_cast<UClass*>(Class))) || (Package && Object->GetOuter() == Package) ||
               (Inside && UObject::IsInside(Object, Inside));
    }
};

enum class EStatsMode
{
    Summary,
    List,
    Detail,
};

void ExecStatistics(const char16_t* Cmd, FLogOutput& Out, EStatsMode Mode)
{
    FDumpFile* File = nullptr;
    FDumpFile ListFile(Mode == EStatsMode::List ? u"ObjList.log" : nullptr);
    FDumpFile DetailFile(Mode == EStatsMode::Detail ? u"ObjDetail.log" : nullptr);
    if (Mode == EStatsMode::List)
    {
        File = &ListFile;
        File->Write(u"Objects :\r\n\r\n");
    }
    else if (Mode == EStatsMode::Detail)
    {
        File = &DetailFile;
        File->Write(u"Details on Objects :\r\n\r\n");
    }
    if (Mode != EStatsMode::Detail)
    {
        FLogOutput::WriteLine(&Out, u"Objects:");
        FLogOutput::WriteLine(&Out, u"");
    }

    FStatFilters Filters;
    Filters.Read(Cmd);

    TArray<FClassStats> Classes;
    TMapBase<UClass*, int32_t> ClassPositions;
    TArray<FObjectStats> Objects;
    int32_t TotalCount = 0;
    uint64_t TotalNumBytes = 0;
    uint64_t TotalMaxBytes = 0;
    for (FAllObjectsIterator It; It; ++It)
    {
        UObject* Object = *It;
        if (!Filters.Passes(Object))
            continue;
        FMemoryCountStream Counter(Object);
        int32_t* Position = ClassPositions.FindValue(Object->GetClass());
        if (!Position)
        {
            const int32_t Added = Classes.AddItem(FClassStats());
            Classes[Added].Class = Object->GetClass();
            Position = &ClassPositions.SetValue(Object->GetClass(), Added);
        }
        FClassStats& Stats = Classes[*Position];
        ++Stats.Count;
        Stats.NumBytes += Counter.BytesInUse;
        Stats.MaxBytes += Counter.BytesAllocated;
        if (Mode == EStatsMode::Detail)
        {
            Stats.Objects.AddItem(Objects.Num());
            Objects.AddItem(FObjectStats{Object, Counter.BytesInUse, Counter.BytesAllocated});
        }
        else if (Mode == EStatsMode::List && Filters.Any())
        {
            Objects.AddItem(FObjectStats{Object, Counter.BytesInUse, Counter.BytesAllocated});
        }
        ++TotalCount;
        TotalNumBytes += Counter.BytesInUse;
        TotalMaxBytes += Counter.BytesAllocated;
    }

    auto ByMaxBytes = [](const auto& A, const auto& B) { return A.MaxBytes > B.MaxBytes; };
    std::stable_sort(Classes.begin(), Classes.end(), ByMaxBytes);

    if (Mode == EStatsMode::Detail)
    {
        for (const FClassStats& Stats : Classes)
        {
            File->Write(u"%s", StarLine);
            File->Write(u"Class = %30s - Count = %6i - NumBytes = %10iK - MaxBytes = %10iK\r\n", Stats.Class->GetName(),
                        Stats.Count, int32_t(Stats.NumBytes / 1024), int32_t(Stats.MaxBytes / 1024));
            for (int32_t Position : Stats.Objects)
                File->Write(u" %30s %30s %10.2fK\r\n", Stats.Class->GetName(), Objects[Position].Object->GetName(),
                            double(Objects[Position].NumBytes) / 1024.0);
            File->Write(u"%s", StarLine);
        }
        return;
    }

    if (Mode == EStatsMode::List)
    {
        if (Objects.Num())
        {
            std::stable_sort(Objects.begin(), Objects.end(), ByMaxBytes);
            File->Write(u"%60s % 10s % 10s\r\n", u"Object", u"NumBytes", u"MaxBytes");
            FLogOutput::WriteFormatted(&Out, u"%60s % 10s % 10s", u"Object", u"NumBytes", u"MaxBytes");
            for (const FObjectStats& Stats : Objects)
            {
                const FString Text = ClassAndPath(Stats.Object);
                File->Write(u"%60s % 10i % 10i\r\n", Text.CharsOrEmpty(), int32_t(Stats.NumBytes),
                            int32_t(Stats.MaxBytes));
                FLogOutput::WriteFormatted(&Out, u"%60s % 10i % 10i", Text.CharsOrEmpty(), int32_t(Stats.NumBytes),
                                           int32_t(Stats.MaxBytes));
            }
            FLogOutput::WriteLine(&Out, u"");
        }
        if (Classes.Num())
        {
            File->Write(u" %30s % 6s % 10s  % 10s\r\n", u"Class", u"Count", u"NumBytes", u"MaxBytes");
            FLogOutput::WriteFormatted(&Out, u" %30s % 6s % 10s  % 10s ", u"Class", u"Count", u"NumBytes", u"MaxBytes");
            for (const FClassStats& Stats : Classes)
            {
                const int32_t NumK = int32_t(Stats.NumBytes / 1024);
                const int32_t MaxK = int32_t(Stats.MaxBytes / 1024);
                File->Write(u" %30s % 6i % 10iK % 10iK\r\n", Stats.Class->GetName(), Stats.Count, NumK, MaxK);
                FLogOutput::WriteFormatted(&Out, u" %30s % 6i % 10iK % 10iK", Stats.Class->GetName(), Stats.Count, NumK,
                                           MaxK);
            }
            FLogOutput::WriteLine(&Out, u"");
        }
    }

    // The totals count bytes as the 32-bit figures they were summed as.
    const double NumMegs = double(uint32_t(TotalNumBytes)) / 1048576.0;
    const double MaxMegs = double(uint32_t(TotalMaxBytes)) / 1048576.0;
    if (File)
        File->Write(u"%i Objects (%.3fM / %.3fM)\r\n", TotalCount, NumMegs, MaxMegs);
    FLogOutput::WriteFormatted(&Out, u"%i Objects (%.3fM / %.3fM)", TotalCount, NumMegs, MaxMegs);
}

// ---------------------------------------------------------------------------
// OBJ LINKERS and OBJ ALL.

void ExecLinkers(FLogOutput& Out)
{
    FLogOutput::WriteLine(&Out, u"Linkers:");
    for (ULinkerLoad* Linker : GetLoadLinkerList())
    {
        int32_t NameTextBytes = 0;
        for (const FName& Name : Linker->NameMap)
            if (!Name.IsNone())
                NameTextBytes += 14 + 2 * int32_t(std::char_traits<char16_t>::length(Name.GetText()));
        const FString Package = ClassAndPath(Linker->Root);
        FLogOutput::WriteFormatted(
            &Out, u"%s (%s): Names=%i (%iK/%iK) Imports=%i (%iK) Exports=%i (%iK) Gen=%i Lazy=%i",
            Linker->Filename.CharsOrEmpty(), Package.CharsOrEmpty(), Linker->NameMap.Num(),
            Linker->NameMap.Num() * int32_t(sizeof(FName)) / 1024, NameTextBytes / 1024, Linker->ImportMap.Num(),
            Linker->ImportMap.Num() * int32_t(sizeof(FImportEntry)) / 1024, Linker->ExportMap.Num(),
            Linker->ExportMap.Num() * int32_t(sizeof(FExportEntry)) / 1024, Linker->Header.Generations.Num(),
            Linker->DeferredLoaders.Num());
    }
}

void ExecAll()
{
    FDumpFile File(u"ObjAll.log");
    File.Write(u"List of all Objects :\r\n\r\n");
    File.Write(u"%40s - %80s\r\n", u"Class", u"Object");
    File.Write(u"%s", StarLine);
    for (FAllObjectsIterator It; It; ++It)
    {
        const FString Path(It->GetPathText());
        File.Write(u"%40s - %80s\r\n", It->GetClass() ? It->GetClass()->GetName() : u"None", Path.CharsOrEmpty());
    }
    File.Write(u"%s", StarLine);
}

// ---------------------------------------------------------------------------
// The OBJ group.

using FObjectCommand = TConsoleCommand<FNoCommandContext>;

template <EStatsMode Mode>
int32_t ExecStatisticsCommand(FNoCommandContext&, const char16_t* Cmd, FLogOutput& Out)
{
    ExecStatistics(Cmd, Out, Mode);
    return 1;
}

const FObjectCommand ObjGroupCommands[] = {
    {u"GARBAGE",
     [](FNoCommandContext&, const char16_t*, FLogOutput&) -> int32_t
     {
         CollectGarbageOnRequest();
         return 1;
     },
     u"collects garbage"},
    {u"MARK",
     [](FNoCommandContext&, const char16_t*, FLogOutput&) -> int32_t
     {
         for (FAllObjectsIterator It; It; ++It)
             It->SetFlags(OF_Marked);
         return 1;
     },
     u"marks every object"},
    {u"MARKCHECK", [](FNoCommandContext&, const char16_t*, FLogOutput&) -> int32_t { return 1; }, u"(no effect)"},
    {u"REFS",
     [](FNoCommandContext&, const char16_t* Cmd, FLogOutput& Out) -> int32_t
     {
         ExecRefs(Cmd, Out);
         return 1;
     },
     u"OBJ REFS CLASS=c NAME=n: what refers to an object"},
    {u"HASH",
     [](FNoCommandContext&, const char16_t*, FLogOutput& Out) -> int32_t
     {
         LogNameHashStats([&Out](const char16_t* Line) { FLogOutput::WriteLine(&Out, Line); });
         return 1;
     },
     u"statistics of the name hash"},
    {u"CLASSES",
     [](FNoCommandContext&, const char16_t* Cmd, FLogOutput&) -> int32_t
     {
         TryConsumeCommand(u"SIZE", Cmd);
         return 1;
     },
     u"(no effect)"},
    {u"DEPENDENCIES",
     [](FNoCommandContext&, const char16_t* Cmd, FLogOutput& Out) -> int32_t
     {
         ExecDependencies(Cmd, Out);
         return 1;
     },
     u"OBJ DEPENDENCIES PACKAGE=p: the packages a package needs"},
    {u"SUMMARY", &ExecStatisticsCommand<EStatsMode::Summary>, u"object counts and memory in total"},
    {u"LIST", &ExecStatisticsCommand<EStatsMode::List>, u"object counts and memory by class"},
    {u"DETAIL", &ExecStatisticsCommand<EStatsMode::Detail>, u"object counts and memory by object"},
    {u"LINKERS",
     [](FNoCommandContext&, const char16_t*, FLogOutput& Out) -> int32_t
     {
         ExecLinkers(Out);
         return 1;
     },
     u"the load linkers and their tables"},
    {u"ALL",
     [](FNoCommandContext&, const char16_t*, FLogOutput&) -> int32_t
     {
         ExecAll();
         return 1;
     },
     u"writes every object to ObjAll.log"},
};

const FObjectCommand ObjectCommands[] = {
    {u"MEM",
     [](FNoCommandContext&, const char16_t*, FLogOutput&) -> int32_t
     {
         if (GAllocator)
             GAllocator->VerifyPoolsLocked();
         return 1;
     },
     u"checks the allocator's pools"},
    {u"DUMPNATIVES", [](FNoCommandContext&, const char16_t*, FLogOutput&) -> int32_t { return 1; }, u"(no effect)"},
    {u"GET",
     [](FNoCommandContext&, const char16_t* Cmd, FLogOutput&) -> int32_t
     {
         ExecGet(Cmd);
         return 1;
     },
     u"GET class property: prints a default value"},
    {u"SET",
     [](FNoCommandContext&, const char16_t* Cmd, FLogOutput& Out) -> int32_t
     {
         ExecSet(Cmd, Out);
         return 1;
     },
     u"SET class property value: sets it on the class and its objects"},
    {u"HASHOBJECTINFO",
     [](FNoCommandContext&, const char16_t* Cmd, FLogOutput&) -> int32_t
     {
         TryConsumeCommand(u"VERBOSE", Cmd);
         return 1;
     },
     u"(no effect)"},
    {u"OBJ",
     [](FNoCommandContext& Context, const char16_t* Cmd, FLogOutput& Out) -> int32_t
     { return ExecCommandTable(ObjGroupCommands, Context, Cmd, Out); },
     u"OBJ GARBAGE|MARK|REFS|HASH|DEPENDENCIES|SUMMARY|LIST|DETAIL|LINKERS|ALL"},
    {u"GTIME", [](FNoCommandContext&, const char16_t*, FLogOutput&) -> int32_t { return 1; }, u"(no effect)"},
};
const FCommandHelpRegistration ObjectCommandHelp(u"Objects", &ListCommandTableHelp<ObjectCommands>);
} // namespace

// ---------------------------------------------------------------------------

void SetPropertyOnClassAndInstances(const char16_t* Value, UClass* Class, UProperty* const* Chain, int32_t ChainLength,
                                    bool UpdateDefaults)
{
    if (!Value || !Class || !Chain || ChainLength < 1)
        return;
    int32_t Offset = 0;
    for (int32_t I = 0; I < ChainLength; ++I)
        Offset += Chain[I]->ValueOffset;
    UProperty* Last = Chain[ChainLength - 1];
    for (FObjectIterator It(Class); It; ++It)
    {
        Last->ImportValueText(Value, reinterpret_cast<uint8_t*>(*It) + Offset, 1);
        It->NotifyPropertyChanged(0, Last, 0, -1);
    }
    if (UpdateDefaults && Class->GetDefaults() && Offset + Last->ElementBytes <= Class->GetDefaultsCount())
        Last->ImportValueText(Value, Class->GetDefaults() + Offset, 1);
}

bool ExecObjectCommand(const char16_t* Cmd, FLogOutput& Out)
{
    FNoCommandContext Context;
    return ExecCommandTable(ObjectCommands, Context, Cmd, Out) != 0;
}
