// The presentation program's window as the host's watch follows it: the host started with it
// closes when its window goes away.
#pragma once

#include <cstdint>

class PresentationWindows {
public:
    virtual ~PresentationWindows() = default;
    // A window of the presentation program showing now; 0 when there is none.
    virtual uint64_t Find() = 0;
    // Whether that window still exists and is shown; minimised counts as shown, gone as not.
    virtual bool Shown(uint64_t window) = 0;
};
