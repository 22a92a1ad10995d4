// Adding one point with the size check and a redraw, and a full replot, with 500,000 points per series.
#include "testrun/testgraphview.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>

#include <qcustomplot.h>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace kv;

namespace {

constexpr int kPoints = 500000;

RawDataRow runRow(int i)
{
    RawDataRow r;
    const double t = i * 0.0576; // 8 hours over 500,000 records
    r.speed = 100 + 50 * std::sin(i / 5000.0);
    r.temperature = 25 + 0.001 * i;
    r.viscosity = 1000 + (i % 97);
    r.torque = 40 + (i % 13);
    r.srate = r.speed * 1.7;
    const int s = int(t);
    r.testtime = QStringLiteral("%1:%2:%3.%4")
                     .arg(s / 3600, 2, 10, QLatin1Char('0'))
                     .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(s % 60, 2, 10, QLatin1Char('0'))
                     .arg(int((t - s) * 10));
    return r;
}

struct Rig {
    SharedState state;
    LogDialogs dialogs;
    RawDataModel rows{state, RawDataset::RawDataTable};
    TestGraphPanel panel{state, dialogs};

    explicit Rig(int xItem)
    {
        std::vector<RawDataRow> all;
        all.reserve(kPoints);
        for (int i = 0; i < kPoints; ++i)
            all.push_back(runRow(i));
        rows.setRows(std::move(all));
        panel.setDataset(&rows);
        panel.resize(1200, 700);
        panel.show();
        panel.secondAxis()->setChecked(true);
        panel.secondAxisClicked();
        panel.xList()->setCurrentIndex(xItem);
        panel.Replot();
        panel.graph()->redraw(true);
        QApplication::processEvents();
    }
};

void BM_AddPointCheckSizeRedraw(benchmark::State &st)
{
    Rig rig(int(st.range(0)));
    int i = kPoints;
    for (auto _ : st) {
        RawDataRow r = runRow(i++);
        r.speed += (i % 1000 == 0) ? 500 : 0; // now and then a point that makes the axis grow
        rig.panel.PlotDataPoint(r);
        rig.panel.graph()->CheckPlotSize();
        rig.panel.graph()->redraw(true);
    }
    st.counters["points"] = rig.panel.graph()->pointCount(0);
}

// The point and the size check alone (during a run the redraw is paced and shared by the points that
// arrived meanwhile).
void BM_AddPointCheckSize(benchmark::State &st)
{
    Rig rig(int(st.range(0)));
    int i = kPoints;
    for (auto _ : st) {
        RawDataRow r = runRow(i++);
        rig.panel.PlotDataPoint(r);
        rig.panel.graph()->CheckPlotSize();
    }
}

void BM_FullReplot(benchmark::State &st)
{
    Rig rig(int(st.range(0)));
    for (auto _ : st) {
        rig.panel.Replot();
        rig.panel.graph()->redraw(true);
    }
    st.counters["points"] = rig.panel.graph()->pointCount(0);
}

} // namespace

// X "Time" (the default; lines joined in time order) and X "Speed" (joined in the order taken).
BENCHMARK(BM_AddPointCheckSizeRedraw)->Arg(axTime)->Arg(axSpeed)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AddPointCheckSize)->Arg(axTime)->Arg(axSpeed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullReplot)->Arg(axTime)->Arg(axSpeed)->Unit(benchmark::kMillisecond)->Iterations(3);
