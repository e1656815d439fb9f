// The picture window ("SlideShow Thumbnail"): the slide centred two pixels from its top inside a
// one-pixel black frame, or the black or white screen in its place, and the pen's local ink; the
// pen on it drives DeckPad's pointer. Its download progress window sits on it.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "deck_view.h"
#include "dib.h"

class DeckPad;
class QProgressBar;

struct PictureState {
    const QImage* picture = nullptr;  // the slide or the default picture; none draws nothing
    bool isDefault = false;           // the default picture has no frame
    bool black = false;
    bool white = false;
};

// The picture window's pixels for a state, drawn into `canvas` (which keeps its pixel memory when
// it has the size already); `area` gets where the picture went.
void RenderPicture(QImage& canvas, QSize size, const PictureState& state, DeckRect* area);

// The default picture: a blank slide outline, shown whenever there is no slide image.
QImage DefaultSlidePicture();

class ProgressWindow : public QWidget {
public:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 60;
    explicit ProgressWindow(QWidget* parent);
    void SetPercent(int percent);
    int Percent() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QProgressBar* m_bar;
};

class SlidePicture : public QWidget {
public:
    explicit SlidePicture(QWidget* parent);
    void SetDeck(DeckPad* deck) { m_deck = deck; }

    // Null: the default picture. Kept here as long as it shows.
    void ShowBitmap(std::shared_ptr<const Dib> bitmap);
    // Draws the window again from scratch: the ink goes.
    void Repaint();
    void DrawInk(int x0, int y0, int x1, int y1, uint32_t colour);
    ProgressWindow& Progress() { return *m_progress; }
    const QImage& Canvas() const { return m_canvas; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DeckPad* m_deck = nullptr;
    std::shared_ptr<const Dib> m_bitmap;
    QImage m_picture;  // m_bitmap as painted
    QImage m_default;
    QImage m_canvas;
    ProgressWindow* m_progress;
};
