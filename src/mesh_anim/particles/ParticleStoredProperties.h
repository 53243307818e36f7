#pragma once
// The stored properties of the emitter actor and its particle emitters
// (the static constructors of their native classes).

class UObject;

// The emitter actor's "Emitters": its list of particle emitters.
void DeclareEmitterActorProperties(UObject* Defaults);
// The particle emitter's settings a package keeps.
void DeclareParticleEmitterProperties(UObject* Defaults);
// The kinds of emitter take their base's properties.
void LinkParticleEmitterProperties(UObject* Defaults);
