#pragma once
// The fields the data module's datasets show (labels, display formats, allowed ranges) and the computed
// fields that turn stored values into display values.
#include "core/datalibs.h"
#include "core/globalvars.h"
#include "datastore/rundata.h"

#include <QList>
#include <QString>

#include <optional>

namespace kv {

struct FieldInfo {
    QString name;
    QString label;
    int decimals = -1;        // fixed decimals when shown; -1: as the value is
    QString dateFormat;       // Qt date-time format when shown
    std::optional<double> min, max; // the allowed range the dataset declares
    bool hidden = false;
    bool computed = false;
    bool readOnly = false;
};

// RawDataTable (the running or shown run's rows) and Query_RawData (the stored run's rows): the same
// fields, whose labels differ only for TotalTime.
enum class RawDataset { RawDataTable, Query_RawData };
const QList<FieldInfo> &rawDataFields(RawDataset which);
const QList<FieldInfo> &plDataFields();     // PLDataTable
const QList<FieldInfo> &searchFields();     // Miscellaneous_Query
// The index of a field by name (letter case ignored), or -1.
int fieldIndex(const QList<FieldInfo> &fields, const QString &name);

// ---- computed fields ----
// TotalTime / totaltime: the whole seconds of testtime ("hh:mm:ss.t") over time_divisor (1, 60 or 3600),
// rounded to 2 decimals; 0 for an empty or unreadable text.
double TotalTime(const QString &testtime, int time_divisor);
// calc_temperature / calc_bathtemp: a stored degrees-C value in the temperature display unit ('F' or 'C').
double calcTemperature(double storedC, QChar tmpt_units);

struct PLComputed {
    double totaltime = 0;
    double calc_Kprime = 0;  // K' in the K' display unit
    double u[4] = {0, 0, 0, 0}; // viscosity at the four shear rates, in the viscosity display unit
    double calc_avgtemp = 0;
};
PLComputed computePL(const PLDataRow &r, const UnitSelections &units, const TShearRates &rates, int time_divisor);

// calc_testtype: "Quick Test", "KESTUN Program", "Quick Steps" for 1, 2, 3; empty otherwise.
QString calc_testtype(int testtype);

} // namespace kv
