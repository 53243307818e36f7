// 2D texture transformations.

#include "engine/TextureTransforms.h"

#include "core/Random.h"
#include "core/math/MathUtil.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

#include <cmath>

MG_IMPLEMENT_CLASS(UTransformation2D)
MG_IMPLEMENT_CLASS(UTranslation2D)
MG_IMPLEMENT_CLASS(URotation2D)
MG_IMPLEMENT_CLASS(UScale2D)
MG_IMPLEMENT_CLASS(UOscillation2D)
MG_IMPLEMENT_CLASS(USimpleRotation2D)
MG_IMPLEMENT_CLASS(USimpleScale2D)
MG_IMPLEMENT_CLASS(USimpleTranslation2D)

FTransformCurves* GTransformCurves = nullptr;

namespace
{

constexpr float DegreesToRadians = 0.017453292f;
constexpr float TwoPi = 6.2831855f;
constexpr float HalfPi = 1.5707964f;
constexpr float RotationUnitRate = 0.000015259022f; // 1 / 65,535

// Rounding down wraps negative input upwards too: -0.25 gives 0.75.
float Frac(float X)
{
    return X - std::floor(X);
}

// Scaling and oscillation about the centre: translate(-centre) * M * translate(+centre).
void AboutCenter(FMatrix& M, float CenterU, float CenterV)
{
    // About the origin both translations would be identity, so the products are skipped.
    if (CenterU == 0.0f && CenterV == 0.0f)
        return;
    // Translation sits in row 3, so the leftmost matrix applies first. With a centre of 0.5 and a
    // scale of 2, 0.5 stays at 0.5 while 1 goes to 1.5.
    M = MakeTranslationMatrix(FVector(-CenterU, -CenterV, 0.0f)) * M *
        MakeTranslationMatrix(FVector(CenterU, CenterV, 0.0f));
}

// One channel of the oscillation: the scale element, the translation
// element, and the channel's jitter state.
void Oscillate(float Time, float Rate, float Phase, float Amplitude, uint8_t Type, float& Scale, float& Translation,
               float& NextJitterTime, float& JitterValue)
{
    // P counts cycles, not seconds; F is the position within the current cycle.
    const float P = Rate * Time;
    const float F = P - std::floor(P);
    switch (Type)
    {
    case Oscillation_Pan: Translation = std::sin(TwoPi * (F + Phase)) * Amplitude; break;
    case Oscillation_Stretch: Scale = std::sin(TwoPi * (F + Phase)) * Amplitude + 1.0f; break;
    // F covers only a quarter turn here: with no phase the scale climbs from 1 towards 1 +
    // Amplitude, then drops back to 1 as the next cycle starts.
    case Oscillation_StretchQuarter: Scale = Amplitude * std::sin(F * HalfPi + Phase * TwoPi) + 1.0f; break;
    case Oscillation_Jitter:
        // A mark below 1 (the reset state) or over a cycle ahead, as when time has run backwards,
        // is set again from the current cycle.
        if (NextJitterTime < 1.0f || NextJitterTime > P + 1.0f)
            NextJitterTime = std::floor(P) + Phase;
        // With a phase of 0.2, a mark of 5.2 holds the value until P passes 6.2; then a new one is
        // drawn and the mark becomes 6.2.
        if (P - NextJitterTime > 1.0f)
        {
            JitterValue = RandomUnitFloat() * Amplitude;
            NextJitterTime = std::floor(P) + Phase;
        }
        Translation = JitterValue;
        break;
    default: break;
    }
}

} // namespace

// On false, Value is left untouched, so callers put their neutral value in it first.
bool UTransformation2D::SampleCurve(UObject* Curve, float Time, float& Value)
{
    float Start = 0.0f, End = 0.0f;
    if (!Curve || !GTransformCurves || !GTransformCurves->GetTimeRange(Curve, Start, End))
        return false;
    // A curve of no length has one value.
    const float Range = End - Start;
    // Time loops over the curve: a range of 0 to 2 at time 5 samples 1. The test also keeps a zero
    // length out of fmod, which would give NaN.
    Value = GTransformCurves->Evaluate(Curve, Range > 0.0f ? std::fmod(Time, Range) : Start);
    return true;
}

void UTransformation2D::GetMatrix(float, FMatrix& Out)
{
    Out = IdentityMatrix;
}

void UTranslation2D::SerializeContents(FSerializer& Ar)
{
    UTransformation2D::SerializeContents(Ar);
    // Loading and saving skip the curve references; only other serializers, such as a reference
    // walk, visit them here.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, UCurve);
        ObjStream::TypedRef(Ar, VCurve);
    }
}

void UTranslation2D::GetMatrix(float Time, FMatrix& Out)
{
    Out = IdentityMatrix;
    // The curves write straight into the translation row; an axis without a usable curve keeps the
    // identity's 0.
    SampleCurve(UCurve, Time, Out.M[3][0]);
    SampleCurve(VCurve, Time, Out.M[3][1]);
}

void URotation2D::SerializeContents(FSerializer& Ar)
{
    UTransformation2D::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
        ObjStream::TypedRef(Ar, AngleCurve);
}

void URotation2D::GetMatrix(float Time, FMatrix& Out)
{
    Out = IdentityMatrix;
    float Degrees = 0.0f;
    if (!SampleCurve(AngleCurve, Time, Degrees))
        return;
    const float A = Degrees * DegreesToRadians;
    // With row vectors, 90 degrees carries (1, 0) to (0, 1).
    Out.M[0][0] = Out.M[1][1] = std::cos(A);
    Out.M[0][1] = std::sin(A);
    Out.M[1][0] = -std::sin(A);
}

void UScale2D::SerializeContents(FSerializer& Ar)
{
    UTransformation2D::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, UCurve);
        ObjStream::TypedRef(Ar, VCurve);
    }
}

void UScale2D::GetMatrix(float Time, FMatrix& Out)
{
    Out = IdentityMatrix;
    // An axis without a usable curve keeps a scale of 1.
    SampleCurve(UCurve, Time, Out.M[0][0]);
    SampleCurve(VCurve, Time, Out.M[1][1]);
}

void UOscillation2D::GetMatrix(float Time, FMatrix& Out)
{
    Out = IdentityMatrix;
    // Each axis has its own type and jitter state, so U can pan while V stretches.
    Oscillate(Time, URate, UPhase, UAmplitude, UType, Out.M[0][0], Out.M[3][0], UNextJitterTime, UJitterValue);
    Oscillate(Time, VRate, VPhase, VAmplitude, VType, Out.M[1][1], Out.M[3][1], VNextJitterTime, VJitterValue);
    AboutCenter(Out, CenterU, CenterV);
}

void UOscillation2D::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex)
{
    UTransformation2D::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
    // Zero is below the jitter's threshold of 1, so the next sample sets the marks from the edited
    // rate and phase. The last jitter value stays until a new draw.
    UNextJitterTime = 0.0f;
    VNextJitterTime = 0.0f;
}

void USimpleRotation2D::GetMatrix(float Time, FMatrix& Out)
{
    // Works on a copy, so the stored rotation remains the base for any time; a mode that is
    // neither spin nor oscillate uses it unchanged.
    int32_t R[3] = {Rotation[0], Rotation[1], Rotation[2]};
    if (Mode == SimpleRotation_Spin)
    {
        // Truncated and wrapped at a turn (the remainder keeps any time in range).
        for (int32_t& Component : R)
        {
            const double Turned = std::fmod(double(float(Component) * Time), 65536.0);
            // The mask brings negative remainders into one turn: -16384 becomes 49152. A result
            // that is not finite has no integer form and gives 0.
            Component = std::isfinite(Turned) ? int32_t(Turned) & 0xFFFF : 0;
        }
    }
    else if (Mode == SimpleRotation_Oscillate)
    {
        for (int32_t K = 0; K < 3; ++K)
        {
            const float Wave = std::sin(
                TwoPi * (Frac(float(OscillationRates[K]) * Time * RotationUnitRate) + float(OscillationPhases[K])));
            // The wave is added to the stored angle, so the swing is centred on it.
            R[K] = Rotation[K] + int32_t(float(OscillationAmplitudes[K]) * Wave);
        }
    }
    Out = MakeRotationMatrixFromAngles(R[2], R[1], R[0]);
    AboutCenter(Out, CenterU, CenterV);
}

void USimpleScale2D::GetMatrix(float, FMatrix& Out)
{
    Out = IdentityMatrix;
    // The factor is the reciprocal: a UScale of 2 halves the coordinate, which makes the image
    // appear twice as wide.
    Out.M[0][0] = 1.0f / UScale;
    Out.M[1][1] = 1.0f / VScale;
    Out.M[3][0] = UOffset;
    Out.M[3][1] = VOffset;
}

void USimpleTranslation2D::GetMatrix(float Time, FMatrix& Out)
{
    Out = IdentityMatrix;
    const float A = DirectionAngle * DegreesToRadians;
    // Dropping whole units keeps the offset small however long time runs: time 3 at speed 0.5 and
    // angle 0 gives 1.5, wrapped to 0.5. The jump is unseen on a repeating texture.
    Out.M[3][0] = Frac(Time * Speed * std::cos(A));
    Out.M[3][1] = Frac(Time * Speed * std::sin(A));
}
