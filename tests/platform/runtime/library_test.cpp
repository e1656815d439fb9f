/*
 * Checks how module paths are reported and how libraries are loaded and searched for functions,
 * using the test executable and the runtime library as known files. Failed lookups are expected to
 * give null.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime.h"

namespace {

namespace fs = std::filesystem;

TEST(ModuleFileName, OfTheProgramIsTheTestExecutable) {
    char path[4096];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(length, 0u);
    // The left string ends at the first NUL and the right one at the returned length, so they
    // match only if the terminator sits exactly at path[length].
    EXPECT_EQ(std::string(path), std::string(path, length));
    EXPECT_TRUE(fs::equivalent(path, TAVOLIN_TEST_EXE)) << path;

    // Cut short, the copy still ends in a NUL.
    char shortBuffer[5];
    // Five bytes hold four characters and the NUL, and the result counts only the characters.
    EXPECT_EQ(GetModuleFileNameA(nullptr, shortBuffer, sizeof shortBuffer), 4u);
    EXPECT_EQ(std::string(shortBuffer), std::string(path, 4));
}

TEST(Library, MissingLibraryOrNameGivesNull) {
    EXPECT_EQ(LoadLibraryA("/nonexistent/libtavolin_missing.so"), nullptr);
    EXPECT_EQ(LoadLibraryA("libtavolin_missing.so"), nullptr);
    EXPECT_EQ(LoadLibraryA(""), nullptr);

    HMODULE runtime = LoadLibraryA(TAVOLIN_RUNTIME_LIBRARY);
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(GetProcAddress(runtime, "NoSuchFunction"), nullptr);
    // The library a plugin loads is the one copy the program already uses.
    EXPECT_EQ(GetProcAddress(runtime, "GetTickCount"), reinterpret_cast<FARPROC>(&GetTickCount));
    char path[4096];
    ASSERT_GT(GetModuleFileNameA(runtime, path, sizeof path), 0u);
    EXPECT_TRUE(fs::equivalent(path, TAVOLIN_RUNTIME_LIBRARY)) << path;
    EXPECT_TRUE(FreeLibrary(runtime));
}

}  // namespace
