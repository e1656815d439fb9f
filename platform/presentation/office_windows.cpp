#include "office_windows.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// gtk3: "libreoffice-impress" (and -startcenter, -writer …); plain X11: "soffice" / "Soffice".
bool IsOfficeClass(std::string_view name) {
    std::string lower = Lower(name);
    return lower.starts_with("libreoffice") || lower == "soffice";
}

}  // namespace

WindowRole OfficeOwnWindowRole(const std::string& title) {
    // The show's full-screen window; the presenter console's title does not begin so.
    return std::string_view(title).starts_with("Presenting: ") ? WindowRole::Show : WindowRole::Program;
}

WindowRole OfficeWindowRole(const WindowFacts& window) {
    bool officeClass = IsOfficeClass(window.className) || IsOfficeClass(window.instanceName);
    if (officeClass) return OfficeOwnWindowRole(window.title);
    if (std::string_view(window.title).ends_with("- LibreOffice Impress")) return WindowRole::Program;
    return WindowRole::Other;
}

bool IsOfficePresentationWindow(const WindowFacts& window) {
    switch (OfficeWindowRole(window)) {
    case WindowRole::Show:
        return true;
    case WindowRole::Program:
        return Lower(window.className) == "libreoffice-impress" || Lower(window.instanceName) == "libreoffice-impress" ||
               std::string_view(window.title).ends_with("- LibreOffice Impress");
    case WindowRole::Other:
        break;
    }
    return false;
}
