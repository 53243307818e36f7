#pragma once
// The menu variables of the video, controls, challenge and progression
// pages: the variable glue asks here first, for the ids these pages own.

#include <cstdint>

class FMenuManagerBase;
struct FMenuRequest;

// The value of an id these pages own (the ids below; Test: the state of
// the row Arg); false for any other id.
inline constexpr int32_t PageVariableIds[] = {6, 61, 62, 63, 64, 65, 66, 73, 85, 86, 89, 103, 111, 112, 136};
bool GetPageVariable(FMenuManagerBase& Manager, int32_t Id, int32_t Arg, bool Test, int32_t& Out);
// Sets an id these pages own and gives the answer in Ok; false for any
// other id.
bool SetPageVariable(FMenuManagerBase& Manager, const FMenuRequest& Request, int32_t& Ok);
