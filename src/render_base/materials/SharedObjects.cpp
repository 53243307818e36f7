// The process-wide objects of the drawing code.

#include "render_base/materials/SharedObjects.h"

#include "core/Array.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

namespace
{
// Keeps one list of the addresses of native object pointers so that they can all be nulled
// together. Registration adds an address here and, when it exists, to GTempObjects; the reset
// takes it out of both. The reset writes through each stored address, so a registered variable
// must still exist at that time.
TArray<UObject**>& RegisteredAddresses()
{
    static TArray<UObject**> Addresses;
    return Addresses;
}
} // namespace

void AddNativeObjectReference(UObject** Address)
{
    if (!Address)
        return;
    RegisteredAddresses().AddUniqueItem(Address);
    // Without a holder, only an object already stored at the address is rooted, so fill the
    // pointer before registering it.
    if (GTempObjects)
        GTempObjects->NativeReferences.AddUniqueItem(Address);
    else if (*Address)
        (*Address)->SetFlags(OF_Rooted);
}

UObject* MakeTransientObject(UClass* Class)
{
    UObject* Object = UObject::MakeObject(Class, GetTransientPackage(), FName(), 0);
    if (Object)
        UObject::RunNativeConstructor(Object);
    return Object;
}

void ResetSharedRenderObjects()
{
    for (UObject** Address : RegisteredAddresses())
    {
        if (GTempObjects)
            GTempObjects->NativeReferences.RemoveItem(Address);
        *Address = nullptr;
    }
    RegisteredAddresses().Empty();
}
