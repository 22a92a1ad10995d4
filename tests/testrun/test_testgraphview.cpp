// The graph panel of the test view: lists, time unit, second axis, replot from a dataset, points added
// during a run, the tool strip and the graph-options files at start and close.
#include "testrun/testgraphview.h"

#include "testrun/rundataview.h"
#include "testrun/runcontroller.h"

#include "recordingdialogs.h"
#include "testenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <tuple>

#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Builds a stored row whose testtime is "hh:mm:ss.0" from whole seconds, with the shear rate at
// 1.7 times the speed. For example, 3725 seconds gives 3725/3600 = 1 hour, 3725/60 % 60 = 2
// minutes and 3725 % 60 = 5 seconds, so "01:02:05.0". Any fraction of a second is dropped by the
// int conversion.
RawDataRow row(double seconds, double speed, double temp, double visc = 10)
{
    RawDataRow r;
    r.speed = speed;
    r.temperature = temp;
    r.viscosity = visc;
    // Tests that put shear rate on an axis depend on this ratio: a speed of 0 gives a shear rate
    // of 0.
    r.srate = speed * 1.7;
    r.testtime = QStringLiteral("%1:%2:%3.0")
                     .arg(int(seconds) / 3600, 2, 10, QLatin1Char('0'))
                     .arg(int(seconds) / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(int(seconds) % 60, 2, 10, QLatin1Char('0'));
    return r;
}

class GraphPanelTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so state exists before rows and panel take it. The
    // units and option path are set in the body after the panel is constructed, and setDataset
    // comes last.
    GraphPanelTest() : rows(state, RawDataset::RawDataTable), panel(state, dialogs)
    {
        state.meas_units = QStringLiteral("CGS");
        state.tmpt_units = QLatin1Char('C');
        // Keeps the files that loadGraphOptions and saveGraphOptions write inside the temporary
        // environment, apart from any other run.
        state.GraphOption_path = env.path(QStringLiteral("GraphOption/"));
        panel.setDataset(&rows);
    }
    QCPAxis *x() const { return panel.graph()->plot()->xAxis; }
    QCPAxis *y0() const { return panel.graph()->plot()->yAxis; }
    QCPAxis *y1() const { return panel.graph()->plot()->yAxis2; }

    kvtest::TempEnv env;
    SharedState state;
    kvtest::RecordingDialogs dialogs;
    RawDataModel rows;
    TestGraphPanel panel;
};

TEST_F(GraphPanelTest, DefaultsAndObjectNames)
{
    EXPECT_EQ(panel.xList()->currentText(), QStringLiteral("Time"));
    EXPECT_EQ(panel.y1List()->currentText(), QStringLiteral("Speed"));
    EXPECT_EQ(panel.y2List()->currentText(), QStringLiteral("Temperature"));
    EXPECT_FALSE(panel.y2List()->isEnabled());
    // The first y list holds nine choices and the second one fewer.
    EXPECT_EQ(panel.y1List()->count(), 9);
    EXPECT_EQ(panel.y2List()->count(), 8);
    EXPECT_EQ(x()->label(), QStringLiteral("Time (Sec)"));
    EXPECT_EQ(y0()->label(), QStringLiteral("Speed (RPM)"));
    EXPECT_FALSE(y1()->visible());
    const QStringList hints{"Properties", "Replot Graph", "Return the graph to its default settings"};
    const char *names[] = {"MainGraphOption", "Button1", "Button2"};
    for (int i = 0; i < 3; ++i) {
        auto *b = panel.findChild<QToolButton *>(QString::fromLatin1(names[i]));
        ASSERT_NE(b, nullptr) << names[i];
        EXPECT_EQ(b->toolTip(), hints[i]);
    }
}

TEST_F(GraphPanelTest, ReplotFitsTheStoredRunInMinutes)
{
    rows.setRows({row(0, 50, 25), row(60, 55, 30), row(120, 60, 35)});
    panel.timeUnits()->setCurrentIndex(1); // "Minutes": replots
    EXPECT_EQ(state.time_divisor, 60);
    EXPECT_TRUE(panel.timeUnits()->isEnabled());
    EXPECT_EQ(x()->label(), QStringLiteral("Time (Min)"));
    EXPECT_EQ(panel.graph()->pointCount(0), 3);
    // autoscale: every linear axis from 0; speeds 50..60 give span 66.
    EXPECT_DOUBLE_EQ(y0()->range().lower, 0);
    EXPECT_DOUBLE_EQ(y0()->range().upper, 66);
    // These rows sit at 0, 1 and 2 minutes. The expected uppers match a margin of a tenth of the
    // span above the highest value: 60 + 0.1 × 60 = 66 on speed, and 2 + 0.1 × 2 = 2.2 on time.
    EXPECT_DOUBLE_EQ(x()->range().upper, 2.2);
    state.autoscale = false;
    panel.Replot();
    // Without autoscale, the lower bound is the lowest speed, and the same margin gives 60 + 0.1 ×
    // (60 − 50) = 61.
    EXPECT_DOUBLE_EQ(y0()->range().lower, 50);
    EXPECT_DOUBLE_EQ(y0()->range().upper, 61);

    // With speed as the key, the time-units list no longer applies and is disabled.
    panel.xList()->setCurrentIndex(axSpeed);
    EXPECT_FALSE(panel.timeUnits()->isEnabled());
    EXPECT_EQ(x()->label(), QStringLiteral("Speed (RPM)"));
    EXPECT_FALSE(panel.graph()->keyOrdered()); // joined in the order taken
    EXPECT_EQ(panel.graph()->pointCount(0), 3);
}

TEST_F(GraphPanelTest, StoredRowsArePlottedAtTheirWholeSecondsOfTime)
{
    // Each stored testtime is paired with the whole second it must plot at. 01:02:03.4 is 3600 +
    // 120 + 3 = 3723 with the tenth dropped. A comma separator, a missing fraction and a leading
    // space all still parse, and unreadable text plots at 0. 596523 h 14 m 7 s is exactly
    // 2147483647, the largest 32-bit int.
    const struct {
        const char *testtime;
        double key; // seconds
    } cases[] = {{"01:02:03.4", 3723}, {"00:01:30,9", 90}, {"00:01:31", 91}, {" 0:00:07.0", 7}, {"garbage", 0},
                 {"596523:14:07.0", 2147483647}};
    std::vector<RawDataRow> stored;
    for (const auto &c : cases) {
        RawDataRow r = row(0, 50, 25);
        r.testtime = QString::fromLatin1(c.testtime);
        stored.push_back(r);
    }
    rows.setRows(std::move(stored));
    panel.Replot();
    auto *g = qobject_cast<QCPGraph *>(panel.graph()->plot()->plottable(0));
    ASSERT_NE(g, nullptr);
    QList<double> keys;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        keys << it->key;
    QList<double> expected;
    for (const auto &c : cases)
        expected << c.key;
    // The graph's data come back in key order, so the expected keys are sorted before the
    // comparison.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

TEST_F(GraphPanelTest, RunPointsGrowTheAxesAndAHiddenSecondAxisStaysPut)
{
    // startRun empties the plotted points before any row arrives.
    panel.startRun();
    EXPECT_EQ(panel.graph()->pointCount(0), 0);
    const QCPRange y1Before = y1()->range();
    // Mirrors the panel's growth rule. When a speed passes the upper bound, the bound is
    // multiplied by 1.25 until the speed fits. Speeds here are 10 + i², up to 851 at i = 29.
    double expectedUpper = y0()->range().upper;
    for (int i = 0; i < 30; ++i) {
        const RawDataRow r = row(i * 5, 10 + i * i, 20 + i);
        // Each row goes both into the model and to addRunRow, as it would during a run.
        rows.appendRow(r);
        panel.addRunRow(r);
        while (10 + i * i > expectedUpper)
            expectedUpper *= 1.25; // min stays 0
    }
    EXPECT_DOUBLE_EQ(y0()->range().upper, expectedUpper);
    EXPECT_EQ(panel.graph()->pointCount(1), 30); // channel 1 fed while hidden
    EXPECT_EQ(y1()->range(), y1Before);

    // Showing the second axis enables its list and scales the axis to cover the temperatures fed
    // so far, 20 to 49.
    panel.secondAxis()->click();
    EXPECT_TRUE(panel.y2List()->isEnabled());
    EXPECT_TRUE(y1()->visible());
    EXPECT_EQ(y1()->label(), QStringLiteral("Temperature (°C)"));
    EXPECT_LE(y1()->range().lower, 20);
    EXPECT_GE(y1()->range().upper, 49);
}

TEST_F(GraphPanelTest, LogAxisTurnsLinearAtAZeroSpeedPoint)
{
    // Index 1 of the options' axes is the entry that makes the first y axis logarithmic in the
    // check below. A range of 1 to 1000 is valid on a log scale.
    GraphOptions o = panel.graph()->ReadGraph(true);
    o.Axes[1].Scale = 1;
    o.Axes[1].Minimum = 1;
    o.Axes[1].Maximum = 1000;
    panel.graph()->WriteGraph(o);
    panel.y1List()->setCurrentIndex(axShearRate);
    EXPECT_EQ(y0()->scaleType(), QCPAxis::stLogarithmic);
    panel.startRun();
    // Through row(), a speed of 0 gives a shear rate of 0, which a log axis cannot show, so the
    // axis has to turn linear.
    panel.addRunRow(row(0, 0, 25));
    EXPECT_EQ(y0()->scaleType(), QCPAxis::stLinear);
}

TEST_F(GraphPanelTest, GraphOptionsFilesAtStartRestoreAndClose)
{
    const QString def = QDir(state.GraphOption_path).filePath(QStringLiteral("def~plt.cfg"));
    const QString user = QDir(state.GraphOption_path).filePath(QStringLiteral("user~plt.cfg"));
    // Both files are written with the auto-scale entry off, whatever the plot does meanwhile.
    auto autoScaleEntry = [](const QString &file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\\r?\\n")));
        const auto it = std::find_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(QStringLiteral("Auto_scale=")); });
        // 11 is the length of "Auto_scale=", so this returns the entry's value. An unreadable file
        // or a missing line gives an empty string.
        return it == lines.end() ? QString() : it->mid(11);
    };
    state.autoscale = true;
    // With no user file yet, loading writes only the defaults file.
    panel.loadGraphOptions();
    ASSERT_TRUE(QFile::exists(def));
    EXPECT_FALSE(QFile::exists(user));
    EXPECT_EQ(autoScaleEntry(def), QStringLiteral("0"));

    GraphOptions o = panel.graph()->ReadGraph(state.autoscale);
    o.Title_text = QStringLiteral("User look");
    panel.graph()->WriteGraph(o);
    // autoscale is set again so that the "0" written below comes from the save rule and not from
    // the state.
    state.autoscale = true;
    ASSERT_TRUE(panel.saveGraphOptions());
    ASSERT_TRUE(QFile::exists(user));
    EXPECT_EQ(autoScaleEntry(user), QStringLiteral("0"));

    // A fresh panel on the same state reads the user file: it takes that file's title and clears
    // autoscale.
    TestGraphPanel next(state, dialogs);
    state.autoscale = true;
    next.loadGraphOptions();
    EXPECT_EQ(next.graph()->ReadGraph(true).Title_text, QStringLiteral("User look"));
    EXPECT_FALSE(state.autoscale);

    // Return to defaults: the designed look with auto-scale off, then a rescale from the lowest point.
    rows.setRows({row(0, 50, 25), row(60, 60, 30)});
    next.setDataset(&rows);
    state.autoscale = true;
    next.Replot();
    EXPECT_DOUBLE_EQ(next.graph()->plot()->yAxis->range().lower, 0);
    next.findChild<QToolButton *>(QStringLiteral("Button2"))->click();
    // Button2 brings back the designed default title and turns autoscale off.
    EXPECT_EQ(next.graph()->ReadGraph(true).Title_text, QStringLiteral("Varnok Engineering Labs"));
    EXPECT_FALSE(state.autoscale);
    // The rescale after Button2 starts from the lowest speed, 50, instead of 0.
    EXPECT_DOUBLE_EQ(next.graph()->plot()->yAxis->range().lower, 50);
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // A damaged defaults file: said so, and the plot keeps its look.
    QFile f(def);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Three zero bytes make the defaults file unreadable as options. The click must then show
    // exactly one dialog and leave the title as it was.
    f.write("\0\0\0", 3);
    f.close();
    next.findChild<QToolButton *>(QStringLiteral("Button2"))->click();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(next.graph()->ReadGraph(true).Title_text, QStringLiteral("Varnok Engineering Labs"));
}

TEST(TestStatus, TextsPerRunType)
{
    SharedState s;
    // 3725 seconds is the "01:02:05" expected for the Type 3 testtime below.
    s.QkTestInfo.total_testtime = 3725;
    s.QkTestInfo.rampcnt = 2;
    s.QkTestInfo.phase = 2;
    s.QkTestInfo.last_holdtime = 65;
    s.QkTestInfo.datatime = QStringLiteral("00:30"); // mm:ss, as the run reads it
    s.dataint_time = 12;
    s.test_type = 1;
    // A Quick Test shows the run's own texts (the controller's rule), whatever the panel showed before.
    TestStatusTexts stale;
    stale.stepval = QStringLiteral("stale");
    TestStatusTexts t = testStatusTexts(s, {}, stale);
    const TestStatusTexts run = QuickTestStatusTexts(s);
    // 00:18 is the 30 seconds of datatime less the 12 in dataint_time.
    EXPECT_EQ(t.nxtrdg, QStringLiteral("00:18"));
    EXPECT_EQ(std::tie(t.testtime, t.steptime, t.nxtrdg, t.loopcnt, t.stpstat, t.stepval),
              std::tie(run.testtime, run.steptime, run.nxtrdg, run.loopcnt, run.stpstat, run.stepval));

    s.test_type = 2;
    KestunStatus k;
    k.BExecuteText = QStringLiteral("Holding");
    // 61999 ms is cut to 61 whole seconds, shown as 00:01:01.
    k.update_time = 61999;
    k.str_stpval = QStringLiteral("100 rpm");
    t = testStatusTexts(s, k, {});
    // The loop count stays empty until loopOpen is set; after that it shows loopcounter.
    EXPECT_EQ(t.loopcnt, QString());
    EXPECT_EQ(t.steptime, QStringLiteral("00:01:01"));
    EXPECT_EQ(t.stpstat, QStringLiteral("Holding"));
    k.loopOpen = true;
    k.loopcounter = 4;
    EXPECT_EQ(testStatusTexts(s, k, {}).loopcnt, QStringLiteral("4"));

    s.test_type = 3;
    TestStatusTexts before;
    before.stpstat = QStringLiteral("left alone");
    // Type 3 keeps the step status passed in, yet still formats the total time.
    t = testStatusTexts(s, k, before);
    EXPECT_EQ(t.stpstat, QStringLiteral("left alone"));
    EXPECT_EQ(t.testtime, QStringLiteral("01:02:05"));
}

TEST(TestStatus, PanelStaysWithin191PixelsAndShowsTheQuickTestPanels)
{
    QSplitter split;
    // After addWidget, the splitter owns both widgets and deletes them with itself.
    auto *left = new QWidget;
    auto *panel = new TestStatusPanel;
    split.addWidget(left);
    split.addWidget(panel);
    panel->watchSplitter(&split);
    split.resize(800, 400);
    split.show();
    split.setSizes({300, 500});
    EXPECT_LE(panel->width(), 191);
    panel->setupFor(2);
    // isVisibleTo is checked against the panel, so the result does not depend on whether the
    // window has been mapped yet.
    EXPECT_FALSE(panel->rampSpeeds()->isVisibleTo(panel));
    panel->setupFor(1);
    EXPECT_TRUE(panel->rampSpeeds()->isVisibleTo(panel));
    EXPECT_NE(panel->findChild<QWidget *>(QStringLiteral("pnl_nxtrdg")), nullptr);
}

} // namespace
