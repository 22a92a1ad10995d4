#pragma once
// The report's data: what each export prepares before its dialog shows (header, templates, flags,
// labels), and the forward-only readers of the run's rows that the workbooks are written from.
#include "reportlib/reportstate.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>

namespace kv {

enum ReportKind : int { RawDataReportId = 1, PLDataReportId = 2, FullReportId = 3 };

// A cell value read from the database: a number, a text, a date-time, or nothing (NULL).
using NumOpt = std::optional<double>;

struct HeaderRow {
    QString ser_num, test_num, product, customer, location, fluid, geometry, CreatedBy;
    NumOpt bht, tqmult;
    QDateTime CreateDate;
    int testtype = 0;
    int TestId = 0;
};

struct QuickTestTemplate {
    QString name, CreatedBy, holdtime, rampdataint, mixtime, mixinterval, tempinterval;
    QDateTime CreateDate;
    NumOpt numspeeds, datamode, numramps, powerlaw, mixstep, mixrpm, dotemp, temperature, waitfortemp, tempramptime,
        temprpm;
    struct Speed {
        NumOpt spdindex, speed, spdint, srate;
    };
    QList<Speed> speeds;
};

struct KestunProgram {
    QString Name, CreatedBy;
    QDateTime CreateDate;
    struct Step {
        NumOpt stpindex;
        QString cmd, param1, param2;
    };
    QList<Step> steps;
};

struct QuickStepsTemplate {
    QString name, CreatedBy;
    NumOpt TestId;
    QDateTime CreateDate;
    struct Step {
        NumOpt stpindex, RPM, srate, temp_control, waitfor_temp, temperature, temp_ramp_duration, datamode, Powerlaw;
        QString hold_spd_duration, data_intervals;
    };
    QList<Step> steps;
};

// Everything a report needs besides the streamed rows. Filled by the preparation steps; a step that
// fails returns false with the database error.
struct ReportData {
    int reportid = 0;
    int dataid = 0;
    int testnum = 0;
    int testtyp = 0;
    std::optional<HeaderRow> header;
    std::optional<QuickTestTemplate> quickTest;
    std::optional<KestunProgram> kestun;
    std::optional<QuickStepsTemplate> quickSteps;
    // Report values "Visc1".."Visc4", "Y1Axis", "Y2Axis".
    QString Visc[4];
    QString Y1Axis, Y2Axis;
    // The text of the graph query (the data id is bound when it runs).
    QString SQLXY;
    // Column giving the order rows were written in.
    QString rawOrder, plOrder;
};

// The preparation steps of the three exports, on an open connection.
bool RawDataReport(QSqlDatabase db, int testid, ReportModuleState &state, ReportData &data, QString *error);
bool PLDataReport(QSqlDatabase db, int testid, ReportModuleState &state, ReportData &data, QString *error);
bool TestDataReport(QSqlDatabase db, ReportModuleState &state, ReportData &data, QString *error);
bool AllDataReport(QSqlDatabase db, int testid, ReportModuleState &state, ReportData &data, QString *error);

// A value as a number: NULL and unreadable texts give nullopt.
NumOpt toNum(const QVariant &v);

// Forward-only reader of one query with the data id bound.
class RowReader {
public:
    RowReader(QSqlDatabase db, const QString &sql, int dataid);
    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    // Steps to the next row; false at the end or on an error (see ok()).
    bool next();
    QVariant value(int i) const { return q_.value(i); }

private:
    QSqlQuery q_;
    QString error_;
};

// The row queries, columns in the order the workbooks read them.
QString rawRowsSql(const ReportData &data);
enum RawCol {
    rcViscosity,
    rcSpeed,
    rcTorque,
    rcSstress,
    rcSrate,
    rcTemperature,
    rcDataint,
    rcCreateDate,
    rcBathtemp,
    rcPressure,
    rcTesttime,
    rcRawdata
};
QString plRowsSql(const ReportData &data);
enum PLCol { pcTesttime, pcCreateDate, pcNprime, pcKprime, pcCorrelation, pcAvgtemp };

} // namespace kv
