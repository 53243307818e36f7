/*
 * Sets up and clears away the world a render test runs in, and makes the actors, meshes, materials
 * and models that tests draw. SetUp registers names and material classes before the mesh fixture
 * starts, and TearDown undoes the render side before that fixture ends. Actors made here are also
 * listed in Actors, which is how TearDown finds them. Calls turns what RI recorded into text that
 * a test can compare.
 */
#include "RenderTestSupport.h"

#include "core/Names.h"
#include "engine/model/Model.h"
#include "object/objects/NativeClassTable.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/materials/ProjectorMaterial.h"
#include "render_base/scene/PassStages.h"

void RenderTest::SetUp()
{
    // Registered before the object system starts, like the mesh tests' own.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetSceneMaterialNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine", FNAME_Add), Rows, Count);
    MeshAnimTest::SetUp();
}

void RenderTest::TearDown()
{
    // The fixture owns each actor from MakeActor, so a test that deleted one itself would have it
    // deleted again here.
    for (AActor* Actor : Actors)
        delete Actor;
    Actors.clear();
    // These two are globals that outlive the fixture; left filled, they would carry one test's
    // batches and pass range into the next.
    GLevelStaticMeshBatches.Empty();
    GPassStages = FPassStageRange{};
    MeshAnimTest::TearDown();
}

AActor* RenderTest::MakeActor(const FVector& Location)
{
    AActor* Actor = Make<AActor>();
    Actor->msPosition.Location = Location;
    Actor->msDisplay.DrawScale = 1.0f;
    Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
    Actors.push_back(Actor);
    return Actor;
}

// Section i gets a box 10 units wide starting at X = 100 * i, so the third spans 200 to 210 and no
// two touch. A null entry leaves the material MakeMesh put there. Triangles must be added before
// Build.
AActor* RenderTest::MakeStaticMeshActor(const std::vector<UMaterial*>& SectionMaterials, const FVector& Location)
{
    UStaticMesh* Mesh = MakeMesh(int32_t(SectionMaterials.size()));
    std::vector<FStaticMeshSourceTriangle> Triangles;
    for (size_t Index = 0; Index < SectionMaterials.size(); ++Index)
    {
        if (SectionMaterials[Index])
            Mesh->Materials[int32_t(Index)].Material = SectionMaterials[Index];
        const float X = 100.0f * float(Index);
        for (FStaticMeshSourceTriangle Triangle :
             MakeBoxTriangles(FVector(X, 0, 0), FVector(X + 10.0f, 10.0f, 10.0f)))
        {
            Triangle.MaterialIndex = int32_t(Index);
            Triangles.push_back(Triangle);
        }
    }
    AddTriangles(Mesh, Triangles);
    EXPECT_TRUE(Mesh->Build());
    AActor* Actor = MakeActor(Location);
    Actor->SetDrawType(DT_StaticMesh);
    Actor->SetStaticMesh(Mesh);
    return Actor;
}

UMaterial* RenderTest::Opaque()
{
    return Make<UConstantColor>();
}

UMaterial* RenderTest::Translucent()
{
    auto* Blend = Make<UFinalBlend>();
    Blend->FrameBlendMode = 1;
    Blend->Material = Make<UConstantColor>();
    return Blend;
}

// Lines follow the order of recording, not the order of Names, so tests can check what came first.
// A call without arguments gives the bare name with no trailing space. Characters are narrowed one
// by one, which suits plain ASCII only.
std::vector<std::string> RenderTest::Calls(const std::vector<std::u16string>& Names) const
{
    std::vector<std::string> Out;
    for (const FRenderCall& Call : RI.GetCalls())
        for (const std::u16string& Name : Names)
            if (Name == Call.Name.CharsOrEmpty())
            {
                std::string Line;
                for (char16_t C : std::u16string(Call.Name.CharsOrEmpty()))
                    Line += char(C);
                const std::u16string Args = Call.Args.CharsOrEmpty();
                if (!Args.empty())
                {
                    Line += ' ';
                    for (char16_t C : Args)
                        Line += char(C);
                }
                Out.push_back(Line);
            }
    return Out;
}

UModel* RenderTest::MakeTwoNodeModel(const FVector (&Corners)[7], const FPlane (&Planes)[2],
                                     const FPlane (&Spheres)[2], uint8_t BackZone, uint8_t FrontZone)
{
    UModel* Model = Make<UModel>();
    FModelSection Section;
    for (int32_t I = 0; I < 7; ++I)
    {
        // The pool maps each index to itself, so one FirstVertex serves both the pool and the
        // section's vertices.
        Model->Positions.AddItem(Corners[I]);
        Model->VertexPool.AddItem(I);
        FModelVertex Vertex;
        Vertex.Position = Corners[I];
        Section.Vertices.AddItem(Vertex);
    }
    Section.NodeCount = 2;
    Section.Material = Opaque();
    Model->Sections.AddItem(std::move(Section));
    for (int32_t N = 0; N < 2; ++N)
    {
        FModelNode Node;
        Node.Plane = Planes[N];
        Node.NodeSphere = Spheres[N];
        Node.FirstVertex = N == 0 ? 0 : 4;
        Node.SectionFirstVertex = Node.FirstVertex;
        Node.VertexCount = N == 0 ? 4 : 3;
        Node.SurfaceIndex = N;
        Node.SectionIndex = 0;
        Node.Zone[0] = BackZone;
        Node.Zone[1] = FrontZone;
        // One bit per zone: zones 1 and 3 give 2 | 8 = 10, and equal zones give a single bit. The
        // mask keeps the shift below 64.
        Node.ZoneSet[0] = (uint64_t(1) << (BackZone & 63)) | (uint64_t(1) << (FrontZone & 63));
        // The triangle's node hangs in front of the square's, so a walk from
        // the root reaches both.
        Node.FrontChild = N == 0 ? 1 : -1;
        Node.Leaf[0] = -1;
        Node.Leaf[1] = -1;
        Model->Nodes.AddItem(Node);
        FModelSurface& Surface = Model->Surfaces[Model->Surfaces.Add()];
        Surface.Plane = Planes[N];
    }
    return Model;
}
