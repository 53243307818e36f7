// Building a large static mesh as several parts.

#include "tools/mapbuild/MapMeshParts.h"

#include "mesh_anim/static_mesh/CollisionTree.h"
#include "object/objects/ObjectTable.h"
#include "tools/mapbuild/ToolText.h"

#include <algorithm>
#include <utility>

namespace
{
FVector Centre(const FStaticMeshSourceTriangle& Triangle)
{
    return (Triangle.Vertices[0] + Triangle.Vertices[1] + Triangle.Vertices[2]) * (1.0f / 3.0f);
}

float AxisOf(const FVector& V, int Axis)
{
    return Axis == 0 ? V.X : (Axis == 1 ? V.Y : V.Z);
}

// Halves List at the median of the triangles' centres along the axis their
// centres spread furthest on.
std::pair<std::vector<FStaticMeshSourceTriangle>, std::vector<FStaticMeshSourceTriangle>>
Halve(std::vector<FStaticMeshSourceTriangle> List)
{
    FBox Box;
    Box.MakeEmpty();
    for (const FStaticMeshSourceTriangle& Triangle : List)
        Box.AddPoint(Centre(Triangle));
    const FVector Size = Box.Max - Box.Min;
    const int Axis = Size.X >= Size.Y && Size.X >= Size.Z ? 0 : (Size.Y >= Size.Z ? 1 : 2);
    const auto Middle = List.begin() + std::ptrdiff_t(List.size() / 2);
    std::nth_element(List.begin(), Middle, List.end(),
                     [Axis](const FStaticMeshSourceTriangle& A, const FStaticMeshSourceTriangle& B)
                     { return AxisOf(Centre(A), Axis) < AxisOf(Centre(B), Axis); });
    std::vector<FStaticMeshSourceTriangle> Second(Middle, List.end());
    List.erase(Middle, List.end());
    return {std::move(List), std::move(Second)};
}

// Fills Mesh with the triangles and builds it; the build's refusal in Problem.
bool Fill(UStaticMesh& Mesh, const std::vector<FStaticMeshSourceTriangle>& Triangles,
          const std::vector<FStaticMeshMaterial>& Materials, FString& Problem)
{
    Mesh.Materials.Empty();
    for (const FStaticMeshMaterial& Material : Materials)
        Mesh.Materials.AddItem(Material);
    Mesh.SourceTriangles.Empty();
    for (const FStaticMeshSourceTriangle& Triangle : Triangles)
        Mesh.SourceTriangles.AddItem(Triangle);
    return Mesh.Build(&Problem);
}
} // namespace

bool BuildMeshParts(UObject* Outer, const std::string& Name, const std::vector<FStaticMeshSourceTriangle>& Triangles,
                    const std::vector<FStaticMeshMaterial>& Materials, std::vector<UStaticMesh*>& Parts,
                    std::string& Error)
{
    Parts.clear();
    // Lists still to build, the last first; a failed list is halved in place.
    std::vector<std::vector<FStaticMeshSourceTriangle>> Pending{Triangles};
    UStaticMesh* Spare = nullptr; // a part made for a list that did not build
    while (!Pending.empty())
    {
        std::vector<FStaticMeshSourceTriangle> List = std::move(Pending.back());
        Pending.pop_back();
        // Past the triangles one set can index, no build can succeed.
        if (List.size() > size_t(CollisionSetMaxTriangles))
        {
            auto [First, Second] = Halve(std::move(List));
            Pending.push_back(std::move(Second));
            Pending.push_back(std::move(First));
            continue;
        }
        if (!Spare)
        {
            const std::string PartName = Parts.empty() ? Name : Name + "_" + std::to_string(Parts.size());
            Spare = static_cast<UStaticMesh*>(UObject::CreateAndConstruct(
                UStaticMesh::StaticClass(), Outer, FName(*FString(tooltext::Wide(PartName).c_str())), OF_Public));
            if (!Spare)
            {
                Error = "the mesh " + PartName + " could not be made";
                break;
            }
        }
        FString Problem;
        if (Fill(*Spare, List, Materials, Problem))
        {
            Parts.push_back(Spare);
            Spare = nullptr;
            continue;
        }
        if (List.size() < 2)
        {
            Error = "the mesh " + Name + " does not build: " + tooltext::Narrow(*Problem);
            break;
        }
        auto [First, Second] = Halve(std::move(List));
        Pending.push_back(std::move(Second));
        Pending.push_back(std::move(First));
    }
    if (Error.empty())
        return true;
    // A bad triangle: nothing half-built is kept.
    if (Spare)
        Parts.push_back(Spare);
    for (UStaticMesh* Part : Parts)
        delete Part;
    Parts.clear();
    return false;
}
