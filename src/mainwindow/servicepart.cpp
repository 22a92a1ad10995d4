#include "mainwindow/servicepart.h"

#include "mainwindow/mainwindow.h"
#include "service/calibrationwizardview.h"
#include "service/memorylogview.h"
#include "service/vktmemmapwindow.h"

#include <QAbstractButton>
#include <QVariant>

namespace kv {

void ServicePanel::attach(Ttms_MainForm &window)
{
    window_ = &window;
    if (QAbstractButton *b = window.command(QStringLiteral("btn_qkaccess")))
        QObject::connect(b, &QAbstractButton::clicked, b, [this] { btn_qkaccessClick(); });
    for (const char *name : {"advglwbtn_caltorque", "advglwbtn_caltmpt", "advglwbtn_calpress"})
        if (QAbstractButton *b = window.command(QLatin1String(name)))
            QObject::connect(b, &QAbstractButton::clicked, b,
                             [this, b] { advglwbtn_caltqmultClick(b->property("tag").toInt()); });
}

void ServicePanel::showMemoryLogViewer()
{
    if (!window_)
        return;
    try {
        TMemoLog log(window_->state().LogPathAndFileName, window_->dialogs(), window_);
        window_->runModal(log);
    } catch (...) {
    }
}

void ServicePanel::btn_qkaccessClick()
{
    if (!window_)
        return;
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
    if (!window_)
        return;
    setCalTypeFromTag(calibration_, tag);
    try {
        TCalibrationWizard wizard(window_->state(), window_->dialogs(), window_->clock(), window_->link(),
                                  window_->timers(), calibration_, window_);
        window_->runModal(wizard);
    } catch (...) {
    }
}

} // namespace kv
