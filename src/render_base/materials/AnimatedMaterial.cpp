// Texture modifiers and the time-dependent materials.

#include "render_base/materials/AnimatedMaterial.h"
#include "object/objects/Class.h"

#include "core/Random.h"
#include "core/Serializer.h"
#include "core/math/Coords.h"
#include "core/math/MathUtil.h"
#include "render_base/materials/SharedObjects.h"

#include <algorithm>
#include <cmath>

// Turns a time in seconds into texture-coordinate matrices, blended colours or the material to
// show. Most modifiers rebuild their own CachedMatrix on each GetTexCoordMatrix call and return
// its address, so the next call on the same object overwrites the result. Triggered variants only
// remap the time and then run their base class. A sequence advances a clock kept between
// PrepareForTime calls and relies on NotifyPropertyChanged having summed its durations.
MG_IMPLEMENT_CLASS(UTexModifier)
MG_IMPLEMENT_CLASS(UTexPanner)
MG_IMPLEMENT_CLASS(UTexPannerTriggered)
MG_IMPLEMENT_CLASS(UTexFriendlyPanner)
MG_IMPLEMENT_CLASS(UTexScaler)
MG_IMPLEMENT_CLASS(UTexRotator)
MG_IMPLEMENT_CLASS(UTexOscillator)
MG_IMPLEMENT_CLASS(UTexOscillatorTriggered)
MG_IMPLEMENT_CLASS(UTexEnvMap)
MG_IMPLEMENT_CLASS(UTexMatrix)
MG_IMPLEMENT_CLASS(UTexCoordSource)
MG_IMPLEMENT_CLASS(UFadeColor)
MG_IMPLEMENT_CLASS(UMaterialSequence)
MG_IMPLEMENT_CLASS(UMaterialSwitch)

namespace
{
constexpr float TwoPi = 6.2831855f;
constexpr float HalfPi = 1.5707964f;

float Frac(float X)
{
    return X - float(FloorToInt(X));
}

// The identity with (U, V) as the translation.
FMatrix TranslationUV(float U, float V)
{
    return MakeTranslationMatrix(FVector(U, V, 0.0f));
}

// Turns M about the texel point (OffsetU, OffsetV) of the wrapped material.
void AboutOffset(FMatrix& M, UModifier* Modifier, float OffsetU, float OffsetV)
{
    if (OffsetU == 0.0f && OffsetV == 0.0f)
        return;
    // Texels become a fraction of the texture: 128 on a width of 256 gives 0.5. The size is a
    // divisor, so it must be non-zero once an offset is set.
    const float U = OffsetU / float(Modifier->GetWidth());
    const float V = OffsetV / float(Modifier->GetHeight());
    // With row vectors the leftmost matrix applies first: move the pivot to the origin, apply M,
    // move back.
    M = TranslationUV(-U, -V) * M * TranslationUV(U, V);
}

// The local time of a triggered modifier: 0 until triggered, then the time
// since the trigger, up to Limit (or Limit back down to 0 with Reverse).
float TriggeredTime(float Time, float TriggerTime, float Limit, bool Reverse)
{
    if (TriggerTime < 0.0f)
        return 0.0f;
    const float Elapsed = Time - TriggerTime;
    // With Limit 2, half a second after the trigger gives 0.5 forwards and 1.5 with Reverse.
    if (Reverse)
        return std::max(Limit - Elapsed, 0.0f);
    return std::min(Elapsed, Limit);
}

// Each channel times (int)(S * 255), divided by 255 (truncating), clamped.
FColor ScaleColor(FColor C, float S)
{
    // S = 0.5 gives Factor 127, so a channel of 200 becomes 200 * 127 / 255 = 99.
    const int32_t Factor = int32_t(S * 255.0f);
    auto One = [Factor](uint8_t Channel) { return uint8_t(std::clamp(int32_t(Channel) * Factor / 255, 0, 255)); };
    return FColor(One(C.R), One(C.G), One(C.B), One(C.A));
}

FColor AddColors(FColor A, FColor B)
{
    // The sum is taken in 32 bits so that it saturates: 200 + 100 gives 255 instead of wrapping to
    // 44.
    auto One = [](uint8_t X, uint8_t Y) { return uint8_t(std::min(int32_t(X) + int32_t(Y), 255)); };
    return FColor(One(A.R, B.R), One(A.G, B.G), One(A.B, B.B), One(A.A, B.A));
}

UConstantColor* GSequenceFadeColor = nullptr;
UCombiner* GSequenceFadeCombiner = nullptr;
} // namespace

// ---------------------------------------------------------------------------
// Texture modifiers.

uint8_t UTexModifier::GetTexCoordChannelMask()
{
    // With nothing wrapped the mask is 1, which stands for channel 0.
    const uint8_t Wrapped = Material ? Material->GetTexCoordChannelMask() : 1;
    // Only real UV channels add a bit: source 3 over a wrapped mask of 1 gives 8 | 1 = 9.
    // Generated sources need no channel of their own.
    if (TexCoordSource <= 7)
        return uint8_t((1u << TexCoordSource) | Wrapped);
    return Wrapped;
}

FMatrix* UTexModifier::GetTexCoordMatrix(float)
{
    return nullptr;
}

FMatrix* UTexPanner::GetTexCoordMatrix(float Time)
{
    // Only the X and Y parts of the rotated axis are used, so a direction tilted out of the UV
    // plane pans more slowly.
    const FVector Axis = UnitCoords.RotatedBy(PanRotation).XAxis;
    const float Distance = PanSpeed * Time;
    // Whole units make no difference to a repeating texture, so a shift of 2.25 is stored as 0.25
    // and stays small however long the time runs.
    CachedMatrix = TranslationUV(Frac(Axis.X * Distance), Frac(Axis.Y * Distance));
    return &CachedMatrix;
}

// Dividing by the speed turns the distance limit into seconds: PanLimit 0.5 at PanSpeed 0.25 stops
// after 2 seconds, at a distance of 0.5.
FMatrix* UTexPannerTriggered::GetTexCoordMatrix(float Time)
{
    // A speed of 0 makes the limit infinite or undefined; nothing checks it.
    return UTexPanner::GetTexCoordMatrix(
        TriggeredTime(Time, TriggerTime, PanLimit / PanSpeed, (TriggerFlags & 1) != 0));
}

FMatrix* UTexFriendlyPanner::GetTexCoordMatrix(float Time)
{
    const float Distance = PanSpeed * Time;
    // The result is u * ScaleU + Frac(PanU * Distance), so the shift itself is not scaled. PanU
    // and PanV are not normalised: 1 and 2 move V twice as fast as U.
    CachedMatrix = FMatrix::FromRows(FPlane(ScaleU, 0, 0, 0), FPlane(0, ScaleV, 0, 0), FPlane(0, 0, 1, 0),
                                     FPlane(Frac(PanU * Distance), Frac(PanV * Distance), 0, 1));
    return &CachedMatrix;
}

FMatrix* UTexScaler::GetTexCoordMatrix(float)
{
    // Here the scale divides, unlike in UTexFriendlyPanner: ScaleU 2 halves u and makes the
    // texture look twice as wide. Both scales and the material's size must be non-zero.
    CachedMatrix = FMatrix::FromRows(FPlane(1.0f / ScaleU, 0, 0, 0), FPlane(0, 1.0f / ScaleV, 0, 0), FPlane(0, 0, 1, 0),
                                     FPlane(OffsetU / float(GetWidth()), OffsetV / float(GetHeight()), 0, 1));
    return &CachedMatrix;
}

FMatrix* UTexRotator::GetTexCoordMatrix(float Time)
{
    FRotator Angles = BaseRotation;
    if (Mode == RM_Spin)
    {
        // When spinning, BaseRotation is a rate in angle units a second. The mask keeps the angle
        // within one turn for negative rates too: -16384 after 1 second gives 49152.
        auto Spin = [Time](int32_t Rate) { return int32_t(float(Rate) * Time) & 0xFFFF; };
        Angles = FRotator(Spin(BaseRotation.Pitch), Spin(BaseRotation.Yaw), Spin(BaseRotation.Roll));
    }
    else if (Mode == RM_Swing)
    {
        auto Swing = [Time](int32_t Base, int32_t Rate, int32_t Amplitude)
        {
            // A rate of 65535 is one full swing a second. A rate of 16384 at 1 second gives X of
            // about 0.25, the peak of the sine, so the angle is close to Base + Amplitude.
            const float X = float(Rate) * Time * (1.0f / 65535.0f);
            const float S = std::sin(Frac(X) * TwoPi) * float(Amplitude);
            return Base + int32_t(S);
        };
        Angles = FRotator(Swing(BaseRotation.Pitch, SwingRate.Pitch, SwingAmplitude.Pitch),
                          Swing(BaseRotation.Yaw, SwingRate.Yaw, SwingAmplitude.Yaw),
                          Swing(BaseRotation.Roll, SwingRate.Roll, SwingAmplitude.Roll));
    }
    // The angles go in as roll, yaw, pitch, while the FRotator constructor above takes pitch, yaw,
    // roll.
    CachedMatrix = MakeRotationMatrixFromAngles(Angles.Roll, Angles.Yaw, Angles.Pitch);
    AboutOffset(CachedMatrix, this, OffsetU, OffsetV);
    return &CachedMatrix;
}

void UTexOscillator::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t Element)
{
    UTexModifier::NotifyPropertyChanged(Reserved, Changed, Reserved2, Element);
    // Zero counts as an unset clock, so the next jitter evaluation restarts it with the rates and
    // phases then in force.
    NextJitterTimeU = 0.0f;
    NextJitterTimeV = 0.0f;
}

FMatrix* UTexOscillator::GetTexCoordMatrix(float Time)
{
    // Starting from the identity leaves scale 1 and shift 0 for whatever an axis's mode does not
    // write.
    FMatrix M = IdentityMatrix;
    // One axis: its scale entry and its translation entry of the matrix.
    auto Axis = [&](float Rate, float Phase, float Amplitude, uint8_t Mode, float& NextJitter, float& JitterValue,
                    float& Scale, float& Translation)
    {
        const float T = Rate * Time;
        switch (Mode)
        {
        case OM_Pan: Translation = std::sin((Frac(T) + Phase) * TwoPi) * Amplitude; break;
        case OM_Stretch: Scale = std::sin((Frac(T) + Phase) * TwoPi) * Amplitude + 1.0f; break;
        // With Phase 0 the scale climbs from 1 towards 1 + Amplitude over a cycle, then snaps back
        // to 1.
        case OM_StretchQuarterWave: Scale = std::sin(Frac(T) * HalfPi + Phase * TwoPi) * Amplitude + 1.0f; break;
        case OM_Jitter:
            // A clock below 1 is unset, and one more than a cycle ahead of T was left by a later
            // time. Both restart in the current cycle.
            if (NextJitter < 1.0f || NextJitter > T + 1.0f)
                NextJitter = float(FloorToInt(T)) + Phase;
            // The value is held between steps. With Phase 0 and the clock at 3, T = 4.2 draws a
            // new value and sets the clock to 4, so the next draw comes after T = 5.
            if (T - NextJitter > 1.0f)
            {
                JitterValue = RandomUnitFloat() * Amplitude;
                NextJitter = float(FloorToInt(T)) + Phase;
            }
            Translation = JitterValue;
            break;
        default: break;
        }
    };
    Axis(RateU, PhaseU, AmplitudeU, ModeU, NextJitterTimeU, JitterValueU, M.M[0][0], M.M[3][0]);
    Axis(RateV, PhaseV, AmplitudeV, ModeV, NextJitterTimeV, JitterValueV, M.M[1][1], M.M[3][1]);
    AboutOffset(M, this, OffsetU, OffsetV);
    CachedMatrix = M;
    return &CachedMatrix;
}

// The faster axis sets the duration: CycleLimit 2 with rates 0.5 and 1 runs for 2 seconds, in
// which the slower axis completes one cycle.
FMatrix* UTexOscillatorTriggered::GetTexCoordMatrix(float Time)
{
    // Both rates 0 make the limit infinite or undefined; nothing checks it.
    return UTexOscillator::GetTexCoordMatrix(
        TriggeredTime(Time, TriggerTime, CycleLimit / std::max(RateU, RateV), (TriggerFlags & 1) != 0));
}

FMatrix* UTexEnvMap::GetTexCoordMatrix(float)
{
    // The source is set as a side effect, so this call must come before TexCoordSource is read.
    // Other kinds leave the source as it was.
    if (EnvMapKind == 0)
        TexCoordSource = TexCoordSource_EnvMapA;
    else if (EnvMapKind == 1)
        TexCoordSource = TexCoordSource_EnvMapB;
    return nullptr;
}

void UTexCoordSource::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t Element)
{
    UTexModifier::NotifyPropertyChanged(Reserved, Changed, Reserved2, Element);
    // Clamping comes before the narrowing cast; a raw 10 would otherwise select an environment-map
    // source instead of a UV channel.
    Channel = std::clamp(Channel, 0, 7);
    TexCoordSource = uint8_t(Channel);
}

// ---------------------------------------------------------------------------
// Colours.

FColor UFadeColor::GetColor(float Time)
{
    // FadePhase is in seconds, and FadePeriod must be non-zero. Linear mode goes from Color1 to
    // Color2 in one period, cosine mode in two, since its weight reaches 0 at X = 2.
    const float X = (FadePhase + Time) / FadePeriod;
    float W;
    if (FadeMode == FM_Cosine)
        W = (std::cos(X * HalfPi) + 1.0f) * 0.5f;
    else if (FadeMode == FM_Linear)
    {
        const int32_t N = FloorToInt(X);
        // Even periods fall and odd ones rise, so the weight has no jumps: X = 0.25 gives 0.75 and
        // X = 1.25 gives 0.25.
        W = (N % 2 == 0) ? 1.0f - (X - float(N)) : X - float(N);
    }
    else
        return Color1;
    // Both products truncate, so a blend can end slightly dark: two channels of 200 at W = 0.5
    // give 99 + 99 = 198.
    return AddColors(ScaleColor(Color1, W), ScaleColor(Color2, 1.0f - W));
}

// ---------------------------------------------------------------------------
// Sequences and switches.

UConstantColor* GetSequenceFadeColor()
{
    if (!GSequenceFadeColor)
    {
        GSequenceFadeColor = MakeTransientObject<UConstantColor>();
        AddNativeObjectReference(&GSequenceFadeColor);
    }
    return GSequenceFadeColor;
}

UCombiner* GetSequenceFadeCombiner()
{
    if (!GSequenceFadeCombiner)
    {
        GSequenceFadeCombiner = MakeTransientObject<UCombiner>();
        AddNativeObjectReference(&GSequenceFadeCombiner);
        if (GSequenceFadeCombiner)
        {
            // The mask is wired once, so a fade only has to update the colour's alpha and the two
            // materials.
            GSequenceFadeCombiner->Mask = GetSequenceFadeColor();
            GSequenceFadeCombiner->CombineOperation = 5;
        }
    }
    return GSequenceFadeCombiner;
}

void UMaterialSequence::SerializeContents(FSerializer& Ar)
{
    // The current choice is transient: a package never stores it.
    if (Ar.IsSaving())
        Material = nullptr;
    // The live object loses its choice as well when saved, until PrepareForTime picks an item
    // again.
    UModifier::SerializeContents(Ar);
}

void UMaterialSequence::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t Element)
{
    UModifier::NotifyPropertyChanged(Reserved, Changed, Reserved2, Element);
    // With LastTime at 0, the next PrepareForTime only records its time, so the sequence starts
    // from its first item whatever the renderer's clock reads.
    CurrentTime = LastTime = TotalTime = 0.0f;
    for (const FMaterialSequenceItem& Item : Items)
        TotalTime += Item.Duration;
}

bool UMaterialSequence::HasNoReferenceCycle(FMaterialHistory& History)
{
    FMaterialHistory References;
    // Every item is checked along with the current choice, because any of them can become Material
    // later.
    References.AddItem(Material);
    for (const FMaterialSequenceItem& Item : Items)
        References.AddItem(Item.Material);
    return CheckReferenceCycles(this, History, References.GetData(), References.Num());
}

void UMaterialSequence::PrepareForTime(float Time)
{
    const bool Loop = (SequenceFlags & SequenceFlag_Loop) != 0;
    if (!(SequenceFlags & SequenceFlag_Paused))
    {
        // Time running backwards restarts the sequence. A first call at 50 adds nothing, and a
        // second at 50.1 adds 0.1.
        if (LastTime > Time)
            CurrentTime = 0.0f;
        else if (LastTime > 0.0f)
            CurrentTime += Time - LastTime;
        LastTime = Time;
    }
    if (Loop && TotalTime > 0.0f && CurrentTime > TotalTime)
    {
        // Drops whole rounds at once: 7.5 with a TotalTime of 3 becomes 1.5. The loop below
        // catches what rounding leaves over.
        CurrentTime -= float(FloorToInt(CurrentTime / TotalTime)) * TotalTime;
        while (CurrentTime > TotalTime)
            CurrentTime -= TotalTime;
    }

    float Start = 0.0f;
    for (int32_t I = 0; I < Items.Num(); ++I)
    {
        const FMaterialSequenceItem& Item = Items[I];
        // An item covers its start but not its end: with durations 2 and 3, time 2 picks the
        // second. Without Loop the last item stays on after the end. If none matches, as with an
        // empty list, Material keeps its value.
        const bool Chosen =
            CurrentTime >= Start && (Start + Item.Duration > CurrentTime || (!Loop && I == Items.Num() - 1));
        if (!Chosen)
        {
            Start += Item.Duration;
            continue;
        }
        // A finished fade shows its item directly. This also catches a fade of zero duration, so
        // the division below never sees 0.
        if (Item.Action == SA_Show || (Item.Action == SA_Fade && CurrentTime >= Start + Item.Duration))
            Material = Item.Material;
        else if (Item.Action == SA_Fade)
        {
            UConstantColor* FadeColor = GetSequenceFadeColor();
            UCombiner* Combiner = GetSequenceFadeCombiner();
            if (FadeColor && Combiner)
            {
                // Half a second into a 2 second fade gives 0.25 * 255 = 63.75, rounded to 64.
                const int32_t Alpha = std::clamp(RoundToInt((CurrentTime - Start) / Item.Duration * 255.0f), 0, 255);
                FadeColor->Color = FColor(255, 255, 255, uint8_t(Alpha));
                // The first item fades in from the last one, even without Loop.
                Combiner->Material1 = Items[I == 0 ? Items.Num() - 1 : I - 1].Material;
                Combiner->Material2 = Item.Material;
                // The combiner is shared, so this setup lasts only until another fading sequence
                // is prepared.
                Material = Combiner;
            }
        }
        break;
    }
    if (Material)
        Material->PrepareForTime(Time);
}

// The size comes from the first item that has a material, not from the current one, so it stays
// the same while the sequence advances.
int32_t UMaterialSequence::GetWidth()
{
    for (const FMaterialSequenceItem& Item : Items)
        if (Item.Material)
            return Item.Material->GetWidth();
    return 0;
}

// Scans in the same order as GetWidth, so both dimensions come from the same item.
int32_t UMaterialSequence::GetHeight()
{
    for (const FMaterialSequenceItem& Item : Items)
        if (Item.Material)
            return Item.Material->GetHeight();
    return 0;
}

void UMaterialSwitch::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t Element)
{
    UModifier::NotifyPropertyChanged(Reserved, Changed, Reserved2, Element);
    // The choice is made here, so writing CurrentIndex alone does not change Material.
    Material = CurrentIndex >= 0 && CurrentIndex < Materials.Num() ? Materials[CurrentIndex] : nullptr;
}

bool UMaterialSwitch::HasNoReferenceCycle(FMaterialHistory& History)
{
    // Includes the entries not selected now, since a later index can select them.
    FMaterialHistory References;
    References.AddItem(Material);
    for (UMaterial* Each : Materials)
        References.AddItem(Each);
    return CheckReferenceCycles(this, History, References.GetData(), References.Num());
}
