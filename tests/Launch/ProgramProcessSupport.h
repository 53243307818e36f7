// The fixture of the tests that start the program's executable itself:
// servers on a free port, typed commands, waiting for frames.

#pragma once

#include "ChildProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The view a client's viewport last drew its level with, as "DRAWNVIEW"
// answers it: the frame count, the eye, its rotation and the actor looked
// through (name and class).
struct FDrawnView
{
    bool Valid = false;
    long Frame = 0;
    double X = 0, Y = 0, Z = 0;
    int Pitch = 0, Yaw = 0, Roll = 0;
    std::string Actor, Class;
};

// Points the copies' data folder (the profiles) into the scratch tree for
// the test's lifetime, so that no run writes into the user's own.
class ScopedDataHome
{
public:
    explicit ScopedDataHome(const fs::path& Folder)
    {
        if (const char* Was = std::getenv("MARROWGATE_DATA_HOME"))
        {
            bHad = true;
            Saved = Was;
        }
        setenv("MARROWGATE_DATA_HOME", Folder.string().c_str(), 1);
    }
    ~ScopedDataHome()
    {
        if (bHad)
            setenv("MARROWGATE_DATA_HOME", Saved.c_str(), 1);
        else
            unsetenv("MARROWGATE_DATA_HOME");
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

private:
    bool bHad = false;
    std::string Saved;
};

class ProgramProcess : public ChildProcessTest
{
protected:
    ProgramProcess() : ChildProcessTest("") {}

    // A line the frame-rate request prints: digits, a point, digits.
    static bool IsRate(const std::string& Line)
    {
        const size_t Point = Line.find('.');
        if (Point == std::string::npos || Point == 0 || Point + 1 == Line.size())
            return false;
        for (size_t I = 0; I < Line.size(); ++I)
            if (I != Point && !(Line[I] >= '0' && Line[I] <= '9') && !(Line[I] == '\r' && I + 1 == Line.size()))
                return false;
        return true;
    }

    fs::path RunningIni() const { return Root / "System" / "Running.ini"; }

    // The command files that hold and let go of the use key ("EXEC
    // UseDown.txt", "EXEC UseUp.txt"), each its own file so that a frame
    // runs between them.
    void WriteUseKeyFiles()
    {
        WriteFile(Root / "System" / "UseDown.txt", "KEYDOWN IK_E\r\n");
        WriteFile(Root / "System" / "UseUp.txt", "KEYUP IK_E\r\n");
    }

    // Starts a dedicated server (standard input a pipe) on any free UDP
    // port (the pinned settings' 0), so that runs side by side do not meet,
    // and waits for its map. Port: the port it listens on (0 when it did
    // not come up).
    pid_t StartServerOnAnyPort(const std::string& Name, int& Port)
    {
        Port = 0;
        const pid_t Server = StartWithPipe(Name, "", "-SERVER -LOG");
        const fs::path Output = Root / (Name + ".out");
        const std::string Marker = "Network: listening on UDP port ";
        if (!WaitForText(Output, Marker) || !WaitForText(Output, "Map loaded"))
        {
            ADD_FAILURE() << Out(Name) << Err(Name);
            return Server;
        }
        const std::string Log = Out(Name);
        Port = std::atoi(Log.c_str() + Log.find(Marker) + Marker.size());
        return Server;
    }

    // (The copy runs with "-LOG": the answers are on its standard output.)
    // Asks for the frame rate until the main loop has measured one (it does
    // so once a second while frames run): proof that frames are running and
    // that typed lines reach the engine. A new request goes out once the
    // last is answered. False when no rate came in time.
    bool WaitForFrames(const std::string& Name, int Seconds = 120)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        size_t Asked = 0;
        while (std::chrono::steady_clock::now() < Deadline)
        {
            size_t Answered = 0;
            std::istringstream Lines(Out(Name));
            for (std::string Line; std::getline(Lines, Line);)
                if (IsRate(Line))
                {
                    ++Answered;
                    if (std::stod(Line) > 0.0)
                        return true;
                }
            if (Answered >= Asked)
            {
                WriteInput("GETCURRENTTICKRATE\n");
                ++Asked;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polling interval only
        }
        return false;
    }

    // Asks the program Query every 250 ms until its output matches Pattern;
    // false when none did in time.
    bool QueryUntil(const std::string& Name, const std::string& Query, const std::regex& Pattern, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Name, Query + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
            const std::string Text = Out(Name);
            if (std::regex_search(Text.begin(), Text.end(), Pattern))
                return true;
        }
        return false;
    }

    // Types Command into the copy and waits for the first match of Pattern
    // printed after it (matches printed before do not count); its groups
    // (0: the whole match), or none when no answer came in time.
    std::vector<std::string> AskFresh(const std::string& Name, const std::string& Command, const std::regex& Pattern,
                                      int Seconds = 30)
    {
        const auto Count = [&](const std::string& Text)
        { return size_t(std::distance(std::sregex_iterator(Text.begin(), Text.end(), Pattern), std::sregex_iterator())); };
        const size_t Before = Count(Out(Name));
        WriteInputTo(Name, Command + "\n");
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // polling interval only
            const std::string Text = Out(Name);
            if (Count(Text) <= Before)
                continue;
            std::sregex_iterator It(Text.begin(), Text.end(), Pattern);
            std::advance(It, std::ptrdiff_t(Before));
            std::vector<std::string> Groups;
            for (size_t Group = 0; Group < It->size(); ++Group)
                Groups.push_back((*It)[Group].str());
            return Groups;
        }
        return {};
    }

    // The view the copy's viewport drew its last frame with.
    FDrawnView AskDrawnView(const std::string& Name)
    {
        static const std::regex Pattern(
            R"(DrawnView: (?:no frame drawn yet|frame ([0-9]+) at \(X=(-?[0-9.]+),Y=(-?[0-9.]+),Z=(-?[0-9.]+)\) )"
            R"(rotation \(Pitch=(-?[0-9]+),Yaw=(-?[0-9]+),Roll=(-?[0-9]+)\) through (\S*) \((\S*)\)))");
        const std::vector<std::string> Found = AskFresh(Name, "DRAWNVIEW", Pattern);
        FDrawnView View;
        if (Found.size() != 10 || Found[1].empty())
            return View;
        View.Valid = true;
        View.Frame = std::stol(Found[1]);
        View.X = std::stod(Found[2]);
        View.Y = std::stod(Found[3]);
        View.Z = std::stod(Found[4]);
        View.Pitch = std::stoi(Found[5]);
        View.Yaw = std::stoi(Found[6]);
        View.Roll = std::stoi(Found[7]);
        View.Actor = Found[8];
        View.Class = Found[9];
        return View;
    }

    // The name of the copy's actor of the class (its pawn), from the level's
    // list; empty when none shows in time.
    std::string ActorNameOfClass(const std::string& Name, const std::string& Class, int Seconds = 60)
    {
        const std::regex Pattern("actor (\\S+) \\(" + Class + "\\)");
        if (!QueryUntil(Name, "LEVELCONTENTS VERBOSE", Pattern, Seconds))
            return std::string();
        const std::string Text = Out(Name);
        std::smatch Found;
        return std::regex_search(Text, Found, Pattern) ? Found[1].str() : std::string();
    }

    // The actors' names and values of Property, one per listed actor in the
    // level's order, that the copy prints for a "GETACTORS Class Property"
    // asked now (only the text printed after the question counts). Empty
    // when no answer came in time. Asked again every PollMilliseconds.
    std::vector<std::pair<std::string, std::string>> AskNamedValues(const std::string& Name, const std::string& Class,
                                                                    const std::string& Property, int Seconds = 60,
                                                                    int PollMilliseconds = 500)
    {
        const std::regex Line(R"(\n  (\S+)\.)" + Property + R"( = ([^\n]*))");
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            const size_t Asked = Out(Name).size();
            WriteInputTo(Name, "GETACTORS " + Class + " " + Property + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(PollMilliseconds)); // polling interval only
            const std::string Text = Out(Name);
            // From the end of the line the question followed.
            const size_t From = Text.rfind('\n', Asked == 0 ? 0 : Asked - 1);
            const std::string Fresh = Text.substr(From == std::string::npos ? 0 : From);
            std::vector<std::pair<std::string, std::string>> Values;
            for (std::sregex_iterator It(Fresh.begin(), Fresh.end(), Line), End; It != End; ++It)
                Values.emplace_back((*It)[1].str(), (*It)[2].str());
            if (!Values.empty())
                return Values;
        }
        return {};
    }

    // The values alone; Actors, when given, gets the listed actors' names.
    std::vector<std::string> AskValues(const std::string& Name, const std::string& Class, const std::string& Property,
                                       int Seconds, std::vector<std::string>* Actors, int PollMilliseconds = 500)
    {
        std::vector<std::string> Values;
        if (Actors)
            Actors->clear();
        for (auto& Named : AskNamedValues(Name, Class, Property, Seconds, PollMilliseconds))
        {
            if (Actors)
                Actors->push_back(std::move(Named.first));
            Values.push_back(std::move(Named.second));
        }
        return Values;
    }
    std::vector<std::string> AskValues(const std::string& Name, const std::string& Class, const std::string& Property,
                                       int Seconds = 60, int PollMilliseconds = 500)
    {
        return AskValues(Name, Class, Property, Seconds, nullptr, PollMilliseconds);
    }

    // The three numbers of a printed vector or rotator "(X=..,Y=..,Z=..)".
    static bool ReadTriple(const std::string& Value, double Out3[3])
    {
        std::smatch Numbers;
        if (!std::regex_search(Value, Numbers,
                               std::regex(R"(\([^=]*=(-?[0-9.]+),[^=]*=(-?[0-9.]+),[^=]*=(-?[0-9.]+)\))")))
            return false;
        for (int I = 0; I < 3; ++I)
            Out3[I] = std::stod(Numbers[I + 1].str());
        return true;
    }
};
