// SPDX-License-Identifier: MIT
#include "app/frmMain.h"

#include "app/ApplicationTitle.h"
#include "app/CorvaneVersion.h"
#include "app/ListBox.h"
#include "platform/widgets/Twips.h"
#include "directory/ListQueries.h"
#include "directory/RowSet.h"
#include "directory/module1.h"
#include "lists/ListOperations.h"
#include "platform/FailureHandler.h"
#include "platform/login/Login.h"
#include "platform/login/PasswordPrompt.h"
#include "platform/Ui.h"
#include "platform/widgets/WindowHints.h"

#include <QAction>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <future>
#include <optional>
#include <system_error>

using directory::CursorLocation;
using directory::RowSet;
using module1::ConnectionString;

namespace {

// Reads every row's `column` into a list. A row whose value cannot be read is reported and
// left out; a row set that cannot be moved on is reported once and the reading ends. `handler`
// is a FailureHandler, or DeferredFailures where the reading runs on another thread.
template <typename Handler>
ListEntries readColumn(RowSet &rs, const QString &column, Handler &handler)
{
    // A column read whole, the only one and with no null, is taken as it is, without a copy.
    if (std::optional<platform::odbc::Cells> cells = rs.takeOnlyColumn(column))
        return ListEntries(std::move(*cells));
    ListEntries values;
    if (!handler.run([&] { rs.MoveFirst(); }))
        return values;
    for (;;) {
        bool atEnd = true;
        if (!handler.run([&] { atEnd = rs.Eof(); }) || atEnd)
            break;
        handler.run([&] { values.append(rs.FieldTextView(column)); });
        if (!handler.run([&] { rs.MoveNext(); }))
            break;
    }
    return values;
}

} // namespace

frmMain::ListAliases frmMain::readListAliases(const QString &connection) noexcept
{
    ListAliases read;
    try {
        RowSet rsLists;
        rsLists.setCursorLocation(CursorLocation::Client);
        read.opened = read.reading.run([&] { rsLists.Open(directory::ListAliasesQuery, {}, connection); });
        if (!read.opened)
            return read;
        bool empty = false;
        // No distribution list at all is no failure: the list stays empty.
        if (read.reading.run([&] { empty = rsLists.Eof(); }) && !empty)
            read.aliases = readColumn(rsLists, QStringLiteral("Alias"), read.reading);
        read.closing.run([&] { rsLists.Close(); });
    } catch (...) {
        read.unexpected = std::current_exception();
    }
    return read;
}

frmMain::frmMain(AppServices services, QWidget *parent) : QMainWindow(parent), services_(services)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(ApplicationTitle);
    setFont(twips::formFont(font()));
    // A fixed single border: a close button, no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QIcon icon;
    icon.addFile(QStringLiteral(":/pellandor/icon-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/pellandor/icon-16.png"), QSize(16, 16));
    setWindowIcon(icon);
    createMenus();
    setCentralWidget(createClientArea());
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

frmMain::~frmMain() = default;

void frmMain::showEvent(QShowEvent *event)
{
    // A close button, with the window menu that comes with it; no minimise, no maximise.
    platform::askForTitleBar(this, {.menu = true, .close = true});
    QMainWindow::showEvent(event);
}

QWidget *frmMain::createClientArea()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    client->setFixedSize(twips::size(7290, 5175));

    auto button = [client](const char *name, const QString &caption, QRect place) {
        auto *b = new QPushButton(caption, client);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(place);
        b->setAutoDefault(false);
        return b;
    };
    auto listBox = [client](const char *name, QRect place) {
        auto *l = new ListBox(client);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(place);
        return l;
    };

    // Created in tab order.
    cmdDeleteList = button("cmdDeleteList", tr("&Delete List"), twips::rect(60, 3480, 1215, 315));
    cmdExit = button("cmdExit", tr("E&xit"), twips::rect(6120, 4680, 1095, 435));
    listDLs = listBox("listDLs", twips::rect(60, 420, 3375, 2985));
    Label1 = new QLabel(tr("Distribution list aliases:"), client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twips::rect(60, 180, 1935, 195));
    Label1->setFocusPolicy(Qt::NoFocus);
    Label1->setBuddy(listDLs);
    listMembers = listBox("listMembers", twips::rect(3840, 420, 3375, 2985));
    // What a screen reader says for each list: the label above listDLs; listMembers has none
    // on the screen, so it is named after what it shows.
    listDLs->setAccessibleName(Label1->text());
    listMembers->setAccessibleName(tr("Member aliases"));
    cmdCreateList = button("cmdCreateList", tr("&Create List"), twips::rect(1440, 3480, 1215, 315));
    cmdAddUser = button("cmdAddUser", tr("&Add User"), twips::rect(3840, 3480, 1215, 315));

    QWidget::setTabOrder(cmdDeleteList, cmdExit);
    QWidget::setTabOrder(cmdExit, listDLs);
    QWidget::setTabOrder(listDLs, listMembers);
    QWidget::setTabOrder(listMembers, cmdCreateList);
    QWidget::setTabOrder(cmdCreateList, cmdAddUser);
    cmdDeleteList->setFocus(); // first in the tab order: the focus when the window shows

    connect(listDLs, &ListBox::userSelected, this, &frmMain::listDLs_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmMain::cmdExit_Click);
    connect(cmdAddUser, &QPushButton::clicked, this, &frmMain::cmdAddUser_Click);
    connect(cmdCreateList, &QPushButton::clicked, this, &frmMain::cmdCreateList_Click);
    connect(cmdDeleteList, &QPushButton::clicked, this, &frmMain::cmdDeleteList_Click);
    return client;
}

void frmMain::createMenus()
{
    QMenu *mnuFile = menuBar()->addMenu(tr("File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuExit = mnuFile->addAction(tr("Exit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    // Help is an item of the bar itself, without a drop-down.
    mnuHelp = menuBar()->addAction(tr("Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    connect(mnuExit, &QAction::triggered, this, &frmMain::mnuExit_Click);
    connect(mnuHelp, &QAction::triggered, this, &frmMain::mnuHelp_Click);
}

bool frmMain::Form_Load()
{
    std::future<ListAliases> read = BeginLoad(services_.registry, services_.ui);
    if (!read.valid())
        return false;
    FinishLoad(std::move(read));
    return true;
}

std::future<frmMain::ListAliases> frmMain::BeginLoad(platform::RegistrySource &registry, platform::Ui &ui)
{
    if (!PassVersionGate(registry, ui))
        return {};
    ConnectionString = module1::connectionText();
    // Read on a thread of its own, unless the connection may have to ask for a password: that
    // box is this thread's. Without a thread to be had, it is read when it is waited for.
    if (!platform::login::asksForPassword(ConnectionString)) {
        try {
            return std::async(std::launch::async, &frmMain::readListAliases, ConnectionString);
        } catch (const std::system_error &) {
            // no thread to be had
        }
    }
    return std::async(std::launch::deferred, &frmMain::readListAliases, ConnectionString);
}

void frmMain::FinishLoad(std::future<ListAliases> read)
{
    prepareToShow();
    showListAliases(read.get());
}

void frmMain::prepareToShow()
{
    // What the first show would do before it paints: the style's polish of the window and its
    // children, and the layout, and with them the fonts' first use, which fills the font database.
    ensurePolished();
    layout()->activate();
    QFontMetrics(listDLs->font()).height();
}

void frmMain::LoadDistributionLists()
{
    ConnectionString = module1::connectionText();
    showListAliases(readListAliases(ConnectionString));
}

void frmMain::showListAliases(ListAliases read)
{
    platform::FailureHandler handler(services_.ui, QStringLiteral("LoadDistributionLists of Form frmMain"));
    read.reading.replay(handler);
    if (read.unexpected)
        std::rethrow_exception(read.unexpected);
    listDLs->clear();
    if (!read.opened)
        return;
    listDLs->setEntries(std::move(read.aliases));
    read.closing.replay(handler);
}

void frmMain::UpdateMemberInfo()
{
    platform::FailureHandler handler(services_.ui, QStringLiteral("UpdateMemberInfo of Form frmMain"));
    if (!listDLs->hasSelection())
        return;
    listMembers->clear();
    const QString listAlias = listDLs->selectedText();
    RowSet rsMembers;
    rsMembers.setCursorLocation(CursorLocation::Client);
    handler.run([&] { rsMembers.Open(directory::MemberAliasesQuery, {listAlias}, ConnectionString); });
    // A row set that did not open cannot count its rows either: that is reported as well, and
    // ends the procedure with the list empty.
    qint64 count = 0;
    if (!handler.run([&] { count = rsMembers.RecordCount(); }) || count == 0)
        return;
    listMembers->setEntries(readColumn(rsMembers, QStringLiteral("Alias"), handler));
}

void frmMain::listDLs_Click()
{
    platform::login::beginUserAction();
    UpdateMemberInfo();
}

void frmMain::cmdExit_Click()
{
    services_.ui.endProgram(0);
}

void frmMain::mnuExit_Click()
{
    services_.ui.endProgram(0);
}

lists::OperationContext frmMain::operationContext()
{
    return {services_.ui,
            services_.guids,
            services_.pause,
            services_.picker,
            this,
            [this] { UpdateMemberInfo(); },
            [this] { LoadDistributionLists(); }};
}

lists::ListSelection frmMain::selection() const
{
    return {listDLs->hasSelection(), listDLs->selectedText()};
}

void frmMain::cmdAddUser_Click()
{
    platform::login::beginUserAction();
    lists::OperationContext context = operationContext();
    lists::AddUser(context, selection());
}

void frmMain::cmdCreateList_Click()
{
    platform::login::beginUserAction();
    lists::OperationContext context = operationContext();
    lists::CreateList(context);
}

void frmMain::cmdDeleteList_Click()
{
    platform::login::beginUserAction();
    lists::OperationContext context = operationContext();
    lists::DeleteList(context, selection());
}
