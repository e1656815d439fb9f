// What DeckPad's logic asks of its windows. The Qt program implements it; tests record it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dib.h"

struct DeckRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

enum class ProgressPlace { Top, Bottom };

class DeckView {
public:
    virtual ~DeckView() = default;
    // The notes box's whole text.
    virtual void ShowSlideText(const std::u16string& text) = 0;
    // Null: the default picture. The view keeps its own reference while it paints.
    virtual void ShowSlideBitmap(std::shared_ptr<const Dib> bitmap) = 0;
    // Paints the picture window again from scratch, which also wipes the ink.
    virtual void RepaintPicture() = 0;
    virtual void ShowProgress(ProgressPlace place) = 0;
    virtual void HideProgress() = 0;
    virtual bool ProgressVisible() const = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void SetTitles(const std::vector<std::u16string>& titles) = 0;
    // Moves the list's selection without it counting as the user's choice.
    virtual void SelectTitle(int row) = 0;
    // The pen menu's radio check; only for indices that have an item.
    virtual void CheckPenColour(int index) = 0;
    // A line of local ink in picture-window coordinates, colour as 0x00BBGGRR.
    virtual void DrawInk(int x0, int y0, int x1, int y1, uint32_t colour) = 0;
    // 0 slide view, 1 titles view.
    virtual void ShowView(int view) = 0;
    virtual void SetListFont(int size) = 0;
};
