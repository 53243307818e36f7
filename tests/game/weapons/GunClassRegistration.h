#pragma once
// The classes a gun test with meshes needs: the inventory classes (under the
// level tests' package), then the render base and mesh classes.

#include "game/GameClasses.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "object/objects/NativeClassTable.h"
#include "render_base/RenderBaseClasses.h"

inline void RegisterGunAndMeshClasses()
{
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    Rows = GetRenderBaseNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
    Rows = GetMeshAnimNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
    ProcessPendingRegistrations();
}
