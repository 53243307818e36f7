// The object system's rows of the native function tables. Each row names
// its key and its entry; entries whose bodies the script machine does not
// have yet are the tables' undefined handlers, which report when reached.

#include "object/CoreNatives.h"

#include "object/Class.h"
#include "object/NativeTables.h"

#include <cstdint>

namespace
{
// One bytecode token with its handler and its name. RegisterCoreNatives hands the three fields to
// RegisterIntrinsicHandler one row at a time. The token is written in the row and not taken from
// the row's position, so the unused numbers need no filler rows: the row for token 7 is followed
// directly by the one for token 9.
struct FIntrinsicRow
{
    // Runs from 0 to 76 in the table. Operators start above that range: operator 1 lands in slot
    // 78 and operator 104 in slot 181, so no operator takes the place of a token listed here.
    int32_t Token;
    // Every row points to UndefinedBytecodeHandler for now. To give a token a body, change this
    // pointer in its row; the token, the name, the row count and the registration loop stay as
    // they are. The table is constexpr, so the value has to be the address of a function known at
    // compile time.
    FBytecodeHandler Handler;
    // Points to a string literal, which lives as long as the program, so the pointer stays valid
    // after registration. The name is a label and not a key, because it repeats: tokens 59 to 74
    // are all CallNativeByIndex, and tokens 11 and 45 are both TokNothing. Look a row up by its
    // token instead.
    const char16_t* Name;
};

// One conversion between script values. There is no name field, so the remark beside each row is
// the only place in this table that tells which conversion a code stands for; keep the two
// together when a row is edited. The handler has the same type as a token's handler, but the rows
// go to a different registration function, so cast code 5 and token 5 are separate entries.
struct FCastRow
{
    // Equal to the row's position, counted from 0, which CastsInOrder checks during the build.
    // Writing the code out still pays: a row that is moved, doubled or left out stops the build
    // instead of silently shifting every conversion after it.
    int32_t CastCode;
    // Passed unchanged to UClass::RegisterCastFunction. A finished conversion replaces the pointer
    // in its own row only, since rows share nothing but the undefined handler.
    FBytecodeHandler Handler;
};

// Tokens 8, 12, 23, 46, 47, 50 and 75 stay undefined: 8, 12, 23, 46 and 47
// are markers that other handlers read. Tokens 11 and 45 share one handler.
constexpr FIntrinsicRow IntrinsicRows[] = {
    {0, &UndefinedBytecodeHandler, u"TokLocal"},
    {1, &UndefinedBytecodeHandler, u"TokInstance"},
    {2, &UndefinedBytecodeHandler, u"TokClassDefault"},
    {3, &UndefinedBytecodeHandler, u"TokCast"},
    {4, &UndefinedBytecodeHandler, u"TokSkippable"},
    {5, &UndefinedBytecodeHandler, u"TokJumpUnless"},
    {6, &UndefinedBytecodeHandler, u"TokStopCode"},
    {7, &UndefinedBytecodeHandler, u"TokSwitch"},
    {9, &UndefinedBytecodeHandler, u"TokJump"},
    {10, &UndefinedBytecodeHandler, u"TokAssert"},
    {11, &UndefinedBytecodeHandler, u"TokNothing"},
    {13, &UndefinedBytecodeHandler, u"TokGotoLabel"},
    {14, &UndefinedBytecodeHandler, u"TokDiscardString"},
    {15, &UndefinedBytecodeHandler, u"TokAssign"},
    {16, &UndefinedBytecodeHandler, u"TokDynElement"},
    {17, &UndefinedBytecodeHandler, u"TokNewObject"},
    {18, &UndefinedBytecodeHandler, u"TokClassContext"},
    {19, &UndefinedBytecodeHandler, u"TokClassCast"},
    {20, &UndefinedBytecodeHandler, u"TokAssignBool"},
    {21, &UndefinedBytecodeHandler, u"TokEndOfArguments"},
    {22, &UndefinedBytecodeHandler, u"TokSelf"},
    {24, &UndefinedBytecodeHandler, u"TokObjectContext"},
    {25, &UndefinedBytecodeHandler, u"TokFixedElement"},
    {26, &UndefinedBytecodeHandler, u"TokCallByName"},
    {27, &UndefinedBytecodeHandler, u"TokCallDirect"},
    {28, &UndefinedBytecodeHandler, u"TokInt"},
    {29, &UndefinedBytecodeHandler, u"TokFloat"},
    {30, &UndefinedBytecodeHandler, u"TokString"},
    {31, &UndefinedBytecodeHandler, u"TokObject"},
    {32, &UndefinedBytecodeHandler, u"TokName"},
    {33, &UndefinedBytecodeHandler, u"TokRotator"},
    {34, &UndefinedBytecodeHandler, u"TokVector"},
    {35, &UndefinedBytecodeHandler, u"TokByte"},
    {36, &UndefinedBytecodeHandler, u"TokIntZero"},
    {37, &UndefinedBytecodeHandler, u"TokIntOne"},
    {38, &UndefinedBytecodeHandler, u"TokTrue"},
    {39, &UndefinedBytecodeHandler, u"TokFalse"},
    {40, &UndefinedBytecodeHandler, u"TokLocalAlt"},
    {41, &UndefinedBytecodeHandler, u"TokNoObject"},
    {42, &UndefinedBytecodeHandler, u"TokIntByte"},
    {43, &UndefinedBytecodeHandler, u"TokBoolVariable"},
    {44, &UndefinedBytecodeHandler, u"TokObjectCast"},
    {45, &UndefinedBytecodeHandler, u"TokNothing"},
    {48, &UndefinedBytecodeHandler, u"TokStructEqual"},
    {49, &UndefinedBytecodeHandler, u"TokStructNotEqual"},
    {51, &UndefinedBytecodeHandler, u"TokStructMember"},
    {52, &UndefinedBytecodeHandler, u"TokDynLength"},
    {53, &UndefinedBytecodeHandler, u"TokCallClassFunction"},
    {54, &UndefinedBytecodeHandler, u"TokDynInsert"},
    {55, &UndefinedBytecodeHandler, u"TokDynRemove"},
    {56, &UndefinedBytecodeHandler, u"TokCallDelegate"},
    {57, &UndefinedBytecodeHandler, u"TokDelegateValue"},
    {58, &UndefinedBytecodeHandler, u"TokAssignDelegate"},
    {59, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {60, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {61, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {62, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {63, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {64, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {65, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {66, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {67, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {68, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {69, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {70, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {71, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {72, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {73, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {74, &UndefinedBytecodeHandler, u"CallNativeByIndex"},
    {76, &UndefinedBytecodeHandler, u"TokOperator"},
};

// Operator n lands in handler slot n + 77.
constexpr FBytecodeHandlerRow OperatorRows[] = {
    {1, &UndefinedBytecodeHandler, u"UObject", u"execSubtractEqual_IntInt"},
    {2, &UndefinedBytecodeHandler, u"UObject", u"execAddAdd_PreInt"},
    {3, &UndefinedBytecodeHandler, u"UObject", u"execSubtractSubtract_PreInt"},
    {4, &UndefinedBytecodeHandler, u"UObject", u"execAddAdd_Int"},
    {5, &UndefinedBytecodeHandler, u"UObject", u"execSubtractSubtract_Int"},
    {6, &UndefinedBytecodeHandler, u"UObject", u"execAddEqual_IntInt"},
    {7, &UndefinedBytecodeHandler, u"UObject", u"execAndAnd_BoolBool"},
    {8, &UndefinedBytecodeHandler, u"UObject", u"execEqualEqual_BoolBool"},
    {9, &UndefinedBytecodeHandler, u"UObject", u"execNot_PreBool"},
    {10, &UndefinedBytecodeHandler, u"UObject", u"execNotEqual_BoolBool"},
    {11, &UndefinedBytecodeHandler, u"UObject", u"execXorXor_BoolBool"},
    {12, &UndefinedBytecodeHandler, u"UObject", u"execOrOr_BoolBool"},
    {13, &UndefinedBytecodeHandler, u"UObject", u"execMultiplyEqual_ByteByte"},
    {14, &UndefinedBytecodeHandler, u"UObject", u"execDivideEqual_ByteByte"},
    {15, &UndefinedBytecodeHandler, u"UObject", u"execAddEqual_ByteByte"},
    {16, &UndefinedBytecodeHandler, u"UObject", u"execSubtractEqual_ByteByte"},
    {17, &UndefinedBytecodeHandler, u"UObject", u"execAddAdd_PreByte"},
    {18, &UndefinedBytecodeHandler, u"UObject", u"execSubtractSubtract_PreByte"},
    {19, &UndefinedBytecodeHandler, u"UObject", u"execAddAdd_Byte"},
    {20, &UndefinedBytecodeHandler, u"UObject", u"execSubtractSubtract_Byte"},
    {21, &UndefinedBytecodeHandler, u"UObject", u"execComplement_PreInt"},
    {22, &UndefinedBytecodeHandler, u"UObject", u"execGreaterGreaterGreater_IntInt"},
    {23, &UndefinedBytecodeHandler, u"UObject", u"execSubtract_PreInt"},
    {24, &UndefinedBytecodeHandler, u"UObject", u"execMultiply_IntInt"},
    {25, &UndefinedBytecodeHandler, u"UObject", u"execDivide_IntInt"},
    {26, &UndefinedBytecodeHandler, u"UObject", u"execAdd_IntInt"},
    {27, &UndefinedBytecodeHandler, u"UObject", u"execSubtract_IntInt"},
    {28, &UndefinedBytecodeHandler, u"UObject", u"execGreaterGreater_IntInt"},
    {29, &UndefinedBytecodeHandler, u"UObject", u"execLess_IntInt"},
    {30, &UndefinedBytecodeHandler, u"UObject", u"execGreater_IntInt"},
    {31, &UndefinedBytecodeHandler, u"UObject", u"execLessEqual_IntInt"},
    {32, &UndefinedBytecodeHandler, u"UObject", u"execGreaterEqual_IntInt"},
    {33, &UndefinedBytecodeHandler, u"UObject", u"execEqualEqual_IntInt"},
    {34, &UndefinedBytecodeHandler, u"UObject", u"execNotEqual_IntInt"},
    {35, &UndefinedBytecodeHandler, u"UObject", u"execAnd_IntInt"},
    {36, &UndefinedBytecodeHandler, u"UObject", u"execXor_IntInt"},
    {37, &UndefinedBytecodeHandler, u"UObject", u"execOr_IntInt"},
    {38, &UndefinedBytecodeHandler, u"UObject", u"execMultiplyEqual_IntFloat"},
    {39, &UndefinedBytecodeHandler, u"UObject", u"execDivideEqual_IntFloat"},
    {40, &UndefinedBytecodeHandler, u"UObject", u"execLessLess_IntInt"},
    {41, &UndefinedBytecodeHandler, u"UObject", u"execSubtract_PreFloat"},
    {42, &UndefinedBytecodeHandler, u"UObject", u"execMultiplyMultiply_FloatFloat"},
    {43, &UndefinedBytecodeHandler, u"UObject", u"execMultiply_FloatFloat"},
    {44, &UndefinedBytecodeHandler, u"UObject", u"execDivide_FloatFloat"},
    {45, &UndefinedBytecodeHandler, u"UObject", u"execPercent_FloatFloat"},
    {46, &UndefinedBytecodeHandler, u"UObject", u"execAdd_FloatFloat"},
    {47, &UndefinedBytecodeHandler, u"UObject", u"execSubtract_FloatFloat"},
    {48, &UndefinedBytecodeHandler, u"UObject", u"execLess_FloatFloat"},
    {49, &UndefinedBytecodeHandler, u"UObject", u"execGreater_FloatFloat"},
    {50, &UndefinedBytecodeHandler, u"UObject", u"execLessEqual_FloatFloat"},
    {51, &UndefinedBytecodeHandler, u"UObject", u"execGreaterEqual_FloatFloat"},
    {52, &UndefinedBytecodeHandler, u"UObject", u"execEqualEqual_FloatFloat"},
    {53, &UndefinedBytecodeHandler, u"UObject", u"execNotEqual_FloatFloat"},
    {54, &UndefinedBytecodeHandler, u"UObject", u"execComplementEqual_FloatFloat"},
    {55, &UndefinedBytecodeHandler, u"UObject", u"execMultiplyEqual_FloatFloat"},
    {56, &UndefinedBytecodeHandler, u"UObject", u"execDivideEqual_FloatFloat"},
    {57, &UndefinedBytecodeHandler, u"UObject", u"execAddEqual_FloatFloat"},
    {58, &UndefinedBytecodeHandler, u"UObject", u"execSubtractEqual_FloatFloat"},
    {59, &UndefinedBytecodeHandler, u"UObject", u"execSubtract_PreVector"},
    {60, &UndefinedBytecodeHandler, u"UObject", u"execMultiply_VectorFloat"},
    {61, &UndefinedBytecodeHandler, u"UObject", u"execMultiply_FloatVector"},
    {62, &UndefinedBytecodeHandler, u"UObject", u"execMultiply_VectorVector"},
    {63, &UndefinedBytecodeHandler, u"UObject", u"execDivide_VectorFloat"},
    {64, &UndefinedBytecodeHandler, u"UObject", u"execAdd_VectorVector"},
    {65, &UndefinedBytecodeHandler, u"UObject", u"execSubtract_VectorVector"},
    {66, &UndefinedBytecodeHandler, u"UObject", u"execLessLess_VectorRotator"},
    {67, &UndefinedBytecodeHandler, u"UObject", u"execGreaterGreater_VectorRotator"},
    {68, &UndefinedBytecodeHandler, u"UObject", u"execEqualEqual_VectorVector"},
    {69, &UndefinedBytecodeHandler, u"UObject", u"execNotEqual_VectorVector"},
    {70, &UndefinedBytecodeHandler, u"UObject", u"execDot_VectorVector"},
    {71, &UndefinedBytecodeHandler, u"UObject", u"execCross_VectorVector"},
    {72, &UndefinedBytecodeHandler, u"UObject", u"execMultiplyEqual_VectorFloat"},
    {73, &UndefinedBytecodeHandler, u"UObject", u"execMultiplyEqual_VectorVector"},
    {74, &UndefinedBytecodeHandler, u"UObject", u"execDivideEqual_VectorFloat"},
    {75, &UndefinedBytecodeHandler, u"UObject", u"execAddEqual_VectorVector"},
    {76, &UndefinedBytecodeHandler, u"UObject", u"execSubtractEqual_VectorVector"},
    {77, &UndefinedBytecodeHandler, u"UObject", u"execEqualEqual_RotatorRotator"},
    {78, &UndefinedBytecodeHandler, u"UObject", u"execNotEqual_RotatorRotator"},
    {79, &UndefinedBytecodeHandler, u"UObject", u"execMultiply_RotatorFloat"},
    {80, &UndefinedBytecodeHandler, u"UObject", u"execMultiply_FloatRotator"},
    {81, &UndefinedBytecodeHandler, u"UObject", u"execDivide_RotatorFloat"},
    {82, &UndefinedBytecodeHandler, u"UObject", u"execMultiplyEqual_RotatorFloat"},
    {83, &UndefinedBytecodeHandler, u"UObject", u"execDivideEqual_RotatorFloat"},
    {84, &UndefinedBytecodeHandler, u"UObject", u"execAdd_RotatorRotator"},
    {85, &UndefinedBytecodeHandler, u"UObject", u"execSubtract_RotatorRotator"},
    {86, &UndefinedBytecodeHandler, u"UObject", u"execAddEqual_RotatorRotator"},
    {87, &UndefinedBytecodeHandler, u"UObject", u"execSubtractEqual_RotatorRotator"},
    {88, &UndefinedBytecodeHandler, u"UObject", u"execConcat_StrStr"},
    {89, &UndefinedBytecodeHandler, u"UObject", u"execAt_StrStr"},
    {90, &UndefinedBytecodeHandler, u"UObject", u"execLess_StrStr"},
    {91, &UndefinedBytecodeHandler, u"UObject", u"execGreater_StrStr"},
    {92, &UndefinedBytecodeHandler, u"UObject", u"execLessEqual_StrStr"},
    {93, &UndefinedBytecodeHandler, u"UObject", u"execGreaterEqual_StrStr"},
    {94, &UndefinedBytecodeHandler, u"UObject", u"execEqualEqual_StrStr"},
    {95, &UndefinedBytecodeHandler, u"UObject", u"execNotEqual_StrStr"},
    {96, &UndefinedBytecodeHandler, u"UObject", u"execComplementEqual_StrStr"},
    {97, &UndefinedBytecodeHandler, u"UObject", u"execEqualEqual_NameName"},
    {98, &UndefinedBytecodeHandler, u"UObject", u"execNotEqual_NameName"},
    {99, &UndefinedBytecodeHandler, u"UObject", u"execEqualEqual_ObjectObject"},
    {100, &UndefinedBytecodeHandler, u"UObject", u"execNotEqual_ObjectObject"},
    {101, &UndefinedBytecodeHandler, u"UObject", u"execSubtract_ColorColor"},
    {102, &UndefinedBytecodeHandler, u"UObject", u"execMultiply_FloatColor"},
    {103, &UndefinedBytecodeHandler, u"UObject", u"execAdd_ColorColor"},
    {104, &UndefinedBytecodeHandler, u"UObject", u"execMultiply_ColorFloat"},
};

// Cast codes 32 to 34 stay undefined.
constexpr FCastRow CastRows[] = {
    {0, &UndefinedBytecodeHandler}, // rotator to vector
    {1, &UndefinedBytecodeHandler}, // byte to int
    {2, &UndefinedBytecodeHandler}, // byte to bool
    {3, &UndefinedBytecodeHandler}, // byte to float
    {4, &UndefinedBytecodeHandler}, // int to byte
    {5, &UndefinedBytecodeHandler}, // int to bool
    {6, &UndefinedBytecodeHandler}, // int to float
    {7, &UndefinedBytecodeHandler}, // bool to byte
    {8, &UndefinedBytecodeHandler}, // bool to int
    {9, &UndefinedBytecodeHandler}, // bool to float
    {10, &UndefinedBytecodeHandler}, // float to byte
    {11, &UndefinedBytecodeHandler}, // float to int
    {12, &UndefinedBytecodeHandler}, // float to bool
    {13, &UndefinedBytecodeHandler}, // object to bool
    {14, &UndefinedBytecodeHandler}, // name to bool
    {15, &UndefinedBytecodeHandler}, // string to byte
    {16, &UndefinedBytecodeHandler}, // string to int
    {17, &UndefinedBytecodeHandler}, // string to bool
    {18, &UndefinedBytecodeHandler}, // string to float
    {19, &UndefinedBytecodeHandler}, // string to vector
    {20, &UndefinedBytecodeHandler}, // string to rotator
    {21, &UndefinedBytecodeHandler}, // vector to bool
    {22, &UndefinedBytecodeHandler}, // vector to rotator
    {23, &UndefinedBytecodeHandler}, // rotator to bool
    {24, &UndefinedBytecodeHandler}, // byte to string
    {25, &UndefinedBytecodeHandler}, // int to string
    {26, &UndefinedBytecodeHandler}, // bool to string
    {27, &UndefinedBytecodeHandler}, // float to string
    {28, &UndefinedBytecodeHandler}, // object to string
    {29, &UndefinedBytecodeHandler}, // name to string
    {30, &UndefinedBytecodeHandler}, // vector to string
    {31, &UndefinedBytecodeHandler}, // rotator to string
};

// Functions reached by a native index. The indices run upward from 106 to 450 with wide gaps, so a
// row's position says nothing about its index, and no order check like the ones for operators and
// casts can apply. Whoever adds a row has to pick an index that is not in the list yet. The
// numbers are also apart from the handler slots: 106 is execRand here, while operator 29 lands in
// handler slot 106. The entries use UndefinedNative, not the bytecode handler of the other three
// tables. One row, 401, belongs to UCommandlet; the rest belong to UObject.
constexpr FNativeFunctionRow NativeRows[] = {
    {106, &UndefinedNative, u"UObject", u"execRand"},
    {127, &UndefinedNative, u"UObject", u"execMid"},
    {128, &UndefinedNative, u"UObject", u"execLeft"},
    {129, &UndefinedNative, u"UObject", u"execFClamp"},
    {130, &UndefinedNative, u"UObject", u"execLerp"},
    {131, &UndefinedNative, u"UObject", u"execSmerp"},
    {134, &UndefinedNative, u"UObject", u"execVSize"},
    {135, &UndefinedNative, u"UObject", u"execNormal"},
    {136, &UndefinedNative, u"UObject", u"execInvert"},
    {137, &UndefinedNative, u"UObject", u"execVRand"},
    {138, &UndefinedNative, u"UObject", u"execMirrorVectorByNormal"},
    {139, &UndefinedNative, u"UObject", u"execIsNullVector"},
    {140, &UndefinedNative, u"UObject", u"execMin"},
    {141, &UndefinedNative, u"UObject", u"execGotoState"},
    {143, &UndefinedNative, u"UObject", u"execClassIsChildOf"},
    {144, &UndefinedNative, u"UObject", u"execMax"},
    {145, &UndefinedNative, u"UObject", u"execClamp"},
    {146, &UndefinedNative, u"UObject", u"execAbs"},
    {147, &UndefinedNative, u"UObject", u"execSin"},
    {149, &UndefinedNative, u"UObject", u"execFMax"},
    {153, &UndefinedNative, u"UObject", u"execEnable"},
    {154, &UndefinedNative, u"UObject", u"execDisable"},
    {160, &UndefinedNative, u"UObject", u"execAsin"},
    {161, &UndefinedNative, u"UObject", u"execAcos"},
    {162, &UndefinedNative, u"UObject", u"execTurnAroundAxis"},
    {163, &UndefinedNative, u"UObject", u"execRotRand"},
    {164, &UndefinedNative, u"UObject", u"execOrthoRotation"},
    {165, &UndefinedNative, u"UObject", u"execNormalize"},
    {166, &UndefinedNative, u"UObject", u"execClockwiseFrom_IntInt"},
    {188, &UndefinedNative, u"UObject", u"execCos"},
    {189, &UndefinedNative, u"UObject", u"execTan"},
    {190, &UndefinedNative, u"UObject", u"execAtan"},
    {191, &UndefinedNative, u"UObject", u"execExp"},
    {192, &UndefinedNative, u"UObject", u"execLoge"},
    {193, &UndefinedNative, u"UObject", u"execSqrt"},
    {194, &UndefinedNative, u"UObject", u"execSquare"},
    {195, &UndefinedNative, u"UObject", u"execFRand"},
    {196, &UndefinedNative, u"UObject", u"execLen"},
    {197, &UndefinedNative, u"UObject", u"execInStr"},
    {229, &UndefinedNative, u"UObject", u"execGetAxes"},
    {230, &UndefinedNative, u"UObject", u"execGetUnAxes"},
    {231, &UndefinedNative, u"UObject", u"execLog"},
    {232, &UndefinedNative, u"UObject", u"execWarn"},
    {234, &UndefinedNative, u"UObject", u"execRight"},
    {235, &UndefinedNative, u"UObject", u"execCaps"},
    {236, &UndefinedNative, u"UObject", u"execChr"},
    {237, &UndefinedNative, u"UObject", u"execAsc"},
    {244, &UndefinedNative, u"UObject", u"execFMin"},
    {401, &UndefinedNative, u"UCommandlet", u"execMain"},
    {405, &UndefinedNative, u"UObject", u"execLocalize"},
    {406, &UndefinedNative, u"UObject", u"execIsInState"},
    {407, &UndefinedNative, u"UObject", u"execGetStateName"},
    {408, &UndefinedNative, u"UObject", u"execIsA"},
    {409, &UndefinedNative, u"UObject", u"execGetPropertyText"},
    {410, &UndefinedNative, u"UObject", u"execGetEnum"},
    {411, &UndefinedNative, u"UObject", u"execDynamicLoadObject_Fname"},
    {412, &UndefinedNative, u"UObject", u"execIsPsx2"},
    {413, &UndefinedNative, u"UObject", u"execIsXbox"},
    {414, &UndefinedNative, u"UObject", u"execSaveConfig"},
    {415, &UndefinedNative, u"UObject", u"execStaticSaveConfig"},
    {437, &UndefinedNative, u"UObject", u"execListClass"},
    {438, &UndefinedNative, u"UObject", u"execPackW"},
    {439, &UndefinedNative, u"UObject", u"execPackLW"},
    {440, &UndefinedNative, u"UObject", u"execPackHW"},
    {441, &UndefinedNative, u"UObject", u"execGetPackedLW"},
    {442, &UndefinedNative, u"UObject", u"execGetPackedHW"},
    {443, &UndefinedNative, u"UObject", u"execObjGarbage"},
    {444, &UndefinedNative, u"UObject", u"execQuatProduct"},
    {445, &UndefinedNative, u"UObject", u"execQuatInvert"},
    {446, &UndefinedNative, u"UObject", u"execQuatRotateVector"},
    {447, &UndefinedNative, u"UObject", u"execQuatFindBetween"},
    {448, &UndefinedNative, u"UObject", u"execQuatFromAxisAndAngle"},
    {449, &UndefinedNative, u"UObject", u"execBeginState"},
    {450, &UndefinedNative, u"UObject", u"execEndState"},
};

// Tokens 0 to 76 make 77 numbers, and the seven left undefined bring that to 70 rows. The check
// notices a row lost or added, but it only counts: a token typed twice in place of another would
// still give 70. A token that gains its first row needs this number raised by one.
static_assert(sizeof(IntrinsicRows) / sizeof(IntrinsicRows[0]) == 70);
// Ties the table to the fixed bound of 104 in OperatorsInOrder. With this count settled, the loop
// there visits every row and none beyond the end. A new operator therefore means changing both
// numbers together.
static_assert(sizeof(OperatorRows) / sizeof(OperatorRows[0]) == 104);
// Codes 0 to 31, one row each. Giving code 32 a handler would mean a 33rd row, and both this
// number and the bound in CastsInOrder would have to follow.
static_assert(sizeof(CastRows) / sizeof(CastRows[0]) == 32);
// The one build-time check on this table. It catches a row dropped or added by accident during an
// edit, while the indices themselves are left to the editor's care.
static_assert(sizeof(NativeRows) / sizeof(NativeRows[0]) == 74);

// Checks that operator numbers count up from 1 without a gap or a repeat. The row at position 0
// must hold 1 and the row at position 103 must hold 104. If rows 5 and 6 were swapped, position 4
// would hold 6 where 5 is expected, and the result would be false. Being constexpr, it can run
// inside the static_assert below, so a mistake shows up when the file is built and not when a
// script reaches the wrong operator.
constexpr bool OperatorsInOrder()
{
    // The bound is written out instead of taken from the table, so it has to agree with the count
    // asserted above.
    for (int32_t I = 0; I < 104; ++I)
        if (OperatorRows[I].Index != I + 1)
            return false;
    // Getting here means each number from 1 to 104 occurs exactly once.
    return true;
}
// Stops the build when the order is broken and leaves no work for run time. It has to stand after
// the function's body, since a constexpr function can be evaluated only once it is defined.
static_assert(OperatorsInOrder());

// The same check for casts, with one difference: cast codes start at 0, so a row's code must equal
// its position, not its position plus one. Position 0 holds code 0, rotator to vector, and
// position 31 holds code 31, rotator to string.
constexpr bool CastsInOrder()
{
    // Must agree with the 32 rows asserted above. A smaller bound would leave the last rows
    // unchecked, and a larger one would read past the table, which the compiler rejects in a
    // constant expression.
    for (int32_t I = 0; I < 32; ++I)
        if (CastRows[I].CastCode != I)
            return false;
    // Reached only if codes 0 to 31 are all present, each in its own place.
    return true;
}
// A conversion inserted in the middle fails here until the codes after it are renumbered, and
// renumbering changes what those codes mean to the script code that uses them. New casts therefore
// belong at the end.
static_assert(CastsInOrder());
} // namespace

// Hands the four tables to their registration functions: tokens, operators, casts, then natives.
// Each table has its own function and its own numbering, so the same number in two tables does not
// mean the same entry. The function keeps no state and reports no result. As long as the rows hold
// the undefined handlers, this makes the keys and names known but gives none of them a working
// body.
void RegisterCoreNatives()
{
    // FIntrinsicRow is private to this file, so its fields are passed one by one, where the
    // operator and native rows have shared types and go over as whole arrays. The order of the
    // rows does not matter to the loop, because each call names its token.
    for (const FIntrinsicRow& Row : IntrinsicRows)
        RegisterIntrinsicHandler(Row.Token, Row.Handler, Row.Name);
    // The rows carry the plain operator numbers 1 to 104. The shift by 77 to the handler slot is
    // not applied in this file, so a row must not be written with the slot number: execAdd_IntInt
    // is 26 here, not 103.
    RegisterOperatorFunctionRows(OperatorRows);
    // Only codes 0 to 31 are registered, so this loop does not touch codes 32 to 34. No name goes
    // along, in contrast to the token rows, since a cast row has none.
    for (const FCastRow& Row : CastRows)
        UClass::RegisterCastFunction(Row.CastCode, Row.Handler);
    // These rows also carry a class name and a function name beside the index. For 401 the pair is
    // UCommandlet and execMain, so code that reads the rows can't assume that the class is
    // UObject.
    RegisterNativeFunctionRows(NativeRows);
}
