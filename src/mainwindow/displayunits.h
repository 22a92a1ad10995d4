#pragma once
// Display units and the bob geometry: the handlers that change how the whole program shows and computes
// values. Widget-free; the window binds the radio buttons, the dashboard and the bob list to them.
//
//   DisplayUnits units(st, dispatcher, view);   // view: the dashboard's labels and temperature entry
//   units.MeasUnitChange(2, true);              // "°F (Fahrenheit)" clicked
//   GeometryChooser bobs(st, dialogs);
//   bobs.load(dataModule);  geom_cb->setModel(bobs.model());  bobs.fram_dashboard1geom_cbChange(row);
#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"

#include <QAbstractTableModel>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kv {


// What the unit handlers change outside the shared state.
class UnitsView {
public:
    virtual ~UnitsView() = default;
    // The dashboard's unit labels.
    virtual void setUnitLabels(bool /*cgs*/, bool /*fahrenheit*/) {}
    // The unit of the dashboard's speed entry: 1/sec when speeds are entered as shear rates.
    virtual void setSpeedEntryUnit(bool /*shearRate*/) {}
    // The number in the dashboard's temperature entry; nullopt (after the conversion error is shown)
    // when it is not a number.
    virtual std::optional<double> temperatureEntry() { return std::nullopt; }
    virtual void setTemperatureEntry(double /*v*/) {}
};

class DisplayUnits {
public:
    DisplayUnits(SharedState &st, Dispatcher &dispatcher, UnitsView &view) : st_(st), dispatcher_(dispatcher), view_(view) {}

    // A unit radio button was clicked. tag 1: `first` is "CGS (cP & D/cm²)" checked; tag 2: "°F
    // (Fahrenheit)" checked; tag 3: "1/sec" checked.
    void MeasUnitChange(int tag, bool first);

    // Set by the window when the views exist: the power-law page's temperature unit list (0 degrees C,
    // 1 degrees F); whether a stored or running test is shown, and drawing it again in the new units.
    std::function<void(int)> setPowerLawTemperatureUnit;
    std::function<bool()> dataGraphShown;
    std::function<void()> redrawDataGraph;

    bool cgs() const { return cgs_; }
    bool fahrenheit() const { return fahrenheit_; }

private:
    SharedState &st_;
    Dispatcher &dispatcher_;
    UnitsView &view_;
    bool cgs_ = true;
    bool fahrenheit_ = true;
};

// The bob list: qor_geometry in geomid order, columns "Bob", "SRC", "SMC", "Sample Size", "Annulus".
class GeometryListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(std::vector<GeometryRow> rows);
    const std::vector<GeometryRow> &rows() const { return rows_; }
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    std::vector<GeometryRow> rows_;
};


class GeometryChooser {
public:
    GeometryChooser(SharedState &st, Dialogs &dialogs) : st_(st), dialogs_(dialogs) {}

    // Reads the bob list; a database error shows "Geometry Table Error: " + message and keeps the list.
    bool load(TQorDataModule1 &dm);
    GeometryListModel *model() { return &model_; }

    // The bob list moved to `row`: geometry takes its name, src and smc (nothing while closing).
    void fram_dashboard1geom_cbChange(int row, bool do_exit = false);
    // The row of a bob by name (-1 when absent).
    int rowOfBob(const QString &bob) const;
    // The row the stored option names: the bob by name when it is listed, else the stored index when
    // it is in range, else 0 (-1 for an empty list).
    int rowForOption(const QString &bob, int index) const;

private:
    SharedState &st_;
    Dialogs &dialogs_;
    GeometryListModel model_;
};

} // namespace kv
