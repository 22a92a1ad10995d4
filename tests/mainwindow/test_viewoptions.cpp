// The data and graph view's shear rates, unit lists and axis choices kept with the options of the
// instrument: saved through "Save Options", shown again by the next program on the same settings, and a
// damaged stored value shown as its default.
#include "mainrig.h"

#include "core/globalvars.h"
#include "core/reginisettings.h"
#include "mainwindow/optionspage.h"
#include "testrun/rundataview.h"
#include "mainwindow/dashboardparts.h"
#include "testrun/testexecview.h"
#include "widgets/graphscale.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSettings>

#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// The settings group under which these options are stored. A key is appended, as in kKey + "Sr1".
const QString kKey = QStringLiteral("NoVKTsettings/Power Law/");

// The view as shown: shear rates as their texts, then each list's current index, and whether the
// second axis is ticked.
struct ViewState {
    QStringList rates;
    int visc, tmpt, kp, x, y1, y2, time;
    bool secondAxis;
};

ViewState shown(MainRig &rig)
{
    // Reads both the power-law page and the graph panel of the data and graph view.
    TestExecView *view = rig.program->runPart().view();
    PowerLawPage *pl = view->powerLawPage();
    TestGraphPanel *g = view->graphPanel();
    return {pl->shearRateTexts(),
            pl->unitList(UnitKind::Viscosity)->currentIndex(),
            pl->unitList(UnitKind::Temperature)->currentIndex(),
            pl->unitList(UnitKind::KPrime)->currentIndex(),
            g->xList()->currentIndex(),
            g->y1List()->currentIndex(),
            g->y2List()->currentIndex(),
            g->timeUnits()->currentIndex(),
            g->secondAxis()->isChecked()};
}

void expectShown(MainRig &rig, const ViewState &want)
{
    // Compared field by field, so a failure names the value that differs.
    const ViewState got = shown(rig);
    EXPECT_EQ(got.rates, want.rates);
    EXPECT_EQ(got.visc, want.visc);
    EXPECT_EQ(got.tmpt, want.tmpt);
    EXPECT_EQ(got.kp, want.kp);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y1, want.y1);
    EXPECT_EQ(got.y2, want.y2);
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.secondAxis, want.secondAxis);
    // The lists' enabled states and the shared state follow what is shown.
    TestGraphPanel *g = rig.program->runPart().view()->graphPanel();
    // The time unit list is enabled only when X is the time axis.
    EXPECT_EQ(g->timeUnits()->isEnabled(), want.x == axTime);
    EXPECT_EQ(g->y2List()->isEnabled(), want.secondAxis);
    // The shared state must follow the lists too, not just the widgets.
    EXPECT_EQ(rig.st().time_divisor, timeDivisorFor(want.time));
    EXPECT_EQ(int(rig.st().units.new_vunits), want.visc);
    EXPECT_EQ(int(rig.st().units.new_tunits), want.tmpt);
    EXPECT_EQ(int(rig.st().units.new_kunits), want.kp);
}

// setCurrentIndex() does not emit activated, which Qt emits only for a user's choice. It is
// emitted by hand so handlers tied to the user's choice run.
void choose(QComboBox *list, int index)
{
    list->setCurrentIndex(index);
    emit list->activated(index);
}

TEST(ViewOptions, TheViewComesBackAsSavedAndADamagedValueShowsItsDefault)
{
    TempEnv env;
    // A new program's view on a new settings file.
    const ViewState fresh{{"511.00", "170.00", "100.00", "40.00"}, 0, 0, 0, axTime, axBathTemp, axTorque, 0, false};
    // Its rates are the typed texts. What comes back after saving differs, see `want` below.
    const ViewState chosen{{"250,5", "85", "100", "12.5"}, 2, 1, 1, axSpeed, axViscosity, axPressure, 2, true};
    {
        MainRig rig(&env);
        ASSERT_TRUE(rig.start());
        ASSERT_FALSE(rig.st().vktconnected);
        expectShown(rig, fresh);

        TestExecView *view = rig.program->runPart().view();
        PowerLawPage *pl = view->powerLawPage();
        TestGraphPanel *g = view->graphPanel();
        // Typed by the user: a decimal comma, and one box left empty.
        const QStringList typed{"250,5", "85", "", "12.5"};
        // The four boxes are named edt_sr1 to edt_sr4.
        for (int i = 0; i < 4; ++i)
            pl->findChild<QLineEdit *>(QStringLiteral("edt_sr%1").arg(i + 1))->setText(typed[i]);
        choose(pl->unitList(UnitKind::Viscosity), 2);
        choose(pl->unitList(UnitKind::Temperature), 1);
        choose(pl->unitList(UnitKind::KPrime), 1);
        // After X moves to the speed axis this list is disabled, so it is set first.
        g->timeUnits()->setCurrentIndex(2); // hours, while X is still the time
        g->xList()->setCurrentIndex(axSpeed);
        g->y1List()->setCurrentIndex(axViscosity);
        // Ticked before Y2 is chosen, since the Y2 list is enabled only with the second axis.
        g->secondAxis()->click();
        g->y2List()->setCurrentIndex(axPressure);

        QStringList asked;
        // The save question is answered without a real window. `asked` records that exactly one
        // question came up.
        rig.window().runModal = [&](QDialog &box) {
            asked << box.windowTitle();
            return 6; // "&Yes"
        };
        rig.window().command(QStringLiteral("act_saveoptions"))->click();
        ASSERT_EQ(asked.size(), 1);
        // A completed save clears the changed-options flag.
        EXPECT_FALSE(rig.st().optschanged);
        // The file is read directly, so the check does not depend on the program reading its own
        // values.
        QSettings ini(userSettingsPath(), QSettings::IniFormat);
        // Numbers in the C locale; the empty box stored as its usual rate, as written.
        EXPECT_EQ(ini.value(kKey + "Sr1").toString(), "250.50");
        EXPECT_EQ(ini.value(kKey + "Sr3").toString(), "100");
        EXPECT_EQ(ini.value(kKey + "Sr4").toString(), "12.50");
        EXPECT_EQ(ini.value(kKey + "Xaxis").toString(), "1");
        EXPECT_EQ(ini.value(kKey + "TimeUnit").toInt(), 2);
        // close() succeeds with nothing unsaved left.
        EXPECT_TRUE(rig.window().close());
    }
    {
        // A second program on the same TempEnv reads the same settings file.
        MainRig again(&env);
        ASSERT_TRUE(again.start());
        ViewState want = chosen;
        // Rates come back as stored: two-decimal C-locale text, and "100" unchanged for the box
        // left empty.
        want.rates = QStringList{"250.50", "85.00", "100", "12.50"};
        expectShown(again, want);
        EXPECT_TRUE(again.window().close());
    }
    {
        // Damage is written straight to the file. sync() flushes it before the next program reads.
        QSettings ini(userSettingsPath(), QSettings::IniFormat);
        ini.setValue(kKey + "Sr2", "fast");
        ini.setValue(kKey + "Vunits", "9");
        ini.setValue(kKey + "Xaxis", "12");
        ini.setValue(kKey + "Y1axis", "abc");
        ini.setValue(kKey + "TimeUnit", "-1");
        ini.sync();
    }
    // The third program must fall back for each damaged value. tmpt, kp, y2 and the second axis
    // keep their saved choices.
    MainRig damaged(&env);
    ASSERT_TRUE(damaged.start());
    ViewState want = chosen;
    want.rates = QStringList{"250.50", "170.00", "100", "12.50"};
    want.visc = fresh.visc;
    want.x = fresh.x;
    want.y1 = fresh.y1;
    want.time = fresh.time;
    expectShown(damaged, want);
    // The options report, in this order, the keys they replaced with defaults.
    EXPECT_EQ(damaged.program->optionsPart().options()->fallbacks(),
              (QStringList{"Power Law/Sr2", "Power Law/Vunits", "Power Law/TimeUnit", "Power Law/Xaxis"}));
    EXPECT_TRUE(damaged.window().close());
}

// A stored run of two rows (25 and 30 degrees C) and one power-law row, shown in the data and graph view
// as a result grid's double-click shows it.
int showStoredRun(MainRig &rig)
{
    // One header, two raw rows and a power-law row, all in the permanent tables under the header's
    // new id.
    RunDataStore &store = rig.program->dataModule().runData();
    TestHeaderRow h;
    h.ser_num = QStringLiteral("K1112223");
    h.CreateDate = QDateTime(QDate(2026, 1, 15), QTime(9, 0));
    h.testtype = 1;
    const int id = store.insertHeader(h);
    // The rows differ only in temperature and time.
    for (const auto &[t, when] : {std::pair{25.0, "00:00:01.0"}, std::pair{30.0, "00:00:02.0"}}) {
        RawDataRow r;
        r.DataID = id;
        r.speed = 100;
        r.torque = 40;
        r.viscosity = 800;
        r.temperature = t;
        r.testtime = QLatin1String(when);
        r.dataint = QStringLiteral("00:01.0");
        r.rawdata = QStringLiteral("R0001");
        r.docalc = 1;
        r.CreateDate = h.CreateDate;
        store.addRawRow(RunTables::Permanent, r);
    }
    PLDataRow p;
    p.DataID = id;
    p.nprime = 0.5;
    p.kprime = 10;
    p.avgtemp = 25;
    p.testtime = QStringLiteral("00:00:02.0");
    p.disp_units = QStringLiteral("0:0:0");
    p.CreateDate = h.CreateDate;
    store.addPLRow(RunTables::Permanent, p);
    // The header id travels as the message's third argument. The id is returned so a test can show
    // the same run again.
    rig.window().send(wm_Execframe, 0, id);
    return id;
}

TEST(ViewOptions, AUnitSwitchDrawsTheShownRunAgainInTheNewUnits)
{
    TempEnv env;
    MainRig rig(&env);
    ASSERT_TRUE(rig.start());
    // The run's 25 degrees C first appears as 77 degrees F, since 25 × 9/5 + 32 = 77.
    ASSERT_EQ(rig.st().tmpt_units, QLatin1Char('F')); // a new instrument's options
    showStoredRun(rig);
    ASSERT_EQ(rig.window().currentFrame(), int(Ttms_MainForm::DataGraphView));
    TestExecView *view = rig.program->runPart().view();
    TestGraphPanel *g = view->graphPanel();
    g->y1List()->setCurrentIndex(axTemperature);
    QCustomPlot *plot = g->graph()->plot();
    QComboBox *plTemperature = view->powerLawPage()->unitList(UnitKind::Temperature);
    // The first point of the first graph, and the average temperature of power-law row 0 as the
    // view's table holds it.
    auto firstPoint = [&] { return plot->graph(0)->data()->at(0)->value; };
    auto avgShown = [&] { return rig.program->dataModule().PLDataTable().value(0, QStringLiteral("calc_avgtemp")).toDouble(); };
    EXPECT_NEAR(firstPoint(), 77, 0.01);
    OptionsPage *page = rig.program->optionsPart().page();

    // Each button's expected temperature list index, first point, average and axis unit sign. The
    // SI button switches the measuring system but leaves the temperature at 77 °F.
    struct Step {
        QAbstractButton *button;
        int list;
        double point, avg;
        const char *unit;
    } steps[] = {{page->rb_degC, 0, 25, 25, "°C"}, {page->rb_degF, 1, 77, 77, "°F"}, {page->rb_si, 1, 77, 77, "°F"}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.button->objectName().toStdString());
        s.button->click();
        EXPECT_EQ(plTemperature->currentIndex(), s.list);
        EXPECT_EQ(int(rig.st().units.new_tunits), s.list);
        EXPECT_NEAR(firstPoint(), s.point, 0.01);
        // The unit signs are UTF-8 in the source, hence fromUtf8.
        EXPECT_TRUE(plot->yAxis->label().contains(QString::fromUtf8(s.unit))) << plot->yAxis->label().toStdString();
        EXPECT_NEAR(avgShown(), s.avg, 0.01);
    }
    // The measuring system: the viscosity axis is titled in the new unit.
    g->y1List()->setCurrentIndex(axViscosity);
    EXPECT_TRUE(plot->yAxis->label().contains(QStringLiteral("mPas"))) << plot->yAxis->label().toStdString();
    // The viscosity axis title changes from mPas to cP with the measuring system.
    page->rb_cgs->click();
    EXPECT_TRUE(plot->yAxis->label().contains(QStringLiteral("cP"))) << plot->yAxis->label().toStdString();
    // A unit switch counts as a changed option, so close() asks to save.
    EXPECT_TRUE(rig.st().optschanged);
    // Answering 7 keeps the close from saving.
    rig.window().runModal = [](QDialog &) { return 7; }; // "&No" to the save question at close
    EXPECT_TRUE(rig.window().close());
}

TEST(ViewOptions, TechSupportDisplayShowsTheRawRecordColumns)
{
    TempEnv env;
    MainRig rig(&env);
    ASSERT_TRUE(rig.start());
    const int id = showStoredRun(rig);
    RawDataGrid *grid = rig.program->runPart().view()->rawGrid();
    // Column positions in the raw data grid come from the field list of this dataset.
    const QList<FieldInfo> &fields = rawDataFields(RawDataset::Query_RawData);
    const int rawdata = fieldIndex(fields, QStringLiteral("rawdata"));
    const int docalc = fieldIndex(fields, QStringLiteral("docalc"));
    // The indexes are pinned, so a change to the field list shows up here first.
    ASSERT_EQ(rawdata, 13);
    ASSERT_EQ(docalc, 14);
    // Whether each of the two columns is visible.
    auto shown = [&] { return std::pair{!grid->isColumnHidden(rawdata), !grid->isColumnHidden(docalc)}; };
    EXPECT_EQ(shown(), std::pair(false, false));
    auto *techSupport = rig.window().findChild<QCheckBox *>(QStringLiteral("advchkbx_techsup"));
    techSupport->click();
    EXPECT_EQ(shown(), std::pair(true, true));
    // Showing the run again keeps them.
    rig.window().send(wm_Execframe, 0, id);
    EXPECT_EQ(shown(), std::pair(true, true));
    // Other columns are untouched, so the option hides or shows only these two.
    EXPECT_FALSE(grid->isColumnHidden(fieldIndex(fields, QStringLiteral("speed"))));
    techSupport->click();
    EXPECT_EQ(shown(), std::pair(false, false));
    // Declines the save question at close.
    rig.window().runModal = [](QDialog &) { return 7; };
    EXPECT_TRUE(rig.window().close());
}

} // namespace
