#pragma once
// The test view's graph panel (pnl_graph): the three axis lists, the time unit, the second-axis switch
// and the live plot. It plots the rows of the dataset it is given (the running run's RawDataTable or a
// stored run's Query_RawData).
#include "core/dialogs.h"
#include "core/sharedstate.h"
#include "datastore/models.h"
#include "widgets/datagraph.h"

#include <QWidget>

class QCheckBox;
class QComboBox;

namespace kv {

class FlowLayout;

class TestGraphPanel : public QWidget {
    Q_OBJECT
public:
    // The least plot area (pixels) the panel keeps: a run's curve stays readable however short the window.
    static constexpr int minPlotWidth = 50, minPlotHeight = 150;
    TestGraphPanel(SharedState &state, Dialogs &dialogs, QWidget *parent = nullptr);

    DataGraph *graph() const { return graph_; }
    QComboBox *xList() const { return xaxis_; }       // cb_xaxis
    QComboBox *y1List() const { return yaxis1_; }     // cb_yaxis1
    QComboBox *y2List() const { return yaxis2_; }     // cb_yaxis2
    QComboBox *timeUnits() const { return timeunits_; } // cb_timeunits
    QCheckBox *secondAxis() const { return yaxis2On_; } // ckbx_Yaxis2

    // The dataset Replot plots (nullptr: none open).
    void setDataset(const RawDataModel *rows) { rows_ = rows; }
    const RawDataModel *dataset() const { return rows_; }

    // The row's values of the three lists added to the plot.
    void PlotDataPoint(const RawDataRow &r);
    // Every row of the dataset.
    void PlotData();
    // Everything cleared and plotted again, then rescaled (autoscale: every linear axis from 0).
    void Replot();
    void UpdateAxisTitles();

    // At run start: plot emptied, rescaled from 0, titles set.
    void startRun();
    // A row the run just stored: plotted, the axes grown to fit, drawn when control returns to the loop.
    void addRunRow(const RawDataRow &r);

    // The handlers of the lists, the time unit and the second-axis switch (the main window may call
    // axisListChanged for the first Y list's change).
    void axisListChanged();
    void timeUnitChanged();
    void secondAxisClicked();
    // Stored choices shown at once (out-of-range indexes are left as they are): the lists, the time
    // unit with time_divisor and the second axis, then one replot.
    void showAxes(int x, int y1, int y2, int timeUnit, bool secondAxis);

    // Tool strip: Properties (the options dialog), Return to defaults ("def~plt.cfg", then rescale).
    void showProperties();
    void restoreDefaults();
    // At start (the main window shown): writes "def~plt.cfg" from the designed look when missing, then
    // reads "user~plt.cfg" when there is one, else "def~plt.cfg". At close: writes "user~plt.cfg".
    void loadGraphOptions();
    bool saveGraphOptions();
    QString graphFile(const char *name) const;

    // Counts the rows the axis bar wraps to at the panel's width.
    QSize minimumSizeHint() const override;

signals:
    // An axis list, the time unit or the second axis changed (the power-law chart is set up again).
    void axesChanged();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    SharedState &state_;
    Dialogs &dialogs_;
    const RawDataModel *rows_ = nullptr;
    DataGraph *graph_;
    QComboBox *xaxis_, *yaxis1_, *yaxis2_, *timeunits_;
    QCheckBox *yaxis2On_;
    FlowLayout *bar_;
    int barHeight_ = -1; // the axis bar's height at the last width
};

} // namespace kv
