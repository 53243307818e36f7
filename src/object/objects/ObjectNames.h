/*
 * Gives compile-time numbers to names held at fixed positions in the name table, so code can refer
 * to a name without looking up its text. Each number must agree with the table: a value changed
 * only here would denote a different name. Declaration order carries no meaning, but the values of
 * the property kinds and of the probe range do.
 */
#pragma once
#include "core/LogEvents.h"
// Indices of the built-in names the object system refers to directly. The
// name table registers them at these fixed indices (core/BuiltinNames.inc).

#include <cstdint>

inline constexpr int32_t NAME_None = 0;
// Property kinds: the type id of a kind is the index of its class name.
inline constexpr int32_t NAME_ByteProperty = 1;
inline constexpr int32_t NAME_IntProperty = 2;
inline constexpr int32_t NAME_BoolProperty = 3;
inline constexpr int32_t NAME_FloatProperty = 4;
inline constexpr int32_t NAME_ObjectProperty = 5;
inline constexpr int32_t NAME_NameProperty = 6;
inline constexpr int32_t NAME_DelegateProperty = 7;
inline constexpr int32_t NAME_ClassProperty = 8;
inline constexpr int32_t NAME_ArrayProperty = 9;
inline constexpr int32_t NAME_StructProperty = 10;
inline constexpr int32_t NAME_DoubleProperty = 11;
// The kind ids have a gap, as 12 is not declared here; an array indexed by kind needs 16 entries
// to reach NAME_FixedArrayProperty.
inline constexpr int32_t NAME_StrProperty = 13;
inline constexpr int32_t NAME_MapProperty = 14;
inline constexpr int32_t NAME_FixedArrayProperty = 15;

inline constexpr int32_t NAME_Core = 20;
inline constexpr int32_t NAME_Struct = 86;
inline constexpr int32_t NAME_Vector = 87;
inline constexpr int32_t NAME_Rotator = 88;
inline constexpr int32_t NAME_Color = 90;
inline constexpr int32_t NAME_State = 102;
inline constexpr int32_t NAME_Function = 103;
inline constexpr int32_t NAME_Transient = 107;
inline constexpr int32_t NAME_Enum = 117;
inline constexpr int32_t NAME_Field = 150;
inline constexpr int32_t NAME_Object = 151;
inline constexpr int32_t NAME_Subsystem = 156;
inline constexpr int32_t NAME_Property = 161;
// Lies inside the probe range declared at the end: 336 - 300 makes it probe 36.
inline constexpr int32_t NAME_Tick = 336;
inline constexpr int32_t NAME_DynamicObject = 547;
inline constexpr int32_t NAME_System = 598;
inline constexpr int32_t NAME_User = 599;
inline constexpr int32_t NAME_Actor = 608;
inline constexpr int32_t NAME_Const = 641;
inline constexpr int32_t NAME_Package = 674;
inline constexpr int32_t NAME_Class = 677;
inline constexpr int32_t NAME_DecorationLayer = 1013;
inline constexpr int32_t NAME_MS_Light = 1501;
inline constexpr int32_t NAME_LightColor = 2455;
inline constexpr int32_t NAME_Main = 532;
inline constexpr int32_t NAME_Controller = 1097;
inline constexpr int32_t NAME_SetPlayerName = 6460;
inline constexpr int32_t NAME_serverLaunchGrenade = 7974;
inline constexpr int32_t NAME_setEMF = 10929;

inline constexpr int32_t NAME_Begin = 100;
// Probe 16 (316 - 300), with EndState as probe 17; Begin (100) and Auto (690) fall outside the
// range.
inline constexpr int32_t NAME_BeginState = 316;
inline constexpr int32_t NAME_EndState = 317;
inline constexpr int32_t NAME_Auto = 690;
inline constexpr int32_t NAME_ProbeFirst = 300; // probe functions: names 300..363, probe k = name - 300
// Inclusive bound: 363 - 300 = 63, so the range holds 64 probes, numbered 0 to 63.
inline constexpr int32_t NAME_ProbeLast = 363;
