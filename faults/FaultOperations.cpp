/*
 * Runs each writing operation of the dongle work as the windows do, and reads its result as a
 * Claim about what the dongle holds. It then judges a dongle afterwards against the two ends of
 * the operation. Prepare builds those ends: it looks at the prepared dongle, runs the operation
 * once without faults on a FaultRig with an empty armed plan to count transfers and answers, and
 * looks again. Judge compares a later Look with both ends fact by fact, by position, so all three
 * Looks must come from the same model's LookAt.
 */
#include "FaultOperations.h"

#include "DeviceMutex.h"
#include "NamedMutex.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// Every value differs from the old one in each byte the model keeps.
uint16_t NewNumber(DongleValue value, const ModelCase& m) {
    // Specified Network Users takes the model's own maximum, so the write is not refused as above
    // it; the others are fixed patterns.
    switch (value) {
    case DongleValue::Counter:
        return 0xA5A5;
    case DongleValue::Timer:
        return 0x5A5A;
    case DongleValue::ExeCounter:
        return 0xFFFF;
    case DongleValue::SpecifiedNetworkUsers:
        return m.MaxUsers;
    }
    return 0;
}

SaveValues NewSave(const ModelCase& m) {
    // The numbers match NewNumber's, so a save and a value write set the same values.
    return {"NEW DATA, LONGER THAN THE OLD", 0xA5A5, 0x5A5A, 0xFFFF, m.MaxUsers};
}

// LockChanged and NoAnswer carry no read-back, so no held value is checked against them; the other
// outcomes pass on what the dongle read back.
Claim ValueClaim(const ValueWrite& write) {
    using O = ValueWrite::Outcome;
    switch (write.Result) {
    case O::Written:
        return {Claim::Says::Done, "Written", {}, write.ReadBack};
    case O::AboveMaxNetworkUsers:
        return {Claim::Says::NothingWritten, "AboveMaxNetworkUsers", {}, write.ReadBack};
    case O::NotWritten:
        return {Claim::Says::NotDone, "NotWritten", {}, write.ReadBack};
    case O::LockChanged:
        return {Claim::Says::NothingWritten, "LockChanged"};
    case O::NoAnswer:
        return {Claim::Says::Unknown, "NoAnswer"};
    }
    return {};
}

// Refusals before any write claim the old state; NoAnswer leaves the dongle unknown.
Claim ChangeClaim(const PasswordChange& change) {
    using O = PasswordChange::Outcome;
    const char* name = Name(change.Result);
    switch (change.Result) {
    case O::Changed:
        return {Claim::Says::Done, name};
    case O::LockChanged:
    case O::CurrentInvalid:
    case O::NewPasswordRefused:
        return {Claim::Says::NothingWritten, name};
    // The new password opens the dongle, but not all of the change is held.
    case O::StoredIncomplete:
    case O::NotStored:
        return {Claim::Says::NotDone, name};
    case O::NoAnswer:
        return {Claim::Says::Unknown, name};
    }
    return {};
}

Claim ResetClaim(ResetOutcome reset) {
    const char* name = Name(reset);
    switch (reset) {
    case ResetOutcome::Reset:
        return {Claim::Says::Done, name};
    case ResetOutcome::LockChanged:
        return {Claim::Says::NothingWritten, name};
    case ResetOutcome::NotCompleted:
        return {Claim::Says::NotDone, name};
    case ResetOutcome::NoAnswer:
        return {Claim::Says::Unknown, name};
    }
    return {};
}

Claim SaveClaim(const SaveResult& save) {
    using O = SaveResult::Outcome;
    const char* name = Name(save.Result);
    switch (save.Result) {
    case O::Saved:
        // Done and NotDone carry the save result, so the values and damage it reports can be
        // compared with a fresh look.
        return {Claim::Says::Done, name, save};
    case O::Incomplete:
        // An incomplete save that finds every value held and no damage says it is done after all.
        return {!save.NotHeld.Any() && !save.Damaged ? Claim::Says::Done : Claim::Says::NotDone, name, save};
    case O::LockChanged:
    case O::AboveMaxNetworkUsers:
    case O::DataTooLong:
        return {Claim::Says::NothingWritten, name};
    case O::NoAnswer:
        return {Claim::Says::Unknown, name};
    }
    return {};
}

// Every refusal claims NothingWritten; only NotProgrammed says the dongle answered without holding
// the change.
Claim ProgramClaim(const Programming& programming) {
    using O = Programming::Outcome;
    switch (programming.Result) {
    case O::Programmed:
        return {Claim::Says::Done, "Programmed"};
    case O::PasswordMismatch:
        return {Claim::Says::NothingWritten, "PasswordMismatch"};
    case O::VersionTooOld:
        return {Claim::Says::NothingWritten, "VersionTooOld"};
    case O::HasPassword:
        return {Claim::Says::NothingWritten, "HasPassword"};
    case O::Damaged:
        return {Claim::Says::NothingWritten, "Damaged"};
    case O::ValuesDoNotFit:
        return {Claim::Says::NothingWritten, "ValuesDoNotFit"};
    case O::NotProgrammed:
        return {Claim::Says::NotDone, "NotProgrammed"};
    case O::NoAnswer:
        return {Claim::Says::Unknown, "NoAnswer"};
    }
    return {};
}

} // namespace

const Operation* OperationNamed(const std::string& key) {
    // Linear search by exact key. A found pointer points into Operations, which Campaign::Spoils
    // relies on to take the operation's index.
    const auto found = std::find_if(std::begin(Operations), std::end(Operations),
                                    [&](const Operation& op) { return key == op.Key; });
    return found == std::end(Operations) ? nullptr : &*found;
}

// Under one hold of the device mutex, as the window's job and the batch window's poll run it.
Claim RunOperation(const Operation& op, const ModelCase& m, FaultRig& rig) {
    // The named mutex is held for the whole operation, including the batch examination before
    // programming, and released when the function returns.
    const NamedMutexLock hold(DeviceMutexName);
    DongleWork& work = rig.Work();
    switch (op.Kind) {
    case OpKind::Value:
        return ValueClaim(work.WriteValue(rig.Family(), rig.KeptId(), op.Value, NewNumber(op.Value, m)));
    case OpKind::ChangePassword:
        return ChangeClaim(
            work.ChangePassword(Selected(m.Kind), rig.KeptId(), OldPassword, NewPassword, NewPassword));
    case OpKind::Reset:
        return ResetClaim(work.Reset(rig.Family(), rig.KeptId()));
    case OpKind::Save:
        return SaveClaim(work.Save(rig.Family(), rig.KeptId(), NewSave(m)));
    case OpKind::Program: {
        // The batch window programs only a dongle its examination finds blank or holding the batch
        // password.
        const BatchValues values = Batch(m);
        // A dongle the examination does not clear is never programmed: NoAnswer claims Unknown,
        // any other state NothingWritten, and the outcome names the state after "examined ".
        const BatchDongle found = work.ExamineForBatch(Selected(m.Kind), values);
        switch (found.Status) {
        case BatchDongle::State::Blank:
        case BatchDongle::State::HoldsBatchPassword:
            break;
        case BatchDongle::State::NoAnswer:
            return {Claim::Says::Unknown, std::string("examined ") + Name(found.Status)};
        default:
            return {Claim::Says::NothingWritten, std::string("examined ") + Name(found.Status)};
        }
        BatchHooks hooks;
        // Pauses return at once, so programming waits no real time.
        hooks.Pause = [](std::chrono::milliseconds) {};
        return ProgramClaim(work.ProgramAttachedDongle(Selected(m.Kind), values, hooks, Timing{}));
    }
    }
    return {};
}

bool Reports(const Operation& op) {
    // Only these two add a report line; Campaign expects exactly one from them and none from the
    // others.
    return op.Kind == OpKind::ChangePassword || op.Kind == OpKind::Program;
}

uint16_t HeldValue(const SaveValues& held, DongleValue value) {
    switch (value) {
    case DongleValue::Counter:
        return held.Counter;
    case DongleValue::Timer:
        return held.Timer;
    case DongleValue::ExeCounter:
        return held.ExeCounter;
    case DongleValue::SpecifiedNetworkUsers:
        return held.SpecifiedNetworkUsers;
    }
    return 0;
}

Look LookAt(const Reference& ref, Model model, const std::string& state) {
    // Only a programming reference has Batch, so only its looks run the batch examination.
    return LookAt(model, state, ref.OldStored, ref.NewStored, ref.Batch ? &*ref.Batch : nullptr);
}

std::string WithUnassignedBytesSet(const std::string& legacyState) {
    const auto dongle = SimLegacyDongle::Load(legacyState);
    const bool model230 = dongle->Model() == LegacyDeviceModel::Model230;
    // The dongles of the campaign are formatted with the factory's rotation.
    const unsigned rotation = LegacyProfile{}.Rotation;
    // Bytes in everyModel are set on each legacy model, bytes in beyond202 only on models other
    // than 230. A logical address below AddressModulus is moved by the rotation to its physical
    // cell; addresses at or above it map to themselves.
    for (unsigned logical = 0; logical < LegacyProtocol::DataSize; ++logical) {
        const bool everyModel = (logical >= 30 && logical <= 33) || (logical >= 122 && logical <= 127) ||
                                logical == 132 || logical == 133 || (logical >= 135 && logical <= 137);
        const bool beyond202 = logical == 129 || logical == 134 || logical >= 138;
        if (!everyModel && (model230 || !beyond202))
            continue;
        const unsigned physical = logical < LegacyProtocol::AddressModulus
                                      ? (logical + rotation) % LegacyProtocol::AddressModulus
                                      : logical;
        // Byte 132 gets 0x5A and every other byte 0xFF minus its address, e.g. address 30 gets
        // 0xE1, so neighbouring bytes differ.
        dongle->Poke(static_cast<uint8_t>(physical),
                     logical == 132 ? 0x5A : static_cast<uint8_t>(0xFF - logical));
    }
    return dongle->Save();
}

Reference Prepare(const Operation& op, const ModelCase& m, std::string& problem,
                  const std::function<void()>& beforeRun, bool unassignedSet) {
    Reference ref;
    const bool blank = op.Kind == OpKind::Program;
    ref.Prepared = blank ? Blank(m.Kind, IdentityA, m.MaxUsers) : Owned(m);
    if (unassignedSet && !IsHid(m.Kind))
        ref.Prepared = WithUnassignedBytesSet(ref.Prepared);
    // Programming starts from a blank dongle, so there is no old stored password.
    ref.OldStored = blank ? std::string() : StoredPassword(m.Kind, OldPassword);
    // Password change and programming end with the new password, reset with none, and the rest
    // keep the old one.
    ref.NewStored = op.Kind == OpKind::ChangePassword || op.Kind == OpKind::Program
                        ? StoredPassword(m.Kind, NewPassword)
                    : op.Kind == OpKind::Reset ? std::string()
                                               : ref.OldStored;
    if (blank)
        ref.Batch = Batch(m);
    // The old look and memory come from the saved state itself, before any rig plugs it in.
    ref.Old = LookAt(ref, m.Kind, ref.Prepared);
    ref.OldMemory = MemoryOf(m.Kind, ref.Prepared);

    FaultRig rig(m.Kind, ref.Prepared);
    if (!rig.LoggedIn()) {
        problem = "the prepared dongle is not found";
        return ref;
    }
    if (beforeRun)
        beforeRun();
    // Transfers are counted from here, since logging in already took some. Arming with an empty
    // list counts the operation's answers without spoiling any. The two counts bound the
    // campaign's pulls and random spoils.
    const uint64_t start = rig.Transfers();
    rig.Plan().Arm({});
    ref.Uncut = RunOperation(op, m, rig);
    ref.Transfers = rig.Transfers() - start;
    ref.Answers = rig.Plan().Answers();
    rig.Plan().Disarm();
    ref.New = LookAt(ref, m.Kind, rig.State());
    ref.NewMemory = rig.Memory();

    // Only the first problem found is kept. A reference whose old and new facts match is no use,
    // since Judge could not tell the ends apart. problem is only ever set here, so callers pass it
    // empty.
    if (ref.Uncut.Said != Claim::Says::Done)
        problem = "the uncut operation ends " + ref.Uncut.Outcome;
    else if (!ref.Old.Found || ref.Old.Damaged || !ref.New.Found || ref.New.Damaged)
        problem = "the dongle reads as damaged before or after the uncut operation";
    else if (ref.Old.Facts == ref.New.Facts)
        problem = "the uncut operation changes nothing a facade reads";
    return ref;
}

const char* Name(BatchDongle::State state) {
    switch (state) {
    case BatchDongle::State::Blank:
        return "Blank";
    case BatchDongle::State::HoldsBatchPassword:
        return "HoldsBatchPassword";
    case BatchDongle::State::HasPassword:
        return "HasPassword";
    case BatchDongle::State::Damaged:
        return "Damaged";
    case BatchDongle::State::NoAnswer:
        return "NoAnswer";
    }
    return "?";
}

const char* Name(Ending ending) {
    switch (ending) {
    case Ending::Old:
        return "old";
    case Ending::New:
        return "new";
    case Ending::Partly:
        return "partly";
    case Ending::Damaged:
        return "damaged";
    case Ending::Wrong:
        return "silently wrong";
    }
    return "?";
}

std::string Shown(const std::string& value) {
    std::string text;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Backslash and quote are escaped too, so a value reads unambiguously inside the quotes of
        // a message.
        if (byte < 0x20 || byte >= 0x7F || c == '\\' || c == '"') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    // Example: the letters AB, a newline and two blanks give AB\x0a. A value of blanks only
    // becomes empty, as find_last_not_of returns npos and npos + 1 wraps to 0.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Old or new where every fact is; partly where each fact is one or the other; wrong where one is
// neither on a dongle that reads as sound (or that its model no longer finds).
Ending Judge(const Reference& ref, const Look& now, std::string& why) {
    // A dongle that is not found has no facts, so it is judged before anything is compared.
    if (!now.Found) {
        why = "not found through its model";
        return Ending::Wrong;
    }
    if (now.Damaged)
        return Ending::Damaged;
    bool allOld = true, allNew = true;
    why.clear();
    // Facts are matched by position with both reference looks. A fact equal in old and new counts
    // as both; Prepare rejects references where every fact is equal.
    for (std::size_t i = 0; i < now.Facts.size(); ++i) {
        const auto& [name, value] = now.Facts[i];
        const bool isOld = value == ref.Old.Facts[i].second;
        const bool isNew = value == ref.New.Facts[i].second;
        allOld &= isOld;
        allNew &= isNew;
        if (!isOld && !isNew) {
            why += (why.empty() ? "" : "; ") + name + " \"" + Shown(value) + "\" (old \"" +
                   Shown(ref.Old.Facts[i].second) + "\", new \"" + Shown(ref.New.Facts[i].second) + "\")";
        }
    }
    if (allOld)
        return Ending::Old;
    if (allNew)
        return Ending::New;
    // why is non-empty only when some fact was neither old nor new, so mixed facts with an empty
    // why mean Partly.
    return why.empty() ? Ending::Partly : Ending::Wrong;
}
