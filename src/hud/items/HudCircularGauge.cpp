#include "hud/items/HudCircularGauge.h"

#include "engine/LevelRecords.h"
#include "hud/items/HudMath.h"
#include "hud/items/HudMeshActors.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(UHudCircularGaugeElement)

UHudCircularGaugeElement::UHudCircularGaugeElement()
{
    Kind = HudKind_CircularGauge;
}

void UHudCircularGaugeElement::SerializeContents(FSerializer& Ar)
{
    UHudDisplayElement::SerializeContents(Ar);
    Ar << SectionNumber << SectionAngle;
    StreamHudVector(Ar, RotationAxis);
}

void UHudCircularGaugeElement::ReleaseVisual()
{
    for (AActor* Section : Sections)
        DestroyHudActor(Section, 0);
    Sections.Empty();
}

int32_t UHudCircularGaugeElement::Validate(FString& Error)
{
    if (!UHudDisplayElement::Validate(Error))
        return 0;
    if (SectionNumber <= 0)
    {
        Error = u"Section number must be positiv";
        return 0;
    }
    if (RotationAxis.Length() == 0.0f)
    {
        Error = u"this vector mustn't be null";
        return 0;
    }
    return 1;
}

AActor* UHudCircularGaugeElement::GetPartActor(int32_t Index)
{
    return Sections.IsValidIndex(Index) ? Sections[Index] : nullptr;
}

void UHudCircularGaugeElement::CreateVisual(ULevel* Level, FMatrix ItemMatrix)
{
    UClass* ActorClass = GetHudMeshActorClass();
    for (int32_t I = 0; I < SectionNumber; ++I)
    {
        AActor* Section = SpawnHudActor(Offset, Rotation, Level, this, ActorClass, FName());
        Sections.AddItem(Section);
        SetActorDrawType(Section, DT_StaticMesh);
        SetActorStaticMesh(Section, Visual);
        if (PrivateMaterials && Visual)
            MakePrivateMaterial(this, Section, false);
    }
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    ShowSections();
    ApplyScale();
    ApplyColour();
}

void UHudCircularGaugeElement::UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList)
{
    if (!Visible)
        return;
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    ShowSections();
    ApplyScale();
    ApplyColour();
    for (AActor* Section : Sections)
        if (Section && !Section->GetHidden() && !ActorList.ContainsItem(Section))
            ActorList.AddItem(Section);
}

void UHudCircularGaugeElement::SetRenderFlag(int32_t Value)
{
    RenderFlag = Value;
    for (AActor* Section : Sections)
        SetActorDisplayFlag(Section, DF_HudRender, (Value & 1) != 0);
}

void UHudCircularGaugeElement::PlaceActor(ULevel*, FMatrix ItemMatrix, FVector InOffset, FRotator InRotation)
{
    const FMatrix Q = HudTranslationMatrix(InOffset) * ItemMatrix;
    const FVector Location = TransformHudPoint(InOffset, Q);
    FRotator Turn = InRotation;
    for (AActor* Section : Sections)
    {
        if (Section)
        {
            Section->msPosition.Location = Location;
            Section->msPosition.Rotation = FRotator::FromCoordsAxes(HudRotationMatrix(Turn) * Q);
            NoteHudActorMoved(Section);
        }
        // Only components exactly 1 select an angle.
        if (RotationAxis.Y == 1.0f)
            Turn.Pitch += SectionAngle;
        if (RotationAxis.Z == 1.0f)
            Turn.Yaw += SectionAngle;
        if (RotationAxis.X == 1.0f)
            Turn.Roll += SectionAngle;
    }
}

void UHudCircularGaugeElement::ShowSections()
{
    const int32_t Shown = int32_t(float(SectionNumber) * Fraction);
    for (int32_t I = 0; I < Sections.Num(); ++I)
        if (AActor* Section = Sections[I])
        {
            const bool Hide = !Visible || I >= Shown;
            if (Section->GetHidden() != Hide)
                SetActorHidden(Section, Hide);
        }
}

void UHudCircularGaugeElement::ApplyColour()
{
    const int32_t Count = GetPartCount();
    if (Count > 0)
    {
        const float Step = 1.0f / float(Count);
        for (int32_t I = 0; I < Count; ++I)
        {
            AActor* Section = Sections[I];
            if (!Section || !Section->GetStaticMesh())
                continue;
            float Time = Fraction - Step * float(I);
            if (Time < 0.0f)
                Time = 0.0f;
            SetMaterialColour(SkinOrMeshMaterial(Section), ColourFromCurves(Time));
        }
    }
    ApplyOpacity();
}

void UHudCircularGaugeElement::ApplyOpacity()
{
    for (AActor* Section : Sections)
        if (UStaticMesh* Mesh = Section ? CastToStaticMesh(Section->GetStaticMesh()) : nullptr)
            for (const FStaticMeshMaterial& Entry : Mesh->Materials)
                SetMaterialOpacity(Entry.Material, Opacity);
}

void UHudCircularGaugeElement::ApplyScale()
{
    for (AActor* Section : Sections)
        SetActorDrawScale(Section, GlobalScale);
}
