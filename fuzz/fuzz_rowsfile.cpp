// The rows file of a run: any row (any doubles, any texts, any date) written as a line, and as a file of a
// few lines, comes back exactly as it went in; a file cut anywhere gives back only rows that were written;
// and any text read as a line is a row that writes and reads back the same.
#include "fuzzsupport.h"
#include "datastore/runjournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

using namespace kv;

namespace {

// Reads the fuzzer input from front to back. Reads past the end come back short and zero-filled,
// so an input of any size still gives a complete row.
class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    template <typename T>
    T take()
    {
        T v{};
        // Copies at most the bytes that remain, and the rest of v stays zero from its value
        // initialisation. For example, with 3 bytes left, a double gets 3 bytes and 5 zero bytes,
        // and p_ stops at end_.
        const size_t n = std::min(sizeof v, size_t(end_ - p_));
        std::memcpy(&v, p_, n);
        p_ += n;
        return v;
    }
    // A text as the program may hold one: UTF-16 code units as they come (half pairs, NUL, line breaks),
    // or UTF-8 bytes.
    QString text()
    {
        // The low six bits of the mode byte give a length from 0 to 63, capped at half of the
        // remaining bytes. The high bit picks raw UTF-16 units of two bytes each over UTF-8 bytes.
        // For example, mode 0x85 with 20 bytes left gives 5 units and uses 10 bytes.
        const uint8_t mode = take<uint8_t>();
        const size_t n = std::min(size_t(mode & 0x3f), size_t(end_ - p_) / 2);
        QString t;
        if (mode & 0x80) {
            t = QString(qsizetype(n), Qt::Uninitialized);
            std::memcpy(t.data(), p_, n * 2);
            p_ += n * 2;
        } else {
            t = QString::fromUtf8(reinterpret_cast<const char *>(p_), qsizetype(n));
            p_ += n;
        }
        // Empty texts the program holds are empty, not null.
        return t.isNull() ? QStringLiteral("") : t;
    }
    QDateTime date()
    {
        // Years 1 to 9999, as the wall clock gives them.
        static const qint64 first = QDateTime(QDate(1, 1, 2), QTime(0, 0)).toMSecsSinceEpoch();
        static const qint64 last = QDateTime(QDate(9999, 12, 30), QTime(0, 0)).toMSecsSinceEpoch();
        // Zero gives an invalid date, so rows with no CreateDate are tested as well. Any other
        // value is reduced modulo the span and added to first, so 1 gives first plus one
        // millisecond.
        const auto v = take<quint64>();
        if (v == 0)
            return QDateTime();
        return QDateTime::fromMSecsSinceEpoch(first + qint64(v % quint64(last - first)));
    }

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

bool sameDouble(double a, double b)
{
    // Any NaN matches any NaN whatever its payload. Other values must match bit for bit, so 0.0
    // and -0.0 count as different.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A null text coming back where an empty one went in counts as a difference.
bool sameText(const QString &a, const QString &b) { return a == b && a.isNull() == b.isNull(); }

// The wall-clock text the databases store.
bool sameDate(const QDateTime &a, const QDateTime &b)
{
    // Only the date and time fields are compared, not the zone or offset.
    return a.isValid() == b.isValid() && (!b.isValid() || (a.date() == b.date() && a.time() == b.time()));
}

bool sameRow(const RunRow &got, const RunRow &want)
{
    // The variant index is checked first, so the std::get calls below always find the alternative
    // they ask for.
    if (got.index() != want.index())
        return false;
    if (const auto *w = std::get_if<RawDataRow>(&want)) {
        const auto &g = std::get<RawDataRow>(got);
        return g.DataID == w->DataID && sameDouble(g.viscosity, w->viscosity) && sameDouble(g.torque, w->torque) &&
               sameDouble(g.speed, w->speed) && sameDouble(g.temperature, w->temperature) && g.pressure == w->pressure &&
               sameDouble(g.sstress, w->sstress) && sameDouble(g.srate, w->srate) && sameDouble(g.bathtemp, w->bathtemp) &&
               sameText(g.dataint, w->dataint) && g.docalc == w->docalc && sameText(g.testtime, w->testtime) &&
               sameText(g.rawdata, w->rawdata) && sameDate(g.CreateDate, w->CreateDate);
    }
    const auto &w = std::get<PLDataRow>(want);
    const auto &g = std::get<PLDataRow>(got);
    return g.DataID == w.DataID && sameDouble(g.nprime, w.nprime) && sameDouble(g.kprime, w.kprime) &&
           sameDouble(g.correlation, w.correlation) && sameDouble(g.avgtemp, w.avgtemp) && sameText(g.testtime, w.testtime) &&
           sameDate(g.CreateDate, w.CreateDate) && sameText(g.disp_units, w.disp_units);
}

// A job whose work holds neither row type gives a default-constructed RunRow.
RunRow rowOf(const RunJob &job)
{
    if (const auto *r = std::get_if<RawDataRow>(&job.work))
        return *r;
    if (const auto *p = std::get_if<PLDataRow>(&job.work))
        return *p;
    return RunRow();
}

RunRow makeRow(Bytes &b, int dataId)
{
    // The low bit of the first byte picks the row type. The fields are then read in a fixed order,
    // so the same bytes always make the same row.
    if (b.take<uint8_t>() & 1) {
        PLDataRow r;
        r.DataID = dataId;
        r.nprime = b.take<double>();
        r.kprime = b.take<double>();
        r.correlation = b.take<double>();
        r.avgtemp = b.take<double>();
        r.testtime = b.text();
        r.CreateDate = b.date();
        r.disp_units = b.text();
        return r;
    }
    RawDataRow r;
    r.DataID = dataId;
    r.viscosity = b.take<double>();
    r.torque = b.take<double>();
    r.speed = b.take<double>();
    r.temperature = b.take<double>();
    r.pressure = b.take<int>();
    r.sstress = b.take<double>();
    r.srate = b.take<double>();
    r.bathtemp = b.take<double>();
    r.dataint = b.text();
    r.docalc = b.take<int>();
    r.testtime = b.text();
    r.rawdata = b.text();
    r.CreateDate = b.date();
    return r;
}

RunJobWork workOf(const RunRow &row)
{
    return std::visit([](const auto &r) { return RunJobWork(r); }, row);
}

QString folder()
{
    // Made once per process, under /dev/shm when that folder exists and otherwise under the system
    // temporary path. QTemporaryDir removes it when the static is destroyed.
    static QTemporaryDir dir(QDir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                                 .filePath(QStringLiteral("fuzz_rowsfile-XXXXXX")));
    return dir.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Any text read as a line is a row that writes and reads back the same.
    kvfuzz::eachText(data, size, [](const QString &t) {
        // Each text is tried in both line forms. A line written by runRowLine must then be
        // recognised by readRunRowLine with its default form.
        for (const RowLineForm form : {RowLineForm::Plain, RowLineForm::Escaped})
            if (const auto row = readRunRowLine(t, form)) {
                const auto again = readRunRowLine(runRowLine(row->first, row->second));
                FUZZ_EXPECT(again && again->first == row->first && sameRow(again->second, row->second));
            }
    });

    Bytes b(data, size);
    // The low bit of head picks the table set. The data ID is the 16-bit value plus one, so it
    // lies from 1 to 65536 and is never 0.
    const uint8_t head = b.take<uint8_t>();
    const int dataId = 1 + int(b.take<uint16_t>());
    const RunTables tables = head & 1 ? RunTables::Staging : RunTables::Permanent;
    const RunRow row = makeRow(b, dataId);
    const QString line = runRowLine(tables, row);
    // Texts may hold line breaks, so the written line must have none of its own for the file to
    // stay one row per line.
    FUZZ_EXPECT(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
    const auto back = readRunRowLine(line);
    FUZZ_EXPECT(back && back->first == tables && sameRow(back->second, row));

    // A file of a few lines; then the same file cut short.
    const RunRow second = makeRow(b, dataId);
    // The first row is used twice, with a Permanent row between the two copies, so the read-back
    // checks both the order and the table set of each job.
    const std::vector<RunJob> jobs = {{tables, workOf(row)}, {RunTables::Permanent, workOf(second)}, {tables, workOf(row)}};
    // The pointers stay valid because jobs is not changed after this point.
    std::vector<const RunJob *> all;
    for (const RunJob &j : jobs)
        all.push_back(&j);
    const QString database = b.text();
    // The database name comes from the fuzz bytes, and the file name from the data ID.
    RunRowsJournal journal(dataId, database, {folder()}, QStringLiteral("unstored_run_%1_fuzz.csv").arg(dataId));
    FUZZ_EXPECT(journal.append(all, all));
    QString why;
    const auto contents = RunRowsJournal::read(journal.file(), &why);
    FUZZ_EXPECT(contents && contents->dataId == dataId && contents->database == database && contents->unreadable == 0);
    FUZZ_EXPECT(contents->jobs.size() == jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
        FUZZ_EXPECT(contents->jobs[i].tables == jobs[i].tables && sameRow(rowOf(contents->jobs[i]), rowOf(jobs[i])));

    QFile f(journal.file());
    // The cut lies from 0 to the file size inclusive. For example, for a 300-byte file, a value of
    // 1000 gives 1000 % 301 = 97.
    const qint64 cut = qint64(b.take<uint32_t>() % quint32(f.size() + 1));
    FUZZ_EXPECT(f.resize(cut));
    const auto partial = RunRowsJournal::read(journal.file(), &why);
    // A cut file must still read. It gives back the written jobs in order from the start, with at
    // most one unreadable line.
    FUZZ_EXPECT(partial && partial->jobs.size() <= jobs.size() && partial->unreadable <= 1);
    for (size_t i = 0; i < partial->jobs.size(); ++i)
        FUZZ_EXPECT(partial->jobs[i].tables == jobs[i].tables && sameRow(rowOf(partial->jobs[i]), rowOf(jobs[i])));
    // The file is removed so the next input's journal does not find it.
    journal.remove();
    return 0;
}
