#pragma once
// Which C++ record each native class is built with.
//
// The package tables (ClassTable.h) hold every native class as data. A
// subsystem that defines the real C++ class of some of them (a type declared
// with MG_DECLARE_CLASS) offers those records here, before the package
// registrations run:
//
//     const FNativeClassRow EngineRecords[] = {
//         NativeClassRow<AActor>(0),
//         NativeClassRow<UGameEngine>(0),
//         NativeClassRow<UClient>(0, &UClient::StaticConstructor),
//     };
//     RegisterNativeRecordProvider(u"Engine", EngineRecords);
//
// From such a row registration takes the class record (StaticClass), the
// instance size, the constructor thunk and the static constructor. Super
// class, flags, within class and config name always come from the package
// table, so the flags given to NativeClassRow are not read.
//
// Every other class gets a generic record: a class object that registration
// owns, with the instance size and constructor thunk of its nearest ancestor
// (in the table's class tree) that has a C++ record, Object at the latest.
// Its objects and its default object are therefore C++ objects of that
// ancestor, which is all the code of the subsystems that do not exist yet
// can ask of them.
//
// A provided record has to agree with the tree: the C++ super class of the
// record is the nearest ancestor in the tables that has a C++ record of its
// own. VerifyNativeRecordProviders checks it.
//
// Everything here belongs to the game thread and runs before the object
// system starts; nothing allocates.

#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"

#include <cstddef>
#include <cstdint>

class FString;

// Offers the C++ records of classes of one package. Rows whose class is not
// in that package's table are ignored; a later offer for the same class
// replaces an earlier one. The rows must outlive the process (static
// arrays). The number of rows taken.
int32_t RegisterNativeRecordProvider(const char16_t* PackageName, const FNativeClassRow* Rows, int32_t Count);
template <size_t N>
int32_t RegisterNativeRecordProvider(const char16_t* PackageName, const FNativeClassRow (&Rows)[N])
{
    return RegisterNativeRecordProvider(PackageName, Rows, int32_t(N));
}

// The static constructor of a class, for subsystems that fill the defaults
// of a class whose C++ record comes from elsewhere (the client's config
// properties, the channel table entry of the actor channel...). It wins over
// the static constructor of a provided row. False when no table lists the
// class.
bool SetClassStaticConstructor(const char16_t* ClassName, FStaticConstructor StaticConstructor);

// Forgets every offered record and static constructor (tests).
void ResetNativeRecordProviders();

// The class record that registration uses for a class of the tables (Core
// included): the provided record, or the generic one. Usable before the
// object system starts; null for a name no table lists.
UClass* FindNativeClassRecord(const char16_t* ClassName);
// Whether a subsystem provided the C++ record of the class.
bool HasProvidedNativeRecord(const char16_t* ClassName);
// The instance size and constructor thunk registration gives the class:
// those of the class's own record, or of its nearest ancestor that has one.
// False for a name no table lists.
bool GetNativeRecordLayout(const char16_t* ClassName, int32_t& InstanceSize, FConstructorThunk& Thunk);

// Checks every provided record against the class tree: its C++ super class
// is the record of the nearest ancestor that has a C++ record, and it is at
// least as large as that ancestor. The number of records that fail; the
// first failure is described in FirstProblem when given.
int32_t VerifyNativeRecordProviders(FString* FirstProblem = nullptr);

// ---------------------------------------------------------------------------
// Registration (PackageRegistration.cpp uses these).

// Registers every class of a package table, in table order, through
// UClass::InitNativeClass with its record, and captures each class's native
// table. The number of classes registered (0 for a table that is not one of
// GetPackageClassTables).
struct FPackageClassTable;
int32_t RegisterPackageClassTable(const FPackageClassTable& Table);
