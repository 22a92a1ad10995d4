#pragma once
// The "&Options" page: a thin view of InstrumentOptions. It shows the option values and hands every
// change to the options, the unit handlers and the window through OptionsHooks.
//
//   OptionsPage page(options, hooks);   // put it on the ribbon's "&Options" tab
//   page.showValues();                  // after VKTsettingsAplication
#include "core/formpolicy.h"
#include "mainwindow/instrumentoptions.h"

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv {

class TNumEdit;
class TTimeEdit;

class OptionsPage : public QWidget {
    Q_OBJECT
public:
    // withAppearance false: the style list, the two panel boxes, "Save Options" and the instance label
    // are the window's own, handed over by bindAppearance().
    OptionsPage(InstrumentOptions &options, OptionsHooks &hooks, QWidget *parent = nullptr, bool withAppearance = true);

    void bindAppearance(QComboBox *styleList, QCheckBox *toolPanelBox, QCheckBox *techSupportBox,
                        QAbstractButton *saveOptions, QLabel *instanceLabel);
    // The accessory list and "Auto Detect Bath" as the accessory reports them.
    void showAccessory(bool autodetect, int index, bool listEnabled);

    // The controls take the option values (no handler runs).
    void showValues();
    // The instance label (also shown by the window's hooks).
    void showInstanceName(const QString &text, int size, bool bold);
    // Asked before any change of the option groups (units, temperature, tests, the instrument's name) is
    // taken; a refusal puts the controls back to the values. Empty: not asked. The appearance controls of
    // bindAppearance are not asked.
    PolicyCheck policyCheck;

    QRadioButton *rb_cgs, *rb_si, *rb_degC, *rb_degF, *rb_rpm, *rb_sr;
    QComboBox *advcbx_acctype;
    QCheckBox *ckbox_autodetect, *chk_dostndby, *chk_fastheat;
    TNumEdit *edt_deftemp;
    QLabel *lbl_deftemphint;
    QLabel *lbl_deftempunit; // "°C" beside the default-temperature box
    QLabel *lbl_tmpttolunit = nullptr; // the display unit beside the temperature tolerance
    QCheckBox *chk_zeroaftrramp;
    TTimeEdit *edt_zeroaftrramp;
    TNumEdit *edt_tmpttol;
    QLineEdit *edt_vktname;
    QComboBox *cb_namesize;
    QCheckBox *chk_namebold;
    QPushButton *btn_setname;
    QLabel *lbl_instance = nullptr;
    QComboBox *cb_appstyle = nullptr;
    QCheckBox *advchkbx_toolpanel = nullptr, *advchkbx_techsup = nullptr;
    QAbstractButton *act_saveoptions = nullptr;
    QGroupBox *pnl_dataformats, *pnl_temperature, *pnl_tests, *pnl_vktname;

private:
    void build(bool withAppearance);
    // policyCheck, with the controls put back on a refusal.
    bool mayChange();

    InstrumentOptions &options_;
    OptionsHooks &hooks_;
    bool showing_ = false;
};

} // namespace kv
