// Keys through an input backend the way the remote-control plugins give them.
#pragma once

#include "synthetic_input.h"

// Types a character, with Shift held around it when VkKeyScanA's answer asks for it.
void Type(InputBackend& input, char ch);
// Presses a virtual key and lets it go.
void Press(InputBackend& input, BYTE vk);
