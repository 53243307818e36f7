// Arbitrary text as the input's configuration and commands: alias and key
// binding strings parsed against a player controller, keys pressed, held,
// released and moved as axes, and the input's console commands; or, with
// the first byte 'R', as the key store's file. Nothing may crash, hang or
// read out of bounds.
//
// Input: lines separated by line feeds, one character per byte (bytes of
// 0x80 and above taken as Latin-1). The first four lines are aliases
// ("name command..."), the others key binding strings, each line also run
// as a command of the input.

#include "FuzzObjectSystem.h"

#include "core/LogOutput.h"
#include "core/Names.h"
#include "engine/EngineClasses.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/PendingSubsystems.h"
#include "engine/input/Input.h"
#include "engine/input/InputBindings.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/startup/CoreClasses.h"
#include "platform/win32/Registry.h"
#include "platform/win32/TextConvert.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// A player controller with input properties of both kinds and the gate.
class AFuzzController : public AActor
{
    MG_DECLARE_CLASS(AFuzzController, AActor, u"FuzzController")

public:
    AFuzzController() = default;
    // Runs against the defaults object it is given: each offset is measured from that object's own
    // members, so a declared property and its C++ field name the same storage. The two byte and
    // two float properties carry PropInput.
    static void StaticConstructor(UObject* Defaults)
    {
        UClass* Class = Defaults->GetClass();
        auto* Self = static_cast<AFuzzController*>(Defaults);
        DeclareProperty<UByteProperty>(Class, u"bJump", NativeMemberOffset(Self, &AFuzzController::bJump), PropInput);
        DeclareProperty<UByteProperty>(Class, u"bDuck", NativeMemberOffset(Self, &AFuzzController::bDuck), PropInput);
        DeclareProperty<UFloatProperty>(Class, u"aForward", NativeMemberOffset(Self, &AFuzzController::aForward),
                                        PropInput);
        DeclareProperty<UFloatProperty>(Class, u"aTurn", NativeMemberOffset(Self, &AFuzzController::aTurn), PropInput);
        // Declared without PropInput, unlike the four above; the target sets this member directly
        // before each key press.
        DeclareProperty<UBoolProperty>(Class, u"bBlockGatedBindings",
                                       NativeMemberOffset(Self, &AFuzzController::bBlockGatedBindings));
    }

    uint8_t bJump = 0;
    uint8_t bDuck = 0;
    float aForward = 0.0f;
    float aTurn = 0.0f;
    uint32_t bBlockGatedBindings = 0;
};
MG_IMPLEMENT_CLASS(AFuzzController)

// A viewport that runs no command (commands could name files).
class UFuzzViewport : public UViewport
{
    MG_DECLARE_CLASS(UFuzzViewport, UViewport, u"FuzzViewport")

public:
    UFuzzViewport() = default;
    int32_t Exec(const char16_t*, FLogOutput&) override { return 1; }
};
MG_IMPLEMENT_CLASS(UFuzzViewport)

// The viewport's client: draws nothing and runs no command.
class UFuzzClient : public UClient
{
    MG_DECLARE_CLASS(UFuzzClient, UClient, u"FuzzClient")

public:
    UFuzzClient() = default;
    int32_t Exec(const char16_t*, FLogOutput&) override { return 1; }
};
MG_IMPLEMENT_CLASS(UFuzzClient)

namespace
{
// Both objects are made once by StartOnce and reused for every input, so values left in the
// controller carry over, while the UInput hung on the viewport is replaced each run.
UFuzzViewport* GViewport = nullptr;
AFuzzController* GController = nullptr;
std::string GStoreFile;

void StartOnce()
{
    // A false result ends the function here, so the registration, objects and temporary file below
    // are set up once per process.
    if (!StartObjectSystemOnce(
            []
            {
                RegisterEngineNativeRows();
            },
            false))
        return;
    RegisterNativeClass<AFuzzController>(FName(u"Engine"), 0, UObject::StaticClass(),
                                         &AFuzzController::StaticConstructor);
    RegisterNativeClass<UFuzzClient>(FName(u"Engine"), 0, UObject::StaticClass());
    RegisterNativeClass<UFuzzViewport>(FName(u"Engine"), 0, UClient::StaticClass());
    ProcessPendingRegistrations();
    // Must be set before the first input runs, because the target dereferences GLogOutput in its
    // calls.
    GWarningOutput = NullFeedback();
    GLogOutput = NullLogOutput();
    auto* Client =
        static_cast<UClient*>(UObject::MakeObject(UFuzzClient::StaticClass(), GetTransientPackage(), FName(), 0));
    GViewport = static_cast<UFuzzViewport*>(UObject::MakeObject(UFuzzViewport::StaticClass(), Client, FName(), 0));
    GViewport->Client = Client;
    GController = static_cast<AFuzzController*>(
        UObject::MakeObject(AFuzzController::StaticClass(), GetTransientPackage(), FName(), 0));
    GViewport->Actor = GController;
    // mkstemp creates the file and overwrites the six X characters in place, so this has to be a
    // writable array and holds the real name only after the call. The descriptor is closed because
    // FuzzStore reopens the file by name.
    char Template[] = "/tmp/fuzz_input_XXXXXX";
    const int Descriptor = mkstemp(Template);
    if (Descriptor >= 0)
        close(Descriptor);
    GStoreFile = Template;
    plat::SetRegistryFileForTests(plat::FromUtf8(GStoreFile));
    // The handler can read GStoreFile because that string was constructed before this
    // registration, and exit handlers run in reverse order, ahead of its destructor.
    std::atexit(
        []
        {
            std::remove(GStoreFile.c_str());
            ShutdownObjectSystem();
        });
}

std::vector<std::u16string> Lines(const uint8_t* Data, size_t Size)
{
    // Starts with one empty line so back() is valid from the first byte; N line feeds give N + 1
    // lines, and empty input gives one empty line. Zero bytes are dropped because the lines are
    // later passed on as zero-terminated strings.
    std::vector<std::u16string> Result(1);
    for (size_t I = 0; I < Size; ++I)
    {
        if (Data[I] == '\n')
            Result.emplace_back();
        else if (Data[I] != 0)
            Result.back().push_back(char16_t(Data[I]));
    }
    return Result;
}

void FuzzStore(const uint8_t* Data, size_t Size)
{
    // Mode "wb" truncates, so nothing of the previous input stays in the file, and closing it
    // flushes the bytes before the first query.
    if (FILE* Out = std::fopen(GStoreFile.c_str(), "wb"))
    {
        std::fwrite(Data, 1, Size, Out);
        std::fclose(Out);
    }
    std::u16string Value;
    plat::RegistryQueryText(plat::ERegistryRoot::LocalMachine, u"Software\\Corvane\\Marrowgate", u"LastPlayerName",
                            Value);
    plat::RegistryKeyExists(plat::ERegistryRoot::CurrentUser, u"A\\B");
    // Size excludes the leading 'R': 'R' plus three bytes also writes, 'R' plus four only reads.
    if (Size & 1)
        plat::RegistrySetText(plat::ERegistryRoot::LocalMachine, u"Software\\Corvane\\Marrowgate", u"Name", Value);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    StartOnce();
    if (Size > 0 && Data[0] == 'R')
    {
        FuzzStore(Data + 1, Size - 1);
        return 0;
    }
    const std::vector<std::u16string> Text = Lines(Data, Size);
    auto* Input = static_cast<UInput*>(UObject::MakeObject(UInput::StaticClass(), GetTransientPackage(), FName(), 0));
    GViewport->Input = Input;
    std::vector<int32_t> Keys;
    for (size_t I = 0; I < Text.size(); ++I)
    {
        if (I < 4)
        {
            // "Jump Button bJump" becomes alias Jump with command "Button bJump". Without a space,
            // substr takes the whole line as the name and the command keeps its initial value.
            const size_t Space = Text[I].find(u' ');
            Input->Aliases[I].Alias = FName(Text[I].substr(0, Space).c_str());
            if (Space != std::u16string::npos)
                Input->Aliases[I].Command = Text[I].substr(Space + 1).c_str();
            continue;
        }
        const int32_t Key = int32_t((I * 37) % InputKeyCount);
        Input->KeyBindings[Key] = Text[I].c_str();
        Keys.push_back(Key);
    }
    Input->Attach(GViewport);
    for (size_t I = 0; I < Keys.size(); ++I)
    {
        const int32_t Key = Keys[I];
        // Alternates the gate, 0 for even positions and 1 for odd ones. The last value also holds
        // through the held and release steps below.
        GController->bBlockGatedBindings = uint32_t(I & 1);
        if (Input->UpdateKeyState(Key, InputEventKind::Press, 0.0f))
            Input->RunBindings(*GLogOutput, Key, InputEventKind::Press, 0.0f);
        Input->RunBindings(*GLogOutput, Key, InputEventKind::Axis, float(I) - 2.5f);
        Input->FeedAxis(Key, float(int32_t(I % 5) - 2) * 0.4f, 0.016f);
    }
    // Sits between the press and release loops, before the release loop has let go of a key.
    Input->ApplyHeldKeys(0.016f, *GLogOutput);
    for (const int32_t Key : Keys)
        if (Input->UpdateKeyState(Key, InputEventKind::Release, 0.0f))
            Input->RunBindings(*GLogOutput, Key, InputEventKind::Release, 0.0f);
    for (const std::u16string& Line : Text)
        Input->ExecInputCommand(Line.c_str(), *GLogOutput);
    int32_t Found = 0;
    for (const std::u16string& Line : Text)
        Input->LookupKey(Line.c_str(), Found);
    Input->RestoreDefaultBindings();
    // The viewport outlives this input object, so its pointer is cleared before the delete rather
    // than left dangling until the next run.
    GViewport->Input = nullptr;
    delete Input;
    return 0;
}
