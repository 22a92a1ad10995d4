#pragma once
// The serial transport under both instrument ports: QSerialPort at 9600 8N1 without flow control, an
// exclusive open, the reply time-out, and the unplug rule (a port whose device has gone is closed at
// once, so the error is reported once and not in a loop).
//
// Ports are keyed by system location. USB ports are FTDI converters (vendor 0x0403, product 0x6001)
// with their serial number; the user setting "Ports/Extra" adds ports the system does not list
// (pseudo-terminals of the simulator): entries "path", or "path|usb|SERIAL" for a port to be treated as
// an FTDI device with that serial number. An extra port is listed while its path exists.
#include "instrument/linktime.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

namespace kv {

inline constexpr quint16 ftdi_vendor_id = 0x0403;
inline constexpr quint16 ftdi_product_id = 0x6001;
// The user setting with the extra ports.
inline constexpr const char *extra_ports_key = "Ports/Extra";

struct SerialPortEntry {
    QString location;
    bool usb = false;
    QString serial; // USB devices only
    bool operator==(const SerialPortEntry &) const = default;
};

// Lists the serial ports of the machine and the extra ports of the user settings.
class PortDirectory {
public:
    // systemPorts false lists the extra ports only (tests, which must not touch the machine's ports).
    explicit PortDirectory(bool systemPorts = true) : systemPorts_(systemPorts) {}
    virtual ~PortDirectory() = default;
    // The machine's ports in order of location, then the extra ports in their setting's order.
    virtual QList<SerialPortEntry> ports() const;
    // The USB devices among them.
    QList<SerialPortEntry> usbDevices() const;
    // The location of the USB device with that serial number; empty when none is attached.
    QString usbLocation(const QString &serial) const;
    // Whether the location is among the ports now.
    bool present(const QString &location) const;

private:
    bool systemPorts_;
};

// One open serial device. Received bytes and the reply time-out are delivered on the owning thread.
class SerialLine : public QObject {
    Q_OBJECT
public:
    explicit SerialLine(TimerSource &timers, QObject *parent = nullptr);
    ~SerialLine() override;

    struct Format {
        qint32 baud = 9600;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };
    // Opens the device exclusively: a device another program holds is refused. On failure nothing stays
    // open and the error is returned (NoError on success).
    QSerialPort::SerialPortError openDevice(const QString &location, const Format &format);
    void closeDevice();
    bool isOpen() const { return port_.isOpen(); }
    QString location() const { return location_; }
    // Why the last open or write failed.
    QString errorString() const { return errorText_; }
    // Writes every byte; false (with the error in lastError()) when the device refuses them.
    bool writeBytes(const QByteArray &bytes);
    QSerialPort::SerialPortError lastError() const { return lastError_; }
    // Reply time-out in link milliseconds; 0 turns it off. It restarts with every write and every
    // received chunk and repeats while nothing comes.
    void setReplyTimeout(qint64 ms);
    qint64 replyTimeout() const { return timeoutMs_; }

signals:
    // Everything that was waiting, in arrival order.
    void bytesReceived(const QByteArray &bytes);
    void replyTimedOut();
    // The device went away (read or resource error); the port is already closed.
    void deviceLost(QSerialPort::SerialPortError error);

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void armTimeout();

    TimerSource &timers_;
    QSerialPort port_;
    QTimer timeout_;
    QString location_;
    QString errorText_;
    qint64 timeoutMs_ = 0;
    QSerialPort::SerialPortError lastError_ = QSerialPort::NoError;
};

} // namespace kv
