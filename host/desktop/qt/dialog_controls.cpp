/*
 * Builds the buttons, lists and window settings that dialogs share, naming each control by its id
 * through WithId. The parent passed in owns the new widget, so callers need not delete it.
 */
#include "dialog_controls.h"

#include <QHeaderView>

#include "host_icon.h"

QPushButton* DialogButton(QDialog* dialog, int id, const QString& text, bool isDefault) {
    auto* button = WithId(new QPushButton(text, dialog), id);
    // Qt turns autoDefault on for buttons in a dialog, which would let Enter press whichever has
    // the focus.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    return button;
}

QTreeWidget* ReportList(QWidget* parent, int id, const QStringList& columns, int columnWidth) {
    auto* list = WithId(new QTreeWidget(parent), id);
    list->setColumnCount(int(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int i = 0; i < columns.size(); ++i) list->setColumnWidth(i, columnWidth);
    list->header()->setStretchLastSection(false);
    // With sorting on, an added item moves to its sorted place, so its row need not follow the
    // order of insertion.
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    return list;
}

void SetDialogWindow(QDialog* dialog, const QString& caption) {
    dialog->setWindowTitle(caption);
    dialog->setWindowIcon(HostIcon());
    dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}
