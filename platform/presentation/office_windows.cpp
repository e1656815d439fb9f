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

WindowRole OfficeWindowRole(const WindowFacts& window) {
    bool officeClass = IsOfficeClass(window.className) || IsOfficeClass(window.instanceName);
    std::string_view title = window.title;
    // The show's full-screen window; the presenter console's title does not begin so.
    if (title.starts_with("Presenting: ") && officeClass) return WindowRole::Show;
    if (officeClass || title.ends_with("- LibreOffice Impress")) return WindowRole::Program;
    return WindowRole::Other;
}
