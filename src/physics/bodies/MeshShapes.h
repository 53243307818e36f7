#pragma once
// Shapes of the simulation layer from a static mesh's cooked collision: one
// shape per section of the mesh, convex for moving actors and for meshes
// that ask for convex collision, triangle meshes otherwise. The cooked sets
// come from the scene wrapper's cache, shared by every actor of about the
// same scale.

#include "physics/bodies/PrimitiveShapes.h"

class FPhysicsSceneWrapper;
class UStaticMesh;
struct FScaledCollision;

// Whether the mesh collides as convex pieces on an actor of this physics
// type: convex collision modes, or any actor that moves.
bool UsesConvexPieces(const UStaticMesh& Mesh, int32_t PhysicsType);

// Appends the shapes of the mesh's cooked sections under the actor's draw
// scale to Desc; the number of shapes appended (sections the mesh or the
// scale leave without geometry give none). OutScaled: the cooked set used.
int32_t AddStaticMeshShapes(FPhysicsSceneWrapper& Wrapper, physdk::ActorDesc& Desc, FShapeDescList& Storage,
                            const UStaticMesh& Mesh, const FPrimitiveShapeOptions& Options,
                            FScaledCollision** OutScaled = nullptr);
