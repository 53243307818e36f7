// Greedy strip building over the edge adjacency of the triangles.

#include "platform/tristrip/TriStrip.h"

#include <array>
#include <unordered_map>

namespace tristrip
{
namespace
{

using FTriangle = std::array<uint16_t, 3>;

uint32_t EdgeKey(uint16_t A, uint16_t B)
{
    return (uint32_t(A) << 16) | B;
}

// The triangles by their directed edges: the triangle that holds edge A->B
// in its winding order.
class FAdjacency
{
public:
    explicit FAdjacency(const std::vector<FTriangle>& InTriangles) : Triangles(InTriangles), Used(InTriangles.size())
    {
        for (size_t T = 0; T < Triangles.size(); ++T)
            for (int E = 0; E < 3; ++E)
                Edges.emplace(EdgeKey(Triangles[T][E], Triangles[T][(E + 1) % 3]), T);
    }

    // An unused triangle with the directed edge A->B, and its third vertex.
    bool FindUnused(uint16_t A, uint16_t B, size_t& Triangle, uint16_t& Third) const
    {
        auto Range = Edges.equal_range(EdgeKey(A, B));
        for (auto It = Range.first; It != Range.second; ++It)
        {
            if (Used[It->second])
                continue;
            const FTriangle& Tri = Triangles[It->second];
            for (int E = 0; E < 3; ++E)
                if (Tri[E] == A && Tri[(E + 1) % 3] == B)
                {
                    Triangle = It->second;
                    Third = Tri[(E + 2) % 3];
                    return true;
                }
        }
        return false;
    }

    const std::vector<FTriangle>& Triangles;
    std::vector<bool> Used;

private:
    std::unordered_multimap<uint32_t, size_t> Edges;
};

// A strip from Start's triangle: it grows while an unused triangle continues
// it with the strip's alternating winding.
std::vector<uint16_t> GrowStrip(FAdjacency& Adjacency, size_t Start, std::vector<size_t>& Order)
{
    // Try the three rotations of the first triangle and keep the longest.
    std::vector<uint16_t> Best;
    std::vector<size_t> BestOrder;
    for (int Rotation = 0; Rotation < 3; ++Rotation)
    {
        const FTriangle& First = Adjacency.Triangles[Start];
        std::vector<uint16_t> Strip{First[Rotation], First[(Rotation + 1) % 3], First[(Rotation + 2) % 3]};
        std::vector<size_t> Taken{Start};
        Adjacency.Used[Start] = true;
        for (;;)
        {
            const size_t N = Strip.size();
            // Triangle k = N - 2 of the strip is (v[k], v[k+1], v[k+2]) when k
            // is even and (v[k+1], v[k], v[k+2]) when it is odd.
            const bool Even = ((N - 2) % 2) == 0;
            const uint16_t A = Even ? Strip[N - 2] : Strip[N - 1];
            const uint16_t B = Even ? Strip[N - 1] : Strip[N - 2];
            size_t Next = 0;
            uint16_t Third = 0;
            if (!Adjacency.FindUnused(A, B, Next, Third))
                break;
            Adjacency.Used[Next] = true;
            Taken.push_back(Next);
            Strip.push_back(Third);
        }
        for (size_t T : Taken)
            Adjacency.Used[T] = false;
        if (Strip.size() > Best.size())
        {
            Best = std::move(Strip);
            BestOrder = std::move(Taken);
        }
    }
    for (size_t T : BestOrder)
        Adjacency.Used[T] = true;
    Order.insert(Order.end(), BestOrder.begin(), BestOrder.end());
    return Best;
}

} // namespace

std::vector<FPrimitiveGroup> GenerateStrips(const uint16_t* Indices, size_t Count, const FOptions& Options)
{
    std::vector<FTriangle> Triangles;
    for (size_t I = 0; Indices && I + 3 <= Count; I += 3)
    {
        const FTriangle Tri{Indices[I], Indices[I + 1], Indices[I + 2]};
        if (Tri[0] != Tri[1] && Tri[1] != Tri[2] && Tri[0] != Tri[2])
            Triangles.push_back(Tri);
    }
    std::vector<FPrimitiveGroup> Groups;
    if (Triangles.empty())
        return Groups;

    FAdjacency Adjacency(Triangles);
    std::vector<std::vector<uint16_t>> Strips;
    std::vector<size_t> Order;
    for (size_t T = 0; T < Triangles.size(); ++T)
        if (!Adjacency.Used[T])
            Strips.push_back(GrowStrip(Adjacency, T, Order));

    if (Options.ListsOnly)
    {
        FPrimitiveGroup List;
        List.Type = EPrimitiveType::List;
        for (size_t T : Order)
            List.Indices.insert(List.Indices.end(), Triangles[T].begin(), Triangles[T].end());
        Groups.push_back(std::move(List));
        return Groups;
    }
    if (!Options.StitchStrips)
    {
        for (std::vector<uint16_t>& Strip : Strips)
            Groups.push_back(FPrimitiveGroup{EPrimitiveType::Strip, std::move(Strip)});
        return Groups;
    }
    // Joined by repeating the last vertex of one strip and the first of the
    // next (and the first once more when the next strip would start on an
    // odd triangle, which would flip its winding).
    FPrimitiveGroup Joined;
    Joined.Type = EPrimitiveType::Strip;
    for (const std::vector<uint16_t>& Strip : Strips)
    {
        if (!Joined.Indices.empty())
        {
            Joined.Indices.push_back(Joined.Indices.back());
            Joined.Indices.push_back(Strip.front());
            if (Joined.Indices.size() % 2 == 1)
                Joined.Indices.push_back(Strip.front());
        }
        Joined.Indices.insert(Joined.Indices.end(), Strip.begin(), Strip.end());
    }
    Groups.push_back(std::move(Joined));
    return Groups;
}

} // namespace tristrip
