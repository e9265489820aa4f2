// SPDX-License-Identifier: MIT
// The modal picker through which the list operations choose one subscriber.
#pragma once

#include "platform/SubscriberPicker.h"

#include <QDialog>
#include <array>
#include <memory>

class BlankGrid;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class RowSetModel;

namespace directory {
class SearchRows;
enum class SearchBy;
} // namespace directory
namespace platform {
class Ui;
}

/// The search dialog. The object lives as long as the program; its window is loaded by each
/// ShowModal and unloaded by OK or Cancel. The three public fields belong to the object and
/// keep their values after the window has gone.
class frmSubscriberSearch : public QDialog, public platform::SubscriberPicker {
    Q_OBJECT
public:
    explicit frmSubscriberSearch(platform::Ui &ui, QWidget *parent = nullptr);
    ~frmSubscriberSearch() override;

    // The picker's result.
    bool bCancelHit = false;
    QString strAlias;
    QString strObjectID;

    void ShowModal() override;
    bool cancelHit() const override { return bCancelHit; }
    QString alias() const override { return strAlias; }
    QString objectId() const override { return strObjectID; }

    /// Puts the window's controls in their initial state and runs the load handler.
    void Load();

    /// The current grid row's cell text, as OK reads it; empty when there is none.
    /// \throws platform::Failure when the row could not be read (once for each failed read).
    QString currentCell(int column);
    /// The column that a search filters on now, by the option that is checked.
    directory::SearchBy searchBy() const;
    /// The whole query of the search as it stands now, and the value bound to it (if any): the
    /// rows that the search reads in pages (directory::SearchRows).
    QString searchQuery(QStringList *values) const;

    // The controls, for the tests.
    QGroupBox *Frame1 = nullptr;
    QRadioButton *optSearchByFirstName = nullptr;
    QRadioButton *optSearchByLastName = nullptr;
    QRadioButton *optSearchByAlias = nullptr;
    QRadioButton *optSearchByExtension = nullptr;
    QLineEdit *txtSearchString = nullptr;
    QPushButton *cmdSearch = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    QTableView *myGrid = nullptr;
    RowSetModel *gridModel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

public slots:
    /// The dialog leaves only through OK or Cancel: Escape and the window manager's close do nothing.
    void reject() override {}

private slots:
    void cmdSearch_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

private:
    void Form_Load();
    void CloseSearch();
    /// The grid shows the bound rows, or the blank grid while there are none.
    void showRows();
    /// The four search options, in their order on the form.
    std::array<QRadioButton *, 4> options() const;
    void keepTabOnCheckedOption();

    platform::Ui &ui_;
    BlankGrid *blankGrid_ = nullptr;
    std::unique_ptr<directory::SearchRows> rsSearch;
};

/// The search dialog as the program holds it: made when an operation first shows it, so that
/// start-up does not build its widgets. From then on it lives as long as this object, and its
/// fields with it.
class SearchDialogOnDemand final : public platform::SubscriberPicker {
public:
    explicit SearchDialogOnDemand(platform::Ui &ui) : ui_(ui) {}

    void ShowModal() override;
    bool cancelHit() const override { return dialog_ && dialog_->bCancelHit; }
    QString alias() const override { return dialog_ ? dialog_->strAlias : QString(); }
    QString objectId() const override { return dialog_ ? dialog_->strObjectID : QString(); }
    /// The dialog once it has been made, for the tests.
    frmSubscriberSearch *dialog() const { return dialog_.get(); }

private:
    platform::Ui &ui_;
    std::unique_ptr<frmSubscriberSearch> dialog_;
};
