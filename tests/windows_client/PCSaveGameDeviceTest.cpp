// The PC save-game device on real files: profiles listed, saved, loaded and
// deleted in the System folder; hostile profile names refused.

#include "WindowsClientTestSupport.h"

#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "windows_client/PCSaveGameDevice.h"

#include <fstream>
#include <set>
#include <sstream>

namespace
{

// A profile: one setting that belongs to a profile and one that does not.
class UTestProfile : public UObject
{
    MG_DECLARE_CLASS(UTestProfile, UObject, u"TestProfile")

public:
    UTestProfile() = default;
    // Declares the two members as properties by their offset in the native object, which lets the
    // config code reach them.
    static void StaticConstructor(UObject* Defaults)
    {
        auto* Profile = static_cast<UTestProfile*>(Defaults);
        // PropConfig is what puts Volume into the profile file. Scratch is declared with no flags,
        // so a save must leave it out.
        DeclareProperty<UIntProperty>(Defaults->GetClass(), u"Volume",
                                      NativeMemberOffset(Profile, &UTestProfile::Volume), PropConfig);
        DeclareProperty<UIntProperty>(Defaults->GetClass(), u"Scratch",
                                      NativeMemberOffset(Profile, &UTestProfile::Scratch), 0);
    }
    int32_t Volume = 0;
    int32_t Scratch = 0;
};

} // namespace

MG_IMPLEMENT_CLASS(UTestProfile)

class SaveGameDeviceTest : public WindowsClientTest
{
protected:
    void SetUp() override
    {
        WindowsClientTest::SetUp();
        static const FNativeClassRow Rows[] = {
            NativeClassRow<UTestProfile>(CLASS_Config, &UTestProfile::StaticConstructor)};
        RegisterNativeClassRows(FName(u"Engine"), Rows);
        // The class has to be registered before MakeObject can build a UTestProfile below.
        ProcessPendingRegistrations();
        Device = static_cast<UPCSaveGameDevice*>(
            UObject::MakeObject(UPCSaveGameDevice::StaticClass(), GetTransientPackage(), FName(), 0));
        Device->Init(nullptr);
        Profile = static_cast<UTestProfile*>(
            UObject::MakeObject(UTestProfile::StaticClass(), GetTransientPackage(), FName(), 0));
        // Saving reads its settings from this object and loading writes them back into it.
        Device->ProfileObject = Profile;
    }

    void Write(const std::string& Name, const std::string& Text)
    {
        // Binary mode keeps line ends as given. The temporary stream closes at the end of the
        // statement, so the file is complete when Write returns.
        std::ofstream(Root / "System" / Name, std::ios::binary) << Text;
    }
    std::string Read(const std::string& Name)
    {
        // A missing file reads as an empty string, not as an error.
        std::ifstream In(Root / "System" / Name, std::ios::binary);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }
    // Walks the whole root and not just System, so a file that lands in another folder below it is
    // seen too.
    std::set<std::string> FilesUnderRoot()
    {
        std::set<std::string> Names;
        for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root))
            Names.insert(std::filesystem::relative(Entry.path(), Root).string());
        return Names;
    }
    // Queues a request and serves it.
    void Serve(int32_t Kind)
    {
        // A failed assertion leaves only this helper; the calling test goes on. One tick is enough
        // to serve one request.
        ASSERT_TRUE(Device->QueueRequest(Kind, 0));
        Device->Tick(0.0f);
    }

    UPCSaveGameDevice* Device = nullptr;
    UTestProfile* Profile = nullptr;
};

TEST_F(SaveGameDeviceTest, ListsOnlyTheProfileFilesOfTheSystemFolder)
{
    Write("Ann_prf.ini", "");
    Write("Bob_prf.ini", "");
    Write("Default.ini", "");
    Serve(SAVEREQ_ListProfiles);
    std::set<std::u16string> Listed;
    for (const FString& Name : Device->ProfileList)
        Listed.insert(Str(Name));
    // Compared as a set, since the order of the listing does not matter. The names come without
    // the _prf.ini ending, and Default.ini is left out for lacking it.
    EXPECT_EQ(Listed, (std::set<std::u16string>{u"Ann", u"Bob"}));
    EXPECT_EQ(Device->Results[SAVEREQ_ListProfiles], 1);
    EXPECT_EQ(Device->IsIdle(), 1);
}

TEST_F(SaveGameDeviceTest, SavesLoadsAndDeletesAProfileOnDisk)
{
    Profile->Volume = 7;
    Profile->Scratch = 99;
    Device->ProfileName = u"Ann";
    Serve(SAVEREQ_SaveProfile);
    const std::string Saved = Read("Ann_prf.ini");
    EXPECT_NE(Saved.find("Volume=7"), std::string::npos) << Saved;
    EXPECT_EQ(Saved.find("Scratch"), std::string::npos) << Saved; // only the profile's settings

    // Zeroed first, so a 7 afterwards can only have come from the file.
    Profile->Volume = 0;
    // Loading goes by ProfileFileName, while saving went by ProfileName.
    Device->ProfileFileName = u"Ann";
    Serve(SAVEREQ_LoadProfile);
    EXPECT_EQ(Profile->Volume, 7);
    EXPECT_NE(Str(Device->ProfilePath).find(u"Ann.pro"), std::u16string::npos);

    EXPECT_TRUE(Device->DeleteProfile(u"Ann"));
    EXPECT_FALSE(std::filesystem::exists(Root / "System" / "Ann_prf.ini"));
    EXPECT_FALSE(Device->DeleteProfile(u"Ann")); // gone already
    Serve(SAVEREQ_ListProfiles);
    // The list is rebuilt by each listing, so the deleted profile is gone from it.
    EXPECT_EQ(Device->ProfileList.Num(), 0);
}

TEST_F(SaveGameDeviceTest, HostileProfileNamesTouchNoFile)
{
    // An existing profile gives the comparison below something to lose as well as something to
    // gain.
    Write("Victim_prf.ini", "[x]\r\nA=1\r\n");
    const std::set<std::string> Before = FilesUnderRoot();
    // Covers parent folders, both kinds of slash, a drive colon, a control character and the empty
    // name.
    const char16_t* const Names[] = {u"../Evil", u"a/b", u"a\\b", u"C:x", u"..", u"bad\x01name", u"", u"..\\Victim"};
    for (const char16_t* Name : Names)
    {
        SCOPED_TRACE(std::string(Name, Name + std::char_traits<char16_t>::length(Name)));
        EXPECT_FALSE(UPCSaveGameDevice::IsSafeProfileName(Name));
        Device->ProfileName = Name;
        Serve(SAVEREQ_SaveProfile);
        // A refused save still finishes its request; its result slot just holds 0.
        EXPECT_EQ(Device->Results[SAVEREQ_SaveProfile], 0);
        Serve(SAVEREQ_LoadProfile);
        EXPECT_FALSE(Device->DeleteProfile(Name));
    }
    EXPECT_EQ(FilesUnderRoot(), Before);
    EXPECT_TRUE(Log.Contains(u"refused"));
    // An inner space is allowed, so the check must not be tightened to letters and digits alone.
    EXPECT_TRUE(UPCSaveGameDevice::IsSafeProfileName(u"Player One"));
}

TEST_F(SaveGameDeviceTest, RequestsWithoutWorkFinishAtOnceAndDoNotHoldTheQueue)
{
    Write("Ann_prf.ini", "");
    // These kinds are accepted but have nothing to do.
    for (int32_t Kind : {0, 3, 4, 5})
        ASSERT_TRUE(Device->QueueRequest(Kind, Kind));
    ASSERT_TRUE(Device->QueueRequest(SAVEREQ_ListProfiles, 9));
    // Five requests and five ticks: if one without work took more than its own tick, the listing
    // would not be reached.
    for (int32_t Tick = 0; Tick < 5; ++Tick)
        Device->Tick(0.0f);
    EXPECT_EQ(Device->QueueCount, 0);
    ASSERT_EQ(Device->ProfileList.Num(), 1);
    EXPECT_EQ(Str(Device->ProfileList[0]), u"Ann");
    // The queue holds 16 requests.
    for (int32_t I = 0; I < SaveGameQueueSize; ++I)
        EXPECT_TRUE(Device->QueueRequest(SAVEREQ_ListProfiles, I));
    // Numbers 0 to 15 fill the queue, so the seventeenth request is turned away instead of
    // replacing an older one.
    EXPECT_FALSE(Device->QueueRequest(SAVEREQ_ListProfiles, 16));
    EXPECT_FALSE(Device->QueueRequest(7, 0));
}
