/*
 * Builds and drives the dashboard panel: live readings from SharedState, two connection lights,
 * and entry controls that write settings back into SharedState and queue instrument commands.
 * build creates every widget and connection once, from the constructor. DisplayLiveData and
 * showLinkDebug refresh labels from the live record. The click and slider handlers change st_
 * fields and either queue speed frames through GotoSpeed or send wm_gototmpt through the
 * dispatcher. The three toggle buttons together show or hide the entry column; the PID and
 * tech-support panels start hidden. Temperature-control calls go to tmpt_ when it is set,
 * otherwise to the panel's own TmptControl.
 */
#include "mainwindow/dashboard.h"

#include "core/datalibs.h"
#include "core/livetemperatures.h"
#include "instrument/livedecode.h"
#include "instrument/tmptcontrol.h"
#include "instrument/vktcomms.h"
#include "widgets/named.h"
#include "widgets/numedit.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// Readout style for the live values: right-aligned, bold, two points larger than the default font,
// framed, and at least 56 pixels wide.
QLabel *valueLabel(const char *name)
{
    QLabel *l = named<QLabel>(name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(56);
    QFont f = l->font();
    f.setPointSize(f.pointSize() + 2);
    f.setBold(true);
    l->setFont(f);
    l->setFrameShape(QFrame::StyledPanel);
    return l;
}

// Shown in place of the bath values while no bath is connected.
const QString bars = QStringLiteral("----");

} // namespace

QString noShearRateConstantText(const QString &bob)
{
    return QStringLiteral("The bob \"%1\" has no shear-rate constant (SRC is 0), so a shear rate cannot be "
                          "turned into a speed. Enter the speed in rpm or choose another bob.")
        .arg(bob);
}

// If formatLocal gives "-0.0" for -0.04 at one decimal and "0.0" for 0, the sign is dropped and
// "0.0" is shown; "-0.1" keeps its sign because "0.1" differs from the zero text.
QString Tfram_dashboard::shown(double v, int decimals)
{
    QString text = TNumEdit::formatLocal(v, decimals);
    // A value that rounds to zero shows without a sign.
    if (text.startsWith(QLatin1Char('-')) && TNumEdit::formatLocal(0, decimals) == text.mid(1))
        text.remove(0, 1);
    return text;
}

// ownTmpt_ exists from the start, so the PID switch always has a temperature control to clear even
// if tmpt_ is never set; the lights can only be drawn once build has created their labels.
Tfram_dashboard::Tfram_dashboard(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher, QWidget *parent)
    : QWidget(parent), st_(st), dialogs_(dialogs), dispatcher_(dispatcher), ownTmpt_(std::make_unique<TmptControl>(st))
{
    // The window's dashboard area carries the name fram_dashboard1.
    setObjectName(QStringLiteral("fram_dashboard1_view"));
    build();
    SetLED(Light::Instrument, false);
    SetLED(Light::Bath, false);
}

Tfram_dashboard::~Tfram_dashboard() = default;

void Tfram_dashboard::build()
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto *main = new QVBoxLayout;
    outer->addLayout(main, 1);

    // Lights.
    auto *lights = new QHBoxLayout;
    // The light labels are 16 pixels square, so SetLED's 8-pixel border radius draws them as round
    // lamps.
    vktlights = named<QLabel>("vktlights");
    acc_lights = named<QLabel>("acc_lights");
    for (QLabel *l : {vktlights, acc_lights})
        l->setFixedSize(16, 16);
    acc_label = named<QLabel>("acc_label", QStringLiteral("Bath"));
    lights->addWidget(vktlights);
    lights->addWidget(named<QLabel>("vktlabel", QStringLiteral("VKT")));
    lights->addSpacing(12);
    lights->addWidget(acc_lights);
    lights->addWidget(acc_label);
    lights->addStretch();
    main->addLayout(lights);

    // Live values.
    auto *grid = new QGridLayout;
    int row = 0;
    auto addValue = [&](const QString &caption, QLabel *value, QLabel *unit) {
        auto *label = new QLabel(caption);
        label->setWordWrap(true); // "Target Sample Temperature" on two lines keeps the entry column in view
        label->setMaximumWidth(120);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        grid->addWidget(unit, row, 2);
        ++row;
    };
    smthlbl_torq = valueLabel("smthlbl_torq");
    smthlbl_visc = valueLabel("smthlbl_visc");
    smthlbl_speed = valueLabel("smthlbl_speed");
    smthlbl_stress = valueLabel("smthlbl_stress");
    smthlbl_srate = valueLabel("smthlbl_srate");
    smthlbl_tmpt = valueLabel("smthlbl_tmpt");
    smthlbl_bathstpt = valueLabel("smthlbl_bathstpt");
    smthlbl_bathtmpt = valueLabel("smthlbl_bathtmpt");
    smthlbl_press = valueLabel("smthlbl_press");
    visclabel = named<QLabel>("visclabel", QStringLiteral("cP"));
    speedlabel = named<QLabel>("speedlabel", QStringLiteral("RPM"));
    stresslabel = named<QLabel>("stresslabel", QStringLiteral("D/cm²"));
    tmptlabel1 = named<QLabel>("tmptlabel1", QStringLiteral("°F"));
    tmptlabel2 = named<QLabel>("tmptlabel2", QStringLiteral("°F"));
    tmptlabel3 = named<QLabel>("tmptlabel3", QStringLiteral("°F"));
    addValue(QStringLiteral("Torque"), smthlbl_torq, new QLabel(QStringLiteral("%")));
    addValue(QStringLiteral("Viscosity"), smthlbl_visc, visclabel);
    addValue(QStringLiteral("Speed"), smthlbl_speed, speedlabel);
    addValue(QStringLiteral("Shear Stress"), smthlbl_stress, stresslabel);
    addValue(QStringLiteral("Shear Rate"), smthlbl_srate, new QLabel(QStringLiteral("1/sec")));
    addValue(QStringLiteral("Sample Temp"), smthlbl_tmpt, tmptlabel1);
    addValue(QStringLiteral("Target Sample Temperature"), smthlbl_bathstpt, tmptlabel3);
    addValue(QStringLiteral("Bath Temp"), smthlbl_bathtmpt, tmptlabel2);
    addValue(QStringLiteral("Pressure"), smthlbl_press, new QLabel(QStringLiteral("psi")));
    main->addLayout(grid);

    // Bob.
    auto *bobRow = new QHBoxLayout;
    bobRow->addWidget(new QLabel(QStringLiteral("Bob")));
    geom_cb = named<QComboBox>("geom_cb");
    bobRow->addWidget(geom_cb, 1);
    main->addLayout(bobRow);

    // Toggle buttons and torque zero.
    auto *toggles = new QHBoxLayout;
    rpm_btn = named<QToolButton>("rpm_btn");
    rpm_btn->setText(QStringLiteral("RPM"));
    rpm_btn->setToolTip(QStringLiteral("Click to Enter Speed"));
    tmpt_btn = named<QToolButton>("tmpt_btn");
    tmpt_btn->setText(QStringLiteral("°"));
    tmpt_btn->setToolTip(QStringLiteral("Click to Set Target Temperature"));
    prsrZero_btn = named<QToolButton>("prsrZero_btn");
    prsrZero_btn->setText(QStringLiteral("PSI"));
    prsrZero_btn->setToolTip(QStringLiteral("Click To Zero Pressure"));
    // All three buttons share one handler, which gives every one of them the clicked button's
    // checked state, so they act as a single toggle.
    for (QToolButton *b : {rpm_btn, tmpt_btn, prsrZero_btn}) {
        b->setCheckable(true);
        toggles->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, b] { fram_dashboard1rpm_btnClick(b); });
    }
    tqzero_btn = named<QPushButton>("tqzero_btn", QStringLiteral("Click To Zero Torque"));
    toggles->addWidget(tqzero_btn);
    connect(tqzero_btn, &QPushButton::clicked, this, [this] { tqzero_btnClick(); });
    main->addLayout(toggles);

    // PID panel.
    PID_Ctrl_Panel = named<QGroupBox>("PID_Ctrl_Panel", QStringLiteral("   PID Control Options"));
    auto *pid = new QGridLayout(PID_Ctrl_Panel);
    // The slider and the spin box both hold the gain limit in percent (23 means 0.23) and keep
    // each other in step through their change handlers.
    Gainlimit_Slide = named<QSlider>("Gainlimit_Slide", Qt::Horizontal);
    Gainlimit_Slide->setRange(0, 100);
    Gainlimit_Slide->setValue(23);
    Gainlimit_spin = named<QSpinBox>("Gainlimit_spin");
    Gainlimit_spin->setRange(0, 100);
    Gainlimit_spin->setValue(23);
    ResetPIDoutputBtn = named<QPushButton>("ResetPIDoutputBtn", QStringLiteral("Reset Gain"));
    pid->addWidget(Gainlimit_Slide, 0, 0, 1, 2);
    pid->addWidget(Gainlimit_spin, 0, 2);
    pid->addWidget(new QLabel(QStringLiteral("%")), 0, 3);
    pid->addWidget(ResetPIDoutputBtn, 1, 0);
    pid->addWidget(new QLabel(QStringLiteral("Automatic PID tuning:")), 2, 0);
    AdvSmoothSlider1 = named<QSlider>("AdvSmoothSlider1", Qt::Horizontal);
    // A two-position slider used as an off/on switch for automatic PID tuning.
    AdvSmoothSlider1->setRange(0, 1);
    AdvSmoothSlider1->setValue(0);
    AdvSmoothSlider1->setFixedWidth(50);
    pid->addWidget(new QLabel(QStringLiteral("Off")), 2, 1, Qt::AlignRight);
    pid->addWidget(AdvSmoothSlider1, 2, 2);
    pid->addWidget(new QLabel(QStringLiteral("On")), 2, 3);
    // The coefficient boxes start hidden at 7, with two decimals and a range of 0..100; their
    // values show through the labels beside them.
    auto pidBox = [&](const char *name) {
        auto *b = named<QDoubleSpinBox>(name);
        b->setDecimals(2);
        b->setRange(0, 100);
        b->setSingleStep(0.1);
        b->setValue(7);
        b->hide();
        return b;
    };
    P_SpinEdit = pidBox("P_SpinEdit");
    I_SpinEdit = pidBox("I_SpinEdit");
    D_SpinEdit = pidBox("D_SpinEdit");
    PVal_lbl = named<QLabel>("PVal_lbl");
    IVal_lbl = named<QLabel>("IVal_lbl");
    DVal_lbl = named<QLabel>("DVal_lbl");
    Epsilon_Slide = named<QSlider>("Epsilon_Slide", Qt::Horizontal);
    Epsilon_Slide->setRange(0, 100);
    Epsilon_Slide->setValue(10);
    Epsilon_Slide->hide();
    EpsilonVal_lbl = named<QLabel>("EpsilonVal_lbl");
    pid->addWidget(new QLabel(QStringLiteral("P")), 3, 0);
    pid->addWidget(P_SpinEdit, 3, 1);
    pid->addWidget(PVal_lbl, 3, 2);
    pid->addWidget(new QLabel(QStringLiteral("I")), 4, 0);
    pid->addWidget(I_SpinEdit, 4, 1);
    pid->addWidget(IVal_lbl, 4, 2);
    pid->addWidget(new QLabel(QStringLiteral("D")), 5, 0);
    pid->addWidget(D_SpinEdit, 5, 1);
    pid->addWidget(DVal_lbl, 5, 2);
    // The slider is hidden; its value still says what it is.
    pid->addWidget(named<QLabel>("lbl_epsilon", QStringLiteral("Epsilon")), 6, 0);
    pid->addWidget(Epsilon_Slide, 6, 1);
    pid->addWidget(EpsilonVal_lbl, 6, 2);
    PID_Ctrl_Panel->hide();
    main->addWidget(PID_Ctrl_Panel);
    connect(Gainlimit_Slide, &QSlider::valueChanged, this, &Tfram_dashboard::Gainlimit_SlideChange);
    connect(Gainlimit_spin, &QSpinBox::valueChanged, this, &Tfram_dashboard::Gainlimit_spinChange);
    connect(ResetPIDoutputBtn, &QPushButton::clicked, this, [this] { ResetPIDoutputBtnClick(); });
    connect(AdvSmoothSlider1, &QSlider::valueChanged, this, &Tfram_dashboard::AdvSmoothSlider1StateChanged);
    connect(P_SpinEdit, &QDoubleSpinBox::valueChanged, this, [this] { P_SpinEditChange(); });
    connect(I_SpinEdit, &QDoubleSpinBox::valueChanged, this, [this] { I_SpinEditChange(); });
    connect(D_SpinEdit, &QDoubleSpinBox::valueChanged, this, [this] { D_SpinEditChange(); });
    connect(Epsilon_Slide, &QSlider::valueChanged, this, &Tfram_dashboard::Epsilon_SlideChange);

    // Tech-support values.
    pnl_debug = named<QGroupBox>("pnl_debug");
    auto *dbg = new QGridLayout(pnl_debug);
    lbl_dbg1 = named<QLabel>("lbl_dbg1");
    lbl_txdelay = named<QLabel>("lbl_txdelay");
    lbl_maxtxdelay = named<QLabel>("lbl_maxtxdelay");
    lbl_lastrcvd = named<QLabel>("lbl_lastrcvd");
    lbl_sending = named<QLabel>("lbl_sending");
    dbg->addWidget(new QLabel(QStringLiteral("Actual Setpoint")), 0, 0);
    dbg->addWidget(lbl_dbg1, 0, 1);
    // The link fields carry their own captions once the link fills them.
    const QList<QPair<QLabel *, QString>> linkFields = {{lbl_txdelay, QStringLiteral("TxDelay:")},
                                                        {lbl_maxtxdelay, QStringLiteral("Max TxDelay:")},
                                                        {lbl_lastrcvd, QStringLiteral("Last Rcvd: ")},
                                                        {lbl_sending, QStringLiteral("Sending:")}};
    // Each link field takes its own grid row under the setpoint row, spanning both columns.
    for (qsizetype i = 0; i < linkFields.size(); ++i) {
        linkFields[i].first->setText(linkFields[i].second);
        linkFields[i].first->setTextFormat(Qt::PlainText);
        // A memory block is hundreds of characters: it is cut at the panel's edge, never widens it.
        linkFields[i].first->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        dbg->addWidget(linkFields[i].first, int(i) + 1, 0, 1, 2);
    }
    pnl_debug->hide();
    main->addWidget(pnl_debug);
    main->addStretch();

    // The entry column at the right edge.
    entryColumn = named<QWidget>("entryColumn");
    auto *col = new QVBoxLayout(entryColumn);
    // Each number box with its unit beside it and its button below.
    auto numberWithButton = [&](const char *name, const char *caption, const char *mask, double initial,
                                QPushButton *&button, QLabel *unit) {
        TNumEdit *e = named<TNumEdit>(name);
        e->SetMask(QString::fromLatin1(mask));
        e->SetDefVal(initial);
        // The button is named after its box with "_btn" appended (advedtbtn_rpm gives
        // advedtbtn_rpm_btn) and is stored through the caller's reference.
        button = named<QPushButton>((QByteArray(name) + "_btn").constData(), QString::fromLatin1(caption));
        auto *row = new QVBoxLayout;
        auto *box = new QHBoxLayout;
        box->addWidget(e, 1);
        if (unit)
            box->addWidget(unit);
        row->addLayout(box);
        row->addWidget(button);
        return std::pair{e, row};
    };
    lbl_rpmunit = named<QLabel>("lbl_rpmunit", QStringLiteral("RPM"));
    lbl_tmptunit = named<QLabel>("lbl_tmptunit", QStringLiteral("°C"));
    lbl_custpressunit = named<QLabel>("lbl_custpressunit", QStringLiteral("psi"));
    col->addWidget(new QLabel(QStringLiteral("Speed")));
    auto [rpmBox, rpmRow] = numberWithButton("advedtbtn_rpm", "Set Speed", "9999.9;1; ", 0, advedtbtn_rpm_btn,
                                              lbl_rpmunit);
    advedtbtn_rpm = rpmBox;
    col->addLayout(rpmRow);
    btn_stoprpm = named<QPushButton>("btn_stoprpm", QStringLiteral("Set Zero RPM"));
    col->addWidget(btn_stoprpm);
    col->addWidget(new QLabel(QStringLiteral("Temperature")));
    auto [tBox, tRow] = numberWithButton("advedtbtn_tmpt", "Set Temperature", "#999.9;1; ", 25, advedtbtn_tmpt_btn,
                                          lbl_tmptunit);
    advedtbtn_tmpt = tBox;
    col->addLayout(tRow);
    btn_stoptmpt = named<QPushButton>("btn_stoptmpt", QStringLiteral("Go To Stand-by Temperature"));
    col->addWidget(btn_stoptmpt);

    auto *baseline = named<QGroupBox>("grp_baseline", QStringLiteral("Baseline Pressure"));
    auto *bl = new QVBoxLayout(baseline);
    RadioButton_defPres = named<QRadioButton>("RadioButton_defPres", QStringLiteral("Def. Pressure"));
    RadioButton_zeroPress = named<QRadioButton>("RadioButton_zeroPress", QStringLiteral("Zero Pressure"));
    RadioButton_custPress = named<QRadioButton>("RadioButton_custPress", QStringLiteral("Cust. Pressure"));
    RadioButton_defPres->setChecked(true);
    bl->addWidget(RadioButton_defPres);
    bl->addWidget(RadioButton_zeroPress);
    bl->addWidget(RadioButton_custPress);
    auto [pBox, pRow] = numberWithButton("AdvEditBtn_custPress", "Set Custom Pressure", "9999.9;1; ", 0,
                                         AdvEditBtn_custPress_btn, lbl_custpressunit);
    AdvEditBtn_custPress = pBox;
    AdvEditBtn_custPress->setToolTip(QStringLiteral("Pressure at sea level aprox 15 PSI"));
    bl->addLayout(pRow);
    col->addWidget(baseline);
    col->addStretch();
    // As wide as its widest caption ("Go To Stand-by Temperature") needs in the style in use.
    entryColumn->hide();
    outer->addWidget(entryColumn);

    // The tags pick the branch in the shared handlers: 1 is speed, 2 is temperature.
    connect(advedtbtn_rpm_btn, &QPushButton::clicked, this, [this] { advedtbtn_rpmClickBtn(1); });
    connect(advedtbtn_tmpt_btn, &QPushButton::clicked, this, [this] { advedtbtn_rpmClickBtn(2); });
    connect(btn_stoprpm, &QPushButton::clicked, this, [this] { btn_stoprpmClick(1); });
    connect(btn_stoptmpt, &QPushButton::clicked, this, [this] { btn_stoprpmClick(2); });
    // The three radio buttons and the custom-pressure button all reach one handler, which tells
    // them apart by the pointer it is given.
    for (QObject *o : {static_cast<QObject *>(RadioButton_defPres), static_cast<QObject *>(RadioButton_zeroPress),
                       static_cast<QObject *>(RadioButton_custPress), static_cast<QObject *>(AdvEditBtn_custPress_btn)})
        connect(qobject_cast<QAbstractButton *>(o), &QAbstractButton::clicked, this,
                [this, o] { RadioButton_defPresClick(o); });
    // The boxes and the slider got their values before their handlers were connected, so their
    // labels are filled here once.
    PVal_lbl->setText(P_SpinEdit->text());
    IVal_lbl->setText(I_SpinEdit->text());
    DVal_lbl->setText(D_SpinEdit->text());
    EpsilonVal_lbl->setText(QString::number(Epsilon_Slide->value()));
}

void Tfram_dashboard::DisplayLiveData()
{
    // Index 1 feeds torque, 2 speed, 4 pressure, 5 viscosity, 6 shear stress and 7 shear rate; 8
    // goes to the bath temperature row and 9 to the target row. The sample temperature comes from
    // ShownSampleTemperature instead of the record.
    const TLiveData &live = st_.livedata;
    smthlbl_torq->setText(CheckTorque(live[1]));
    smthlbl_speed->setText(shown(live[2], 1));
    smthlbl_tmpt->setText(shown(ShownSampleTemperature(st_), 1));
    smthlbl_press->setText(shown(live[4], 0));
    if (st_.AccInfo.acc_connected) {
        smthlbl_bathtmpt->setText(shown(live[8], 1));
        smthlbl_bathstpt->setText(shown(live[9], 1));
    } else {
        smthlbl_bathtmpt->setText(bars);
        smthlbl_bathstpt->setText(bars);
    }
    smthlbl_visc->setText(shown(live[5], 1));
    smthlbl_stress->setText(shown(live[6], 1));
    smthlbl_srate->setText(shown(live[7], 1));
    // The actual setpoint is only formatted while the tech-support panel is visible.
    if (!pnl_debug->isHidden())
        lbl_dbg1->setText(shown(st_.FastHeat.actual_stpt, 1) + QStringLiteral("°") + st_.tmpt_units);
}

void Tfram_dashboard::showLinkDebug(int delay, int maxDelay, const QByteArray &received, const QByteArray &sending)
{
    if (pnl_debug->isHidden())
        return;
    lbl_txdelay->setText(QStringLiteral("TxDelay:            ") + QString::number(delay));
    lbl_maxtxdelay->setText(QStringLiteral("Max TxDelay:    ") + QString::number(maxDelay));
    lbl_lastrcvd->setText(QString::fromLatin1(received));
    // trimmed() removes the frame's trailing carriage return, so it does not show in the label.
    lbl_sending->setText(QString::fromLatin1(sending).trimmed());
}

void Tfram_dashboard::ClearDashBoard()
{
    for (QLabel *l : {smthlbl_torq, smthlbl_speed, smthlbl_tmpt, smthlbl_press, smthlbl_visc, smthlbl_stress,
                      smthlbl_srate, smthlbl_bathtmpt, smthlbl_bathstpt})
        l->clear();
}

void Tfram_dashboard::SetLED(Light light, bool ison)
{
    QLabel *l = light == Light::Instrument ? vktlights : acc_lights;
    // The "on" property is the state that ledOn reads back; the style sheet only draws it.
    l->setProperty("on", ison);
    l->setStyleSheet(ison ? QStringLiteral("background:#00b000; border-radius:8px; border:1px solid #004000;")
                          : QStringLiteral("background:#d00000; border-radius:8px; border:1px solid #400000;"));
    l->setToolTip(ison ? QStringLiteral("connected") : QStringLiteral("not connected"));
}

bool Tfram_dashboard::ledOn(Light light) const
{
    return (light == Light::Instrument ? vktlights : acc_lights)->property("on").toBool();
}

void Tfram_dashboard::setBathLabel(const QString &text) { acc_label->setText(text); }

void Tfram_dashboard::setUnitLabels(bool cgs, bool fahrenheit)
{
    // Index 1 of each label table is used for CGS and index 0 otherwise; the temperature text goes
    // to all three readouts and to the entry unit.
    visclabel->setText(QString::fromUtf8(MeasLabels[0][cgs ? 1 : 0]));
    stresslabel->setText(QString::fromUtf8(MeasLabels[1][cgs ? 1 : 0]));
    const QString t = QString::fromUtf8(TmptLabels[fahrenheit ? 1 : 0]);
    for (QLabel *l : {tmptlabel1, tmptlabel2, tmptlabel3, lbl_tmptunit})
        l->setText(t);
}

void Tfram_dashboard::setSpeedEntryUnit(bool shearRate)
{
    lbl_rpmunit->setText(shearRate ? QStringLiteral("1/sec") : QStringLiteral("RPM"));
}

void Tfram_dashboard::setTemperatureEntry(double v)
{
    advedtbtn_tmpt->setValue(v);
}

// An unreadable entry shows an error dialog naming its trimmed text and yields an empty optional,
// which callers treat as "do nothing".
std::optional<double> Tfram_dashboard::boxNumber(TNumEdit *box)
{
    const auto v = box->value();
    if (!v)
        dialogs_.error(QStringLiteral("'%1' is not a valid floating point value").arg(box->displayText().trimmed()));
    return v;
}

void Tfram_dashboard::advedtbtn_rpmClickBtn(int tag)
{
    if (tag == 1) {
        const auto v = boxNumber(advedtbtn_rpm);
        if (!v)
            return;
        double rpm = *v;
        // In shear-rate mode the number is a shear rate, turned into rpm with the bob's constant;
        // if that fails, a warning is shown and nothing is queued.
        if (st_.spd_units == QLatin1String("SR")) {
            QString rpmText;
            if (!SRateToRPM(*v, st_.geometry.src, rpm, rpmText)) {
                dialogs_.warning(noShearRateConstantText(st_.geometry.bob));
                return;
            }
        }
        st_.curr_rpm = rpm;
        // Stype 0 queues the speed frame and then the go frame.
        GotoSpeed(st_, st_.curr_rpm, 0);
    } else if (tag == 2) {
        const auto v = boxNumber(advedtbtn_tmpt);
        if (!v)
            return;
        st_.curr_temperature = *v;
        // The temperature is not sent from here; the dispatched message leaves its handler to act
        // on curr_temperature.
        dispatcher_.send(wm_gototmpt);
    }
}

void Tfram_dashboard::btn_stoprpmClick(int tag)
{
    // A zero speed is queued like any other, and the entry box is reset to match.
    if (tag == 1) {
        st_.curr_rpm = 0;
        GotoSpeed(st_, 0, 0);
        advedtbtn_rpm->setValue(0);
    } else if (tag == 2) {
        // Stand-by means the default setpoint def_tsetpoint, which is also written back into the
        // entry box.
        st_.curr_temperature = st_.def_tsetpoint;
        dispatcher_.send(wm_gototmpt);
        advedtbtn_tmpt->setValue(st_.def_tsetpoint);
    }
}

void Tfram_dashboard::tqzero_btnClick() { st_.zero_offset = GetTorque(st_, st_.liveadc[1]); }

void Tfram_dashboard::RadioButton_defPresClick(QObject *sender)
{
    if (sender == RadioButton_defPres) {
        // Default baseline: no offset and a low limit of -10.
        st_.pressure_limitLow = -10;
        st_.pressure_offset = 0;
    } else if (sender == RadioButton_zeroPress) {
        // Zero baseline: the present reading becomes both the offset and the low limit.
        const double p = GetPressure(st_, st_.liveadc[3]);
        st_.pressure_limitLow = p;
        st_.pressure_offset = p;
    } else if (sender == AdvEditBtn_custPress_btn) {
        const auto custom = AdvEditBtn_custPress->value();
        // Acts only on a readable positive value while Cust. Pressure is selected. For example, a
        // reading of 20 with a custom 15 gives an offset of 5, shown in the pressure readout until
        // the next live update.
        if (!custom || *custom <= 0 || !RadioButton_custPress->isChecked())
            return;
        const double p = GetPressure(st_, st_.liveadc[3]);
        st_.pressure_limitLow = p;
        st_.pressure_offset = p - *custom;
        smthlbl_press->setText(QLocale().toString(st_.pressure_offset, 'g', QLocale::FloatingPointShortest));
    }
}

void Tfram_dashboard::Gainlimit_SlideChange(int position)
{
    // Setting the spin box calls Gainlimit_spinChange, which sets this slider to the value it
    // already has; Qt emits no change for an unchanged value, so the pair does not loop. Position
    // 45 gives a gain limit of 0.45.
    Gainlimit_spin->setValue(position);
    st_.FastHeat.gainlimit = position * 0.01;
}

void Tfram_dashboard::Gainlimit_spinChange(int value)
{
    Gainlimit_Slide->setValue(value);
    st_.FastHeat.gainlimit = value * 0.01;
}

void Tfram_dashboard::ResetPIDoutputBtnClick()
{
    // Both widgets go back to 23 percent, and the record is set directly as well, in case neither
    // widget changed.
    Gainlimit_Slide->setValue(23);
    Gainlimit_spin->setValue(23);
    st_.FastHeat.gainlimit = 0.23;
}

void Tfram_dashboard::P_SpinEditChange()
{
    PVal_lbl->setText(P_SpinEdit->text());
    // The two-decimal box value is narrowed to float for the record.
    st_.FastHeat.Pcoeff = float(P_SpinEdit->value());
}

void Tfram_dashboard::I_SpinEditChange()
{
    IVal_lbl->setText(I_SpinEdit->text());
    st_.FastHeat.Icoeff = float(I_SpinEdit->value());
}

void Tfram_dashboard::D_SpinEditChange()
{
    DVal_lbl->setText(D_SpinEdit->text());
    st_.FastHeat.Dcoeff = float(D_SpinEdit->value());
}

void Tfram_dashboard::Epsilon_SlideChange(int position)
{
    EpsilonVal_lbl->setText(QString::number(position));
    // Epsilon stores the raw slider position 0..100, unlike the percent scaling of the gain limit.
    st_.FastHeat.epsilon = position;
}

void Tfram_dashboard::updatePIDBoxes()
{
    // The record is copied first because each setValue that changes a box runs its handler. That
    // handler writes the box's rounded, 0..100-clamped value back into st_.FastHeat before the
    // next box is set.
    const TFastHeatRec heat = st_.FastHeat;
    P_SpinEdit->setValue(heat.Pcoeff);
    I_SpinEdit->setValue(heat.Icoeff);
    D_SpinEdit->setValue(heat.Dcoeff);
    // Setting a box to the value it has fires nothing: the labels and the record follow here.
    st_.FastHeat.Pcoeff = heat.Pcoeff;
    st_.FastHeat.Icoeff = heat.Icoeff;
    st_.FastHeat.Dcoeff = heat.Dcoeff;
    PVal_lbl->setText(P_SpinEdit->text());
    IVal_lbl->setText(I_SpinEdit->text());
    DVal_lbl->setText(D_SpinEdit->text());
}

void Tfram_dashboard::AdvSmoothSlider1StateChanged(int value)
{
    // Called with a value the slider does not hold yet, this moves the slider and lets the
    // resulting signal do the real work once.
    if (AdvSmoothSlider1->value() != value) {
        AdvSmoothSlider1->setValue(value); // fires this handler again with the same value
        return;
    }
    // Moving the gain slider to 100 also sets the spin box and a gain limit of 1.0 through its
    // handler.
    Gainlimit_Slide->setValue(100);
    TFastHeatRec &heat = st_.FastHeat;
    heat.orig_stpt = st_.def_tsetpoint;
    heat.curnt_stpt = st_.def_tsetpoint;
    heat.Pcoeff = 7;
    heat.Icoeff = 0.1f;
    heat.gainlimit = 1.0;
    heat.epsilon = 0.9;
    heat.counter = 1;
    // The derivative coefficient is only set when tuning is turned on; turning it off leaves
    // Dcoeff to ClearHeatRec.
    if (value != 0)
        heat.Dcoeff = 0.5f;
    // The coefficient boxes can be edited only while automatic tuning is off.
    for (QWidget *w : {static_cast<QWidget *>(P_SpinEdit), static_cast<QWidget *>(I_SpinEdit),
                       static_cast<QWidget *>(D_SpinEdit)})
        w->setEnabled(value == 0);
    if (value != 0) {
        st_.AutomaticPIDtune = true;
        updatePIDBoxes();
        return;
    }
    // Turning tuning off clears the heat record through the injected temperature control if there
    // is one, shows the cleared coefficients, and puts the gain limit back to 23 percent.
    st_.AutomaticPIDtune = false;
    (tmpt_ ? tmpt_ : ownTmpt_.get())->ClearHeatRec(heat);
    updatePIDBoxes();
    ResetPIDoutputBtnClick();
}

void Tfram_dashboard::fram_dashboard1rpm_btnClick(QToolButton *clicked)
{
    const bool down = clicked->isChecked();
    // Every button takes the clicked one's new state, so pressing any of them opens or closes the
    // column for all three.
    for (QToolButton *b : {rpm_btn, tmpt_btn, prsrZero_btn})
        b->setChecked(down);
    entryColumn->setVisible(down);
    emit entryColumnChanged(down);
}

// isHidden reports the column's own state even while the dashboard itself is not on screen.
bool Tfram_dashboard::entryColumnShown() const { return !entryColumn->isHidden(); }

} // namespace kv
