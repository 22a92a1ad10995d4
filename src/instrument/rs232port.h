#pragma once
// The RS-232 port: 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control, opened by system
// location. Received bytes go out as they come; line assembly is the owner's. Errors are reported as
// the communication error flags below; of these the serial driver can only ever report the I/O error
// (a device that went away).
#include "instrument/serialline.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace kv {

inline constexpr int CE_RXOVER = 0x0001;
inline constexpr int CE_OVERRUN = 0x0002;
inline constexpr int CE_RXPARITY = 0x0004;
inline constexpr int CE_FRAME = 0x0008;
inline constexpr int CE_BREAK = 0x0010;
inline constexpr int CE_IOE = 0x0400;

// The message for a set of error flags: the first of framing, overrun, parity, I/O and input overflow
// that is set, or the break text when the flags are exactly a break; "" for anything else.
QString VaCommErrorText(int errors);

class TVaComm : public QObject {
    Q_OBJECT
public:
    explicit TVaComm(TimerSource &timers, QObject *parent = nullptr);

    // The device to open ("" for none).
    QString PortNum;
    bool Active() const { return line_.isOpen(); }
    // Opens PortNum; false with the reason in errorString() when it cannot be opened.
    bool Open();
    // Closes the port and drops what was received or waiting to be sent.
    void Close();
    QString errorString() const { return errorString_; }
    // Writes every byte; false when the port is closed or refuses them.
    bool WriteText(const QByteArray &text);
    // Reply time-out in ms (0: none).
    void SetTimeOut(quint32 ms) { line_.setReplyTimeout(ms); }

signals:
    void RxChar(const QByteArray &bytes);
    void Error(int errors);
    void TimeOut();
    // The device went away; the port is closed already (Error with CE_IOE came first).
    void DeviceLost();

private:
    SerialLine line_;
    QString errorString_;
};

} // namespace kv
