// SPDX-License-Identifier: MIT
// The main window: the list of distribution lists, the selected list's members, and every command.
#pragma once

#include "app/AppServices.h"

#include <QMainWindow>

namespace directory {
struct ListAliases;
} // namespace directory
namespace lists {
struct OperationContext;
struct ListSelection;
} // namespace lists

class ListBox;
class StartupLoad;
class QAction;
class QLabel;
class QPushButton;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(AppServices services, QWidget *parent = nullptr);
    ~frmMain() override;

    /// The load: the version gate, the connection text, the list of lists. False when the
    /// program has been ended and the window must not be shown.
    bool Form_Load();

    /// The second half of the load, after StartupLoad::begin: readies the window to show while
    /// the read ends, then fills the list from it and reports its failures.
    void FinishLoad(StartupLoad &load);

    /// Refills listDLs with the aliases of all distribution lists; none is selected afterwards.
    void LoadDistributionLists();
    /// Refills listMembers with the members of the list selected in listDLs.
    void UpdateMemberInfo();

    // The widgets, for the tests and the benchmarks.
    ListBox *listDLs = nullptr;
    ListBox *listMembers = nullptr;
    QPushButton *cmdDeleteList = nullptr;
    QPushButton *cmdExit = nullptr;
    QPushButton *cmdCreateList = nullptr;
    QPushButton *cmdAddUser = nullptr;
    QLabel *Label1 = nullptr;
    QAction *mnuRefresh = nullptr;
    QAction *mnuExit = nullptr;
    QAction *mnuHelp = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void listDLs_Click();
    void listDLs_ClickOnSelected();
    void cmdExit_Click();
    void mnuRefresh_Click();
    void mnuExit_Click();
    void cmdAddUser_Click();
    void cmdCreateList_Click();
    void cmdDeleteList_Click();
    void mnuHelp_Click();

private:
    void showListAliases(directory::ListAliases read);
    void prepareToShow();
    lists::OperationContext operationContext();
    lists::ListSelection selection() const;
    QWidget *createClientArea();
    void createMenus();

    AppServices services_;
    // Whether the last read of the selected list's members showed a failure: a click on that
    // list reads them again.
    bool memberReadFailed_ = false;
};
