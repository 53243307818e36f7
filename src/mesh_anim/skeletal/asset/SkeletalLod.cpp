// Building a skeletal mesh's LOD levels from its skin: the reduced faces,
// the compaction that keeps only the wedges and points the faces use, the
// influence cleaning, the render vertices with packed normals, the skin
// stream, the index buffer and the sections; the conversion of a legacy skin
// and the bounds of the skin.

#include "mesh_anim/skeletal/asset/SkeletalMesh.h"

#include "core/LogOutput.h"
#include "mesh_anim/skeletal/SkeletalMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

namespace
{
// GenerateLodLevel copies the mesh's skin into one level, chooses that level's faces, then runs
// CompactLevel and BuildRenderData on the copy, so the shared skin keeps its own numbering.
// CompactLevel has to come first, because BuildRenderData relies on the renumbered wedges and
// points and on influences sorted by point. ConvertLegacySkin fills the same skin arrays from the
// older ones and must run before a legacy mesh has levels generated. The three mesh methods call
// LoadSkin before they use the skin, so its arrays are in memory and its point and wedge indices
// checked.
constexpr float MinInfluenceWeight = 0.01f;

// The faces in an order that keeps neighbouring triangles together: each
// next face is the one sharing most wedges with the last and with the faces
// already chosen, among those of the last face's material.
void ReorderFaces(TArray<FSkinLodFace>& Faces)
{
    const int32_t Count = Faces.Num();
    // With fewer than two faces there is nothing to order, and the code below needs face 0 to
    // exist.
    if (Count < 2)
        return;
    int32_t MaxWedge = 0;
    for (const FSkinLodFace& Face : Faces)
        for (uint16_t W : Face.Wedges)
            MaxWedge = std::max<int32_t>(MaxWedge, W);
    // Marks counts, per wedge, how many chosen faces use it. It is sized from the largest index
    // found because the function is not given the wedge count.
    std::vector<int32_t> Marks(size_t(MaxWedge) + 1, 0);
    std::vector<bool> Used(size_t(Count), false);
    std::vector<int32_t> Order;
    Order.reserve(size_t(Count));
    // The order is seeded with face 0, so the first face keeps its place.
    Order.push_back(0);
    Used[0] = true;
    for (int32_t Step = 1; Step < Count; ++Step)
    {
        // The reference stays valid through the step because Faces is replaced only after the
        // whole order is known.
        const FSkinLodFace& Last = Faces[Order.back()];
        // The last face is counted before scoring, so a wedge shared with it already has a mark of
        // at least 1.
        for (uint16_t W : Last.Wedges)
            ++Marks[W];
        int32_t Best = -1;
        // Starting below zero lets a face that scores 0 win, so Best is set in each step even when
        // no face of this material is left. On equal scores the lowest index stays.
        int32_t BestScore = -1;
        for (int32_t F = 0; F < Count; ++F)
        {
            if (Used[size_t(F)])
                continue;
            const FSkinLodFace& Face = Faces[F];
            int32_t Score = 0;
            if (Face.MaterialIndex == Last.MaterialIndex)
                for (uint16_t W : Face.Wedges)
                {
                    for (uint16_t L : Last.Wedges)
                        if (W == L)
                            Score += 16;
                    // A wedge shared with the last face brings 16 plus 3 per mark. After the first
                    // face, a neighbour across an edge shares two wedges with one mark each and
                    // scores 2 * (16 + 3) = 38, while a face touching one corner scores 19.
                    Score += 3 * Marks[W];
                }
            if (Score > BestScore)
            {
                BestScore = Score;
                Best = F;
            }
        }
        Used[size_t(Best)] = true;
        Order.push_back(Best);
    }
    TArray<FSkinLodFace> Sorted;
    for (int32_t F : Order)
        Sorted.AddItem(Faces[F]);
    Faces = Sorted;
}

// Keeps only the wedges and points the faces use, numbered in the order the
// faces meet them, and cleans the influences: at most MaxInfluences per point
// (the heaviest), none below 0.01, each point's weights summing to 1.
void CompactLevel(FSkeletalLodModel& Model)
{
    // Both maps hold -1 for an entry no face has met yet. Wedges and points still at -1 after the
    // face loop are dropped.
    std::vector<int32_t> NewWedgeOf(size_t(Model.Wedges.Num()), -1);
    std::vector<int32_t> NewPointOf(size_t(Model.Points.Num()), -1);
    TArray<FSkinWedge> NewWedges;
    TArray<FVector> NewPoints;
    for (FSkinLodFace& Face : Model.Faces)
        for (uint16_t& W : Face.Wedges)
        {
            if (NewWedgeOf[W] < 0)
            {
                NewWedgeOf[W] = NewWedges.Num();
                // A copy is changed here, so the old wedge keeps its old point index while the
                // maps are being filled.
                FSkinWedge Wedge = Model.Wedges[W];
                int32_t& Point = NewPointOf[Wedge.PointIndex];
                // Wedges that share a point, as along a texture seam, meet the same map entry, so
                // the point is copied once and they go on sharing it.
                if (Point < 0)
                {
                    Point = NewPoints.Num();
                    NewPoints.AddItem(Model.Points[Wedge.PointIndex]);
                }
                Wedge.PointIndex = uint16_t(Point);
                NewWedges.AddItem(Wedge);
            }
            // The face is rewritten in place, so after the loop its indices are valid only for the
            // new wedge array.
            W = uint16_t(NewWedgeOf[W]);
        }
    Model.Wedges = NewWedges;
    Model.Points = NewPoints;

    for (FSkinInfluence& Influence : Model.Influences)
    {
        const int32_t Point = Influence.PointIndex < NewPointOf.size() ? NewPointOf[Influence.PointIndex] : -1;
        // Influences of dropped points get 0xFFFF, which sorts them behind the others and lets the
        // pass below zero their weight.
        Influence.PointIndex = Point < 0 ? 0xFFFF : uint16_t(Point);
    }
    // Sorting puts each point's influences in one run, heaviest first, with the bone index
    // settling equal weights. The cut to MaxInfluences and the run table in BuildRenderData both
    // depend on this order.
    std::sort(Model.Influences.begin(), Model.Influences.end(),
              [](const FSkinInfluence& A, const FSkinInfluence& B)
              {
                  if (A.PointIndex != B.PointIndex)
                      return A.PointIndex < B.PointIndex;
                  if (A.Weight != B.Weight)
                      return A.Weight > B.Weight;
                  return A.BoneIndex < B.BoneIndex;
              });
    int32_t Run = 0;
    for (int32_t I = 0; I < Model.Influences.Num(); ++I)
    {
        FSkinInfluence& Influence = Model.Influences[I];
        // Run is the 1-based place of the influence within its point's run. Excess influences are
        // only zeroed here, so the neighbour comparison is not disturbed by removals.
        Run = (I > 0 && Model.Influences[I - 1].PointIndex == Influence.PointIndex) ? Run + 1 : 1;
        if (Run > Model.MaxInfluences || Influence.PointIndex >= Model.Points.Num())
            Influence.Weight = 0.0f;
    }
    // Walking backwards keeps the indices still to be visited valid while entries are removed.
    // This pass takes out both the zeroed influences and those that were too light from the start.
    for (int32_t I = Model.Influences.Num() - 1; I >= 0; --I)
        if (Model.Influences[I].Weight < MinInfluenceWeight)
            Model.Influences.Remove(I);
    for (int32_t Start = 0; Start < Model.Influences.Num();)
    {
        int32_t End = Start;
        float Sum = 0.0f;
        while (End < Model.Influences.Num() && Model.Influences[End].PointIndex == Model.Influences[Start].PointIndex)
            Sum += Model.Influences[End++].Weight;
        // What was cut is spread over the rest in proportion. With two influences allowed, weights
        // 0.6, 0.3 and 0.1 become 0.6 and 0.3, sum to 0.9 and end as about 0.667 and 0.333.
        if (Sum != 1.0f)
            for (int32_t I = Start; I < End; ++I)
                Model.Influences[I].Weight *= 1.0f / Sum;
        Start = End;
    }
}

// Packs the weight as a 16-bit fraction into bits 12 to 27 and the bone index times 6 into the low
// 12 bits, leaving the top four bits to the caller. Weight 0.5 on bone 2 scales to 32767.5, is cut
// to 0x7FFF and gives 0x07FFF00C. A bone outside the skeleton is replaced by bone 0.
uint32_t InfluenceWord(const FSkinInfluence& Influence, int32_t BoneCount)
{
    const float Scaled = std::clamp(Influence.Weight * 65535.0f, 0.0f, 65535.0f);
    const uint32_t Bone = Influence.BoneIndex < BoneCount ? Influence.BoneIndex : 0;
    return (uint32_t(Scaled) << 12) | ((Bone * 6) & 0xFFF);
}

// Appends nine words holding the unchanged bit patterns of the wedge's floats. The copy through
// memcpy reinterprets the bits, where a cast would convert the value to an integer. The order of
// Values is part of the stream's layout.
void AppendWedgeData(TArray<uint32_t>& Stream, const FSkinWedge& Wedge)
{
    const float Values[9] = {Wedge.U,           Wedge.V,        Wedge.Tangent.X, Wedge.Tangent.Y, Wedge.Tangent.Z,
                             Wedge.TangentSign, Wedge.Normal.X, Wedge.Normal.Y,  Wedge.Normal.Z};
    for (float Value : Values)
    {
        uint32_t Word = 0;
        std::memcpy(&Word, &Value, 4);
        Stream.AddItem(Word);
    }
}

// The render vertices, the skin stream, the index buffer and the sections
// of a compacted level.
void BuildRenderData(FSkeletalLodModel& Model, int32_t BoneCount)
{
    Model.SkinStream.Empty();
    Model.RenderVertices.Empty();
    Model.Sections.Empty();
    Model.IndexBuffer.Indices.Empty();
    // The layout word comes first in the stream, ahead of the entries written per wedge.
    Model.SkinStream.AddItem(SkinStreamCurrentLayout);

    const int32_t Points = Model.Points.Num();
    std::vector<FVector> Normals(static_cast<size_t>(Points));
    for (const FSkinLodFace& Face : Model.Faces)
    {
        const int32_t P0 = Model.Wedges[Face.Wedges[0]].PointIndex;
        const int32_t P1 = Model.Wedges[Face.Wedges[1]].PointIndex;
        const int32_t P2 = Model.Wedges[Face.Wedges[2]].PointIndex;
        // The cross product's length is twice the triangle's area, so summing the unnormalised
        // vectors lets large faces weigh more in a point's normal.
        const FVector N = (Model.Points[P0] - Model.Points[P1]) ^ (Model.Points[P2] - Model.Points[P0]);
        Normals[size_t(P0)] += N;
        Normals[size_t(P1)] += N;
        Normals[size_t(P2)] += N;
    }
    for (int32_t P = 0; P < Points; ++P)
    {
        FVector N = Normals[size_t(P)];
        const float Squared = N.SizeSquared();
        // A sum already close to unit length is left alone, and a zero sum, from degenerate or
        // cancelling faces, stays zero instead of causing a division by zero.
        if (std::fabs(Squared - 1.0f) > 0.0001f && Squared > 0.0f)
            N = N * (1.0f / std::sqrt(Squared));
        FSkinRenderVertex Vertex;
        Vertex.Position = Model.Points[P];
        Vertex.PackedNormal = PackNormal10(N);
        Model.RenderVertices.AddItem(Vertex);
    }

    // Points used by more than one wedge are numbered 1, 2, ... in the order
    // of their first wedge.
    const int32_t Wedges = Model.Wedges.Num();
    // Number 0 means not shared. If wedges 0 to 4 use points A, B, A, C, C, then A gets 1, C gets
    // 2, B stays 0 and SharedPointCount ends at 2.
    std::vector<int32_t> WedgesOfPoint(size_t(Points), 0);
    for (const FSkinWedge& Wedge : Model.Wedges)
        ++WedgesOfPoint[Wedge.PointIndex];
    std::vector<int32_t> SharedNumber(size_t(Points), 0);
    std::vector<bool> Described(size_t(Points), false);
    Model.SharedPointCount = 0;
    for (const FSkinWedge& Wedge : Model.Wedges)
        if (WedgesOfPoint[Wedge.PointIndex] > 1 && SharedNumber[Wedge.PointIndex] == 0)
            SharedNumber[Wedge.PointIndex] = ++Model.SharedPointCount;

    // Counts are stored one slot ahead and then summed, so point P's influences lie from
    // RunStart[P] up to RunStart[P + 1]. Two influences on point 0 and one on point 1 give 0, 2,
    // 3. This needs the sorted influences CompactLevel leaves.
    std::vector<int32_t> RunStart(size_t(Points) + 1, 0);
    for (const FSkinInfluence& Influence : Model.Influences)
        if (Influence.PointIndex < Points)
            ++RunStart[size_t(Influence.PointIndex) + 1];
    for (int32_t P = 0; P < Points; ++P)
        RunStart[size_t(P) + 1] += RunStart[size_t(P)];

    for (const FSkinWedge& Wedge : Model.Wedges)
    {
        const int32_t P = Wedge.PointIndex;
        const uint32_t SharedBit = SharedNumber[size_t(P)] ? 0x80000000u : 0u;
        if (Described[size_t(P)])
        {
            // A point met again is written as a reference to its shared number instead of
            // repeating its influences. The top nibble F cannot be mistaken for a first influence
            // word: with at most seven influences, shared bit and count reach only 0xE.
            Model.SkinStream.AddItem(0xF0000000u | uint32_t((SharedNumber[size_t(P)] - 1) * 6));
        }
        else
        {
            Described[size_t(P)] = true;
            const int32_t First = RunStart[size_t(P)];
            const int32_t Count = std::min(RunStart[size_t(P) + 1] - First, SkeletalMaxInfluences);
            // A point left without influences gets one word of full weight 0xFFFF on bone 0, with
            // a count field of 0, which stands for one influence.
            if (Count == 0)
                Model.SkinStream.AddItem(0x0FFFF000u | SharedBit);
            for (int32_t I = 0; I < Count; ++I)
            {
                uint32_t Word = InfluenceWord(Model.Influences[First + I], BoneCount);
                // Only the first word of a run carries the count less one, in bits 28 to 30, and
                // the shared bit. Three influences on a shared point give a top nibble of 8 + 2 =
                // 0xA.
                if (I == 0)
                    Word |= (uint32_t(Count - 1) << 28) | SharedBit;
                Model.SkinStream.AddItem(Word);
            }
        }
        // The wedge's own values follow in both cases, since wedges on one point can differ in
        // texture coordinates, normal and tangent.
        AppendWedgeData(Model.SkinStream, Wedge);
    }
    // ValidateLodModel refuses a non-empty stream whose last word is not this one.
    Model.SkinStream.AddItem(SkinStreamEnd);

    for (const FSkinLodFace& Face : Model.Faces)
        for (uint16_t W : Face.Wedges)
            Model.IndexBuffer.Indices.AddItem(W);
    // Reset leaves the revision alone, so each rebuild raises it, and it never ends below 1.
    Model.IndexBuffer.Revision = std::max(Model.IndexBuffer.Revision + 1, 1);
    // There is one skinned vertex per wedge, while RenderVertices holds one per point. The index
    // buffer counts in wedges.
    Model.SkinVertexCount = Wedges;

    for (int32_t F = 0; F < Model.Faces.Num(); ++F)
    {
        const FSkinLodFace& Face = Model.Faces[F];
        // A section is a run of consecutive faces with one material, so a material that returns
        // later opens another section. Materials 2, 2, 5, 2 give three sections with first faces
        // 0, 2, 3 and face counts 2, 1, 1.
        if (Model.Sections.Num() == 0 || Model.Sections.Last().MaterialIndex != Face.MaterialIndex)
        {
            FSkeletalSection Section;
            Section.MaterialIndex = Face.MaterialIndex;
            Section.FirstFace = uint16_t(F);
            Section.LowestWedge = uint16_t(Wedges);
            Section.HighestWedge = 0;
            Model.Sections.AddItem(Section);
        }
        FSkeletalSection& Section = Model.Sections.Last();
        ++Section.FaceCount;
        for (uint16_t W : Face.Wedges)
        {
            Section.LowestWedge = std::min(Section.LowestWedge, W);
            Section.HighestWedge = std::max(Section.HighestWedge, W);
        }
    }
    for (FSkeletalSection& Section : Model.Sections)
        Section.WedgeRange = uint16_t(Section.HighestWedge - Section.LowestWedge + 1);
}
} // namespace

// Rebuilds the level from the full skin each time, never from another level, so levels can be
// regenerated in any order. A skin that LoadSkin empties yields an empty level.
void USkeletalMesh::GenerateLodLevel(int32_t Level, float Reduction, float Threshold, int32_t MaxInfluences,
                                     bool OptimiseOrder)
{
    if (Level < 0 || Level >= SkeletalMaxLodLevels)
        return;
    LoadSkin();
    SkinScratch.Empty();
    if (Reduction == 0.0f)
    {
        // Only the last level is removed, since taking out an earlier one would renumber those
        // behind it. For other levels a reduction of 0 changes nothing.
        if (Level == LodLevels.Num() - 1)
            LodLevels.Remove(Level);
        return;
    }
    // Missing levels below the requested one are added as well. The reference to the level is
    // taken only afterwards, because growing the array may move its elements.
    while (LodLevels.Num() <= Level)
        LodLevels.Add(1);
    FSkeletalLodModel& Model = LodLevels[Level];
    Model.Reset();
    // Set after Reset, which zeroes the threshold.
    Model.SizeThreshold = Threshold;

    // At exactly 1 the faces are copied without using the collapse data. Any other fraction needs
    // collapse links; without them the level gets no faces, and compaction then leaves it no
    // wedges or points either.
    if (Reduction == 1.0f)
    {
        for (const FSkinFace& Skin : SkinFaces)
        {
            FSkinLodFace Face;
            for (int32_t K = 0; K < 3; ++K)
                Face.Wedges[K] = Skin.Wedges[K];
            Face.MaterialIndex = Skin.MaterialIndex;
            Model.Faces.AddItem(Face);
        }
    }
    else if (SkinCollapseLinks.Num())
    {
        const int32_t PointCount = SkinPoints.Num();
        const double Wanted = std::max(double(PointCount) * double(Reduction), double(LodMinPoints));
        // The target is rounded down and never exceeds the skin's points, even when LodMinPoints
        // does. 1000 points at 0.35f give 349, not 350, because the float lies just below 0.35.
        const int32_t Target = int32_t(std::min(std::floor(Wanted), double(PointCount)));
        std::vector<uint16_t> WedgePoints;
        WedgePoints.reserve(size_t(SkinWedges.Num()));
        for (const FSkinWedge& Wedge : SkinWedges)
            WedgePoints.push_back(Wedge.PointIndex);
        CollapseSkinFaces(std::span<const FSkinFace>(SkinFaces.GetData(), size_t(SkinFaces.Num())),
                          std::span<const uint16_t>(SkinFaceLevels.GetData(), size_t(SkinFaceLevels.Num())),
                          WedgePoints,
                          std::span<const uint16_t>(SkinCollapseLinks.GetData(), size_t(SkinCollapseLinks.Num())),
                          Target, Model.Faces);
    }
    // The level starts with all wedges, points and influences under the skin's numbering, which
    // the chosen faces still use. CompactLevel cuts them down.
    for (const FSkinWedge& Wedge : SkinWedges)
        Model.Wedges.AddItem(Wedge);
    for (const FVector& Point : SkinPoints)
        Model.Points.AddItem(Point);
    for (const FSkinInfluence& Influence : SkinInfluences)
        Model.Influences.AddItem(Influence);
    Model.SizeHysteresis = 0.02f;
    // Must be set before CompactLevel, which reads it. The upper limit also keeps the count field
    // of the skin stream within its range.
    Model.MaxInfluences = std::clamp(MaxInfluences, 1, SkeletalMaxInfluences);
    // Reordering comes before compaction because wedges are numbered in the order the faces meet
    // them, and the sections follow the final face order as well.
    if (OptimiseOrder)
        ReorderFaces(Model.Faces);
    CompactLevel(Model);
    BuildRenderData(Model, Skeleton.SkeletonBones.Num());
}

// Appends the legacy records to emptied skin arrays and then releases the legacy arrays. A second
// call would find nothing to convert and leave the skin empty.
void USkeletalMesh::ConvertLegacySkin()
{
    LoadSkin();
    EmptySkin();

    const int32_t BoneCount = Skeleton.SkeletonBones.Num();
    // Group G lists the points that have G + 1 influences each, so groups beyond the seventh would
    // exceed the supported count and are ignored.
    const int32_t Groups = std::min(LegacyInfluenceGroups.Num(), SkeletalMaxInfluences);
    for (int32_t G = 0; G < Groups; ++G)
    {
        const FLegacyInfluenceGroup& Group = LegacyInfluenceGroups[G];
        for (int32_t I = 0; I < Group.Points.Num(); ++I)
            for (int32_t J = 0; J <= G; ++J)
            {
                // Entries past the legacy list are damaged data: skipped.
                const int64_t Entry = int64_t(Group.FirstInfluence) + int64_t(I) * (G + 1) + J;
                if (Entry < 0 || Entry >= LegacyInfluences.Num())
                    continue;
                const FLegacyInfluence& Legacy = LegacyInfluences[int32_t(Entry)];
                FSkinInfluence Influence;
                Influence.PointIndex = Group.Points[I];
                Influence.BoneIndex = Legacy.Bone;
                // A point with a single influence follows its bone fully, whatever weight was
                // stored.
                Influence.Weight = G == 0 ? 1.0f : float(Legacy.Weight) / 65535.0f;
                if (Legacy.Bone >= BoneCount)
                {
                    // A bone outside the skeleton keeps its record with weight 0, and CompactLevel
                    // later removes it for being below the minimum weight.
                    Influence.Weight = 0.0f;
                    Influence.BoneIndex = 0;
                }
                SkinInfluences.AddItem(Influence);
            }
    }
    for (const FLegacyMeshFace& Legacy : LegacyFaces)
    {
        FSkinFace Face;
        for (int32_t K = 0; K < 3; ++K)
            Face.Wedges[K] = Legacy.Wedges[K];
        Face.MaterialIndex = Legacy.MaterialIndex;
        Face.AuxMaterialIndex = Legacy.AuxMaterialIndex;
        Face.SmoothingMask = 1;
        SkinFaces.AddItem(Face);
    }
    for (const FLegacyMeshWedge& Legacy : LegacyWedges)
    {
        FSkinWedge Wedge;
        Wedge.PointIndex = Legacy.PointIndex;
        std::memcpy(Wedge.Pad, Legacy.Pad, 2);
        // The nine legacy floats are U, V, normal, tangent and tangent sign, in that order.
        Wedge.U = Legacy.Values[0];
        Wedge.V = Legacy.Values[1];
        Wedge.Normal = FVector(Legacy.Values[2], Legacy.Values[3], Legacy.Values[4]);
        Wedge.Tangent = FVector(Legacy.Values[5], Legacy.Values[6], Legacy.Values[7]);
        Wedge.TangentSign = Legacy.Values[8];
        SkinWedges.AddItem(Wedge);
    }
    for (const FVector& Point : LegacyPoints)
        SkinPoints.AddItem(Point);
    for (uint16_t Link : LegacyCollapseLinks)
        SkinCollapseLinks.AddItem(Link);
    for (uint16_t FaceLevel : LegacyFaceLevels)
        SkinFaceLevels.AddItem(FaceLevel);

    LegacyPoints.Empty();
    LegacyInfluenceGroups.Empty();
    LegacyInfluences.Empty();
    LegacyFaces.Empty();
    LegacyWedges.Empty();
    LegacyCollapseLinks.Empty();
    LegacyFaceLevels.Empty();
    // The converted skin is checked like a loaded one.
    LoadSkin();
}

// Measures the unposed points and then enlarges the result, so that a posed mesh has room to move
// beyond them.
void USkeletalMesh::UpdateSkinBounds()
{
    if (GWarningOutput)
        GWarningOutput->ShowProgress(0, 0, u"Bounding skeletal mesh");
    LoadSkin();
    BoundingBox = FBox::FromPoints(SkinPoints.Num(), SkinPoints.GetData());
    // The sphere is reset before the early return, so a mesh without points does not keep an old
    // one.
    BoundingSphere = FSphere();
    if (BoundingBox.IsEmpty())
        return;
    FVector Centre, Half;
    BoundingBox.CenterAndHalfSize(Centre, Half);
    float Radius = 0.0f;
    for (const FVector& Point : SkinPoints)
        Radius = std::max(Radius, std::sqrt((Point - Centre).SizeSquared()));
    // The radius is that of the farthest point from the box centre, taken before the box is
    // enlarged, plus 40 percent.
    BoundingSphere = FSphere(Centre, Radius * 1.4f);
    // The box doubles about its centre except downwards, where it grows by a tenth of the half
    // height. A mesh from Z 0 to 100 has centre and half height 50 and ends at -5 to 150.
    BoundingBox.Min = FVector(Centre.X - 2.0f * Half.X, Centre.Y - 2.0f * Half.Y, Centre.Z - 1.1f * Half.Z);
    BoundingBox.Max = FVector(Centre.X + 2.0f * Half.X, Centre.Y + 2.0f * Half.Y, Centre.Z + 2.0f * Half.Z);
}
