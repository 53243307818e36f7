// Arbitrary bytes as a particle effect: one emitter actor with up to three
// emitters of any kind, their configuration taken from the input (any
// float, NaN and infinities included, any count and index), then a run of
// operations: actor ticks and emitter updates of any length, spawns,
// bursts, triggers, kills, resets, property changes and draws through the
// recording render interface. Nothing may crash, hang or read out of bounds.
//
// Input: byte 0 the kinds, then configuration bytes, then operations.

#include "FuzzObjectSystem.h"

#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/Random.h"
#include "mesh_anim/particles/BeamEmitter.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleClasses.h"
#include "mesh_anim/particles/ParticleMaterial.h"
#include "mesh_anim/particles/SparkEmitter.h"
#include "mesh_anim/particles/SpriteEmitter.h"
#include "mesh_anim/particles/TrailEmitter.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "render_base/RenderBaseClasses.h"
#include "render_base/device/RecordingRenderInterface.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// Builds one emitter actor per input, configures its emitters from the front of the bytes and uses
// the rest as a script of operations on them. FReader supplies all values in strict order, so the
// order of reads in Configure and in the operation loop is the input format itself. The object
// system is started once per process, while the random state and particle globals are reset for
// each input so that a failing input can be replayed. Once the bytes run out the reader yields
// zeros, so a short input still gives a complete configuration.
void StartOnce()
{
    // Only the call that really starts the system goes on, so the exit handler is registered once.
    if (!StartObjectSystemOnce([] { RegisterParticleClassesAlone(); }, false))
        return;
    GWarningOutput = NullFeedback();
    GLogOutput = NullLogOutput();
    // Exit handlers and static destructors run in reverse order, so registering after the start
    // removes the objects before statics made during it.
    std::atexit(
        []
        {
            ResetRenderBaseState();
            ShutdownObjectSystem();
        });
}

// Reads the input from the front; zeros once it runs out.
class FReader
{
public:
    // Keeps the pointer without copying, so the input must outlive the reader.
    FReader(const uint8_t* InData, size_t InSize) : Data(InData), Size(InSize) {}
    bool AtEnd() const { return Offset >= Size; }
    uint8_t Byte() { return Offset < Size ? Data[Offset++] : 0; }
    int32_t Int()
    {
        // Assembled little-endian in an unsigned value, which keeps the shift into the top bit
        // well defined: 01 02 00 00 gives 513.
        uint32_t Value = 0;
        for (int32_t I = 0; I < 4; ++I)
            Value |= uint32_t(Byte()) << (8 * I);
        return int32_t(Value);
    }
    // Small values mostly, any bit pattern sometimes.
    float Float()
    {
        // Kinds 0 to 199 map to -10.0 up to 9.9 in steps of 0.1, so 150 gives 5.0. The other 56
        // kinds take four more bytes as a raw bit pattern, which is how NaN and infinities get in.
        const uint8_t Kind = Byte();
        if (Kind < 200)
            return (float(Kind) - 100.0f) * 0.1f;
        const int32_t Bits = Int();
        float Value = 0.0f;
        std::memcpy(&Value, &Bits, sizeof(Value));
        return Value;
    }
    // Braces fix the evaluation order from left to right, so the first byte always feeds the first
    // member. The ends are not sorted, so a range may be reversed.
    FRange Range() { return {Float(), Float()}; }
    FRangeVector RangeVector() { return {Range(), Range(), Range()}; }
    FVector Vector() { return {Float(), Float(), Float()}; }

private:
    const uint8_t* Data;
    size_t Size;
    size_t Offset = 0;
};

UParticleEmitter* MakeEmitter(AEmitter* Actor, uint8_t Kind)
{
    // The position in this array is the kind number, so reordering it changes what existing inputs
    // build.
    UClass* Classes[] = {UParticleEmitter::StaticClass(), USpriteEmitter::StaticClass(), USparkEmitter::StaticClass(),
                         UTrailEmitter::StaticClass(), UBeamEmitter::StaticClass()};
    return static_cast<UParticleEmitter*>(UObject::MakeObject(Classes[Kind % 5], Actor, FName(), 0));
}

// Adding, removing or moving a read shifts every byte after it and gives saved inputs a different
// meaning.
void Configure(UParticleEmitter* E, FReader& In)
{
    // Gives -2 to 45, so negative and zero capacities are tried too.
    E->ParticleCapacity = int32_t(In.Byte() % 48) - 2;
    E->LifeSpanRange = In.Range();
    E->InitialAgeRange = In.Range();
    E->InitialVelocityRange = In.RangeVector();
    E->SpawnPositionRange = In.RangeVector();
    E->InitialSizeRange = In.RangeVector();
    E->BounceDampingRange = In.RangeVector();
    E->SpeedLossRange = In.RangeVector();
    E->OrbitRateRange = In.RangeVector();
    E->Acceleration = In.Vector();
    E->SpawnRate = In.Float();
    E->InitialSpawnRate = In.Float();
    E->TriggeredSpawnRate = In.Float();
    E->TriggerSpawnRange = In.Range();
    E->MaxUpdateDelta = In.Float();
    E->GuaranteedSpeedScale = In.Float();
    E->FadeInUntil = In.Float();
    E->FadeOutFrom = In.Float();
    E->ColourKeyRepeats = In.Float();
    E->SizeKeyRepeats = In.Float();
    E->VelocityKeyRepeats = In.Float();
    E->LODNbParticlesReduceDistance = In.Range();
    E->CollisionLODDistance = In.Range();
    E->CollisionChance = In.Float();
    E->LODFarSizePercent = In.Float();
    E->LODMinParticles = int32_t(In.Byte()) - 8;
    E->LODFadeWidth = In.Byte();
    E->LODNbParticlesStrategy = In.Byte() % 4;
    E->ParticleBudgetGroup = In.Byte();
    E->SpaceMode = In.Byte() % 4;
    E->StartRotationMode = In.Byte() % 5;
    E->RadialVelocityMode = In.Byte() % 5;
    E->RenderStyle = In.Byte() % 4;
    E->HitLimit = int32_t(In.Byte()) - 2;
    // Gives -2 to 3. With at most three emitters the valid indices end at 2, so values outside the
    // list occur on both sides.
    E->CollisionSpawnEmitter = int32_t(In.Byte() % 6) - 2;
    E->CollisionSpawnAmount = In.Int();
    E->LocationFromEmitter = int32_t(In.Byte() % 6) - 2;
    E->VelocityFromEmitter = int32_t(In.Byte() % 6) - 2;
    E->TextureColumns = int32_t(In.Byte() % 8) - 2;
    E->TextureRows = int32_t(In.Byte() % 8) - 2;
    // The remainder keeps the sign of the input, so cells run from -299 to 299.
    E->FirstCell = In.Int() % 300;
    E->LastCell = In.Int() % 300;
    E->UnrenderedFullUpdateTime = In.Float();
    E->WarmupLifetimeFraction = In.Float();
    E->Flags = uint32_t(In.Int());
    E->Flags2 = uint32_t(In.Int()) & 0x3FF;
    // The emitter itself serves as a non-null object here, so no texture has to be created.
    E->Texture = In.Byte() & 1 ? E : nullptr;
    // The count is read once, before the keys. Key times come straight from the input and may be
    // unsorted, repeated or NaN.
    for (int32_t I = In.Byte() % 4; I > 0; --I)
        E->ColourKeys.AddItem({In.Float(), FColor(In.Byte(), In.Byte(), In.Byte(), In.Byte())});
    for (int32_t I = In.Byte() % 4; I > 0; --I)
        E->SizeKeys.AddItem({In.Float(), In.Float()});
    for (int32_t I = In.Byte() % 4; I > 0; --I)
        E->VelocityKeys.AddItem({In.Float(), In.Vector()});
    for (int32_t I = In.Byte() % 3; I > 0; --I)
        E->CellKeys.AddItem(In.Float());
    // A plain UParticleEmitter matches none of these casts and reads no further bytes, so the
    // operations start earlier in the input for it.
    if (auto* Sprite = Cast<USpriteEmitter>(E))
    {
        Sprite->FacingMode = In.Byte() % 10;
        Sprite->ProjectionNormal = In.Vector();
    }
    else if (auto* Spark = Cast<USparkEmitter>(E))
    {
        Spark->SegmentCountRange = In.Range();
        Spark->SegmentIntervalRange = In.Range();
    }
    else if (auto* Trail = Cast<UTrailEmitter>(E))
    {
        Trail->TrailPointCapacity = int32_t(In.Byte() % 12) - 2;
        Trail->PointSpacing = In.Float();
        Trail->TrailShape = In.Byte();
        Trail->FacingTurn = In.Float();
    }
    else if (auto* Beam = Cast<UBeamEmitter>(E))
    {
        Beam->EndPointSource = In.Byte() % 7;
        // Coarse points span -2 to 9 and fine points -2 to 17, so the fine count can be lower than
        // the coarse one.
        Beam->CoarsePointCount = int32_t(In.Byte() % 12) - 2;
        Beam->FinePointCount = int32_t(In.Byte() % 20) - 2;
        Beam->CoarseNoiseRange = In.RangeVector();
        Beam->FineNoiseRange = In.RangeVector();
        Beam->BeamNoiseFlags = In.Byte();
        Beam->BranchFlags = In.Byte();
        Beam->BranchPointRange = In.Range();
        Beam->BranchChanceRange = In.Range();
        Beam->BranchSpawnCountRange = In.Range();
        Beam->BranchEmitterIndex = int32_t(In.Byte() % 6) - 2;
        Beam->BeamLengthRange = In.Range();
        for (int32_t I = In.Byte() % 3; I > 0; --I)
        {
            FParticleBeamEndPoint End;
            End.Offset = In.RangeVector();
            End.Weight = In.Float();
            Beam->BeamTargets.AddItem(End);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    StartOnce();
    FReader In(Data, Size);
    // Fixed random state makes the same bytes take the same path on each run.
    GRandomValue = 0x811C9DC5u;
    GRandomStep = 0;
    ResetParticleGlobals();

    auto* Actor =
        static_cast<AEmitter*>(UObject::MakeObject(AEmitter::StaticClass(), GetTransientPackage(), FName(), 0));
    Actor->msPosition.Location = In.Vector();
    Actor->EmitterActorFlags = In.Byte();
    const uint8_t Kinds = In.Byte();
    // One byte sets both the count and the kinds. For 37, 37 % 3 = 1 gives two emitters; the first
    // has kind 37 >> 2 = 9, reduced to 4 (beam), the second (37 >> 4) + 1 = 3 (trail).
    const int32_t Count = 1 + Kinds % 3;
    for (int32_t I = 0; I < Count; ++I)
    {
        UParticleEmitter* E = MakeEmitter(Actor, uint8_t(Kinds >> (2 + 2 * I)) + uint8_t(I));
        // Listed and owned before it is configured, so each emitter is fully attached by the time
        // any operation runs.
        Actor->EmitterList.AddItem(E);
        E->Owner = Actor;
        Configure(E, In);
    }

    FRecordingRenderInterface RI;
    RI.BeginRecording(nullptr, 0, 0);
    FParticleScene Scene;
    Scene.CameraLocation = In.Vector();
    // The cap of 64 steps bounds the time a long input can take. An operation that starts on the
    // last byte gets zeros as its arguments.
    for (int32_t Step = 0; Step < 64 && !In.AtEnd(); ++Step)
    {
        const uint8_t Op = In.Byte();
        // The same byte picks emitter and operation: with two emitters, 21 selects index 1, and 21
        // >> 2 = 5 is the trigger.
        UParticleEmitter* E = Actor->EmitterList[Op % Actor->EmitterList.Num()];
        if (!E)
            continue;
        switch ((Op >> 2) % 10)
        {
        case 0: Actor->TickEmitters(In.Float(), In.Byte() % 3); break;
        case 1: E->UpdateParticles(In.Float(), In.Float()); break;
        case 2: E->AgeParticles(In.Float(), In.Float()); break;
        // The index runs from -4 to 251, well outside the capacities configured above at both
        // ends.
        case 3: E->SpawnParticle(int32_t(In.Byte()) - 4, In.Float(), 0, In.Byte() % 4, In.Vector()); break;
        // Only stores the count, which may be negative or huge; a later operation has to act on
        // it.
        case 4: E->PendingBurst = In.Int(); break;
        case 5: E->Trigger(); break;
        case 6: E->KillParticle(int32_t(In.Byte()) - 4, In.Byte() & 1); break;
        case 7: E->PostEditChange(FName(In.Byte() & 1 ? u"LODNbParticlesStrategy" : u"SpawnRate")); break;
        case 8:
            // Drops the calls of earlier draws, so the recording doesn't grow with each draw in
            // the script.
            RI.ForgetCalls();
            RI.CurrentPass = In.Byte() % 5;
            Actor->RenderEmitters(Scene, {}, {}, &RI);
            break;
        // Reached only by operation 9, as the remainder never exceeds it; one more bit chooses
        // between the whole actor and a single emitter.
        default:
            if (In.Byte() & 1)
                Actor->Kill();
            else
                E->Reset();
            break;
        }
    }
    // Runs however the script ended, including after a kill or reset, so CleanUp must cope with an
    // emitter in any of those states.
    for (UParticleEmitter* E : Actor->EmitterList)
        if (E)
            E->CleanUp();
    // Repeated at the end so particle globals set during this input are not left for whatever runs
    // next.
    ResetParticleGlobals();
    return 0;
}
