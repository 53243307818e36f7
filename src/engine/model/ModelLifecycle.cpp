// The model's records, emptying and tear-down: the projector records that
// nodes hold together with the level are detached before anything that holds
// them goes away.

#include "engine/Projector.h"
#include "engine/level/LevelProjectors.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderServices.h"

#include "object/objects/Class.h"

#include <cstring>

MG_IMPLEMENT_CLASS(UPolys)
MG_IMPLEMENT_CLASS(UModel)

FModelSurface::~FModelSurface()
{
    delete Polygon;
}

FModelSection::FModelSection() : CacheId(MakeRenderCacheId(RCT_VertexStream))
{
}

int32_t FModelSection::GetComponents(FVertexComponent* Components)
{
    Components[0] = {VCT_Float3, VU_Position};
    Components[1] = {VCT_Float3, VU_Normal};
    Components[2] = {VCT_Float4, VU_Tangent};
    Components[3] = {VCT_Float2, VU_TexCoord0};
    Components[4] = {VCT_Float2, VU_TexCoord0 + 1};
    return 5;
}

void FModelSection::CopyData(void* Destination)
{
    if (Vertices.Num())
        std::memcpy(Destination, Vertices.GetData(), size_t(GetByteSize()));
}

FModelLightMapPage::FModelLightMapPage() : InnerCacheId(MakeRenderCacheId(RCT_Texture))
{
}

namespace
{
// The level the model's light maps belong to: that of the first light-map
// page, else of the first light map, else none.
ULevel* FindOwningLevel(const UModel& Model)
{
    if (Model.LightMapPages.Num() && Model.LightMapPages[0]->Level)
        return Model.LightMapPages[0]->Level;
    if (Model.LightMaps.Num())
        return Model.LightMaps[0].Level;
    return nullptr;
}

// Every node's projector records leave the level's list and are released,
// last first.
void DetachProjectors(UModel& Model, ULevel* Level)
{
    for (int32_t NodeIndex = 0; NodeIndex < Model.Nodes.Num(); ++NodeIndex)
    {
        TArray<FStaticProjectorInfo*>& List = Model.Nodes[NodeIndex].AttachedProjectors;
        if (!List.Num())
            continue;
        ForgetStaticProjectorArray(Level, &List);
        for (int32_t I = List.Num() - 1; I >= 0; --I)
        {
            FStaticProjectorInfo* Info = List[I];
            if (Info && Info->RenderInfo)
                Info->RenderInfo->ReleaseReference();
            delete Info;
            List.Remove(I);
        }
    }
}
} // namespace

UModel::~UModel()
{
    TearDownOnceInDestructor();
    DetachProjectors(*this, nullptr);
    EmptyLightMapPages();
}

void UModel::TearDown()
{
    DetachProjectors(*this, FindOwningLevel(*this));
    UPrimitive::TearDown();
}

void UModel::EmptyLightMapPages()
{
    for (FModelLightMapPage* Page : LightMapPages)
        delete Page;
    LightMapPages.Empty();
}

void UModel::ClearModel(bool ClearSurfaceData, bool CreateNewPolygons, ULevel* Level)
{
    DetachProjectors(*this, Level ? Level : FindOwningLevel(*this));
    Nodes.Empty();
    NodeBoxes.Empty();
    HullData.Empty();
    Leaves.Empty();
    VertexPool.Empty();
    LightActors.Empty();
    LightMaps.Empty();
    EmptyLightMapPages();
    Sections.Empty();
    if (ClearSurfaceData)
    {
        Directions.Empty();
        Positions.Empty();
        Surfaces.Empty();
    }
    if (CreateNewPolygons)
        SourcePolygons = static_cast<UPolys*>(MakeObject(UPolys::StaticClass(), GetOuter(), FName(), 0));
    ModelValueC = 4;
    Zones.Empty();
}
