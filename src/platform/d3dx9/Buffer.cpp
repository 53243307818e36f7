/*
 * Implements the reference-counted byte buffer and two ways to make one, zero-filled by size or
 * filled from text; either way the caller gets the first reference and gives it back through
 * Release.
 */
#include "platform/d3dx9/Buffer.h"

#include <cstring>
#include <string>

namespace plat::d3d9
{

HRESULT FXBuffer::QueryInterface(REFIID Id, void** Out)
{
    if (!Out)
        return E_POINTER;
    if (Id == IID_IUnknown)
    {
        AddRef();
        *Out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    *Out = nullptr;
    return E_NOINTERFACE;
}

uint32_t FXBuffer::Release()
{
    // The count is kept in a local because Refs is gone once the object deletes itself.
    const uint32_t Left = --Refs;
    if (Left == 0)
        delete this;
    return Left;
}

HRESULT D3DXCreateBuffer(DWORD Size, ID3DXBuffer** Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = new FXBuffer(Size);
    return D3D_OK;
}

ID3DXBuffer* MakeTextBuffer(const std::string& Text)
{
    auto* Made = new FXBuffer(Text.size() + 1);
    std::memcpy(Made->Bytes.data(), Text.c_str(), Text.size() + 1);
    return Made;
}

} // namespace plat::d3d9
