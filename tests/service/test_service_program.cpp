// The service tools in the program on vkt-sim: an instrument whose memory block goes bad offers the
// memory log, and the VKT window then restores the block from its backup and ends the program.
#include "mainrig.h"

#include "instrument/instmemmap.h"
#include "service/memoryparams.h"
#include "simprocess.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

// The question's text must match character for character, its \r breaks included, or the count of
// asked questions will not find it.
const QString badBlockQuestion = "VKT sends to PC invalid memory block parameters. Would you like to restor "
                                 "parameters?\r*Click Yes to restore parameters\r*Click No to view connection "
                                 "attempt log \r*Click Retry to re-attempt connection";

TEST(ServiceInProgram, ALostBlockShowsTheLogAndIsRestoredFromItsBackupThenTheProgramEnds)
{
    TempEnv env;
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--serial", "K1234567", "--fluid", "newtonian:500", "--step-per-poll"}))
        << sim.error().toStdString();
    MainRig::setExtraPorts({sim.portPath() + "|usb|FT1234"});
    MainRig rig(&env);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.st().vktconnected) << rig.dialogs.texts().join('\n').toStdString() << rig.modalBoxes.join('\n').toStdString();
    // Taken while the block is still good, so that the restored block can be compared against it
    // at the end.
    const TMemRec backup = rig.st().currentMemRec;

    QStringList opened;
    QString logShown;
    bool restoring = false;
    // Each modal dialog the main window opens comes here instead of a real event loop. Its title
    // is recorded and the memory log's text is captured. The memory parameter window is driven
    // through a restore, and returning 0 ends any other dialog unanswered.
    rig.window().runModal = [&](QDialog &d) {
        opened << d.windowTitle();
        d.show();
        if (d.objectName() == "MemoLog") {
            logShown = d.findChild<QWidget *>("Memo1")->property("plainText").toString();
            return 0;
        }
        if (d.objectName() != "VKTMemMapForm")
            return 0;
        auto *serial = d.findChild<QLineEdit *>("edt_vktsn");
        EXPECT_TRUE(serial && serial->isVisible());
        if (!serial)
            return 0;
        // The typed serial names the store that holds the backup, and the Yes answer goes to the
        // restore's confirmation question.
        serial->setText("K1234567");
        rig.dialogs.answers = {MsgButton::Yes};
        restoring = true;
        d.findChild<QPushButton *>("Restore_btn")->click();
        // The window hides itself once the restore finishes, so its result is read only after
        // that.
        LinkRig::waitFor([&] { return !d.isVisible(); }, 10000);
        return d.result();
    };

    // The block read again comes back without its identification five times: the question, answered No.
    rig.dialogs.answers = {MsgButton::No};
    // Five bad reads in a row make the resend fail and raise the question. Answering No opens the
    // log rather than a restore.
    ASSERT_TRUE(sim.badBlock("novkt", 5));
    rig.window().send(wm_ResendReadMem);
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().resetVKTparameters; }, 10000));
    EXPECT_EQ(rig.dialogs.count(badBlockQuestion), 1);
    EXPECT_EQ(opened, QStringList{"VKT Read/Write Memory Log  "});
    EXPECT_TRUE(logShown.contains("RESENDING REQUEST TO READ VKT MEMORY BLOCK......:"));
    EXPECT_FALSE(rig.st().vktconnected);

    auto *vkt = rig.window().command("btn_qkaccess");
    ASSERT_TRUE(vkt->isEnabled());
    vkt->click();
    ASSERT_TRUE(restoring);
    EXPECT_EQ(opened.last(), "VKT Memory Parameters");
    EXPECT_EQ(rig.dialogs.count(restoreCompleteText()), 1);
    // A finished restore ends the program, which hides the main window.
    EXPECT_FALSE(rig.window().isVisible());

    QFile f(sim.statePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TMemRec stored;
    ASSERT_TRUE(DecodeScratchPad(f.readAll().trimmed(), stored));
    EXPECT_EQ(stored.TorqueMult, 0);
    // The restore stores a zero torque multiplier and its own checksum. Both are copied from the
    // backup before every other field is compared.
    stored.TorqueMult = backup.TorqueMult;
    stored.CheckSum = backup.CheckSum;
    EXPECT_TRUE(CompareMemRecord(stored, backup));
}

} // namespace
