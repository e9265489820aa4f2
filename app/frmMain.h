// SPDX-License-Identifier: MIT
// The main window: the list of distribution lists, the selected list's members, and every command.
#pragma once

#include "app/AppServices.h"
#include "app/ListEntries.h"
#include "platform/FailureHandler.h"

#include <QMainWindow>
#include <exception>
#include <future>

namespace lists {
struct OperationContext;
struct ListSelection;
} // namespace lists

class ListBox;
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

    /// What reading the list of lists gave, with its failures kept for this thread to report:
    /// those before the list is filled, and the close's after it.
    struct ListAliases {
        bool opened = false;
        ListEntries aliases;
        platform::DeferredFailures reading;
        platform::DeferredFailures closing;
        std::exception_ptr unexpected; // anything but a Failure: it ended the reading
    };
    /// The load in two halves, for a start that builds the window meanwhile (Form_Load is the
    /// one after the other). The first: the version gate, the connection text, and the list of
    /// lists' read begun on a thread of its own where it may be. No read (not valid()) when the
    /// gate has ended the program.
    static std::future<ListAliases> BeginLoad(platform::RegistrySource &registry, platform::Ui &ui);
    /// The second: readies the window to show while the read ends, then fills the list from it
    /// and reports its failures.
    void FinishLoad(std::future<ListAliases> read);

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
    QAction *mnuExit = nullptr;
    QAction *mnuHelp = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void listDLs_Click();
    void cmdExit_Click();
    void mnuExit_Click();
    void cmdAddUser_Click();
    void cmdCreateList_Click();
    void cmdDeleteList_Click();
    void mnuHelp_Click();

private:
    static ListAliases readListAliases(const QString &connection) noexcept;
    void showListAliases(ListAliases read);
    void prepareToShow();
    lists::OperationContext operationContext();
    lists::ListSelection selection() const;
    QWidget *createClientArea();
    void createMenus();

    AppServices services_;
};
