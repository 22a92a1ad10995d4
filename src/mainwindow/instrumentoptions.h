#pragma once
// The operator's options per instrument: restored from the settings store of the connected instrument's
// serial number (or "NoVKTsettings"), saved on request. Widget-free: the values of the option controls
// are kept in OptionValues, which the options page shows and edits; what a restore changes elsewhere
// (bob, units, panels, style, PID switch, accessory) goes through OptionsHooks.
//
//   InstrumentOptions opts(st, settings, dialogs, hooks, &link);
//   opts.VKTsettingsAplication();           // at the show and whenever another instrument is identified
//   opts.act_saveoptionsExecute();          // "Save Options" (asks first)
#include "core/dialogs.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"

#include <QString>
#include <functional>
#include <QStringList>

namespace kv {

class LinkController;

// The option controls, with the defaults of a new instrument.
struct OptionValues {
    int comPort = 0;
    int style = 0;
    int geometry = 0;          // bob list index
    QString geometryBob;       // bob name (preferred over the index when it is listed)
    bool tepanel = false;      // "Tool Settings  Panel"
    bool techSupp = false;     // "Tech Support Display"
    QString vktName;           // instance label text (empty: no label)
    int vktNameSize = 12;
    bool vktNameBold = false;
    bool cgs = true;           // "CGS (cP & D/cm²)"
    bool fahrenheit = true;    // "°F (Fahrenheit)"
    bool rpm = true;           // "rpm"
    bool autoDetect = true;    // "Auto Detect Bath"
    int accIndex = 0;          // accessory list
    bool doStndby = true;      // "Standby @ Test Completion"
    double stndbyTmpt = 25.0;  // default-temperature box, degrees C
    bool fastHeat = true;      // "Fast Heat Mode"
    bool qtZeroTorque = true;  // "Zero Torque After Ramp/Mix"
    QString qtSettleTime = QStringLiteral("00:05");
    double qtTmptTol = 2.0;
    QString sr[4] = {QStringLiteral("511.00"), QStringLiteral("170.00"), QStringLiteral("100.00"), QStringLiteral("40.00")};
    int vunits = 0, tunits = 0, kunits = 0;
    int xaxis = 8, y1axis = 5, y2axis = 2, timeUnit = 0;
    bool showY2 = false;
    bool automaticPID = false;
    int gainLimit = 23;
};

// What a restore changes outside the option values. Every call has a default that does nothing.
class OptionsHooks {
public:
    virtual ~OptionsHooks() = default;
    // The port list shows the entry in use.
    virtual void showActivePort() {}
    // The bob list takes the stored bob (by name when listed, else the index) and its handler runs.
    virtual void applyGeometry(const QString & /*bob*/, int /*index*/) {}
    virtual void ToolPanelShowHide(bool /*checked*/) {}
    virtual void advchkbx_techsupClick(bool /*checked*/) {}
    // The instance label: text (hidden when empty), font size and bold.
    virtual void showInstanceName(const QString & /*text*/, int /*size*/, bool /*bold*/) {}
    // A unit radio button's handler (tag 1 CGS checked, 2 °F checked, 3 "1/sec" checked).
    virtual void MeasUnitChange(int /*tag*/, bool /*first*/) {}
    // The dashboard's temperature entry.
    virtual void setDashboardTemperature(double /*v*/) {}
    // The accessory list and "Auto Detect Bath".
    virtual void showAccessory(bool /*autodetect*/, int /*index*/) {}
    // The dashboard's gain-limit box and slider.
    virtual void setGainLimit(int /*value*/) {}
    // The dashboard's automatic-tuning switch set to On (applies the automatic PID values).
    virtual void automaticTuningOn() {}
    // SetAppStyle(index, isstart).
    virtual void SetAppStyle(int /*index*/, int /*isstart*/) {}
    // The user changed the accessory list or "Auto Detect Bath" on the options page.
    virtual void accessoryChosen(int /*index*/) {}
    virtual void autoDetectClicked(bool /*checked*/) {}
    // The data and graph view's shear rates, unit lists and axis choices: shown after a restore, read
    // back into the values before a save.
    virtual void showViewSettings(const OptionValues & /*v*/) {}
    virtual void readViewSettings(OptionValues & /*v*/) {}
    // The accessory list and "Auto Detect Bath" as they show now: the accessory moves them on its own
    // (a bath found or given up by auto-detection).
    virtual void readAccessory(OptionValues & /*v*/) {}
    // Values saved from other views: the port list's selected entry and the site's connection text.
    virtual int portListIndex() const { return 0; }
    virtual QString connectionDescription() const { return {}; }
};

class InstrumentOptions {
public:
    // link (optional) queues the first bath probe of a restore.
    InstrumentOptions(SharedState &st, RegIniSettings &settings, Dialogs &dialogs, OptionsHooks &hooks,
                      LinkController *link = nullptr);

    OptionValues &values() { return v_; }
    const OptionValues &values() const { return v_; }

    // Opens the store of the connected instrument (or "NoVKTsettings"), restores it and applies the style
    // with the start flag (unsaved changes are dropped).
    void VKTsettingsAplication();
    // Reads every value into the option values and the shared state, in the restore order. A value that
    // does not convert falls back to its default (listed in fallbacks()) and the restore goes on.
    void RestoreSettings();
    // Asks "Do you wish to save Settings/Options?"; Yes writes every value. Returns whether it wrote.
    bool act_saveoptionsExecute();
    // Asks the save question (default: the dialogs' Yes/No question); true for Yes.
    std::function<bool(const QString &)> askToSave;

    // Values of the last restore that fell back to their default ("section/value").
    QStringList fallbacks() const { return fallbacks_; }

    // ---- option handlers ----
    struct DefTempResult {
        bool clamped = false; // the text became "80"
        QString hint;
        bool largeHint = false;
    };
    // The default-temperature box changed to `text` (as shown).
    DefTempResult edt_deftempChange(const QString &text);
    void edt_zeroaftrrampChange(const QString &text);
    void chk_zeroaftrrampClick(bool checked);
    // "Set Name ": the instance label takes the name, size and (when checked) bold.
    void AeroButton2Click(const QString &name, const QString &sizeText, bool bold);

    static void Split(QChar Delimiter, const QString &Str, QStringList &ListOfStrings);
    // The stored "VKTname" text of a label.
    static QString vktNameText(const QString &text, int size, bool bold);

private:
    QVariant read(int type, const char *section, const char *id, const QVariant &def);
    int readIndex(const char *section, const char *id, int def, int count);
    double readNumberText(const char *section, const char *id, double def);
    void fellBack(const char *section, const char *id);

    SharedState &st_;
    RegIniSettings &settings_;
    Dialogs &dialogs_;
    OptionsHooks &hooks_;
    LinkController *link_;
    OptionValues v_;
    QStringList fallbacks_;
};

} // namespace kv
