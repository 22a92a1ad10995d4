#pragma once
// The check window `TLinCheckForm`: mode 1 checks the linearity of the torque reading with the fluid
// viscosity entered, mode 2 the bounce. Run starts the check and the result shows when it ends; the
// check has no stop of its own, so Cancel closes the window once a check running has ended.
#include "service/lincheck.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kv {

class TLinCheckForm : public QDialog {
    Q_OBJECT
public:
    enum Mode { LinearityMode = 1, BounceMode = 2 };

    // mode: the launcher's tag (2 the bounce, anything else linearity).
    TLinCheckForm(SharedState &st, Dialogs &dialogs, const Clock &clock, TimerSource &timers, Dispatcher &dispatcher,
                  int mode, QWidget *parent = nullptr);
    ~TLinCheckForm() override;

    int mode() const { return mode_; }
    // The window's own check (tests move it on).
    CheckSequence &checks() { return checks_; }

    void btn_runClick();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Caption, intro, result caption and the viscosity entry by mode.
    void FormShow();
    void checkEnded();

    CheckSequence checks_;
    int mode_;
    bool closeWhenDone_ = false;
    QLabel *intro_ = nullptr;
    QWidget *viscosityRow_ = nullptr;
    QLineEdit *viscosity_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QLabel *resultCaption_ = nullptr;
    QLabel *result_ = nullptr;
    QLabel *resultUnit_ = nullptr;
    QPushButton *run_ = nullptr;
    QPushButton *cancel_ = nullptr;
};

} // namespace kv
