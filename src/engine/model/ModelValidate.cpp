// The checks a loaded model passes before anything follows its indices:
// every index into another array lies inside it, every polygon range lies
// inside the vertex pool, every hull lies inside the hull data, and the
// nodes reached from the root form a tree (no node reached twice, so no walk
// can loop).

#include "engine/model/Model.h"

#include "core/StringFormat.h"

#include <cstdarg>
#include <vector>

namespace
{
// Runs the checks one after another over a model it only reads. Each check walks one array, and
// the first bad value writes its message into Error and ends the run. The object holds two
// references and no copies, so it must not outlive the model or the error string; ValidateModel
// uses it as a temporary.
class FModelChecker
{
public:
    FModelChecker(const UModel& InModel, FString& InError) : Model(InModel), Error(InError) {}

    // The && chain stops at the first failure, so later checks may rely on earlier ones. CheckTree
    // needs CheckNodes before it: it indexes Model.Nodes and Seen with child numbers without
    // testing their upper bound.
    bool Run()
    {
        return CheckPool() && CheckSurfaces() && CheckNodes() && CheckTree() && CheckLeaves() && CheckSections() &&
               CheckLightMaps() && CheckPages();
    }

private:
    // Returns false in every case, so that a check can report and leave in one statement. The
    // arguments pass through C varargs, where nothing converts them to the type the format
    // expects; narrower or differently typed values are therefore cast to int32_t at the call.
    bool Fail(const char16_t* Format, ...)
    {
        va_list Args;
        va_start(Args, Format);
        Error = FormatToString(Format, Args);
        va_end(Args);
        return false;
    }

    // Index in 0 .. Count - 1 (or -1 when AllowNone).
    bool InRange(int32_t Index, int32_t Count, bool AllowNone) const
    {
        return (AllowNone && Index == -1) || (Index >= 0 && Index < Count);
    }

    // The zone numbers a model without zones may use: 0 only.
    int32_t ZoneLimit() const { return Model.Zones.Num() > 0 ? Model.Zones.Num() : 1; }

    // With no positions the count is 0 and any pool entry fails, so an empty Positions array is
    // accepted only together with an empty pool.
    bool CheckPool()
    {
        for (int32_t I = 0; I < Model.VertexPool.Num(); ++I)
            if (!InRange(Model.VertexPool[I], Model.Positions.Num(), false))
                return Fail(u"VertexPool[%i] is %i, outside 0 .. %i", I, Model.VertexPool[I],
                            Model.Positions.Num() - 1);
        return true;
    }

    bool CheckSurfaces()
    {
        const int32_t Points = Model.Positions.Num();
        const int32_t Directions = Model.Directions.Num();
        for (int32_t I = 0; I < Model.Surfaces.Num(); ++I)
        {
            const FModelSurface& Surface = Model.Surfaces[I];
            // The table pairs each index with the size of the array it points into, so one loop
            // tests them all and the message can still name the field. A new index field of a
            // surface needs a row here.
            const struct
            {
                const char16_t* Name;
                int32_t Value;
                int32_t Count;
            } Fields[] = {{u"BaseIndex", Surface.BaseIndex, Points},
                          {u"NormalIndex", Surface.NormalIndex, Directions},
                          {u"AxisUIndex", Surface.AxisUIndex, Directions},
                          {u"AxisVIndex", Surface.AxisVIndex, Directions}};
            // None of the four may be -1 here, unlike most node fields: a surface must have its
            // base point, normal and both axes.
            for (const auto& Field : Fields)
                if (!InRange(Field.Value, Field.Count, false))
                    return Fail(u"Surfaces[%i].%s is %i, outside 0 .. %i", I, Field.Name, Field.Value, Field.Count - 1);
        }
        return true;
    }

    // Walks one hull as a reader would: plane references up to a -1 or up to HullMaxPlanes of
    // them, then six box values. For example, with Start 10, planes at 10 to 13 and -1 at 14,
    // Position ends at 15 and the box takes 15 to 20, so HullData needs at least 21 entries. Start
    // must not be negative, which CheckNodes has tested before the call.
    bool CheckHull(int32_t NodeIndex, int32_t Start)
    {
        const TArray<int32_t>& Hulls = Model.HullData;
        int32_t Position = Start;
        for (int32_t Planes = 0;; ++Planes)
        {
            // Tested before every read, since a hull without its closing -1 would otherwise be
            // followed past the end of the array.
            if (Position >= Hulls.Num())
                return Fail(u"Nodes[%i].BoundRef0 %i: its hull runs past the end of HullData (%i)", NodeIndex, Start,
                            Hulls.Num());
            const int32_t Reference = Hulls[Position];
            if (Reference == -1)
            {
                ++Position;
                break;
            }
            if (Planes == HullMaxPlanes)
                break; // the box follows the 64th plane
            // The flag bit is masked off before the comparison, because a flipped plane names the
            // same node as the plain one. The -1 that ends the list was handled above, so a
            // negative Reference here is an error.
            const int32_t Node = Reference & ~HullPlaneFlipped;
            if (Reference < 0 || Node >= Model.Nodes.Num())
                return Fail(u"HullData[%i] is %i, not a plane of a node 0 .. %i", Position, Reference,
                            Model.Nodes.Num() - 1);
            ++Position;
        }
        // Position is at most Hulls.Num() here, so the difference cannot go negative, whereas
        // adding 6 to Position would need a thought about overflow.
        if (Hulls.Num() - Position < 6)
            return Fail(u"Nodes[%i].BoundRef0 %i: its hull box runs past the end of HullData (%i)", NodeIndex, Start,
                        Hulls.Num());
        return true;
    }

    // Checks one node completely before the next. The order inside the loop matters: the table of
    // fields comes before the lines that use SectionIndex and BoundRef0 as indices.
    bool CheckNodes()
    {
        const int32_t Count = Model.Nodes.Num();
        for (int32_t I = 0; I < Count; ++I)
        {
            const FModelNode& Node = Model.Nodes[I];
            if (Node.VertexCount > 0)
            {
                // The sum is made in 64 bits, as a FirstVertex near the int32_t limit would wrap
                // and seem to fit. The end is exclusive: FirstVertex 10 with 4 vertices needs a
                // pool of 14, and a pool of 13 fails.
                if (Node.FirstVertex < 0 || int64_t(Node.FirstVertex) + Node.VertexCount > Model.VertexPool.Num())
                    return Fail(u"Nodes[%i].FirstVertex %i with %i vertices runs outside VertexPool (%i)", I,
                                Node.FirstVertex, int32_t(Node.VertexCount), Model.VertexPool.Num());
                // A node with a polygon must have a surface. The table below allows -1 for
                // SurfaceIndex, which is right only for a node without vertices.
                if (!InRange(Node.SurfaceIndex, Model.Surfaces.Num(), false))
                    return Fail(u"Nodes[%i].SurfaceIndex is %i, outside 0 .. %i", I, Node.SurfaceIndex,
                                Model.Surfaces.Num() - 1);
            }
            // Fields that may be -1 for "none", each with the size of the array it points into.
            // Child and link numbers are compared with the node count itself.
            const struct
            {
                const char16_t* Name;
                int32_t Value;
                int32_t Count;
            } Fields[] = {{u"SurfaceIndex", Node.SurfaceIndex, Model.Surfaces.Num()},
                          {u"BackChild", Node.BackChild, Count},
                          {u"FrontChild", Node.FrontChild, Count},
                          {u"NodeLink", Node.NodeLink, Count},
                          {u"LightMapIndex", Node.LightMapIndex, Model.LightMaps.Num()},
                          {u"Leaf[0]", Node.Leaf[0], Model.Leaves.Num()},
                          {u"Leaf[1]", Node.Leaf[1], Model.Leaves.Num()},
                          {u"SectionIndex", Node.SectionIndex, Model.Sections.Num()},
                          {u"BoundRef1", Node.BoundRef1, Model.NodeBoxes.Num()},
                          {u"BoundRef0", Node.BoundRef0, Model.HullData.Num()}};
            for (const auto& Field : Fields)
                if (!InRange(Field.Value, Field.Count, true))
                    return Fail(u"Nodes[%i].%s is %i, outside -1 .. %i", I, Field.Name, Field.Value, Field.Count - 1);
            for (int32_t Side = 0; Side < 2; ++Side)
                if (Node.Zone[Side] >= ZoneLimit())
                    return Fail(u"Nodes[%i].Zone[%i] is %i, outside 0 .. %i", I, Side, int32_t(Node.Zone[Side]),
                                ZoneLimit() - 1);
            // SectionIndex passed the table above, so it is either -1 or a valid index into
            // Sections. The node's vertices must fit that section's own vertex array, again summed
            // in 64 bits.
            if (Node.SectionIndex >= 0 &&
                (Node.SectionFirstVertex < 0 || int64_t(Node.SectionFirstVertex) + Node.VertexCount >
                                                    Model.Sections[Node.SectionIndex].Vertices.Num()))
                return Fail(u"Nodes[%i].SectionFirstVertex %i with %i vertices runs outside section %i", I,
                            Node.SectionFirstVertex, int32_t(Node.VertexCount), Node.SectionIndex);
            // CheckHull has already written the message, so the failure is only passed on.
            if (Node.BoundRef0 >= 0 && !CheckHull(I, Node.BoundRef0))
                return false;
        }
        return true;
    }

    // Every node reached from the root through the children is reached once.
    bool CheckTree()
    {
        const int32_t Count = Model.Nodes.Num();
        // Without nodes there is no root, and Seen[0] below would lie outside an empty vector.
        if (Count == 0)
            return true;
        std::vector<uint8_t> Seen(size_t(Count), 0);
        std::vector<int32_t> Pending{0};
        Seen[0] = 1;
        while (!Pending.empty())
        {
            const int32_t Index = Pending.back();
            Pending.pop_back();
            const FModelNode& Node = Model.Nodes[Index];
            for (const int32_t Child : {Node.BackChild, Node.FrontChild})
            {
                if (Child < 0)
                    continue;
                // Nodes are marked when pushed, not when popped, so a shared child is caught at
                // once: if both children are 5, the first marks it and the second fails. A link
                // back to the root fails too, since Seen[0] is set at the start. Each node is thus
                // pushed at most once, which ends the loop even on cyclic data.
                if (Seen[size_t(Child)])
                    return Fail(u"Nodes[%i] reaches node %i a second time: the nodes do not form a tree", Index, Child);
                Seen[size_t(Child)] = 1;
                Pending.push_back(Child);
            }
        }
        return true;
    }

    // A leaf must have a zone, with 0 as the only choice in a model without zones, while its link
    // may be -1.
    bool CheckLeaves()
    {
        for (int32_t I = 0; I < Model.Leaves.Num(); ++I)
        {
            const FModelLeaf& Leaf = Model.Leaves[I];
            if (!InRange(Leaf.LeafZone, ZoneLimit(), false))
                return Fail(u"Leaves[%i].LeafZone is %i, outside 0 .. %i", I, Leaf.LeafZone, ZoneLimit() - 1);
            if (!InRange(Leaf.LeafLink, Model.Leaves.Num(), true))
                return Fail(u"Leaves[%i].LeafLink is %i, outside -1 .. %i", I, Leaf.LeafLink, Model.Leaves.Num() - 1);
        }
        return true;
    }

    bool CheckSections()
    {
        for (int32_t I = 0; I < Model.Sections.Num(); ++I)
            if (!InRange(Model.Sections[I].PageIndex, Model.LightMapPages.Num(), true))
                return Fail(u"Sections[%i].PageIndex is %i, outside -1 .. %i", I, Model.Sections[I].PageIndex,
                            Model.LightMapPages.Num() - 1);
        return true;
    }

    // A light map may have no page (-1), but its rectangle is tested either way.
    bool CheckLightMaps()
    {
        for (int32_t I = 0; I < Model.LightMaps.Num(); ++I)
        {
            const FModelLightMap& Map = Model.LightMaps[I];
            if (!InRange(Map.PageIndex, Model.LightMapPages.Num(), true))
                return Fail(u"LightMaps[%i].PageIndex is %i, outside -1 .. %i", I, Map.PageIndex,
                            Model.LightMapPages.Num() - 1);
            // The size is subtracted from the page size instead of being added to the offset,
            // because the sum of two large values could overflow. The sign tests come first, so
            // the subtraction cannot overflow either. A map 64 wide may start at LightMapPageSize
            // - 64 at most.
            if (Map.OffsetX < 0 || Map.SizeX < 0 || Map.OffsetX > LightMapPageSize - Map.SizeX || Map.OffsetY < 0 ||
                Map.SizeY < 0 || Map.OffsetY > LightMapPageSize - Map.SizeY)
                return Fail(u"LightMaps[%i] at (%i, %i) of size %i x %i lies outside its %i x %i page", I, Map.OffsetX,
                            Map.OffsetY, Map.SizeX, Map.SizeY, LightMapPageSize, LightMapPageSize);
        }
        return true;
    }

    // The opposite direction to CheckLightMaps: there a light map names its page, here a page
    // lists its light maps. -1 is not allowed in the list.
    bool CheckPages()
    {
        for (int32_t I = 0; I < Model.LightMapPages.Num(); ++I)
        {
            const TArray<int32_t>& Composed = Model.LightMapPages[I]->ComposedLightMaps;
            for (int32_t J = 0; J < Composed.Num(); ++J)
                if (!InRange(Composed[J], Model.LightMaps.Num(), false))
                    return Fail(u"LightMapPages[%i].ComposedLightMaps[%i] is %i, outside 0 .. %i", I, J, Composed[J],
                                Model.LightMaps.Num() - 1);
        }
        return true;
    }

    const UModel& Model;
    FString& Error;
};
} // namespace

// OutError is cleared first, so after success it is empty and after a failure it holds only the
// message of this run.
bool ValidateModel(const UModel& Model, FString& OutError)
{
    OutError = FString();
    return FModelChecker(Model, OutError).Run();
}
