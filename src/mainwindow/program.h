#pragma once
// The program as main() builds it, in order: the shared state, the settings store, the main window (its
// creation steps), the data module, then the show steps. Tests build the same thing with doubles for the
// clock, the timers, the ports and the message boxes.
#include "core/reginisettings.h"
#include "core/shutdownrequests.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"
#include "datastore/securitymanager.h"
#include "instrument/serialline.h"
#include "mainwindow/dashboardparts.h"
#include "mainwindow/kestunpart.h"
#include "mainwindow/favoritespart.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/runpart.h"
#include "mainwindow/quickstepspart.h"
#include "mainwindow/quicktestpart.h"
#include "mainwindow/searchpart.h"
#include "mainwindow/servicepart.h"
#include "widgets/widgetdialogs.h"

#include <functional>
#include <memory>

namespace kv {

struct ProgramOptions {
    // nullptr: real message boxes, the system clock and timers, and every serial port of the machine.
    Dialogs *dialogs = nullptr;
    Clock *clock = nullptr;
    TimerSource *timers = nullptr;
    PortDirectory *ports = nullptr;
    // Whether this user may change the site's database connection (default: IsUserAdmin()).
    std::function<bool()> isAdmin;
    // The connection dialog (default: the real one).
    std::function<bool(QWidget *parent)> chooseConnection;
    // Qt connection names of this program's data module (tests run several programs in one process).
    QString connectionPrefix = QStringLiteral("kv");
    // The log-in, users and permissions (on unless a test turns them off: then nobody logs in and every
    // control is usable).
    bool security = true;
    // The cost of a password hash (tests use the minimum).
    PwhashLimits pwhashLimits = PwhashLimits::interactive();
    // Further parts (tests: recording doubles), installed after the program's own and before the creation
    // steps; a part given here takes the place of the program's own.
    std::function<void(Ttms_MainForm &)> installParts;
};

class Program {
public:
    explicit Program(ProgramOptions options = {});
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Shows the window (maximised) and runs the show steps; false when the program is to end now.
    bool start(bool maximised = true);
    // From now on the system's requests end the program through the close sequence, without questions:
    // SIGTERM, SIGINT and SIGHUP, the session's end (logout, shutdown), and an application quit that
    // leaves the window open.
    void endOnSystemRequests();

    SharedState &state() { return st_; }
    RegIniSettings &settings() { return settings_; }
    Ttms_MainForm &window() { return *window_; }
    TQorDataModule1 &dataModule() { return *dm_; }
    DashboardPanel &dashboardPart() { return dashboardPart_; }
    OptionsPanel &optionsPart() { return optionsPart_; }
    QuickTestPart &quickTestPart() { return quickTestPart_; }
    QuickStepsPart &quickStepsPart() { return quickStepsPart_; }
    KestunPart &kestunPart() { return kestunPart_; }
    FavoritesPanel &favoritesPart() { return favoritesPart_; }
    DataSearchPart &searchPart() { return searchPart_; }
    // nullptr when security is off.
    SecurityManager *security() { return security_.get(); }
    // The runs and the test view; engines are added here (runPart().addEngine(engine)).
    RunPanel &runPart() { return *runPart_; }
    // The service tools (calibration, memory window, torque multiplier, checks, lip seal).
    ServicePanel &servicePart() { return *servicePart_; }

private:
    // The stores the parts keep on the data module's connection let go of it.
    void releaseStores();

    ProgramOptions opt_;
    SharedState st_;
    WidgetDialogs widgetDialogs_;
    // Every part's boxes go through it, so the close can tell rather than show them.
    CloseTimeDialogs closeDialogs_;
    Dialogs &dialogs_;
    RegIniSettings settings_;
    PortDirectory systemPorts_;
    // The program's own parts; they outlive the window.
    DashboardPanel dashboardPart_;
    OptionsPanel optionsPart_{dashboardPart_};
    QuickTestPart quickTestPart_;
    QuickStepsPart quickStepsPart_{st_};
    KestunPart kestunPart_{st_};
    FavoritesPanel favoritesPart_{quickTestPart_, quickStepsPart_, kestunPart_};
    DataSearchPart searchPart_;
    std::unique_ptr<Ttms_MainForm> window_;
    std::unique_ptr<RunPanel> runPart_;
    std::unique_ptr<ServicePanel> servicePart_;
    std::unique_ptr<TQorDataModule1> dm_;
    std::unique_ptr<SecurityManager> security_;
    std::unique_ptr<LoginPart> securityPart_;
    std::unique_ptr<ShutdownRequests> shutdown_;
};

} // namespace kv
