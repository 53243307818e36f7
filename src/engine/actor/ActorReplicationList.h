#pragma once
// The replication lists of the actor classes: which replicated properties
// the server sends one connection in an update. The actor's own list
// (AActor::BuildReplicationList) covers the modules and the owner, the
// instigator and the hidden flag; the classes below Actor that replicate
// members of their own (controllers, zone and level infos, the replication
// infos, carried objects) add theirs after their parent's, found by the
// class's name so that a class declared by a package gets them too.
//
// Values compare with the connection's shadow copy: numbers, bytes and
// names by their bits (floats by their pattern), flags by their bit,
// strings without regard to case, dynamic arrays by count and elements.
// A changed object reference the connection cannot name yet keeps the
// channel dirty and is listed only when the shadow still held a reference.

#include <cstdint>

class AActor;
class FRepReferenceContext;
class UClass;
class UProperty;
enum class EModuleMember : uint8_t;

// The list of the actor's class chain, as AActor::BuildReplicationList
// makes it (for overriders that run it first).
int32_t* BuildClassReplicationList(AActor* Actor, const uint8_t* Recent, int32_t* Cursor,
                                   FRepReferenceContext* Context);

// When the named property of Class (looked up once) is replicated and an
// element differs from Recent: writes its replication index (plus the
// element) at Cursor. Answers whether anything was written.
bool AddNamedPropertyIfChanged(UClass* Class, const char16_t* Name, AActor* Actor, const uint8_t* Recent,
                               int32_t*& Cursor, FRepReferenceContext* Context);

// When the member of the actor's modules (its location, rotation, ...) is
// replicated and differs from Recent: writes its replication index at
// Cursor. Answers whether anything was written.
bool AddModuleMemberIfChanged(EModuleMember Member, AActor* Actor, const uint8_t* Recent, int32_t*& Cursor,
                              FRepReferenceContext* Context);

// The property of Class with that name (looked up once, until the object
// system restarts); null when the class has none.
UProperty* FindReplicationProperty(UClass* Class, const char16_t* Name);

// Declares the replicated properties of the engine's actor classes that the
// program has no package for: Actor's modules, Owner, Instigator,
// AttachmentBone and bHidden, and the controller's PlayerReplicationInfo
// and Pawn. The caller links the classes afterwards.
void DeclareReplicatedActorProperties();
