// The stored properties of the emitter actor and its particle emitters: the
// actor's list of emitters, and the settings a placed effect needs to spawn
// and move its particles (how many, how often, how long they live, where
// they start, how fast and how big, what accelerates them, its flag word).
// A map package keeps them; a loaded emitter gets them back.

#include "mesh_anim/particles/ParticleStoredProperties.h"

#include "core/Serializer.h"
#include "engine/maps/StoredProperties.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <cstddef>

void DeclareEmitterActorProperties(UObject* Defaults)
{
    auto* Actor = static_cast<AEmitter*>(Defaults);
    UClass* Class = Defaults ? Defaults->GetClass() : nullptr;
    if (!Class || HasProperty(Class, u"Emitters"))
        return;
    auto* List = DeclareProperty<UArrayProperty>(Class, u"Emitters", NativeMemberOffset(Actor, &AEmitter::EmitterList));
    if (auto* Entry = DeclareProperty<UObjectProperty>(List, u"ObjectProperty0", 0))
        Entry->ObjectClass = UParticleEmitter::StaticClass();
}

void DeclareParticleEmitterProperties(UObject* Defaults)
{
    auto* Emitter = static_cast<UParticleEmitter*>(Defaults);
    UClass* Class = Defaults ? Defaults->GetClass() : nullptr;
    if (!Class || HasProperty(Class, u"ParticleCapacity"))
        return;
    auto Offset = [Emitter](auto Member) { return NativeMemberOffset(Emitter, Member); };
    UStruct* Range = MakeStoredStruct(Class, u"StoredParticleRange", int32_t(sizeof(FRange)),
                                      {{u"Min", int32_t(offsetof(FRange, Min))}, {u"Max", int32_t(offsetof(FRange, Max))}},
                                      true);
    UStruct* RangeVector =
        MakeStoredStruct(Class, u"StoredParticleRangeVector", int32_t(sizeof(FRangeVector)),
                         {{u"XMin", int32_t(offsetof(FRangeVector, X) + offsetof(FRange, Min))},
                          {u"XMax", int32_t(offsetof(FRangeVector, X) + offsetof(FRange, Max))},
                          {u"YMin", int32_t(offsetof(FRangeVector, Y) + offsetof(FRange, Min))},
                          {u"YMax", int32_t(offsetof(FRangeVector, Y) + offsetof(FRange, Max))},
                          {u"ZMin", int32_t(offsetof(FRangeVector, Z) + offsetof(FRange, Min))},
                          {u"ZMax", int32_t(offsetof(FRangeVector, Z) + offsetof(FRange, Max))}},
                         true);
    UStruct* Vector = MakeStoredStruct(Class, u"StoredParticleVector", int32_t(sizeof(FVector)),
                                       {{u"X", int32_t(offsetof(FVector, X))},
                                        {u"Y", int32_t(offsetof(FVector, Y))},
                                        {u"Z", int32_t(offsetof(FVector, Z))}},
                                       true);
    // Declared last first: each joins the front of the field list.
    DeclareStruct(Class, u"Acceleration", Offset(&UParticleEmitter::Acceleration), Vector);
    DeclareStruct(Class, u"InitialSizeRange", Offset(&UParticleEmitter::InitialSizeRange), RangeVector);
    DeclareStruct(Class, u"InitialVelocityRange", Offset(&UParticleEmitter::InitialVelocityRange), RangeVector);
    DeclareStruct(Class, u"SpawnPositionRange", Offset(&UParticleEmitter::SpawnPositionRange), RangeVector);
    DeclareStruct(Class, u"LifeSpanRange", Offset(&UParticleEmitter::LifeSpanRange), Range);
    DeclareProperty<UFloatProperty>(Class, u"InitialSpawnRate", Offset(&UParticleEmitter::InitialSpawnRate));
    DeclareProperty<UFloatProperty>(Class, u"SpawnRate", Offset(&UParticleEmitter::SpawnRate));
    DeclareProperty<UIntProperty>(Class, u"EmitterFlags", Offset(&UParticleEmitter::Flags));
    DeclareProperty<UIntProperty>(Class, u"ParticleCapacity", Offset(&UParticleEmitter::ParticleCapacity));
    FSerializer Empty;
    Class->LinkProperties(Empty, 0);
}

void LinkParticleEmitterProperties(UObject* Defaults)
{
    // A kind of emitter sees the properties its base declared.
    if (UClass* Class = Defaults ? Defaults->GetClass() : nullptr)
    {
        FSerializer Empty;
        Class->LinkProperties(Empty, 0);
    }
}
