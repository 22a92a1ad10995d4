// The service windows offscreen: the calibration wizard's pages and entries, the memory parameter
// window's rows, Copy and restore controls, the memory log viewer, and how the main window opens them.
#include "linkrig.h"
#include "mainrig.h"
#include "recordingdispatcher.h"

#include "core/datafolders.h"
#include "mainwindow/servicepart.h"
#include "service/calibrationwizardview.h"
#include "service/lincheckwindow.h"
#include "service/memorylogview.h"
#include "service/vktmemmapwindow.h"
#include "widgets/numedit.h"

#include <guidriver.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// Shorthand for finding the named push button under w.
QPushButton *button(QWidget *w, const char *name) { return child<QPushButton>(w, name); }

} // namespace

TEST(CalibrationWizardWindow, WalksThePagesWithLiveReadingsAndEntriesOnlyWhereTheKindHasThem)
{
    LocaleGuard c("C"); // readings show the locale's decimal separator
    LinkRig rig;
    CalibrationModule module;
    module.CalType = TCalTypes::Pressure;
    // The rig's clock fills both of the wizard's time parameters.
    TCalibrationWizard w(rig.st, rig.dialogs, rig.time, rig.link, rig.time, module);
    w.show();
    auto *pages = child<QStackedWidget>(&w, "CalWizard");
    EXPECT_EQ(w.windowTitle(), "VKT Calibration Wizard");
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(child<QLabel>(&w, "lbl_calsubtitle")->text(), "Pressure Calibration");
    // Page 0 is the introduction, so there is nothing to go back to.
    EXPECT_FALSE(button(&w, "BackButton")->isEnabled());
    button(&w, "NextButton")->click();
    ASSERT_EQ(pages->currentIndex(), 1);
    auto *low = child<TNumEdit>(&w, "edt_lowsetpoint");
    EXPECT_TRUE(low->isVisible());
    // The pressure entry allows up to 1200 psi, the same limit the wizard clamps a typed high
    // point to.
    EXPECT_EQ(low->Maximum(), 1200);
    EXPECT_EQ(child<QLabel>(&w, "lbl_lowunit")->text(), "psi");

    // Pressure's count sits in liveadc[3] and its value in livedata[4]; the reading label changes
    // only when liveRecordHandled is emitted.
    rig.st.liveadc[3] = 5500;
    rig.st.livedata[4] = 100;
    emit rig.link.liveRecordHandled();
    EXPECT_EQ(child<QLabel>(&w, "lbl_lowreading")->text(), "Reading now: count 5500 = 100.0 psi");
    low->setValue(100);
    button(&w, "NextButton")->click();
    ASSERT_EQ(pages->currentIndex(), 2);
    // The high count is placed before Next. Against 5500 it gives scale (900 - 100) / (45500 -
    // 5500) = 0.02.
    rig.st.liveadc[3] = 45500;
    child<TNumEdit>(&w, "edt_highsetpoint")->setValue(900);
    button(&w, "NextButton")->click();
    ASSERT_EQ(pages->currentIndex(), 3);
    EXPECT_TRUE(child<QLabel>(&w, "lbl_calresults")->text().startsWith("r1 = 100\nr2 = 900\nadc1 = 5500\nadc2 = 45500"));
    EXPECT_FALSE(button(&w, "NextButton")->isVisible());
    EXPECT_TRUE(button(&w, "FinishButton")->isVisible());
    EXPECT_DOUBLE_EQ(rig.st.PressCal.scale, 800.0 / 40000);

    // Finish with no instrument: refused, and the wizard says the calibration was not stored.
    button(&w, "FinishButton")->click();
    // A refused write keeps the window open on its last page with the not-stored status.
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(child<QLabel>(&w, "lbl_calstatus")->text(), "The calibration was not stored in the instrument.");
    button(&w, "BackButton")->click();
    // Cancel rejects the dialog, even after going back a page.
    button(&w, "CalWizardCancelButton")->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
}

TEST(CalibrationWizardWindow, TorqueHasNoSetPointEntries)
{
    LinkRig rig;
    CalibrationModule module;
    // The module's default kind gives the torque pages.
    TCalibrationWizard w(rig.st, rig.dialogs, rig.time, rig.link, rig.time, module);
    w.show();
    button(&w, "NextButton")->click();
    // Torque takes its references from the device, so neither the entry nor its label is shown.
    EXPECT_FALSE(child<TNumEdit>(&w, "edt_lowsetpoint")->isVisible());
    EXPECT_FALSE(child<QLabel>(&w, "lbl_lowsetpoint")->isVisible());
    EXPECT_EQ(child<QLabel>(&w, "lbl_lowtext")->text(),
              "Remove the cup and bob from the VKT. Click the Next button when the torque settles.");
}

TEST(MemoryParameterWindow, ShowsTheConnectedBlockCopiesItAndOffersRestoreOnlyForALostBlock)
{
    // Runs once with a good block and once with a lost one; only the lost block shows the restore
    // button and the serial entry.
    for (const bool lost : {false, true}) {
        LinkRig rig;
        rig.st.currentMemRec.UnitSerNo = "K1234567";
        rig.st.currentMemRec.TorqueMult = 100;
        rig.st.nextMemRec = rig.st.currentMemRec;
        rig.st.nextMemRec.TorqueMult = 250; // an edit not written
        rig.st.resetVKTparameters = lost;
        TVKTMemMapForm w(rig.st, rig.dialogs, rig.settings, rig.link, rig.time);
        w.show();
        EXPECT_EQ(w.windowTitle(), "VKT Memory Parameters");
        auto *list = child<QTableWidget>(&w, "ValueListEditor1");
        ASSERT_EQ(list->rowCount(), 22);
        EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Parameter");
        EXPECT_EQ(list->item(9, 0)->text(), "Unit S/N");
        EXPECT_EQ(list->item(9, 1)->text(), "K1234567");
        // Row 20 shows the current block's multiplier, 100, not the unwritten 250 in the edit
        // copy.
        EXPECT_EQ(list->item(20, 1)->text(), "100");
        EXPECT_EQ(child<QPushButton>(&w, "Restore_btn")->isVisible(), lost);
        EXPECT_EQ(child<QLineEdit>(&w, "edt_vktsn")->isVisible(), lost);

        // The copy button puts one Name=value line per row on the clipboard and confirms with a
        // message.
        button(&w, "AdvSmoothButton1")->click();
        const QStringList lines = QApplication::clipboard()->text().split('\n');
        EXPECT_EQ(lines.size(), 22);
        EXPECT_EQ(lines.value(9), "Unit S/N=K1234567");
        EXPECT_EQ(rig.dialogs.texts(), QStringList{"VKT Parameters Copied to the Clipboard"});
        button(&w, "ok_btn")->click();
        EXPECT_FALSE(w.isVisible());
        // Closing with OK writes nothing back into the edit copy.
        EXPECT_EQ(rig.st.nextMemRec.TorqueMult, 250);
    }
}

TEST(MemoryLogViewerWindow, OpensOnTheNewestLogAndOnlyCancelCloses)
{
    TempEnv env;
    const QDir dir(env.path("VKTMemLog"));
    ASSERT_TRUE(dir.mkpath("."));
    for (const char *name : {"errorLog_12_31_2025.txt", "errorLog_01_05_2026.txt"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("Action: ") + name + "\n");
    }
    RecordingDialogs dialogs;
    TMemoLog w(dir.filePath("errorLog_01_05_2026.txt"), dialogs);
    w.show();
    // The title ends in two spaces and is compared exactly.
    EXPECT_EQ(w.windowTitle(), "VKT Read/Write Memory Log  ");
    auto *files = child<QListWidget>(&w, "LogfileListBox");
    ASSERT_EQ(files->count(), 2);
    EXPECT_EQ(files->item(0)->text(), "errorLog_01_05_2026.txt");
    // The window opens on the newest file, row 0, and shows its content.
    EXPECT_EQ(files->currentRow(), 0);
    auto *memo = child<QPlainTextEdit>(&w, "Memo1");
    EXPECT_EQ(memo->toPlainText(), "Action: errorLog_01_05_2026.txt\n");
    // Changing the current row loads the other file at once.
    files->setCurrentRow(1);
    EXPECT_EQ(memo->toPlainText(), "Action: errorLog_12_31_2025.txt\n");
    button(&w, "copy_btn")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "Action: errorLog_12_31_2025.txt\n");
    EXPECT_EQ(dialogs.texts(), QStringList{"Log Copied to  the Clip Board"});
    // close() is ignored; only the cancel button hides the window.
    w.close();
    EXPECT_TRUE(w.isVisible());
    button(&w, "cancel_btn")->click();
    EXPECT_FALSE(w.isVisible());
}

TEST(ServiceCommands, TheVktButtonAndTheMemoryBlockQuestionOpenTheirWindows)
{
    MainRig rig;
    QStringList opened;
    QString firstRow;
    // Modal dialogs are intercepted: each title is recorded and the first parameter row captured,
    // and returning 0 ends them at once.
    rig.window().runModal = [&](QDialog &d) {
        opened << d.windowTitle();
        d.show();
        if (auto *list = d.findChild<QTableWidget *>("ValueListEditor1"))
            firstRow = list->item(0, 0)->text() + "=" + list->item(0, 1)->text();
        return 0;
    };
    auto *vkt = rig.window().command("btn_qkaccess");
    ASSERT_NE(vkt, nullptr);
    EXPECT_EQ(vkt->toolTip(), "VKT Memory");
    // A click on a disabled button does nothing, so each command is enabled by hand before it is
    // clicked.
    vkt->setEnabled(true); // as when an instrument is connected
    vkt->click();
    rig.window().showMemoryLogViewer();
    EXPECT_EQ(opened, (QStringList{"VKT Memory Parameters", "VKT Read/Write Memory Log  "}));
    // With no instrument, the window shows a default block whose channel is 0.
    EXPECT_EQ(firstRow, "Channel=0");

    // The Calibrate buttons open the wizard of their kind, though their tool bar stays hidden.
    rig.window().runModal = [&](QDialog &d) {
        d.show();
        opened << child<QLabel>(&d, "lbl_calsubtitle")->text();
        return 0;
    };
    rig.window().ribbonToolBar("advtlbr_cal")->setEnabled(true);
    for (const char *name : {"advglwbtn_calpress", "advglwbtn_caltmpt"}) {
        auto *b = rig.window().command(name);
        ASSERT_NE(b, nullptr);
        b->setEnabled(true);
        b->click();
    }
    EXPECT_EQ(opened.mid(2), (QStringList{"Pressure Calibration", "Temperature Calibration"}));
    // The service part keeps the kind of the last wizard opened.
    EXPECT_EQ(rig.program->servicePart().calibration().CalType, TCalTypes::Temperature);
}

namespace {

// The check window on a link with no port: the readings are the test's, its waits moved on by hand.
struct CheckWindow {
    // form is built in the initializer list from rig and dispatcher, which are declared before it
    // and so already exist.
    explicit CheckWindow(int mode, const char *bob = "B1") : form(rig.st, rig.dialogs, rig.time, rig.time, dispatcher, mode)
    {
        // The instrument is marked connected, with a bob, geometry constants and a torque
        // multiplier, so checks can run without a port. The data path sits under the test's own
        // temporary folder.
        rig.st.vktconnected = true;
        rig.st.geometry.bob = QLatin1String(bob);
        rig.st.geometry.smc = 1000;
        rig.st.geometry.src = 1;
        rig.st.currentMemRec.TorqueMult = 100;
        rig.st.com_app_data_path = rig.env.path("PLlog/");
        QDir().mkpath(rig.st.com_app_data_path);
        form.show();
    }
    QString result() { return child<QLabel>(&form, "lbl_result")->text(); }

    LinkRig rig;
    RecordingDispatcher dispatcher;
    TLinCheckForm form;
};

} // namespace

TEST(LinCheckWindow, CaptionIntroAndEntryFollowTheMode)
{
    struct Case {
        int mode;
        const char *caption, *intro, *resultCaption;
        bool viscosity;
    };
    // Mode 1 is the linearity check, the only one with a viscosity entry; mode 2 is the bounce
    // check.
    for (const Case c : {Case{1, "VKT Linearity Check",
                              "A fluid with a viscosity of 1000 cp is recommended.  Please enter the actual fluid "
                              "viscosity (cp) below.",
                              "Linearity", true},
                         Case{2, "VKT Bounce Check",
                              "A fluid with a viscosity of around 12,500 cp is recommended for this test.", "Bounce",
                              false}}) {
        CheckWindow w(c.mode);
        EXPECT_EQ(w.form.windowTitle(), c.caption);
        EXPECT_EQ(child<QLabel>(&w.form, "lbl_intro")->text(), c.intro);
        EXPECT_EQ(child<QLabel>(&w.form, "lbl_rescap")->text(), c.resultCaption);
        EXPECT_EQ(w.result(), "0.0");
        auto *visc = child<QLineEdit>(&w.form, "edt_fluidvisc");
        EXPECT_EQ(visc->isVisible(), c.viscosity) << c.mode;
        EXPECT_EQ(visc->text(), "0");
        EXPECT_EQ(visc->maxLength(), 5);
        EXPECT_EQ(button(&w.form, "btn_run")->text(), "&Run");
        EXPECT_EQ(button(&w.form, "btn_cancel")->text(), "&Cancel");
    }
}

TEST(LinCheckWindow, ALinearityRunShowsItsResultAndStopsTheMotor)
{
    CheckWindow w(1);
    // A fluid the B1 constants give 20 to 200 rpm for (the tenth speed is 182).
    child<QLineEdit>(&w.form, "edt_fluidvisc")->setText("200");
    button(&w.form, "btn_run")->click();
    ASSERT_EQ(w.form.checks().running(), CheckSequence::Kind::Linearity);
    EXPECT_FALSE(button(&w.form, "btn_run")->isEnabled());
    EXPECT_EQ(w.dispatcher.sent.first(), (RecordingDispatcher::Sent{wm_startlinchk, 10, 0}));
    // Each point supplies readings for the speed just set, then advance() moves the check on to
    // its next point.
    for (int i = 0; i < lin_numpoints; ++i) {
        // A Newtonian fluid: shear stress in proportion to the shear rate of the speed.
        w.rig.st.livedata[7] = w.rig.st.curr_rpm;
        // Stress at exactly twice the rate at every speed gives a perfectly linear result of 1.0.
        w.rig.st.livedata[6] = 2 * w.rig.st.curr_rpm;
        w.form.checks().advance();
    }
    EXPECT_EQ(w.result(), LinearityResultText(true, 1.0));
    EXPECT_TRUE(button(&w.form, "btn_run")->isEnabled());
    // Ending the linearity run sets the speed back to 0.
    EXPECT_EQ(w.rig.st.curr_rpm, 0);
    EXPECT_TRUE(w.rig.dialogs.shown.isEmpty()) << w.rig.dialogs.texts().join('|').toStdString();

    // A viscosity the bob cannot check: refused with its message, Run ready again.
    child<QLineEdit>(&w.form, "edt_fluidvisc")->setText("24");
    button(&w.form, "btn_run")->click();
    // 24 cp lies outside what the B1 bob can check, so Run is refused with that message and
    // enabled again.
    EXPECT_EQ(w.rig.dialogs.texts(), QStringList{linViscosityUnsuitableText});
    EXPECT_TRUE(button(&w.form, "btn_run")->isEnabled());
}

TEST(LinCheckWindow, CancelDuringABounceClosesTheWindowWhenTheCheckHasEnded)
{
    CheckWindow w(2, "B5");
    button(&w.form, "btn_run")->click();
    ASSERT_EQ(w.form.checks().running(), CheckSequence::Kind::Bounce);
    // The bounce check turns the motor at 30 rpm.
    EXPECT_EQ(w.rig.st.curr_rpm, 30);
    w.form.checks().advance(); // the motor has settled
    for (int i = 0; i < 60; ++i) {
        // Torque cycles through 10, 11 and 12 over the samples.
        w.rig.st.livedata[1] = 10 + i % 3;
        w.form.checks().advance();
    }
    button(&w.form, "btn_cancel")->click();
    EXPECT_TRUE(w.form.isVisible()) << "a check has no stop of its own";
    // Pressing cancel mid-check only disables the button.
    EXPECT_FALSE(button(&w.form, "btn_cancel")->isEnabled());
    // The remaining samples up to bounce_samples end the check, which then hides the window as
    // rejected because cancel was pressed.
    for (int i = 60; i < bounce_samples; ++i) {
        w.rig.st.livedata[1] = 10 + i % 3;
        w.form.checks().advance();
    }
    EXPECT_EQ(w.result(), QLocale().toString(1.0, 'f', 1)); // half of 12 - 10
    EXPECT_EQ(child<QLabel>(&w.form, "lbl_resunit")->text(), "% torque");
    EXPECT_FALSE(w.form.isVisible());
    EXPECT_EQ(w.form.result(), QDialog::Rejected);
    EXPECT_EQ(w.rig.st.curr_rpm, 30) << "the bounce check leaves the motor turning";
}

TEST(ServiceCommands, TheHiddenCheckButtonsOpenTheCheckWindowForTheBobsItChecks)
{
    MainRig rig;
    QStringList opened;
    rig.window().runModal = [&](QDialog &d) {
        opened << d.windowTitle();
        return 0;
    };
    auto click = [&](const char *name) {
        auto *b = rig.window().command(name);
        ASSERT_NE(b, nullptr);
        b->setEnabled(true);
        b->click();
    };
    rig.window().ribbonToolBar("advtlbr_cal")->setEnabled(true);
    rig.st().geometry.bob = "B3";
    click("advglwbtn_callinearity");
    // B3 is refused with a message and opens no window; below, B5 opens both check windows.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(rig.dialogs.texts(), QStringList{"Linearity can only be checked with a B1 or B5 bob"});
    rig.st().geometry.bob = "B5";
    click("advglwbtn_callinearity");
    click("advglwbtn_calbounce");
    EXPECT_EQ(opened, (QStringList{"VKT Linearity Check", "VKT Bounce Check"}));
}
