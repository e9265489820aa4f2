// SPDX-License-Identifier: MIT
// A view of the test's own in the place of one of the stand-in's, for one test.
#pragma once

#include "support/DevServer.h"

#include <QtGlobal>
#include <exception>

namespace testsupport {

/// While it lives, the view `name` is the test's `select`: the stand-in's own view is kept
/// under the name `name` + "_kept", from which `select` may read. The stand-in's view is put
/// back when the object goes, also when the test fails half-way.
class ReplacedView {
public:
    ReplacedView(QString name, const QString &select) : name_(std::move(name))
    {
        DevServer::renameObject(QStringLiteral("VIEW"), name_, name_ + QStringLiteral("_kept"));
        DevServer::exec(QStringLiteral("CREATE VIEW %1 AS %2").arg(name_, select));
    }
    ~ReplacedView()
    {
        try {
            DevServer::exec(QStringLiteral("DROP VIEW %1").arg(name_));
            DevServer::renameObject(QStringLiteral("VIEW"), name_ + QStringLiteral("_kept"), name_);
        } catch (const std::exception &error) {
            qCritical("the view %s could not be put back: %s", qPrintable(name_), error.what());
        }
    }
    ReplacedView(const ReplacedView &) = delete;
    ReplacedView &operator=(const ReplacedView &) = delete;

private:
    QString name_;
};

} // namespace testsupport
