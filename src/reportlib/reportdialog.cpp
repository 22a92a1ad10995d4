/*
 * The modal report dialog. The constructor clears the state's four sheet flags, builds the Run and
 * Cancel buttons, and names a database connection after the dialog's own address, so every dialog
 * that exists at the same time has its own connection. A caller sets conn_str, calls
 * openConnection, then calls one preparation method; that method resets data_, fills it on the
 * connection and retitles the window by report kind. Run asks for a target file, writes the
 * workbook through WriteReport under a wait cursor and offers to open it. Accept and reject both
 * end in done, which drops the connection and clears conn_str.
 */
#include "reportlib/reportdialog.h"

#include "reportlib/connection.h"
#include "reportlib/reports.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include <exception>

namespace kv {

QString reportBoxTitle()
{
    const QString t = QGuiApplication::applicationDisplayName();
    // An application that sets no display name still gets a titled message box.
    return t.isEmpty() ? QStringLiteral("Kelvora 2012") : t;
}

TFrm_VKTFlexCell::TFrm_VKTFlexCell(ReportModuleState &state, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      state_(state), connectionName_(QStringLiteral("dravix-report-%1").arg(quintptr(this), 0, 16))
{
    setObjectName(QStringLiteral("Frm_VKTFlexCell"));
    setModal(true);
    // The full report hides a template sheet only when its flag is set, so a new dialog starts
    // with every sheet shown.
    state_.Empty_Sheet_1 = state_.Empty_Sheet_2 = state_.Empty_Sheet_3 = state_.Empty_Sheet_4 = false;

    btn_run = new QPushButton(QStringLiteral("&Run Report"), this);
    btn_run->setObjectName(QStringLiteral("btn_run"));
    btn_run->setDefault(true);
    btn_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    auto *row = new QHBoxLayout(this);
    row->addWidget(btn_run);
    row->addWidget(btn_cancel);
    connect(btn_run, &QPushButton::clicked, this, &TFrm_VKTFlexCell::runReport);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    resize(255, 96);
    updateCaption();
}

// Covers a dialog that is destroyed without passing through done.
TFrm_VKTFlexCell::~TFrm_VKTFlexCell() { closeConnection(); }

bool TFrm_VKTFlexCell::openConnection(QString *error)
{
    // Dropping any earlier connection of the same name first lets openConnection be called again
    // with a new conn_str.
    closeConnection();
    return openReportConnection(connectionName_, conn_str, error);
}

void TFrm_VKTFlexCell::closeConnection() { kv::closeConnection(connectionName_); }

bool TFrm_VKTFlexCell::RawDataReport(int testid, QString *error)
{
    // Starting from an empty ReportData means a failed step leaves no fields from an earlier
    // report, and reportid is back to 0.
    data_ = ReportData{};
    // The `false` fetches the named connection without opening it, so openConnection must have run
    // first.
    const bool ok = kv::RawDataReport(QSqlDatabase::database(connectionName_, false), testid, state_, data_, error);
    // Also runs on failure, when reportid may still be 0 and the title becomes "Export To Excel".
    updateCaption();
    return ok;
}

bool TFrm_VKTFlexCell::PLDataReport(int testid, QString *error)
{
    data_ = ReportData{};
    const bool ok = kv::PLDataReport(QSqlDatabase::database(connectionName_, false), testid, state_, data_, error);
    updateCaption();
    return ok;
}

bool TFrm_VKTFlexCell::AllDataReport(int testid, QString *error)
{
    data_ = ReportData{};
    const bool ok = kv::AllDataReport(QSqlDatabase::database(connectionName_, false), testid, state_, data_, error);
    updateCaption();
    return ok;
}

void TFrm_VKTFlexCell::updateCaption()
{
    switch (data_.reportid) {
    case RawDataReportId: setWindowTitle(QStringLiteral("Kelvora Raw Data Report")); break;
    case PLDataReportId: setWindowTitle(QStringLiteral("Kelvora Power Law Data Report")); break;
    case FullReportId: setWindowTitle(QStringLiteral("Kelvora Full Test/Data Report")); break;
    default: setWindowTitle(QStringLiteral("Export To Excel")); break;
    }
}

QString suggestedReportFile(const ReportData &data, const QString &folder)
{
    // A test number of "  QT/04 " becomes "QT_04". A missing or blank one with dataid 17 becomes
    // "Run 17".
    QString run = data.header ? data.header->test_num.trimmed() : QString();
    if (run.isEmpty())
        run = QStringLiteral("Run %1").arg(data.dataid);
    // Replaces each reserved character, and each control character below code 32, in place.
    for (QChar &c : run)
        if (QStringLiteral("/\\:*?\"<>|").contains(c) || c.unicode() < 32)
            c = QLatin1Char('_');
    // Any reportid other than 1 or 2 is named "Full Report", including 0 when nothing was
    // prepared.
    const char *kind = data.reportid == RawDataReportId ? "Raw Data"
                       : data.reportid == PLDataReportId ? "Power Law Data"
                                                         : "Full Report";
    return QDir(folder).filePath(run + QLatin1Char(' ') + QLatin1String(kind) + QStringLiteral(".xlsx"));
}

void TFrm_VKTFlexCell::runReport()
{
    QFileDialog fd(this);
    // The user's documents, under the run's own name.
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the platform reports no documents folder.
    if (docs.isEmpty())
        docs = QDir::homePath();
    const QString suggested = suggestedReportFile(data_, docs);
    // The folder and the file name are given separately, so the dialog opens in the folder with
    // the name already filled in.
    fd.setDirectory(QFileInfo(suggested).absolutePath());
    fd.selectFile(QFileInfo(suggested).fileName());
    fd.setOption(QFileDialog::DontUseNativeDialog);
    fd.setAcceptMode(QFileDialog::AcceptSave);
    fd.setFileMode(QFileDialog::AnyFile);
    fd.setDefaultSuffix(QStringLiteral("xlsx"));
    fd.setNameFilter(QStringLiteral("Excel (*.xlsx)"));
    // A cancelled dialog, or one with no selection, writes nothing.
    if (fd.exec() == QDialog::Accepted && !fd.selectedFiles().isEmpty()) {
        // Nothing may escape into the event loop.
        try {
            writeAndOffer(fd.selectedFiles().constFirst());
        } catch (const std::exception &e) {
            QMessageBox::critical(this, reportBoxTitle(), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            QMessageBox::critical(this, reportBoxTitle(), QStringLiteral("The report could not be written."));
        }
    }
    // Runs after success, failure or cancel alike, so the dialog always closes and done releases
    // the connection.
    accept();
}

void TFrm_VKTFlexCell::writeAndOffer(const QString &file)
{
    QString error;
    bool ok = false;
    {
        // Restores the cursor in its destructor, so the cursor comes back even if WriteReport
        // throws.
        struct WaitCursor {
            WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
            ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
        } wait;
        // The wait cursor's scope ends here, before any message box, so the user answers with the
        // normal cursor.
        ok = WriteReport(QSqlDatabase::database(connectionName_, false), data_, state_, file, &error);
    }
    if (!ok) {
        QMessageBox::critical(this, reportBoxTitle(), error);
        return;
    }
    if (QMessageBox::question(this, reportBoxTitle(), QStringLiteral("Do you want to open the generated report file?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes) {
        // openUrl returns false when no program is set up for the file type.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
            QMessageBox::critical(this, reportBoxTitle(),
                                  QStringLiteral("No program could be started to open \"%1\".").arg(file));
    }
}

void TFrm_VKTFlexCell::done(int r)
{
    // Runs before QDialog::done, so the connection and its text are released on accept and reject
    // alike.
    closeConnection();
    conn_str.clear();
    QDialog::done(r);
}

} // namespace kv
