// Skeletal animation work per frame.
//
//   Skin/Ours:    SkinStream on a 5,000-vertex, 60-bone skin with four
//                 influences per vertex (current layout, no shared points).
//   Skin/Palette: a plain matrix-palette loop over the same vertices, bones,
//                 weights and palette: each influence's matrix applied to the
//                 position, normal and tangent and the results summed.
//   Pose/Blend4:  four sequences sampled on a 60-bone skeleton, blended as one
//                 group's slots (base, blend, replace, additive), turned into
//                 local frames and composed into mesh-space coordinates.
//   Pose/Channels4: the same four sequences played on four channels of a
//                 root group: advanced a frame, evaluated and composed.
//
// Figures are vertices per second and poses per second (items/s).

#include "mesh_anim/skeletal/SkeletalMath.h"
#include "mesh_anim/skeletal/Skinning.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/anim/Pose.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// Bones sizes both the skin palette and the pose skeleton, so changing it moves the skinning and
// pose figures together.
constexpr int32_t Vertices = 5000;
constexpr int32_t Bones = 60;
constexpr int32_t Weights = 4;

// One skin in two layouts: packed words in Stream for SkinStream, and flat arrays for the palette
// loop. Influence K of vertex V sits at V * Weights + K in BoneOf and WeightOf, while Normal and
// Tangent have one entry per vertex.
struct FSkinData
{
    std::vector<FSkinMatrix> Palette;
    std::vector<FSkinRenderVertex> Render;
    std::vector<uint32_t> Stream;
    // The same data laid out for the palette loop.
    std::vector<int32_t> BoneOf;
    std::vector<float> WeightOf;
    std::vector<FVector> Normal, Tangent;
};

const FSkinData& SkinData()
{
    static const FSkinData Data = []
    {
        FSkinData D;
        std::mt19937 Random(11);
        std::uniform_real_distribution<float> Unit(-1.0f, 1.0f);
        std::uniform_int_distribution<int32_t> Bone(0, Bones - 1);
        for (int32_t I = 0; I < Bones; ++I)
        {
            FQuat Q(Unit(Random), Unit(Random), Unit(Random), Unit(Random));
            // Four random components are not of unit length, and only a unit quaternion stands for
            // a pure rotation.
            Q.Normalize();
            FQuat R(Unit(Random), Unit(Random), Unit(Random), Unit(Random));
            R.Normalize();
            D.Palette.push_back(MakeSkinMatrix(QuatToCoordsAt(Q, FVector(Unit(Random), 0, 1) * 20.0f),
                                               QuatToCoordsAt(R, FVector(0, Unit(Random), 2) * 20.0f)));
        }
        // The stream opens with its layout word and closes with SkinStreamEnd; the vertices must
        // be appended between the two.
        D.Stream.push_back(SkinStreamCurrentLayout);
        for (int32_t V = 0; V < Vertices; ++V)
        {
            D.Render.push_back({FVector(Unit(Random), Unit(Random), Unit(Random)) * 50.0f, 0, 0});
            // The weights sum to 1, so the blended positions are weighted averages of the bone
            // results.
            const float W[Weights] = {0.4f, 0.3f, 0.2f, 0.1f};
            for (int32_t K = 0; K < Weights; ++K)
            {
                const int32_t B = Bone(Random);
                // The low 12 bits hold the bone number times 6, at most 59 * 6 = 354, and the
                // 16-bit weight sits above them: 0.4 becomes 26214. The first word of a vertex
                // also carries the influence count minus one, here 3, from bit 28 up, clear of the
                // weight.
                uint32_t Word = (uint32_t(std::lround(W[K] * 65535.0f)) << 12) | uint32_t(B * 6);
                if (K == 0)
                    Word |= uint32_t(Weights - 1) << 28;
                D.Stream.push_back(Word);
                D.BoneOf.push_back(B);
                // Read back from the packed word rather than taken from W, so both loops use the
                // same rounded weight.
                D.WeightOf.push_back(SkinWordWeight(Word));
            }
            const FVector N(0, 0, 1), T(1, 0, 0);
            D.Normal.push_back(N);
            D.Tangent.push_back(T);
            // Nine floats follow the four influence words: U, V, tangent, tangent sign and normal,
            // stored as raw bits. A vertex thus takes 13 words and the whole stream 1 + 5,000 * 13
            // + 1 = 65,002.
            for (float F : {0.5f, 0.5f, T.X, T.Y, T.Z, 1.0f, N.X, N.Y, N.Z})
                D.Stream.push_back(std::bit_cast<uint32_t>(F));
        }
        D.Stream.push_back(SkinStreamEnd);
        return D;
    }();
    return Data;
}

void SkinOurs(benchmark::State& State)
{
    const FSkinData& D = SkinData();
    TArray<FSkinnedVertex> Out;
    for (auto _ : State)
    {
        SkinStream(D.Stream, D.Render, 0, D.Palette, Out);
        benchmark::DoNotOptimize(Out.begin());
    }
    State.SetItemsProcessed(State.iterations() * Vertices);
}
BENCHMARK(SkinOurs)->Name("Skin/Ours");

void SkinPalette(benchmark::State& State)
{
    const FSkinData& D = SkinData();
    // Sized before the loop, so the timed part does no allocation.
    std::vector<FSkinnedVertex> Out(Vertices);
    for (auto _ : State)
    {
        for (int32_t V = 0; V < Vertices; ++V)
        {
            FSkinnedVertex& Result = Out[size_t(V)];
            // The influences are added onto the result, so it has to start from a fresh value or
            // the previous iteration would leak into the sums.
            Result = FSkinnedVertex();
            for (int32_t K = 0; K < Weights; ++K)
            {
                const size_t I = size_t(V * Weights + K);
                const FSkinMatrix& M = D.Palette[size_t(D.BoneOf[I])];
                const float W = D.WeightOf[I];
                // The position goes through the point transform, which includes the bone's
                // translation; the normal and tangent are directions and use the vector transform.
                Result.Position = Result.Position + M.TransformPoint(D.Render[size_t(V)].Position) * W;
                Result.Normal = Result.Normal + M.TransformVector(D.Normal[size_t(V)]) * W;
                Result.Tangent = Result.Tangent + M.TransformVector(D.Tangent[size_t(V)]) * W;
            }
            // The same sign and texture coordinates as in the stream, written as constants because
            // they do not depend on the bones.
            Result.TangentSign = 1.0f;
            Result.U = Result.V = 0.5f;
        }
        benchmark::DoNotOptimize(Out.data());
    }
    State.SetItemsProcessed(State.iterations() * Vertices);
}
BENCHMARK(SkinPalette)->Name("Skin/Palette");

// A 60-bone skeleton with random parents, the identity bone-to-track map,
// the bone list to compose, and four 60-frame sequences keyed every other frame.
struct FPoseData
{
    FSkeleton Skeleton;
    std::vector<int32_t> List, Map;
    std::vector<FCompressedMotionChunk> Chunks;
};

const FPoseData& PoseData()
{
    static const FPoseData Data = []
    {
        FPoseData D;
        std::mt19937 Random(5);
        for (int32_t I = 0; I < Bones; ++I)
        {
            FSkeletonBone Bone;
            // The parent is drawn from 0 to I - 1, so it has a lower index than its child; bone 0
            // is its own parent and bone 1 gets parent 0.
            Bone.ParentIndex = I == 0 ? 0 : int32_t(Random() % uint32_t(I));
            Bone.Offset = FVector(10, 0, 0);
            D.Skeleton.SkeletonBones.AddItem(Bone);
            D.Map.push_back(I);
            // The list holds bones 1 to 59 in ascending order, so a listed parent comes before its
            // children when the list is composed.
            if (I > 0)
                D.List.push_back(I);
        }
        D.Chunks.resize(4);
        for (size_t C = 0; C < D.Chunks.size(); ++C)
        {
            D.Chunks[C].ChunkDuration = 60.0f;
            for (int32_t B = 0; B < Bones; ++B)
            {
                FMotionTrack Track;
                for (int32_t Frame = 0; Frame < 60; Frame += 2)
                {
                    // The angle grows with the frame, faster in later chunks, and is offset per
                    // bone: chunk 1, frame 10, bone 5 gives 0.4 + 0.05 = 0.45. Sine and cosine of
                    // one angle keep the quaternion at unit length.
                    const float A = 0.02f * float(Frame) * float(C + 1) + 0.01f * float(B);
                    FQuatKey16 Rot;
                    EncodeRotKey(FQuat(0, std::sin(A), 0, std::cos(A)), Rot);
                    FVecKey16 Pos;
                    EncodePosKey(FVector(10, float(Frame) * 0.1f, 0), Pos);
                    // The three arrays run parallel, one entry per key. Even frames from 0 to 58
                    // give 30 keys per track.
                    Track.RotKeys.AddItem(Rot);
                    Track.PosKeys.AddItem(Pos);
                    Track.KeyTimes.AddItem(int16_t(Frame));
                }
                D.Chunks[C].Tracks.AddItem(Track);
                D.Chunks[C].BoneMap.AddItem(B);
            }
        }
        return D;
    }();
    return Data;
}

void PoseBlend4(benchmark::State& State)
{
    const FPoseData& D = PoseData();
    const FSkeleton& Skeleton = D.Skeleton;
    const std::vector<int32_t>& List = D.List;
    const std::vector<int32_t>& Map = D.Map;
    const std::vector<FCompressedMotionChunk>& Chunks = D.Chunks;
    TArray<FBoneTransform> Poses[4];
    TArray<FBoneTransform> Blended;
    TArray<FCoords> Local, Mesh;
    float Position = 0.0f;
    for (auto _ : State)
    {
        // The position stays in the range from 0 up to but not including 1. Since 0.013 does not
        // divide 1 evenly, successive passes land on different positions between the keys.
        Position += 0.013f;
        if (Position >= 1.0f)
            Position -= 1.0f;
        // The last sequence is sampled as additive, which must agree with the flag of the fourth
        // slot below.
        for (int32_t C = 0; C < 4; ++C)
            SampleSequencePose(Skeleton, FSequenceSample{&Chunks[size_t(C)], Map, Position, -1, C == 3}, Poses[C]);
        const FPoseSlot Slots[] = {
            {&Poses[0], 1.0f, false}, {&Poses[1], 0.5f, false}, {&Poses[2], 0.3f, false}, {&Poses[3], 0.5f, true}};
        // Each step consumes the output of the one before: blended pose, local frames, then
        // mesh-space coordinates.
        BlendSlots(Slots, Bones, Blended);
        LocalCoordsFromPose(Skeleton, Blended, Local);
        ComposeBoneList(Skeleton, Local, List, Mesh);
        benchmark::DoNotOptimize(Mesh.begin());
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(PoseBlend4)->Name("Pose/Blend4");
// The same four sequences played on the channels of a root group: each
// iteration advances the tree by a 60th of a second, evaluates it (sampling
// and blending the four slots) and composes the result.
class FPoseHost : public FAnimChannelHost
{
public:
    // Keeps a reference, so the data must outlive the host; PoseData() returns a static, which
    // does.
    explicit FPoseHost(const FPoseData& InData) : Data(InData)
    {
        for (int32_t C = 0; C < 4; ++C)
        {
            FSequenceRecord Sequence;
            // Names use indices 1 to 4 for chunks 0 to 3; ChannelMotionChunk takes the 1 off
            // again.
            Sequence.Name = FName(int32_t(C + 1));
            Sequence.NumFrames = 60;
            // 60 frames at 30 per second last two seconds, so a step of 1/60 second moves playback
            // by half a frame.
            Sequence.Rate = 30.0f;
            Sequences.push_back(Sequence);
        }
    }
    const FSkeleton* ChannelSkeleton() override { return &Data.Skeleton; }
    // The returned pointer stays valid because Sequences is not changed after construction; an
    // unknown name gives null.
    const FSequenceRecord* ChannelFindSequence(FName Name) override
    {
        for (const FSequenceRecord& Sequence : Sequences)
            if (Sequence.Name == Name)
                return &Sequence;
        return nullptr;
    }
    const FCompressedMotionChunk* ChannelMotionChunk(FName Name) override
    {
        // Index 0 or anything above 4 falls outside the range and gives null.
        const int32_t Index = Name.GetIndex() - 1;
        return Index >= 0 && Index < 4 ? &Data.Chunks[size_t(Index)] : nullptr;
    }
    std::span<const int32_t> ChannelBoneToTrack() override { return Data.Map; }
    // Fixed answers: there is an owner, which is neither the authority nor a pawn, and the
    // notification callbacks do nothing.
    bool ChannelHasOwner() override { return true; }
    bool ChannelOwnerIsAuthority() override { return false; }
    bool ChannelOwnerIsPawn() override { return false; }
    void ChannelAnimEnd(FAnimChannels&, int32_t) override {}
    void ChannelNotify(UObject*) override {}
    FName ChannelScriptNotifyName(UObject*) override { return FName(); }

    const FPoseData& Data;
    std::vector<FSequenceRecord> Sequences;
};

void PoseChannels4(benchmark::State& State)
{
    // Done before the host creates its names, and guarded because the library may call this
    // function several times in one process.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    FPoseHost Host(PoseData());
    FAnimChannels* Root = FAnimChannels::ConstructKind1();
    Root->SetMeshInstance(&Host);
    const float Weights[4] = {1.0f, 0.5f, 0.3f, 0.5f};
    for (int32_t C = 0; C < 4; ++C)
    {
        // Looping keeps the sequences playing however many iterations run. Channel 3 is additive
        // and the weights equal the slot weights in PoseBlend4, so both benchmarks blend the same
        // mix.
        Root->PlayOnChannel(C, FName(int32_t(C + 1)), PLAY_Loop | (C == 3 ? PLAY_Additive : 0), 0.0f, 1.0f, 0.0f,
                            FName());
        // Written after PlayOnChannel, so this value stands whatever the play call left there.
        Root->GetChannel(C)->Weight = Weights[C];
    }
    TArray<FCoords> Local, Mesh;
    for (auto _ : State)
    {
        // Set anew in each iteration, so a change made to it by Advance would not carry over into
        // the next step.
        float Delta = 1.0f / 60.0f;
        Root->Advance(Delta, false);
        // Root->Pose is read just below, so evaluation has to follow the advance and come before
        // the conversion to local frames.
        Root->EvaluatePose();
        LocalCoordsFromPose(Host.Data.Skeleton, Root->Pose, Local);
        ComposeBoneList(Host.Data.Skeleton, Local, Host.Data.List, Mesh);
        benchmark::DoNotOptimize(Mesh.begin());
    }
    State.SetItemsProcessed(State.iterations());
    // Root holds a pointer to Host and is deleted while Host still exists.
    delete Root;
}
BENCHMARK(PoseChannels4)->Name("Pose/Channels4");
} // namespace

BENCHMARK_MAIN();
