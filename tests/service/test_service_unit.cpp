// The service tools' logic without an instrument: the calibration line and its checks, a refused write,
// the memory parameter rows, which settings stores a restore may use, and the memory log listing.
#include "linkrig.h"

#include "core/datafolders.h"
#include "core/eventlog.h"
#include "core/globalvars.h"
#include "instrument/instmemmap.h"
#include "instrument/livedecode.h"
#include "service/calibration.h"
#include "service/memlogfiles.h"
#include "service/memoryparams.h"
#include "service/memorywrite.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// The link's refusal when asked to write without an instrument. A LinkRig here never connects, so
// each write in these tests ends with it.
const QString noInstrument = "The memory block cannot be written: no instrument is connected.";

// Members are built in declaration order, so rig and the module exist before the writer and the
// wizard take references to them.
struct WizardRig {
    LinkRig rig;
    ConfirmedMemoryWrite writer{rig.link, rig.dialogs, rig.time};
    CalibrationModule module;
    CalibrationWizard wizard{rig.st, rig.dialogs, rig.time, writer, module};

    explicit WizardRig(TCalTypes kind)
    {
        module.CalType = kind;
        fillDataPaths(rig.st);
        makeDataFolder(DataSubFolder::PLlog);
        // FormShow runs last, so the wizard opens for the chosen kind with the data folder already
        // made.
        wizard.FormShow();
    }
    // Puts count c in the live ADC slot one past the kind's enum value, the slot the wizard reads
    // for that kind.
    void count(quint16 c) { rig.st.liveadc[int(module.CalType) + 1] = c; }
    QString eventLog() const
    {
        QFile f(rig.st.com_app_data_path + EventLogFileName);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

} // namespace

TEST(CalibrationWizard, TorqueTakesItsReferencesFromTheDeviceAndTheTwoCounts)
{
    LocaleGuard c("C"); // the result lines show the locale's decimal separator
    WizardRig w(TCalTypes::Torque);
    // Torque needs no typed set points, and opening the torque wizard raises its in-calibration
    // flag.
    EXPECT_FALSE(w.wizard.setPointsVisible());
    EXPECT_TRUE(w.rig.st.TorqueCal.incal);
    EXPECT_EQ(w.wizard.subtitle(CalibrationWizard::LowPoint), "Torque Calibration");
    ASSERT_TRUE(w.wizard.next());
    EXPECT_EQ(w.wizard.body(CalibrationWizard::LowPoint),
              "Remove the cup and bob from the VKT. Click the Next button when the torque settles.");
    // Each count is placed before the next() that takes it: 1000 at the low point and 24125 at the
    // high point.
    w.count(1000);
    ASSERT_TRUE(w.wizard.next());
    w.count(24125);
    ASSERT_TRUE(w.wizard.next());
    EXPECT_EQ(w.wizard.page(), CalibrationWizard::Completion);
    // scale = (92.5 - 0) / (24125 - 1000) = 0.004 and offset = 0 - 0.004 * 1000 = -4. The
    // references 0 and 92.5 come from torque itself, not from typed set points.
    EXPECT_DOUBLE_EQ(w.rig.st.TorqueCal.scale, 92.5 / 23125);
    EXPECT_DOUBLE_EQ(w.rig.st.TorqueCal.offset, -92.5 / 23125 * 1000);
    EXPECT_EQ(w.wizard.resultLines(), (QStringList{"r1 = 0", "r2 = 92.5", "adc1 = 1000", "adc2 = 24125"}));
}

TEST(CalibrationWizard, TemperatureLineIsInOhmsPerCountAndAFallingCountGivesANegativeScale)
{
    WizardRig w(TCalTypes::Temperature);
    // Temperature set points are typed in degrees and turned into resistances by DegCToOhms before
    // the line is drawn.
    EXPECT_TRUE(w.wizard.setPointsVisible());
    w.wizard.next();
    w.wizard.setLowSetPoint(25);
    w.wizard.setHighSetPoint(200);
    w.count(20000);
    ASSERT_TRUE(w.wizard.next());
    w.count(15000);
    ASSERT_TRUE(w.wizard.next());
    const double r1 = DegCToOhms(25.0f), r2 = DegCToOhms(200.0f);
    EXPECT_DOUBLE_EQ(w.module.r1, r1);
    EXPECT_DOUBLE_EQ(w.module.r2, r2);
    // The count falls from 20000 to 15000 while the resistance rises, so scale = (r2 - r1) /
    // (15000 - 20000) is negative. The offset r1 - scale * 20000 keeps the low point on the line.
    EXPECT_DOUBLE_EQ(w.rig.st.TmptCal.scale, (r2 - r1) / -5000.0);
    EXPECT_LT(w.rig.st.TmptCal.scale, 0);
    EXPECT_DOUBLE_EQ(w.rig.st.TmptCal.offset, r1 - w.rig.st.TmptCal.scale * 20000);
}

TEST(CalibrationWizard, SetPointsStayWithinTheirRange)
{
    // A typed high set point is clamped to its kind's range: temperature to 0..200, pressure up to
    // 1200.
    struct Case {
        TCalTypes kind;
        double typed, kept;
    } cases[] = {{TCalTypes::Temperature, 250, 200}, {TCalTypes::Temperature, -5, 0},
                 {TCalTypes::Pressure, 900, 900},    {TCalTypes::Pressure, 1200, 1200},
                 {TCalTypes::Pressure, 1500, 1200}};
    for (const Case &c : cases) {
        WizardRig w(c.kind);
        w.wizard.setHighSetPoint(c.typed);
        EXPECT_EQ(w.wizard.highSetPoint(), c.kept) << c.typed;
    }
}

TEST(CalibrationWizard, CountsThatGiveNoLineKeepTheWizardOnItsPage)
{
    struct Case {
        const char *what;
        quint16 low, high;
        CalibrationWizard::Page stays;
    } cases[] = {{"no reading at the low point", 0xFFFF, 0, CalibrationWizard::LowPoint},
                 {"no reading at the high point", 1000, 0xFFFF, CalibrationWizard::HighPoint},
                 {"equal counts", 1000, 1000, CalibrationWizard::HighPoint}};
    for (const Case &c : cases) {
        WizardRig w(TCalTypes::Pressure);
        w.wizard.next();
        w.count(c.low);
        if (w.wizard.next()) {
            w.count(c.high);
            w.wizard.next();
        }
        EXPECT_EQ(w.wizard.page(), c.stays) << c.what;
        // Each refusal shows exactly one warning, mentioning pressure, and leaves the scale at 0.
        ASSERT_EQ(w.rig.dialogs.shown.size(), 1) << c.what;
        EXPECT_EQ(w.rig.dialogs.shown[0].kind, MsgKind::Warning);
        EXPECT_TRUE(w.rig.dialogs.shown[0].text.contains("pressure")) << c.what;
        EXPECT_EQ(w.rig.st.PressCal.scale, 0) << c.what;
        // A usable count moves on.
        w.count(c.stays == CalibrationWizard::LowPoint ? 1000 : 3000);
        EXPECT_TRUE(w.wizard.next()) << c.what;
    }
}

TEST(CalibrationWizard, AWriteTheLinkRefusesLeavesTheEditCopyAndLogsNothing)
{
    WizardRig w(TCalTypes::Torque);
    // The edit copy gets distinct values, so any change by the refused write would show.
    w.rig.st.nextMemRec.TqScale = 0.002f;
    w.rig.st.nextMemRec.CalDate = "20120315";
    const TMemRec before = w.rig.st.nextMemRec;
    w.wizard.next();
    w.count(1000);
    w.wizard.next();
    w.count(2000);
    w.wizard.next();
    // With no instrument the write is refused at once. The wizard stays on its completion page
    // with the not-stored status and logs no completion.
    w.wizard.FinishButtonClick();
    EXPECT_EQ(w.rig.dialogs.texts(), QStringList{noInstrument});
    EXPECT_TRUE(CompareMemRecord(w.rig.st.nextMemRec, before));
    EXPECT_EQ(w.wizard.outcome(), CalibrationWizard::Outcome::Open);
    EXPECT_EQ(w.wizard.page(), CalibrationWizard::Completion);
    EXPECT_EQ(w.wizard.status(), "The calibration was not stored in the instrument.");
    EXPECT_FALSE(w.eventLog().contains("Calibration Complete"));
}

TEST(CalibrationWizard, CancelClearsEveryInCalibrationFlagAndWritesNothing)
{
    WizardRig w(TCalTypes::Temperature);
    // The torque flag is raised by hand in a temperature wizard; cancel must clear all three flags
    // whatever the kind.
    w.rig.st.TorqueCal.incal = true;
    const TMemRec before = w.rig.st.nextMemRec;
    w.wizard.next();
    w.wizard.CalWizardCancelButtonClick();
    EXPECT_EQ(w.wizard.outcome(), CalibrationWizard::Outcome::Cancelled);
    EXPECT_FALSE(w.rig.st.TorqueCal.incal || w.rig.st.TmptCal.incal || w.rig.st.PressCal.incal);
    EXPECT_TRUE(CompareMemRecord(w.rig.st.nextMemRec, before));
    EXPECT_TRUE(w.rig.dialogs.shown.isEmpty());
}

TEST(CalibrationWizard, ButtonTagsChooseTheKind)
{
    CalibrationModule m;
    for (auto [tag, kind] : {std::pair{3, TCalTypes::Pressure}, std::pair{0, TCalTypes::Pressure},
                             std::pair{2, TCalTypes::Temperature}, std::pair{4, TCalTypes::Temperature},
                             std::pair{1, TCalTypes::Torque}}) {
        // Tags 0 and 3 both mean pressure, 2 and 4 both mean temperature, and 1 means torque.
        setCalTypeFromTag(m, tag);
        EXPECT_EQ(m.CalType, kind) << tag;
    }
}

// ---- memory parameters ----

TEST(MemoryParameters, RowsShowEveryFieldAndCopyGivesOneLineEach)
{
    // The German locale prints a decimal comma, so values that follow the locale show 0,002.
    LocaleGuard locale("de_DE");
    TMemRec m;
    m.Channel = 1;
    m.SampRate = 100;
    m.PulseRate = 700;
    m.TqScale = 0.002f;
    m.TqOff = -2;
    m.IDString = "VKT SIMULATOR";
    m.CalDate = "20120315";
    m.TorqueMult = 125;
    m.CheckSum = 77;
    const QStringList values = memParamValues(m);
    // One row per field, in a fixed order that the index checks below depend on.
    ASSERT_EQ(values.size(), 22);
    EXPECT_EQ(values[3], "100");
    EXPECT_EQ(values[4], "700");
    EXPECT_EQ(values[10], "VKT SIMULATOR");
    EXPECT_EQ(values[12], "20120315");
    EXPECT_EQ(values[16], "0,002");
    EXPECT_EQ(values[17], "-2");
    EXPECT_EQ(values[20], "125");
    EXPECT_EQ(values[21], "77");
    // The copy text has one Name=value line per row, joined by newlines with no trailing one,
    // hence 22 pieces after the split.
    const QStringList lines = memParamsText(values).split('\n');
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines.first(), "Channel=1");
    EXPECT_EQ(lines[16], "Torque Scale=0,002");
    EXPECT_EQ(lines.last(), "Checksum=77");
}

namespace {

// A store with a memory backup (and, unless rawless, the raw block).
void addBackup(RegIniSettings &s, const QString &store, bool raw = true)
{
    // Switches to the named store before saving, so each store gets its own section.
    s.setNewRegIniFile(store);
    if (raw) {
        ASSERT_TRUE(s.SaveIniSettings(rtString, "VKT Memory Parameters", "Raw VKT Memory", "\x84" "000000FFFF"));
    }
    ASSERT_TRUE(s.SaveIniSettings(rtString, "VKT Memory Parameters", "UnitSN", store));
    ASSERT_TRUE(s.SaveIniSettings(rtDouble, "VKT Memory Parameters", "TorqueScale", 0.004));
}

} // namespace

TEST(MemoryRestore, OnlyStoresThatMayBeSerialNumbersWithABackupAreOffered)
{
    LinkRig rig;
    RegIniSettings &s = rig.settings;
    // Seven stores get a backup, and one more gets only an option. Among them, only three names
    // count as possible serial numbers; a lower-case k name is kept as distinct.
    for (const char *name : {"Database", "database", "NoVKTsettings", "ABCDE", "ABCDEF", "K1234567", "k1234567"})
        addBackup(s, name);
    s.setNewRegIniFile("K7654321");
    ASSERT_TRUE(s.SaveIniSettings(rtString, "Options", "ComPort", "1"));
    QStringList offered = memoryBackupStores();
    // The listing's order is not part of the rule, so it is sorted before the comparison.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{"ABCDEF", "K1234567", "k1234567"}));
}

TEST(MemoryRestore, ATypedSerialRestoresOnlyWhenItNamesAStoreWithARawBackupExactly)
{
    struct Case {
        const char *typed;
        bool restores;
    } cases[] = {{"K1234567", true}, {"k1234567", false}, {"K1234567 ", false}, {"K12345", false},
                 {"K7777777", false}, {"Database", false}, {"", false}};
    for (const Case &c : cases) {
        LinkRig rig;
        addBackup(rig.settings, "K1234567");
        addBackup(rig.settings, "K7777777", false);
        addBackup(rig.settings, "Database");
        // Created last, this store becomes the current one and stands for the connected
        // instrument's own.
        rig.settings.CreateNewRegIniFile(true, "K5550000");
        rig.st.resetVKTparameters = true;
        rig.st.currentMemRec.TqScale = 0.002f;
        rig.st.currentMemRec.TorqueMult = 100;
        rig.st.nextMemRec = rig.st.currentMemRec;
        ConfirmedMemoryWrite writer(rig.link, rig.dialogs, rig.time);
        VKTMemMap map(rig.st, rig.dialogs, rig.settings, writer);
        map.FormShow();
        ASSERT_TRUE(map.restoreMode());
        rig.dialogs.answers = {MsgButton::Yes};
        map.Restore_btnClick(c.typed);
        // Each attempt shows the confirmation and then one result message, so there are exactly
        // two dialogs.
        ASSERT_EQ(rig.dialogs.shown.size(), 2) << c.typed;
        EXPECT_EQ(rig.dialogs.shown[0].text, "Are you sure you want to restore\rinitial VKT calibration parameters?");
        if (c.restores) {
            // Read and sent; here the link has no instrument to write to.
            EXPECT_EQ(rig.dialogs.shown[1].text, noInstrument);
            // The backup was found and sent, but the refused write leaves the restore not done.
            EXPECT_EQ(map.status(), "The memory parameters were not restored.");
        } else {
            EXPECT_EQ(rig.dialogs.shown[1].text,
                      QString("VKT number ") + c.typed +
                          " does not exist within registry or it does not contain back up of\rrestore parameters. "
                          "Contact Varnok Engineering Laboratories for further action.")
                << c.typed;
        }
        // Nothing is left for a later write, and the settings stay on the connected instrument's store.
        EXPECT_TRUE(CompareMemRecord(rig.st.nextMemRec, rig.st.currentMemRec)) << c.typed;
        // The current block's multiplier stays 100 in every case, since nothing was stored.
        EXPECT_EQ(rig.st.currentMemRec.TorqueMult, 100);
        // Reading another store's backup still leaves the settings on the connected instrument's
        // store.
        EXPECT_EQ(rig.settings.storeName(), "K5550000") << c.typed;
        EXPECT_FALSE(map.restored());
    }
}

TEST(MemoryRestore, ABackupFillsTheEditCopyAndKeepsTheInstrumentsValuesWhereItHasNone)
{
    LinkRig rig;
    addBackup(rig.settings, "K1234567");
    rig.settings.setNewRegIniFile("K1234567");
    // The backup's ID and sample rate override the instrument's. A channel of 300 does not fit its
    // field, so the instrument's 2 is kept.
    ASSERT_TRUE(rig.settings.SaveIniSettings(rtString, "VKT Memory Parameters", "ID", "VKT 2"));
    ASSERT_TRUE(rig.settings.SaveIniSettings(rtInteger, "VKT Memory Parameters", "Channel", 300));
    ASSERT_TRUE(rig.settings.SaveIniSettings(rtInteger, "VKT Memory Parameters", "Sample Rate", 50));
    TMemRec current;
    current.Channel = 2;
    current.SampRate = 100;
    current.RTDScale = 0.005f;
    current.FWVer = "2.10";
    const std::optional<TMemRec> m = readMemoryBackup(rig.settings, "K1234567", current);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->UnitSerNo, "K1234567");
    EXPECT_EQ(m->TqScale, 0.004f);
    EXPECT_EQ(m->SampRate, 50);
    // The ID comes back padded with trailing spaces to the field's fixed width.
    EXPECT_EQ(m->IDString, "VKT 2           ");
    // Beyond its byte, and missing: the instrument's own.
    EXPECT_EQ(m->Channel, 2);
    EXPECT_EQ(m->RTDScale, 0.005f);
    EXPECT_EQ(m->FWVer, "2.10");
}

// ---- memory log ----

TEST(MemoryLogViewer, ListsDayFilesNewestFirstAcrossTheYearBoundary)
{
    TempEnv env;
    // Each file holds its own name, so the shown text tells which file was read.
    const QDir dir(env.path("VKTMemLog"));
    ASSERT_TRUE(dir.mkpath("."));
    // Names of the form errorLog_MM_DD_YYYY.txt are sorted by that date, newest first, so the
    // later year comes first. errorLog_notes.txt has no date and goes last, and names without the
    // prefix or the .txt ending are left out.
    for (const char *name : {"errorLog_12_31_2025.txt", "errorLog_01_05_2026.txt", "errorLog_02_10_2025.txt",
                             "errorLog_12_30_2025.txt", "errorLog_notes.txt", "other.txt", "errorLog_01_05_2026.log"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    EXPECT_EQ(memoryLogFiles(dir.path()), (QStringList{"errorLog_01_05_2026.txt", "errorLog_12_31_2025.txt",
                                                        "errorLog_12_30_2025.txt", "errorLog_02_10_2025.txt",
                                                        "errorLog_notes.txt"}));
    // The viewer's own file need not exist; it still opens on the newest file in its folder.
    MemoLog log(dir.filePath("errorLog_03_01_2026.txt"));
    log.FormShow();
    EXPECT_EQ(log.selected(), 0);
    EXPECT_EQ(log.text(), "errorLog_01_05_2026.txt");
    // Row 3 is the fourth file of the newest-first list.
    log.LogfileListBoxClick(3);
    EXPECT_EQ(log.text(), "errorLog_02_10_2025.txt");
}

TEST(MemoryLogViewer, ShowsTheFileUnchangedAndNothingWhenThereIsNone)
{
    TempEnv env;
    const QDir dir(env.path("VKTMemLog"));
    ASSERT_TRUE(dir.mkpath("."));
    // An empty folder gives no list, no selection (-1), no text and no error.
    MemoLog empty(dir.filePath("errorLog_01_15_2026.txt"));
    empty.FormShow();
    EXPECT_TRUE(empty.files().isEmpty());
    EXPECT_EQ(empty.selected(), -1);
    EXPECT_EQ(empty.text(), "");
    EXPECT_EQ(empty.error(), "");

    // The text has CRLF line ends, a tab and a two-byte UTF-8 sequence, all of which must come
    // back exactly.
    const QByteArray text = QByteArray(65, '-') + "\r\nAction: Error Event\r\nLog entry created at 01/15/2026  10:00:00\r\n"
                                                  "TempMemRec<>nextMemRec parameters are set to currentMemRec\r\n" +
                            QByteArray(65, '-') + "\r\n\xc2\xb0\t\r\n";
    QFile f(dir.filePath("errorLog_01_15_2026.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    MemoLog log(f.fileName());
    log.FormShow();
    EXPECT_EQ(log.text(), QString::fromUtf8(text));
    // A file that went away meanwhile says so and shows nothing.
    ASSERT_TRUE(QFile::remove(f.fileName()));
    // The listed file is gone when selected, so the viewer clears its text and names the file in
    // its error.
    log.LogfileListBoxClick(0);
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(log.error().contains("errorLog_01_15_2026.txt"));
}
