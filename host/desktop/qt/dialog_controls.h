// What the host's dialogs share: controls named by their ids, so code and tests find them by the
// numbers the host gives them, and the list controls the dialogs use.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QTreeWidget>

// Names the control after its id ("1019").
template <class Widget>
Widget* WithId(Widget* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

// A button of a dialog; `isDefault` makes it the one Enter presses.
QPushButton* DialogButton(QDialog* dialog, int id, const QString& text, bool isDefault = false);

// A report list: single selection, sorted ascending by its first column, no tree decoration,
// columns of 100 or 90 pixels as the dialogs ask.
QTreeWidget* ReportList(QWidget* parent, int id, const QStringList& columns, int columnWidth);

// The window flags of an ordinary dialog with a title and a close box.
void SetDialogWindow(QDialog* dialog, const QString& caption);
