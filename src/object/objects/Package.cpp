// Packages.

#include "object/objects/Package.h"

#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"

#include "core/String.h"

// Finds a package by name or makes one, with creation flags that depend on the global LoadPhase at
// that moment. A package that already exists is returned as it stands, so a later change of
// LoadPhase never alters its flags through this path.
int32_t LoadPhase = 0;

MG_IMPLEMENT_CLASS(UPackage)

namespace
{
// Packages that exist only natively: no file is ever looked for them.
const char16_t* const NativeOnlyPackages[] = {u"RivoAudio",   u"XBoxLive", u"PSX2Drv", u"PSX2Render",
                                              u"GameService", u"Window",   u"D3DDrv",  u"WinDrv",
                                              u"XboxDrv",     u"XenonDrv", u"Menus"};
} // namespace

UPackage* FindOrMakePackage(UObject* InOuter, FName PackageName)
{
    if (PackageName.IsNone())
        return nullptr;
    // The search gets InOuter unchanged, so ANY_PACKAGE still works as a wildcard here; only
    // creation needs it turned into null.
    if (UObject* Found =
            UObject::FindObjectByName(UPackage::StaticClass(), InOuter, FName(), FName(), PackageName, true))
        return static_cast<UPackage*>(Found);
    const uint32_t Flags = LoadPhase == 2 ? (OF_ContentSetLoaded | OF_PhaseLoaded | OF_Public) : OF_Public;
    // Found in any package, else made at the top level.
    UObject* Outer = InOuter == ANY_PACKAGE ? nullptr : InOuter;
    UPackage* Package = static_cast<UPackage*>(UObject::MakeObject(UPackage::StaticClass(), Outer, PackageName, Flags));
    // PackageFlags is touched only on a newly made package.
    if (Package)
        for (const char16_t* Text : NativeOnlyPackages)
            if (TextEqualsNoCase(Text, PackageName.GetText()))
                Package->PackageFlags |= PKG_NativeOnly;
    return Package;
}
