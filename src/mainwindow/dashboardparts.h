#pragma once
// The dashboard and the options as parts of the main window. Program installs both; they build their
// controls when attached (the dashboard into the DASHBOARD area, the option groups into the tool panel,
// the appearance controls of the "&Options" page bound to the window's own).
//
//   DashboardPanel dash;  OptionsPanel opts(dash);
//   window.installParts({.options = &opts, .dashboard = &dash});
#include "mainwindow/dashboard.h"
#include "mainwindow/displayunits.h"
#include "mainwindow/instrumentoptions.h"
#include "mainwindow/mainwindowparts.h"

#include <memory>

namespace kv {

class OptionsPage;
class TestExecView;

class DashboardPanel : public DashboardPart {
public:
    DashboardPanel();
    ~DashboardPanel() override;
    // Builds the dashboard in the window (once; the options part may ask first).
    void attach(Ttms_MainForm &window) override;

    void SetLED(Led led, bool on) override;
    void ClearDashBoard() override;
    void DisplayLiveData() override;
    void enableInstrumentControls(bool enabled) override;
    void setTemperatureEntry(const QString &text) override;
    void setGeometries(const std::vector<GeometryRow> &rows, int index) override;
    void geometryChanged() override;
    void WMupdatePIDpar() override;
    void showLinkDebug(int delay, int maxDelay, const QByteArray &received, const QByteArray &sending) override;

    // nullptr until attached.
    Tfram_dashboard *view() const { return dash_; }
    GeometryChooser *bobs() const { return bobs_.get(); }

private:
    Ttms_MainForm *window_ = nullptr;
    Tfram_dashboard *dash_ = nullptr; // owned by the window
    std::unique_ptr<GeometryChooser> bobs_;
};

class OptionsPanel : public OptionsPart, public OptionsHooks {
public:
    explicit OptionsPanel(DashboardPanel &dashboard);
    ~OptionsPanel() override;
    void attach(Ttms_MainForm &window) override;

    // ---- OptionsPart ----
    void VKTsettingsAplication() override;
    void act_saveoptionsExecute() override;
    void SetAppStyle(int instyle, int start) override;
    QString defaultTemperatureText() const override;
    void showStandbyControls(bool shown) override;

    // ---- OptionsHooks ----
    void applyGeometry(const QString &bob, int index) override;
    void ToolPanelShowHide(bool checked) override;
    void advchkbx_techsupClick(bool checked) override;
    void showInstanceName(const QString &text, int size, bool bold) override;
    void MeasUnitChange(int tag, bool first) override;
    void setDashboardTemperature(double v) override;
    void showAccessory(bool autodetect, int index) override;
    void setGainLimit(int value) override;
    void automaticTuningOn() override;
    void accessoryChosen(int index) override;
    void autoDetectClicked(bool checked) override;
    void showViewSettings(const OptionValues &v) override;
    void readViewSettings(OptionValues &v) override;
    void readAccessory(OptionValues &v) override;
    int portListIndex() const override;
    QString connectionDescription() const override;

    // nullptr until attached.
    InstrumentOptions *options() const { return options_.get(); }
    DisplayUnits *units() const { return units_.get(); }
    OptionsPage *page() const { return page_; }

private:
    // The data and graph view, once the run part has built it.
    TestExecView *dataView() const;
    // After a unit switch: the run the data and graph view shows, drawn again in the new units.
    void redrawShownRun();

    DashboardPanel &dashboard_;
    Ttms_MainForm *window_ = nullptr;
    std::unique_ptr<InstrumentOptions> options_;
    std::unique_ptr<DisplayUnits> units_;
    OptionsPage *page_ = nullptr; // owned by the window
};

} // namespace kv
