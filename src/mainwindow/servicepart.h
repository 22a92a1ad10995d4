#pragma once
// The service tools on the main window: the memory parameter window behind the quick-access button
// "VKT", the calibration wizard behind the (hidden) "Calibrate" tool bar, and the memory log viewer the
// link opens after repeated bad memory blocks. Each window is created per use, shown modally and freed.
#include "mainwindow/mainwindowparts.h"
#include "service/calibration.h"

namespace kv {

class Ttms_MainForm;

class ServicePanel : public ServicePart {
public:
    void attach(Ttms_MainForm &window) override;

    void showMemoryLogViewer() override;

    // The quick-access button "VKT": the memory parameter window. After a confirmed restore the program
    // ends.
    void btn_qkaccessClick();
    // A Calibrate button by its tag (1 torque, 2 temperature, 3 pressure): the calibration wizard.
    void advglwbtn_caltqmultClick(int tag);

    CalibrationModule &calibration() { return calibration_; }

private:
    Ttms_MainForm *window_ = nullptr;
    CalibrationModule calibration_;
};

} // namespace kv
