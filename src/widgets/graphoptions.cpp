/*
 * Reads and writes graph options as INI-style text, and keeps their values consistent while they
 * are edited. formatOptions lays out [TEXT], [GENERAL], [AXIS_n] and [LINE_n] sections, and
 * writeGraphOptionsFile hands those bytes to writeOwnWholeFile. Reading goes the other way:
 * decodeFile turns the bytes into text, parseIni builds a table of sections and keys by lower-case
 * name, and Reader pulls typed values with defaults. parseGraphOptions fills a copy and commits it
 * to io only when every value read was valid. Colours are packed red, green and blue integers, and
 * negative ones stand for palette roles through mapStoredColour.
 */
#include "widgets/graphoptions.h"

#include "core/filesave.h"
#include "core/numtext.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>

#include <cmath>
#include <optional>

namespace kv {

// Order matters: a stored Marker_shape is an index into these eleven names, and the reader accepts
// 0 to 10.
const QStringList &markerShapeNames()
{
    static const QStringList names{QStringLiteral("Circle"),        QStringLiteral("Square"),
                                   QStringLiteral("Diamond"),       QStringLiteral("Cross"),
                                   QStringLiteral("Plus"),          QStringLiteral("Triangle Up"),
                                   QStringLiteral("Triangle Down"), QStringLiteral("Triangle Left"),
                                   QStringLiteral("Triangle Right"), QStringLiteral("Vertical Line"),
                                   QStringLiteral("Horizontal Line")};
    return names;
}

qint32 toColorRef(const QColor &c)
{
    // Red in the low byte, green in the next, blue in the third; (255, 128, 0) gives 255 + 128·256
    // = 33023. Alpha is dropped, so the result is never negative.
    return qint32(quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16));
}

QColor fromColorRef(qint32 v)
{
    const quint32 u = quint32(v);
    // Inverse of toColorRef; the top byte is ignored.
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

qint32 mapStoredColour(qint32 v, const QPalette &p)
{
    // Non-negative values are plain colours and pass through unchanged.
    if (v >= 0)
        return v;
    using R = QPalette::ColorRole;
    R role = R::Window;
    QPalette::ColorGroup group = QPalette::Active;
    // A negative value chooses a palette colour by its low byte alone: 2147483653 read as a 32-bit
    // value is negative, and its low byte 5 gives the Base role of the Active group.
    switch (quint32(v) & 0xFF) {
    case 0:  // scroll bar
    case 15: // button face
    case 4:  // menu
    case 30: // menu bar
        role = R::Button;
        break;
    case 5: // window
        role = R::Base;
        break;
    case 6:  // window frame
    case 21: // 3-D dark shadow
        role = R::Shadow;
        break;
    case 7:  // menu text
    case 8:  // window text
        role = R::Text;
        break;
    case 18: // button text
        role = R::ButtonText;
        break;
    case 2:  // active caption
    case 13: // highlight
    case 27: // gradient active caption
    case 29: // menu highlight
        role = R::Highlight;
        break;
    case 9:  // caption text
    case 14: // highlight text
        role = R::HighlightedText;
        break;
    case 3:  // inactive caption
    case 28: // gradient inactive caption
        role = R::Highlight;
        group = QPalette::Inactive;
        break;
    case 19: // inactive caption text
        role = R::HighlightedText;
        group = QPalette::Inactive;
        break;
    case 16: // button shadow
        role = R::Dark;
        break;
    case 20: // button highlight
        role = R::Light;
        break;
    case 22: // 3-D light
        role = R::Midlight;
        break;
    case 10: // active border
    case 11: // inactive border
        role = R::Mid;
        break;
    case 17: // grey text
        role = R::Text;
        group = QPalette::Disabled;
        break;
    case 23: // tool-tip text
        role = R::ToolTipText;
        break;
    case 24: // tool-tip background
        role = R::ToolTipBase;
        break;
    case 26: // hot-tracked item
        role = R::Link;
        break;
    default: // desktop, application workspace and unknown numbers
        role = R::Window;
        break;
    }
    // The result is always non-negative, so a colour that has been read holds a plain colour.
    return toColorRef(p.color(group, role));
}

namespace {

// ---------------------------------------------------------------- writing

QString b(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }

// A text value as the reader gives it back: readers trim the value and drop one pair of enclosing quotes,
// so a text that starts or ends with a blank, or is itself enclosed in quotes, is written inside a pair of
// quotes. A line break would end the entry, so it is written as a blank.
QString textValue(QString v)
{
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (v.isEmpty())
        return v;
    // For example " Probe" is written as "\" Probe\"", and 'a' in single quotes is written inside
    // double quotes, which the reader strips back to 'a'.
    const bool blankEnds = v.front().isSpace() || v.back().isSpace();
    const bool quoted = v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
                        v.back() == v.front();
    return blankEnds || quoted ? QLatin1Char('"') + v + QLatin1Char('"') : v;
}

void putFont(QStringList &out, const QString &prefix, const OptFont &f)
{
    out << prefix + QStringLiteral("_Charset=") + QString::number(f.charset)
        << prefix + QStringLiteral("_Color=") + QString::number(f.color)
        << prefix + QStringLiteral("_Name=") + textValue(f.name)
        << prefix + QStringLiteral("_Pitch=") + QString::number(f.pitch)
        << prefix + QStringLiteral("_Size=") + QString::number(f.size)
        << prefix + QStringLiteral("_Style=") + QString::number(f.style & 15);
}

QByteArray formatOptions(const GraphOptions &o)
{
    QStringList out;
    out << QStringLiteral("[TEXT]") << QStringLiteral("Title_Text=") + textValue(o.Title_text)
        << QStringLiteral("Subtitle_text=") + textValue(o.Subtitle_text) << QStringLiteral("Title_vis=") + b(o.Title_vis)
        << QStringLiteral("Subtitle_vis=") + b(o.Subtitle_vis) << QStringLiteral("Legend_vis=") + b(o.Legend_vis)
        << QStringLiteral("Labels_vis=") + b(o.Labels_vis);
    putFont(out, QStringLiteral("Title_font"), o.Title_font);
    putFont(out, QStringLiteral("Subtitle_font"), o.Subtitle_font);
    putFont(out, QStringLiteral("Legend_font"), o.Legend_font);
    putFont(out, QStringLiteral("Labels_font"), o.Labels_font);
    out << QString() << QStringLiteral("[GENERAL]") << QStringLiteral("Background=") + QString::number(o.Background)
        << QStringLiteral("Orientation=") + QString::number(o.Orientation)
        << QStringLiteral("Grid_vis=") + b(o.Grid_vis) << QStringLiteral("Grid_color=") + QString::number(o.Grid_color)
        << QStringLiteral("Auto_scale=") + b(o.Auto_scale);
    // As many axes as the options hold, at most kMaxGraphItems; the reader fills back only as many
    // as its own options already hold.
    for (int i = 0; i < o.Axes.size() && i < kMaxGraphItems; ++i) {
        const AxisRec &a = o.Axes[i];
        out << QString() << QStringLiteral("[AXIS_%1]").arg(i) << QStringLiteral("Minimum=") + toCText(a.Minimum)
            << QStringLiteral("Maximum=") + toCText(a.Maximum);
        putFont(out, QStringLiteral("Font"), a.Font);
        out << QStringLiteral("Scale=") + QString::number(a.Scale);
    }
    for (int i = 0; i < o.DataLines.size() && i < kMaxGraphItems; ++i) {
        const LineRec &l = o.DataLines[i];
        out << QString() << QStringLiteral("[LINE_%1]").arg(i) << QStringLiteral("Line_vis=") + b(l.Line_vis)
            << QStringLiteral("LineColor=") + QString::number(l.LineColor)
            << QStringLiteral("Line_size=") + QString::number(l.Line_size)
            << QStringLiteral("Marker_vis=") + b(l.Marker_vis)
            << QStringLiteral("Marker_size=") + QString::number(l.Marker_size)
            << QStringLiteral("Marker_hollow=") + b(l.Marker_hollow)
            << QStringLiteral("Marker_shape=") + QString::number(l.Marker_shape);
    }
    // The empty last entry makes the joined text end with a line break.
    out << QString();
    // UTF-8 with its byte-order mark, so readers that do not guess take it for what it is.
    return QByteArray("\xEF\xBB\xBF") + out.join(QLatin1Char('\n')).toUtf8();
}

// ---------------------------------------------------------------- reading

QString decodeWindows1252(const QByteArray &bytes)
{
    // 0x80..0x9F differ from Latin-1; the rest map one to one.
    static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    // Each byte gives exactly one character, and bytes outside 0x80 to 0x9F keep their own code
    // point.
    QString s;
    s.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        s.append(u >= 0x80 && u < 0xA0 ? QChar(high[u - 0x80]) : QChar(u));
    }
    return s;
}

std::optional<QString> decodeFile(const QByteArray &bytes)
{
    // UTF-16 is recognised only by its byte-order mark. Its body must be a whole number of 16-bit
    // units, so an odd size is refused.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool le = bytes.startsWith("\xFF\xFE");
        if (bytes.size() % 2 != 0)
            return std::nullopt;
        QStringDecoder dec(le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        // The two mark bytes are left out of the decoding.
        QString s = dec.decode(bytes.mid(2));
        // A text file holds no NUL, whatever its encoding, and no half of a surrogate pair (the decoder
        // lets one through); the writer could keep neither.
        if (dec.hasError() || s.contains(QChar(0)) || !QStringView(s).isValidUtf16())
            return std::nullopt;
        return s;
    }
    // Without a UTF-16 mark, a NUL byte means the bytes are not text.
    if (bytes.contains('\0'))
        return std::nullopt;
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(body);
    // Invalid UTF-8 is not refused: the bytes, with any UTF-8 mark already gone, are read as
    // Windows-1252, which takes any byte, so decoding cannot fail past this point.
    if (!utf8.hasError())
        return s;
    return decodeWindows1252(body);
}

using Section = QHash<QString, QString>;
using IniText = QHash<QString, Section>;

// Sections and keys by lower-case name; the first of two equal keys is kept.
std::optional<IniText> parseIni(const QString &text, QString *why)
{
    IniText ini;
    QString current;
    bool inSection = false;
    int lineNo = 0;
    // Lines are split on '\n' only; parseGraphOptions first turns each '\r' into '\n', so a CRLF
    // yields an empty line in between, which is skipped.
    for (QString line : text.split(QLatin1Char('\n'))) {
        ++lineNo;
        line = line.trimmed();
        // Blank and comment lines are skipped anywhere, before the first section as well.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            if (close < 0) {
                *why = QStringLiteral("line %1 opens a section without closing it").arg(lineNo);
                return std::nullopt;
            }
            // Anything after the ']' is ignored, and the name is trimmed and lower-cased, so "[
            // Text ]" and "[TEXT]" are one section.
            current = line.mid(1, close - 1).trimmed().toLower();
            inSection = true;
            ini[current]; // an empty section still counts
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // No '=' at all, or an '=' in first place (an empty key), stops the whole parse and puts
        // the line number in why.
        if (eq <= 0) {
            *why = QStringLiteral("line %1 is neither a section nor a key").arg(lineNo);
            return std::nullopt;
        }
        // Such a line is skipped only after passing the '=' check above.
        if (!inSection)
            continue; // keys before the first section belong to none
        const QString key = line.left(eq).trimmed().toLower();
        QString value = line.mid(eq + 1).trimmed();
        // One matching pair of single or double quotes is dropped; unmatched quotes stay as
        // written.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        Section &sec = ini[current];
        // A key repeated within a section keeps its first value, and a repeated section header
        // adds to the same table.
        if (!sec.contains(key))
            sec.insert(key, value);
    }
    // A file with only comments and blank lines is refused.
    if (ini.isEmpty()) {
        *why = QStringLiteral("it holds no section");
        return std::nullopt;
    }
    return ini;
}

// Values of one section with the defaults of missing keys; a value that is there but not a number
// marks the file as damaged.
class Reader {
public:
    // Only references are held, so the IniText and the palette must outlive the Reader.
    Reader(const IniText &ini, const QPalette &pal) : ini_(ini), pal_(pal) {}
    QString error;

    QString text(const char *sec, const QString &key, const QString &def) const
    {
        const Section *s = section(sec);
        return s && s->contains(key.toLower()) ? s->value(key.toLower()) : def;
    }
    qint64 integer(const char *sec, const QString &key, qint64 def)
    {
        const QString t = text(sec, key, QString());
        const Section *s = section(sec);
        // A missing section or key gives def without recording a failure.
        if (!s || !s->contains(key.toLower()))
            return def;
        if (auto v = parseInteger(t))
            return *v;
        // After parseInteger, hexadecimal with "$" or "0x" is tried: "$FF" and "0xff" both give
        // 255. Anything else records a failure and returns def.
        QString h = t.trimmed();
        bool ok = false;
        qint64 v = 0;
        if (h.startsWith(QLatin1Char('$')))
            v = h.mid(1).toLongLong(&ok, 16);
        else if (h.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            v = h.mid(2).toLongLong(&ok, 16);
        if (ok)
            return v;
        fail(sec, key, t);
        return def;
    }
    int number(const char *sec, const QString &key, int def, int lo, int hi)
    {
        const qint64 v = integer(sec, key, def);
        // For example Pitch 3 against the range 0 to 2 records a failure and returns def; a
        // missing key gives def without one.
        if (v < lo || v > hi) {
            fail(sec, key, QString::number(v));
            return def;
        }
        return int(v);
    }
    bool boolean(const char *sec, const QString &key, bool def)
    {
        const QString t = text(sec, key, QString()).trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        // Besides "true" and "false" in any case, any integer form is taken, and non-zero counts
        // as true, so "2" reads as true.
        return integer(sec, key, def ? 1 : 0) != 0;
    }
    double real(const char *sec, const QString &key, double def)
    {
        const Section *s = section(sec);
        if (!s || !s->contains(key.toLower()))
            return def;
        const QString t = s->value(key.toLower());
        const std::optional<double> v = parseNumber(t);
        // Infinite and NaN values are refused along with unreadable ones, so axis limits stay
        // finite.
        if (!v || !std::isfinite(*v)) {
            fail(sec, key, t);
            return def;
        }
        return *v;
    }
    qint32 colour(const char *sec, const QString &key, qint32 def)
    {
        const qint64 v = integer(sec, key, def);
        // Both signed and unsigned 32-bit readings are accepted: 4294967295 becomes -1, which is
        // negative, so mapStoredColour gives it a palette colour by its low byte 255, the Window
        // role.
        if (v < INT32_MIN || v > UINT32_MAX) {
            fail(sec, key, QString::number(v));
            return def;
        }
        return mapStoredColour(qint32(quint32(v)), pal_);
    }
    OptFont font(const char *sec, const QString &prefix)
    {
        OptFont f;
        f.charset = number(sec, prefix + QStringLiteral("_Charset"), 1, 0, 255);
        f.color = colour(sec, prefix + QStringLiteral("_Color"), 0);
        f.name = text(sec, prefix + QStringLiteral("_Name"), QStringLiteral("Arial"));
        // A name that is present but blank falls back to the same name as a missing one.
        if (f.name.trimmed().isEmpty())
            f.name = QStringLiteral("Arial");
        f.pitch = number(sec, prefix + QStringLiteral("_Pitch"), 0, 0, 2);
        f.size = number(sec, prefix + QStringLiteral("_Size"), 10, -1000, 1000);
        // The style is not range-checked, only cut to its low four bits, so 19 becomes 3.
        f.style = int(integer(sec, prefix + QStringLiteral("_Style"), 0)) & 15;
        return f;
    }

private:
    const Section *section(const char *sec) const
    {
        auto it = ini_.constFind(QString::fromLatin1(sec).toLower());
        return it == ini_.constEnd() ? nullptr : &*it;
    }
    void fail(const char *sec, const QString &key, const QString &value)
    {
        // Only the first failure is kept. Later ones still return their defaults but leave the
        // message as it is.
        if (error.isEmpty())
            error = QStringLiteral("[%1] %2 holds \"%3\", which is not a valid value")
                        .arg(QString::fromLatin1(sec), key, value);
    }
    const IniText &ini_;
    const QPalette &pal_;
};

} // namespace

bool writeGraphOptionsFile(const QString &path, const GraphOptions &o, QString *error)
{
    return writeOwnWholeFile(path, QStringLiteral("The graph options"), formatOptions(o), error);
}

bool parseGraphOptions(const QByteArray &bytes, GraphOptions &io, const QPalette &palette, QString *error)
{
    QString why;
    const std::optional<QString> text = decodeFile(bytes);
    if (!text) {
        if (error)
            *error = QStringLiteral("it is not a text file");
        return false;
    }
    QString normalised = *text;
    // Lone '\r' and CRLF line ends both become '\n' before the split.
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const std::optional<IniText> ini = parseIni(normalised, &why);
    if (!ini) {
        if (error)
            *error = why;
        return false;
    }

    Reader r(*ini, palette);
    // Values go into a copy, so io stays as it was on any failure. A field read here that has no
    // key in the file takes the fixed default given here, not io's old value.
    GraphOptions o = io;
    const char *T = "TEXT";
    o.Title_text = r.text(T, QStringLiteral("Title_Text"), QStringLiteral("Varnok Engineering Labs"));
    o.Subtitle_text = r.text(T, QStringLiteral("Subtitle_text"), QString());
    o.Title_vis = r.boolean(T, QStringLiteral("Title_vis"), true);
    o.Subtitle_vis = r.boolean(T, QStringLiteral("Subtitle_vis"), true);
    o.Legend_vis = r.boolean(T, QStringLiteral("Legend_vis"), true);
    o.Title_font = r.font(T, QStringLiteral("Title_font"));
    o.Subtitle_font = r.font(T, QStringLiteral("Subtitle_font"));
    o.Legend_font = r.font(T, QStringLiteral("Legend_font"));
    // Written as "Labels_font", read as "Labels_Font": one key, since names ignore case.
    o.Labels_vis = r.boolean(T, QStringLiteral("Labels_vis"), true);
    o.Labels_font = r.font(T, QStringLiteral("Labels_Font"));
    const char *G = "GENERAL";
    o.Background = r.colour(G, QStringLiteral("Background"), 12615680);
    o.Orientation = r.number(G, QStringLiteral("Orientation"), 1, 0, 1);
    o.Grid_vis = r.boolean(G, QStringLiteral("Grid_vis"), true);
    o.Grid_color = r.colour(G, QStringLiteral("Grid_color"), 0);
    o.Auto_scale = r.boolean(G, QStringLiteral("Auto_scale"), true);
    // The number of sections read follows the sizes already in io, capped at kMaxGraphItems; extra
    // sections in the file are ignored, and missing ones give defaults.
    for (int i = 0; i < o.Axes.size() && i < kMaxGraphItems; ++i) {
        // AXIS_0, AXIS_1 and so on; lookup ignores case, as written files use the same names.
        const QByteArray sec = QStringLiteral("AXIS_%1").arg(i).toLatin1();
        AxisRec &a = o.Axes[i];
        a.Minimum = r.real(sec.constData(), QStringLiteral("Minimum"), 0);
        a.Maximum = r.real(sec.constData(), QStringLiteral("Maximum"), 0);
        a.Font = r.font(sec.constData(), QStringLiteral("Font"));
        a.Scale = r.number(sec.constData(), QStringLiteral("Scale"), 0, 0, 1);
    }
    for (int i = 0; i < o.DataLines.size() && i < kMaxGraphItems; ++i) {
        const QByteArray sec = QStringLiteral("LINE_%1").arg(i).toLatin1();
        LineRec &l = o.DataLines[i];
        l.Line_vis = r.boolean(sec.constData(), QStringLiteral("Line_vis"), true);
        l.LineColor = r.colour(sec.constData(), QStringLiteral("LineColor"), 0);
        l.Line_size = r.number(sec.constData(), QStringLiteral("Line_size"), 2, 0, 255);
        l.Marker_vis = r.boolean(sec.constData(), QStringLiteral("Marker_vis"), true);
        l.Marker_size = r.number(sec.constData(), QStringLiteral("Marker_size"), 3, 0, 255);
        l.Marker_hollow = r.boolean(sec.constData(), QStringLiteral("Marker_hollow"), false);
        l.Marker_shape = r.number(sec.constData(), QStringLiteral("Marker_shape"), 0, 0, 10);
    }
    // Every key is read before the check, so the message names the first bad value in reading
    // order.
    if (!r.error.isEmpty()) {
        if (error)
            *error = r.error;
        return false;
    }
    io = o;
    return true;
}

bool readGraphOptionsFile(const QString &path, GraphOptions &io, const QPalette &palette, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    // A read error after opening is reported with the file's own error text, not as bad content.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return parseGraphOptions(bytes, io, palette, error);
}

} // namespace kv

namespace kv {

double acceptAxisMinimum(double v, const AxisRec &a)
{
    // A logarithmic axis cannot start at or below zero, so such a minimum becomes 1, without
    // comparing it with the maximum.
    if (a.Scale == 1 && v <= 0)
        return 1;
    // Otherwise the minimum is kept one unit below the maximum: maximum 10 and v 12 give 9.
    return v >= a.Maximum ? a.Maximum - 1 : v;
}

double acceptAxisMaximum(double v, const AxisRec &a)
{
    // For example, minimum 5 and v 3 give 6.
    return v <= a.Minimum ? a.Minimum + 1 : v;
}

void setAxisLog(AxisRec &a, bool log)
{
    a.Scale = log ? 1 : 0;
    // The minimum is corrected first so the maximum is checked against its new value: Minimum 0
    // and Maximum 0.5 become 1 and 2. Turning linear leaves both limits as they were.
    if (log) {
        a.Minimum = acceptAxisMinimum(a.Minimum, a);
        a.Maximum = acceptAxisMaximum(a.Maximum, a);
    }
}

void keepLineVisible(LineRec &l)
{
    // A data line showing neither line nor marker would not be seen; the line is turned on and the
    // marker left as it was.
    if (!l.Line_vis && !l.Marker_vis)
        l.Line_vis = true;
}

bool backgroundAllowed(qint32 colour, const GraphOptions &o)
{
    // A background is refused when it equals the colour of any data line, visible or not.
    for (const LineRec &l : o.DataLines)
        if (l.LineColor == colour)
            return false;
    return true;
}

bool lineColourAllowed(qint32 colour, int line, const GraphOptions &o)
{
    // A line colour must differ from the background and from every other line; the line's own
    // index is skipped, so keeping its current colour is allowed.
    if (colour == o.Background)
        return false;
    for (int i = 0; i < o.DataLines.size(); ++i)
        if (i != line && o.DataLines[i].LineColor == colour)
            return false;
    return true;
}

} // namespace kv
