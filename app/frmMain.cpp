// SPDX-License-Identifier: MIT
#include "app/frmMain.h"

#include "app/ApplicationTitle.h"
#include "app/ListBox.h"
#include "app/ProgramIcon.h"
#include "app/StartupLoad.h"
#include "app/frmHelp.h"
#include "directory/ListReads.h"
#include "directory/module1.h"
#include "lists/ListOperations.h"
#include "platform/EventHandler.h"
#include "platform/FailureHandler.h"
#include "platform/Ui.h"
#include "platform/login/PasswordPrompt.h"
#include "platform/widgets/EnterPresses.h"
#include "platform/widgets/InputBlock.h"
#include "platform/widgets/Twips.h"
#include "platform/widgets/WindowHints.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>

using module1::ConnectionString;

frmMain::frmMain(AppServices services, QWidget *parent) : QMainWindow(parent), services_(services)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(ApplicationTitle);
    setFont(twips::formFont(font()));
    // A fixed single border: a close button, no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowIcon(programIcon());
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
        platform::pressWithEnter(b);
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

    platform::Ui &ui = services_.ui;
    platform::connectHandler(listDLs, &ListBox::userSelected, this, &frmMain::listDLs_Click, ui);
    platform::connectHandler(listDLs, &ListBox::selectedEntryClicked, this, &frmMain::listDLs_ClickOnSelected, ui);
    platform::connectHandler(cmdExit, &QPushButton::clicked, this, &frmMain::cmdExit_Click, ui);
    platform::connectHandler(cmdAddUser, &QPushButton::clicked, this, &frmMain::cmdAddUser_Click, ui);
    platform::connectHandler(cmdCreateList, &QPushButton::clicked, this, &frmMain::cmdCreateList_Click, ui);
    platform::connectHandler(cmdDeleteList, &QPushButton::clicked, this, &frmMain::cmdDeleteList_Click, ui);
    return client;
}

void frmMain::createMenus()
{
    QMenu *mnuFile = menuBar()->addMenu(tr("File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    // Refresh reads the lists again: after a login that failed or was cancelled, the way back
    // to them without a restart.
    mnuRefresh = mnuFile->addAction(tr("Refresh"));
    mnuRefresh->setObjectName(QStringLiteral("mnuRefresh"));
    mnuRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    mnuExit = mnuFile->addAction(tr("Exit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    // Help is an item of the bar itself, without a drop-down.
    mnuHelp = menuBar()->addAction(tr("Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    platform::connectHandler(mnuRefresh, &QAction::triggered, this, &frmMain::mnuRefresh_Click, services_.ui);
    platform::connectHandler(mnuExit, &QAction::triggered, this, &frmMain::mnuExit_Click, services_.ui);
    platform::connectHandler(mnuHelp, &QAction::triggered, this, &frmMain::mnuHelp_Click, services_.ui);
}

bool frmMain::Form_Load()
{
    StartupLoad load;
    if (!load.begin(services_.registry, services_.ui))
        return false;
    FinishLoad(load);
    return true;
}

void frmMain::FinishLoad(StartupLoad &load)
{
    prepareToShow();
    showListAliases(load.take());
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
    showListAliases(directory::readListAliases(ConnectionString));
}

void frmMain::showListAliases(directory::ListAliases read)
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
    listMembers->setEntries(directory::readMemberAliases(listDLs->selectedText(), ConnectionString, handler));
    memberReadFailed_ = handler.hasReported();
}

void frmMain::listDLs_Click()
{
    platform::login::beginUserAction();
    UpdateMemberInfo();
}

void frmMain::listDLs_ClickOnSelected()
{
    // A click on the selected list changes no selection; after a read of its members that
    // failed, it is the user's way to read them again.
    if (memberReadFailed_)
        listDLs_Click();
}

void frmMain::mnuRefresh_Click()
{
    platform::login::beginUserAction();
    const bool hadSelection = listDLs->hasSelection();
    const QString selected = listDLs->selectedText();
    LoadDistributionLists();
    if (!hadSelection)
        return;
    const int row = listDLs->indexOf(selected);
    if (row < 0)
        return; // gone: as after a change, the members stay as they were shown
    listDLs->restoreSelection(row);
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
            [this] { LoadDistributionLists(); },
            {}};
}

lists::ListSelection frmMain::selection() const
{
    return {listDLs->hasSelection(), listDLs->selectedText()};
}

void frmMain::cmdAddUser_Click()
{
    const platform::InputBlock block; // no second operation inside this one
    platform::login::beginUserAction();
    lists::OperationContext context = operationContext();
    lists::AddUser(context, selection());
}

void frmMain::cmdCreateList_Click()
{
    const platform::InputBlock block; // no second operation inside this one
    platform::login::beginUserAction();
    lists::OperationContext context = operationContext();
    lists::CreateList(context);
}

void frmMain::cmdDeleteList_Click()
{
    const platform::InputBlock block; // no second operation inside this one
    platform::login::beginUserAction();
    lists::OperationContext context = operationContext();
    lists::DeleteList(context, selection());
}

void frmMain::mnuHelp_Click()
{
    frmHelp::Show();
}
