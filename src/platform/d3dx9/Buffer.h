#pragma once
// The plain buffer of D3DX: bytes with a reference count.

#include "platform/d3dx9/D3DX9.h"

#include <atomic>
#include <vector>

namespace plat::d3d9
{

class FXBuffer : public ID3DXBuffer
{
public:
    explicit FXBuffer(size_t Size) : Bytes(Size, 0) {}
    HRESULT QueryInterface(REFIID Id, void** Out) override;
    uint32_t AddRef() override { return ++Refs; }
    uint32_t Release() override;
    void* GetBufferPointer() override { return Bytes.data(); }
    DWORD GetBufferSize() override { return DWORD(Bytes.size()); }

    std::vector<uint8_t> Bytes;

protected:
    virtual ~FXBuffer() = default;
    std::atomic<uint32_t> Refs{1};
};

// A buffer holding the text (with its terminator).
ID3DXBuffer* MakeTextBuffer(const std::string& Text);

} // namespace plat::d3d9
