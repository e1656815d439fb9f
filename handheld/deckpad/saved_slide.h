// One slide's packets kept in the handheld's root folder, byte for byte as they arrived:
// SlideShowText.data and SlideShowImage.data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "handheld_link.h"

constexpr const char* kSavedTextFile = "SlideShowText.data";
constexpr const char* kSavedImageFile = "SlideShowImage.data";
// A saved picture is at most as large as an image packet may be.
constexpr size_t kSavedFileCap = LINK_IMAGE_PAYLOAD_CAP;

// Writes a temporary file beside `path` and renames it over `path`, so a failed write never
// leaves half a slide. Shows "Error opening file" or "Write file failed" and returns false.
bool WriteSavedFile(const std::string& path, std::span<const uint8_t> bytes);

enum class SavedRead { Ok, Missing, Failed };
// The whole file up to the cap. Missing: it cannot be opened. Failed: a read error; `bytes` is then empty.
SavedRead ReadSavedFile(const std::string& path, std::vector<uint8_t>& bytes);
