#pragma once
// The test view's page "&Power Law Data": the run's power-law rows in the chosen units, the n'/K' chart,
// the four shear rates, the unit lists and the tool bar with the three exports and Close.
#include "core/dialogs.h"
#include "core/reportbinding.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"
#include "testrun/plpage.h"

#include <QWidget>

#include <functional>

class QBoxLayout;
class QComboBox;
class QCustomPlot;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolBar;
class QToolButton;

namespace kv {

class TestGraphPanel;
class PLHeaderProxy;

class PowerLawPage : public QWidget {
    Q_OBJECT
public:
    // graph: the graph panel whose Y lists the full export passes (may be null: Y1 0, Y2 off).
    PowerLawPage(SharedState &state, Dialogs &dialogs, TQorDataModule1 &data, ReportLibrary &reports,
                 TestGraphPanel *graph = nullptr, QWidget *parent = nullptr);

    // The run shown: its DataID and which tables hold its rows. The page shows data's PLDataTable.
    void setRun(int dataId, RunTables tables);
    int dataId() const { return dataId_; }
    // The connection text the exports pass (default: the data module's stored connection).
    void setConnectionText(std::function<QString()> f) { connectionText_ = std::move(f); }

    // Shear-rate edits filled (an empty edit: 511, 170, 100, 40) and read into AtShearRates.
    void setShearRateTexts(const QStringList &texts);
    QStringList shearRateTexts() const;
    bool GetShearRates();
    void UpdateSRLabels();
    // A stored run's display units shown without running the list handlers.
    void SetUnitsFromStr(const QString &units);
    QString GetUnitsStr() const;
    UnitIndexes listIndexes() const;
    // The lists set to stored choices without running their handler (out-of-range indexes are left).
    void showUnitLists(const UnitIndexes &ix);
    void SetupChart();
    // While a run is in progress the units and the exports are off.
    void setRunInProgress(bool running);

    // The handlers (tests call them as the controls do).
    void btn_calcviscsClick();
    void cb_unitsChange(UnitKind kind);
    bool xlsraw_btnClick();
    bool xlspl_btnClick();
    bool xlsall_btnClick();

    // Narrower than this beside the shear rates and units, the rows and the chart have them below instead.
    static constexpr int minChartBesideUnits = 320;
    // Power-law rows the grid always has room for.
    static constexpr int shownRows = 3;

    QTableView *grid() const { return grid_; }
    QCustomPlot *chart() const { return chart_; }
    QComboBox *unitList(UnitKind k) const;

signals:
    // Close (exit_btn): the host stops a run in progress, closes the view and tells the main window.
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool canExport();
    void reloadChart();

    SharedState &state_;
    Dialogs &dialogs_;
    TQorDataModule1 &data_;
    ReportLibrary &reports_;
    TestGraphPanel *graph_;
    std::function<QString()> connectionText_;
    int dataId_ = 0;
    RunTables tables_ = RunTables::Permanent;

    PLHeaderProxy *proxy_;
    QTableView *grid_;
    QCustomPlot *chart_;
    QLineEdit *sr_[4];
    QComboBox *visc_, *tmpt_, *kp_;
    QWidget *units_, *side_;
    QFormLayout *rates_, *unitsForm_;
    QBoxLayout *body_;
    QToolBar *tools_;
};

} // namespace kv
