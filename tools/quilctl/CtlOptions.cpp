/*
 * Turns quilctl's command line into a CtlOptions, or throws CtlExit(BadUsage) saying what is
 * wrong. ParseOptions reads argv once: it stops at once for --help or --version, keeps the one
 * command word, and pairs every other argument with its row in the Rules() table. Only when the
 * whole line is read does it check each option against the command and apply it, in the order
 * given. Then it checks how the options fit together. UsageText and VersionText are the texts
 * shown for --help and --version.
 */
#include "CtlOptions.h"

#include "CtlFiles.h"
#include "ToolText.h"

#include <functional>
#include <set>
#include <vector>

// Written by hand: nothing builds it from Commands or Rules(), so a changed option, command or
// check in ParseOptions must be changed here too.
const char* const UsageText =
    R"(usage: quilctl [--model hid|plus|legacy] [--device SERIAL|HID-n|legacy] [--timeout SECONDS] COMMAND
       quilctl --help | --version

commands:
  list [--json]          every dongle of every model: slot, model, serial number, identity word,
                         password or blank, damaged (or "change cut short")
  show [--json]          the content, after the password check as the program does it
  set [--data TEXT | --data-file F] [--counter N] [--timer N] [--exe-counter N]
      [--specified-users N] [--json]
                         writes, reads back, prints what the dongle holds
  passwd                 changes the password (current and new)
  reset [--yes]          returns the dongle to its blank state (asks on a terminal without --yes)
  program [--all | --wait [--count N] [--interval MS]] [value options as for set]
          [--results FILE] [--json]
                         programs blank dongles with the new password and values: the chosen one,
                         every attached one (--all), or each one plugged after another until N are
                         programmed or Ctrl-C (--wait; it wakes when a dongle is plugged, and looks
                         every MS milliseconds besides, default 3000)

passwords are never given on the command line: quilctl asks for them without echo on a terminal;
otherwise --password-file F (the current password) and --new-password-file F (the new one) read
the first line of F, or of standard input for "-" (current first, then new). A new password is
16 characters of ISO 8859-1 without blanks or control characters. Files must be regular files.

--model chooses the model as the program's model choice does (default: every model; a dongle is
  "plus" when the Plus model finds it). --device chooses one dongle by serial number or slot.
--timeout bounds the wait for the dongles while another program works with them.

program's rows: time, slot, serial number, identity word, model, result (programmed, not verified,
has password, damaged, version too old, values do not fit, no answer). --results FILE appends them
as CSV, one whole row per dongle kept on disk before the next dongle is programmed, under the
header "time,slot,serial,identity,model,result". Each programmed dongle also gets its line in the
programming report QuilReport.txt of the working directory, when that file exists.

JSON: list --json prints {"dongles":[{"slot","model","serial","identity","password","damaged",
  "cutShort"}]}; show and set --json print {"slot","model","serial","identity","specialId","data",
  "maxNetworkUsers","specifiedNetworkUsers","counter","timer","exeCounter","version","password"};
  program --json prints one {"time","slot","serial","identity","model","result"} per line.

signals: SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGQUIT during a write to a dongle wait for it to end,
read back, then stop quilctl with exit code 128 + the signal's number (130 for Ctrl-C) and a line
saying what was left undone; at any other moment they stop it at once.

exit codes: 0 done; 1 refused or not verified (wrong password, not blank, a write the dongle did
not take, a results row or report line not kept); 2 bad usage or input; 3 no such dongle, several
and no --device, or several with the serial number --device names; 4 dongles busy past --timeout;
129, 130, 131, 143 stopped by SIGHUP, SIGINT, SIGQUIT, SIGTERM.

example: program ten dongles plugged one after another, the new password from a file only you read
  quilctl --model hid program --wait --count 10 --new-password-file ~/.quil-new \
          --data "ACME site licence" --counter 100 --results results.csv
)";

// QUIL_VERSION is joined to the literals around it, so it must expand to a string literal.
const char* const VersionText = "quilctl " QUIL_VERSION " (Quil HID Manager)";

namespace {

// The limit that DongleText applies to both --data and --data-file.
constexpr std::size_t MostDataCharacters = 150;
// The most --timeout accepts: 86400 seconds, one day.
constexpr uint32_t MostSeconds = 24 * 3600;

// Each usage error ends with a pointer to --help; being noreturn, callers need nothing after it.
[[noreturn]] void Bad(const std::string& message) {
    throw CtlExit(BadUsage, message + " (quilctl --help)");
}

// Names match exactly, so "HID" gives nullopt, which the --model rule turns into a usage error.
std::optional<DongleModel> ModelByName(const std::string& name) {
    if (name == "hid")
        return DongleModel::Hid;
    if (name == "plus")
        return DongleModel::Plus;
    if (name == "legacy")
        return DongleModel::Legacy;
    return std::nullopt;
}

// Only one trailing "\n" and then one "\r" are dropped: "abc\r\n" gives "abc", but "abc\n\n" gives
// "abc\n", and DongleText judges that kept line break.
std::string FileText(const std::string& path) {
    std::string text = ReadSmallFile(path, "--data-file");
    // A file written by an editor ends with a line break that is not part of the text.
    if (text.ends_with('\n'))
        text.pop_back();
    if (text.ends_with('\r'))
        text.pop_back();
    return text;
}

// 65535, the largest uint16_t, is the most Number is asked to accept for these four values.
uint16_t Word(const std::string& option, const std::string& text) {
    return static_cast<uint16_t>(ToolText::Number(option, text, 65535));
}

// One row per option: TakesValue says whether a value follows, after '=' or as the next argument,
// and Apply stores it into CtlOptions and may throw for a bad value.
struct OptionRule {
    const char* Name;
    bool TakesValue;
    // Commands the option belongs to; empty: every command.
    std::set<std::string> Commands;
    std::function<void(CtlOptions&, const std::string&)> Apply;
};

// The commands that write dongle values, and so the only ones that take the value options.
const std::set<std::string> Values{"set", "program"};

// Built once on the first call and shared by every later call; ParseOptions keeps pointers into it
// in `given`, which stay valid because it is never changed.
const std::vector<OptionRule>& Rules() {
    static const std::vector<OptionRule> rules{
        {"--model", true, {},
         [](CtlOptions& o, const std::string& v) {
             o.Model = ModelByName(v);
             if (!o.Model)
                 Bad("--model takes hid, plus or legacy");
         }},
        {"--device", true, {"show", "set", "passwd", "reset", "program"},
         [](CtlOptions& o, const std::string& v) { o.Device = v; }},
        {"--timeout", true, {},
         [](CtlOptions& o, const std::string& v) {
             // Seconds from 0 up to MostSeconds; outside that range Number throws.
             o.Timeout = std::chrono::seconds(ToolText::Number("--timeout", v, MostSeconds));
         }},
        {"--password-file", true, {"show", "set", "passwd"},
         [](CtlOptions& o, const std::string& v) { o.PasswordFile = v; }},
        {"--new-password-file", true, {"passwd", "program"},
         [](CtlOptions& o, const std::string& v) { o.NewPasswordFile = v; }},
        {"--json", false, {"list", "show", "set", "program"}, [](CtlOptions& o, const std::string&) { o.Json = true; }},
        {"--yes", false, {"reset"}, [](CtlOptions& o, const std::string&) { o.Yes = true; }},
        {"--all", false, {"program"}, [](CtlOptions& o, const std::string&) { o.All = true; }},
        {"--wait", false, {"program"}, [](CtlOptions& o, const std::string&) { o.Wait = true; }},
        {"--count", true, {"program"},
         [](CtlOptions& o, const std::string& v) { o.Count = ToolText::Number("--count", v, 1000000); }},
        {"--interval", true, {"program"},
         [](CtlOptions& o, const std::string& v) {
             // At most 3600000 ms, one hour.
             o.Interval = std::chrono::milliseconds(ToolText::Number("--interval", v, 3600000));
         }},
        {"--results", true, {"program"}, [](CtlOptions& o, const std::string& v) { o.Results = v; }},
        {"--data", true, Values,
         [](CtlOptions& o, const std::string& v) {
             // Options are applied in the order given, so a second Data option is refused
             // whichever of the two came first.
             if (o.Data)
                 Bad("give the Data once: --data or --data-file");
             o.Data = ToolText::DongleText("--data", v, MostDataCharacters);
         }},
        {"--data-file", true, Values,
         [](CtlOptions& o, const std::string& v) {
             if (o.Data)
                 Bad("give the Data once: --data or --data-file");
             // The file is read before the text is checked, so text from a file meets the same
             // 150-character limit as --data.
             o.Data = ToolText::DongleText("--data-file", FileText(v), MostDataCharacters);
         }},
        {"--counter", true, Values, [](CtlOptions& o, const std::string& v) { o.Counter = Word("--counter", v); }},
        {"--timer", true, Values, [](CtlOptions& o, const std::string& v) { o.Timer = Word("--timer", v); }},
        {"--exe-counter", true, Values,
         [](CtlOptions& o, const std::string& v) { o.ExeCounter = Word("--exe-counter", v); }},
        {"--specified-users", true, Values,
         [](CtlOptions& o, const std::string& v) { o.SpecifiedUsers = Word("--specified-users", v); }},
    };
    return rules;
}

// The only words that may stand without "--" on the command line.
const std::set<std::string> Commands{"list", "show", "set", "passwd", "reset", "program"};

} // namespace

// The reverse of ModelByName; "?" only for a value outside the three named models.
std::string ModelText(DongleModel model) {
    switch (model) {
    case DongleModel::Hid:
        return "hid";
    case DongleModel::Plus:
        return "plus";
    case DongleModel::Legacy:
        return "legacy";
    }
    return "?";
}

// Returns as soon as it sees --help or --version; any other usage error throws CtlExit(BadUsage).
CtlOptions ParseOptions(int argc, char** argv) {
    CtlOptions options;
    // Options are checked against the command once it is known, wherever they stand.
    std::vector<std::pair<const OptionRule*, std::string>> given;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only the arguments before it are checked: "quilctl --help bogus" shows help, but
        // "quilctl bogus --help" fails at argument 1.
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
            return options;
        }
        if (arg == "--version") {
            options.Version = true;
            return options;
        }
        // A word that is neither a command nor an option name is not repeated: it may be a
        // password typed in the wrong place, and error lines end up in logs.
        const std::string position = "argument " + std::to_string(i);
        // A single dash counts as a command word too, so "-v" fails as "argument 1 is no command";
        // only "-h" is taken as a short option.
        if (!arg.starts_with("--")) {
            if (!Commands.contains(arg))
                Bad(position + " is no command: the commands are list, show, set, passwd, reset and program");
            if (!options.Command.empty())
                Bad("one command at a time: " + options.Command + " and " + arg);
            options.Command = arg;
            continue;
        }
        // Split at the first '=': "--timeout=30" gives name "--timeout" and value "30", while
        // "--data=a=b" gives the value "a=b".
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const auto rule = std::find_if(Rules().begin(), Rules().end(),
                                       [&](const OptionRule& r) { return name == r.Name; });
        // An unknown name is reported only by its position, for the same reason as above.
        if (rule == Rules().end())
            Bad(position + " is no option of quilctl");
        std::string value;
        if (rule->TakesValue) {
            // A value given as the next argument is taken whatever it is: "--data --json" writes
            // the text "--json" and does not set Json.
            if (equals != std::string::npos)
                value = arg.substr(equals + 1);
            else if (i + 1 < argc)
                value = argv[++i];
            else
                Bad(name + " needs a value");
        } else if (equals != std::string::npos) {
            Bad(name + " takes no value");
        }
        // The value is only stored here; the rule's Apply runs once the command is known.
        given.emplace_back(&*rule, value);
    }
    // The command may stand anywhere on the line, so this can be checked only after the loop.
    if (options.Command.empty())
        Bad("no command");
    try {
        // Apply may throw ToolError for a bad number or text; that becomes a usage error with the
        // --help pointer.
        for (const auto& [rule, value] : given) {
            // An empty Commands set means every command; for example --yes with program is refused
            // here.
            if (!rule->Commands.empty() && !rule->Commands.contains(options.Command))
                Bad(std::string(rule->Name) + " does not go with " + options.Command);
            rule->Apply(options, value);
        }
    } catch (const ToolError& error) {
        Bad(error.what());
    }
    // These checks need every option applied first, because options may come in any order.
    if (options.All && options.Wait)
        Bad("--all and --wait do not go together");
    // Interval counts as given when it differs from 3000 ms.
    if ((options.Count || options.Interval != std::chrono::milliseconds(3000)) && !options.Wait)
        Bad("--count and --interval go with --wait");
    if (options.Device && (options.All || options.Wait))
        Bad("--device chooses one dongle: not with --all or --wait");
    if (options.Command == "set" && !options.AnyValue())
        Bad("set needs a value to write: --data, --data-file, --counter, --timer, --exe-counter or --specified-users");
    // Count stays unset when --count is not given; only an explicit 0 is refused.
    if (options.Count && *options.Count == 0)
        Bad("--count must be 1 or more");
    return options;
}
