/*
 * Keeps the panel's up or down state, tells listeners and one window of each change, and works out
 * the area left uncovered.
 */
#include "input_panel.h"

#include <QWidget>

void InputPanel::SetUp(bool up) {
    if (up == m_up) return;
    // Stored before the calls, so a listener that asks IsUp or VisibleArea gets the new state.
    m_up = up;
    // A copy: a listener may add another.
    const auto listeners = m_listeners;
    for (const auto& listener : listeners) listener(up);
    if (m_notify) ::PostMessage(m_notify, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);
}

QRect InputPanel::VisibleArea(const QWidget& window) const {
    QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
    // A window lower than the panel gets height 0, not a negative one.
    if (m_up) area.setHeight(std::max(0, area.height() - kHeight));
    return area;
}

void InputPanel::AddListener(std::function<void(bool up)> listener) { m_listeners.push_back(std::move(listener)); }
