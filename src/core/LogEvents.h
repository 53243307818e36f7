#pragma once
// The event names under which text is written to output devices. They are
// built-in names at fixed indices; an event whose name carries
// NAMEF_Suppressed is dropped by the log helpers while the name table is live.

#include "core/Names.h"

inline constexpr FName NAME_Warning{567};
inline constexpr FName NAME_ExecWarning{568};
inline constexpr FName NAME_ScriptWarning{569};
inline constexpr FName NAME_ScriptLog{570};
inline constexpr FName NAME_Dev{571};
inline constexpr FName NAME_DevNet{572};
inline constexpr FName NAME_DevPath{573};
inline constexpr FName NAME_DevNetTraffic{574};
inline constexpr FName NAME_DevAudio{575};
inline constexpr FName NAME_DevMusic{576};
inline constexpr FName NAME_DevSound{577};
inline constexpr FName NAME_Localization{578};
inline constexpr FName NAME_Compatibility{579};
inline constexpr FName NAME_NetComeGo{580};
inline constexpr FName NAME_Title{581};
inline constexpr FName NAME_Error{582};
inline constexpr FName NAME_Heading{583};
inline constexpr FName NAME_SubHeading{584};
inline constexpr FName NAME_FriendlyError{585};
inline constexpr FName NAME_Progress{586};
inline constexpr FName NAME_UserPrompt{587};
inline constexpr FName NAME_Log{588};
inline constexpr FName NAME_Critical{589};
inline constexpr FName NAME_Init{590};
inline constexpr FName NAME_Exit{591};
inline constexpr FName NAME_Cmd{592};
inline constexpr FName NAME_Play{593};
inline constexpr FName NAME_Console{594};
