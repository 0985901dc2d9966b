// quil-faults: every writing operation of the dongle work on every model, cut short by a pull after
// each transfer and run over links that drop, corrupt or strip answers at random; each dongle is
// then plugged in again and judged by what a fresh facade reads of it.

#include "FaultOperations.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One entry of the campaign's model list: the key used on the command line and in the table, and
// the model case it runs.
struct CampaignModel {
    const char* Key;
    const ModelCase& Case;
    // Legacy dongles whose bytes without a field in the memory map are not 0.
    bool UnassignedSet = false;
};

// The -unassigned keys share their model case with the plain ones, and so its Kind and the seeds
// Spoils derives from it; they differ only in the prepared dongle.
const CampaignModel CampaignModels[] = {
    {"hid", Models[0]},
    {"plus", Models[1]},
    {"legacy202", Models[2]},
    {"legacy230", Models[3]},
    {"legacy201", Models[4]},
    {"legacy202-unassigned", Models[2], true},
    {"legacy230-unassigned", Models[3], true},
    {"legacy201-unassigned", Models[4], true},
};

// ---- the programming report ------------------------------------------------------------------

// A private directory to run in, holding the programming report (so that the work writes its lines)
// and the runtime directory of the named mutexes (so that no running program meets them).
class Workplace {
public:
    // The previous directory is saved first so the destructor can return to it.
    Workplace() {
        FPrevious = std::filesystem::current_path();
        // mkdtemp replaces the Xs in place, so the template must be a writable array.
        char pattern[] = "/tmp/quil-faults-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot make a temporary directory");
        FDirectory = pattern;
        const std::filesystem::path runtime = FDirectory / "runtime";
        std::filesystem::create_directory(runtime);
        // Only the owner may use the runtime directory, as XDG_RUNTIME_DIR expects.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        // The 1 overwrites any inherited value, so the named mutexes of this run land in the
        // private directory.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // From here on the relative report file name resolves inside the private directory.
        std::filesystem::current_path(FDirectory);
        ClearReport();
    }
    // The directory is left before it is removed; errors go to an ignored code, so the destructor
    // never throws.
    ~Workplace() {
        std::error_code ignored;
        std::filesystem::current_path(FPrevious, ignored);
        std::filesystem::remove_all(FDirectory, ignored);
    }
    Workplace(const Workplace&) = delete;
    Workplace& operator=(const Workplace&) = delete;

    // Truncating leaves an empty report, which Prepare and RunOnce rely on to count only the lines
    // of one run.
    static void ClearReport() { std::ofstream(TLogFile::ReportFileName, std::ios::trunc).flush(); }
    static std::size_t ReportLines() { return CountReportLines(); }

private:
    std::filesystem::path FPrevious;
    std::filesystem::path FDirectory;
};

// One line of the table: one operation on one model under one kind of fault. Endings counts runs
// by how the dongle ended; WRONG endings, FalseSuccess and FalseReportLines fail the campaign, the
// informational counts do not.
struct Row {
    std::string Operation, Model, Fault;
    uint64_t Runs = 0;
    std::map<Ending, uint64_t> Endings;
    uint64_t FalseSuccess = 0;
    uint64_t FalseReportLines = 0;
    // Informational: values a result reports that the dongle does not hold, results that say not
    // done of a dongle that holds all of it, Done without its report line, old or new facts over
    // stored bytes that differ from the old or new ones.
    uint64_t WrongValuesReported = 0;
    uint64_t NotDoneButNew = 0;
    uint64_t MissingReportLines = 0;
    uint64_t HiddenBytes = 0;
    // The first runs with findings, up to Options::Details of them.
    std::vector<std::string> Details;
    // Wall time of the whole row.
    double Seconds = 0;
};

// Defaults: 200 random seeds per row, pulls and random spoils on, one-by-one spoils off, and a
// pull after every transfer.
struct Options {
    int Seeds = 200;
    uint64_t SeedBase = 1;
    int Details = 4;
    // Details of runs with informational findings only, too.
    bool Notes = false;
    bool Pull = true;
    bool Spoil = true;
    // Every answer spoiled alone, in each way.
    bool One = false;
    // Pull after every transfer of the first and last `Edge` ones, and every `Stride`-th between;
    // every transfer when Stride is 1.
    uint64_t Stride = 1;
    uint64_t Edge = 200;
    std::vector<const CampaignModel*> ModelsChosen;
    std::vector<const Operation*> OpsChosen;
    // When set, these replace the whole list of cuts or seeds with the one given, to rerun a
    // single run.
    std::optional<uint64_t> OnlyCut;
    std::optional<uint64_t> OnlySeed;
};

// Runs the faulted variants of one operation and model against a reference from Prepare. Prepare
// must come first for each pair, as it clears the cache of looks that RunOnce fills for that
// reference.
class Campaign {
public:
    explicit Campaign(const Options& options) : FOptions(options) {}

    Reference Prepare(const Operation& op, const CampaignModel& model, std::string& problem);
    void Pulls(const Operation& op, const ModelCase& m, const Reference& ref, Row& row);
    void Spoils(const Operation& op, const ModelCase& m, const Reference& ref, Row& row);
    void SpoilsOneByOne(const Operation& op, const ModelCase& m, const Reference& ref, Row& row);

private:
    // Runs once on a fresh rig of the prepared dongle, after `arrange` set the fault up, and books
    // what it ends with; `run` names the run in details.
    void RunOnce(const Operation& op, const ModelCase& m, const Reference& ref, Row& row,
                 const std::function<void(FaultRig&)>& arrange, const std::string& run);
    const Look& LookOf(const ModelCase& m, const Reference& ref, const std::string& memory,
                       const std::string& state);

    // Held by reference, so the options must outlive the campaign.
    const Options& FOptions;
    // Looks keyed by stored memory; a run that leaves bytes already seen reuses the look instead
    // of plugging the dongle in again.
    std::map<std::string, Look> FLooks;
};

Reference Campaign::Prepare(const Operation& op, const CampaignModel& model, std::string& problem) {
    // The report is cleared just before the uncut run, so the count below holds only its lines.
    Reference ref = ::Prepare(op, model.Case, problem, &Workplace::ClearReport, model.UnassignedSet);
    const std::size_t lines = Workplace::ReportLines();
    // A reporting operation must leave exactly one line and any other none; a problem already
    // found is kept instead.
    if (problem.empty() && lines != (Reports(op) ? 1u : 0u))
        problem = "the uncut operation leaves " + std::to_string(lines) + " report lines";
    // Looks depend on the reference's passwords and batch, so cached ones cannot carry over to the
    // next reference.
    FLooks.clear();
    return ref;
}

const Look& Campaign::LookOf(const ModelCase& m, const Reference& ref, const std::string& memory,
                             const std::string& state) {
    // On a hit the state is not looked at; the memory alone decides.
    auto known = FLooks.find(memory);
    if (known == FLooks.end())
        known = FLooks.emplace(memory, LookAt(ref, m.Kind, state)).first;
    return known->second;
}

void Campaign::RunOnce(const Operation& op, const ModelCase& m, const Reference& ref, Row& row,
                       const std::function<void(FaultRig&)>& arrange, const std::string& run) {
    // A fresh report and a fresh rig each run, so no run sees another's lines or dongle.
    Workplace::ClearReport();
    FaultRig rig(m.Kind, ref.Prepared);
    ++row.Runs;
    // Prepare found this same dongle, so not finding it now counts as Wrong.
    if (!rig.LoggedIn()) {
        ++row.Endings[Ending::Wrong];
        row.Details.push_back(run + ": the prepared dongle is not found");
        return;
    }
    arrange(rig);
    const Claim claim = RunOperation(op, m, rig);
    // Disarmed once the operation returns, so nothing after it is spoiled.
    rig.Plan().Disarm();
    const std::size_t lines = Workplace::ReportLines();
    const std::string memory = rig.Memory();
    const Look& now = LookOf(m, ref, memory, rig.State());

    std::string why;
    const Ending ending = Judge(ref, now, why);
    ++row.Endings[ending];
    std::vector<std::string> faults;
    if (ending == Ending::Wrong)
        faults.push_back("silently wrong: " + why);
    std::vector<std::string> notes;
    // Hidden: the facts read as old or new, yet the stored bytes differ from the reference's. The
    // offsets list the differing byte indices, e.g. 12,40, over the shorter of the two images.
    if ((ending == Ending::Old && memory != ref.OldMemory) ||
        (ending == Ending::New && memory != ref.NewMemory)) {
        ++row.HiddenBytes;
        const std::string& expected = ending == Ending::Old ? ref.OldMemory : ref.NewMemory;
        std::string offsets;
        for (std::size_t i = 0; i < memory.size() && i < expected.size(); ++i) {
            if (memory[i] != expected[i])
                offsets += (offsets.empty() ? "" : ",") + std::to_string(i);
        }
        notes.push_back(std::string("hidden: reads as ") + (ending == Ending::Old ? "old" : "new") +
                        ", stored bytes at " + offsets + " differ");
    }

    // A Done claim must end New and a NothingWritten claim Old; NotDone and Unknown are not
    // checked here.
    if ((claim.Said == Claim::Says::Done && ending != Ending::New) ||
        (claim.Said == Claim::Says::NothingWritten && ending != Ending::Old)) {
        ++row.FalseSuccess;
        std::string fault = "false success: " + claim.Outcome + " of a dongle that ends " +
                            (ending == Ending::Old       ? "old"
                             : ending == Ending::New     ? "new"
                             : ending == Ending::Partly  ? "partly"
                             : ending == Ending::Damaged ? "damaged (" + now.DamageSeen + ")"
                                                         : "wrong");
        // For a partly ending, the facts that differ from the claimed end are listed, so the
        // detail shows which part the claim misstates.
        if (ending == Ending::Partly) {
            const Look& said = claim.Said == Claim::Says::Done ? ref.New : ref.Old;
            for (std::size_t i = 0; i < now.Facts.size(); ++i) {
                if (now.Facts[i].second != said.Facts[i].second)
                    fault += ", " + now.Facts[i].first + " \"" + Shown(now.Facts[i].second) + "\"";
            }
        }
        faults.push_back(fault);
    }
    // Informational: the result undersold a change the dongle holds.
    if (claim.Said == Claim::Says::NotDone && ending == Ending::New)
        ++row.NotDoneButNew;
    // A save result is checked both for the values it reports and for whether it reports damage,
    // against the fresh look.
    if (claim.Save && (claim.Save->Held != now.Held || claim.Save->Damaged != now.Damaged))
        ++row.WrongValuesReported;
    // A read-back is checked only on a found dongle, since a look of a lost dongle holds no
    // values.
    if (claim.ReadBack && now.Found && *claim.ReadBack != HeldValue(now.Held, op.Value))
        ++row.WrongValuesReported;

    // A report line is false in two ways: more lines than the operation writes, or any line while
    // the dongle does not take the new password. Example: a password change that writes its one
    // line but ends with the old password counts here.
    const bool lineFalse = lines > (Reports(op) ? 1u : 0u) || (lines > 0 && !now.TakesNewPassword);
    if (lineFalse) {
        ++row.FalseReportLines;
        faults.push_back(std::to_string(lines) + " report line(s) for a dongle that " +
                         (now.TakesNewPassword ? "holds" : "does not hold") + " the new password");
    }
    // Informational only: a done reporting operation without its line.
    if (Reports(op) && claim.Said == Claim::Says::Done && lines == 0)
        ++row.MissingReportLines;

    // Informational notes reach the details only with --notes, and only for runs without a failing
    // finding.
    if (faults.empty() && FOptions.Notes)
        faults = notes;
    // Details stop at the configured count per row; later findings still count in the table.
    if (!faults.empty() && row.Details.size() < static_cast<std::size_t>(FOptions.Details)) {
        std::string detail = run + " (" + claim.Outcome + "): ";
        for (std::size_t i = 0; i < faults.size(); ++i)
            detail += (i ? "; " : "") + faults[i];
        row.Details.push_back(detail);
    }
}

// Example: with 1000 transfers, Edge 200 and Stride 10, the cuts are 1 to 200, 801 to 1000 and
// every tenth in between; with Stride 1, every transfer. --cut gives its k as it stands, even
// above n.
void Campaign::Pulls(const Operation& op, const ModelCase& m, const Reference& ref, Row& row) {
    const uint64_t n = ref.Transfers;
    std::vector<uint64_t> cuts;
    if (FOptions.OnlyCut) {
        cuts.push_back(*FOptions.OnlyCut);
    } else {
        for (uint64_t k = 1; k <= n; ++k) {
            if (FOptions.Stride <= 1 || k <= FOptions.Edge || k + FOptions.Edge > n ||
                k % FOptions.Stride == 0)
                cuts.push_back(k);
        }
    }
    for (const uint64_t k : cuts) {
        // The pull is set after login, so k counts transfers of the operation alone, as
        // ref.Transfers does.
        RunOnce(
            op, m, ref, row, [k](FaultRig& rig) { rig.PullAfter(static_cast<uint32_t>(k)); },
            "pulled after transfer " + std::to_string(k) + " of " + std::to_string(n));
    }
}

// The ways a link spoils answers. The legacy link has no check of its own: its transfer arrives whole
// or fails, so a corrupted or flagless answer is not in its fault model, only a dropped one.
std::vector<Spoil> SpoilKinds(const ModelCase& m) {
    // The legacy list has one kind, so Draw's index always picks Drop there.
    if (!IsHid(m.Kind))
        return {Spoil::Drop};
    return {Spoil::Drop, Spoil::Corrupt, Spoil::NoFlag};
}

// The answers a seed spoils: one to three, anywhere in the operation, of the link's kinds.
std::vector<SpoiledAnswer> Draw(uint64_t seed, uint64_t answers, const std::vector<Spoil>& kinds,
                                std::string& text) {
    // One generator per seed, so a seed always draws the same plan. Indices fall anywhere below
    // the answer count and may repeat; the max with 1 avoids a modulus by zero when the operation
    // takes no answer.
    std::mt19937_64 random(seed);
    const int count = 1 + static_cast<int>(random() % 3);
    std::vector<SpoiledAnswer> spoiled;
    for (int i = 0; i < count; ++i) {
        SpoiledAnswer answer;
        answer.Index = random() % std::max<uint64_t>(answers, 1);
        // The draw is reduced modulo 3 and then to the list's size, giving one of three kinds on
        // HID and Drop on legacy.
        answer.Kind = kinds[random() % 3 % kinds.size()];
        answer.Detail = static_cast<uint16_t>(random());
        spoiled.push_back(answer);
        text += std::string(i ? ", " : "") +
                (answer.Kind == Spoil::Drop      ? "drop"
                 : answer.Kind == Spoil::Corrupt ? "corrupt"
                                                 : "no flag") +
                " at answer " + std::to_string(answer.Index);
    }
    return spoiled;
}

// Seeds differ per operation and model, so no two rows spoil the same answers alike.
uint64_t SeedOf(uint64_t base, int seed, std::size_t op, std::size_t model) {
    // Example: base 1, seed 2, operation 3 and model 4 give 1000003 + 15838 + 393 + 4 = 1016238.
    return base * 1000003u + static_cast<uint64_t>(seed) * 7919u + op * 131u + model;
}

void Campaign::Spoils(const Operation& op, const ModelCase& m, const Reference& ref, Row& row) {
    // The pointer difference is the operation's index, valid because OperationNamed returns
    // pointers into Operations; the model's index is its Kind.
    const std::size_t opIndex = static_cast<std::size_t>(&op - Operations);
    const std::size_t modelIndex = static_cast<std::size_t>(m.Kind);
    std::vector<int> seeds;
    if (FOptions.OnlySeed) {
        seeds.push_back(static_cast<int>(*FOptions.OnlySeed));
    } else {
        for (int s = 0; s < FOptions.Seeds; ++s)
            seeds.push_back(s);
    }
    for (const int s : seeds) {
        std::string text;
        // Spoils are drawn over the answer count of the uncut run, so each lands on an answer that
        // run passed.
        const std::vector<SpoiledAnswer> plan =
            Draw(SeedOf(FOptions.SeedBase, s, opIndex, modelIndex), ref.Answers, SpoilKinds(m), text);
        RunOnce(
            op, m, ref, row, [&plan](FaultRig& rig) { rig.Plan().Arm(plan); },
            "seed " + std::to_string(s) + " [" + text + " of " + std::to_string(ref.Answers) + "]");
    }
}

void Campaign::SpoilsOneByOne(const Operation& op, const ModelCase& m, const Reference& ref, Row& row) {
    for (uint64_t answer = 0; answer < ref.Answers; ++answer) {
        for (const Spoil kind : SpoilKinds(m)) {
            // The generator is reseeded for each kind with the same seed, so every kind at one
            // answer gets the same Detail, which the run's name prints for rerunning.
            std::mt19937_64 random(FOptions.SeedBase * 1000003u + answer);
            const SpoiledAnswer spoiled{answer, kind, static_cast<uint16_t>(random())};
            RunOnce(
                op, m, ref, row, [&spoiled](FaultRig& rig) { rig.Plan().Arm({spoiled}); },
                std::string(kind == Spoil::Drop      ? "drop"
                            : kind == Spoil::Corrupt ? "corrupt"
                                                     : "no flag") +
                    " at answer " + std::to_string(answer) + " of " + std::to_string(ref.Answers) +
                    " (detail " + std::to_string(spoiled.Detail) + ")");
        }
    }
}

// ---- command line and table --------------------------------------------------------------------

void Usage() {
    std::cerr
        << "usage: quil-faults [--seeds N] [--seed-base N] [--models "
           "hid,plus,legacy202,legacy230,legacy201,legacy202-unassigned,legacy230-unassigned,"
           "legacy201-unassigned]\n"
           "                   [--ops counter,timer,exe-counter,network-users,password,reset,save,program]\n"
           "                   [--faults pull,spoil,one] [--stride N [--edge N]] [--cut K] [--seed S] "
           "[--details N] [--notes]\n";
}

// Empty items are dropped: a,,b gives a and b, and an empty text gives none.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

// Decimal only, and the whole text must be a number: 12x, an empty text, a leading minus or a
// value beyond unsigned long long is refused.
bool ParseNumber(const char* text, uint64_t& value) {
    char* end = nullptr;
    // errno is cleared so that an overflow is told apart from an earlier error.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-')
        return false;
    value = parsed;
    return true;
}

bool Parse(int argc, char** argv, Options& options) {
    // By default the six models without legacy201 run; the legacy201 keys run only when named.
    std::vector<std::string> models{
        "hid", "plus", "legacy202", "legacy230", "legacy202-unassigned", "legacy230-unassigned"};
    std::vector<std::string> ops;
    for (const Operation& op : Operations)
        ops.push_back(op.Key);
    // Each option takes the next argument as its value and skips it with ++i below; --notes alone
    // takes none. An unknown option or a bad value ends parsing with failure.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        uint64_t number = 0;
        const auto numeric = [&] { return value != nullptr && ParseNumber(value, number); };
        if (arg == "--seeds" && numeric() && number <= 1000000) {
            options.Seeds = static_cast<int>(number);
        } else if (arg == "--seed-base" && numeric()) {
            options.SeedBase = number;
        } else if (arg == "--details" && numeric() && number <= 100000) {
            options.Details = static_cast<int>(number);
        } else if (arg == "--stride" && numeric() && number >= 1) {
            options.Stride = number;
        } else if (arg == "--edge" && numeric()) {
            options.Edge = number;
        } else if (arg == "--cut" && numeric() && number >= 1) {
            options.OnlyCut = number;
        } else if (arg == "--seed" && numeric() && number <= 1000000) {
            options.OnlySeed = number;
        } else if (arg == "--notes") {
            options.Notes = true;
            continue;
        } else if (arg == "--models" && value != nullptr) {
            models = Split(value);
        } else if (arg == "--ops" && value != nullptr) {
            ops = Split(value);
        } else if (arg == "--faults" && value != nullptr) {
            const std::vector<std::string> kinds = Split(value);
            const auto has = [&](const char* kind) {
                return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
            };
            options.Pull = has("pull");
            options.Spoil = has("spoil");
            options.One = has("one");
            // Refused unless every item is one of the three kinds and none repeats: pull,pull
            // gives two items but one kind. An empty list is refused outright.
            if (kinds.size() != static_cast<std::size_t>(options.Pull + options.Spoil + options.One) ||
                kinds.empty())
                return false;
        } else {
            return false;
        }
        ++i;
    }
    // Keys are resolved after all options, so --models and --ops may come in any order; a repeated
    // key runs twice.
    for (const std::string& key : models) {
        const auto found = std::find_if(std::begin(CampaignModels), std::end(CampaignModels),
                                        [&](const CampaignModel& c) { return key == c.Key; });
        if (found == std::end(CampaignModels))
            return false;
        options.ModelsChosen.push_back(&*found);
    }
    for (const std::string& key : ops) {
        const Operation* op = OperationNamed(key);
        if (op == nullptr)
            return false;
        options.OpsChosen.push_back(op);
    }
    // An empty model or operation list is a usage error.
    return !options.ModelsChosen.empty() && !options.OpsChosen.empty();
}

void PrintTable(const std::vector<Row>& rows) {
    std::printf("%-24s %-10s %-5s %6s %6s %6s %6s %8s %7s %8s %7s | %6s %6s %6s %6s %7s\n", "operation",
                "model", "fault", "runs", "old", "new", "partly", "damaged", "WRONG", "FALSE-OK", "FALSE-L",
                "wvals", "nd-new", "noline", "hidden", "seconds");
    for (const Row& r : rows) {
        // An ending no run reached prints as 0.
        const auto count = [&](Ending e) {
            const auto it = r.Endings.find(e);
            return static_cast<unsigned long long>(it == r.Endings.end() ? 0 : it->second);
        };
        std::printf("%-24s %-10s %-5s %6llu %6llu %6llu %6llu %8llu %7llu %8llu %7llu | %6llu %6llu %6llu "
                    "%6llu %7.1f\n",
                    r.Operation.c_str(), r.Model.c_str(), r.Fault.c_str(),
                    static_cast<unsigned long long>(r.Runs), count(Ending::Old), count(Ending::New),
                    count(Ending::Partly), count(Ending::Damaged), count(Ending::Wrong),
                    static_cast<unsigned long long>(r.FalseSuccess),
                    static_cast<unsigned long long>(r.FalseReportLines),
                    static_cast<unsigned long long>(r.WrongValuesReported),
                    static_cast<unsigned long long>(r.NotDoneButNew),
                    static_cast<unsigned long long>(r.MissingReportLines),
                    static_cast<unsigned long long>(r.HiddenBytes), r.Seconds);
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        Usage();
        return 2;
    }
    std::string commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine += (i ? " " : "") + std::string(argv[i]);
    std::printf("command line: %s\n", commandLine.c_str());
    // Each temporary string lives until the end of the full expression, so its c_str pointer stays
    // valid during printf.
    std::printf("pull: the dongle stops answering after transfer k of the N the uncut operation takes, %s\n",
                options.OnlyCut       ? ("k = " + std::to_string(*options.OnlyCut) + " only").c_str()
                : options.Stride <= 1 ? "every k = 1..N"
                                      : ("k = 1..N for the first and last " + std::to_string(options.Edge) +
                                         ", every " + std::to_string(options.Stride) + "th between")
                                            .c_str());
    std::printf("spoil: %s, seed base %llu; each seed spoils 1 to 3 answers of the operation at random:\n",
                options.OnlySeed ? ("seed " + std::to_string(*options.OnlySeed) + " only").c_str()
                                 : (std::to_string(options.Seeds) + " seeds per operation and model").c_str(),
                static_cast<unsigned long long>(options.SeedBase));
    if (options.One)
        std::printf("one: every answer of the operation spoiled alone, in each of the three ways below\n");
    std::printf(
        "  HID: drop (the get fails, served by the device or not), corrupt (one of bytes 1-4 altered,\n"
        "       against the check byte), no flag (sealed by the device without its completion flag)\n"
        "  legacy: drop only (the request never reaches the device): the link has no check of its own\n");
    std::printf(
        "judged by a fresh facade on the dongle plugged in again: old / new (every fact as before / as the\n"
        "uncut operation leaves it), partly (each fact one or the other), damaged (its damage checks say "
        "so),\n"
        "WRONG (a fact neither old nor new on a dongle that reads as sound); FALSE-OK: done said of a "
        "dongle\n"
        "not new, or nothing written of one not old; FALSE-L: report lines for a dongle without the new\n"
        "password, or more than the operation writes. Informational: wvals (values a result reports that\n"
        "the dongle does not hold), nd-new (not done said of a dongle that holds it all), noline (done\n"
        "without its report line), hidden (old or new facts over stored bytes that differ).\n\n");
    // Flushed so the header appears before the progress lines on stderr.
    std::fflush(stdout);

    const auto began = std::chrono::steady_clock::now();
    std::vector<Row> rows;
    bool setupFailed = false;
    {
        Workplace workplace;
        Campaign campaign(options);
        for (const Operation* op : options.OpsChosen) {
            for (const CampaignModel* model : options.ModelsChosen) {
                const ModelCase& m = model->Case;
                std::string problem;
                const Reference ref = campaign.Prepare(*op, *model, problem);
                // A pair whose reference is no use gets no rows, and the campaign then exits 2
                // even if no fault is found.
                if (!problem.empty()) {
                    std::printf("%s on %s: %s\n", op->Title, model->Key, problem.c_str());
                    setupFailed = true;
                    continue;
                }
                // Each fault kind gets its own timed row, and its progress line goes to stderr as
                // the row finishes.
                const auto runRow = [&](const char* fault, auto&& body) {
                    Row row;
                    row.Operation = op->Title;
                    row.Model = model->Key;
                    row.Fault = fault;
                    const auto start = std::chrono::steady_clock::now();
                    body(row);
                    row.Seconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    std::fprintf(stderr, "%-24s %-10s %-5s %6llu runs of %llu transfers, %.1f s\n", op->Title,
                                 model->Key, fault, static_cast<unsigned long long>(row.Runs),
                                 static_cast<unsigned long long>(ref.Transfers), row.Seconds);
                    rows.push_back(std::move(row));
                };
                if (options.Pull)
                    runRow("pull", [&](Row& row) { campaign.Pulls(*op, m, ref, row); });
                if (options.Spoil)
                    runRow("spoil", [&](Row& row) { campaign.Spoils(*op, m, ref, row); });
                if (options.One)
                    runRow("one", [&](Row& row) { campaign.SpoilsOneByOne(*op, m, ref, row); });
            }
        }
    }
    // A googletest assertion that failed outside a test while the campaign ran counts as a setup
    // failure too.
    setupFailed |= ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    PrintTable(rows);
    bool failed = false;
    // WRONG endings, FALSE-OK and FALSE-L fail the campaign; the informational counts never do.
    for (const Row& r : rows) {
        const auto wrong = r.Endings.find(Ending::Wrong);
        failed |=
            (wrong != r.Endings.end() && wrong->second > 0) || r.FalseSuccess > 0 || r.FalseReportLines > 0;
    }
    bool headed = false;
    for (const Row& r : rows) {
        if (r.Details.empty())
            continue;
        if (!headed)
            std::printf("\nfirst runs with faults, per row:\n");
        headed = true;
        std::printf("%s on %s, %s:\n", r.Operation.c_str(), r.Model.c_str(), r.Fault.c_str());
        for (const std::string& detail : r.Details)
            std::printf("  %s\n", detail.c_str());
    }
    std::printf("\n%s in %.1f s\n",
                failed ? "FAULTS FOUND" : "no silently wrong state, false success or false report line",
                seconds);
    // A setup failure takes precedence with 2, then 1 for faults found, 0 otherwise.
    if (setupFailed)
        return 2;
    return failed ? 1 : 0;
}
