/*
 * Turns a request path into a file of the pages folder and wraps its bytes in a 200 response with
 * the page headers. The name's characters and its ending are checked before the disk is touched,
 * and a path that fails any step gives nothing, leaving the answer to the caller.
 */
#include "web_pages.h"

#include <fstream>
#include <sstream>

namespace {
const char* TypeOf(const std::string& name) {
    auto endsWith = [&](const char* suffix) {
        const std::string s(suffix);
        return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(".html")) return "text/html; charset=utf-8";
    if (endsWith(".css")) return "text/css; charset=utf-8";
    if (endsWith(".js")) return "text/javascript; charset=utf-8";
    if (endsWith(".svg")) return "image/svg+xml";
    if (endsWith(".png")) return "image/png";
    if (endsWith(".json")) return "application/json";
    return nullptr;
}
}  // namespace

std::optional<WebResponse> StaticPage(const std::string& folder, const std::string& path) {
    std::string name = path == "/" ? "index.html" : path.substr(path.empty() ? 0 : 1);
    // With no slash, backslash or colon allowed and no leading dot, the name cannot leave the
    // folder: "/app.js" becomes "app.js", while "/../x" becomes "../x" and is turned away.
    if (name.empty() || name[0] == '.' ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_.") != std::string::npos)
        return std::nullopt;
    const char* type = TypeOf(name);
    if (!type) return std::nullopt;
    std::ifstream in(folder + name, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream body;
    body << in.rdbuf();
    WebResponse response{200, type, body.str(), {}};
    AddPageHeaders(response);
    return response;
}

void AddPageHeaders(WebResponse& response) {
    response.headers.push_back({"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"});
    response.headers.push_back({"X-Content-Type-Options", "nosniff"});
    response.headers.push_back({"Referrer-Policy", "no-referrer"});
}
