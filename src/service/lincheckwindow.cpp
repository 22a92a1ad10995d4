/*
 * Builds the check window once, sets its texts by mode, and hands Run to its own CheckSequence,
 * whose progress, finished and stopped signals drive the bar, the result label and the Run button.
 * Cancel with no check running closes the window at once. During a check it only marks the window,
 * and checkEnded closes it when the check reports its end. The destructor cancels any check still
 * running.
 */
#include "service/lincheckwindow.h"

#include "widgets/named.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace kv {

namespace {

// By mode: 1 linearity, 2 bounce.
const QString str_capts[] = {QStringLiteral("VKT Linearity Check"), QStringLiteral("VKT Bounce Check")};
const QString str_intros[] = {
    QStringLiteral("A fluid with a viscosity of 1000 cp is recommended.  Please enter the actual fluid viscosity (cp) "
                   "below."),
    QStringLiteral("A fluid with a viscosity of around 12,500 cp is recommended for this test.")};
const QString str_rescaps[] = {QStringLiteral("Linearity"), QStringLiteral("Bounce")};

} // namespace

// Any mode other than BounceMode becomes LinearityMode, so FormShow's index mode_ - 1 is always 0
// or 1, inside the two-entry text tables.
TLinCheckForm::TLinCheckForm(SharedState &st, Dialogs &dialogs, const Clock &clock, TimerSource &timers,
                             Dispatcher &dispatcher, int mode, QWidget *parent)
    : QDialog(parent), checks_(st, clock, timers, dispatcher, dialogs), mode_(mode == BounceMode ? BounceMode : LinearityMode)
{
    setObjectName(QStringLiteral("LinCheckForm"));
    setModal(true);
    setMinimumWidth(440);
    auto *v = new QVBoxLayout(this);

    intro_ = named<QLabel>("lbl_intro", this);
    intro_->setWordWrap(true);
    v->addWidget(intro_);

    viscosityRow_ = new QWidget(this);
    auto *row = new QHBoxLayout(viscosityRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Fluid Viscosity"), viscosityRow_));
    viscosity_ = named<QLineEdit>("edt_fluidvisc", QStringLiteral("0"), viscosityRow_);
    // Digits only and at most five, so the entry holds 0 to 99999 or nothing at all;
    // startLinearity refuses, with its message, any value the speed plan cannot use.
    viscosity_->setMaxLength(5);
    viscosity_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), viscosity_));
    viscosity_->setAlignment(Qt::AlignRight);
    viscosity_->setMaximumWidth(90);
    row->addWidget(viscosity_);
    row->addWidget(new QLabel(QStringLiteral("cP"), viscosityRow_));
    row->addStretch(1);
    v->addWidget(viscosityRow_);

    progress_ = named<QProgressBar>("pb_check", this);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("%v of %m"));
    v->addWidget(progress_);

    auto *res = new QHBoxLayout;
    resultCaption_ = named<QLabel>("lbl_rescap", this);
    res->addWidget(resultCaption_);
    result_ = named<QLabel>("lbl_result", QStringLiteral("0.0"), this);
    QFont f = result_->font();
    f.setBold(true);
    result_->setFont(f);
    res->addWidget(result_);
    // The bounce is half the spread of the torque, whose unit its text does not carry.
    resultUnit_ = named<QLabel>("lbl_resunit", QStringLiteral("% torque"), this);
    res->addWidget(resultUnit_);
    res->addStretch(1);
    v->addLayout(res);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    run_ = named<QPushButton>("btn_run", QStringLiteral("&Run"), this);
    cancel_ = named<QPushButton>("btn_cancel", QStringLiteral("&Cancel"), this);
    buttons->addWidget(run_);
    buttons->addWidget(cancel_);
    v->addLayout(buttons);

    connect(run_, &QPushButton::clicked, this, &TLinCheckForm::btn_runClick);
    connect(cancel_, &QPushButton::clicked, this, &TLinCheckForm::reject);
    // The check sends its total with each report, so the bar's maximum follows the check that is
    // running (10 speeds or 120 samples).
    connect(&checks_, &CheckSequence::progress, this, [this](int done, int total) {
        progress_->setMaximum(total);
        progress_->setValue(done);
    });
    connect(&checks_, &CheckSequence::finished, this, [this](CheckSequence::Kind, const QString &text) {
        result_->setText(text);
        checkEnded();
    });
    // A check stopped without a result leaves the result label as it was.
    connect(&checks_, &CheckSequence::stopped, this, &TLinCheckForm::checkEnded);
    FormShow();
}

TLinCheckForm::~TLinCheckForm()
{
    // Not left turning at a check's speed with nobody to finish it.
    checks_.cancel();
}

void TLinCheckForm::FormShow()
{
    const int i = mode_ - 1;
    setWindowTitle(str_capts[i]);
    intro_->setText(str_intros[i]);
    resultCaption_->setText(str_rescaps[i]);
    viscosityRow_->setVisible(mode_ == LinearityMode);
    resultUnit_->setVisible(mode_ == BounceMode);
    // Set here too, so the bar reads "0 of 10" or "0 of 120" before the first report.
    progress_->setMaximum(mode_ == LinearityMode ? lin_numpoints : bounce_samples);
}

void TLinCheckForm::btn_runClick()
{
    // Disabled first so a second check cannot be started while one runs; checkEnded or a refusal
    // turns it back on.
    run_->setEnabled(false);
    progress_->setValue(0);
    const bool started = mode_ == LinearityMode ? checks_.startLinearity(viscosity_->text()) : checks_.startBounce();
    // Refused: the check has said why.
    if (!started)
        run_->setEnabled(true);
}

void TLinCheckForm::checkEnded()
{
    run_->setEnabled(true);
    // Cancel was pressed during the check; the base class's reject closes without the override's
    // test for a running check.
    if (closeWhenDone_)
        QDialog::reject();
}

void TLinCheckForm::reject()
{
    if (checks_.running() == CheckSequence::Kind::None) {
        QDialog::reject();
        return;
    }
    // The running check is not cancelled here but runs to its end; Cancel is disabled so it cannot
    // be pressed twice, and checkEnded closes the window.
    closeWhenDone_ = true;
    cancel_->setEnabled(false);
    progress_->setFormat(QStringLiteral("%v of %m, then closing"));
}

void TLinCheckForm::closeEvent(QCloseEvent *event)
{
    if (checks_.running() == CheckSequence::Kind::None) {
        QDialog::closeEvent(event);
        return;
    }
    // A close from the title bar during a check is refused and handled like Cancel, so the window
    // closes only after the check ends.
    event->ignore();
    reject();
}

} // namespace kv
