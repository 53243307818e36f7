#pragma once
// The package tests' fixture: the object system with the test classes, an
// in-memory file service, a System object whose search path finds "Name.u"
// in the working folder for package Name, and a package "PkgA" with objects of several
// classes, every property kind, a script class with a function whose bytecode
// refers to objects and names, and a group.

#include "MemoryFileService.h"
#include "ObjectTestSupport.h"
#include "TestClasses.h"

#include "object/objects/Class.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"

#include <vector>

// The package of a package file (UObject::LoadPackageByName), or null.
inline UPackage* LoadPackageFile(UObject* Outer, const char16_t* FileName, uint32_t LoadFlags)
{
    return Cast<UPackage>(UObject::LoadPackageByName(Outer, FileName, LoadFlags));
}

class PackageTest : public ObjectSystemTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds PkgA in memory (see above).
    UPackage* BuildPackageA();
    // Removes the package, everything inside it and its linkers from memory.
    void PurgePackage(const char16_t* PackageName);
    UObject* Find(const char16_t* Path);

    static std::vector<uint8_t> ScriptProgram(uint32_t Handle, int32_t NameIndex);

    // A package of Core classes with a class that does not fit its native
    // class: Base derives from Core's TextBuffer, Fake from Base, and Fake's
    // export says it is native itself (no C++ class backs it); Thing is an
    // object of Fake. Damaged, Base's data names Thing as its super: Base
    // keeps no value block, and Fake's objects would be sized by Fake alone.
    std::vector<uint8_t> WriteMisfitClassPackage(bool Damaged);

    FMemoryFileService Files;
};
