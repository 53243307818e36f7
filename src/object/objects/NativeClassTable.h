#pragma once
// Package class registration as data. Each package (Core, the engine, the
// game packages, the sound and window packages) lists its native classes in
// one static array of rows, in its registration order, and registers them
// in one call before the object system starts:
//
//     const FNativeClassRow EngineClassRows[] = {
//         NativeClassRow<UPrimitive>(CLASS_Abstract),
//         NativeClassRow<UInput, UObject>(CLASS_Transient, nullptr, u"PC_input"),
//         ...
//     };
//     RegisterNativeClassRows(FName(u"Engine"), EngineClassRows);
//
// Every row goes through UClass::InitNativeClass with the package name, a
// zero identity and the registration object flags, and then its native
// table is captured (none for an abstract class). A class may come before
// its super class: the super class's static record exists already, only its
// registration comes later.

#include "object/objects/Class.h"

#include <cstddef>
#include <cstdint>

using FStaticClassFunction = UClass* (*)();

struct FNativeClassRow
{
    FStaticClassFunction Record;      // the class's StaticClass
    FStaticClassFunction SuperClass;  // the super class's StaticClass; the class's own for the root class
    FStaticClassFunction WithinClass; // class the outer of every object must be of
    int32_t InstanceSize;             // sizeof the C++ class
    uint32_t ClassFlags;              // before the bits registration adds
    const char16_t* ClassName;
    const char16_t* ConfigName; // null: "System"
    FConstructorThunk Constructor;
    FStaticConstructor StaticConstructor;
    bool BaseWalksOnly; // objects of the C++ class stream through the base walks alone
};

// The row of a class declared with MG_DECLARE_CLASS.
template <class T, class TWithin = UObject>
constexpr FNativeClassRow NativeClassRow(uint32_t ClassFlags, FStaticConstructor StaticConstructor = nullptr,
                                         const char16_t* ConfigName = nullptr)
{
    return FNativeClassRow{&T::StaticClass,
                           &T::Super::StaticClass,
                           &TWithin::StaticClass,
                           int32_t(sizeof(T)),
                           ClassFlags,
                           T::StaticClassNameText,
                           ConfigName,
                           &T::InternalConstructor,
                           StaticConstructor,
                           StreamsThroughBaseWalks<T>};
}

// Registers one row in package PackageName; the class record.
UClass* RegisterNativeClassRow(FName PackageName, const FNativeClassRow& Row,
                               uint32_t ObjectFlags = OF_NativeClassRegistration);
// Registers the rows in order; the number of rows registered.
int32_t RegisterNativeClassRows(FName PackageName, const FNativeClassRow* Rows, int32_t Count,
                                uint32_t ObjectFlags = OF_NativeClassRegistration);
template <size_t N>
int32_t RegisterNativeClassRows(FName PackageName, const FNativeClassRow (&Rows)[N],
                                uint32_t ObjectFlags = OF_NativeClassRegistration)
{
    return RegisterNativeClassRows(PackageName, Rows, int32_t(N), ObjectFlags);
}
