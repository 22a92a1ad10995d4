// Times as typed, stored or read from files ("hh:mm:ss", "mm:ss", with tenths), and the texts the
// program writes of any number of seconds.
#include "fuzzsupport.h"
#include "core/globalvars.h"
#include "core/strnglib.h"

#include <QStringList>

#include <cstring>
#include <optional>

using namespace kv;

namespace {

// The reader written plainly (split into fields, each checked and converted by Qt): the program's
// one-pass reader must agree with it on every text.
std::optional<int> plainField(QString f)
{
    f.remove(QLatin1Char(' '));
    if (f.isEmpty())
        return 0;
    for (QChar c : f)
        if (!c.isDigit() || c.unicode() > 127)
            return std::nullopt;
    bool ok = false;
    const int v = f.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<int> plainReadTimeText(const QString &intime, bool dohrs)
{
    if (!intime.contains(QLatin1Char(':'))) {
        QString t = intime;
        t.remove(QLatin1Char(' '));
        if (t.isEmpty())
            return std::nullopt;
        PrePad(QLatin1Char('0'), t, dohrs ? 6 : 4);
        const auto mm = plainField(t.mid(0, 2));
        const auto ss = plainField(t.mid(2, 2));
        if (!mm || !ss)
            return std::nullopt;
        return *mm * 60 + *ss;
    }
    QStringList parts = intime.split(QLatin1Char(':'));
    if (parts.size() > 3)
        return std::nullopt;
    QString &last = parts.last();
    const qsizetype dec = std::max(last.indexOf(QLatin1Char('.')), last.indexOf(QLatin1Char(',')));
    if (dec >= 0) {
        if (!plainField(last.mid(dec + 1)))
            return std::nullopt;
        last.truncate(dec);
    }
    qint64 fields[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        const auto v = plainField(parts.at(i));
        if (!v)
            return std::nullopt;
        fields[3 - parts.size() + i] = *v;
    }
    const qint64 secs = fields[0] * 3600 + fields[1] * 60 + fields[2];
    if (secs > max_run_seconds)
        return std::nullopt;
    return int(secs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvfuzz::eachText(data, size, [](const QString &t) {
        for (bool hours : {true, false}) {
            FUZZ_EXPECT(ReadTimeText(t, hours) == plainReadTimeText(t, hours));
            const int secs = ReverseTime(t, hours);
            FUZZ_EXPECT(secs >= 0 && secs <= max_run_seconds);
            // A time read writes out as a text that reads back the same.
            FUZZ_EXPECT(ReverseTime(TimeInterval(secs, false, false, true), true) == secs);
            FUZZ_EXPECT(ReverseTime(TimeInterval(secs, true, true, true), true) == secs);
        }
    });
    if (size >= sizeof(double)) {
        double v;
        std::memcpy(&v, data, sizeof v);
        for (int form = 0; form < 8; ++form) {
            const QString text = TimeInterval(v, form & 1, form & 2, form & 4);
            FUZZ_EXPECT(!text.isEmpty());
            (void)ReverseTime(text, form & 4);
        }
        (void)TimeToSeconds(v);
    }
    return 0;
}
