// The program tests in which a mercenary client picks a gadget at his
// team's gadget stock with his own keys: he walks to the stock, holds the
// use key while the look keys point the selection wheel each way in turn,
// until his copy of the gadget is the one selected, and walks back.

#pragma once

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>

class GadgetStockProcess : public ProgramProcess
{
protected:
    // Where the mercenaries' gadget stock stands (stock_mercs).
    static constexpr double StockX = 450.0, StockY = 200.0;
    static constexpr double StockReach = 110.0;

    // Starts a client copy with Arguments and waits until the server's log
    // (Server) has the line Joined. A join that a loaded machine let time
    // out (the copy says it can't join) is tried again with a new copy, at
    // most three times. The copy, or 0 when it never joined.
    pid_t JoinClient(const std::string& Server, const std::string& Name, const std::string& Arguments,
                     const std::string& Joined, int Seconds = 240)
    {
        for (int Try = 0; Try < 3; ++Try)
        {
            const pid_t Copy = StartWithPipe(Name, "", Arguments);
            const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
            bool bRefused = false;
            while (!bRefused && std::chrono::steady_clock::now() < Deadline)
            {
                if (Out(Server).find(Joined) != std::string::npos)
                    return Copy;
                bRefused = Out(Name).find("Can't join") != std::string::npos;
                std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the join's frames
            }
            if (!bRefused)
                return 0;
            WriteInputTo(Name, "EXIT\n");
            WaitForExit(Copy, 60);
        }
        return 0;
    }

    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
        WriteUseKeyFiles();
    }

    // Presses and lets go of a key on the copy.
    void Tap(const std::string& Name, const std::string& Key, int Milliseconds = 300)
    {
        WriteInputTo(Name, "KEYDOWN " + Key + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds)); // held for a few frames
        WriteInputTo(Name, "KEYUP " + Key + "\n");
    }

    // Whether the copy's latest listing of mercenaries shows one within
    // Reach of (X, Y) (players' and the map's; the copy's own names).
    bool MercListedNear(const std::string& Name, double X, double Y, double Reach)
    {
        static const std::regex Pattern(R"(\.Location = \(X[^=]*=(-?[0-9.]+),Y[^=]*=(-?[0-9.]+),)");
        const std::string Asked = Out(Name);
        WriteInputTo(Name, "GETACTORS PawnMerc Location\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the listing's lines
        const std::string Fresh = Out(Name).substr(Asked.size());
        for (std::sregex_iterator It(Fresh.begin(), Fresh.end(), Pattern), End; It != End; ++It)
            if (std::hypot(std::stod((*It)[1].str()) - X, std::stod((*It)[2].str()) - Y) < Reach)
                return true;
        return false;
    }

    // Whether the copy's own gadget of the class is its chosen one (only a
    // player's own client chooses: every other copy stays unchosen).
    bool GadgetChosen(const std::string& Name, const std::string& Class)
    {
        const std::string Asked = Out(Name);
        WriteInputTo(Name, "GETACTORS " + Class + " bSelected\n");
        for (int Wait = 0; Wait < 30; ++Wait)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // polling interval only
            const std::string Text = Out(Name);
            if (Text.size() <= Asked.size())
                continue;
            const std::string Fresh = Text.substr(Asked.size());
            if (Fresh.find(".bSelected = ") == std::string::npos)
                continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the rest of the listing
            return Out(Name).substr(Asked.size()).find(".bSelected = True") != std::string::npos;
        }
        return false;
    }

    enum class EChoice
    {
        NotOpened, // the copy's stock never opened: its mercenary is not in reach
        Chosen,
        NotChosen,
    };
    // Opens the team's stock with the use key, points the wheel each way in
    // turn, and closes it, until the gadget of the class is chosen.
    EChoice ChooseGadget(const std::string& Name, const std::string& Class)
    {
        // The look keys that point the selection wheel one way (right, down ...).
        static const char* const WheelDirections[][2] = {
            {"IK_Right", "IK_PageDown"}, {"IK_Right", nullptr}, {"IK_Right", "IK_PageUp"}, {nullptr, "IK_PageUp"},
            {"IK_Left", "IK_PageUp"},    {"IK_Left", nullptr},  {"IK_Left", "IK_PageDown"}, {nullptr, "IK_PageDown"},
        };
        const std::regex Selecting(R"(stock_mercs\.iServerState = sGadgetStock_Select\b)");
        const std::regex Waiting(R"(stock_mercs\.iServerState = sGagdetStock_Wait\b)");
        bool bFirst = true;
        for (const auto& Keys : WheelDirections)
        {
            std::string Down, Up;
            for (const char* Key : Keys)
                if (Key)
                {
                    Down += std::string("KEYDOWN ") + Key + "\n";
                    Up += std::string("KEYUP ") + Key + "\n";
                }
            WriteInputTo(Name, Down);
            WriteInputTo(Name, "EXEC UseDown.txt\n");
            const bool bOpened = QueryUntil(Name, "GETACTORS GadgetStock iServerState", Selecting, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the wheel pointed for some frames
            WriteInputTo(Name, "EXEC UseUp.txt\n");
            WriteInputTo(Name, Up);
            if (!bOpened && bFirst)
                return EChoice::NotOpened;
            bFirst = false;
            // The stock reloads, then waits for its next user.
            EXPECT_TRUE(QueryUntil(Name, "GETACTORS GadgetStock iServerState", Waiting, 30)) << Out(Name);
            if (bOpened && GadgetChosen(Name, Class))
                return EChoice::Chosen;
        }
        return EChoice::NotChosen;
    }

    // The client walks its mercenary sideways to the stock (the players
    // start facing away from the store, the stock on their left), first
    // waiting for a mate before him to leave it, and chooses the gadget;
    // then it walks back out of the stock's reach unless bStay. Whether the
    // gadget is chosen.
    bool WalkToTheStockAndChoose(const std::string& Name, const std::string& Class, bool bStay = false)
    {
        for (int Wait = 0; Wait < 20 && MercListedNear(Name, StockX, StockY, StockReach); ++Wait)
            continue; // each look takes half a second
        int Steps = 0;
        while (Steps < 10 && !MercListedNear(Name, StockX, StockY, StockReach))
        {
            Tap(Name, "IK_A");
            ++Steps;
        }
        const bool bChosen = ChooseGadget(Name, Class) == EChoice::Chosen;
        for (; Steps > 0 && !bStay; --Steps)
            Tap(Name, "IK_D");
        return bChosen;
    }
};
