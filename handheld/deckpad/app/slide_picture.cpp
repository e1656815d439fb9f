#include "slide_picture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>

#include "deckpad.h"
#include "dib_qimage.h"

namespace {

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kLightGrey = 0xFFC0C0C0;

// The red byte is the lowest one, so 0x000000FF is pure red.
QColor FromColorRef(uint32_t colour) {
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

}  // namespace

void RenderPicture(QImage& canvas, QSize size, const PictureState& state, DeckRect* area) {
    if (canvas.size() != size || canvas.format() != QImage::Format_RGB32 || !canvas.isDetached())
        canvas = QImage(size, QImage::Format_RGB32);
    canvas.fill(kWhite);
    *area = DeckRect{};
    if (!state.picture || state.picture->isNull()) return;
    *area = SlideArea(size.width(), state.picture->width(), state.picture->height());
    const QRect slide(area->left, area->top, area->right - area->left, area->bottom - area->top);
    QPainter painter(&canvas);
    if (!state.isDefault) {
        // One pixel outside the slide on every side.
        const QRect frame = slide.adjusted(-1, -1, 1, 1);
        painter.fillRect(QRect(frame.left(), frame.top(), frame.width(), 1), kBlack);
        painter.fillRect(QRect(frame.left(), frame.bottom(), frame.width(), 1), kBlack);
        painter.fillRect(QRect(frame.left(), frame.top(), 1, frame.height()), kBlack);
        painter.fillRect(QRect(frame.right(), frame.top(), 1, frame.height()), kBlack);
    }
    if (state.white)
        painter.fillRect(slide, kWhite);
    else if (state.black)
        painter.fillRect(slide, kBlack);
    else
        painter.drawImage(slide.topLeft(), *state.picture);
}

QImage DefaultSlidePicture() {
    // A 4:3 slide outline with a title bar and three lines of text, in greys.
    QImage picture(120, 90, QImage::Format_RGB32);
    picture.fill(kWhite);
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, 120, 1), kLightGrey);
    painter.fillRect(QRect(0, 89, 120, 1), kLightGrey);
    painter.fillRect(QRect(0, 0, 1, 90), kLightGrey);
    painter.fillRect(QRect(119, 0, 1, 90), kLightGrey);
    painter.fillRect(QRect(12, 12, 96, 12), 0xFF808080);
    for (int line = 0; line < 3; ++line) painter.fillRect(QRect(20, 38 + 14 * line, 80 - 16 * line, 5), kLightGrey);
    return picture;
}

// ---- progress ----

ProgressWindow::ProgressWindow(QWidget* parent) : QWidget(parent), m_bar(new QProgressBar(this)) {
    setFixedSize(kWidth, kHeight);
    m_bar->setObjectName("Progress Bar");
    m_bar->setGeometry(10, 30, 130, 20);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    // An explicit hide keeps the window down when its parent is shown; otherwise a child appears
    // together with its parent.
    hide();
}

// QProgressBar ignores a value outside its range, so 120 is brought down to 100 rather than lost.
void ProgressWindow::SetPercent(int percent) { m_bar->setValue(std::clamp(percent, 0, 100)); }

int ProgressWindow::Percent() const { return m_bar->value(); }

void ProgressWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kLightGrey);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, kWidth - 1, kHeight - 1);
    painter.drawText(QPoint(12, 8 + painter.fontMetrics().ascent()), "Downloading Slide...");
}

// ---- picture window ----

SlidePicture::SlidePicture(QWidget* parent)
    : QWidget(parent), m_default(DefaultSlidePicture()), m_progress(new ProgressWindow(this)) {
    setObjectName("SlideShow Thumbnail");
    // Qt can leave out erasing the background, since paintEvent covers the exposed part from a
    // canvas of the window's own size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void SlidePicture::ShowBitmap(std::shared_ptr<const Dib> bitmap) {
    m_bitmap = std::move(bitmap);
    if (m_bitmap) DibToQImage(*m_bitmap, m_picture);
    else m_picture = QImage();
    Repaint();
}

void SlidePicture::Repaint() {
    PictureState state;
    state.picture = m_bitmap ? &m_picture : &m_default;
    state.isDefault = !m_bitmap;
    if (m_deck) {
        state.black = m_deck->BlackScreen();
        state.white = m_deck->WhiteScreen();
    }
    DeckRect area;
    RenderPicture(m_canvas, size(), state, &area);
    if (m_deck) m_deck->SetSlideArea(area);
    update();
}

void SlidePicture::DrawInk(int x0, int y0, int x1, int y1, uint32_t colour) {
    if (m_canvas.isNull()) return;
    QPainter painter(&m_canvas);
    painter.setPen(QPen(FromColorRef(colour), 1));
    painter.drawLine(x0, y0, x1, y1);
    update();
}

void SlidePicture::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), m_canvas, event->rect());
}

void SlidePicture::resizeEvent(QResizeEvent*) { Repaint(); }

void SlidePicture::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_deck) return;
    const QPoint p = event->position().toPoint();
    m_deck->PenDown(p.x(), p.y());
}

void SlidePicture::mouseMoveEvent(QMouseEvent* event) {
    // A move event's button() names no button, so the held ones are tested. Qt keeps sending moves
    // to the pressed widget beyond its edges; ScaleToArea limits such points.
    if (!(event->buttons() & Qt::LeftButton) || !m_deck) return;
    const QPoint p = event->position().toPoint();
    m_deck->PenMove(p.x(), p.y());
}

void SlidePicture::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_deck) return;
    m_deck->PenUp();
}
