// Pose sampling and blending through the animation channel tree: four
// sequence channels on a 60-bone skeleton (a base, a half-weight blend, a
// partial replace and an additive layer) advanced by one frame, evaluated
// into the root group's pose, turned into local frames and composed into
// mesh-space coordinates.
//
//   Channels/Tree4:   the channel tree (advance, evaluate, compose).
//   Channels/Direct4: the same sampling, blending and composition called
//                     directly on the pose functions, without the tree.
//
// Figures are poses per second (items/s).

#include "mesh_anim/skeletal/AnimChannel.h"
#include "mesh_anim/skeletal/SkeletalMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Both benchmarks take their data from an FBenchHost, which builds a skeleton, four sequences and
// their key tracks in memory before any timing starts. ChannelsTree4 plays the sequences once,
// then each pass runs Advance, EvaluatePose, LocalCoordsFromPose and ComposeBoneList in that
// order, since each step reads what the one before it produced. ChannelsDirect4 replaces the first
// two steps with its own position counter, SampleSequencePose and BlendSlots. The last two calls
// are shared, so the gap between the figures comes from the tree. Weights, frame step and the
// additive fourth sequence are written out in both and have to be changed together.
constexpr int32_t Bones = 60;
constexpr int32_t Sequences = 4;

class FBenchHost : public FAnimChannelHost
{
public:
    FBenchHost()
    {
        // Comes first because the bones and sequences below construct FNames, which need the name
        // table in place.
        NamesReady();
        // The fixed seed gives both benchmarks the same bone hierarchy on each run.
        std::mt19937 Random(5);
        for (int32_t I = 0; I < Bones; ++I)
        {
            FSkeletonBone Bone;
            Bone.Name = I == 0 ? FName(u"Root") : FName();
            // A parent index is drawn from 0 to I - 1, so a parent precedes its children; bone 1
            // can only get parent 0. The root names itself as parent.
            Bone.ParentIndex = I == 0 ? 0 : int32_t(Random() % uint32_t(I));
            Bone.Offset = FVector(10, 0, 0);
            Skeleton.SkeletonBones.AddItem(Bone);
            Map.AddItem(I);
            // The compose list leaves out the root and holds 1 to 59 in ascending order, which
            // keeps parents ahead of their children.
            if (I > 0)
                List.push_back(I);
        }
        for (int32_t C = 0; C < Sequences; ++C)
        {
            FSequenceRecord Seq;
            // The name is made from an integer, 1 to 4, not from text. ChannelsTree4 builds the
            // same names to look the sequences up.
            Seq.Name = FName(int32_t(C + 1));
            Seq.NumFrames = 60;
            Seq.Rate = 30.0f;
            Anim.Sequences.AddItem(Seq);
            FCompressedMotionChunk Chunk;
            Chunk.ChunkDuration = 60.0f;
            for (int32_t B = 0; B < Bones; ++B)
            {
                FMotionTrack Track;
                // Keys sit on even frames 0 to 58, so a track has 30 of them and the last lies 2
                // short of the chunk's duration of 60.
                for (int32_t Frame = 0; Frame < 60; Frame += 2)
                {
                    // The sine and cosine of one angle give a unit quaternion for any A. With C =
                    // 1, Frame = 10 and B = 5, A is 0.4 + 0.05 = 0.45.
                    const float A = 0.02f * float(Frame) * float(C + 1) + 0.01f * float(B);
                    FQuatKey16 Rot;
                    EncodeRotKey(FQuat(0, std::sin(A), 0, std::cos(A)), Rot);
                    FVecKey16 Pos;
                    EncodePosKey(FVector(10, float(Frame) * 0.1f, 0), Pos);
                    Track.RotKeys.AddItem(Rot);
                    Track.PosKeys.AddItem(Pos);
                    Track.KeyTimes.AddItem(int16_t(Frame));
                }
                Chunk.Tracks.AddItem(Track);
                Chunk.BoneMap.AddItem(B);
            }
            Anim.MotionChunks.AddItem(Chunk);
        }
    }
    // A host is constructed each time a benchmark function is entered, so the guard keeps the
    // built-in names from being registered again.
    static void NamesReady()
    {
        if (!NamesInitialized())
            RegisterBuiltInNames();
    }
    const FSkeleton* ChannelSkeleton() override { return &Skeleton; }
    const FSequenceRecord* ChannelFindSequence(FName Name) override { return Anim.FindSequence(Name); }
    const FCompressedMotionChunk* ChannelMotionChunk(FName Name) override { return Anim.FindMotionChunk(Name); }
    // The span views Map's own storage, so it holds only while Map is alive and unchanged.
    std::span<const int32_t> ChannelBoneToTrack() override { return {Map.begin(), Map.end()}; }
    bool ChannelHasOwner() override { return true; }
    bool ChannelOwnerIsAuthority() override { return false; }
    bool ChannelOwnerIsPawn() override { return false; }
    void ChannelAnimEnd(FAnimChannels&, int32_t) override {}
    void ChannelNotify(UObject*) override {}
    FName ChannelScriptNotifyName(UObject*) override { return FName(); }

    FSkeleton Skeleton;
    FAnimationData Anim;
    TArray<int32_t> Map;
    std::vector<int32_t> List;
};

void ChannelsTree4(benchmark::State& State)
{
    // Root is given a pointer to this host, so the host is declared first and is still alive when
    // Root is deleted at the end.
    FBenchHost Host;
    FAnimChannels* Root = FAnimChannels::ConstructKind1();
    Root->SetMeshInstance(&Host);
    const float Weights[Sequences] = {1.0f, 0.5f, 0.3f, 0.5f};
    for (int32_t C = 0; C < Sequences; ++C)
    {
        Root->PlayOnChannel(C, FName(int32_t(C + 1)), PLAY_Loop | (C == 3 ? PLAY_Additive : 0), 0.0f, 1.0f, 0.0f,
                            FName());
        Root->GetChannel(C)->Weight = Weights[C];
    }
    TArray<FCoords> Local, Mesh;
    for (auto _ : State)
    {
        // Declared inside the loop, so Advance is handed a full 1/60 s on each pass, whatever it
        // did with the value before.
        float Delta = 1.0f / 60.0f;
        Root->Advance(Delta, false);
        Root->EvaluatePose();
        LocalCoordsFromPose(Host.Skeleton, Root->Pose, Local);
        ComposeBoneList(Host.Skeleton, Local, Host.List, Mesh);
        benchmark::DoNotOptimize(Mesh.begin());
    }
    // One item is one finished pose, although four sequences are sampled for it.
    State.SetItemsProcessed(State.iterations());
    delete Root;
}
BENCHMARK(ChannelsTree4)->Name("Channels/Tree4");

void ChannelsDirect4(benchmark::State& State)
{
    FBenchHost Host;
    TArray<FBoneTransform> Poses[Sequences];
    TArray<FBoneTransform> Blended;
    TArray<FCoords> Local, Mesh;
    float Position = 0.0f;
    for (auto _ : State)
    {
        // Position is a fraction of the sequence: 1/60 s at 30 frames per second is half a frame,
        // and half of 60 frames is 0.5/60. It wraps after about 120 passes, and subtracting 1
        // keeps the remainder.
        Position += 0.5f / 60.0f;
        if (Position >= 1.0f)
            Position -= 1.0f;
        for (int32_t C = 0; C < Sequences; ++C)
            SampleSequencePose(
                Host.Skeleton,
                FSequenceSample{&Host.Anim.MotionChunks[C], {Host.Map.begin(), Host.Map.end()}, Position, -1, C == 3},
                Poses[C]);
        const FPoseSlot Slots[] = {
            {&Poses[0], 1.0f, false}, {&Poses[1], 0.5f, false}, {&Poses[2], 0.3f, false}, {&Poses[3], 0.5f, true}};
        BlendSlots(Slots, Bones, Blended);
        LocalCoordsFromPose(Host.Skeleton, Blended, Local);
        ComposeBoneList(Host.Skeleton, Local, Host.List, Mesh);
        benchmark::DoNotOptimize(Mesh.begin());
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(ChannelsDirect4)->Name("Channels/Direct4");
} // namespace

BENCHMARK_MAIN();
