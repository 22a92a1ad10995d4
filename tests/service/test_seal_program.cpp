// The service tools in the program against vkt-sim: the Lip Seal ribbon after the instrument is found,
// its usage stored at close, the torque-multiplier view and drop-down, and the checks' progress notes.
#include "mainrig.h"

#include "datastore/sqlexec.h"
#include "instrument/vktcomms.h"
#include "service/lipseal.h"
#include "service/sealstore.h"
#include "service/tqmgraphview.h"
#include "service/torquemult.h"
#include "service/tqmultpanelview.h"
#include "simprocess.h"
#include "widgets/smartmessage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QLocale>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

// Passed to the sim as its serial; the ribbon label and the stored row are checked against it.
const QString serial = QStringLiteral("K7654321");

class SealProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start({"--serial", serial, "--fluid", "newtonian:500", "--step-per-poll"})) << sim.error().toStdString();
        // The extra port is registered before MainRig is built, so the program can find the sim on
        // it. Every test starts with start() succeeding and the instrument connected.
        MainRig::setExtraPorts({sim.portPath() + "|usb|FT0001"});
        rig = std::make_unique<MainRig>(&env);
        ASSERT_TRUE(rig->start());
        ASSERT_TRUE(rig->st().vktconnected);
    }
    QString label(const char *name) { return rig->window().findChild<QLabel *>(QLatin1String(name))->text(); }
    // Reads the current seal row over the program's own connection and dialect, so a test sees
    // what was stored, not the in-memory timer.
    std::optional<SealRow> storedSeal()
    {
        TQorDataModule1 &dm = rig->program->dataModule();
        return SealStore(dm.connection(), *dm.dialect()).current(serial);
    }

    TempEnv env;
    SimProcess sim;
    std::unique_ptr<MainRig> rig;
};

// A newly found instrument shows its serial, today's date, zero days, zero time and reminder 7.
// Its row exists at once, and the reset command is enabled.
TEST_F(SealProgram, TheLipSealRibbonShowsTheNewInstrumentsSealAndTheCloseStoresItsUsage)
{
    EXPECT_EQ(label("lbl_seal"), serial);
    EXPECT_EQ(label("lbl_installed"), QLocale().toString(rig->time.now().date(), QLocale::ShortFormat));
    EXPECT_EQ(label("lbl_days"), QStringLiteral("0"));
    EXPECT_EQ(label("lbl_hhmmss"), QStringLiteral("00:00:00"));
    EXPECT_EQ(rig->window().findChild<QSpinBox *>(QStringLiteral("spn_reminder"))->value(), 7);
    ASSERT_TRUE(storedSeal());
    EXPECT_TRUE(rig->window().command(QStringLiteral("advglwbtn_sealreset"))->isEnabled());

    // The motor turns: the window's own tick counts the running time.
    GotoSpeed(rig->st(), 100, 0);
    ASSERT_TRUE(LinkRig::waitFor([&] { return label("lbl_hhmmss") != QLatin1String("00:00:00"); }, 10000));
    GotoSpeed(rig->st(), 0, 0);
    const QString counted = rig->st().LipSeal_Timer.ls_hhmmss;
    EXPECT_TRUE(rig->window().close());
    rig->program->dataModule().DatabaseConnected();
    const std::optional<SealRow> row = storedSeal();
    ASSERT_TRUE(row);
    // The timer may still advance between reading counted and the close, so the stored value is
    // only required to be at least counted and equal to the final timer.
    EXPECT_GE(ReverseTime(row->hhmmss, true), ReverseTime(counted, true));
    EXPECT_EQ(row->hhmmss, rig->st().LipSeal_Timer.ls_hhmmss);
}

TEST_F(SealProgram, TheRibbonButtonOpensTheViewAndTheDropDownShowsTheMultiplier)
{
    auto *dd = rig->window().findChild<TqMultDropDown *>(QStringLiteral("tqmult_dd"));
    ASSERT_NE(dd, nullptr);
    EXPECT_TRUE(dd->isEnabled());
    EXPECT_EQ(dd->currentText(), QString::number(rig->st().currentMemRec.TorqueMult));
    // The ribbon button switches to the torque-multiplier view; opening the drop-down then leaves
    // no view current.
    rig->window().command(QStringLiteral("AdvTRQ_GlowBttn"))->click();
    EXPECT_EQ(rig->window().currentFrame(), int(Ttms_MainForm::TorqueMultView));
    EXPECT_NE(rig->window().findChild<Tfram_TqMGraph *>(QStringLiteral("fram_TqMGraph1")), nullptr);
    // Dropping the calculator down hides the views.
    dd->showPopup();
    EXPECT_EQ(rig->window().currentFrame(), -1);
    EXPECT_TRUE(dd->panelShown());
    dd->hidePopup();
}

// 0 and 70000 are refused without starting a write, with one refusal box each. A write the sim
// drops leaves the box at the held value both during and after it. 250 appears only once the write
// is done and the memory record holds 250.
TEST_F(SealProgram, TheDropDownsBoxChangesOnlyWithAWriteTheInstrumentReadsBack)
{
    auto *dd = rig->window().findChild<TqMultDropDown *>(QStringLiteral("tqmult_dd"));
    ASSERT_NE(dd, nullptr);
    const QString held = QString::number(rig->st().currentMemRec.TorqueMult);
    ASSERT_EQ(dd->currentText(), held);
    LinkController &link = rig->window().link();
    auto accept = [&](const QString &text) {
        dd->showPopup();
        dd->panel()->AdvEdit3->setText(text);
        dd->panel()->acceptButton->click();
    };

    // Values the instrument cannot take are refused: the box keeps the instrument's.
    for (const char *refused : {"0", "70000"}) {
        accept(QLatin1String(refused));
        EXPECT_EQ(dd->currentText(), held) << refused;
        EXPECT_FALSE(link.memoryWriteBusy());
    }
    EXPECT_EQ(rig->dialogs.count(tqmAcceptRefusedText), 2);

    // A write the instrument does not keep: still the instrument's value, during the write and after it.
    ASSERT_TRUE(sim.dropWrites(3));
    accept(QStringLiteral("321"));
    EXPECT_TRUE(link.memoryWriteBusy());
    EXPECT_EQ(dd->currentText(), held);
    ASSERT_TRUE(LinkRig::waitFor([&] { return !link.memoryWriteBusy(); }, 20000));
    // A short extra wait lets any late update reach the box before it is checked again.
    LinkRig::waitFor([] { return false; }, 50);
    EXPECT_EQ(dd->currentText(), held);
    EXPECT_EQ(rig->st().currentMemRec.TorqueMult, held.toInt());

    // A write read back: the box shows it once the instrument holds it.
    accept(QStringLiteral("250"));
    EXPECT_EQ(dd->currentText(), held);
    ASSERT_TRUE(LinkRig::waitFor([&] { return !link.memoryWriteBusy(); }, 20000));
    EXPECT_EQ(rig->st().currentMemRec.TorqueMult, 250);
    EXPECT_EQ(dd->currentText(), QStringLiteral("250"));
}

TEST_F(SealProgram, ProgressNotesOfTheChecks)
{
    SmartMessage &notes = rig->window().smartMessage();
    notes.clear();
    // With arguments 10,0 one linearity note appears; 10,2 clears the notes; 0,1 shows one bounce
    // note.
    rig->window().send(wm_startlinchk, 10, 0);
    ASSERT_EQ(notes.notes().size(), 1);
    EXPECT_EQ(notes.notes()[0]->text(), QStringLiteral("Checking VKT Linearity"));
    rig->window().send(wm_startlinchk, 10, 2);
    EXPECT_TRUE(notes.notes().isEmpty());
    rig->window().send(wm_startlinchk, 0, 1);
    ASSERT_EQ(notes.notes().size(), 1);
    EXPECT_EQ(notes.notes()[0]->text(), QStringLiteral("Checking VKT Bounce"));
}

TEST_F(SealProgram, SealHistoryOpensAsAWindowOfItsOwn)
{
    rig->window().command(QStringLiteral("advglwbtn_sealhist"))->click();
    // Opening Seal History is recorded as a modal box of its own.
    EXPECT_EQ(rig->modalBoxes, QStringList{QStringLiteral("Seal History")});
}

TEST_F(SealProgram, TheEndOfARunStoresTheUsage)
{
    GotoSpeed(rig->st(), 100, 0);
    ASSERT_TRUE(LinkRig::waitFor([&] { return label("lbl_hhmmss") != QLatin1String("00:00:00"); }, 10000));
    GotoSpeed(rig->st(), 0, 0);
    // Well under five minutes of running, so the periodic store has not yet run. Emitting runEnded
    // stores the timer at once.
    ASSERT_EQ(storedSeal()->hhmmss, QStringLiteral("00:00:00")) << "not stored before the 5 minutes";
    emit rig->program->runPart().controller().runEnded(0);
    EXPECT_EQ(storedSeal()->hhmmss, rig->st().LipSeal_Timer.ls_hhmmss);
}

} // namespace
