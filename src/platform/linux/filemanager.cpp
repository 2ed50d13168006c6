#include "platform/linux/filemanager.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>

namespace zv {
namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");

// A file manager starting up for the call may take a while; a hung one must not keep the
// window blocked for long, since the opener is tried after it.
constexpr int kCallTimeoutMs = 8000;

bool Offered(const QDBusConnection& bus) {
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface) return false;
    if (iface->isServiceRegistered(kService).value()) return true;
    return iface->activatableServiceNames().value().contains(kService);
}

}  // namespace

std::string FileUrlOf(const std::string& path) {
    // Every byte but the unreserved ones and "/" percent-encoded, so that any name works.
    return "file://" + QByteArray(path.data(), static_cast<qsizetype>(path.size()))
                           .toPercentEncoding("/")
                           .toStdString();
}

TShowFolders FileManagerShowFolders(const QDBusConnection& bus, const std::string& url) {
    if (!bus.isConnected() || !Offered(bus)) return TShowFolders::NotOffered;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/FileManager1"),
                                       kService, QStringLiteral("ShowFolders"));
    call << QStringList{QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))}
         << QString();  // no startup id
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage ? TShowFolders::Shown : TShowFolders::Failed;
}

bool ShowFolderInFileManager(const QDBusConnection& bus, const std::string& folder,
                             const std::function<bool(const std::string& url)>& opener) {
    const std::string url = FileUrlOf(folder);
    if (FileManagerShowFolders(bus, url) == TShowFolders::Shown) return true;
    // No file manager on the bus, or it refused: the desktop's opener gets the folder.
    return opener && opener(url);
}

}  // namespace zv
