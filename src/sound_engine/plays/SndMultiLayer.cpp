/*
 * Turns stored multi-layer resources into one native memory block and plays their layers side by
 * side. Measure checks the stored tables and counts their contents, and Convert relies on that to
 * fill the block without further checks. A play keeps one slot number per layer, with -1 for a
 * layer that is absent or has ended; each start and update shapes the caller's parameters per
 * layer before passing them to the child. The play lasts until its last layer ends and then frees
 * its instance, as does a stop. The type handler and the play operations are registered
 * separately.
 */
#include "sound_engine/plays/SndMultiLayer.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/project/SndProject.h"

#include <new>

namespace
{

// Counts beyond these are corrupt data, not sound design.
constexpr uint32_t MaxStoredLayers = 4096;
// At the limits, 4096 layers of 64 curves of 4096 points give 262144 curves and 1073741824 points,
// so both totals fit in uint32_t.
constexpr uint32_t MaxCurves = 64;
constexpr uint32_t MaxPoints = 4096;

bool Refuse(const _tdstBlockResourceDisk& Disk)
{
    SndReportFormatted(false, SndErrReadFile, "Resource 0x%x: its layers lie outside its data.", Disk.Id);
    return false;
}

// Checks every table against the block and counts what the native record needs.
bool Measure(const _tdstBlockResourceDisk& Disk, const SndDataBlock& Block, uint32_t& Curves, uint32_t& Points)
{
    const uint32_t LayerCount = Disk.Word(24);
    const uint32_t LayerTable = Disk.Word(28);
    Curves = Points = 0;
    if (LayerCount == 0)
        return true;
    if (LayerCount > MaxStoredLayers || !Block.Base ||
        !SndRangeInside(LayerTable, LayerCount, SndLayerRecordBytes, Block.Size))
        return Refuse(Disk);
    for (uint32_t Index = 0; Index < LayerCount; ++Index)
    {
        const uint8_t* Layer = Block.Base + LayerTable + Index * SndLayerRecordBytes;
        const uint32_t CurveCount = SndLoad32(Layer + 4);
        const uint32_t CurveTable = SndLoad32(Layer + 8);
        if (CurveCount == 0)
            continue;
        if (CurveCount > MaxCurves || !SndRangeInside(CurveTable, CurveCount, SndCurveRecordBytes, Block.Size))
            return Refuse(Disk);
        Curves += CurveCount;
        for (uint32_t C = 0; C < CurveCount; ++C)
        {
            const uint8_t* Curve = Block.Base + CurveTable + C * SndCurveRecordBytes;
            const uint32_t PointCount = SndLoad32(Curve + 8);
            // Curves of no points or one point pass here, and SndApplyLayerCurves refuses them
            // when they are used. Without points the table offset means nothing and is not
            // checked.
            if (PointCount > MaxPoints ||
                (PointCount && !SndRangeInside(SndLoad32(Curve + 12), PointCount, SndCurvePointBytes, Block.Size)))
                return Refuse(Disk);
            Points += PointCount;
        }
    }
    return true;
}

int32_t Convert(const _tdstBlockResourceDisk& Disk, _tdstBlockResourceMem& Mem, const SndDataBlock& Block)
{
    uint32_t CurveTotal = 0, PointTotal = 0;
    if (!Measure(Disk, Block, CurveTotal, PointTotal))
        return 0;
    const uint32_t LayerCount = Disk.Word(24);
    // One block: the record, its layers, their curves, their points.
    const size_t Bytes = sizeof(SndMultiLayerRecord) + LayerCount * sizeof(SndLayer) +
                         CurveTotal * sizeof(SndLayerCurve) + PointTotal * sizeof(SndCurvePoint);
    auto* Memory = static_cast<uint8_t*>(SND_fn_pvMallocSnd(Bytes));
    if (!Memory)
    {
        SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
        return 0;
    }
    auto* Record = new (Memory) SndMultiLayerRecord();
    auto* Layers = reinterpret_cast<SndLayer*>(Memory + sizeof(SndMultiLayerRecord));
    // Each array starts where the one before it ends. The first three parts contain pointers, so
    // their sizes are multiples of the pointer alignment and the next part starts aligned; points
    // need no more than that and come last.
    auto* Curves = reinterpret_cast<SndLayerCurve*>(Layers + LayerCount);
    auto* Points = reinterpret_cast<SndCurvePoint*>(Curves + CurveTotal);
    Record->Layers = Layers;
    Record->LayerCount = LayerCount;
    for (uint32_t Index = 0; Index < LayerCount; ++Index)
    {
        const uint8_t* Stored = Block.Base + Disk.Word(28) + Index * SndLayerRecordBytes;
        SndLayer& Layer = *new (Layers + Index) SndLayer();
        const uint32_t Child = SndLoad32(Stored);
        Layer.Child =
            Child == 0xFFFFFFFFu ? nullptr : static_cast<const _tdstBlockResourceMem*>(SND_fn_pGetBinRes(Child));
        Layer.MuteBit = int32_t(SndLoad32(Stored + 12));
        Layer.MuteSense = SndLoad32(Stored + 16);
        Layer.CurveCount = SndLoad32(Stored + 4);
        // Curves runs on across the layers, so the start is noted before the inner loop moves it:
        // layers with 2, 0 and 3 curves start at curves 0, 2 and 2.
        Layer.Curves = Curves;
        for (uint32_t C = 0; C < Layer.CurveCount; ++C)
        {
            const uint8_t* StoredCurve = Block.Base + SndLoad32(Stored + 8) + C * SndCurveRecordBytes;
            SndLayerCurve& Curve = *new (Curves++) SndLayerCurve();
            Curve.Kind = SndLoad32(StoredCurve);
            Curve.Parameter = SndLoad32(StoredCurve + 4);
            Curve.PointCount = SndLoad32(StoredCurve + 8);
            Curve.Points = Points;
            for (uint32_t P = 0; P < Curve.PointCount; ++P)
            {
                const uint8_t* StoredPoint = Block.Base + SndLoad32(StoredCurve + 12) + P * SndCurvePointBytes;
                SndCurvePoint& Point = *new (Points++) SndCurvePoint();
                Point.X = int32_t(SndLoad32(StoredPoint));
                Point.Y = int32_t(SndLoad32(StoredPoint + 4));
            }
        }
    }
    Mem.TypeData = Record;
    return 1;
}

void Unload(_tdstBlockResourceMem& Mem)
{
    // One free is enough because layers, curves and points live in the record's own block, which
    // starts at the record.
    SND_fn_vFreeSnd(Mem.TypeData);
    Mem.TypeData = nullptr;
}

int32_t LoopKind(const _tdstBlockResourceMem& Mem)
{
    const SndMultiLayerRecord* Record = SndMultiLayerOf(&Mem);
    if (!Record)
        return 0;
    return SndCombinedLoopKind(Record->LayerCount, [Record](uint32_t Index)
                               { return static_cast<const _tdstBlockResourceMem*>(Record->Layers[Index].Child); });
}

void StatusBits(const _tdstBlockResourceMem& Mem, uint32_t& Bits)
{
    const SndMultiLayerRecord* Record = SndMultiLayerOf(&Mem);
    for (uint32_t Index = 0; Record && Index < Record->LayerCount; ++Index)
    {
        if (Record->Layers[Index].Child)
            SndResourceGetStatusBits(Record->Layers[Index].Child, Bits);
        else
            Bits |= 0x80000000u;
    }
}

float Duration(const _tdstBlockResourceMem& Mem)
{
    const SndMultiLayerRecord* Record = SndMultiLayerOf(&Mem);
    return Record && Record->LayerCount == 1 && Record->Layers[0].Child
               ? SndResourceGetDuration(Record->Layers[0].Child)
               : -1.0f;
}

const SndResourceTypeHandler Handler{Convert, Unload, LoopKind, StatusBits, Duration, nullptr};

int64_t Clamp32(int64_t Value)
{
    return Value > INT32_MAX ? INT32_MAX : Value < INT32_MIN ? INT32_MIN : Value;
}

// ---- plays ---------------------------------------------------------------------

void FreeInstance(SndMultiLayerInstance* Instance)
{
    Instance->~SndMultiLayerInstance();
    SND_fn_vFreeSnd(Instance);
}

// The parameters of one layer: silent when muted, else shaped by its curves.
bool LayerParams(const SndLayer& Layer, const _SoundParam& Params, const SndParamValues* Values, _SoundParam& Out)
{
    Out = Params;
    // A muted layer is played at silence rather than left out, so it keeps its slot and a later
    // update can bring it back. Its curves are not evaluated, so they cannot make it fail.
    if (!SndLayerEnabled(Layer, Values))
    {
        Out.Volume = SndSilenceDb;
        return true;
    }
    return SndApplyLayerCurves(Layer, Out, Values);
}

void StopLayers(SndMultiLayerInstance& Instance)
{
    for (int32_t& Slot : Instance.Layers)
    {
        if (Slot != -1)
            SndResourcePlayStop(Slot);
        Slot = -1;
    }
}

void* Play(const _tdstBlockResourceMem* Resource, int32_t, const _SoundParam* Params, const SndPlayRequest& Request)
{
    const SndMultiLayerRecord* Record = SndMultiLayerOf(Resource);
    // Conversion accepts up to 4096 layers but a play holds 16 slots, so larger records are
    // refused here before Layers is indexed.
    if (!Record || Record->LayerCount > SndMultiLayerMaxLayers)
        return nullptr;
    if (Record->LayerCount == 0)
    {
        SND_fn_vDisplayError(SndErrStaticParameters, "\nMULTILAYER : Trying to play a MultiLayer with no layer.\n)");
        return nullptr;
    }
    void* Memory = SND_fn_pvMallocSnd(sizeof(SndMultiLayerInstance));
    if (!Memory)
    {
        SND_fn_vDisplayError(SndErrMemory, "\nMULTILAYER: Cannot allocate memory for multilayer.\n");
        return nullptr;
    }
    auto* Instance = new (Memory) SndMultiLayerInstance();
    Instance->Resource = Resource;
    Instance->Priority = Request.Priority;
    // The member initialiser leaves zeros, and 0 is a valid slot. Without this loop a failed start
    // would stop whatever plays in slot 0.
    for (int32_t& Slot : Instance->Layers)
        Slot = -1;
    SndPlayRequest Child = Request;
    for (uint32_t Index = 0; Index < Record->LayerCount; ++Index)
    {
        const SndLayer& Layer = Record->Layers[Index];
        if (!Layer.Child)
            continue;
        _SoundParam LayerParameters;
        // Needs Request.Values: without them every layer counts as unmuted and none can be shaped,
        // so the start fails at the first layer with a child, even one without curves.
        const bool Shaped = LayerParams(Layer, *Params, Request.Values, LayerParameters);
        Instance->Layers[Index] = Shaped ? SndPlayResource(Layer.Child, -1, &LayerParameters, Child) : -1;
        // One layer that cannot start takes down those already started, so the caller never gets a
        // play with a failed layer in it.
        if (Instance->Layers[Index] == -1)
        {
            StopLayers(*Instance);
            FreeInstance(Instance);
            return nullptr;
        }
    }
    return Instance;
}

SndMultiLayerInstance* AsInstance(void* Play)
{
    return static_cast<SndMultiLayerInstance*>(Play);
}

void Pause(void* Play)
{
    for (int32_t Slot : AsInstance(Play)->Layers)
        if (Slot != -1)
            SndResourcePlayPause(Slot);
}

void Resume(void* Play)
{
    for (int32_t Slot : AsInstance(Play)->Layers)
        if (Slot != -1)
            SndResourcePlayResume(Slot);
}

void* Update(void* Play, _SoundParam* Params, const SndParamValues* Values, const void* State3D)
{
    SndMultiLayerInstance* Instance = AsInstance(Play);
    const SndMultiLayerRecord* Record = SndMultiLayerOf(Instance->Resource);
    bool Any = false;
    for (uint32_t Index = 0; Record && Index < Record->LayerCount && Index < SndMultiLayerMaxLayers; ++Index)
    {
        int32_t& Slot = Instance->Layers[Index];
        if (Slot == -1)
            continue;
        _SoundParam LayerParameters;
        // Unlike a start, an update survives a failed shaping. The failure may come after some
        // curves were applied, so the layer falls back to the plain parameters, not the
        // half-changed copy.
        if (!LayerParams(Record->Layers[Index], *Params, Values, LayerParameters))
            LayerParameters = *Params;
        // A null answer means the child's slot was released already. The number can be handed to
        // another play, so it must be forgotten.
        if (SndResourcePlayUpdate(Slot, &LayerParameters, Values, State3D))
            Any = true;
        else
            Slot = -1;
    }
    if (Any)
        return Instance;
    StopLayers(*Instance);
    FreeInstance(Instance);
    return nullptr;
}

void Stop(void* Play)
{
    StopLayers(*AsInstance(Play));
    FreeInstance(AsInstance(Play));
}

float PlayTime(void* Play)
{
    SndMultiLayerInstance* Instance = AsInstance(Play);
    const SndMultiLayerRecord* Record = SndMultiLayerOf(Instance->Resource);
    if (!Record || Record->LayerCount != 1 || Instance->Layers[0] == -1)
        return -1.0f;
    return SndResourcePlayGetTime(Instance->Layers[0]);
}

int32_t IsPlaying(void* Play, const SndMarkerRequest& Request)
{
    SndMultiLayerInstance* Instance = AsInstance(Play);
    bool Any = false;
    // Each live layer is asked even after one has answered 1, so that ended layers are dropped
    // here and children such as sequences get the query that moves them on.
    for (int32_t& Slot : Instance->Layers)
    {
        if (Slot == -1)
            continue;
        if (SndResourcePlayQuery(Slot, Request) == 1)
            Any = true;
        else
            Slot = -1;
    }
    if (Any)
        return 1;
    StopLayers(*Instance);
    FreeInstance(Instance);
    return 0;
}

int32_t ScanMarkers(void* Play, const SndMarkerRequest& Request)
{
    for (int32_t Slot : AsInstance(Play)->Layers)
        if (Slot != -1 && !SndResourcePlayScanMarkers(Slot, Request))
            return 0;
    return 1;
}

const SndPlayTypeOps Ops{Play, Pause, Resume, Update, Stop, PlayTime, IsPlaying, ScanMarkers};

} // namespace

void SndRegisterMultiLayerType()
{
    SndRegisterResourceTypeHandler(SndResMultiLayer, &Handler);
}

void SndRegisterMultiLayerPlays()
{
    SndRegisterPlayTypeOps(SndResMultiLayer, &Ops);
}

const SndMultiLayerRecord* SndMultiLayerOf(const _tdstBlockResourceMem* Mem)
{
    return Mem && Mem->Type == SndResMultiLayer ? static_cast<const SndMultiLayerRecord*>(Mem->TypeData) : nullptr;
}

bool SndLayerEnabled(const SndLayer& Layer, const SndParamValues* Values)
{
    if (Layer.MuteBit == -1 || !Values || Layer.MuteBit < 0 || Layer.MuteBit > 31)
        return true;
    // With MuteBit 3 and Mask 0x8 the bit is set: a MuteSense of 0 lets the layer sound, any other
    // value mutes it. With Mask 0 the outcomes swap.
    const bool Set = (Values->Mask >> Layer.MuteBit) & 1u;
    return Layer.MuteSense == 0 ? Set : !Set;
}

int32_t SndEvaluateCurve(const SndLayerCurve& Curve, int32_t V)
{
    // R is the right end of the segment and starts at 1 so that R - 1 exists; the curve needs at
    // least two points, which SndApplyLayerCurves checks first.
    uint32_t R = 1;
    while (R + 1 < Curve.PointCount && Curve.Points[R].X < V)
        ++R;
    const SndCurvePoint& Q = Curve.Points[R - 1];
    const SndCurvePoint& P = Curve.Points[R];
    if (V == P.X || Q.Y == P.Y)
        return P.Y;
    if (V == Q.X)
        return Q.Y;
    // Dx cannot be zero for a V within the curve: the search leaves V between Q.X and P.X, and the
    // cases where V equals either end have returned.
    const int64_t Dx = int64_t(P.X) - Q.X;
    if (Curve.Kind == SndCurvePan)
    {
        // Integers raised to 16.16, the slope in 16.16, the result back to an integer.
        const int64_t Slope = ((int64_t(P.Y) - Q.Y) << 16) / Dx;
        // From (0, 0) to (10, 127) at V = 5, the slope is 8323072 / 10 = 832307, times 5 is
        // 4161535, and the shift by 16 leaves a pan of 63.
        return int32_t(Clamp32(((int64_t(Q.Y) << 16) + Slope * (int64_t(V) - Q.X)) >> 16));
    }
    // From (0, -655360) to (100, 0), that is -10 dB to 0 dB, the slope is 6553; at V = 50 the
    // result is -327710, just under -5 dB because the division drops the remainder.
    const int64_t Slope = (int64_t(P.Y) - Q.Y) / Dx; // 16.16 per unit of x
    return int32_t(Clamp32(int64_t(Q.Y) + Slope * (int64_t(V) - Q.X)));
}

// Curves act one after another on the same Params: volume offsets add up, pitch factors multiply
// and the last pan wins. A false return can leave the earlier curves applied, so callers must not
// use Params then.
bool SndApplyLayerCurves(const SndLayer& Layer, _SoundParam& Params, const SndParamValues* Values)
{
    if (!Values)
        return false;
    for (uint32_t Index = 0; Index < Layer.CurveCount; ++Index)
    {
        const SndLayerCurve& Curve = Layer.Curves[Index];
        if (Curve.Parameter > 31)
        {
            SND_fn_vDisplayError(SndErrDynamicParameters,
                                 "fn_bModifyMultiLayerParams: Probleme with multilayer, Parameter id is to big");
            return false;
        }
        if (Curve.PointCount < 2)
        {
            SND_fn_vDisplayError(SndErrStaticParameters,
                                 "fn_bModifyMultiLayerParams: Number of coordinate should be 2 or greater");
            return false;
        }
        int32_t V = Values->Values[Curve.Parameter];
        // Clamping keeps V within the range SndEvaluateCurve requires; the play goes on with the
        // end value.
        if (V < Curve.Points[0].X)
        {
            SND_fn_vDisplayError(
                SndErrDynamicParameters,
                "MULTILAYER : The parameter value you try to send is lower than the minimum range value setted in the "
                "multilayer.\nThe sound designer should lower the minimum range in sound editor or a programmer "
                "should fix the bug in the game.\n(Note : the current param value will be set to the minimum range "
                "value to prevent a crash)");
            V = Curve.Points[0].X;
        }
        else if (V > Curve.Points[Curve.PointCount - 1].X)
        {
            SND_fn_vDisplayError(
                SndErrDynamicParameters,
                "MULTILAYER : The parameter value you try to send is higher than the maximum range value setted in "
                "the multilayer.\nThe sound designer should higher the maximum range in sound editor or a programmer "
                "should fix the bug in the game.\n(Note : the current param value will be set to the maximum range "
                "value to prevent a crash)");
            V = Curve.Points[Curve.PointCount - 1].X;
        }
        const int32_t Y = SndEvaluateCurve(Curve, V);
        switch (Curve.Kind)
        {
        case SndCurveVolume: Params.Volume = SndAddPlayVolume(Params.Volume, Y); break;
        // A factor of 65536 is 1.0, so a Y of 32768 halves the pitch. The product is formed in 64
        // bits and clamped after the shift.
        case SndCurvePitch: Params.Pitch = SndReal(Clamp32((int64_t(Params.Pitch) * Y) >> 16)); break;
        case SndCurvePan:
            // Limits the pan to 0..127 before the narrowing cast, as 300 would otherwise wrap to
            // 44.
            Params.Pan = uint8_t(Y < 0 ? 0 : Y > 127 ? 127 : Y);
            Params.Flags |= SndParamNotPositioned;
            break;
        default: return false;
        }
    }
    return true;
}
