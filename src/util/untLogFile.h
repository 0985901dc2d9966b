#pragma once

#include <chrono>
#include <string>

// The programming report: one line per programmed dongle, appended to "QuilReport.txt" in the
// current directory, and only when the user has put that file in place.
class TLogFile {
public:
    static constexpr const char* ReportFileName = "QuilReport.txt";

    std::string ReportLine;

    void AddToReport(const std::string& text);
    // Appends ReportLine and CR LF to the report file when it exists as a regular file (a link to
    // one is not followed). Returns true when the line was written. A line that could not be
    // written whole is dropped and nothing of it stays in the file, so it is never glued to the
    // next dongle's line; the failure raises nothing.
    bool WriteReport();
    // Why the last WriteReport wrote no line although the report file is there; empty when it
    // wrote the line or there is no report file.
    const std::string& LastFailure() const { return FFailure; }
    void ClearReport();

    // "<serial> <date and time> Lock Programmed- ", the line both managers write.
    static std::string ProgrammedLine(const std::string& serialNumber,
                                      std::chrono::system_clock::time_point when);
    // The user's short date, a blank and the long time (no time zone); the date alone at exactly
    // midnight. An empty locale name means the user's regional settings.
    static std::string DateTimeText(std::chrono::system_clock::time_point when,
                                    const std::string& localeName = "");

private:
    std::string FFailure;
};
