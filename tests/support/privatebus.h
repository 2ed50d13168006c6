#pragma once
// A private D-Bus daemon for one test, with a fake service answering on a thread of its
// own (the calls under test block the test's thread). Needs Qt DBus: platform tests only.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace zv::test {

class TPrivateBus {
public:
    TPrivateBus() {
        static int argc = 1;
        static char name[] = "tests_platform";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    ~TPrivateBus() {
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("zv-bus-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("zv-bus-client"));
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(5000);
        }
    }
    TPrivateBus(const TPrivateBus&) = delete;
    TPrivateBus& operator=(const TPrivateBus&) = delete;

    // A name the bus can start: its .service file runs exec (before Start).
    void Activatable(const QString& name, const QString& exec) {
        QDir().mkpath(dir_.filePath(QStringLiteral("services")));
        QFile file(dir_.filePath(QStringLiteral("services/") + name + QStringLiteral(".service")));
        if (file.open(QIODevice::WriteOnly))
            file.write(("[D-BUS Service]\nName=" + name + "\nExec=" + exec + "\n").toUtf8());
    }

    // False when there is no dbus-daemon to start (the caller skips).
    bool Start() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return false;
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(("<busconfig><type>session</type><listen>unix:dir=" + dir_.path().toUtf8() +
                    "</listen><servicedir>" + dir_.filePath(QStringLiteral("services")).toUtf8() +
                    "</servicedir><policy context=\"default\"><allow user=\"*\"/>"
                    "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n"));
        file.close();
        daemon_.setStandardErrorFile(QProcess::nullDevice());
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                       QStringLiteral("--config-file=") + config});
        if (!daemon_.waitForStarted(5000)) return false;
        while (!daemon_.canReadLine())
            if (!daemon_.waitForReadyRead(5000)) return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return !address_.isEmpty();
    }

    // Registers the object under the service name; it answers on the bus's own thread.
    bool Serve(const QString& service, const QString& path, QDBusVirtualObject* object) {
        object->moveToThread(&thread_);
        if (!thread_.isRunning()) thread_.start();
        QDBusConnection bus =
            QDBusConnection::connectToBus(address_, QStringLiteral("zv-bus-service"));
        return bus.isConnected() && bus.registerService(service) &&
               bus.registerVirtualObject(path, object);
    }

    QDBusConnection Client() const {
        return QDBusConnection::connectToBus(address_, QStringLiteral("zv-bus-client"));
    }

private:
    QTemporaryDir dir_;
    QThread thread_;
    QProcess daemon_;
    QString address_;
};

}  // namespace zv::test
