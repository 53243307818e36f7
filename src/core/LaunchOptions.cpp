// Reading the launch options from the command line.

#include "core/LaunchOptions.h"

#include "core/CommandParse.h"
#include "core/NoDestroy.h"

namespace
{
// Usable from any static initialiser or destructor.
constinit TNoDestroy<FLaunchOptions> GProcessOptions;

FLaunchOptions& ProcessOptions()
{
    return GProcessOptions.Value;
}

// Out is left as it was when the key is absent, so an option that is not given keeps its default
// text while its Has flag is false.
bool ReadValue(const char16_t* Key, const char16_t* Text, FString& Out)
{
    char16_t Buffer[CommandLineChars];
    if (!ReadParamString(Key, Text, Buffer, CommandLineChars))
        return false;
    // Ends the text in the last slot whatever the reader left there, since FString scans for a
    // terminator; a value is thus cut at 4095 characters.
    Buffer[CommandLineChars - 1] = 0;
    Out = FString(Buffer);
    return true;
}

struct FResolution
{
    const char16_t* Switch;
    const char16_t* Width;
    const char16_t* Height;
};
constexpr FResolution Resolutions[] = {
    {u"320x240", u"320", u"240"},     {u"512x384", u"512", u"384"},     {u"640x480", u"640", u"480"},
    {u"800x600", u"800", u"600"},     {u"1024x768", u"1024", u"768"},   {u"1280x960", u"1280", u"960"},
    {u"1280x1024", u"1280", u"1024"}, {u"1600x1200", u"1600", u"1200"},
};
} // namespace

FLaunchOptions ParseLaunchOptions(const char16_t* CommandLine)
{
    FLaunchOptions Options;
    // A null command line is parsed as an empty one, so the readers below get a valid text.
    const char16_t* Text = CommandLine ? CommandLine : u"";
    Options.Text = FString(Text);
    Options.Server = HasCommandSwitch(u"SERVER", Text);
    Options.Log = HasCommandSwitch(u"LOG", Text);
    Options.Lazy = HasCommandSwitch(u"LAZY", Text);
    Options.Strict = HasCommandSwitch(u"STRICT", Text);
    Options.NoSound = HasCommandSwitch(u"nosound", Text);
    Options.Safe = HasCommandSwitch(u"safe", Text);
    Options.ReadIni = FindWord(Text, u"readini") != nullptr;
    Options.FirstRun = HasCommandSwitch(u"FirstRun", Text);
    Options.NoMMX = HasCommandSwitch(u"NOMMX", Text);
    Options.NoSSE = HasCommandSwitch(u"NOSSE", Text);
    Options.HasSystemIni = ReadValue(u"INI=", Text, Options.SystemIni);
    Options.HasUserIni = ReadValue(u"USERINI=", Text, Options.UserIni);
    Options.HasLogFile = ReadValue(u"LOG=", Text, Options.LogFile);
    Options.HasAbsLogFile = ReadValue(u"ABSLOG=", Text, Options.AbsLogFile);
    Options.HasConsoleCommand = ReadValue(u"consolecommand=", Text, Options.ConsoleCommand);
    Options.HasCpuSpeed = ReadParamFloat(u"CPUSPEED=", Text, Options.CpuSpeed);
    // There is no break after a match, so the entry furthest down the table wins, whatever the
    // order on the command line: "-1024x768 -640x480" gives 1024 and 768.
    for (const FResolution& Entry : Resolutions)
        if (HasCommandSwitch(Entry.Switch, Text))
        {
            Options.ResolutionWidth = FString(Entry.Width);
            Options.ResolutionHeight = FString(Entry.Height);
        }
    return Options;
}

const FLaunchOptions& GetLaunchOptions()
{
    return ProcessOptions();
}

void SetLaunchOptions(const FLaunchOptions& Options)
{
    // Overwrites the one record in place: references from GetLaunchOptions stay valid and show the
    // new values, but pointers into its old strings may not survive. The copy takes no lock, so it
    // must not run while another thread reads the options.
    ProcessOptions() = Options;
}
