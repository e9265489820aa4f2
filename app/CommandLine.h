// SPDX-License-Identifier: MIT
// The command line: --help and --version, and the mistakes that end the program at once.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace commandline {

/// When the arguments are read. Before the application object exists, Qt's own options
/// (-platform, -display, -style, ...) are still among them and pass; once it exists, Qt has
/// taken its own, and anything left is a mistake.
enum class Stage { BeforeQt, AfterQt };

/// What the program prints instead of running, and its exit status.
struct Answer {
    int status = 0;
    QString out; // for the standard output
    QString err; // for the standard error
};

/// The exit status of a command line that the program does not take.
constexpr int UsageStatus = 2;

/// What `arguments` (the program's name first) ask for instead of running: the help, the version
/// or, at Stage::AfterQt, a mistake; nothing when the program is to run.
std::optional<Answer> answer(const QStringList &arguments, Stage stage);

/// The arguments of main() as text.
QStringList arguments(int argc, char **argv);

/// Prints `answer` and returns its status.
int print(const Answer &answer);

/// The text of --help: the options, how the tool connects, and the files and the environment it
/// reads.
QString helpText();

/// The text of --version.
QString versionText();

} // namespace commandline
