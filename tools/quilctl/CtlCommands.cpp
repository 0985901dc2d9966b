#include "CtlCommands.h"

#include "CtlFiles.h"
#include "CtlSecrets.h"
#include "CtlSignals.h"
#include "CtlStation.h"
#include "PlugWatch.h"
#include "Timing.h"
#include "ToolText.h"
#include "untLogFile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <set>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using ToolText::JsonString;
using ToolText::Printable;

std::string Hex(uint16_t word) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", word);
    return text;
}

std::string Bool(bool value) {
    return value ? "true" : "false";
}

// Rows of cells printed in aligned columns, the last column as it is.
void PrintColumns(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths.resize(std::max(widths.size(), row.size()));
            widths[i] = std::max(widths[i], row[i].size());
        }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i] + std::string(widths[i] - row[i].size() + 2, ' ') : row[i];
        std::cout << line << '\n';
    }
    std::cout.flush();
}

// --- list ----------------------------------------------------------------------------------------

ExitCode List(const CtlOptions& options) {
    CtlStation station;
    station.Hold(options.Timeout);
    const std::vector<DongleEntry> entries = station.List(options.Model);
    station.Release();
    if (options.Json) {
        std::string json = "{\"dongles\":[";
        for (const DongleEntry& e : entries) {
            json += (&e == &entries.front() ? "" : ",");
            json += "{\"slot\":" + JsonString(e.Slot) +
                    ",\"model\":" + (e.Model ? JsonString(ModelText(*e.Model)) : std::string("null")) +
                    ",\"serial\":" + JsonString(e.Serial) + ",\"identity\":" + JsonString(e.Model ? Hex(e.Identity) : "") +
                    ",\"password\":" + Bool(e.HasPassword) + ",\"damaged\":" + Bool(e.Damaged) + ",\"cutShort\":" + Bool(e.CutShort) + "}";
        }
        std::cout << json << "]}\n";
        return Done;
    }
    std::vector<std::vector<std::string>> rows{{"SLOT", "MODEL", "SERIAL", "IDENTITY", "PASSWORD", "DAMAGED"}};
    for (const DongleEntry& e : entries) {
        if (!e.Model)
            rows.push_back({e.Slot, "-", "-", "-", "-", "no model finds it"});
        else
            rows.push_back({e.Slot, ModelText(*e.Model), e.Serial, Hex(e.Identity), e.HasPassword ? "password" : "blank",
                            e.CutShort ? "change cut short" : e.Damaged ? "damaged" : "no"});
    }
    PrintColumns(rows);
    return Done;
}

// --- show and set ----------------------------------------------------------------------------------

void PrintContent(const DongleEntry& entry, DongleModel model, const DongleContent& c, bool json) {
    const std::string version = model == DongleModel::Legacy ? c.VersionText : std::to_string(c.Version);
    const std::string data = CleanData(c.Data);
    if (json) {
        std::cout << "{\"slot\":" << JsonString(entry.Slot) << ",\"model\":" << JsonString(ModelText(model))
                  << ",\"serial\":" << JsonString(c.SerialNumber) << ",\"identity\":" << JsonString(Hex(c.IdentityWord))
                  << ",\"specialId\":" << JsonString(c.SpecialId) << ",\"data\":" << JsonString(data)
                  << ",\"maxNetworkUsers\":" << c.MaxNetworkUsers
                  << ",\"specifiedNetworkUsers\":" << c.SpecifiedNetworkUsers << ",\"counter\":" << c.Counter
                  << ",\"timer\":" << c.Timer << ",\"exeCounter\":" << c.ExeCounter
                  << ",\"version\":" << JsonString(version) << ",\"password\":" << Bool(c.HasPassword) << "}\n";
        return;
    }
    PrintColumns({{"Slot", entry.Slot},
                  {"Model", ModelText(model)},
                  {"Serial Number", Printable(c.SerialNumber)},
                  {"Identity Word", Hex(c.IdentityWord)},
                  {"Special ID", Printable(c.SpecialId)},
                  {"Data", Printable(data)},
                  {"Max. Network Users", std::to_string(c.MaxNetworkUsers)},
                  {"Specified Network Users", std::to_string(c.SpecifiedNetworkUsers)},
                  {"Counter", std::to_string(c.Counter)},
                  {"Timer", std::to_string(c.Timer)},
                  {"EXE Counter", std::to_string(c.ExeCounter)},
                  {"Version", version}});
}

// Finds the one dongle the options name, opens it and logs in, holding the device. A password
// from a file is read before the device is held, so that standard input keeps its order (current
// password first, then the new one) and bad input touches no dongle.
struct Session {
    CtlStation Station;
    CtlSecrets Secrets;
    DongleEntry Entry;
    DongleModel Model = DongleModel::Hid;
    std::string Password;
    std::string NewPassword;

    enum class Needs { Nothing, LogIn, LogInAndNewPassword };

    Session(const CtlOptions& options, Needs needs) {
        std::optional<std::string> current;
        if (needs != Needs::Nothing && options.PasswordFile)
            current = Secrets.Current(options.PasswordFile);
        // On a terminal, the new password is asked after the current one.
        const bool newFirst = options.NewPasswordFile || !isatty(STDIN_FILENO);
        if (needs == Needs::LogInAndNewPassword && newFirst)
            NewPassword = Secrets.New(options.NewPasswordFile);
        Station.Hold(options.Timeout);
        Entry = Station.Choose(options);
        Model = options.Model.value_or(*Entry.Model);
        if (!Station.Open(Entry, Model))
            throw CtlExit(Refused, Entry.Slot + " stopped answering");
        if (needs != Needs::Nothing)
            Password = Station.LogIn(Entry, Model, [&] { return current ? *current : Secrets.Current(std::nullopt); });
        if (needs == Needs::LogInAndNewPassword && !newFirst)
            NewPassword = Secrets.New(options.NewPasswordFile);
    }
    DongleFamily Family() const { return FamilyOf(Model); }
    [[noreturn]] void StoppedAnswering() const {
        throw CtlExit(Refused, Entry.Slot + " stopped answering: what it holds is unknown");
    }
};

ExitCode Show(const CtlOptions& options) {
    Session session(options, Session::Needs::LogIn);
    PrintContent(session.Entry, session.Model, session.Station.Content(session.Model), options.Json);
    return Done;
}

const char* ValueName(DongleValue value) {
    switch (value) {
    case DongleValue::Counter:
        return "Counter";
    case DongleValue::Timer:
        return "Timer";
    case DongleValue::SpecifiedNetworkUsers:
        return "Specified Network Users";
    case DongleValue::ExeCounter:
        return "EXE Counter";
    }
    return "?";
}

std::string NotHeld(const SaveFields& fields) {
    std::string names;
    const std::pair<bool, const char*> all[] = {{fields.Data, "Data"},
                                                {fields.Counter, "Counter"},
                                                {fields.Timer, "Timer"},
                                                {fields.ExeCounter, "EXE Counter"},
                                                {fields.SpecifiedNetworkUsers, "Specified Network Users"}};
    for (const auto& [missing, name] : all)
        if (missing)
            names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

// What a stop kept during a command's writes left: the write ended, read back, and its outcome said.
std::string WriteEnded(const DongleEntry& entry) {
    return "the write to " + entry.Slot + " ended and was read back first, its outcome said above";
}

// Data goes with the other values in one save; numbers alone are written one by one, as the
// program's value dialogs do.
ExitCode Set(const CtlOptions& options) {
    Session session(options, Session::Needs::LogIn);
    CtlStation& station = session.Station;
    // From the first write until what the dongle holds is said, a stop waits.
    const CtlSignals::Held writing;
    CtlSignals::SetUndone(WriteEnded(session.Entry));
    std::string failure;
    if (options.Data) {
        const DongleContent now = station.Content(session.Model);
        const SaveValues values{*options.Data, options.Counter.value_or(now.Counter),
                                static_cast<uint16_t>(options.Timer.value_or(static_cast<uint16_t>(now.Timer))),
                                options.ExeCounter.value_or(now.ExeCounter),
                                options.SpecifiedUsers.value_or(now.SpecifiedNetworkUsers)};
        const SaveResult saved = station.Work.Save(session.Family(), session.Entry.Identity, values);
        switch (saved.Result) {
        case SaveResult::Outcome::Saved:
            break;
        case SaveResult::Outcome::AboveMaxNetworkUsers:
            throw CtlExit(BadUsage, "Specified Network Users above the dongle's Max. Network Users (" +
                                        std::to_string(saved.MaxNetworkUsers) + "): nothing written");
        case SaveResult::Outcome::DataTooLong:
            throw CtlExit(BadUsage, "the Data is longer than this dongle keeps: nothing written");
        case SaveResult::Outcome::Incomplete:
            failure = saved.NotHeld.Any() ? "the dongle did not take every value (" + NotHeld(saved.NotHeld) + ")" +
                                                (saved.Damaged ? " and reads as damaged" : "")
                                          : "the dongle holds the values but reads as damaged";
            break;
        case SaveResult::Outcome::LockChanged:
        case SaveResult::Outcome::NoAnswer:
            session.StoppedAnswering();
        }
    } else {
        const std::pair<DongleValue, std::optional<uint16_t>> writes[] = {
            {DongleValue::Counter, options.Counter},
            {DongleValue::Timer, options.Timer},
            {DongleValue::ExeCounter, options.ExeCounter},
            {DongleValue::SpecifiedNetworkUsers, options.SpecifiedUsers}};
        std::string unwritten;
        for (const auto& [value, number] : writes) {
            if (!number || !failure.empty())
                continue;
            // A stop asked for during one value's write comes after it: the values after it stay unwritten.
            if (CtlSignals::Pending()) {
                unwritten += (unwritten.empty() ? "" : ", ") + std::string(ValueName(value));
                continue;
            }
            const ValueWrite written =
                station.Work.WriteValue(session.Family(), session.Entry.Identity, value, *number);
            switch (written.Result) {
            case ValueWrite::Outcome::Written:
                break;
            case ValueWrite::Outcome::AboveMaxNetworkUsers:
                throw CtlExit(BadUsage, "Specified Network Users above the dongle's Max. Network Users: nothing written");
            case ValueWrite::Outcome::NotWritten:
                failure = std::string("the dongle did not take the ") + ValueName(value);
                break;
            case ValueWrite::Outcome::LockChanged:
            case ValueWrite::Outcome::NoAnswer:
                session.StoppedAnswering();
            }
        }
        if (!unwritten.empty())
            CtlSignals::SetUndone(WriteEnded(session.Entry) + "; not written: " + unwritten);
    }
    PrintContent(session.Entry, session.Model, station.Content(session.Model), options.Json);
    if (!failure.empty())
        throw CtlExit(Refused, failure + "; shown is what it holds");
    return Done;
}

// --- passwd and reset ------------------------------------------------------------------------------

ExitCode Passwd(const CtlOptions& options) {
    Session session(options, Session::Needs::LogInAndNewPassword);
    const CtlSignals::Held writing;
    CtlSignals::SetUndone(WriteEnded(session.Entry));
    const PasswordChange change = session.Station.Work.ChangePassword(
        session.Model, session.Entry.Identity, session.Password, session.NewPassword, session.NewPassword);
    switch (change.Result) {
    case PasswordChange::Outcome::Changed:
        std::cout << session.Entry.Slot << ": password changed\n";
        if (!change.ReportFailure.empty())
            throw CtlExit(Refused, "the programming report " + std::string(TLogFile::ReportFileName) +
                                       " has no line for the password change of " + session.Entry.Slot + ": " +
                                       change.ReportFailure);
        return Done;
    case PasswordChange::Outcome::StoredIncomplete:
        throw CtlExit(Refused, session.Entry.Slot + ": password changed, the dongle opens with the new one; not "
                                                    "completed: " +
                                   StepNames(change.NotCompleted) +
                                   ". Run passwd again with the new password as the current one");
    case PasswordChange::Outcome::CurrentInvalid:
        throw CtlExit(Refused, "wrong password for " + session.Entry.Slot);
    case PasswordChange::Outcome::NewPasswordRefused:
        throw CtlExit(BadUsage, "the new password must be 16 characters: nothing written");
    case PasswordChange::Outcome::NotStored:
        throw CtlExit(Refused, session.Entry.Slot + " did not keep the new password whole: log in with the old "
                                                    "one, or reset it");
    case PasswordChange::Outcome::LockChanged:
    case PasswordChange::Outcome::NoAnswer:
        break;
    }
    session.StoppedAnswering();
}

bool Confirmed(const DongleEntry& entry) {
    std::cerr << "Reset " << entry.Slot << " (serial " << entry.Serial
              << ")? Its password and everything it holds are erased. [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return answer == "y" || answer == "Y" || answer == "yes";
}

// As the program's password dialog offers it, a reset asks for no password: it takes everything
// from the dongle, the licence included, and gives nothing away.
ExitCode Reset(const CtlOptions& options) {
    if (!options.Yes && !isatty(STDIN_FILENO))
        throw CtlExit(BadUsage, "reset erases the dongle: give --yes when standard input is no terminal");
    Session session(options, Session::Needs::Nothing);
    if (!options.Yes && !Confirmed(session.Entry))
        throw CtlExit(Refused, session.Entry.Slot + " not reset");
    const CtlSignals::Held writing;
    CtlSignals::SetUndone(WriteEnded(session.Entry));
    switch (session.Station.Work.Reset(session.Family(), session.Entry.Identity)) {
    case ResetOutcome::Reset:
        std::cout << session.Entry.Slot << ": blank\n";
        return Done;
    case ResetOutcome::NotCompleted:
        throw CtlExit(Refused, session.Entry.Slot + " does not read blank: the reset did not complete");
    case ResetOutcome::LockChanged:
    case ResetOutcome::NoAnswer:
        break;
    }
    session.StoppedAnswering();
}

// --- program -------------------------------------------------------------------------------------

std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

struct Row {
    std::string Time, Slot, Serial, Identity, Model, Result;
};

// Programs blank dongles and accounts for every dongle it met, one row each.
class Programmer {
public:
    Programmer(const CtlOptions& options, CtlStation& station, BatchValues values)
        : FOptions(options), FStation(station), FValues(std::move(values)), FProgress(isatty(STDERR_FILENO)) {
        if (options.Results) {
            FResults.emplace(*options.Results);
            if (FResults->Empty())
                Keep("time,slot,serial,identity,model,result\n", "the header row", "no dongle programmed");
        }
        if (!options.Json)
            PrintRow({"TIME", "SLOT", "SERIAL", "IDENTITY", "MODEL", "RESULT"});
    }
    Programmer(const Programmer&) = delete;
    Programmer& operator=(const Programmer&) = delete;

    unsigned Programmed() const { return FProgrammed; }
    bool AllProgrammed() const { return FRows > 0 && FProgrammed == FRows; }

    // Between dongles of --wait: on a terminal, the line asks for the next one.
    void Waiting() const {
        if (FProgress) {
            std::fprintf(stderr, "\r\033[Kplug the next dongle (%u programmed)", FProgrammed);
            std::fflush(stderr);
        }
    }

    // The dongle is listed as `entry`; `total` counts the dongles of this run, 0 when open-ended.
    // Returns the row's result; with `gone` set, a dongle no longer where the listing found it (a
    // swap moved it) gets no row and the result is empty: it is met again at the next look.
    std::string Program(const DongleEntry& entry, unsigned total, bool gone = false) {
        const DongleModel model = FOptions.Model.value_or(*entry.Model);
        FReportFailure.clear();
        const bool open = FStation.Open(entry, model);
        if (gone && !open)
            return {};
        ++FSeen;
        const std::string where = "dongle " + std::to_string(FSeen) + (total > 0 ? " of " + std::to_string(total) : "") +
                                  ": " + entry.Slot + " (serial " + entry.Serial + ")";
        const std::string result = open ? Result(model, where) : "no answer";
        if (FProgress)
            std::fputs("\r\033[K", stderr);
        // Said before the row is kept, which may end the run.
        const unsigned programmed = FProgrammed + (result == "programmed");
        CtlSignals::SetUndone(std::to_string(programmed) + (total > 0 ? " of " + std::to_string(total) : "") +
                              (programmed == 1 ? " dongle" : " dongles") +
                              " programmed; none was left part-way");
        Emit({Now(), entry.Slot, entry.Serial, Hex(entry.Identity), ModelText(model), result});
        // A record lost is an error, and no further dongle goes without one.
        if (!FReportFailure.empty())
            throw CtlExit(Refused, "cannot add the line of " + entry.Slot + " (serial " + entry.Serial +
                                       ", programmed) to the programming report " + TLogFile::ReportFileName +
                                       ": " + FReportFailure + "; no further dongle programmed");
        return result;
    }

private:
    // The dongle is open.
    std::string Result(DongleModel model, const std::string& where) {
        const BatchDongle dongle = FStation.Work.ExamineForBatch(model, FValues);
        switch (dongle.Status) {
        case BatchDongle::State::HasPassword:
            return "has password";
        case BatchDongle::State::Damaged:
            return "damaged";
        case BatchDongle::State::NoAnswer:
            return "no answer";
        case BatchDongle::State::Blank:
        case BatchDongle::State::HoldsBatchPassword:
            break;
        }
        const BatchHooks hooks{
            .Progress = [&](int percent) { ShowProgress(where + ": " + std::to_string(percent) + "%"); },
            .Status = [](const std::string&) {},
            .Pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        };
        ShowProgress(where + ": programming");
        using Outcome = Programming::Outcome;
        const Programming programming = FStation.Work.ProgramAttachedDongle(model, FValues, hooks, Timing());
        FReportFailure = programming.ReportFailure;
        switch (programming.Result) {
        case Outcome::Programmed:
            return "programmed";
        case Outcome::VersionTooOld:
            return "version too old";
        case Outcome::ValuesDoNotFit:
            return "values do not fit";
        case Outcome::HasPassword:
            return "has password";
        case Outcome::Damaged:
            return "damaged";
        case Outcome::PasswordMismatch:
            return "password refused";
        case Outcome::NotProgrammed:
        case Outcome::NoAnswer:
            break;
        }
        return "not verified";
    }

    void ShowProgress(const std::string& text) const {
        if (FProgress) {
            std::fprintf(stderr, "\r\033[K%s", text.c_str());
            std::fflush(stderr);
        }
    }

    // A row the results file cannot keep ends the run: no dongle is programmed without its row.
    void Keep(const std::string& row, const std::string& which, const char* consequence) {
        const std::string why = FResults->Append(row);
        if (!why.empty())
            throw CtlExit(Refused, "cannot keep " + which + " in the file of --results: " + why + "; " + consequence);
    }

    // Printed first, so that a row the results file cannot keep is still seen; a reader of the
    // output that has gone (a closed pipe) does not keep the row from the file.
    void Emit(const Row& row) {
        ++FRows;
        FProgrammed += row.Result == "programmed";
        if (FOptions.Json)
            std::cout << "{\"time\":" << JsonString(row.Time) << ",\"slot\":" << JsonString(row.Slot)
                      << ",\"serial\":" << JsonString(row.Serial) << ",\"identity\":" << JsonString(row.Identity)
                      << ",\"model\":" << JsonString(row.Model) << ",\"result\":" << JsonString(row.Result) << "}\n";
        else
            PrintRow(row);
        std::cout.flush();
        const bool printed = std::cout && std::ferror(stdout) == 0;
        const std::string which = "the row of " + row.Slot + " (serial " + row.Serial + ", " + row.Result + ")";
        if (FResults)
            Keep(row.Time + "," + row.Slot + "," + row.Serial + "," + row.Identity + "," + row.Model + "," +
                     row.Result + "\n",
                 which, "no further dongle programmed");
        // Without its reader the output keeps no row: the next dongle would go without one.
        if (!printed)
            throw CtlExit(Refused, "cannot print " + which +
                                       " on standard output (its reader has gone, or its disk is full); no further "
                                       "dongle programmed");
    }

    // Rows come one by one, so their columns have fixed widths.
    static void PrintRow(const Row& row) {
        std::printf("%-24s  %-6s  %-14s  %-8s  %-6s  %s\n", row.Time.c_str(), row.Slot.c_str(), row.Serial.c_str(),
                    row.Identity.c_str(), row.Model.c_str(), row.Result.c_str());
        std::fflush(stdout);
    }

    const CtlOptions& FOptions;
    CtlStation& FStation;
    const BatchValues FValues;
    const bool FProgress;
    std::optional<ResultsFile> FResults;
    unsigned FSeen = 0;
    unsigned FRows = 0;
    unsigned FProgrammed = 0;
    // Of the dongle programmed last: why its report line was not kept.
    std::string FReportFailure;
};

// Waits until a dongle is plugged or pulled, at most one interval, and less when a stop comes.
void Pause(PlugWatch& watch, std::chrono::milliseconds interval) {
    const auto end = std::chrono::steady_clock::now() + interval;
    for (auto now = std::chrono::steady_clock::now(); !CtlSignals::Pending() && now < end;
         now = std::chrono::steady_clock::now())
        if (watch.WaitForChange(std::chrono::ceil<std::chrono::milliseconds>(end - now),
                                CtlSignals::WakeDescriptor()))
            return;
}

using DongleKey = std::pair<uint16_t, std::string>;

// Each dongle plugged after another: a dongle gets its row when it was not there at the look
// before (known by its identity word and serial number, so a quick swap is seen), and again at
// every look while its programming is not verified (it may have been plugged again meanwhile).
// One programmed is never programmed again in this run.
ExitCode ProgramWaiting(const CtlOptions& options, CtlStation& station, Programmer& programmer) {
    std::set<DongleKey> present;
    std::set<DongleKey> done;
    std::set<DongleKey> relooked;
    bool failed = false;
    const unsigned total = options.Count.value_or(0);
    const auto enough = [&] { return options.Count && programmer.Programmed() >= *options.Count; };
    PlugWatch watch(station.BenchDirectory());
    while (!CtlSignals::Pending() && !enough()) {
        bool moved = false;
        station.Hold(options.Timeout);
        std::set<DongleKey> now;
        for (const DongleEntry& entry : station.List(options.Model, false)) {
            const DongleKey key{entry.Identity, entry.Serial};
            if (!entry.Model || CtlSignals::Pending() || enough())
                continue;
            now.insert(key);
            if (present.contains(key) || done.contains(key))
                continue;
            // A dongle moved by a swap is looked for again at once, once: then it has its row.
            const std::string result = programmer.Program(entry, total, !relooked.contains(key));
            station.Close();
            if (result == "programmed") {
                done.insert(key);
                continue;
            }
            if (result.empty()) {
                now.erase(key);
                relooked.insert(key);
                moved = true;
                continue;
            }
            failed = true;
            if (result == "not verified" || result == "no answer")
                now.erase(key);
        }
        station.Release();
        present = std::move(now);
        if (moved)
            continue;
        if (!enough()) {
            programmer.Waiting();
            Pause(watch, options.Interval);
        }
    }
    return failed ? Refused : Done;
}

ExitCode Program(const CtlOptions& options) {
    CtlSecrets secrets;
    const std::string password = secrets.New(options.NewPasswordFile);
    const BatchValues values{.Password = password,
                       .Confirm = password,
                       .Data = options.Data.value_or(""),
                       .SpecifiedNetworkUsers = options.SpecifiedUsers.value_or(0),
                       .Counter = options.Counter.value_or(0),
                       .ExeCounter = options.ExeCounter.value_or(0),
                       .Timer = options.Timer.value_or(0)};
    CtlStation station;
    // Each dongle's programming, its rows and its report line end whole before a stop: the run is
    // one held section, which looks for a stop between dongles and while it waits.
    const CtlSignals::Held programming;
    CtlSignals::SetUndone("no dongle programmed");
    Programmer programmer(options, station, values);
    if (options.Wait)
        return ProgramWaiting(options, station, programmer);

    station.Hold(options.Timeout);
    std::vector<DongleEntry> entries;
    if (options.All) {
        entries = station.List(options.Model, false);
        std::erase_if(entries, [](const DongleEntry& entry) { return !entry.Model; });
        if (entries.empty())
            throw CtlExit(NoDongle, "no dongle");
    } else {
        entries.push_back(station.Choose(options));
    }
    for (const DongleEntry& entry : entries) {
        if (CtlSignals::Pending())
            break;
        programmer.Program(entry, static_cast<unsigned>(entries.size()));
        station.Close();
    }
    station.Release();
    return programmer.AllProgrammed() ? Done : Refused;
}

} // namespace

ExitCode RunCommand(const CtlOptions& options) {
    if (options.Command == "list")
        return List(options);
    if (options.Command == "show")
        return Show(options);
    if (options.Command == "set")
        return Set(options);
    if (options.Command == "passwd")
        return Passwd(options);
    if (options.Command == "reset")
        return Reset(options);
    return Program(options);
}
