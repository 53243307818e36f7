// The indexed natives of the class Object: math,
// vectors, rotations, quaternions, strings, states, probes and object
// services. Each reads its parameters from the parameter block, laid out as
// the script declares the function and as struct linking places them.

#include "object/script/NativeParams.h"
#include "object/script/ScriptHandlers.h"
#include "object/script/ScriptInternals.h"

#include "core/Localize.h"
#include "core/LogEvents.h"
#include "core/Random.h"
#include "core/math/Coords.h"
#include "core/math/Quat.h"
#include "core/math/Vector.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectNames.h"
#include "object/script/NativeParams.h"
#include "platform/win32/TextFormat.h"

#include <cmath>
#include <cstring>
#include <type_traits>

using namespace ScriptVM;

namespace
{
// Parameter blocks are read through the shared native reader.
using FParams = FNativeParams;

// T comes from the argument, so the type written to Result is that of the expression passed in.
// Natives cast to int32_t or float wherever the expression alone would have another type than the
// script declares.
template <class T>
void Return(void* Result, const T& Value)
{
    ReturnNativeValue(Result, Value);
}
void ReturnBool(void* Result, bool Value)
{
    ReturnNativeBool(Result, Value);
}

// Passed to Get for the object parameters, so a reference is read at pointer alignment.
constexpr int32_t ObjectAlign = int32_t(alignof(UObject*));

// A float truncated toward zero; out of the int range (and NaN) the lowest int.
int32_t Truncate(float Value)
{
    // Converting a float outside the int range is undefined in C++, hence the check before the
    // cast. The lower bound is the next float below -2147483648, so the strict comparison still
    // admits the lowest int itself. NaN fails both comparisons, and the negation sends it to the
    // fallback.
    if (!(Value > -2147483904.0f && Value < 2147483648.0f))
        return INT32_MIN;
    return int32_t(Value);
}

// The high and the low 16 bits of a random value, each sign-extended, XORed.
int32_t RandomAngle()
{
    const uint32_t Value = NextPseudoRandom();
    // The result stays within -32768..32767 and costs one draw from the generator. With Value
    // 0x0001FFFF the halves are 1 and -1, which XOR to -2.
    return int32_t(int16_t(Value >> 16)) ^ int32_t(int16_t(Value & 0xFFFF));
}

// Keeps the low 16 bits, as 65536 units make a full turn, and then moves the upper half of the
// range below zero, giving -32768..32767. So 40000 becomes -25536, 32768 becomes -32768, and -1
// passes through 65535 back to -1.
int32_t NormalizeAngle(int32_t Angle)
{
    Angle &= 0xFFFF;
    return Angle > 32767 ? Angle - 65536 : Angle;
}

// Enable and Disable: the probe bit of a probe function's name, or -1
// (logged) when the name is no probe or the object runs no state code.
int32_t ProbeBit(UObject* Object, FName Probe)
{
    const int32_t Index = Probe.GetIndex();
    // The test relies on the probe names holding consecutive indexes. Checking the object and its
    // StateFrame here is what lets execEnable and execDisable use the frame without a test of
    // their own once the bit is not negative.
    if (Index < NAME_ProbeFirst || Index > NAME_ProbeLast || !Object || !Object->StateFrame)
    {
        ObjectWarning(NAME_Log, u"Enable: '%s' is not a probe function", Probe.GetText());
        return -1;
    }
    // Callers shift a 64-bit one by this number, so the probe names may span at most 64 indexes.
    return Index - NAME_ProbeFirst;
}
} // namespace

namespace ObjectNatives
{
// --- Numbers ----------------------------------------------------------------

MG_SCRIPT_NATIVE(execRand)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const int32_t Max = P.Get<int32_t>();
    // A Max of zero or less gives 0 without drawing a number and keeps the modulo from dividing by
    // zero. Otherwise the unsigned modulo yields 0..Max-1: a draw of 17 with Max 5 gives 2.
    Return(Result, Max <= 0 ? 0 : int32_t(NextPseudoRandom() % uint32_t(Max)));
}

MG_SCRIPT_NATIVE(execMin)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    // Each Get moves the reader on to the next parameter, so the values are read one per
    // statement. Inside a single expression C++ would not fix which Get runs first, and A and B
    // could change places.
    const int32_t A = P.Get<int32_t>();
    const int32_t B = P.Get<int32_t>();
    Return(Result, A < B ? A : B);
}

MG_SCRIPT_NATIVE(execMax)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const int32_t A = P.Get<int32_t>();
    const int32_t B = P.Get<int32_t>();
    Return(Result, A > B ? A : B);
}

MG_SCRIPT_NATIVE(execClamp)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const int32_t V = P.Get<int32_t>();
    const int32_t A = P.Get<int32_t>();
    const int32_t B = P.Get<int32_t>();
    // The lower bound is tested first, which settles the outcome when the bounds are reversed:
    // with A = 10 and B = 0, a V of 5 gives 10 and a V of 20 gives 0.
    Return(Result, V < A ? A : (V < B ? V : B));
}

// Defines a native with one float parameter. Expr is pasted in as text and must refer to that
// parameter as A. The cast keeps the result a float whatever type Expr has. Arguments are not
// checked against the function's domain, so the square root of -1 comes back as NaN.
#define MG_FLOAT_FUNCTION(Name, Expr)                                                                                  \
    MG_SCRIPT_NATIVE(Name)                                                                                             \
    {                                                                                                                  \
        (void)Object;                                                                                                  \
        FParams P(Params, OptionalBits);                                                                               \
        const float A = P.Get<float>();                                                                                \
        Return(Result, float(Expr));                                                                                   \
    }

MG_FLOAT_FUNCTION(execAbs, std::fabs(A))
MG_FLOAT_FUNCTION(execSin, std::sin(A))
MG_FLOAT_FUNCTION(execAsin, std::asin(A))
MG_FLOAT_FUNCTION(execCos, std::cos(A))
MG_FLOAT_FUNCTION(execAcos, std::acos(A))
MG_FLOAT_FUNCTION(execTan, std::tan(A))
MG_FLOAT_FUNCTION(execExp, std::exp(A))
MG_FLOAT_FUNCTION(execLoge, std::log(A))
MG_FLOAT_FUNCTION(execSqrt, std::sqrt(A))
MG_FLOAT_FUNCTION(execSquare, A* A)

MG_SCRIPT_NATIVE(execAtan)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const float A = P.Get<float>();
    const float B = P.Get<float>();
    // Takes two parameters, A as the y and B as the x of the direction, so the quadrant is kept: A
    // = 1 and B = -1 give about 2.356, where the arctangent of the quotient would give -0.785.
    Return(Result, float(std::atan2(A, B)));
}

MG_SCRIPT_NATIVE(execFRand)
{
    (void)Object;
    (void)Params;
    (void)OptionalBits;
    Return(Result, RandomUnitFloat());
}

MG_SCRIPT_NATIVE(execFMin)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const float A = P.Get<float>();
    const float B = P.Get<float>();
    // A comparison with NaN is false, so B is returned whenever either value is NaN. execFMax
    // behaves the same way.
    Return(Result, A < B ? A : B);
}

MG_SCRIPT_NATIVE(execFMax)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const float A = P.Get<float>();
    const float B = P.Get<float>();
    Return(Result, A > B ? A : B);
}

MG_SCRIPT_NATIVE(execFClamp)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const float V = P.Get<float>();
    const float A = P.Get<float>();
    const float B = P.Get<float>();
    // Same order of tests as execClamp. A NaN in V fails both comparisons and comes out as B.
    Return(Result, V < A ? A : (V < B ? V : B));
}

MG_SCRIPT_NATIVE(execLerp)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const float Alpha = P.Get<float>();
    const float A = P.Get<float>();
    const float B = P.Get<float>();
    // Alpha is the first parameter and is not limited to 0..1. From 10 to 20, an Alpha of 0.25
    // gives 12.5 and an Alpha of 1.5 runs on to 25.
    Return(Result, A + Alpha * (B - A));
}

MG_SCRIPT_NATIVE(execSmerp)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const float Alpha = P.Get<float>();
    const float A = P.Get<float>();
    const float B = P.Get<float>();
    // The cubic weight has zero slope at 0 and 1, so the change starts and ends gently. Alpha 0.25
    // gives 0.1875 - 0.03125 = 0.15625, and Alpha 0.5 gives exactly half. Alpha is not clamped,
    // and outside 0..1 the curve turns back: at 2 the weight is -4.
    Return(Result, A + (3.0f * Alpha * Alpha - 2.0f * Alpha * Alpha * Alpha) * (B - A));
}

// --- Vectors, rotations and quaternions ---------------------------------------

MG_SCRIPT_NATIVE(execVSize)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    Return(Result, P.GetStruct<FVector>().Length());
}

MG_SCRIPT_NATIVE(execNormal)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    Return(Result, P.GetStruct<FVector>().NormalOrZero());
}

MG_SCRIPT_NATIVE(execInvert)
{
    (void)Object;
    (void)Result;
    FParams P(Params, OptionalBits);
    FVector* X = P.Out<FVector>();
    FVector* Y = P.Out<FVector>();
    FVector* Z = P.Out<FVector>();
    // X, Y and Z are both input and output. The whole inverse is worked out before the first axis
    // is written back, since every output axis depends on all three inputs.
    const FCoords Inverse = FCoords(ZeroVector, *X, *Y, *Z).Inverted();
    *X = Inverse.XAxis;
    *Y = Inverse.YAxis;
    *Z = Inverse.ZAxis;
}

MG_SCRIPT_NATIVE(execVRand)
{
    (void)Object;
    (void)Params;
    (void)OptionalBits;
    Return(Result, RandomUnitVector());
}

MG_SCRIPT_NATIVE(execRotRand)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const int32_t Roll = P.Optional<int32_t>(0);
    FRotator Rotator;
    // The order of the draws is part of the outcome for a given generator state: yaw first, then
    // pitch, then roll if asked for. Without Roll only two numbers are drawn, so the flag also
    // shifts what later random calls receive.
    Rotator.Yaw = RandomAngle();
    Rotator.Pitch = RandomAngle();
    Rotator.Roll = Roll ? RandomAngle() : 0;
    Return(Result, Rotator);
}

MG_SCRIPT_NATIVE(execMirrorVectorByNormal)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FVector V = P.GetStruct<FVector>();
    // The reflection formula below holds only for a unit normal, so the script may pass one of
    // another length.
    const FVector N = P.GetStruct<FVector>().NormalOrZero();
    // Takes away twice the part of V that lies along N. With V = (1, 0, -1) and N = (0, 0, 1) the
    // dot product is -1, and the result is (1, 0, 1).
    Return(Result, V - N * (2.0f * (V | N)));
}

MG_SCRIPT_NATIVE(execIsNullVector)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    ReturnBool(Result, P.GetStruct<FVector>().IsNullVector());
}

// Shared body of execGetAxes and execGetUnAxes, which differ only in the direction of the rotation
// applied to the unit axes. Both must therefore declare the same parameters: a rotator followed by
// three vector outputs.
void AxesOf(void* Params, uint32_t* OptionalBits, bool Inverse)
{
    FParams P(Params, OptionalBits);
    const FRotator R = P.GetStruct<FRotator>();
    FVector* X = P.Out<FVector>();
    FVector* Y = P.Out<FVector>();
    FVector* Z = P.Out<FVector>();
    const FCoords Axes = Inverse ? UnitCoords.InverseRotatedBy(R) : UnitCoords.RotatedBy(R);
    *X = Axes.XAxis;
    *Y = Axes.YAxis;
    *Z = Axes.ZAxis;
}

MG_SCRIPT_NATIVE(execGetAxes)
{
    (void)Object;
    (void)Result;
    AxesOf(Params, OptionalBits, false);
}

MG_SCRIPT_NATIVE(execGetUnAxes)
{
    (void)Object;
    (void)Result;
    AxesOf(Params, OptionalBits, true);
}

MG_SCRIPT_NATIVE(execOrthoRotation)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FVector X = P.GetStruct<FVector>();
    const FVector Y = P.GetStruct<FVector>();
    const FVector Z = P.GetStruct<FVector>();
    // The vectors are used as the axes just as they arrive; nothing here makes them perpendicular
    // or of unit length.
    Return(Result, FCoords(ZeroVector, X, Y, Z).GetRotation());
}

MG_SCRIPT_NATIVE(execTurnAroundAxis)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FVector V = P.GetStruct<FVector>();
    const FVector Axis = P.GetStruct<FVector>();
    const float Angle = P.Get<float>();
    // The script passes the angle as a float, but the rotation takes a whole number. The fraction
    // is dropped toward zero: 100.9 becomes 100 and -100.9 becomes -100.
    Return(Result, RotateAboutAxis(V, Axis, Truncate(Angle)));
}

MG_SCRIPT_NATIVE(execNormalize)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FRotator R = P.GetStruct<FRotator>();
    // Works on angles, not on length: each component is wrapped on its own into -32768..32767 and
    // the orientation stays the same. A pitch of 70000 becomes 4464, and a yaw of -40000 becomes
    // 25536.
    Return(Result, FRotator(NormalizeAngle(R.Pitch), NormalizeAngle(R.Yaw), NormalizeAngle(R.Roll)));
}

MG_SCRIPT_NATIVE(execClockwiseFrom_IntInt)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const int32_t A = P.Get<int32_t>() & 0xFFFF;
    const int32_t B = P.Get<int32_t>() & 0xFFFF;
    const int32_t Distance = A > B ? A - B : B - A;
    // A plain comparison is right while the gap is at most half a turn; beyond that the shorter
    // way crosses zero and the answer flips. For A = 100 and B = 65000 the gap is 64900, so A < B
    // decides and the result is true: A lies 636 units past B. Equal angles give false, and at
    // exactly half a turn the larger value counts as clockwise.
    ReturnBool(Result, Distance <= 32768 ? A > B : A < B);
}

MG_SCRIPT_NATIVE(execQuatProduct)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FQuat A = P.GetStruct<FQuat>();
    const FQuat B = P.GetStruct<FQuat>();
    FQuat Q;
    // The quaternion product A times B, in which order matters: swapping the operands flips the
    // sign of the cross terms. Under the convention of execQuatRotateVector the product turns a
    // vector by B first and then by A.
    Q.X = A.W * B.X + A.X * B.W + A.Y * B.Z - A.Z * B.Y;
    Q.Y = A.W * B.Y - A.X * B.Z + A.Y * B.W + A.Z * B.X;
    Q.Z = A.W * B.Z + A.X * B.Y - A.Y * B.X + A.Z * B.W;
    Q.W = A.W * B.W - A.X * B.X - A.Y * B.Y - A.Z * B.Z;
    Return(Result, Q);
}

MG_SCRIPT_NATIVE(execQuatInvert)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FQuat A = P.GetStruct<FQuat>();
    // This is the conjugate, which equals the inverse only for a quaternion of unit length, so
    // callers must pass one.
    Return(Result, FQuat(-A.X, -A.Y, -A.Z, A.W));
}

MG_SCRIPT_NATIVE(execQuatRotateVector)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FQuat A = P.GetStruct<FQuat>();
    const FVector V = P.GetStruct<FVector>();
    const FVector U(A.X, A.Y, A.Z);
    const float W = A.W;
    // The product of A, V and the conjugate of A, multiplied out into vector terms. A must have
    // unit length, or the result is scaled by its squared length. For A = (0, 0, 0.7071, 0.7071)
    // and V = (1, 0, 0) the first two terms vanish, and the cross term gives (0, 1, 0), a quarter
    // turn about Z.
    Return(Result, U * (2.0f * (U | V)) + V * (W * W - (U | U)) + (U ^ V) * (2.0f * W));
}

MG_SCRIPT_NATIVE(execQuatFindBetween)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FVector A = P.GetStruct<FVector>();
    const FVector B = P.GetStruct<FVector>();
    const FVector Cross = A ^ B;
    // For unit vectors this length is the sine of the angle between them. The inputs are not
    // normalized here, so the angle is right only if the script passes unit vectors.
    const float Length = Cross.Length();
    // So short a cross product gives no dependable axis, and the division by Length further down
    // could not be done at zero. The identity quaternion is returned instead.
    if (Length < 0.0001f)
    {
        Return(Result, FQuat(0.0f, 0.0f, 0.0f, 1.0f));
        return;
    }
    // Rounding can push the length slightly above 1, where asin would return NaN.
    float Angle = std::asin(Length > 1.0f ? 1.0f : Length);
    // The arcsine covers only 0 to a quarter turn, so a negative dot product marks an obtuse angle
    // and mirrors it. A sine of 0.5 means 30 degrees, or 150 when the vectors point apart.
    if ((A | B) < 0.0f)
        Angle = 3.1415927f - Angle;
    // Dividing by Length makes the axis a unit vector, and the sine of the half angle scales it,
    // as a rotation quaternion requires. Both steps are folded into one factor.
    const FVector Axis = Cross * (std::sin(Angle / 2.0f) / Length);
    Return(Result, FQuat(Axis.X, Axis.Y, Axis.Z, std::cos(Angle / 2.0f)));
}

MG_SCRIPT_NATIVE(execQuatFromAxisAndAngle)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FVector Axis = P.GetStruct<FVector>().NormalOrZero();
    const float Angle = P.Get<float>();
    // The angle is in radians, unlike the integer rotation units of execTurnAroundAxis. Because
    // the axis was normalized above, the sine and cosine parts combine to a quaternion of unit
    // length.
    const FVector Part = Axis * std::sin(Angle / 2.0f);
    Return(Result, FQuat(Part.X, Part.Y, Part.Z, std::cos(Angle / 2.0f)));
}

// --- Strings ----------------------------------------------------------------

MG_SCRIPT_NATIVE(execLen)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    Return(Result, P.GetString().Len());
}

MG_SCRIPT_NATIVE(execInStr)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FString& S = P.GetString();
    const FString& T = P.GetString();
    Return(Result, S.FindText(*T));
}

MG_SCRIPT_NATIVE(execMid)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FString& S = P.GetString();
    const int32_t I = P.Get<int32_t>();
    // A call that leaves out the last argument passes 65535, a fixed number that does not depend
    // on the length of S.
    const int32_t J = P.Optional<int32_t>(65535);
    Return(Result, S.Substring(I, J));
}

MG_SCRIPT_NATIVE(execLeft)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FString& S = P.GetString();
    Return(Result, S.Prefix(P.Get<int32_t>()));
}

MG_SCRIPT_NATIVE(execRight)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FString& S = P.GetString();
    const int32_t I = P.Get<int32_t>();
    // A negative count asks for the whole text.
    Return(Result, I < 0 ? FString(S) : S.Suffix(I));
}

MG_SCRIPT_NATIVE(execCaps)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    Return(Result, P.GetString().UpperCased());
}

MG_SCRIPT_NATIVE(execChr)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    // Only the low 16 bits count, so 65601 gives the same letter as 65, "A". Code 0 would be the
    // terminator itself and yields an empty string below.
    const char16_t Code = char16_t(P.Get<int32_t>() & 0xFFFF);
    const char16_t Text[2] = {Code, 0};
    Return(Result, Code ? FString(Text) : FString());
}

MG_SCRIPT_NATIVE(execAsc)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FString& S = P.GetString();
    // Returns the first UTF-16 unit. Empty text gives 0 without reading a character, which also
    // makes this the reverse of execChr for code 0.
    Return(Result, int32_t(S.IsEmpty() ? 0 : (*S)[0]));
}

MG_SCRIPT_NATIVE(execLog)
{
    (void)Object;
    (void)Params;
    (void)Result;
    (void)OptionalBits;
}

MG_SCRIPT_NATIVE(execWarn)
{
    (void)Object;
    (void)Result;
    FParams P(Params, OptionalBits);
    // The script's text goes in as an argument, not as the format, so percent signs in it are
    // printed as they stand.
    ObjectWarning(NAME_Log, u"%s", *P.GetString());
}

MG_SCRIPT_NATIVE(execLocalize)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FName A = P.Get<FName>();
    const FName B = P.Get<FName>();
    const FName Key = P.Get<FName>();
    const FName Package = P.Get<FName>();
    char16_t Section[128];
    // Two names form a section such as "A.B". With only one set, that one is the section by
    // itself, and with both unset the text of A is used.
    if (!A.IsNone() && !B.IsNone())
        plat::FormatText(Section, 128, u"%s.%s", A.GetText(), B.GetText());
    else
        plat::FormatText(Section, 128, u"%s", (B.IsNone() ? A : B).GetText());
    const char16_t* Text = LookupLocalizedText(nullptr, Key.GetText(), Section, Package.GetText());
    // A lookup that finds nothing returns null, which the script sees as an empty string.
    Return(Result, FString(Text ? Text : u""));
}

// --- States and probes ----------------------------------------------------------

MG_SCRIPT_NATIVE(execGotoState)
{
    (void)Result;
    FParams P(Params, OptionalBits);
    FName Current;
    // Outside any state CurrentState points at the object's class, which is itself a UState. That
    // case is left out, so Current names a real state or stays at its default.
    if (Object && Object->StateFrame && Object->StateFrame->CurrentState &&
        Object->StateFrame->CurrentState != static_cast<UState*>(Object->Class))
        Current = Object->StateFrame->CurrentState->GetFName();
    // An omitted state falls back to the current one, so a call that gives only a label asks for
    // that label within the same state.
    const FName State = P.Optional<FName>(Current);
    const FName Label = P.Optional<FName>(FName());
    const int32_t Third = P.Optional<int32_t>(0);
    if (Object)
        Object->EnterStateAtLabel(State, Label, Third);
}

MG_SCRIPT_NATIVE(execEnable)
{
    (void)Result;
    FParams P(Params, OptionalBits);
    const int32_t Bit = ProbeBit(Object, P.Get<FName>());
    if (Bit < 0)
        return;
    ObjectStateFrame* Frame = Object->StateFrame;
    const uint64_t ClassProbes = Object->Class ? Object->Class->ProbeBits : 0;
    const uint64_t StateProbes = Frame->CurrentState ? Frame->CurrentState->ProbeBits : 0;
    const uint64_t Enabled = Frame->CurrentState ? Frame->CurrentState->ProbeEnableBits : 0;
    // The bit is set only if the class or the current state has the probe and the state's
    // ProbeEnableBits allows it. For bit 5 the mask is 0x20, and a state whose enable bits lack
    // 0x20 leaves the frame unchanged. Without a current state Enabled is 0, so nothing is set.
    Frame->ActiveProbeBits |= (ClassProbes | StateProbes) & (uint64_t(1) << Bit) & Enabled;
}

MG_SCRIPT_NATIVE(execDisable)
{
    (void)Result;
    FParams P(Params, OptionalBits);
    const int32_t Bit = ProbeBit(Object, P.Get<FName>());
    // Needs none of the checks in execEnable, since clearing a bit that is not set changes
    // nothing. The masks of the class and the state are untouched, so a later Enable can set the
    // bit again.
    if (Bit >= 0)
        Object->StateFrame->ActiveProbeBits &= ~(uint64_t(1) << Bit);
}

MG_SCRIPT_NATIVE(execIsInState)
{
    FParams P(Params, OptionalBits);
    const FName State = P.Get<FName>();
    ReturnBool(Result, Object && Object->IsInStateNamed(State));
}

MG_SCRIPT_NATIVE(execGetStateName)
{
    (void)Params;
    (void)OptionalBits;
    Return(Result, CurrentStateName(Object));
}

// --- Objects ----------------------------------------------------------------

MG_SCRIPT_NATIVE(execClassIsChildOf)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    UObject* Test = P.Get<UObject*>(ObjectAlign);
    UObject* Parent = P.Get<UObject*>(ObjectAlign);
    // The parameters arrive as plain objects, so both must prove to be classes before the casts.
    // Null or an object of another kind gives false.
    const bool Child = Test && Parent && Test->IsA(UClass::StaticClass()) && Parent->IsA(UClass::StaticClass()) &&
                       static_cast<UClass*>(Test)->IsChildOf(static_cast<UClass*>(Parent));
    ReturnBool(Result, Child);
}

MG_SCRIPT_NATIVE(execIsA)
{
    FParams P(Params, OptionalBits);
    const FName Name = P.Get<FName>();
    bool Found = false;
    int32_t Depth = 0;
    // Starts at the object's own class and climbs through the base classes, comparing names and
    // not pointers, so the named class need not exist. The depth limit ends the walk even if the
    // chain were to loop.
    for (UField* Class = Object ? Object->Class : nullptr; Class && Depth < 4096; Class = Class->BaseField, ++Depth)
        if (Class->GetFName() == Name)
        {
            Found = true;
            break;
        }
    ReturnBool(Result, Found);
}

MG_SCRIPT_NATIVE(execGetPropertyText)
{
    FParams P(Params, OptionalBits);
    const FString& Name = P.GetString();
    FString Text;
    // The text stays empty when there is no object, no property of that name, or when the property
    // lacks OF_Public, so the script cannot tell these cases from an empty value.
    if (Object && Object->Class)
        if (UProperty* Property = FindNamedProperty(Object->Class, *Name))
            if (Property->HasAnyFlags(OF_Public))
            {
                const uint8_t* Value = reinterpret_cast<const uint8_t*>(Object);
                Property->ExportElementText(0, Text, Value, Value, 1);
            }
    Return(Result, Text);
}

MG_SCRIPT_NATIVE(execGetEnum)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    UObject* Enum = P.Get<UObject*>(ObjectAlign);
    const int32_t Index = P.Get<int32_t>();
    // Keeps its default value, and is returned as such, when the object is null or no enum or when
    // the index lies outside 0..Num-1. With three names, both -1 and 3 end here.
    FName Name;
    if (Enum && Enum->IsA(UEnum::StaticClass()))
    {
        const TArray<FName>& Names = static_cast<UEnum*>(Enum)->EnumNames;
        if (Index >= 0 && Index < Names.Num())
            Name = Names[Index];
    }
    Return(Result, Name);
}

MG_SCRIPT_NATIVE(execDynamicLoadObject_Fname)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const FName Package = P.Get<FName>();
    const FName Group = P.Get<FName>();
    const FName Name = P.Get<FName>();
    UObject* ClassObject = P.Get<UObject*>(ObjectAlign);
    const int32_t MayFail = P.Optional<int32_t>(0);
    // A reference that is no class becomes null, and the load still goes ahead without a class.
    UClass* Class =
        ClassObject && ClassObject->IsA(UClass::StaticClass()) ? static_cast<UClass*>(ClassObject) : nullptr;
    // The flag 0x2 is passed either way; a nonzero MayFail adds 0x2000 to it.
    UObject* Loaded = UObject::LoadObjectFromPackage(Class, nullptr, Package, Group, Name, nullptr,
                                                     MayFail ? 0x2002u : 0x2u, nullptr);
    Return(Result, Loaded);
}

MG_SCRIPT_NATIVE(execIsPsx2)
{
    (void)Object;
    (void)Params;
    (void)OptionalBits;
    ReturnBool(Result, false);
}

MG_SCRIPT_NATIVE(execSaveConfig)
{
    (void)Params;
    (void)Result;
    (void)OptionalBits;
    if (Object)
        Object->SaveConfigProperties(PropConfig, nullptr, 1);
}

MG_SCRIPT_NATIVE(execStaticSaveConfig)
{
    (void)Params;
    (void)Result;
    (void)OptionalBits;
    // Saves the values held by the class's default object, where execSaveConfig saves those of the
    // object itself. Without an object, class or default object nothing is written.
    if (UObject* Defaults = Object && Object->Class ? Object->Class->GetDefaultObject() : nullptr)
        Defaults->SaveConfigProperties(PropConfig, nullptr, 1);
}

MG_SCRIPT_NATIVE(execListClass)
{
    (void)Object;
    (void)Params;
    (void)Result;
    (void)OptionalBits;
}

MG_SCRIPT_NATIVE(execObjGarbage)
{
    (void)Object;
    (void)Params;
    (void)Result;
    (void)OptionalBits;
    // Collects with the switch cleared for the time of the collection.
    CollectGarbageOnRequest();
}

// --- Packed words -------------------------------------------------------------

MG_SCRIPT_NATIVE(execPackW)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const int32_t A = P.Get<int32_t>();
    const int32_t B = P.Get<int32_t>();
    // A fills the low half and B the high half. Masking A keeps the sign bits of a negative value
    // out of B's half: A = -1 and B = 2 give 0x0002FFFF. Only the low 16 bits of each survive, and
    // the shift is done unsigned so that a negative B is well defined.
    Return(Result, int32_t((uint32_t(B) << 16) | (uint32_t(A) & 0xFFFFu)));
}

MG_SCRIPT_NATIVE(execPackLW)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    const int32_t V = P.Get<int32_t>();
    const int32_t L = P.Get<int32_t>();
    // Replaces the low half and keeps the high one: V = 0x00050007 with L = -2 gives 0x0005FFFE.
    Return(Result, int32_t((uint32_t(V) & 0xFFFF0000u) | (uint32_t(L) & 0xFFFFu)));
}

MG_SCRIPT_NATIVE(execGetPackedLW)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    // The half is read as a signed 16-bit number, so 0x0002FFFF gives -1. Values packed from
    // -32768..32767 come back unchanged, while 40000 returns as -25536.
    Return(Result, int32_t(int16_t(uint32_t(P.Get<int32_t>()) & 0xFFFFu)));
}

MG_SCRIPT_NATIVE(execGetPackedHW)
{
    (void)Object;
    FParams P(Params, OptionalBits);
    // The unsigned shift brings the high half down with zeros above it, and the cast to int16_t
    // then restores its sign: 0x0002FFFF gives 2 and 0xFFFE0000 gives -2.
    Return(Result, int32_t(int16_t(uint32_t(P.Get<int32_t>()) >> 16)));
}
} // namespace ObjectNatives
