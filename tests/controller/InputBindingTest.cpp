// What the input configuration's bindings reach on the player controller:
// every input byte and axis under its binding name, the property the input
// writes lying on that byte or float, and the possessing controller starting
// in its side's walking state so that a held key walks the pawn.

#include "ControllerTestSupport.h"

#include "controller/player/InputProperties.h"
#include "engine/EngineServices.h"
#include "engine/input/InputBindings.h"
#include "engine/input/InputReflection.h"
#include "object/objects/Property.h"

namespace
{
class InputBindingTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        DeclarePlayerInputProperties();
    }
    // Writes the controller's input property the way a binding does.
    static void SetByName(APlayerController* P, const char16_t* Name, uint8_t Value)
    {
        UProperty* Property = FindByteInputProperty(P->GetClass(), FName(Name, FNAME_Find));
        ASSERT_NE(Property, nullptr) << std::string(Name, Name + std::char_traits<char16_t>::length(Name));
        *MemberAddressOf(P, Property) = Value;
    }
};

TEST_F(InputBindingTest, EveryInputByteAndAxisIsABindableInputPropertyOnItsOwnField)
{
    APawn* Pawn = SpawnPlayer(true, -1000, -300);
    APlayerController* P = PlayerOf(Pawn);
    // Declaring twice adds nothing: each name is one property.
    DeclarePlayerInputProperties();
    int32_t Declared = 0;
    for (UProperty* Property : GetInputProperties(P->GetClass()))
        Declared += Property->GetFName() == FName(u"KeyForward", FNAME_Find) ? 1 : 0;
    EXPECT_EQ(Declared, 1);

    for (int32_t Byte = 0; Byte < PIB_Count; ++Byte)
    {
        std::fill(std::begin(P->InputBytes), std::end(P->InputBytes), uint8_t(0));
        SetByName(P, PlayerInputByteName(EPlayerInputByte(Byte)), 1);
        for (int32_t Other = 0; Other < PIB_Count; ++Other)
            EXPECT_EQ(P->InputBytes[Other], Other == Byte ? 1 : 0) << "byte " << Byte << " wrote " << Other;
    }
    const std::pair<const char16_t*, float*> Floats[] = {
        {u"RawAxis0", &P->RawAxes[0]},      {u"RawAxis3", &P->RawAxes[3]}, {u"RawAxis7", &P->RawAxes[7]},
        {u"MouseDeltaX", &P->MouseDeltaX}, {u"MouseDeltaY", &P->MouseDeltaY}, {u"ZoomInput", &P->ZoomInput},
    };
    for (const auto& [Name, Field] : Floats)
    {
        UProperty* Property = FindFloatInputProperty(P->GetClass(), FName(Name, FNAME_Find));
        ASSERT_NE(Property, nullptr);
        *reinterpret_cast<float*>(MemberAddressOf(P, Property)) = 12.5f;
        EXPECT_EQ(*Field, 12.5f);
    }
    // The remote camera's exit byte.
    SetByName(P, u"ExitRequest", 1);
    EXPECT_EQ(P->bExitRequest, 1);
    SetByName(P, u"ExitRequest", 0);
    EXPECT_EQ(P->bExitRequest, 0);
    // A byte property is not a float one and a name outside the table is none.
    EXPECT_EQ(FindFloatInputProperty(P->GetClass(), FName(u"KeyForward", FNAME_Find)), nullptr);
    EXPECT_EQ(FindByteInputProperty(P->GetClass(), FName(u"KeyNowhere", FNAME_Add)), nullptr);
}

TEST_F(InputBindingTest, APossessedPawnWalksWhileItsBoundKeyIsHeld)
{
    // The pawn the game hands over: the controller takes its side and,
    // in no state yet, starts walking.
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    APlayerController* P = PlayerOf(Pawn);
    P->IsSpy = 0;
    GEngineServices.Controllers->NotePossession(P, Pawn);
    EXPECT_EQ(P->IsSpy, 1);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
    // A controller already in a state keeps it.
    P->EnterStateAtLabel(FName(u"SpyRoll"), FName(), 0);
    GEngineServices.Controllers->NotePossession(P, Pawn);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyRoll"));
    P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);

    const FVector Start = Pawn->msPosition.Location;
    SetByName(P, u"KeyForward", 1);
    Run(20, 0.05f);
    EXPECT_GT(Pawn->msPosition.Location.X - Start.X, 200.0f);
    SetByName(P, u"KeyForward", 0);
    SetByName(P, u"KeyRight", 1);
    const FVector Turned = Pawn->msPosition.Location;
    Run(20, 0.05f);
    EXPECT_GT(Pawn->msPosition.Location.Y - Turned.Y, 100.0f);
    SetByName(P, u"KeyRight", 0);
    Run(20, 0.05f);
    EXPECT_EQ(Pawn->DesiredSpeed, 0.0f);
}
} // namespace
