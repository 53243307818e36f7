#pragma once
// 2D texture transformations: small objects of package Engine that give a
// 4x4 texture-coordinate matrix for a time in seconds, which the material
// system applies to the coordinates of a texture.
//
// Every matrix starts as the identity, in the row-vector convention: element
// 0 (M[0][0]) scales U, element 5 (M[1][1]) scales V, elements 1 and 4 mix U
// and V, elements 12 and 13 (M[3][0], M[3][1]) translate U and V.
//
// Curves are sampled at the time modulo their time range; a missing curve
// leaves its elements at the identity. The curve objects belong to the render
// base, which installs how they are sampled (GTransformCurves).

#include "core/math/Matrix.h"
#include "object/objects/Object.h"

#include <cstdint>

// How the transformations sample a curve object.
class FTransformCurves
{
public:
    // The curve's first and last time; false for an object that is no curve.
    virtual bool GetTimeRange(UObject* Curve, float& Start, float& End) = 0;
    virtual float Evaluate(UObject* Curve, float Time) = 0;

protected:
    ~FTransformCurves() = default;
};

// Installed by the render base at start-up; null: no curve is sampled.
extern FTransformCurves* GTransformCurves;

class UTransformation2D : public UObject
{
    MG_DECLARE_CLASS(UTransformation2D, UObject, u"Transformation2D")

public:
    UTransformation2D() = default;
    // The texture-coordinate matrix at Time (seconds); the identity here.
    virtual void GetMatrix(float Time, FMatrix& Out);

    // The value of a curve at Time modulo its time range; false (Value
    // untouched) without a curve or a sampler.
    static bool SampleCurve(UObject* Curve, float Time, float& Value);
};

class UTranslation2D : public UTransformation2D
{
    MG_DECLARE_CLASS(UTranslation2D, UTransformation2D, u"Translation2D")

public:
    UTranslation2D() = default;
    void SerializeContents(FSerializer& Ar) override;
    void GetMatrix(float Time, FMatrix& Out) override;

    UObject* UCurve = nullptr;
    UObject* VCurve = nullptr;
};

class URotation2D : public UTransformation2D
{
    MG_DECLARE_CLASS(URotation2D, UTransformation2D, u"Rotation2D")

public:
    URotation2D() = default;
    void SerializeContents(FSerializer& Ar) override;
    void GetMatrix(float Time, FMatrix& Out) override;

    UObject* AngleCurve = nullptr; // degrees
};

class UScale2D : public UTransformation2D
{
    MG_DECLARE_CLASS(UScale2D, UTransformation2D, u"Scale2D")

public:
    UScale2D() = default;
    void SerializeContents(FSerializer& Ar) override;
    void GetMatrix(float Time, FMatrix& Out) override;

    UObject* UCurve = nullptr;
    UObject* VCurve = nullptr;
};

// Oscillation types of UOscillation2D.
inline constexpr uint8_t Oscillation_Pan = 0;
inline constexpr uint8_t Oscillation_Stretch = 1;
inline constexpr uint8_t Oscillation_StretchQuarter = 2;
inline constexpr uint8_t Oscillation_Jitter = 3;

class UOscillation2D : public UTransformation2D
{
    MG_DECLARE_CLASS(UOscillation2D, UTransformation2D, u"Oscillation2D")

public:
    UOscillation2D() = default;
    void GetMatrix(float Time, FMatrix& Out) override;
    // A changed property restarts the jitter.
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;

    float URate = 0.0f;
    float VRate = 0.0f;
    float UPhase = 0.0f;
    float VPhase = 0.0f;
    float UAmplitude = 0.0f;
    float VAmplitude = 0.0f;
    uint8_t UType = 0;
    uint8_t VType = 0;
    float CenterU = 0.0f;
    float CenterV = 0.0f;
    // Run-time state of the jitter.
    float UNextJitterTime = 0.0f;
    float VNextJitterTime = 0.0f;
    float UJitterValue = 0.0f;
    float VJitterValue = 0.0f;
};

// Modes of USimpleRotation2D.
inline constexpr uint8_t SimpleRotation_Fixed = 0;
inline constexpr uint8_t SimpleRotation_Spin = 1;
inline constexpr uint8_t SimpleRotation_Oscillate = 2;

class USimpleRotation2D : public UTransformation2D
{
    MG_DECLARE_CLASS(USimpleRotation2D, UTransformation2D, u"SimpleRotation2D")

public:
    USimpleRotation2D() = default;
    void GetMatrix(float Time, FMatrix& Out) override;

    uint8_t Mode = SimpleRotation_Fixed;
    int32_t Rotation[3] = {}; // 65,536 units a turn
    float CenterU = 0.0f;
    float CenterV = 0.0f;
    int32_t OscillationRates[3] = {};
    int32_t OscillationAmplitudes[3] = {};
    int32_t OscillationPhases[3] = {};
};

class USimpleScale2D : public UTransformation2D
{
    MG_DECLARE_CLASS(USimpleScale2D, UTransformation2D, u"SimpleScale2D")

public:
    USimpleScale2D() = default;
    void GetMatrix(float Time, FMatrix& Out) override;

    float UScale = 1.0f;
    float VScale = 1.0f;
    float UOffset = 0.0f;
    float VOffset = 0.0f;
};

class USimpleTranslation2D : public UTransformation2D
{
    MG_DECLARE_CLASS(USimpleTranslation2D, UTransformation2D, u"SimpleTranslation2D")

public:
    USimpleTranslation2D() = default;
    void GetMatrix(float Time, FMatrix& Out) override;

    float DirectionAngle = 0.0f; // degrees
    float Speed = 0.0f;
};
