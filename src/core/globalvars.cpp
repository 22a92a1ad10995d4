#include "core/globalvars.h"

#include "core/numtext.h"
#include "core/strnglib.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kv {

void InitCalibrationRec(TCalibrationRec &rec)
{
    rec.incal = false;
    rec.offset = 0;
    rec.scale = 0;
}

void Round_Off(double &number, int places, bool /*roff*/)
{
    if (places < 0 || !std::isfinite(number))
        return;
    // The product is formed in quad precision so it is exact: a half is judged on the stored double value,
    // never on a rounding error of the multiplication.
    __float128 f = 1;
    for (int i = 0; i < places; ++i)
        f *= 10;
    const __float128 x = static_cast<__float128>(number) * f;
    const __float128 limit = static_cast<__float128>(4611686018427387904.0); // 2^62
    if (x >= limit || x <= -limit)
        return; // no decimals left to round at this magnitude
    const __float128 half = static_cast<__float128>(number >= 0 ? 0.5 : -0.5);
    const long long t = static_cast<long long>(x + half); // truncates towards zero
    if (places <= 22 && (t < (1LL << 53) && t > -(1LL << 53)))
        number = static_cast<double>(t) / static_cast<double>(f);
    else
        number = static_cast<double>(static_cast<__float128>(t) / f);
    if (number == 0)
        number = 0; // no negative zero on display
}

double RoundedOff(double number, int places)
{
    Round_Off(number, places);
    return number;
}

int Decimal_Precision(double rdata, int limit, bool hundreths)
{
    int d = 0;
    if (std::abs(double(limit)) > std::abs(rdata))
        d = 1;
    if (hundreths && rdata < 100)
        ++d;
    return d;
}

QString FormatData(double rdata, int limit, bool hundreths)
{
    const int d = Decimal_Precision(rdata, limit, hundreths);
    double v = rdata;
    Round_Off(v, d);
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    if (std::abs(v) >= 1e10)
        return loc.toString(v, 'E', 9);
    return loc.toString(v, 'f', d);
}

double TimeToSeconds(double intime_days) { return intime_days * 86400.0; }

QString TimeInterval(double intime, bool largetime, bool micro, bool dohours)
{
    // Beyond 2^63 seconds there is no whole number to write.
    if (intime < 0 || !(intime < 0x1p63))
        return QStringLiteral("--:--");
    // Seconds and milliseconds apart, so the seconds may use all 63 bits; the milliseconds are rounded up
    // by a hair, so a clock of 1.2 s held as 1.19999... still reads 1.2.
    const double whole = std::floor(intime);
    qint64 n = static_cast<qint64>(whole);
    int msPart = static_cast<int>(std::floor((intime - whole) * 1000.0 + 1e-6));
    if (msPart >= 1000) {
        ++n;
        msPart -= 1000;
    }
    const int width = largetime ? 3 : 2;
    QString out;
    if (dohours) {
        QString h = QString::number(n / 3600);
        PrePad(QLatin1Char('0'), h, width);
        out = h + QLatin1Char(':');
        n %= 3600;
    }
    // Wide minutes only when they are the leading field.
    QString m = QString::number(n / 60);
    PrePad(QLatin1Char('0'), m, dohours ? 2 : width);
    QString s = QString::number(n % 60);
    PrePad(QLatin1Char('0'), s, 2);
    out += m + QLatin1Char(':') + s;
    if (micro) {
        const int tenths = msPart / 100;
        out += localeDecimalPoint() + QString::number(tenths);
    }
    return out;
}

namespace {

// One field of a time text: blanks (unfilled mask digits) are dropped; an all-blank field counts as 0.
// Read in place: stored runs read every row's time this way, so it must not allocate.
std::optional<int> timeField(QStringView f)
{
    qint64 v = 0;
    for (QChar c : f) {
        if (c == QLatin1Char(' '))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
        if (v > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(v);
}

// A text without any ":" keeps the positional reading: digits filled in front to mmss or hhmmss.
std::optional<int> readTimeNoColon(QString t, bool dohrs)
{
    t.remove(QLatin1Char(' '));
    if (t.isEmpty())
        return std::nullopt;
    PrePad(QLatin1Char('0'), t, dohrs ? 6 : 4);
    const auto mm = timeField(t.mid(0, 2));
    const auto ss = timeField(t.mid(2, 2));
    if (!mm || !ss)
        return std::nullopt;
    return *mm * 60 + *ss;
}

} // namespace

std::optional<int> ReadTimeText(const QString &intime, bool dohrs)
{
    if (!intime.contains(QLatin1Char(':')))
        return readTimeNoColon(intime, dohrs);
    // One pass without allocating: a stored run's graph reads every row's time. Up to three fields of
    // ASCII digits (blanks are unfilled mask digits and dropped; an empty field counts as 0), and stored
    // times carry tenths after the seconds ("01:02:03.4" or "01:02:03,4"), of which whole seconds are read.
    constexpr qint64 field_max = std::numeric_limits<int>::max();
    qint64 fields[3] = {0, 0, 0};
    int done = 0;       // fields ended by a colon
    qint64 value = 0;   // the field being read
    qint64 tenths = 0;  // the digits after the separator, checked like a field
    bool inTenths = false;
    for (QChar c : intime) {
        const char16_t u = c.unicode();
        if (u == ' ')
            continue;
        if (u >= '0' && u <= '9') {
            qint64 &v = inTenths ? tenths : value;
            v = v * 10 + (u - '0');
            if (v > field_max)
                return std::nullopt;
        } else if (u == ':') {
            if (inTenths || done == 2)
                return std::nullopt; // a separator before the last field, or more than three fields
            fields[done++] = value;
            value = 0;
        } else if ((u == '.' || u == ',') && !inTenths) {
            inTenths = true;
        } else {
            return std::nullopt;
        }
    }
    fields[done] = value;
    // Filled from the right: the last field is the seconds.
    const qint64 h = done == 2 ? fields[0] : 0;
    const qint64 m = fields[done - 1];
    const qint64 sec = fields[done];
    // Each field fits an int, so the sum fits 64 bits.
    const qint64 secs = h * 3600 + m * 60 + sec;
    if (secs > max_run_seconds)
        return std::nullopt;
    return int(secs);
}

int ReverseTime(const QString &intime, bool dohrs, bool /*micro*/) { return ReadTimeText(intime, dohrs).value_or(0); }

std::optional<QString> timeByFields(const QString &text, bool hours, int minimum, int width)
{
    if (!text.contains(QLatin1Char(':')))
        return std::nullopt;
    for (const QChar c : text)
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char(' ') && c != QLatin1Char(':'))
            return std::nullopt;
    const std::optional<int> secs = ReadTimeText(text, hours);
    if (!secs)
        return std::nullopt;
    const QString out = TimeInterval(std::max(*secs, minimum), false, false, hours);
    if (out.size() > width)
        return std::nullopt;
    return out;
}

QString LongTimeText(const QLocale &locale, const QTime &time)
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return locale.toString(time, format.trimmed());
}

QString CheckPath(const QString &inPath, const QString &startupPath)
{
    const qsizetype cut = std::max(inPath.lastIndexOf(QLatin1Char('/')), inPath.lastIndexOf(QLatin1Char('\\')));
    const QString folder = cut >= 0 ? inPath.left(cut + 1) : QString();
    const QString result = (!folder.isEmpty() && QFileInfo(folder).isDir()) ? folder : startupPath;
    if (!result.isEmpty())
        QDir::setCurrent(result);
    return result;
}

} // namespace kv
