#pragma once

#include "DongleContent.h"
#include "UntQuilHID.h"
#include "untLogFile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class HidServices;
class RandomSource;

// The facade through which the windows work with one HID or Plus dongle: search, the whole
// content as one record, password checks, every change, the programming report. Failures come
// back as values (0, empty text, false); transport errors are swallowed where noted.
class TLockManagerHID {
public:
    TLockManagerHID(HidServices& services, RandomSource& random);

    // With recount, counts the dongles and tries them in the search order (index 0) or only the
    // index-th; true with a dongle of the model open and its keys loaded. Without recount, tells
    // whether the dongle now open still answers as that model, touching no other dongle.
    bool FindHidDongle(bool recount, uint8_t index);
    bool FindPlusDongle(bool recount, uint8_t index);
    // The count of the last search with index 0.
    uint8_t DongleCount() const { return FDongleCount; }
    // The position (1 to DongleCount) of the dongle now open among those of the last count; 0
    // when none of them is open.
    uint8_t OpenEntry() const;
    // Counts the attached dongles of either model without loading any; none stays open.
    uint8_t CountDongles();
    void CloseDongle();
    // The reads that follow ask the dongle again for every word written since it was found: a
    // read-back then verifies the writes. (Within one hold of the device mutex, other words read
    // or written are known without asking.)
    void ForgetWrites() { FQuil.ForgetWrites(); }
    // Asked of the dongle every time: the identity checks rely on it. 0 when it cannot be asked.
    uint16_t ReadIdentityWord();

    // Every field but Version and IdentityWord; a transport error leaves the remaining fields.
    void ReadContent(DongleContent& content);
    // 0 or an empty text on a transport error.
    uint8_t ReadVersion();
    uint16_t ReadCounter();
    uint16_t ReadTimer();
    uint16_t ReadSpecifiedNetworkUsers();
    uint16_t ReadMaxNetworkUsers();
    std::string ReadSpecialId();
    // Transport errors pass to the caller.
    // "NNNN-NNNN-NNNN", as the programming report names the dongle.
    std::string ReadSerialNumber();
    uint16_t ReadExeCounter();
    // 0 when the dongle does not answer and its identity word no longer reads as the one found.
    uint16_t ReadModelCode();
    uint16_t ReadUpdateFlag();
    uint16_t ReadChangeStamp();
    // Whether the Plus block holds the digest WritePlusDigest writes for these two.
    bool HoldsPlusDigest(const std::string& password, const std::string& specialId);
    // The Data text as WriteData stores it and ReadContent gives it back; none when it is too long.
    static std::optional<std::string> DataText(const std::string& text);

    // A Plus dongle's caller passes the encoded password.
    bool CheckPassword(const std::string& password);
    // True also when the stored password cannot be read.
    bool HasPassword();
    // Whether each word of the stored password is that word of one of `passwords` (as stored:
    // trimmed and padded), as a password write cut off part-way leaves it; false when it cannot be
    // read.
    bool StoredPasswordWordsOf(const std::vector<std::string>& passwords);
    // True also when the dongle cannot be asked.
    bool IsSpecialAreaBad();
    bool IsContentDamaged();

    // Changes; each swallows transport errors. A change of several words that is cut off leaves
    // the dongle reported as damaged rather than silently mixed.
    void WriteCounter(uint16_t value);
    void WriteTimer(uint16_t value);
    void WriteExeCounter(uint16_t value);
    void WriteData(const std::string& text);
    // Writes nothing when the value is above Max. Network Users.
    void WriteSpecifiedNetworkUsers(uint16_t value);
    // True when the new password and the programmed state were read back as stored; only then is
    // the report line written.
    bool ProgramDongle(const std::string& password);
    // ProgramDongle without the report line, for a caller that reports once the whole dongle is
    // verified.
    bool StorePassword(const std::string& password);
    // Why ProgramDongle's report line was not written although the report file is there; empty
    // when it was, or there is no report.
    const std::string& ReportFailure() const { return FLogFile.LastFailure(); }
    void WritePlusDigest(const std::string& password, const std::string& specialId);
    void WriteChangeStamp(uint16_t value);
    void ResetDongle();

    // Runs `change` under one change-pending mark on checksum D: written (and read back) before
    // its first write, kept through every change and checksum D refresh within it, and cleared
    // only when `change` returns true, that is when it has read back all it wrote. A dongle cut off
    // anywhere in between reads as a change cut short. A call within another runs under the outer
    // mark. True when `change` returned true and the dongle then reads as sound; transport errors
    // of `change` pass to the caller, the mark staying.
    bool RunMarked(const std::function<bool()>& change);
    // Whether checksum D holds the change-pending mark, as a marked change cut short leaves it.
    bool ChangeCutShort();

    // Forwarded; a write the dongle does not confirm is swallowed as by every change above, the
    // transfer mutex errors pass to the caller.
    void WriteModelCodeA(uint16_t code);
    void WriteModelCodeB(uint16_t code);
    void WriteUpdateFlag(uint16_t value);
    void RefreshChecksumD();

private:
    bool FindDongle(bool recount, uint8_t index, bool plus);
    bool TryOpenDongle(bool plus);
    bool IsModel(bool plus);
    bool StillAnswers(bool plus);
    bool StillTheDongleFound();
    bool StoredPasswordIs(const std::vector<uint8_t>& enciphered);
    // The stored password's bytes, as enciphered; fewer than 16 when they cannot be read.
    std::vector<uint8_t> StoredPassword();
    // Runs a change of several words between MarkChangePending and RefreshChecksumD. Checksum D
    // is refreshed only when it held before, so damage done behind the program's back stays seen.
    void PendingChange(const std::function<void()>& change);

    TQuilHID FQuil;
    TLogFile FLogFile;
    uint8_t FDongleCount = 0;
    bool FOpened = false;
};
