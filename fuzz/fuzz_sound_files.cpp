// Arbitrary bytes as the sound project's data files: the first byte picks
// the kind (project file, event table, bank file, MAPS file, event record,
// resource record with its data, object file) and the rest is written as
// that file and read by the engine's reader. A
// refused file must be reported and leave nothing behind; no read may leave
// its input.

#include "sound_engine/banks/SndBanks.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndStreamAsync.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/maps/SndMaps.h"
#include "sound_engine/objects/SndObjectBinders.h"
#include "sound_engine/objects/SndObjectFactory.h"
#include "sound_engine/plays/SndResourcePlay.h"
#include "sound_engine/project/SndEventNames.h"
#include "sound_engine/project/SndProject.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

std::string Folder;

void WriteFile(const std::string& Name, const uint8_t* Data, size_t Size)
{
    FILE* File = std::fopen((Folder + "/" + Name).c_str(), "wb");
    if (!File)
        std::abort();
    if (Size)
        std::fwrite(Data, 1, Size, File);
    std::fclose(File);
}

// The names the SndToc lists, so that every file resolves in the folder.
void LoadToc()
{
    std::string Toc;
    SndTocInit();
    const char* Names[] = {"Fuzz.SP0", "Fuzz.ET0", "Fuzz.SB0", "MAPS.SM0"};
    std::string Block(256 * 4, '\0');
    std::string Entries[256];
    for (const char* Name : Names)
    {
        const int32_t Key = SND_fn_lGenerateSndTocKey(Name);
        std::string Entry(44, '\0');
        Entry.replace(0, std::string(Name).size(), Name);
        Entries[Key] += Entry;
    }
    for (int Bucket = 0; Bucket < 256; ++Bucket)
    {
        const uint32_t Count = uint32_t(Entries[Bucket].size() / 44);
        for (int Byte = 0; Byte < 4; ++Byte)
            Toc.push_back(char(Count >> (8 * Byte)));
        Toc += Entries[Bucket];
    }
    SndTocLoad(Toc.data(), Toc.size());
}

bool Start()
{
    SND_SetMemoryHooks(std::malloc, std::realloc, std::free);
    SND_fn_vInitErrorSnd();
    SND_fn_vInitThreadSnd();
    QuitCriticalSectionTool();
    SND_fn_vQuitCriticalSectionThreadSnd();
    char Template[] = "/tmp/fuzz_sound_files.XXXXXX";
    if (!mkdtemp(Template))
        std::abort();
    Folder = Template;
    SND_fn_vSetMasterDirectory((Folder + "/").c_str());
    SND_fn_bInitStreamAsyncSnd(1, 30.0f);
    LoadToc();
    SndSettingsInit();
    SndRegisterResourceModules();
    SndRegisterSoundObjectBinders();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool Started = Start();
    (void)Started;
    if (Size < 1)
        return 0;
    const uint8_t Kind = Data[0] % 7;
    ++Data;
    --Size;
    switch (Kind)
    {
    case 0: // a project file, installed in the map mode's stand-in
        WriteFile("Fuzz.SP0", Data, Size);
        SndRegisterMapModule();
        if (SndLoadProjectFile("Fuzz"))
            SndUnloadProject();
        LoadToc(); // the project's own SndToc replaced it
        break;
    case 1:
    {
        WriteFile("Fuzz.ET0", Data, Size);
        CEventNameConverter Converter;
        Converter.AddMapEvents("Depot_VS", (Folder + "/Fuzz.ET0").c_str());
        Converter.RemoveMapEvents("Depot_VS", (Folder + "/Fuzz.ET0").c_str());
        break;
    }
    case 2:
    {
        WriteFile("Fuzz.SB0", Data, Size);
        BankSystemInit();
        SndSetLoadMode(SndLoadModeBank);
        if (SndBank* Bank = RequestBankLoad("Fuzz", 0))
            for (int Pumps = 0; GetBankLoadStatus(Bank) == 2 && Pumps < 1000000; ++Pumps)
            {
                PumpBankRequests();
                std::this_thread::yield();
            }
        UnloadAllBanks();
        break;
    }
    case 3:
        WriteFile("MAPS.SM0", Data, Size);
        SndSetLoadMode(SndLoadModeMap);
        SndMapsStart();
        if (SndLoadMap("Depot_VS"))
        {
            SndChangeSubMap(1);
            SndChangeSubMap(2);
        }
        SndMapsUnloadProject();
        break;
    case 5:
    {
        // A resource record of any type (containers, themes and multi-layers
        // among them) with the data block its tables point into.
        _tdstBlockResourceDisk Disk;
        if (SndReadResourceDisk(Data, Size, Disk))
        {
            _tdstBlockResourceMem Mem;
            const SndDataBlock Block = {Data + 120, uint32_t(Size - 120)};
            if (SND_fn_bLoadResBinarySnd(&Disk, &Mem, nullptr, Block))
            {
                uint32_t Bits = 0;
                SndResourceGetStatusBits(&Mem, Bits);
                SndResourceGetLoopKind(&Mem);
                SndResourceGetDuration(&Mem);
            }
            SND_fn_vUnLoadResBinarySnd(&Mem);
        }
        break;
    }
    case 6:
    {
        // An object file "%08x.bao" through the factory's binders.
        SndObjectFileLoader Loader;
        RivoObjectFactory Factory;
        int32_t Type = 0;
        if (void* Object = Loader.BuildFromImage(0x20000001u, Data, uint32_t(Size), Type))
            SndFactoryUnloadObject(Factory, 0x20000001u, Object, uint32_t(Type));
        break;
    }
    default:
    {
        _SND_tdstBlockEvent Event;
        if (SndReadEventBlock(Data, Size, Event))
        {
            const SndDataBlock Block = {Data + 104, uint32_t(Size - 104)};
            SND_fn_bInitBinEvent(&Event, Block);
            uint32_t Bits = 0;
            SndEventStatusBits(&Event, Bits);
            SndEventLoopKind(&Event);
            SndReleaseEventBlock(&Event);
        }
        break;
    }
    }
    return 0;
}
