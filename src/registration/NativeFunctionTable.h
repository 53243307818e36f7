#pragma once
// The native function tables of the Engine and game packages, as constant
// data: every row binds one native index to one body, named by its class
// (with prefix) and its exec name ("execTrace", or for a native of a script
// state "exec" + state + "_" + function). Binding uses the index alone.
//
// The launcher runs the registrations once, after the core services start
// and before the engine exists, in this order (RegisterAllNativeFunctions):
//
//   RegisterCoreNatives, RegisterEngineNatives, RegisterSpecificNatives,
//   RegisterInventoryNatives, RegisterIngredientsNatives,
//   RegisterMenusNatives (the launcher's single row, 1879)
//
// Each row goes through UClass::RegisterNativeFunction, or for the iterator
// natives 600..619 UClass::RegisterIteratorFunction; out-of-range and
// duplicate rows are reported there under "Error" and dropped.
//
// Bodies. A row bound to the empty body or the false body gets the shared
// body here. Every other row's body belongs to the subsystem of its class,
// which offers it before the runs (ProvideNativeBodies, in the object
// system's row form, so that subsystems below this one can hand their rows
// over); a row whose subsystem has not offered it is bound to the undefined
// native, which reports "nativeExecUndefined called !" when script reaches
// it. The row stays in the table either way, so a later subsystem only
// fills in the body.

#include "object/objects/NativeTables.h"

#include <cstddef>
#include <cstdint>

enum ENativeBodyKind : uint8_t
{
    NB_Own = 0,  // the class's own body, offered by its subsystem
    NB_Empty,    // the shared empty body
    NB_False,    // the shared false body
    NB_Iterator, // an iterator body, offered by its subsystem
};

struct FNativeTableRow
{
    int32_t NativeIndex;
    const char16_t* ClassName;    // "AActor", "UCanvas"
    const char16_t* FunctionName; // "execTrace"
    ENativeBodyKind Body = NB_Own;
};

// One registration run: its rows, in one or more parts.
struct FNativeRunPart
{
    const FNativeTableRow* Rows;
    int32_t Count;
};

struct FNativeRun
{
    const char16_t* Name; // the registration function's name
    const FNativeRunPart* Parts;
    int32_t PartCount;
};

const FNativeRun& GetEngineNativeRun();      // 1,206 rows (19 iterators)
const FNativeRun& GetSpecificNativeRun();    // 66 rows
const FNativeRun& GetInventoryNativeRun();   // 67 rows
const FNativeRun& GetIngredientsNativeRun(); // 211 rows
const FNativeRun& GetMenusNativeRun();       // 1 row: AMenuLauncher::execPostBeginPlay at 1879
// The Engine run's part with the rows of AController, APlayerController,
// APawn and AAIController (833 rows).
FNativeRunPart GetEngineControllerNativePart();
// The five runs above in registration order; Count receives 5.
const FNativeRun* const* GetNativeRuns(int32_t& Count);
// The number of rows of a run.
int32_t CountNativeRunRows(const FNativeRun& Run);

// Registers every row of a run; the number of rows the registrars stored.
int32_t RegisterNativeRun(const FNativeRun& Run);

void RegisterEngineNatives();
void RegisterSpecificNatives();
void RegisterInventoryNatives();
void RegisterIngredientsNatives();
void RegisterMenusNatives();
// The five runs above, in the launcher's order.
void RegisterPackageNatives();
// The subsystems' offers (OfferSubsystemNativeBodies), RegisterCoreNatives
// and the five runs: the launcher's whole native registration.
void RegisterAllNativeFunctions();

// ---------------------------------------------------------------------------
// Shared bodies.

// Does nothing and writes no result.
void EmptyNativeBody(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits);
// Writes 0 as a 32-bit result (false, 0 or None) and does nothing else.
void FalseNativeBody(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits);

// ---------------------------------------------------------------------------
// Bodies offered by the subsystems.

// Offers bodies for rows of the tables. A row of the object system's row
// form reaches a table row when the class and exec names match (without
// case), its index is the table row's (or 0, which names no index) and the
// table row takes a body of that form: a native body for a row of the class's
// own, an iterator body for an iterator row; rows bound to a shared body keep
// it. Other rows are ignored. A later offer for the same row replaces an
// earlier one. The number of rows that took a body.
int32_t ProvideNativeBodies(const FNativeFunctionRow* Rows, int32_t Count);
int32_t ProvideIteratorBodies(const FBytecodeHandlerRow* Rows, int32_t Count);
template <size_t N>
int32_t ProvideNativeBodies(const FNativeFunctionRow (&Rows)[N])
{
    return ProvideNativeBodies(Rows, int32_t(N));
}
template <size_t N>
int32_t ProvideIteratorBodies(const FBytecodeHandlerRow (&Rows)[N])
{
    return ProvideIteratorBodies(Rows, int32_t(N));
}
// Forgets every offered body (tests).
void ResetNativeBodyProviders();
// The body that the runs register for a row of the tables: the shared body
// of its kind, the offered body, or the undefined entry of its table.
FNativeFunction GetRowNativeBody(const FNativeTableRow& Row);
FBytecodeHandler GetRowIteratorBody(const FNativeTableRow& Row);
