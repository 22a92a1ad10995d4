#pragma once
// The calibration wizard window `TCalibrationWizard`: four pages (welcome, low point, high point,
// completion) over the logic of calibration.h, each with the channel's reading live from the instrument.
#include "service/calibration.h"
#include "service/memorywrite.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kv {

class LinkController;
class TNumEdit;

class TCalibrationWizard : public QDialog {
    Q_OBJECT
public:
    TCalibrationWizard(SharedState &st, Dialogs &dialogs, const Clock &clock, LinkController &link,
                       TimerSource &timers, CalibrationModule &module, QWidget *parent = nullptr);

    CalibrationWizard &logic() { return logic_; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showPage(int page);
    void refresh();
    void refreshReading();
    void onNext();

    ConfirmedMemoryWrite writer_;
    CalibrationWizard logic_;
    QLabel *subtitle_ = nullptr;
    QStackedWidget *pages_ = nullptr;
    QLabel *bodies_[4] = {};
    QLabel *readings_[2] = {};
    QLabel *setPointLabels_[2] = {};
    TNumEdit *setPoints_[2] = {};
    QLabel *units_[2] = {};
    QLabel *results_ = nullptr;
    QLabel *status_ = nullptr;
    QPushButton *back_ = nullptr;
    QPushButton *next_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *finish_ = nullptr;
    bool shown_ = false;
};

} // namespace kv
