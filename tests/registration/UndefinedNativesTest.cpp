// Which rows of the native tables still reach the undefined native once every
// subsystem has offered its bodies: the list, grouped by class and package,
// is what script would still find missing. The engine's own classes must be
// off it; the classes of other subsystems leave it as those land.

#include "RegistrationTestSupport.h"

#include "registration/ClassTable.h"
#include "registration/NativeFunctionTable.h"
#include "registration/SubsystemOffers.h"

#include <map>
#include <string>
#include <vector>

namespace
{
// The package that registers a class, by the class's registered name.
std::map<std::u16string, std::u16string> PackagesByClass()
{
    std::map<std::u16string, std::u16string> Packages;
    const FPackageClassTable* Tables[] = {
        &GetD3DDrvClassTable(),        &GetEngineClassTable(),      &GetMGXSpecificClassTable(),
        &GetMGXInventoryClassTable(),  &GetMGXIngredientsClassTable(), &GetMGXMenusClassTable(),
        &GetSoftBodyClassTable(),      &GetRivoAudioClassTable(),   &GetWinDrvClassTable(),
        &GetWindowClassTable(),
    };
    for (const FPackageClassTable* Table : Tables)
        for (int32_t I = 0; I < Table->Count; ++I)
            Packages.emplace(Folded(Table->Rows[I].ClassName), Table->PackageName);
    return Packages;
}

// "AActor" -> "ACTOR": the record name without its prefix letter, folded.
std::u16string RegisteredName(const char16_t* RecordName)
{
    return Folded(RecordName + 1);
}

struct FUndefinedRow
{
    int32_t Index;
    std::u16string Function;
};

// Every row whose body is still the undefined one, by package, then class.
std::map<std::u16string, std::map<std::u16string, std::vector<FUndefinedRow>>> UndefinedRows()
{
    const std::map<std::u16string, std::u16string> Packages = PackagesByClass();
    std::map<std::u16string, std::map<std::u16string, std::vector<FUndefinedRow>>> Found;
    int32_t RunCount = 0;
    const FNativeRun* const* Runs = GetNativeRuns(RunCount);
    for (int32_t R = 0; R < RunCount; ++R)
        for (int32_t P = 0; P < Runs[R]->PartCount; ++P)
            for (int32_t I = 0; I < Runs[R]->Parts[P].Count; ++I)
            {
                const FNativeTableRow& Row = Runs[R]->Parts[P].Rows[I];
                const bool Undefined = Row.Body == NB_Iterator ? GetRowIteratorBody(Row) == &UndefinedBytecodeHandler
                                                               : GetRowNativeBody(Row) == &UndefinedNative;
                if (!Undefined)
                    continue;
                const auto Package = Packages.find(RegisteredName(Row.ClassName));
                const std::u16string PackageName = Package == Packages.end() ? u"(no package)" : Package->second;
                Found[PackageName][Row.ClassName].push_back({Row.NativeIndex, Row.FunctionName});
            }
    return Found;
}

std::string Narrow(const std::u16string& Text)
{
    return std::string(Text.begin(), Text.end());
}

// The classes of the Engine package whose natives other subsystems bring,
// with the subsystem: every other class of the package is the engine's own.
const std::map<std::u16string, std::u16string> EngineClassesOfOtherSubsystems = {
    {u"APawn", u"pawns"},
    {u"AController", u"controllers"},
    {u"APlayerController", u"controllers"},
    {u"AAIController", u"AI"},
    {u"AIPPatrol", u"AI"},
    {u"AInterestPoint", u"game actors"},
    {u"AInteractionManager", u"game actors"},
    {u"AMessageManager", u"game actors"},
    {u"AStatLogger", u"game actors"},
    {u"APlayerStart", u"game actors"},
    {u"AProjectile", u"game actors"},
    {u"APlayerCam", u"game actors"},
    {u"ARemoteCam", u"game actors"},
    {u"AKillCam", u"game actors"},
    {u"ASImpactManager", u"game actors"},
    {u"ALightEffects", u"game actors"},
    {u"AMassiveAdActor", u"game actors"},
    {u"ADofManager", u"game actors"},
    {u"ADynamicProjector", u"scene rendering"},
    {u"AHUD", u"HUD"},
    {u"AESoftBodyActor", u"physics"},
    {u"AVisualRope", u"physics"},
    {u"AZipLineRope", u"physics"},
};
} // namespace

class UndefinedNativesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetNativeBodyProviders();
        OfferSubsystemNativeBodies();
    }
    void TearDown() override { ResetNativeBodyProviders(); }
};

TEST_F(UndefinedNativesTest, NoEngineClassRowIsLeftOnTheUndefinedBody)
{
    const auto Found = UndefinedRows();
    // The whole list, grouped, for whoever reads the test's output.
    int32_t Total = 0;
    for (const auto& [Package, Classes] : Found)
        for (const auto& [Class, Rows] : Classes)
        {
            std::string Line = Narrow(Package) + "." + Narrow(Class) + " (" + std::to_string(Rows.size()) + "):";
            for (const FUndefinedRow& Row : Rows)
                Line += " " + std::to_string(Row.Index) + " " + Narrow(Row.Function);
            std::printf("%s\n", Line.c_str());
            Total += int32_t(Rows.size());
        }
    std::printf("%d rows on the undefined native\n", Total);

    std::string EngineRows;
    if (const auto Engine = Found.find(u"Engine"); Engine != Found.end())
        for (const auto& [Class, Rows] : Engine->second)
            if (!EngineClassesOfOtherSubsystems.count(Class))
                for (const FUndefinedRow& Row : Rows)
                    EngineRows += Narrow(Class) + "::" + Narrow(Row.Function) + " (" + std::to_string(Row.Index) +
                                  ") ";
    EXPECT_TRUE(EngineRows.empty()) << EngineRows;
}
