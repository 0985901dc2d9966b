#pragma once

#include "DongleContent.h"
#include "LegacyChangeJournal.h"
#include "UntQuil.h"
#include "untLogFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class LegacyPort;
class RandomSource;

// The windows' facade over one legacy dongle: finds it, reads its content, checks and writes the
// password (with a line in the programming report), writes each value and resets it. Failures come
// back as values; no operation raises an error to the windows except where noted.
//
// Within one hold of the device mutex what was read is not asked again (see TQuil), but a byte
// written is: its next read goes to the dongle and verifies the write. A caller that reads back what
// it wrote therefore reads the dongle's answer without saying so; ReadLockId always asks the dongle.
class TLockManager {
public:
    // Without a journal a change cut short reads as damage only.
    TLockManager(LegacyPort& port, RandomSource& random,
                 std::shared_ptr<TLegacyChangeJournal> journal = nullptr);

    // Renews the connection; true when a formatted legacy dongle answers.
    bool OpenLegacyDongle();
    // Fields not reached keep what the caller passed in; IdentityWord is not read here.
    void ReadContent(DongleContent& content);
    uint16_t ReadLockId();
    uint16_t ReadModel();
    uint16_t ReadCounter();
    uint16_t ReadTimer();
    uint16_t ReadExeCounter();
    uint16_t ReadSpecifiedNetUsers();
    // A failed transfer passes to the caller as TQuil::TransferFailed.
    uint16_t ReadMaxNetUsers();
    std::string ReadSpecialId();
    // "NNNN-NNNN-NNNN", as the programming report names the dongle; errors pass to the caller.
    std::string ReadSerialNumber();
    // A checksum or marker that does not hold (a change cut short among them), or a check that lost
    // an answer.
    bool IsDamaged();
    // True when the dongle's only damage is a change this host's journal says it cut short: checksum
    // A does not hold, and every other check does.
    bool ChangeCutShort();
    // Runs a change of several fields under one mark: checksum A is made not to match (and the
    // journal takes an entry) before it, and made to match again (the entry removed) only when
    // `change` returns true and the whole read-back holds. A dongle whose change was cut short is
    // made sound by a change that completes; one damaged otherwise stays damaged. Nested in another
    // marked change it adds no mark. True when `change` did and the mark came off as it should.
    bool RunMarked(const std::function<bool()>& change);

    // Passwords are compared in their enciphered form only. An unreadable stored password makes
    // CheckPassword false and HasPassword true.
    bool CheckPassword(const std::string& password);
    bool HasPassword();

    // Each write tells whether what it wrote reads back (with checksum A where it covers the field or
    // shares its word) and every transfer of it went through; a write cut short, or ended by a failed
    // transfer, leaves what the dongle kept. A change of fields no checksum covers runs under the
    // mark (see RunMarked), so cut short it leaves a dongle that reads as damaged; a single write
    // keeps a dongle whose checksum A did not hold (another change cut short) from holding.
    // WritePassword adds its report line only when the password was stored; a password longer than
    // 16 characters changes nothing at all.
    bool WritePassword(const std::string& password);
    // Why WritePassword's report line was not written although the report file is there; empty
    // when it was, or there is no report.
    const std::string& ReportFailure() const { return FLog.LastFailure(); }
    // WritePassword without the report line, for a caller that reports once the whole dongle is
    // verified.
    bool StorePassword(const std::string& password);
    bool WriteData(const std::string& text);
    bool WriteCounter(uint16_t value);
    bool WriteTimer(uint16_t value);
    bool WriteExeCounter(uint16_t value);
    // Writes only when value is not above Max. Network Users; false when it did not.
    bool WriteSpecifiedNetUsers(uint16_t value);
    void WriteKeyBlock(const TQuil::KeyBlock& block);
    void WriteKeyFlag(uint8_t value);
    // Errors pass to the caller. Only model 230 keeps a key block.
    std::optional<TQuil::KeyBlock> ReadKeyBlock();
    uint8_t ReadKeyFlag();
    // The Data text as WriteData stores it and ReadContent gives it back (trimmed, padded to the
    // model's length); none when it does not fit.
    std::optional<std::string> DataText(const std::string& text) const;
    // Blank Data, blank password, all counts 0, the blank key block, key flag 0; no report line.
    // Checksum A is stored anew. True when the dongle then reads back blank and undamaged.
    bool ResetDongle();

    // Serial number of the dongle last programmed, "NNNN-NNNN-NNNN".
    std::string SerialText;

    // The key block of a reset dongle and of a new password: ten blanks.
    static constexpr TQuil::KeyBlock BlankKeyBlock{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

private:
    bool StoredImageIs(const std::string& password);
    bool ChecksumAHolds();
    // When checksum A is made to match again at the end of a marked change.
    enum class Restore {
        IfItHeld,           // a single write: a change cut short before stays so
        IfItHeldOrCutShort, // a rewrite of the content
        Always,             // a reset
    };
    bool Marked(const std::function<bool()>& change, Restore restore);
    // Forgets the failed transfers before a write, unless a marked change is under way.
    void StartWrite();
    // A write of a field under checksum A, journalled; under the mark when checksum A did not hold
    // or a mark is under way.
    bool SummedWrite(const std::function<bool()>& change);
    void JournalAdd();
    void JournalRemove();

    TQuil FQuil;
    TLogFile FLog;
    std::shared_ptr<TLegacyChangeJournal> FJournal;
    int FMarkDepth = 0;
};
