/*
 * Handles the unit radio buttons and the bob geometry list. MeasUnitChange writes the chosen units
 * into the shared state, converts stored temperatures when the temperature unit really changes,
 * and updates the dashboard through UnitsView and optional callbacks. GeometryListModel shows the
 * geometry rows as a five-column table. GeometryChooser loads those rows from the data module,
 * copies the chosen row into the shared geometry, and finds rows by bob name or stored index.
 */
#include "mainwindow/displayunits.h"

#include "core/datalibs.h"
#include "datastore/dialect.h"

namespace kv {

void DisplayUnits::MeasUnitChange(int tag, bool first)
{
    if (tag == 1) {
        cgs_ = first;
        // Index 0 of MeasSystem for CGS, 1 otherwise.
        st_.meas_units = QString::fromLatin1(MeasSystem[first ? 0 : 1]);
        view_.setUnitLabels(cgs_, fahrenheit_);
    } else if (tag == 2) {
        fahrenheit_ = first;
        view_.setUnitLabels(cgs_, fahrenheit_);
        const QChar letter = QLatin1Char(first ? 'F' : 'C');
        // Temperatures are converted only when the letter actually changes, so the same choice
        // made twice does not convert twice.
        if (letter != st_.tmpt_units) {
            st_.tmpt_units = letter;
            auto convert = [first](double v) { return first ? CtoF(v) : FtoC(v); };
            st_.def_tsetpoint = convert(st_.def_tsetpoint);
            if (const auto entry = view_.temperatureEntry())
                view_.setTemperatureEntry(convert(*entry));
            // 1 for Fahrenheit and 0 for Celsius, used both for the power-law list and as the
            // TemperatureUnits value.
            const int index = first ? 1 : 0;
            if (setPowerLawTemperatureUnit)
                setPowerLawTemperatureUnit(index);
            st_.units.new_tunits = static_cast<TemperatureUnits>(index);
            // The current temperature is converted, and the instrument sent to it again, only
            // while the instrument is connected.
            if (st_.AccInfo.acc_connected) {
                st_.curr_temperature = convert(st_.curr_temperature);
                dispatcher_.send(wm_gototmpt);
            }
        }
    } else if (tag == 3) {
        // SpeedSystem index 1 when "1/sec" is checked, 0 otherwise.
        st_.spd_units = QString::fromLatin1(SpeedSystem[first ? 1 : 0]);
        view_.setSpeedEntryUnit(first);
    }
    // Redrawn only when both callbacks are set and a graph is shown.
    if (dataGraphShown && redrawDataGraph && dataGraphShown())
        redrawDataGraph();
    // Not flagged while st_.zkstarting is set.
    if (!st_.zkstarting)
        st_.optschanged = true;
}

void GeometryListModel::setRows(std::vector<GeometryRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int GeometryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int GeometryListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 5; }

QVariant GeometryListModel::data(const QModelIndex &index, int role) const
{
    // Only the display and edit roles carry values; any other role, or a row past the end, gives
    // an empty QVariant.
    if (!index.isValid() || index.row() >= int(rows_.size()) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const GeometryRow &r = rows_[std::size_t(index.row())];
    switch (index.column()) {
    case 0:
        return r.bob;
    case 1:
        return r.src;
    case 2:
        return r.smc;
    case 3:
        return r.ssize;
    case 4:
        return r.annulus;
    }
    return {};
}

QVariant GeometryListModel::headerData(int section, Qt::Orientation o, int role) const
{
    static const char *names[] = {"Bob", "SRC", "SMC", "Sample Size", "Annulus"};
    // Only horizontal headers have names.
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
        return QString::fromLatin1(names[section]);
    return {};
}

bool GeometryChooser::load(TQorDataModule1 &dm)
{
    try {
        std::vector<GeometryRow> rows = dm.Geometries();
        for (GeometryRow &r : rows) {
            // Names are trimmed so that rowOfBob compares them without padding.
            r.bob = r.bob.trimmed();
            r.ssize = r.ssize.trimmed();
            r.annulus = r.annulus.trimmed();
        }
        model_.setRows(std::move(rows));
        return true;
    } catch (const DbError &e) {
        // The model keeps its previous rows.
        dialogs_.error(QStringLiteral("Geometry Table Error: ") + e.text());
        return false;
    }
}

void GeometryChooser::fram_dashboard1geom_cbChange(int row, bool do_exit)
{
    // An out-of-range row, such as -1 from an empty list, is ignored.
    if (do_exit || row < 0 || row >= int(model_.rows().size()))
        return;
    const GeometryRow &r = model_.rows()[std::size_t(row)];
    st_.geometry.bob = r.bob;
    st_.geometry.src = float(r.src);
    st_.geometry.smc = float(r.smc);
}

int GeometryChooser::rowOfBob(const QString &bob) const
{
    const auto &rows = model_.rows();
    // Case-insensitive; the first matching row wins.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].bob.compare(bob, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int GeometryChooser::rowForOption(const QString &bob, int index) const
{
    const int n = int(model_.rows().size());
    if (n == 0)
        return -1;
    if (!bob.isEmpty()) {
        const int byName = rowOfBob(bob);
        if (byName >= 0)
            return byName;
    }
    // Example: bob "X" is not listed, the stored index is 7, and there are 5 rows; the result is
    // 0.
    return index >= 0 && index < n ? index : 0;
}

} // namespace kv
