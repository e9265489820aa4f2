// SPDX-License-Identifier: MIT
#include "shell/Console.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace shell {

namespace {

// Writes all of `data` to `fd`, going on after an interrupted or short write.
void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return; // a closed stream: nothing more can be said there
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void writeAll(int fd, const QByteArray &data)
{
    writeAll(fd, data.constData(), static_cast<std::size_t>(data.size()));
}

// Reads from `fd` up to a line feed or the end into `bytes`; false when nothing could be read.
bool readLine(int fd, std::vector<char> &bytes)
{
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        bytes.push_back(c);
    }
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    return any;
}

// Zeroes what `bytes` held before it goes.
void wipe(std::vector<char> &bytes)
{
    volatile char *p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

// The controlling terminal, opened for reading and writing; -1 when there is none.
int openTerminal()
{
    return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

} // namespace

SystemConsole::SystemConsole() : errorIsTerminal_(::isatty(STDERR_FILENO) == 1)
{
}

SystemConsole::~SystemConsole()
{
    endProgress();
}

void SystemConsole::writeData(const QByteArray &data)
{
    writeAll(STDOUT_FILENO, data);
}

void SystemConsole::writeMessage(const QString &line)
{
    endProgress();
    writeAll(STDERR_FILENO, line.toLocal8Bit() + '\n');
}

void SystemConsole::showProgress(const QString &line)
{
    if (!errorIsTerminal_)
        return;
    // Back to the start of the line, the new text, and the rest of the old one cleared.
    writeAll(STDERR_FILENO, "\r" + line.toLocal8Bit() + "\033[K");
    progressShown_ = true;
}

void SystemConsole::endProgress()
{
    if (!progressShown_)
        return;
    writeAll(STDERR_FILENO, QByteArrayLiteral("\r\033[K"));
    progressShown_ = false;
}

bool SystemConsole::inputIsTerminal() const
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool SystemConsole::hasTerminal() const
{
    const int tty = openTerminal();
    if (tty < 0)
        return false;
    ::close(tty);
    return true;
}

std::optional<bool> SystemConsole::askYesNo(const QString &question)
{
    const int tty = openTerminal();
    if (tty < 0)
        return std::nullopt;
    endProgress();
    writeAll(tty, question.toLocal8Bit() + ' ');
    std::vector<char> answer;
    readLine(tty, answer);
    ::close(tty);
    const QString text = QString::fromLocal8Bit(answer.data(), static_cast<qsizetype>(answer.size())).trimmed();
    return text.compare(QLatin1String("y"), Qt::CaseInsensitive) == 0 ||
           text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

std::optional<platform::Secret> SystemConsole::readPassword(const QString &prompt)
{
    const int tty = openTerminal();
    if (tty < 0)
        return std::nullopt;
    endProgress();
    writeAll(tty, prompt.toLocal8Bit());
    // Echo off while the password is typed, as every terminal program that asks for one does;
    // the line discipline still reads the line as typed.
    termios saved{};
    const bool hasTermios = ::tcgetattr(tty, &saved) == 0;
    if (hasTermios) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    std::vector<char> bytes;
    bytes.reserve(1024); // so that no reallocation leaves a copy behind
    const bool read = readLine(tty, bytes);
    if (hasTermios)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    std::optional<platform::Secret> password;
    if (read)
        password = platform::Secret::fromUtf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    wipe(bytes);
    return password;
}

QByteArray SystemConsole::readInput()
{
    QByteArray all;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        all.append(buffer, got);
    }
    return all;
}

std::optional<platform::Secret> readSecretLine(int fd)
{
    std::vector<char> bytes;
    bytes.reserve(1024); // so that no reallocation leaves a copy behind
    const bool read = readLine(fd, bytes);
    std::optional<platform::Secret> password;
    if (read)
        password = platform::Secret::fromUtf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    wipe(bytes);
    return password;
}

} // namespace shell
