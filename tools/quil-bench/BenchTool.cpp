/*
 * Runs one quil-bench command against a bench of simulated dongles kept in a directory, and
 * collects what the command prints. RunBenchTool takes every --dir pair out of the arguments,
 * builds a BenchTool and passes the command to Run. Run checks the directory, dispatches to one
 * command method, and turns any failure the bench recorded into a ToolError. Every command except
 * unplug and latency holds the device mutex through a DeviceTurn while it runs. Output gathers in
 * a string stream and reaches `out` only when Run returns without throwing, so a failed command
 * prints just its error line on `err`.
 */
#include "BenchTool.h"

#include "DeviceMutex.h"
#include "DirectoryBench.h"
#include "DongleMaker.h"
#include "DongleReader.h"
#include "NamedMutex.h"
#include "RandomSource.h"
#include "SlotBench.h"
#include "ToolText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Refused comes only from check-password when the dongle rejects the text; Failed is what
// RunBenchTool returns when it catches any exception.
constexpr int Done = 0;
constexpr int Refused = 1;
constexpr int Failed = 2;

// Also the message for an empty command line, an unknown command or a wrong argument count.
constexpr const char* Usage = "usage: quil-bench [--dir DIR] plug MODEL [options] | list | show SLOT "
                              "[--json] | check-password SLOT TEXT"
                              " | unplug SLOT | damage SLOT | latency MICROSECONDS";

// The tool talks to dongles only between the program's operations: an HID exchange with one
// process must not be cut into by another. Several tools started at once on a loaded machine
// queue for the device one after another, so the wait is long enough for a queue of them.
constexpr std::chrono::seconds DeviceWait{30};

// New identity words and serial numbers are drawn from these ranges.
constexpr uint16_t FirstIdentityWord = 0x1000;
// Assuming Random(n) stays below n, the first group runs from 1000 to 9999, so a new serial number
// never starts with a zero digit; the other two groups run from 0 to 9999.
constexpr uint32_t SerialGroupEnd = 10000;
constexpr uint32_t FirstSerialGroup = 1000;

// A decimal group of up to four digits as the word that stores it, one digit per nibble.
uint16_t DigitWord(uint32_t value) {
    // Four passes, low digit first: 1234 puts 4 at bits 0-3, 3 at 4-7, 2 at 8-11 and 1 at 12-15,
    // giving 0x1234. Any digits above the fourth are dropped.
    uint16_t word = 0;
    for (int shift = 0; shift < 16; shift += 4, value /= 10)
        word = static_cast<uint16_t>(word | (value % 10) << shift);
    return word;
}

// Four upper-case hex digits with leading zeros, so 0xAB prints as "00AB"; the buffer holds the
// four digits and the terminator.
std::string HexText(uint16_t word) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", word);
    return text;
}

// Holds the named device mutex for as long as it lives. The constructor throws if the wait fails,
// so the destructor only runs on a mutex this object really took. Copying is deleted so that the
// mutex is released exactly once.
class DeviceTurn {
public:
    DeviceTurn() : FMutex(DeviceMutexName) {
        if (!FMutex.TryWait(DeviceWait))
            throw ToolError("the dongles are busy: another program holds \"" + std::string(DeviceMutexName) +
                            "\"; try again");
    }
    ~DeviceTurn() { FMutex.Release(); }
    DeviceTurn(const DeviceTurn&) = delete;
    DeviceTurn& operator=(const DeviceTurn&) = delete;

private:
    NamedMutex FMutex;
};

class BenchTool {
public:
    // An empty name is what DefaultDirectory gives when it finds nothing; an explicit --dir ""
    // gets the same message.
    explicit BenchTool(const std::string& directory) : FBench(directory) {
        if (FBench.Directory().empty())
            throw ToolError("no bench directory: there is no runtime directory; give --dir DIR");
    }

    // What the command printed; the caller shows it only when the command succeeded.
    std::string Output() const { return FOut.str(); }

    // A command that could not be done whole throws ToolError, with the reason the bench gave.
    int Run(const std::string& command, const std::vector<std::string>& args) {
        // A bad path is reported here in plain terms, before any bench call can fail on it.
        CheckDirectory();
        int status = Failed;
        try {
            status = Dispatch(command, args);
        } catch (const ToolError& error) {
            // A ToolError gets the bench's recorded reason added when there is one; any other
            // exception goes on unchanged to the catch in RunBenchTool.
            if (FBench.LastFailure().empty())
                throw;
            throw ToolError(std::string(error.what()) + " (" + BenchFailure() + ")");
        }
        // A dongle the bench could not keep reads as absent or unrecognised: no result to give.
        if (!FBench.LastFailure().empty())
            throw ToolError(BenchFailure());
        return status;
    }

private:
    // Reads as: the bench "DIR" failed: REASON, with the directory quoted the way ToolText::Quoted
    // writes it.
    std::string BenchFailure() const {
        return "the bench " + ToolText::Quoted(FBench.Directory()) + " failed: " + FBench.LastFailure();
    }

    // A bench not made yet is an empty one; anything else at its place must be a directory the user
    // can list and change.
    void CheckDirectory() const {
        const std::string& directory = FBench.Directory();
        struct stat status {};
        int error = 0;
        // A missing path counts as no error (an empty bench). Any other stat failure, a path that
        // is not a directory, or missing read, write or search rights all throw with the matching
        // errno text.
        if (::stat(directory.c_str(), &status) != 0)
            error = errno == ENOENT ? 0 : errno;
        else if (!S_ISDIR(status.st_mode))
            error = ENOTDIR;
        else if (::access(directory.c_str(), R_OK | W_OK | X_OK) != 0)
            error = errno;
        if (error != 0)
            throw ToolError("cannot use the bench directory " + ToolText::Quoted(directory) + ": " +
                            std::strerror(error));
    }

    // Unplug and latency return before the DeviceTurn is made, so they never wait for the mutex.
    // The turn's destructor releases the mutex whether a command returns or throws.
    int Dispatch(const std::string& command, const std::vector<std::string>& args) {
        if (command == "unplug" && args.size() == 1)
            return Unplug(args[0]);
        if (command == "latency" && args.size() == 1)
            return Latency(args[0]);
        const DeviceTurn turn;
        if (command == "plug" && !args.empty())
            return Plug(args);
        if (command == "list" && args.empty())
            return List();
        if (command == "show" && (args.size() == 1 || (args.size() == 2 && args[1] == "--json")))
            return Show(args[0], args.size() == 2);
        if (command == "check-password" && args.size() == 2)
            return CheckPassword(args[0], args[1]);
        if (command == "damage" && args.size() == 1)
            return Damage(args[0]);
        throw ToolError(Usage);
    }

    // The identity word and serial number are drawn only when no option gave them. Drawing the
    // identity reads every plugged dongle, which needs the device turn.
    int Plug(const std::vector<std::string>& args) {
        const std::optional<DongleModel> model = ModelByName(args[0]);
        if (!model)
            throw ToolError("no such model: " + ToolText::Quoted(args[0]) +
                            " (hid, plus, legacy202, legacy230, legacy201)");
        PlugRequest request = ParsePlugRequest(*model, {args.begin() + 1, args.end()});
        if (!request.IdentityWord)
            request.IdentityWord = NewIdentityWord();
        if (!request.SerialWords)
            request.SerialWords = NewSerialWords();
        // MakeDongle throws if the new dongle does not read back as asked. The dongle then takes
        // the bench's current latency before the bench stores it; an empty slot name from the
        // bench means the bench refused it.
        std::unique_ptr<BenchDevice> dongle = MakeDongle(request, FRandom);
        dongle->SetLatency(FBench.Latency());
        const std::string slot = FBench.Plug(std::move(dongle));
        if (slot.empty())
            throw ToolError("cannot plug the dongle in");
        FOut << slot << '\n';
        return Done;
    }

    // One line per dongle, in slot order: slot, model, serial number, identity word in hex, and
    // "blank" or "password". A dongle the reader cannot find shows dashes and "unrecognised".
    int List() {
        ForEachDongle([&](const BenchSlot& slot, DongleModel model, DongleReader& reader) {
            FOut << slot.Name << ' ' << ModelName(model) << ' ';
            if (!reader.Find()) {
                FOut << "- - unrecognised\n";
                return;
            }
            const DongleReading reading = reader.Read();
            FOut << reading.Content.SerialNumber << ' ' << HexText(reading.Content.IdentityWord) << ' '
                 << (reader.OpensWithoutPassword() ? "blank" : "password") << '\n';
        });
        return Done;
    }

    // Both output forms read the dongle through the same reader; --json only changes the format.
    int Show(const std::string& name, bool json) {
        return WithRecognisedDongle(name, [&](DongleReader& reader) {
            FOut << (json ? Json(reader.Read()) : Text(reader.Read()));
            return Done;
        });
    }

    int CheckPassword(const std::string& name, const std::string& typed) {
        // No length limit here, so a text of any length reaches the dongle's own check. Text with
        // code points above U+00FF throws before the dongle is touched.
        const std::string password = ToolText::DongleText("the password", typed, std::string::npos);
        return WithRecognisedDongle(
            name, [&](DongleReader& reader) { return reader.CheckPassword(password) ? Done : Refused; });
    }

    // FindSlot rejects a bad or unknown name with its own message before the bench is asked to
    // unplug.
    int Unplug(const std::string& name) {
        if (!FBench.Unplug(FindSlot(name).Name))
            throw ToolError("cannot unplug " + name);
        return Done;
    }

    // One reader damages the dongle. A second reader on the same view must find it and read it as
    // damaged, or the command fails.
    int Damage(const std::string& name) {
        const BenchSlot slot = FindSlot(name);
        const DongleModel model = ModelOf(slot);
        SlotView view(FBench, slot);
        DongleReader(view, model, FRandom).Damage();
        DongleReader check(view, model, FRandom);
        if (!check.Find() || !check.Read().Damaged)
            throw ToolError(name + ": the dongle does not read as damaged");
        return Done;
    }

    int Latency(const std::string& text) {
        // The value is in microseconds, from 0 to MaxBenchLatency.
        const auto maximum = static_cast<uint32_t>(MaxBenchLatency.count());
        const std::chrono::microseconds latency(ToolText::Number("latency", text, maximum));
        if (!FBench.SetLatency(latency))
            throw ToolError("cannot keep the latency");
        return Done;
    }

    // A name that ParseSlotName rejects never reaches the bench lookup. A malformed name and an
    // unknown slot give the same error; the parsed kind and number are not used.
    BenchSlot FindSlot(const std::string& name) {
        std::string kind;
        unsigned number = 0;
        std::optional<BenchSlot> slot;
        if (ParseSlotName(name, kind, number))
            slot = FBench.Find(name);
        if (!slot)
            throw ToolError("unknown slot: " + ToolText::Quoted(name));
        return *slot;
    }

    // Nothing for a device that is no dongle (or one unplugged meanwhile).
    std::optional<DongleModel> PluggedModelOf(const BenchSlot& slot) {
        // This stays empty unless the Transfer callback runs and PluggedModel gives a model for
        // the device.
        std::optional<DongleModel> model;
        FBench.Transfer(slot.Name, slot.PlugId, [&](BenchDevice& device) {
            model = PluggedModel(device);
            return false;
        });
        return model;
    }

    DongleModel ModelOf(const BenchSlot& slot) {
        const std::optional<DongleModel> model = PluggedModelOf(slot);
        if (!model)
            throw ToolError(slot.Name + ": not a dongle");
        return *model;
    }

    // Runs `use` on the dongle in slot `name`, found as the program finds it.
    int WithRecognisedDongle(const std::string& name, const std::function<int(DongleReader&)>& use) {
        // ModelOf throws for a device that is no dongle. The reader and its view live only for
        // this call.
        const BenchSlot slot = FindSlot(name);
        SlotView view(FBench, slot);
        DongleReader reader(view, ModelOf(slot), FRandom);
        if (!reader.Find())
            throw ToolError(name + ": the program does not recognise this dongle");
        return use(reader);
    }

    // Every dongle on the bench, in slot order, each with a reader of its own.
    void ForEachDongle(const std::function<void(const BenchSlot&, DongleModel, DongleReader&)>& visit) {
        for (const BenchSlot& slot : FBench.Slots()) {
            // Slots whose device gives no model are skipped without a message.
            const std::optional<DongleModel> model = PluggedModelOf(slot);
            if (!model)
                continue;
            SlotView view(FBench, slot);
            DongleReader reader(view, *model, FRandom);
            visit(slot, *model, reader);
        }
    }

    // An identity word that no dongle on the bench has.
    uint16_t NewIdentityWord() {
        // Only dongles that the reader finds contribute their words.
        std::set<uint16_t> identities;
        ForEachDongle([&](const BenchSlot&, DongleModel, DongleReader& reader) {
            if (reader.Find())
                identities.insert(reader.IdentityWord());
        });
        // Starting at 0 forces at least one draw. Draws start at FirstIdentityWord, so only a word
        // already taken makes the loop draw again.
        uint16_t identity = 0;
        while (identity == 0 || identities.count(identity) != 0)
            identity = static_cast<uint16_t>(FirstIdentityWord + FRandom.Random(0x10000 - FirstIdentityWord));
        return identity;
    }

    // Drawn from so many that a repeat is out of the question.
    std::array<uint16_t, 3> NewSerialWords() {
        return {DigitWord(FirstSerialGroup + FRandom.Random(SerialGroupEnd - FirstSerialGroup)),
                DigitWord(FRandom.Random(SerialGroupEnd)), DigitWord(FRandom.Random(SerialGroupEnd))};
    }

    // HID-family dongles keep a number. The others keep a text, shown as "0" when it is empty.
    static std::string VersionValue(const DongleReading& reading) {
        if (IsHidFamily(reading.Model))
            return std::to_string(reading.Content.Version);
        return reading.Content.VersionText.empty() ? "0" : reading.Content.VersionText;
    }

    // One "Name: value" line per field. Data and SpecialId go through Printable so that dongle
    // bytes cannot act on the terminal. The ModelCode line appears only when the reading has a
    // code.
    static std::string Text(const DongleReading& reading) {
        const DongleContent& c = reading.Content;
        const auto flag = [](bool value) { return value ? "true" : "false"; };
        std::string text = "Model: " + ModelName(reading.Model) + "\n";
        if (reading.ModelCode)
            text += "ModelCode: " + std::to_string(*reading.ModelCode) + "\n";
        text += "Data: " + ToolText::Printable(c.Data) + "\nSerialNumber: " + c.SerialNumber +
                "\nHasPassword: " + flag(c.HasPassword) + "\nTimer: " + std::to_string(c.Timer) +
                "\nExeCounter: " + std::to_string(c.ExeCounter) + "\nCounter: " + std::to_string(c.Counter) +
                "\nSpecifiedNetworkUsers: " + std::to_string(c.SpecifiedNetworkUsers) +
                "\nMaxNetworkUsers: " + std::to_string(c.MaxNetworkUsers) +
                "\nSpecialId: " + ToolText::Printable(c.SpecialId) + "\nVersion: " + VersionValue(reading) +
                "\nIdentityWord: " + HexText(c.IdentityWord) + "\nDamaged: " + flag(reading.Damaged) +
                "\nSpecialAreaBad: " + flag(reading.SpecialAreaBad) + "\n";
        return text;
    }

    // One JSON object on a single line. ModelCode is null when absent. IdentityWord is decimal
    // here but hex in Text and List, and Version is written without quotes.
    static std::string Json(const DongleReading& reading) {
        const DongleContent& c = reading.Content;
        const auto flag = [](bool value) { return value ? "true" : "false"; };
        return "{\"Model\":" + ToolText::JsonString(ModelName(reading.Model)) +
               ",\"ModelCode\":" + (reading.ModelCode ? std::to_string(*reading.ModelCode) : "null") +
               ",\"Data\":" + ToolText::JsonString(c.Data) +
               ",\"SerialNumber\":" + ToolText::JsonString(c.SerialNumber) +
               ",\"HasPassword\":" + flag(c.HasPassword) + ",\"Timer\":" + std::to_string(c.Timer) +
               ",\"ExeCounter\":" + std::to_string(c.ExeCounter) +
               ",\"Counter\":" + std::to_string(c.Counter) +
               ",\"SpecifiedNetworkUsers\":" + std::to_string(c.SpecifiedNetworkUsers) +
               ",\"MaxNetworkUsers\":" + std::to_string(c.MaxNetworkUsers) +
               ",\"SpecialId\":" + ToolText::JsonString(c.SpecialId) +
               ",\"Version\":" + VersionValue(reading) +
               ",\"IdentityWord\":" + std::to_string(c.IdentityWord) +
               ",\"Damaged\":" + flag(reading.Damaged) +
               ",\"SpecialAreaBad\":" + flag(reading.SpecialAreaBad) + "}\n";
    }

    DirectoryBench FBench;
    RandomSource FRandom;
    // Holds the command's output until Output is called.
    std::ostringstream FOut;
};

} // namespace

int RunBenchTool(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
    try {
        std::string directory = DirectoryBench::DefaultDirectory();
        // Every --dir pair is removed wherever it stands, even after the command, and the last one
        // wins. For example, "list --dir a --dir b" uses directory b and leaves just "list".
        for (auto option = std::find(args.begin(), args.end(), "--dir"); option != args.end();
             option = std::find(args.begin(), args.end(), "--dir")) {
            if (option + 1 == args.end())
                throw ToolError("--dir needs a value");
            directory = *(option + 1);
            args.erase(option, option + 2);
        }
        if (args.empty())
            throw ToolError(Usage);
        const std::string command = args.front();
        BenchTool tool(directory);
        const int status = tool.Run(command, {args.begin() + 1, args.end()});
        // Reached only when Run returned, so a refused password still prints whatever the command
        // wrote.
        out << tool.Output();
        return status;
    } catch (const std::exception& error) {
        err << "quil-bench: " << error.what() << '\n';
        return Failed;
    }
}
