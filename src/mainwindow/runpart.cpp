#include "mainwindow/runpart.h"

#include "core/dialogs.h"
#include "core/strnglib.h"
#include "mainwindow/mainwindow.h"
#include "testrun/testexecview.h"

#include <QAction>
#include <QDir>
#include <QStatusBar>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBox>
#include <QToolButton>

namespace kv {

namespace {

constexpr const char *run_title = "Data Acquistion in Progress";
constexpr const char *program_complete = "Kelvora 2012\nProgram Complete!";
constexpr int alert_ms = 3000;

} // namespace

RunPanel::RunPanel(SharedState &st, Dialogs &dialogs, Clock &clock, TimerSource &timers, Ttms_MainForm &window)
    : st_(st), dialogs_(dialogs), window_(window), fits_(st, clock, dialogs), data_(st, clock, dialogs, fits_),
      runs_(st, dialogs, window, clock, timers, data_), reports_(dialogs)
{
    data_.setWindowHooks(this);
    runs_.setWindowHooks(this);
}

RunPanel::~RunPanel()
{
    runs_.stopTicking();
}

const QStringList &RunPanel::lockedDuringRun()
{
    static const QStringList names{
        // dashboard
        "tqzero_btn", "prsrZero_btn", "rpm_btn", "tmpt_btn", "geom_cb",
        // main window
        "btn_qkaccess", "advnvbrpnl_Tests", "advnvbrpnl_Data", "advglbtn_dbutils", "aolist_favs", "advtlbr_comms",
        "advtlbr_cal", "advtlbr_calchk", "advtlbr_admin", "advtlbr_users", "advglwbtn_sealreset",
        "advtlpnltb_genstngs", "kzn_btn1", "tlbr_kzn1", "tlbr_kzn2", "pnl_kestun",
        // test view and the lists
        "pnl_plunits", "AdvToolBar2", "qt_btn1"};
    return names;
}

void RunPanel::attach(Ttms_MainForm &window)
{
    // Installed as two parts: the second attach finds everything done.
    if (attached_)
        return;
    attached_ = true;
    window.link().setDataTakingHooks(&data_);
    runs_.setLink(&window.link());
    runs_.setTemperatureControl(&window.accessory().tmpt());
    QObject::connect(&window, &Ttms_MainForm::startupDone, &runs_, [this] {
        runs_.startTicking();
        storeKeptRows();
    });
    // The lip seal's usage is stored at the end of every run.
    QObject::connect(&runs_, &RunController::runEnded, &runs_, [this] {
        if (ServicePart *s = window_.parts().service)
            s->runEnded();
    });
}

void RunPanel::attachDataModule(TQorDataModule1 &dm)
{
    if (view_)
        return;
    dm_ = &dm;
    view_ = new TestExecView(st_, dialogs_, window_, dm, reports_);
    // Empty boxes take the usual four shear rates.
    view_->powerLawPage()->setShearRateTexts({});
    window_.setViewWidget(Ttms_MainForm::DataGraphView, view_);
    // Shown, the view's Stop follows the instrument's connection, and is never offered with no run to stop
    // (a stored run shown, or the view opened from the window menu).
    QObject::connect(&window_, &Ttms_MainForm::frameShown, view_, [this](int tag, bool connected) {
        if (tag == Ttms_MainForm::DataGraphView)
            view_->stopAction()->setEnabled(connected && (st_.start_test || st_.test_running));
    });
}

void RunPanel::refreshStore()
{
    RunDataStore *store = nullptr;
    if (dm_ && dm_->isConnected()) {
        try {
            store = &dm_->runData();
        } catch (const DbError &) {
            store = nullptr; // the start is refused and says so
        }
    }
    data_.setStore(store);
}

void RunPanel::storeKeptRows()
{
    refreshStore();
    if (!data_.store())
        return;
    std::vector<RunDataTaker::KeptFile> kept;
    try {
        kept = data_.keptFiles();
    } catch (const DbError &e) {
        window_.statusBar()->showMessage(QStringLiteral("Rows of earlier tests kept in files cannot be checked now: %1").arg(e.text()));
        return;
    }
    for (RunDataTaker::KeptFile &k : kept) {
        const QString where = QDir::toNativeSeparators(k.file);
        // A file that is not what the program wrote for this run is left alone, and the technician told why.
        if (!k.refusal.isEmpty()) {
            dialogs_.error(QStringLiteral("The rows kept in the file %1 are not stored: %2.\nThe file is left as it is.").arg(where, k.refusal));
            continue;
        }
        const QString run = QStringLiteral("test DataID %1 (%2, %3)")
                                .arg(k.dataId)
                                .arg(k.templateName.isEmpty() ? QStringLiteral("template no longer stored") : k.templateName,
                                     QLocale().toString(k.runDate, QLocale::ShortFormat));
        QString unreadable;
        if (k.unreadable == 1)
            unreadable = QStringLiteral(" 1 line of it is no row: it is kept in a file beside it.");
        else if (k.unreadable > 1)
            unreadable = QStringLiteral(" %1 lines of it are no rows: they are kept in a file beside it.").arg(k.unreadable);
        if (!dialogs_.askYesNo(QStringLiteral("Rows of an earlier test that the database did not take are kept in the file "
                                              "%1: %2 of %3.%4\nStore them in their test now?")
                                   .arg(where, countText(k.rows, QStringLiteral("row"), QStringLiteral("rows")), run, unreadable))) {
            window_.statusBar()->showMessage(QStringLiteral("Rows not yet stored are kept in %1").arg(where));
            continue;
        }
        QString why, beside;
        if (!data_.storeKeptFile(k, &why, &beside))
            dialogs_.error(QStringLiteral("The rows kept in the file %1 cannot be stored: %2").arg(where, why));
        else if (!beside.isEmpty())
            window_.statusBar()->showMessage(QStringLiteral("%1 of %2 that %3 kept in %4")
                                                 .arg(countText(k.unreadable, QStringLiteral("line"), QStringLiteral("lines")), where,
                                                      k.unreadable == 1 ? QStringLiteral("is no row is") : QStringLiteral("are no rows are"),
                                                      beside));
    }
}

qintptr RunPanel::WMExecuteTest(qintptr)
{
    refreshStore();
    return runs_.WMExecuteTest() ? 1 : 0;
}

qintptr RunPanel::WMTestComplete(qintptr wParam)
{
    runs_.WMTestComplete(wParam);
    return 0;
}

bool RunPanel::isTestRunning(const SharedState &) const { return runs_.runInProgress(); }

void RunPanel::closeRunDatasets()
{
    // Whatever the close did not end (a run not yet stepped) ends here, before the port closes.
    runs_.completeForClose();
    runs_.stopTicking();
    if (dm_) {
        dm_->RawDataTable().clear();
        dm_->PLDataTable().clear();
    }
    // Every row still waiting is on the disk before anything else can hold the close.
    const QString kept = data_.keepWaitingForClose(int(closeDeadlineRemainingMs().value_or(closeGraceMs_)));
    if (!kept.isEmpty())
        dialogs_.notice(MsgKind::Warning, kept);
}

QString RunPanel::closeQuestionNote() const
{
    QString note;
    const int kept = data_.rowsKept(), inMemory = data_.rowsInMemoryOnly();
    // Only rows a file holds are said kept, with the file.
    if (kept > 0)
        note += QStringLiteral("\n\n%1 for the database. %2 kept in %3; those it has not taken when the program ends are "
                               "offered for storing in their test at the next start.")
                    .arg(countText(kept, QStringLiteral("row waits"), QStringLiteral("rows wait")),
                         kept == 1 ? QStringLiteral("It is") : QStringLiteral("They are"),
                         data_.waitingFiles().join(QStringLiteral(", ")));
    if (inMemory > 0)
        note += QStringLiteral("\n\n%1 for the database in memory only: no folder takes a file of them (%2). They are lost "
                               "if the program ends before the database takes them.")
                    .arg(countText(inMemory, QStringLiteral("row waits"), QStringLiteral("rows wait")), data_.inMemoryReason());
    return note;
}

void RunPanel::closeStarting(int graceMs)
{
    closeGraceMs_ = graceMs;
    // The run's end waits for its last rows no longer than the close allows.
    runs_.setStoreWaitMs(std::min<qint64>(store_wait_ms, graceMs));
}

void RunPanel::loadGraphOptions(const QString &)
{
    // The panel reads the graph-options folder of the shared state, which the show steps have set.
    if (view_)
        view_->graphPanel()->loadGraphOptions();
}

void RunPanel::saveGraphOptions(const QString &)
{
    if (view_)
        view_->graphPanel()->saveGraphOptions();
}

// ---- RunWindowHooks ----

RunOptions RunPanel::runOptions() const
{
    RunOptions o;
    if (auto *tol = window_.findChild<QLineEdit *>(QStringLiteral("edt_tmpttol")))
        o.tmptTolText = tol->text();
    if (auto *gain = window_.findChild<QSpinBox *>(QStringLiteral("Gainlimit_spin")))
        o.gainLimitPercent = gain->value();
    o.accessoryTypeIndex = window_.accessory().acctype_index;
    if (auto *standby = window_.findChild<QAbstractButton *>(QStringLiteral("chk_dostndby")))
        o.standbyAtCompletion = standby->isChecked();
    return o;
}

void RunPanel::TestCtrlSetup(bool running)
{
    // A speed or temperature entry left open is closed first, as its own button does.
    auto *rpm = window_.findChild<QToolButton *>(QStringLiteral("rpm_btn"));
    auto *tmpt = window_.findChild<QToolButton *>(QStringLiteral("tmpt_btn"));
    if (rpm && tmpt && (rpm->isChecked() || tmpt->isChecked()) && rpm->isEnabled()) {
        rpm->setChecked(true);
        rpm->click();
    }
    if (view_ && !running)
        view_->runEnded();
    for (const QString &name : lockedDuringRun())
        for (QWidget *w : window_.findChildren<QWidget *>(name))
            window_.setControlEnabled(w, !running);
    for (int tag : {Ttms_MainForm::QuickTestView, Ttms_MainForm::QuickStepsView})
        if (QWidget *v = window_.viewWidget(tag))
            window_.setControlEnabled(v, !running);
}

void RunPanel::setRunStatus(const QString &text, int image)
{
    window_.setStatusText(3, text);
    if (QLabel *panel = window_.statusPanel(3))
        panel->setProperty("image", image);
}

void RunPanel::prepareTestView(int testType)
{
    if (!view_ || !dm_)
        return;
    // The sender has narrowed the datasets to the new run; rows come in as they are stored.
    dm_->RawDataTable().clear();
    dm_->PLDataTable().clear();
    view_->SetupDataPanel(QString::fromLatin1(run_title), 0);
    view_->showRun(st_.testnumber, testType == 3 ? RunTables::Staging : RunTables::Permanent, true);
    view_->runStarted();
    view_->pages()->setCurrentIndex(0);
    if (auto *nav = window_.findChild<QToolBox *>(QStringLiteral("advnvbr_Main")))
        nav->setCurrentIndex(0);
}

void RunPanel::showTestView() { window_.ShowFrame(Ttms_MainForm::DataGraphView); }

void RunPanel::setStopEnabled(bool enabled)
{
    if (view_)
        view_->stopAction()->setEnabled(enabled);
}

void RunPanel::updateTestStatus(const TestStatusTexts &texts)
{
    if (view_)
        view_->statusPanel()->showTexts(texts);
}

void RunPanel::showRunEnd(const QString &statusText)
{
    if (view_) {
        view_->header()->setText(statusText);
        view_->statusPanel()->hide();
        view_->runEnded();
    }
}

void RunPanel::runCompleted(const QString &statusText)
{
    showRunEnd(statusText);
    window_.ShowSmartMessage(QString::fromLatin1(program_complete), alert_ms);
}

void RunPanel::stagedRowsMoved(int dataId)
{
    if (view_)
        view_->stagedRowsMoved(dataId);
}

void RunPanel::rawRowStored(const RawDataRow &row)
{
    // The view plots each row the live dataset gains.
    if (dm_)
        dm_->RawDataTable().appendRow(row);
}

void RunPanel::plRowStored(const PLDataRow &row)
{
    if (dm_)
        dm_->PLDataTable().appendRow(row);
}

void RunPanel::repeatedFault(const QString &text, int count) { window_.repeatedFault(text, count); }

void RunPanel::rowsWaiting(int kept, int inMemory)
{
    window_.runRowsWaiting(kept, inMemory, data_.inMemoryReason(), data_.waitingFiles().join(QStringLiteral(", ")));
}

void RunPanel::keptRowsStored(int dataId, const QString &file, const QString &unreadableFile)
{
    QString text = QStringLiteral("The rows of test DataID %1 kept in %2 are stored; the file is removed.").arg(dataId).arg(file);
    // The lines that were no row are named again: this message takes the place of the one that named them.
    if (!unreadableFile.isEmpty())
        text += QStringLiteral(" Its lines that are no rows are kept in %1.").arg(unreadableFile);
    window_.statusBar()->showMessage(text);
}

void RunPanel::runStoredLater(int dataId, const QString &statusText)
{
    // The view's header, while it still shows that run (not a stored one opened since, nor a new run).
    if (view_ && view_->showsLiveRun() && !runs_.runInProgress() && st_.testnumber == dataId)
        view_->header()->setText(statusText);
}

void RunPanel::templateMarked(int testtype, int testid) { emit window_.templateMarked(testtype, testid); }

// Only a complete run gets the alert.
void RunPanel::runNotComplete(const QString &statusText) { showRunEnd(statusText); }

void RunPanel::tick() { window_.sealTick(); }

} // namespace kv
