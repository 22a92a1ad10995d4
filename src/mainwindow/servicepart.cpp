/*
 * ServicePanel connects the main window's service buttons to their handlers, builds the
 * torque-multiplier view and replaces the ribbon's plain box with the drop-down on attach, and
 * passes ServicePart notifications on to the seal keeper and the view. Each button handler first
 * asks window_->permits for its command name, then builds its window on the stack, runs it modally
 * and swallows any exception it throws. The calculator's policy lambda records calcCommand_, which
 * stopWithheld later tests against window_->allows after the window's policies change. As
 * SealDisplay it writes the seal timer's values into labels it finds by object name.
 */
#include "mainwindow/servicepart.h"

#include "core/dialogs.h"
#include "mainwindow/mainwindow.h"
#include "service/calibrationwizardview.h"
#include "service/lincheckwindow.h"
#include "service/memorylogview.h"
#include "service/sealhistorywindow.h"
#include "service/tqmgraphview.h"
#include "service/tqmultpanelview.h"
#include "service/vktmemmapwindow.h"
#include "widgets/smartmessage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVariant>

namespace kv {

namespace {

// These are the permission names for the view's ribbon button and for the drop-down; calcCommand_
// always holds one of these two.
const QString tqmViewCommand = QStringLiteral("AdvTRQ_GlowBttn");
const QString tqmDropDownCommand = QStringLiteral("tqmult_dd");
// The commands of the check window and the calibration wizard by their tags.
QString checkCommand(int tag)
{
    // Only tag 2 gives the bounce command; any other tag, 1 or an unexpected value such as 5,
    // falls back to the linearity command.
    return tag == 2 ? QStringLiteral("advglwbtn_calbounce") : QStringLiteral("advglwbtn_callinearity");
}
QString calibrateCommand(int tag)
{
    // Tag 2 is temperature and 3 is pressure; every other tag, including 1 or 0, yields the torque
    // command.
    return tag == 2 ? QStringLiteral("advglwbtn_caltmpt")
                    : tag == 3 ? QStringLiteral("advglwbtn_calpress") : QStringLiteral("advglwbtn_caltorque");
}

const QString linearityProgressText = QStringLiteral("Checking VKT Linearity");
const QString bounceProgressText = QStringLiteral("Checking VKT Bounce");
// The bounce note stays up for a fixed time, unlike the linearity note, whose time WMStartLinCheck
// derives from wParam.
constexpr int bounce_message_ms = 125000;

} // namespace

// The seal keeper gets a lambda rather than a store, so it fetches the store through sealStore at
// each use, when the data module may by then be connected.
ServicePanel::ServicePanel(SharedState &st, Dialogs &dialogs, Clock &clock, TimerSource &timers, Ttms_MainForm &window)
    : st_(st), dialogs_(dialogs), window_(&window), calc_(st, clock, timers, dialogs, window.link()),
      checks_(st, clock, timers, window, dialogs), seal_(st, clock, dialogs, [this] { return sealStore(); })
{
    // The destructor sets this back to nullptr, so the keeper holds no pointer to a destroyed
    // display.
    seal_.setDisplay(this);
    // The calculator and the view's checks ask where they run, whichever button reached them: the
    // drop-down's while its panel is down, else the view's.
    calc_.policyCheck = [this] {
        // A side effect of the check: the command chosen is kept so that stopWithheld tests the
        // same command later. For example, with the drop-down's panel shown this records
        // tqmult_dd.
        calcCommand_ = dropDown_ && dropDown_->panelShown() ? tqmDropDownCommand : tqmViewCommand;
        return window_->permits(calcCommand_);
    };
    // The view's checks are always judged by the view's command, whichever button started them.
    checks_.policyCheck = [this] { return window_->permits(tqmViewCommand); };
}

ServicePanel::~ServicePanel() { seal_.setDisplay(nullptr); }

void ServicePanel::attach(Ttms_MainForm &window)
{
    // A second call returns here; running the body again would connect every handler twice and
    // build a second view.
    if (attached_)
        return;
    attached_ = true;
    // The seal's clock starts only once the panel is attached, never in the constructor.
    seal_.startClock();

    // window.command can return null; a button the window lacks is skipped without error.
    if (QAbstractButton *b = window.command(QStringLiteral("btn_qkaccess")))
        QObject::connect(b, &QAbstractButton::clicked, b, [this] { btn_qkaccessClick(); });
    // The three Calibrate buttons share one handler. The tag property is read at click time, so a
    // button with tag 3 opens the wizard for pressure under calibrateCommand(3).
    for (const char *name : {"advglwbtn_caltorque", "advglwbtn_caltmpt", "advglwbtn_calpress"})
        if (QAbstractButton *b = window.command(QLatin1String(name)))
            QObject::connect(b, &QAbstractButton::clicked, b,
                             [this, b] { advglwbtn_caltqmultClick(b->property("tag").toInt()); });

    // The check window's launchers stay hidden with their tool bars.
    for (const char *name : {"advglwbtn_callinearity", "advglwbtn_calbounce"})
        if (QAbstractButton *b = window.command(QLatin1String(name)))
            QObject::connect(b, &QAbstractButton::clicked, b,
                             [this, b] { advglwbtn_callinearityClick(b->property("tag").toInt()); });

    // The window owns the view once setViewWidget receives it; later connections use view_ as
    // their context, so they end when the view is destroyed.
    view_ = new Tfram_TqMGraph(st_, dialogs_, calc_, checks_);
    view_->showMessage = [&window](const QString &text, int ms) { window.ShowSmartMessage(text, ms); };
    window.setViewWidget(Ttms_MainForm::TorqueMultView, view_);
    if (QAbstractButton *b = window.command(QStringLiteral("AdvTRQ_GlowBttn")))
        QObject::connect(b, &QAbstractButton::clicked, view_, [this] { AdvTRQ_GlowBttnClick(); });
    if (QAbstractButton *b = window.command(QStringLiteral("advglwbtn_sealhist")))
        QObject::connect(b, &QAbstractButton::clicked, view_, [this] { advglwbtn_sealhistClick(); });
    if (QAbstractButton *b = window.command(QStringLiteral("advglwbtn_sealreset")))
        QObject::connect(b, &QAbstractButton::clicked, view_, [this] { advglwbtn_sealresetClick(); });
    // After each policy change, anything that is running under a command the user may no longer
    // use is stopped.
    QObject::connect(&window, &Ttms_MainForm::policiesChanged, view_, [this] { stopWithheld(); });
    // The linearity check window reports its progress through this message; the handler always
    // answers 0.
    window.setHandler(wm_startlinchk, [this](qintptr w, qintptr l) -> qintptr {
        WMStartLinCheck(w, l);
        return 0;
    });

    // The ribbon's drop-down takes the place of the plain box.
    if (auto *old = window.findChild<QComboBox *>(QStringLiteral("tqmult_dd"))) {
        dropDown_ = new TqMultDropDown(old->parentWidget());
        // The drop-down stays disabled until memoryBlockShown(true) enables it for an accepted
        // memory block.
        dropDown_->setEnabled(false);
        dropDown_->openCheck = [&window] { return window.permits(tqmDropDownCommand); };
        // The layout hands back the box's item; it is the caller's to free.
        delete old->parentWidget()->layout()->replaceWidget(old, dropDown_);
        // After replaceWidget the old box is still a child of its parent widget; deleting it stops
        // a later findChild from finding a second tqmult_dd.
        delete old;
        // Every lambda below captures the panel pointer; it stays valid as long as the drop-down
        // that owns it.
        Tfram_tqmult *panel = dropDown_->panel();
        QObject::connect(dropDown_, &TqMultDropDown::droppedDown, view_, [&window] { window.ShowFrame(-1); });
        QObject::connect(dropDown_, &TqMultDropDown::goClicked, view_, [this, panel] {
            // Go reads the velocity and stress texts from the panel's first two fields and also
            // passes whether the view is visible.
            window_->ShowSmartMessage(tqmCalculatingText, tqm_message_ms);
            calc_.calculate(panel->AdvEdit1->text(), panel->AdvEdit2->text(), torqueMultViewVisible());
        });
        // The box shows what the instrument holds: it changes with a write read back, never with the
        // text asked for.
        QObject::connect(dropDown_, &TqMultDropDown::acceptClicked, view_, [this, panel] {
            // When accept refuses the text, the box shows the instrument's stored multiplier
            // again; when it accepts, writeFinished refreshes the box after the write.
            if (!calc_.accept(panel->AdvEdit3->text(), torqueMultViewVisible()))
                showInstrumentMultiplier();
        });
        QObject::connect(&calc_, &TorqueMultCalculator::writeFinished, view_, [this] { showInstrumentMultiplier(); });
        // A finished calculation fills the panel's third field, so Accept offers the computed
        // multiplier.
        QObject::connect(&calc_, &TorqueMultCalculator::calculated, view_,
                         [panel](quint16 m) { panel->AdvEdit3->setText(QString::number(m)); });
        // Edits made in the view are copied into the drop-down's fields, which keeps both entry
        // paths in step.
        QObject::connect(view_, &Tfram_TqMGraph::multiplierTextChanged, panel->AdvEdit3, &QLineEdit::setText);
        QObject::connect(view_, &Tfram_TqMGraph::entriesCopied, view_, [panel](const QString &v, const QString &s) {
            panel->AdvEdit1->setText(v);
            panel->AdvEdit2->setText(s);
        });
    }
}

bool ServicePanel::torqueMultViewVisible() const
{
    // True only while the window's current frame is the torque-multiplier view; the drop-down
    // alone does not count.
    return window_->currentFrame() == Ttms_MainForm::TorqueMultView;
}

SealStore *ServicePanel::sealStore()
{
    TQorDataModule1 *dm = window_->dataModule();
    // There is no store without a data module, an open connection and a dialect; callers get null
    // in all three cases.
    if (!dm || !dm->isConnected() || !dm->dialect())
        return nullptr;
    // Kept while its connection stays open: callers may hold it across a call that asks again.
    if (!store_ || !store_->usable() || &store_->dialect() != dm->dialect())
        store_ = std::make_unique<SealStore>(dm->connection(), *dm->dialect());
    return store_.get();
}

void ServicePanel::showMemoryLogViewer()
{
    // Any exception from building or running the log viewer is swallowed and nothing is shown to
    // the user.
    try {
        TMemoLog log(window_->state().LogPathAndFileName, window_->dialogs(), window_);
        window_->runModal(log);
    } catch (...) {
    }
}

void ServicePanel::stopWithheld()
{
    // A running check is cancelled only if the view's command is no longer allowed.
    if (checks_.running() != CheckSequence::Kind::None && !window_->allows(tqmViewCommand))
        checks_.cancel();
    // A calculation counts as running when either the calculator or the shared state flags it; an
    // empty calcCommand_ means no calculation was ever policy-checked, so nothing is stopped.
    if ((calc_.calculating() || st_.tqmultiplier.incalc) && !calcCommand_.isEmpty() && !window_->allows(calcCommand_))
        view_->stop_btnClick();
}

void ServicePanel::btn_qkaccessClick()
{
    if (!window_->permits(QStringLiteral("btn_qkaccess")))
        return;
    // Stays false when the form throws, so the program keeps running after a failed window.
    bool restored = false;
    try {
        TVKTMemMapForm form(window_->state(), window_->dialogs(), window_->settings(), window_->link(),
                            window_->timers(), window_);
        window_->runModal(form);
        restored = form.logic().restored();
    } catch (...) {
    }
    if (!restored)
        return;
    // The instrument holds the restored block; the program starts afresh on it.
    window_->setEnabled(false);
    window_->dialogs().information(restoreCompleteText());
    window_->close();
}

void ServicePanel::advglwbtn_caltqmultClick(int tag)
{
    const QString command = calibrateCommand(tag);
    if (!window_->permits(command))
        return;
    // The calibration type must be set before the wizard is built, because the wizard receives
    // calibration_.
    setCalTypeFromTag(calibration_, tag);
    try {
        TCalibrationWizard wizard(window_->state(), window_->dialogs(), window_->clock(), window_->link(),
                                  window_->timers(), calibration_, window_);
        // The wizard checks the same command again while it runs.
        wizard.logic().policyCheck = [this, command] { return window_->permits(command); };
        window_->runModal(wizard);
    } catch (...) {
    }
}

void ServicePanel::advglwbtn_callinearityClick(int tag)
{
    const QString command = checkCommand(tag);
    if (!window_->permits(command))
        return;
    // Permission comes first; a bob that is not allowed then stops here with an error and no
    // window opens.
    if (!LinearityBobAllowed(st_.geometry.bob)) {
        dialogs_.error(linWrongBobText);
        return;
    }
    try {
        TLinCheckForm form(st_, window_->dialogs(), window_->clock(), window_->timers(), *window_, tag, window_);
        form.checks().policyCheck = [this, command] { return window_->permits(command); };
        window_->runModal(form);
    } catch (...) {
    }
}

void ServicePanel::advglwbtn_sealresetClick()
{
    if (window_->permits(QStringLiteral("advglwbtn_sealreset")))
        seal_.advglwbtn_sealresetClick();
}

// ---- ServicePart ----

void ServicePanel::showInstrumentMultiplier()
{
    // Before attach, or when the window had no tqmult_dd box, there is no drop-down and nothing is
    // shown.
    if (dropDown_)
        dropDown_->setEditText(QString::number(st_.currentMemRec.TorqueMult));
}

void ServicePanel::memoryBlockShown(bool accepted)
{
    if (!dropDown_)
        return;
    showInstrumentMultiplier();
    // The drop-down follows each block's acceptance, but the view button is only ever enabled
    // here, never disabled on a refused block.
    window_->setControlEnabled(dropDown_, accepted);
    if (accepted)
        window_->setControlEnabled(window_->command(QStringLiteral("AdvTRQ_GlowBttn")), true);
}

void ServicePanel::memoryWritten() { showInstrumentMultiplier(); }

void ServicePanel::addTRQM_GridRow(double torque, double speed, double temperature, double pressure,
                                   double viscosity, double shearStress, int pntcnt)
{
    // Rows that arrive before attach are dropped.
    if (view_)
        view_->addTRQM_GridRow(torque, speed, temperature, pressure, viscosity, shearStress, pntcnt);
}

void ServicePanel::LipSealSetup(bool newseal) { seal_.LipSealSetup(newseal); }

void ServicePanel::storeSealUsage() { seal_.save(); }

void ServicePanel::sealTick() { seal_.tick(); }

// Both the end of a run and storeSealUsage save the seal's usage.
void ServicePanel::runEnded() { seal_.save(); }

// ---- SealDisplay ----

void ServicePanel::showSeal(const TSealTimer &t)
{
    // The labels are looked up by name on every call; any label the window lacks is skipped.
    if (auto *l = window_->findChild<QLabel *>(QStringLiteral("lbl_seal")))
        l->setText(t.ls_sealnum);
    if (auto *l = window_->findChild<QLabel *>(QStringLiteral("lbl_installed")))
        l->setText(t.ls_chdate);
    showUsage(t.ls_hhmmss, t.ls_days);
    showReminder(t.ls_reminder);
}

void ServicePanel::showUsage(const QString &hhmmss, int days)
{
    if (auto *l = window_->findChild<QLabel *>(QStringLiteral("lbl_days")))
        l->setText(QString::number(days));
    if (auto *l = window_->findChild<QLabel *>(QStringLiteral("lbl_hhmmss")))
        l->setText(hhmmss);
}

void ServicePanel::showReminder(int days)
{
    if (auto *s = window_->findChild<QSpinBox *>(QStringLiteral("spn_reminder")))
        s->setValue(days);
}

void ServicePanel::setResetEnabled(bool enabled)
{
    // A run keeps it locked.
    window_->setControlEnabled(window_->command(QStringLiteral("advglwbtn_sealreset")),
                              enabled && !st_.test_running && !st_.start_test);
}

void ServicePanel::showMessage(const QString &text, int ms) { window_->ShowSmartMessage(text, ms); }

// ---- commands ----

void ServicePanel::AdvTRQ_GlowBttnClick()
{
    if (!window_->permits(tqmViewCommand))
        return;
    window_->ShowFrame(Ttms_MainForm::TorqueMultView);
    // The chart is set up with an empty string each time the view is opened from the ribbon.
    view_->SetupTRQMChart(QString());
}

void ServicePanel::advglwbtn_sealhistClick()
{
    if (!window_->permits(QStringLiteral("advglwbtn_sealhist")))
        return;
    try {
        // sealStore() returns null when no connection is open, and the history window receives
        // that null as it is.
        TSealHistory window(sealStore(), seal_, st_.currentMemRec.UnitSerNo, dialogs_, window_);
        window_->runModal(window);
    } catch (...) {
    }
}

void ServicePanel::WMStartLinCheck(qintptr wParam, qintptr lParam)
{
    // lParam 0 shows the linearity note for wParam*5000-2000 ms (wParam 4 gives 18000 ms), lParam
    // 2 clears the note, and any other value shows the bounce note.
    if (lParam == 0)
        window_->ShowSmartMessage(linearityProgressText, int(wParam) * 5000 - 2000);
    else if (lParam == 2)
        window_->smartMessage().clear();
    else
        window_->ShowSmartMessage(bounceProgressText, bounce_message_ms);
}

} // namespace kv
