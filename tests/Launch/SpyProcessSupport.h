#pragma once
// The process tests' view of a player's spy in a running program: its
// physics mode, traversal element, place and listed name, read from the
// program's actor listing, asked again until a condition holds.

#include "ProgramProcessSupport.h"

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// The program's last answers about its spy.
struct FSpy
{
    int Physics = -1;
    int Element = -2; // iCurrentGE; -2 not answered yet
    double X = 0, Y = 0, Z = 0;
    bool bPlaced = false;
    std::string Name; // as the actor listing names it
};

class SpyProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }

    static std::string LastMatch(const std::string& Text, const std::regex& Pattern)
    {
        std::string Last;
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Last = (*It)[1].str();
        return Last;
    }

    FSpy Latest(const std::string& Name)
    {
        const std::string Text = Out(Name);
        static const std::regex PhysicsPattern(R"(\.msPhysics\.Physics = ([0-9]+))");
        static const std::regex ElementPattern(R"(\.iCurrentGE = (-?[0-9]+))");
        static const std::regex LocationPattern(
            R"(\.Location = (\(X[^=]*=-?[0-9.]+,Y[^=]*=-?[0-9.]+,Z[^=]*=-?[0-9.]+\)))");
        FSpy Spy;
        const std::string Physics = LastMatch(Text, PhysicsPattern);
        const std::string Location = LastMatch(Text, LocationPattern);
        static const std::regex NamePattern(R"(\s(\S+)\.Location = )");
        if (!Physics.empty())
            Spy.Physics = std::stoi(Physics);
        Spy.Name = LastMatch(Text, NamePattern);
        if (const std::string Element = LastMatch(Text, ElementPattern); !Element.empty())
            Spy.Element = std::stoi(Element);
        std::smatch M;
        static const std::regex Coordinates(R"(X[^=]*=(-?[0-9.]+),Y[^=]*=(-?[0-9.]+),Z[^=]*=(-?[0-9.]+))");
        if (std::regex_search(Location, M, Coordinates))
        {
            Spy.X = std::stod(M[1].str());
            Spy.Y = std::stod(M[2].str());
            Spy.Z = std::stod(M[3].str());
            Spy.bPlaced = true;
        }
        return Spy;
    }

    // Starts the program as a listen server of Depot_VS whose player Tester
    // joins the spies, and waits until its spy stands still on the floor;
    // the spy as then listed (Physics -1 when it never joined).
    FSpy StartListeningSpy(const std::string& Name, pid_t& Program)
    {
        Program = StartWithPipe(Name, "", "Depot_VS.mgx?Listen?Name=Tester?Team=0 -nosound -LOG");
        if (!WaitForText(Root / (Name + ".out"), "Versus: Tester joins team 0 as PawnSpy", 120))
            return FSpy();
        return AskUntil(
            {Name},
            [](const FSpy& S, const FSpy& B)
            { return S.Physics == 1 && S.bPlaced && B.bPlaced && std::abs(S.Z - B.Z) < 0.5 && S.Z < 60.0; },
            120)[0];
    }

    // Asks each program about its spy every 50 ms until Done holds for every
    // one's latest answers (at most Seconds); the latest answers.
    template <class TDone>
    std::vector<FSpy> AskUntil(const std::vector<std::string>& Names, TDone Done, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        std::vector<FSpy> Seen(Names.size());
        std::vector<FSpy> Before(Names.size());
        while (std::chrono::steady_clock::now() < Deadline)
        {
            for (const std::string& Name : Names)
                WriteInputTo(Name, "GETACTORS PawnSpy iCurrentGE\nGETACTORS PawnSpy msPhysics.Physics\n"
                                   "GETACTORS PawnSpy Location\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // polling interval only
            bool bAll = true;
            for (size_t I = 0; I < Names.size(); ++I)
            {
                Before[I] = Seen[I];
                Seen[I] = Latest(Names[I]);
                bAll = bAll && Done(Seen[I], Before[I]);
            }
            if (bAll)
                break;
        }
        return Seen;
    }
};
