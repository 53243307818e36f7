// The registration runs, the shared bodies and the bodies that subsystems
// offer for the rows of the tables.

#include "registration/NativeFunctionTable.h"

#include "core/String.h"
#include "game/camera/CameraNet.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "object/objects/Class.h"
#include "object/startup/CoreNatives.h"
#include "registration/SubsystemOffers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace
{
// The menu package's one native, which the launcher registers itself.
constexpr FNativeTableRow MenusRows[] = {
    {1879, u"AMenuLauncher", u"execPostBeginPlay"},
};
// The 1 is the row count of MenusRows, written by hand; a row added there is not registered until
// this number grows with it.
constexpr FNativeRunPart MenusParts[] = {{MenusRows, 1}};

// Room for every row of the runs (1,551).
constexpr int32_t MaxRows = 2048;

// Must cover the parts of all the runs together. BuiltIndex leaves out parts beyond it, and their
// rows could then take no offered body.
constexpr int32_t MaxParts = 16;

// Ties a contiguous row array to its range of positions, so that a row's address can be turned
// into a position. If the first part has 100 rows, it starts at position 0 and the next part at
// 100.
struct FPartStart
{
    const FNativeTableRow* Rows;
    int32_t Count;
    int32_t FirstPosition;
};

// Numbers the rows of all the runs in registration order. That position is the key shared with
// FOfferedBodies: FindRow gets it from names, PositionOf from an address.
struct FRowIndex
{
    FPartStart Parts[MaxParts] = {};
    int32_t PartCount = 0;
    const FNativeTableRow* Rows[MaxRows] = {};
    int32_t Sorted[MaxRows] = {}; // positions by class name, then exec name, without case
    int32_t Count = 0;
    bool Built = false;
};

FRowIndex& Index()
{
    static FRowIndex Instance;
    return Instance;
}

// Folds only the ASCII letters a to z; other characters compare by their exact code.
char16_t Folded(char16_t C)
{
    return C >= u'a' && C <= u'z' ? char16_t(C - u'a' + u'A') : C;
}

// Stops at the first difference or at the common terminator. A prefix sorts first: "execTick"
// against "ExecTick2" gives 0 - 50, which is negative. Neither pointer may be null.
int32_t CompareNoCase(const char16_t* A, const char16_t* B)
{
    for (;; ++A, ++B)
    {
        const char16_t FA = Folded(*A);
        const char16_t FB = Folded(*B);
        if (FA != FB || !FA)
            return int32_t(FA) - int32_t(FB);
    }
}

// The same order must serve the sort in BuiltIndex and the search in FindRow, or the binary search
// would miss rows.
int32_t CompareRow(const FNativeTableRow& Row, const char16_t* ClassName, const char16_t* FunctionName)
{
    const int32_t ByClass = CompareNoCase(Row.ClassName, ClassName);
    return ByClass ? ByClass : CompareNoCase(Row.FunctionName, FunctionName);
}

// Fills the index on the first call and returns the same one afterwards. It reads only the
// constant tables, so offers can come in before anything is registered.
FRowIndex& BuiltIndex()
{
    FRowIndex& I = Index();
    if (I.Built)
        return I;
    I.Built = true;
    int32_t RunCount = 0;
    const FNativeRun* const* Runs = GetNativeRuns(RunCount);
    for (int32_t R = 0; R < RunCount; ++R)
        for (int32_t P = 0; P < Runs[R]->PartCount && I.PartCount < MaxParts; ++P)
        {
            // I.Count is read before the part's rows are added, so it is the position of the
            // part's first row.
            I.Parts[I.PartCount++] = FPartStart{Runs[R]->Parts[P].Rows, Runs[R]->Parts[P].Count, I.Count};
            for (int32_t Row = 0; Row < Runs[R]->Parts[P].Count && I.Count < MaxRows; ++Row)
            {
                I.Rows[I.Count] = &Runs[R]->Parts[P].Rows[Row];
                I.Sorted[I.Count] = I.Count;
                ++I.Count;
            }
        }
    // Only the list of positions is sorted. Rows keeps registration order, which the FirstPosition
    // arithmetic in PositionOf depends on.
    std::sort(I.Sorted, I.Sorted + I.Count,
              [&I](int32_t A, int32_t B)
              { return CompareRow(*I.Rows[A], I.Rows[B]->ClassName, I.Rows[B]->FunctionName) < 0; });
    return I;
}

// The position of the row of a class and exec name; -1 when none.
int32_t FindRow(const FRowIndex& I, const char16_t* ClassName, const char16_t* FunctionName)
{
    if (!ClassName || !FunctionName)
        return -1;
    // The 0 is a placeholder: the comparison ignores its second argument and uses the captured
    // names instead.
    const int32_t* Found = std::lower_bound(I.Sorted, I.Sorted + I.Count, 0,
                                            [&](int32_t Position, int32_t)
                                            { return CompareRow(*I.Rows[Position], ClassName, FunctionName) < 0; });
    // lower_bound gives the first row that is not less than the names, which may be a different
    // row or the end, so equality is checked separately.
    if (Found == I.Sorted + I.Count || CompareRow(*I.Rows[*Found], ClassName, FunctionName) != 0)
        return -1;
    return *Found;
}

// The position of a row given by address; -1 for a row outside the runs.
int32_t PositionOf(const FRowIndex& I, const FNativeTableRow& Row)
{
    for (int32_t P = 0; P < I.PartCount; ++P)
    {
        const FPartStart& Part = I.Parts[P];
        // Compared as addresses: a row of another array lies in no part.
        const auto Address = reinterpret_cast<uintptr_t>(&Row);
        const auto First = reinterpret_cast<uintptr_t>(Part.Rows);
        // The remainder test rejects an address inside a row. With 32-byte rows, an offset of 96
        // in a part that starts at position 100 is row 3, so position 103.
        if (Address >= First && Address < First + uintptr_t(Part.Count) * sizeof(FNativeTableRow) &&
            (Address - First) % sizeof(FNativeTableRow) == 0)
        {
            const int32_t Position = Part.FirstPosition + int32_t((Address - First) / sizeof(FNativeTableRow));
            // A part may have been cut short at MaxRows, so a row can lie in its array and still
            // have no position.
            return Position < I.Count ? Position : -1;
        }
    }
    return -1;
}

// Both arrays are indexed by row position, and null means that nothing was offered. The kind of
// the row decides which of the two is read.
struct FOfferedBodies
{
    FNativeFunction Natives[MaxRows] = {};
    FBytecodeHandler Iterators[MaxRows] = {};
};

FOfferedBodies& Offered()
{
    static FOfferedBodies Instance;
    return Instance;
}
} // namespace

// ---------------------------------------------------------------------------
// The runs.

const FNativeRun& GetMenusNativeRun()
{
    static constexpr FNativeRun Run{u"RegisterMenusNatives", MenusParts, 1};
    return Run;
}

const FNativeRun* const* GetNativeRuns(int32_t& Count)
{
    // The order here fixes the row positions in the index. RegisterPackageNatives spells out the
    // same order separately, so a new run has to be added in both places.
    static const FNativeRun* const Runs[] = {
        &GetEngineNativeRun(),      &GetSpecificNativeRun(), &GetInventoryNativeRun(),
        &GetIngredientsNativeRun(), &GetMenusNativeRun(),
    };
    Count = int32_t(sizeof(Runs) / sizeof(Runs[0]));
    return Runs;
}

int32_t CountNativeRunRows(const FNativeRun& Run)
{
    int32_t Count = 0;
    for (int32_t P = 0; P < Run.PartCount; ++P)
        Count += Run.Parts[P].Count;
    return Count;
}

// Looks up each row's body at the moment of registration, so a body offered later does not reach a
// row that is already bound.
int32_t RegisterNativeRun(const FNativeRun& Run)
{
    int32_t Stored = 0;
    for (int32_t P = 0; P < Run.PartCount; ++P)
        for (int32_t R = 0; R < Run.Parts[P].Count; ++R)
        {
            const FNativeTableRow& Row = Run.Parts[P].Rows[R];
            const bool Iterator = Row.Body == NB_Iterator;
            const bool Done = Iterator ? UClass::RegisterIteratorFunction(Row.NativeIndex, GetRowIteratorBody(Row),
                                                                          Row.ClassName, Row.FunctionName)
                                       : UClass::RegisterNativeFunction(Row.NativeIndex, GetRowNativeBody(Row),
                                                                        Row.ClassName, Row.FunctionName);
            if (Done)
                ++Stored;
        }
    return Stored;
}

void RegisterEngineNatives()
{
    RegisterNativeRun(GetEngineNativeRun());
}

void RegisterSpecificNatives()
{
    RegisterNativeRun(GetSpecificNativeRun());
}

void RegisterInventoryNatives()
{
    RegisterNativeRun(GetInventoryNativeRun());
}

void RegisterIngredientsNatives()
{
    RegisterNativeRun(GetIngredientsNativeRun());
}

void RegisterMenusNatives()
{
    RegisterNativeRun(GetMenusNativeRun());
}

void RegisterPackageNatives()
{
    RegisterEngineNatives();
    RegisterSpecificNatives();
    RegisterInventoryNatives();
    RegisterIngredientsNatives();
    RegisterMenusNatives();
}

void RegisterAllNativeFunctions()
{
    // Offers must come first, because the later steps bind whatever body is on record at that
    // time; a row without one gets the undefined native.
    OfferSubsystemNativeBodies();
    RegisterCoreNatives();
    RegisterPackageNatives();
    // The guns' natively declared calls bind the bodies registered just now.
    DeclareAllInventoryRemoteFunctions();
    // So do the cameras' view calls.
    DeclareCameraRemoteFunctions();
}

// ---------------------------------------------------------------------------
// Shared bodies.

void EmptyNativeBody(UObject*, void*, void*, uint32_t*)
{
}

// A null Result is accepted and nothing is written. The copy goes through memcpy because Result
// has no type or promised alignment.
void FalseNativeBody(UObject*, void*, void* Result, uint32_t*)
{
    if (Result)
    {
        const int32_t Zero = 0;
        std::memcpy(Result, &Zero, sizeof(Zero));
    }
}

// Finds nothing: the loop is stepped over, its operands unread.
// ---------------------------------------------------------------------------
// Offered bodies.

int32_t ProvideNativeBodies(const FNativeFunctionRow* Rows, int32_t Count)
{
    const FRowIndex& I = BuiltIndex();
    int32_t Taken = 0;
    for (int32_t R = 0; Rows && R < Count; ++R)
    {
        const int32_t Position = FindRow(I, Rows[R].ClassName, Rows[R].FunctionName);
        // An offer with index 0 is matched by names alone; any other index must equal the table's,
        // which catches a body meant for another native.
        if (Position < 0 || !Rows[R].Entry || I.Rows[Position]->Body != NB_Own ||
            (Rows[R].NativeIndex != 0 && Rows[R].NativeIndex != I.Rows[Position]->NativeIndex))
            continue;
        Offered().Natives[Position] = Rows[R].Entry;
        ++Taken;
    }
    return Taken;
}

// Works like ProvideNativeBodies but accepts only NB_Iterator rows, so neither function can fill a
// slot of the other kind.
int32_t ProvideIteratorBodies(const FBytecodeHandlerRow* Rows, int32_t Count)
{
    const FRowIndex& I = BuiltIndex();
    int32_t Taken = 0;
    for (int32_t R = 0; Rows && R < Count; ++R)
    {
        const int32_t Position = FindRow(I, Rows[R].ClassName, Rows[R].FunctionName);
        if (Position < 0 || !Rows[R].Entry || I.Rows[Position]->Body != NB_Iterator ||
            (Rows[R].Index != 0 && Rows[R].Index != I.Rows[Position]->NativeIndex))
            continue;
        Offered().Iterators[Position] = Rows[R].Entry;
        ++Taken;
    }
    return Taken;
}

// Clears the offers but keeps the index, since the tables don't change. Functions already
// registered are not touched.
void ResetNativeBodyProviders()
{
    std::fill(std::begin(Offered().Natives), std::end(Offered().Natives), nullptr);
    std::fill(std::begin(Offered().Iterators), std::end(Offered().Iterators), nullptr);
}

FNativeFunction GetRowNativeBody(const FNativeTableRow& Row)
{
    switch (Row.Body)
    {
    case NB_Empty: return &EmptyNativeBody;
    case NB_False: return &FalseNativeBody;
    case NB_Own:
    {
        // The row is found by address, so callers must pass the table's own row; a copy has no
        // position and gets UndefinedNative.
        const int32_t Position = PositionOf(BuiltIndex(), Row);
        if (Position >= 0 && Offered().Natives[Position])
            return Offered().Natives[Position];
        return &UndefinedNative;
    }
    // Iterator rows end up here, as their bodies have another function type and come from
    // GetRowIteratorBody.
    default: return &UndefinedNative;
    }
}

FBytecodeHandler GetRowIteratorBody(const FNativeTableRow& Row)
{
    if (Row.Body == NB_Iterator)
    {
        const int32_t Position = PositionOf(BuiltIndex(), Row);
        if (Position >= 0 && Offered().Iterators[Position])
            return Offered().Iterators[Position];
    }
    // Reached by rows of any other kind, and by iterator rows that have no offer or lie outside
    // the runs.
    return &UndefinedBytecodeHandler;
}
