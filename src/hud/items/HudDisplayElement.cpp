#include "hud/items/HudDisplayElement.h"

#include "core/Serializer.h"
#include "hud/items/HudMath.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "render_base/curves/Curve.h"

MG_IMPLEMENT_CLASS(UHudDisplayElement)

UHudDisplayElement::UHudDisplayElement() = default;

void UHudDisplayElement::CreateVisual(ULevel*, FMatrix)
{
}

void UHudDisplayElement::UpdateVisual(ULevel*, FMatrix, TArray<AActor*>&)
{
}

AActor* UHudDisplayElement::GetPartActor(int32_t)
{
    return nullptr;
}

void UHudDisplayElement::PlaceActor(ULevel*, FMatrix, FVector, FRotator)
{
}

int32_t UHudDisplayElement::Validate(FString& Error)
{
    if (MinValue >= MaxValue)
    {
        Error = u"Min Value must be less than Max Value";
        return 0;
    }
    if (GlobalScale <= 0.0f)
    {
        Error = u"Global Scale must be a positiv value";
        return 0;
    }
    if (!Visual)
    {
        Error = u"Visual must have a value";
        return 0;
    }
    return 1;
}

FColor UHudDisplayElement::ColourFromCurves(float Time) const
{
    FColor Colour(255, 255, 255, 255);
    // Truncated towards zero, then kept to its low byte as a byte store does.
    auto Byte = [Time](const UCurve* Curve) { return uint8_t(int32_t(EvaluateHudCurve(Curve, Time))); };
    if (AlphaCurve)
        Colour.A = Byte(AlphaCurve);
    if (RedCurve)
        Colour.R = Byte(RedCurve);
    if (GreenCurve)
        Colour.G = Byte(GreenCurve);
    if (BlueCurve)
        Colour.B = Byte(BlueCurve);
    return Colour;
}

void UHudDisplayElement::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    if (Ar.IsLoading() || Ar.IsSaving())
        Ar << Kind;
    StreamHudVector(Ar, Offset);
    StreamHudRotator(Ar, Rotation);
    Ar << MinValue << MaxValue << GlobalScale;
    ObjStream::TypedRef(Ar, AlphaCurve);
    Ar.TransferObjectRef(Material);
    ObjStream::TypedRef(Ar, RedCurve);
    ObjStream::TypedRef(Ar, GreenCurve);
    ObjStream::TypedRef(Ar, BlueCurve);
    ObjStream::TypedRef(Ar, Visual);
    if (!Ar.IsLoading() && !Ar.IsSaving())
        StreamOwnReferences(Ar);
}

// ---------------------------------------------------------------------------
// Stream forms.

void StreamHudVector(FSerializer& Ar, FVector& Value)
{
    Ar << Value.X << Value.Y << Value.Z;
}

void StreamHudRotator(FSerializer& Ar, FRotator& Value)
{
    Ar << Value.Pitch << Value.Yaw << Value.Roll;
}

int32_t LoadHudReferenceCount(FSerializer& Ar)
{
    int32_t Count = 0;
    Ar << Count;
    if (Ar.Error)
        return -1;
    // Every reference takes at least one byte of the stream.
    const int64_t Left = StreamBytesLeft(Ar);
    if (Count < 0 || (Left >= 0 && int64_t(Count) > Left))
    {
        Ar.Error = 1;
        return -1;
    }
    return Count;
}
