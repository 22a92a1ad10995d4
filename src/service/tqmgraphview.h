#pragma once
// The torque-multiplier view (view tag 4): the page "Torque Multiplier" with the calculator's entries,
// the sample grid and the chart of measured against target viscosity, and the page "&Confidence of
// Fit/Linearity Check " that runs the linearity check with its grid and chart. Both grids export to a
// workbook.
#include "core/dialogs.h"
#include "core/sharedstate.h"
#include "service/gridexport.h"
#include "service/lincheck.h"

#include <QString>
#include <QWidget>

#include <functional>

class QCustomPlot;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QToolButton;

namespace kv {

class TorqueMultCalculator;

class Tfram_TqMGraph : public QWidget {
    Q_OBJECT
public:
    Tfram_TqMGraph(SharedState &st, Dialogs &dialogs, TorqueMultCalculator &calc, CheckSequence &checks,
                   QWidget *parent = nullptr);

    // Rows the sample and linearity grids always show, and the least plot height of their charts (pixels).
    static constexpr int minGridRows = 2, minPlotHeight = 60;

    // Opening the view: the chart's range starts at 0 and both series scale together. New samples go
    // on after the rows already in the grid, so grid and chart stay in step.
    void SetupTRQMChart(const QString &instr);
    // A live record while sampling: one row and chart point at most every 0.2 s.
    void addTRQM_GridRow(double live1, double live2, double live3, double live4, double live5, double live6,
                         int pntcnt);
    // The grid row the next sample fills (1 for the first).
    int RowCount() const { return rowCount_; }

    // ---- the page "Torque Multiplier" ----
    void btn_CalcClick();
    void btn_AcceptClick();
    void btn_ContinClick();
    void stop_btnClick();
    void clear_btnClick();
    // tag 1: the sample grid; tag 2: the linearity grid with its result.
    void xls_btnClick(int tag);

    // ---- the linearity page ----
    void btn_runClick();
    void btn_cancelClick();
    void SetUP_LinGrhpGrid();

    // The export's file choice (tests answer it): the chosen path, empty when cancelled.
    std::function<QString(QWidget *parent, const QString &folder)> chooseFile;
    // A transient note (the main window's ShowSmartMessage).
    std::function<void(const QString &text, int ms)> showMessage;

    // The grid contents as exported.
    GridTable sampleTable() const;
    GridTable linearityTable() const;

    QTabWidget *pages() const { return pages_; }
    QTableWidget *sampleGrid() const { return grid_; }
    QTableWidget *linearityGrid() const { return linGrid_; }
    QCustomPlot *sampleChart() const { return chart_; }
    QCustomPlot *linearityChart() const { return linChart_; }

signals:
    // The multiplier entry changed (the ribbon's calculator panel follows it).
    void multiplierTextChanged(const QString &text);
    // The entries the ribbon's panel takes before a calculation from the view.
    void entriesCopied(const QString &viscText, const QString &speedText);

protected:
    // The grids' room for minGridRows follows the style's header and scroll-bar sizes.
    void changeEvent(QEvent *event) override;

private:
    void buildMultiplierPage(QWidget *page);
    void buildLinearityPage(QWidget *page);
    void entryChanged(QLineEdit *edit);
    void updateCalcEnabled();
    void setButtons(bool calc, bool accept, bool contin);
    void calculated(quint16 multiplier);
    // "Writing ..." when the write went out, else what the instrument keeps.
    void showWriteStatus(bool writing);
    void writeFinished(bool written);
    void pointTaken(int index, const LinearityRow &row);
    void checkFinished(CheckSequence::Kind kind, const QString &resultText);
    void checkStopped();
    void startCalculation(bool keepSampling);
    // The linearity grid, chart and progress emptied.
    void clearLinearity();

    SharedState &st_;
    Dialogs &dialogs_;
    TorqueMultCalculator &calc_;
    CheckSequence &checks_;
    int rowCount_ = 1;

    QTabWidget *pages_ = nullptr;
    QLineEdit *AdvEdit1 = nullptr;
    QLineEdit *AdvEdit2 = nullptr;
    QLineEdit *AdvEdit3 = nullptr;
    QPushButton *btn_Calc = nullptr;
    QPushButton *btn_Accept = nullptr;
    QPushButton *btn_Contin = nullptr;
    QLabel *writeStatus_ = nullptr;
    QTableWidget *grid_ = nullptr;
    QCustomPlot *chart_ = nullptr;

    QLineEdit *AdvEdit4 = nullptr;
    QLabel *linResult_ = nullptr;
    QPushButton *btn_run = nullptr;
    QPushButton *btn_cancel = nullptr;
    QProgressBar *progress_ = nullptr;
    QTableWidget *linGrid_ = nullptr;
    QCustomPlot *linChart_ = nullptr;
};

} // namespace kv
