/*
 * Adds the collision shapes of a static mesh to an actor descriptor, one for each section that has
 * a usable cooked mesh. The scene's mesh cache supplies the sections for the mesh, scale and skin,
 * as convex pieces or triangle meshes according to UsesConvexPieces. Each shape then gets its
 * material, groups, density and, if asked for, a CCD skeleton.
 */
#include "physics/bodies/MeshShapes.h"

#include "mesh_anim/static_mesh/StaticMesh.h"
#include "physics/PhysicsManager.h"
#include "physics/scene/PhysicsMeshCache.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <cmath>

bool UsesConvexPieces(const UStaticMesh& Mesh, int32_t PhysicsType)
{
    return Mesh.CollisionType == UseCollisionMeshAsConvex || Mesh.CollisionType == UseVisualMeshAsConvex ||
           PhysicsType != 0;
}

int32_t AddStaticMeshShapes(FPhysicsSceneWrapper& Wrapper, physdk::ActorDesc& Desc, FShapeDescList& Storage,
                            const UStaticMesh& Mesh, const FPrimitiveShapeOptions& Options,
                            FScaledCollision** OutScaled)
{
    physdk::Scene* Scene = Wrapper.GetScene();
    if (!Scene)
        return 0;
    // The scale goes into the cached mesh, as the shapes carry none: a DrawScale of 2 with (1,1,3)
    // gives (2,2,6).
    const FVector Scale = Options.DrawScale3D * Options.DrawScale;
    FPhysicsMeshCache& Cache = Wrapper.CookingCache;
    FStaticMeshCollision& Entry = Cache.FindOrAddStaticMeshCollision(Mesh, Scale, true);
    const bool bConvex = UsesConvexPieces(Mesh, Options.PhysicsType);
    FScaledCollision* Scaled =
        Cache.GetStaticMeshCollision(Entry, Scale, bConvex, Options.Skin, Wrapper.bDropCookedStreams);
    // Written even when the lookup fails, but left untouched when there is no scene.
    if (OutScaled)
        *OutScaled = Scaled;
    if (!Scaled)
        return 0;
    int32_t Added = 0;
    for (FScaledSection& Element : Scaled->Elements)
    {
        physdk::ShapeDesc* Shape = nullptr;
        if (bConvex)
        {
            for (const FSkinnedConvex& Variant : Element.Convexes)
                if (Variant.SkinWidth == Options.Skin && Variant.ConvexMesh)
                {
                    Shape = &Storage.Add();
                    Shape->Type = physdk::ShapeConvex;
                    Shape->Convex = Variant.ConvexMesh;
                    Shape->ShapeFlags = 0x8;
                    // The skin may be negative: -2.5 becomes a width of 0.025.
                    Shape->SkinWidth = std::fabs(Options.Skin * 0.01f);
                    break;
                }
        }
        else if (Element.TriangleMesh)
        {
            Shape = &Storage.Add();
            Shape->Type = physdk::ShapeMesh;
            Shape->Mesh = Element.TriangleMesh;
            Shape->ShapeFlags = 0x28;
            Shape->SkinWidth = 0.0f;
        }
        // Sections without a matching mesh are skipped, so the result can be lower than the number
        // of sections.
        if (!Shape)
            continue;
        Shape->Group = Options.Group;
        ApplyShapeMaterialAndGroups(Scene, *Shape, Element.Material, Options.Groups, Options.ActorMaterial, true,
                                    false, true);
        ComputeShapeDensity(Scene, *Shape, Options.Skin <= 0.0f);
        if (bConvex && Options.PhysicsType != 0 && Options.bActorCcd)
            Shape->Skeleton = GPhysicsManager.GetCCDSkeleton(*Shape, Options.bDetailedCcd);
        // Desc holds pointers into Storage, which must therefore outlive its use.
        Desc.Shapes.push_back(Shape);
        ++Added;
    }
    return Added;
}
