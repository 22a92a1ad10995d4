/*
 * Sends SQL Server Resolution Protocol requests over UDP, turns the replies into instance names,
 * and reads FreeTDS configuration files for configured servers. SqlServerBrowser::start sends one
 * request per target from a socket bound to any free IPv4 port. readReplies parses each arriving
 * datagram with parseSsrpResponse and emits each name not seen before. A single-shot timer then
 * calls stop, which releases the socket and timer and emits finished. seen_ is never cleared, so a
 * later start on the same object does not report the names an earlier run already reported.
 * freetdsServers stands apart and works on the file list that freetdsConfFiles returns.
 */
#include "datastore/sqlbrowser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>

namespace kv {

// One byte; the flag only chooses which of the two request codes it holds.
QByteArray ssrpRequest(bool broadcast) { return QByteArray(1, broadcast ? '\x02' : '\x03'); }

QStringList parseSsrpResponse(const QByteArray &datagram)
{
    // SVR_RESP: 0x05, the data's length (16 bits, little endian), then "key;value;...;;" per instance.
    if (datagram.size() < 3 || quint8(datagram.at(0)) != 0x05)
        return {};
    // The length comes from bytes 1 and 2, low byte first: 0x10 then 0x01 give 16 + 256 = 272. mid
    // stops at the end of the datagram, so a length that is too large takes only what arrived.
    const int size = quint8(datagram.at(1)) | (quint8(datagram.at(2)) << 8);
    const QString text = QString::fromUtf8(datagram.mid(3, size));
    QStringList out;
    QStringList records = text.split(QStringLiteral(";;"));
    // "ServerName;A;InstanceName;B;;ServerName;C" splits into two records, and the cut-short
    // "ServerName;C" is dropped. Text with no ";;" at all leaves no record.
    records.removeLast(); // after the last ";;": empty, or an entry cut short
    for (const QString &record : records) {
        const QStringList parts = record.split(QLatin1Char(';'));
        QString server, instance;
        // Reads key/value pairs and ignores a last key that has no value. A key that appears again
        // overrides the earlier value.
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
            if (parts[i].compare(QLatin1String("ServerName"), Qt::CaseInsensitive) == 0)
                server = parts[i + 1].trimmed();
            else if (parts[i].compare(QLatin1String("InstanceName"), Qt::CaseInsensitive) == 0)
                instance = parts[i + 1].trimmed();
        }
        // An entry that lacks either name gives no instance.
        if (server.isEmpty() || instance.isEmpty())
            continue;
        // Server SRV with instance SQLEXPRESS gives "SRV\SQLEXPRESS"; with instance MSSQLSERVER
        // (in any letter case) it gives just "SRV".
        out << (instance.compare(QLatin1String("MSSQLSERVER"), Qt::CaseInsensitive) == 0 ? server
                                                                                         : server + QLatin1Char('\\') + instance);
    }
    return out;
}

QList<SsrpTarget> ssrpBroadcastTargets()
{
    QList<SsrpTarget> out;
    // Keeps the first target for each address, so two interfaces that share a broadcast address
    // give one request.
    auto add = [&](const QHostAddress &a) {
        for (const SsrpTarget &t : out)
            if (t.address == a)
                return;
        out.append({a, SsrpPort, true});
    };
    for (const QNetworkInterface &ni : QNetworkInterface::allInterfaces()) {
        const auto f = ni.flags();
        // Only interfaces that are up, running and able to broadcast count, and loopback is left
        // out.
        if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning) || !(f & QNetworkInterface::CanBroadcast) ||
            (f & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : ni.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.broadcast().isNull())
                add(e.broadcast());
    }
    // The all-hosts broadcast comes last and is skipped if an interface already yielded the same
    // address.
    add(QHostAddress(QHostAddress::Broadcast));
    return out;
}

SqlServerBrowser::SqlServerBrowser(QList<SsrpTarget> targets, int windowMs, QObject *parent)
    : QObject(parent), targets_(std::move(targets)), windowMs_(windowMs)
{
}

SqlServerBrowser::~SqlServerBrowser() = default;

void SqlServerBrowser::start()
{
    // A start while a run is under way does nothing.
    if (socket_)
        return;
    socket_ = new QUdpSocket(this);
    window_ = new QTimer(this);
    window_->setSingleShot(true);
    connect(window_, &QTimer::timeout, this, &SqlServerBrowser::stop);
    connect(socket_, &QUdpSocket::readyRead, this, &SqlServerBrowser::readReplies);
    // If the bind fails, no request is sent, but the timer still runs, so finished still arrives
    // after the window.
    if (socket_->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        // A network that cannot be reached just gives no replies.
        for (const SsrpTarget &t : targets_)
            socket_->writeDatagram(ssrpRequest(t.broadcast), t.address, t.port);
    }
    window_->start(windowMs_);
}

void SqlServerBrowser::readReplies()
{
    // Checking socket_ stops the loop once stop has released the socket.
    while (socket_ && socket_->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_->receiveDatagram();
        for (const QString &name : parseSsrpResponse(d.data())) {
            // Names are compared in upper case, so "srv\a" and "SRV\A" are reported once, in the
            // spelling that arrived first.
            const QString key = name.toUpper();
            if (seen_.contains(key))
                continue;
            seen_.insert(key);
            emit instanceFound(name);
        }
    }
}

void SqlServerBrowser::stop()
{
    if (!socket_)
        return;
    // deleteLater is used because stop runs from the timer's own timeout signal.
    socket_->deleteLater();
    socket_ = nullptr;
    window_->deleteLater();
    window_ = nullptr;
    // The guard above means finished is emitted once per run.
    emit finished();
}

// Host "db1" with instance "SQL1" gives "db1\SQL1"; with no instance it gives "db1".
QString FreeTdsServer::serverName() const { return instance.isEmpty() ? host : host + QLatin1Char('\\') + instance; }

QStringList freetdsConfFiles()
{
    QStringList candidates;
    const QString env = qEnvironmentVariable("FREETDSCONF");
    if (!env.isEmpty())
        candidates << env;
    // Candidates are checked in this order, and each existing regular file is listed once.
    candidates << QDir::homePath() + QStringLiteral("/.freetds.conf") << QStringLiteral("/etc/freetds/freetds.conf");
    QStringList out;
    for (const QString &c : candidates)
        if (QFileInfo(c).isFile() && !out.contains(c))
            out << c;
    return out;
}

QList<FreeTdsServer> freetdsServers(const QStringList &files)
{
    QList<FreeTdsServer> out;
    // Section names are kept in lower case across all files, so the first file that has a section
    // decides it.
    QSet<QString> sections;
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QList<FreeTdsServer> inFile;
        // keep runs parallel to inFile and says whether each section passed its "tds version"
        // check.
        QList<bool> keep;
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                inFile.append({line.mid(1, line.size() - 2).trimmed(), {}, 0, {}});
                keep.append(true);
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // A key line before the first section header, or a line without '=', is ignored.
            if (inFile.isEmpty() || eq < 0)
                continue;
            // Keys are normalised, so "TDS   Version" matches "tds version".
            const QString key = line.left(eq).simplified().toLower();
            const QString value = line.mid(eq + 1).trimmed();
            FreeTdsServer &s = inFile.last();
            if (key == QLatin1String("host"))
                s.host = value;
            else if (key == QLatin1String("port"))
                s.port = value.toInt();
            else if (key == QLatin1String("instance"))
                s.instance = value;
            else if (key == QLatin1String("tds version")) {
                bool ok = false;
                const double v = value.toDouble(&ok);
                // "7.4" and "8.0" are kept, "5.0" is dropped, and "auto" (not a number) is kept.
                keep.last() = !ok || v >= 7.0; // "auto" and 7.x, 8.0 are SQL Server's
            }
        }
        // Sections are filtered only after the whole file is read, because a "tds version" line
        // may come after the host line.
        for (qsizetype i = 0; i < inFile.size(); ++i) {
            const FreeTdsServer &s = inFile[i];
            const QString key = s.section.toLower();
            if (key == QLatin1String("global") || sections.contains(key))
                continue;
            // A section name is claimed even when the section is dropped, so a later file cannot
            // supply it either.
            sections.insert(key);
            if (keep[i] && !s.host.isEmpty())
                out.append(s);
        }
    }
    return out;
}

} // namespace kv
