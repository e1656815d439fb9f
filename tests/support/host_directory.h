// A temporary host directory holding copies of built plugin libraries; removed at the end.
#pragma once

#include <initializer_list>
#include <string>

// The build's host directory (build/bin/), with its trailing slash.
std::string BuiltHostDirectory();

class TempHostDirectory {
public:
    TempHostDirectory();
    ~TempHostDirectory();
    TempHostDirectory(const TempHostDirectory&) = delete;
    TempHostDirectory& operator=(const TempHostDirectory&) = delete;

    // Copies `<name>.so` from the host build or the test plugins into this directory.
    void AddPlugin(const std::string& name);
    // Copies a built program, library or folder from the host build.
    void AddBinary(const std::string& file);
    // With its trailing slash.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
