// The device's name, as the handheld programs find it: HKEY_LOCAL_MACHINE "Ident" "Name". A
// handheld always has one; on Linux the first run gives it the machine's host name.
#pragma once

#include "runtime.h"

// The longest name the programs can read (their buffer holds 35 units with the terminator).
constexpr int DEVICE_NAME_MAX = 34;

// When the "Ident" key is missing, creates it with "Name" set to the host name, cut to
// DEVICE_NAME_MAX characters. TRUE when the key exists afterwards. An existing key is left alone,
// whatever it holds.
BOOL SeedDeviceName();
