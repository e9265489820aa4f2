// SPDX-License-Identifier: MIT
// A list box of plain text entries, one selected at a time, kept in the order added.
#pragma once

#include "directory/ListEntries.h"

#include <QListView>
#include <QStringList>

class ListEntriesModel;

/// Entries are set all at once, which is what fills 20,000 of them quickly. userSelected()
/// is emitted only when the user changes the selection, with the mouse or the keyboard;
/// filling or clearing the list is no selection.
class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(QWidget *parent = nullptr);

    void setEntries(directory::ListEntries entries);
    void clear() { setEntries({}); }
    /// A copy of the entries, as strings.
    QStringList entries() const;
    int count() const;

    bool hasSelection() const;
    /// The selected entry's text; empty when none is selected.
    QString selectedText() const;
    int selectedRow() const;
    /// Selects `row` as the user would (-1 selects nothing); emits userSelected().
    void selectRow(int row);

signals:
    void userSelected();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    ListEntriesModel *model_ = nullptr;
    bool filling_ = false;
};
