// PLACEHOLDER for the stream base's own behaviours, which are being written
// alongside the settings store: the settings benchmark and fuzz targets link
// file-reading code that needs the base's vtable. When the real file of this
// name is merged, take it whole and drop this one.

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
int32_t FSerializer::GetPosition() { return 0; }
int32_t FSerializer::GetTotalSize() { return 0; }
bool FSerializer::IsAtEnd() { return true; }
bool FSerializer::IsPastLimit() { return false; }
void FSerializer::SetLimit(int32_t) {}
void FSerializer::SetPosition(int32_t) {}
void FSerializer::AttachDeferredLoader(FDeferredLoader*) {}
void FSerializer::DetachDeferredLoader(FDeferredLoader*) {}
void FSerializer::PrefetchBytes(int32_t) {}
void FSerializer::FlushOutput() {}
bool FSerializer::CloseStream() { return true; }
int32_t FSerializer::GetErrorFlag() { return Error; }
int32_t FSerializer::Reserved() { return 0; }
