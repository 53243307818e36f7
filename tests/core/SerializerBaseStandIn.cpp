// The stream base's definitions as weak symbols, so that the test programs
// link while the core library does not define the base yet; once it does,
// the library's definitions take precedence (GCC makes the vtable weak too)
// and this file can go.

#include "core/Serializer.h"

#define MG_TEST_WEAK __attribute__((weak))
MG_TEST_WEAK void FSerializer::TransferBytes(void*, int32_t) {}
MG_TEST_WEAK void FSerializer::TransferBits(void*, int32_t) {}
MG_TEST_WEAK void FSerializer::TransferBoundedInt(uint32_t&, uint32_t) {}
MG_TEST_WEAK void FSerializer::RequestObjectLoad(UObject*) {}
MG_TEST_WEAK void FSerializer::AccountMemory(int32_t, int32_t) {}
MG_TEST_WEAK FSerializer& FSerializer::TransferObjectRef(UObject*&) { return *this; }
MG_TEST_WEAK FSerializer& FSerializer::TransferName(FName&) { return *this; }
MG_TEST_WEAK int32_t FSerializer::IndexOfName(FName) { return 0; }
MG_TEST_WEAK int32_t FSerializer::IndexOfObject(UObject*) { return 0; }
MG_TEST_WEAK int32_t FSerializer::GetPosition() { return 0; }
MG_TEST_WEAK int32_t FSerializer::GetTotalSize() { return 0; }
MG_TEST_WEAK bool FSerializer::IsAtEnd() { return true; }
MG_TEST_WEAK bool FSerializer::IsPastLimit() { return false; }
MG_TEST_WEAK void FSerializer::SetLimit(int32_t) {}
MG_TEST_WEAK void FSerializer::SetPosition(int32_t) {}
MG_TEST_WEAK void FSerializer::AttachDeferredLoader(FDeferredLoader*) {}
MG_TEST_WEAK void FSerializer::DetachDeferredLoader(FDeferredLoader*) {}
MG_TEST_WEAK void FSerializer::PrefetchBytes(int32_t) {}
MG_TEST_WEAK void FSerializer::FlushOutput() {}
MG_TEST_WEAK bool FSerializer::CloseStream() { return true; }
MG_TEST_WEAK int32_t FSerializer::GetErrorFlag() { return Error; }
MG_TEST_WEAK int32_t FSerializer::Reserved() { return 0; }
#undef MG_TEST_WEAK
