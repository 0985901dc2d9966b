/*
 * Builds the simulated dongle for the plug command and makes sure it holds what was asked.
 * ParsePlugRequest fills in defaults by model, then turns option pairs into a PlugRequest. Any
 * option that sets content marks the request as Programs, which decides whether the dongle is
 * programmed or left freshly formatted. MakeDongle builds HID-family dongles through
 * HidDongleFactory, and legacy ones through LegacyDongleFactory followed by TQuil and TLockManager
 * writes over a port on the new device. Mismatch then reads the result back with DongleReader, and
 * MakeDongle throws on the first field that differs. IdentityWord and SerialWords must be set
 * before MakeDongle, because both are dereferenced without a check.
 */
#include "DongleMaker.h"

#include "HidDongleFactory.h"
#include "LegacyDongleFactory.h"
#include "LegacyProtocol.h"
#include "RandomSource.h"
#include "SlotBench.h"
#include "ToolText.h"
#include "UntQuil.h"
#include "UntQuilHID.h"
#include "untLockManager.h"

#include "BenchFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <unistd.h>

namespace {

constexpr uint32_t WordMaximum = std::numeric_limits<uint16_t>::max();
constexpr uint32_t ByteMaximum = std::numeric_limits<uint8_t>::max();
// A hid dongle takes versions 0 to 8 (default 5); a plus dongle takes 9 to 31 (default 12).
constexpr uint8_t DefaultHidVersion = 5;
constexpr uint8_t FirstPlusVersion = 9;
constexpr uint8_t DefaultPlusVersion = 12;
constexpr uint8_t LastVersion = 31;
// ToolText::CheckNewPassword requires exactly this many characters, so every new password is
// exactly 16 characters long.
constexpr std::size_t PasswordLength = 16;

// This is the upper limit for --data: one data area for the 202 and 201 models, both areas for the
// 230 model, and the HID map's length for the HID family.
std::size_t DataLength(DongleModel model) {
    switch (model) {
    case DongleModel::Legacy202:
    case DongleModel::Legacy201:
        return LegacyProtocol::Data1Length;
    case DongleModel::Legacy230:
        return LegacyProtocol::Data1Length + LegacyProtocol::Data2Length;
    default:
        return QuilHIDMap::DataLength;
    }
}

// The 202 and 201 models cap network users at 255 and all others at 65535. The same cap bounds
// --specified-users.
uint16_t MaxNetworkUsersLimit(DongleModel model) {
    return model == DongleModel::Legacy202 || model == DongleModel::Legacy201 ? ByteMaximum : WordMaximum;
}

std::string DefaultSpecialId(DongleModel model) {
    switch (model) {
    case DongleModel::Hid:
        return "QUIL HID";
    case DongleModel::Plus:
        return "QUIL PLUS";
    default:
        return "QUIL LEGACY";
    }
}

std::string Password(const std::string& utf8) {
    std::string password = ToolText::DongleText("--password", utf8, PasswordLength);
    ToolText::CheckNewPassword("the password", password, PasswordLength);
    return password;
}

// The first line of the file (standard input for "-") without its line end: a password kept out of
// the command line, which every user can read.
std::string PasswordFromFile(const std::string& path) {
    // A password of 16 characters takes at most 32 bytes of UTF-8; reading stops a little after.
    constexpr std::size_t MaxLine = 64;
    // With "-" there is no file: the handle holds -1 and standard input is read but never closed.
    const bool input = path == "-";
    const BenchFiles::UniqueFd file(input ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = input ? STDIN_FILENO : file.Get();
    const auto fail = [&path] {
        throw ToolError("cannot read the password from " + ToolText::Quoted(path) + ": " +
                        std::strerror(errno));
    };
    if (fd < 0)
        fail();
    std::string line;
    char c = 0;
    // Reading one byte at a time leaves everything after the line unread on standard input. A line
    // longer than 64 bytes is cut after 65 bytes, which is more than 16 characters can take, so
    // Password rejects it.
    while (line.size() <= MaxLine) {
        const ssize_t got = ::read(fd, &c, 1);
        // A read cut short by a signal is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail();
        if (got == 0 || c == '\n')
            break;
        line += c;
    }
    // Drops the carriage return of a CRLF line end. An empty file gives "", which fails the
    // password's length check.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

uint8_t Version(DongleModel model, const std::string& text) {
    if (!IsHidFamily(model))
        throw ToolError("--version is for hid and plus dongles only");
    const bool plus = model == DongleModel::Plus;
    // The maximum depends on the model: 8 for hid, 31 for plus. For example, "5" on a plus dongle
    // passes Number and is then rejected below 9.
    const uint32_t value = ToolText::Number("--version", text, plus ? LastVersion : FirstPlusVersion - 1);
    if (plus && value < FirstPlusVersion)
        throw ToolError("bad number for --version: " + ToolText::Quoted(text) +
                        " (9 to 31 for a plus dongle)");
    return static_cast<uint8_t>(value);
}

// Trims only the space character. "  AB  " becomes "AB", and an all-blank text becomes "".
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Two 32-bit draws, the first forming the high half of the seed.
uint64_t RandomSeed(RandomSource& random) {
    return uint64_t{random.Random(std::numeric_limits<uint32_t>::max())} << 32 |
           random.Random(std::numeric_limits<uint32_t>::max());
}

// Each dongle gets a fresh seed. Without content options it is only formatted, with the HID model
// code.
std::unique_ptr<BenchDevice> MakeHidDongle(const PlugRequest& request, RandomSource& random) {
    HidProfile profile;
    profile.IdentityWord = *request.IdentityWord;
    profile.SerialWords = *request.SerialWords;
    profile.SpecialId = request.SpecialId;
    profile.MaxNetworkUsers = request.MaxNetworkUsers;
    profile.Version = request.Version;
    profile.Seed = RandomSeed(random);
    // A blank dongle holds the HID model code, Plus or not; programming a Plus dongle gives it the Plus code.
    if (!request.Programs)
        return HidDongleFactory::Format(profile);
    HidProgram program;
    // A programmed dongle without --password gets an empty program password.
    program.Password = request.Password.value_or("");
    program.Plus = request.Model == DongleModel::Plus;
    program.Data = request.Data;
    program.Counter = request.Counter;
    program.Timer = request.Timer;
    program.ExeCounter = request.ExeCounter;
    program.SpecifiedNetworkUsers = request.SpecifiedNetworkUsers;
    return HidDongleFactory::Programmed(profile, program);
}

LegacyDeviceModel LegacyModel(DongleModel model) {
    return model == DongleModel::Legacy230   ? LegacyDeviceModel::Model230
           : model == DongleModel::Legacy201 ? LegacyDeviceModel::Model201
                                             : LegacyDeviceModel::Model202;
}

std::unique_ptr<BenchDevice> MakeLegacyDongle(const PlugRequest& request, RandomSource& random) {
    LegacyProfile profile;
    profile.Model = LegacyModel(request.Model);
    profile.IdentityWord = *request.IdentityWord;
    profile.SerialWords = *request.SerialWords;
    profile.SpecialId = request.SpecialId;
    profile.MaxNetworkUsers = request.MaxNetworkUsers;
    // The bench and port borrow the new dongle so that TQuil and TLockManager can write to it
    // before it is plugged; both end before the dongle is returned.
    std::unique_ptr<SimLegacyDongle> dongle = LegacyDongleFactory::Format(profile);
    BorrowedDeviceBench bench(*dongle);
    BenchLegacyPort port(bench);
    // Failures in these writes are not reported here. Mismatch finds whatever did not take.
    if (request.Password) {
        // The manager's password write without its programming report: plugging reports nothing.
        TQuil quil(port, random);
        quil.Initialize();
        if (quil.IsValidDongle()) {
            quil.EnableWrite(LegacyProtocol::WriteEnableValue);
            quil.WriteProgrammedState();
            quil.WritePassword(*request.Password);
        }
    }
    TLockManager manager(port, random, TLegacyChangeJournal::Default());
    // Content is written only for a request with content options, and only if the manager opens
    // the dongle; the password has already been written by then.
    if (request.Programs && manager.OpenLegacyDongle()) {
        manager.WriteData(request.Data);
        manager.WriteCounter(request.Counter);
        manager.WriteTimer(request.Timer);
        manager.WriteExeCounter(request.ExeCounter);
        manager.WriteSpecifiedNetUsers(request.SpecifiedNetworkUsers);
    }
    return dongle;
}

// The first field of the dongle that does not read back as asked; "" when all do.
std::string Mismatch(const PlugRequest& request, BenchDevice& device, RandomSource& random) {
    BorrowedDeviceBench bench(device);
    DongleReader reader(bench, request.Model, random);
    if (!reader.Find())
        return "model test";
    const DongleReading reading = reader.Read();
    const DongleContent& content = reading.Content;
    const auto& serial = *request.SerialWords;
    char expectedSerial[16];
    // Each word holds four decimal digits as nibbles, so lower-case hex prints them as digits. For
    // example, {0x1234, 0x0056, 0x9000} expects "1234-0056-9000". The buffer holds the 14
    // characters and the terminator.
    std::snprintf(expectedSerial, sizeof expectedSerial, "%04x-%04x-%04x", serial[0], serial[1], serial[2]);
    // Every check is evaluated while this vector is built, so all fields are read and the password
    // is tried even when an earlier field already differs. Data is trimmed on both sides,
    // SpecialId only on the request's side.
    const std::vector<std::pair<const char*, bool>> checks{
        {"SerialNumber", content.SerialNumber == expectedSerial},
        {"IdentityWord", content.IdentityWord == *request.IdentityWord},
        {"Data", Trimmed(content.Data) == Trimmed(request.Data)},
        {"SpecialId", content.SpecialId == Trimmed(request.SpecialId)},
        {"Counter", content.Counter == request.Counter},
        {"Timer", content.Timer == request.Timer},
        {"ExeCounter", content.ExeCounter == request.ExeCounter},
        {"SpecifiedNetworkUsers", content.SpecifiedNetworkUsers == request.SpecifiedNetworkUsers},
        {"MaxNetworkUsers", content.MaxNetworkUsers == request.MaxNetworkUsers},
        {"Damaged", !reading.Damaged && !reading.SpecialAreaBad},
        {"password",
         request.Password ? reader.CheckPassword(*request.Password) : reader.OpensWithoutPassword()},
    };
    // The checks run in the listed order, so the first failing field is the one named.
    for (const auto& [field, holds] : checks) {
        if (!holds)
            return field;
    }
    return {};
}

} // namespace

PlugRequest ParsePlugRequest(DongleModel model, const std::vector<std::string>& options) {
    PlugRequest request;
    request.Model = model;
    request.SpecialId = DefaultSpecialId(model);
    // Legacy models have no version option and keep 0.
    request.Version = model == DongleModel::Plus  ? DefaultPlusVersion
                      : model == DongleModel::Hid ? DefaultHidVersion
                                                  : 0;
    // Builds a parser that stores a number up to `maximum` in `field` and marks the request as
    // Programs.
    const auto count = [&request](const char* what, uint16_t& field, uint32_t maximum = WordMaximum) {
        return [&request, what, &field, maximum](const std::string& text) {
            field = static_cast<uint16_t>(ToolText::Number(what, text, maximum));
            request.Programs = true;
        };
    };
    // --serial, --id, --special-id, --max-users and --version change only the profile. All other
    // options mark the request as Programs.
    const std::map<std::string, std::function<void(const std::string&)>> parsers{
        {"--serial", [&](const std::string& text) { request.SerialWords = ToolText::SerialWords(text); }},
        {"--id", [&](const std::string& text) { request.IdentityWord = ToolText::HexWord("--id", text); }},
        {"--special-id",
         [&](const std::string& text) {
             request.SpecialId = ToolText::DongleText("--special-id", text, LegacyProtocol::SpecialIdLength);
         }},
        {"--max-users",
         [&](const std::string& text) {
             request.MaxNetworkUsers =
                 static_cast<uint16_t>(ToolText::Number("--max-users", text, MaxNetworkUsersLimit(model)));
         }},
        {"--version", [&](const std::string& text) { request.Version = Version(model, text); }},
        {"--password",
         [&](const std::string& text) {
             request.Password = Password(text);
             request.Programs = true;
         }},
        {"--password-file",
         [&](const std::string& path) {
             request.Password = Password(PasswordFromFile(path));
             request.Programs = true;
         }},
        {"--data",
         [&](const std::string& text) {
             request.Data = ToolText::DongleText("--data", text, DataLength(model));
             request.Programs = true;
         }},
        {"--counter", count("--counter", request.Counter)},
        {"--timer", count("--timer", request.Timer)},
        {"--exe-counter", count("--exe-counter", request.ExeCounter)},
        {"--specified-users",
         count("--specified-users", request.SpecifiedNetworkUsers, MaxNetworkUsersLimit(model))},
    };
    // Options come in pairs, and a repeated option overrides the earlier one. An unknown name is
    // reported before a missing value.
    for (std::size_t i = 0; i < options.size(); i += 2) {
        const auto parser = parsers.find(options[i]);
        if (parser == parsers.end())
            throw ToolError("unknown option for plug: " + ToolText::Quoted(options[i]));
        if (i + 1 == options.size())
            throw ToolError(options[i] + " needs a value");
        parser->second(options[i + 1]);
    }
    // Checked after all options, so the order does not matter. For example, "--specified-users 10
    // --max-users 5" throws.
    if (request.SpecifiedNetworkUsers > request.MaxNetworkUsers)
        throw ToolError("--specified-users is above Max. Network Users (" +
                        std::to_string(request.MaxNetworkUsers) + ")");
    return request;
}

std::unique_ptr<BenchDevice> MakeDongle(const PlugRequest& request, RandomSource& random) {
    std::unique_ptr<BenchDevice> dongle =
        IsHidFamily(request.Model) ? MakeHidDongle(request, random) : MakeLegacyDongle(request, random);
    // If a field differs, the dongle is destroyed along with the unique_ptr when ToolError leaves,
    // so nothing reaches the bench.
    const std::string field = Mismatch(request, *dongle, random);
    if (!field.empty())
        throw ToolError("the new " + ModelName(request.Model) + " dongle does not read back as asked (" +
                        field + "); nothing was plugged");
    return dongle;
}
