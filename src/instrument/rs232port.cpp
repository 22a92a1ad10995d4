/*
 * Wraps a SerialLine as the instrument's RS-232 port. Open checks PortNum and opens it in the
 * line's default 9600 8N1 format, and writes pass straight through. The line's received bytes,
 * reply time-outs and device loss come out again as RxChar, TimeOut, and Error(CE_IOE) followed by
 * DeviceLost. VaCommErrorText turns those flags into a message.
 */
#include "instrument/rs232port.h"

namespace kv {

QString VaCommErrorText(int errors)
{
    if (errors & CE_FRAME)
        return QStringLiteral("The hardware detected a framing error.");
    if (errors & CE_OVERRUN)
        return QStringLiteral("A character-buffer overrun has occurred. The next character is lost.");
    if (errors & CE_RXPARITY)
        return QStringLiteral("The hardware detected a parity error.");
    if (errors & CE_IOE)
        return QStringLiteral("An I/O error occurred during communications with the device.");
    if (errors & CE_RXOVER)
        return QStringLiteral("An input buffer overflow has occurred.");
    // Only the bare break flag gets the break text. A break together with a flag tested above
    // takes that flag's text; with any other flag it gives the empty string.
    if (errors == CE_BREAK)
        return QStringLiteral("Kelvora has detected activity on RS232 port, if VKT is powered on and connected,\r\n"
                              "then please switch instrument to remote operation and try to reestablish connection.   ");
    return {};
}

TVaComm::TVaComm(TimerSource &timers, QObject *parent) : QObject(parent), line_(timers)
{
    connect(&line_, &SerialLine::bytesReceived, this, &TVaComm::RxChar);
    connect(&line_, &SerialLine::replyTimedOut, this, &TVaComm::TimeOut);
    connect(&line_, &SerialLine::deviceLost, this, [this] {
        emit Error(CE_IOE);
        emit DeviceLost();
    });
}

bool TVaComm::Open()
{
    errorString_.clear();
    if (PortNum.isEmpty()) {
        errorString_ = QStringLiteral("No port given");
        return false;
    }
    if (line_.openDevice(PortNum, SerialLine::Format{}) == QSerialPort::NoError)
        return true;
    errorString_ = line_.errorString();
    return false;
}

void TVaComm::Close() { line_.closeDevice(); }

bool TVaComm::WriteText(const QByteArray &text) { return line_.writeBytes(text); }

} // namespace kv
