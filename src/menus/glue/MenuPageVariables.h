#pragma once
// The menu variables of the video, controls, challenge and progression
// pages: the variable glue asks here first, for the ids these pages own.

#include <cstdint>

class FMenuManagerBase;
struct FMenuRequest;

// The value of an id these pages own (Test: the state of the row Arg);
// false for any other id.
bool GetPageVariable(FMenuManagerBase& Manager, int32_t Id, int32_t Arg, bool Test, int32_t& Out);
// Sets an id these pages own and gives the answer in Ok; false for any
// other id.
bool SetPageVariable(FMenuManagerBase& Manager, const FMenuRequest& Request, int32_t& Ok);
