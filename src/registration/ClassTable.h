#pragma once
// The native classes of every package above Core, as constant data: one
// table per package, each listing its classes in the package's registration
// order with the registered name, the super class's registered name and the
// class flags the package passes (UClass::InitNativeClass adds 0x12, and
// 0x400000 for the soft-body names).
//
// Common to every row: within class Object, config name "System", a zero
// identity, object flags 0x4084004 and no static constructor of its own.
// The few exceptions are rows made with ClassRowWithin, ClassRowConfig and
// ClassRowOwnStatic.
//
// The rows say nothing about C++: which C++ record a class is built with is
// decided at registration (NativeRecords.h), so a subsystem that brings the
// real record of a class changes no table.

#include <cstdint>

struct FClassTableRow
{
    const char16_t* ClassName;            // a built-in name, without prefix letter
    const char16_t* SuperName;            // the direct super class's registered name
    uint32_t ClassFlags;                  // as passed
    const char16_t* WithinName = nullptr; // null: Object
    const char16_t* ConfigName = nullptr; // null: "System"
    bool OwnStaticConstructor = false;    // the class fills its defaults itself
};

constexpr FClassTableRow ClassRow(const char16_t* Name, const char16_t* Super, uint32_t Flags)
{
    return FClassTableRow{Name, Super, Flags};
}
// A class whose objects live within another class than Object.
constexpr FClassTableRow ClassRowWithin(const char16_t* Name, const char16_t* Super, uint32_t Flags,
                                        const char16_t* Within)
{
    return FClassTableRow{Name, Super, Flags, Within};
}
// A class that reads its configuration from another file than "System".
constexpr FClassTableRow ClassRowConfig(const char16_t* Name, const char16_t* Super, uint32_t Flags,
                                        const char16_t* Config)
{
    return FClassTableRow{Name, Super, Flags, nullptr, Config};
}
// A class with a static constructor of its own (declares native properties
// or fills class-wide tables); its subsystem provides it.
constexpr FClassTableRow ClassRowOwnStatic(const char16_t* Name, const char16_t* Super, uint32_t Flags)
{
    return FClassTableRow{Name, Super, Flags, nullptr, nullptr, true};
}

struct FPackageClassTable
{
    const char16_t* PackageName; // a built-in name
    const FClassTableRow* Rows;
    int32_t Count;
};

// One table per package, each in its own file.
const FPackageClassTable& GetD3DDrvClassTable();
const FPackageClassTable& GetEngineClassTable();
const FPackageClassTable& GetMGXSpecificClassTable();
const FPackageClassTable& GetMGXInventoryClassTable();
const FPackageClassTable& GetMGXIngredientsClassTable();
const FPackageClassTable& GetMGXMenusClassTable();
const FPackageClassTable& GetSoftBodyClassTable();
const FPackageClassTable& GetRivoAudioClassTable();
const FPackageClassTable& GetWinDrvClassTable();
const FPackageClassTable& GetWindowClassTable();

// The ten tables above in the launcher's registration order (Core, which the
// object system registers, comes before all of them); Count receives 10.
const FPackageClassTable* const* GetPackageClassTables(int32_t& Count);
