// The C library heap as the host sets it up at start, before any packet block is allocated.
#pragma once

// Packet blocks are allocated on one thread and freed on another, from a few bytes up to the
// payload cap; these settings keep every size of them on reused heap pages.
void UseHostHeapSettings();
