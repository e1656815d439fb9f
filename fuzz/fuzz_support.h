// What the fuzz targets share: a scratch directory for the files the code under test writes, and
// a silent message-box shell, so that a run neither litters nor floods its output.
#pragma once

#include <string>

// Made on first use and removed when the process ends; with its trailing slash.
const std::string& FuzzScratchDirectory();

// Message boxes are answered with their default button instead of being printed.
void SilenceMessageBoxes();
