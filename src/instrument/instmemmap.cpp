/*
 * Describes the parameter memory as a table of rows, each giving a byte address, a width and the
 * TMemRec member, and uses one visitor pair to write and read those members as hex.
 * AssembleScratchPad walks the rows in address order, fills the gaps with 'F' and computes the
 * checksum just before the last row. DecodeScratchPad reads every row from its address and then
 * checks the checksum. The link uses ParseScratchPad, VerifyScratchPad and CompareMemRecord to
 * accept a received block and to confirm a write by reading it back.
 */
#include "instrument/instmemmap.h"

#include "instrument/hexcodec.h"
#include "instrument/vktcomms.h"

#include <cmath>

namespace kv {

// Rows must rise by address without overlap, and CheckSum must stay last. Padding only grows the
// text, so a row out of order would land past its address. Numeric widths must match the encoders:
// 1, 2 and 4 bytes give 2, 4 and 8 digits.
const std::array<ScratchVar, NumSVars> ScratchVars = {{
    {"Channel", sv_byte, 0x10, 1, &TMemRec::Channel},
    {"Direction", sv_byte, 0x11, 1, &TMemRec::Direction},
    {"Windings", sv_byte, 0x12, 1, &TMemRec::Windings},
    {"SampRate", sv_word, 0x13, 2, &TMemRec::SampRate},
    {"PulseRate", sv_single, 0x18, 4, &TMemRec::PulseRate},
    {"AccRate", sv_single, 0x1C, 4, &TMemRec::AccRate},
    {"FWVer", sv_text, 0x40, 8, &TMemRec::FWVer},
    {"HWVer", sv_text, 0x48, 8, &TMemRec::HWVer},
    {"PCBSerNo", sv_text, 0x50, 8, &TMemRec::PCBSerNo},
    {"IDString", sv_text, 0x60, 16, &TMemRec::IDString},
    {"ManfDate", sv_text, 0x70, 8, &TMemRec::ManfDate},
    {"UnitSerNo", sv_text, 0x78, 8, &TMemRec::UnitSerNo},
    {"CalDate", sv_text, 0x80, 8, &TMemRec::CalDate},
    {"CalChkDate", sv_text, 0x88, 8, &TMemRec::CalChkDate},
    {"TqScale", sv_single, 0x90, 4, &TMemRec::TqScale},
    {"TqOff", sv_single, 0x94, 4, &TMemRec::TqOff},
    {"RTDScale", sv_single, 0x98, 4, &TMemRec::RTDScale},
    {"RTDOff", sv_single, 0x9C, 4, &TMemRec::RTDOff},
    {"PSIscale", sv_single, 0xA0, 4, &TMemRec::PSIscale},
    {"PSIOff", sv_single, 0xA4, 4, &TMemRec::PSIOff},
    {"TorqueMult", sv_word, 0xA8, 2, &TMemRec::TorqueMult},
    {"CheckSum", sv_byte, 0xFF, 1, &TMemRec::CheckSum},
}};

namespace {

// That is 510 characters; the checksum's own two characters, 510..511, are left out.
constexpr qsizetype checked_len = scratch_len - 2; // the checksum covers bytes 0x00..0xFE

// Lets std::visit choose the lambda by the type of the member pointer held in the row.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// clang 14 does not deduce an aggregate's template arguments by itself.
template <class... F>
Overload(F...) -> Overload<F...>;

QByteArray encode(const ScratchVar &v, const TMemRec &rec)
{
    return std::visit(
        Overload{
            [&](quint8 TMemRec::*m) { return ByteToHexStr(rec.*m); },
            [&](quint16 TMemRec::*m) { return WordToHexStr(rec.*m); },
            [&](float TMemRec::*m) { return SingleToHexStr(rec.*m); },
            [&](QString TMemRec::*m) {
                // A text is trimmed, cut to the field's width and padded with "0". For example,
                // "AB" in an 8-byte field becomes "4142" followed by twelve zeros. A character
                // above 255 is still one byte ("?"), so the field never overflows.
                return StrToHexStr(TrimControl(rec.*m).left(v.bytes)).leftJustified(2 * v.bytes, '0');
            },
        },
        v.member);
}

void decode(const ScratchVar &v, const QByteArray &text, TMemRec &rec)
{
    // The zero padding decodes to code 0, which HexStrToStr trims away, so a text read back equals
    // the trimmed text that was written.
    std::visit(Overload{
                   [&](quint8 TMemRec::*m) { rec.*m = HexStrToByte(text); },
                   [&](quint16 TMemRec::*m) { rec.*m = HexStrToWord(text); },
                   [&](float TMemRec::*m) { rec.*m = HexStrToSingle(text); },
                   [&](QString TMemRec::*m) { rec.*m = HexStrToStr(text); },
               },
               v.member);
}

// NaN compares unequal to itself, so two NaN values are matched by isnan instead.
bool sameSingle(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

QByteArray AssembleScratchPad(TMemRec &rec)
{
    QByteArray out;
    out.reserve(scratch_len);
    for (const ScratchVar &v : ScratchVars) {
        // Pads with 'F' up to the row's address. SampRate ends at byte 0x15 (42 characters), so
        // PulseRate at 0x18 adds "FFFFFF" and starts at character 48.
        out = out.leftJustified(2 * v.address, 'F');
        // At this point out holds exactly 510 characters, every byte before 0xFF, so the checksum
        // covers them and is then written in its own place.
        if (&v == &ScratchVars.back())
            rec.CheckSum = CalcCheckSum(out, false);
        out += encode(v, rec);
    }
    return out.leftJustified(scratch_len, 'F');
}

bool DecodeScratchPad(const QByteArray &block, TMemRec &rec)
{
    // A block that is too short still fills every member: an empty slice gives the readers'
    // all-ones values, a NaN, or empty text.
    for (auto it = ScratchVars.rbegin(); it != ScratchVars.rend(); ++it)
        decode(*it, block.mid(2 * it->address, 2 * it->bytes), rec);
    // rec is filled even when the checksum fails; the return value alone reports it.
    return block.size() == scratch_len &&
           CheckSumFieldMatches(block.mid(checked_len, 2), CalcCheckSum(block.left(checked_len), false));
}

bool ParseScratchPad(SharedState &st, const QByteArray &block)
{
    st.incommingScratch = block;
    const bool ok = DecodeScratchPad(block, st.TempMemRec);
    // During a write, TempMemRec holds the read-back that the link compares with what was written;
    // it copies the record on only when the two match.
    if (st.writtingVKTparameters) {
        st.writtingVKTparameters = false;
    } else {
        st.currentMemRec = st.TempMemRec;
        st.nextMemRec = st.TempMemRec;
    }
    return ok;
}

bool VerifyScratchPad(const TMemRec &rec, bool checksumOk)
{
    return checksumOk && rec.IDString.contains(QLatin1String("VKT")) && rec.UnitSerNo.size() >= 7;
}

bool CompareMemRecord(const TMemRec &a, const TMemRec &b)
{
    // CheckSum is compared as well, so two records whose fields all match have the same checksum
    // byte too.
    return a.Channel == b.Channel && a.Direction == b.Direction && a.Windings == b.Windings &&
           a.SampRate == b.SampRate && sameSingle(a.PulseRate, b.PulseRate) && sameSingle(a.AccRate, b.AccRate) &&
           a.FWVer == b.FWVer && a.HWVer == b.HWVer && a.UnitSerNo == b.UnitSerNo && a.PCBSerNo == b.PCBSerNo &&
           a.IDString == b.IDString && a.ManfDate == b.ManfDate && a.CalDate == b.CalDate &&
           a.CalChkDate == b.CalChkDate && sameSingle(a.TqScale, b.TqScale) && sameSingle(a.TqOff, b.TqOff) &&
           sameSingle(a.RTDScale, b.RTDScale) && sameSingle(a.RTDOff, b.RTDOff) &&
           sameSingle(a.PSIscale, b.PSIscale) && sameSingle(a.PSIOff, b.PSIOff) && a.TorqueMult == b.TorqueMult &&
           a.CheckSum == b.CheckSum;
}

} // namespace kv
