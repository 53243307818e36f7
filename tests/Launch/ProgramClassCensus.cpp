/*
 * Walks the native class tables row by row, looks each class up by its path and tallies the
 * results in one census. Core's rows come first, then the package tables, and a last pass compares
 * the engine's records with what the lookup returns. A failed check does not stop the walk but
 * appends a line to Problems, so an empty text means that every check passed.
 */
#include "ProgramClassCensus.h"

#include "engine/Engine.h"
#include "engine/EngineClasses.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/CoreClasses.h"
#include "platform/win32/TextConvert.h"
#include "registration/ClassTable.h"

namespace
{
UClass* FindClass(const char16_t* Package, const char16_t* Name)
{
    const std::u16string Path = std::u16string(Package) + u"." + Name;
    return static_cast<UClass*>(UObject::FindObjectByPath(UClass::StaticClass(), nullptr, Path.c_str(), true));
}

void Count(FProgramClassCensus& Census, const char16_t* Package, const char16_t* Name, bool NeedsDefaults)
{
    // Counted before the lookup, so Listed minus Registered is the number of classes not found.
    ++Census.Listed;
    const std::string Text = plat::ToUtf8(Package) + "." + plat::ToUtf8(Name);
    UClass* Class = FindClass(Package, Name);
    if (!Class)
    {
        Census.Problems += Text + ": not registered\n";
        return;
    }
    ++Census.Registered;
    // The bits are compared with the whole mask, since a plain & would accept a class that has
    // only some of them.
    const bool Complete =
        Class->ObjectIndex != -1 && Class->ObjectFlags != PendingRegistrationMarker &&
        (Class->ObjectFlags & OF_Native) &&
        (Class->ClassBits & CLASS_NativeRegistrationBits) == CLASS_NativeRegistrationBits &&
        (!NeedsDefaults || (Class->GetDefaultObject() && Class->GetDefaultObject()->GetClass() == Class));
    if (Complete)
        ++Census.Completed;
    else
        Census.Problems += Text + ": not completed\n";
}
} // namespace

FProgramClassCensus TakeProgramClassCensus()
{
    FProgramClassCensus Census;
    int32_t CoreCount = 0;
    const FNativeClassRow* CoreRows = GetCoreClassRows(CoreCount);
    for (int32_t I = 0; I < CoreCount; ++I)
        Count(Census, u"Core", CoreRows[I].ClassName, false);
    int32_t TableCount = 0;
    const FPackageClassTable* const* Tables = GetPackageClassTables(TableCount);
    for (int32_t T = 0; T < TableCount; ++T)
        for (int32_t I = 0; I < Tables[T]->Count; ++I)
            Count(Census, Tables[T]->PackageName, Tables[T]->Rows[I].ClassName, true);

    // The engine's classes are built with the engine's own C++ records.
    int32_t EngineCount = 0;
    // Compares addresses, so another class object under the same name is reported too. The counts
    // stay untouched here: all three can agree while Problems has lines.
    const FNativeClassRow* EngineRows = GetEngineNativeRecords(EngineCount);
    for (int32_t I = 0; I < EngineCount; ++I)
        if (FindClass(u"Engine", EngineRows[I].ClassName) != EngineRows[I].Record())
            Census.Problems += "Engine." + plat::ToUtf8(EngineRows[I].ClassName) + ": not the engine's record\n";
    return Census;
}
