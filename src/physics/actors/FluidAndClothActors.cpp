/*
 * Registers the fluid and cloth actor classes with the object system.
 */
#include "physics/actors/FluidAndClothActors.h"

#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(AFluid)
MG_IMPLEMENT_CLASS(ACloth)
