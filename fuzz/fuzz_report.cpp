// The programming report's inputs: any serial number and text, any locale name and any time. The
// date and time stay on one line, a programmed line keeps its frame, and a report line is appended
// whole to a report file in place and to none that is missing.
//
// Input: the time (64 bits, nanoseconds since the epoch), a byte choosing whether the report file
// is in place, the serial number and the text (each a length byte and bytes), then the locale name.
#include "FuzzSupport.h"
#include "untLogFile.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The report goes to the current directory.
    if (::chdir(Fuzz::ScratchDirectory().c_str()) != 0)
        Fuzz::Finding("cannot enter the scratch directory");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    const std::chrono::system_clock::time_point when{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(static_cast<int64_t>(input.Number())))};
    const bool inPlace = input.Byte() & 1;
    const std::string serial = input.Text();
    const std::string text = input.Text();
    const std::string localeName = input.Rest();

    const std::string dateTime = TLogFile::DateTimeText(when, localeName);
    Fuzz::Require(dateTime.find_first_of("\r\n") == std::string::npos, "a date and time over two lines");

    const std::string line = TLogFile::ProgrammedLine(serial, when);
    const std::string tail = " Lock Programmed- ";
    Fuzz::Require(line.starts_with(serial + " ") && line.ends_with(tail) &&
                      line.size() >= serial.size() + 1 + tail.size(),
                  "a programmed line out of its frame");

    fs::remove(TLogFile::ReportFileName);
    const std::string before = "earlier line\r\n";
    if (inPlace)
        Fuzz::WriteFile(TLogFile::ReportFileName, before);
    TLogFile log;
    log.AddToReport(line);
    log.AddToReport(text);
    const std::string reportLine = log.ReportLine;
    Fuzz::Require(reportLine == line + text, "the report line lost text");
    const bool written = log.WriteReport();
    if (inPlace) {
        Fuzz::Require(written, "a report line not written to the report in place");
        Fuzz::Require(Fuzz::ReadFile(TLogFile::ReportFileName) == before + reportLine + "\r\n",
                      "the report line not appended whole");
    } else {
        Fuzz::Require(!written && !fs::exists(TLogFile::ReportFileName), "a report file made");
        Fuzz::Require(log.ReportLine == reportLine, "a line not written was dropped");
    }
    log.ClearReport();
    Fuzz::Require(log.ReportLine.empty(), "a cleared report line kept text");
    return 0;
}
