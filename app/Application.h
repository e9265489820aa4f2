// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

namespace platform {
class Failure;
class Ui;
} // namespace platform

/// The application object. The windows' handlers catch at the slot (platform::connectHandler);
/// a failure that escapes any other event ends here, in notify(): it is shown as a run-time
/// error and the program ends with status 1, so that no exception ever crosses Qt's event loop.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    void setUi(platform::Ui *ui) { ui_ = ui; }
    bool notify(QObject *receiver, QEvent *event) override;

    /// Shows `failure` as a run-time error and ends the program.
    void unhandled(const platform::Failure &failure);

private:
    platform::Ui *ui_ = nullptr;
};
