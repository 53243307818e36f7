// The small packages that sit beside the engine: the render device
// (D3DDrv), the soft bodies (SoftBody), the engine audio (RivoAudio), the
// Windows client (WinDrv) and the window framework (Window); and the list of
// all package tables in the launcher's order.

#include "registration/ClassTable.h"

namespace
{
constexpr FClassTableRow D3DDrvRows[] = {
    ClassRowOwnStatic(u"D3DRenderDevice", u"RenderDevice", 0x4),
};

// Their names hold the built-in indices 26 to 33, which is what marks them
// as soft-body classes; the package passes no flag of its own.
constexpr FClassTableRow SoftBodyRows[] = {
    ClassRow(u"ESBChainActor", u"ESBRopeActor", 0),
    ClassRow(u"ESBPatchActor", u"ESoftBodyActor", 0),
    ClassRow(u"ESBRopeActor", u"ESoftBodyActor", 0),
    ClassRow(u"ESBStripDoorActor", u"ESBPatchActor", 0),
    ClassRow(u"ESBChain", u"ESBRope", 0),
    ClassRow(u"ESBPatch", u"ESoftBody", 0),
    ClassRow(u"ESBRope", u"ESoftBody", 0),
    ClassRow(u"ESBStripDoor", u"ESBPatch", 0),
};

constexpr FClassTableRow RivoAudioRows[] = {
    ClassRow(u"RivoAudioSubsystem", u"AudioSubsystem", 0x4),
};

constexpr FClassTableRow WinDrvRows[] = {
    ClassRow(u"WindowsClient", u"Client", 0xc),
    ClassRow(u"WindowsViewport", u"Viewport", 0x8),
    ClassRow(u"PCSaveGameDevice", u"SaveGameDevice", 0),
};

constexpr FClassTableRow WindowRows[] = {
    ClassRow(u"WindowManager", u"Subsystem", 0x8),
};

template <int32_t N>
constexpr FPackageClassTable MakeTable(const char16_t* Package, const FClassTableRow (&Rows)[N])
{
    return FPackageClassTable{Package, Rows, N};
}

constexpr FPackageClassTable D3DDrvTable = MakeTable(u"D3DDrv", D3DDrvRows);
constexpr FPackageClassTable SoftBodyTable = MakeTable(u"SoftBody", SoftBodyRows);
constexpr FPackageClassTable RivoAudioTable = MakeTable(u"RivoAudio", RivoAudioRows);
constexpr FPackageClassTable WinDrvTable = MakeTable(u"WinDrv", WinDrvRows);
constexpr FPackageClassTable WindowTable = MakeTable(u"Window", WindowRows);
} // namespace

const FPackageClassTable& GetD3DDrvClassTable()
{
    return D3DDrvTable;
}

const FPackageClassTable& GetSoftBodyClassTable()
{
    return SoftBodyTable;
}

const FPackageClassTable& GetRivoAudioClassTable()
{
    return RivoAudioTable;
}

const FPackageClassTable& GetWinDrvClassTable()
{
    return WinDrvTable;
}

const FPackageClassTable& GetWindowClassTable()
{
    return WindowTable;
}

const FPackageClassTable* const* GetPackageClassTables(int32_t& Count)
{
    static const FPackageClassTable* const Tables[] = {
        &GetD3DDrvClassTable(),       &GetEngineClassTable(),         &GetMGXSpecificClassTable(),
        &GetMGXInventoryClassTable(), &GetMGXIngredientsClassTable(), &GetMGXMenusClassTable(),
        &GetSoftBodyClassTable(),     &GetRivoAudioClassTable(),      &GetWinDrvClassTable(),
        &GetWindowClassTable(),
    };
    Count = int32_t(sizeof(Tables) / sizeof(Tables[0]));
    return Tables;
}
