#pragma once
// The USB port: an FTDI serial converter found by its serial number. The port's system location takes
// the place of the COM number ("" for none). Received bytes are split into packets at the end
// character; a packet and the reply time-out are delivered on the owning thread in arrival order.
// Driver failures are EUSBPortError exceptions whose text is the message, ":  " and the reason.
#include "instrument/serialline.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace kv {

enum TBaudRate {
    br___300, br___600, br__1200, br__2400, br__4800, br__9600, br_14400,
    br_19200, br_38400, br_57600, br115200, br230400, br460800, br921600
};
enum TDataBits { db7, db8 };
enum TParity { pNone, pOdd, pEven, pMark, pSpace };
enum TStopBits { sb1, sb2 };

// Driver status codes the reasons are given for.
inline constexpr int FT_OK = 0;
inline constexpr int FT_INVALID_HANDLE = 1;
inline constexpr int FT_DEVICE_NOT_FOUND = 2;
inline constexpr int FT_DEVICE_NOT_OPENED = 3;
inline constexpr int FT_IO_ERROR = 4;
inline constexpr int FT_INSUFFICIENT_RESOURCES = 5;
inline constexpr int FT_INVALID_PARAMETER = 6;
inline constexpr int FT_OTHER_ERROR = 18;

class EUSBPortError : public std::runtime_error {
public:
    explicit EUSBPortError(const QString &text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString message() const { return text_; }

private:
    QString text_;
};

// The reason text of a driver status ("Invalid Handle", ..., "Unspecified USBPort Error").
QString USBErrorReason(int status);
// Raises EUSBPortError with message + ":  " + the reason of status.
[[noreturn]] void HandleUSBError(const QString &message, int status);
// The driver status a serial-port error stands for.
int USBStatusOf(QSerialPort::SerialPortError error);

class TUSBComPort : public QObject {
    Q_OBJECT
public:
    TUSBComPort(PortDirectory &ports, TimerSource &timers, QObject *parent = nullptr);
    ~TUSBComPort() override;

    QString ComNumber() const { return FComNumber; }
    // Selects the device now attached at that location; "" closes the port and keeps the selection. A
    // location no device has changes nothing; no device listed at all raises "Error setting COM Number".
    void SetComNumber(const QString &value);
    // Serial number of the selected device.
    QString SerialNum() const { return serialNum_; }

    TBaudRate BaudRate() const;
    void SetBaudRate(TBaudRate value);
    TDataBits DataBits() const { return FDataBits == 7 ? db7 : db8; }
    void SetDataBits(TDataBits value) { FDataBits = value == db7 ? 7 : 8; }
    TParity Parity() const { return TParity(FParity); }
    void SetParity(TParity value) { FParity = quint8(value); }
    TStopBits StopBits() const { return FStopBits == 2 ? sb2 : sb1; }
    void SetStopBits(TStopBits value) { FStopBits = value == sb2 ? 2 : 0; }
    // Stored only.
    quint32 InSize = 4096;
    // Reply time-out in ms (0: none).
    quint32 TimeOut() const { return FTimeOut; }
    void SetTimeOut(quint32 value);
    bool Open() const { return FOpen; }
    // Opening finds the device by its serial number again (a renumbered device is found); failures raise
    // "Error Opening USBPort" and leave nothing open. Closing cannot fail here.
    void SetOpen(bool value);
    // While disabled, received bytes wait in the input buffer and no time-out is reported.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    char EndChar = '\r';

    // Writes the low byte of each character; raises "Error sending data" when not every byte goes out.
    void PutString(const QByteArray &ComString);
    void FlushInBuffer() { inBuffer.clear(); }
    // Locations of the attached devices, in device order.
    QStringList ListUSBPorts() const;
    // The location of the device with that serial number; "" when none is attached.
    QString USBSerialToComNum(const QString &serial) const;

signals:
    // One packet, its end character included.
    void OnPacket(const QByteArray &packet);
    void OnTimeOut();
    // The device went away; the port is closed already.
    void DeviceLost();

private:
    void DoPacket(const QByteArray &bytes);
    void splitPackets();

    PortDirectory &ports_;
    SerialLine line_;
    QByteArray inBuffer;
    QString serialNum_;
    quint32 FBaudRate = 115200;
    quint32 FTimeOut = 1000;
    QString FComNumber;
    quint8 FDataBits = 8, FParity = 0, FStopBits = 0;
    bool FOpen = false, FEnabled = false;
};

} // namespace kv
