// run-harness end to end: a Quick Test template from a description file, run on vkt-sim with compressed
// time into a SQLite file; the run's DataID it prints gives workbooks that openpyxl reads back.
#include "simprocess.h"
#include "workbook.h"

#include "datastore/connection.h"
#include "datastore/dialect.h"
#include "datastore/rundata.h"
#include "datastore/sqlexec.h"
#include "testdef/kestuncmds.h"
#include "testrun/datataking.h"
#include "core/globalvars.h"
#include "core/sharedstate.h"
#include <fakeclock.h>
#include <recordingdialogs.h>

#include <privatecluster.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;

namespace {

// What runTool reports: the exit code, standard output split into its non-empty lines, and
// standard error as one text. The exit code stays -1 unless the process ended normally, so a crash
// never reads as a success or as a refusal.
struct Result {
    int exit = -1;
    QStringList out;
    QString err;
};

// The system's environment with the NAME=value entries of env over it.
QProcessEnvironment toolEnvironment(const QStringList &env)
{
    // Starts from the whole system environment, so the tools keep everything else they need, and
    // then lets each entry of env replace or add one variable.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // The name is the text before the first '=' and the value is everything after it, so "A=b=c"
    // sets A to "b=c". An entry with no '=' sets its name to an empty value.
    for (const QString &kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    return e;
}

// Runs a tool to its end and collects its output only once it has finished. An optional env is
// laid over the system environment for that one process.
Result runTool(const QString &program, const QStringList &args, const QStringList &env = {})
{
    QProcess p;
    p.setProcessEnvironment(toolEnvironment(env));
    p.start(program, args);
    // Waits at most 120000 ms, two minutes, and kills the tool if it has not finished by then, so
    // a hung tool cannot hold the test beyond that.
    if (!p.waitForFinished(120000))
        p.kill();
    // SkipEmptyParts drops the empty piece after the final newline. That makes out.last() the last
    // line the tool printed, e.g. "DataID=7".
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            QString::fromUtf8(p.readAllStandardError())};
}

// A Quick Test of three speeds, each held `hold`, twice, a point every 5 s.
QByteArray threeSpeedsTwice(const char *name, const char *hold)
{
    // For example, threeSpeedsTwice("Away", "00:00:20") gives the lines name = Away, speeds = 100,
    // 200, 300, holdtime = 00:00:20, dataint = 00:05 and ramps = 2.
    return QByteArray("name = ") + name + "\nspeeds = 100, 200, 300\nholdtime = " + hold + "\ndataint = 00:05\nramps = 2\n";
}

// The raw rows of runs after DataID `after` on d, once there are at least `atLeast` of them or the harness has
// ended (at most two minutes).
qint64 storedRowsWhileRunning(QProcess &harness, const ConnectionDescription &d, qint64 atLeast, int after = 0)
{
    // Counts on a connection of its own, so it neither shares nor disturbs the harness's
    // connection to the same database.
    TemporaryConnection watch(d, {});
    QElapsedTimer waited;
    waited.start();
    qint64 rows = 0;
    // Stops on the first of three conditions: enough rows, the harness no longer running, or two
    // minutes gone. The caller then checks the count it gets back.
    while (rows < atLeast && harness.state() != QProcess::NotRunning && waited.elapsed() < 120000) {
        try {
            // DataID > after leaves out the rows of earlier runs in the same database. With after
            // = 0 every run counts.
            rows = scalar(watch.db(), watch.dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_rawdata WHERE DataID > %1").arg(after))
                       .value_or(0)
                       .toLongLong();
        } catch (const DbError &) {
            rows = 0; // the schema is not there yet
        }
        // Serves as a 20 ms pause between counts. It returns at once if the harness ends, and it
        // lets QProcess take in the harness's state changes.
        harness.waitForFinished(20);
    }
    return rows;
}

// Each test gets a fresh temporary directory holding the tools' config, data and runtime folders
// and a SQLite file. The directory and all its files go when the fixture is destroyed.
class RunHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before its body runs if the temporary directory could
        // not be made.
        ASSERT_TRUE(dir.isValid());
        // The XDG variables point the tools' config, data and runtime folders into the temporary
        // directory. The rows files looked for below are therefore under dir/data.
        env = {"XDG_CONFIG_HOME=" + dir.filePath("config"), "XDG_DATA_HOME=" + dir.filePath("data"),
               "XDG_RUNTIME_DIR=" + dir.filePath("run")};
        // The connection text that run-harness takes with --db and that
        // ConnectionDescription::fromText parses in the checks.
        db = QStringLiteral("backend=sqlite;database=") + dir.filePath(QStringLiteral("runs.db"));
    }
    // The simulator with the given fluid and the bob of a new database (B1), so the fluid's constants come
    // back, its time compressed no further than a loaded machine keeps up with.
    bool startSimWithB1(const char *fluid)
    {
        return sim.start({"--serial", "K7654321", "--fluid", fluid, "--src", "1.7023", "--smc", "1957", "--time-scale", "25"});
    }
    // Writes text to a file of that name in the temporary directory and returns its full path. A
    // failed open is recorded as a test failure, but the path is still returned.
    QString write(const QString &name, const QByteArray &text)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    }
    QTemporaryDir dir;
    QStringList env;
    QString db;
    // The simulator process. Its portPath() is what the harness gets with --port.
    sim::SimProcess sim;
};

TEST_F(RunHarness, RunsADescribedTemplateOnTheSimulatorAndTheRunExports)
{
    // Each point is read at its own speed.
    ASSERT_TRUE(startSimWithB1("powerlaw:5:0.5")) << sim.error().toStdString();
    // The description file may hold a comment line. powerlaw = yes asks for power-law fits, which
    // are checked below as one per ramp.
    const QString file = write(QStringLiteral("api.txt"), "# three speeds, two ramps\n"
                                                          "name = Harness API\n"
                                                          "speeds = 100, 200, 300\n"
                                                          "holdtime = 00:00:10\n"
                                                          "dataint = 00:05\n"
                                                          "powerlaw = yes\n"
                                                          "ramps = 2\n");
    // Each --header key=value pair ends up in the run's header, as product and bht show below. The
    // harness's --time-scale matches the simulator's, so both run on the same compressed time.
    const Result r = runTool(QStringLiteral(RUN_HARNESS),
                             {"--db", db, "--port", sim.portPath(), "--time-scale", "25", "--header", "product=Drilling mud",
                              "--header", "bht=82.5", "run", "--from", file},
                             env);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // At least two lines: the TestID of the template it created first and the DataID of the run
    // last.
    ASSERT_GE(r.out.size(), 2);
    EXPECT_TRUE(r.out.first().startsWith(QStringLiteral("TestID=")));
    ASSERT_TRUE(r.out.last().startsWith(QStringLiteral("DataID="))) << r.out.join('|').toStdString();
    // mid(7) skips "DataID=", which is seven characters, so "DataID=12" gives 12.
    const int dataId = r.out.last().mid(7).toInt();
    ASSERT_GT(dataId, 0);

    // The stored run, read with the program's own code.
    std::size_t rawCount = 0;
    {
        // The block ends the store's use of the named connection before closeConnection below
        // closes it.
        ConnectionDescription d;
        ASSERT_TRUE(ConnectionDescription::fromText(db, d));
        const auto dialect = makeDialect(Backend::SQLite);
        RunDataStore store(openConnection(QStringLiteral("runharness-check"), d, {}), *dialect);
        const auto header = store.header(dataId);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->product, QStringLiteral("Drilling mud"));
        EXPECT_DOUBLE_EQ(header->bht.value_or(0), 82.5);
        EXPECT_EQ(header->ser_num, QStringLiteral("K7654321"));
        // testtype 1 marks a Quick Test run. The KESTUN and Quick Steps tests below expect 2 and
        // 3.
        EXPECT_EQ(header->testtype, 1);
        const auto raw = store.rawRows(RunTables::Permanent, dataId);
        rawCount = raw.size();
        // Three speeds held 10 s, a point every 5 s, twice.
        ASSERT_GE(rawCount, 10u);
        ASSERT_LE(rawCount, 13u);
        // Every row is within 0.5 rpm of a set speed, so no row was taken while the speed was
        // changing.
        for (const RawDataRow &row : raw)
            EXPECT_TRUE(std::abs(row.speed - 100) < 0.5 || std::abs(row.speed - 200) < 0.5 || std::abs(row.speed - 300) < 0.5)
                << row.rawdata.toStdString();
        EXPECT_EQ(store.plRows(RunTables::Permanent, dataId).size(), 2u) << "one fit per ramp";
    }
    closeConnection(QStringLiteral("runharness-check"));

    // The full report of that run, read back by openpyxl.
    const QString xlsx = dir.filePath(QStringLiteral("run.xlsx"));
    // The export tool writes every sheet of the run with that DataID into xlsx and is told not to
    // open the result.
    const Result x = runTool(QStringLiteral(DRAVIX_HARNESS),
                             {"--lib", DRAVIX_LIBRARY, "--export", "all", "--db", db, "--testid", QString::number(dataId),
                              "--save-as", xlsx, "--open", "no"},
                             env);
    ASSERT_EQ(x.exit, 0) << x.out.join('\n').toStdString() << x.err.toStdString();
    // openpyxl reads the file back. The default limit of 200 rows is well above the 13 rows the
    // Raw Data sheet can have.
    kvtest::Workbook wb(xlsx);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_TRUE(wb.sheetNames().contains(QStringLiteral("Raw Data")));
    EXPECT_TRUE(wb.sheetNames().contains(QStringLiteral("Quick Test Template")));
    EXPECT_TRUE(wb.sheetNames().contains(QStringLiteral("Power Law Data")));
    // Every stored row is on the sheet, under its header row.
    EXPECT_EQ(wb.maxRow(QStringLiteral("Raw Data")), int(rawCount) + 1);
    // Row 2 is the first data row. Entry 1 is column B, and cellText writes a whole number without
    // decimals, so the first speed reads "100".
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Raw Data"), 2, QStringLiteral("B")).value(1), QStringLiteral("100"));
    // The template as the description gave it.
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Quick Test Template"), 2, QStringLiteral("A")), QStringList{"Harness API"});
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Quick Test Template"), 5, QStringLiteral("B")),
              (QStringList{"Hold Time @ Each Speed:", "00:00:10"}));
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Quick Test Template"), 8, QStringLiteral("B")), (QStringList{"# of Ramps:", "2"}));
    // Rows 17 to 19 hold the step number and speed: 17 gives {"1","100"}, 18 gives {"2","200"} and
    // 19 gives {"3","300"}.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(wb.rowTexts(QStringLiteral("Quick Test Template"), 17 + i, QStringLiteral("B")),
                  (QStringList{QString::number(i + 1), QString::number(100 * (i + 1))}));
    // The power law of the simulator's fluid, once per ramp.
    for (int row : {2, 3}) {
        const QStringList pl = wb.rowTexts(QStringLiteral("Power Law Data"), row, QStringLiteral("E"));
        EXPECT_NEAR(pl.value(2).toDouble(), 0.5, 0.01) << pl.join('|').toStdString();
        EXPECT_NEAR(pl.value(3).toDouble(), 5, 0.15) << pl.join('|').toStdString();
        EXPECT_GT(pl.value(4).toDouble(), 0.99);
    }
    // Row 4 is empty from A to A, so there is no third fit.
    EXPECT_TRUE(wb.rowTexts(QStringLiteral("Power Law Data"), 4, QStringLiteral("A")).join(QString()).isEmpty());
}

TEST_F(RunHarness, ImportsALegacyProgramAndRunsItOnTheSimulator)
{
    // This simulator is started without the extra constants that startSimWithB1 passes.
    ASSERT_TRUE(sim.start({"--serial", "K7654321", "--fluid", "newtonian:200", "--time-scale", "25"})) << sim.error().toStdString();
    // Windows line ends, a decimal comma and a nested loop: 100 rpm and 200 rpm, each twice 2 s.
    const QString file = write(QStringLiteral("Two speeds.zkp"), "1\r\nSSN\r\n0\r\n0\r\n"
                                                                 "2\r\nDCI\r\n00:00,5\r\n\r\n"
                                                                 "3\r\nLSC\r\n2\r\n\r\n"
                                                                 "4\r\nSSI\r\n100\r\n0\r\n"
                                                                 "5\r\nLSC\r\n2\r\n\r\n"
                                                                 "6\r\nWTI\r\n00:00:01\r\n\r\n"
                                                                 "7\r\nLEC\r\n\r\n\r\n"
                                                                 "8\r\nLEC\r\n\r\n\r\n"
                                                                 "9\r\nDSD\r\n\r\n\r\n");
    // import stores the program and prints its id last, as ProgramID=<id>.
    const Result imp = runTool(QStringLiteral(RUN_HARNESS), {"--db", db, "import", file}, env);
    ASSERT_EQ(imp.exit, 0) << imp.err.toStdString();
    ASSERT_FALSE(imp.out.isEmpty());
    ASSERT_TRUE(imp.out.last().startsWith(QStringLiteral("ProgramID="))) << imp.out.join('|').toStdString();
    // mid(10) skips "ProgramID=", which is ten characters.
    const QString id = imp.out.last().mid(10);
    // The same name again is refused; a program with a value that does not read stores nothing.
    EXPECT_EQ(runTool(QStringLiteral(RUN_HARNESS), {"--db", db, "import", file}, env).exit, 1);
    // This file uses plain '\n' line ends, and its first parameter does not read as a number.
    const QString bad = write(QStringLiteral("bad.zkp"), "1\nSSN\nfast\n0\n");
    const Result refused = runTool(QStringLiteral(RUN_HARNESS), {"--db", db, "import", bad}, env);
    EXPECT_EQ(refused.exit, 1);
    // The refusal names the step number, its command and which parameter failed to read.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("the program was not stored:\nStep 1 (SSN, parameter 1): \"fast\" is not a number.")))
        << refused.err.toStdString();

    const Result r = runTool(QStringLiteral(RUN_HARNESS),
                             {"--db", db, "--port", sim.portPath(), "--time-scale", "25", "run", "--kestun", id}, env);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    ASSERT_TRUE(r.out.last().startsWith(QStringLiteral("DataID="))) << r.out.join('|').toStdString();
    const int dataId = r.out.last().mid(7).toInt();
    {
        ConnectionDescription d;
        ASSERT_TRUE(ConnectionDescription::fromText(db, d));
        const auto dialect = makeDialect(Backend::SQLite);
        QSqlDatabase conn = openConnection(QStringLiteral("runharness-kestun"), d, {});
        RunDataStore store(conn, *dialect);
        const auto header = store.header(dataId);
        ASSERT_TRUE(header);
        // testtype 2 marks a KESTUN run, and the header's TestId is the imported program's id.
        EXPECT_EQ(header->testtype, 2);
        EXPECT_EQ(header->TestId, id.toInt());
        QList<double> speeds;
        QMap<int, int> perSpeed;
        const std::vector<RawDataRow> raw = store.rawRows(RunTables::Permanent, dataId);
        for (const RawDataRow &row : raw) {
            // perSpeed counts rows by speed rounded to whole rpm. speeds gets a new entry only
            // when the speed moves more than 0.5 rpm from the last one, so it records the order of
            // held speeds, here 100 then 200 with no return.
            ++perSpeed[int(std::lround(row.speed))];
            if (speeds.isEmpty() || std::abs(speeds.last() - row.speed) > 0.5)
                speeds << row.speed;
        }
        EXPECT_EQ(speeds, QList<double>({100, 200})) << r.err.toStdString();
        EXPECT_EQ(perSpeed.value(0), 0) << "no row before the motor turns";
        // Each speed held at least 2 s (two passes of a 1 s wait) with a row every half second.
        for (int rpm : {100, 200})
            EXPECT_GE(perSpeed.value(rpm), 4) << rpm;
        // No row before its half second of the instrument's records is up; the interval is what the
        // records say (a loaded machine may poll a record late, never count it twice).
        const auto record = [](const RawDataRow &row) { return row.rawdata.mid(2, 3).toInt(nullptr, 16); };
        // Starts at 1 because each row is compared with the row before it.
        for (size_t i = 1; i < raw.size(); ++i) {
            // A dataint that does not parse gives -1, which fails the check of at least 500 ms.
            const qint64 ms = intervalMs(raw[i].dataint).value_or(-1);
            EXPECT_GE(ms, 500) << "row " << i;
            // Each record step counts 100 ms, so records 31 and 36 must give a stored interval of
            // 500 ms.
            EXPECT_EQ(ms, (record(raw[i]) - record(raw[i - 1])) * 100) << "row " << i;
        }
        QSqlQuery used(conn);
        // The program's Used column must be 1 after the program has been run.
        ASSERT_TRUE(used.exec(QStringLiteral("SELECT Used FROM QOR_KESTUN_PRog_list WHERE testid = ") + id));
        ASSERT_TRUE(used.next());
        EXPECT_EQ(used.value(0).toInt(), 1);
    }
    closeConnection(QStringLiteral("runharness-kestun"));
}

TEST_F(RunHarness, CreatesFromJsonAndRefusesWhatItCannotDo)
{
    // create also takes JSON, with speeds as an array.
    const QString json = write(QStringLiteral("t.json"), R"({"name": "From JSON", "speeds": [600, 300], "ramps": 3})");
    const Result made = runTool(QStringLiteral(RUN_HARNESS), {"--db", db, "create", json}, env);
    ASSERT_EQ(made.exit, 0) << made.err.toStdString();
    // In the fresh database the first template gets TestID 1.
    EXPECT_EQ(made.out, QStringList{"TestID=1"});

    const QString bad = write(QStringLiteral("bad.txt"), "name = Bad\nspeeds = 100, fast\n");
    // Each command must fail with its exit code and error text. The code is 2 where the command
    // line itself is wrong and 1 where it is well formed but cannot be done.
    const struct {
        QStringList args;
        int exit;
        QString err;
    } cases[] = {
        {{"--db", db, "create", bad}, 1, "speeds: \"fast\" is not a speed of 0 to 1000 rpm"},
        {{"--db", db, "run", "No such template", "--port", dir.filePath("none")}, 1, "there is no Quick Test template"},
        {{"--db", db, "run", "From JSON", "--port", dir.filePath("none"), "--timeout", "1"}, 1, "no instrument answered"},
        {{"--db", db, "run"}, 2, "run takes a template"},
        {{"--db", db, "fly"}, 2, "the command is create, import or run"},
        {{"--db", db, "run", "--kestun", "x"}, 2, "run --kestun takes a program id"},
        {{"--db", db, "run", "--kestun", "99", "--port", dir.filePath("none")}, 1, "there is no KESTUN program 99"},
        {{"--db", db, "--answer", "perhaps", "run", "1"}, 2, "\"perhaps\" is not an answer"},
    };
    // None of these commands may print a DataID, since none of them makes a run.
    for (const auto &c : cases) {
        const Result r = runTool(QStringLiteral(RUN_HARNESS), c.args, env);
        EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        EXPECT_FALSE(r.out.join(QString()).contains(QStringLiteral("DataID="))) << "no run, no DataID";
    }
    // Only the good template was stored.
    const Result list = runTool(QStringLiteral(RUN_HARNESS), {"--db", db, "create", json}, env);
    EXPECT_EQ(list.out, QStringList{"TestID=2"});
}

} // namespace

namespace {

TEST_F(RunHarness, CreatesAndRunsAQuickStepsTemplate)
{
    ASSERT_TRUE(startSimWithB1("powerlaw:5:0.5")) << sim.error().toStdString();
    // Each step line gives a speed and a hold, then a mode with its interval and pl where wanted.
    // The 300 rpm step is a single point.
    const QString file = write(QStringLiteral("steps.txt"), "quicksteps = Harness steps\n"
                                                            "step = 100, 00:00:10, interval, 00:05, pl\n"
                                                            "step = 200, 00:00:10, interval, 00:02, pl\n" // raised to 00:05
                                                            "step = 300, 00:00:06, single\n");
    const Result made = runTool(QStringLiteral(RUN_HARNESS), {"--db", db, "create", file}, env);
    ASSERT_EQ(made.exit, 0) << made.err.toStdString();
    ASSERT_FALSE(made.out.isEmpty());
    ASSERT_TRUE(made.out.last().startsWith(QStringLiteral("TestID="))) << made.out.join('|').toStdString();
    // mid(7) skips "TestID=", which is seven characters.
    const QString id = made.out.last().mid(7);

    const Result r = runTool(QStringLiteral(RUN_HARNESS),
                             {"--db", db, "--port", sim.portPath(), "--time-scale", "25", "run", "--qsteps", id}, env);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    ASSERT_TRUE(r.out.last().startsWith(QStringLiteral("DataID="))) << r.out.join('|').toStdString();
    const int dataId = r.out.last().mid(7).toInt();
    {
        ConnectionDescription d;
        ASSERT_TRUE(ConnectionDescription::fromText(db, d));
        const auto dialect = makeDialect(Backend::SQLite);
        RunDataStore store(openConnection(QStringLiteral("runharness-qsteps"), d, {}), *dialect);
        const auto header = store.header(dataId);
        ASSERT_TRUE(header);
        // testtype 3 marks a Quick Steps run.
        EXPECT_EQ(header->testtype, 3);
        EXPECT_EQ(header->TestId, id.toInt());
        const auto raw = store.rawRows(RunTables::Permanent, dataId);
        int at300 = 0;
        for (const RawDataRow &row : raw)
            at300 += std::abs(row.speed - 300) < 0.5 ? 1 : 0;
        // The single-point step at 300 rpm stores exactly one point.
        EXPECT_EQ(at300, 1) << "one point for the single-point step";
        QStringList seen;
        for (const RawDataRow &row : raw)
            seen << QString::number(row.speed) + "@" + row.testtime;
        // Two points at each 10 s step (5 s apart), one at the last.
        EXPECT_GE(raw.size(), 4u) << seen.join(' ').toStdString();
        // The nominal count is 2 + 2 + 1 = 5 rows. The bounds of 4 and 6 leave one row of slack
        // either way.
        EXPECT_LE(raw.size(), 6u) << seen.join(' ').toStdString() << r.err.toStdString();
        // After the run no row of it is left in the staging tables.
        EXPECT_TRUE(store.rawRows(RunTables::Staging, dataId).empty()) << "nothing left in staging";
        const auto pl = store.plRows(RunTables::Permanent, dataId);
        // The two steps marked pl give one section together, and its nprime is the 0.5 of the
        // simulator's fluid.
        ASSERT_EQ(pl.size(), 1u) << "one power-law section";
        EXPECT_NEAR(pl[0].nprime, 0.5, 0.02);
    }
    closeConnection(QStringLiteral("runharness-qsteps"));

    const struct {
        QByteArray text;
        const char *message;
    } bad[] = {
        {"quicksteps = X\nstep = 100\n", "Line 2: a step needs at least its speed and hold"},
        {"quicksteps = X\nstep = 100, 00:00:10, fast\n", "Line 2: \"fast\" is not a step item"},
        {"quicksteps = X\nspeeds = 100\nstep = 100, 00:00:10\n", "either the steps or the generator's settings"},
        {"quicksteps = A name far too long for it\nspeeds = 100\n", "is longer than 20 characters"},
    };
    for (const auto &b : bad) {
        // Each case rewrites bad.txt, since WriteOnly truncates the file on open.
        const Result refused = runTool(QStringLiteral(RUN_HARNESS), {"--db", db, "create", write(QStringLiteral("bad.txt"), b.text)}, env);
        EXPECT_EQ(refused.exit, 1) << b.message;
        EXPECT_TRUE(refused.err.contains(QString::fromUtf8(b.message))) << refused.err.toStdString();
    }
    // Asks for an id that this database does not hold.
    const Result missing = runTool(QStringLiteral(RUN_HARNESS), {"--db", db, "--port", sim.portPath(), "run", "--qsteps", "999"}, env);
    EXPECT_EQ(missing.exit, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("there is no Quick Steps template 999"))) << missing.err.toStdString();
}

TEST_F(RunHarness, ARunWhosePointsTheDatabaseNeverTookFailsAndSaysWhereTheyAre)
{
    // A PostgreSQL server of this test's own, which the test can stop while a run writes to it.
    kvtest::PrivateCluster cluster;
    ASSERT_TRUE(cluster.start()) << cluster.output.toStdString();
    const ConnectionDescription d = cluster.description(QStringLiteral("postgres"));
    ASSERT_TRUE(startSimWithB1("newtonian:100")) << sim.error().toStdString();
    const QString file = write(QStringLiteral("long.txt"), threeSpeedsTwice("Away", "00:00:20"));
    QProcess harness;
    harness.setProcessEnvironment(toolEnvironment(env));
    // Started rather than run through runTool, so the test can act on the server while the run
    // goes on.
    harness.start(QStringLiteral(RUN_HARNESS), {"--db", d.toText(), "--port", sim.portPath(), "--time-scale", "25", "run", "--from", file});
    // The server goes once the run has stored a few points, and stays away.
    ASSERT_GE(storedRowsWhileRunning(harness, d, 3), 3) << QString::fromUtf8(harness.readAllStandardError()).toStdString();
    // Stops the server for good once at least three points are stored.
    ASSERT_TRUE(cluster.halt()) << cluster.output.toStdString();
    // The harness must end on its own within two minutes even though the server is gone.
    ASSERT_TRUE(harness.waitForFinished(120000));
    const QString err = QString::fromUtf8(harness.readAllStandardError());
    EXPECT_EQ(harness.exitCode(), 1) << err.toStdString();
    // The three captures are the points not stored, the run's total points and the path of the
    // file that keeps them.
    const QRegularExpression said(QStringLiteral("run-harness: (\\d+) of the run's (\\d+) points and 0 power-law rows were not stored; "
                                                 "they are kept in (\\S+)"));
    const QRegularExpressionMatch m = said.match(err);
    ASSERT_TRUE(m.hasMatch()) << err.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0);
    // At least the three points counted before the halt were stored, so the total exceeds the
    // unstored count by three or more.
    EXPECT_GE(m.captured(2).toInt(), m.captured(1).toInt() + 3);
    // In the data folder, one line for each point not stored.
    EXPECT_TRUE(m.captured(3).startsWith(QDir(dir.filePath(QStringLiteral("data"))).canonicalPath())) << m.captured(3).toStdString();
    QFile kept(m.captured(3));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(kept.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The file holds one "qor_rawdata," line for each unstored point, matching the count in the
    // message.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^qor_rawdata,"))).size(), m.captured(1).toInt());
}

// The server ends every session during a run (an administrator's pg_terminate_backend, a fast restart): the
// writer's connection comes back and stores every point, and so must the harness's own, which counts them.
// The run is reported as stored, with the rows the database holds.
TEST_F(RunHarness, ARunStoredAfterTheServerEndedItsSessionsIsReportedStored)
{
    kvtest::PrivateCluster cluster;
    ASSERT_TRUE(cluster.start()) << cluster.output.toStdString();
    const ConnectionDescription d = cluster.description(QStringLiteral("postgres"));
    ASSERT_TRUE(startSimWithB1("newtonian:100")) << sim.error().toStdString();
    // A 30 s hold makes the run long enough for the sessions to end while it is still going.
    const QString file = write(QStringLiteral("long.txt"), threeSpeedsTwice("Sessions ended", "00:00:30"));
    const struct {
        const char *what;
        std::function<void()> end;
    } cases[] = {
        {"every other session ended from the server",
         [&] {
             TemporaryConnection admin(d, {});
             // Counts the pg_terminate_backend calls on every other session of this database.
             // pg_backend_pid() leaves the admin connection's own session alone.
             const qint64 ended = scalar(admin.db(), admin.dialect(),
                                         QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                                        "WHERE datname = current_database() AND pid <> pg_backend_pid()"))
                                      .value_or(0)
                                      .toLongLong();
             EXPECT_GE(ended, 2) << "the harness's connection and its writer's";
         }},
        {"a fast restart",
         [&] {
             // A halt straight followed by a resume ends every session while the server comes
             // back.
             ASSERT_TRUE(cluster.halt()) << cluster.output.toStdString();
             ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
         }},
    };
    // Rows of the first case's run stay in the database. The second case therefore counts only
    // runs after the last DataID.
    int lastDataId = 0;
    for (const auto &c : cases) {
        // Failures report which case they happened in.
        SCOPED_TRACE(c.what);
        QProcess harness;
        harness.setProcessEnvironment(toolEnvironment(env));
        harness.start(QStringLiteral(RUN_HARNESS), {"--db", d.toText(), "--port", sim.portPath(), "--time-scale", "25", "run", "--from", file});
        // The sessions end once this run (a DataID after the last case's) has stored a few points.
        ASSERT_GE(storedRowsWhileRunning(harness, d, 3, lastDataId), 3) << QString::fromUtf8(harness.readAllStandardError()).toStdString();
        // The sessions must end while the run is still going, or the case proves nothing.
        ASSERT_EQ(harness.state(), QProcess::Running) << "the run ended before the sessions did";
        c.end();
        ASSERT_TRUE(harness.waitForFinished(120000));
        const QString err = QString::fromUtf8(harness.readAllStandardError());
        const QStringList out = QString::fromUtf8(harness.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(harness.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("completed: Quick Test Complete"))) << err.toStdString();
        ASSERT_FALSE(out.isEmpty());
        ASSERT_TRUE(out.last().startsWith(QStringLiteral("DataID="))) << out.join('|').toStdString();
        const int dataId = out.last().mid(7).toInt();
        // The harness reports its row count on a line of its own, "rows: N". It must equal the
        // count the database holds.
        const QRegularExpressionMatch said = QRegularExpression(QStringLiteral("\nrows: (\\d+)\n")).match(err);
        ASSERT_TRUE(said.hasMatch()) << err.toStdString();
        TemporaryConnection check(d, {});
        const qint64 stored = scalar(check.db(), check.dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_rawdata WHERE DataID = %1").arg(dataId))
                                  .value_or(0)
                                  .toLongLong();
        EXPECT_EQ(said.captured(1).toLongLong(), stored) << err.toStdString();
        // Three speeds held 30 s, a point every 5 s, twice: every point is there.
        EXPECT_GE(stored, 34) << err.toStdString();
        // "run-harness: " begins the harness's own failure messages, like the one matched in the
        // test before.
        EXPECT_FALSE(err.contains(QStringLiteral("run-harness: "))) << "nothing the harness itself failed at: " << err.toStdString();
        // Lets the next case count only rows of its own, later run.
        lastDataId = dataId;
    }
}

// The program killed (a crash, a power cut) while rows wait for the database (another connection holds the
// file's write lock): the rows are in the run's rows file, and at the next start they go into their run after
// the rows it had stored, each once, and the file goes. While the program runs, the file is its own: another
// copy started beside it neither offers nor stores it; the kill ends that hold.
TEST_F(RunHarness, RowsWaitingWhenTheProgramIsKilledAreKeptInTheirFileAndStoredOnceAtTheNextStart)
{
    ASSERT_TRUE(startSimWithB1("newtonian:100")) << sim.error().toStdString();
    const QString file = write(QStringLiteral("long.txt"), "name = Killed\n"
                                                           "speeds = 100, 200, 300\n"
                                                           "holdtime = 00:00:20\n"
                                                           "dataint = 00:05\n"
                                                           "ramps = 2\n");
    // Started rather than run through runTool, so the test can take the lock and kill it partway.
    QProcess harness;
    harness.setProcessEnvironment(toolEnvironment(env));
    harness.start(QStringLiteral(RUN_HARNESS), {"--db", db, "--port", sim.portPath(), "--time-scale", "25", "run", "--from", file});
    ConnectionDescription d;
    ASSERT_TRUE(ConnectionDescription::fromText(db, d));
    // A few rows stored, then the lock.
    std::unique_ptr<TemporaryConnection> lock;
    qint64 before = 0;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!lock && QFile::exists(d.database))
            lock = std::make_unique<TemporaryConnection>(d, QString());
        if (lock) {
            try {
                before = scalar(lock->db(), lock->dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_rawdata")).value_or(0).toLongLong();
            } catch (const DbError &) {
                // The schema is not there yet.
                before = 0; // the schema is not there yet
            }
        }
        // Goes on only once three rows are stored. It also stops if the harness ends or two
        // minutes pass, and the assertion after the loop catches those.
        if (before >= 3 || harness.state() == QProcess::NotRunning || waited.elapsed() > 120000)
            break;
        harness.waitForFinished(20);
    }
    ASSERT_GE(before, 3) << QString::fromUtf8(harness.readAllStandardError()).toStdString();
    // BEGIN IMMEDIATE takes SQLite's write lock, so the harness's later writes cannot go in.
    execSql(lock->db(), lock->dialect(), QStringLiteral("BEGIN IMMEDIATE"));
    // Counted again under the lock, since rows may have been stored since the last count.
    before = scalar(lock->db(), lock->dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_rawdata")).value_or(0).toLongLong();

    // The points due meanwhile wait in the rows file; then the program is killed.
    QString rowsFile;
    qint64 filed = 0;
    waited.restart();
    for (;;) {
        // Looks through every folder under the data folder for a rows file named
        // unstored_run_*.csv.
        QDirIterator it(dir.filePath(QStringLiteral("data")), {QStringLiteral("unstored_run_*.csv")}, QDir::Files,
                        QDirIterator::Subdirectories);
        if (it.hasNext()) {
            rowsFile = it.next();
            QFile f(rowsFile);
            if (f.open(QIODevice::ReadOnly))
                filed = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^qor_rawdata,"))).size();
        }
        // Waits until at least four points wait in the file.
        if (filed >= 4 || harness.state() == QProcess::NotRunning || waited.elapsed() > 120000)
            break;
        harness.waitForFinished(20);
    }
    ASSERT_GE(filed, 4) << QString::fromUtf8(harness.readAllStandardError()).toStdString();
    // The harness must still be alive here, so its file is still held.
    ASSERT_EQ(harness.state(), QProcess::Running);

    // Another copy of the program starts beside the running one, on the same database and folder.
    SharedState st;
    kvtest::RecordingDialogs dialogs;
    kvtest::FakeClock clock;
    // A FitReport that ignores every report, enough for the data taker built in this process.
    struct : FitReport {
        void dataError(const QString &) override {}
        void failure(const QString &) override {}
    } fits;
    // A second copy built in this process from the program's own classes, with a fake clock and
    // recorded dialogs.
    RunDataTaker data(st, clock, dialogs, fits);
    // Looks for rows files only in the folder where the harness's file is.
    data.setRowsFileFolders({QFileInfo(rowsFile).absolutePath()});
    RunDataStore store(lock->db(), lock->dialect());
    data.setStore(&store);
    // While the harness lives, its file is not offered to this copy.
    EXPECT_TRUE(data.keptFiles().empty()) << "the running copy's rows file was offered to another copy";
    ASSERT_EQ(harness.state(), QProcess::Running);
    // The kill ends the harness's hold on the file.
    harness.kill();
    ASSERT_TRUE(harness.waitForFinished(30000));
    // COMMIT releases the write lock, so the kept rows can now be stored.
    execSql(lock->db(), lock->dialect(), QStringLiteral("COMMIT"));
    // The killed harness left its file behind.
    ASSERT_TRUE(QFile::exists(rowsFile));

    // The next start finds the file of its database and stores it.
    std::vector<RunDataTaker::KeptFile> kept = data.keptFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].file, rowsFile);
    EXPECT_EQ(kept[0].refusal, QString());
    // It may hold more rows than were counted, since points kept arriving until the kill.
    EXPECT_GE(kept[0].rows, filed);
    QString why;
    // On failure, why receives the reason.
    ASSERT_TRUE(data.storeKeptFile(kept[0], &why)) << why.toStdString();
    // The file may go some time after the call, so the test waits up to 60 s for it to disappear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(rowsFile); }, 60000));
    EXPECT_EQ(data.rowsKept(), 0);

    // The killed run's header is the newest in this database.
    const int dataId = scalar(lock->db(), lock->dialect(), QStringLiteral("SELECT MAX(DataID) FROM qor_testhdr"))->toInt();
    const std::vector<RawDataRow> rows = store.rawRows(RunTables::Permanent, dataId);
    // The run holds the rows stored before the lock plus every filed row.
    EXPECT_GE(qint64(rows.size()), before + filed);
    for (size_t i = 1; i < rows.size(); ++i) {
        // Successive rows must be strictly later, so none is stored twice or out of order, and no
        // more than 10 apart, so there is no hole.
        const int gap = ReverseTime(rows[i].testtime, true) - ReverseTime(rows[i - 1].testtime, true);
        EXPECT_GT(gap, 0) << "a row stored twice, or out of order, at " << rows[i].testtime.toStdString();
        EXPECT_LE(gap, 10) << "a hole after " << rows[i - 1].testtime.toStdString();
    }
}

} // namespace
