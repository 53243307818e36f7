// Save games: the current level saved as a package in its slot, with copies
// of the levels that travel pushed on the level stack.
//
// Every file is written under a temporary name and then moved over the old
// one, so a save that fails keeps the previous save whole. A slot's stack
// copies are named "Save<slot>_<position>.usa": no name of one slot is ever
// the name of another slot's file.

#include "engine/maps/MapLoading.h"

#include "core/FileService.h"
#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/maps/MapServices.h"
#include "object/config/SystemObject.h"
#include "object/packages/PackageSave.h"

namespace
{

// A log device that keeps the first line written to it.
class FFirstLine final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Keep(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Keep(Text); }
    void Keep(const char16_t* Text)
    {
        if (Line.IsEmpty() && Text)
            Line = Text;
    }
    FString Line;
};

// Copies Source over Dest through a temporary file beside Dest.
bool CopyThroughTemporary(const FString& Dest, const FString& Source)
{
    const FString Temporary = Dest + u".tmp";
    if (GFileService->DuplicateFile(*Temporary, *Source, 1, 1, 0, 0, nullptr) != COPY_OK)
    {
        GFileService->RemoveFile(*Temporary, 0, 1);
        return false;
    }
    if (!GFileService->RenameFile(*Dest, *Temporary, 1, 1, 0))
    {
        GFileService->RemoveFile(*Temporary, 0, 1);
        return false;
    }
    return true;
}

} // namespace

FString SaveFolder()
{
    if (GSystem && !GSystem->SavePath.IsEmpty())
        return GSystem->SavePath;
    return FString(u"../Save");
}

bool SaveLevelPackage(UGameEngine&, ULevel& Level, const FString& FileName, FString& Error)
{
    UObject* Package = Level.GetOuter();
    if (!Package || !GFileService)
    {
        Error = u"the level has no package";
        return false;
    }
    EnsureStoredActorProperties();
    Level.CleanupDestroyedActors(1);
    FFirstLine Failure;
    // The package writer writes a temporary file and moves it into place.
    if (!SavePackageFile(Package, &Level, 0, *FileName, &Failure))
    {
        Error = Failure.Line.IsEmpty() ? FString(u"the package could not be written") : Failure.Line;
        return false;
    }
    return true;
}

void SaveGameToSlot(UGameEngine& Engine, int32_t Slot)
{
    ULevel* Level = Engine.CurrentLevel;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    if (!Level || !Info || !GFileService)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Cannot save game %i: no level is running", Slot);
        return;
    }
    const FString Folder = SaveFolder();
    GFileService->CreateFolder(*Folder, 0);
    const FString SlotFile = SlotLevelFileName(Folder, Slot);
    Info->RenderMode = 2;
    Engine.RedrawFirstViewport();

    FString Error;
    if (SaveLevelPackage(Engine, *Level, SlotFile, Error))
    {
        const int32_t Depth = Info->SaveSlotIndex > 0 ? Info->SaveSlotIndex : 0;
        for (int32_t Position = 0; Position < Depth; ++Position)
            CopyThroughTemporary(SlotStackCopyFileName(Folder, Slot, Position), PushedLevelFileName(Folder, Position));
        // No copy of a deeper earlier save of this slot remains.
        for (int32_t Position = Depth;; ++Position)
        {
            const FString Copy = SlotStackCopyFileName(Folder, Slot, Position);
            if (GFileService->QueryFileSize(*Copy) <= 0)
                break;
            GFileService->RemoveFile(*Copy, 0, 1);
        }
        FLogOutput::WriteFormatted(GLogOutput, u"Game saved in slot %i (%s)", Slot, *SlotFile);
    }
    else
        FLogOutput::WriteFormatted(GLogOutput, u"Cannot save game %i: %s", Slot, *Error);
    Info->RenderMode = 0;
}
