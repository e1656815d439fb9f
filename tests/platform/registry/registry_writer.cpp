// Writes many values as one of several programs sharing the store; the test checks none is lost.
// registry_writer <start file> <writer name> <count>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "registry.h"

namespace {

bool SetNumber(const std::string& path, const std::string& name, DWORD value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), &key, nullptr) != ERROR_SUCCESS) return false;
    LONG result = RegSetValueExA(key, name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string writer = argv[2];
    const int count = std::stoi(argv[3]);
    // All writers start together, so their changes interleave.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::access(argv[1], F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < count; ++i) {
        if (!SetNumber("Software\\Ostrel\\Test\\" + writer, "V" + std::to_string(i), DWORD(i))) return 4;
        if (!SetNumber("Software\\Ostrel\\Test\\Shared", writer + "-" + std::to_string(i), DWORD(i))) return 5;
    }
    return 0;
}
