#include "HidBench.h"
#include "untCoding.h"
#include "untLockManagerHID.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

// Frozen images of HID and Plus dongles: the words as the dongle stores them, in literal fixture
// files. Moving a word, changing its selector or its area code in the program's memory map changes
// an image, and every dongle formatted or programmed before the change could no longer be read.

namespace {

constexpr std::size_t MemoryWords = SimHidDongle::MemorySize / 2;
constexpr std::size_t InfoWords = SimHidDongle::InfoSize / 2;
constexpr std::size_t WordsPerLine = 8;

// The memory words, then the information words.
using Words = std::vector<uint16_t>;

Words WordsOf(const SimHidDongle& dongle) {
    Words words;
    for (std::size_t i = 0; i < MemoryWords; ++i)
        words.push_back(dongle.MemoryWord(static_cast<uint8_t>(2 * i)));
    for (std::size_t i = 0; i < InfoWords; ++i)
        words.push_back(dongle.InfoWord(static_cast<uint8_t>(2 * i)));
    return words;
}

// The label of the line that starts with word `index`: its address, or "info:".
std::string Label(std::size_t index) {
    if (index >= MemoryWords)
        return "info:";
    char label[4];
    std::snprintf(label, sizeof label, "%02zx:", 2 * index);
    return label;
}

std::string Hex(uint16_t word) {
    char text[5];
    std::snprintf(text, sizeof text, "%04x", word);
    return text;
}

// Eight words a line after their label, as the fixture files hold them.
std::string Text(const Words& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i % WordsPerLine == 0)
            text += Label(i);
        text += " " + Hex(words[i]);
        if (i % WordsPerLine == WordsPerLine - 1)
            text += '\n';
    }
    return text;
}

// The words of a fixture file; lines starting with '#' are comments. Empty when the file does not
// hold a whole image, eight words a line, with its labels in order.
Words Fixture(const std::string& name) {
    std::ifstream file(std::string(HID_FIXTURES) + "/" + name);
    Words words;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::string label, word;
        if (!(in >> label) || label != Label(words.size()))
            return {};
        std::size_t count = 0;
        for (; in >> word; ++count) {
            if (word.size() != 4 || word.find_first_not_of("0123456789abcdef") != std::string::npos)
                return {};
            words.push_back(static_cast<uint16_t>(std::stoul(word, nullptr, 16)));
        }
        if (count != WordsPerLine)
            return {};
    }
    return words.size() == MemoryWords + InfoWords ? words : Words{};
}

// Every value set, so that no default of the factory moves an image.
HidProfile HidDongleProfile() {
    HidProfile profile;
    profile.IdentityWord = 0x5148;
    profile.SerialWords = {0x1234, 0x5678, 0x9012};
    profile.SpecialId = "QUIL HID";
    profile.MaxNetworkUsers = 10;
    profile.Version = 5;
    profile.BaseAddress = 0x2D;
    profile.KeyCHigh = 0xA7;
    profile.KeyCLow = 0x39;
    profile.KeyA = 0x6C1E;
    profile.KeyB = 0xB3D4;
    profile.Seed = 1;
    return profile;
}

HidProfile PlusDongleProfile() {
    HidProfile profile;
    profile.IdentityWord = 0x7A31;
    profile.SerialWords = {0x2024, 0x1107, 0x3355};
    profile.SpecialId = "PLUS-SPECIAL";
    profile.MaxNetworkUsers = 0x0120;
    profile.Version = 12;
    profile.BaseAddress = 0xC4;
    profile.KeyCHigh = 0x5E;
    profile.KeyCLow = 0x81;
    profile.KeyA = 0x0F3B;
    profile.KeyB = 0x92C7;
    profile.Seed = 2;
    return profile;
}

// Runs `program` through the lock manager on a dongle of its own and gives the dongle back.
std::shared_ptr<SimHidDongle> ProgrammedBy(std::unique_ptr<SimHidDongle> dongle, bool plus,
                                           const std::function<void(TLockManagerHID&)>& program) {
    HidBench bench;
    auto kept = bench.Plug(std::move(dongle));
    TLockManagerHID manager(bench.Services, bench.Random);
    if (plus ? manager.FindPlusDongle(true, 0) : manager.FindHidDongle(true, 0))
        program(manager);
    else
        ADD_FAILURE() << "the dongle is not found";
    return kept;
}

struct ImageCase {
    const char* Name;
    const char* Fixture;
    std::function<std::shared_ptr<SimHidDongle>()> Make;
};

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.Name;
}

class HidDongleImage : public ::testing::TestWithParam<ImageCase> {};

} // namespace

TEST_P(HidDongleImage, IsFrozenWordByWord) {
    const ImageCase& c = GetParam();
    const Words expected = Fixture(c.Fixture);
    const Words actual = WordsOf(*c.Make());
    ASSERT_EQ(expected.size(), MemoryWords + InfoWords) << c.Fixture << " is no whole image; now:\n"
                                                        << Text(actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i < MemoryWords) {
            EXPECT_EQ(Hex(actual[i]), Hex(expected[i])) << std::hex << "memory word at 0x" << 2 * i;
        } else {
            EXPECT_EQ(Hex(actual[i]), Hex(expected[i])) << "information word " << 2 * (i - MemoryWords);
        }
    }
    if (actual != expected)
        ADD_FAILURE() << "now:\n" << Text(actual);
}

INSTANTIATE_TEST_SUITE_P(
    Dongles, HidDongleImage,
    ::testing::Values(
        ImageCase{"FormattedHid", "formatted-hid.txt",
                  [] { return std::shared_ptr<SimHidDongle>(HidDongleFactory::Format(HidDongleProfile())); }},
        ImageCase{"FactoryPlus", "factory-plus.txt",
                  [] {
                      HidProgram program;
                      program.Password = "plus secret";
                      program.Plus = true;
                      program.Data = "made as a Plus dongle";
                      program.Counter = 3;
                      program.Timer = 400;
                      program.ExeCounter = 5;
                      program.SpecifiedNetworkUsers = 0x0106;
                      program.ChangeStamp = 0x1234;
                      return std::shared_ptr<SimHidDongle>(
                          HidDongleFactory::Programmed(PlusDongleProfile(), program));
                  }},
        // The words the program writes, on a dongle the factory formatted.
        ImageCase{"ProgrammedHid", "programmed-hid.txt",
                  [] {
                      return ProgrammedBy(HidDongleFactory::Format(HidDongleProfile()), false,
                                          [](TLockManagerHID& m) {
                                              m.ProgramDongle("Secret Password!");
                                              m.WriteData("Licensed to the frozen image test");
                                              m.WriteCounter(0x1234);
                                              m.WriteTimer(0xBEEF);
                                              m.WriteExeCounter(300);
                                              m.WriteSpecifiedNetworkUsers(7);
                                          });
                  }},
        ImageCase{"ProgrammedPlus", "programmed-plus.txt",
                  [] {
                      return ProgrammedBy(
                          HidDongleFactory::Format(PlusDongleProfile()), true, [](TLockManagerHID& m) {
                              const std::string password = EncodeLoginPassword("Plus Password");
                              m.ProgramDongle(password);
                              m.WritePlusDigest(password, m.ReadSpecialId());
                              m.WriteChangeStamp(4711);
                              m.WriteModelCodeB(0x738B);
                              m.RefreshChecksumD();
                              m.WriteUpdateFlag(1);
                              m.WriteData(std::string(150, 'p'));
                              m.WriteCounter(9);
                              m.WriteTimer(1);
                              m.WriteExeCounter(0xFFFF);
                              m.WriteSpecifiedNetworkUsers(0x0120);
                          });
                  }}),
    [](const auto& info) { return std::string(info.param.Name); });
