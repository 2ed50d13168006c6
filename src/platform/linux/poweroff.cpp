#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/linux/linuxservices.h"

namespace zv {

bool RequestPowerOff(const QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    // Not interactive: no password prompt can appear behind a check that ran unattended;
    // without the right to power off, logind refuses and the caller shows its error box.
    call << false;
    const QDBusMessage reply = bus.call(call, QDBus::Block);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool LinuxShutdownPowerOff() {
    return RequestPowerOff(QDBusConnection::systemBus());
}

}  // namespace zv
