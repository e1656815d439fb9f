// XDG_RUNTIME_DIR pointed at a directory of the test program's own for its whole run, so the
// named windows and instance locks it and its child processes publish never meet the user's.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "host_directory.h"

class PrivateRuntimeDirectory : public testing::Environment {
public:
    void SetUp() override {
        m_directory = std::make_unique<TempHostDirectory>();
        ::setenv("XDG_RUNTIME_DIR", m_directory->Path().c_str(), 1);
    }
    void TearDown() override { m_directory.reset(); }

private:
    std::unique_ptr<TempHostDirectory> m_directory;
};
