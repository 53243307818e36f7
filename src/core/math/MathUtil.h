#pragma once
// Scalar helpers and angle conversions shared by every math type.
//
// Angles are 32-bit integers in 65,536 units a turn. Directions and frames
// compute their trigonometry in 32-bit floats; conversions from radians back
// to angle units evaluate the arc functions in double precision and multiply
// by the float factor in double before truncating, so that the results land
// on the same integers as the rest of the system expects (for example a yaw
// of exactly pi gives 32,766).

#include <cstdint>

// Float nearest 2*pi/65536: angle units to radians.
inline constexpr float kUnitsToRadians = 9.58738e-5f;
// Float nearest pi/65536: angle units to half-angle radians (quaternions).
inline constexpr float kUnitsToHalfRadians = 4.79369e-5f;
// Float nearest pi/65535: the half-angle factor of the simple quaternion form.
inline constexpr float kUnitsToHalfRadiansSimple = 4.7937632e-5f;
// Float nearest 32768/pi: radians to units for pitch, roll and frame rotations.
inline constexpr float kRadiansToUnits = 10430.378f;
// Float nearest 32767/pi: radians to units for the yaw of a direction vector.
inline constexpr float kRadiansToYawUnits = 10430.06f;
// Float nearest 32767.5/pi: radians to units of the quantised quaternion form.
inline constexpr float kRadiansToQuantizedUnits = 10430.219f;

// Squared lengths below this never divide in a normalisation.
inline constexpr float kNormalizeThreshold = 1e-8f;

inline constexpr float kPi = 3.14159265358979f;

// Float-to-int conversion toward zero. Values that do not fit (and NaN) give
// the processor's "integer indefinite" value INT32_MIN instead of undefined
// behaviour.
int32_t TruncateToInt(double Value);

// floor(x) and floor(x + 0.5) as ints.
int32_t FloorToInt(float Value);
int32_t RoundToInt(float Value);

// An angle in units reduced modulo one turn (sign kept) and turned into radians.
inline float UnitsToRadians(int32_t Units)
{
    return float(Units % 65536) * kUnitsToRadians;
}

// Radians (as computed by an arc function) to angle units, truncated.
inline int32_t RadiansToUnits(double Radians, float Factor = kRadiansToUnits)
{
    return TruncateToInt(Radians * double(Factor));
}

float SinOfFloat(float Radians);
float ArcCosine(float Value); // unclamped: callers keep the argument in [-1, 1]

// ---------------------------------------------------------------------------
// Math error reporting.

// Whether math errors of the C run time count as handled (and so stay silent).
// Off at start; the engine's "MATH" console command switches it.
extern bool GMathExceptionsEnabled;

// The value physics code uses for a parameter that is not set: a quiet NaN
// (bits 0xFFC00000) when math exceptions were off at start-up, else 0.0.
extern float GPhysicsUnsetValue;

// The run time's description of a failed math function call.
struct FMathErrorRecord
{
    int32_t Type = 0;           // domain, singularity, overflow, underflow, precision
    const char* Name = nullptr; // the failing function
    double Arg1 = 0.0;
    double Arg2 = 0.0;
    double ReturnValue = 0.0;
};

// Returns 1 (handled, the run time reports nothing) while
// GMathExceptionsEnabled is set, else 0.
int32_t MathErrorHandler(FMathErrorRecord* Error);
