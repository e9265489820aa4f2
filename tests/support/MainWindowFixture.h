// SPDX-License-Identifier: MIT
// A main window on the stand-in server with scripted answers, as the form tests build it.
#pragma once

#include "app/AppServices.h"
#include "app/ListBox.h"
#include "app/frmMain.h"
#include "platform/login/PasswordPrompt.h"
#include "support/Fakes.h"
#include "support/ScriptedUi.h"

#include <QtTest>
#include <memory>

namespace testsupport {

struct MainWindowFixture {
    ScriptedUi ui;
    /// Asks the scripted boxes for a data source's password, as the program asks the user: a
    /// question that the test did not script shows in unexpected().
    platform::login::PasswordPrompt passwords{ui};
    FakeGuids guids;
    FakePause pause;
    ScriptedPicker picker;
    platform::RegFileSource registry = supportedRegistry();
    std::unique_ptr<frmMain> window;

    MainWindowFixture() { pause.log = &ui.log; }

    /// Builds the window and runs its load, as start-up does.
    frmMain &load()
    {
        window = std::make_unique<frmMain>(AppServices{ui, guids, pause, picker, registry});
        window->Form_Load();
        return *window;
    }

    /// Selects the list with `alias` as the user would.
    void select(const QString &alias)
    {
        const int row = static_cast<int>(window->listDLs->entries().indexOf(alias));
        QVERIFY2(row >= 0, qPrintable(alias));
        window->listDLs->selectRow(row);
    }

    /// What the test did not script.
    QStringList unexpected() const { return ui.unexpected + picker.unexpected; }
};

} // namespace testsupport
