// SPDX-License-Identifier: MIT
// The help window: the help page in a view that fills a sizable, modeless window.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

class HelpView;
class QUrl;

/// Where the layout rule puts things, in twips: the window's outer size and the view's place
/// in the client area.
struct HelpLayout {
    QSize outer;
    QRect view;

    friend bool operator==(const HelpLayout &, const HelpLayout &) = default;
};

/// The layout rule of the help window for a window of outer size `outer` (twips, border and
/// caption included). Nothing when the window is minimised. Otherwise the outer size is held
/// to at least 2500 x 2400, and the view lies at left 100, top 1, 200 narrower and 400 lower
/// than that size.
std::optional<HelpLayout> helpWindowLayout(QSize outer, bool minimised);

/// The help window. There is at most one: Show() loads it when none is open and brings the open
/// one forward otherwise. Closing it destroys it; the next Show() loads a new one.
///
/// It has no owner, so it outlives the main window: the program goes on running while it is
/// open. The program's teardown destroys it with Unload().
class frmHelp : public QWidget {
    Q_OBJECT
public:
    /// Makes the window's view, a child of the given window.
    using ViewMaker = std::function<HelpView *(QWidget *window)>;

    ~frmHelp() override;

    /// Shows the help window modelessly. Loads it (and navigates to the help page) when none is
    /// open; otherwise activates the open one, restoring it if it is minimised, without loading
    /// the page again.
    static frmHelp *Show();
    /// The open help window, or null.
    static frmHelp *openWindow();
    /// Destroys the open help window, if any, at once and without running its close handling.
    static void Unload();
    /// How later loads make their view; an empty maker restores the default, the web view module
    /// with its text fallback. For tests.
    static void setViewMaker(ViewMaker maker);

    /// The help page: Pellandor.htm in the executable's directory, as a file address.
    static QUrl helpPageAddress();

    /// The view; its widget is named "browserHelp".
    HelpView *browserHelp = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    explicit frmHelp(const ViewMaker &makeView);

    /// Navigates browserHelp to the help page.
    void Form_Load();
    /// Applies the layout rule to the window's present size.
    void Form_Resize();
};
