/*
 * Builds the remote's window around a DeckPad object and serves as the view that object draws
 * through. Commands from menus, buttons and WM_COMMAND meet in Command, which handles a few itself
 * and passes the rest to the deck. Keys go through the repeat gate to OnKey and from there to the
 * deck, whose results come back through the DeckView methods. Lay places the key buttons, the
 * slide container and the titles list whenever the size, input panel, command bar or bands change.
 * The frame's timer pumps the window, and closing the frame runs Finish, which saves the settings.
 */
#include "deckpad_window.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>

#include "band_split.h"
#include "command_bar.h"
#include "help_viewer.h"
#include "key_buttons.h"
#include "key_repeat_gate.h"
#include "options_dialog.h"
#include "slide_picture.h"
#include "ansi_char.h"

namespace {


// The tool bar's pictures, 16 pixels square.
QIcon ToolIcon(int resource) {
    // An unlisted resource number falls through the switch and yields a fully transparent icon.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    switch (resource) {
    case 132: p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(13, 8), QPoint(4, 14)})); break;  // start
    case 123:                                                                              // slide view
        p.setBrush(Qt::white);
        p.drawRect(1, 3, 13, 10);
        p.fillRect(3, 5, 9, 2, Qt::black);
        break;
    case 125:  // titles view
        for (int y = 3; y <= 12; y += 3) p.fillRect(2, y, 12, 1, Qt::black);
        break;
    case 128: p.drawPolygon(QPolygon({QPoint(12, 2), QPoint(3, 8), QPoint(12, 14)})); break;  // previous
    case 129: p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(13, 8), QPoint(4, 14)}));          // next
        p.fillRect(13, 2, 2, 13, Qt::black);
        break;
    case 130:  // reload
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: this
        // starts at the top and sweeps 270 degrees, leaving the upper right quarter open for the
        // arrow head.
        p.drawArc(2, 2, 12, 12, 90 * 16, 270 * 16);
        p.drawPolygon(QPolygon({QPoint(8, 0), QPoint(11, 2), QPoint(8, 4)}));
        break;
    case 131:  // pen
        p.drawLine(3, 13, 12, 4);
        p.drawLine(4, 13, 13, 4);
        break;
    }
    return QIcon(pixmap);
}

// Keys without a deck code give nullopt; OnKey still sends whatever text they typed.
std::optional<int> DeckKeyOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_ENTER;
    case Qt::Key_Escape: return VK_ESCAPE_KEY;
    case Qt::Key_Shift: return VK_SHIFT_KEY;
    case Qt::Key_Control: return VK_CONTROL_KEY;
    case Qt::Key_Left: return VK_LEFT_KEY;
    case Qt::Key_Up: return VK_UP_KEY;
    case Qt::Key_Right: return VK_RIGHT_KEY;
    case Qt::Key_Down: return VK_DOWN_KEY;
    default: return std::nullopt;
    }
}

}  // namespace

DeckPadWindow::DeckPadWindow(DeckPadSettings settings, std::string savedFolder, bool colourDisplay, bool inputPanelUp)
    : m_panel(inputPanelUp), m_colourDisplay(colourDisplay) {
    setObjectName("DeckPad");
    setWindowTitle("DeckPad");
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setFocusPolicy(Qt::StrongFocus);
    // Copied out first, because settings is moved into the deck on the next line.
    const int thumbnail = settings.thumbnailHeight, notes = settings.notesHeight;
    // The deck comes before the helpers: the key buttons take a pointer to its link, and the
    // gate's callback ends in its key methods.
    m_deck = std::make_unique<DeckPad>(*this, std::move(settings), std::move(savedFolder));
    m_keys = std::make_unique<KeyButtons>(this, &m_deck->Link(), [this] { return m_deck->ShiftHeld(); });
    // A click on a key button leaves the keyboard with the window, so keys reach the PC.
    m_keys->SetOnKey([this](int) { setFocus(); });
    m_gate = std::make_unique<KeyRepeatGate>([this](const KeyStroke& stroke) { OnKey(stroke); });
    m_watch = std::make_unique<HeldKeysWatch>(this, m_gate.get(), m_keys.get());
    BuildCommandBar();

    m_container = new QWidget(this);
    m_container->setObjectName("SlideView");
    m_bands = new BandSplit(m_container, thumbnail, notes);
    m_picture = new SlidePicture(nullptr);
    m_picture->SetDeck(m_deck.get());
    m_notes = new QPlainTextEdit(nullptr);
    m_notes->setReadOnly(true);
    m_notes->setFocusPolicy(Qt::NoFocus);
    m_notes->setFrameShape(QFrame::NoFrame);
    m_bands->SetBands(m_picture, m_notes);
    m_bands->SetOnHeightsChanged([this](int, int) { Lay(); });

    m_titles = new QListWidget(this);
    m_titles->setFocusPolicy(Qt::NoFocus);
    m_titles->hide();
    // Fires for rows the user picks. SetTitles and SelectTitle block the list's signals, so
    // changes made by the program are not reported back to the deck as selections.
    connect(m_titles, &QListWidget::currentRowChanged, this, [this](int row) {
        m_deck->TitleSelected(row);
        setFocus();
    });

    // The initial state is set only now, when the bar, pen menu, picture, notes and titles list
    // that the view methods use all exist.
    m_picture->ShowBitmap(nullptr);
    m_deck->SwitchView(kSlideView);
    m_deck->SelectPenColour(0, false);
    SetListFont(m_deck->Settings().fontSize);
    m_panel.AddListener([this](bool) { Lay(); });
}

DeckPadWindow::~DeckPadWindow() {
    // The watch releases keys as the window goes, through the gate and the buttons.
    m_watch.reset();
}

void DeckPadWindow::BuildCommandBar() {
    m_bar = new CommandBar(*this, [this](int id) { Command(id); });
    m_bar->AddMenu("Presentation", {{"Start Presentation", ID_START},
                                    {"Resume Presentation", ID_RESUME},
                                    {"End Presentation", ID_END},
                                    {"Exit", ID_EXIT}});
    m_bar->AddMenu("Slide", {{"Next Slide", ID_NEXT},
                             {"Previous Slide", ID_PREVIOUS},
                             {"Refresh", ID_REFRESH},
                             {"", 0},
                             {"Erase Scribbles", ID_ERASE},
                             {"Black Screen", ID_BLACK},
                             {"White Screen", ID_WHITE_SCREEN}});
    m_bar->AddMenu("Options", {{"Options...", ID_OPTIONS}, {"Help...", ID_HELP}, {"About...", ID_ABOUT}});
    m_bar->AddButton({ID_TB_START, ToolIcon(132), "Start Presentation"});
    m_bar->AddButton({0, {}, {}});
    m_bar->AddButton({ID_TB_SLIDE_VIEW, ToolIcon(123), "Slide View", ButtonStyle::CheckGroup});
    m_bar->AddButton({ID_TB_TITLES_VIEW, ToolIcon(125), "Titles View", ButtonStyle::CheckGroup});
    m_bar->AddButton({0, {}, {}});
    m_bar->AddButton({ID_TB_PREVIOUS, ToolIcon(128), "Previous Slide"});
    m_bar->AddButton({ID_TB_NEXT, ToolIcon(129), "Next Slide"});
    m_bar->AddButton({ID_TB_RELOAD, ToolIcon(130), "Reload Slide"});
    m_bar->AddButton({ID_TB_PEN, ToolIcon(131), "Pen Color", ButtonStyle::DropDown});
    m_bar->AddInputPanelButton(m_panel);

    m_penMenu = new QMenu("Pen Color", this);
    // CheckPenColour finds these items by position, so their order matters. The ids skip 40017,
    // which is why white, 40018, is the seventh item and not the eighth.
    AddCommandItems(*m_penMenu,
                    {{"Green", 40011}, {"Red", 40012}, {"Blue", 40013}, {"Cyan", 40014}, {"Magenta", 40015},
                     {"Yellow", 40016}, {"White", 40018}},
                    [this](int id) { Command(id); });
    // An action group is exclusive by default: checking one colour unchecks the previous one, so
    // CheckPenColour never has to clear anything.
    auto* group = new QActionGroup(m_penMenu);
    for (QAction* action : m_penMenu->actions()) {
        action->setCheckable(true);
        group->addAction(action);
    }
    m_bar->SetDropDownMenu(ID_TB_PEN, m_penMenu);
    m_bar->SetOnClose([this] { close(); });
    m_bar->SetOnHeightChanged([this](int) { Lay(); });
}

void DeckPadWindow::Start() {
    m_deck->Connect();
    show();
    setFocus();
}

void DeckPadWindow::Finish() {
    // A second call does nothing, so the deck is closed and the settings are written only once.
    if (m_finished) return;
    m_finished = true;
    m_deck->Close();
    DeckPadSettings& settings = m_deck->MutableSettings();
    // The band heights and the view live in the widgets and the deck while the program runs; they
    // are copied back into the settings just before saving.
    settings.thumbnailHeight = m_bands->FirstHeight();
    settings.notesHeight = m_bands->SecondHeight();
    settings.currentView = m_deck->View();
    SaveSettings(settings);
}

// Ids handled by the window return at once, so the deck never sees them; any other id goes to the
// deck unchanged.
void DeckPadWindow::Command(int id) {
    switch (id) {
    case ID_EXIT: close(); return;
    case ID_OPTIONS: OpenOptions(); return;
    case ID_HELP: HelpViewer().Open("SlideShowHelp.htm#ss_help"); return;
    case ID_ABOUT: ShowAboutDialog(this); return;
    default: break;
    }
    m_deck->OnCommand(id);
    // Once a colour has been picked from the drop-down menu, the pen button is set back to its
    // unchecked state.
    if (id >= ID_PEN_GREEN && id <= ID_PEN_WHITE) m_bar->SetButtonChecked(ID_TB_PEN, false);
}

void DeckPadWindow::OpenOptions() {
    OptionsDialog dialog(this, m_deck->Settings(), m_colourDisplay);
    if (dialog.exec() == QDialog::Accepted) m_deck->ApplyOptions(dialog.Result());
    // The modal dialog took the keyboard; without this, keys would not reach keyPressEvent again.
    setFocus();
}

QRect DeckPadWindow::SlideViewRect() const {
    QRect rect(0, m_bar->height(), width(), std::max(0, height() - m_bar->height()));
    // The visible part of the screen, less the rows of keys, in the window's coordinates.
    const int bottom = m_panel.VisibleArea(*this).bottom() - mapToGlobal(QPoint(0, 0)).y() - m_keys->ReservedHeight();
    // Bottoms are inclusive, so top - 1 means an empty rectangle. With a bar 26 pixels high and a
    // visible bottom of 10, the bottom becomes 25 and the height 0, never negative.
    if (bottom < rect.bottom()) rect.setBottom(std::max(rect.top() - 1, bottom));
    return rect;
}

void DeckPadWindow::Lay() {
    // The + 1 turns the inclusive bottom into the first row below the visible area: 239 becomes
    // 240 for a window at the top of the screen.
    const int visibleBottom = m_panel.VisibleArea(*this).bottom() - mapToGlobal(QPoint(0, 0)).y() + 1;
    // Updated before the rectangle is worked out, since SlideViewRect subtracts the height the
    // keys reserve.
    m_keys->Update(m_panel.IsUp(), visibleBottom);
    const QRect rect = SlideViewRect();
    m_container->setGeometry(rect);
    // The bands are laid out in the container's own coordinates, hence 0, 0; the titles list is a
    // child of the window and takes the same rectangle as the container.
    m_bands->setGeometry(0, 0, rect.width(), rect.height());
    m_titles->setGeometry(rect);
}

void DeckPadWindow::resizeEvent(QResizeEvent*) { Lay(); }

void DeckPadWindow::keyPressEvent(QKeyEvent* event) { m_gate->Press(*event); }

void DeckPadWindow::keyReleaseEvent(QKeyEvent* event) { m_gate->Release(*event); }

void DeckPadWindow::OnKey(const KeyStroke& stroke) {
    const std::optional<int> key = DeckKeyOf(stroke.key);
    // A release carries no characters: it only lifts a key that has a deck code.
    if (!stroke.pressed) {
        if (key) m_deck->KeyUp(*key);
        return;
    }
    if (key) m_deck->KeyDown(*key, false);
    // toUcs4 joins surrogate pairs, so a character outside the basic plane is handled once and not
    // as two halves.
    for (char32_t c : stroke.text.toUcs4()) {
        const int ansi = UnicodeToAnsi(c);
        // A character with no ANSI code is still reported, as nullopt, and not dropped here.
        m_deck->Character(ansi < 0 ? std::nullopt : std::optional<uint8_t>(uint8_t(ansi)));
        m_keys->AfterCharacter();
    }
}

// ---- DeckView ----

void DeckPadWindow::ShowSlideText(const std::u16string& text) {
    m_notes->setPlainText(QString::fromUtf16(text.data(), qsizetype(text.size())));
}

void DeckPadWindow::ShowSlideBitmap(std::shared_ptr<const Dib> bitmap) { m_picture->ShowBitmap(std::move(bitmap)); }

void DeckPadWindow::RepaintPicture() { m_picture->Repaint(); }

void DeckPadWindow::ShowProgress(ProgressPlace place) {
    ProgressWindow& progress = m_picture->Progress();
    progress.SetPercent(0);
    // The lower place is measured from the window's bottom edge: in a window 320 pixels high it
    // starts at 250, before the clamp to the picture.
    int y = place == ProgressPlace::Top ? 55 : height() - 70;
    // Placed below the picture it would never be seen.
    y = std::clamp(y, 0, std::max(0, m_picture->height() - ProgressWindow::kHeight));
    progress.move(39, y);
    progress.show();
    progress.raise();
    // Paints at once instead of waiting for the event loop, so the bar appears even if the caller
    // goes straight on with a long read.
    progress.repaint();
}

void DeckPadWindow::HideProgress() { m_picture->Progress().hide(); }

bool DeckPadWindow::ProgressVisible() const { return m_picture->Progress().isVisible(); }

void DeckPadWindow::SetProgress(int percent) { m_picture->Progress().SetPercent(percent); }

void DeckPadWindow::SetTitles(const std::vector<std::u16string>& titles) {
    // Clearing and refilling the list can move the current row, which would otherwise call
    // TitleSelected.
    const QSignalBlocker quiet(m_titles);
    m_titles->clear();
    for (const std::u16string& title : titles) m_titles->addItem(QString::fromUtf16(title.data(), qsizetype(title.size())));
}

void DeckPadWindow::SelectTitle(int row) {
    const QSignalBlocker quiet(m_titles);
    m_titles->setCurrentRow(row);
}

void DeckPadWindow::CheckPenColour(int index) {
    const QList<QAction*> actions = m_penMenu->actions();
    const int item = index == 7 ? 6 : index;  // the menu has no black between yellow and white
    // White, index 7, lands on item 6. An index beyond the menu, or a negative one, leaves the
    // checked colour as it was.
    if (item >= 0 && item < actions.size()) actions[item]->setChecked(true);
}

void DeckPadWindow::DrawInk(int x0, int y0, int x1, int y1, uint32_t colour) { m_picture->DrawInk(x0, y0, x1, y1, colour); }

// The container and the titles list share one rectangle, so showing one means hiding the other;
// the two buttons follow the same test.
void DeckPadWindow::ShowView(int view) {
    m_container->setVisible(view == kSlideView);
    m_titles->setVisible(view == kTitlesView);
    m_bar->SetButtonChecked(ID_TB_SLIDE_VIEW, view == kSlideView);
    m_bar->SetButtonChecked(ID_TB_TITLES_VIEW, view == kTitlesView);
}

void DeckPadWindow::SetListFont(int size) {
    QFont font("Tahoma");
    // Converts points to pixels: size 9 at 96 dpi gives 9 * 96 / 72 = 12. Zero or a negative size
    // keeps the font's default size.
    if (size > 0) font.setPixelSize(std::max(1, size * logicalDpiY() / 72));
    m_titles->setFont(font);
    m_notes->setFont(font);
}

// ---- frame ----

BOOL DeckPadFrame::Create(QSize screen) {
    if (!HandheldFrame::Create("DeckPad", "DeckPad", screen)) return FALSE;
    // A timer that cannot be set counts as failure too, because the window is pumped from it; main
    // then exits with 1.
    return SetTimer(GetSafeHwnd(), ID_PUMP_TIMER, kPumpPeriodMs, nullptr) != 0;
}

LRESULT DeckPadFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Only this timer is consumed; timers with other ids go on to the base class.
    if (message == WM_TIMER && wParam == ID_PUMP_TIMER) {
        m_deckWindow.Pump();
        return 0;
    }
    if (message == WM_COMMAND) {
        // The low word of wParam holds the command id; the high word is a notification code and is
        // masked off.
        m_deckWindow.Command(int(wParam & 0xFFFF));
        return 0;
    }
    return HandheldFrame::WindowProc(message, wParam, lParam);
}

void DeckPadFrame::OnClose() {
    // The timer stops first, so no further tick pumps the deck once Finish has closed it. The base
    // class comes last, after the settings are saved.
    KillTimer(GetSafeHwnd(), ID_PUMP_TIMER);
    m_deckWindow.Finish();
    HandheldFrame::OnClose();
}
