// The KESTUN panel in the program's window against vkt-sim: the command list, building a program by drop
// and by the tool buttons, entries held to their limits, a legacy import, saving, and a run started by Run
// through the header dialog and driven by the program's own run part, with the program grid following the
// running step and emptied at the end.
#include "guidriver.h"
#include "keytyping.h"
#include "mainrig.h"
#include "tickedsim.h"

#include "datastore/sqlexec.h"
#include "mainwindow/kestunpart.h"
#include "mainwindow/runpart.h"
#include "mainwindow/searchpart.h"
#include "simprocess.h"
#include "testdef/kestuneditorview.h"
#include "testdef/testheaderdialog.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

QString fixture(const char *name)
{
    return qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/kestun/") + QString::fromUtf8(name);
}

// "Build/Run KESTUN Programs" clicked: the panel it shows.
TKestunPanel &openPanel(MainRig &rig)
{
    rig.window().command(QStringLiteral("kznlist_btn"))->click();
    return *rig.program->kestunPart().view();
}

// Drops the command list's entry cmd on the program grid at row (0-based).
void dropCommand(TKestunPanel &p, const QString &cmd, int row)
{
    // What the command list gives for a drag of that command.
    QTreeWidgetItem *item = p.kzngrd->findItems(cmd, Qt::MatchExactly | Qt::MatchRecursive, 0).value(0);
    ASSERT_NE(item, nullptr) << cmd.toStdString();
    QMimeData *mime = p.kzngrd->model()->mimeData({p.kzngrd->indexFromItem(item)});
    ASSERT_NE(mime, nullptr);
    const QRect cell = p.proggrd->visualRect(p.proggrd->model()->index(row, 1));
    EXPECT_TRUE(p.proggrd->dropMime(mime, cell.center()));
    delete mime;
}

// The open cell editor of the program grid (closed ones wait hidden for their deletion), or nullptr.
QLineEdit *openEditor(TKestunPanel &p)
{
    QLineEdit *open = nullptr;
    for (QLineEdit *e : p.proggrd->findChildren<QLineEdit *>(QStringLiteral("proggrd_editor")))
        if (e->isVisible())
            open = e;
    return open;
}

// An empty program grid ("Are you sure ...?" answered Yes) with cmd dropped on its first row: the editor of
// that step's first parameter, opened and emptied (nullptr when none opens).
QLineEdit *emptiedFirstCell(MainRig &rig, TKestunPanel &p, const QString &cmd)
{
    rig.dialogs.answers.clear();
    rig.dialogs.answers << MsgButton::Yes;
    p.kzn_btn3a->click();
    dropCommand(p, cmd, 0);
    p.proggrd->setCurrentCell(0, 2);
    p.proggrd->edit(p.proggrd->model()->index(0, 2));
    QLineEdit *e = openEditor(p);
    if (e) {
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
    }
    return e;
}

// Keys (UTF-8) typed by `type` into the emptied first parameter cell of a cmd step: its editor shows whileTyping,
// and once the entry is done the cell holds `cell`. locale names the case in messages.
void expectTyped(MainRig &rig, TKestunPanel &p, const char *locale, const char *cmd, const char *keys,
                 const char *whileTyping, const char *cell, const std::function<void(QLineEdit *, const QString &)> &type)
{
    QLineEdit *e = emptiedFirstCell(rig, p, QString::fromLatin1(cmd));
    ASSERT_NE(e, nullptr) << cmd;
    type(e, QString::fromUtf8(keys));
    EXPECT_EQ(e->displayText(), QString::fromUtf8(whileTyping)) << locale << " " << cmd << " " << keys;
    QTest::keyClick(e, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_FALSE(gridRows(*p.proggrd).isEmpty());
    EXPECT_EQ(gridRows(*p.proggrd).first(), QStringLiteral("1|%1|%2|").arg(QLatin1String(cmd), QLatin1String(cell)))
        << locale << " " << keys;
}

// Types text into a parameter cell (row 0-based, column 2 or 3) and leaves it.
void typeInto(TKestunPanel &p, int row, int column, const QString &text)
{
    p.proggrd->setCurrentCell(row, column);
    p.proggrd->edit(p.proggrd->model()->index(row, column));
    QLineEdit *e = openEditor(p);
    ASSERT_NE(e, nullptr) << "no editor at " << row << "," << column;
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
    // The view commits the entry once the key press is handled.
    QCoreApplication::processEvents();
}

TEST(KestunProgram, BuildSaveAndRunAProgramThroughThePanel)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringList{"--serial", "K3330004", "--fluid", "newtonian:200"} + tickedSimArgs()))
        << sim.error().toStdString();
    TempEnv env;
    MainRig::setExtraPorts({sim.portPath() + "|usb|K3330004"});
    MainRig rig(&env);
    followTicks(rig.program->runPart().controller(), rig.time, sim);
    Ttms_MainForm &w = rig.window();
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().vktconnected; }, 10000)) << "no instrument found";
    KestunPart &part = rig.program->kestunPart();
    RunPanel &runs = rig.program->runPart();

    w.command(QStringLiteral("kznlist_btn"))->click();
    EXPECT_EQ(w.currentFrame(), int(Ttms_MainForm::KestunView));
    TKestunPanel &p = *part.view();
    ASSERT_EQ(w.viewWidget(Ttms_MainForm::KestunView), &p);
    EXPECT_EQ(p.st_kznname->text(), QStringLiteral("   Program Name: "));
    // The command list: four categories, seventeen commands, NUL not among them.
    ASSERT_EQ(p.kzngrd->topLevelItemCount(), 4);
    QStringList heads;
    int commands = 0;
    for (int i = 0; i < 4; ++i) {
        heads << p.kzngrd->topLevelItem(i)->text(0);
        commands += p.kzngrd->topLevelItem(i)->childCount();
    }
    EXPECT_EQ(heads, QStringList({"WAIT (5)", "SET (5)", "DATA (5)", "LOOP (2)"}));
    EXPECT_EQ(commands, 17);
    EXPECT_FALSE(p.kzn_btn1->isEnabled());

    // Build: drops and Add Line, then the entries (held to the command's limits on leaving the cell).
    dropCommand(p, QStringLiteral("SSN"), 0);
    ASSERT_EQ(part.editor()->steps().size(), 1u) << gridRows(*p.proggrd).join(' ').toStdString();
    dropCommand(p, QStringLiteral("WTI"), 1);
    p.kzngrd->setCurrentItem(p.kzngrd->topLevelItem(2)->child(0)); // DCI
    p.proggrd->setCurrentCell(1, 1);
    p.kzn_btn1aClick();
    typeInto(p, 0, 2, QStringLiteral("1500"));
    typeInto(p, 1, 2, QStringLiteral("00:00"));
    typeInto(p, 2, 2, QStringLiteral("00:00:01"));
    dropCommand(p, QStringLiteral("SSI"), 3);
    typeInto(p, 3, 2, QStringLiteral("-900"));
    dropCommand(p, QStringLiteral("WTI"), 4);
    typeInto(p, 4, 2, QStringLiteral("00:00:01"));
    EXPECT_EQ(gridRows(*p.proggrd), QStringList({"1|SSN|1000|", "2|DCI|00:00|", "3|WTI|00:00:01|", "4|SSI|-900|",
                                                 "5|WTI|00:00:01|", "|||"}));
    EXPECT_EQ(p.st_kznname->text(), QStringLiteral("   Program Name: Unsaved Program"));
    EXPECT_FALSE(p.kzn_btn1->isEnabled()) << "not saved";

    // Save: Run becomes possible; the same name again is refused.
    p.bedt_kznname->setText(QStringLiteral("Panel made"));
    p.bedt_kznname_save->click();
    EXPECT_EQ(p.st_kznname->text(), QStringLiteral("   Program Name: Panel made"));
    EXPECT_TRUE(p.bedt_kznname->text().isEmpty());
    ASSERT_EQ(p.clb_kznlist->topLevelItemCount(), 1);
    const int id = part.editor()->programId();
    EXPECT_EQ(p.clb_kznlist->topLevelItem(0)->text(4), QStringLiteral("Program ID:%1").arg(id));
    EXPECT_TRUE(p.kzn_btn1->isEnabled());

    // Run: the header dialog, then the program runs on the instrument.
    QList<int> rowsSeen;
    QObject::connect(p.proggrd, &QTableWidget::currentCellChanged, [&](int row) {
        if (runs.controller().runInProgress())
            rowsSeen << row;
    });
    p.runModal = [](QDialog &d) {
        auto &h = static_cast<TTestHeaderForm &>(d);
        h.DBEdit1->setText(QStringLiteral("Lab 5"));
        h.btn_ok->click();
        return d.result();
    };
    p.kzn_btn1->click();
    ASSERT_TRUE(runs.controller().runInProgress()) << rig.dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(rig.st().test_type, 2);
    EXPECT_EQ(rig.st().test_number, id);
    const int dataId = rig.st().testnumber;
    ASSERT_TRUE(LinkRig::waitFor([&] { return !runs.controller().runInProgress(); }, 60000))
        << rig.dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();
    // The grid followed the steps and was emptied at the end.
    EXPECT_FALSE(rowsSeen.isEmpty());
    EXPECT_TRUE(std::is_sorted(rowsSeen.begin(), rowsSeen.end()));
    EXPECT_EQ(gridRows(*p.proggrd), QStringList({"|||"}));
    EXPECT_EQ(p.st_kznname->text(), QStringLiteral("   Program Name: "));
    EXPECT_FALSE(p.kzn_btn1->isEnabled());

    // The rows: 1000 rpm, then 100 rpm; the program is marked used and lists its run.
    const auto h = rig.program->dataModule().runData().header(dataId);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->testtype, 2);
    EXPECT_EQ(h->TestId, id);
    EXPECT_EQ(h->location, QStringLiteral("Lab 5"));
    QList<double> speeds;
    for (const RawDataRow &r : rig.program->dataModule().runData().rawRows(RunTables::Permanent, dataId))
        if (speeds.isEmpty() || std::abs(speeds.last() - r.speed) > 0.5)
            speeds << r.speed;
    EXPECT_EQ(speeds, QList<double>({1000, 100}));
    const auto used = scalar(rig.program->dataModule().connection(), *rig.program->dataModule().dialect(),
                             QStringLiteral("SELECT Used FROM QOR_KESTUN_PRog_list WHERE testid = :id"), {{QStringLiteral("id"), id}});
    ASSERT_TRUE(used);
    EXPECT_EQ(used->toInt(), 1);
    p.clb_kznlist->setCurrentItem(nullptr);
    p.clb_kznlist->setCurrentItem(p.clb_kznlist->topLevelItem(0));
    EXPECT_EQ(p.TestData_Grid->rowCount(), 1);
    EXPECT_EQ(p.Label24->text(), QStringLiteral("There is one result associated with Panel made template "));
    EXPECT_EQ(p.qt_Delete->text(), QStringLiteral("Hide Selected Program"));
    EXPECT_EQ(gridRows(*p.proggrd).size(), 6) << "the chosen program is loaded again";
}

TEST(KestunProgram, ImportShowsTheFilesStepsUnsaved)
{
    TempEnv env;
    MainRig rig(&env);
    Ttms_MainForm &w = rig.window();
    ASSERT_TRUE(rig.start());
    TKestunPanel &p = openPanel(rig);
    QString folder;
    p.chooseFile = [&](QWidget *, const QString &f) {
        folder = f;
        return fixture("legacy-times.zkp");
    };
    p.kzn_btn3->click();
    EXPECT_EQ(folder, rig.st().com_app_data_path);
    EXPECT_EQ(gridRows(*p.proggrd), QStringList({"1|WTI|00:05:00|", "2|SSN|100|90", "3|WTI|01:02:03|", "|||"}));
    EXPECT_EQ(p.st_kznname->text(), QStringLiteral("   Program Name: Unsaved Program"));
    EXPECT_FALSE(p.kzn_btn1->isEnabled());
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();

    // Delete Line and Clear Program.
    p.proggrd->setCurrentCell(1, 1);
    p.kzn_btn2a->click();
    EXPECT_EQ(gridRows(*p.proggrd), QStringList({"1|WTI|00:05:00|", "2|WTI|01:02:03|", "|||"}));
    rig.dialogs.answers << MsgButton::No;
    p.kzn_btn3a->click();
    EXPECT_EQ(gridRows(*p.proggrd).size(), 3);
    rig.dialogs.answers << MsgButton::Yes;
    p.kzn_btn3a->click();
    EXPECT_EQ(rig.dialogs.texts().last(), QStringLiteral("Are you sure you want to reset KESTUN command program grid?"));
    EXPECT_EQ(gridRows(*p.proggrd), QStringList({"|||"}));

    // Close: the view goes and the window-menu entry is off.
    p.kzn_btn2->click();
    EXPECT_EQ(w.currentFrame(), -1);
}

// Keys typed into a parameter cell: what the cell's editor shows while typing and what the cell holds once
// it is left. Numbers read as numbers throughout, with "." or "," as the decimal point in every locale (as
// the import and the check read them); times are read by their fields, so every value the import takes can
// be typed, and six (or four) digits typed straight through keep the mask's places.
TEST(KestunProgram, ParameterCellsReadAsNumbersWhileTyped)
{
    TempEnv env;
    MainRig rig(&env);
    ASSERT_TRUE(rig.start());
    TKestunPanel &p = openPanel(rig);
    const struct {
        const char *cmd, *keys, *whileTyping, *cell;
    } cases[] = {
        {"SSI", "-50", "-50", "-50"},
        {"SSI", "25.5", "25.5", "25.5"},
        {"SSN", "150", "150", "150"},
        {"SSN", "1.255", "1.25", "1.25"},   // two decimal places
        {"SSN", "12,5", "12,5", "12.5"},    // stored with "."
        {"STM", "37,5", "37,5", "37.5"},
        {"WPT", "7,25", "7,25", "7.25"},
        {"SSI", "-2,5", "-2,5", "-2.5"},
        {"WPT", "1,2.3", "1,23", "1.23"},   // one decimal point
        {"SSN", "a1b 2", "12", "12"},       // letters and blanks are refused
        {"SSN", "-5", "5", "5"},            // no place for a sign
        {"LSC", "3.5", "35", "35"},         // a count has no separator
        {"WTI", "000120", "000120", "00:01:20"},
        {"WTI", "1:20", "1:20", "00:01:20"},
        {"WTI", "100:00:00", "100:00:00", "100:00:00"},
        {"WTI", "1a:2b:3:4", "1:2:34", "01:02:34"},   // letters and a fourth field are refused
        {"DCI", "0:5.5", "0:5.5", "00:05.5"},         // tenths
        {"DCI", "00055", "00055", "00:05.5"},
        {"DCI", "1:2:3", "1:23", "01:23"},            // a data interval has minutes and seconds only
        {"DCI", "0:07,25", "0:07,2", "00:07.2"},      // one place of tenths, after "." or ","
    };
    for (const char *locale : {"C", "de_DE"}) {
        LocaleGuard guard(QString::fromLatin1(locale));
        for (const auto &c : cases) {
            ASSERT_NO_FATAL_FAILURE(expectTyped(rig, p, locale, c.cmd, c.keys, c.whileTyping, c.cell,
                                                [](QLineEdit *e, const QString &keys) { QTest::keyClicks(e, keys); }));
        }
    }
}

// Keys in a locale's own digits and decimal separator (Arabic, Persian; Chakma and Adlam, whose digits are
// two UTF-16 units each), or digits of another script typed under C: a number cell's editor takes them, one
// place per digit, and the cell keeps the number they show, never 0. A time cell takes plain digits only.
TEST(KestunProgram, NumbersTypedInALocalesOwnDigitsKeepTheirValue)
{
    TempEnv env;
    MainRig rig(&env);
    ASSERT_TRUE(rig.start());
    TKestunPanel &p = openPanel(rig);
    const struct {
        const char *locale, *cmd, *keys, *whileTyping, *cell;
    } cases[] = {
        {"ar_EG", "SSN", "١٢٥", "١٢٥", "125"},
        {"ar_EG", "WPT", "١٢٫٥", "١٢٫٥", "12.5"},
        {"ar_EG", "SSN", "١٥٠٠", "١٥٠٠", "1000"}, // held to its limit
        {"ar_EG", "SSI", "-٢٫٥", "-٢٫٥", "-2.5"},
        {"ar_EG", "STM", "٣٧٫٥", "٣٧٫٥", "37.5"},
        {"ar_EG", "LSC", "٣", "٣", "3"},
        {"ar_EG", "WTI", "٠١:٢٠", ":", ":"},      // refused while typed; the check names what is left
        {"fa_IR", "SSN", "۱۲۵", "۱۲۵", "125"},
        {"fa_IR", "WPT", "۱۲٫۵", "۱۲٫۵", "12.5"},
        {"C", "SSN", "١٢٥", "١٢٥", "125"},
        {"C", "WPT", "١٢.٥", "١٢.٥", "12.5"},
        {"ccp_BD", "SSN", "𑄷𑄻𑄶", "𑄷𑄻𑄶", "150"},
        {"ccp_BD", "WPT", "𑄸𑄷.𑄻𑄷𑄸", "𑄸𑄷.𑄻𑄷", "21.51"}, // two decimal places, each one digit
        {"ccp_BD", "SSN", "𑄷𑄻𑄶𑄶", "𑄷𑄻𑄶𑄶", "1000"},   // held to its limit
        {"ff_Adlm_BF", "SSN", "𞥑𞥕𞥐", "𞥑𞥕𞥐", "150"},
        {"ff_Adlm_BF", "STM", "𞥓𞥗.𞥕", "𞥓𞥗.𞥕", "37.5"},
        {"C", "SSN", "𐒡𐒥𐒠", "𐒡𐒥𐒠", "150"},          // Osmanya
        {"C", "WPT", "𝟏𝟐.𝟓", "𝟏𝟐.𝟓", "12.5"},          // mathematical bold
    };
    for (const auto &c : cases) {
        LocaleGuard guard(QString::fromLatin1(c.locale));
        ASSERT_NO_FATAL_FAILURE(expectTyped(rig, p, c.locale, c.cmd, c.keys, c.whileTyping, c.cell, typeText));
    }
}

// A cell opened and left without typing keeps its text, whatever its editor can show: a data interval with
// tenths, a long wait, a value that does not read. The loaded program stays the stored one.
TEST(KestunProgram, ACellOpenedAndLeftWithoutTypingKeepsItsText)
{
    TempEnv env;
    MainRig rig(&env);
    ASSERT_TRUE(rig.start());
    TKestunPanel &p = openPanel(rig);
    KestunEditor &editor = *rig.program->kestunPart().editor();
    const QString warm = QString::fromUtf8("25°C");
    const int id = editor.store()->saveProgram(QStringLiteral("Long"),
                                               {{"DCI", "00:05.5", ""}, {"WTI", "100:00:00", ""}, {"WPT", warm, ""}, {"SSN", "150", "5"}},
                                               QStringLiteral("ann"), QDateTime::currentDateTime());
    p.open();
    ASSERT_EQ(editor.programId(), id);
    const QStringList stored = {"1|DCI|00:05.5|", "2|WTI|100:00:00|", "3|WPT|" + warm + "|", "4|SSN|150|5", "|||"};
    ASSERT_EQ(gridRows(*p.proggrd), stored);
    for (int row : {0, 1, 2, 3})
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Tab)}) {
            p.proggrd->setCurrentCell(row, 2);
            p.proggrd->edit(p.proggrd->model()->index(row, 2));
            QPointer<QLineEdit> e = openEditor(p);
            ASSERT_NE(e, nullptr) << row;
            QTest::keyClick(e, Qt::Key(key));
            QCoreApplication::processEvents();
            EXPECT_TRUE(!e || !e->isVisible()) << "the cell is left: " << row << " " << key;
            EXPECT_EQ(gridRows(*p.proggrd), stored) << row << " " << key;
            p.proggrd->discardEdit(); // the cell Tab opened
        }
    EXPECT_TRUE(editor.prog_saved());
    EXPECT_TRUE(p.st_kznname->text().endsWith(QStringLiteral("Long")));
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();

    // A time typed half-way leaves with Return or Tab as it stands, and the check names it.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Tab)}) {
        p.proggrd->setCurrentCell(1, 2);
        p.proggrd->edit(p.proggrd->model()->index(1, 2));
        QPointer<QLineEdit> e = openEditor(p);
        ASSERT_NE(e, nullptr);
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("12:"));
        QTest::keyClick(e, Qt::Key(key));
        QCoreApplication::processEvents();
        EXPECT_TRUE(!e || !e->isVisible()) << key;
        EXPECT_EQ(gridRows(*p.proggrd).value(1), QStringLiteral("2|WTI|12:|")) << key;
        p.proggrd->discardEdit();
    }
    EXPECT_FALSE(p.kzn_btn1->isEnabled());
    p.bedt_kznname->setText(QStringLiteral("Half"));
    p.bedt_kznname_save->click();
    EXPECT_EQ(rig.dialogs.texts().value(0), QString::fromUtf8("The program was not saved:\n"
                                                              "Step 2 (WTI, parameter 1): \"12:\" is not a time hh:mm:ss.\n"
                                                              "Step 3 (WPT, parameter 1): \"25°C\" is not a number."));
    rig.dialogs.shown.clear();

    // A bath on row 1 sets no ramp: the grid does not show it, the program keeps it.
    rig.st().AccInfo.acc_bath_type = 1;
    editor.insertStep(5, QStringLiteral("STM"));
    editor.setParam(5, 2, QStringLiteral("30"));
    p.refresh();
    EXPECT_EQ(gridRows(*p.proggrd).value(4), QStringLiteral("5|STM|30|"));
    EXPECT_FALSE(p.proggrd->item(4, 3)->flags() & Qt::ItemIsEditable);
}

// The stored runs of a program point at their indicator column as the other lists' runs do, and a double
// click there (or on the row) shows the run.
TEST(KestunProgram, RunsGridPointsAtItsIndicatorColumnAndShowsTheRun)
{
    TempEnv env;
    MainRig rig(&env);
    ASSERT_TRUE(rig.start());
    TKestunPanel &p = openPanel(rig);
    KestunEditor &editor = *rig.program->kestunPart().editor();
    const int id = editor.store()->saveProgram(QStringLiteral("Runs"), {{"SSN", "100", "0"}}, QStringLiteral("ann"),
                                               QDateTime::currentDateTime());
    TestHeaderRow h;
    h.CreateDate = QDateTime::currentDateTime();
    h.testtype = 2;
    h.TestId = id;
    const int run = rig.program->dataModule().runData().insertHeader(h);
    p.open();
    ASSERT_EQ(p.TestData_Grid->rowCount(), 1);
    QHeaderView *indicator = p.TestData_Grid->verticalHeader();
    ASSERT_TRUE(indicator->isVisible());
    QWidget *cells = p.TestData_Grid->viewport();
    rig.st().drgflag = true;
    for (QWidget *over : {static_cast<QWidget *>(indicator), cells, static_cast<QWidget *>(indicator)}) {
        mouseOver(over, QPoint(over->width() / 2, 5));
        const bool hand = over == indicator;
        EXPECT_EQ(indicator->cursor().shape(), hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
        EXPECT_EQ(p.TestData_Grid->toolTip(), hand ? QStringLiteral("Double click to view selected data.")
                                                   : QStringLiteral("Data associated with selected template."));
    }
    ASSERT_EQ(p.TestData_Grid->item(0, 2)->text(), QString::number(run));
    emit indicator->sectionDoubleClicked(0);
    EXPECT_EQ(rig.window().currentFrame(), int(Ttms_MainForm::DataGraphView));
    EXPECT_EQ(rig.program->searchPart().testexeMsg().lParam, run);
}

// The tool bar's groups carry their captions; over the places a drag starts from (a command, a step's
// line number and command) the pointer is a hand with the grid's hint, elsewhere the default pointer and
// no hint; while a button is held nothing changes to a hand.
TEST(KestunProgram, ToolBarCaptionsAndThePointerOverTheDragPlaces)
{
    TempEnv env;
    MainRig rig(&env);
    ASSERT_TRUE(rig.start());
    TKestunPanel &p = openPanel(rig);
    QStringList captions;
    for (const char *name : {"lbl_runclose", "lbl_progmgmt", "lbl_saveprog"}) {
        auto *l = p.findChild<QLabel *>(QLatin1String(name));
        ASSERT_NE(l, nullptr) << name;
        EXPECT_TRUE(l->isVisible()) << name;
        captions << l->text();
    }
    EXPECT_EQ(captions, QStringList({"Run/Close/Import/Fav/New", "Program Management  ", "Save Program"}));

    dropCommand(p, QStringLiteral("WTI"), 0);
    ASSERT_EQ(p.proggrd->rowCount(), 2);
    QTreeWidgetItem *wti = p.kzngrd->findItems(QStringLiteral("WTI"), Qt::MatchExactly | Qt::MatchRecursive, 0).value(0);
    ASSERT_NE(wti, nullptr);
    const QRect cmdCell = p.kzngrd->visualItemRect(wti);
    const QRect headCell = p.kzngrd->visualItemRect(wti->parent());
    const auto cell = [&](int row, int column) { return p.proggrd->visualRect(p.proggrd->model()->index(row, column)).center(); };
    QWidget *commands = p.kzngrd->viewport(), *program = p.proggrd->viewport();
    const struct {
        const char *where;
        QWidget *over;
        QAbstractItemView *grid;
        QPoint at;
        bool hand;
    } moves[] = {
        {"a command", commands, p.kzngrd, QPoint(cmdCell.left() + 10, cmdCell.center().y()), true},
        {"a command's description", commands, p.kzngrd, QPoint(p.kzngrd->columnViewportPosition(1) + 10, cmdCell.center().y()), false},
        {"a category", commands, p.kzngrd, headCell.center(), false},
        {"a step's line number", program, p.proggrd, cell(0, 0), true},
        {"a step's command", program, p.proggrd, cell(0, 1), true},
        {"a step's parameter", program, p.proggrd, cell(0, 2), false},
        {"the entry row", program, p.proggrd, cell(1, 1), false},
    };
    for (const auto &m : moves) {
        mouseOver(m.over, m.at);
        EXPECT_EQ(m.over->cursor().shape(), m.hand ? Qt::PointingHandCursor : Qt::ArrowCursor) << m.where;
        const QString hint = m.grid == p.proggrd ? TKestunPanel::proggrd_hint : TKestunPanel::kzngrd_hint;
        EXPECT_EQ(m.grid->toolTip(), m.hand ? hint : QString()) << m.where;
    }
    EXPECT_EQ(TKestunPanel::proggrd_hint, QStringLiteral("Change command order by drag and drop"));
    // A button held down over the grid: no hand until it is released.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(cell(0, 2)), QPointF(program->mapToGlobal(cell(0, 2))), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(program, &press);
    EXPECT_FALSE(rig.st().drgflag);
    mouseOver(program, cell(0, 1), Qt::LeftButton);
    EXPECT_EQ(program->cursor().shape(), Qt::ArrowCursor);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(cell(0, 1)), QPointF(program->mapToGlobal(cell(0, 1))), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(program, &release);
    EXPECT_TRUE(rig.st().drgflag);
    mouseOver(program, cell(0, 1));
    EXPECT_EQ(program->cursor().shape(), Qt::PointingHandCursor);
}

} // namespace
