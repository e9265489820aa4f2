// SPDX-License-Identifier: MIT
// The help view module: the web view, built apart from the program so that only the first Help
// choice loads the web engine.
#include "app/HelpView.h"

#include <QObject>
#include <QRect>
#include <QUrl>
#include <QWebEngineView>

namespace {

class WebHelpView final : public QWebEngineView, public HelpView {
public:
    explicit WebHelpView(QWidget *parent) : QWebEngineView(parent) {}

    QWidget *widget() override { return this; }
    // A file that is missing or unreadable is no failure: the engine shows its own error page.
    void navigate(const QUrl &address) override { load(address); }
    void place(const QRect &geometry) override { setGeometry(geometry); }
};

} // namespace

class WebHelpViewFactory final : public QObject, public HelpViewFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PellandorHelpViewFactory_iid)
    Q_INTERFACES(HelpViewFactory)
public:
    HelpView *createView(QWidget *parent) override { return new WebHelpView(parent); }
};

#include "WebHelpView.moc"
