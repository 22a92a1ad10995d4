#include "instrument/serialline.h"

#include "core/reginisettings.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSettings>

#include <algorithm>
#include <optional>
#include <sys/file.h>

namespace kv {

namespace {

// "path" or "path|usb|SERIAL".
std::optional<SerialPortEntry> parseExtra(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('|'));
    SerialPortEntry e;
    e.location = parts.value(0).trimmed();
    if (e.location.isEmpty())
        return std::nullopt;
    if (parts.size() >= 3 && parts[1].trimmed().compare(QLatin1String("usb"), Qt::CaseInsensitive) == 0) {
        e.usb = true;
        e.serial = parts.mid(2).join(QLatin1Char('|')).trimmed();
    }
    return e;
}

} // namespace

QList<SerialPortEntry> PortDirectory::ports() const
{
    QList<SerialPortEntry> out;
    if (systemPorts_) {
        QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
        std::sort(infos.begin(), infos.end(), [](const QSerialPortInfo &a, const QSerialPortInfo &b) {
            return a.systemLocation() < b.systemLocation();
        });
        for (const QSerialPortInfo &i : infos) {
            SerialPortEntry e;
            e.location = i.systemLocation();
            e.usb = i.hasVendorIdentifier() && i.hasProductIdentifier() && i.vendorIdentifier() == ftdi_vendor_id &&
                    i.productIdentifier() == ftdi_product_id && !i.serialNumber().isEmpty();
            if (e.usb)
                e.serial = i.serialNumber();
            out.append(e);
        }
    }
    const QSettings settings(userSettingsPath(), QSettings::IniFormat);
    for (const QString &text : settings.value(QLatin1String(extra_ports_key)).toStringList()) {
        const auto e = parseExtra(text);
        if (!e || !QFileInfo::exists(e->location))
            continue;
        if (std::none_of(out.cbegin(), out.cend(), [&](const SerialPortEntry &o) { return o.location == e->location; }))
            out.append(*e);
    }
    return out;
}

QList<SerialPortEntry> PortDirectory::usbDevices() const
{
    QList<SerialPortEntry> out;
    for (const SerialPortEntry &e : ports())
        if (e.usb)
            out.append(e);
    return out;
}

QString PortDirectory::usbLocation(const QString &serial) const
{
    QString found;
    // A later device with the same serial number wins, as the driver list is read.
    for (const SerialPortEntry &e : usbDevices())
        if (e.serial == serial)
            found = e.location;
    return found;
}

bool PortDirectory::present(const QString &location) const
{
    const QList<SerialPortEntry> all = ports();
    return std::any_of(all.cbegin(), all.cend(), [&](const SerialPortEntry &e) { return e.location == location; });
}

SerialLine::SerialLine(TimerSource &timers, QObject *parent) : QObject(parent), timers_(timers)
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialLine::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLine::onError);
    connect(&timeout_, &QTimer::timeout, this, &SerialLine::replyTimedOut);
}

SerialLine::~SerialLine() { closeDevice(); }

QSerialPort::SerialPortError SerialLine::openDevice(const QString &location, const Format &format)
{
    closeDevice();
    lastError_ = QSerialPort::NoError;
    errorText_.clear();
    port_.setPortName(location);
    port_.setBaudRate(format.baud);
    port_.setDataBits(format.dataBits);
    port_.setParity(format.parity);
    port_.setStopBits(format.stopBits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        lastError_ = port_.error() == QSerialPort::NoError ? QSerialPort::OpenError : port_.error();
        errorText_ = port_.errorString();
        return lastError_;
    }
    // Another copy of the program (or any program that locks the device) holds it: refuse, whoever we
    // are; a device lock is kept even by root.
    if (::flock(port_.handle(), LOCK_EX | LOCK_NB) != 0) {
        port_.close();
        lastError_ = QSerialPort::PermissionError;
        errorText_ = QStringLiteral("The device is in use by another program");
        return lastError_;
    }
    // No modem control lines; a device without them (a pseudo-terminal) simply has none.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    port_.clearError();
    location_ = location;
    armTimeout();
    return QSerialPort::NoError;
}

void SerialLine::closeDevice()
{
    timeout_.stop();
    if (port_.isOpen())
        port_.close(); // also drops the device lock
}

bool SerialLine::writeBytes(const QByteArray &bytes)
{
    lastError_ = QSerialPort::NoError;
    if (!port_.isOpen()) {
        lastError_ = QSerialPort::NotOpenError;
        errorText_ = QStringLiteral("The port is not open");
        return false;
    }
    const qint64 n = port_.write(bytes);
    if (n != bytes.size() || !port_.isOpen()) {
        if (lastError_ == QSerialPort::NoError)
            lastError_ = port_.error() == QSerialPort::NoError ? QSerialPort::WriteError : port_.error();
        errorText_ = port_.errorString();
        return false;
    }
    // Out now: the link's blocking waits must not hold a frame back.
    port_.flush();
    if (!port_.isOpen())
        return false;
    // The reply has its whole time-out from its command, however long the line was quiet before.
    armTimeout();
    return true;
}

void SerialLine::setReplyTimeout(qint64 ms)
{
    timeoutMs_ = qMax<qint64>(ms, 0);
    armTimeout();
}

void SerialLine::armTimeout()
{
    if (port_.isOpen() && timeoutMs_ > 0)
        timeout_.start(timers_.replyRealMs(timeoutMs_));
    else
        timeout_.stop();
}

void SerialLine::onReadyRead()
{
    const QByteArray bytes = port_.readAll();
    if (bytes.isEmpty())
        return;
    armTimeout();
    emit bytesReceived(bytes);
}

void SerialLine::onError(QSerialPort::SerialPortError error)
{
    // A hung-up device reads as a read error and keeps signalling it; writing to it gives a resource
    // error. Either way the device is gone: close now, report once.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError && error != QSerialPort::WriteError)
        return;
    if (!port_.isOpen())
        return;
    lastError_ = error;
    errorText_ = port_.errorString();
    closeDevice();
    emit deviceLost(error);
}

} // namespace kv
