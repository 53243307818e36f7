// Finding and loading objects and packages by path, by package and name and
// by class; packages made on demand; load batches; load failure reports.

#include "object/packages/ObjectLoad.h"

#include "core/EngineError.h"
#include "core/FileService.h"
#include "core/LogEvents.h"
#include "core/SettingsStore.h"
#include "core/StringFormat.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"

#include <cstdarg>
#include <cstring>

namespace
{
// Paths read from the configuration are only looked for in shorter texts.
constexpr int32_t ConfigPathLimit = 1024;

int32_t GLoadBatchDepth = 0;
int32_t GResolvedImports = 0;

TArray<UObject*>& LoadedList()
{
    static TArray<UObject*> List;
    return List;
}

bool IsRealOuter(const UObject* Outer)
{
    return Outer && Outer != ANY_PACKAGE;
}

// "ini:" or "usr:" in any case; User tells which.
bool HasConfigPrefix(const char16_t* Path, bool& User)
{
    auto Is = [Path](const char16_t* Prefix)
    {
        for (int32_t I = 0; I < 4; ++I)
            if (!Path[I] || CharToUpper(Path[I]) != CharToUpper(Prefix[I]))
                return false;
        return true;
    };
    User = Is(u"usr:");
    return User || Is(u"ini:");
}

// Characters of Text before its terminator, counting no further than Limit.
int32_t BoundedLength(const char16_t* Text, int32_t Limit)
{
    int32_t Length = 0;
    while (Length < Limit && Text[Length])
        ++Length;
    return Length;
}

const char16_t* FindChar(const char16_t* Text, char16_t Wanted)
{
    for (; *Text; ++Text)
        if (*Text == Wanted)
            return Text;
    return nullptr;
}

// The text a configuration path stands for, into Value; false when the key
// is missing (or throws with ThrowWhenMissing).
bool ReadConfigPath(const char16_t* Path, bool User, bool ThrowWhenMissing, FString& Value)
{
    const char16_t* Rest = Path + 4;
    const char16_t* LastDot = nullptr;
    for (const char16_t* Cursor = Rest; *Cursor; ++Cursor)
        if (*Cursor == u'.')
            LastDot = Cursor;
    const FString Section(int32_t(LastDot - Rest), Rest);
    const char16_t* Found =
        GSettingsStore ? GSettingsStore->ReadText(*Section, LastDot + 1, User ? u"User" : u"System") : nullptr;
    if (!Found)
    {
        if (ThrowWhenMissing)
            ThrowFormattedError(u"Can't find '%s' in configuration file", Path);
        return false;
    }
    Value = Found;
    return true;
}

// A package of that name in the outer, else an object of any class there.
UObject* FindPart(UObject* Outer, const char16_t* Part)
{
    if (UObject* Package = UObject::FindObjectByPath(UPackage::StaticClass(), Outer, Part, false))
        return Package;
    return UObject::FindObjectByPath(nullptr, Outer, Part, false);
}

UObject* FindPartByName(UObject* Outer, FName Name)
{
    if (UObject* Package = UObject::FindObjectByName(UPackage::StaticClass(), Outer, FName(), FName(), Name, false))
        return Package;
    return UObject::FindObjectByName(nullptr, Outer, FName(), FName(), Name, false);
}

// The outermost object of an outer (null for none or any package).
UObject* TopPackageOf(UObject* Outer)
{
    return IsRealOuter(Outer) ? UObject::FindOutermost(Outer) : nullptr;
}

FString OuterPathText(const UObject* Outer)
{
    return FString(IsRealOuter(Outer) ? Outer->GetPathText() : u"None");
}

FName PackageNameOf(UObject* Object)
{
    UObject* Top = UObject::FindOutermost(Object);
    return Top ? Top->GetFName() : FName();
}

// The linker a load consults: the one of the outermost package, or of the
// named file. None when neither names a package (the object is looked for
// in memory only), with LOAD_MemoryOnly, or when the package has no file.
ULinkerLoad* LinkerForLoad(UObject* Top, const char16_t* FileName, uint32_t LoadFlags, UPackageMap* Sandbox)
{
    if ((LoadFlags & LOAD_MemoryOnly) || (!Top && !(FileName && FileName[0])))
        return nullptr;
    return FindOrCreatePackageLinker(Top, FileName, LoadFlags | LOAD_Throw | LOAD_AllowMissingFile, Sandbox, nullptr,
                                     nullptr);
}

// The object of a class in a linker's package: the marker with LOAD_Verify
// when it exists, else the created export; null when the linker lacks it.
UObject* LoadFromLinker(ULinkerLoad* Linker, UClass* Class, FName ObjectName, uint32_t LoadFlags, bool& Verified)
{
    Verified = false;
    const int32_t Index = LookupLinkerExport(Linker, Class->GetFName(), PackageNameOf(Class), ObjectName, -1);
    if (Index < 0)
        return nullptr;
    if (LoadFlags & LOAD_Verify)
    {
        Verified = true;
        return LoadExportExistsMarker;
    }
    // The export matched by class name; an object of another class (a file
    // whose class of that name is not this one) is not the one asked for.
    UObject* Object = ResolveLinkerExport(Linker, Index);
    return Object && Object->IsA(Class) ? Object : nullptr;
}

// The file service's working folder, moved to the program's folder for the
// life of the guard and restored however the guard is left.
class FProgramFolderGuard
{
public:
    FProgramFolderGuard()
    {
        if (!GFileService)
            return;
        Saved = GFileService->GetWorkingFolder();
        GFileService->SetWorkingFolder(*GFileService->GetProgramFolder());
        Active = true;
    }
    ~FProgramFolderGuard()
    {
        if (Active && GFileService)
            GFileService->SetWorkingFolder(*Saved);
    }
    FProgramFolderGuard(const FProgramFolderGuard&) = delete;
    FProgramFolderGuard& operator=(const FProgramFolderGuard&) = delete;

private:
    FString Saved;
    bool Active = false;
};

// Reads an object's data or runs its after-load step. A failure is reported
// and the rest of the batch goes on: one broken object does not leave the
// others unfinished.
template <class FStep>
void RunBatchStep(FStep&& Step)
{
    try
    {
        Step();
    }
    catch (const FEngineError& Error)
    {
        ObjectWarning(NAME_Warning, u"%s", Error.Text());
    }
}

// Throws when a loaded class does not derive from the base class.
UClass* CheckDerivedClass(UObject* Loaded, UClass* BaseClass)
{
    if (!Loaded || Loaded == LoadExportExistsMarker)
        return reinterpret_cast<UClass*>(Loaded);
    UClass* Class = Cast<UClass>(Loaded);
    if (BaseClass && (!Class || !Class->IsChildOf(BaseClass)))
    {
        const FString What(UObject::GetClassAndPath(Loaded));
        ThrowFormattedError(u"%s is not a child class of %s.%s", *What, PackageNameOf(BaseClass).GetText(),
                            BaseClass->GetName());
    }
    return Class;
}
} // namespace

// ---------------------------------------------------------------------------
// Paths and packages.

bool ResolvePath(UObject*& InOuter, const char16_t* Path, char16_t (&LastName)[ResolvedNameChars], bool Create,
                 bool ThrowWhenMissing)
{
    LastName[0] = 0;
    if (!Path)
        return false;
    FString ConfigValue;
    bool User = false;
    if (HasConfigPrefix(Path, User) && BoundedLength(Path, ConfigPathLimit) < ConfigPathLimit && FindChar(Path, u'.'))
    {
        if (!ReadConfigPath(Path, User, ThrowWhenMissing, ConfigValue))
            return false;
        Path = *ConfigValue;
    }

    UObject* Outer = InOuter;
    const char16_t* Position = Path;
    for (const char16_t* Dot = FindChar(Position, u'.'); Dot; Dot = FindChar(Position, u'.'))
    {
        const int32_t Length = int32_t(Dot - Position);
        if (Length >= ResolvedNameChars)
            return false;
        char16_t Part[ResolvedNameChars];
        std::memcpy(Part, Position, size_t(Length) * sizeof(char16_t));
        Part[Length] = 0;
        UObject* Next = nullptr;
        if (Outer == ANY_PACKAGE)
        {
            // The first part may lie in any package; a new one is made at the top.
            Next = FindPart(ANY_PACKAGE, Part);
            if (!Next && Create)
                Next = CreatePackageFromText(nullptr, Part);
        }
        else
        {
            Next = Create ? CreatePackageFromText(Outer, Part) : FindPart(Outer, Part);
        }
        if (!Next)
            return false;
        Outer = Next;
        Position = Dot + 1;
    }
    const int32_t Length = BoundedLength(Position, ResolvedNameChars);
    if (Length >= ResolvedNameChars)
        return false;
    std::memcpy(LastName, Position, size_t(Length) * sizeof(char16_t));
    LastName[Length] = 0;
    InOuter = Outer;
    return true;
}

UPackage* CreatePackageFromText(UObject* InOuter, const char16_t* Text)
{
    UObject* Outer = InOuter;
    char16_t Name[ResolvedNameChars];
    if (!ResolvePath(Outer, Text, Name, true, false) || !Name[0])
        return nullptr;
    if (UObject* Found = UObject::FindObjectByPath(UPackage::StaticClass(), Outer, Name, false))
        return static_cast<UPackage*>(Found);
    return FindOrMakePackage(Outer, FName(Name, FNAME_Add));
}

bool ResolvePackageAndGroup(UObject*& InOuter, FName PackageName, FName GroupName, bool Create)
{
    if (PackageName.IsNone())
        return true;
    UObject* Outer = nullptr;
    if (Create)
    {
        Outer = FindOrMakePackage(InOuter, PackageName);
        if (Outer && !GroupName.IsNone())
            Outer = FindOrMakePackage(Outer, GroupName);
    }
    else
    {
        Outer = FindPartByName(InOuter, PackageName);
        if (Outer && !GroupName.IsNone())
            Outer = FindPartByName(Outer, GroupName);
    }
    if (!Outer)
        return false;
    InOuter = Outer;
    return true;
}

// ---------------------------------------------------------------------------
// Loading.

UObject* UObject::LoadObjectByPath(UClass* ObjectClass, UObject* InOuter, const char16_t* Path,
                                   const char16_t* FileName, uint32_t LoadFlags, UPackageMap* Sandbox)
{
    if (!ObjectClass)
        ObjectClass = UObject::StaticClass();
    UObject* Outer = InOuter;
    UObject* Result = nullptr;
    OpenLoadBatch();
    try
    {
        char16_t LastName[ResolvedNameChars];
        if (!ResolvePath(Outer, Path, LastName, true, true))
            ThrowFormattedError(u"Can't resolve path '%s'", Path ? Path : u"");
        if (LastName[0])
            if (ULinkerLoad* Linker = LinkerForLoad(TopPackageOf(Outer), FileName, LoadFlags, Sandbox))
            {
                bool Verified = false;
                Result = LoadFromLinker(Linker, ObjectClass, FName(LastName, FNAME_Add), LoadFlags, Verified);
                if (Verified)
                {
                    CloseLoadBatch();
                    return Result;
                }
            }
        if (!Result)
            Result = FindObjectByPath(ObjectClass, Outer, LastName, false);
        if (!Result)
        {
            const FString OuterText = OuterPathText(Outer);
            ThrowFormattedError(u"Failed to find object '%s %s.%s'", ObjectClass->GetName(), *OuterText, LastName);
        }
    }
    catch (const FEngineError& Error)
    {
        CloseLoadBatch();
        const FString OuterText = OuterPathText(Outer);
        ReportLoadFailure(LoadFlags, Error.Text(), u"Failed to load '%s %s.%s': %s", ObjectClass->GetName(), *OuterText,
                          Path ? Path : u"", Error.Text());
        return nullptr;
    }
    CloseLoadBatch();
    return Result;
}

UObject* UObject::LoadObjectFromPackage(UClass* ObjectClass, UObject* InOuter, FName PackageName, FName GroupName,
                                        FName ObjectName, const char16_t* FileName, uint32_t LoadFlags,
                                        UPackageMap* Sandbox)
{
    if (!ObjectClass)
        ObjectClass = UObject::StaticClass();
    UObject* Outer = InOuter;
    UObject* Result = nullptr;
    OpenLoadBatch();
    try
    {
        if (!ResolvePackageAndGroup(Outer, PackageName, GroupName, true))
            ThrowFormattedError(u"Can't resolve package '%s'", PackageName.GetText());
        UObject* Top = TopPackageOf(Outer);
        if (ULinkerLoad* Linker = LinkerForLoad(Top, FileName, LoadFlags, Sandbox))
        {
            const UPackage* TopPackage = Cast<UPackage>(Top);
            if (!TopPackage || !(TopPackage->PackageFlags & PKG_ImportBindFailed))
            {
                bool Verified = false;
                Result = LoadFromLinker(Linker, ObjectClass, ObjectName, LoadFlags, Verified);
                if (Verified)
                {
                    CloseLoadBatch();
                    return Result;
                }
            }
        }
        if (!Result)
            Result = FindObjectByName(ObjectClass, Outer, FName(), FName(), ObjectName, false);
        if (!Result)
        {
            const FString OuterText = OuterPathText(Outer);
            ThrowFormattedError(u"Failed to find object '%s %s.%s.%s')", ObjectClass->GetName(), *OuterText,
                                PackageName.GetText(), ObjectName.GetText());
        }
    }
    catch (const FEngineError& Error)
    {
        CloseLoadBatch();
        const FString OuterText = OuterPathText(Outer);
        ReportLoadFailure(LoadFlags, Error.Text(), u"Failed to load '%s %s.%s': %s", ObjectClass->GetName(), *OuterText,
                          ObjectName.GetText(), Error.Text());
        return nullptr;
    }
    CloseLoadBatch();
    return Result;
}

UObject* UObject::LoadPackageByName(UObject* InOuter, const char16_t* FileName, uint32_t LoadFlags)
{
    if (!FileName || !FileName[0])
        return nullptr;
    FProgramFolderGuard Folder;
    UObject* Result = nullptr;
    OpenLoadBatch();
    try
    {
        if (ULinkerLoad* Linker = FindOrCreatePackageLinker(IsRealOuter(InOuter) ? InOuter : nullptr, FileName,
                                                            LoadFlags | LOAD_Throw, nullptr, nullptr, nullptr))
        {
            if (!(LoadFlags & LOAD_Verify))
                SetFlagsOnAllLinkerExports(Linker, (LoadFlags & LOAD_RootExports) ? OF_Rooted : 0);
            Result = GetLinkerRoot(Linker);
        }
    }
    catch (const FEngineError& Error)
    {
        CloseLoadBatch();
        ReportLoadFailure(LoadFlags, Error.Text(), u"Failed loading package: %s", Error.Text());
        return nullptr;
    }
    CloseLoadBatch();
    return Result;
}

UClass* LoadClassByPath(UClass* BaseClass, UObject* InOuter, const char16_t* Path, const char16_t* FileName,
                        uint32_t LoadFlags, UPackageMap* Sandbox)
{
    try
    {
        return CheckDerivedClass(
            UObject::LoadObjectByPath(UClass::StaticClass(), InOuter, Path, FileName, LoadFlags | LOAD_Throw, Sandbox),
            BaseClass);
    }
    catch (const FEngineError& Error)
    {
        ReportLoadFailure(LoadFlags, Error.Text(), u"%s", Error.Text());
        return nullptr;
    }
}

UClass* LoadClassByName(UClass* BaseClass, UObject* InOuter, FName PackageName, FName GroupName, FName ClassName,
                        const char16_t* FileName, uint32_t LoadFlags, UPackageMap* Sandbox)
{
    try
    {
        return CheckDerivedClass(UObject::LoadObjectFromPackage(UClass::StaticClass(), InOuter, PackageName, GroupName,
                                                                ClassName, FileName, LoadFlags | LOAD_Throw, Sandbox),
                                 BaseClass);
    }
    catch (const FEngineError& Error)
    {
        ReportLoadFailure(LoadFlags, Error.Text(), u"%s", Error.Text());
        return nullptr;
    }
}

void ReportLoadFailure(uint32_t LoadFlags, const char16_t* ErrorText, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    FString Message = FormatToString(Format, Args);
    va_end(Args);
    if (Message.Len() >= ErrorTextChars)
        Message = Message.Prefix(ErrorTextChars - 1);
    if (LoadFlags & LOAD_Throw)
        throw FEngineError(ErrorText ? ErrorText : *Message);
    if (!(LoadFlags & LOAD_Quiet))
        ObjectWarning(NAME_Warning, u"%s", *Message);
}

// ---------------------------------------------------------------------------
// Load batches.

void OpenLoadBatch()
{
    ++GLoadBatchDepth;
}

void CloseLoadBatch()
{
    if (GLoadBatchDepth <= 0)
        return; // a close without an open batch changes nothing
    if (--GLoadBatchDepth > 0)
        return;
    TArray<UObject*>& Loaded = LoadedList();
    TArray<UObject*> Batch;
    while (Loaded.Num())
    {
        // Read the data of every object gathered so far. The batch stays
        // open meanwhile: objects that reading creates (imports resolved on
        // the way) join it and are read in the next round, and no after-load
        // step runs while an object is half read.
        ++GLoadBatchDepth;
        while (Loaded.Num())
        {
            for (UObject* Object : Loaded)
                Batch.AddItem(Object);
            Loaded.Empty();
            for (int32_t I = 0; I < Batch.Num(); ++I)
            {
                UObject* Object = Batch[I];
                if (UObject::IsValidObject(Object) && Object->HasAnyFlags(OF_DataPending))
                    RunBatchStep([Object] { LoadObjectDataFromLinker(Object); });
            }
        }
        --GLoadBatchDepth;
        // Then the after-load steps in creation order, outside the batch: a
        // load made by one of them finishes before it returns. Objects added
        // to the list directly start another pass.
        for (int32_t I = 0; I < Batch.Num(); ++I)
        {
            UObject* Object = Batch[I];
            if (UObject::IsValidObject(Object) && Object->HasAnyFlags(OF_NeedAfterLoad))
            {
                Object->ClearFlags(OF_NeedAfterLoad | OF_BaseReached);
                RunBatchStep([Object] { Object->AfterLoad(); });
            }
        }
    }
    if (GResolvedImports)
    {
        ForgetNonNativeImports();
        GResolvedImports = 0;
    }
}

int32_t GetLoadBatchDepth()
{
    return GLoadBatchDepth;
}

void AddToLoadedList(UObject* Object)
{
    if (Object)
        LoadedList().AddItem(Object);
}

const TArray<UObject*>& GetLoadedList()
{
    return LoadedList();
}

void CountResolvedImport()
{
    ++GResolvedImports;
}

void ReleaseLoadBatchTables()
{
    LoadedList().Empty();
    GLoadBatchDepth = 0;
    GResolvedImports = 0;
}

UObject* LoadObjectForTextImport(UClass* ObjectClass, const char16_t* Path)
{
    return UObject::LoadObjectByPath(ObjectClass, nullptr, Path, nullptr, LOAD_Quiet);
}
