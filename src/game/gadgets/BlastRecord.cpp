/*
 * Describes the native blast record to the script's property system by building a struct type
 * whose fields sit at the offsets of FExplosiveRecord, then attaching it to a class as one member.
 * Each call builds a fresh struct type inside the class it is given. The class reference helper
 * serves the record's own field as well as other owners.
 */
#include "game/gadgets/BlastRecord.h"

#include "engine/actor/Actor.h"
#include "engine/level/LevelWorld.h"
#include "object/objects/Class.h"
#include "core/Serializer.h"
#include "object/objects/Property.h"

#include <cstddef>

namespace
{
UStruct* MakeBlastStruct(UClass* Owner)
{
    auto* Record = static_cast<UStruct*>(
        UObject::MakeObject(UStruct::StaticClass(), Owner, FName(u"BlastParameters", FNAME_Add), OF_Public));
    if (!Record)
        return nullptr;
    // Each declaration joins the front of the field list: declared last first.
    if (auto* Done = DeclareProperty<UBoolProperty>(Record, u"bBlastDone", int32_t(offsetof(FExplosiveRecord, ExplosiveFlags))))
        Done->Mask = Explosive_Exploded;
    DeclareProperty<UByteProperty>(Record, u"DamageKind", int32_t(offsetof(FExplosiveRecord, DamageType)));
    DeclareProperty<UIntProperty>(Record, u"Damage", int32_t(offsetof(FExplosiveRecord, Damage)));
    DeclareProperty<UIntProperty>(Record, u"InnerRadius", int32_t(offsetof(FExplosiveRecord, InnerRadius)));
    DeclareProperty<UIntProperty>(Record, u"OuterRadius", int32_t(offsetof(FExplosiveRecord, Radius)));
    if (auto* Sound = DeclareProperty<UObjectProperty>(Record, u"BlastSound", int32_t(offsetof(FExplosiveRecord, BlastSound))))
        Sound->ObjectClass = UObject::StaticClass();
    DeclareClassReference(Record, u"EffectClass", int32_t(offsetof(FExplosiveRecord, EffectClass)));
    // Taken from the native struct rather than summed over the fields, so padding and undeclared
    // members count too.
    Record->ValueBlockSize = int32_t(sizeof(FExplosiveRecord));
    FSerializer Empty;
    // Linking follows the declarations so that it finds the complete field list.
    Record->LinkProperties(Empty, 0);
    return Record;
}
} // namespace

void DeclareBlastParameters(UClass* Class, const char16_t* Name, int32_t Offset)
{
    if (UStruct* Record = MakeBlastStruct(Class))
        if (auto* Property = DeclareProperty<UStructProperty>(Class, Name, Offset))
            Property->StructType = Record;
}

void DeclareClassReference(UField* Owner, const char16_t* Name, int32_t Offset)
{
    if (auto* Property = DeclareProperty<UClassProperty>(Owner, Name, Offset))
    {
        // The stored value is itself a class object; BaseClass narrows it to classes of actors.
        Property->ObjectClass = UClass::StaticClass();
        Property->BaseClass = AActor::StaticClass();
    }
}
