// SPDX-License-Identifier: MIT
#include "platform/widgets/Display.h"

#include <xcb/xcb.h>

namespace platform {

namespace {

// The value of the toolkit option `name` ("-name value", "--name value" or "-name=value").
std::optional<QString> optionValue(const QStringList &arguments, const QString &name)
{
    std::optional<QString> value;
    // Index 0 is the program's name. When an option is repeated, the last one wins.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        if (argument.startsWith(QLatin1String("--")))
            argument.remove(0, 1);
        // The value is stepped over, so it is never itself read as an option. A name that ends the
        // list has no value and changes nothing.
        if (argument == u'-' + name && i + 1 < arguments.size())
            value = arguments[++i];
        else if (argument.startsWith(u'-' + name + u'='))
            value = argument.mid(name.size() + 2);
    }
    return value;
}

} // namespace

std::optional<QString> displayProblem(const QStringList &toolkitArguments)
{
    // An option that is present beats the environment variable, even with an empty value.
    QString platform =
        optionValue(toolkitArguments, QStringLiteral("platform")).value_or(qEnvironmentVariable("QT_QPA_PLATFORM"));
    // Parameters after the first colon are cut off: "xcb:a=b" is compared as "xcb".
    platform = platform.section(u':', 0, 0).trimmed();
    if (platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return std::nullopt; // the toolkit may choose Wayland
    // An empty name goes on to the X11 check, since no Wayland display is set at this point.
    if (!platform.isEmpty() && platform != QLatin1String("xcb"))
        return std::nullopt;
    const QString display =
        optionValue(toolkitArguments, QStringLiteral("display")).value_or(qEnvironmentVariable("DISPLAY"));
    if (display.isEmpty())
        return QStringLiteral("DISPLAY is not set");
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    // xcb_connect gives back an object even when it fails, so it is released on both paths, after
    // its error is read.
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("no X server answers at %1").arg(display);
    return std::nullopt;
}

} // namespace platform
