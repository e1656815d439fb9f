// A handheld's network link to WandServe on this machine, for the wand benchmarks.
#pragma once

#include <string>

#include "handheld_link.h"

namespace bench {

// Opens `link` to WandServe on the loopback and waits up to 10 s for the host to accept it;
// false with `error` saying which step failed.
bool ConnectToWandServe(LinkContext& link, std::string& error);

}  // namespace bench
