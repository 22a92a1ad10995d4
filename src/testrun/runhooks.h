#pragma once
// What the run controller and the data taking hand to the main window and the test view. Every call has
// a default that does nothing, so runs work headless (tests, the run harness).
#include <QString>

namespace kv {

struct PLDataRow;
struct RawDataRow;

// The window's settings a run reads when it starts and ends.
struct RunOptions {
    // Text of the temperature-tolerance edit (engines reset their run record with it).
    QString tmptTolText = QStringLiteral("5.0");
    // The dashboard's gain-limit spin edit, in percent.
    double gainLimitPercent = 0;
    // Item index of the accessory-type list ("None", "Julabo F26 w/ramping", "Julabo F26", "OstrelBath",
    // "OstrelBath W/PID").
    int accessoryTypeIndex = 0;
    // "Standby @ Test Completion".
    bool standbyAtCompletion = false;
};

// The status panel of the test view, refreshed at every tick of a run.
struct TestStatusTexts {
    QString testtime;  // pnl_testtime
    QString steptime;  // pnl_steptime
    QString nxtrdg;    // pnl_nxtrdg
    QString loopcnt;   // pnl_loopcnt
    QString stpstat;   // pnl_stpstat
    QString stepval;   // pnl_stepval
};

class RunWindowHooks {
public:
    virtual ~RunWindowHooks() = default;

    virtual RunOptions runOptions() const { return {}; }
    // Enables the controls that must not be used during a run when running is false, disables them when
    // true (through the policy gate).
    virtual void TestCtrlSetup(bool /*running*/) {}
    // Status bar panel 3: text and image (17 while a run ticks, 16 after it).
    virtual void setRunStatus(const QString & /*text*/, int /*image*/) {}
    // The test view is prepared for a run of testType: its grids, SetupDataPanel("Data Acquistion in
    // Progress"), its data sources, the live graph reset, the navigation bar's first tab.
    virtual void prepareTestView(int /*testType*/) {}
    // The test view (tag 0) is brought to the front.
    virtual void showTestView() {}
    virtual void setStopEnabled(bool /*enabled*/) {}
    // UpdateTestStatus: the status panel texts of this tick.
    virtual void updateTestStatus(const TestStatusTexts & /*texts*/) {}
    // The run has ended: hdr_label shows statusText, the alert "Program Complete!" is shown, pnl_teststat
    // is hidden. Not called for a run stopped before its first record.
    virtual void runCompleted(const QString & /*statusText*/) {}
    // A Quick Steps run's rows have left the staging tables for the permanent ones (the power-law page
    // records display units where the rows now are).
    virtual void stagedRowsMoved(int /*dataId*/) {}
    // A raw-data row was stored (the live graph plots it and grows its axes).
    virtual void rawRowStored(const RawDataRow & /*row*/) {}
    // A power-law row was stored (the power-law page and chart show it).
    virtual void plRowStored(const PLDataRow & /*row*/) {}
    // A fault already shown once is repeating (status bar).
    virtual void repeatedFault(const QString & /*text*/, int /*count*/) {}
    // Rows the database refused wait until it takes them again: how many wait now in their rows file, and how
    // many in memory only, no folder taking a file of them (0 and 0: all stored).
    virtual void rowsWaiting(int /*kept*/, int /*inMemory*/) {}
    // The run has ended with points the database did not take; statusText says so (no "Program Complete!").
    virtual void runNotComplete(const QString & /*statusText*/) {}
    // The rows file of a run that ended before its rows were stored is stored whole now (and removed); the
    // lines of it that were no row are kept in unreadableFile (empty when there were none).
    virtual void keptRowsStored(int /*dataId*/, const QString & /*file*/, const QString & /*unreadableFile*/) {}
    // A run that ended before the database took all its rows: its last row is now stored or set aside, and
    // statusText says what the run is now ("Quick Test Complete", or still not complete).
    virtual void runStoredLater(int /*dataId*/, const QString & /*statusText*/) {}
    // The template (or program) a run used is stored as used (its card and list show the mark).
    virtual void templateMarked(int /*testtype*/, int /*testid*/) {}
    // Every tick, run or not (the lip-seal usage).
    virtual void tick() {}
};

} // namespace kv
