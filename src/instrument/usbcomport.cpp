/*
 * Drives a serial line for a USB serial converter chosen by serial number. The settings are kept
 * in fields, and opening looks up the device's location again through the port directory and hands
 * the line format to the SerialLine. Bytes from the line are appended to inBuffer; while the port
 * is open and enabled, they are cut into packets at EndChar and emitted one by one. The line's
 * time-out and device-loss signals are passed on to listeners. Qt serial errors and failed calls
 * become driver-style status codes through USBStatusOf, then EUSBPortError text through
 * USBErrorReason and HandleUSBError.
 */
#include "instrument/usbcomport.h"

#include <array>

namespace kv {

namespace {

// Indexed by TBaudRate, whose enumerators are in the same order: br__9600 (5) is 9600 and br921600
// (13) is 921600.
constexpr std::array<quint32, 14> baudRates = {300,   600,   1200,  2400,   4800,   9600,   14400,
                                               19200, 38400, 57600, 115200, 230400, 460800, 921600};

// No reply is longer than 524 bytes; a stream without end characters is noise and is not kept.
constexpr qsizetype maxPartialLine = 4096;

} // namespace

// Statuses without a case, FT_OK and FT_OTHER_ERROR among them, get the generic reason.
QString USBErrorReason(int status)
{
    switch (status) {
    case FT_INVALID_HANDLE:
        return QStringLiteral("Invalid Handle");
    case FT_DEVICE_NOT_FOUND:
        return QStringLiteral("Device Not Found");
    case FT_DEVICE_NOT_OPENED:
        return QStringLiteral("Device Not Opened");
    case FT_IO_ERROR:
        return QStringLiteral("General IO Error");
    case FT_INSUFFICIENT_RESOURCES:
        return QStringLiteral("Insufficient Resources");
    case FT_INVALID_PARAMETER:
        return QStringLiteral("Invalid Parameter");
    default:
        return QStringLiteral("Unspecified USBPort Error");
    }
}

void HandleUSBError(const QString &message, int status)
{
    throw EUSBPortError(message + QStringLiteral(":  ") + USBErrorReason(status));
}

// Several Qt errors share one status; anything not listed becomes FT_OTHER_ERROR and so reads as
// the generic reason.
int USBStatusOf(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
        return FT_OK;
    case QSerialPort::DeviceNotFoundError:
        return FT_DEVICE_NOT_FOUND;
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        return FT_DEVICE_NOT_OPENED;
    case QSerialPort::NotOpenError:
        return FT_INVALID_HANDLE;
    case QSerialPort::WriteError:
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::TimeoutError:
        return FT_IO_ERROR;
    case QSerialPort::UnsupportedOperationError:
        return FT_INVALID_PARAMETER;
    default:
        return FT_OTHER_ERROR;
    }
}

TUSBComPort::TUSBComPort(PortDirectory &ports, TimerSource &timers, QObject *parent)
    : QObject(parent), ports_(ports), line_(timers)
{
    connect(&line_, &SerialLine::bytesReceived, this, &TUSBComPort::DoPacket);
    connect(&line_, &SerialLine::replyTimedOut, this, [this] {
        if (FEnabled)
            emit OnTimeOut();
    });
    // The port is marked closed and its partial line discarded before listeners hear of the loss,
    // so a handler that reopens starts from an empty buffer.
    connect(&line_, &SerialLine::deviceLost, this, [this] {
        FOpen = false;
        inBuffer.clear();
        emit DeviceLost();
    });
    // Gives the line the default time-out at once; otherwise only SetTimeOut passes a time-out to
    // the line.
    line_.setReplyTimeout(FTimeOut);
}

TUSBComPort::~TUSBComPort() = default;

QStringList TUSBComPort::ListUSBPorts() const
{
    QStringList out;
    for (const SerialPortEntry &e : ports_.usbDevices())
        out << e.location;
    return out;
}

QString TUSBComPort::USBSerialToComNum(const QString &serial) const { return ports_.usbLocation(serial); }

void TUSBComPort::SetComNumber(const QString &value)
{
    // A location goes to whichever device is plugged in next, so the device behind it is looked up
    // every time, even for the location already selected.
    if (value.isEmpty()) {
        SetOpen(false);
        return;
    }
    const QList<SerialPortEntry> devices = ports_.usbDevices();
    if (devices.isEmpty())
        HandleUSBError(QStringLiteral("Error setting COM Number"), FT_OK);
    // There is no break, so if two listed devices gave the same location, the last one would win.
    for (const SerialPortEntry &d : devices) {
        if (USBSerialToComNum(d.serial) == value) {
            serialNum_ = d.serial;
            FComNumber = value;
        }
    }
}

TBaudRate TUSBComPort::BaudRate() const
{
    for (std::size_t i = 0; i < baudRates.size(); ++i)
        if (baudRates[i] == FBaudRate)
            return TBaudRate(i);
    return br__9600;
}

// at() throws std::out_of_range for a value outside 0..13 instead of storing a rate.
void TUSBComPort::SetBaudRate(TBaudRate value) { FBaudRate = baudRates.at(std::size_t(value)); }

void TUSBComPort::SetTimeOut(quint32 value)
{
    FTimeOut = value;
    line_.setReplyTimeout(value);
}

void TUSBComPort::SetOpen(bool value)
{
    if (value == FOpen)
        return;
    if (!value) {
        line_.closeDevice();
        FOpen = false;
        return;
    }
    const QString location = USBSerialToComNum(serialNum_);
    // A device never selected and one no longer attached both raise here, before any format is
    // built, with FOpen still false.
    if (serialNum_.isEmpty() || location.isEmpty())
        HandleUSBError(QStringLiteral("Error Opening USBPort"), FT_DEVICE_NOT_FOUND);
    SerialLine::Format format;
    format.baud = qint32(FBaudRate);
    format.dataBits = FDataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8;
    static constexpr QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                        QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                        QSerialPort::SpaceParity};
    // TParity values past pSpace are clamped to space parity instead of reading outside the table.
    format.parity = parities[qMin<int>(FParity, 4)];
    format.stopBits = FStopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    const QSerialPort::SerialPortError error = line_.openDevice(location, format);
    if (error != QSerialPort::NoError)
        HandleUSBError(QStringLiteral("Error Opening USBPort"), USBStatusOf(error));
    // FOpen is set only after every step that can raise, so a failed open still reports the port
    // as closed.
    SetEnabled(true);
    FOpen = true;
}

void TUSBComPort::SetEnabled(bool value)
{
    FEnabled = value;
    if (FEnabled)
        splitPackets();
}

void TUSBComPort::PutString(const QByteArray &ComString)
{
    if (!line_.writeBytes(ComString))
        HandleUSBError(QStringLiteral("Error sending data"), USBStatusOf(line_.lastError()));
}

// Bytes that arrive while the port is closed are dropped; while it is disabled they pile up until
// SetEnabled(true) splits them.
void TUSBComPort::DoPacket(const QByteArray &bytes)
{
    if (!FOpen)
        return;
    inBuffer += bytes;
    if (FEnabled)
        splitPackets();
}

// With EndChar '\r', a buffer of "12\r34\r5" emits "12\r", then "34\r", and keeps "5" for the next
// arrival.
void TUSBComPort::splitPackets()
{
    qsizetype end;
    // A handler may close the port; what is left then belongs to no one.
    while (FOpen && (end = inBuffer.indexOf(EndChar)) >= 0) {
        const QByteArray packet = inBuffer.left(end + 1);
        inBuffer.remove(0, end + 1);
        emit OnPacket(packet);
    }
    // Only a partial line longer than maxPartialLine is thrown away; a shorter remainder waits for
    // its end character.
    if (inBuffer.size() > maxPartialLine)
        inBuffer.clear();
}

} // namespace kv
