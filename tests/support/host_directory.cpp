/*
 * Makes a uniquely named folder under the system's temporary directory, fills it with copies of
 * built files on request and deletes it with the object.
 */
#include "host_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

TempHostDirectory::TempHostDirectory() {
    std::string pattern = (fs::temp_directory_path() / "tavolin-host-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    m_path = pattern + "/";
}

TempHostDirectory::~TempHostDirectory() {
    // The error code overload reports a failed removal instead of throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

void TempHostDirectory::AddPlugin(const std::string& name) {
    const std::string file = name + ".so";
    // The test plugins come first, so one of them wins over a host plugin of the same name.
    for (const char* dir : {TAVOLIN_TEST_PLUGIN_DIR, TAVOLIN_BIN_DIR}) {
        if (fs::exists(std::string(dir) + file)) {
            fs::copy_file(std::string(dir) + file, m_path + file, fs::copy_options::overwrite_existing);
            return;
        }
    }
    ADD_FAILURE() << "no built plugin " << file;
}

void TempHostDirectory::AddBinary(const std::string& file) {
    fs::copy(std::string(TAVOLIN_BIN_DIR) + file, m_path + file,
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
}

std::string BuiltHostDirectory() { return TAVOLIN_BIN_DIR; }
