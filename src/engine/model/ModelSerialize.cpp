// The stored form of the BSP model and of its polygon lists, field by field
// with the package version gates. One routine per record serves loading,
// saving and reference walks; V is the stream's package version.
//
// Counts read from a stream are refused when the stream cannot hold that
// many elements, so a damaged count never allocates beyond the data. After a
// load every index is checked (ValidateModel); a model that fails is
// reported, emptied and the stream's error flag set.

#include "engine/model/Model.h"

#include "core/CompactIndex.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "engine/LevelRecords.h"
#include "object/config/SystemObject.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/StreamForms.h"

#include <cstring>
#include <type_traits>

namespace
{
// The engine's platform value is 1: surfaces without portal or occluder
// polygons store none, and newer packages carry no light maps.
bool OnPlatformOne()
{
    return GSystem && GSystem->Platform == 1;
}

void Compact(FSerializer& Ar, int32_t& Value)
{
    SerializeCompactIndex(Ar, Value);
}

// Values the stream carries but the model does not keep: written as given,
// read and dropped.
void SkipCompact(FSerializer& Ar, int32_t Written)
{
    SerializeCompactIndex(Ar, Written);
}
void SkipInt(FSerializer& Ar, int32_t Written)
{
    Ar << Written;
}
void SkipFloat(FSerializer& Ar)
{
    float Value = 0.0f;
    Ar << Value;
}
void SkipBytes(FSerializer& Ar, int32_t Count, uint8_t Fill)
{
    uint8_t Bytes[16];
    std::memset(Bytes, Fill, sizeof(Bytes));
    Ar.TransferBytes(Bytes, Count);
}
void SkipObject(FSerializer& Ar)
{
    UObject* Object = nullptr;
    Ar.TransferObjectRef(Object);
}
void SkipVector(FSerializer& Ar)
{
    FVector Value;
    Ar << Value;
}

void TransferMatrix(FSerializer& Ar, FMatrix& Matrix)
{
    for (auto& Row : Matrix.M)
        for (float& Value : Row)
            Ar << Value;
}

// The element count of an array: on load, a negative count or one the
// stream cannot hold (at MinBytes per element) sets the error and gives 0.
int32_t TransferCount(FSerializer& Ar, int32_t Count, int32_t MinBytes)
{
    Compact(Ar, Count);
    if (!Ar.IsLoading())
        return Count;
    const int64_t Left = StreamBytesLeft(Ar);
    if (Count < 0 || Ar.Error || (Left >= 0 && int64_t(Count) * MinBytes > Left))
    {
        Ar.Error = 1;
        return 0;
    }
    return Count;
}

// A record array: the memory accounting, the count, then each element
// (Element takes the element and its index). A load empties the array,
// sizes it to exactly the count and adds each element before reading it.
template <class T, class Fn>
void TransferRecords(FSerializer& Ar, TArray<T>& Array, int32_t MinBytes, Fn&& Element)
{
    Ar.AccountMemory(Array.Num() * int32_t(sizeof(T)), Array.Capacity() * int32_t(sizeof(T)));
    const int32_t Count = TransferCount(Ar, Array.Num(), MinBytes);
    if (!Ar.IsLoading())
    {
        for (int32_t I = 0; I < Array.Num(); ++I)
            Element(Array[I], I);
        return;
    }
    Array.Empty(Count);
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        T& Item = Array[Array.Add()];
        if constexpr (std::is_trivially_default_constructible_v<T>)
            Item = T(); // plain values (references, indices) start as none
        Element(Item, I);
    }
    if (Ar.Error)
        Array.Empty();
}

template <class T>
void TransferTypedRefs(FSerializer& Ar, TArray<T*>& Array)
{
    TransferRecords(Ar, Array, 1, [&](T*& Reference, int32_t) { ObjStream::TypedRef(Ar, Reference); });
}

// A float pair of the stored form that newer packages carry after a surface
// scale: a float in versions 168 to 204 and 4 more bytes in 186 to 209.
void SkipScaleTail(FSerializer& Ar)
{
    const int32_t V = Ar.Version;
    if (V >= 168 && V <= 204)
        SkipFloat(Ar);
    if (V >= 186 && V <= 209)
        SkipBytes(Ar, 4, 0);
}

// ---------------------------------------------------------------------------
// Polygons.

// False (with the stream's error set and the stored count in BadCount) for
// a vertex count the polygon has no room for.
bool TransferPolygon(FSerializer& Ar, FModelPolygon& Polygon, int32_t& BadCount)
{
    const int32_t V = Ar.Version;
    int32_t Count = Polygon.VertexCount < 0                         ? 0
                    : Polygon.VertexCount > ModelPolygonMaxVertices ? ModelPolygonMaxVertices
                                                                    : Polygon.VertexCount;
    Compact(Ar, Count);
    if (Ar.IsLoading() && (Count < 0 || Count > ModelPolygonMaxVertices))
    {
        Ar.Error = 1;
        BadCount = Count;
        Polygon.VertexCount = 0;
        return false;
    }
    Polygon.VertexCount = Count;
    Ar << Polygon.Origin << Polygon.Normal << Polygon.AxisU << Polygon.AxisV;
    for (int32_t I = 0; I < Polygon.VertexCount; ++I)
        Ar << Polygon.Vertices[I];
    Ar << Polygon.SurfaceFlags;
    ObjStream::TypedRef(Ar, Polygon.OwnerActor);
    Ar.TransferObjectRef(Polygon.Material);
    Ar << Polygon.GroupName;
    Compact(Ar, Polygon.BrushPolygonIndex);
    Compact(Ar, Polygon.LinkIndex);
    if (V < 78)
    {
        int16_t PanU = 0;
        int16_t PanV = 0;
        Ar << PanU << PanV;
        if (Ar.IsLoading())
        {
            // Old packages pan the texture; the origin takes the pan over
            // (an axis of no length cannot carry one).
            const float SizeU = Polygon.AxisU.SizeSquared();
            const float SizeV = Polygon.AxisV.SizeSquared();
            if (SizeU > 0.0f)
                Polygon.Origin -= Polygon.AxisU * (float(PanU) / SizeU);
            if (SizeV > 0.0f)
                Polygon.Origin -= Polygon.AxisV * (float(PanV) / SizeV);
        }
    }
    if (V >= 106)
    {
        Ar << Polygon.SurfaceScale;
        SkipScaleTail(Ar);
    }
    else if (Ar.IsLoading())
    {
        Polygon.SurfaceScale = 32.0f;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Nodes, surfaces, the vertex pool, leaves.

void TransferNode(FSerializer& Ar, FModelNode& Node)
{
    const int32_t V = Ar.Version;
    Ar << Node.Plane;
    if (V > 243)
        Ar << Node.ZoneSet[0] << Node.ZoneSet[1];
    else
    {
        Ar << Node.ZoneSet[0];
        if (Ar.IsLoading())
            Node.ZoneSet[1] = 0;
    }
    Ar << Node.NodeFlagBits;
    Compact(Ar, Node.FirstVertex);
    Compact(Ar, Node.SurfaceIndex);
    Compact(Ar, Node.BackChild);
    Compact(Ar, Node.FrontChild);
    Compact(Ar, Node.NodeLink);
    Compact(Ar, Node.BoundRef0);
    Compact(Ar, Node.BoundRef1);
    if (V >= 70)
    {
        Ar << Node.NodeSphere;
        for (int32_t I = 0; I < 4; ++I)
            SkipInt(Ar, 0);
    }
    Ar << Node.Zone[0] << Node.Zone[1] << Node.VertexCount;
    Ar << Node.Leaf[0] << Node.Leaf[1];
    if (V < 101)
    {
        if (V == 92)
            SkipInt(Ar, -1);
        else if (V >= 93)
        {
            SkipInt(Ar, -1);
            SkipInt(Ar, -1);
        }
        if (Ar.IsLoading())
            Node.LightMapIndex = Node.SectionIndex = Node.SectionFirstVertex = -1;
    }
    else
    {
        Ar << Node.SectionIndex << Node.SectionFirstVertex << Node.LightMapIndex;
        if (Ar.IsLoading() && V < 108)
            Node.LightMapIndex = -1;
    }
    if (!Ar.IsLoading() && !Ar.IsSaving())
        for (FStaticProjectorInfo* Info : Node.AttachedProjectors)
            if (Info)
                Ar.TransferObjectRef(Info->BaseMaterial);
    if (Ar.IsLoading())
        Node.NodeFlagBits &= NodeFlag_StoredMask;
}

bool TransferSurface(FSerializer& Ar, FModelSurface& Surface, int32_t& BadCount)
{
    const int32_t V = Ar.Version;
    Ar.TransferObjectRef(Surface.Material);
    Ar << Surface.SurfaceFlags;
    Compact(Ar, Surface.BaseIndex);
    Compact(Ar, Surface.NormalIndex);
    Compact(Ar, Surface.AxisUIndex);
    Compact(Ar, Surface.AxisVIndex);
    if (V < 101)
        SkipCompact(Ar, -1);
    if (V < 165)
        SkipCompact(Ar, -1);
    if (V < 78)
        SkipBytes(Ar, 4, 0);
    if (V < 165)
        SkipObject(Ar);
    if (V > 86)
        Ar << Surface.Plane;
    if (V >= 106)
    {
        Ar << Surface.SurfaceScale;
        SkipScaleTail(Ar);
    }
    else if (Ar.IsLoading())
    {
        Surface.SurfaceScale = 32.0f;
    }

    const bool PlatformOne = OnPlatformOne();
    if (PlatformOne && !(Surface.SurfaceFlags & (SurfaceFlag_Portal | SurfaceFlag_Occluder)))
    {
        if (Ar.IsLoading())
        {
            delete Surface.Polygon;
            Surface.Polygon = nullptr;
        }
    }
    else
    {
        if (Ar.IsLoading())
        {
            delete Surface.Polygon;
            Surface.Polygon = new FModelPolygon();
        }
        if (V >= 165)
        {
            FModelPolygon Empty;
            if (!TransferPolygon(Ar, Surface.Polygon ? *Surface.Polygon : Empty, BadCount))
                return false;
        }
    }
    if (!PlatformOne)
    {
        SkipObject(Ar);
        SkipCompact(Ar, -1);
    }
    return true;
}

void TransferPoolEntry(FSerializer& Ar, int32_t& PointIndex)
{
    Compact(Ar, PointIndex);
    SkipCompact(Ar, 0);
}

void TransferLeaf(FSerializer& Ar, FModelLeaf& Leaf)
{
    Compact(Ar, Leaf.LeafZone);
    Compact(Ar, Leaf.LeafLink);
    SkipCompact(Ar, Leaf.LeafLink);
    if (Ar.Version <= 154)
        SkipBytes(Ar, 8, 0);
}

// ---------------------------------------------------------------------------
// Render sections and light maps.

void TransferVertex(FSerializer& Ar, FModelVertex& Vertex)
{
    const int32_t V = Ar.Version;
    Ar << Vertex.Position;
    if (V > 170)
        Ar << Vertex.Normal;
    if (V > 200)
        Ar << Vertex.Tangent;
    Ar << Vertex.TexCoord[0] << Vertex.TexCoord[1] << Vertex.LightMapCoord[0] << Vertex.LightMapCoord[1];
    if (V <= 170)
        Ar << Vertex.Normal;
}

void TransferVertices(FSerializer& Ar, TArray<FModelVertex>& Vertices)
{
    TransferRecords(Ar, Vertices, 28, [&](FModelVertex& Vertex, int32_t) { TransferVertex(Ar, Vertex); });
}

void TransferSection(FSerializer& Ar, FModelSection& Section)
{
    TransferVertices(Ar, Section.Vertices);
    Ar << Section.Revision;
    Ar.TransferObjectRef(Section.Material);
    Ar << Section.NodeCount << Section.SurfaceFlags << Section.PageIndex;
    if (Ar.IsLoading())
    {
        Section.ZoneKey = -1;
        if (Ar.Version < 107)
            Section.PageIndex = -1;
    }
}

// A zone: its actor, then (up to version 243, and 155) 8 and 8 bytes no
// longer used, then its value.
void TransferZone(FSerializer& Ar, FModelZone& Zone)
{
    ObjStream::TypedRef(Ar, Zone.ZoneActor);
    if (Ar.Version <= 243)
        SkipBytes(Ar, 8, 0);
    if (Ar.Version <= 155)
        SkipBytes(Ar, 8, 0);
    Ar << Zone.ZoneValue;
}

// A vertex list of the packages before render sections (read and dropped).
void SkipLegacyVertexList(FSerializer& Ar)
{
    TArray<FModelVertex> Vertices;
    TransferVertices(Ar, Vertices);
    SkipInt(Ar, 0);
}

void TransferLightBitmap(FSerializer& Ar, FModelLightBitmap& Bitmap)
{
    ObjStream::TypedRef(Ar, Bitmap.LightActor);
    Ar << Bitmap.Bits;
    Ar << Bitmap.BitmapSizeX << Bitmap.BitmapSizeY;
    if (Ar.Version > 90)
        Ar << Bitmap.BitmapExtra;
    if (Ar.Version > 106)
        for (int32_t& Value : Bitmap.BitmapValues)
            Ar << Value;
}

void TransferLightBitmaps(FSerializer& Ar, TArray<FModelLightBitmap>& Bitmaps)
{
    TransferRecords(Ar, Bitmaps, 10, [&](FModelLightBitmap& Bitmap, int32_t) { TransferLightBitmap(Ar, Bitmap); });
}

void TransferLightMap(FSerializer& Ar, FModelLightMap& Map)
{
    const int32_t V = Ar.Version;
    Compact(Ar, Map.PageIndex);
    Compact(Ar, Map.AuxIndex0);
    Compact(Ar, Map.AuxIndex1);
    Compact(Ar, Map.OffsetX);
    Compact(Ar, Map.OffsetY);
    Compact(Ar, Map.SizeX);
    Compact(Ar, Map.SizeY);
    TransferMatrix(Ar, Map.WorldToMapMatrix);
    Ar << Map.MapOrigin << Map.MapAxisX << Map.MapAxisY;
    if (V > 106)
    {
        TransferLightBitmaps(Ar, Map.Bitmaps);
        if (V < 108)
            SkipBytes(Ar, 4, 0);
    }
    if (V > 109)
    {
        ObjStream::TypedRef(Ar, Map.Level);
        Ar << Map.Revision;
    }
    else if (Ar.IsLoading())
    {
        Map.Level = nullptr;
        Map.Revision = 0;
    }
}

void TransferLightMapPage(FSerializer& Ar, FModelLightMapPage& Page)
{
    ObjStream::TypedRef(Ar, Page.Level);
    Ar << Page.ComposedLightMaps;
    Ar << Page.CacheId << Page.Revision;
    if (Ar.Version >= 116)
    {
        Ar << Page.Mip0 << Page.Mip1;
        Ar << Page.Format << Page.Width << Page.Height << Page.InnerRevision;
    }
    if (Ar.IsLoading())
    {
        Page.UBits = BitsForCount(uint32_t(Page.Width));
        Page.VBits = BitsForCount(uint32_t(Page.Height));
    }
}

// A light-map record of the packages before version 105 (read and dropped).
void SkipLegacyLightMap(FSerializer& Ar)
{
    const int32_t V = Ar.Version;
    if (V < 92)
        for (int32_t I = 0; I < 4; ++I)
            SkipInt(Ar, 0);
    else
    {
        SkipInt(Ar, 0);
        SkipInt(Ar, 0);
        FMatrix Unused;
        TransferMatrix(Ar, Unused);
        TransferMatrix(Ar, Unused);
        SkipBytes(Ar, 2, 0);
    }
    if (V >= 96)
        for (int32_t I = 0; I < 3; ++I)
            SkipVector(Ar);
    SkipCompact(Ar, 0);
    SkipCompact(Ar, 0);
    if (V < 92)
        for (int32_t I = 0; I < 3; ++I)
            SkipInt(Ar, 0);
    else
    {
        SkipCompact(Ar, 0);
        SkipCompact(Ar, 0);
    }
}

// An array whose elements the model does not keep: saved empty.
template <class Fn>
void SkipRecords(FSerializer& Ar, int32_t MinBytes, Fn&& Element)
{
    const int32_t Count = TransferCount(Ar, 0, MinBytes);
    if (!Ar.IsLoading())
        return;
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        Element();
}

} // namespace

// ---------------------------------------------------------------------------
// The model.

void UModel::SerializeContents(FSerializer& Ar)
{
    UPrimitive::SerializeContents(Ar);
    const int32_t V = Ar.Version;
    // Transaction streams (undo records) leave the large arrays in memory.
    const bool Transaction = Ar.SkipObjectData != 0;
    FString Fault; // the first fault found while reading

    if (!Transaction)
    {
        Ar << Directions << Positions;
        TransferRecords(Ar, Nodes, 40, [&](FModelNode& Node, int32_t) { TransferNode(Ar, Node); });
        TransferRecords(Ar, Surfaces, 9,
                        [&](FModelSurface& Surface, int32_t Index)
                        {
                            int32_t BadCount = 0;
                            if (!TransferSurface(Ar, Surface, BadCount) && Fault.Num() == 0)
                                Fault = FString::FromFormat(u"Surfaces[%i].Polygon.VertexCount is %i, above %i", Index,
                                                            BadCount, ModelPolygonMaxVertices);
                        });
        TransferRecords(Ar, VertexPool, 2, [&](int32_t& Entry, int32_t) { TransferPoolEntry(Ar, Entry); });
    }
    Ar << ModelValueC;

    // Zones: a 32-bit count, then each zone.
    int32_t ZoneCount = Zones.Num();
    Ar << ZoneCount;
    if (Ar.IsLoading())
    {
        const int64_t Left = StreamBytesLeft(Ar);
        if (ZoneCount < 0 || (Left >= 0 && int64_t(ZoneCount) * 5 > Left))
        {
            Ar.Error = 1;
            ZoneCount = 0;
        }
        TArray<FModelZone> Loaded;
        Loaded.Empty(ZoneCount);
        for (int32_t I = 0; I < ZoneCount && !Ar.Error; ++I)
            TransferZone(Ar, Loaded[Loaded.Add()]);
        Zones.Empty();
        if (!Ar.Error)
            for (const FModelZone& Zone : Loaded)
                Zones.AddItem(Zone);
    }
    else
    {
        for (FModelZone& Zone : Zones)
            TransferZone(Ar, Zone);
    }

    ObjStream::TypedRef(Ar, SourcePolygons);
    if (SourcePolygons && !Transaction)
        Ar.RequestObjectLoad(SourcePolygons);

    if (V < 105)
    {
        SkipRecords(Ar, 10, [&] { SkipLegacyLightMap(Ar); });
        if (V < 92)
        {
            TArray<uint8_t> Bits;
            Ar << Bits;
        }
        else
        {
            TArray<FModelLightBitmap> Bitmaps;
            TransferLightBitmaps(Ar, Bitmaps);
        }
    }

    TransferRecords(Ar, NodeBoxes, 25, [&](FBox& Box, int32_t) { Ar << Box; });
    Ar << HullData;
    TransferRecords(Ar, Leaves, 3, [&](FModelLeaf& Leaf, int32_t) { TransferLeaf(Ar, Leaf); });
    TransferTypedRefs(Ar, LightActors);
    Ar << ModelValueA << ModelValueB;

    if (V >= 105)
        TransferRecords(Ar, Sections, 18, [&](FModelSection& Section, int32_t) { TransferSection(Ar, Section); });
    else if (V == 92)
        SkipLegacyVertexList(Ar);
    else if (V > 92)
        SkipRecords(Ar, 5, [&] { SkipLegacyVertexList(Ar); });

    if (V == 105 || V == 106)
        SkipRecords(Ar, 1, [&] { SkipObject(Ar); });

    const bool LightMapsStored = V >= 105 && !(V >= 161 && OnPlatformOne());
    if (LightMapsStored)
    {
        TransferRecords(Ar, LightMaps, 107, [&](FModelLightMap& Map, int32_t) { TransferLightMap(Ar, Map); });
        if (V < 107 && Ar.IsLoading())
            LightMaps.Empty();
    }
    if (V >= 107 && V <= 109)
        SkipBytes(Ar, 4, 0);

    if (V >= 110)
    {
        // Pages hold their own address for the loader, so they are made one
        // by one and never moved.
        Ar.AccountMemory(LightMapPages.Num() * int32_t(sizeof(FModelLightMapPage)),
                         LightMapPages.Num() * int32_t(sizeof(FModelLightMapPage)));
        const int32_t Count = TransferCount(Ar, LightMapPages.Num(), 14);
        if (Ar.IsLoading())
        {
            EmptyLightMapPages();
            LightMapPages.Empty(Count);
            for (int32_t I = 0; I < Count && !Ar.Error; ++I)
            {
                FModelLightMapPage* Page = new FModelLightMapPage();
                LightMapPages.AddItem(Page);
                TransferLightMapPage(Ar, *Page);
            }
        }
        else
        {
            for (FModelLightMapPage* Page : LightMapPages)
                TransferLightMapPage(Ar, *Page);
        }
    }

    if (!Ar.IsLoading())
        return;
    // References into arrays that this version's stream does not carry
    // point nowhere: they load as none.
    if (V < 105)
        for (FModelNode& Node : Nodes)
            Node.SectionIndex = Node.SectionFirstVertex = -1;
    if (V < 110)
    {
        for (FModelSection& Section : Sections)
            Section.PageIndex = -1;
        for (FModelLightMap& Map : LightMaps)
            Map.PageIndex = -1;
    }
    if (!LightMapsStored && V >= 105)
    {
        for (FModelNode& Node : Nodes)
            Node.LightMapIndex = -1;
        for (FModelLightMapPage* Page : LightMapPages)
            Page->ComposedLightMaps.Empty();
    }
    // A damaged model is refused whole: nothing that follows an index of it
    // may meet one that points outside its arrays.
    if (!Ar.Error)
        ValidateModel(*this, Fault);
    if (Fault.Num())
    {
        char16_t Path[512];
        ObjectWarning(NAME_Warning, u"Model %s refused: %s", WritePathName(nullptr, Path, 512), *Fault);
        Ar.Error = 1;
    }
    if (Ar.Error)
        ClearModel(true, false);
}

// ---------------------------------------------------------------------------
// Polygon lists.

void UPolys::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    TransferRecords(Ar, Polygons, 50,
                    [&](FModelPolygon& Polygon, int32_t Index)
                    {
                        int32_t BadCount = 0;
                        if (!TransferPolygon(Ar, Polygon, BadCount))
                        {
                            char16_t Path[512];
                            ObjectWarning(NAME_Warning, u"Polys %s refused: Polygons[%i].VertexCount is %i, above %i",
                                          WritePathName(nullptr, Path, 512), Index, BadCount, ModelPolygonMaxVertices);
                        }
                    });
}
