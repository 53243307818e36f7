// Zone and leaf queries of the BSP model.

#include "engine/model/Model.h"
#include "engine/model/ModelWalkStack.h"

#include <cmath>

// Walks from the root to one side of a last node and reads that side's leaf and zone. An empty
// model gives the default zone actor and leaf -1.
FPointRegion UModel::LocatePointZone(AZoneInfo* DefaultZoneActor, const FVector& Point) const
{
    FPointRegion Region;
    Region.Zone = DefaultZoneActor;
    Region.iLeaf = -1;
    if (!Nodes.Num())
        return Region;
    int32_t Node = 0;
    int32_t Last = 0;
    int32_t Side = 0;
    while (Node != -1)
    {
        const FModelNode& Current = Nodes[Node];
        Last = Node;
        // A point exactly on the plane counts as in front, side 1.
        Side = Current.Plane.PlaneDot(Point) >= 0.0f ? 1 : 0;
        Node = Side ? Current.FrontChild : Current.BackChild;
    }
    Region.iLeaf = Nodes[Last].Leaf[Side];
    Region.ZoneNumber = uint8_t(Zones.Num() ? Nodes[Last].Zone[Side] : 0);
    // The default actor stays when the model has no zones, the number is out of range or the zone
    // has no actor of its own.
    if (Region.ZoneNumber < Zones.Num() && Zones[Region.ZoneNumber].ZoneActor)
        Region.Zone = Zones[Region.ZoneNumber].ZoneActor;
    return Region;
}

void UModel::FindLeavesTouchingBox(const FBox& Box, TArray<int32_t>& OutLeaves, bool UseSphere) const
{
    if (!Nodes.Num())
    {
        OutLeaves.Empty();
        return;
    }
    OutLeaves.Empty(OutLeaves.Capacity());
    FVector Center;
    FVector Extent;
    Box.CenterAndHalfSize(Center, Extent);
    // Half sizes 10, 10, 15 pass the test below (15 < 20), while 10, 10, 20 do not.
    const float Largest = std::fmax(Extent.X, std::fmax(Extent.Y, Extent.Z));
    const float Smallest = std::fmin(Extent.X, std::fmin(Extent.Y, Extent.Z));
    // A box of about equal sides reaches as far as its bounding sphere.
    const bool Sphere = UseSphere && Largest < 2.0f * Smallest;
    // For a unit plane normal this is never less than the box's own reach, so the sphere test may
    // add leaves but loses none.
    const float SphereReach = Extent.Length();

    TModelWalkStack<int32_t> Stack;
    Stack.Push(0);
    while (!Stack.IsEmpty())
    {
        const FModelNode& Node = Nodes[Stack.Pop()];
        const float Distance = Node.Plane.PlaneDot(Center);
        const float Reach = Sphere ? SphereReach
                                   : std::fabs(Node.Plane.X * Extent.X) + std::fabs(Node.Plane.Y * Extent.Y) +
                                         std::fabs(Node.Plane.Z * Extent.Z);
        // Both tests can hold: at distance 3 with reach 5 the box straddles the plane and both
        // sides are followed. At distance 5 with reach 5 only the front is.
        if (Reach > Distance)
        {
            if (Node.BackChild != -1)
                Stack.Push(Node.BackChild);
            else if (Node.Leaf[0] != -1)
                OutLeaves.AddItem(Node.Leaf[0]);
        }
        if (Reach > -Distance)
        {
            if (Node.FrontChild != -1)
                Stack.Push(Node.FrontChild);
            else if (Node.Leaf[1] != -1)
                OutLeaves.AddItem(Node.Leaf[1]);
        }
    }
}
