// Neutral bodies of the entry points that later parts of the object system
// provide (see ObjectHooks.h): the package map and network struct forms.
// Each part replaces its bodies here when it lands.

#include "object/ObjectHooks.h"

#include "core/Serializer.h"

#include "object/Class.h"
#include "object/Property.h"
#include "object/StateFrame.h"

int32_t LoadPhase = 0;

// --- Package map and network struct forms -------------------------------------

int32_t StreamObjectThroughMap(UPackageMap*, FSerializer& Ar, UClass*, UObject*& Object)
{
    Ar.TransferObjectRef(Object);
    return 1;
}

int32_t NetSerializeStructValue(UStructProperty* Property, FSerializer& Ar, UPackageMap*, uint8_t* Element,
                                int32_t Carried, int32_t)
{
    if (Property->StructType)
        Property->StructType->SerializeBinaryProperties(Ar, Element, 0);
    return Carried;
}
