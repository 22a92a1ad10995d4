#pragma once
// Test runs in the main window: the run controller with its data taking and fit report, the data and
// graph view at view tag 0, and the live plot's graph options files. Program installs it as the window's
// run part and graph options part and hands it the data module once that exists:
//
//   RunPanel runs(st, dialogs, clock, timers, window);
//   window.installParts({... .graphOptions = &runs, .run = &runs});
//   runs.attachDataModule(dm);            // builds the view
//   runs.addEngine(quickTest);            // one line per kind of run
#include "core/reportbinding.h"
#include "mainwindow/mainwindowparts.h"
#include "testrun/datataking.h"
#include "testrun/powerlaw.h"
#include "testrun/runcontroller.h"
#include "testrun/runhooks.h"

#include <QStringList>

#include <memory>

namespace kv {

class Clock;
class Dialogs;
class TestExecView;
class TimerSource;

class RunPanel final : public RunPart, public GraphOptionsPart, public RunWindowHooks {
public:
    RunPanel(SharedState &st, Dialogs &dialogs, Clock &clock, TimerSource &timers, Ttms_MainForm &window);
    ~RunPanel() override;

    // Installed as both parts: the link's data taking, the controller's link and bath; the tick starts
    // once the show steps have run.
    void attach(Ttms_MainForm &window) override;
    // Builds the test view into view tag 0.
    void attachDataModule(TQorDataModule1 &dm);
    // Rows files left by earlier runs: each stored in its run when the technician agrees.
    void storeKeptRows();
    void addEngine(RunEngine &engine) { runs_.addEngine(engine); }

    RunController &controller() { return runs_; }
    RunDataTaker &dataTaker() { return data_; }
    // nullptr until the data module is attached.
    TestExecView *view() const { return view_; }
    // The controls a run locks (objectNames), looked up in the window.
    static const QStringList &lockedDuringRun();

    // ---- RunPart ----
    qintptr WMExecuteTest(qintptr wParam) override;
    qintptr WMTestComplete(qintptr wParam) override;
    bool isTestRunning(const SharedState &st) const override;
    void closeRunDatasets() override;
    QString closeQuestionNote() const override;
    void closeStarting(int graceMs) override;

    // ---- GraphOptionsPart ----
    void loadGraphOptions(const QString &graphOptionPath) override;
    void saveGraphOptions(const QString &graphOptionPath) override;

    // ---- RunWindowHooks ----
    RunOptions runOptions() const override;
    void TestCtrlSetup(bool running) override;
    void setRunStatus(const QString &text, int image) override;
    void prepareTestView(int testType) override;
    void showTestView() override;
    void setStopEnabled(bool enabled) override;
    void updateTestStatus(const TestStatusTexts &texts) override;
    void runCompleted(const QString &statusText) override;
    void stagedRowsMoved(int dataId) override;
    void rawRowStored(const RawDataRow &row) override;
    void plRowStored(const PLDataRow &row) override;
    void repeatedFault(const QString &text, int count) override;
    void rowsWaiting(int kept, int inMemory) override;
    void runNotComplete(const QString &statusText) override;
    void keptRowsStored(int dataId, const QString &file, const QString &unreadableFile) override;
    void runStoredLater(int dataId, const QString &statusText) override;
    void templateMarked(int testtype, int testid) override;
    void tick() override;

private:
    // The run's database: the data module's run-data store while it is connected.
    void refreshStore();
    // The view shows how the run ended (its status text in the header).
    void showRunEnd(const QString &statusText);

    SharedState &st_;
    Dialogs &dialogs_;
    Ttms_MainForm &window_;
    TQorDataModule1 *dm_ = nullptr;
    EventLogFitReport fits_;
    RunDataTaker data_;
    RunController runs_;
    ReportLibrary reports_;
    TestExecView *view_ = nullptr; // owned by the window
    bool attached_ = false;
    int closeGraceMs_ = 0; // set once the close is decided
};

} // namespace kv
