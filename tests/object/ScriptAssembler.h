#pragma once
// A small bytecode assembler and script class builder for the tests and the
// benchmarks of the script machine (there is no script compiler here).
//
//   FScriptAssembler   opcodes by name, operands, labels with 16-bit jump
//                      fix-ups, skip counts of contexts and short-circuit
//                      operators, object handles and names, label tables
//   FScriptClassBuilder a script class with members, functions (parameters,
//                      out, optional and return values, locals) and states,
//                      linked and bound as a loaded package would have it
//
// Expressions are written in prefix order, as the machine reads them:
//   A.Assign().Local(Sum).Operator(EOperator::Add_IntInt).Local(Sum).IntOne().End();

#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/objects/ScriptTokens.h"
#include "object/script/ScriptCompiledCode.h"
#include "object/script/ScriptVM.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ScriptAsm
{
// Opcode values: the machine's tokens under the names the tests use.
enum EOpcode : uint8_t
{
    OP_Local = Token_Local,
    OP_Instance = Token_Instance,
    OP_ClassDefault = Token_ClassDefault,
    OP_Cast = Token_Cast,
    OP_Skippable = Token_Skippable,
    OP_JumpUnless = Token_JumpUnless,
    OP_StopCode = Token_StopCode,
    OP_Switch = Token_Switch,
    OP_Return = Token_Return,
    OP_Jump = Token_Jump,
    OP_Assert = Token_Assert,
    OP_Nothing = Token_Nothing,
    OP_LabelTable = Token_LabelTable,
    OP_GotoLabel = Token_GotoLabel,
    OP_DiscardString = Token_DiscardString,
    OP_Assign = Token_Assign,
    OP_DynElement = Token_DynElement,
    OP_New = Token_New,
    OP_ClassContext = Token_ClassContext,
    OP_ClassCast = Token_ClassCast,
    OP_AssignBool = Token_AssignBool,
    OP_EndArgs = Token_EndOfArguments,
    OP_Self = Token_Self,
    OP_Case = Token_Case,
    OP_Context = Token_Context,
    OP_FixedElement = Token_FixedElement,
    OP_CallByName = Token_CallByName,
    OP_CallDirect = Token_CallDirect,
    OP_Int = Token_Int,
    OP_Float = Token_Float,
    OP_String = Token_String,
    OP_Object = Token_Object,
    OP_Name = Token_Name,
    OP_Rotator = Token_Rotator,
    OP_Vector = Token_Vector,
    OP_Byte = Token_Byte,
    OP_IntZero = Token_IntZero,
    OP_IntOne = Token_IntOne,
    OP_True = Token_True,
    OP_False = Token_False,
    OP_LocalAlt = Token_LocalAlt,
    OP_NoObject = Token_NoObject,
    OP_IntByte = Token_IntByte,
    OP_BoolVariable = Token_BoolVariable,
    OP_ObjectCast = Token_ObjectCast,
    OP_Iterator = Token_Iterator,
    OP_IteratorBreak = Token_IteratorBreak,
    OP_IteratorNext = Token_IteratorNext,
    OP_StructEqual = Token_StructEqual,
    OP_StructNotEqual = Token_StructNotEqual,
    OP_StructMember = Token_StructMember,
    OP_DynLength = Token_DynLength,
    OP_CallClassFunction = Token_CallClassFunction,
    OP_DynInsert = Token_DynInsert,
    OP_DynRemove = Token_DynRemove,
    OP_CallDelegate = Token_CallDelegate,
    OP_DelegateValue = Token_DelegateValue,
    OP_AssignDelegate = Token_AssignDelegate,
    OP_NativeFirst = Token_NativeFirst,
    OP_Operator = Token_Operator,
};

// Operator numbers (opcode 76 and the byte n), named after their functions.
enum class EOperator : uint8_t
{
    SubtractEqual_IntInt = 1,
    AddAdd_PreInt,
    SubtractSubtract_PreInt,
    AddAdd_Int,
    SubtractSubtract_Int,
    AddEqual_IntInt,
    AndAnd_BoolBool,
    EqualEqual_BoolBool,
    Not_PreBool,
    NotEqual_BoolBool,
    XorXor_BoolBool,
    OrOr_BoolBool,
    MultiplyEqual_ByteByte,
    DivideEqual_ByteByte,
    AddEqual_ByteByte,
    SubtractEqual_ByteByte,
    AddAdd_PreByte,
    SubtractSubtract_PreByte,
    AddAdd_Byte,
    SubtractSubtract_Byte,
    Complement_PreInt,
    GreaterGreaterGreater_IntInt,
    Subtract_PreInt,
    Multiply_IntInt,
    Divide_IntInt,
    Add_IntInt,
    Subtract_IntInt,
    GreaterGreater_IntInt,
    Less_IntInt,
    Greater_IntInt,
    LessEqual_IntInt,
    GreaterEqual_IntInt,
    EqualEqual_IntInt,
    NotEqual_IntInt,
    And_IntInt,
    Xor_IntInt,
    Or_IntInt,
    MultiplyEqual_IntFloat,
    DivideEqual_IntFloat,
    LessLess_IntInt,
    Subtract_PreFloat,
    MultiplyMultiply_FloatFloat,
    Multiply_FloatFloat,
    Divide_FloatFloat,
    Percent_FloatFloat,
    Add_FloatFloat,
    Subtract_FloatFloat,
    Less_FloatFloat,
    Greater_FloatFloat,
    LessEqual_FloatFloat,
    GreaterEqual_FloatFloat,
    EqualEqual_FloatFloat,
    NotEqual_FloatFloat,
    ComplementEqual_FloatFloat,
    MultiplyEqual_FloatFloat,
    DivideEqual_FloatFloat,
    AddEqual_FloatFloat,
    SubtractEqual_FloatFloat,
    Subtract_PreVector,
    Multiply_VectorFloat,
    Multiply_FloatVector,
    Multiply_VectorVector,
    Divide_VectorFloat,
    Add_VectorVector,
    Subtract_VectorVector,
    LessLess_VectorRotator,
    GreaterGreater_VectorRotator,
    EqualEqual_VectorVector,
    NotEqual_VectorVector,
    Dot_VectorVector,
    Cross_VectorVector,
    MultiplyEqual_VectorFloat,
    MultiplyEqual_VectorVector,
    DivideEqual_VectorFloat,
    AddEqual_VectorVector,
    SubtractEqual_VectorVector,
    EqualEqual_RotatorRotator,
    NotEqual_RotatorRotator,
    Multiply_RotatorFloat,
    Multiply_FloatRotator,
    Divide_RotatorFloat,
    MultiplyEqual_RotatorFloat,
    DivideEqual_RotatorFloat,
    Add_RotatorRotator,
    Subtract_RotatorRotator,
    AddEqual_RotatorRotator,
    SubtractEqual_RotatorRotator,
    Concat_StrStr,
    At_StrStr,
    Less_StrStr,
    Greater_StrStr,
    LessEqual_StrStr,
    GreaterEqual_StrStr,
    EqualEqual_StrStr,
    NotEqual_StrStr,
    ComplementEqual_StrStr,
    EqualEqual_NameName,
    NotEqual_NameName,
    EqualEqual_ObjectObject,
    NotEqual_ObjectObject,
    Subtract_ColorColor,
    Multiply_FloatColor,
    Add_ColorColor,
    Multiply_ColorFloat,
};
static_assert(uint8_t(EOperator::Multiply_ColorFloat) == 104);

class FScriptAssembler
{
public:
    struct FLabel
    {
        int32_t Id = -1;
    };

    // --- Raw bytes ------------------------------------------------------------
    FScriptAssembler& Byte(uint8_t Value)
    {
        Code.push_back(Value);
        return *this;
    }
    FScriptAssembler& Word(uint16_t Value) { return Raw(&Value, 2); }
    FScriptAssembler& Int(int32_t Value) { return Raw(&Value, 4); }
    FScriptAssembler& Float(float Value) { return Raw(&Value, 4); }
    // An object operand: its handle (object-array index + 1, 0 for none).
    FScriptAssembler& Handle(const UObject* Object) { return Handle32(MakeBytecodeHandle(Object)); }
    FScriptAssembler& Handle32(uint32_t Value) { return Raw(&Value, 4); }
    FScriptAssembler& NameIndex(FName Name) { return Int(Name.GetIndex()); }
    FScriptAssembler& Op(uint8_t Opcode) { return Byte(Opcode); }
    int32_t Position() const { return int32_t(Code.size()); }

    // --- Labels -----------------------------------------------------------------
    FLabel NewLabel()
    {
        Labels.push_back(-1);
        return FLabel{int32_t(Labels.size()) - 1};
    }
    FScriptAssembler& Bind(FLabel Label)
    {
        Labels.at(size_t(Label.Id)) = Position();
        return *this;
    }
    // A 16-bit code offset of the label, filled in by Finish.
    FScriptAssembler& WordOf(FLabel Label)
    {
        Fixups.push_back({Position(), Label.Id, 2});
        return Word(0);
    }
    // A 32-bit code offset of the label (label tables).
    FScriptAssembler& IntOf(FLabel Label)
    {
        Fixups.push_back({Position(), Label.Id, 4});
        return Int(0);
    }

    // --- Variables and constants ------------------------------------------------
    FScriptAssembler& Local(const UProperty* Property) { return Op(OP_Local).Handle(Property); }
    FScriptAssembler& LocalAlt(const UProperty* Property) { return Op(OP_LocalAlt).Handle(Property); }
    FScriptAssembler& Instance(const UProperty* Property) { return Op(OP_Instance).Handle(Property); }
    FScriptAssembler& Default(const UProperty* Property) { return Op(OP_ClassDefault).Handle(Property); }
    // A bool variable: opcode 43, then the variable opcode (0, 1, 2 or 40) and the property.
    FScriptAssembler& BoolVariable(uint8_t VariableOpcode, const UProperty* Property)
    {
        return Op(OP_BoolVariable).Op(VariableOpcode).Handle(Property);
    }
    FScriptAssembler& IntConst(int32_t Value) { return Op(OP_Int).Int(Value); }
    FScriptAssembler& IntByte(uint8_t Value) { return Op(OP_IntByte).Byte(Value); }
    FScriptAssembler& IntZero() { return Op(OP_IntZero); }
    FScriptAssembler& IntOne() { return Op(OP_IntOne); }
    FScriptAssembler& True() { return Op(OP_True); }
    FScriptAssembler& False() { return Op(OP_False); }
    FScriptAssembler& ByteConst(uint8_t Value) { return Op(OP_Byte).Byte(Value); }
    FScriptAssembler& FloatConst(float Value) { return Op(OP_Float).Float(Value); }
    FScriptAssembler& StringConst(const char* Text)
    {
        Op(OP_String);
        Code.insert(Code.end(), Text, Text + std::strlen(Text) + 1);
        return *this;
    }
    FScriptAssembler& NameConst(FName Name) { return Op(OP_Name).NameIndex(Name); }
    FScriptAssembler& ObjectConst(const UObject* Object) { return Op(OP_Object).Handle(Object); }
    FScriptAssembler& VectorConst(float X, float Y, float Z) { return Op(OP_Vector).Float(X).Float(Y).Float(Z); }
    FScriptAssembler& RotatorConst(int32_t Pitch, int32_t Yaw, int32_t Roll)
    {
        return Op(OP_Rotator).Int(Pitch).Int(Yaw).Int(Roll);
    }
    FScriptAssembler& Self() { return Op(OP_Self); }
    FScriptAssembler& NoObject() { return Op(OP_NoObject); }
    FScriptAssembler& Nothing() { return Op(OP_Nothing); }
    FScriptAssembler& End() { return Op(OP_EndArgs); }

    // --- Statements ---------------------------------------------------------------
    FScriptAssembler& Assign() { return Op(OP_Assign); }
    FScriptAssembler& AssignBool() { return Op(OP_AssignBool); }
    FScriptAssembler& Return() { return Op(OP_Return); }
    FScriptAssembler& ReturnNothing() { return Op(OP_Return).Op(OP_Nothing); }
    FScriptAssembler& Jump(FLabel Label) { return Op(OP_Jump).WordOf(Label); }
    // Followed by the condition.
    FScriptAssembler& JumpUnless(FLabel Label) { return Op(OP_JumpUnless).WordOf(Label); }
    // Followed by the condition.
    FScriptAssembler& Assert(uint16_t Line) { return Op(OP_Assert).Word(Line); }
    FScriptAssembler& StopCode() { return Op(OP_StopCode); }
    // Followed by the label name expression.
    FScriptAssembler& GotoLabel() { return Op(OP_GotoLabel); }

    // --- Operators, calls and natives ---------------------------------------------
    // Followed by the operands and End().
    FScriptAssembler& Operator(EOperator Number) { return Op(OP_Operator).Byte(uint8_t(Number)); }
    // && and ||: Operator(...), the first operand, SkipBegin(), the second
    // operand, SkipEnd(mark) (which writes the end of the arguments).
    int32_t SkipBegin()
    {
        const int32_t Mark = Position();
        Op(OP_Skippable).Word(0);
        return Mark;
    }
    FScriptAssembler& SkipEnd(int32_t Mark)
    {
        End();
        PatchWord(Mark + 1, uint16_t(Position() - (Mark + 3)));
        return *this;
    }
    // Followed by the arguments and End().
    FScriptAssembler& CallDirect(const UFunction* Function) { return Op(OP_CallDirect).Handle(Function); }
    FScriptAssembler& CallByName(FName Name) { return Op(OP_CallByName).NameIndex(Name); }
    FScriptAssembler& CallClassFunction(FName Name) { return Op(OP_CallClassFunction).NameIndex(Name); }
    FScriptAssembler& CallDelegate(const UProperty* Delegate, FName DefaultName)
    {
        return Op(OP_CallDelegate).Handle(Delegate).NameIndex(DefaultName);
    }
    FScriptAssembler& DelegateValue(FName Name) { return Op(OP_DelegateValue).NameIndex(Name); }
    // An indexed native: opcode 59 + index / 256, the low byte, the function's name.
    FScriptAssembler& Native(int32_t Index, FName Name = FName())
    {
        return Op(uint8_t(OP_NativeFirst + Index / 256)).Byte(uint8_t(Index % 256)).NameIndex(Name);
    }
    // Followed by the operand.
    FScriptAssembler& Cast(uint8_t CastCode) { return Op(OP_Cast).Byte(CastCode); }

    // --- Contexts ---------------------------------------------------------------------
    // a.b: Context(), the object expression, MemberBegin(), the member
    // expression, MemberEnd(mark). Size is the member's size byte.
    FScriptAssembler& Context() { return Op(OP_Context); }
    FScriptAssembler& ClassContext() { return Op(OP_ClassContext); }
    int32_t MemberBegin(uint8_t Size = 4)
    {
        const int32_t Mark = Position();
        Word(0).Byte(Size);
        return Mark;
    }
    FScriptAssembler& MemberEnd(int32_t Mark)
    {
        PatchWord(Mark, uint16_t(Position() - (Mark + 3)));
        return *this;
    }

    // --- Switch ---------------------------------------------------------------------------
    // Switch(size), the value; then for each case: Case(next), the case
    // value, the statements; Bind(next) at the next case; DefaultCase() last.
    FScriptAssembler& Switch(uint8_t Size) { return Op(OP_Switch).Byte(Size); }
    FScriptAssembler& Case(FLabel Next) { return Op(OP_Case).WordOf(Next); }
    FScriptAssembler& DefaultCase() { return Op(OP_Case).Word(0xFFFF); }

    // --- Labels of state code -------------------------------------------------------------
    // Opcode 12 and the entries {name, offset}, ended by None. Answers the
    // position of the first entry (the state's LabelTablePos).
    int32_t LabelTable(std::initializer_list<std::pair<FName, FLabel>> Entries)
    {
        Op(OP_LabelTable);
        const int32_t TablePosition = Position();
        for (const auto& Entry : Entries)
            NameIndex(Entry.first).IntOf(Entry.second);
        Int(0).Int(0);
        return TablePosition;
    }

    // --- Result -------------------------------------------------------------------------------
    std::vector<uint8_t> Finish()
    {
        for (const FFixup& Fixup : Fixups)
        {
            const int32_t Target = Labels.at(size_t(Fixup.Label));
            if (Target < 0)
                throw std::logic_error("script assembler: label used but never bound");
            if (Fixup.Bytes == 2)
                PatchWord(Fixup.Position, uint16_t(Target));
            else
                std::memcpy(Code.data() + Fixup.Position, &Target, 4);
        }
        return Code;
    }
    // Finishes and installs the code as the struct's bytecode.
    void InstallInto(UStruct* Struct)
    {
        InvalidateCompiledScriptCode(Struct);
        const std::vector<uint8_t> Bytes = Finish();
        Struct->Bytecode.Empty();
        if (!Bytes.empty())
        {
            Struct->Bytecode.FSArray::Add(int32_t(Bytes.size()), 1);
            std::memcpy(Struct->Bytecode.GetData(), Bytes.data(), Bytes.size());
        }
    }

private:
    struct FFixup
    {
        int32_t Position;
        int32_t Label;
        int32_t Bytes;
    };
    FScriptAssembler& Raw(const void* Data, size_t Count)
    {
        const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
        Code.insert(Code.end(), Bytes, Bytes + Count);
        return *this;
    }
    void PatchWord(int32_t At, uint16_t Value) { std::memcpy(Code.data() + At, &Value, 2); }

    std::vector<uint8_t> Code;
    std::vector<int32_t> Labels;
    std::vector<FFixup> Fixups;
};

// ---------------------------------------------------------------------------
// Script classes.

// The properties of a function in declaration order: parameters first, then
// the return value, then locals.
class FScriptFunctionBuilder
{
public:
    FScriptFunctionBuilder() = default;
    explicit FScriptFunctionBuilder(UFunction* InFunction) : Function(InFunction) {}

    template <class T>
    T* Param(const char16_t* Name, uint32_t ExtraFlags = 0, int16_t Count = 1)
    {
        return Add<T>(Name, PropParameter | ExtraFlags, Count);
    }
    template <class T>
    T* Out(const char16_t* Name)
    {
        return Add<T>(Name, PropParameter | PropOutParameter, 1);
    }
    template <class T>
    T* Optional(const char16_t* Name)
    {
        return Add<T>(Name, PropParameter | PropOptional, 1);
    }
    template <class T>
    T* Return()
    {
        return Add<T>(u"ReturnValue", PropParameter | PropOutParameter | PropReturnValue, 1);
    }
    template <class T>
    T* Local(const char16_t* Name, int16_t Count = 1)
    {
        return Add<T>(Name, 0, Count);
    }
    // The element of a dynamic array property.
    template <class T>
    static T* Element(UArrayProperty* Array)
    {
        return DeclareProperty<T>(Array, u"Element", 0);
    }
    FScriptFunctionBuilder& Code(FScriptAssembler& Assembler)
    {
        Assembler.InstallInto(Function);
        return *this;
    }
    // Orders the child list, links the function and counts its parameters.
    UFunction* Finish()
    {
        UField* Next = nullptr;
        for (auto It = Properties.rbegin(); It != Properties.rend(); ++It)
        {
            (*It)->NextField = Next;
            Next = *It;
        }
        Function->FirstChild = Next;
        FSerializer Empty;
        Function->LinkProperties(Empty, 1);
        Function->RecountParameters();
        return Function;
    }

    UFunction* Function = nullptr;

private:
    template <class T>
    T* Add(const char16_t* Name, uint32_t Flags, int16_t Count)
    {
        T* Property = DeclareProperty<T>(Function, Name, 0, Flags);
        Property->ElementCount = Count;
        Properties.push_back(Property);
        return Property;
    }

    std::vector<UProperty*> Properties;
};

class FScriptClassBuilder
{
public:
    FScriptClassBuilder(UObject* Package, const char16_t* Name, UClass* Super = UObject::StaticClass())
    {
        Class = static_cast<UClass*>(UObject::MakeObject(UClass::StaticClass(), Package, FName(Name), OF_Public));
        Class->BaseField = Super;
        Class->ClassBits = Super->ClassBits & CLASS_InheritMask;
        Class->WithinClass = UObject::StaticClass();
    }

    template <class T>
    T* Member(const char16_t* Name, uint32_t Flags = 0, int16_t Count = 1)
    {
        T* Property = DeclareProperty<T>(Class, Name, 0, Flags);
        Property->ElementCount = Count;
        return Property;
    }

    // A function of the class, or of a state when Owner is one.
    FScriptFunctionBuilder& Function(const char16_t* Name, uint32_t FuncFlags = 0, UStruct* Owner = nullptr)
    {
        if (!Owner)
            Owner = Class;
        UFunction* Made =
            static_cast<UFunction*>(UObject::MakeObject(UFunction::StaticClass(), Owner, FName(Name), OF_Public));
        Made->FuncFlags = FuncFlags;
        Owner->AddChild(Made);
        Functions.emplace_back(Made);
        return Functions.back();
    }
    // A native function bound to a native index.
    FScriptFunctionBuilder& NativeFunction(const char16_t* Name, int32_t NativeIndex, uint32_t FuncFlags = 0)
    {
        FScriptFunctionBuilder& Builder = Function(Name, FuncFlags | FUNC_Native);
        Builder.Function->NativeIndex = uint16_t(NativeIndex);
        return Builder;
    }
    // A state of the class (Parent: the state it extends).
    UState* State(const char16_t* Name, UState* Parent = nullptr, uint32_t StateBits = 0)
    {
        UState* Made = static_cast<UState*>(UObject::MakeObject(UState::StaticClass(), Class, FName(Name), OF_Public));
        Made->BaseField = Parent;
        Made->StateBits = StateBits;
        Made->LabelTablePos = 0xFFFF;
        Made->ProbeEnableBits = ~0ull;
        Class->AddChild(Made);
        States.push_back(Made);
        return Made;
    }

    // Links every function and state and the class, binds the natives and
    // builds the default object.
    UClass* Finish()
    {
        for (FScriptFunctionBuilder& Builder : Functions)
            Builder.Finish();
        FSerializer Empty;
        for (UState* Made : States)
            Made->LinkProperties(Empty, 1);
        Class->LinkProperties(Empty, 1);
        Class->BindNativeCode();
        for (FScriptFunctionBuilder& Builder : Functions)
            Builder.Function->BindNativeCode();
        Class->PrepareDefaultObject(Class->GetValueBlockSize());
        return Class;
    }

    UClass* Class = nullptr;
    std::deque<FScriptFunctionBuilder> Functions; // references stay valid as functions are added
    std::vector<UState*> States;
};

// A struct of members of one kind (Vector and Quat of floats, Rotator of
// ints) in Outer, linked.
template <class TProperty>
UStruct* MakeUniformStruct(UObject* Outer, const char16_t* Name, std::initializer_list<const char16_t*> Members)
{
    UStruct* Struct = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Outer, FName(Name), OF_Public));
    std::vector<const char16_t*> Ordered(Members);
    for (auto It = Ordered.rbegin(); It != Ordered.rend(); ++It)
        DeclareProperty<TProperty>(Struct, *It, 0);
    FSerializer Empty;
    Struct->LinkProperties(Empty, 1);
    return Struct;
}
inline UStruct* MakeFloatStruct(UObject* Outer, const char16_t* Name, std::initializer_list<const char16_t*> Members)
{
    return MakeUniformStruct<UFloatProperty>(Outer, Name, Members);
}
} // namespace ScriptAsm
