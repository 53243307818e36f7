/*
 * Fills a settings struct that already holds usable values from one section of a settings store.
 * Each number goes through a small reader that copies the present value, lets the store overwrite
 * the copy and takes it over only if it lies inside the given bounds. The speed ranges of the
 * three roles pass the same checks and then one more that compares minimum with maximum. Refusals
 * are logged and counted in the reader, and that count is the answer.
 */
#include "net/NetDriverSettings.h"

#include "core/LogOutput.h"
#include "core/SettingsStore.h"

namespace
{
class FReader
{
public:
    FReader(FSettingsStore* InStore, const char16_t* InFile) : Store(InStore), File(InFile) {}

    // Both bounds are inclusive, and Value is written only at the end, so a missing key or a
    // refused number leaves what the caller had. With bounds 0 and 100, a packet loss of 100 is
    // taken, while 101 is logged, counted and dropped.
    void Int(const char16_t* Key, int32_t& Value, int32_t Low, int32_t High)
    {
        int32_t Read = Value;
        if (!Store->ReadInt(Section, Key, Read, File))
            return;
        if (Read < Low || Read > High)
        {
            FLogOutput::WriteFormatted(GLogOutput, u"NetDriver: [%s] %s=%i is outside %i..%i; using %i", Section, Key,
                                       Read, Low, High, Value);
            ++Refused;
            return;
        }
        Value = Read;
    }
    void Float(const char16_t* Key, float& Value, float Low, float High)
    {
        float Read = Value;
        if (!Store->ReadFloat(Section, Key, Read, File))
            return;
        // Written as a negated inside check because NaN fails both comparisons and is refused this
        // way; a test for below or above the bounds would let it through.
        if (!(Read >= Low && Read <= High))
        {
            FLogOutput::WriteFormatted(GLogOutput, u"NetDriver: [%s] %s is outside %f..%f; using %f", Section, Key,
                                       double(Low), double(High), double(Value));
            ++Refused;
            return;
        }
        Value = Read;
    }
    // One role's range: a minimum above its maximum keeps both defaults.
    void Range(const char16_t* Role, FNetSpeedRange& Range)
    {
        constexpr int32_t Slowest = 500, Fastest = 10000000;
        FNetSpeedRange Read = Range;
        const auto Key = [&](const char16_t* Part)
        {
            // A member holds the text so that the returned pointer stays valid while Int or Float
            // uses it. The next call replaces it, so each key must be used up before another is
            // built.
            Name = FString(u"CONF") + Role + Part;
            return *Name;
        };
        Int(Key(u"InternetMaxNetSpeed"), Read.InternetMax, Slowest, Fastest);
        Int(Key(u"LanMaxNetSpeed"), Read.LanMax, Slowest, Fastest);
        Int(Key(u"InternetMinNetSpeed"), Read.InternetMin, Slowest, Fastest);
        Int(Key(u"LanMinNetSpeed"), Read.LanMin, Slowest, Fastest);
        Int(Key(u"NetSpeedStepUp"), Read.StepUp, 1, Fastest);
        Float(Key(u"LagToTakeAction"), Read.LagToTakeAction, 0.001f, 60.0f);
        Float(Key(u"MaxAllowedLag"), Read.MaxAllowedLag, 0.001f, 60.0f);
        // A file may set only one side of a pair, so this check needs the merged values. With the
        // client's default minimum of 2600, an internet maximum of 1000 passes its own bounds but
        // fails here: all four speeds, LAN included, go back, while the step and lag values just
        // read stay.
        if (Read.InternetMin > Read.InternetMax || Read.LanMin > Read.LanMax)
        {
            FLogOutput::WriteFormatted(GLogOutput,
                                       u"NetDriver: [%s] the %s speed minimum lies above its maximum; "
                                       u"keeping %i..%i (internet) and %i..%i (LAN)",
                                       Section, Role, Range.InternetMin, Range.InternetMax, Range.LanMin, Range.LanMax);
            ++Refused;
            Read.InternetMax = Range.InternetMax;
            Read.InternetMin = Range.InternetMin;
            Read.LanMax = Range.LanMax;
            Read.LanMin = Range.LanMin;
        }
        Range = Read;
    }

    int32_t Refused = 0;

private:
    FSettingsStore* Store;
    const char16_t* File;
    const char16_t* Section = NetDriverSettingsSection;
    FString Name;
};
} // namespace

int32_t ReadNetDriverSettings(FSettingsStore* Store, FNetDriverSettings& Settings, const char16_t* File)
{
    if (!Store)
        return 0;
    constexpr float Hour = 3600.0f;
    FReader Read(Store, File);
    Read.Float(u"ConnectionTimeout", Settings.ConnectionTimeout, 0.1f, Hour);
    Read.Float(u"InitialConnectTimeout", Settings.InitialConnectTimeout, 0.1f, Hour);
    Read.Float(u"KeepAliveTime", Settings.KeepAliveTime, 0.001f, 60.0f);
    Read.Float(u"RelevantTimeout", Settings.RelevantTimeout, 0.0f, Hour);
    Read.Float(u"SpawnPrioritySeconds", Settings.SpawnPrioritySeconds, 0.0f, Hour);
    Read.Float(u"ServerTravelPause", Settings.ServerTravelPause, 0.0f, Hour);
    Read.Int(u"MaxClientRate", Settings.MaxClientRate, 500, 10000000);
    Read.Int(u"NetServerMaxTickRate", Settings.NetServerMaxTickRate, 1, 1000);
    Read.Int(u"LanServerMaxTickRate", Settings.LanServerMaxTickRate, 1, 1000);
    Read.Int(u"DefaultPktLoss", Settings.DefaultPktLoss, 0, 100);
    Read.Int(u"DefaultPktDup", Settings.DefaultPktDup, 0, 100);
    Read.Int(u"DefaultPktLag", Settings.DefaultPktLag, 0, 10000);
    Read.Int(u"DefaultPktOrder", Settings.DefaultPktOrder, 0, 100);
    Read.Range(u"Client", Settings.Client);
    Read.Range(u"ListenServer", Settings.ListenServer);
    Read.Range(u"DedicatedServer", Settings.DedicatedServer);
    Read.Int(u"maxAcceptableUnAckBunch", Settings.MaxAcceptableUnAckBunch, 1, 100000);
    return Read.Refused;
}
