#pragma once
// The parts of the program that hang on the main window. Each is an interface whose every call has a
// default that does nothing (or the neutral answer), so the window runs with none of them; an issue
// that builds a part derives from its interface and hands the object to the window before it is shown:
//
//   Ttms_MainForm w(ctx);                 // creation steps
//   MySecurity sec(...);  w.parts().login = &sec;
//   w.attachDataModule(dm);               // then show: w.FormShow()
//
// attach() is called once, when the part is installed with Ttms_MainForm::installParts(), after the
// window's controls exist: the place to put a widget into a view page or the dashboard area
// (Ttms_MainForm::setViewWidget, setDashboardWidget, navigationPanel), to connect the ribbon's buttons
// (found by objectName: Ttms_MainForm::command) and to register window-message handlers
// (Ttms_MainForm::setHandler).
#include "datastore/datamodule.h"

#include <QString>
#include <QtGlobal>

class QWidget;

#include <vector>

namespace kv {

class Ttms_MainForm;

class MainWindowPart {
public:
    virtual ~MainWindowPart() = default;
    virtual void attach(Ttms_MainForm & /*window*/) {}
};

// Login, users and permissions.
class LoginPart : public MainWindowPart {
public:
    // Opens the security tables on the window's own connection (show step 6).
    virtual void SetupDatabase() {}
    // The login; false when no user logged in. At start (startup true) false ends the program at once.
    virtual bool DoLogin(bool /*startup*/) { return true; }
    // Called before the "Database Utilities" window opens and after it closes (the security tables are
    // closed meanwhile).
    virtual void closeSecurityTables() {}
    // The policies: whether the logged-in user may use the control of that objectName. The window
    // enables a control only when its own state and this both allow it.
    virtual bool allows(const QString & /*controlName*/) const { return true; }
    // Asked where a function runs (Dispatcher::permits): whether the user may use, now, the function that
    // the control of that objectName opens; a refusal has been shown.
    virtual bool permits(const QString & /*controlName*/) { return true; }
    // permits() while the security tables are closed, on a connection of the data module that is open
    // anyway (the database utilities' own): no connection is opened for it.
    virtual bool permitsOn(ConnectionRole /*role*/, const QString &controlName) { return permits(controlName); }
    // The one way the window sets a control's enabled state: enabled only when its own state (enabled)
    // and the policies both allow it. The default asks allows().
    virtual void setControlEnabled(QWidget *control, bool enabled);
};

// Options per instrument, display units and appearance.
class OptionsPart : public MainWindowPart {
public:
    // The options of the connected instrument (or of "NoVKTsettings") into the controls.
    virtual void VKTsettingsAplication() {}
    // "Save Options" (asks first). Also run at close when options changed.
    virtual void act_saveoptionsExecute() {}
    // The appearance style; start 1 clears optschanged.
    virtual void SetAppStyle(int /*instyle*/, int /*start*/) {}
    // The text of the default-temperature box (degrees C).
    virtual QString defaultTemperatureText() const { return QStringLiteral("25.0"); }
    // The stand-by controls (check box, default-temperature box and its label); hidden while the
    // accessory list shows a heater.
    virtual void showStandbyControls(bool /*shown*/) {}
};

// The dashboard (live values, speed and temperature entry, geometry).
class DashboardPart : public MainWindowPart {
public:
    enum class Led { Instrument, Accessory };
    virtual void SetLED(Led, bool /*on*/) {}
    virtual void ClearDashBoard() {}
    virtual void DisplayLiveData() {}
    // The dashboard's instrument buttons (speed, torque zero, pressure zero, temperature).
    virtual void enableInstrumentControls(bool /*enabled*/) {}
    // The temperature entry's text (show step 15).
    virtual void setTemperatureEntry(const QString & /*text*/) {}
    // The bob list: the geometry rows in geomid order and the item to select. geometry has been set
    // from that row already.
    virtual void setGeometries(const std::vector<GeometryRow> & /*rows*/, int /*index*/) {}
    // The geometry handler (the bob list's selection changed or was set at start).
    virtual void geometryChanged() {}
    // WM_USER+11: P, I and D of FastHeat into the dashboard.
    virtual void WMupdatePIDpar() {}
    // After each reply: the debug panel's link fields (delays in ms, the reply's body, the command sent
    // next).
    virtual void showLinkDebug(int /*delay*/, int /*maxDelay*/, const QByteArray & /*received*/,
                               const QByteArray & /*sending*/) {}
};

// Favourites on the FAVORITES panel.
class FavoritesPart : public MainWindowPart {
public:
    // Read the list from the database (show step 12); written back at close.
    virtual void InitFavorites() {}
    virtual void SaveFavorites() {}
};

// Graph options files of the live plot.
class GraphOptionsPart : public MainWindowPart {
public:
    // Show step 23: write "def~plt.cfg" when missing, then read "user~plt.cfg" (else "def~plt.cfg").
    virtual void loadGraphOptions(const QString & /*graphOptionPath*/) {}
    // Close: write "user~plt.cfg".
    virtual void saveGraphOptions(const QString & /*graphOptionPath*/) {}
};

// Stored-run search (DATA panel, data search view).
class SearchPart : public MainWindowPart {
public:
    // Show step 22: the search lists.
    virtual void populateTestNameComboBox() {}
};

// The run controller and the test view.
class RunPart : public MainWindowPart {
public:
    // WM_USER+3: start the prepared run (wParam 1).
    virtual qintptr WMExecuteTest(qintptr /*wParam*/) { return 0; }
    // WM_USER+4: end the run, only while one runs. When it returns the run is stored and test_running
    // is clear (the close waits a little longer for a completion that ends later).
    virtual qintptr WMTestComplete(qintptr /*wParam*/) { return 0; }
    // A test is running (the close asks before it ends the program).
    virtual bool isTestRunning(const SharedState &st) const { return st.test_running; }
    // One tick of the dashboard timer (DashTimer); set its interval through Ttms_MainForm::DashTimer().
    virtual void DashTimerTick() {}
    // Close, before the ports close: the run's datasets (raw data, power law) are closed where open.
    virtual void closeRunDatasets() {}
    // Added to the close's question while a test runs: what waits for the database and where it is kept.
    virtual QString closeQuestionNote() const { return {}; }
    // The close is decided: what the database has not taken within graceMs (real time) is left for the
    // next start.
    virtual void closeStarting(int /*graceMs*/) {}
};

// Service tools: what the link reports for them (memory block, torque multiplier, lip seal, memory
// log viewer). Called by the window's link hooks.
class ServicePart : public MainWindowPart {
public:
    virtual void memoryBlockShown(bool /*accepted*/) {}
    virtual void memoryWritten() {}
    virtual bool torqueMultViewShowing() const { return false; }
    virtual void addTRQM_GridRow(double /*torque*/, double /*speed*/, double /*temperature*/, double /*pressure*/,
                                 double /*viscosity*/, double /*shearStress*/, int /*pntcnt*/) {}
    virtual void LipSealSetup(bool /*newseal*/) {}
    virtual void showMemoryLogViewer() {}
    // Close: the lip seal's usage for the connected instrument (failures swallowed by the caller).
    virtual void storeSealUsage() {}
    // Every tick of the window's timer and of the run's tick (the lip seal's running time).
    virtual void sealTick() {}
    // A run has ended (its usage is stored).
    virtual void runEnded() {}
};

// The parts installed in a window (nullptr: the do-nothing default).
struct MainWindowParts {
    LoginPart *login = nullptr;
    OptionsPart *options = nullptr;
    DashboardPart *dashboard = nullptr;
    FavoritesPart *favorites = nullptr;
    GraphOptionsPart *graphOptions = nullptr;
    SearchPart *search = nullptr;
    RunPart *run = nullptr;
    ServicePart *service = nullptr;
};

} // namespace kv
