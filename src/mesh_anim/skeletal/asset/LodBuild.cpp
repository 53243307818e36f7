/*
 * Reduces skin faces to a LOD level: CollapseSkinFaces drops faces above the target level, sends
 * each corner of the rest through CollapseWedge, and leaves out faces whose first corner merged
 * with another.
 */
#include "mesh_anim/skeletal/asset/LodBuild.h"

uint16_t CollapseWedge(uint16_t Wedge, int32_t Target, std::span<const uint16_t> WedgePoints,
                       std::span<const uint16_t> CollapseLinks)
{
    const size_t Wedges = WedgePoints.size();
    for (size_t Step = 0; Step <= Wedges; ++Step)
    {
        // With points 0, 1, 5, links 0, 0, 1 and Target 4, wedge 2 has point 5 and moves to wedge
        // 1, whose point 1 is kept. An index past the wedges becomes 0.
        if (Wedge == 0 || Wedge >= Wedges || int32_t(WedgePoints[Wedge]) < Target)
            return Wedge < Wedges ? Wedge : 0;
        const uint16_t Link = Wedge < CollapseLinks.size() ? CollapseLinks[Wedge] : 0;
        Wedge = Link < Wedges ? Link : 0;
    }
    return 0;
}

void CollapseSkinFaces(std::span<const FSkinFace> Faces, std::span<const uint16_t> FaceLevels,
                       std::span<const uint16_t> WedgePoints, std::span<const uint16_t> CollapseLinks, int32_t Target,
                       TArray<FSkinLodFace>& Out)
{
    Out.Empty();
    for (size_t I = 0; I < Faces.size(); ++I)
    {
        const int32_t Level = I < FaceLevels.size() ? FaceLevels[I] : 0;
        if (Level > Target)
            continue;
        FSkinLodFace Face;
        for (int32_t K = 0; K < 3; ++K)
            Face.Wedges[K] = CollapseWedge(Faces[I].Wedges[K], Target, WedgePoints, CollapseLinks);
        Face.MaterialIndex = Faces[I].MaterialIndex;
        if (Face.Wedges[0] != Face.Wedges[1] && Face.Wedges[0] != Face.Wedges[2])
            Out.AddItem(Face);
    }
}
