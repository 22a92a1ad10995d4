// The program's window with its dashboard and options parts against vkt-sim: live values shown, the
// options of the identified instrument restored, a speed entered, and the options saved through the
// window's own message box.
#include "mainrig.h"

#include "core/reginisettings.h"
#include "mainwindow/dashboardparts.h"
#include "mainwindow/optionspage.h"
#include "simprocess.h"
#include "widgets/appstyles.h"
#include "widgets/numedit.h"
#include "widgets/smoothmsgdlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

TEST(ProgramDashboard, LiveValuesOptionsAndSpeedThroughTheWindow)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--step-per-poll", "--serial", "K3330003"})) << sim.error().toStdString();
    TempEnv env;
    MainRig::setExtraPorts({sim.portPath() + "|usb|K3330003"}); // before the window scans the ports
    MainRig rig(&env);
    Ttms_MainForm &w = rig.window();
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().vktconnected; }, 10000)) << "no instrument found";

    auto *dash = w.findChild<Tfram_dashboard *>();
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(dash->parentWidget()->objectName(), "fram_dashboard1");
    ASSERT_TRUE(LinkRig::waitFor([&] { return !dash->smthlbl_speed->text().isEmpty(); }));
    EXPECT_EQ(dash->smthlbl_bathtmpt->text(), "----");
    EXPECT_TRUE(dash->ledOn(Tfram_dashboard::Light::Instrument));
    // A new instrument: degrees F, the first bob, the whole style list.
    EXPECT_EQ(rig.st().tmpt_units, QLatin1Char('F'));
    EXPECT_EQ(dash->tmptlabel1->text(), "°F");
    EXPECT_FALSE(rig.st().geometry.bob.isEmpty());
    EXPECT_EQ(w.findChild<QComboBox *>(QStringLiteral("cb_appstyle"))->count(), appStyleCount);
    EXPECT_TRUE(w.toolPanel()->findChild<QGroupBox *>(QStringLiteral("grp_dataformats"))->isVisibleTo(w.toolPanel()));

    dash->advedtbtn_rpm->setText(QStringLiteral("100.0"));
    dash->advedtbtn_rpm_btn->click();
    ASSERT_TRUE(LinkRig::waitFor([&] { return sim.frames().contains("PW1116F90000111BE"); }, 10000));

    // "Save Options" asks in the window's own box; "&Yes" writes the instrument's options.
    QStringList asked;
    w.runModal = [&](QDialog &box) {
        if (auto *smooth = qobject_cast<TSmoothMsgDlg *>(&box))
            asked << smooth->text();
        return 6;
    };
    rig.st().optschanged = true;
    w.command(QStringLiteral("act_saveoptions"))->click();
    EXPECT_TRUE(asked.contains("Do you wish to save Settings/Options?")) << asked.join('|').toStdString();
    EXPECT_FALSE(rig.st().optschanged);
    QSettings ini(userSettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value("K3330003/Temperature Accessory/StndbyTmpt").toString(), "25.0");
    EXPECT_EQ(ini.value("K3330003/Options/GeometryBob").toString(), rig.st().geometry.bob);
}

} // namespace
