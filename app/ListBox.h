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
    /// The row of the first entry whose text is `text`, or -1.
    int indexOf(QStringView text) const;

    bool hasSelection() const;
    /// The selected entry's text; empty when none is selected.
    QString selectedText() const;
    int selectedRow() const;
    /// Selects `row` as the user would (-1 selects nothing); emits userSelected().
    void selectRow(int row);
    /// Selects `row` as the program puts a selection back (-1 selects nothing): no userSelected().
    void restoreSelection(int row);

signals:
    void userSelected();
    /// The user clicked the entry that was selected already: no change of the selection.
    void selectedEntryClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    ListEntriesModel *model_ = nullptr;
    bool filling_ = false;
    // The row of a left press on the entry that was selected then, until its release.
    int pressedOnSelected_ = -1;
};
