// Arbitrary bytes as a package file: the object system (Core classes) is
// built once; each input is written to a file, loaded as a whole package
// through the load linker (header, tables, imports, every export's data and
// after-load step), and everything it made is removed again. Damaged input
// must end in reported errors, never in a crash, a hang or a stray read.

#include "PackageFuzzSupport.h"

#include "Launch/WindowsFileService.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/startup/CoreClasses.h"
#include "platform/win32/TextConvert.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
std::string GFolder;
std::u16string GPackagePath;
int32_t GBuiltInNames = 0;

void StartOnce()
{
    static bool Started = false;
    if (Started)
        return;
    Started = true;
    GFolder = MakeFuzzFolder("fuzz_package");
    GPackagePath = plat::FromUtf8(GFolder + "/FuzzPkg.u");
    GFileService = &GWindowsFileService;
    RegisterBuiltInNames();
    RegisterCorePackage();
    InitObjectSystem(u"");
    GBuiltInNames = NameTable.Num();
    // The object system goes before the class records do.
    std::atexit([] { ShutdownObjectSystem(); });
}

void Forget()
{
    ForgetFuzzPackage(u"FuzzPkg", GBuiltInNames);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    StartOnce();
    const std::string Path = GFolder + "/FuzzPkg.u";
    WriteFuzzInput(Path, Data, Size);
    UObject::LoadPackageByName(nullptr, GPackagePath.c_str(), 0);
    if (GetLoadBatchDepth() != 0)
        std::abort();
    Forget();
    return 0;
}
