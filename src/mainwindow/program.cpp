/*
 * Assembles the program: it takes test doubles from ProgramOptions or falls back to the real
 * dialogs, clock, timers, ports and connection dialog. It then builds the main window, replaces
 * the window's parts with the program's own, optionally adds security, runs the window's creation
 * steps and attaches the data module. The destructor tears these down in a fixed order so that
 * nothing still uses the window's connection or the window after they are gone.
 * endOnSystemRequests and start are called after construction.
 */
#include "mainwindow/program.h"

#include "core/ownfiles.h"
#include "core/useradmin.h"
#include "mainwindow/dbconnectdialog.h"
#include "mainwindow/securitypart.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace kv {

// The initializers depend on declaration order: opt_ and widgetDialogs_ come before closeDialogs_,
// which wraps either the given dialogs or the widget ones. dialogs_ is then bound to
// closeDialogs_, so every message goes through the close-time layer.
Program::Program(ProgramOptions options)
    : opt_(std::move(options)), closeDialogs_(opt_.dialogs ? *opt_.dialogs : static_cast<Dialogs &>(widgetDialogs_)),
      dialogs_(closeDialogs_), settings_(dialogs_)
{
    Clock &clock = opt_.clock ? *opt_.clock : SystemClock::instance();
    TimerSource &timers = opt_.timers ? *opt_.timers : TimerSource::system();
    PortDirectory &ports = opt_.ports ? *opt_.ports : systemPorts_;
    std::function<bool()> isAdmin = opt_.isAdmin ? opt_.isAdmin : [] { return IsUserAdmin(); };
    std::function<bool(QWidget *)> choose = opt_.chooseConnection;
    if (!choose)
        choose = [this](QWidget *parent) {
            return chooseDatabaseConnection(parent, settings_, dialogs_, st_.All_user_doc_data_path);
        };
    window_ = std::make_unique<Ttms_MainForm>(
        MainWindowContext{st_, dialogs_, settings_, clock, timers, ports, isAdmin, choose});
    widgetDialogs_.setParentWidget(window_.get());
    window_->setCloseDialogs(&closeDialogs_);
    // Messages raised during closing are passed to the window as close notes.
    closeDialogs_.told = [w = window_.get()](MsgKind, const QString &text) { w->closeNote(text); };
    // A log or options file kept in the user's own folder instead of the shared one: said once, holding nobody.
    setOwnFolderTeller([this](const QString &text) { dialogs_.notice(MsgKind::Warning, text); });
    widgetDialogs_.setDefaultCaption(applicationTitle());
    // The window's parts are taken first, so any slot the program does not fill keeps the window's
    // own part.
    MainWindowParts parts = window_->parts();
    parts.dashboard = &dashboardPart_;
    parts.options = &optionsPart_;
    runPart_ = std::make_unique<RunPanel>(st_, dialogs_, clock, timers, *window_);
    parts.run = runPart_.get();
    parts.graphOptions = runPart_.get();
    runPart_->addEngine(quickTestPart_.engine());
    runPart_->addEngine(quickStepsPart_.engine());
    runPart_->addEngine(kestunPart_.engine());
    parts.search = &searchPart_;
    servicePart_ = std::make_unique<ServicePanel>(st_, dialogs_, clock, timers, *window_);
    parts.service = servicePart_.get();
    parts.favorites = &favoritesPart_;
    if (opt_.security) {
        security_ = std::make_unique<SecurityManager>(st_, dialogs_, PasswordHasher(opt_.pwhashLimits), clock);
        securityPart_ = std::make_unique<SecurityPart>(*security_, dialogs_);
        parts.login = securityPart_.get();
    }
    window_->installParts(parts);
    quickTestPart_.attach(*window_);
    quickStepsPart_.attach(*window_);
    kestunPart_.attach(*window_);
    kestunPart_.attachRunData(runPart_->dataTaker());
    favoritesPart_.attachLists();
    // Runs after the program's own parts are installed, so a part given here replaces the
    // program's.
    if (opt_.installParts)
        opt_.installParts(*window_);
    if (window_->parts().run != runPart_.get())
        window_->link().setDataTakingHooks(nullptr); // a test's own run part took its place
    // FormCreate runs only after every part is installed and the test's parts have had their turn.
    window_->FormCreate();
    dm_ = std::make_unique<TQorDataModule1>(
        st_, dialogs_, [this] { return settings_.ReadConnection(); }, st_.All_user_doc_data_path, opt_.connectionPrefix);
    window_->attachDataModule(*dm_);
    runPart_->attachDataModule(*dm_);
    quickStepsPart_.attachRunView(runPart_->view());
    // When the window closes its databases, the parts' stores first let go of the connection.
    QObject::connect(window_.get(), &Ttms_MainForm::databasesClosing, window_.get(), [this] { releaseStores(); });
}

// Each store is released only if its part currently has one.
void Program::releaseStores()
{
    if (servicePart_)
        servicePart_->releaseSealStore();
    if (QuickTestList *l = quickTestPart_.list())
        l->releaseStore();
    if (QuickStepsList *l = quickStepsPart_.list())
        l->releaseStore();
    if (KestunEditor *e = kestunPart_.editor())
        e->releaseStore();
}

Program::~Program()
{
    // told is cleared first because it holds a pointer to the window that is about to be
    // destroyed.
    closeDialogs_.told = nullptr; // the window that shows them goes
    setOwnFolderTeller({});
    // The window goes first: it closes the ports and may still use the parts and the data module.
    window_.reset();
    runPart_.reset();
    servicePart_.reset();
    releaseStores();
    // The security tables let go of the window's connection before the data module closes it.
    securityPart_.reset();
    security_.reset();
    dm_.reset();
}

// A second call does nothing. The window is the context object of each connection, so the
// connections end with the window.
void Program::endOnSystemRequests()
{
    if (shutdown_)
        return;
    shutdown_ = std::make_unique<ShutdownRequests>();
    Ttms_MainForm *w = window_.get();
    QObject::connect(shutdown_.get(), &ShutdownRequests::requested, w, [w](int) { w->endSession(); });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::commitDataRequest, w, [w](QSessionManager &) { w->endSession(); });
        QObject::connect(app, &QCoreApplication::aboutToQuit, w, [w] { w->endSessionNow(); });
    }
}

bool Program::start(bool maximised)
{
    if (maximised)
        window_->showMaximized();
    else
        window_->show();
    // The window is shown before FormShow runs the show steps; FormShow's result decides whether
    // the program continues.
    return window_->FormShow();
}

} // namespace kv
