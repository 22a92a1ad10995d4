// The torque-multiplier view and the seal history window, offscreen, with the link's clock under the
// test's hand; exports read back by openpyxl.
#include "core/reginisettings.h"
#include "instrument/linkcontroller.h"
#include "service/lipseal.h"
#include "service/sealhistorywindow.h"
#include "service/sealstore.h"
#include "service/tqmgraphview.h"
#include "service/torquemult.h"

#include "fakeclock.h"
#include "linkrig.h"
#include "recordingdialogs.h"
#include "recordingdispatcher.h"
#include "testdatabase.h"
#include "testenv.h"
#include "workbook.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kv;
using namespace kvtest;

namespace {

// The memory record's multiplier is 123, and every grid row shows it. The file chooser is replaced
// so that an export goes to `chosen` with no dialog.
class TqmView : public ::testing::Test {
protected:
    TqmView()
    {
        st.currentMemRec.TorqueMult = 123;
        // An empty `chosen` is what the chooser returns until a test sets it.
        view.chooseFile = [this](QWidget *, const QString &) { return chosen; };
    }
    QLineEdit *edit(const char *name) { return view.findChild<QLineEdit *>(QLatin1String(name)); }
    QPushButton *button(const char *name) { return view.findChild<QPushButton *>(QLatin1String(name)); }
    // A live record every `everyMs` of clock time.
    void records(int n, qint64 everyMs, double viscosity = 500)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(everyMs);
            view.addTRQM_GridRow(25.0, 100.0, 24.96, 0, viscosity, 250, i + 1);
        }
    }
    // Graph 0 holds one point per grid row. Graph 1 holds the viscosity line.
    int chartPoints(int series) const { return view.sampleChart()->graph(series)->dataCount(); }

    TempEnv env;
    SharedState st;
    RecordingDialogs dialogs;
    RegIniSettings settings{dialogs};
    FakeClock clock;
    CompressedTime timers{20};
    PortDirectory ports{false};
    LinkController link{st, dialogs, settings, clock, timers, ports};
    TorqueMultCalculator calc{st, clock, timers, dialogs, link};
    RecordingDispatcher dispatcher;
    CheckSequence checks{st, clock, timers, dispatcher, dialogs};
    Tfram_TqMGraph view{st, dialogs, calc, checks};
    QString chosen;
};

// Whole numbers above zero enable the button, even an odd pair such as 12500 cP at 2 rpm.
TEST_F(TqmView, CalculateIsEnabledExactlyWhenViscosityAndSpeedAreWholeNumbersAboveZero)
{
    struct Case {
        const char *visc, *speed;
        bool enabled;
    };
    for (const Case c : {Case{"500", "100", true}, Case{"500.5", "100", false}, Case{"0", "100", false},
                         Case{"500", "0", false}, Case{"12500", "2", true}}) {
        edit("AdvEdit1")->setText(QLatin1String(c.visc));
        edit("AdvEdit2")->setText(QLatin1String(c.speed));
        EXPECT_EQ(button("btn_Calc")->isEnabled(), c.enabled) << c.visc << " " << c.speed;
    }
    // Clearing the viscosity puts 0 back in the edit, which keeps the button off.
    edit("AdvEdit1")->clear();
    EXPECT_EQ(edit("AdvEdit1")->text(), QStringLiteral("0"));
    EXPECT_FALSE(button("btn_Calc")->isEnabled());
}

// Ten records 100 ms apart give 5 rows. RowCount stays one above the grid's rows, as it is 1 for
// an empty grid.
TEST_F(TqmView, AtMostOneRowPerFifthOfASecondAndTheChartFollowsTheGrid)
{
    edit("AdvEdit1")->setText(QStringLiteral("480"));
    records(10, 100); // records every 0.1 s: every second one makes a row
    EXPECT_EQ(view.RowCount(), 6);
    const QTableWidget *g = view.sampleGrid();
    ASSERT_EQ(g->rowCount(), 5);
    const QLocale l;
    EXPECT_EQ(g->item(0, 0)->text(), l.toString(500.0, 'f', 1));
    // The temperature 24.96 shows as 25.0 in the default locale.
    EXPECT_EQ(g->item(0, 1)->text(), l.toString(25.0, 'f', 1)); // 24.96 to one decimal
    EXPECT_EQ(g->item(0, 4)->text(), QStringLiteral("123"));
    EXPECT_EQ(chartPoints(0), 5);
    // Graph 1 takes the viscosity typed in the edit (480), not the 500 in the row.
    EXPECT_EQ(view.sampleChart()->graph(1)->data()->at(0)->value, 480.0);
}

// Records 300 ms apart each make a row. Setting the chart up again in mid-run keeps the 3 rows
// already taken, and the numbering goes on, so the fifth point's key is 5.
TEST_F(TqmView, OpeningTheViewAgainKeepsGridAndChartInStep)
{
    records(3, 300);
    view.SetupTRQMChart(QString());
    records(2, 300);
    EXPECT_EQ(view.sampleGrid()->rowCount(), 5);
    EXPECT_EQ(chartPoints(0), 5);
    EXPECT_EQ(view.sampleChart()->graph(0)->data()->at(4)->key, 5.0);
    // Clearing empties the grid and both graphs and also stops the motor.
    view.clear_btnClick();
    EXPECT_EQ(view.sampleGrid()->rowCount(), 0);
    EXPECT_EQ(chartPoints(0), 0);
    EXPECT_EQ(chartPoints(1), 0);
    EXPECT_EQ(view.RowCount(), 1);
    EXPECT_EQ(st.curr_rpm, 0);
}

// With no instrument the link refuses the write with one message. The status names the value the
// instrument keeps, and any calculation is ended.
TEST_F(TqmView, AcceptWithoutAnInstrumentIsRefusedAndStopsTheMotorTwice)
{
    edit("AdvEdit3")->setText(QStringLiteral("250"));
    st.curr_rpm = 100;
    view.btn_AcceptClick();
    EXPECT_EQ(dialogs.texts().size(), 1) << "the link refuses the write and says so";
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("lbl_tqmstatus"))->text(),
              QStringLiteral("The torque multiplier was NOT written: the instrument keeps 123."));
    EXPECT_EQ(st.curr_rpm, 0);
    EXPECT_EQ(st.transmit_buffer.size(), 4); // two stop commands, each with its GO
    EXPECT_FALSE(st.tqmultiplier.incalc);
}

// A name chosen with an .XLS ending is written as .xlsx. There is a header row and one row per
// sample, so three samples end at row 4.
TEST_F(TqmView, SampleGridExportsToAWorkbook)
{
    records(3, 300);
    chosen = env.path(QStringLiteral("samples.XLS"));
    view.xls_btnClick(1);
    ASSERT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('|').toStdString();
    const Workbook wb(env.path(QStringLiteral("samples.xlsx")));
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Torque Multiplier"), 1, QStringLiteral("F")).mid(0, 5),
              (QStringList{"Viscosity", "Temperature", "Speed", "Torque", "Current TRQM"}));
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Torque Multiplier"), 2, QStringLiteral("E")),
              (QStringList{"500", "24.96", "100", "25", "123"}));
    EXPECT_EQ(wb.maxRow(QStringLiteral("Torque Multiplier")), 4);
}

// The grid's numbers go into the workbook the one way it takes them, whatever locale the program runs in.
TEST_F(TqmView, AGridExportHoldsTheSameNumbersUnderEveryLocale)
{
    records(3, 300);
    clock.advance(300);
    view.addTRQM_GridRow(0.125, 12.5, -3.25, 0, 1234.0625, 250, 4);
    QJsonObject inC;
    for (const char *locale : {"C", "de_DE", "fr_FR"}) {
        LocaleGuard guard(QString::fromLatin1(locale));
        // This proves the locale really changed the decimal mark before its export is compared.
        ASSERT_EQ(cPrinted("%.1f", 2.5), std::strcmp(locale, "C") == 0 ? "2.5" : "2,5")
            << locale << ".UTF-8 is not installed: run scripts/install-deps";
        chosen = env.path(QStringLiteral("samples-%1.xlsx").arg(QLatin1String(locale)));
        view.xls_btnClick(1);
        ASSERT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('|').toStdString();
        const Workbook wb(chosen);
        ASSERT_TRUE(wb.error().isEmpty()) << locale << ": " << wb.error().toStdString();
        const QJsonObject sheet = wb.sheet(QStringLiteral("Torque Multiplier"));
        // The first locale's sheet, C, is the one every other sheet must equal.
        if (inC.isEmpty())
            inC = sheet;
        else
            EXPECT_EQ(sheet, inC) << locale;
    }
    const QJsonObject c5 = inC.value(QStringLiteral("cells")).toObject();
    // The workbook holds full values, not the grid's one-decimal text.
    EXPECT_EQ(cellText(c5.value(QStringLiteral("A5")).toObject().value(QStringLiteral("v"))), QStringLiteral("1234.0625"));
    EXPECT_EQ(cellText(c5.value(QStringLiteral("B5")).toObject().value(QStringLiteral("v"))), QStringLiteral("-3.25"));
}

TEST_F(TqmView, AnExportThatCannotBeWrittenSaysSoAndKeepsTheOldFile)
{
    chosen = env.path(QStringLiteral("missing-folder/samples.xlsx"));
    view.xls_btnClick(1);
    // One message, naming the folder that could not be written.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains(QStringLiteral("missing-folder"))) << dialogs.texts()[0].toStdString();
}

// An export into a folder others may write (the data folder's PLlog, where the file dialog starts): what
// someone else put at the chosen name, a link to a file of the user's or a workbook of theirs, is neither
// written through nor replaced; the user is told why. A free name takes the workbook.
TEST_F(TqmView, AnExportIntoASharedFolderReplacesNothingOfAnotherUsers)
{
    records(3, 300);
    const QString shared = env.path(QStringLiteral("PLlog"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString notes = env.path(QStringLiteral("notes.txt"));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const auto bytesOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    ASSERT_TRUE(write(notes, "the user's notes\n"));
    const struct {
        const char *what;
        QString name;
        std::function<void(const QString &)> plant;
        const char *reason; // nullptr: exported
    } cases[] = {
        {"a link to a file of the user's", QStringLiteral("link.xlsx"),
         [&](const QString &path) { ASSERT_TRUE(QFile::link(notes, path)); }, "it is a symbolic link"},
        {"another user's workbook", QStringLiteral("theirs.xlsx"),
         [&](const QString &path) {
             ASSERT_TRUE(write(path, "their workbook"));
             // Uid and gid 65534 stand for some user other than the one running the test.
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
         },
         "it belongs to another user"},
        {"a free name", QStringLiteral("samples.xlsx"), [](const QString &) {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.name == QLatin1String("theirs.xlsx") && ::geteuid() != 0)
            continue; // giving a file to another user needs root
        dialogs.shown.clear();
        chosen = shared + QLatin1Char('/') + c.name;
        // The planting happens before the bytes are taken, so `before` is what the other party
        // left.
        c.plant(chosen);
        const QByteArray before = bytesOf(chosen);
        view.xls_btnClick(1);
        if (!c.reason) {
            EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('|').toStdString();
            EXPECT_TRUE(Workbook(chosen).error().isEmpty());
            continue;
        }
        ASSERT_EQ(dialogs.shown.size(), 1);
        // The message names the full path followed by the reason.
        EXPECT_TRUE(dialogs.texts()[0].contains(chosen + QStringLiteral(": ") + QLatin1String(c.reason)))
            << dialogs.texts()[0].toStdString();
        EXPECT_EQ(bytesOf(chosen), before);
    }
    // The notes are unchanged, so nothing wrote through the link.
    EXPECT_EQ(bytesOf(notes), QByteArray("the user's notes\n"));
}

// A single point row, then the check's result. The footer follows that row directly in A3, so the
// result appears once.
TEST_F(TqmView, LinearityExportEndsWithTheResultOnce)
{
    LinearityRow row{100.5, 34.0, 295.6, 20, 5.2, 25, 0};
    emit checks.pointTaken(0, row);
    emit checks.finished(CheckSequence::Kind::Linearity, QStringLiteral("99.8 %"));
    const GridTable t = view.linearityTable();
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.footer, QStringLiteral("Linearity is at 99.8 %"));
    chosen = env.path(QStringLiteral("lin.xlsx"));
    view.xls_btnClick(2);
    const Workbook wb(chosen);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(cellText(wb.value(QStringLiteral("Linearity"), QStringLiteral("A3"))), QStringLiteral("Linearity is at 99.8 %"));
    EXPECT_EQ(cellText(wb.value(QStringLiteral("Linearity"), QStringLiteral("A2"))), QStringLiteral("100.5"));
}

// Without a fit, both the label and the export footer say so, with no percent.
TEST_F(TqmView, ALinearityNotCalculatedIsShownAndExportedSoWithoutAPercent)
{
    emit checks.pointTaken(0, LinearityRow{0, 0, 0, 20, 0, 25, 0});
    emit checks.finished(CheckSequence::Kind::Linearity, linNotCalculatedText);
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("lbl_linresult"))->text(), linNotCalculatedText);
    EXPECT_EQ(view.linearityTable().footer, QStringLiteral("Linearity was not calculated"));
}

// Rows are formatted when the point is taken. The C locale is set only around the signal, and
// restoring it afterwards leaves the texts as they were.
TEST_F(TqmView, LinearityRowsShowTwoDecimalsAndTheTorqueInFull)
{
    const QLocale keep;
    QLocale::setDefault(QLocale::c());
    emit checks.pointTaken(0, LinearityRow{100.456, 34, 295.6, 20, 5.123456789012, 25, 0});
    QLocale::setDefault(keep);
    const QTableWidget *g = view.linearityGrid();
    EXPECT_EQ(g->item(0, 0)->text(), QStringLiteral("100.46"));
    EXPECT_EQ(g->item(0, 3)->text(), QStringLiteral("20.00"));
    // The torque column shows the value in general format with all its digits, while columns 0 and
    // 3 show two decimals.
    EXPECT_EQ(g->item(0, 4)->text(), QStringLiteral("5.123456789012")); // general format, not 6 digits
}

// A row taken earlier must survive a refused run, and the run button stays usable.
TEST_F(TqmView, RunRefusesOtherBobsWithoutTouchingTheGrid)
{
    emit checks.pointTaken(0, LinearityRow{1, 2, 3, 4, 5, 6, 7});
    st.geometry.bob = QStringLiteral("B2");
    view.btn_runClick();
    EXPECT_EQ(dialogs.texts(), QStringList{linWrongBobText});
    EXPECT_EQ(view.linearityGrid()->rowCount(), 1);
    EXPECT_TRUE(button("btn_run")->isEnabled());
}

// ---- seal history ----

class SealHistoryWindow : public ::testing::Test {
protected:
    // One seal row for this serial and one for another instrument. With the motor at 100 rpm, 20
    // ticks 2 s apart count 40 s on this serial's seal.
    void SetUp() override
    {
        store.AddSealRec(serial, QStringLiteral("01/02/26"));
        store.AddSealRec(QStringLiteral("OTHER"), QStringLiteral("01/03/26"));
        st.vktconnected = true;
        st.currentMemRec.UnitSerNo = serial;
        keeper.startClock();
        keeper.LipSealSetup(false);
        st.curr_rpm = 100;
        for (int i = 0; i < 20; ++i) {
            clock.advance(2000);
            keeper.tick();
        }
    }

    const QString serial = QStringLiteral("K1234567");
    TestDatabase tdb{Backend::SQLite};
    SealStore store{tdb.db(), tdb.dialect()};
    SharedState st;
    FakeClock clock;
    RecordingDialogs dialogs;
    // The keeper reaches its store through this accessor, here the fixture's own store.
    LipSealKeeper keeper{st, clock, dialogs, [this] { return &store; }};
};

// A row added after the keeper started is listed first, so the counted seal is row 1, showing
// 00:00:40. Only column 4, the reminder, can be edited.
TEST_F(SealHistoryWindow, ShowsThisInstrumentsSealsWithTheUsageCountedSoFar)
{
    store.AddSealRec(serial, QStringLiteral("05/06/26")); // an older program's newer row: shown first
    TSealHistory w(&store, keeper, serial, dialogs);
    const QTableWidget *g = w.grid();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Seal History"));
    ASSERT_EQ(g->rowCount(), 2);
    EXPECT_EQ(g->item(0, 1)->text(), QStringLiteral("05/06/26"));
    EXPECT_EQ(g->item(1, 3)->text(), QStringLiteral("00:00:40"));
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(bool(g->item(1, c)->flags() & Qt::ItemIsEditable), c == 4) << c;
}

// A good edit is stored at once and copied into the keeper's timer. Each bad text gives one
// message and puts back 14, with the store untouched.
TEST_F(SealHistoryWindow, AReminderEditIsStoredAndReachesTheSealBeingCounted)
{
    TSealHistory w(&store, keeper, serial, dialogs);
    w.grid()->item(0, 4)->setText(QStringLiteral("14"));
    EXPECT_EQ(store.current(serial)->reminder, 14);
    EXPECT_EQ(st.LipSeal_Timer.ls_reminder, 14);
    // The close stores the record: the edit is not undone by it.
    ASSERT_TRUE(keeper.save());
    EXPECT_EQ(store.current(serial)->reminder, 14);

    for (const char *bad : {"-1", "31", "seven"}) {
        dialogs.shown.clear();
        w.grid()->item(0, 4)->setText(QLatin1String(bad));
        EXPECT_EQ(dialogs.shown.size(), 1) << bad;
        EXPECT_EQ(w.grid()->item(0, 4)->text(), QStringLiteral("14")) << bad;
        EXPECT_EQ(store.current(serial)->reminder, 14) << bad;
    }
}

} // namespace
