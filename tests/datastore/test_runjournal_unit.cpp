// The rows file of a run: what goes in comes back as it went in, the file is the user's own and read only
// when it is, each of its lines names its own run, and a line that is no row is never lost.
#include "core/filesave.h"
#include "datastore/runjournal.h"

#include "testenv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace kv;

namespace {

const QString kDatabase = QStringLiteral("sqlite /lab/kelvora.db");

bool sameBits(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Field by field, doubles bit for bit, texts with their null-ness, dates as the wall clock the database stores.
void expectSameRow(const RunRow &got, const RunRow &want)
{
    ASSERT_EQ(got.index(), want.index());
    const auto sameText = [](const QString &a, const QString &b) {
        EXPECT_EQ(a, b);
        EXPECT_EQ(a.isNull(), b.isNull()) << a.toStdString();
    };
    const auto sameDate = [](const QDateTime &a, const QDateTime &b) {
        EXPECT_EQ(a.isValid(), b.isValid());
        if (b.isValid()) {
            EXPECT_EQ(a.date(), b.date());
            EXPECT_EQ(a.time(), b.time());
        }
    };
    if (const auto *w = std::get_if<RawDataRow>(&want)) {
        const auto &g = std::get<RawDataRow>(got);
        EXPECT_EQ(g.DataID, w->DataID);
        for (const auto &[a, b] : {std::pair{g.viscosity, w->viscosity}, {g.torque, w->torque}, {g.speed, w->speed},
                                   {g.temperature, w->temperature}, {g.sstress, w->sstress}, {g.srate, w->srate},
                                   {g.bathtemp, w->bathtemp}})
            EXPECT_TRUE(sameBits(a, b)) << a << " for " << b;
        EXPECT_EQ(g.pressure, w->pressure);
        EXPECT_EQ(g.docalc, w->docalc);
        sameText(g.dataint, w->dataint);
        sameText(g.testtime, w->testtime);
        sameText(g.rawdata, w->rawdata);
        sameDate(g.CreateDate, w->CreateDate);
    } else {
        const auto &g = std::get<PLDataRow>(got);
        const auto &ww = std::get<PLDataRow>(want);
        EXPECT_EQ(g.DataID, ww.DataID);
        for (const auto &[a, b] : {std::pair{g.nprime, ww.nprime}, {g.kprime, ww.kprime}, {g.correlation, ww.correlation},
                                   {g.avgtemp, ww.avgtemp}})
            EXPECT_TRUE(sameBits(a, b)) << a << " for " << b;
        sameText(g.testtime, ww.testtime);
        sameText(g.disp_units, ww.disp_units);
        sameDate(g.CreateDate, ww.CreateDate);
    }
}

RawDataRow rawRow(int dataId, int second)
{
    RawDataRow r;
    r.DataID = dataId;
    r.viscosity = 82.5;
    r.speed = 300;
    r.dataint = QStringLiteral("00:05.0");
    r.testtime = QStringLiteral("00:00:%1.0").arg(second, 2, 10, QLatin1Char('0'));
    r.rawdata = QStringLiteral("R,300,82.5");
    r.CreateDate = QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0)).addSecs(second);
    return r;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// A journal of run dataId in folder holding jobs; the file it wrote.
QString writeJournal(const QString &folder, int dataId, const std::vector<RunJob> &jobs)
{
    RunRowsJournal j(dataId, kDatabase, {folder}, RunRowsJournal::fileName(dataId, QDateTime(QDate(2026, 3, 4), QTime(10, 0))));
    std::vector<const RunJob *> all;
    for (const RunJob &job : jobs)
        all.push_back(&job);
    EXPECT_TRUE(j.append(all, all)) << j.error().toStdString();
    return j.file();
}

struct RoundTrip {
    const char *name;
    RunRow row;
};
void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.name; }

RoundTrip rawCase(const char *name, void (*change)(RawDataRow &))
{
    RawDataRow r = rawRow(7, 5);
    change(r);
    return {name, r};
}

RoundTrip plCase(const char *name, void (*change)(PLDataRow &))
{
    PLDataRow r;
    r.DataID = 7;
    r.nprime = 0.61;
    r.kprime = 12.25;
    r.correlation = 0.999;
    r.avgtemp = 25;
    r.testtime = QStringLiteral("00:01:00.0");
    r.CreateDate = QDateTime(QDate(2026, 3, 4), QTime(10, 1, 0, 250));
    r.disp_units = QStringLiteral("1:0:2");
    change(r);
    return {name, r};
}

class RowRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

const double kMax = std::numeric_limits<double>::max();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

// A row comes back from its line, and from a rows file, exactly as it went in.
TEST_P(RowRoundTrip, ComesBackAsItWentIn)
{
    const RunRow &row = GetParam().row;
    for (const RunTables t : {RunTables::Permanent, RunTables::Staging}) {
        const QString line = runRowLine(t, row);
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) << line.toStdString();
        const auto back = readRunRowLine(line);
        ASSERT_TRUE(back) << line.toStdString();
        EXPECT_EQ(back->first, t);
        expectSameRow(back->second, row);
    }
    // Whatever the locale the program runs in.
    kvtest::LocaleGuard german(QStringLiteral("de_DE"));
    QTemporaryDir folder;
    const RunJob job{RunTables::Permanent, std::visit([](const auto &r) { return RunJobWork(r); }, row)};
    const QString file = writeJournal(folder.path(), 7, {job, job});
    QString why;
    const auto contents = RunRowsJournal::read(file, &why);
    ASSERT_TRUE(contents) << why.toStdString();
    EXPECT_EQ(contents->unreadable, 0);
    ASSERT_EQ(contents->jobs.size(), 2u);
    for (const RunJob &j : contents->jobs)
        expectSameRow(std::visit(
                          [](const auto &w) -> RunRow {
                              if constexpr (std::is_same_v<std::decay_t<decltype(w)>, RawDataRow> ||
                                            std::is_same_v<std::decay_t<decltype(w)>, PLDataRow>)
                                  return w;
                              else
                                  return RawDataRow{};
                          },
                          j.work),
                      row);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RowRoundTrip,
    ::testing::Values(
        rawCase("NearHalfOfLastDecimal", [](RawDataRow &r) { r.viscosity = 0.44999999999999996; }),
        rawCase("SeventeenDigits", [](RawDataRow &r) { r.sstress = 369.42441499999984; }),
        rawCase("LargestDouble", [](RawDataRow &r) { r.torque = 1.797e308, r.speed = kMax, r.srate = -kMax; }),
        rawCase("NegativeZero", [](RawDataRow &r) { r.temperature = -0.0; }),
        rawCase("Denormals", [](RawDataRow &r) {
            r.bathtemp = std::numeric_limits<double>::denorm_min(), r.srate = -4.9e-320;
        }),
        rawCase("Infinities", [](RawDataRow &r) { r.viscosity = kInf, r.torque = -kInf; }),
        rawCase("NotANumber", [](RawDataRow &r) { r.speed = std::nan(""), r.sstress = -std::nan(""); }),
        rawCase("LineBreaksInTexts", [](RawDataRow &r) {
            r.rawdata = QStringLiteral("R,1\nqor_rawdata,9,1,1,1,1,0,1,1,1,\"x\",0,\"y\",\"z\",2026-01-01 00:00:00.000\r\n");
        }),
        rawCase("QuotesCommasBackslashes", [](RawDataRow &r) {
            r.rawdata = QStringLiteral("\"a\",b\\\"c\\\\,\\n\\u0041\"\"");
        }),
        rawCase("EmptyTextsAreNotNull", [](RawDataRow &r) { r.dataint = QStringLiteral(""), r.rawdata = QStringLiteral(""); }),
        rawCase("ControlsAndHalfPairs", [](RawDataRow &r) {
            r.rawdata = QString(QChar(0)) + QChar(u'\t') + QChar(0x7f) + QChar(0xd800) + QStringLiteral("x") + QChar(0xdc00) +
                        QStringLiteral("\U0001F600") + QChar(0xfeff) + QChar(0xffff);
        }),
        rawCase("DateToTheMillisecond", [](RawDataRow &r) { r.CreateDate = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)); }),
        rawCase("NoDate", [](RawDataRow &r) { r.CreateDate = QDateTime(); }),
        plCase("PowerLaw", [](PLDataRow &r) { r.correlation = 369.42441499999984, r.kprime = 1e-310; }),
        plCase("PowerLawTexts", [](PLDataRow &r) { r.disp_units = QStringLiteral("1:\"0\":2\n"), r.testtime = QStringLiteral(""); })),
    [](const auto &info) { return std::string(info.param.name); });

// Lines that are no row: cut short, or not in the form the program writes.
TEST(RowLine, ALineNotInTheWritersFormIsNoRow)
{
    const QString good = runRowLine(RunTables::Permanent, rawRow(7, 5));
    ASSERT_TRUE(readRunRowLine(good));
    const char *const bad[] = {
        "qor_powerlawdata,7,0.61,12.25,0.999,25,\"00:01:00.0\",2026-03-04 10:01:00.250,\"1:",   // last quoted cell open
        "qor_rawdata,7,82.5,0,300,0,0,0,0,0,\"00:05.0\",0,\"00:00:05.0\",\"a\\q\",2026-03-04 10:00:05.000", // no such escape
        "qor_rawdata,7,\"82.5\",0,300,0,0,0,0,0,\"00:05.0\",0,\"00:00:05.0\",\"a\",2026-03-04 10:00:05.000", // quoted number
        "qor_rawdata,7,82.5,0,300,0,0,0,0,0,00:05.0,0,\"00:00:05.0\",\"a\",2026-03-04 10:00:05.000",       // text not quoted
        "qor_rawdata,7,82.5,0,300,0,0,0,0,0,\"00:05.0\"x,0,\"00:00:05.0\",\"a\",2026-03-04 10:00:05.000",  // after a quoted cell
        "qor_rawdata,7,1.79769313486232e+308,0,300,0,0,0,0,0,\"00:05.0\",0,\"00:00:05.0\",\"a\",2026-03-04 10:00:05.000",
        "qor_rawdata,7,82.5,0,300,0,0,0,0,0,\"00:05.0\",0,\"00:00:05.0\",\"a\",2026-03-04 10:00:05",
        "qor_rawdata,7,82.5,0,300,0,0,0,0,0,\"00:05.0\",0,\"00:00:05.0\",\"a\"",
    };
    for (const char *line : bad)
        EXPECT_FALSE(readRunRowLine(QString::fromUtf8(line))) << line;
}

// Files the earlier version wrote (texts as they were, numbers to 15 digits, the database line bare) read as
// they always did; only an empty text now comes back empty rather than null.
TEST(RowsFile, AFileOfTheEarlierVersionReadsAsBefore)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("unstored_run_7_20260304_100000.csv"));
    writeBytes(file, "# Rows of run DataID 7 that the database has not taken yet; the program stores them in the run as soon as it "
                     "can, and then removes this file.\n"
                     "# database: sqlite /lab/kelvora.db \n"
                     "# qor_rawdata,DataID,viscosity,torque,speed,temperature,pressure,sstress,srate,bathtemp,dataint,docalc,"
                     "testtime,rawdata,CreateDate\n"
                     "qor_rawdata,7,0.45,12.5,300,25.1234567890123,0,1,2,25,\"00:05.0\",1,\"00:00:05.0\",\"R\\n\\\\x,\"\"q\"\"\","
                     "2026-03-04 10:00:05.678\n"
                     "qor_powerlawdata_temp,7,0.61,12.25,0.999,25,\"00:01:00.0\",2026-03-04 10:01:00.250,\"\"\n"
                     "move_staged,7\n"
                     "mark_used,3,12\n");
    QString why;
    const auto c = RunRowsJournal::read(file, &why);
    ASSERT_TRUE(c) << why.toStdString();
    EXPECT_EQ(c->dataId, 7);
    EXPECT_EQ(c->database, kDatabase);
    EXPECT_EQ(c->unreadable, 0);
    ASSERT_EQ(c->jobs.size(), 4u);
    const auto &raw = std::get<RawDataRow>(c->jobs[0].work);
    EXPECT_EQ(raw.rawdata, QStringLiteral("R\\n\\\\x,\"q\""));
    EXPECT_EQ(raw.temperature, 25.1234567890123);
    EXPECT_EQ(raw.CreateDate, QDateTime(QDate(2026, 3, 4), QTime(10, 0, 5, 678)));
    EXPECT_EQ(c->jobs[1].tables, RunTables::Staging);
    const auto &pl = std::get<PLDataRow>(c->jobs[1].work);
    EXPECT_TRUE(pl.disp_units.isEmpty());
    EXPECT_FALSE(pl.disp_units.isNull());
    EXPECT_EQ(std::get<StagedMove>(c->jobs[2].work).dataId, 7);
    EXPECT_EQ(std::get<TemplateMark>(c->jobs[3].work).testid, 12);
}

// The database line comes back whole: spaces at its ends, a line break, quotes and backslashes in it.
TEST(RowsFile, TheDatabaseLineComesBackWhole)
{
    QTemporaryDir folder;
    const QString database = QStringLiteral(" QPSQL lab\n\"host\"\\x:5432/kel vora ");
    RunRowsJournal j(7, database, {folder.path()}, RunRowsJournal::fileName(7, QDateTime::currentDateTime()));
    const RunJob job{RunTables::Permanent, rawRow(7, 5)};
    ASSERT_TRUE(j.append({&job}, {&job})) << j.error().toStdString();
    QString why;
    const auto s = RunRowsJournal::summary(j.file(), &why);
    ASSERT_TRUE(s) << why.toStdString();
    EXPECT_EQ(s->database, database);
    EXPECT_EQ(s->rawRows, 1);
}

// A rows file is made new with mode 0600; a name someone else took, even with a symlink, is left as it is.
TEST(RowsFile, ASymlinkAtItsNameIsNeitherFollowedNorReused)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("results.txt"));
    writeBytes(target, "the technician's own file\n");
    const QString name = RunRowsJournal::fileName(7, QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    const QString planted = folder.filePath(name);
    ASSERT_TRUE(QFile::link(target, planted));

    const QString file = writeJournal(folder.path(), 7, {{RunTables::Permanent, rawRow(7, 5)}});
    EXPECT_NE(file, planted);
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(planted).absolutePath());
    EXPECT_EQ(fileBytes(target), QByteArray("the technician's own file\n"));
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(modeOf(file), mode_t(0600));
    // Only the real file is found; the symlink is no rows file.
    EXPECT_EQ(RunRowsJournal::find({folder.path()}), QStringList{file});
    QString why;
    EXPECT_FALSE(RunRowsJournal::read(planted, &why));
    EXPECT_FALSE(why.isEmpty());
}

// In a folder others may write (a shared temporary folder), rows go into the user's own sub-folder, mode
// 0700; files lying in the shared folder itself are not taken up.
TEST(RowsFile, AFolderOthersMayWriteIsUsedOnlyThroughTheUsersOwnSubFolder)
{
    QTemporaryDir root;
    const QString shared = root.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString own = QDir(shared).filePath(QStringLiteral("kelvora2012-%1").arg(::getuid()));

    const QString left = QDir(shared).filePath(QStringLiteral("unstored_run_2_20260304_090000.csv"));
    writeBytes(left, runRowLine(RunTables::Permanent, rawRow(2, 5)).toUtf8() + '\n');
    const QString file = writeJournal(shared, 7, {{RunTables::Permanent, rawRow(7, 5)}});
    EXPECT_EQ(QFileInfo(file).absolutePath(), own);
    EXPECT_EQ(modeOf(own), mode_t(0700));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    EXPECT_EQ(RunRowsJournal::find({shared}), QStringList{file});

    // A folder of the user's own that others can enter is not private.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0755), 0);
    EXPECT_TRUE(RunRowsJournal::find({shared}).isEmpty());
    QString why;
    EXPECT_FALSE(privateRowsFolder(shared, true, &why));
    EXPECT_FALSE(why.isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);

    // A group-writable folder of the user's own: the same.
    const QString group = root.filePath(QStringLiteral("group"));
    ASSERT_TRUE(QDir().mkpath(group));
    ASSERT_EQ(::chmod(QFile::encodeName(group).constData(), 0775), 0);
    writeBytes(QDir(group).filePath(QStringLiteral("unstored_run_7_20260304_090000.csv")),
               runRowLine(RunTables::Permanent, rawRow(7, 5)).toUtf8() + '\n');
    EXPECT_TRUE(RunRowsJournal::find({group}).isEmpty());
}

// A symlink planted where the user's own sub-folder goes is not followed: the rows go to the next folder.
TEST(RowsFile, ASymlinkPlantedForTheSubFolderIsNotFollowed)
{
    QTemporaryDir root;
    const QString shared = root.filePath(QStringLiteral("tmp")), elsewhere = root.filePath(QStringLiteral("elsewhere")),
                  next = root.filePath(QStringLiteral("next"));
    for (const QString &d : {shared, elsewhere, next})
        ASSERT_TRUE(QDir().mkpath(d));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_TRUE(QFile::link(elsewhere, QDir(shared).filePath(QStringLiteral("kelvora2012-%1").arg(::getuid()))));

    RunRowsJournal j(7, kDatabase, {shared, next}, RunRowsJournal::fileName(7, QDateTime::currentDateTime()));
    const RunJob job{RunTables::Permanent, rawRow(7, 5)};
    ASSERT_TRUE(j.append({&job}, {&job})) << j.error().toStdString();
    EXPECT_EQ(QFileInfo(j.file()).absolutePath(), next);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_EQ(RunRowsJournal::find({shared, next}), QStringList{j.file()});
}

// A file of another user's, in a folder of this user's own, is neither found nor read; nor is a sub-folder
// of another user's used.
TEST(RowsFile, AnotherUsersFileIsNotTakenUp)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    constexpr uid_t nobody = 65534;
    QTemporaryDir folder;
    const QString theirs = folder.filePath(QStringLiteral("unstored_run_2_20260304_090000.csv"));
    writeBytes(theirs, runRowLine(RunTables::Permanent, rawRow(2, 5)).toUtf8() + '\n');
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobody, nobody), 0);
    EXPECT_TRUE(RunRowsJournal::find({folder.path()}).isEmpty());
    QString why;
    EXPECT_FALSE(RunRowsJournal::read(theirs, &why));
    EXPECT_EQ(why, QStringLiteral("it belongs to another user"));
    EXPECT_FALSE(RunRowsJournal::summary(theirs, &why));

    QTemporaryDir root;
    const QString shared = root.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString sub = QDir(shared).filePath(QStringLiteral("kelvora2012-%1").arg(::getuid()));
    ASSERT_TRUE(QDir().mkdir(sub));
    ASSERT_EQ(::chmod(QFile::encodeName(sub).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(sub).constData(), nobody, nobody), 0);
    EXPECT_FALSE(privateRowsFolder(shared, true, &why));
    RunRowsJournal j(7, kDatabase, {shared}, RunRowsJournal::fileName(7, QDateTime::currentDateTime()));
    const RunJob job{RunTables::Permanent, rawRow(7, 5)};
    EXPECT_FALSE(j.append({&job}, {&job}));
    EXPECT_TRUE(QDir(sub).isEmpty());
}

// A file whose lines name another run than its own is not stored: read and summary say which line and run.
TEST(RowsFile, ALineNamingAnotherRunRefusesTheFile)
{
    PLDataRow pl;
    pl.DataID = 1;
    pl.testtime = QStringLiteral("00:01:00.0");
    struct Case {
        const char *what;
        QString line;
        int names;
    } cases[] = {
        {"raw row", runRowLine(RunTables::Permanent, rawRow(2, 10)), 2},
        {"power-law row", runRowLine(RunTables::Staging, pl), 1},
        {"staged move", QStringLiteral("move_staged,3"), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString file = writeJournal(folder.path(), 999, {{RunTables::Permanent, rawRow(999, 5)}});
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(c.line.toUtf8() + '\n');
        f.close();
        const int lineNo = fileBytes(file).count('\n');
        QString why;
        EXPECT_FALSE(RunRowsJournal::read(file, &why));
        EXPECT_TRUE(why.contains(QStringLiteral("line %1 ").arg(lineNo))) << why.toStdString();
        EXPECT_TRUE(why.contains(QStringLiteral("DataID %1,").arg(c.names))) << why.toStdString();
        QString whySummary;
        EXPECT_FALSE(RunRowsJournal::summary(file, &whySummary));
        EXPECT_EQ(whySummary, why);
    }
}

// A last line without its line end (the program stopped while writing it) is no row, and neither is a line
// the program cannot read: both are counted, and kept in a file of their own beside the rows file, which is
// not offered as a rows file.
TEST(RowsFile, ATornLastLineIsNoRowAndIsKept)
{
    QTemporaryDir folder;
    PLDataRow pl;
    pl.DataID = 7;
    pl.testtime = QStringLiteral("00:01:00.0");
    pl.disp_units = QStringLiteral("1:0:2");
    const QString file = writeJournal(folder.path(), 7,
                                      {{RunTables::Permanent, rawRow(7, 5)},
                                       {RunTables::Permanent, TemplateMark{1, 4}},
                                       {RunTables::Permanent, rawRow(7, 10)},
                                       {RunTables::Permanent, pl}});
    const QByteArray whole = fileBytes(file);
    const QByteArray garbage = "qor_rawdata,7,not a number";
    // Another line that is no row, then the last one cut inside its last quoted cell.
    const qsizetype lastStart = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    const QByteArray torn = whole.mid(lastStart, whole.size() - lastStart - 4);
    writeBytes(file, whole.left(lastStart) + garbage + '\n' + torn);

    QString why;
    const auto c = RunRowsJournal::read(file, &why);
    ASSERT_TRUE(c) << why.toStdString();
    EXPECT_EQ(c->jobs.size(), 3u);
    EXPECT_EQ(c->unreadable, 2);

    const auto s = RunRowsJournal::summary(file, &why);
    ASSERT_TRUE(s) << why.toStdString();
    EXPECT_EQ(s->dataId, 7);
    EXPECT_EQ(s->rawRows, 2);
    EXPECT_EQ(s->powerLawRows, 0);
    EXPECT_FALSE(s->moveStaged);
    ASSERT_EQ(s->marks.size(), 1u);
    EXPECT_EQ(s->marks[0].testid, 4);
    EXPECT_EQ(s->unreadable, 2);

    auto taken = RunRowsJournal::take(file, &why);
    ASSERT_TRUE(taken) << why.toStdString();
    const auto kept = taken->keepUnreadable(&why);
    ASSERT_TRUE(kept) << why.toStdString();
    EXPECT_EQ(QFileInfo(*kept).absolutePath(), QFileInfo(file).absolutePath());
    EXPECT_TRUE(QFileInfo(*kept).fileName().startsWith(QStringLiteral("unreadable_run_7_")));
    EXPECT_EQ(modeOf(*kept), mode_t(0600));
    const QByteArray keptBytes = fileBytes(*kept);
    EXPECT_TRUE(keptBytes.endsWith('\n' + garbage + '\n' + torn + '\n')) << keptBytes.toStdString();
    EXPECT_EQ(RunRowsJournal::find({folder.path()}), QStringList{file});
}

// A line longer than any the program writes is no row; the lines after it are read.
TEST(RowsFile, AnOverlongLineIsNoRowAndTheRestIsRead)
{
    QTemporaryDir folder;
    const QString file = writeJournal(folder.path(), 7, {{RunTables::Permanent, rawRow(7, 5)}});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(20 * 1024 * 1024, 'x') + '\n');
    f.write(runRowLine(RunTables::Permanent, rawRow(7, 10)).toUtf8() + '\n');
    f.close();
    QString why;
    const auto s = RunRowsJournal::summary(file, &why);
    ASSERT_TRUE(s) << why.toStdString();
    EXPECT_EQ(s->rawRows, 2);
    EXPECT_EQ(s->unreadable, 1);
    auto taken = RunRowsJournal::take(file, &why);
    ASSERT_TRUE(taken) << why.toStdString();
    const auto kept = taken->keepUnreadable(&why);
    ASSERT_TRUE(kept) << why.toStdString();
    EXPECT_GT(QFileInfo(*kept).size(), 20 * 1024 * 1024);
}

// A job the database will never take is set aside with its reason beside the rows file; the file of refused
// jobs is the user's own and never offered as a rows file.
TEST(RowsFile, ARefusedJobIsSetAsideWithItsReason)
{
    QTemporaryDir folder;
    RunRowsJournal j(7, kDatabase, {folder.path()}, RunRowsJournal::fileName(7, QDateTime(QDate(2026, 3, 4), QTime(10, 0))));
    RawDataRow first = rawRow(7, 5), second = rawRow(7, 10);
    first.dataint = QStringLiteral("000:05.00");
    const RunJob a{RunTables::Permanent, first}, b{RunTables::Permanent, second};
    ASSERT_TRUE(j.append({&a, &b}, {&a, &b})) << j.error().toStdString();
    QString why;
    const auto path = j.setAside(a, QStringLiteral("qor_rawdata.dataint: the text is longer\nthan 8 characters."), &why);
    ASSERT_TRUE(path) << why.toStdString();
    EXPECT_EQ(j.setAside(b, QStringLiteral("CHECK constraint failed"), &why), path);
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(j.file()).absolutePath());
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith(QStringLiteral("refused_run_7_")));
    EXPECT_EQ(modeOf(*path), mode_t(0600));
    const QList<QByteArray> lines = fileBytes(*path).split('\n');
    ASSERT_GE(lines.size(), 5);
    const qsizetype n = lines.size();
    EXPECT_EQ(lines[n - 5], QByteArray("# qor_rawdata.dataint: the text is longer than 8 characters."));
    const auto back = readRunRowLine(QString::fromUtf8(lines[n - 4]));
    ASSERT_TRUE(back);
    expectSameRow(back->second, first);
    EXPECT_EQ(lines[n - 3], QByteArray("# CHECK constraint failed"));
    EXPECT_EQ(lines[n - 1], QByteArray());
    EXPECT_EQ(RunRowsJournal::find({folder.path()}), QStringList{j.file()});
}

// A file of the earlier version taken up again is never added to in the new form: what waits is written
// anew, whole, and every row reads back as it was.
TEST(RowsFile, AFileOfTheEarlierVersionIsWrittenAnewBeforeNewLinesGoIn)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("unstored_run_7_20260304_100000.csv"));
    writeBytes(file, "# Rows of run DataID 7 that the database has not taken yet.\n"
                     "# database: sqlite /lab/kelvora.db\n"
                     "qor_rawdata,7,0.45,12.5,300,25,0,1,2,25,\"00:05.0\",1,\"00:00:05.0\",\"C:\\n\",2026-03-04 10:00:05.678\n");
    QString why;
    const auto before = RunRowsJournal::read(file, &why);
    ASSERT_TRUE(before) << why.toStdString();
    ASSERT_EQ(before->jobs.size(), 1u);
    auto taken = RunRowsJournal::take(file, &why);
    ASSERT_TRUE(taken) << why.toStdString();
    RunRowsJournal &j = *taken;
    RawDataRow next = rawRow(7, 10);
    next.rawdata = QStringLiteral("C:\\n\n");
    const RunJob added{RunTables::Permanent, next};
    ASSERT_TRUE(j.append({&added}, {&before->jobs[0], &added})) << j.error().toStdString();
    EXPECT_NE(j.file(), file);
    EXPECT_FALSE(QFile::exists(file));
    const auto after = RunRowsJournal::read(j.file(), &why);
    ASSERT_TRUE(after) << why.toStdString();
    ASSERT_EQ(after->jobs.size(), 2u);
    EXPECT_EQ(std::get<RawDataRow>(after->jobs[0].work).rawdata, QStringLiteral("C:\\n"));
    expectSameRow(std::get<RawDataRow>(after->jobs[1].work), next);
    EXPECT_EQ(RunRowsJournal::find({folder.path()}), QStringList{j.file()});
}

namespace {

// Rows of run 7 as the writer files them while they wait: one more each time, all of them for a rewrite.
class Waiting {
public:
    explicit Waiting(RunRowsJournal &j) : j_(j) {}
    bool add(int second)
    {
        jobs_.push_back(std::make_unique<RunJob>(RunJob{RunTables::Permanent, rawRow(7, second)}));
        std::vector<const RunJob *> all;
        for (const auto &job : jobs_)
            all.push_back(job.get());
        return j_.append({all.back()}, all);
    }
    size_t size() const { return jobs_.size(); }

private:
    RunRowsJournal &j_;
    std::vector<std::unique_ptr<RunJob>> jobs_;
};

QStringList rowTimes(const QString &file)
{
    QString why;
    const auto c = RunRowsJournal::read(file, &why);
    EXPECT_TRUE(c) << file.toStdString() << ": " << why.toStdString();
    QStringList out;
    if (c)
        for (const RunJob &job : c->jobs)
            out << std::get<RawDataRow>(job.work).testtime;
    return out;
}

} // namespace

// While a run goes on its rows file's folder is removed (a cleaner of the temporary folder, the user, a share
// remounted), or, where others may write the data folder, the program's own sub-folder is renamed and a
// symlink to the user's documents put at its name. The next rows go, with every row still waiting, into a new
// file that the path named leads to; the old file goes only through the folder it was made in, so nothing
// just written, and nothing a symlink leads to, is removed.
TEST(RowsFile, AFolderRemovedOrSwappedForALinkDuringTheRunLosesNoRow)
{
    struct Case {
        const char *name;
        bool shared; // others may write the data folder: the rows go to the program's own sub-folder of it
        std::function<void(const QString &own, const QString &docs)> change;
        bool toDocuments; // where the rows end up: the data folder made again, or the documents
    } cases[] = {
        {"the data folder removed", false, [](const QString &own, const QString &) { ASSERT_TRUE(QDir(own).removeRecursively()); },
         false},
        {"the own sub-folder removed", true, [](const QString &own, const QString &) { ASSERT_TRUE(QDir(own).removeRecursively()); },
         false},
        {"the own sub-folder renamed and a link to the documents put at its name", true,
         [](const QString &own, const QString &docs) {
             ASSERT_EQ(::rename(QFile::encodeName(own).constData(), QFile::encodeName(own + QStringLiteral(".moved")).constData()), 0);
             ASSERT_TRUE(QFile::link(docs, own));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString data = root.filePath(QStringLiteral("data")), docs = root.filePath(QStringLiteral("Documents"));
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(QDir().mkpath(docs));
        if (c.shared) {
            ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 02775), 0);
        }
        RunRowsJournal j(7, kDatabase, {data, docs}, RunRowsJournal::fileName(7, QDateTime(QDate(2026, 3, 4), QTime(10, 0))));
        Waiting rows(j);
        ASSERT_TRUE(rows.add(5)) << j.error().toStdString();
        ASSERT_TRUE(rows.add(10)) << j.error().toStdString();
        const QString own = QFileInfo(j.file()).absolutePath();
        EXPECT_EQ(own.endsWith(QStringLiteral("/kelvora2012-%1").arg(::getuid())), c.shared);

        c.change(own, docs);
        ASSERT_TRUE(rows.add(15)) << j.error().toStdString();
        const QString file = j.file();
        EXPECT_EQ(QFileInfo(file).absolutePath(), c.toDocuments ? docs : own);
        EXPECT_EQ(rowTimes(file), (QStringList{QStringLiteral("00:00:05.0"), QStringLiteral("00:00:10.0"), QStringLiteral("00:00:15.0")}));
        ASSERT_TRUE(rows.add(20)) << j.error().toStdString();
        EXPECT_EQ(j.file(), file);
        EXPECT_EQ(rowTimes(file).size(), 4);
        EXPECT_EQ(RunRowsJournal::find({data, docs}), QStringList{file});
        // The old file went from the folder it was made in (renamed since), never through the link.
        if (c.toDocuments) {
            EXPECT_TRUE(QDir(own + QStringLiteral(".moved")).entryList({QStringLiteral("unstored_run_*")}, QDir::Files).isEmpty());
        }
        EXPECT_TRUE(j.remove());
        EXPECT_FALSE(QFile::exists(file));
    }
}

// No folder takes the rows any more (the data folder removed and a file put at its name, the documents
// folder likewise): the rows are in no file, and the journal says so and why; none is said to be kept.
TEST(RowsFile, RowsNoFolderTakesAreInNoFile)
{
    QTemporaryDir root;
    const QString data = root.filePath(QStringLiteral("data")), docs = root.filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(data));
    RunRowsJournal j(7, kDatabase, {data, docs}, RunRowsJournal::fileName(7, QDateTime(QDate(2026, 3, 4), QTime(10, 0))));
    Waiting rows(j);
    ASSERT_TRUE(rows.add(5)) << j.error().toStdString();
    ASSERT_TRUE(QDir(data).removeRecursively());
    writeBytes(data, "not a folder\n");
    writeBytes(docs, "not a folder\n");
    EXPECT_FALSE(rows.add(10));
    EXPECT_EQ(j.file(), QString());
    EXPECT_TRUE(j.error().contains(systemReason(ENOTDIR))) << j.error().toStdString();
}

// A rows file belongs to the copy of the program that has it: while one journal has it (writing it, or
// storing it at a start) it cannot be taken by another, in this process or another one (flock(1) holds it
// here as another copy of the program would); once that one lets go, it can.
TEST(RowsFile, AFileAnotherCopyHasIsNotTaken)
{
    QTemporaryDir folder;
    auto writer = std::make_unique<RunRowsJournal>(7, kDatabase, QStringList{folder.path()},
                                                   RunRowsJournal::fileName(7, QDateTime(QDate(2026, 3, 4), QTime(10, 0))));
    Waiting rows(*writer);
    ASSERT_TRUE(rows.add(5)) << writer->error().toStdString();
    const QString file = writer->file();
    QString why;
    bool held = false;
    EXPECT_FALSE(RunRowsJournal::take(file, &why, &held));
    EXPECT_TRUE(held) << why.toStdString();
    writer.reset(); // the program ends: the file stays, free to take

    auto first = RunRowsJournal::take(file, &why, &held);
    ASSERT_TRUE(first) << why.toStdString();
    EXPECT_EQ(first->dataId(), 7);
    EXPECT_EQ(first->database(), kDatabase);
    EXPECT_FALSE(RunRowsJournal::take(file, &why, &held));
    EXPECT_TRUE(held);
    first.reset();

    QProcess other;
    // It holds the lock until its input ends.
    other.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), file, QStringLiteral("cat")});
    ASSERT_TRUE(other.waitForStarted());
    // Taken by the other process once flock(1) has it: wait for that.
    bool taken = true;
    for (QDeadlineTimer patience(120000); taken && !patience.hasExpired();) {
        auto probe = RunRowsJournal::take(file, &why, &held);
        taken = bool(probe);
        if (taken) {
            probe.reset();
            other.waitForFinished(1);
        }
    }
    EXPECT_FALSE(taken);
    EXPECT_TRUE(held);
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished());
    EXPECT_TRUE(RunRowsJournal::take(file, &why, &held)) << why.toStdString();
    // A file removed by the copy that had it is gone for the next one.
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_FALSE(RunRowsJournal::take(file, &why, &held));
}

// A file whose last line is torn, stored at a start that a close cuts short: its torn line is kept beside it
// once, and the file, written anew without it, has no line to keep a second time.
TEST(RowsFile, ATornLineIsKeptBesideItsFileOnceWhateverCutsTheStoreShort)
{
    QTemporaryDir folder;
    const QString file = writeJournal(folder.path(), 7, {{RunTables::Permanent, rawRow(7, 5)}, {RunTables::Permanent, rawRow(7, 10)}});
    const QByteArray whole = fileBytes(file);
    writeBytes(file, whole.left(whole.size() - 6));

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const QStringList files = RunRowsJournal::find({folder.path()});
        ASSERT_EQ(files.size(), 1);
        KeptRowsFile k;
        QString why;
        k.journal = RunRowsJournal::take(files.first(), &why);
        ASSERT_TRUE(k.journal) << why.toStdString();
        k.file = files.first();
        k.dataId = 7;
        QString beside;
        const auto contents = k.contentsToStore(kDatabase, &why, &beside);
        ASSERT_TRUE(contents) << why.toStdString();
        EXPECT_EQ(contents->jobs.size(), 1u);
        EXPECT_EQ(contents->unreadable, start == 1 ? 1 : 0);
        EXPECT_EQ(beside.isEmpty(), start != 1);
        // The close: nothing stored, the file let go.
    }
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("unreadable_run_*")}, QDir::Files).size(), 1);
    EXPECT_EQ(RunRowsJournal::find({folder.path()}).size(), 1);
}
