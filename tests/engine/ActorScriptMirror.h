#pragma once
// The script side of the actor record, built in code the way the script
// package declares it: the ten module structs with their members (each of its
// kind, in order) as struct properties of class Actor, then the bookkeeping
// members. Members that script does not see are declared as byte runs, so
// that the linked script offsets and the C++ record agree member for member;
// linking the class then lets the actor's layout check compare them.
//
// After the mirror, the native actor classes below Actor see the inherited
// properties (their chains are rebuilt) and the defaults the game's script
// gives every actor are set: Role Authority, draw scales 1.

#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <cstdint>
#include <vector>

class FMirrorBuilder
{
public:
    // Properties are added to Owner in order; offsets count from Start.
    FMirrorBuilder(UStruct* InOwner, int32_t InStart) : Owner(InOwner), Offset(InStart) {}

    UByteProperty* Byte(const char16_t* Name, int32_t At, int16_t Count = 1);
    UIntProperty* Int(const char16_t* Name, int32_t At, int16_t Count = 1);
    UFloatProperty* Float(const char16_t* Name, int32_t At);
    UNameProperty* Name(const char16_t* Name, int32_t At);
    UObjectProperty* Object(const char16_t* Name, int32_t At, UClass* ObjectClass);
    UStructProperty* Struct(const char16_t* Name, int32_t At, UStruct* Type, int16_t Count = 1);
    // A dynamic array of objects or of structs.
    UArrayProperty* ObjectArray(const char16_t* Name, int32_t At, UClass* ObjectClass);
    UArrayProperty* StructArray(const char16_t* Name, int32_t At, UStruct* Type);
    UArrayProperty* IntArray(const char16_t* Name, int32_t At);
    // A 32-bit word of bools: Names[i] is bit i.
    void Bools(int32_t At, std::initializer_list<const char16_t*> Names);
    // Bytes script does not see, up to At.
    void FillTo(int32_t At);

    // Orders the children and links the owner (offsets computed afresh).
    void Finish();

    UStruct* Owner;

private:
    template <class T>
    T* Add(const char16_t* Name, int32_t At, int32_t Alignment, int32_t Bytes, uint32_t Flags = 0);
    void Place(int32_t At, int32_t Alignment);

    int32_t Offset;
    int32_t FillerCount = 0;
    std::vector<UProperty*> Properties;
};

// Declares Actor's script side in package Engine and relinks the native
// actor classes; sets the script defaults on their default objects.
void DeclareActorScriptMirror();

// The struct types the mirror made (by name), for tests that build script
// code reading members.
UStruct* FindMirrorStruct(const char16_t* Name);

// Relinks Actor and every class below it, parents first, keeping their
// offsets (after a test changed the flags of Actor's properties).
void RelinkActorClassChains();
