#pragma once
// The render tests' fixture: the mesh tests' object system with actors,
// static meshes and materials made here, and a recording render interface.

#include "../mesh_anim/MeshTestSupport.h"

#include "engine/actor/Actor.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "object/objects/Package.h"
#include "render_base/materials/Material.h"

#include <string>
#include <vector>

class UModel;

class RenderTest : public MeshAnimTest
{
protected:
    // Adds the scene renderer's own material classes to the mesh tests' ones.
    void SetUp() override;
    void TearDown() override;

    template <class T>
    T* Make()
    {
        auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Object);
        return Object;
    }
    AActor* MakeActor(const FVector& Location = FVector(0, 0, 0));
    // A static mesh actor: a built mesh of unit-ish boxes, one section per
    // material given (null: an opaque constant colour).
    AActor* MakeStaticMeshActor(const std::vector<UMaterial*>& SectionMaterials, const FVector& Location);
    UMaterial* Opaque();
    UMaterial* Translucent();
    // A model of one render section with two nodes: a square over corners
    // 0-3 and a triangle over corners 4-6, with the planes, spheres and zone
    // bytes (back, front) given.
    UModel* MakeTwoNodeModel(const FVector (&Corners)[7], const FPlane (&Planes)[2], const FPlane (&Spheres)[2],
                             uint8_t BackZone, uint8_t FrontZone);
    // The recorded calls of the given names, as "Name Args" lines.
    std::vector<std::string> Calls(const std::vector<std::u16string>& Names) const;

    FRecordingRenderInterface RI;
    std::vector<AActor*> Actors;
};
