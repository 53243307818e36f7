// The operators and the indexed natives of the class Object, called as a
// script package declares them (so the parameter layout of the declaration
// and the natives' reading of it must agree), and the Core registration.

#include "ScriptTestSupport.h"

#include "core/Random.h"
#include "core/math/Quat.h"
#include "core/math/Vector.h"
#include "object/script/ScriptHandlers.h"

#include <cmath>

using namespace ScriptAsm;

namespace
{
// Evaluates script operators and calls indexed natives through script declarations, then compares
// the answers with worked values. SetUp makes the struct types that the declarations share. For an
// operator, a short piece of bytecode goes to Evaluate. For a native, a test declares the
// function, fills an FParamBlock by position with Param, calls it through Run and reads the answer
// from the property that ReturnOf finds. The declaration order fixes the block layout, so a
// parameter declared out of place makes the native read the wrong value. The last tests cover
// undefined opcodes, registration and direct calls.
class ScriptNativeTest : public ScriptMachineTest
{
protected:
    // The base set-up runs first, because the three structs are then created in Package. Pitch,
    // Yaw and Roll are integers while the other two structs hold floats, matching the C++ types
    // that the blocks are filled with.
    void SetUp() override
    {
        ScriptMachineTest::SetUp();
        Vector = MakeFloatStruct(Package, u"Vector", {u"X", u"Y", u"Z"});
        Quat = MakeFloatStruct(Package, u"Quat", {u"X", u"Y", u"Z", u"W"});
        Rotator = MakeUniformStruct<UIntProperty>(Package, u"Rotator", {u"Pitch", u"Yaw", u"Roll"});
    }

    // Adds a parameter whose size depends on a struct type. StructType has to be assigned before
    // the class is finished, so declarations go through here and not through Param alone.
    template <class T>
    T* StructParam(FScriptFunctionBuilder& F, const char16_t* Name, UStruct* Type, uint32_t Flags = 0)
    {
        T* Property = F.Param<T>(Name, Flags);
        Property->StructType = Type;
        return Property;
    }
    UStructProperty* StructReturn(FScriptFunctionBuilder& F, UStruct* Type)
    {
        UStructProperty* Property = F.Return<UStructProperty>();
        Property->StructType = Type;
        return Property;
    }

    // Runs a native function through CallScriptFunction with the optional bits
    // of a call that leaves out the parameters in Omitted (by position).
    void Run(UObject* Object, UFunction* Function, FParamBlock& Block, std::initializer_list<int32_t> Omitted = {})
    {
        // The declared marks come first and the left-out positions are added to them. For Mid with
        // J at position 2 left out, this gives 0x40000 | 4 = 0x40004.
        uint32_t Bits = Function->OptionalParmBits();
        for (int32_t Position : Omitted)
            Bits |= 1u << Position;
        Object->CallScriptFunction(Function, Block.Data(), Bits);
    }
    // Follows the child list Position steps from the first parameter, so 0 gives the first one.
    // The position must lie within the list, since the walk does not test for its end.
    static UProperty* Param(UFunction* Function, int32_t Position)
    {
        UField* Child = Function->FirstChild;
        while (Position-- > 0)
            Child = Child->NextField;
        return static_cast<UProperty*>(Child);
    }
    // Finds the result by its flag, because its position depends on how many parameters come
    // before it. A function without a result, such as GetAxes, gives nullptr.
    static UProperty* ReturnOf(UFunction* Function)
    {
        for (UField* Child = Function->FirstChild; Child; Child = Child->NextField)
            if (static_cast<UProperty*>(Child)->PropFlags & PropReturnValue)
                return static_cast<UProperty*>(Child);
        return nullptr;
    }

    UStruct* Vector = nullptr;
    UStruct* Quat = nullptr;
    UStruct* Rotator = nullptr;
};
} // namespace

TEST_F(ScriptNativeTest, OperatorsFollowTheirRules)
{
    FScriptClassBuilder B(Package, u"Operands");
    UIntProperty* I = B.Member<UIntProperty>(u"I");
    UByteProperty* Small = B.Member<UByteProperty>(u"Small");
    B.Finish();
    UObject* Self = NewObject(B.Class);
    MemberOf<int32_t>(Self, I) = 5;
    MemberOf<uint8_t>(Self, Small) = 9;

    // A case emits its own code. The lambdas capture nothing, so they convert to plain function
    // pointers, and the properties they need come in as arguments.
    struct FIntCase
    {
        const char* Name;
        void (*Emit)(FScriptAssembler&, UProperty*, UProperty*);
        int32_t Expected;
    };
    const FIntCase IntCases[] = {
        {"7 / 0",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::Divide_IntInt).IntConst(7).IntZero().End(); },
         0},
        {"min / -1",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::Divide_IntInt).IntConst(INT32_MIN).IntConst(-1).End(); },
         INT32_MIN},
        {"-1 >>> 28",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::GreaterGreaterGreater_IntInt).IntConst(-1).IntConst(28).End(); },
         15},
        {"-16 >> 2",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::GreaterGreater_IntInt).IntConst(-16).IntConst(2).End(); },
         -4},
        {"1 << 33",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::LessLess_IntInt).IntOne().IntConst(33).End(); },
         2},
        {"max + 1",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::Add_IntInt).IntConst(INT32_MAX).IntOne().End(); },
         INT32_MIN},
        {"I++",
         [](FScriptAssembler& A, UProperty* P, UProperty*) { A.Operator(EOperator::AddAdd_Int).Instance(P).End(); }, 5},
        {"++I",
         [](FScriptAssembler& A, UProperty* P, UProperty*) { A.Operator(EOperator::AddAdd_PreInt).Instance(P).End(); },
         7},
        {"I *= 2.5",
         [](FScriptAssembler& A, UProperty* P, UProperty*)
         { A.Operator(EOperator::MultiplyEqual_IntFloat).Instance(P).FloatConst(2.5f).End(); },
         17},
        {"I /= 0.0",
         [](FScriptAssembler& A, UProperty* P, UProperty*)
         { A.Operator(EOperator::DivideEqual_IntFloat).Instance(P).FloatConst(0.0f).End(); },
         0},
        {"'a' < 'B'",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::Less_StrStr).StringConst("a").StringConst("B").End(); },
         0},
        {"'a' ~= 'A'",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::ComplementEqual_StrStr).StringConst("a").StringConst("A").End(); },
         1},
        {"'a' == 'A'",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::EqualEqual_StrStr).StringConst("a").StringConst("A").End(); },
         0},
        {"'' < 'x'",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::Less_StrStr).StringConst("").StringConst("x").End(); },
         1},
        {"1.0 ~= 1.00005",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::ComplementEqual_FloatFloat).FloatConst(1.0f).FloatConst(1.00005f).End(); },
         1},
        {"1.0 ~= 1.0002",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::ComplementEqual_FloatFloat).FloatConst(1.0f).FloatConst(1.0002f).End(); },
         0},
        {"true ^^ true",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::XorXor_BoolBool).True().True().End(); },
         0},
        {"2 == true",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::EqualEqual_BoolBool).IntConst(2).True().End(); },
         1},
        {"name == name",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         { A.Operator(EOperator::EqualEqual_NameName).NameConst(FName(u"Tick")).NameConst(FName(u"tick")).End(); },
         1},
        {"true || ...",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         {
             // The right operand is a division enclosed in a skip. With true on the left the
             // result is settled and the machine steps over it.
             A.Operator(EOperator::OrOr_BoolBool).True();
             const int32_t Mark = A.SkipBegin();
             A.Operator(EOperator::Divide_IntInt).IntOne().IntZero().End().SkipEnd(Mark);
         },
         1},
        {"false || 3",
         [](FScriptAssembler& A, UProperty*, UProperty*)
         {
             // Here the left side is false, so the operand inside the skip is evaluated. The
             // answer must be 1 and not 3, which shows that the result is reduced to a plain truth
             // value.
             A.Operator(EOperator::OrOr_BoolBool).False();
             const int32_t Mark = A.SkipBegin();
             A.IntConst(3).SkipEnd(Mark);
         },
         1},
    };
    for (const FIntCase& Case : IntCases)
    {
        FScriptAssembler A;
        Case.Emit(A, I, Small);
        EXPECT_EQ(Evaluate<int32_t>(A, Self), Case.Expected) << Case.Name;
    }
    EXPECT_EQ(MemberOf<int32_t>(Self, I), 0); // 5, 6, 7, 17, then 0

    // A byte divided in place by 0 keeps its value and gives 0.
    FScriptAssembler Divide;
    Divide.Operator(EOperator::DivideEqual_ByteByte).Instance(Small).ByteConst(0).End();
    EXPECT_EQ(Evaluate<uint8_t>(Divide, Self), 0);
    EXPECT_EQ(MemberOf<uint8_t>(Self, Small), 9);
    FScriptAssembler Wrap;
    // The byte is still 9 after the refused division, and 9 - 10 = -1 wraps to 255.
    Wrap.Operator(EOperator::SubtractEqual_ByteByte).Instance(Small).ByteConst(10).End();
    EXPECT_EQ(Evaluate<uint8_t>(Wrap, Self), 255);

    {
        // A colour operand comes from a variable of four bytes.
        FScriptClassBuilder C(Package, u"Colours");
        UIntProperty* Colour = C.Member<UIntProperty>(u"Colour");
        C.Finish();
        UObject* Holder = NewObject(C.Class);
        // The factor 2 separates wrapping from clamping: 200 * 2 = 400 comes back as 400 - 256 =
        // 144 and not as 255. The fourth byte would wrap to 254 if it were scaled, so its 255
        // shows that it is left alone.
        const uint8_t Bytes[4] = {200, 10, 0, 255};
        std::memcpy(&MemberOf<int32_t>(Holder, Colour), Bytes, 4);
        FScriptAssembler Scale;
        Scale.Operator(EOperator::Multiply_ColorFloat).Instance(Colour).FloatConst(2.0f).End();
        const int32_t Scaled = Evaluate<int32_t>(Scale, Holder);
        uint8_t Out[4];
        // The result is copied back byte by byte in the same way as it went in, so the check does
        // not depend on the byte order of the integer.
        std::memcpy(Out, &Scaled, 4);
        EXPECT_EQ(Out[0], 144);
        EXPECT_EQ(Out[1], 20);
        EXPECT_EQ(Out[2], 0);
        EXPECT_EQ(Out[3], 255);
    }

    FScriptAssembler Remainder;
    // The remainder takes the sign of the left operand: -7.5 holds 2 three whole times, towards
    // zero, and leaves -1.5.
    Remainder.Operator(EOperator::Percent_FloatFloat).FloatConst(-7.5f).FloatConst(2.0f).End();
    EXPECT_FLOAT_EQ(Evaluate<float>(Remainder), -1.5f);
    FScriptAssembler Cross;
    Cross.Operator(EOperator::Cross_VectorVector).VectorConst(1, 0, 0).VectorConst(0, 1, 0).End();
    EXPECT_EQ(Evaluate<FVector>(Cross), FVector(0, 0, 1));
    FScriptAssembler Turn;
    // A full turn is 65536 units, so 16384 is a quarter turn and moves the X axis onto the Y axis.
    // The check takes the absolute value and so accepts either direction.
    Turn.Operator(EOperator::GreaterGreater_VectorRotator).VectorConst(1, 0, 0).RotatorConst(0, 16384, 0).End();
    const FVector Turned = Evaluate<FVector>(Turn);
    EXPECT_NEAR(std::fabs(Turned.Y), 1.0f, 1e-4f);
    FScriptAssembler Scale;
    // The scaled angles are cut towards zero: 3 * 0.5 = 1.5 becomes 1, while -10 gives exactly -5.
    Scale.Operator(EOperator::Multiply_RotatorFloat).RotatorConst(10, -10, 3).FloatConst(0.5f).End();
    EXPECT_EQ(Evaluate<FRotator>(Scale), FRotator(5, -5, 1));
    FScriptAssembler Objects;
    Objects.Operator(EOperator::NotEqual_ObjectObject).ObjectConst(Package).Self().End();
    EXPECT_EQ(Evaluate<int32_t>(Objects, Self), 1);
}

TEST_F(ScriptNativeTest, NativesReadTheBlocksOfTheirDeclarations)
{
    FScriptClassBuilder B(Package, u"Declared");
    // The number given with each name is the index under which the native is looked up. The order
    // of the Param calls sets the block layout, and IntCall and StringCall rely on the same order
    // when they fill in values.
    FScriptFunctionBuilder& Clamp = B.NativeFunction(u"Clamp", 145);
    Clamp.Param<UIntProperty>(u"V");
    Clamp.Param<UIntProperty>(u"A");
    Clamp.Param<UIntProperty>(u"B");
    Clamp.Return<UIntProperty>();
    FScriptFunctionBuilder& FClamp = B.NativeFunction(u"FClamp", 129);
    FClamp.Param<UFloatProperty>(u"V");
    FClamp.Param<UFloatProperty>(u"A");
    FClamp.Param<UFloatProperty>(u"B");
    FClamp.Return<UFloatProperty>();
    FScriptFunctionBuilder& Mid = B.NativeFunction(u"Mid", 127);
    Mid.Param<UStrProperty>(u"S");
    Mid.Param<UIntProperty>(u"I");
    // J is declared optional, so the native can tell an argument that was left out from a 0 that
    // was passed.
    Mid.Optional<UIntProperty>(u"J");
    Mid.Return<UStrProperty>();
    FScriptFunctionBuilder& Left = B.NativeFunction(u"Left", 128);
    Left.Param<UStrProperty>(u"S");
    Left.Param<UIntProperty>(u"I");
    Left.Return<UStrProperty>();
    FScriptFunctionBuilder& Right = B.NativeFunction(u"Right", 234);
    Right.Param<UStrProperty>(u"S");
    Right.Param<UIntProperty>(u"I");
    Right.Return<UStrProperty>();
    FScriptFunctionBuilder& Chr = B.NativeFunction(u"Chr", 236);
    Chr.Param<UIntProperty>(u"I");
    Chr.Return<UStrProperty>();
    FScriptFunctionBuilder& Asc = B.NativeFunction(u"Asc", 237);
    Asc.Param<UStrProperty>(u"S");
    Asc.Return<UIntProperty>();
    FScriptFunctionBuilder& InStr = B.NativeFunction(u"InStr", 197);
    InStr.Param<UStrProperty>(u"S");
    InStr.Param<UStrProperty>(u"T");
    InStr.Return<UIntProperty>();
    FScriptFunctionBuilder& Normalize = B.NativeFunction(u"Normalize", 165);
    StructParam<UStructProperty>(Normalize, u"R", Rotator);
    StructReturn(Normalize, Rotator);
    FScriptFunctionBuilder& Clockwise = B.NativeFunction(u"ClockwiseFrom", 166);
    Clockwise.Param<UIntProperty>(u"A");
    Clockwise.Param<UIntProperty>(u"B");
    Clockwise.Return<UBoolProperty>();
    FScriptFunctionBuilder& PackLW = B.NativeFunction(u"PackLW", 439);
    PackLW.Param<UIntProperty>(u"V");
    PackLW.Param<UIntProperty>(u"L");
    PackLW.Return<UIntProperty>();
    FScriptFunctionBuilder& PackedHW = B.NativeFunction(u"GetPackedHW", 442);
    PackedHW.Param<UIntProperty>(u"V");
    PackedHW.Return<UIntProperty>();
    FScriptFunctionBuilder& Rand = B.NativeFunction(u"Rand", 106);
    Rand.Param<UIntProperty>(u"Max");
    Rand.Return<UIntProperty>();
    FScriptFunctionBuilder& Mirror = B.NativeFunction(u"MirrorVectorByNormal", 138);
    StructParam<UStructProperty>(Mirror, u"V", Vector);
    StructParam<UStructProperty>(Mirror, u"N", Vector);
    StructReturn(Mirror, Vector);
    FScriptFunctionBuilder& GetAxes = B.NativeFunction(u"GetAxes", 229);
    StructParam<UStructProperty>(GetAxes, u"R", Rotator);
    // The out flag makes the block hold an address here, which is why these three are filled with
    // SetOut further down.
    StructParam<UStructProperty>(GetAxes, u"X", Vector, PropOutParameter);
    StructParam<UStructProperty>(GetAxes, u"Y", Vector, PropOutParameter);
    StructParam<UStructProperty>(GetAxes, u"Z", Vector, PropOutParameter);
    FScriptFunctionBuilder& QuatProduct = B.NativeFunction(u"QuatProduct", 444);
    StructParam<UStructProperty>(QuatProduct, u"A", Quat);
    StructParam<UStructProperty>(QuatProduct, u"B", Quat);
    StructReturn(QuatProduct, Quat);
    FScriptFunctionBuilder& IsA = B.NativeFunction(u"IsA", 408);
    IsA.Param<UNameProperty>(u"ClassName");
    IsA.Return<UBoolProperty>();
    FScriptFunctionBuilder& ChildOf = B.NativeFunction(u"ClassIsChildOf", 143);
    ChildOf.Param<UClassProperty>(u"Test");
    ChildOf.Param<UClassProperty>(u"Parent");
    ChildOf.Return<UBoolProperty>();
    FScriptFunctionBuilder& RotRand = B.NativeFunction(u"RotRand", 163);
    RotRand.Optional<UBoolProperty>(u"bRoll");
    StructReturn(RotRand, Rotator);
    FScriptFunctionBuilder& GetEnum = B.NativeFunction(u"GetEnum", 410);
    GetEnum.Param<UObjectProperty>(u"E");
    GetEnum.Param<UIntProperty>(u"I");
    GetEnum.Return<UNameProperty>();
    B.Finish();
    UObject* Object = NewObject(B.Class);

    // Fills the parameters from the first on and reads the result as a 32-bit integer. It serves
    // the functions that return a truth value as well, since that is stored in the same width.
    auto IntCall = [&](FScriptFunctionBuilder& F, std::initializer_list<int32_t> Values)
    {
        FParamBlock Block(F.Function);
        int32_t Position = 0;
        for (int32_t Value : Values)
            Block.Set(Param(F.Function, Position++), Value);
        Run(Object, F.Function, Block);
        return Block.Get<int32_t>(ReturnOf(F.Function));
    };
    // The bounds are given the wrong way round. The value 5 lies below the lower bound 10, and
    // that bound wins over the upper bound 0.
    EXPECT_EQ(IntCall(Clamp, {5, 10, 0}), 10);
    EXPECT_EQ(IntCall(Clamp, {5, 0, 10}), 5);
    // The difference is taken around the circle of 65536 units. From 65535 to 1 is a step of 2
    // past zero, so the answer is 1, although 1 is the smaller number.
    EXPECT_EQ(IntCall(Clockwise, {1, 65535}), 1);
    EXPECT_EQ(IntCall(Clockwise, {100, 50}), 1);
    EXPECT_EQ(IntCall(Clockwise, {50, 100}), 0);
    // Only the low 16 bits are replaced: 0x5678 gives way to 0xABCD and the upper 0x1234 stays.
    EXPECT_EQ(IntCall(PackLW, {0x12345678, 0xABCD}), 0x1234ABCD);
    // The upper half 0xFFFF is read as a signed 16-bit number, hence -1 and not 65535.
    EXPECT_EQ(IntCall(PackedHW, {int32_t(0xFFFF0001u)}), -1);
    // A limit of zero or less must give 0, as a remainder by zero has no value.
    EXPECT_EQ(IntCall(Rand, {0}), 0);
    EXPECT_EQ(IntCall(Rand, {-5}), 0);
    {
        const uint32_t SavedValue = GRandomValue;
        const uint32_t SavedStep = GRandomStep;
        const int32_t Rolled = IntCall(Rand, {1000});
        // Putting both words back lets the C++ generator repeat the draw that the native made, so
        // the expected number needs no fixed seed.
        GRandomValue = SavedValue;
        GRandomStep = SavedStep;
        EXPECT_EQ(uint32_t(Rolled), NextPseudoRandom() % 1000u);
    }
    {
        FParamBlock Block(FClamp.Function);
        Block.Set(Param(FClamp.Function, 0), 0.5f);
        Block.Set(Param(FClamp.Function, 1), 0.0f);
        Block.Set(Param(FClamp.Function, 2), 1.0f);
        Run(Object, FClamp.Function, Block);
        EXPECT_FLOAT_EQ(Block.Get<float>(ReturnOf(FClamp.Function)), 0.5f);
    }

    // The text goes into position 0 and the integers follow from position 1. The answer is copied
    // into a string of its own before both strings in the block are emptied, so it remains valid
    // after the block is gone.
    auto StringCall = [&](FScriptFunctionBuilder& F, const char16_t* Text, std::initializer_list<int32_t> Values,
                          std::initializer_list<int32_t> Omitted = {})
    {
        FParamBlock Block(F.Function);
        Block.String(Param(F.Function, 0)) = Text;
        int32_t Position = 1;
        for (int32_t Value : Values)
            Block.Set(Param(F.Function, Position++), Value);
        Run(Object, F.Function, Block, Omitted);
        std::u16string Answer(*Block.String(ReturnOf(F.Function)));
        Block.String(Param(F.Function, 0)).Empty();
        Block.String(ReturnOf(F.Function)).Empty();
        return Answer;
    };
    // The 0 stored for J does not count, because position 2 is marked as left out. Mid then
    // returns everything from index 1 on, while the next call limits it to two characters.
    EXPECT_EQ(StringCall(Mid, u"Hello", {1, 0}, {2}), u"ello");
    EXPECT_EQ(StringCall(Mid, u"Hello", {1, 2}), u"el");
    // A count beyond the length gives the whole text, with no padding.
    EXPECT_EQ(StringCall(Left, u"ab", {5}), u"ab");
    // A negative count for Right also returns the whole text and not an empty one.
    EXPECT_EQ(StringCall(Right, u"Hello", {-1}), u"Hello");
    EXPECT_EQ(StringCall(Right, u"Hello", {3}), u"llo");
    {
        FParamBlock Block(Chr.Function);
        Block.Set(Param(Chr.Function, 0), int32_t(65));
        Run(Object, Chr.Function, Block);
        EXPECT_EQ(std::u16string(*Block.String(ReturnOf(Chr.Function))), u"A");
        // The block is used for a second call, so the first answer is emptied before the native
        // writes to the same slot again. Character 0 then has to give an empty string.
        Block.String(ReturnOf(Chr.Function)).Empty();
        Block.Set(Param(Chr.Function, 0), int32_t(0));
        Run(Object, Chr.Function, Block);
        EXPECT_TRUE(Block.String(ReturnOf(Chr.Function)).IsEmpty());
    }
    {
        FParamBlock Block(Asc.Function);
        // S is left as the new block holds it, with no text assigned, and Asc has to answer 0
        // without reading a first character.
        Run(Object, Asc.Function, Block);
        EXPECT_EQ(Block.Get<int32_t>(ReturnOf(Asc.Function)), 0);
        FParamBlock Find(InStr.Function);
        Find.String(Param(InStr.Function, 0)) = u"abcabc";
        Find.String(Param(InStr.Function, 1)) = u"ca";
        Run(Object, InStr.Function, Find);
        // Positions count from 0, and the first "ca" in "abcabc" starts at 2.
        EXPECT_EQ(Find.Get<int32_t>(ReturnOf(InStr.Function)), 2);
        Find.String(Param(InStr.Function, 0)).Empty();
        Find.String(Param(InStr.Function, 1)).Empty();
    }
    {
        FParamBlock Block(Normalize.Function);
        // Each angle is brought into the range -32768 to 32767 by whole turns: 70000 - 65536 =
        // 4464, -40000 + 65536 = 25536, and 32768, just outside the range, becomes -32768.
        Block.Set(Param(Normalize.Function, 0), FRotator(70000, -40000, 32768));
        Run(Object, Normalize.Function, Block);
        EXPECT_EQ(Block.Get<FRotator>(ReturnOf(Normalize.Function)), FRotator(4464, 25536, -32768));
    }
    {
        FParamBlock Block(Mirror.Function);
        Block.Set(Param(Mirror.Function, 0), FVector(1, -1, 0));
        // The normal has length 5 on purpose. Mirroring with it as given would turn -1 into -1 + 2
        // * 5 * 5 = 49, so the expected 1 shows that the native first scales it to length 1.
        Block.Set(Param(Mirror.Function, 1), FVector(0, 5, 0));
        Run(Object, Mirror.Function, Block);
        EXPECT_EQ(Block.Get<FVector>(ReturnOf(Mirror.Function)), FVector(1, 1, 0));
    }
    {
        FVector X, Y, Z;
        FParamBlock Block(GetAxes.Function);
        Block.Set(Param(GetAxes.Function, 0), FRotator(0, 16384, 0));
        // The native writes through these addresses during the call, so the results are read from
        // X, Y and Z and not from the block.
        Block.SetOut(Param(GetAxes.Function, 1), &X);
        Block.SetOut(Param(GetAxes.Function, 2), &Y);
        Block.SetOut(Param(GetAxes.Function, 3), &Z);
        Run(Object, GetAxes.Function, Block);
        // A quarter turn of yaw carries the X axis onto positive Y and leaves the Z axis where it
        // was. Unlike the operator check earlier, the sign counts here.
        EXPECT_NEAR(X.Y, 1.0f, 1e-4f);
        EXPECT_NEAR(Z.Z, 1.0f, 1e-4f);
    }
    {
        FParamBlock Block(QuatProduct.Function);
        // W is the last component, so this is the identity rotation, and the product must return
        // the other factor unchanged.
        Block.Set(Param(QuatProduct.Function, 0), FQuat(0, 0, 0, 1));
        Block.Set(Param(QuatProduct.Function, 1), FQuat(1, 2, 3, 4));
        Run(Object, QuatProduct.Function, Block);
        EXPECT_EQ(Block.Get<FQuat>(ReturnOf(QuatProduct.Function)), FQuat(1, 2, 3, 4));
    }
    {
        FParamBlock Block(IsA.Function);
        // The name is compared along the chain of parent classes, without the C++ prefix: the
        // object's class descends from Object but not from Package.
        Block.Set(Param(IsA.Function, 0), FName(u"Object"));
        Run(Object, IsA.Function, Block);
        EXPECT_EQ(Block.Get<int32_t>(ReturnOf(IsA.Function)), 1);
        Block.Set(Param(IsA.Function, 0), FName(u"Package"));
        Run(Object, IsA.Function, Block);
        EXPECT_EQ(Block.Get<int32_t>(ReturnOf(IsA.Function)), 0);
    }
    {
        FParamBlock Block(ChildOf.Function);
        // The casts fix the type that Set stores, a plain object pointer, for the class values as
        // well as for the null parent below, which must answer 0.
        Block.Set(Param(ChildOf.Function, 0), static_cast<UObject*>(B.Class));
        Block.Set(Param(ChildOf.Function, 1), static_cast<UObject*>(UObject::StaticClass()));
        Run(Object, ChildOf.Function, Block);
        EXPECT_EQ(Block.Get<int32_t>(ReturnOf(ChildOf.Function)), 1);
        Block.Set(Param(ChildOf.Function, 1), static_cast<UObject*>(nullptr));
        Run(Object, ChildOf.Function, Block);
        EXPECT_EQ(Block.Get<int32_t>(ReturnOf(ChildOf.Function)), 0);
    }
    {
        // Yaw and pitch from two draws; no roll unless asked for.
        const uint32_t SavedValue = GRandomValue;
        const uint32_t SavedStep = GRandomStep;
        FParamBlock Block(RotRand.Function);
        // Position 0 is marked as left out, so the native has to treat bRoll as not given and
        // leave the roll at 0.
        Run(Object, RotRand.Function, Block, {0});
        const FRotator Drawn = Block.Get<FRotator>(ReturnOf(RotRand.Function));
        GRandomValue = SavedValue;
        GRandomStep = SavedStep;
        // Repeats the native's way from a random word to an angle: both 16-bit halves are widened
        // with their sign and combined by exclusive or. The word 0x00010002 gives 1 ^ 2 = 3, for
        // example.
        auto Angle = [](uint32_t Value) { return int32_t(int16_t(Value >> 16)) ^ int32_t(int16_t(Value & 0xFFFF)); };
        // Yaw has to be drawn before pitch, although the rotator lists pitch first. Swapping these
        // two lines would exchange the expected angles.
        const int32_t Yaw = Angle(NextPseudoRandom());
        const int32_t Pitch = Angle(NextPseudoRandom());
        EXPECT_EQ(Drawn, FRotator(Pitch, Yaw, 0));
    }
    {
        // The enum has two names, so index 1 is the last valid one. Index 2 lies just past the end
        // and must give the empty name.
        UEnum* Enum = static_cast<UEnum*>(UObject::MakeObject(UEnum::StaticClass(), B.Class, FName(u"EColors"), 0));
        Enum->EnumNames.AddItem(FName(u"Red"));
        Enum->EnumNames.AddItem(FName(u"Green"));
        FParamBlock Block(GetEnum.Function);
        Block.Set(Param(GetEnum.Function, 0), static_cast<UObject*>(Enum));
        Block.Set(Param(GetEnum.Function, 1), int32_t(1));
        Run(Object, GetEnum.Function, Block);
        EXPECT_EQ(Block.Get<FName>(ReturnOf(GetEnum.Function)), FName(u"Green"));
        Block.Set(Param(GetEnum.Function, 1), int32_t(2));
        Run(Object, GetEnum.Function, Block);
        EXPECT_EQ(Block.Get<FName>(ReturnOf(GetEnum.Function)), FName());
    }
}

TEST_F(ScriptNativeTest, TheCoreRowsLeaveTheMarkersUndefined)
{
    for (uint8_t Marker : {8, 12, 23, 46, 47, 50, 75})
    {
        // The same message is expected for each marker, so the reports are cleared every time.
        // Otherwise the first marker would satisfy the check for all that follow.
        Reports().clear();
        FScriptAssembler A;
        A.Op(Marker);
        EXPECT_EQ(Evaluate<int32_t>(A), 0);
        EXPECT_TRUE(Reported(u"intrinsicExecUndefined called !")) << int(Marker);
    }
    EXPECT_EQ(GetBytecodeHandler(77), &UndefinedBytecodeHandler);
    FScriptAssembler Zero;
    // The operator opcode is valid here, but number 0 has no operator behind it, so the failure
    // must come from the second lookup.
    Zero.Op(OP_Operator).Byte(0).IntOne().IntOne().End();
    Reports().clear();
    Evaluate<int32_t>(Zero);
    EXPECT_TRUE(Reported(u"intrinsicExecUndefined called !"));
    // Operator numbers above 104 would reach the iterators: they are undefined too.
    Reports().clear();
    FScriptAssembler Beyond;
    Beyond.Op(OP_Operator).Byte(110);
    Evaluate<int32_t>(Beyond);
    EXPECT_TRUE(Reported(u"intrinsicExecUndefined called !"));

    // The handler is remembered before the second registration, which must be refused with a
    // message. The lookup function and the dispatch table are both checked afterwards, since
    // running code depends on the table.
    const FBytecodeHandler First = GetBytecodeHandler(5);
    EXPECT_FALSE(RegisterIntrinsicHandler(5, &UndefinedBytecodeHandler));
    EXPECT_TRUE(Feedback.Contains(u"intrinsic function N°5 is duplicated !"));
    EXPECT_EQ(GetBytecodeHandler(5), First);
    EXPECT_EQ(GBytecodeDispatch.Entries[5], First);
    // Names are found by the C++ class name together with the exec name, so natives of different
    // classes cannot be confused.
    EXPECT_EQ(FindNativeIndexByName(u"UObject", u"execRand"), 106);
    EXPECT_EQ(FindNativeIndexByName(u"UCommandlet", u"execMain"), 401);
    // Some natives are reachable under two indexes, and both must lead to the same function.
    EXPECT_EQ(GetNativeEntry(413), GetNativeEntry(412));
    EXPECT_EQ(GetNativeEntry(450), GetNativeEntry(231));
}

TEST_F(ScriptNativeTest, WarnWritesTheTextAndTheProbeAndObjectNativesAnswer)
{
    // These natives are called as plain C++ functions, without an object. A native with a single
    // string parameter finds it at the start of its block, so the address of Text can serve as the
    // block.
    FString Text(u"from script");
    uint32_t Bits = 0;
    ObjectNatives::execWarn(nullptr, &Text, nullptr, &Bits);
    EXPECT_TRUE(Feedback.Contains(u"from script"));
    // The answer starts at 7, so the 0 below can only come from the native's own write.
    int32_t Answer = 7;
    ObjectNatives::execIsPsx2(nullptr, nullptr, &Answer, &Bits);
    EXPECT_EQ(Answer, 0);
    // Natives reached without a parameter block read zero values.
    int32_t Clamped = 5;
    // Without a block, V, A and B all count as 0, and the clamped value is 0 as well. The 5 stored
    // beforehand shows that the result is still written.
    ObjectNatives::execClamp(nullptr, nullptr, &Clamped, &Bits);
    EXPECT_EQ(Clamped, 0);
    int32_t Code = 3;
    FString Parms(u"-x");
    // Index 401 is the entry found above as execMain of UCommandlet. Called without an object, it
    // must still write its result and replace the 3 with 0.
    GetNativeEntry(401)(nullptr, &Parms, &Code, &Bits);
    EXPECT_EQ(Code, 0);
}
