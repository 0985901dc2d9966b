#pragma once

#include "BenchHidServices.h"
#include "BenchLegacyPort.h"
#include "DongleWork.h"
#include "MemoryBench.h"
#include "RandomSource.h"
#include "SimHidDongle.h"
#include "SimLegacyDongle.h"
#include "untLockManager.h"
#include "untLockManagerHID.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class PerfModel { Hid, Plus, Legacy202, Legacy230, Legacy201 };

// How the link to the dongle takes its time.
enum class PerfLink {
    Instant,
    // Every transfer ends exactly `latency` after it began (a sleep, then a short spin to the deadline).
    Paced,
    // The dongle sleeps `latency` in every transfer, as with `quil-bench latency`; the sleep overshoots
    // by the machine's timer wake-up time.
    DeviceSleep,
};

// A bench whose transfers take a fixed time each: only those the dongle answers, not the look-ups of
// attributes and texts.
class PacedBench final : public Bench {
public:
    explicit PacedBench(Bench& inner) : FInner(inner) {}

    void SetLatency(std::chrono::microseconds latency) { FLatency = latency; }

    std::vector<BenchSlot> Slots() override { return FInner.Slots(); }
    std::string Plug(std::unique_ptr<BenchDevice> device) override { return FInner.Plug(std::move(device)); }
    bool Unplug(const std::string& slot) override { return FInner.Unplug(slot); }
    bool Transfer(const std::string& slot, uint64_t plugId,
                  const std::function<bool(BenchDevice&)>& transfer) override;

private:
    Bench& FInner;
    std::chrono::microseconds FLatency{0};
};

// Every transfer a virtual dongle has answered.
uint64_t DeviceTransfers(BenchDevice& device);

// One dongle on a MemoryBench with both managers over it, as the program has them.
class PerfRig {
public:
    // A blank dongle, or one programmed with PerfRig::Password and values.
    // `seed` starts the program's random numbers, and with them the transport's session schedule.
    PerfRig(PerfModel model, bool programmed, PerfLink link, std::chrono::microseconds latency,
            uint32_t seed = 7);
    PerfRig(const PerfRig&) = delete;
    PerfRig& operator=(const PerfRig&) = delete;

    static const std::string Password;

    PerfModel Model() const { return FModel; }
    bool Legacy() const;
    // What the login passes to CheckPassword: a Plus dongle's model code decides on the encoding.
    std::string LoginPassword();
    // Every transfer the dongle has answered so far.
    uint64_t Transfers();

    // The password an operation types, ready before it starts.
    std::string Typed;

    MemoryBench Bench;
    PacedBench Paced;
    RandomSource Random;
    BenchHidServices Hid;
    BenchLegacyPort Port;
    TLockManagerHID HidManager{Hid, Random};
    TLockManager LegacyManager{Port, Random};
    DongleWork Work{HidManager, LegacyManager, Random};
    // The identity word the operation's login kept, read when the rig is prepared.
    uint16_t LockId = 0;

    // Every word or byte the dongle answers or stores from now on, into the log of its kind; none
    // with nullptr.
    struct AccessLogs {
        std::vector<SimHidAccess> Hid;
        std::vector<SimLegacyAccess> Legacy;
    };
    void RecordAccesses(AccessLogs* logs);

private:
    PerfModel FModel;
    std::string FSlot;
    uint64_t FPlugId = 0;
};

// One operation of the program: `Prepare` brings the rig to where the operation starts, `Run` is
// the operation (false when it failed), `Check` looks at the dongle afterwards; only `Run` is measured.
struct PerfOperation {
    std::string Name;
    bool Programmed = true; // starts from a programmed dongle rather than a blank one
    std::function<void(PerfRig&)> Prepare;
    std::function<bool(PerfRig&)> Run;
    std::function<bool(PerfRig&)> Check;
    // How often the operation asks the dongle again who it is, after its first look: checks the
    // window's sequence makes. A legacy access log cannot tell them from a byte read again.
    unsigned IdentityChecks = 0;
};

std::string PerfModelName(PerfModel model);
// The path of a tool built beside this program (quil-bench, quilctl); empty when it is not there.
std::string ToolBesideThisProgram(const std::string& name);
LegacyDeviceModel PerfLegacyModel(PerfModel model);
// Find and log in, read content, check password, save all values, reset, program one blank dongle.
std::vector<PerfOperation> PerfOperations(PerfModel model);
