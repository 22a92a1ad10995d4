#pragma once
// The report library's one window: a small modal dialog that owns the library's connection and the
// prepared report, and writes the workbook when the user runs it.
#include "reportlib/reportdata.h"
#include "reportlib/reportstate.h"

#include <QDialog>
#include <QString>

class QPushButton;

namespace kv {

// Where the save dialog of a report starts: the file named after the run's test number and the report
// ("QT-0412 Raw Data.xlsx"), in `folder`. Characters a file name cannot hold become "_".
QString suggestedReportFile(const ReportData &data, const QString &folder);

class TFrm_VKTFlexCell : public QDialog {
    Q_OBJECT
public:
    // The sheet flags of the state start false with the dialog.
    explicit TFrm_VKTFlexCell(ReportModuleState &state, QWidget *parent = nullptr);
    ~TFrm_VKTFlexCell() override;

    // The connection text of the current call.
    QString conn_str;

    // Closes the dialog's connection and opens it again with conn_str; false with the reason.
    bool openConnection(QString *error);
    void closeConnection();

    // Preparation steps of the three exports; false with the database error.
    bool RawDataReport(int testid, QString *error);
    bool PLDataReport(int testid, QString *error);
    bool AllDataReport(int testid, QString *error);

    // Any way of closing releases the connection.
    void done(int r) override;

private:
    void runReport();
    void writeAndOffer(const QString &file);
    void updateCaption();

    ReportModuleState &state_;
    ReportData data_;
    QString connectionName_;
    QPushButton *btn_run = nullptr;
    QPushButton *btn_cancel = nullptr;
};

// Title of the library's message boxes.
QString reportBoxTitle();

} // namespace kv
