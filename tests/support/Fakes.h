// SPDX-License-Identifier: MIT
// Small fakes for the platform's GUID source, pause, subscriber picker and registry.
#pragma once

#include "platform/Failure.h"
#include "platform/GuidSource.h"
#include "platform/Pause.h"
#include "platform/RegFileSource.h"
#include "platform/SubscriberPicker.h"

#include <QStringList>
#include <deque>
#include <functional>

namespace testsupport {

/// Returns at once. Records every pause asked for and lets a test act before each poll.
class FakePause : public platform::Pause {
public:
    QList<int> pauses;
    /// Called with the number of the pause (from 1) before pause() returns.
    std::function<void(int)> onPause;
    /// Where each pause is logged as "pause:<milliseconds>" too, when set: the scripted Ui's
    /// log, so that a test sees the pauses in order with what was shown.
    QStringList *log = nullptr;

    void pause(int milliseconds) override
    {
        pauses << milliseconds;
        if (log)
            *log << QStringLiteral("pause:%1").arg(milliseconds);
        if (onPause)
            onPause(static_cast<int>(pauses.size()));
    }
};

/// Hands out the queued GUIDs first, then real ones; records what it gave.
class FakeGuids : public platform::GuidSource {
public:
    std::deque<QString> queued;
    QStringList given;
    bool fail = false;

    QString newGuid() override
    {
        if (fail)
            throw platform::Failure(-2147221005, QStringLiteral("Invalid class string"));
        QString guid;
        if (!queued.empty()) {
            guid = queued.front();
            queued.pop_front();
        } else {
            guid = real_.newGuid();
        }
        given << guid;
        return guid;
    }

private:
    platform::SystemGuidSource real_;
};

/// A subscriber picker whose modal show plays a script. Like the real dialog, each show
/// first resets the cancel flag and the alias and keeps the object id of an earlier pick.
class ScriptedPicker : public platform::SubscriberPicker {
public:
    struct Pick {
        enum class Kind { Accept, Cancel, CannotShow } kind;
        QString alias;
        QString objectId;
    };
    static Pick accept(const QString &alias, const QString &objectId) { return {Pick::Kind::Accept, alias, objectId}; }
    static Pick cancel() { return {Pick::Kind::Cancel, {}, {}}; }
    static Pick cannotShow() { return {Pick::Kind::CannotShow, {}, {}}; }

    std::deque<Pick> script;
    int shows = 0;
    QStringList unexpected;

    bool bCancelHit = false;
    QString strAlias;
    QString strObjectID;

    void ShowModal() override
    {
        if (script.empty()) {
            unexpected << QStringLiteral("picker shown");
            bCancelHit = true;
            return;
        }
        const Pick pick = script.front();
        script.pop_front();
        if (pick.kind == Pick::Kind::CannotShow)
            throw platform::Failure(401, QStringLiteral("Can't show non-modal form when modal form is displayed"));
        ++shows;
        bCancelHit = false;
        strAlias.clear();
        if (pick.kind == Pick::Kind::Cancel) {
            bCancelHit = true;
        } else {
            strAlias = pick.alias;
            strObjectID = pick.objectId;
        }
    }
    bool cancelHit() const override { return bCancelHit; }
    QString alias() const override { return strAlias; }
    QString objectId() const override { return strObjectID; }
};

/// A registry that holds the given server version values.
inline platform::RegFileSource registryWithVersion(quint32 versionNumber, quint32 buildNumber)
{
    const QByteArray text = QByteArrayLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                              "[HKEY_LOCAL_MACHINE\\Software\\Halbrake]\r\n") +
                            QStringLiteral("\"Version Number\"=dword:%1\r\n\"Build Number\"=dword:%2\r\n")
                                .arg(versionNumber, 8, 16, QLatin1Char('0'))
                                .arg(buildNumber, 8, 16, QLatin1Char('0'))
                                .toLatin1();
    return platform::RegFileSource::fromData(text);
}

/// The lowest server version that the tool accepts, 4.0(2.112).
inline platform::RegFileSource supportedRegistry()
{
    return registryWithVersion(0x40000, 0x20070);
}

} // namespace testsupport
