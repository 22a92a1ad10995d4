/*
 * Creates the dashboard view the first time it is attached to the main window, turns the bob combo
 * into a table popup over the geometry chooser's model, and passes the window's calls on to the
 * view; until attach has run, each forwarding method does nothing. OptionsPanel attaches the
 * dashboard first, then builds the instrument options, the display units and an options page, and
 * moves the page's groups into the tool panel's groups of the same names. It keeps the accessory
 * state, the gain limit and the chosen geometry copied into the option values. It also moves
 * option values to and from the data-graph view's power-law page and graph panel.
 */
#include "mainwindow/dashboardparts.h"

#include "core/globalvars.h"
#include "core/numtext.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/optionspage.h"
#include "testrun/testexecview.h"
#include "widgets/appstyles.h"
#include "widgets/numedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QToolBox>
#include <QToolButton>

namespace kv {

namespace {

// The window's navigation bar widens while the dashboard's entry column shows.
inline constexpr int navWidthEntry = 510;
inline constexpr int navWidthPlain = 390;

} // namespace

DashboardPanel::DashboardPanel() = default;
DashboardPanel::~DashboardPanel() = default;

void DashboardPanel::attach(Ttms_MainForm &window)
{
    // Only the first call builds anything, so a second attach, such as the one OptionsPanel makes,
    // never adds a second view or duplicate connections.
    if (dash_)
        return;
    window_ = &window;
    SharedState &st = window.state();
    bobs_ = std::make_unique<GeometryChooser>(st, window.dialogs());
    // The view gets no parent here; it is handed to the window at the end of this method.
    dash_ = new Tfram_dashboard(st, window.dialogs(), window);
    // The accessory's temperature control is handed over, so PID resets act on the accessory's
    // history rather than the view's own.
    dash_->setTmptControl(&window.accessory().tmpt());
    TNumEdit::setDefaultDialogs(&window.dialogs());

    QComboBox *bobList = dash_->geom_cb;
    // A table popup shows every column of a bob's row, stretches the last column, hides row
    // numbers and selects whole rows.
    auto *table = new QTableView(bobList);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    bobList->setModel(bobs_->model());
    bobList->setView(table);
    table->setMinimumSize(330, 130);
    // Each index change passes the new row and the link's exit flag to the chooser. This
    // connection is made before OptionsPanel's one on the same signal, so Qt runs it first.
    QObject::connect(bobList, &QComboBox::currentIndexChanged, dash_, [this] { geometryChanged(); });
    QObject::connect(dash_, &Tfram_dashboard::entryColumnChanged, dash_, [this](bool shown) {
        // The navigation bar is looked up by object name when the signal fires; if it is not
        // found, the width stays as it is.
        if (auto *nav = window_->findChild<QToolBox *>(QStringLiteral("advnvbr_Main")))
            nav->setMinimumWidth(shown ? navWidthEntry : navWidthPlain);
    });
    window.setDashboardWidget(dash_);
}

void DashboardPanel::SetLED(Led led, bool on)
{
    if (dash_)
        dash_->SetLED(led == Led::Instrument ? Tfram_dashboard::Light::Instrument : Tfram_dashboard::Light::Bath, on);
}

void DashboardPanel::ClearDashBoard()
{
    if (dash_)
        dash_->ClearDashBoard();
}

void DashboardPanel::DisplayLiveData()
{
    if (dash_)
        dash_->DisplayLiveData();
}

void DashboardPanel::enableInstrumentControls(bool enabled)
{
    if (!dash_)
        return;
    // All nine instrument-facing buttons are switched through the window's setControlEnabled, not
    // by calling setEnabled on them directly.
    for (QWidget *w : std::initializer_list<QWidget *>{dash_->rpm_btn, dash_->tmpt_btn, dash_->prsrZero_btn, dash_->tqzero_btn,
                                                       dash_->advedtbtn_rpm_btn, dash_->advedtbtn_tmpt_btn, dash_->btn_stoprpm,
                                                       dash_->btn_stoptmpt, dash_->AdvEditBtn_custPress_btn})
        window_->setControlEnabled(w, enabled);
}

void DashboardPanel::setTemperatureEntry(const QString &text)
{
    if (!dash_)
        return;
    // Text that does not parse as a number leaves the box's value unchanged.
    if (const auto v = parseNumber(text))
        dash_->advedtbtn_tmpt->setValue(*v);
}

void DashboardPanel::setGeometries(const std::vector<GeometryRow> &rows, int index)
{
    if (!dash_)
        return;
    // The caller's rows are copied, so only the copy has its bob names trimmed of surrounding
    // whitespace.
    std::vector<GeometryRow> trimmed = rows;
    for (GeometryRow &r : trimmed)
        r.bob = r.bob.trimmed();
    // While the model is replaced and the caller's index is set, currentIndexChanged is blocked,
    // so neither geometryChanged nor the option-value copy runs.
    const QSignalBlocker block(dash_->geom_cb);
    bobs_->model()->setRows(std::move(trimmed));
    dash_->geom_cb->setCurrentIndex(index);
}

void DashboardPanel::geometryChanged()
{
    if (!dash_)
        return;
    bobs_->fram_dashboard1geom_cbChange(dash_->geom_cb->currentIndex(), window_->link().do_exit);
}

void DashboardPanel::WMupdatePIDpar()
{
    if (dash_)
        dash_->updatePIDBoxes();
}

void DashboardPanel::showLinkDebug(int delay, int maxDelay, const QByteArray &received, const QByteArray &sending)
{
    if (dash_)
        dash_->showLinkDebug(delay, maxDelay, received, sending);
}

// ---- options ----

OptionsPanel::OptionsPanel(DashboardPanel &dashboard) : dashboard_(dashboard) {}
OptionsPanel::~OptionsPanel() = default;

void OptionsPanel::attach(Ttms_MainForm &window)
{
    if (options_)
        return;
    window_ = &window;
    // The dashboard has to exist before the units and the connections below are made, because they
    // use its view; attach returns at once if it already ran.
    dashboard_.attach(window);
    SharedState &st = window.state();
    options_ = std::make_unique<InstrumentOptions>(st, window.settings(), window.dialogs(), *this, &window.link());
    options_->askToSave = [&window](const QString &question) {
        // True only when the dialog returns 6.
        return window.ShowSmoothMsgDlg(question, QStringLiteral("23")) == 6; // "&Yes"
    };
    units_ = std::make_unique<DisplayUnits>(st, window, *dashboard_.view());
    // Only the power-law page's temperature list is set, the other lists keep their indexes, and
    // nothing happens while no data view exists.
    units_->setPowerLawTemperatureUnit = [this](int index) {
        if (TestExecView *view = dataView()) {
            UnitIndexes lists = view->powerLawPage()->listIndexes();
            lists.tmpt = index;
            view->powerLawPage()->showUnitLists(lists);
        }
    };
    units_->dataGraphShown = [this] { return window_->windowMenuEntryEnabled(Ttms_MainForm::DataGraphView); };
    units_->redrawDataGraph = [this] { redrawShownRun(); };

    // The page is built without a parent and hidden, then given the tool panel as parent, so it
    // never shows as a window of its own.
    page_ = new OptionsPage(*options_, *this, nullptr, false);
    page_->hide();
    page_->setParent(window.toolPanel());
    // The groups go into the tool panel, which the policy "GeneralSettings" governs: asked where they act.
    page_->policyCheck = [w = &window] { return w->permits(QStringLiteral("advtlpnltb_genstngs")); };
    // The option groups go into the tool panel's groups of the same captions.
    const QList<QPair<const char *, QGroupBox *>> groups = {{"grp_dataformats", page_->pnl_dataformats},
                                                           {"grp_temperature", page_->pnl_temperature},
                                                           {"grp_tests", page_->pnl_tests},
                                                           {"grp_vktname", page_->pnl_vktname}};
    // A group whose target is not found is skipped. Otherwise its own title is cleared and it is
    // made flat, because the target's caption already names it. It is inserted at the top of the
    // target's layout. A target without a layout still shows, but without the group.
    for (const auto &[name, group] : groups) {
        auto *target = window.toolPanel()->findChild<QGroupBox *>(QLatin1String(name));
        if (!target)
            continue;
        group->setTitle(QString());
        group->setFlat(true);
        if (QLayout *l = target->layout())
            static_cast<QBoxLayout *>(l)->insertWidget(0, group);
        target->show();
    }
    // Each control is found by object name; any that is not found is passed as null.
    page_->bindAppearance(window.findChild<QComboBox *>(QStringLiteral("cb_appstyle")),
                          window.findChild<QCheckBox *>(QStringLiteral("advchkbx_toolpanel")),
                          window.findChild<QCheckBox *>(QStringLiteral("advchkbx_techsup")),
                          window.command(QStringLiteral("act_saveoptions")),
                          window.findChild<QLabel *>(QStringLiteral("lbl_instance")));

    AccessoryController &acc = window.accessory();
    // Each time the accessory's controls change, the page's accessory fields, the PID panel's
    // visibility and the bath label are refreshed from the controller.
    QObject::connect(&acc, &AccessoryController::controlsChanged, page_, [this, &acc] {
        page_->showAccessory(acc.autodetect_checked, acc.acctype_index, acc.acctype_enabled);
        if (Tfram_dashboard *d = dashboard_.view()) {
            d->PID_Ctrl_Panel->setVisible(acc.pid_panel_visible);
            d->setBathLabel(acc.acc_label);
        }
    });
    if (Tfram_dashboard *d = dashboard_.view()) {
        // Each gain-limit change is stored both in the accessory and in the option values that get
        // saved.
        QObject::connect(d->Gainlimit_spin, &QSpinBox::valueChanged, page_, [this, &acc](int v) {
            acc.gainlimit_value = v;
            options_->values().gainLimit = v;
        });
        QObject::connect(d->geom_cb, &QComboBox::currentIndexChanged, page_, [this](int row) {
            // The bob is read from the shared state after the dashboard's geometryChanged, which
            // was connected earlier, has run for this row.
            options_->values().geometry = row;
            options_->values().geometryBob = window_->state().geometry.bob;
        });
    }
}

void OptionsPanel::VKTsettingsAplication()
{
    if (!options_)
        return;
    options_->VKTsettingsAplication();
    // The page is refreshed after applying, so it shows the values as they now stand.
    page_->showValues();
}

void OptionsPanel::act_saveoptionsExecute()
{
    if (options_)
        options_->act_saveoptionsExecute();
}

void OptionsPanel::SetAppStyle(int instyle, int start)
{
    if (!window_)
        return;
    // The style is applied even before the options exist; the value and the page's combo follow
    // when they exist.
    kv::SetAppStyle(window_->state(), instyle, start);
    if (options_)
        options_->values().style = instyle;
    if (page_ && page_->cb_appstyle)
        page_->cb_appstyle->setCurrentIndex(instyle);
}

QString OptionsPanel::defaultTemperatureText() const
{
    // "25.0" is given both when there is no page and when the box is empty.
    if (!page_)
        return QStringLiteral("25.0");
    const QString text = page_->edt_deftemp->cText();
    return text.isEmpty() ? QStringLiteral("25.0") : text;
}

void OptionsPanel::showStandbyControls(bool shown)
{
    if (!page_)
        return;
    for (QWidget *w : std::initializer_list<QWidget *>{page_->chk_dostndby, page_->edt_deftemp, page_->lbl_deftempunit,
                                                       page_->lbl_deftemphint})
        w->setVisible(shown);
}

void OptionsPanel::applyGeometry(const QString &bob, int index)
{
    Tfram_dashboard *d = dashboard_.view();
    GeometryChooser *bobs = dashboard_.bobs();
    if (!d || !bobs)
        return;
    // A negative row means the option's bob has no match; the combo and the values are then left
    // as they are.
    const int row = bobs->rowForOption(bob, index);
    if (row < 0)
        return;
    // The change signal is blocked and geometryChanged is called once explicitly, so the option
    // values are set here and not by the connected handler.
    const QSignalBlocker block(d->geom_cb);
    d->geom_cb->setCurrentIndex(row);
    dashboard_.geometryChanged();
    options_->values().geometry = row;
    options_->values().geometryBob = window_->state().geometry.bob;
}

void OptionsPanel::ToolPanelShowHide(bool checked)
{
    if (page_ && page_->advchkbx_toolpanel)
        page_->advchkbx_toolpanel->setChecked(checked);
}

void OptionsPanel::advchkbx_techsupClick(bool checked)
{
    if (page_ && page_->advchkbx_techsup)
        page_->advchkbx_techsup->setChecked(checked);
    // The tech-support switch shows or hides the debug panel and the raw grid's tech-support
    // columns together.
    if (Tfram_dashboard *d = dashboard_.view())
        d->pnl_debug->setVisible(checked);
    if (TestExecView *view = dataView())
        view->rawGrid()->setTechSupportColumns(checked);
}

void OptionsPanel::showInstanceName(const QString &text, int size, bool bold)
{
    if (page_)
        page_->showInstanceName(text, size, bold);
}

void OptionsPanel::MeasUnitChange(int tag, bool first)
{
    if (units_)
        units_->MeasUnitChange(tag, first);
}

void OptionsPanel::setDashboardTemperature(double v)
{
    if (Tfram_dashboard *d = dashboard_.view())
        d->advedtbtn_tmpt->setValue(v);
}

void OptionsPanel::showAccessory(bool autodetect, int index)
{
    if (!window_)
        return;
    AccessoryController &acc = window_->accessory();
    acc.autodetect_checked = autodetect;
    acc.acctype_index = index;
    // The accessory list can be used only while auto-detection is off.
    acc.acctype_enabled = !autodetect;
    if (page_)
        page_->showAccessory(autodetect, index, !autodetect);
}

void OptionsPanel::setGainLimit(int value)
{
    if (Tfram_dashboard *d = dashboard_.view())
        d->Gainlimit_spin->setValue(value);
}

void OptionsPanel::automaticTuningOn()
{
    if (Tfram_dashboard *d = dashboard_.view())
        d->AdvSmoothSlider1->setValue(1);
}

void OptionsPanel::accessoryChosen(int index)
{
    if (window_)
        window_->accessory().advcbx_acctypeChange(index);
}

void OptionsPanel::autoDetectClicked(bool checked)
{
    if (window_)
        window_->accessory().ckbox_autodetectClick(checked);
}

void OptionsPanel::redrawShownRun()
{
    TestExecView *view = dataView();
    if (!view)
        return;
    const auto msg = window_->lastExecframe();
    // A resend happens only when a stored run, not a live one, is shown and its data id matches
    // the last exec frame. The same message is sent again, and the temperature list is then set to
    // the new unit index, because resending restores the old lists.
    if (msg && !view->showsLiveRun() && view->powerLawPage()->dataId() == msg->second) {
        // A stored run is shown again the way it was shown; its power-law page keeps the temperature
        // unit just chosen.
        window_->send(wm_Execframe, msg->first, msg->second);
        PowerLawPage *pl = view->powerLawPage();
        UnitIndexes lists = pl->listIndexes();
        lists.tmpt = int(window_->state().units.new_tunits);
        pl->showUnitLists(lists);
    }
    // A run of this session (running or just ended), or the stored one, drawn in the new units.
    view->redraw();
}

TestExecView *OptionsPanel::dataView() const
{
    return window_ ? qobject_cast<TestExecView *>(window_->viewWidget(Ttms_MainForm::DataGraphView)) : nullptr;
}

void OptionsPanel::showViewSettings(const OptionValues &v)
{
    TestExecView *view = dataView();
    if (!view)
        return;
    PowerLawPage *pl = view->powerLawPage();
    pl->setShearRateTexts({v.sr[0], v.sr[1], v.sr[2], v.sr[3]});
    pl->showUnitLists({v.vunits, v.tunits, v.kunits});
    view->graphPanel()->showAxes(v.xaxis, v.y1axis, v.y2axis, v.timeUnit, v.showY2);
}

void OptionsPanel::readViewSettings(OptionValues &v)
{
    TestExecView *view = dataView();
    if (!view)
        return;
    const QStringList rates = view->powerLawPage()->shearRateTexts();
    // Missing rates come back as empty strings from value(i), so all four entries are always set.
    for (int i = 0; i < 4; ++i)
        v.sr[i] = rates.value(i);
    auto keep = [](int &field, int index) {
        // An index of -1 (no selection) leaves the stored value unchanged.
        if (index >= 0)
            field = index;
    };
    const UnitIndexes units = view->powerLawPage()->listIndexes();
    keep(v.vunits, units.visc);
    keep(v.tunits, units.tmpt);
    keep(v.kunits, units.kp);
    const TestGraphPanel *graph = view->graphPanel();
    keep(v.xaxis, graph->xList()->currentIndex());
    keep(v.y1axis, graph->y1List()->currentIndex());
    keep(v.y2axis, graph->y2List()->currentIndex());
    keep(v.timeUnit, graph->timeUnits()->currentIndex());
    // The second-axis flag is always taken, whatever the indexes were.
    v.showY2 = graph->secondAxis()->isChecked();
}

void OptionsPanel::readAccessory(OptionValues &v)
{
    if (!window_)
        return;
    const AccessoryController &acc = window_->accessory();
    v.autoDetect = acc.autodetect_checked;
    v.accIndex = acc.acctype_index;
}

// Without a window the port index is 0.
int OptionsPanel::portListIndex() const { return window_ ? window_->link().COMPortcb().selectedIndex() : 0; }

QString OptionsPanel::connectionDescription() const
{
    TQorDataModule1 *dm = window_ ? window_->dataModule() : nullptr;
    if (!dm)
        return {};
    // No data module, or a std::exception while resolving the connection, gives an empty
    // description.
    try {
        return dm->resolvedConnection().description.toText();
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace kv
