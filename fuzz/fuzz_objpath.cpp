// Object paths from arbitrary text: resolving, creating packages on the way
// and finding by path, by package and name and by class.
//
// Input: byte 0 holds the options (bit 0: text as UTF-16 little-endian, else
// one character per byte; bit 1: create packages; bit 2: start the search
// in any package). The rest is the path. The object system is restarted
// every few hundred inputs so the packages made on the way stay bounded.

#include "core/Names.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/ObjectLoad.h"
#include "object/startup/CoreClasses.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

void StartObjects()
{
    RegisterCorePackage();
    InitObjectSystem(u"");
    // Registered after the class records exist, so the objects go first at exit.
    static const bool Registered = (std::atexit([] { ShutdownObjectSystem(); }), true);
    (void)Registered;
    UPackage* Pkg = FindOrMakePackage(nullptr, FName(u"Pkg"));
    FindOrMakePackage(Pkg, FName(u"Grp"));
}

int32_t GRuns = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    if (!NamesInitialized())
        RegisterBuiltInNames();
    if (!IsObjectSystemStarted())
        StartObjects();

    const uint8_t Options = Data[0];
    std::vector<char16_t> Text;
    if (Options & 1)
        for (size_t I = 1; I + 1 < Size; I += 2)
            Text.push_back(char16_t(Data[I] | (Data[I + 1] << 8)));
    else
        for (size_t I = 1; I < Size; ++I)
            Text.push_back(char16_t(Data[I]));
    Text.push_back(0);
    const bool Create = (Options & 2) != 0;
    UObject* const Start = (Options & 4) ? ANY_PACKAGE : nullptr;

    UObject* Outer = Start;
    char16_t Last[ResolvedNameChars];
    Last[ResolvedNameChars - 1] = u'!';
    if (ResolvePath(Outer, Text.data(), Last, Create, false))
    {
        size_t Length = 0;
        while (Length < ResolvedNameChars && Last[Length])
            ++Length;
        Check(Length < ResolvedNameChars);
        Check(Outer == Start || UObject::IsValidObject(Outer));
    }
    else
    {
        Check(Outer == Start);
    }

    if (Create)
    {
        UObject::LoadObjectByPath(nullptr, Start, Text.data(), nullptr, LOAD_Quiet);
        LoadClassByPath(UObject::StaticClass(), Start, Text.data(), nullptr, LOAD_Quiet);
    }
    else
    {
        UObject::FindObjectByPath(nullptr, ANY_PACKAGE, Text.data(), false);
    }
    Check(GetLoadBatchDepth() == 0);

    if (++GRuns % 256 == 0)
        ShutdownObjectSystem();
    return 0;
}
