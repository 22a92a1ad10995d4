/*
 * Builds the options page from four group boxes and, optionally, an appearance column. Each
 * control's handler writes the new value into the InstrumentOptions values and, where the window
 * or a unit handler must react, calls OptionsHooks. Before any of the four option groups takes a
 * change, mayChange asks policyCheck; on a refusal it runs showValues, which puts every control
 * back to the stored values. While showValues fills the controls, showing_ is set so that the
 * text-change handlers, which fire on programmatic edits, store nothing. The constructor runs
 * build before showValues, and bindAppearance can later attach the window's own appearance
 * controls.
 */
#include "mainwindow/optionspage.h"

#include "widgets/appstyles.h"
#include "widgets/named.h"
#include "widgets/numedit.h"
#include "widgets/timeedit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kv {

OptionsPage::OptionsPage(InstrumentOptions &options, OptionsHooks &hooks, QWidget *parent, bool withAppearance)
    : QWidget(parent), options_(options), hooks_(hooks)
{
    setObjectName(QStringLiteral("OptionsPage"));
    // build must run first: showValues dereferences every control pointer that build assigns.
    build(withAppearance);
    showValues();
}

void OptionsPage::build(bool withAppearance)
{
    auto *row = new QHBoxLayout(this);
    // Data Formats.
    auto *formats = pnl_dataformats = named<QGroupBox>("pnl_dataformats", QStringLiteral("Data Formats"));
    auto *fl = new QGridLayout(formats);
    rb_cgs = named<QRadioButton>("rb_cgs", QStringLiteral("CGS (cP && D/cm²)"));
    rb_si = named<QRadioButton>("rb_si", QStringLiteral("SI (mPa·s && N/m²)"));
    rb_degC = named<QRadioButton>("rb_degC", QStringLiteral("°C (Centigrade)"));
    rb_degF = named<QRadioButton>("rb_degF", QStringLiteral("°F (Fahrenheit)"));
    rb_rpm = named<QRadioButton>("rb_rpm", QStringLiteral("rpm"));
    rb_sr = named<QRadioButton>("rb_sr", QStringLiteral("1/sec"));
    // The first button of each pair is the one whose checked state becomes true in its option:
    // cgs, fahrenheit, rpm. The pair's position gives the tag: 1 units, 2 temperature, 3 speed.
    const QList<QPair<QRadioButton *, QRadioButton *>> pairs = {{rb_cgs, rb_si}, {rb_degF, rb_degC}, {rb_rpm, rb_sr}};
    for (int tag = 1; tag <= 3; ++tag) {
        auto [first, second] = pairs[tag - 1];
        // Each pair gets its own exclusive group, so one of its two buttons is always checked and
        // the three pairs do not interfere.
        auto *group = new QButtonGroup(formats);
        group->addButton(first);
        group->addButton(second);
        // One button a row: the tool panel is narrow.
        fl->addWidget(first, 2 * (tag - 1), 0);
        fl->addWidget(second, 2 * (tag - 1) + 1, 0);
        // The init-capture copies first because a structured binding cannot be captured directly
        // before C++20. Both buttons share this handler, and it reads only first's state. For
        // example, clicking "1/sec" checks rb_sr, so rb_rpm reads false: ov.rpm becomes false and
        // MeasUnitChange gets (3, true).
        auto clicked = [this, tag, first = first] {
            // A refusal has already put the radio buttons back through showValues, so the option
            // is left unchanged.
            if (showing_ || !mayChange())
                return;
            OptionValues &ov = options_.values();
            const bool on = first->isChecked();
            if (tag == 1)
                ov.cgs = on;
            else if (tag == 2)
                ov.fahrenheit = on;
            else
                ov.rpm = on;
            // The handler takes "1/sec" checked for tag 3.
            hooks_.MeasUnitChange(tag, tag == 3 ? !on : on);
        };
        connect(first, &QRadioButton::clicked, this, clicked);
        connect(second, &QRadioButton::clicked, this, clicked);
    }
    row->addWidget(formats);

    // Temperature.
    auto *temp = pnl_temperature = named<QGroupBox>("pnl_temperature", QStringLiteral("Temperature"));
    auto *tl = new QGridLayout(temp);
    advcbx_acctype = named<QComboBox>("advcbx_acctype");
    advcbx_acctype->addItems({QStringLiteral("None"), QStringLiteral("Julabo F26 w/ramping"), QStringLiteral("Julabo F26"),
                              QStringLiteral("OstrelBath"), QStringLiteral("OstrelBath W/PID")});
    ckbox_autodetect = named<QCheckBox>("ckbox_autodetect", QStringLiteral("Auto Detect Bath"));
    chk_dostndby = named<QCheckBox>("chk_dostndby", QStringLiteral("Standby @ Test Completion"));
    chk_fastheat = named<QCheckBox>("chk_fastheat", QStringLiteral("Fast Heat Mode"));
    chk_fastheat->hide();
    edt_deftemp = named<TNumEdit>("edt_deftemp");
    edt_deftemp->SetMask(QStringLiteral("#99.9;1; "));
    edt_deftemp->SetDefVal(25);
    lbl_deftemphint = named<QLabel>("lbl_deftemphint");
    lbl_deftemphint->setWordWrap(true);
    tl->addWidget(advcbx_acctype, 0, 0, 1, 2);
    tl->addWidget(ckbox_autodetect, 1, 0, 1, 2);
    tl->addWidget(chk_dostndby, 2, 0, 1, 2);
    // The stand-by default is kept in degrees C whatever unit the display uses.
    auto *deftemp = new QHBoxLayout;
    deftemp->addWidget(named<QLabel>("lbl_deftemp", QStringLiteral("Stand-by")));
    deftemp->addWidget(edt_deftemp, 1);
    lbl_deftempunit = named<QLabel>("lbl_deftempunit", QStringLiteral("°C"));
    deftemp->addWidget(lbl_deftempunit);
    tl->addLayout(deftemp, 3, 0, 1, 2);
    tl->addWidget(lbl_deftemphint, 4, 0, 1, 2);
    tl->addWidget(chk_fastheat, 5, 0, 1, 2);
    row->addWidget(temp);
    // activated fires only on a user's choice, not on setCurrentIndex, so showValues and
    // showAccessory do not reach this handler.
    connect(advcbx_acctype, &QComboBox::activated, this, [this](int i) {
        if (!mayChange())
            return;
        options_.values().accIndex = i;
        hooks_.accessoryChosen(i);
    });
    connect(ckbox_autodetect, &QCheckBox::clicked, this, [this](bool on) {
        if (!mayChange())
            return;
        options_.values().autoDetect = on;
        hooks_.autoDetectClicked(on);
    });
    connect(chk_dostndby, &QCheckBox::clicked, this, [this](bool on) {
        // This option has no hook, so only the stored value changes.
        if (mayChange())
            options_.values().doStndby = on;
    });
    connect(chk_fastheat, &QCheckBox::clicked, this, [this](bool on) {
        if (mayChange())
            options_.values().fastHeat = on;
    });
    // textChanged also fires when showValues or setValue writes the box, which is why showing_ is
    // tested first.
    connect(edt_deftemp, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (showing_ || !mayChange())
            return;
        const auto r = options_.edt_deftempChange(text);
        // When the options report that the typed value was clamped, the box is rewritten to 80.
        // That rewrite fires this handler again with the new text.
        if (r.clamped)
            edt_deftemp->setValue(80);
        lbl_deftemphint->setText(r.hint);
        edt_deftemp->setToolTip(r.hint);
        QFont f = lbl_deftemphint->font();
        // The hint is shown at 12 points when the options ask for a large hint, and at 9 points
        // otherwise.
        f.setPointSize(r.largeHint ? 12 : 9);
        lbl_deftemphint->setFont(f);
    });

    // Tests.
    auto *tests = pnl_tests = named<QGroupBox>("pnl_tests", QStringLiteral("Tests"));
    auto *ql = new QGridLayout(tests);
    chk_zeroaftrramp = named<QCheckBox>("chk_zeroaftrramp", QStringLiteral("Zero Torque After Ramp/Mix"));
    edt_zeroaftrramp = named<TTimeEdit>("edt_zeroaftrramp");
    edt_zeroaftrramp->SetMask(QStringLiteral("!90:00;1; "));
    edt_tmpttol = named<TNumEdit>("edt_tmpttol");
    edt_tmpttol->SetMask(QStringLiteral("!0.0;1; "));
    edt_tmpttol->SetDefVal(2);
    ql->addWidget(chk_zeroaftrramp, 0, 0, 1, 2);
    ql->addWidget(new QLabel(QStringLiteral("Time")), 1, 0);
    ql->addWidget(edt_zeroaftrramp, 1, 1);
    ql->addWidget(named<QLabel>("lbl_zeroaftrrampunit", QStringLiteral("mm:ss")), 1, 2);
    // The temperature wait's tolerance, in degrees of the unit the temperatures are shown in.
    ql->addWidget(new QLabel(QStringLiteral("Temp. Tolerance")), 2, 0);
    ql->addWidget(edt_tmpttol, 2, 1);
    lbl_tmpttolunit = named<QLabel>("lbl_tmpttolunit", QStringLiteral("°F"));
    ql->addWidget(lbl_tmpttolunit, 2, 2);
    // toggled, unlike clicked, also fires on setChecked. The unit label therefore follows both
    // user clicks and showValues, and no policy check is made.
    connect(rb_degF, &QRadioButton::toggled, this,
            [this](bool f) { lbl_tmpttolunit->setText(f ? QStringLiteral("°F") : QStringLiteral("°C")); });
    row->addWidget(tests);
    connect(chk_zeroaftrramp, &QCheckBox::clicked, this, [this](bool on) {
        if (mayChange())
            options_.chk_zeroaftrrampClick(on);
    });
    // The time text goes to the options unparsed; the options do the conversion.
    connect(edt_zeroaftrramp, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!showing_ && mayChange())
            options_.edt_zeroaftrrampChange(text);
    });
    connect(edt_tmpttol, &QLineEdit::textChanged, this, [this] {
        if (showing_ || !mayChange())
            return;
        // An edit that value() cannot read leaves the stored tolerance as it was.
        if (const auto t = edt_tmpttol->value())
            options_.values().qtTmptTol = *t;
    });

    // VKT Name.
    auto *name = pnl_vktname = named<QGroupBox>("pnl_vktname", QStringLiteral("VKT Name"));
    auto *nl = new QGridLayout(name);
    edt_vktname = named<QLineEdit>("edt_vktname");
    cb_namesize = named<QComboBox>("cb_namesize");
    cb_namesize->addItems({"8", "9", "10", "11", "12", "14", "16", "18", "20"});
    cb_namesize->setCurrentText(QStringLiteral("12"));
    chk_namebold = named<QCheckBox>("chk_namebold", QStringLiteral("Bold            Size:"));
    btn_setname = named<QPushButton>("btn_setname", QStringLiteral("Set Name "));
    nl->addWidget(edt_vktname, 0, 0, 1, 2);
    nl->addWidget(chk_namebold, 1, 0);
    nl->addWidget(cb_namesize, 1, 1);
    nl->addWidget(btn_setname, 2, 0, 1, 2, Qt::AlignLeft);
    row->addWidget(name);
    // The label is redrawn from the stored values after the call, so it shows whatever name, size
    // and boldness the options kept rather than the raw inputs.
    connect(btn_setname, &QPushButton::clicked, this, [this] {
        if (!mayChange())
            return;
        options_.AeroButton2Click(edt_vktname->text(), cb_namesize->currentText(), chk_namebold->isChecked());
        const OptionValues &ov = options_.values();
        showInstanceName(ov.vktName, ov.vktNameSize, ov.vktNameBold);
    });

    // Without the appearance column, the five appearance pointers stay null until bindAppearance
    // is called. Until then, showValues skips those controls and showInstanceName does nothing.
    if (withAppearance) {
        auto *misc = new QVBoxLayout;
        auto *styleRow = new QHBoxLayout;
        styleRow->addWidget(new QLabel(QStringLiteral("Style:")));
        auto *styleList = named<QComboBox>("cb_appstyle");
        styleRow->addWidget(styleList);
        misc->addLayout(styleRow);
        auto *tepanel = named<QCheckBox>("advchkbx_toolpanel", QStringLiteral("Tool Settings  Panel"));
        auto *techsup = named<QCheckBox>("advchkbx_techsup", QStringLiteral("Tech Support Display"));
        auto *save = named<QPushButton>("act_saveoptions", QStringLiteral("Save Options"));
        auto *instance = named<QLabel>("lbl_instance");
        misc->addWidget(tepanel);
        misc->addWidget(techsup);
        misc->addWidget(save);
        misc->addWidget(instance);
        misc->addStretch();
        row->addLayout(misc);
        bindAppearance(styleList, tepanel, techsup, save, instance);
    }
    row->addStretch();
}

// These handlers do not go through mayChange, so the policy never blocks style, panel or
// tech-support changes. clear() first lets the method be called on a list that already has items.
// The closing showValues fills the newly bound controls, because a non-null cb_appstyle is what
// makes showValues set them.
void OptionsPage::bindAppearance(QComboBox *styleList, QCheckBox *toolPanelBox, QCheckBox *techSupportBox,
                                 QAbstractButton *saveOptions, QLabel *instanceLabel)
{
    cb_appstyle = styleList;
    advchkbx_toolpanel = toolPanelBox;
    advchkbx_techsup = techSupportBox;
    act_saveoptions = saveOptions;
    lbl_instance = instanceLabel;
    cb_appstyle->clear();
    cb_appstyle->addItems(appStyleNames());
    connect(cb_appstyle, &QComboBox::activated, this, [this](int i) {
        options_.values().style = i;
        hooks_.SetAppStyle(i, 0);
    });
    connect(advchkbx_toolpanel, &QCheckBox::clicked, this, [this](bool on) {
        options_.values().tepanel = on;
        hooks_.ToolPanelShowHide(on);
    });
    connect(advchkbx_techsup, &QCheckBox::clicked, this, [this](bool on) {
        options_.values().techSupp = on;
        hooks_.advchkbx_techsupClick(on);
    });
    connect(act_saveoptions, &QAbstractButton::clicked, this, [this] { options_.act_saveoptionsExecute(); });
    showValues();
}

// A refusal restores every control, not only the one the user touched.
bool OptionsPage::mayChange()
{
    if (permitted(policyCheck))
        return true;
    showValues();
    return false;
}

void OptionsPage::showAccessory(bool autodetect, int index, bool listEnabled)
{
    // The blockers stop signals from both controls while they are set, so an accessory's report
    // does not loop back into the options or the hooks.
    const QSignalBlocker b1(advcbx_acctype), b2(ckbox_autodetect);
    advcbx_acctype->setCurrentIndex(index);
    advcbx_acctype->setEnabled(listEnabled);
    ckbox_autodetect->setChecked(autodetect);
}

// Sets showing_ around the writes so the text-change handlers ignore the programmatic edits;
// clicked and activated are not emitted by these setters anyway. The list is disabled whenever
// auto-detect is on.
void OptionsPage::showValues()
{
    showing_ = true;
    const OptionValues &v = options_.values();
    rb_cgs->setChecked(v.cgs);
    rb_si->setChecked(!v.cgs);
    rb_degF->setChecked(v.fahrenheit);
    rb_degC->setChecked(!v.fahrenheit);
    rb_rpm->setChecked(v.rpm);
    rb_sr->setChecked(!v.rpm);
    advcbx_acctype->setCurrentIndex(v.accIndex);
    advcbx_acctype->setEnabled(!v.autoDetect);
    ckbox_autodetect->setChecked(v.autoDetect);
    chk_dostndby->setChecked(v.doStndby);
    chk_fastheat->setChecked(v.fastHeat);
    edt_deftemp->setValue(v.stndbyTmpt);
    chk_zeroaftrramp->setChecked(v.qtZeroTorque);
    edt_zeroaftrramp->setText(v.qtSettleTime);
    edt_tmpttol->setValue(v.qtTmptTol);
    // The appearance controls are set only once they exist: built by build or handed over by
    // bindAppearance.
    if (cb_appstyle) {
        cb_appstyle->setCurrentIndex(v.style);
        advchkbx_toolpanel->setChecked(v.tepanel);
        advchkbx_techsup->setChecked(v.techSupp);
    }
    showInstanceName(v.vktName, v.vktNameSize, v.vktNameBold);
    showing_ = false;
}

// Does nothing until an instance label exists. An empty name hides the label instead of showing a
// blank line.
void OptionsPage::showInstanceName(const QString &text, int size, bool bold)
{
    if (!lbl_instance)
        return;
    lbl_instance->setText(text);
    QFont f = lbl_instance->font();
    f.setPointSize(size);
    f.setBold(bold);
    lbl_instance->setFont(f);
    lbl_instance->setVisible(!text.isEmpty());
}

} // namespace kv
