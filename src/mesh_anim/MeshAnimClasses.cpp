// The mesh subsystem's class records.

#include "mesh_anim/MeshAnimClasses.h"

#include "engine/EngineClasses.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimNotify.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "mesh_anim/texture/Cubemap.h"
#include "mesh_anim/texture/ShadowBitmap.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectFlags.h"
#include "render_base/RenderBaseClasses.h"

namespace
{
// Each row ties a class to the number passed with it; the static mesh also supplies a static
// constructor function. The table is constant and lasts as long as the program, so the pointer
// handed out below stays valid.
const FNativeClassRow MeshAnimRows[] = {
    NativeClassRow<UMesh>(0),
    NativeClassRow<ULodMesh>(0x40),
    NativeClassRow<UMeshInstance>(0),
    NativeClassRow<ULodMeshInstance>(0x8),
    NativeClassRow<USkeletalMesh>(0x40),
    NativeClassRow<UMeshAnimation>(0x40),
    NativeClassRow<UStaticMesh>(0x2040, &UStaticMesh::StaticConstructor),
    NativeClassRow<UStaticMeshInstance>(0),
    NativeClassRow<UShadowBitmapMaterial>(0),
    NativeClassRow<USkeletalMeshInstance>(0x8),
    NativeClassRow<UAnimNotify>(0),
    NativeClassRow<UAnimNotify_Effect>(0),
    NativeClassRow<UAnimNotify_DestroyEffect>(0),
    NativeClassRow<UAnimNotify_Sound>(0),
    NativeClassRow<UAnimNotify_StopSound>(0),
    NativeClassRow<UAnimNotify_Script>(0),
    NativeClassRow<UAnimNotify_Scripted>(0),
    NativeClassRow<UAnimNotify_Message>(0),
    NativeClassRow<UCubemap>(0x40),
    NativeClassRow<UTextBitmap>(0),
};
} // namespace

const FNativeClassRow* GetMeshAnimNativeRecords(int32_t& Count)
{
    // Derived from the array itself, so a new row is counted without further change; the 20 rows
    // here give 20.
    Count = int32_t(sizeof(MeshAnimRows) / sizeof(MeshAnimRows[0]));
    return MeshAnimRows;
}

void RegisterMeshLibraryClasses()
{
    // FNAME_Add enters the name if it is not in the name table yet.
    const FName Engine(u"Engine", FNAME_Add);
    int32_t Count = 0;
    // Each getter overwrites Count, so its rows must be registered before the next getter is
    // called. The mesh rows come last, after the engine's and the render base's, and all three
    // sets go into the same package.
    const FNativeClassRow* Rows = GetEngineNativeRecords(Count);
    RegisterNativeClassRows(Engine, Rows, Count);
    Rows = GetRenderBaseNativeRecords(Count);
    RegisterNativeClassRows(Engine, Rows, Count);
    Rows = GetMeshAnimNativeRecords(Count);
    RegisterNativeClassRows(Engine, Rows, Count);
}
