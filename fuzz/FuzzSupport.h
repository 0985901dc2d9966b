#pragma once

// What the fuzz targets share: a scratch directory of the process, a reader that takes values off
// the front of the input, and the way a target reports a broken property.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace Fuzz {

// A broken property: libFuzzer keeps the input that led here as a crash.
[[noreturn]] inline void Finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void Require(bool holds, const char* what) {
    if (!holds)
        Finding(what);
}

// A directory of this process under $TMPDIR (or /tmp), made on first use and private to the user,
// so that it also serves as the runtime directory of named mutexes.
inline const std::string& ScratchDirectory() {
    static const std::string directory = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quil-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            Finding("no scratch directory");
        return pattern;
    }();
    return directory;
}

// Named mutexes and benches of the target stay in its scratch directory.
inline void UseScratchAsRuntimeDirectory() {
    ::setenv("XDG_RUNTIME_DIR", ScratchDirectory().c_str(), 1);
}

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush())
        Finding("cannot write a scratch file");
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Takes values off the front of the input; past its end every value is 0 and every text empty.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

    bool Empty() const { return FAt >= FSize; }
    uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint64_t Number() {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= static_cast<uint64_t>(Byte()) << (8 * i);
        return value;
    }
    // A length byte, then that many bytes (fewer at the end of the input).
    std::string Text() {
        const std::size_t length = Byte();
        const std::size_t take = std::min(length, FSize - std::min(FAt, FSize));
        std::string text(reinterpret_cast<const char*>(FData + FAt), take);
        FAt += take;
        return text;
    }
    std::string Rest() {
        std::string rest =
            FAt < FSize ? std::string(reinterpret_cast<const char*>(FData + FAt), FSize - FAt) : "";
        FAt = FSize;
        return rest;
    }

private:
    const uint8_t* FData;
    std::size_t FSize;
    std::size_t FAt = 0;
};

} // namespace Fuzz
