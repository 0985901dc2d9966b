#pragma once

// The writing operations of the dongle work as the windows run them, what their results say about
// the dongle, and how a dongle is judged against the two ends of an operation.

#include "FaultRig.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

enum class OpKind { Value, ChangePassword, Reset, Save, Program };

struct Operation {
    const char* Key;
    const char* Title;
    OpKind Kind;
    DongleValue Value = DongleValue::Counter;
};

inline constexpr Operation Operations[] = {
    {"counter", "Counter", OpKind::Value, DongleValue::Counter},
    {"timer", "Timer", OpKind::Value, DongleValue::Timer},
    {"exe-counter", "EXE Counter", OpKind::Value, DongleValue::ExeCounter},
    {"network-users", "Specified Network Users", OpKind::Value, DongleValue::SpecifiedNetworkUsers},
    {"password", "Change Password", OpKind::ChangePassword},
    {"reset", "Reset", OpKind::Reset},
    {"save", "Save Data", OpKind::Save},
    {"program", "Program a blank dongle", OpKind::Program},
};

// The operation whose key this is; nullptr for none.
const Operation* OperationNamed(const std::string& key);

// What an operation's result says about the dongle.
struct Claim {
    enum class Says {
        // Done and verified: the dongle holds the new state.
        Done,
        // Refused before any write: the dongle holds the old state.
        NothingWritten,
        // The dongle answered but does not hold the change.
        NotDone,
        // What the dongle holds is unknown.
        Unknown,
    };

    Claim() = default;
    Claim(Says said, std::string outcome, std::optional<SaveResult> save = {},
          std::optional<uint16_t> readBack = {})
        : Said(said), Outcome(std::move(outcome)), Save(std::move(save)), ReadBack(readBack) {}

    Says Said = Says::Unknown;
    std::string Outcome;
    // Values the result reports the dongle to hold.
    std::optional<SaveResult> Save;
    std::optional<uint16_t> ReadBack;
};

// Runs the operation on the logged-in rig as the window (or, for programming, the batch window)
// runs it, with values that differ from the old ones in every byte the model keeps.
Claim RunOperation(const Operation& op, const ModelCase& m, FaultRig& rig);
// Whether the operation adds a line to the programming report.
bool Reports(const Operation& op);
// The value a value write sets, as the dongle holds it.
uint16_t HeldValue(const SaveValues& held, DongleValue value);

// The two ends of an operation on a model: the dongle before (a dongle in use, or a blank one for
// programming) and as the whole operation run without faults leaves it.
struct Reference {
    std::string Prepared;
    // The passwords before and after, as the dongle stores them.
    std::string OldStored, NewStored;
    std::optional<BatchValues> Batch;
    Look Old, New;
    std::string OldMemory, NewMemory;
    // What the operation takes without faults: transfers served by the dongle, answers of the link.
    uint64_t Transfers = 0;
    uint64_t Answers = 0;
    // What that run said.
    Claim Uncut;
};

// Runs the operation once without faults, calling `beforeRun` just before. `problem` tells why the
// reference is no use: the run is not done, a dongle reads as damaged, or nothing a facade reads
// changes. With `unassignedSet`, a legacy dongle holds something other than 0 in every byte its
// memory map gives no field, as another tool or an erased cell may leave them.
Reference Prepare(const Operation& op, const ModelCase& m, std::string& problem,
                  const std::function<void()>& beforeRun = {}, bool unassignedSet = false);
// The legacy dongle's state with every byte the memory map gives no field set (byte 132 to 0x5A).
std::string WithUnassignedBytesSet(const std::string& legacyState);
// What a fresh facade reads of the state, as Prepare's looks are taken.
Look LookAt(const Reference& ref, Model model, const std::string& state);

enum class Ending {
    // Every fact as before.
    Old,
    // Every fact as the whole operation leaves it.
    New,
    // Each fact one or the other.
    Partly,
    // The program's damage checks say so.
    Damaged,
    // A fact neither old nor new on a dongle that reads as sound, or a dongle its model no longer
    // finds.
    Wrong,
};

const char* Name(Ending ending);
const char* Name(BatchDongle::State state);
// `why` names the facts that are neither old nor new.
Ending Judge(const Reference& ref, const Look& now, std::string& why);
// A fact's value for a message: control characters escaped, trailing blanks cut.
std::string Shown(const std::string& value);
