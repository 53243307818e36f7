/*
 * Finds a shader's constants by name, index or array element and writes values into the device
 * registers they occupy. The constructor copies the shader code and makes one entry per constant;
 * the handles given out are the addresses of those entries, and entries for array elements are
 * added when first asked for. The value setters resolve their handle through Find, lay the values
 * out as four floats per register and end in WriteFloats, which picks the device call by shader
 * kind and register set. Handles, names and the buffer pointer given out last only as long as the
 * table.
 */
#include "platform/d3dx9/ConstantTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace plat::d3d9
{
namespace
{

// A handle is the address of one of these: a constant, or one element of an array.
struct FEntry
{
    // For an array element this is a copy of the array's constant, narrowed to the registers of
    // that element.
    FShaderConstant Constant;
    std::string Name;  // "name" or "name[3]"
    D3DXCONSTANT_DESC Desc;
};

class FConstantTable final : public ID3DXConstantTable
{
public:
    explicit FConstantTable(const FShaderCode& InCode) : Code(InCode)
    {
        for (const FShaderConstant& C : Code.Constants)
            Add(C, C.Name);
        // The code is serialized once here, so the pointer from GetBufferPointer stays the same
        // for the life of the table.
        Words = WriteShaderCode(Code);
    }

    HRESULT QueryInterface(REFIID Id, void** Out) override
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
    uint32_t AddRef() override { return ++Refs; }
    uint32_t Release() override
    {
        const uint32_t Left = --Refs;
        if (!Left)
            delete this;
        return Left;
    }
    void* GetBufferPointer() override { return Words.data(); }
    DWORD GetBufferSize() override { return DWORD(Words.size() * sizeof(uint32_t)); }

    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* Out) override
    {
        if (!Out)
            return D3DERR_INVALIDCALL;
        Out->Creator = Code.Creator.c_str();
        // The high word tells pixel from vertex shaders and the low word holds major and minor: a
        // 3.0 pixel shader gives 0xFFFF0300.
        Out->Version = (Code.Pixel ? 0xFFFF0000u : 0xFFFE0000u) | (Code.Major << 8) | Code.Minor;
        Out->Constants = UINT(Code.Constants.size());
        return D3D_OK;
    }

    HRESULT GetConstantDesc(D3DXHANDLE Handle, D3DXCONSTANT_DESC* Out, UINT* Count) override
    {
        const FEntry* E = Find(Handle);
        if (!E)
            return D3DERR_INVALIDCALL;
        // Count is the room in Out on entry and the number of descriptions on return. With a room
        // of 0 nothing is written to Out, but the call still succeeds and reports 1.
        if (Out && (!Count || *Count >= 1))
            *Out = E->Desc;
        if (Count)
            *Count = 1;
        return D3D_OK;
    }

    UINT GetSamplerIndex(D3DXHANDLE Handle) override
    {
        const FEntry* E = Find(Handle);
        // UINT(-1) answers both an unknown handle and a constant that is not a sampler, since 0 is
        // a valid sampler register.
        return E && E->Constant.Set == EConstantSet::Sampler ? E->Constant.RegisterIndex : UINT(-1);
    }

    D3DXHANDLE GetConstant(D3DXHANDLE Parent, UINT Index) override
    {
        // Only top-level constants can be listed, so any parent is refused. The bound is the
        // shader's own constant count, not Entries.size(), which grows as element handles are
        // made.
        if (Parent || Index >= Code.Constants.size())
            return nullptr;
        return Lookup(Code.Constants[Index].Name);
    }

    D3DXHANDLE GetConstantByName(D3DXHANDLE Parent, const char* Name) override
    {
        if (Parent || !Name)
            return nullptr;
        std::string Key = Name;
        // A leading '$' is dropped before the search, so "$name" and "name" give the same handle.
        if (!Key.empty() && Key[0] == '$')
            Key.erase(0, 1);
        const size_t Bracket = Key.find('[');
        if (Bracket != std::string::npos)
        {
            const D3DXHANDLE Base = Lookup(Key.substr(0, Bracket));
            // strtoul stops at the closing bracket: "lights[2]" looks up "lights" and asks for its
            // element 2. An index past the end comes back as null from GetConstantElement.
            return Base ? GetConstantElement(Base, UINT(std::strtoul(Key.c_str() + Bracket + 1, nullptr, 10))) : nullptr;
        }
        return Lookup(Key);
    }

    D3DXHANDLE GetConstantElement(D3DXHANDLE Handle, UINT Index) override
    {
        const FEntry* E = Find(Handle);
        // A name with a bracket is already an element, and elements have no elements of their own.
        if (!E || Index >= E->Constant.Elements || E->Name.find('[') != std::string::npos)
            return nullptr;
        const std::string Name = E->Name + "[" + std::to_string(Index) + "]";
        // Reusing the entry gives the same handle for repeated requests and keeps Entries from
        // growing with each one.
        if (D3DXHANDLE Existing = Lookup(Name))
            return Existing;
        FShaderConstant Element = E->Constant;
        // Registers are shared out evenly: 8 registers at index 10 for 4 elements make 2 each, so
        // element 3 starts at 10 + 3 * 2 = 16. The inner max avoids dividing by zero and the outer
        // one keeps at least one register per element.
        const uint32_t PerElement = std::max(1u, E->Constant.RegisterCount / std::max(1u, E->Constant.Elements));
        Element.RegisterIndex += Index * PerElement;
        Element.RegisterCount = PerElement;
        Element.Elements = 1;
        return Add(Element, Name);
    }

    HRESULT SetDefaults(IDirect3DDevice9* Device) override { return Device ? D3D_OK : D3DERR_INVALIDCALL; }

    HRESULT SetValue(IDirect3DDevice9* Device, D3DXHANDLE Handle, const void* Data, UINT Bytes) override
    {
        const FEntry* E = Find(Handle);
        if (!Device || !E || !Data)
            return D3DERR_INVALIDCALL;
        // Copies whole floats only and no more than the constant holds: 3 registers take at most
        // 12 floats, or 48 bytes. Shorter data leaves the remaining registers zero, and those
        // zeros are written to the device too.
        const UINT Floats = std::min<UINT>(Bytes / 4, E->Constant.RegisterCount * 4);
        std::vector<float> Values(E->Constant.RegisterCount * 4, 0.0f);
        std::memcpy(Values.data(), Data, Floats * 4);
        return WriteFloats(Device, *E, Values.data(), E->Constant.RegisterCount);
    }

    HRESULT SetBool(IDirect3DDevice9* Device, D3DXHANDLE Handle, BOOL Value) override
    {
        // Booleans and integers travel as floats like the other values; WriteFloats turns them
        // into the type of the register set.
        const float F = Value ? 1.0f : 0.0f;
        return SetScalars(Device, Handle, &F, 1, true);
    }
    HRESULT SetInt(IDirect3DDevice9* Device, D3DXHANDLE Handle, int32_t Value) override
    {
        const float F = float(Value);
        return SetScalars(Device, Handle, &F, 1, false);
    }
    HRESULT SetFloat(IDirect3DDevice9* Device, D3DXHANDLE Handle, float Value) override
    {
        return SetScalars(Device, Handle, &Value, 1, false);
    }
    HRESULT SetFloatArray(IDirect3DDevice9* Device, D3DXHANDLE Handle, const float* Values, UINT Count) override
    {
        return SetScalars(Device, Handle, Values, Count, false);
    }

    HRESULT SetVector(IDirect3DDevice9* Device, D3DXHANDLE Handle, const D3DXVECTOR4* Vector) override
    {
        return SetVectorArray(Device, Handle, Vector, 1);
    }

    HRESULT SetVectorArray(IDirect3DDevice9* Device, D3DXHANDLE Handle, const D3DXVECTOR4* Vectors, UINT Count) override
    {
        const FEntry* E = Find(Handle);
        if (!Device || !E || !Vectors)
            return D3DERR_INVALIDCALL;
        // A vector per register: one per element of a vector array.
        const UINT Registers = std::min<UINT>(Count, E->Constant.RegisterCount);
        std::vector<float> Values(Registers * 4);
        for (UINT I = 0; I < Registers; ++I)
        {
            Values[I * 4 + 0] = Vectors[I].x, Values[I * 4 + 1] = Vectors[I].y;
            Values[I * 4 + 2] = Vectors[I].z, Values[I * 4 + 3] = Vectors[I].w;
        }
        return WriteFloats(Device, *E, Values.data(), Registers);
    }

    HRESULT SetMatrix(IDirect3DDevice9* Device, D3DXHANDLE Handle, const D3DXMATRIX* Matrix) override
    {
        return SetMatrices(Device, Handle, Matrix, 1, false);
    }
    HRESULT SetMatrixArray(IDirect3DDevice9* Device, D3DXHANDLE Handle, const D3DXMATRIX* Matrices, UINT Count) override
    {
        return SetMatrices(Device, Handle, Matrices, Count, false);
    }
    HRESULT SetMatrixTranspose(IDirect3DDevice9* Device, D3DXHANDLE Handle, const D3DXMATRIX* Matrix) override
    {
        return SetMatrices(Device, Handle, Matrix, 1, true);
    }

private:
    // Private, so the table can't be deleted from outside and goes away only through Release.
    ~FConstantTable() = default;

    D3DXHANDLE Add(const FShaderConstant& C, const std::string& Name)
    {
        FEntry& E = Entries.emplace_back();
        E.Constant = C;
        E.Name = Name;
        // Points into the entry's own string, so an entry must not be moved or renamed once it has
        // been added.
        E.Desc.Name = E.Name.c_str();
        // The casts carry the numeric values over, so the shader code's enums have to be numbered
        // like the D3DX ones.
        E.Desc.RegisterSet = D3DXREGISTER_SET(C.Set);
        E.Desc.RegisterIndex = C.RegisterIndex;
        E.Desc.RegisterCount = C.RegisterCount;
        E.Desc.Class = D3DXPARAMETER_CLASS(C.Class);
        E.Desc.Type = D3DXPARAMETER_TYPE(C.Type);
        E.Desc.Rows = C.Rows;
        E.Desc.Columns = C.Columns;
        E.Desc.Elements = C.Elements;
        // Four bytes per component: a 4x4 matrix array of 2 elements gives 4 * 4 * 2 * 4 = 128. A
        // sampler counts as 4 whatever its shape.
        E.Desc.Bytes = C.Set == EConstantSet::Sampler ? 4 : C.Rows * C.Columns * C.Elements * 4;
        return reinterpret_cast<D3DXHANDLE>(&E);
    }

    D3DXHANDLE Lookup(const std::string& Name) const
    {
        // The first match wins if two entries share a name.
        for (const FEntry& E : Entries)
            if (E.Name == Name)
                return reinterpret_cast<D3DXHANDLE>(&E);
        return nullptr;
    }

    // A handle is an entry of this table, or a name.
    const FEntry* Find(D3DXHANDLE Handle)
    {
        if (!Handle)
            return nullptr;
        // Addresses are compared before the handle is read as text, because an entry's address
        // doesn't point to characters. The search is linear over all entries, elements included.
        for (const FEntry& E : Entries)
            if (reinterpret_cast<D3DXHANDLE>(&E) == Handle)
                return &E;
        // Resolving a name such as "lights[2]" may add an entry, which is why Find isn't const.
        return reinterpret_cast<const FEntry*>(GetConstantByName(nullptr, Handle));
    }

    // Common end of the value setters. Values must hold four floats for each register written,
    // whatever the set, and are converted here for integer and boolean registers.
    HRESULT WriteFloats(IDirect3DDevice9* Device, const FEntry& E, const float* Values, UINT Registers)
    {
        const FShaderConstant& C = E.Constant;
        // Keeps a long write from running into the registers of the next constant.
        Registers = std::min(Registers, C.RegisterCount);
        if (C.Set == EConstantSet::Float4)
            return Code.Pixel ? Device->SetPixelShaderConstantF(C.RegisterIndex, Values, Registers)
                              : Device->SetVertexShaderConstantF(C.RegisterIndex, Values, Registers);
        if (C.Set == EConstantSet::Int4)
        {
            std::vector<int32_t> Ints(Registers * 4);
            // The cast drops the fraction, so 2.7 becomes 2.
            for (size_t I = 0; I < Ints.size(); ++I)
                Ints[I] = int32_t(Values[I]);
            return Code.Pixel ? Device->SetPixelShaderConstantI(C.RegisterIndex, Ints.data(), Registers)
                              : Device->SetVertexShaderConstantI(C.RegisterIndex, Ints.data(), Registers);
        }
        if (C.Set == EConstantSet::Bool)
        {
            std::vector<BOOL> Bools(Registers);
            // A boolean register is a single value, taken from the first of its four floats:
            // register 2 reads Values[8].
            for (UINT I = 0; I < Registers; ++I)
                Bools[I] = Values[I * 4] != 0.0f;
            return Code.Pixel ? Device->SetPixelShaderConstantB(C.RegisterIndex, Bools.data(), Registers)
                              : Device->SetVertexShaderConstantB(C.RegisterIndex, Bools.data(), Registers);
        }
        // Samplers end up here, as they have no register values to write.
        return D3DERR_INVALIDCALL;
    }

    // Scalars: one per register for arrays of scalars, else packed into the vector.
    HRESULT SetScalars(IDirect3DDevice9* Device, D3DXHANDLE Handle, const float* Values, UINT Count, bool)
    {
        const FEntry* E = Find(Handle);
        if (!Device || !E || !Values || E->Constant.Set == EConstantSet::Sampler)
            return D3DERR_INVALIDCALL;
        std::vector<float> Registers(E->Constant.RegisterCount * 4, 0.0f);
        const bool PerRegister = E->Constant.Class == D3DXPC_SCALAR;
        for (UINT I = 0; I < Count; ++I)
        {
            // In a scalar array value 2 goes to float 8, the start of the third register; for a
            // vector it goes to float 2, its z component. Values that don't fit are dropped and
            // places without a value stay zero.
            const size_t At = PerRegister ? size_t(I) * 4 : size_t(I);
            if (At >= Registers.size())
                break;
            Registers[At] = Values[I];
        }
        return WriteFloats(Device, *E, Registers.data(), E->Constant.RegisterCount);
    }

    HRESULT SetMatrices(IDirect3DDevice9* Device, D3DXHANDLE Handle, const D3DXMATRIX* Matrices, UINT Count,
                        bool Transposed)
    {
        const FEntry* E = Find(Handle);
        if (!Device || !E || !Matrices)
            return D3DERR_INVALIDCALL;
        const FShaderConstant& C = E->Constant;
        // Asking for the transpose swaps the two layouts, so a transposed write to a column-major
        // constant stores rows.
        const bool Columns = (C.Class == D3DXPC_MATRIX_COLUMNS) != Transposed;
        // A matrix takes only the registers its constant declares: a column-major one with 4 rows
        // and 3 columns uses 3, so two matrices fill 6. Other classes take 4, and WriteFloats cuts
        // off what exceeds the constant.
        const UINT PerMatrix = C.Class == D3DXPC_MATRIX_ROWS ? C.Rows : C.Class == D3DXPC_MATRIX_COLUMNS ? C.Columns : 4;
        std::vector<float> Values;
        for (UINT M = 0; M < Count; ++M)
            for (UINT R = 0; R < PerMatrix; ++R)
                for (UINT K = 0; K < 4; ++K)
                    // A column-major constant keeps column R of the matrix in register R.
                    Values.push_back(Columns ? Matrices[M].m[K][R] : Matrices[M].m[R][K]);
        return WriteFloats(*&Device, *E, Values.data(), UINT(Values.size() / 4));
    }

    // Starts at 1 for the caller of MakeConstantTable, who must release it.
    std::atomic<uint32_t> Refs{1};
    // The table's own copy, which also backs the Creator string returned by GetDesc.
    FShaderCode Code;
    std::vector<uint32_t> Words;
    std::deque<FEntry> Entries; // a deque keeps handles valid as elements are added
};

} // namespace

ID3DXConstantTable* MakeConstantTable(const FShaderCode& Code)
{
    return new FConstantTable(Code);
}

} // namespace plat::d3d9
