// The object kernel's side of the package layer's entries.

#include "object/objects/LoaderSeams.h"

#include "core/Serializer.h"
#include "object/objects/StreamForms.h"

// Routes each call to a function pointer in one shared table, or gives a neutral answer when the
// pointer or a required argument is null. Constant initialization makes the table empty before
// dynamic initializers run, so entries they install are not wiped later.
constinit FLoaderSeams GLoaderSeams;

UObject* LinkerToObject(ULinkerLoad* Linker)
{
    return Linker && GLoaderSeams.LinkerToObject ? GLoaderSeams.LinkerToObject(Linker) : nullptr;
}

ULinkerLoad* ObjectToLinker(UObject* Object)
{
    return Object && GLoaderSeams.ObjectToLinker ? GLoaderSeams.ObjectToLinker(Object) : nullptr;
}

void ClearLinkerExport(ULinkerLoad* Linker, int32_t ExportIndex)
{
    if (Linker && GLoaderSeams.ClearLinkerExport)
        GLoaderSeams.ClearLinkerExport(Linker, ExportIndex);
}

int32_t StoredNameBytes(FSerializer& Ar, FName Name)
{
    const int32_t Position = ObjStream::CompactIndexBytes(Ar.IndexOfName(Name));
    // A saving linker adds the name's own index: compact sizes of 1 and 2 bytes give 3.
    if (GLoaderSeams.IsSavingLinker && GLoaderSeams.IsSavingLinker(Ar))
        return Position + ObjStream::CompactIndexBytes(Name.GetIndex());
    return Position;
}

int32_t StreamObjectThroughMap(UPackageMap* Map, FSerializer& Ar, UClass* ObjectClass, UObject*& Object)
{
    // Without a map the reference goes straight through the stream and counts as sent, hence 1.
    if (!Map || !GLoaderSeams.StreamObject)
    {
        Ar.TransferObjectRef(Object);
        return 1;
    }
    return GLoaderSeams.StreamObject(Map, Ar, ObjectClass, Object);
}

int32_t MapIndexForObject(UPackageMap* Map, UObject* Object)
{
    return Map && GLoaderSeams.IndexForObject ? GLoaderSeams.IndexForObject(Map, Object) : -1;
}

void ReleaseLoaderTables()
{
    if (GLoaderSeams.ReleaseLoaderTables)
        GLoaderSeams.ReleaseLoaderTables();
}
