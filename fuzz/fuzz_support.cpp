/*
 * Keeps one temporary folder alive for the whole process through a function-local static, and
 * installs a message-box shell that always answers OK.
 */
#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>

#include "runtime.h"

namespace {

struct ScratchDirectory {
    ScratchDirectory() {
        // mkdtemp overwrites the X's in place, so the path is taken from the string afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavolin-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern + "/";
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

int AnswerOk(void*, HWND, const char*, const char*, UINT) { return IDOK; }

}  // namespace

const std::string& FuzzScratchDirectory() {
    static const ScratchDirectory directory;
    return directory.path;
}

void SilenceMessageBoxes() { SetMessageBoxShell(AnswerOk, nullptr); }
