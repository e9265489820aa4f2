// SPDX-License-Identifier: MIT
#include "app/ListBox.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>

/// The entries as the view reads them: a string is made only for an entry that is painted or
/// asked for.
class ListEntriesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    const directory::ListEntries &entries() const noexcept { return entries_; }
    void setEntries(directory::ListEntries entries)
    {
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
    }

    // The view asks for an index of every row each time it lays the list out: made here without
    // the two virtual calls of the general check.
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = QModelIndex()) const override
    {
        if (row < 0 || row >= entries_.size() || column != 0 || parent.isValid())
            return {};
        return createIndex(row, column);
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(entries_.size());
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= entries_.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return entries_.at(index.row()).toString();
    }

private:
    directory::ListEntries entries_;
};

ListBox::ListBox(QWidget *parent) : QListView(parent), model_(new ListEntriesModel(this))
{
    setModel(model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true); // lets the view lay out 20,000 entries without measuring each
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!filling_)
            emit userSelected();
    });
}

void ListBox::setEntries(directory::ListEntries entries)
{
    filling_ = true;
    model_->setEntries(std::move(entries));
    selectionModel()->clear();
    filling_ = false;
}

QStringList ListBox::entries() const
{
    return model_->entries().toStringList();
}

int ListBox::count() const
{
    return model_->rowCount();
}

int ListBox::indexOf(QStringView text) const
{
    const directory::ListEntries &entries = model_->entries();
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries.at(i) == text)
            return static_cast<int>(i);
    return -1;
}

bool ListBox::hasSelection() const
{
    return selectionModel()->hasSelection();
}

int ListBox::selectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QString ListBox::selectedText() const
{
    const int row = selectedRow();
    return row < 0 ? QString() : model_->index(row).data().toString();
}

void ListBox::selectRow(int row)
{
    if (row < 0)
        selectionModel()->clearSelection();
    else
        selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
}

void ListBox::restoreSelection(int row)
{
    filling_ = true;
    selectRow(row);
    filling_ = false;
}

void ListBox::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    pressedOnSelected_ = event->button() == Qt::LeftButton && index.isValid() && selectionModel()->isSelected(index)
                             ? index.row()
                             : -1;
    QListView::mousePressEvent(event);
}

void ListBox::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = pressedOnSelected_;
    pressedOnSelected_ = -1;
    QListView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (pressed >= 0 && event->button() == Qt::LeftButton && index.isValid() && index.row() == pressed &&
        selectedRow() == pressed)
        emit selectedEntryClicked();
}

void ListBox::keyPressEvent(QKeyEvent *event)
{
    // With nothing selected, the first arrow key selects the first entry, even where the
    // view has already put its current index on it.
    const int key = event->key();
    if (!hasSelection() && model_->rowCount() > 0 &&
        (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Left)) {
        selectRow(0);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // A list box keeps its selected entry: a click or a drag on the empty area below the last
    // entry, and Ctrl+click or Space on the entry itself, do not take it away.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
    const bool dropsIt = command &
                         (QItemSelectionModel::Clear | QItemSelectionModel::Deselect | QItemSelectionModel::Toggle);
    if (index.isValid() && selectionModel()->isSelected(index) && dropsIt &&
        !command.testFlag(QItemSelectionModel::Select))
        return QItemSelectionModel::NoUpdate;
    return command;
}
