// The 104 operators of the class Object (handler slots n + 77). Each reads
// its operands in order, skips the end-of-arguments byte and writes its
// value; an operand the operator modifies is read for its location, its
// owner told before the change.

#include "object/script/ScriptHandlers.h"
#include "object/script/ScriptInternals.h"

#include "core/math/Coords.h"
#include "core/math/Vector.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace ScriptVM;

namespace
{
// Colours are four bytes: three channels and a fourth byte the operators keep.
struct FColorBytes
{
    uint8_t Byte[4];
};

// A float truncated toward zero; out of the int range (and NaN) the lowest int.
int32_t Truncate(float Value)
{
    // The range test is written as a negated "inside" test because NaN fails every comparison and
    // so takes the same exit as a value out of range, where the plain cast would be undefined. The
    // lower bound is the next float below -2^31, so -2147483648.0f itself still passes; the upper
    // bound, 2^31, is excluded, the largest float below it being 2147483520.
    if (!(Value > -2147483904.0f && Value < 2147483648.0f))
        return INT32_MIN;
    return int32_t(Value);
}

// Typed operand reading.
template <class T>
T Operand(FScriptFrame& Frame)
{
    // The value is initialised before the expression runs, so a number or a pointer that the
    // expression leaves unwritten reads as zero or null, not as stack garbage.
    T Value{};
    EvaluateExpression(Frame, Frame.Self, &Value);
    return Value;
}
// Ints and floats have readers of their own instead of the general evaluation. The boolean
// operators read their operands as int32_t too, so they also come through here.
template <>
int32_t Operand<int32_t>(FScriptFrame& Frame)
{
    return ReadIntOperand(Frame);
}
template <>
float Operand<float>(FScriptFrame& Frame)
{
    return ReadFloatOperand(Frame);
}

// A script bool is stored as a whole int32_t holding 1 or 0, so Result must have room for four
// bytes, not for one C++ bool.
void WriteBool(void* Result, bool Value)
{
    WriteResult(Result, int32_t(Value ? 1 : 0));
}
// A null Result drops the text. Otherwise Result must already hold a constructed FString, because
// the text is moved in by assignment.
void WriteString(void* Result, FString&& Value)
{
    if (Result)
        *static_cast<FString*>(Result) = static_cast<FString&&>(Value);
}

// The variable of a modifying operator (a scratch copy when it cannot be reached).
template <class T>
class FVariable
{
public:
    // The value is loaded here, before the operator reads its second operand. If that operand
    // changes the same variable, the change is overwritten: with x = 5, x += f() where f sets x to
    // 100 and returns 1 stores 6. Moving the load to after the second operand would alter such
    // scripts.
    explicit FVariable(FScriptFrame& Frame) : Address(ReadVariableOperand(Frame))
    {
        // Copied with memcpy, so the variable's address needs no particular alignment for T.
        if (Address)
            std::memcpy(&Value, Address, sizeof(T));
    }
    // Without an address nothing is stored, but the operator still answers with the value it
    // computed.
    void Store()
    {
        if (Address)
            std::memcpy(Address, &Value, sizeof(T));
    }
    // Public because the modifying macros bind V straight to it. It keeps its initial value when
    // there is no address, so ++ on an unreachable int answers 1.
    T Value{};

private:
    // Null when ReadVariableOperand gave no location; both the load and the store test it.
    uint8_t* Address;
};

// Case-sensitive order of two texts by their 16-bit codes.
int32_t CompareText(const FString& A, const FString& B)
{
    const char16_t* X = *A;
    const char16_t* Y = *B;
    // Testing *X for zero is enough to stop at either end: when Y ends first, its zero differs
    // from *X and the second condition fails.
    while (*X && *X == *Y)
    {
        ++X;
        ++Y;
    }
    // A text that is a prefix of the other sorts first: "ab" against "abc" gives 0 - 99 = -99.
    // Both codes are 16-bit, so the subtraction cannot overflow; callers may rely on the sign
    // only, not on -1 or 1.
    return int32_t(*X) - int32_t(*Y);
}

FVector RotateVector(const FVector& V, const FRotator& R, bool Inverse)
{
    // The rotation is applied to the unit axes and the vector is then expressed in the resulting
    // frame. The << operator asks for the plain rotation and >> for the inverse one, so the two
    // calls must keep their opposite flags.
    const FCoords Rotated = Inverse ? UnitCoords.InverseRotatedBy(R) : UnitCoords.RotatedBy(R);
    return TransformVectorByCoords(Rotated, V);
}

// Each component is scaled on its own and cut toward zero, so -3 scaled by 0.5 becomes -1, not -2.
// The int goes through a float, which loses low bits above 2^24. The division operators pass 1 /
// B; for B = 0 that is infinite, and each component then becomes the lowest int, a zero component
// through NaN.
FRotator ScaleRotator(const FRotator& R, float F)
{
    return FRotator(Truncate(float(R.Pitch) * F), Truncate(float(R.Yaw) * F), Truncate(float(R.Roll) * F));
}

FColorBytes ScaleColor(FColorBytes C, float F)
{
    // The loop stops before the fourth byte, which comes back as it was passed in. Channels keep
    // their low eight bits and are not clamped: 200 scaled by 1.5 is 300, stored as 44.
    for (int32_t I = 0; I < 3; ++I)
        C.Byte[I] = uint8_t(Truncate(float(C.Byte[I]) * F));
    return C;
}

// Expr is pasted in as text and refers to the operand as A. The end-of-arguments byte is consumed
// before the result is written, so the frame already stands after the whole call by then.
#define MG_UNARY(Name, T, R, Expr)                                                                                     \
    void Name(UObject*, FScriptFrame& Frame, void* Result)                                                             \
    {                                                                                                                  \
        const T A = Operand<T>(Frame);                                                                                 \
        SkipEndOfArguments(Frame);                                                                                     \
        R(Result, (Expr));                                                                                             \
    }
// The two operands are read in separate statements because they lie one after the other in the
// code and reading moves CodePos. Reading both inside one call's argument list would leave their
// order to the compiler.
#define MG_BINARY(Name, TA, TB, R, Expr)                                                                               \
    void Name(UObject*, FScriptFrame& Frame, void* Result)                                                             \
    {                                                                                                                  \
        const TA A = Operand<TA>(Frame);                                                                               \
        const TB B = Operand<TB>(Frame);                                                                               \
        SkipEndOfArguments(Frame);                                                                                     \
        R(Result, (Expr));                                                                                             \
    }
// A modifying operator: V is the variable's value, changed by Statement; the
// result is V afterwards (or Old, the value before, for post-operators).
#define MG_MODIFY(Name, T, TB, Statement, Answer)                                                                      \
    void Name(UObject*, FScriptFrame& Frame, void* Result)                                                             \
    {                                                                                                                  \
        FVariable<T> Variable(Frame);                                                                                  \
        [[maybe_unused]] const TB B = Operand<TB>(Frame);                                                              \
        SkipEndOfArguments(Frame);                                                                                     \
        T& V = Variable.Value;                                                                                         \
        [[maybe_unused]] const T Old = V;                                                                              \
        Statement;                                                                                                     \
        Variable.Store();                                                                                              \
        WriteResult(Result, (Answer));                                                                                 \
    }
// As MG_MODIFY but with no second operand to read. Old is taken before Statement runs, so a
// post-increment of 5 stores 6 and answers 5, while the pre-form answers V, which is 6.
#define MG_MODIFY_UNARY(Name, T, Statement, Answer)                                                                    \
    void Name(UObject*, FScriptFrame& Frame, void* Result)                                                             \
    {                                                                                                                  \
        FVariable<T> Variable(Frame);                                                                                  \
        SkipEndOfArguments(Frame);                                                                                     \
        T& V = Variable.Value;                                                                                         \
        [[maybe_unused]] const T Old = V;                                                                              \
        Statement;                                                                                                     \
        Variable.Store();                                                                                              \
        WriteResult(Result, (Answer));                                                                                 \
    }

// The writer passed as R decides what is stored: MG_WRITE hands over the expression with its own
// type, so a vector product stores a vector and a dot product its scalar, while MG_WRITE_BOOL
// turns a comparison into an int32_t of 0 or 1.
#define MG_WRITE(Result, Value) WriteResult(Result, Value)
#define MG_WRITE_BOOL(Result, Value) WriteBool(Result, Value)
#define MG_WRITE_STRING(Result, Value) WriteString(Result, Value)

// --- Integers ---------------------------------------------------------------
MG_MODIFY(execSubtractEqual_IntInt, int32_t, int32_t, V = WrapSubtract(V, B), V)
MG_MODIFY_UNARY(execAddAdd_PreInt, int32_t, V = WrapAdd(V, 1), V)
MG_MODIFY_UNARY(execSubtractSubtract_PreInt, int32_t, V = WrapSubtract(V, 1), V)
MG_MODIFY_UNARY(execAddAdd_Int, int32_t, V = WrapAdd(V, 1), Old)
MG_MODIFY_UNARY(execSubtractSubtract_Int, int32_t, V = WrapSubtract(V, 1), Old)
MG_MODIFY(execAddEqual_IntInt, int32_t, int32_t, V = WrapAdd(V, B), V)
MG_UNARY(execComplement_PreInt, int32_t, MG_WRITE, ~A)
MG_BINARY(execGreaterGreaterGreater_IntInt, int32_t, int32_t, MG_WRITE, ShiftRightZeros(A, B))
MG_UNARY(execSubtract_PreInt, int32_t, MG_WRITE, WrapSubtract(0, A))
MG_BINARY(execMultiply_IntInt, int32_t, int32_t, MG_WRITE, WrapMultiply(A, B))
MG_BINARY(execDivide_IntInt, int32_t, int32_t, MG_WRITE, SafeDivide(A, B))
MG_BINARY(execAdd_IntInt, int32_t, int32_t, MG_WRITE, WrapAdd(A, B))
MG_BINARY(execSubtract_IntInt, int32_t, int32_t, MG_WRITE, WrapSubtract(A, B))
MG_BINARY(execGreaterGreater_IntInt, int32_t, int32_t, MG_WRITE, ShiftRight(A, B))
MG_BINARY(execLess_IntInt, int32_t, int32_t, MG_WRITE_BOOL, A < B)
MG_BINARY(execGreater_IntInt, int32_t, int32_t, MG_WRITE_BOOL, A > B)
MG_BINARY(execLessEqual_IntInt, int32_t, int32_t, MG_WRITE_BOOL, A <= B)
MG_BINARY(execGreaterEqual_IntInt, int32_t, int32_t, MG_WRITE_BOOL, A >= B)
MG_BINARY(execEqualEqual_IntInt, int32_t, int32_t, MG_WRITE_BOOL, A == B)
MG_BINARY(execNotEqual_IntInt, int32_t, int32_t, MG_WRITE_BOOL, A != B)
MG_BINARY(execAnd_IntInt, int32_t, int32_t, MG_WRITE, A& B)
MG_BINARY(execXor_IntInt, int32_t, int32_t, MG_WRITE, A ^ B)
MG_BINARY(execOr_IntInt, int32_t, int32_t, MG_WRITE, A | B)
MG_MODIFY(execMultiplyEqual_IntFloat, int32_t, float, V = Truncate(float(V) * B), V)
MG_MODIFY(execDivideEqual_IntFloat, int32_t, float, V = B == 0.0f ? 0 : Truncate(float(V) / B), V)
MG_BINARY(execLessLess_IntInt, int32_t, int32_t, MG_WRITE, ShiftLeft(A, B))

// --- Booleans ---------------------------------------------------------------
MG_BINARY(execEqualEqual_BoolBool, int32_t, int32_t, MG_WRITE_BOOL, (A != 0) == (B != 0))
MG_UNARY(execNot_PreBool, int32_t, MG_WRITE_BOOL, A == 0)
MG_BINARY(execNotEqual_BoolBool, int32_t, int32_t, MG_WRITE_BOOL, (A != 0) != (B != 0))
MG_BINARY(execXorXor_BoolBool, int32_t, int32_t, MG_WRITE_BOOL, (A != 0) != (B != 0))

// && and ||: the second operand is a skippable expression (opcode 4, its
// length, the operand and the end-of-arguments byte), run only when the first
// operand does not decide.
int32_t ShortCircuit(FScriptFrame& Frame, bool Decides, bool Decided)
{
    // The first operand is always run and is reduced to true or false before it is compared with
    // Decides, so any nonzero int counts as true.
    const bool First = ReadIntOperand(Frame) != 0;
    ReadCodeByte(Frame); // the skippable opcode
    // Length covers the second operand and its end-of-arguments byte. For a variable operand of
    // five bytes it is 6.
    const uint16_t Length = ReadCodeWord(Frame);
    // On the skipping path Length already takes CodePos past the end-of-arguments byte, so
    // SkipEndOfArguments must not be called here as well; it would eat a byte of the next
    // expression.
    if (First == Decides)
    {
        // The jump is checked against the code's end before it is made. A length that does not fit
        // is reported and CodePos is not advanced by it, yet the decided value is still returned.
        if (CodeFits(Frame, Length))
            Frame.CodePos += Length;
        else
            ReportCodeOverrun(Frame);
        return Decided;
    }
    // The second operand's code follows directly after the length word, so it can be run from here
    // without using Length at all.
    const bool Second = ReadIntOperand(Frame) != 0;
    SkipEndOfArguments(Frame);
    return Second;
}
void execAndAnd_BoolBool(UObject*, FScriptFrame& Frame, void* Result)
{
    // A false first operand settles the answer as 0. If it is true, the result is the truth of the
    // second operand alone.
    WriteResult(Result, ShortCircuit(Frame, false, 0));
}
void execOrOr_BoolBool(UObject*, FScriptFrame& Frame, void* Result)
{
    // The mirror case: a true first operand settles the answer as 1 and the second operand's side
    // effects do not happen.
    WriteResult(Result, ShortCircuit(Frame, true, 1));
}

// --- Bytes ------------------------------------------------------------------
MG_MODIFY(execMultiplyEqual_ByteByte, uint8_t, uint8_t, V = uint8_t(V * B), V)
void execDivideEqual_ByteByte(UObject*, FScriptFrame& Frame, void* Result)
{
    FVariable<uint8_t> Variable(Frame);
    const uint8_t B = Operand<uint8_t>(Frame);
    SkipEndOfArguments(Frame);
    // Written out by hand because this case returns without storing, which the macro cannot do.
    // With the variable at 7, dividing by 0 answers 0 and leaves the variable at 7. The operand
    // and the end byte have been consumed before this test, so the code position is right on both
    // paths.
    if (B == 0)
    {
        WriteResult(Result, uint8_t(0));
        return;
    }
    Variable.Value = uint8_t(Variable.Value / B);
    Variable.Store();
    WriteResult(Result, Variable.Value);
}
// Byte arithmetic is done in int and cut back to eight bits, so it wraps: 250 + 10 stores 4, and
// in the operators below 3 - 5 stores 254.
MG_MODIFY(execAddEqual_ByteByte, uint8_t, uint8_t, V = uint8_t(V + B), V)
MG_MODIFY(execSubtractEqual_ByteByte, uint8_t, uint8_t, V = uint8_t(V - B), V)
MG_MODIFY_UNARY(execAddAdd_PreByte, uint8_t, V = uint8_t(V + 1), V)
MG_MODIFY_UNARY(execSubtractSubtract_PreByte, uint8_t, V = uint8_t(V - 1), V)
MG_MODIFY_UNARY(execAddAdd_Byte, uint8_t, V = uint8_t(V + 1), Old)
MG_MODIFY_UNARY(execSubtractSubtract_Byte, uint8_t, V = uint8_t(V - 1), Old)

// --- Floats -----------------------------------------------------------------
MG_UNARY(execSubtract_PreFloat, float, MG_WRITE, -A)
MG_BINARY(execMultiplyMultiply_FloatFloat, float, float, MG_WRITE, std::pow(A, B))
MG_BINARY(execMultiply_FloatFloat, float, float, MG_WRITE, A* B)
MG_BINARY(execDivide_FloatFloat, float, float, MG_WRITE, A / B)
MG_BINARY(execPercent_FloatFloat, float, float, MG_WRITE, FloatRemainder(A, B))
MG_BINARY(execAdd_FloatFloat, float, float, MG_WRITE, A + B)
MG_BINARY(execSubtract_FloatFloat, float, float, MG_WRITE, A - B)
MG_BINARY(execLess_FloatFloat, float, float, MG_WRITE_BOOL, A < B)
MG_BINARY(execGreater_FloatFloat, float, float, MG_WRITE_BOOL, A > B)
MG_BINARY(execLessEqual_FloatFloat, float, float, MG_WRITE_BOOL, A <= B)
MG_BINARY(execGreaterEqual_FloatFloat, float, float, MG_WRITE_BOOL, A >= B)
MG_BINARY(execEqualEqual_FloatFloat, float, float, MG_WRITE_BOOL, A == B)
MG_BINARY(execNotEqual_FloatFloat, float, float, MG_WRITE_BOOL, A != B)
MG_BINARY(execComplementEqual_FloatFloat, float, float, MG_WRITE_BOOL, std::fabs(A - B) < 0.0001f)
MG_MODIFY(execMultiplyEqual_FloatFloat, float, float, V *= B, V)
MG_MODIFY(execDivideEqual_FloatFloat, float, float, V /= B, V)
MG_MODIFY(execAddEqual_FloatFloat, float, float, V += B, V)
MG_MODIFY(execSubtractEqual_FloatFloat, float, float, V -= B, V)

// --- Vectors ----------------------------------------------------------------
MG_UNARY(execSubtract_PreVector, FVector, MG_WRITE, -A)
MG_BINARY(execMultiply_VectorFloat, FVector, float, MG_WRITE, A* B)
MG_BINARY(execMultiply_FloatVector, float, FVector, MG_WRITE, B* A)
MG_BINARY(execMultiply_VectorVector, FVector, FVector, MG_WRITE, A* B)
MG_BINARY(execDivide_VectorFloat, FVector, float, MG_WRITE, A*(1.0f / B))
MG_BINARY(execAdd_VectorVector, FVector, FVector, MG_WRITE, A + B)
MG_BINARY(execSubtract_VectorVector, FVector, FVector, MG_WRITE, A - B)
MG_BINARY(execLessLess_VectorRotator, FVector, FRotator, MG_WRITE, RotateVector(A, B, false))
MG_BINARY(execGreaterGreater_VectorRotator, FVector, FRotator, MG_WRITE, RotateVector(A, B, true))
MG_BINARY(execEqualEqual_VectorVector, FVector, FVector, MG_WRITE_BOOL, A.X == B.X && A.Y == B.Y && A.Z == B.Z)
MG_BINARY(execNotEqual_VectorVector, FVector, FVector, MG_WRITE_BOOL, A.X != B.X || A.Y != B.Y || A.Z != B.Z)
MG_BINARY(execDot_VectorVector, FVector, FVector, MG_WRITE, A | B)
MG_BINARY(execCross_VectorVector, FVector, FVector, MG_WRITE, A ^ B)
MG_MODIFY(execMultiplyEqual_VectorFloat, FVector, float, V = V * B, V)
MG_MODIFY(execMultiplyEqual_VectorVector, FVector, FVector, V = V * B, V)
MG_MODIFY(execDivideEqual_VectorFloat, FVector, float, V = V * (1.0f / B), V)
MG_MODIFY(execAddEqual_VectorVector, FVector, FVector, V = V + B, V)
MG_MODIFY(execSubtractEqual_VectorVector, FVector, FVector, V = V - B, V)

// --- Rotators ---------------------------------------------------------------
MG_BINARY(execEqualEqual_RotatorRotator, FRotator, FRotator, MG_WRITE_BOOL,
          A.Pitch == B.Pitch && A.Yaw == B.Yaw && A.Roll == B.Roll)
MG_BINARY(execNotEqual_RotatorRotator, FRotator, FRotator, MG_WRITE_BOOL,
          A.Pitch != B.Pitch || A.Yaw != B.Yaw || A.Roll != B.Roll)
MG_BINARY(execMultiply_RotatorFloat, FRotator, float, MG_WRITE, ScaleRotator(A, B))
MG_BINARY(execMultiply_FloatRotator, float, FRotator, MG_WRITE, ScaleRotator(B, A))
MG_BINARY(execDivide_RotatorFloat, FRotator, float, MG_WRITE, ScaleRotator(A, 1.0f / B))
MG_MODIFY(execMultiplyEqual_RotatorFloat, FRotator, float, V = ScaleRotator(V, B), V)
MG_MODIFY(execDivideEqual_RotatorFloat, FRotator, float, V = ScaleRotator(V, 1.0f / B), V)
MG_BINARY(execAdd_RotatorRotator, FRotator, FRotator, MG_WRITE, A + B)
MG_BINARY(execSubtract_RotatorRotator, FRotator, FRotator, MG_WRITE, A - B)
MG_MODIFY(execAddEqual_RotatorRotator, FRotator, FRotator, V = V + B, V)
MG_MODIFY(execSubtractEqual_RotatorRotator, FRotator, FRotator, V = V - B, V)

// --- Strings ----------------------------------------------------------------

// A string operand read in place: a local or member string variable is not
// copied. Null when the operand is anything else (nothing is read then).
const FString* PeekStringVariable(FScriptFrame& Frame)
{
    const uint8_t* Position = Frame.CodePos;
    // Opcode 1 names a member of Self; the other two are looked up among the frame's locals. The
    // end test comes first so that the opcode byte is not read past the code.
    if (Position >= Frame.CodeEnd || (*Position != 0 && *Position != 1 && *Position != 40))
        return nullptr;
    // A variable expression takes five bytes: the opcode and a four-byte handle.
    if (Frame.CodeEnd - Position < 5)
        return nullptr;
    uint32_t Handle;
    // The handle follows a single opcode byte and may be unaligned, hence memcpy and not a pointer
    // cast.
    std::memcpy(&Handle, Position + 1, 4);
    UObject* Object = ResolveHandle(Handle);
    // The opcode alone does not tell the variable's type. The object must be a string property
    // before its storage may be viewed as an FString at the end of this method.
    if (!IsPropertyObject(Object) || !Object->IsA(UStrProperty::StaticClass()))
        return nullptr;
    UProperty* Property = static_cast<UProperty*>(Object);
    // A property with several elements is left to the general evaluation; this way handles a
    // single string.
    if (Property->ElementCount != 1)
        return nullptr;
    uint8_t* Address = *Position == 1 ? MemberAddress(Frame.Self, Property) : LocalAddress(Frame, Property);
    if (!Address)
        return nullptr;
    // CodePos moves only now that every check has passed. Each null return above leaves it
    // untouched, which lets callers go on with the general evaluation from the same place.
    Frame.CodePos += 5;
    // The shared record of the last variable is updated here since EvaluateExpression is bypassed.
    // A local has no owning object, so its owner is null.
    LastVariableProperty = Property;
    LastVariableAddress = Address;
    LastVariableOwner = *Position == 1 ? Frame.Self : nullptr;
    // The pointer refers to the live variable, not to a copy, so it must not be used once that
    // string's storage may have been reallocated.
    return reinterpret_cast<const FString*>(Address);
}

// Whether the expression at CodePos is a string that reading cannot change
// anything with: a literal or a string variable.
bool NextIsPlainString(const FScriptFrame& Frame)
{
    // Only the opcode is looked at; nothing is consumed and neither the handle nor the type is
    // checked. AppendStringOperand therefore keeps its general path even after a true answer.
    const uint8_t Opcode = PeekCodeByte(Frame);
    return Opcode == Token_String || Opcode == Token_Local || Opcode == Token_Instance || Opcode == Token_LocalAlt;
}

// Appends the string expression at CodePos to Target (a literal without a
// temporary).
void AppendStringOperand(FScriptFrame& Frame, FString& Target)
{
    if (PeekCodeByte(Frame) == Token_String)
    {
        const uint8_t* Start = Frame.CodePos + 1;
        // The search for the closing zero is limited to the bytes left in the code, so an
        // unterminated literal cannot lead the scan past CodeEnd.
        const void* End = std::memchr(Start, 0, size_t(Frame.CodeEnd - Start));
        if (!End)
        {
            // Setting the position to the end leaves no code to be read as instructions from the
            // middle of the text. Target has not been changed at this point.
            Frame.CodePos = Frame.CodeEnd;
            ReportCodeOverrun(Frame);
            return;
        }
        // The literal is widened in pieces of at most 63 characters plus a terminator, so one of
        // 100 characters is appended as 63 and then 37. An empty literal skips the loop.
        char16_t Wide[64];
        const uint8_t* Text = Start;
        const uint8_t* Stop = static_cast<const uint8_t*>(End);
        while (Text < Stop)
        {
            int32_t Count = 0;
            // Each byte is unsigned and becomes the 16-bit code of the same value: 0xE9 becomes
            // 0x00E9, with no sign extension.
            while (Text < Stop && Count < 63)
                Wide[Count++] = char16_t(*Text++);
            Wide[Count] = 0;
            Target += Wide;
        }
        // One past the closing zero, where the next expression or the end-of-arguments byte
        // begins.
        Frame.CodePos = const_cast<uint8_t*>(Stop) + 1;
        return;
    }
    if (const FString* Variable = PeekStringVariable(Frame))
    {
        // Appending a string to itself could reallocate the very storage being read, so its text
        // is copied first. This happens for s = s $ s, which reaches here with Target and the
        // operand being the same variable.
        if (Variable == &Target)
        {
            const FString Copy(*Variable);
            Target += Copy;
        }
        else
        {
            Target += *Variable;
        }
        return;
    }
    // Anything else, a function call for instance, is evaluated into a temporary and then
    // appended.
    FString Value;
    EvaluateExpression(Frame, Frame.Self, &Value);
    Target += Value;
}

// Characters before the first zero among the first Limit of Text. Sixteen
// at a time: for long operands the scan then costs about what the copy does.
int32_t WideTextLength(const char16_t* Text, int32_t Limit)
{
    int32_t I = 0;
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128();
    // 32 characters a step while the text is long, then 16.
    auto ZeroIn = [&](int32_t At)
    {
        // Four unaligned loads of eight characters each make up the 32. The caller must have
        // checked that all 32 lie within the limit.
        const __m128i* Block = reinterpret_cast<const __m128i*>(Text + At);
        const __m128i A = _mm_cmpeq_epi16(_mm_loadu_si128(Block), Zero);
        const __m128i B = _mm_cmpeq_epi16(_mm_loadu_si128(Block + 1), Zero);
        const __m128i C = _mm_cmpeq_epi16(_mm_loadu_si128(Block + 2), Zero);
        const __m128i D = _mm_cmpeq_epi16(_mm_loadu_si128(Block + 3), Zero);
        // A lane that equals zero compares to all ones, so the joined mask is nonzero when at
        // least one of the 32 characters is zero. It does not say which one.
        return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(A, B), _mm_or_si128(C, D))) != 0;
    };
    for (; I + 32 <= Limit && !ZeroIn(I); I += 32)
    {
    }
    for (; I + 16 <= Limit; I += 16)
    {
        const __m128i Low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + I));
        const __m128i High = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + I + 8));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(Low, Zero), _mm_cmpeq_epi16(High, Zero))))
            break;
    }
#endif
    // Finds the exact place within the last block, or does the whole scan where SSE2 is not
    // available. With Limit 50 and a zero at 40, the first loop stops at 32, the second breaks
    // there, and this one walks on to 40. Without a zero the answer is Limit.
    while (I < Limit && Text[I])
        ++I;
    return I;
}

// A string operand read in place: a literal (one byte a character in the
// code) or a string variable.
struct FPlainText
{
    // Bytes is set for a literal and Chars for a variable; CopyPlainText picks by whether Chars is
    // null. Both point into memory owned elsewhere, the code or the string variable, so the text
    // must be copied out before that memory changes.
    const uint8_t* Bytes = nullptr;
    const char16_t* Chars = nullptr;
    // Counted in characters, without a terminator. It is 0 for a variable with no storage, so its
    // data pointer is not read.
    int32_t Length = 0;
};

// Reads a plain operand (see NextIsPlainString); false, with the position
// wherever it stopped, for anything else or a literal that runs out.
// AsFirst: a variable counts as its whole storage but the last character,
// as appending to a copy of it does; otherwise up to its first zero.
bool ReadPlainText(FScriptFrame& Frame, FPlainText& Text, bool AsFirst)
{
    if (PeekCodeByte(Frame) == Token_String)
    {
        const uint8_t* Start = Frame.CodePos + 1;
        const void* End = std::memchr(Start, 0, size_t(Frame.CodeEnd - Start));
        if (!End)
            return false; // the common way reports the overrun
        Text.Bytes = Start;
        // A literal holds one byte per character, so the distance to the closing zero is its
        // length.
        Text.Length = int32_t(static_cast<const uint8_t*>(End) - Start);
        Frame.CodePos = const_cast<uint8_t*>(static_cast<const uint8_t*>(End)) + 1;
        return true;
    }
    const FString* Variable = PeekStringVariable(Frame);
    if (!Variable)
        return false;
    Text.Chars = Variable->GetData();
    const int32_t Count = Variable->Num();
    // Num counts the terminator, and an empty string may have no storage at all, hence the
    // separate case for 0. For storage of six characters a b 0 c d 0, the length is 5 as first
    // operand and 2 otherwise.
    Text.Length = Count == 0 ? 0 : AsFirst ? Count - 1 : WideTextLength(Text.Chars, Count);
    return true;
}

// Returns the place after the last character written so that calls can be chained. It writes no
// terminator and relies on the caller for room.
char16_t* CopyPlainText(char16_t* To, const FPlainText& Text)
{
    if (Text.Chars)
        std::memcpy(To, Text.Chars, size_t(Text.Length) * sizeof(char16_t));
    else
        for (int32_t I = 0; I < Text.Length; ++I)
            To[I] = char16_t(Text.Bytes[I]);
    return To + Text.Length;
}

// A $ B of two plain operands: the result is made at its full size at once
// (no copy of the first operand that then grows). False, with nothing read,
// when an operand is not plain.
bool ConcatenatePlain(FScriptFrame& Frame, void* Result, const char16_t* Between)
{
    uint8_t* const Start = Frame.CodePos;
    FPlainText First;
    FPlainText Second;
    // The operands must be read in this order, and || leaves the second alone when the first is
    // not plain. Restoring CodePos afterwards matters because the first may have been consumed
    // before the second was refused.
    if (!ReadPlainText(Frame, First, true) || !ReadPlainText(Frame, Second, false))
    {
        Frame.CodePos = Start;
        return false;
    }
    const int32_t BetweenLength = Between ? int32_t(std::char_traits<char16_t>::length(Between)) : 0;
    // Summed in 64 bits so that two very long operands cannot overflow before the limit is tested.
    const int64_t Length = int64_t(First.Length) + BetweenLength + Second.Length;
    // The size in bytes, terminator included, must fit in an int32_t, which allows 1073741823
    // characters of two bytes.
    if (Length + 1 > INT32_MAX / int32_t(sizeof(char16_t)))
    {
        Frame.CodePos = Start; // the common way meets the same limit
        return false;
    }
    FString Joined;
    // An empty result keeps no storage, not even for a terminator.
    if (Length > 0)
    {
        // The new characters are uninitialised, so the copies below and the closing zero must fill
        // exactly Length + 1 of them. For "ab" @ "c" that is 2 + 1 + 1 characters and the zero,
        // five in all.
        Joined.AddUninitialized(int32_t(Length) + 1);
        char16_t* To = CopyPlainText(Joined.GetData(), First);
        for (int32_t I = 0; I < BetweenLength; ++I)
            *To++ = Between[I];
        To = CopyPlainText(To, Second);
        *To = 0;
    }
    SkipEndOfArguments(Frame);
    // Result is replaced only after both operands have been copied out. In s = "x" $ s the second
    // operand points into Result's own storage, and writing earlier would destroy it.
    WriteString(Result, static_cast<FString&&>(Joined));
    return true;
}

// A $ B (and A @ B with a blank between). When the result is the first
// operand's own variable and the second operand is plain, the text is
// appended in place.
void Concatenate(FScriptFrame& Frame, void* Result, const char16_t* Between)
{
    uint8_t* Start = Frame.CodePos;
    if (const FString* First = PeekStringVariable(Frame))
    {
        // Appending in place needs a plain second operand because any other expression could run
        // script that reads or changes the target while it is half built. The first operand has
        // already been consumed by the peek.
        if (static_cast<const void*>(First) == Result && NextIsPlainString(Frame))
        {
            FString& Target = *static_cast<FString*>(Result);
            if (Between)
                Target += Between;
            // Target is Result itself, so there is no WriteString on this path; only the end byte
            // is left to consume.
            AppendStringOperand(Frame, Target);
            SkipEndOfArguments(Frame);
            return;
        }
        // Undoes the peek, which has moved past the first operand; without this the ways below
        // would take the second operand for the first.
        Frame.CodePos = Start; // read it the common way
    }
    if (ConcatenatePlain(Frame, Result, Between))
        return;
    FString A;
    // The first operand is held in a temporary, so evaluating the second cannot disturb it even if
    // it changes the variable the first came from. The growing text then moves into Result without
    // a further copy.
    EvaluateExpression(Frame, Frame.Self, &A);
    if (Between)
        A += Between;
    AppendStringOperand(Frame, A);
    SkipEndOfArguments(Frame);
    WriteString(Result, static_cast<FString&&>(A));
}
void execConcat_StrStr(UObject*, FScriptFrame& Frame, void* Result)
{
    // No separator: a null Between makes each path skip that step.
    Concatenate(Frame, Result, nullptr);
}
void execAt_StrStr(UObject*, FScriptFrame& Frame, void* Result)
{
    Concatenate(Frame, Result, u" ");
}
// The six ordered and equality comparisons differ only in how they test the sign of CompareText,
// so they agree with each other on case and on where a text ends. Their operands are evaluated
// into FString temporaries, not read in place as in concatenation.
MG_BINARY(execLess_StrStr, FString, FString, MG_WRITE_BOOL, CompareText(A, B) < 0)
MG_BINARY(execGreater_StrStr, FString, FString, MG_WRITE_BOOL, CompareText(A, B) > 0)
MG_BINARY(execLessEqual_StrStr, FString, FString, MG_WRITE_BOOL, CompareText(A, B) <= 0)
MG_BINARY(execGreaterEqual_StrStr, FString, FString, MG_WRITE_BOOL, CompareText(A, B) >= 0)
MG_BINARY(execEqualEqual_StrStr, FString, FString, MG_WRITE_BOOL, CompareText(A, B) == 0)
MG_BINARY(execNotEqual_StrStr, FString, FString, MG_WRITE_BOOL, CompareText(A, B) != 0)
MG_BINARY(execComplementEqual_StrStr, FString, FString, MG_WRITE_BOOL, A.MatchesNoCase(B))

// --- Names and objects: the bodies of == and != on ints, on pointer-sized
// values for objects.
MG_BINARY(execEqualEqual_ObjectObject, UObject*, UObject*, MG_WRITE_BOOL, A == B)
MG_BINARY(execNotEqual_ObjectObject, UObject*, UObject*, MG_WRITE_BOOL, A != B)

// --- Colours ----------------------------------------------------------------
FColorBytes AddColors(FColorBytes A, const FColorBytes& B, int32_t Sign)
{
    // Channels wrap as the byte operators do: 250 + 10 gives 4 and 10 - 20 gives 246. The fourth
    // byte of the result is that of A; that of B is ignored.
    for (int32_t I = 0; I < 3; ++I)
        A.Byte[I] = uint8_t(A.Byte[I] + Sign * B.Byte[I]);
    return A;
}
MG_BINARY(execSubtract_ColorColor, FColorBytes, FColorBytes, MG_WRITE, AddColors(A, B, -1))
MG_BINARY(execMultiply_FloatColor, float, FColorBytes, MG_WRITE, ScaleColor(B, A))
MG_BINARY(execAdd_ColorColor, FColorBytes, FColorBytes, MG_WRITE, AddColors(A, B, 1))
MG_BINARY(execMultiply_ColorFloat, FColorBytes, float, MG_WRITE, ScaleColor(A, B))

// Operator n at entry n - 1.
constexpr FBytecodeHandler Operators[] = {
    &execSubtractEqual_IntInt,
    &execAddAdd_PreInt,
    &execSubtractSubtract_PreInt,
    &execAddAdd_Int,
    &execSubtractSubtract_Int,
    &execAddEqual_IntInt,
    &execAndAnd_BoolBool,
    &execEqualEqual_BoolBool,
    &execNot_PreBool,
    &execNotEqual_BoolBool,
    &execXorXor_BoolBool,
    &execOrOr_BoolBool,
    &execMultiplyEqual_ByteByte,
    &execDivideEqual_ByteByte,
    &execAddEqual_ByteByte,
    &execSubtractEqual_ByteByte,
    &execAddAdd_PreByte,
    &execSubtractSubtract_PreByte,
    &execAddAdd_Byte,
    &execSubtractSubtract_Byte,
    &execComplement_PreInt,
    &execGreaterGreaterGreater_IntInt,
    &execSubtract_PreInt,
    &execMultiply_IntInt,
    &execDivide_IntInt,
    &execAdd_IntInt,
    &execSubtract_IntInt,
    &execGreaterGreater_IntInt,
    &execLess_IntInt,
    &execGreater_IntInt,
    &execLessEqual_IntInt,
    &execGreaterEqual_IntInt,
    &execEqualEqual_IntInt,
    &execNotEqual_IntInt,
    &execAnd_IntInt,
    &execXor_IntInt,
    &execOr_IntInt,
    &execMultiplyEqual_IntFloat,
    &execDivideEqual_IntFloat,
    &execLessLess_IntInt,
    &execSubtract_PreFloat,
    &execMultiplyMultiply_FloatFloat,
    &execMultiply_FloatFloat,
    &execDivide_FloatFloat,
    &execPercent_FloatFloat,
    &execAdd_FloatFloat,
    &execSubtract_FloatFloat,
    &execLess_FloatFloat,
    &execGreater_FloatFloat,
    &execLessEqual_FloatFloat,
    &execGreaterEqual_FloatFloat,
    &execEqualEqual_FloatFloat,
    &execNotEqual_FloatFloat,
    &execComplementEqual_FloatFloat,
    &execMultiplyEqual_FloatFloat,
    &execDivideEqual_FloatFloat,
    &execAddEqual_FloatFloat,
    &execSubtractEqual_FloatFloat,
    &execSubtract_PreVector,
    &execMultiply_VectorFloat,
    &execMultiply_FloatVector,
    &execMultiply_VectorVector,
    &execDivide_VectorFloat,
    &execAdd_VectorVector,
    &execSubtract_VectorVector,
    &execLessLess_VectorRotator,
    &execGreaterGreater_VectorRotator,
    &execEqualEqual_VectorVector,
    &execNotEqual_VectorVector,
    &execDot_VectorVector,
    &execCross_VectorVector,
    &execMultiplyEqual_VectorFloat,
    &execMultiplyEqual_VectorVector,
    &execDivideEqual_VectorFloat,
    &execAddEqual_VectorVector,
    &execSubtractEqual_VectorVector,
    &execEqualEqual_RotatorRotator,
    &execNotEqual_RotatorRotator,
    &execMultiply_RotatorFloat,
    &execMultiply_FloatRotator,
    &execDivide_RotatorFloat,
    &execMultiplyEqual_RotatorFloat,
    &execDivideEqual_RotatorFloat,
    &execAdd_RotatorRotator,
    &execSubtract_RotatorRotator,
    &execAddEqual_RotatorRotator,
    &execSubtractEqual_RotatorRotator,
    &execConcat_StrStr,
    &execAt_StrStr,
    &execLess_StrStr,
    &execGreater_StrStr,
    &execLessEqual_StrStr,
    &execGreaterEqual_StrStr,
    &execEqualEqual_StrStr,
    &execNotEqual_StrStr,
    &execComplementEqual_StrStr,
    &execEqualEqual_IntInt,
    &execNotEqual_IntInt,
    &execEqualEqual_ObjectObject,
    &execNotEqual_ObjectObject,
    &execSubtract_ColorColor,
    &execMultiply_FloatColor,
    &execAdd_ColorColor,
    &execMultiply_ColorFloat,
};
// Keeps the table in step with the bound 104 used in the lookups below. It checks the count, not
// the order: two swapped entries still compile and would exchange two operators. Entries for
// operators 97 and 98 repeat the int bodies of 33 and 34, so a handler's address alone does not
// identify its number.
static_assert(sizeof(Operators) / sizeof(Operators[0]) == 104);

} // namespace

// Tells whether the operator's dispatch slot still holds the body from this table, as opposed to a
// handler put there in its place.
bool ScriptVM::IsCoreOperator(int32_t Number)
{
    // The range test must come first, since Number indexes both tables; 0 would otherwise read the
    // entry before the first.
    return Number >= 1 && Number <= 104 &&
           GBytecodeDispatch.Entries[Number + OperatorSlotFirst] == Operators[Number - 1];
}

FBytecodeHandler ObjectNatives::GetOperatorHandler(int32_t OperatorNumber)
{
    // Answers from this file's own table and not from the dispatch table, so a replaced slot does
    // not affect it. Numbers outside 1 to 104 give null.
    return OperatorNumber >= 1 && OperatorNumber <= 104 ? Operators[OperatorNumber - 1] : nullptr;
}

// Runs an int operator directly, without a call through its handler. False means nothing was
// consumed and the caller must evaluate the expression in the general way; true means the whole
// expression was consumed and Value is set.
bool ScriptVM::TryInlineIntOperator(FScriptFrame& Frame, int32_t& Value)
{
    const uint8_t* Position = Frame.CodePos;
    // The operator number is in the second byte. The first byte is not examined here, so the
    // caller must already know that an operator call starts at CodePos.
    if (Frame.CodeEnd - Position < 2)
        return false;
    const uint8_t Number = Position[1];
    // The kind is tested before the table is indexed with Number - 1, so IntOperatorKind must give
    // a kind other than None only for numbers from 1 to 104.
    const EIntOperator Kind = IntOperatorKind(Number);
    // The operator must still be the Core body in the handler table.
    if (Kind == EIntOperator::None || GBytecodeDispatch.Entries[Number + OperatorSlotFirst] != Operators[Number - 1])
        return false;
    // From here on the attempt is committed: the operands may have side effects, so there is no
    // way back to a false answer.
    Frame.CodePos += 2;
    const int32_t A = ReadIntOperand(Frame);
    if (IsUnaryIntOperator(Kind))
    {
        SkipEndOfArguments(Frame);
        // The 0 only fills the place of the second operand, which a unary operator does not have.
        Value = ApplyIntOperator(Kind, A, 0);
        return true;
    }
    // Read after A and before the end byte, the same order as in the handlers, so both ways leave
    // CodePos at the same place.
    const int32_t B = ReadIntOperand(Frame);
    SkipEndOfArguments(Frame);
    Value = ApplyIntOperator(Kind, A, B);
    return true;
}
