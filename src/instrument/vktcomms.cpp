/*
 * Builds and checks the instrument's text frames. A checksum byte brings each frame's byte sum to
 * zero, and frames, replies and the memory block frames are assembled around it. The speed command
 * takes a pulse count derived from rpm. Speed changes are queued into the shared transmit buffer,
 * which SpeedCommandQueued scans for them.
 */
#include "instrument/vktcomms.h"

#include "instrument/hexcodec.h"

#include <cmath>

namespace kv {

// Bytes count as unsigned, and the result is the two's complement of the sum's low byte. For "GO",
// 0x47 + 0x4F = 0x96 and -0x96 & 0xFF = 0x6A, so 0x96 + 0x6A = 0x100, which wraps to 0.
quint8 CalcCheckSum(const QByteArray &instr, bool iswrite)
{
    qint32 sum = 0;
    for (char c : instr)
        sum += c == '?' ? (iswrite ? 0x85 : 0x84) : quint8(c);
    return quint8(-sum & 0xFF);
}

bool CheckSumFieldMatches(const QByteArray &field, quint8 sum)
{
    return field.size() == 2 && IsHexText(field) && CompareCheckSums(HexStrToByte(field), sum);
}

QByteArray GetHexCheckSum(const QByteArray &instr, bool iswrite)
{
    return ByteToHexStr(CalcCheckSum(instr, iswrite));
}

QByteArray FrameCommand(const QByteArray &body, bool iswrite)
{
    return body + GetHexCheckSum(body, iswrite) + frame_end;
}

// The lead byte itself is summed, not "?", so the iswrite choice only matters for a "?" inside the
// body, such as one in a written block.
QByteArray MemoryReadFrame()
{
    return FrameCommand(mem_read_lead + ByteToHexStr(0) + WordToHexStr(0));
}

QByteArray MemoryWriteFrame(const QByteArray &block)
{
    return FrameCommand(mem_write_lead + ByteToHexStr(0) + WordToHexStr(0) + block, true);
}

void Add_To_Transmit(SharedState &st, const QByteArray &instr)
{
    // Every producer and the loop that takes frames run on one thread, so there is nothing to wait for
    // while `transmitting` is set.
    if (instr.isEmpty())
        st.transmit_buffer.clear();
    else
        st.transmit_buffer.append(instr);
}

quint32 RPMtoPulses(double rpm)
{
    // 2.1 × 20000 / 60 is 700 pulses per rpm before truncation; PulsesToRPM divides by the
    // matching 42000 / 60.
    const long double p = static_cast<long double>(rpm) * gear_ratio * 20000.0L / 60.0L;
    if (!(p > 0)) // also a NaN speed
        return 0;
    // A speed beyond the 32-bit range saturates instead of overflowing the conversion.
    if (p >= 4294967295.0L)
        return 0xFFFFFFFFu;
    return static_cast<quint32>(std::truncl(p));
}

double PulsesToRPM(double pulses) { return pulses * 60.0 / 42000.0; }

QByteArray GetHexSpeed(double rpm)
{
    if (rpm < MinMaxSpeed[1])
        rpm = MinMaxSpeed[1];
    if (rpm > MinMaxSpeed[2])
        rpm = MinMaxSpeed[2];
    return DWordToHexStr(RPMtoPulses(rpm), 5);
}

QByteArray MBitsToHexStr(quint8 dir, quint8 wndgs, quint8 m)
{
    return QByteArray::number(dir) + QByteArray::number(wndgs) + QByteArray::number(m);
}

void GotoSpeed(SharedState &st, double inrpm, int stype)
{
    st.curr_rpm = inrpm;
    // The body is "PW", the speed digits, the fixed "90000" and three flags; the middle flag is 0
    // only for a zero speed, giving "101" for a stop and "111" otherwise.
    const QByteArray body = vktcmds[6] + GetHexSpeed(st.curr_rpm) + "90000" +
                            MBitsToHexStr(1, st.curr_rpm != 0 ? 1 : 0, 1);
    Add_To_Transmit(st, FrameCommand(body));
    if (stype == 0)
        Add_To_Transmit(st, FrameCommand(vktcmds[1]));
}

bool SpeedCommandQueued(const SharedState &st)
{
    const QByteArray go = FrameCommand(vktcmds[1]);
    for (const QByteArray &frame : st.transmit_buffer.frames())
        if (frame.startsWith(vktcmds[6]) || frame == go)
            return true;
    return false;
}

QByteArray MakeReply(const QByteArray &body, char status)
{
    const QByteArray text = body + status + '0';
    return text + GetHexCheckSum(text, false) + frame_end;
}

bool ReplyChecksumOk(const QByteArray &reply)
{
    if (reply.size() < 2)
        return false;
    return CheckSumFieldMatches(reply.right(2), CalcCheckSum(reply.left(reply.size() - 2), false));
}

} // namespace kv
