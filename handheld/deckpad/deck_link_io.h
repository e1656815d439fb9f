// Payload reads as DeckPad needs them from the link: with the per-command length caps, skipping
// what is not wanted, and packets of a fixed size read at the length their header announces.
#pragma once

#include "handheld_link.h"

// The most a packet may announce: a slide picture, or anything else.
constexpr DWORD kImagePayloadCap = 4u << 20;
constexpr DWORD kPayloadCap = 64u << 10;
// Payload reads wait this long (hundredths of a second) for each chunk.
constexpr int kPayloadWait = 50;

enum class PayloadRead { Complete, Short };

// The whole payload into `buffer`. A short one has lost the link's place in the stream.
PayloadRead ReadPayload(LinkContext* link, void* buffer, DWORD length, ProgressCallback progress = nullptr);
// Reads and drops a payload in small chunks, never holding it whole.
PayloadRead SkipPayload(LinkContext* link, DWORD length);
// A packet of `size` bytes whose header announced `length`: the leading `size` bytes when it is
// longer, false (and the payload read) when it is shorter.
bool ReadFixedPayload(LinkContext* link, void* buffer, int size, DWORD length);
