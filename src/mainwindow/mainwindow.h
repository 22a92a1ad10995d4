#pragma once
// The program's one top-level window `tms_MainForm`: ribbon, navigation bar, the six hosted views, the
// status bar, the window menu, the window's two message boxes, and the composition root of the link,
// the accessory and the parts of later issues (mainwindowparts.h). It implements the window messages
// (kv::Dispatcher) and the link's window hooks.
//
// Life cycle: the constructor runs the creation steps; attachDataModule() hands over the data module
// (created after the window); FormShow() runs the show steps (database, login, instrument search) and
// returns false when the program is to end at once (login cancelled); closing the window runs the close
// sequence, which may refuse the close (a running test kept).
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"
#include "instrument/accessorycontrol.h"
#include "instrument/linkcontroller.h"
#include "instrument/linkhooks.h"
#include "instrument/linktime.h"
#include "mainwindow/mainwindowparts.h"

#include <QHash>
#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabWidget;
class QToolBar;
class QToolBox;
class QToolButton;
class QDockWidget;

namespace kv {

class PortListBox;
class SmartMessage;
class TracePanel;

// Everything the window is given; tests give doubles for the clock, the timers, the ports and the boxes.
struct MainWindowContext {
    SharedState &st;
    Dialogs &dialogs;
    RegIniSettings &settings;
    Clock &clock;
    TimerSource &timers;
    PortDirectory &ports;
    // Whether this user may change the site's database connection.
    std::function<bool()> isAdmin;
    // Runs the connection dialog; true when a new connection was stored.
    std::function<bool(QWidget *parent)> chooseConnection;
};

// The application title (leading blank) and the texts of the captions.
QString applicationTitle();
// Caption after the start-up search: "VKT S/N: " + serial + " Varnok Engineering Labs - " + product name +
// " BETA - V" + version.
QString startupCaption(const QString &serial);

class Ttms_MainForm : public QMainWindow, public Dispatcher, public LinkWindowHooks {
    Q_OBJECT
public:
    // View tags and their window-menu entries.
    enum ViewTag { DataGraphView = 0, QuickTestView, DataSearchView, KestunView, TorqueMultView, QuickStepsView, ViewCount };

    // Builds the controls; FormCreate() runs the creation steps.
    explicit Ttms_MainForm(MainWindowContext ctx, QWidget *parent = nullptr);
    ~Ttms_MainForm() override;

    // ---- composition ----
    // The parts of later issues; call before FormShow. Each installed part's attach() runs once.
    void installParts(const MainWindowParts &parts);
    const MainWindowParts &parts() const { return parts_; }
    void attachDataModule(TQorDataModule1 &dm);
    TQorDataModule1 *dataModule() const { return dm_; }
    LinkController &link() { return link_; }
    AccessoryController &accessory() { return accessory_; }
    SharedState &state() { return ctx_.st; }
    Dialogs &dialogs() { return ctx_.dialogs; }
    RegIniSettings &settings() { return ctx_.settings; }
    const Clock &clock() const { return ctx_.clock; }
    TimerSource &timers() { return ctx_.timers; }

    // Puts a view's widget into the page of its tag (it takes the page's place and objectName stays the
    // widget's own); the window owns it.
    void setViewWidget(int tag, QWidget *view);
    QWidget *viewWidget(int tag) const;
    // The dashboard's area on the DASHBOARD panel.
    void setDashboardWidget(QWidget *dashboard);
    // A navigation panel's content area (0 DASHBOARD, 1 FAVORITES, 2 tests, 3 DATA): parts add their
    // controls to its layout.
    QWidget *navigationPanel(int index) const;
    // A ribbon, quick-access or navigation command by objectName (nullptr when none).
    QAbstractButton *command(const QString &objectName) const;
    // A ribbon tool bar by objectName.
    QToolBar *ribbonToolBar(const QString &objectName) const;
    // The tool panel's content area (the "Data Formats", "Temperature", "Tests" and "VKT Name" groups).
    QWidget *toolPanel() const;
    QTimer &DashTimer() { return dashTimer_; }
    // Status-bar panels: 0 time, 1 date, 2 user, 3 test status.
    QLabel *statusPanel(int index) const;
    void setStatusText(int index, const QString &text);
    // The database panel of the status bar, shown while the data module waits for a server that went
    // away, or a run keeps rows the database has not taken yet (rows: how many; 0 when none).
    void databaseWaiting(bool waiting);
    // Rows of runs waiting for the database: kept in their rows files (named), and in memory only (why no
    // folder took a file of them).
    void runRowsWaiting(int kept, int inMemory = 0, const QString &inMemoryWhy = {}, const QString &files = {});
    QLabel *databasePanel() const { return databasePanel_; }
    // Enables a control when its own state allows it and the login's permissions allow it.
    void setControlEnabled(QWidget *control, bool enabled);
    // Whether the policies last applied let the user use the control (and the containers it sits in).
    bool allows(const QString &objectName) const;
    // The control whose command opens a view ("" for the data and graph view, which is always open to all).
    static QString viewCommand(int tag);
    // This process runs as the machine's administrator (root or the admin group).
    bool isMachineAdmin() const { return ctx_.isAdmin && ctx_.isAdmin(); }
    // The policies of a new user (or of nobody) were applied: a view the user may not use is left for the
    // data and graph view, and policiesChanged() tells the parts.
    void policiesApplied();

    // ---- window messages ----
    using Handler = std::function<qintptr(qintptr wParam, qintptr lParam)>;
    // Replaces the handler of a message (WM_USER+N); an empty handler removes it.
    void setHandler(int msg, Handler handler);
    qintptr send(int msg, qintptr wParam = 0, qintptr lParam = 0) override;
    // The login part's one check of a function where it runs.
    bool permits(const QString &control) override;

    // ---- life cycle ----
    // The creation steps (after the parts are installed).
    void FormCreate();
    // The show steps. False when the program is to end now (the login was cancelled).
    bool FormShow();
    // Requested window size corrected to the minimum (800 x 720).
    static QSize FormCanResize(const QSize &requested);
    bool started() const { return shown_; }
    // The database is reachable (show step 3 and 10).
    bool db_connected() const { return dbConnected_; }
    // The close sequence; true when the window may close.
    bool FormClose();
    // The system ends the program (a termination signal, logout or shutdown): boxes waiting for an answer
    // are closed, then the close sequence runs without questions (a running test is completed and stored,
    // the instrument brought to rest, the port closed; changed options are not saved unasked) and the
    // window closes. During the start-up steps the close follows them.
    void endSession();
    // The same at once, for an application whose event loop has already ended without closing the window.
    void endSessionNow();
    // True while the close runs, or ran, on the system's request.
    bool endingSession() const { return unattended_; }
    // A tick of the run (the lip seal's running time counts on every tick).
    void sealTick() { service().sealTick(); }
    // Called just before the port closes at the end (tests look at the instrument then).
    std::function<void()> beforePortClose;
    // The program's boxes as the close routes them (Program installs them): what the close did not do is
    // told (closeNote) rather than shown in a box the close would wait on.
    void setCloseDialogs(CloseTimeDialogs *dialogs) { closeDialogs_ = dialogs; }
    // Said during the close in place of a box: the day's log, the standard error and the status bar.
    void closeNote(const QString &text);
    // Real milliseconds the close gives the database for each of its parts (the run's last rows, the
    // stores) before it cancels what is under way.
    void setCloseGraceMs(int ms) { closeGraceMs_ = ms; }

    // ---- views and message boxes ----
    void ShowFrame(int intag);
    int currentFrame() const { return currentFrame_; }
    void popmenwindows_Click(int tag);
    void WMWindowMenu(qintptr wParam, qintptr lParam);
    QMenu *windowMenu() const { return popmen_windows; }
    // Whether the window-menu entry of a view is enabled (its view shows a run, a list, ...).
    bool windowMenuEntryEnabled(int tag) const;
    // The last wm_Execframe sent (wParam, lParam); nullopt before the first.
    std::optional<std::pair<qintptr, qintptr>> lastExecframe() const { return lastExecframe_; }
    // The window's own message box; returns the result of the button pressed.
    int ShowSmoothMsgDlg(const QString &msg, const QString &buttons);
    // Runs a box modally (tests replace it to press a button).
    std::function<int(QDialog &)> runModal;
    // A transient note for intime milliseconds.
    void ShowSmartMessage(const QString &instr, int intime);
    SmartMessage &smartMessage() { return *smart_; }
    void advtlbrpgr_mainHelpClick();
    // The help context for the focused window: its "helpContext" property; the main window's own (1) maps
    // to the navigation bar's active panel (9, 10, 13, 14).
    int helpContext() const;
    // The "Database" command: administrators get the connection dialog, others a message.
    void advglwbtn_dboptsClick();
    void advglbtn_dbutilsClick();
    void advglwbtn_primdataClick();
    TracePanel &tracePanel() { return *trace_; }
    // The instance caption of the ribbon and window.
    QString ribbonCaption() const;

    // ---- LinkWindowHooks ----
    void SetLED(Led led, bool on) override;
    void ClearDashBoard() override;
    void DisplayLiveData() override;
    void CommCtrlSetup(bool enabled) override;
    void replyHandled(const QByteArray &body) override;
    void memoryBlockShown(bool accepted) override;
    void memoryWritten() override;
    bool torqueMultViewShowing() const override;
    void addTRQM_GridRow(double torque, double speed, double temperature, double pressure, double viscosity,
                         double shearStress, int pntcnt) override;
    void LipSealSetup(bool show) override;
    void VKTsettingsAplication() override;
    void setCaption(const QString &caption) override;
    void clearInstrumentName() override;
    void openHelp(int context) override;
    void showMemoryLogViewer() override;
    void repeatedFault(const QString &text, int count) override;
    void sendMessage(int msg, qintptr wParam = 0, qintptr lParam = 0) override;

signals:
    // A view was chosen (tag, or -1 for none): the data and graph view enables its "Stop Test" and the
    // Quick Test list its "Run Test" exactly while an instrument is connected.
    void frameShown(int tag, bool vktconnected);
    // The show steps have run.
    void startupDone();
    // A new user's (or nobody's) policies were applied: what a part runs for a function the user may no
    // longer use is stopped.
    void policiesChanged();
    // The close sequence is about to close the data module's connections: whatever holds a statement or a
    // store on them lets go now.
    void databasesClosing();
    // The data module's lost connections are open again: a view that could not read its list reads it now.
    void databaseBack();
    // A run's template (testtype 1 Quick Test, 2 KESTUN program, 3 Quick Steps) is stored as used: a list
    // that shows the mark reads it again.
    void templateMarked(int testtype, int testid);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildRibbon();
    void buildNavigation();
    void buildViews();
    void buildStatusBar();
    void buildToolPanel();
    void registerDefaultHandlers();
    bool showSteps();
    void dashTimerTick();
    void updateClock();
    // Show step 1: the day's memory log.
    void openMemoryLog();
    // Show step 11.
    void loadGeometries();
    QString connectionText() const;
    // A check of a dialog open while the security tables are closed (the database utilities): they are
    // opened for the check.
    bool permitsWithSecurityClosed(const QString &control);
    // Close: waits in place, handling events, until done() or ms of link time.
    void waitWhile(qint64 ms, const std::function<bool()> &pending);
    void stopInstrument();

    LoginPart &login() const;
    OptionsPart &options() const;
    DashboardPart &dashboard() const;
    FavoritesPart &favorites() const;
    GraphOptionsPart &graphOptions() const;
    SearchPart &search() const;
    RunPart &run() const;
    ServicePart &service() const;

    MainWindowContext ctx_;
    LinkController link_;
    AccessoryController accessory_;
    InPlaceWait closeWait_;
    MainWindowParts parts_;
    TQorDataModule1 *dm_ = nullptr;
    QHash<int, Handler> handlers_;
    QTimer dashTimer_;

    bool kzn_cmds = false;
    bool do_exit = false;
    bool shown_ = false;
    bool dbConnected_ = false;
    bool closing_ = false;
    bool starting_ = false;
    bool closeRequested_ = false;
    bool closeAccepted_ = false;
    bool unattended_ = false;
    CloseTimeDialogs *closeDialogs_ = nullptr;
    int closeGraceMs_ = 3000;
    int currentFrame_ = -1;
    QString title_;
    std::optional<std::pair<qintptr, qintptr>> lastExecframe_;

    // ---- controls ----
    QTabWidget *ribbon_ = nullptr;
    QLabel *ribbonCaption_ = nullptr;
    QToolBox *advnvbr_Main = nullptr;
    QList<QWidget *> navPanels_;
    QWidget *dashboardArea_ = nullptr;
    QStackedWidget *views_ = nullptr;
    QWidget *noView_ = nullptr;
    QList<QWidget *> viewPages_;
    QMenu *popmen_windows = nullptr;
    QList<QAction *> windowMenuEntries_;
    QList<QLabel *> statusPanels_;
    QLabel *databasePanel_ = nullptr;
    bool databaseWaiting_ = false;
    int runRowsWaiting_ = 0;
    int runRowsInMemory_ = 0;
    QString runRowsInMemoryWhy_, runRowsFiles_;
    void showDatabasePanel();
    QDockWidget *toolPanelDock_ = nullptr;
    QWidget *toolPanel_ = nullptr;
    QCheckBox *toolPanelBox_ = nullptr;
    PortListBox *portList_ = nullptr;
    TracePanel *trace_ = nullptr;
    QLabel *instrumentName_ = nullptr;
    SmartMessage *smart_ = nullptr;
};

} // namespace kv
