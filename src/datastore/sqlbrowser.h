#pragma once
// Finding SQL Server instances: the SQL Server Resolution Protocol (a UDP request to port 1434, answered
// by each server's browser service with its instances) and the servers configured for FreeTDS.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QUdpSocket;
class QTimer;

namespace kv {

inline constexpr quint16 SsrpPort = 1434;

struct SsrpTarget {
    QHostAddress address;
    quint16 port = SsrpPort;
    bool broadcast = false; // the request every server answers, rather than the one for a single server
};

// The request: CLNT_BCAST_EX (0x02) for a broadcast, CLNT_UCAST_EX (0x03) for one server.
QByteArray ssrpRequest(bool broadcast);
// The instances a reply (SVR_RESP) lists, as "server\instance", or "server" alone for the default instance
// MSSQLSERVER. Only complete entries count; a datagram that is no reply gives none.
QStringList parseSsrpResponse(const QByteArray &datagram);
// Port 1434 at every IPv4 broadcast address of the running network interfaces, and at 255.255.255.255.
QList<SsrpTarget> ssrpBroadcastTargets();

// Asks the targets once and reports each instance the replies name, each name once, until the window ends.
class SqlServerBrowser : public QObject {
    Q_OBJECT
public:
    SqlServerBrowser(QList<SsrpTarget> targets, int windowMs, QObject *parent = nullptr);
    ~SqlServerBrowser() override;

    // Sends the requests; the replies are read as they arrive.
    void start();
    bool isRunning() const { return socket_ != nullptr; }

signals:
    void instanceFound(const QString &name);
    void finished();

private:
    void readReplies();
    void stop();

    QList<SsrpTarget> targets_;
    int windowMs_;
    QUdpSocket *socket_ = nullptr;
    QTimer *window_ = nullptr;
    QSet<QString> seen_;
};

// A server section of a FreeTDS configuration file.
struct FreeTdsServer {
    QString section;
    QString host;
    int port = 0;
    QString instance;
    // What the server box takes: "host\instance" or "host".
    QString serverName() const;
};

// The configuration files FreeTDS reads that exist: $FREETDSCONF, ~/.freetds.conf, /etc/freetds/freetds.conf.
QStringList freetdsConfFiles();
// The servers those files configure, in file order, each section name once (the first file that has it
// counts). [global] and sections with a "tds version" below 7 (Sybase servers) are left out.
QList<FreeTdsServer> freetdsServers(const QStringList &files = freetdsConfFiles());

} // namespace kv
