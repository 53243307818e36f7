// Hulls of the solid leaves. The builder's tree splits space with
// axis-aligned planes only, so every leaf is a box: each of its six faces
// lies in the plane of the deepest node on its path that bounds it, or on
// the starting bounds. A hull lists those planes (solid behind each), ends
// with -1 and closes with the region's box.

#include "tools/mapbuild/MapHulls.h"

#include "engine/model/Model.h"

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// What the checks treat as a blocking polygon on their walk (the node
// carries a polygon that neither skips the solid test nor blocks nothing).
bool IsBlockingNode(const FModelNode& Node)
{
    return Node.VertexCount != 0 && (Node.NodeFlagBits & (NodeFlag_NotCsg | NodeFlag_NonBlocking)) == 0;
}

// BoundRef0 is read as a 16-bit value: a hull must start below this.
constexpr int32_t HullStartLimit = 32768;

// One pending part of the walk: the node, the region the path has cut out
// so far, the plane reference that bounds each face of it (-1: the starting
// bounds; face 2 * axis for the low side, 2 * axis + 1 for the high side)
// and whether the checks' walk arrives there in empty space.
struct FHullWalk
{
    int32_t Node = 0;
    std::array<float, 3> Min{};
    std::array<float, 3> Max{};
    std::array<int32_t, 6> Faces{-1, -1, -1, -1, -1, -1};
    bool Empty = false;
};

class FHullBuilder
{
public:
    FHullBuilder(UModel& InModel, std::string& InError) : Model(InModel), Error(InError) {}

    // A model whose hulls do not build is left without any (no half list).
    bool Run(const std::array<float, 3>& BoundsMin, const std::array<float, 3>& BoundsMax)
    {
        Clear();
        if (Build(BoundsMin, BoundsMax))
            return true;
        Clear();
        return false;
    }

private:
    void Clear()
    {
        Model.HullData.Empty();
        for (int32_t I = 0; I < Model.Nodes.Num(); ++I)
            Model.Nodes[I].BoundRef0 = -1;
    }

    bool Build(const std::array<float, 3>& BoundsMin, const std::array<float, 3>& BoundsMax)
    {
        if (Model.Nodes.Num() == 0)
            return true;
        std::vector<FHullWalk> Pending;
        FHullWalk Root;
        Root.Min = BoundsMin;
        Root.Max = BoundsMax;
        Root.Empty = Model.IsOutsideEmpty();
        Pending.push_back(Root);
        // A tree reaches each node once: more steps mean a child loops back.
        int32_t Steps = 0;
        while (!Pending.empty())
        {
            const FHullWalk Walk = Pending.back();
            Pending.pop_back();
            if (++Steps > Model.Nodes.Num())
            {
                Error = "the tree reaches node " + std::to_string(Walk.Node) + " more than once";
                return false;
            }
            const FModelNode& Node = Model.Nodes[Walk.Node];
            int Axis = 0;
            if (!AxisOf(Node.Plane, Axis))
            {
                Error = "node " + std::to_string(Walk.Node) + " has a plane that is not axis-aligned";
                return false;
            }
            const bool Blocking = IsBlockingNode(Node);
            for (int Side = 0; Side < 2; ++Side)
            {
                FHullWalk Child = Walk;
                Child.Empty = Side ? Walk.Empty || Blocking : Walk.Empty && !Blocking;
                Cut(Child, Walk.Node, Axis, Side == 1);
                const int32_t ChildNode = Side ? Node.FrontChild : Node.BackChild;
                if (ChildNode >= Model.Nodes.Num())
                {
                    Error = "node " + std::to_string(Walk.Node) + " has a child " + std::to_string(ChildNode) +
                            " past the last node";
                    return false;
                }
                if (ChildNode >= 0)
                {
                    Child.Node = ChildNode;
                    Pending.push_back(Child);
                }
                else if (!Child.Empty && !AddHull(Walk.Node, Child))
                    return false;
            }
        }
        return true;
    }

    // The axis of an axis-aligned plane.
    static bool AxisOf(const FPlane& Plane, int& Axis)
    {
        const float Components[3] = {Plane.X, Plane.Y, Plane.Z};
        for (Axis = 0; Axis < 3; ++Axis)
            if (std::fabs(std::fabs(Components[Axis]) - 1.0f) < 1e-5f &&
                std::fabs(Components[(Axis + 1) % 3]) < 1e-5f && std::fabs(Components[(Axis + 2) % 3]) < 1e-5f)
                return true;
        return false;
    }

    // Narrows the walk's region to the node's side. A plane that lies
    // outside the region (or on its face, from a shallower node) leaves it
    // as it is, except that the deeper node bounds a face it shares.
    void Cut(FHullWalk& Walk, int32_t NodeIndex, int Axis, bool Front) const
    {
        const FPlane& Plane = Model.Nodes[NodeIndex].Plane;
        const float Sign = (Axis == 0 ? Plane.X : Axis == 1 ? Plane.Y : Plane.Z) > 0.0f ? 1.0f : -1.0f;
        const float Value = Plane.W * Sign;
        // In front of a plane facing up the axis lies the high side.
        const bool HighSide = Front == (Sign > 0.0f);
        // Solid behind the hull plane: a leaf in front of the node's plane
        // takes it turned around.
        const int32_t Reference = NodeIndex | (Front ? HullPlaneFlipped : 0);
        const size_t A = size_t(Axis);
        if (HighSide)
        {
            if (Value >= Walk.Min[A])
            {
                Walk.Min[A] = Value;
                Walk.Faces[2 * A] = Reference;
            }
        }
        else if (Value <= Walk.Max[A])
        {
            Walk.Max[A] = Value;
            Walk.Faces[2 * A + 1] = Reference;
        }
    }

    // The hull of a solid leaf under the node. A leaf without volume holds
    // no point a box could touch inside it: it gets none.
    bool AddHull(int32_t NodeIndex, const FHullWalk& Leaf)
    {
        for (size_t A = 0; A < 3; ++A)
            if (!(Leaf.Min[A] < Leaf.Max[A]))
                return true;
        FModelNode& Node = Model.Nodes[NodeIndex];
        if (Node.BoundRef0 >= 0)
        {
            Error = "node " + std::to_string(NodeIndex) + " has solid leaves on both sides";
            return false;
        }
        const int32_t Start = Model.HullData.Num();
        if (Start >= HullStartLimit)
        {
            Error = "the model has too many solid leaves: a hull would start at " + std::to_string(Start) +
                    ", past the limit of " + std::to_string(HullStartLimit - 1);
            return false;
        }
        for (int32_t Reference : Leaf.Faces)
            if (Reference >= 0)
                Model.HullData.AddItem(Reference);
        Model.HullData.AddItem(-1);
        for (float Value : {Leaf.Min[0], Leaf.Min[1], Leaf.Min[2], Leaf.Max[0], Leaf.Max[1], Leaf.Max[2]})
            Model.HullData.AddItem(std::bit_cast<int32_t>(Value));
        Node.BoundRef0 = Start;
        return true;
    }

    UModel& Model;
    std::string& Error;
};
} // namespace

bool BuildModelHulls(UModel& Model, const std::array<float, 3>& BoundsMin, const std::array<float, 3>& BoundsMax,
                     std::string& Error)
{
    return FHullBuilder(Model, Error).Run(BoundsMin, BoundsMax);
}
