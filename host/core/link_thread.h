// Threads that serve one link each: a TCP link's reader and writer, a user's reply thread. There
// are one or two per user and none of them runs deep, so their stacks are small; with the default
// 8 MiB each, a thousand users took 16 GiB of address space. (A COM port's thread keeps the
// default: the install library runs on it.)
#pragma once

#include <cstddef>
#include <functional>

constexpr size_t kLinkThreadStackSize = 256 * 1024;

// Starts `body` on a detached thread with such a stack; throws std::system_error when no thread
// can be started, as std::thread does.
void StartLinkThread(std::function<void()> body);
