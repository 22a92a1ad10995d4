/*
 * Hosts the calibration wizard: a dialog that builds four stacked pages, passes its buttons to the
 * CalibrationWizard logic and redraws whenever that logic reports a change. The logic's
 * pageChanged signal switches the visible page and refills its texts. writingChanged updates which
 * buttons are enabled and the status line. closed ends the dialog as accepted or rejected,
 * depending on the outcome. Each live record handled by the link refreshes the reading labels.
 * Escape, the close box and Cancel all go through the logic's cancel. The dialog closes only after
 * the logic has decided its outcome.
 */
#include "service/calibrationwizardview.h"

#include "instrument/linkcontroller.h"
#include "widgets/named.h"
#include "widgets/numedit.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace kv {

namespace {

QLabel *wrapped(const char *name, QWidget *parent)
{
    auto *l = named<QLabel>(name, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

// writer_ is declared before logic_ in the class, so it is built first and is ready when logic_ is
// constructed with a reference to it; swapping the two declarations would hand logic_ a reference
// to an unconstructed writer.
TCalibrationWizard::TCalibrationWizard(SharedState &st, Dialogs &dialogs, const Clock &clock, LinkController &link,
                                       TimerSource &timers, CalibrationModule &module, QWidget *parent)
    : QDialog(parent), writer_(link, dialogs, timers), logic_(st, dialogs, clock, writer_, module)
{
    setObjectName(QStringLiteral("CalibrationWizard"));
    setWindowTitle(QString::fromLatin1(cal_wizard_title));
    setModal(true);
    setMinimumSize(560, 400);

    auto *v = new QVBoxLayout(this);
    auto *header = named<QFrame>("pnl_calheader", this);
    header->setFrameShape(QFrame::StyledPanel);
    auto *hv = new QVBoxLayout(header);
    auto *title = named<QLabel>("lbl_caltitle", QString::fromLatin1(cal_wizard_title), header);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    title->setFont(tf);
    hv->addWidget(title);
    subtitle_ = named<QLabel>("lbl_calsubtitle", header);
    hv->addWidget(subtitle_);
    v->addWidget(header);

    pages_ = named<QStackedWidget>("CalWizard", this);
    const char *pageNames[4] = {"WizPage0", "WizPage1", "WizPage2", "WizPage3"};
    const char *bodyNames[4] = {"lbl_welcome", "lbl_lowtext", "lbl_hightext", "lbl_completetext"};
    // Pages are added in the order of the Page enum, so each stack index equals its Page value;
    // showPage and refresh cast between the two on that basis.
    for (int p = 0; p < 4; ++p) {
        auto *page = named<QWidget>(pageNames[p], pages_);
        auto *pv = new QVBoxLayout(page);
        bodies_[p] = wrapped(bodyNames[p], page);
        if (p == CalibrationWizard::Welcome) {
            auto *row = new QHBoxLayout;
            auto *picture = named<QLabel>("img_welcome", page);
            picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(64, 64));
            picture->setAlignment(Qt::AlignTop);
            row->addWidget(picture);
            row->addWidget(bodies_[p], 1);
            pv->addLayout(row);
        } else {
            pv->addWidget(bodies_[p]);
        }
        if (p == CalibrationWizard::LowPoint || p == CalibrationWizard::HighPoint) {
            // Maps LowPoint (1) to slot 0 and HighPoint (2) to slot 1 of the two-element entry,
            // unit and reading arrays.
            const int i = p - 1;
            auto *row = new QHBoxLayout;
            setPointLabels_[i] = named<QLabel>(i == 0 ? "lbl_lowsetpoint" : "lbl_highsetpoint",
                                               i == 0 ? QStringLiteral("Enter Low Calibration Setpoint:")
                                                      : QStringLiteral("Enter High Calibration Setpoint:"),
                                               page);
            row->addWidget(setPointLabels_[i]);
            setPoints_[i] = named<TNumEdit>(i == 0 ? "edt_lowsetpoint" : "edt_highsetpoint", page);
            setPoints_[i]->setDialogs(&dialogs);
            setPoints_[i]->setShowMsg(true);
            setPoints_[i]->setMaximumWidth(110);
            row->addWidget(setPoints_[i]);
            units_[i] = named<QLabel>(i == 0 ? "lbl_lowunit" : "lbl_highunit", page);
            row->addWidget(units_[i]);
            row->addStretch(1);
            pv->addLayout(row);
            readings_[i] = named<QLabel>(i == 0 ? "lbl_lowreading" : "lbl_highreading", page);
            pv->addWidget(readings_[i]);
        }
        if (p == CalibrationWizard::Completion) {
            results_ = named<QLabel>("lbl_calresults", page);
            results_->setTextInteractionFlags(Qt::TextSelectableByMouse);
            pv->addWidget(results_);
            status_ = wrapped("lbl_calstatus", page);
            pv->addWidget(status_);
        }
        pv->addStretch(1);
        pages_->addWidget(page);
    }
    v->addWidget(pages_, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    back_ = named<QPushButton>("BackButton", QStringLiteral("< &Back"), this);
    next_ = named<QPushButton>("NextButton", QStringLiteral("&Next >"), this);
    finish_ = named<QPushButton>("FinishButton", QStringLiteral("&Finish"), this);
    cancel_ = named<QPushButton>("CalWizardCancelButton", QStringLiteral("&Cancel"), this);
    // With auto-default off, pressing Return inside a set-point entry does not trigger one of
    // these buttons as the dialog's default button.
    for (QPushButton *b : {back_, next_, finish_, cancel_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);

    connect(back_, &QPushButton::clicked, this, [this] { logic_.back(); });
    connect(next_, &QPushButton::clicked, this, &TCalibrationWizard::onNext);
    connect(cancel_, &QPushButton::clicked, this, [this] { logic_.CalWizardCancelButtonClick(); });
    connect(finish_, &QPushButton::clicked, this, [this] { logic_.FinishButtonClick(); });
    connect(&logic_, &CalibrationWizard::pageChanged, this, &TCalibrationWizard::showPage);
    connect(&logic_, &CalibrationWizard::writingChanged, this, &TCalibrationWizard::refresh);
    // Calls QDialog::accept or reject directly, not the overridden reject, which would send the
    // cancel back into the logic.
    connect(&logic_, &CalibrationWizard::closed, this, [this] {
        if (logic_.outcome() == CalibrationWizard::Outcome::Stored)
            QDialog::accept();
        else
            QDialog::reject();
    });
    connect(&link, &LinkController::liveRecordHandled, this, &TCalibrationWizard::refreshReading);
}

void TCalibrationWizard::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Setup runs once per dialog object and only on a show the program requested; a show from the
    // window system, such as restoring a minimised window, does not reset the entries.
    if (!event->spontaneous() && !shown_) {
        shown_ = true;
        logic_.FormShow();
        const bool entries = logic_.setPointsVisible();
        for (int i = 0; i < 2; ++i) {
            setPointLabels_[i]->setVisible(entries);
            setPoints_[i]->setVisible(entries);
            units_[i]->setVisible(entries);
            // The wider mask applies when the maximum needs four integer digits, for example a
            // maximum of 1000 or more.
            setPoints_[i]->SetMask(logic_.setPointMaximum() >= 1000 ? QStringLiteral("9999.9;1; ")
                                                                    : QStringLiteral("999.9;1; "));
            setPoints_[i]->SetMinimum(0);
            setPoints_[i]->SetMaximum(logic_.setPointMaximum());
            setPoints_[i]->SetDefVal(0);
            setPoints_[i]->setValue(i == 0 ? logic_.lowSetPoint() : logic_.highSetPoint());
            units_[i]->setText(logic_.setPointUnit());
        }
    }
}

void TCalibrationWizard::onNext()
{
    // The entry as typed counts, also when the box still has the focus.
    if (logic_.setPointsVisible()) {
        setPoints_[0]->DoExit();
        setPoints_[1]->DoExit();
        // An empty or invalid entry is passed on as 0.
        logic_.setLowSetPoint(setPoints_[0]->value().value_or(0));
        logic_.setHighSetPoint(setPoints_[1]->value().value_or(0));
    }
    logic_.next();
}

void TCalibrationWizard::showPage(int page)
{
    pages_->setCurrentIndex(page);
    subtitle_->setText(logic_.subtitle(CalibrationWizard::Page(page)));
    // Every page body is filled again, not only the visible one, because each text comes from the
    // logic for the current kind.
    for (int p = 0; p < 4; ++p)
        bodies_[p]->setText(logic_.body(CalibrationWizard::Page(p)));
    if (page == CalibrationWizard::Completion) {
        const QStringList lines = logic_.resultLines();
        // The unit of r1 and r2 depends on the kind: percent of torque for torque, ohms for
        // temperature, psi for pressure.
        const QString unit = logic_.kind() == TCalTypes::Torque        ? QStringLiteral("% torque")
                             : logic_.kind() == TCalTypes::Temperature ? QStringLiteral("ohms")
                                                                       : QStringLiteral("psi");
        results_->setText(lines.join(QLatin1Char('\n')) +
                          QStringLiteral("\n\n(r1, r2: reference in %1; adc1, adc2: converter counts)").arg(unit));
    }
    refresh();
}

void TCalibrationWizard::refresh()
{
    const int page = pages_->currentIndex();
    const bool writing = logic_.writing();
    // While a write waits for its confirmation, Back and Finish are disabled. Cancel needs no
    // check here: writing starts only from Finish on the completion page, where Cancel is hidden.
    back_->setEnabled(!writing && page != CalibrationWizard::Welcome);
    next_->setVisible(page != CalibrationWizard::Completion);
    finish_->setVisible(page == CalibrationWizard::Completion);
    finish_->setEnabled(!writing);
    cancel_->setVisible(page != CalibrationWizard::Completion);
    // Without a pending write, the logic's status is empty unless the last Finish did not store
    // the calibration.
    status_->setText(writing ? QStringLiteral("Writing the calibration to the instrument...") : logic_.status());
    refreshReading();
}

void TCalibrationWizard::refreshReading()
{
    // Both reading labels get the same text; only the one on the current point page is visible.
    const QString text = QStringLiteral("Reading now: ") + logic_.liveReading();
    for (QLabel *l : readings_)
        l->setText(text);
}

// QDialog::reject is not called here. The dialog closes only when the logic emits closed, and the
// logic may refuse while a write is pending.
void TCalibrationWizard::reject()
{
    // Escape and the close box cancel, except while a write awaits its confirmation.
    logic_.CalWizardCancelButtonClick();
}

void TCalibrationWizard::closeEvent(QCloseEvent *event)
{
    // While the outcome is still Open, the close is ignored and turned into a cancel. Once the
    // logic has settled on Cancelled or Stored, the close goes ahead normally.
    if (logic_.outcome() == CalibrationWizard::Outcome::Open) {
        event->ignore();
        logic_.CalWizardCancelButtonClick();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace kv
