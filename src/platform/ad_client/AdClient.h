#pragma once
// The in-game advertising client the game talks to. No advertising service
// is reached: this is an offline loopback. It keeps the client's contract
// (initialise with a title id and a public key, sessions, zones, a tick that
// drives the subscribers, shutdown) and answers from a script the tests or
// the settings fill: session texts it makes up, advertisement blocks queued
// for a subscriber name and delivered at the next tick. Every call is
// recorded (in order) so the game's use of the client can be checked. It
// knows nothing of the game. Game thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// Size of the service's public key blob.
inline constexpr size_t AdClientPublicKeyBytes = 144;

// What the game hands to Initialize.
struct FAdClientInit
{
    std::string TitleId;
    std::string Version;
    std::vector<uint8_t> PublicKey;
    int32_t ReservedA = 0;
    int32_t ReservedB = 0;
    int32_t TimeoutMs = 5000;
    std::string PlayerName;
    std::string KitName;
};

// What the game reports of one advertisement's visibility.
struct FAdImpression
{
    uint8_t Seen = 0;
    uint16_t ScreenSize = 0;
    float Facing = 0.0f;
    uint16_t ViewportWidth = 0;
    uint16_t ViewportHeight = 0;
};

// One advertising object of the game: the client ticks it and hands it the
// data of its advertisement. Subscribers join the client when made and
// leave it when destroyed.
class CMassiveAdObjectSubscriber
{
public:
    explicit CMassiveAdObjectSubscriber(const char* Name);
    virtual ~CMassiveAdObjectSubscriber();
    CMassiveAdObjectSubscriber(const CMassiveAdObjectSubscriber&) = delete;
    CMassiveAdObjectSubscriber& operator=(const CMassiveAdObjectSubscriber&) = delete;

    // The client's query of the subscriber (1).
    virtual int32_t IsActive() { return 1; }
    // The advertisement's bytes; 1 when taken.
    virtual int32_t OnAdData(const uint8_t* Data, int32_t Size, int32_t ArgA, int32_t ArgB) = 0;
    // The client's per-tick step of the subscriber (counts the ticks).
    virtual void Tick();

    void SetImpression(const FAdImpression& Impression);

    const std::string& Name() const { return ObjectName; }
    const FAdImpression& LastImpression() const { return Impression; }
    int32_t ImpressionCount() const { return Impressions; }
    int32_t TickCount() const { return Ticks; }

private:
    std::string ObjectName;
    FAdImpression Impression;
    int32_t Impressions = 0;
    int32_t Ticks = 0;
};

class CMassiveClientCore
{
public:
    // The process-wide client.
    static CMassiveClientCore& Get();

    // The loopback's settings: the title id and the public key the game must
    // present (an empty title id accepts any).
    void Configure(const std::string& TitleId, const std::vector<uint8_t>& PublicKey);
    // The client when the record names the configured title with a key of
    // the service's size; null otherwise.
    static CMassiveClientCore* Initialize(const FAdClientInit& Init);
    void SetMaxSendKBPS(uint16_t Limit);
    void SetMaxReceiveKBPS(uint16_t Limit);
    // A new session's text, or null when not initialised or refused.
    const char* MPSessionCreate();
    // Bit 0 set when joined: the text must be a session this loopback made.
    uint32_t MPSessionJoin(const char* Session);
    // Leaves the multiplayer advertising session (nothing when in none).
    void MPSessionLeave();
    bool EnterZone(const char* Zone);
    bool ExitZone(const char* Zone);
    // Ticks every subscriber, then hands each its queued advertisements.
    void Tick(int32_t Reserved);
    void Shutdown(int32_t Reserved);

    // The script: an advertisement for the subscriber of that name, given
    // at the next tick; whether the next session create or join fails.
    void QueueAdData(const std::string& Subscriber, std::vector<uint8_t> Data);
    void FailNextSession() { bFailNextSession = true; }

    bool IsInitialized() const { return bInitialized; }
    const std::string& SessionText() const { return Session; }
    const std::vector<std::string>& Zones() const { return EnteredZones; }
    const std::vector<CMassiveAdObjectSubscriber*>& Subscribers() const { return SubscriberList; }
    uint16_t SendLimit() const { return MaxSend; }
    uint16_t ReceiveLimit() const { return MaxReceive; }

    // The calls made so far, by name (with their argument after a space), oldest first.
    const std::vector<std::string>& RecordedCalls() const { return Calls; }
    // Forgets the calls, the script and the state; subscribers stay joined (tests).
    void ResetForTests();

private:
    friend class CMassiveAdObjectSubscriber;
    void Record(std::string Call) { Calls.push_back(std::move(Call)); }

    std::vector<std::string> Calls;
    std::string ConfiguredTitle;
    std::vector<uint8_t> ConfiguredKey;
    bool bInitialized = false;
    bool bFailNextSession = false;
    int32_t SessionsMade = 0;
    std::string Session;
    std::vector<std::string> EnteredZones;
    uint16_t MaxSend = 0;
    uint16_t MaxReceive = 0;
    std::vector<CMassiveAdObjectSubscriber*> SubscriberList;
    std::map<std::string, std::deque<std::vector<uint8_t>>> Queued;
};
