// The service windows offscreen: the calibration wizard's pages and entries, the memory parameter
// window's rows, Copy and restore controls, the memory log viewer, and how the main window opens them.
#include "linkrig.h"
#include "mainrig.h"

#include "core/datafolders.h"
#include "mainwindow/servicepart.h"
#include "service/calibrationwizardview.h"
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

QPushButton *button(QWidget *w, const char *name) { return child<QPushButton>(w, name); }

} // namespace

TEST(CalibrationWizardWindow, WalksThePagesWithLiveReadingsAndEntriesOnlyWhereTheKindHasThem)
{
    LinkRig rig;
    CalibrationModule module;
    module.CalType = TCalTypes::Pressure;
    TCalibrationWizard w(rig.st, rig.dialogs, rig.time, rig.link, rig.time, module);
    w.show();
    auto *pages = child<QStackedWidget>(&w, "CalWizard");
    EXPECT_EQ(w.windowTitle(), "VKT Calibration Wizard");
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(child<QLabel>(&w, "lbl_calsubtitle")->text(), "Pressure Calibration");
    EXPECT_FALSE(button(&w, "BackButton")->isEnabled());
    button(&w, "NextButton")->click();
    ASSERT_EQ(pages->currentIndex(), 1);
    auto *low = child<TNumEdit>(&w, "edt_lowsetpoint");
    EXPECT_TRUE(low->isVisible());
    EXPECT_EQ(low->Maximum(), 1200);
    EXPECT_EQ(child<QLabel>(&w, "lbl_lowunit")->text(), "psi");

    rig.st.liveadc[3] = 5500;
    rig.st.livedata[4] = 100;
    emit rig.link.liveRecordHandled();
    EXPECT_EQ(child<QLabel>(&w, "lbl_lowreading")->text(), "Reading now: count 5500 = 100.0 psi");
    low->setValue(100);
    button(&w, "NextButton")->click();
    ASSERT_EQ(pages->currentIndex(), 2);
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
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(child<QLabel>(&w, "lbl_calstatus")->text(), "The calibration was not stored in the instrument.");
    button(&w, "BackButton")->click();
    button(&w, "CalWizardCancelButton")->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
}

TEST(CalibrationWizardWindow, TorqueHasNoSetPointEntries)
{
    LinkRig rig;
    CalibrationModule module;
    TCalibrationWizard w(rig.st, rig.dialogs, rig.time, rig.link, rig.time, module);
    w.show();
    button(&w, "NextButton")->click();
    EXPECT_FALSE(child<TNumEdit>(&w, "edt_lowsetpoint")->isVisible());
    EXPECT_FALSE(child<QLabel>(&w, "lbl_lowsetpoint")->isVisible());
    EXPECT_EQ(child<QLabel>(&w, "lbl_lowtext")->text(),
              "Remove the cup and bob from the VKT. Click the Next button when the torque settles.");
}

TEST(MemoryParameterWindow, ShowsTheConnectedBlockCopiesItAndOffersRestoreOnlyForALostBlock)
{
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
        EXPECT_EQ(list->item(20, 1)->text(), "100");
        EXPECT_EQ(child<QPushButton>(&w, "Restore_btn")->isVisible(), lost);
        EXPECT_EQ(child<QLineEdit>(&w, "edt_vktsn")->isVisible(), lost);

        button(&w, "AdvSmoothButton1")->click();
        const QStringList lines = QApplication::clipboard()->text().split('\n');
        EXPECT_EQ(lines.size(), 22);
        EXPECT_EQ(lines.value(9), "Unit S/N=K1234567");
        EXPECT_EQ(rig.dialogs.texts(), QStringList{"VKT Parameters Copied to the Clipboard"});
        button(&w, "ok_btn")->click();
        EXPECT_FALSE(w.isVisible());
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
    EXPECT_EQ(w.windowTitle(), "VKT Read/Write Memory Log  ");
    auto *files = child<QListWidget>(&w, "LogfileListBox");
    ASSERT_EQ(files->count(), 2);
    EXPECT_EQ(files->item(0)->text(), "errorLog_01_05_2026.txt");
    EXPECT_EQ(files->currentRow(), 0);
    auto *memo = child<QPlainTextEdit>(&w, "Memo1");
    EXPECT_EQ(memo->toPlainText(), "Action: errorLog_01_05_2026.txt\n");
    files->setCurrentRow(1);
    EXPECT_EQ(memo->toPlainText(), "Action: errorLog_12_31_2025.txt\n");
    button(&w, "copy_btn")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "Action: errorLog_12_31_2025.txt\n");
    EXPECT_EQ(dialogs.texts(), QStringList{"Log Copied to  the Clip Board"});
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
    vkt->setEnabled(true); // as when an instrument is connected
    vkt->click();
    rig.window().showMemoryLogViewer();
    EXPECT_EQ(opened, (QStringList{"VKT Memory Parameters", "VKT Read/Write Memory Log  "}));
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
    EXPECT_EQ(rig.program->servicePart().calibration().CalType, TCalTypes::Temperature);
}
