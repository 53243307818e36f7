/*
 * Gives the registration tests a model of the class tree that they can question by name. The
 * constructor first collects the Core classes and the package table rows into one list, then
 * indexes it by folded name. Find uses that index, Chain follows super names through Find, and
 * IsUnder searches the chain.
 */
#include "RegistrationTestSupport.h"

#include "core/Memory.h"
#include "core/Names.h"
#include "core/PlatformServices.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"
#include "object/startup/CoreClasses.h"
#include "object/startup/CoreNatives.h"
#include "object/startup/CoreStartup.h"
#include "registration/NativeFunctionTable.h"
#include "registration/PackageRegistration.h"

#include <filesystem>

// Only a to z are raised and other characters pass unchanged; null gives an empty string.
std::u16string Folded(const char16_t* Text)
{
    std::u16string Out;
    for (; Text && *Text; ++Text)
        Out.push_back(*Text >= u'a' && *Text <= u'z' ? char16_t(*Text - u'a' + u'A') : *Text);
    return Out;
}

FTestClassTree::FTestClassTree()
{
    int32_t CoreCount = 0;
    const FNativeClassRow* CoreRows = GetCoreClassRows(CoreCount);
    for (int32_t I = 0; I < CoreCount; ++I)
    {
        FTestClass Class;
        Class.Name = CoreRows[I].ClassName;
        Class.Package = u"Core";
        UClass* Record = CoreRows[I].Record();
        UClass* Super = CoreRows[I].SuperClass ? CoreRows[I].SuperClass() : nullptr;
        // Core rows give the super as a class record, so its name is found by searching for that
        // record. A class that is its own super keeps an empty name and counts as a root.
        for (int32_t J = 0; Super && Super != Record && J < CoreCount; ++J)
            if (CoreRows[J].Record() == Super)
                Class.Super = CoreRows[J].ClassName;
        Classes.push_back(Class);
    }
    int32_t TableCount = 0;
    const FPackageClassTable* const* Tables = GetPackageClassTables(TableCount);
    for (int32_t T = 0; T < TableCount; ++T)
        for (int32_t I = 0; I < Tables[T]->Count; ++I)
            Classes.push_back(FTestClass{Tables[T]->Rows[I].ClassName, Tables[T]->PackageName, &Tables[T]->Rows[I],
                                         Tables[T]->Rows[I].SuperName});
    for (size_t I = 0; I < Classes.size(); ++I)
        ByName.emplace(Folded(Classes[I].Name.c_str()), I);
}

const FTestClass* FTestClassTree::Find(const std::u16string& Name) const
{
    const auto Found = ByName.find(Folded(Name.c_str()));
    return Found == ByName.end() ? nullptr : &Classes[Found->second];
}

std::vector<std::u16string> FTestClassTree::Chain(const std::u16string& Name) const
{
    std::vector<std::u16string> Out;
    // The limit of 64 ends the walk if super names form a loop.
    for (const FTestClass* Class = Find(Name); Class && Out.size() < 64; Class = Find(Class->Super))
    {
        Out.push_back(Class->Name);
        if (Class->Super.empty())
            break;
    }
    return Out;
}

// The chain starts with the class itself, so a known class is under itself. An unknown name has an
// empty chain and gives false.
bool FTestClassTree::IsUnder(const std::u16string& Name, const std::u16string& Ancestor) const
{
    for (const std::u16string& Link : Chain(Name))
        if (Folded(Link.c_str()) == Folded(Ancestor.c_str()))
            return true;
    return false;
}
