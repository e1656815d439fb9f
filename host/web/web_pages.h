// The phone's pages: plain files in one folder beside the host, served as they are.
#pragma once

#include <optional>
#include <string>

#include "web_server.h"

// The file for a request path ("/" is index.html), or nothing when the folder has none by that
// name; only plain names of the folder itself are served.
std::optional<WebResponse> StaticPage(const std::string& folder, const std::string& path);

// The headers every page carries: nothing from elsewhere, no framing, no referrer (a pairing
// address carries its token).
void AddPageHeaders(WebResponse& response);
