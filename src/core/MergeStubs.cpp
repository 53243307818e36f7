// Stand-ins for two pieces of the core that are being written alongside the
// settings store and the text helpers: the base behaviours of FSerializer and
// the definitions of the global output pointers. They only exist so that this
// code and its tests link on their own.
//
// DELETE THIS FILE when the serializer base (Serializer.cpp) and the output
// devices (the definitions of GLogOutput and friends) are merged: both define
// the same symbols, and the linker will report them as duplicates.

#include "core/LogOutput.h"
#include "core/Serializer.h"

void FSerializer::TransferBytes(void*, int32_t) {}
void FSerializer::TransferBits(void*, int32_t) {}
void FSerializer::TransferBoundedInt(uint32_t&, uint32_t) {}
void FSerializer::RequestObjectLoad(UObject*) {}
void FSerializer::AccountMemory(int32_t, int32_t) {}
FSerializer& FSerializer::TransferObjectRef(UObject*&) { return *this; }
FSerializer& FSerializer::TransferName(FName&) { return *this; }
int32_t FSerializer::IndexOfName(FName) { return 0; }
int32_t FSerializer::IndexOfObject(UObject*) { return 0; }
int32_t FSerializer::GetPosition() { return -1; }
int32_t FSerializer::GetTotalSize() { return -1; }
bool FSerializer::IsAtEnd() { return true; }
bool FSerializer::IsPastLimit() { return false; }
void FSerializer::SetLimit(int32_t Position) { Limit = Position; }
void FSerializer::SetPosition(int32_t) {}
void FSerializer::AttachDeferredLoader(FDeferredLoader*) {}
void FSerializer::DetachDeferredLoader(FDeferredLoader*) {}
void FSerializer::PrefetchBytes(int32_t) {}
void FSerializer::FlushOutput() {}
bool FSerializer::CloseStream() { return Error == 0; }
int32_t FSerializer::GetErrorFlag() { return Error; }
int32_t FSerializer::Reserved() { return 0; }

FLogOutput* GLogOutput = nullptr;
FErrorOutput* GErrorOutput = nullptr;
FFeedbackOutput* GWarningOutput = nullptr;
FFeedbackOutput* GFileErrorOutput = nullptr;
FLogOutput* GThrowingOutput = nullptr;
