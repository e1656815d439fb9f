// tavolin_registry_bench: how long the settings store takes with a large settings file.
//
// Each case writes a file of its own into a fresh XDG_CONFIG_HOME, dated an hour back as a file
// from an earlier session would be, and times through the public calls:
//   load:    the first open and query, which reads the whole file;
//   query:   a query once the file is read (mean of 1000 over the key's values);
//   set:     one new value (the whole file is written back, with fsync);
//   query-new: a query in the two seconds after a change, while the store still compares the
//            file's bytes on each use (see registry.cpp);
//   ports:   40 stored ports deleted one by one, as the host does when none of them opens.
// The files: 1, 2 and 10 MB of string values in one key, and one hex value of 2 MB of text.
// Every value read is checked; a wrong one ends the run with exit status 1.
// Arguments: names of the cases to run (values-1MB values-2MB values-10MB hex-2MB); others are
// ignored, so the flags `./tavolin bench` hands to every benchmark do no harm.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host_directory.h"
#include "registry.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "Software\\Ostrel\\Tavolin\\TavolinPC";
constexpr size_t kMB = 1000 * 1000;
constexpr int kPorts = 40;
constexpr int kQueries = 1000;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "tavolin_registry_bench: %s\n", why.c_str());
    std::exit(1);
}

std::string ValueText(size_t i) { return "text of value " + std::to_string(i) + " for the bench"; }

// 40 ports first, then string values until the file has `bytes`; returns how many strings.
size_t WriteValuesFile(const std::string& path, size_t bytes) {
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Ostrel\\Tavolin\\TavolinPC]\n";
    char line[64];
    for (int port = 1; port <= kPorts; ++port) {
        std::snprintf(line, sizeof line, "\"PortUser%d\"=dword:%08x\n", port, port);
        text += line;
    }
    size_t count = 0;
    while (text.size() < bytes) {
        text += "\"Value" + std::to_string(count) + "\"=\"" + ValueText(count) + "\"\n";
        ++count;
    }
    std::ofstream(path, std::ios::binary) << text;
    return count;
}

BYTE HexByte(size_t i) { return BYTE(i * 7 + 3); }

// One binary value whose hex text, wrapped as the store wraps it, is `bytes` long.
size_t WriteHexFile(const std::string& path, size_t bytes) {
    size_t count = bytes / 3;
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Ostrel\\Tavolin\\TavolinPC]\n\"Blob\"=hex:";
    char hex[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", HexByte(i));
        text += hex;
        if (i + 1 < count) text += (i % 25 == 24) ? ",\\\n  " : ",";
    }
    text += '\n';
    std::ofstream(path, std::ios::binary) << text;
    return count;
}

// Dates the file an hour back and waits until its change time (which cannot be set) is older than
// the store's two seconds, so it is read as a file from an earlier session.
void DateBack(const std::string& path) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Fail("cannot date back " + path);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

std::vector<BYTE> Query(HKEY key, const std::string& name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name.c_str(), &type, nullptr, &size) != ERROR_SUCCESS) Fail("no value " + name);
    std::vector<BYTE> data(size);
    if (RegQueryValueExA(key, name.c_str(), &type, data.data(), &size) != ERROR_SUCCESS) Fail("cannot read " + name);
    return data;
}

void ExpectText(HKEY key, const std::string& name, const std::string& text) {
    std::vector<BYTE> data = Query(key, name);
    if (data.size() != text.size() + 1 || std::memcmp(data.data(), text.data(), text.size()) != 0)
        Fail("wrong text in " + name);
}

// One figure as soon as it is measured, so a slow case shows how far it got.
void Report(const char* name, size_t fileBytes, const char* what, double seconds) {
    std::printf("%-12s %6.2f MB  %-9s %12.6f s\n", name, double(fileBytes) / kMB, what, seconds);
    std::fflush(stdout);
}

void RunValues(const char* name, size_t bytes) {
    TempHostDirectory config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    std::filesystem::create_directories(config.Path() + "tavolin");
    const std::string path = RegistryFilePath();
    const size_t count = WriteValuesFile(path, bytes);
    const size_t fileBytes = std::filesystem::file_size(path);
    DateBack(path);

    auto start = Clock::now();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, &key) != ERROR_SUCCESS) Fail("cannot open the key");
    ExpectText(key, "Value" + std::to_string(count - 1), ValueText(count - 1));
    Report(name, fileBytes, "load", SecondsSince(start));

    start = Clock::now();
    for (int i = 0; i < kQueries; ++i) {
        size_t which = size_t(i) * 7919 % count;
        ExpectText(key, "Value" + std::to_string(which), ValueText(which));
    }
    Report(name, fileBytes, "query", SecondsSince(start) / kQueries);

    start = Clock::now();
    const std::string added = "added by the bench";
    if (RegSetValueExA(key, "Added", REG_SZ, reinterpret_cast<const BYTE*>(added.c_str()), DWORD(added.size() + 1)) !=
        ERROR_SUCCESS)
        Fail("cannot set a value");
    Report(name, fileBytes, "set", SecondsSince(start));
    start = Clock::now();
    for (int i = 0; i < kQueries; ++i) ExpectText(key, "Added", added);
    Report(name, fileBytes, "query-new", SecondsSince(start) / kQueries);

    start = Clock::now();
    for (int port = 1; port <= kPorts; ++port)
        if (RegDeleteValueA(key, ("PortUser" + std::to_string(port)).c_str()) != ERROR_SUCCESS)
            Fail("cannot delete port " + std::to_string(port));
    Report(name, fileBytes, "40 ports", SecondsSince(start));
    DWORD size = 0;
    if (RegQueryValueExA(key, "PortUser1", nullptr, nullptr, &size) != ERROR_FILE_NOT_FOUND) Fail("a port stayed");
    RegCloseKey(key);
}

void RunHex(const char* name, size_t bytes) {
    TempHostDirectory config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    std::filesystem::create_directories(config.Path() + "tavolin");
    const std::string path = RegistryFilePath();
    const size_t count = WriteHexFile(path, bytes);
    const size_t fileBytes = std::filesystem::file_size(path);
    DateBack(path);

    auto start = Clock::now();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, &key) != ERROR_SUCCESS) Fail("cannot open the key");
    std::vector<BYTE> blob = Query(key, "Blob");
    Report(name, fileBytes, "load", SecondsSince(start));
    if (blob.size() != count) Fail("the hex value has " + std::to_string(blob.size()) + " bytes");
    for (size_t i = 0; i < count; ++i)
        if (blob[i] != HexByte(i)) Fail("wrong byte " + std::to_string(i) + " in the hex value");

    start = Clock::now();
    for (int i = 0; i < kQueries; ++i) {
        DWORD size = 0;
        if (RegQueryValueExA(key, "Blob", nullptr, nullptr, &size) != ERROR_SUCCESS || size != count)
            Fail("the hex value changed");
    }
    Report(name, fileBytes, "query", SecondsSince(start) / kQueries);

    start = Clock::now();
    DWORD one = 1;
    if (RegSetValueExA(key, "Added", REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) != ERROR_SUCCESS)
        Fail("cannot set a value");
    Report(name, fileBytes, "set", SecondsSince(start));
    RegCloseKey(key);
}

struct Case {
    const char* name;
    std::function<void(const char*)> run;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Case> cases{
        {"values-1MB", [](const char* n) { RunValues(n, 1 * kMB); }},
        {"values-2MB", [](const char* n) { RunValues(n, 2 * kMB); }},
        {"values-10MB", [](const char* n) { RunValues(n, 10 * kMB); }},
        {"hex-2MB", [](const char* n) { RunHex(n, 2 * kMB); }},
    };
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; ++i)
        for (const Case& c : cases)
            if (argv[i] == std::string(c.name)) chosen.push_back(c.name);
    for (const Case& c : cases)
        if (chosen.empty() || std::find(chosen.begin(), chosen.end(), c.name) != chosen.end()) c.run(c.name);
    return 0;
}
