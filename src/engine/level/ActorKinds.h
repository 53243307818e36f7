#pragma once
// Class tests of actors: the prime-keyed class test, and the game classes the
// level's kind lists and tick look for by name (found once per process).
// ComputeActorKindMask (LevelActorLists.h) builds an actor's kind mask.

class AActor;
class UClass;

// The actor is of the class or a subclass (false for a null class).
bool IsActorOfClass(const AActor* Actor, const UClass* Class);
// The actor is a computer-controlled character's pawn (class NPCPawn).
bool IsNPCPawn(const AActor* Actor);
// Forgets the classes found by name (tests that restart the object system).
void ResetActorKindClasses();
