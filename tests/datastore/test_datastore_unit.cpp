// Pure datastore logic: connection descriptions, the dialects' SQL (SQL Server as golden text, since no
// server runs here), version levels, LIKE matching, flags, value fitting and computed fields.
#include "datastore/connection.h"
#include "datastore/dialect.h"
#include "datastore/fields.h"
#include "datastore/models.h"
#include "datastore/schema.h"
#include "datastore/sqlitefunctions.h"
#include "datastore/upgrade.h"
#include "datastore/values.h"

#include "testenv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kv;

namespace {

// Reads an expected-text file from the directory the build supplies as KV_DATASTORE_GOLDEN_DIR. If
// the file cannot be opened, EXPECT_TRUE fails the current test but lets it go on. The function
// then returns the empty text that readAll gives, so the caller's comparison reports a mismatch
// instead of the test stopping.
QString golden(const QString &name)
{
    // The macro is joined to "/" by string-literal concatenation at compile time, so it must
    // expand to a plain string literal.
    QFile f(QStringLiteral(KV_DATASTORE_GOLDEN_DIR "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

// Each of the three descriptions is written as text, parsed back and compared with the original.
// The PostgreSQL database name holds ';', braces and a space, and the user has blanks at both
// ends. The text form must therefore carry such values whole, without splitting or trimming them.
TEST(ConnectionDescription, RoundTripsEveryField)
{
    ConnectionDescription pg;
    pg.backend = Backend::PostgreSQL;
    pg.host = QStringLiteral("lab-db.example");
    pg.port = 5433;
    pg.database = QStringLiteral("rheo;data {2}");
    pg.user = QStringLiteral(" padded user ");
    pg.options = QStringLiteral("sslmode=require;connect_timeout=3");

    ConnectionDescription ss;
    ss.backend = Backend::SQLServer;
    // A SQL Server instance name with a backslash and integrated authentication with no user must
    // also survive the round trip.
    ss.host = QStringLiteral("SRV01\\SQLEXPRESS");
    ss.database = QStringLiteral("QOR_KELVORA2011");
    ss.authentication = Authentication::Integrated;

    // defaultSqlite takes a directory and, as the checks below show, uses "kelvora.db" inside it
    // as the database. Its text holds only the backend and database keys.
    const ConnectionDescription lite = ConnectionDescription::defaultSqlite(QStringLiteral("/data/Qor/Kelvora2012"));

    for (const ConnectionDescription &d : {pg, ss, lite}) {
        ConnectionDescription back;
        QString why;
        // ASSERT stops at the first description that fails to parse, and why carries the parser's
        // reason into the failure message.
        ASSERT_TRUE(ConnectionDescription::fromText(d.toText(), back, &why)) << d.toText().toStdString() << ": " << why.toStdString();
        EXPECT_EQ(back, d) << d.toText().toStdString();
    }
    EXPECT_EQ(lite.database, QStringLiteral("/data/Qor/Kelvora2012/kelvora.db"));
    EXPECT_EQ(lite.toText(), QStringLiteral("backend=sqlite;database=/data/Qor/Kelvora2012/kelvora.db"));
}

// Every text here must be refused, and with a reason: empty text, no or an unknown back end, no
// database, a brace never closed, a port of 99999, and a part without '='.
TEST(ConnectionDescription, RefusesWhatIsNoDescription)
{
    const char *texts[] = {
        "",                                     // nothing stored
        "database=x",                           // no back end
        "backend=oracle;database=x",            // unknown back end
        "backend=postgresql;host=h",            // no database
        "backend=postgresql;database={x;port=1", // unterminated brace
        "backend=postgresql;database=x;port=99999",
        "Provider=SQLOLEDB.1;Data Source",      // not key=value
    };
    for (const char *t : texts) {
        ConnectionDescription d;
        QString why;
        EXPECT_FALSE(ConnectionDescription::fromText(QString::fromLatin1(t), d, &why)) << t;
        EXPECT_FALSE(why.isEmpty()) << t;
    }
}

// A plain value passes unchanged. A value holding ';', a brace or a leading blank is wrapped in
// braces, and each '}' inside is doubled. "p}w{d" becomes "{p}}w{d}", so a value can neither close
// its own braces early nor add a key such as PWD.
TEST(ConnectionDescription, OdbcValuesCannotAddKeys)
{
    EXPECT_EQ(odbcValue(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(odbcValue(QStringLiteral("a;PWD=x")), QStringLiteral("{a;PWD=x}"));
    EXPECT_EQ(odbcValue(QStringLiteral("p}w{d")), QStringLiteral("{p}}w{d}"));
    EXPECT_EQ(odbcValue(QStringLiteral(" lead")), QStringLiteral("{ lead}"));

    ConnectionDescription d;
    d.backend = Backend::SQLServer;
    d.host = QStringLiteral("srv.lab");
    d.port = 1433;
    d.database = QStringLiteral("QOR_KELVORA2011");
    d.user = QStringLiteral("kelvora");
    // With a user and password the string lists driver, server, port, database, UID and PWD, then
    // the fixed TDS version and charset. The password "s3cr;t}" is braced, with its '}' doubled,
    // to "{s3cr;t}}}".
    EXPECT_EQ(odbcConnectionString(d, QStringLiteral("s3cr;t}")),
              QStringLiteral("DRIVER={FreeTDS};SERVER=srv.lab;PORT=1433;DATABASE=QOR_KELVORA2011;UID=kelvora;"
                             "PWD={s3cr;t}}};TDS_Version=7.4;ClientCharset=UTF-8;"));
    // Here the port stays 1433, yet the expected text has no PORT once the host names an instance
    // and authentication is integrated. Trusted_Connection replaces UID and PWD, the password
    // argument is not used, and options come last, followed by ';'.
    d.host = QStringLiteral("srv\\INST");
    d.authentication = Authentication::Integrated;
    d.options = QStringLiteral("Encrypt=yes");
    EXPECT_EQ(odbcConnectionString(d, QStringLiteral("ignored")),
              QStringLiteral("DRIVER={FreeTDS};SERVER=srv\\INST;DATABASE=QOR_KELVORA2011;Trusted_Connection=Yes;"
                             "TDS_Version=7.4;ClientCharset=UTF-8;Encrypt=yes;"));
}

// The whole SQL Server schema is compared as one text: statements joined by ";\n\n" plus a final
// ";\n". The golden file must keep exactly this layout, and any change to a table definition shows
// up here.
TEST(SqlServerDialect, SchemaMatchesGoldenText)
{
    const auto d = makeDialect(Backend::SQLServer);
    EXPECT_EQ(schemaStatements(*d).join(QStringLiteral(";\n\n")) + QStringLiteral(";\n"), golden(QStringLiteral("sqlserver_schema.sql")));
}

TEST(SqlServerDialect, Statements)
{
    const auto d = makeDialect(Backend::SQLServer);
    // Each column is bound as a named parameter of the same name. The new id comes back through an
    // OUTPUT INSERTED clause placed between the column list and VALUES.
    EXPECT_EQ(d->insertReturningId(QStringLiteral("qor_testhdr"), {QStringLiteral("ser_num"), QStringLiteral("TestId")}, QStringLiteral("DataID")),
              QStringLiteral("INSERT INTO qor_testhdr (ser_num, TestId) OUTPUT INSERTED.DataID VALUES (:ser_num, :TestId)"));
    // The new id is computed inside the INSERT as the table's largest id plus one; ISNULL makes
    // the first row of an empty table get 1. TABLOCKX with HOLDLOCK holds an exclusive table lock
    // to the end of the transaction, so two writers cannot read the same maximum.
    EXPECT_EQ(d->insertNextId(QStringLiteral("QOR_KESTUN_PRog_list"), {QStringLiteral("Name")}, QStringLiteral("testid")),
              QStringLiteral("INSERT INTO QOR_KESTUN_PRog_list (testid, Name) OUTPUT INSERTED.testid SELECT ISNULL(MAX(testid), 0) + 1, :Name "
                             "FROM QOR_KESTUN_PRog_list WITH (TABLOCKX, HOLDLOCK)"));
    // For SQL Server '[' is escaped along with '%', '_' and the backslash itself, while ']' is
    // left as it is. The PostgreSQL check further down leaves '[' alone.
    EXPECT_EQ(d->escapeLike(QStringLiteral("50%_[a]\\")), QStringLiteral("50\\%\\_\\[a]\\\\"));
    // On SQL Server the comparison is a plain '=' with no lower() around either side.
    EXPECT_EQ(d->equalsIgnoringCase(QStringLiteral("LoginName"), QStringLiteral(":name")), QStringLiteral("LoginName = :name"));
    // For SQL Server the LIKE in this shared query fragment gets an explicit ESCAPE '\' clause.
    // That makes the backslashes escapeLike inserts count as escapes.
    EXPECT_EQ(d->adaptSql(qry_datasets[6]), QStringLiteral("(customer LIKE :parm_customer ESCAPE '\\') "));
    // The lock is one batch. sp_getapplock takes an exclusive application lock owned by the
    // transaction and waits up to 60000 ms; a negative result throws, so the upgrade stops instead
    // of running without the lock.
    EXPECT_EQ(d->upgradeLockSql(),
              QStringList{QStringLiteral("DECLARE @kv_lock int; EXEC @kv_lock = sp_getapplock @Resource = 'kelvora_schema', "
                                         "@LockMode = 'Exclusive', @LockOwner = 'Transaction', @LockTimeout = 60000; "
                                         "IF @kv_lock < 0 THROW 51000, 'The database upgrade lock was not granted.', 1;")});
    // AddField quotes the table name but not the column, and puts ADD on a new line.
    EXPECT_EQ(schemaStatement(*d, SQLCommandTypes::AddField, QStringLiteral("qor_powerlawdata"), QStringLiteral("disp_units"),
                              QStringLiteral("varchar(6)"), NullStrArray),
              QStringLiteral("ALTER TABLE \"qor_powerlawdata\"\nADD disp_units varchar(6)"));
    // Date-times go to ODBC as date-times, not as text the session's language would read.
    EXPECT_EQ(d->dateTimeValue(QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6, 7))).metaType().id(), QMetaType::QDateTime);
}

// SQL Server keeps a KESTUN step's program name in char(20), in the database's code page, and the list's
// in nchar(20): "Вязкость" is "????????" in the steps. Steps and their program are matched by the list's
// name converted as the step column converts it, by the load and by the upgrade's clean-up alike.
TEST(SqlServerDialect, KestunStepsMatchTheirProgramsNameAsTheStepColumnHoldsIt)
{
    const auto ss = makeDialect(Backend::SQLServer);
    const ColumnDef *stepName = findColumn(QStringLiteral("qor_kestunprogs"), QStringLiteral("name"));
    ASSERT_NE(stepName, nullptr);
    // storedAs wraps the expression in a CAST to the step column's own type. The name therefore
    // goes through the same code-page conversion as the stored step names did.
    EXPECT_EQ(ss->storedAs(QStringLiteral("p.Name"), *stepName), QStringLiteral("CAST(p.Name AS char(20))"));
    EXPECT_EQ(ss->storedAs(QStringLiteral("x"), *findColumn(QStringLiteral("QOR_KESTUN_PRog_list"), QStringLiteral("Name"))),
              QStringLiteral("x"))
        << "a Unicode column holds any name";
    // Steps are joined to their program by id and by the cast name. They are ordered by stpindex
    // so they come back in program order.
    EXPECT_EQ(kestunProgramStepsSql(*ss),
              QStringLiteral("SELECT s.cmd, s.param1, s.param2 FROM qor_kestunprogs s JOIN QOR_KESTUN_PRog_list p ON "
                             "s.testid = p.testid AND CAST(p.Name AS char(20)) = s.name WHERE p.testid = :testid "
                             "ORDER BY s.stpindex ASC"));
    // The clean-up deletes exactly the steps that match no program by the same two conditions the
    // load uses. A step kept by the upgrade is therefore one the load can find.
    EXPECT_EQ(kestunStepsOfNoProgramSql(*ss),
              QStringLiteral("DELETE FROM qor_kestunprogs WHERE NOT EXISTS (SELECT 1 FROM QOR_KESTUN_PRog_list p WHERE "
                             "qor_kestunprogs.testid = p.testid AND CAST(p.Name AS char(20)) = qor_kestunprogs.name)"));
    // SQLite and PostgreSQL keep every text as it is: their names compare without regard to letter case.
    for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
        const auto d = makeDialect(b);
        EXPECT_EQ(d->storedAs(QStringLiteral("p.Name"), *stepName), QStringLiteral("p.Name"));
        // On these back ends the step is matched by lower() of both names, with no cast.
        EXPECT_EQ(kestunStepOfProgram(*d, QStringLiteral("p"), QStringLiteral("s")),
                  QStringLiteral("s.testid = p.testid AND lower(p.Name) = lower(s.name)"));
    }
}

TEST(Dialects, StatementTemplates)
{
    const auto pg = makeDialect(Backend::PostgreSQL);
    const auto lite = makeDialect(Backend::SQLite);
    // Quoted names keep their case on PostgreSQL, where the tables carry folded names.
    EXPECT_EQ(schemaStatement(*pg, SQLCommandTypes::MakeTable, QStringLiteral("QOR_New"), {}, {}, {QStringLiteral("(a int)")}),
              QStringLiteral("CREATE TABLE\"qor_new\"\n(a int)"));
    // UpdateRecs quotes the table, names one field and binds its new value as :fld_value.
    EXPECT_EQ(schemaStatement(*lite, SQLCommandTypes::UpdateRecs, QStringLiteral("qor_x"), QStringLiteral("f"), {}, NullStrArray),
              QStringLiteral("UPDATE \"qor_x\"\nSET f = :fld_value"));
    // SQLite returns the new id with a RETURNING clause after VALUES, where SQL Server uses
    // OUTPUT.
    EXPECT_EQ(lite->insertReturningId(QStringLiteral("t"), {QStringLiteral("a")}, QStringLiteral("id")),
              QStringLiteral("INSERT INTO t (a) VALUES (:a) RETURNING id"));
    // PostgreSQL's LIKE has no bracket wildcard, so '[' is not escaped here.
    EXPECT_EQ(pg->escapeLike(QStringLiteral("50%_[a]\\")), QStringLiteral("50\\%\\_[a]\\\\"));
}

TEST(PostgresDialect, LikeIgnoresCase)
{
    const auto pg = makeDialect(Backend::PostgreSQL);
    // Each LIKE, in any letter case, becomes ILIKE, so PostgreSQL filters ignore case as the other
    // back ends do.
    EXPECT_EQ(pg->adaptSql(QStringLiteral("name LIKE :p AND x like :q")), QStringLiteral("name ILIKE :p AND x ILIKE :q"));
    // Only whole words outside quoted literals are rewritten: "likely", "unlike" and the LIKE
    // inside 'a LIKE b' stay.
    EXPECT_EQ(pg->adaptSql(QStringLiteral("SELECT likely, 'a LIKE b' FROM unlike")), QStringLiteral("SELECT likely, 'a LIKE b' FROM unlike"));
    // An ILIKE already present is left as it is rather than growing another I.
    EXPECT_EQ(pg->adaptSql(QStringLiteral("x ILIKE :p")), QStringLiteral("x ILIKE :p"));
}

// dbLevel takes the third dot-separated part as the level. Blanks around the text and around the
// dots are ignored, and the second part is not checked ("3.1.5" gives 5). A missing, empty or
// non-numeric third part gives no level, and "3.0.245" is expected to give 24, not 245.
TEST(Upgrade, LevelOfVersionText)
{
    const struct {
        const char *dbid;
        std::optional<int> level;
    } cases[] = {
        {"3.0.8", 8},      {"3.0.13", 13},  {"3.0.24", 24},     {"3.1.5", 5},        {"  3.0.5  ", 5},
        {"3 . 0 . 9", 9},  {"3.0", std::nullopt}, {"3.0.", std::nullopt}, {"3.0.x", std::nullopt}, {"", std::nullopt},
        {"3.0.245", 24},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dbLevel(QString::fromLatin1(c.dbid)), c.level) << c.dbid;
    // The DbVersion constant must read as level 26, so changing it means changing this expectation
    // too.
    EXPECT_EQ(dbLevel(DbVersion), 26);
}

// likeMatch treats '%' as any run, '_' as exactly one character and the given escape as making the
// next character literal. Letters compare without regard to case, Ü against ü included. '%'
// matches the empty text, a pattern not ending in '%' must reach the text's end, and the pattern
// \\% (escaped backslash, then %) matches "\abc".
TEST(LikeMatch, WildcardsEscapesAndLetterCase)
{
    const struct {
        const char *pattern, *text;
        bool match;
    } cases[] = {
        {"%100\\%%", "a 100% solution", true},
        {"%100\\%%", "a 1000 solution", false},
        {"%a\\_b%", "xa_by", true},
        {"%a\\_b%", "xacby", false},
        {"%MÜLLER%", "Herr Müller", true},
        {"o'brien", "O'Brien", true},
        {"a_c", "abc", true},
        {"a_c", "ac", false},
        {"%", "", true},
        {"%x%y%", "axbxcy", true},
        {"%x%y", "axbxcyz", false},
        {"\\\\%", "\\abc", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(likeMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text), QLatin1Char('\\')), c.match)
            << c.pattern << " / " << c.text;
}

// "True", "true", "1", the integer 1 and bool true count as on. Every other form, including null,
// empty text, 0 and unknown words such as "no", counts as off instead of failing.
TEST(Flags, OneReaderForEveryForm)
{
    const struct {
        QVariant v;
        bool on;
    } cases[] = {
        {QStringLiteral("True"), true}, {QStringLiteral("true"), true}, {QStringLiteral("1"), true}, {1, true},
        {true, true},                   {QStringLiteral("False"), false}, {QStringLiteral("0"), false}, {QString(), false},
        {0, false},                     {QVariant(), false},              {QStringLiteral("no"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isFlagOn(c.v), c.on) << c.v.toString().toStdString();
}

// fitValue rounds to the column's scale, halves away from zero, and limits the value to the
// column's range. 12.35 gives 12.3 because the double nearest 12.35 lies just below it. Integer
// columns get a whole number: pressure rounds 12.5 to 13 and stops at 2147483647, and docalc stops
// at 32767 and at -32767 alike.
TEST(FitValue, RoundsToScaleAndLimitsToTheColumn)
{
    const auto d = makeDialect(Backend::PostgreSQL);
    const QString raw = QStringLiteral("qor_rawdata");
    // For seq, 2^63, 1e19 and infinity fit to int64Max, and -1e19 fits to -int64Max. The largest
    // double below 2^63, 9223372036854774784, passes unchanged. Converting int64Max to double
    // gives 2^63 itself, so the limit test has to reject 2^63.
    constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
    const struct {
        const char *column;
        double in;
        QVariant out; // a double for numeric columns, a whole number (compared exactly) for integer ones
    } cases[] = {
        {"torque", 12.25, 12.3},          // halves away from zero
        {"torque", -12.25, -12.3},
        {"torque", 12.35, 12.3},          // the double below 12.35 is no half
        {"torque", 12.34999, 12.3},
        {"viscosity", 1e10, 99999999.9},  // the formulas' over-range mark
        {"sstress", -1e10, -99999.9},
        {"temperature", 1000.0, 999.9},
        {"pressure", 1e10, qint64(2147483647)},
        {"pressure", 12.5, qint64(13)},
        {"docalc", 70000.0, 32767},
        {"docalc", -70000.0, -32767},
        // The nearest double to the 64-bit limit is 2^63, one past it.
        {"seq", 9223372036854775808.0, int64Max},
        {"seq", 1e19, int64Max},
        {"seq", -1e19, -int64Max},
        {"seq", std::numeric_limits<double>::infinity(), int64Max},
        {"seq", 9223372036854774784.0, qint64(9223372036854774784)},
    };
    for (const auto &c : cases) {
        const ColumnDef *def = findColumn(raw, QString::fromLatin1(c.column));
        ASSERT_NE(def, nullptr) << c.column;
        const QVariant got = fitValue(*d, raw, *def, c.in);
        // Numeric columns are compared as doubles with EXPECT_DOUBLE_EQ's small tolerance. Integer
        // columns must not come back as a double and are compared exactly as 64-bit values, which
        // a double could not hold near int64Max.
        if (c.out.typeId() == QMetaType::Double) {
            EXPECT_DOUBLE_EQ(got.toDouble(), c.out.toDouble()) << c.column << " " << c.in;
        } else {
            EXPECT_NE(got.typeId(), QMetaType::Double) << c.column << " " << c.in;
            EXPECT_EQ(got.toLongLong(), c.out.toLongLong()) << c.column << " " << c.in;
        }
    }
    // NaN becomes a null value, not a number.
    EXPECT_TRUE(fitValue(*d, raw, *findColumn(raw, QStringLiteral("viscosity")), std::nan("")).isNull());
    // Text with a comma decimal separator is read as 1.25 and then rounded to the column's one
    // decimal, giving 1.3.
    EXPECT_EQ(fitValue(*d, raw, *findColumn(raw, QStringLiteral("viscosity")), QStringLiteral("1,25")).toDouble(), 1.3);
    // The rawdata column takes 40 characters: 41 throws DbError, 40 passes whole. Text that is no
    // number in a numeric column also throws.
    EXPECT_THROW(fitValue(*d, raw, *findColumn(raw, QStringLiteral("rawdata")), QString(41, QLatin1Char('x'))), DbError);
    EXPECT_THROW(fitValue(*d, raw, *findColumn(raw, QStringLiteral("torque")), QStringLiteral("abc")), DbError);
    EXPECT_EQ(fitValue(*d, raw, *findColumn(raw, QStringLiteral("rawdata")), QString(40, QLatin1Char('x'))).toString().size(), 40);
    // A flag column receives "True" as the integer 1.
    EXPECT_EQ(fitValue(*d, QStringLiteral("qor_tsttmplparams"), *findColumn(QStringLiteral("qor_tsttmplparams"), QStringLiteral("Show_Template")),
                       QStringLiteral("True")),
              QVariant(1));
}

// TotalTime reads "h:m:s" with '.' or ',' before a fraction that is dropped: 90.5 s gives 90, and
// over 60 gives 1.5. Results are rounded to two decimals: 20/60 gives 0.33, and 2147483647 s over
// 3600 gives 596523.24. Empty, unreadable or beyond-int-range times give 0, and divisors 0 and -1
// leave the seconds undivided.
TEST(ComputedFields, TimeTemperatureAndTestType)
{
    const struct {
        const char *testtime;
        int divisor;
        double total;
    } cases[] = {
        {"00:01:30.5", 1, 90},  {"00:01:30,5", 60, 1.5}, {"01:00:00.0", 3600, 1}, {"00:00:20.0", 60, 0.33},
        {"", 60, 0},            {"garbage", 1, 0},       {"00:00:10.0", 0, 10},
        {"596524:00:00", 1, 0}, {"99999999:00", 60, 0}, // longer than any run; no negative total
        {"596523:14:07", 1, 2147483647}, {"596523:14:07", 3600, 596523.24}, {"00:00:01.9", -1, 1},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(TotalTime(QString::fromLatin1(c.testtime), c.divisor), c.total) << c.testtime << " / " << c.divisor;
    // With 'F' the Celsius value is converted: 25 × 9/5 + 32 = 77; with 'C' it is returned
    // unchanged.
    EXPECT_DOUBLE_EQ(calcTemperature(25.0, QLatin1Char('F')), 77.0);
    EXPECT_DOUBLE_EQ(calcTemperature(25.0, QLatin1Char('C')), 25.0);
    // Code 2 names the KESTUN program type; code 4 gives an empty text.
    EXPECT_EQ(calc_testtype(2), QStringLiteral("KESTUN Program"));
    EXPECT_EQ(calc_testtype(4), QString());
}

// The average temperature is converted to the chosen unit only when both n' and K' are non-zero.
// With them, 25 becomes 77 °F and 0 becomes 32. Without either, the stored 25 or 40 is shown
// unchanged.
TEST(ComputedFields, AverageTemperatureOfARowWithoutAFitIsLeftAsStored)
{
    const struct {
        double nprime, kprime, avgtemp;
        TemperatureUnits unit;
        double shown;
    } cases[] = {
        {0.5, 10, 25, TemperatureUnits::F, 77}, {0.5, 10, 25, TemperatureUnits::C, 25},
        {0, 10, 25, TemperatureUnits::F, 25},   {0.5, 0, 25, TemperatureUnits::F, 25},
        {0, 0, 40, TemperatureUnits::F, 40},    {1, 2, 0, TemperatureUnits::F, 32},
    };
    for (const auto &c : cases) {
        PLDataRow r;
        r.nprime = c.nprime;
        r.kprime = c.kprime;
        r.avgtemp = c.avgtemp;
        UnitSelections u;
        u.new_tunits = c.unit;
        // Only calc_avgtemp is checked, so the shear rates stay value-initialised.
        const TShearRates rates{};
        EXPECT_DOUBLE_EQ(computePL(r, u, rates, 1).calc_avgtemp, c.shown)
            << "n' " << c.nprime << " K' " << c.kprime << " avg " << c.avgtemp << " in " << int(c.unit);
    }
}

// A torque above 103.0 shows "EEEE" in the torque, viscosity and shear-stress columns. Exactly
// 103.0, a negative torque and the speed column show numbers, and EditRole still returns the
// stored 105.0, so the mark lives only in the displayed text.
TEST(RawDataGridText, ATorquePastTheRangeShowsEEEEInItsThreeColumns)
{
    SharedState st;
    RawDataModel m(st, RawDataset::RawDataTable);
    auto row = [](double torque) {
        RawDataRow r;
        r.torque = torque;
        r.viscosity = 525;
        r.sstress = 1050;
        r.speed = 400;
        r.srate = 400;
        return r;
    };
    // Every row gets the same other readings, so torque is the only thing that differs between
    // rows.
    m.setRows({row(103.0), row(103.1), row(105.0), row(-5)});
    auto shown = [&](int r, const char *field) {
        return m.data(m.index(r, fieldIndex(m.fields(), QLatin1String(field)))).toString();
    };
    // over[r] is whether row r must show the mark: 103.1 and 105.0 are over, 103.0 and -5 are not.
    const bool over[] = {false, true, true, false};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        for (const char *field : {"torque", "viscosity", "sstress"})
            EXPECT_EQ(shown(r, field) == QStringLiteral("EEEE"), over[r]) << field;
        EXPECT_NE(shown(r, "speed"), QStringLiteral("EEEE"));
    }
    // The stored value stays what the instrument gave.
    EXPECT_DOUBLE_EQ(m.data(m.index(2, fieldIndex(m.fields(), QStringLiteral("torque"))), Qt::EditRole).toDouble(), 105.0);
}

// The lists for test headers, template parameters, geometry, seal history and KESTUN steps must
// name real columns outright. The raw-data and power-law lists may also hold the computed names,
// compared without letter case. Each table name must be a schema table except qor_kestuncmds.
TEST(Schema, VocabularyNamesRealColumns)
{
    // The name lists other parts look fields up by must name columns of the schema (computed fields aside).
    const QStringList computed = {QStringLiteral("totaltime"), QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3"),
                                  QStringLiteral("u4")};
    for (const QString &c : fldnames_testhdr)
        EXPECT_NE(findColumn(QStringLiteral("qor_testhdr"), c), nullptr) << c.toStdString();
    for (const QString &c : fldnames_rawdata)
        EXPECT_TRUE(computed.contains(c, Qt::CaseInsensitive) || findColumn(QStringLiteral("qor_rawdata"), c)) << c.toStdString();
    for (const QString &c : fldnames_qorpowerlawdata)
        EXPECT_TRUE(computed.contains(c, Qt::CaseInsensitive) || findColumn(QStringLiteral("qor_powerlawdata"), c)) << c.toStdString();
    for (const QString &c : fldnames_testtbl)
        EXPECT_NE(findColumn(QStringLiteral("qor_tsttmplparams"), c), nullptr) << c.toStdString();
    for (const QString &c : fldnames_geometry)
        EXPECT_NE(findColumn(QStringLiteral("qor_geometry"), c), nullptr) << c.toStdString();
    for (const QString &c : fldnames_sealhist)
        EXPECT_NE(findColumn(QStringLiteral("qor_sealhistory"), c), nullptr) << c.toStdString();
    for (const QString &c : fldnames_qorkestunprogs)
        EXPECT_NE(findColumn(QStringLiteral("qor_kestunprogs"), c), nullptr) << c.toStdString();
    for (const QString &t : tbl_names)
        EXPECT_TRUE(t == QLatin1String("qor_kestuncmds") || findTable(t)) << t.toStdString();
}

namespace {

// A refusal as a driver reports it: Qt's error (the diagnostics' texts joined, a native code, and with
// newer Qt every code and the SQLSTATEs joined by ";") and the diagnostics read from the driver itself.
struct Refusal {
    // The case's label, printed by PrintTo and used as the instance name.
    const char *name;
    Backend backend;
    // The native code as QSqlError carries it, with several codes joined by ';' on newer Qt.
    const char *nativeCode;
    const char *text;
    // State and native-code pairs as read from the driver, empty when only Qt's error is
    // available.
    QList<DbDiagnostic> diagnostics;
    // The expected result: true when the refusal comes from what the row holds, so resending it
    // would be refused again.
    bool lasting;
};
// Lets GoogleTest print a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

// Two driver messages as FreeTDS joins them: the key violation, then the termination notice.
const char *const kDuplicate = "[FreeTDS][SQL Server]Violation of PRIMARY KEY constraint 'PK_qor_rawdata'. Cannot insert "
                               "duplicate key in object 'dbo.qor_rawdata'. The duplicate key value is (7). "
                               "[FreeTDS][SQL Server]The statement has been terminated.";
// The truncation message followed by the same termination notice.
const char *const kTruncated = "[FreeTDS][SQL Server]String or binary data would be truncated. "
                               "[FreeTDS][SQL Server]The statement has been terminated.";

class DbErrorLasting : public ::testing::TestWithParam<Refusal> {};

} // namespace

TEST_P(DbErrorLasting, ARefusalForWhatTheRowHoldsIsLastingAndNothingThatCanPassIs)
{
    const Refusal &r = GetParam();
    // The error is built as the ODBC driver reports it: a fixed driver text, the case's database
    // text, a statement error and the case's native code.
    const QSqlError e(QStringLiteral("QODBC: Unable to execute statement"), QString::fromUtf8(r.text),
                      QSqlError::StatementError, QString::fromLatin1(r.nativeCode));
    // lasting must find the real cause in whichever of code, text or diagnostics carries it.
    EXPECT_EQ(DbError(e, r.diagnostics).lasting(r.backend), r.lasting);
}

// A lone trailing 3621 says nothing, so the cause has to come from an earlier joined code, the
// diagnostics or the states listed in the text. Duplicate keys, truncation and unique violations
// are lasting; lost connections, deadlocks, cancellation and a locked SQLite database are not.
INSTANTIATE_TEST_SUITE_P(
    DriverForms, DbErrorLasting,
    ::testing::Values(
        // SQL Server through FreeTDS: the refusal, then "The statement has been terminated." (3621).
        Refusal{"DuplicateKeyEveryCodeJoined", Backend::SQLServer, "2627;3621", "", {}, true},
        Refusal{"DuplicateKeyLastCodeWithTheDriversRecords", Backend::SQLServer, "3621", kDuplicate,
                {{QStringLiteral("23000"), QStringLiteral("2627")}, {QStringLiteral("01000"), QStringLiteral("3621")}}, true},
        Refusal{"TerminatedWithTheStatesInTheText", Backend::SQLServer, "3621",
                "Violation of PRIMARY KEY constraint 'PK_qor_rawdata'. The statement has been terminated., 23000;01000", {}, true},
        Refusal{"TruncationJoined", Backend::SQLServer, "8152;3621", kTruncated, {}, true},
        Refusal{"TruncationByItsState", Backend::SQLServer, "3621", kTruncated,
                {{QStringLiteral("22001"), QStringLiteral("8152")}, {QStringLiteral("01000"), QStringLiteral("3621")}}, true},
        Refusal{"TerminatedAloneSaysNothing", Backend::SQLServer, "3621", "The statement has been terminated.", {}, false},
        Refusal{"LostConnection", Backend::SQLServer, "20006", "[FreeTDS][SQL Server]Write to the server failed",
                {{QStringLiteral("08S01"), QStringLiteral("20006")}}, false},
        Refusal{"LostConnectionStateInTheText", Backend::SQLServer, "20006", "Write to the server failed, 08S01", {}, false},
        Refusal{"DeadlockVictim", Backend::SQLServer, "1205", "Transaction (Process ID 57) was deadlocked on lock resources",
                {{QStringLiteral("40001"), QStringLiteral("1205")}}, false},
        Refusal{"DeadlockVictimByItsCode", Backend::SQLServer, "1205", "", {}, false},
        // PostgreSQL: its driver's code is the SQLSTATE; through ODBC the code is the driver's own.
        Refusal{"PostgresUniqueViolation", Backend::PostgreSQL, "23505", "duplicate key value violates unique constraint", {}, true},
        Refusal{"PostgresDeadlock", Backend::PostgreSQL, "40P01", "deadlock detected", {}, false},
        Refusal{"PostgresCancelled", Backend::PostgreSQL, "57014", "canceling statement due to user request", {}, false},
        Refusal{"PostgresThroughOdbc", Backend::PostgreSQL, "1", "ERROR: duplicate key value violates unique constraint",
                {{QStringLiteral("23505"), QStringLiteral("1")}}, true},
        Refusal{"SQLiteUnique", Backend::SQLite, "2067", "UNIQUE constraint failed: t.x", {}, true},
        Refusal{"SQLiteBusy", Backend::SQLite, "5", "database is locked", {}, false}),
    [](const auto &info) { return std::string(info.param.name); });
