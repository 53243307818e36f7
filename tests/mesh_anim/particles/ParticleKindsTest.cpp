// The emitter kinds: sprite quads and their draw, spark lines, trail rings
// and ribbons, beam points; the render streams and their cache ids.

#include "ParticleTestSupport.h"

#include "engine/render/RenderResource.h"
#include "mesh_anim/particles/BeamEmitter.h"
#include "mesh_anim/particles/ParticleMaterial.h"
#include "mesh_anim/particles/ParticleStreams.h"
#include "mesh_anim/particles/SparkEmitter.h"
#include "mesh_anim/particles/SpriteEmitter.h"
#include "mesh_anim/particles/TrailEmitter.h"
#include "render_base/device/RecordingRenderInterface.h"

#include <cmath>
#include <cstring>

namespace
{
// Capacity, life and texture are overwritten here, so earlier values for them are lost; any other
// field that Initialize depends on has to be set before this call. Returns E so that it can wrap
// LooseEmitter.
template <class T>
T* Ready(T* E, int32_t Capacity = 8, float Life = 10.0f)
{
    E->ParticleCapacity = Capacity;
    E->LifeSpanRange = {Life, Life};
    E->Texture = E; // any object stands for the texture
    E->Initialize();
    return E;
}

// Spawns a particle at Where (owner at the origin) and runs its first update.
int32_t Place(UParticleEmitter* E, const FVector& Where)
{
    const int32_t Slot = E->SpawnParticle(-1, 0.0f, 0, 0, Where);
    // A zero time step runs the first update without moving or ageing the particle, so a test
    // still finds it at Where.
    E->BeginUpdate(0.0f, 0.0f);
    E->UpdateParticle(Slot, 0.0f);
    return Slot;
}

// Copies the recorded bytes into typed vertices, which is valid only for a trivially copyable
// TVertex. Bytes that don't fill a whole vertex are dropped by the division, and an empty draw
// gives an empty vector without handing memcpy a possibly null pointer.
template <class TVertex>
std::vector<TVertex> VerticesOf(const FRecordedDraw& Draw)
{
    std::vector<TVertex> Out(size_t(Draw.Vertices.Num()) / sizeof(TVertex));
    if (!Out.empty())
        std::memcpy(Out.data(), Draw.Vertices.GetData(), Out.size() * sizeof(TVertex));
    return Out;
}

bool Near(const FVector& A, const FVector& B, float Tolerance = 1e-3f)
{
    return std::fabs(A.X - B.X) <= Tolerance && std::fabs(A.Y - B.Y) <= Tolerance && std::fabs(A.Z - B.Z) <= Tolerance;
}
} // namespace

TEST_F(ParticleTest, QuadIndexStreamsAndCacheIds)
{
    FQuadIndexStream Quads(2);
    EXPECT_EQ(Quads.GetByteSize(), 24);
    uint16_t Indices[12] = {};
    Quads.CopyData(Indices);
    const uint16_t Expected[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    EXPECT_EQ(std::memcmp(Indices, Expected, sizeof(Expected)), 0);
    EXPECT_EQ(Quads.GetCacheId() & 0xFF, uint64_t(RCT_IndexBuffer));

    UTrailEmitter* Trail = LooseEmitter<UTrailEmitter>();
    FTrailVertexStream First(Trail, 4, FVector());
    FTrailVertexStream Second(Trail, 4, FVector());
    // The low byte of a cache id holds the resource type and the bits above it count up, so two
    // streams made one after the other differ by 256 even over the same emitter. A stream created
    // between them would break this check.
    EXPECT_EQ(Second.GetCacheId() - First.GetCacheId(), 256u);
    EXPECT_EQ(First.GetCacheId() & 0xFF, uint64_t(RCT_VertexStream));
    EXPECT_EQ(First.GetRevision(), 1);
    FVertexComponent Components[MaxVertexComponents];
    ASSERT_EQ(First.GetComponents(Components), 3);
    EXPECT_EQ(Components[1].Type, VCT_Color);
    FParticleVertexStream Sprites;
    ASSERT_EQ(Sprites.GetComponents(Components), 3);
    // Trail vertices carry a packed colour, sprite vertices four floats; a sprite vertex is 11
    // floats in all, hence the stride of 44.
    EXPECT_EQ(Components[1].Type, VCT_Float4);
    EXPECT_EQ(Sprites.GetStride(), 44);
}

TEST_F(ParticleTest, SpriteInitialisationAndBoxMargin)
{
    USpriteEmitter* Facing = Ready(LooseEmitter<USpriteEmitter>());
    EXPECT_TRUE(Facing->Has2(PEF2_UniformSize));
    EXPECT_EQ(Facing->SortKeys.Num(), 9);

    USpriteEmitter* E = LooseEmitter<USpriteEmitter>();
    E->FacingMode = 1;
    E->InitialSizeRange = {{10.0f, 20.0f}, {5.0f, 40.0f}, {1.0f, 1.0f}};
    E->Flags2 |= PEF2_UseSizeKeys;
    E->SizeKeys.AddItem({1.0f, 2.0f});
    E->InitialSpawnRate = 10.0f;
    Ready(E);
    EXPECT_FALSE(E->Has2(PEF2_UniformSize));
    E->UpdateParticles(0.1f, 0.0f);
    ASSERT_EQ(LiveParticles(E), 1);
    const FVector At = E->Particles[0].Location;
    // The margin is the largest size of the X and Y ranges, 40, times the largest size key, 2. Z
    // gets the same 80 units although its own range only reaches 1.
    EXPECT_FLOAT_EQ(E->BoundingBox.Min.X, At.X - 80.0f);
    EXPECT_FLOAT_EQ(E->BoundingBox.Max.Z, At.Z + 80.0f);
}

TEST_F(ParticleTest, SpriteDrawsSortedCameraFacingQuads)
{
    USpriteEmitter* E = Ready(LooseEmitter<USpriteEmitter>());
    E->Owner->ParticleMaterial = static_cast<UParticleMaterial*>(
        UObject::MakeObject(UParticleMaterial::StaticClass(), GetTransientPackage(), FName(), 0));
    Place(E, FVector(0.0f, 0.0f, 1.0f));
    Place(E, FVector(0.0f, 0.0f, 5.0f)); // deeper along the camera's Z: drawn first

    FRecordingRenderInterface RI;
    RI.BeginRecording(nullptr, 0, 0);
    FParticleScene Scene;
    E->Set2(PEF2_RenderPending, true);
    // Nothing is drawn in pass 2, so it must leave the pending flag alone; the flag has to survive
    // until pass 0 offers the real draw.
    RI.CurrentPass = 2;
    EXPECT_EQ(E->Render(Scene, {}, {}, &RI), 0);
    EXPECT_TRUE(E->Has2(PEF2_RenderPending));

    RI.CurrentPass = 0;
    // Render returns the number of sprites, not of triangles: 2 sprites become 4 triangles over
    // vertices 0 to 7.
    EXPECT_EQ(E->Render(Scene, {}, {}, &RI), 2);
    EXPECT_FALSE(E->Has2(PEF2_RenderPending));
    ASSERT_EQ(RI.GetDraws().Num(), 1);
    const FRecordedDraw& Draw = RI.GetDraws()[0];
    EXPECT_EQ(Draw.Kind, PrimTriangleList);
    EXPECT_EQ(Draw.PrimitiveCount, 4);
    EXPECT_EQ(Draw.MaxIndex, 7);
    EXPECT_EQ(Draw.Stride, 44);
    EXPECT_EQ(Draw.Material, E->Owner->ParticleMaterial);
    EXPECT_EQ(E->Owner->ParticleMaterial->FixedValueA, 1);
    EXPECT_EQ(E->Owner->ParticleMaterial->GlobalValue, 1);
    const std::vector<FParticleVertex> V = VerticesOf<FParticleVertex>(Draw);
    ASSERT_EQ(V.size(), 8u);
    // Camera axes: up (0, -1, 0), right (1, 0, 0); size 10 on both half axes.
    EXPECT_TRUE(Near(V[0].Position, FVector(-10.0f, 10.0f, 5.0f)));
    EXPECT_TRUE(Near(V[3].Position, FVector(10.0f, -10.0f, 5.0f)));
    EXPECT_TRUE(Near(V[4].Position, FVector(-10.0f, 10.0f, 1.0f)));
    EXPECT_FLOAT_EQ(V[1].CornerU, 1.0f);
    EXPECT_FLOAT_EQ(V[1].CornerV, 1.0f);
    EXPECT_FLOAT_EQ(V[0].U, 0.0f);
    EXPECT_FLOAT_EQ(V[0].V, 1.0f);
    EXPECT_FLOAT_EQ(V[0].Color[0], 1.0f); // white, ambient 1, no lights
    EXPECT_FLOAT_EQ(V[0].Color[3], 1.0f);

    // No texture: nothing drawn, but the emitter counts as drawn.
    E->Texture = nullptr;
    E->Set2(PEF2_RenderPending, true);
    EXPECT_EQ(E->Render(Scene, {}, {}, &RI), 0);
    EXPECT_FALSE(E->Has2(PEF2_RenderPending));
}

TEST_F(ParticleTest, SpriteCellsFacingModesAndColourEasing)
{
    USpriteEmitter* E = LooseEmitter<USpriteEmitter>();
    E->TextureColumns = 4;
    E->TextureRows = 2;
    Ready(E);
    const int32_t Slot = Place(E, FVector());
    // Cells run down the columns. With 2 rows, cell 5 is column 5 / 2 = 2 and row 5 % 2 = 1, so U
    // spans 0.5 to 0.75 and V 0.5 to 1.
    E->Particles[Slot].Cell = 5;
    std::vector<FParticleVertex> V(4);
    E->FillQuads(V.data(), FParticleScene(), 1);
    EXPECT_FLOAT_EQ(V[0].U, 0.5f);
    EXPECT_FLOAT_EQ(V[1].U, 0.75f);
    EXPECT_FLOAT_EQ(V[2].V, 0.5f);
    EXPECT_FLOAT_EQ(V[0].V, 1.0f);

    // Cells by age: halfway through a life on a 4 x 2 grid is cell 4.
    E->Particles[Slot].Cell = 255;
    E->Particles[Slot].Time = 5.0f;
    E->FillQuads(V.data(), FParticleScene(), 1);
    EXPECT_FLOAT_EQ(V[0].U, 0.5f);
    EXPECT_FLOAT_EQ(V[2].V, 0.0f);

    // The colour drawn first is the particle's own; later draws ease toward a new one.
    EXPECT_FALSE(E->Particles[Slot].Flags & PTF_NewColor);
    E->Particles[Slot].Color = FColor(0, 255, 255, 255);
    E->FillQuads(V.data(), FParticleScene(), 1);
    // Red moves 5 percent of the way from 1 to 0 in one fill, giving 0.95; green has no distance
    // to cover.
    EXPECT_NEAR(V[0].Color[0], 0.95f, 1e-5f);
    EXPECT_NEAR(V[0].Color[1], 1.0f, 1e-5f);

    // Mode 8 and above: degenerate quads at the particle.
    E->FacingMode = 8;
    E->FillQuads(V.data(), FParticleScene(), 1);
    for (const FParticleVertex& Vertex : V)
        EXPECT_EQ(Vertex.Position, E->Particles[Slot].Location);

    // Mode 1 along the line of sight: no second direction, a line.
    E->FacingMode = 1;
    // The step since OldLocation points along the camera's Z, so its cross product with the view
    // direction is zero: the quad gets no width and vertices 0 and 1 coincide.
    E->Particles[Slot].OldLocation = E->Particles[Slot].Location - FVector(0.0f, 0.0f, 1.0f);
    E->FillQuads(V.data(), FParticleScene(), 1);
    EXPECT_EQ(V[0].Position, V[1].Position);
}

TEST_F(ParticleTest, SpritePassOneDrawsTwiceWithChannelMasks)
{
    USpriteEmitter* E = Ready(LooseEmitter<USpriteEmitter>());
    E->RenderStyle = 2;
    Place(E, FVector());
    FRecordingRenderInterface RI;
    RI.BeginRecording(nullptr, 0, 0);
    RI.CurrentPass = 1;
    // The return value counts particles, not draws: the one sprite goes out in two draws.
    EXPECT_EQ(E->Render(FParticleScene(), {}, {}, &RI), 1);
    EXPECT_EQ(RI.GetDraws().Num(), 2);
    EXPECT_EQ(RI.CountCalls(u"SetColorWriteEnable"), 3);
    RI.CurrentPass = 3;
    EXPECT_EQ(E->Render(FParticleScene(), {}, {}, &RI), 0); // style 2 is not drawn in pass 3
}

TEST_F(ParticleTest, SparksFollowTheirBallisticPath)
{
    USparkEmitter* E = LooseEmitter<USparkEmitter>();
    E->SegmentCountRange = {1.0f, 1.0f};
    E->SegmentIntervalRange = {0.5f, 0.5f};
    E->InitialVelocityRange = {{10.0f, 10.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    E->Acceleration = FVector(0.0f, 0.0f, -2.0f);
    E->InitialSpawnRate = 10.0f;
    Ready(E);
    // A segment count of 1 gives 2 segments, and each is its own line of 2 vertices, hence 4 per
    // spark and 4 x 24 = 96 bytes in the stream below.
    EXPECT_EQ(E->NumSegments, 2);
    EXPECT_EQ(E->VerticesPerSpark, 4);
    E->UpdateParticles(0.1f, 0.0f); // one spark at age 0
    E->UpdateParticles(0.0f, 0.0f);
    ASSERT_EQ(LiveParticles(E), 1);
    E->Particles[0].Time = 0.7f;

    FSparkVertexStream Stream(E, 1);
    EXPECT_EQ(Stream.GetByteSize(), 96);
    FLineVertex V[4];
    EXPECT_EQ(Stream.Fill(V), 4);
    // A t^2, not half of it: (10 t, 0, -2 t^2).
    EXPECT_TRUE(Near(V[0].Position, FVector(7.0f, 0.0f, -2.0f * 0.49f)));
    // One interval of 0.5 behind the head the age is 0.2, giving x = 10 x 0.2 = 2 and z = -2 x
    // 0.04 = -0.08. Two intervals back the age would be 0.7 - 1.0, below zero, so that end is held
    // at the start.
    EXPECT_TRUE(Near(V[1].Position, FVector(2.0f, 0.0f, -2.0f * 0.04f)));
    EXPECT_TRUE(Near(V[3].Position, FVector())); // younger than 2 intervals: collapsed to the start
    EXPECT_FLOAT_EQ(V[2].V, 0.5f);
    EXPECT_FLOAT_EQ(V[3].U, 1.0f);

    FRecordingRenderInterface RI;
    RI.BeginRecording(nullptr, 0, 0);
    EXPECT_EQ(E->Render(FParticleScene(), {}, {}, &RI), 1);
    ASSERT_EQ(RI.GetDraws().Num(), 1);
    EXPECT_EQ(RI.GetDraws()[0].Kind, PrimLineList);
    EXPECT_EQ(RI.GetDraws()[0].PrimitiveCount, 2);
    EXPECT_EQ(RI.GetDraws()[0].MaxIndex, 3);
    RI.CurrentPass = 1; // style 0 is not drawn in pass 1
    EXPECT_EQ(E->Render(FParticleScene(), {}, {}, &RI), 0);
    E->Texture = nullptr;
    RI.CurrentPass = 0;
    E->Set2(PEF2_RenderPending, true);
    EXPECT_EQ(E->Render(FParticleScene(), {}, {}, &RI), 0);
    EXPECT_FALSE(E->Has2(PEF2_RenderPending));
}

TEST_F(ParticleTest, TrailRingsRecordWhereParticlesWent)
{
    // A spacing never reached: a new particle has 2 points at its birth
    // location, newest index 1, and the newest one follows it.
    UTrailEmitter* Slow = LooseEmitter<UTrailEmitter>();
    Slow->TrailPointCapacity = 1; // raised to the least of 3
    Slow->PointSpacing = 1000.0f;
    Slow->InitialVelocityRange = {{10.0f, 10.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    Slow->InitialSpawnRate = 10.0f;
    Ready(Slow, 1);
    EXPECT_EQ(Slow->TrailPointCapacity, 3);
    Slow->UpdateParticles(0.1f, 0.0f);
    ASSERT_EQ(LiveParticles(Slow), 1);
    EXPECT_EQ(Slow->TrailInfo[0].TrailIndex, 1);
    EXPECT_EQ(Slow->TrailInfo[0].NumPoints, 2);
    EXPECT_EQ(Slow->TrailData[0].Location, Slow->TrailData[1].Location);
    // Three steps of 0.1 at speed 10 move the particle about 3 units, far short of the spacing of
    // 1000: the count stays at 2, point 1 is dragged along and point 0 stays at the birth
    // location.
    for (int32_t I = 0; I < 3; ++I)
        Slow->UpdateParticles(0.1f, 0.0f);
    EXPECT_EQ(Slow->TrailInfo[0].NumPoints, 2);
    EXPECT_TRUE(Near(Slow->TrailData[1].Location, Slow->Particles[0].Location));
    EXPECT_FALSE(Near(Slow->TrailData[0].Location, Slow->Particles[0].Location));

    // Spacing 0: a new point on every update; the ring overwrites the oldest.
    UTrailEmitter* E = LooseEmitter<UTrailEmitter>();
    E->InitialVelocityRange = Slow->InitialVelocityRange;
    E->InitialSpawnRate = 10.0f;
    Ready(E, 1);
    // Pairs of newest index and point count. The first update already adds point 2 to the two
    // birth points at 0 and 1; from then on the ring of 3 is full, so the index wraps to 0, 1, 2
    // and the count stays at 3.
    const int32_t Expected[4][2] = {{2, 3}, {0, 3}, {1, 3}, {2, 3}};
    for (const auto& Step : Expected)
    {
        E->UpdateParticles(0.1f, 0.0f);
        EXPECT_EQ(E->TrailInfo[0].TrailIndex, Step[0]);
        EXPECT_EQ(E->TrailInfo[0].NumPoints, Step[1]);
        EXPECT_TRUE(Near(E->TrailData[Step[0]].Location, E->Particles[0].Location));
    }
}

TEST_F(ParticleTest, TrailsDrawAsRibbonsFacingTheCamera)
{
    UTrailEmitter* E = Ready(LooseEmitter<UTrailEmitter>(), 2);
    const int32_t Slot = Place(E, FVector());
    // The ring is written by hand after Place, so that the particle's first update can't replace
    // these points: newest index 1, 2 points, each with a half width of 2.
    E->TrailInfo[Slot] = {1, 2, FVector()};
    E->TrailData[0] = {FVector(0.0f, 0.0f, 0.0f), FColor(255, 0, 0, 255), 2.0f, 0.0};
    E->TrailData[1] = {FVector(10.0f, 0.0f, 0.0f), FColor(255, 0, 0, 255), 2.0f, 0.0};

    int32_t Vertices = 0, Triangles = 0, Indices = 0;
    EXPECT_EQ(E->CountTrails(Vertices, Triangles, Indices), 1);
    EXPECT_EQ(Vertices, 4);
    EXPECT_EQ(Triangles, 2);
    EXPECT_EQ(Indices, 6);
    uint16_t Index[6] = {};
    E->FillRibbonIndices(Index, 6);
    const uint16_t Expected[6] = {0, 1, 2, 2, 1, 3};
    EXPECT_EQ(std::memcmp(Index, Expected, sizeof(Expected)), 0);

    FRecordingRenderInterface RI;
    RI.BeginRecording(nullptr, 0, 0);
    FParticleScene Scene;
    Scene.CameraLocation = FVector(5.0f, 0.0f, 100.0f);
    EXPECT_EQ(E->Render(Scene, {}, {}, &RI), 1);
    ASSERT_EQ(RI.GetDraws().Num(), 1);
    EXPECT_EQ(RI.GetDraws()[0].PrimitiveCount, 2);
    const std::vector<FLineVertex> V = VerticesOf<FLineVertex>(RI.GetDraws()[0]);
    ASSERT_EQ(V.size(), 4u);
    // Newest point first, its direction back along the trail (-X); side = up x d = (0, -1, 0).
    EXPECT_TRUE(Near(V[0].Position, FVector(10.0f, -2.0f, 0.0f)));
    EXPECT_TRUE(Near(V[1].Position, FVector(10.0f, 2.0f, 0.0f)));
    EXPECT_FLOAT_EQ(V[2].U, 0.5f);
    EXPECT_EQ(V[0].Color, FColor(255, 0, 0, 255));

    // Crossed ribbons: the second pass turns the side a quarter turn about the trail.
    E->TrailShape = 1;
    // The same variables are passed again and Vertices comes back as 8, not 12: the counts are
    // set, not added to.
    EXPECT_EQ(E->CountTrails(Vertices, Triangles, Indices), 1);
    EXPECT_EQ(Vertices, 8);
    std::vector<FLineVertex> Crossed(8);
    EXPECT_EQ(E->FillRibbons(Crossed.data(), 8, Scene.CameraLocation), 8);
    // Both differences are taken at the newest point, one in each pass. A zero dot product means
    // the ribbons cross at a right angle, and the length of 4 is twice the half width.
    const FVector SideA = Crossed[0].Position - Crossed[1].Position;
    const FVector SideB = Crossed[4].Position - Crossed[5].Position;
    EXPECT_NEAR(SideA | SideB, 0.0f, 1e-3f);
    EXPECT_NEAR(SideB.Length(), 4.0f, 1e-3f);
    uint16_t Twice[12] = {};
    E->FillRibbonIndices(Twice, 12);
    EXPECT_EQ(Twice[6], 4);

    // Dead particles and trails of one point draw nothing; nor does a trail without texture.
    E->TrailInfo[Slot].NumPoints = 1;
    EXPECT_EQ(E->Render(Scene, {}, {}, &RI), 0);
    // Back to two points, so that the missing texture is the only reason left for drawing nothing.
    E->TrailInfo[Slot].NumPoints = 2;
    E->Texture = nullptr;
    EXPECT_EQ(E->Render(Scene, {}, {}, &RI), 0);
}

TEST_F(ParticleTest, BeamEndPointsAndPoints)
{
    UBeamEmitter* E = LooseEmitter<UBeamEmitter>();
    FParticleBeamEndPoint A, B;
    A.Weight = 1.0f;
    B.Weight = 3.0f;
    B.Offset = {{100.0f, 100.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    E->BeamTargets.AddItem(A);
    E->BeamTargets.AddItem(B);
    E->TotalEndPointWeight = 4.0f;
    // The number from 0 to 1 is scaled by the total: 0.5 x 4 = 2 passes the first weight of 1 and
    // picks target 1, while 0.1 x 4 = 0.4 stays within it. With a total of zero, target 0 is
    // taken.
    EXPECT_EQ(E->ChooseEndPoint(0.5f), 1);
    EXPECT_EQ(E->ChooseEndPoint(0.1f), 0);
    E->TotalEndPointWeight = 0.0f;
    EXPECT_EQ(E->ChooseEndPoint(0.9f), 0);

    // Rule 0: the end is the velocity over the life, not forced.
    UBeamEmitter* Velocity = LooseEmitter<UBeamEmitter>();
    Velocity->InitialVelocityRange = {{100.0f, 100.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    Velocity->CoarsePointCount = 3;
    Ready(Velocity, 2, 2.0f);
    Velocity->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    Velocity->UpdateParticles(0.0f, 0.0f);
    EXPECT_TRUE(Near(Velocity->CoarsePointData[2], FVector(200.0f, 0.0f, 0.0f)));

    // Rule 2 with 3 coarse and 5 fine points and no noise.
    E->EndPointSource = 2;
    E->CoarsePointCount = 3;
    E->FinePointCount = 5;
    E->BeamTargets[0].Weight = 0.0f;
    E->BeamTargets[1].Weight = 0.0f;
    E->BeamTargets[0].Offset = B.Offset;
    Ready(E, 2);
    // Two vertices at each of 5 fine points, two triangles in each of the 4 gaps between them; the
    // end at 100 puts the points 25 apart.
    EXPECT_EQ(E->VerticesPerBeam, 10);
    EXPECT_EQ(E->TrianglesPerBeam, 8);
    E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    E->UpdateParticles(0.0f, 0.0f);
    for (int32_t K = 0; K < 5; ++K)
    {
        EXPECT_TRUE(Near(E->FinePointData[K].Location, FVector(25.0f * float(K), 0.0f, 0.0f))) << K;
        EXPECT_FLOAT_EQ(E->FinePointData[K].Along, 0.25f * float(K));
    }
    EXPECT_FALSE(E->BoundingBox.IsEmpty());
    EXPECT_FLOAT_EQ(E->BoundingBox.Max.X, 100.0f);

    // Noise that moves the end point leaves it displaced.
    E->BeamNoiseFlags = PBN_NoiseMovesEndPoint;
    // The Z range has no width, so the noise is exactly 5 and the result doesn't depend on the
    // random draw.
    E->FineNoiseRange = {{0.0f, 0.0f}, {0.0f, 0.0f}, {5.0f, 5.0f}};
    // Killing the first beam frees slot 0, so the new one writes the same first 5 entries of
    // FinePointData that are checked below.
    E->KillParticle(0, 1);
    E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    E->UpdateParticles(0.0f, 0.0f);
    EXPECT_TRUE(Near(E->FinePointData[4].Location, FVector(100.0f, 0.0f, 5.0f)));
}

TEST_F(ParticleTest, BeamBranchesAndItsDrawClearsThePendingFlag)
{
    AEmitter* Actor =
        static_cast<AEmitter*>(UObject::MakeObject(AEmitter::StaticClass(), GetTransientPackage(), FName(), 0));
    UBeamEmitter* E = AddEmitter<UBeamEmitter>(Actor);
    UParticleEmitter* Branch = AddEmitter<UParticleEmitter>(Actor);
    // The branch emitter has to be initialised before the beam's update spawns into it. Its own
    // life of 10 seconds makes the link visible: the branched particle ends up with the beam's 1
    // second.
    Ready(Branch, 8);
    E->FinePointCount = 5;
    E->InitialVelocityRange = {{100.0f, 100.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    E->BranchFlags = PBB_UseBranches;
    E->BranchPointRange = {1.0f, 3.0f}; // only fine point 2
    E->BranchChanceRange = {1.0f, 1.0f};
    E->BranchSpawnCountRange = {1.0f, 1.0f};
    E->BranchEmitterIndex = 7; // clamped into the list
    E->LinkupFlags = PBL_LinkedLifeSpan;
    Ready(E, 2, 1.0f);
    E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    E->UpdateParticles(0.0f, 0.0f);
    EXPECT_EQ(E->BranchEmitterIndex, 1);
    ASSERT_EQ(LiveParticles(Branch), 1);
    EXPECT_TRUE(Near(Branch->Particles[0].Location, E->FinePointData[2].Location));
    EXPECT_FLOAT_EQ(Branch->Particles[0].Lifetime, 1.0f);

    // The beam draws nothing, but it was offered its draw: not left pending,
    // so it keeps its full updates.
    E->Set2(PEF2_RenderPending, true);
    FRecordingRenderInterface RI;
    RI.BeginRecording(nullptr, 0, 0);
    EXPECT_EQ(E->Render(FParticleScene(), {}, {}, &RI), 0);
    EXPECT_FALSE(E->Has2(PEF2_RenderPending));
    EXPECT_EQ(RI.GetDraws().Num(), 0);
}

TEST_F(ParticleTest, BeamEmitterInALevelStaysFullyUpdatedWhenDrawn)
{
    MakeLevel();
    AEmitter* Actor = SpawnEmitter();
    UBeamEmitter* E = AddEmitter<UBeamEmitter>(Actor);
    E->ParticleCapacity = 4;
    E->LifeSpanRange = {100.0f, 100.0f};
    E->InitialSpawnRate = 10.0f;
    // The four ticks add up to 0.4 seconds, longer than the 0.25 set here for full updates while
    // undrawn. The render after each tick clears the pending flag and so keeps one beam spawning
    // per tick.
    E->UnrenderedFullUpdateTime = 0.25f;
    FRecordingRenderInterface RI;
    RI.BeginRecording(nullptr, 0, 0);
    for (int32_t I = 0; I < 4; ++I)
    {
        Tick(0.1f);
        Actor->RenderEmitters(FParticleScene(), {}, {}, &RI);
    }
    EXPECT_EQ(LiveParticles(E), 4); // full updates kept spawning
    EXPECT_NEAR(E->BeamTime, 0.4f, 1e-5f);
}

TEST_F(ParticleTest, BeamsEndAtTaggedActorsAndTrailsStampTheLevelTime)
{
    MakeLevel();
    AActor* Target = Level->SpawnActorOfClass(AActor::StaticClass(), FName(), FVector(0.0f, 0.0f, 80.0f), FRotator());
    ASSERT_NE(Target, nullptr);
    // The tag must be in place before the ticks below, in which the beam emitter resolves ActorTag
    // to this actor.
    Target->Tag = FName(u"BeamTarget");
    AEmitter* Actor = SpawnEmitter(FVector(0.0f, 0.0f, 0.0f));
    UBeamEmitter* Beam = AddEmitter<UBeamEmitter>(Actor);
    FParticleBeamEndPoint End;
    End.ActorTag = FName(u"BeamTarget");
    End.Weight = 1.0f;
    Beam->BeamTargets.AddItem(End);
    Beam->EndPointSource = 3;
    Beam->CoarsePointCount = 2;
    Beam->FinePointCount = 3;
    Beam->ParticleCapacity = 2;
    Beam->LifeSpanRange = {10.0f, 10.0f};
    Beam->InitialSpawnRate = 10.0f;
    UTrailEmitter* Trail = AddEmitter<UTrailEmitter>(Actor);
    Trail->ParticleCapacity = 2;
    Trail->LifeSpanRange = {10.0f, 10.0f};
    Trail->InitialSpawnRate = 10.0f;
    Tick(0.1f);
    Tick(0.1f);
    ASSERT_EQ(Beam->EndPointActors.Num(), 1);
    EXPECT_EQ(Beam->EndPointActors[0], Target);
    ASSERT_GE(LiveParticles(Beam), 1);
    // The beam runs from the emitter at the origin to Z 80, so with 3 fine points the middle one
    // lies at 40.
    EXPECT_TRUE(Near(Beam->FinePointData[1].Location, FVector(0.0f, 0.0f, 40.0f)));
    EXPECT_TRUE(Near(Beam->FinePointData[2].Location, FVector(0.0f, 0.0f, 80.0f)));
    ASSERT_GE(LiveParticles(Trail), 1);
    const FParticleTrailInfo& Info = Trail->TrailInfo[0];
    EXPECT_NEAR(Trail->TrailData[Info.TrailIndex].Time, Level->LevelTime, 1e-6);
}

TEST_F(ParticleTest, SpriteDrawsStopAtTheSixteenBitIndexLimit)
{
    USpriteEmitter* E = Ready(LooseEmitter<USpriteEmitter>(), MaxSpriteQuads + 100);
    for (int32_t I = 0; I < E->ParticleCapacity; ++I)
    {
        // The count is reset before each spawn because the chance of being admitted falls as a
        // group fills: without this, spawns would be refused at random long before the group is
        // full.
        GParticleBudgetLive[0] = 0; // one group allows 32,767 live particles in all
        E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    }
    E->UpdateParticles(0.0f, 0.0f);
    ASSERT_EQ(E->ActiveParticleCount, MaxSpriteQuads + 100);
    FRecordingRenderInterface RI;
    RI.BeginRecording(nullptr, 0, 0);
    // All the particles are alive, but the draw is cut short. A 16-bit index reaches 65,536
    // vertices, which at 4 a quad is no more than 16,384 quads.
    EXPECT_EQ(E->Render(FParticleScene(), {}, {}, &RI), MaxSpriteQuads);
    ASSERT_EQ(RI.GetDraws().Num(), 1);
    EXPECT_EQ(RI.GetDraws()[0].MaxIndex, 4 * MaxSpriteQuads - 1);
    EXPECT_EQ(RI.GetDraws()[0].Vertices.Num(), MaxSpriteQuads * 176);
}
