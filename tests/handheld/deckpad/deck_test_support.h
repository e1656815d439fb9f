// DeckPad's logic on a real link: a TCP connection over loopback whose far end the test holds as
// the host, and a view that records what it was asked to show.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "deckpad.h"
#include "handheld_client.h"
#include "host_directory.h"
#include "packet_bytes.h"

struct RecordingView : DeckView {
    std::vector<std::u16string> texts;
    std::vector<std::shared_ptr<const Dib>> bitmaps;  // null for the default picture
    std::vector<std::u16string> titles;
    std::vector<int> selectedRows;
    std::vector<int> checkedPens;
    std::vector<int> views;
    std::vector<std::string> progress;  // "top", "bottom", "hide"
    std::vector<int> percents;
    int repaints = 0;
    int inkLines = 0;
    uint32_t lastInk = 0;
    int fontSize = 0;
    bool progressVisible = false;

    void ShowSlideText(const std::u16string& text) override { texts.push_back(text); }
    void ShowSlideBitmap(std::shared_ptr<const Dib> bitmap) override { bitmaps.push_back(std::move(bitmap)); }
    void RepaintPicture() override { ++repaints; }
    void ShowProgress(ProgressPlace place) override {
        progress.push_back(place == ProgressPlace::Top ? "top" : "bottom");
        progressVisible = true;
    }
    void HideProgress() override {
        progress.push_back("hide");
        progressVisible = false;
    }
    bool ProgressVisible() const override { return progressVisible; }
    void SetProgress(int percent) override { percents.push_back(percent); }
    void SetTitles(const std::vector<std::u16string>& list) override { titles = list; }
    void SelectTitle(int row) override { selectedRows.push_back(row); }
    void CheckPenColour(int index) override { checkedPens.push_back(index); }
    void DrawInk(int, int, int, int, uint32_t colour) override {
        ++inkLines;
        lastInk = colour;
    }
    void ShowView(int view) override { views.push_back(view); }
    void SetListFont(int size) override { fontSize = size; }
};

// Connects `link` as a network link to a peer over loopback; the host's end is returned.
HandheldClient AttachLoopback(LinkContext& link);
// Closes a link attached so, without sending anything.
void DetachLoopback(LinkContext& link);
// Everything sent on `link` since the last call: a marker packet is sent after it and awaited.
std::vector<Bytes> SentOn(LinkContext& link, HandheldClient& host);

// A DeckPad whose link is connected to the test's end over loopback.
class LoopbackDeck {
public:
    explicit LoopbackDeck(DeckPadSettings settings = {});
    ~LoopbackDeck();

    DeckPad& Deck() { return *m_deck; }
    RecordingView& View() { return m_view; }
    HandheldClient& Host() { return m_host; }
    const std::string& Folder() const { return m_folder.Path(); }

    // Sends packets to DeckPad and pumps until it has taken every byte of them.
    void Deliver(const Bytes& bytes);
    void Deliver(BYTE command, const Bytes& payload) { Deliver(MakePacketBytes(command, payload)); }
    // Everything DeckPad sent since the last call: a marker packet is sent after it and awaited.
    std::vector<Bytes> Sent();

private:
    TempHostDirectory m_folder;
    RecordingView m_view;
    std::unique_ptr<DeckPad> m_deck;
    HandheldClient m_host{-1};
};

// An image payload: slide number, header, a palette of `paletteEntries`, then `pixels`.
Bytes ImagePayload(unsigned slide, int width, int height, int bitCount, uint32_t compression,
                   size_t paletteEntries, const Bytes& pixels);
Bytes Word(unsigned value);
// A packet as DeckPad sends it.
Bytes Packet(BYTE command, const Bytes& payload = {});
