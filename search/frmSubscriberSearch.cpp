// SPDX-License-Identifier: MIT
#include "search/frmSubscriberSearch.h"

#include "directory/SearchQuery.h"
#include "directory/SearchRows.h"
#include "directory/module1.h"
#include "platform/EventHandler.h"
#include "platform/FailureHandler.h"
#include "platform/Ui.h"
#include "platform/login/PasswordPrompt.h"
#include "platform/widgets/EnterPresses.h"
#include "platform/widgets/InputBlock.h"
#include "platform/widgets/Twips.h"
#include "platform/widgets/WindowHints.h"
#include "search/RowSetModel.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace {

constexpr int AliasColumn = 0;
constexpr int ObjectIdColumn = 5;

} // namespace

/// What the grid shows while no row set is bound: the header row and the search's columns of
/// empty cells down to the grid's bottom edge, as an unbound grid looks, rather than a blank area.
class BlankGrid final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(int rows)
    {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(directory::SearchColumns.size());
    }
    QVariant data(const QModelIndex &, int = Qt::DisplayRole) const override { return {}; }
    QVariant headerData(int, Qt::Orientation orientation, int role) const override
    {
        return orientation == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }

private:
    int rows_ = 0;
};

frmSubscriberSearch::frmSubscriberSearch(platform::Ui &ui, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ui_(ui)
{
    setObjectName(QStringLiteral("frmSubscriberSearch"));
    setWindowTitle(tr("Subscriber Search"));
    setFont(twips::formFont(font()));
    setFixedSize(twips::size(7725, 5850));

    Frame1 = new QGroupBox(tr("Search By"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twips::rect(60, 120, 5895, 1575));
    auto option = [this](const char *name, const QString &caption, QRect place) {
        auto *o = new QRadioButton(caption, Frame1);
        o->setObjectName(QLatin1String(name));
        o->setGeometry(place);
        return o;
    };
    optSearchByFirstName = option("optSearchByFirstName", tr("First Name"), twips::rect(240, 360, 1845, 195));
    optSearchByLastName = option("optSearchByLastName", tr("Last Name"), twips::rect(240, 640, 1875, 195));
    optSearchByAlias = option("optSearchByAlias", tr("Alias"), twips::rect(240, 920, 1965, 195));
    optSearchByExtension = option("optSearchByExtension", tr("Extension"), twips::rect(240, 1200, 2265, 195));
    txtSearchString = new QLineEdit(Frame1);
    txtSearchString->setObjectName(QStringLiteral("txtSearchString"));
    txtSearchString->setGeometry(twips::rect(2160, 360, 3675, 285));
    // Named for a screen reader after the frame around it, the caption that a user sees there.
    txtSearchString->setAccessibleName(Frame1->title());

    auto button = [this](QWidget *parent, const char *name, const QString &caption, QRect place) {
        auto *b = new QPushButton(caption, parent);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(place);
        b->setAutoDefault(false);    // Enter in the text box searches; it never accepts a row
        platform::pressWithEnter(b); // Enter on the button itself presses it
        return b;
    };
    cmdSearch = button(Frame1, "cmdSearch", tr("Search"), twips::rect(4770, 1140, 1065, 375));
    cmdOK = button(this, "cmdOK", tr("OK"), twips::rect(6570, 120, 1095, 375));
    cmdCancel = button(this, "cmdCancel", tr("Cancel"), twips::rect(6570, 1290, 1095, 375));

    myGrid = new QTableView(this);
    myGrid->setObjectName(QStringLiteral("myGrid"));
    myGrid->setGeometry(twips::rect(60, 1860, 7635, 3975));
    myGrid->setAccessibleName(tr("Search results"));
    gridModel = new RowSetModel(this);
    blankGrid_ = new BlankGrid(this);
    myGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    myGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    myGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab and Shift+Tab go on to the next control, as everywhere else; the arrow keys move
    // between the rows.
    myGrid->setTabKeyNavigation(false);
    myGrid->verticalHeader()->hide(); // no fixed column: the data fills columns 0 to 5
    myGrid->verticalHeader()->setDefaultSectionSize(myGrid->fontMetrics().height() + 4);
    blankGrid_->setRows(myGrid->height() / myGrid->verticalHeader()->defaultSectionSize() + 1);
    showRows();
    connect(gridModel, &QAbstractItemModel::modelReset, this, &frmSubscriberSearch::showRows);

    // The options are one stop of the tab order, the checked one: Tab and Shift+Tab land on it,
    // and the arrow keys move between them.
    for (QRadioButton *o : options())
        connect(o, &QAbstractButton::toggled, this, &frmSubscriberSearch::keepTabOnCheckedOption);
    keepTabOnCheckedOption();

    platform::connectHandler(cmdSearch, &QPushButton::clicked, this, &frmSubscriberSearch::cmdSearch_Click, ui_);
    platform::connectHandler(txtSearchString, &QLineEdit::returnPressed, this, &frmSubscriberSearch::cmdSearch_Click,
                             ui_);
    platform::connectHandler(cmdOK, &QPushButton::clicked, this, &frmSubscriberSearch::cmdOK_Click, ui_);
    platform::connectHandler(cmdCancel, &QPushButton::clicked, this, &frmSubscriberSearch::cmdCancel_Click, ui_);
}

void frmSubscriberSearch::showEvent(QShowEvent *event)
{
    // No control box: neither a window menu nor a close, minimise or maximise button.
    platform::askForTitleBar(this, {});
    QDialog::showEvent(event);
}

frmSubscriberSearch::~frmSubscriberSearch()
{
    gridModel->unbind();
}

void frmSubscriberSearch::ShowModal()
{
    Load();
    ui_.showModal(this);
}

std::array<QRadioButton *, 4> frmSubscriberSearch::options() const
{
    return {optSearchByFirstName, optSearchByLastName, optSearchByAlias, optSearchByExtension};
}

void frmSubscriberSearch::keepTabOnCheckedOption()
{
    for (QRadioButton *o : options())
        o->setFocusPolicy(o->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void frmSubscriberSearch::showRows()
{
    QAbstractItemModel *shown = gridModel->isBound() ? static_cast<QAbstractItemModel *>(gridModel) : blankGrid_;
    if (myGrid->model() == shown)
        return;
    myGrid->setModel(shown);
    // The empty cells reach down to the bottom edge and a little past it: nothing to scroll to.
    myGrid->setVerticalScrollBarPolicy(shown == blankGrid_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // A new model gives the grid and each of its headers a new selection model, and the grid's
    // is then given to the headers too; the others, and the grid's earlier one, stay until
    // their model goes, which is as long as the dialog lives: deleted here, so that every
    // search does not leave three behind.
    const QItemSelectionModel *current = myGrid->selectionModel();
    for (QObject *owner : {static_cast<QObject *>(myGrid), static_cast<QObject *>(myGrid->horizontalHeader()),
                           static_cast<QObject *>(myGrid->verticalHeader())})
        for (QItemSelectionModel *unused : owner->findChildren<QItemSelectionModel *>(Qt::FindDirectChildrenOnly))
            if (unused != current)
                delete unused;
}

void frmSubscriberSearch::Load()
{
    txtSearchString->setText(QStringLiteral("*"));
    optSearchByLastName->setChecked(true);
    gridModel->unbind();
    txtSearchString->setFocus();
    Form_Load();
}

void frmSubscriberSearch::Form_Load()
{
    move(twips::toPixels(200), twips::toPixels(200));
    bCancelHit = false;
    strAlias.clear();
}

directory::SearchBy frmSubscriberSearch::searchBy() const
{
    // The options are tested in this order; the last one is the rest.
    if (optSearchByFirstName->isChecked())
        return directory::SearchBy::FirstName;
    if (optSearchByLastName->isChecked())
        return directory::SearchBy::LastName;
    if (optSearchByAlias->isChecked())
        return directory::SearchBy::Alias;
    return directory::SearchBy::Extension;
}

QString frmSubscriberSearch::searchQuery(QStringList *values) const
{
    return directory::subscriberSearchQuery(searchBy(), txtSearchString->text(), values);
}

void frmSubscriberSearch::cmdSearch_Click()
{
    // A search that cannot run says so, once: otherwise a query that the server refuses would
    // look like a search that matched no subscriber. Closing the previous rows is no failure to
    // report, and the pointer always comes back.
    const platform::InputBlock block; // neither a second search nor OK while this one runs
    platform::login::beginUserAction();
    platform::FailureHandler handler(ui_, QStringLiteral("cmdSearch_Click of Form frmSubscriberSearch"));
    gridModel->unbind(); // the grid lets go of the rows before they are closed
    if (!rsSearch)
        rsSearch = std::make_unique<directory::SearchRows>();
    platform::ignoreFailures([&] { rsSearch->Close(); });
    ui_.setPointer(this, platform::Pointer::Hourglass);
    std::optional<platform::Failure> failed;
    try {
        rsSearch->Open(searchBy(), txtSearchString->text(), module1::ConnectionString);
    } catch (const platform::Failure &failure) {
        failed = failure;
    }
    // A row set that did not open leaves the grid unbound and empty.
    gridModel->bind(rsSearch.get(), directory::SearchColumns);
    if (!failed)
        failed = gridModel->takeFailure(); // the first rows could not be read
    if (gridModel->rowCount() > 0)
        myGrid->setCurrentIndex(gridModel->index(0, 0));
    ui_.processEvents();
    ui_.setPointer(this, platform::Pointer::Default);
    // Reported with the pointer back, so that no hourglass stays while the message waits.
    if (failed)
        handler.report(*failed);
}

QString frmSubscriberSearch::currentCell(int column)
{
    const QModelIndex current = myGrid->currentIndex();
    return current.isValid() && current.model() == gridModel ? gridModel->readCell(current.row(), column) : QString();
}

void frmSubscriberSearch::cmdOK_Click()
{
    platform::FailureHandler handler(ui_, QStringLiteral("cmdOK_Click of Form frmSubscriberSearch"));
    // A row that cannot be read is reported, and then it is no subscriber to accept.
    QString alias;
    handler.run([&] { alias = currentCell(AliasColumn); });
    if (alias.isEmpty()) {
        ui_.message(QStringLiteral("You must select a subscriber first"));
        return;
    }
    bCancelHit = false;
    handler.run([&] { strAlias = currentCell(AliasColumn); });
    handler.run([&] { strObjectID = currentCell(ObjectIdColumn); });
    CloseSearch();
}

void frmSubscriberSearch::cmdCancel_Click()
{
    bCancelHit = true;
    CloseSearch();
}

void frmSubscriberSearch::CloseSearch()
{
    gridModel->unbind();
    if (rsSearch)
        platform::ignoreFailures([&] { rsSearch->Close(); });
    rsSearch.reset();
    done(QDialog::Rejected);
}

void SearchDialogOnDemand::ShowModal()
{
    if (!dialog_)
        dialog_ = std::make_unique<frmSubscriberSearch>(ui_);
    dialog_->ShowModal();
}
