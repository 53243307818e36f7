// The class tree of all the tables (Core's rows first), the records offered
// by subsystems, the generic records of the other classes, and the walk
// that registers a package table with them.

#include "registration/NativeRecords.h"

#include "core/String.h"
#include "object/objects/ObjectNames.h"
#include "object/startup/CoreClasses.h"
#include "registration/ClassTable.h"

namespace
{
// Room for every class of the tables: 39 in Core and 397 above it.
constexpr int32_t MaxEntries = 512;
constexpr int32_t NoEntry = -1;

struct FClassEntry
{
    const char16_t* Name = nullptr;
    const FNativeClassRow* CoreRow = nullptr;  // Core classes
    const FPackageClassTable* Table = nullptr; // classes of the package tables
    const FClassTableRow* Row = nullptr;
    int32_t Super = NoEntry;  // package classes only
    int32_t Within = NoEntry; // NoEntry: Object
};

struct FClassTree
{
    FClassEntry Entries[MaxEntries];
    int32_t Count = 0;
    int32_t CoreCount = 0;
    bool Built = false;
};

FClassTree& Tree()
{
    static FClassTree Instance;
    return Instance;
}

int32_t FindEntry(const FClassTree& T, const char16_t* Name)
{
    if (!Name)
        return NoEntry;
    for (int32_t I = 0; I < T.Count; ++I)
        if (TextEqualsNoCase(T.Entries[I].Name, Name))
            return I;
    return NoEntry;
}

// Lays the tables out once: Core's rows, then each package's rows in the
// launcher's order, and resolves every super and within name.
FClassTree& BuiltTree()
{
    FClassTree& T = Tree();
    if (T.Built)
        return T;
    T.Built = true;
    int32_t CoreCount = 0;
    const FNativeClassRow* CoreRows = GetCoreClassRows(CoreCount);
    for (int32_t I = 0; I < CoreCount && T.Count < MaxEntries; ++I)
    {
        FClassEntry& Entry = T.Entries[T.Count++];
        Entry.Name = CoreRows[I].ClassName;
        Entry.CoreRow = &CoreRows[I];
    }
    T.CoreCount = T.Count;
    int32_t TableCount = 0;
    const FPackageClassTable* const* Tables = GetPackageClassTables(TableCount);
    for (int32_t TableIndex = 0; TableIndex < TableCount; ++TableIndex)
        for (int32_t I = 0; I < Tables[TableIndex]->Count && T.Count < MaxEntries; ++I)
        {
            FClassEntry& Entry = T.Entries[T.Count++];
            Entry.Table = Tables[TableIndex];
            Entry.Row = &Tables[TableIndex]->Rows[I];
            Entry.Name = Entry.Row->ClassName;
        }
    for (int32_t I = T.CoreCount; I < T.Count; ++I)
    {
        FClassEntry& Entry = T.Entries[I];
        Entry.Super = FindEntry(T, Entry.Row->SuperName);
        Entry.Within = FindEntry(T, Entry.Row->WithinName);
    }
    return T;
}

// What subsystems offered, by entry.
struct FOffers
{
    const FNativeClassRow* Records[MaxEntries] = {};
    FStaticConstructor StaticConstructors[MaxEntries] = {};
    bool StaticConstructorSet[MaxEntries] = {};
};

FOffers& Offers()
{
    static FOffers Instance;
    return Instance;
}

// The class objects of the classes that have no C++ record of their own,
// one per package row, kept for the whole process like the static records.
FStaticClassRecord& GenericRecord(int32_t PackageRow)
{
    static FStaticClassRecord Records[MaxEntries];
    return Records[PackageRow];
}

bool HasRecord(const FClassTree& T, int32_t Entry)
{
    return Entry < T.CoreCount || Offers().Records[Entry];
}

const FNativeClassRow* RecordRow(const FClassTree& T, int32_t Entry)
{
    return Entry < T.CoreCount ? T.Entries[Entry].CoreRow : Offers().Records[Entry];
}

UClass* RecordOf(const FClassTree& T, int32_t Entry)
{
    if (Entry == NoEntry)
        return UObject::StaticClass();
    if (const FNativeClassRow* Row = RecordRow(T, Entry))
        return Row->Record();
    return GenericRecord(Entry - T.CoreCount).Get();
}

// The entry itself when it has a C++ record, else its nearest ancestor that
// has one; NoEntry for Object (a chain that leaves the tables ends there).
int32_t RecordedAncestor(const FClassTree& T, int32_t Entry)
{
    for (int32_t Steps = 0; Entry != NoEntry && Steps < MaxEntries; ++Steps)
    {
        if (HasRecord(T, Entry))
            return Entry;
        Entry = T.Entries[Entry].Super;
    }
    return NoEntry;
}

void LayoutOf(const FClassTree& T, int32_t Entry, int32_t& InstanceSize, FConstructorThunk& Thunk)
{
    const int32_t Recorded = RecordedAncestor(T, Entry);
    if (Recorded == NoEntry)
    {
        InstanceSize = int32_t(sizeof(UObject));
        Thunk = &UObject::InternalConstructor;
        return;
    }
    const FNativeClassRow* Row = RecordRow(T, Recorded);
    InstanceSize = Row->InstanceSize;
    Thunk = Row->Constructor;
}

// Whether the C++ class that builds objects of the entry (see LayoutOf)
// streams them through the base walks alone.
bool BaseWalksOnlyOf(const FClassTree& T, int32_t Entry)
{
    const int32_t Recorded = RecordedAncestor(T, Entry);
    return Recorded == NoEntry ? StreamsThroughBaseWalks<UObject> : RecordRow(T, Recorded)->BaseWalksOnly;
}

FStaticConstructor StaticConstructorOf(int32_t Entry)
{
    if (Offers().StaticConstructorSet[Entry])
        return Offers().StaticConstructors[Entry];
    if (const FNativeClassRow* Row = Offers().Records[Entry])
        return Row->StaticConstructor;
    return nullptr;
}

UClass* RegisterEntry(const FClassTree& T, int32_t Entry, FName PackageName)
{
    const FClassEntry& Class = T.Entries[Entry];
    UClass* Record = RecordOf(T, Entry);
    // Object alone names itself as its super class; every package class has one.
    UClass* SuperClass = RecordOf(T, Class.Super);
    UClass* Within = RecordOf(T, Class.Within);
    const FName ConfigName = Class.Row->ConfigName ? FName(Class.Row->ConfigName, FNAME_Add) : FName(NAME_System);
    int32_t InstanceSize = 0;
    FConstructorThunk Thunk = nullptr;
    LayoutOf(T, Entry, InstanceSize, Thunk);
    UClass::InitNativeClass(SuperClass, InstanceSize, Record, Class.Row->ClassFlags, Within, FGuid(),
                            FName(Class.Name, FNAME_Add), PackageName, ConfigName, OF_NativeClassRegistration, Thunk,
                            StaticConstructorOf(Entry));
    Record->CaptureObjectVtable();
    Record->BaseWalksOnly = BaseWalksOnlyOf(T, Entry);
    return Record;
}

// The first entry of a package table, or NoEntry.
int32_t FirstEntryOf(const FClassTree& T, const FPackageClassTable& Table)
{
    for (int32_t I = T.CoreCount; I < T.Count; ++I)
        if (T.Entries[I].Table == &Table)
            return I;
    return NoEntry;
}

void AppendProblem(FString* Out, int32_t& Failures, const char16_t* ClassName, const char16_t* Problem)
{
    if (Failures++ == 0 && Out)
    {
        *Out = ClassName;
        *Out += u": ";
        *Out += Problem;
    }
}
} // namespace

int32_t RegisterNativeRecordProvider(const char16_t* PackageName, const FNativeClassRow* Rows, int32_t Count)
{
    const FClassTree& T = BuiltTree();
    int32_t Taken = 0;
    for (int32_t I = 0; Rows && I < Count; ++I)
    {
        const int32_t Entry = FindEntry(T, Rows[I].ClassName);
        if (Entry < T.CoreCount || !Rows[I].Record || !Rows[I].Constructor ||
            !TextEqualsNoCase(T.Entries[Entry].Table->PackageName, PackageName))
            continue;
        Offers().Records[Entry] = &Rows[I];
        ++Taken;
    }
    return Taken;
}

bool SetClassStaticConstructor(const char16_t* ClassName, FStaticConstructor StaticConstructor)
{
    const FClassTree& T = BuiltTree();
    const int32_t Entry = FindEntry(T, ClassName);
    if (Entry < T.CoreCount)
        return false;
    Offers().StaticConstructors[Entry] = StaticConstructor;
    Offers().StaticConstructorSet[Entry] = true;
    return true;
}

void ResetNativeRecordProviders()
{
    Offers() = FOffers();
}

UClass* FindNativeClassRecord(const char16_t* ClassName)
{
    const FClassTree& T = BuiltTree();
    const int32_t Entry = FindEntry(T, ClassName);
    return Entry == NoEntry ? nullptr : RecordOf(T, Entry);
}

bool HasProvidedNativeRecord(const char16_t* ClassName)
{
    const FClassTree& T = BuiltTree();
    const int32_t Entry = FindEntry(T, ClassName);
    return Entry >= T.CoreCount && Offers().Records[Entry];
}

bool GetNativeRecordLayout(const char16_t* ClassName, int32_t& InstanceSize, FConstructorThunk& Thunk)
{
    const FClassTree& T = BuiltTree();
    const int32_t Entry = FindEntry(T, ClassName);
    if (Entry == NoEntry)
        return false;
    LayoutOf(T, Entry, InstanceSize, Thunk);
    return true;
}

int32_t VerifyNativeRecordProviders(FString* FirstProblem)
{
    const FClassTree& T = BuiltTree();
    int32_t Failures = 0;
    for (int32_t Entry = T.CoreCount; Entry < T.Count; ++Entry)
    {
        const FNativeClassRow* Row = Offers().Records[Entry];
        if (!Row)
            continue;
        const int32_t Ancestor = RecordedAncestor(T, T.Entries[Entry].Super);
        UClass* Expected = RecordOf(T, Ancestor);
        UClass* CppSuper = Row->SuperClass ? Row->SuperClass() : nullptr;
        int32_t AncestorSize = 0;
        FConstructorThunk AncestorThunk = nullptr;
        LayoutOf(T, Ancestor, AncestorSize, AncestorThunk);
        if (CppSuper != Expected)
            AppendProblem(FirstProblem, Failures, T.Entries[Entry].Name,
                          u"its C++ super class is not the nearest ancestor with a C++ record");
        else if (Row->InstanceSize < AncestorSize)
            AppendProblem(FirstProblem, Failures, T.Entries[Entry].Name, u"smaller than its C++ super class");
    }
    return Failures;
}

int32_t RegisterPackageClassTable(const FPackageClassTable& Table)
{
    const FClassTree& T = BuiltTree();
    const int32_t First = FirstEntryOf(T, Table);
    if (First == NoEntry)
        return 0;
    const FName PackageName(Table.PackageName, FNAME_Add);
    for (int32_t I = 0; I < Table.Count; ++I)
        RegisterEntry(T, First + I, PackageName);
    return Table.Count;
}
