// The object system's rows of the native function tables: the intrinsic
// opcodes, the operators, the casts and the indexed natives of the class
// Object, each with its key and its entry.

#include "object/startup/CoreNatives.h"

#include "object/objects/Class.h"
#include "object/objects/NativeTables.h"
#include "object/script/ScriptHandlers.h"
#include "object/script/ScriptVM.h"
#include "object/startup/Commandlet.h"

#include <cstdint>

namespace
{
struct FIntrinsicRow
{
    int32_t Token;
    FBytecodeHandler Handler;
    const char16_t* Name;
};

// Operator rows: the number and the registered name; the handler comes
// from the operator table.
struct FOperatorRow
{
    int32_t Index;
    const char16_t* FunctionName;
};

// Tokens 8, 12, 23, 46, 47, 50 and 75 stay undefined: 8, 12, 23, 46 and 47
// are markers that other handlers read. Tokens 11 and 45 share one handler.
constexpr FIntrinsicRow IntrinsicRows[] = {
    {0, &ScriptOpcodes::TokLocal, u"TokLocal"},
    {1, &ScriptOpcodes::TokInstance, u"TokInstance"},
    {2, &ScriptOpcodes::TokClassDefault, u"TokClassDefault"},
    {3, &ScriptOpcodes::TokCast, u"TokCast"},
    {4, &ScriptOpcodes::TokSkippable, u"TokSkippable"},
    {5, &ScriptOpcodes::TokJumpUnless, u"TokJumpUnless"},
    {6, &ScriptOpcodes::TokStopCode, u"TokStopCode"},
    {7, &ScriptOpcodes::TokSwitch, u"TokSwitch"},
    {9, &ScriptOpcodes::TokJump, u"TokJump"},
    {10, &ScriptOpcodes::TokAssert, u"TokAssert"},
    {11, &ScriptOpcodes::TokNothing, u"TokNothing"},
    {13, &ScriptOpcodes::TokGotoLabel, u"TokGotoLabel"},
    {14, &ScriptOpcodes::TokDiscardString, u"TokDiscardString"},
    {15, &ScriptOpcodes::TokAssign, u"TokAssign"},
    {16, &ScriptOpcodes::TokDynElement, u"TokDynElement"},
    {17, &ScriptOpcodes::TokNewObject, u"TokNewObject"},
    {18, &ScriptOpcodes::TokClassContext, u"TokClassContext"},
    {19, &ScriptOpcodes::TokClassCast, u"TokClassCast"},
    {20, &ScriptOpcodes::TokAssignBool, u"TokAssignBool"},
    {21, &ScriptOpcodes::TokEndOfArguments, u"TokEndOfArguments"},
    {22, &ScriptOpcodes::TokSelf, u"TokSelf"},
    {24, &ScriptOpcodes::TokObjectContext, u"TokObjectContext"},
    {25, &ScriptOpcodes::TokFixedElement, u"TokFixedElement"},
    {26, &ScriptOpcodes::TokCallByName, u"TokCallByName"},
    {27, &ScriptOpcodes::TokCallDirect, u"TokCallDirect"},
    {28, &ScriptOpcodes::TokInt, u"TokInt"},
    {29, &ScriptOpcodes::TokFloat, u"TokFloat"},
    {30, &ScriptOpcodes::TokString, u"TokString"},
    {31, &ScriptOpcodes::TokObject, u"TokObject"},
    {32, &ScriptOpcodes::TokName, u"TokName"},
    {33, &ScriptOpcodes::TokRotator, u"TokRotator"},
    {34, &ScriptOpcodes::TokVector, u"TokVector"},
    {35, &ScriptOpcodes::TokByte, u"TokByte"},
    {36, &ScriptOpcodes::TokIntZero, u"TokIntZero"},
    {37, &ScriptOpcodes::TokIntOne, u"TokIntOne"},
    {38, &ScriptOpcodes::TokTrue, u"TokTrue"},
    {39, &ScriptOpcodes::TokFalse, u"TokFalse"},
    {40, &ScriptOpcodes::TokLocalAlt, u"TokLocalAlt"},
    {41, &ScriptOpcodes::TokNoObject, u"TokNoObject"},
    {42, &ScriptOpcodes::TokIntByte, u"TokIntByte"},
    {43, &ScriptOpcodes::TokBoolVariable, u"TokBoolVariable"},
    {44, &ScriptOpcodes::TokObjectCast, u"TokObjectCast"},
    {45, &ScriptOpcodes::TokNothing, u"TokNothing"},
    {48, &ScriptOpcodes::TokStructEqual, u"TokStructEqual"},
    {49, &ScriptOpcodes::TokStructNotEqual, u"TokStructNotEqual"},
    {51, &ScriptOpcodes::TokStructMember, u"TokStructMember"},
    {52, &ScriptOpcodes::TokDynLength, u"TokDynLength"},
    {53, &ScriptOpcodes::TokCallClassFunction, u"TokCallClassFunction"},
    {54, &ScriptOpcodes::TokDynInsert, u"TokDynInsert"},
    {55, &ScriptOpcodes::TokDynRemove, u"TokDynRemove"},
    {56, &ScriptOpcodes::TokCallDelegate, u"TokCallDelegate"},
    {57, &ScriptOpcodes::TokDelegateValue, u"TokDelegateValue"},
    {58, &ScriptOpcodes::TokAssignDelegate, u"TokAssignDelegate"},
    {59, &CallNativeByIndex, u"CallNativeByIndex"},
    {60, &CallNativeByIndex, u"CallNativeByIndex"},
    {61, &CallNativeByIndex, u"CallNativeByIndex"},
    {62, &CallNativeByIndex, u"CallNativeByIndex"},
    {63, &CallNativeByIndex, u"CallNativeByIndex"},
    {64, &CallNativeByIndex, u"CallNativeByIndex"},
    {65, &CallNativeByIndex, u"CallNativeByIndex"},
    {66, &CallNativeByIndex, u"CallNativeByIndex"},
    {67, &CallNativeByIndex, u"CallNativeByIndex"},
    {68, &CallNativeByIndex, u"CallNativeByIndex"},
    {69, &CallNativeByIndex, u"CallNativeByIndex"},
    {70, &CallNativeByIndex, u"CallNativeByIndex"},
    {71, &CallNativeByIndex, u"CallNativeByIndex"},
    {72, &CallNativeByIndex, u"CallNativeByIndex"},
    {73, &CallNativeByIndex, u"CallNativeByIndex"},
    {74, &CallNativeByIndex, u"CallNativeByIndex"},
    {76, &ScriptOpcodes::TokOperator, u"TokOperator"},
};

// Operator n lands in handler slot n + 77.
constexpr FOperatorRow OperatorRows[] = {
    {1, u"execSubtractEqual_IntInt"},
    {2, u"execAddAdd_PreInt"},
    {3, u"execSubtractSubtract_PreInt"},
    {4, u"execAddAdd_Int"},
    {5, u"execSubtractSubtract_Int"},
    {6, u"execAddEqual_IntInt"},
    {7, u"execAndAnd_BoolBool"},
    {8, u"execEqualEqual_BoolBool"},
    {9, u"execNot_PreBool"},
    {10, u"execNotEqual_BoolBool"},
    {11, u"execXorXor_BoolBool"},
    {12, u"execOrOr_BoolBool"},
    {13, u"execMultiplyEqual_ByteByte"},
    {14, u"execDivideEqual_ByteByte"},
    {15, u"execAddEqual_ByteByte"},
    {16, u"execSubtractEqual_ByteByte"},
    {17, u"execAddAdd_PreByte"},
    {18, u"execSubtractSubtract_PreByte"},
    {19, u"execAddAdd_Byte"},
    {20, u"execSubtractSubtract_Byte"},
    {21, u"execComplement_PreInt"},
    {22, u"execGreaterGreaterGreater_IntInt"},
    {23, u"execSubtract_PreInt"},
    {24, u"execMultiply_IntInt"},
    {25, u"execDivide_IntInt"},
    {26, u"execAdd_IntInt"},
    {27, u"execSubtract_IntInt"},
    {28, u"execGreaterGreater_IntInt"},
    {29, u"execLess_IntInt"},
    {30, u"execGreater_IntInt"},
    {31, u"execLessEqual_IntInt"},
    {32, u"execGreaterEqual_IntInt"},
    {33, u"execEqualEqual_IntInt"},
    {34, u"execNotEqual_IntInt"},
    {35, u"execAnd_IntInt"},
    {36, u"execXor_IntInt"},
    {37, u"execOr_IntInt"},
    {38, u"execMultiplyEqual_IntFloat"},
    {39, u"execDivideEqual_IntFloat"},
    {40, u"execLessLess_IntInt"},
    {41, u"execSubtract_PreFloat"},
    {42, u"execMultiplyMultiply_FloatFloat"},
    {43, u"execMultiply_FloatFloat"},
    {44, u"execDivide_FloatFloat"},
    {45, u"execPercent_FloatFloat"},
    {46, u"execAdd_FloatFloat"},
    {47, u"execSubtract_FloatFloat"},
    {48, u"execLess_FloatFloat"},
    {49, u"execGreater_FloatFloat"},
    {50, u"execLessEqual_FloatFloat"},
    {51, u"execGreaterEqual_FloatFloat"},
    {52, u"execEqualEqual_FloatFloat"},
    {53, u"execNotEqual_FloatFloat"},
    {54, u"execComplementEqual_FloatFloat"},
    {55, u"execMultiplyEqual_FloatFloat"},
    {56, u"execDivideEqual_FloatFloat"},
    {57, u"execAddEqual_FloatFloat"},
    {58, u"execSubtractEqual_FloatFloat"},
    {59, u"execSubtract_PreVector"},
    {60, u"execMultiply_VectorFloat"},
    {61, u"execMultiply_FloatVector"},
    {62, u"execMultiply_VectorVector"},
    {63, u"execDivide_VectorFloat"},
    {64, u"execAdd_VectorVector"},
    {65, u"execSubtract_VectorVector"},
    {66, u"execLessLess_VectorRotator"},
    {67, u"execGreaterGreater_VectorRotator"},
    {68, u"execEqualEqual_VectorVector"},
    {69, u"execNotEqual_VectorVector"},
    {70, u"execDot_VectorVector"},
    {71, u"execCross_VectorVector"},
    {72, u"execMultiplyEqual_VectorFloat"},
    {73, u"execMultiplyEqual_VectorVector"},
    {74, u"execDivideEqual_VectorFloat"},
    {75, u"execAddEqual_VectorVector"},
    {76, u"execSubtractEqual_VectorVector"},
    {77, u"execEqualEqual_RotatorRotator"},
    {78, u"execNotEqual_RotatorRotator"},
    {79, u"execMultiply_RotatorFloat"},
    {80, u"execMultiply_FloatRotator"},
    {81, u"execDivide_RotatorFloat"},
    {82, u"execMultiplyEqual_RotatorFloat"},
    {83, u"execDivideEqual_RotatorFloat"},
    {84, u"execAdd_RotatorRotator"},
    {85, u"execSubtract_RotatorRotator"},
    {86, u"execAddEqual_RotatorRotator"},
    {87, u"execSubtractEqual_RotatorRotator"},
    {88, u"execConcat_StrStr"},
    {89, u"execAt_StrStr"},
    {90, u"execLess_StrStr"},
    {91, u"execGreater_StrStr"},
    {92, u"execLessEqual_StrStr"},
    {93, u"execGreaterEqual_StrStr"},
    {94, u"execEqualEqual_StrStr"},
    {95, u"execNotEqual_StrStr"},
    {96, u"execComplementEqual_StrStr"},
    {97, u"execEqualEqual_NameName"},
    {98, u"execNotEqual_NameName"},
    {99, u"execEqualEqual_ObjectObject"},
    {100, u"execNotEqual_ObjectObject"},
    {101, u"execSubtract_ColorColor"},
    {102, u"execMultiply_FloatColor"},
    {103, u"execAdd_ColorColor"},
    {104, u"execMultiply_ColorFloat"},
};

constexpr FNativeFunctionRow NativeRows[] = {
    {106, &ObjectNatives::execRand, u"UObject", u"execRand"},
    {127, &ObjectNatives::execMid, u"UObject", u"execMid"},
    {128, &ObjectNatives::execLeft, u"UObject", u"execLeft"},
    {129, &ObjectNatives::execFClamp, u"UObject", u"execFClamp"},
    {130, &ObjectNatives::execLerp, u"UObject", u"execLerp"},
    {131, &ObjectNatives::execSmerp, u"UObject", u"execSmerp"},
    {134, &ObjectNatives::execVSize, u"UObject", u"execVSize"},
    {135, &ObjectNatives::execNormal, u"UObject", u"execNormal"},
    {136, &ObjectNatives::execInvert, u"UObject", u"execInvert"},
    {137, &ObjectNatives::execVRand, u"UObject", u"execVRand"},
    {138, &ObjectNatives::execMirrorVectorByNormal, u"UObject", u"execMirrorVectorByNormal"},
    {139, &ObjectNatives::execIsNullVector, u"UObject", u"execIsNullVector"},
    {140, &ObjectNatives::execMin, u"UObject", u"execMin"},
    {141, &ObjectNatives::execGotoState, u"UObject", u"execGotoState"},
    {143, &ObjectNatives::execClassIsChildOf, u"UObject", u"execClassIsChildOf"},
    {144, &ObjectNatives::execMax, u"UObject", u"execMax"},
    {145, &ObjectNatives::execClamp, u"UObject", u"execClamp"},
    {146, &ObjectNatives::execAbs, u"UObject", u"execAbs"},
    {147, &ObjectNatives::execSin, u"UObject", u"execSin"},
    {149, &ObjectNatives::execFMax, u"UObject", u"execFMax"},
    {153, &ObjectNatives::execEnable, u"UObject", u"execEnable"},
    {154, &ObjectNatives::execDisable, u"UObject", u"execDisable"},
    {160, &ObjectNatives::execAsin, u"UObject", u"execAsin"},
    {161, &ObjectNatives::execAcos, u"UObject", u"execAcos"},
    {162, &ObjectNatives::execTurnAroundAxis, u"UObject", u"execTurnAroundAxis"},
    {163, &ObjectNatives::execRotRand, u"UObject", u"execRotRand"},
    {164, &ObjectNatives::execOrthoRotation, u"UObject", u"execOrthoRotation"},
    {165, &ObjectNatives::execNormalize, u"UObject", u"execNormalize"},
    {166, &ObjectNatives::execClockwiseFrom_IntInt, u"UObject", u"execClockwiseFrom_IntInt"},
    {188, &ObjectNatives::execCos, u"UObject", u"execCos"},
    {189, &ObjectNatives::execTan, u"UObject", u"execTan"},
    {190, &ObjectNatives::execAtan, u"UObject", u"execAtan"},
    {191, &ObjectNatives::execExp, u"UObject", u"execExp"},
    {192, &ObjectNatives::execLoge, u"UObject", u"execLoge"},
    {193, &ObjectNatives::execSqrt, u"UObject", u"execSqrt"},
    {194, &ObjectNatives::execSquare, u"UObject", u"execSquare"},
    {195, &ObjectNatives::execFRand, u"UObject", u"execFRand"},
    {196, &ObjectNatives::execLen, u"UObject", u"execLen"},
    {197, &ObjectNatives::execInStr, u"UObject", u"execInStr"},
    {229, &ObjectNatives::execGetAxes, u"UObject", u"execGetAxes"},
    {230, &ObjectNatives::execGetUnAxes, u"UObject", u"execGetUnAxes"},
    {231, &ObjectNatives::execLog, u"UObject", u"execLog"},
    {232, &ObjectNatives::execWarn, u"UObject", u"execWarn"},
    {234, &ObjectNatives::execRight, u"UObject", u"execRight"},
    {235, &ObjectNatives::execCaps, u"UObject", u"execCaps"},
    {236, &ObjectNatives::execChr, u"UObject", u"execChr"},
    {237, &ObjectNatives::execAsc, u"UObject", u"execAsc"},
    {244, &ObjectNatives::execFMin, u"UObject", u"execFMin"},
    {401, &UCommandlet::execMain, u"UCommandlet", u"execMain"},
    {405, &ObjectNatives::execLocalize, u"UObject", u"execLocalize"},
    {406, &ObjectNatives::execIsInState, u"UObject", u"execIsInState"},
    {407, &ObjectNatives::execGetStateName, u"UObject", u"execGetStateName"},
    {408, &ObjectNatives::execIsA, u"UObject", u"execIsA"},
    {409, &ObjectNatives::execGetPropertyText, u"UObject", u"execGetPropertyText"},
    {410, &ObjectNatives::execGetEnum, u"UObject", u"execGetEnum"},
    {411, &ObjectNatives::execDynamicLoadObject_Fname, u"UObject", u"execDynamicLoadObject_Fname"},
    {412, &ObjectNatives::execIsPsx2, u"UObject", u"execIsPsx2"},
    {413, &ObjectNatives::execIsPsx2, u"UObject", u"execIsXbox"},
    {414, &ObjectNatives::execSaveConfig, u"UObject", u"execSaveConfig"},
    {415, &ObjectNatives::execStaticSaveConfig, u"UObject", u"execStaticSaveConfig"},
    {437, &ObjectNatives::execListClass, u"UObject", u"execListClass"},
    {438, &ObjectNatives::execPackW, u"UObject", u"execPackW"},
    {439, &ObjectNatives::execPackLW, u"UObject", u"execPackLW"},
    {440, &ObjectNatives::execPackW, u"UObject", u"execPackHW"},
    {441, &ObjectNatives::execGetPackedLW, u"UObject", u"execGetPackedLW"},
    {442, &ObjectNatives::execGetPackedHW, u"UObject", u"execGetPackedHW"},
    {443, &ObjectNatives::execObjGarbage, u"UObject", u"execObjGarbage"},
    {444, &ObjectNatives::execQuatProduct, u"UObject", u"execQuatProduct"},
    {445, &ObjectNatives::execQuatInvert, u"UObject", u"execQuatInvert"},
    {446, &ObjectNatives::execQuatRotateVector, u"UObject", u"execQuatRotateVector"},
    {447, &ObjectNatives::execQuatFindBetween, u"UObject", u"execQuatFindBetween"},
    {448, &ObjectNatives::execQuatFromAxisAndAngle, u"UObject", u"execQuatFromAxisAndAngle"},
    {449, &ObjectNatives::execLog, u"UObject", u"execBeginState"},
    {450, &ObjectNatives::execLog, u"UObject", u"execEndState"},
};

static_assert(sizeof(IntrinsicRows) / sizeof(IntrinsicRows[0]) == 70);
static_assert(sizeof(OperatorRows) / sizeof(OperatorRows[0]) == 104);
static_assert(sizeof(NativeRows) / sizeof(NativeRows[0]) == 74);

constexpr bool OperatorsInOrder()
{
    for (int32_t I = 0; I < 104; ++I)
        if (OperatorRows[I].Index != I + 1)
            return false;
    return true;
}
static_assert(OperatorsInOrder());

} // namespace

void RegisterCoreNatives()
{
    for (const FIntrinsicRow& Row : IntrinsicRows)
        RegisterIntrinsicHandler(Row.Token, Row.Handler, Row.Name);
    for (const FOperatorRow& Row : OperatorRows)
        UClass::RegisterOperatorFunction(Row.Index, ObjectNatives::GetOperatorHandler(Row.Index), u"UObject",
                                         Row.FunctionName);
    // Cast codes 0 to 31; 32 to 34 stay undefined.
    for (int32_t CastCode = 0; CastCode < 32; ++CastCode)
        UClass::RegisterCastFunction(CastCode, ScriptCasts::GetCoreCastHandler(CastCode));
    RegisterNativeFunctionRows(NativeRows);
}
