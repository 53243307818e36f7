#pragma once
// Materials that change over time: texture modifiers turn the time the
// renderer hands them into a texture-coordinate matrix (row-vector
// convention: a coordinate (u, v, 0, 1) times the matrix, translation in the
// fourth row); the fade colour turns it into a colour; the material sequence
// into the choice of a material, cross-fading through two shared materials;
// the material switch picks a material by index.
//
// Fractions wrap with the floor (frac(x) = x - FloorToInt(x)), so negative
// times and speeds wrap into [0, 1). Angles are 65,536 units a turn.

#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "render_base/materials/Material.h"

// Texture-coordinate sources of UTexModifier::TexCoordSource: 0 to 7 a UV
// channel; 10 and 11 the environment-map sources; other values above 7
// generated coordinates.
inline constexpr uint8_t TexCoordSource_EnvMapA = 10;
inline constexpr uint8_t TexCoordSource_EnvMapB = 11;

class UTexModifier : public UModifier
{
    MG_DECLARE_CLASS(UTexModifier, UModifier, u"TexModifier")

public:
    UTexModifier() = default;
    uint8_t GetTexCoordChannelMask() override;
    // The texture-coordinate matrix at Time (seconds), kept in the object; none
    // for a modifier that only changes the coordinate source.
    virtual FMatrix* GetTexCoordMatrix(float Time);

    uint8_t TexCoordSource = 0;
};

class UTexPanner : public UTexModifier
{
    MG_DECLARE_CLASS(UTexPanner, UTexModifier, u"TexPanner")

public:
    UTexPanner() = default;
    FMatrix* GetTexCoordMatrix(float Time) override;

    FRotator PanRotation;
    float PanSpeed = 0.0f; // coordinate units a second
    FMatrix CachedMatrix = IdentityMatrix;
};

// Pans once triggered, up to PanLimit (or back from it with Reverse).
class UTexPannerTriggered : public UTexPanner
{
    MG_DECLARE_CLASS(UTexPannerTriggered, UTexPanner, u"TexPannerTriggered")

public:
    UTexPannerTriggered() = default;
    FMatrix* GetTexCoordMatrix(float Time) override;

    int32_t TriggerReserved = 0;
    float PanLimit = 0.0f;
    float TriggerTime = -1.0f; // negative while not triggered
    uint32_t TriggerFlags = 0; // bit 0: Reverse
};

class UTexFriendlyPanner : public UTexModifier
{
    MG_DECLARE_CLASS(UTexFriendlyPanner, UTexModifier, u"TexFriendlyPanner")

public:
    UTexFriendlyPanner() = default;
    FMatrix* GetTexCoordMatrix(float Time) override;

    float ScaleU = 1.0f;
    float ScaleV = 1.0f;
    float PanU = 0.0f;
    float PanV = 0.0f;
    float PanSpeed = 0.0f;
    FMatrix CachedMatrix = IdentityMatrix;
};

class UTexScaler : public UTexModifier
{
    MG_DECLARE_CLASS(UTexScaler, UTexModifier, u"TexScaler")

public:
    UTexScaler() = default;
    FMatrix* GetTexCoordMatrix(float Time) override;

    FMatrix CachedMatrix = IdentityMatrix;
    float ScaleU = 1.0f;
    float ScaleV = 1.0f;
    float OffsetU = 0.0f; // texels
    float OffsetV = 0.0f;
};

enum ERotatorMode : uint8_t
{
    RM_Fixed = 0,
    RM_Spin = 1,
    RM_Swing = 2,
};

class UTexRotator : public UTexModifier
{
    MG_DECLARE_CLASS(UTexRotator, UTexModifier, u"TexRotator")

public:
    UTexRotator() = default;
    FMatrix* GetTexCoordMatrix(float Time) override;

    FMatrix CachedMatrix = IdentityMatrix;
    uint8_t Mode = RM_Fixed;
    FRotator BaseRotation;
    float OffsetU = 0.0f; // texels: the point the rotation turns about
    float OffsetV = 0.0f;
    FRotator SwingRate;
    FRotator SwingAmplitude;
    FRotator SwingPhase; // whole turns only: it leaves the swing unchanged
};

enum EOscillationMode : uint8_t
{
    OM_Pan = 0,
    OM_Stretch = 1,
    OM_StretchQuarterWave = 2,
    OM_Jitter = 3,
};

class UTexOscillator : public UTexModifier
{
    MG_DECLARE_CLASS(UTexOscillator, UTexModifier, u"TexOscillator")

public:
    UTexOscillator() = default;
    // Also resets the jitter clocks.
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    FMatrix* GetTexCoordMatrix(float Time) override;

    float RateU = 0.0f; // cycles a second
    float RateV = 0.0f;
    float PhaseU = 0.0f; // cycles
    float PhaseV = 0.0f;
    float AmplitudeU = 0.0f;
    float AmplitudeV = 0.0f;
    uint8_t ModeU = OM_Pan;
    uint8_t ModeV = OM_Pan;
    float OffsetU = 0.0f; // texels
    float OffsetV = 0.0f;
    FMatrix CachedMatrix = IdentityMatrix;
    float NextJitterTimeU = 0.0f;
    float NextJitterTimeV = 0.0f;
    float JitterValueU = 0.0f;
    float JitterValueV = 0.0f;
};

// Oscillates once triggered, for CycleLimit cycles (or back with Reverse).
class UTexOscillatorTriggered : public UTexOscillator
{
    MG_DECLARE_CLASS(UTexOscillatorTriggered, UTexOscillator, u"TexOscillatorTriggered")

public:
    UTexOscillatorTriggered() = default;
    FMatrix* GetTexCoordMatrix(float Time) override;

    float CycleLimit = 0.0f;
    float TriggerTime = -1.0f;
    uint32_t TriggerFlags = 0; // bit 0: Reverse
};

class UTexEnvMap : public UTexModifier
{
    MG_DECLARE_CLASS(UTexEnvMap, UTexModifier, u"TexEnvMap")

public:
    UTexEnvMap() = default;
    // Selects the environment-map source of its kind; no matrix.
    FMatrix* GetTexCoordMatrix(float Time) override;

    uint8_t EnvMapKind = 0;
};

// The matrix script sets, returned as it is.
class UTexMatrix : public UTexModifier
{
    MG_DECLARE_CLASS(UTexMatrix, UTexModifier, u"TexMatrix")

public:
    UTexMatrix() = default;
    FMatrix* GetTexCoordMatrix(float) override { return &CachedMatrix; }

    FMatrix CachedMatrix = IdentityMatrix;
};

class UTexCoordSource : public UTexModifier
{
    MG_DECLARE_CLASS(UTexCoordSource, UTexModifier, u"TexCoordSource")

public:
    UTexCoordSource() = default;
    // Also clamps Channel to 0..7 and makes it the coordinate source.
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;

    int32_t Channel = 0;
};

enum EFadeMode : uint8_t
{
    FM_Linear = 0,
    FM_Cosine = 1,
};

class UFadeColor : public UConstantMaterial
{
    MG_DECLARE_CLASS(UFadeColor, UConstantMaterial, u"FadeColor")

public:
    UFadeColor() = default;
    FColor GetColor(float Time) override;

    FColor Color1;
    FColor Color2;
    float FadePeriod = 1.0f; // seconds
    float FadePhase = 0.0f;
    uint8_t FadeMode = FM_Linear;
};

enum ESequenceAction : uint8_t
{
    SA_Show = 0,
    SA_Fade = 1,
};

struct FMaterialSequenceItem
{
    UMaterial* Material = nullptr;
    float Duration = 0.0f; // seconds
    uint8_t Action = SA_Show;
};

inline constexpr uint32_t SequenceFlag_Loop = 0x1;
inline constexpr uint32_t SequenceFlag_Paused = 0x2;

// Shows its items one after the other; its current material is the
// modifier's Material (never saved).
class UMaterialSequence : public UModifier
{
    MG_DECLARE_CLASS(UMaterialSequence, UModifier, u"MaterialSequence")

public:
    UMaterialSequence() = default;
    void SerializeContents(FSerializer& Ar) override;
    // Also restarts the clock and sums the items' durations.
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    bool HasNoReferenceCycle(FMaterialHistory& History) override;
    void PrepareForTime(float Time) override;
    int32_t GetWidth() override;
    int32_t GetHeight() override;

    TArray<FMaterialSequenceItem> Items;
    uint32_t SequenceFlags = 0;
    float CurrentTime = 0.0f;
    float LastTime = 0.0f;
    float TotalTime = 0.0f;
};

// Shows Materials[CurrentIndex] (none outside the list).
class UMaterialSwitch : public UModifier
{
    MG_DECLARE_CLASS(UMaterialSwitch, UModifier, u"MaterialSwitch")

public:
    UMaterialSwitch() = default;
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    bool HasNoReferenceCycle(FMaterialHistory& History) override;

    int32_t CurrentIndex = 0;
    TArray<UMaterial*> Materials;
};

// The two materials every sequence cross-fades through (made on first use).
UConstantColor* GetSequenceFadeColor();
UCombiner* GetSequenceFadeCombiner();
