// The data and graph view's shear rates, unit lists and axis choices kept with the options of the
// instrument: saved through "Save Options", shown again by the next program on the same settings, and a
// damaged stored value shown as its default.
#include "mainrig.h"

#include "core/reginisettings.h"
#include "mainwindow/dashboardparts.h"
#include "testrun/testexecview.h"
#include "widgets/graphscale.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSettings>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

const QString kKey = QStringLiteral("NoVKTsettings/Power Law/");

struct ViewState {
    QStringList rates;
    int visc, tmpt, kp, x, y1, y2, time;
    bool secondAxis;
};

ViewState shown(MainRig &rig)
{
    TestExecView *view = rig.program->runPart().view();
    PowerLawPage *pl = view->powerLawPage();
    TestGraphPanel *g = view->graphPanel();
    return {pl->shearRateTexts(),
            pl->unitList(UnitKind::Viscosity)->currentIndex(),
            pl->unitList(UnitKind::Temperature)->currentIndex(),
            pl->unitList(UnitKind::KPrime)->currentIndex(),
            g->xList()->currentIndex(),
            g->y1List()->currentIndex(),
            g->y2List()->currentIndex(),
            g->timeUnits()->currentIndex(),
            g->secondAxis()->isChecked()};
}

void expectShown(MainRig &rig, const ViewState &want)
{
    const ViewState got = shown(rig);
    EXPECT_EQ(got.rates, want.rates);
    EXPECT_EQ(got.visc, want.visc);
    EXPECT_EQ(got.tmpt, want.tmpt);
    EXPECT_EQ(got.kp, want.kp);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y1, want.y1);
    EXPECT_EQ(got.y2, want.y2);
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.secondAxis, want.secondAxis);
    // The lists' enabled states and the shared state follow what is shown.
    TestGraphPanel *g = rig.program->runPart().view()->graphPanel();
    EXPECT_EQ(g->timeUnits()->isEnabled(), want.x == axTime);
    EXPECT_EQ(g->y2List()->isEnabled(), want.secondAxis);
    EXPECT_EQ(rig.st().time_divisor, timeDivisorFor(want.time));
    EXPECT_EQ(int(rig.st().units.new_vunits), want.visc);
    EXPECT_EQ(int(rig.st().units.new_tunits), want.tmpt);
    EXPECT_EQ(int(rig.st().units.new_kunits), want.kp);
}

void choose(QComboBox *list, int index)
{
    list->setCurrentIndex(index);
    emit list->activated(index);
}

TEST(ViewOptions, TheViewComesBackAsSavedAndADamagedValueShowsItsDefault)
{
    TempEnv env;
    const ViewState fresh{{"511.00", "170.00", "100.00", "40.00"}, 0, 0, 0, axTime, axBathTemp, axTorque, 0, false};
    const ViewState chosen{{"250,5", "85", "100", "12.5"}, 2, 1, 1, axSpeed, axViscosity, axPressure, 2, true};
    {
        MainRig rig(&env);
        ASSERT_TRUE(rig.start());
        ASSERT_FALSE(rig.st().vktconnected);
        expectShown(rig, fresh);

        TestExecView *view = rig.program->runPart().view();
        PowerLawPage *pl = view->powerLawPage();
        TestGraphPanel *g = view->graphPanel();
        // Typed by the user: a decimal comma, and one box left empty.
        const QStringList typed{"250,5", "85", "", "12.5"};
        for (int i = 0; i < 4; ++i)
            pl->findChild<QLineEdit *>(QStringLiteral("edt_sr%1").arg(i + 1))->setText(typed[i]);
        choose(pl->unitList(UnitKind::Viscosity), 2);
        choose(pl->unitList(UnitKind::Temperature), 1);
        choose(pl->unitList(UnitKind::KPrime), 1);
        g->timeUnits()->setCurrentIndex(2); // hours, while X is still the time
        g->xList()->setCurrentIndex(axSpeed);
        g->y1List()->setCurrentIndex(axViscosity);
        g->secondAxis()->click();
        g->y2List()->setCurrentIndex(axPressure);

        QStringList asked;
        rig.window().runModal = [&](QDialog &box) {
            asked << box.windowTitle();
            return 6; // "&Yes"
        };
        rig.window().command(QStringLiteral("act_saveoptions"))->click();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_FALSE(rig.st().optschanged);
        QSettings ini(userSettingsPath(), QSettings::IniFormat);
        // Numbers in the C locale; the empty box stored as its usual rate.
        EXPECT_EQ(ini.value(kKey + "Sr1").toString(), "250.50");
        EXPECT_EQ(ini.value(kKey + "Sr3").toString(), "100.00");
        EXPECT_EQ(ini.value(kKey + "Sr4").toString(), "12.50");
        EXPECT_EQ(ini.value(kKey + "Xaxis").toString(), "1");
        EXPECT_EQ(ini.value(kKey + "TimeUnit").toInt(), 2);
        EXPECT_TRUE(rig.window().close());
    }
    {
        MainRig again(&env);
        ASSERT_TRUE(again.start());
        ViewState want = chosen;
        want.rates = QStringList{"250.50", "85.00", "100.00", "12.50"};
        expectShown(again, want);
        EXPECT_TRUE(again.window().close());
    }
    {
        QSettings ini(userSettingsPath(), QSettings::IniFormat);
        ini.setValue(kKey + "Sr2", "fast");
        ini.setValue(kKey + "Vunits", "9");
        ini.setValue(kKey + "Xaxis", "12");
        ini.setValue(kKey + "Y1axis", "abc");
        ini.setValue(kKey + "TimeUnit", "-1");
        ini.sync();
    }
    MainRig damaged(&env);
    ASSERT_TRUE(damaged.start());
    ViewState want = chosen;
    want.rates = QStringList{"250.50", "170.00", "100.00", "12.50"};
    want.visc = fresh.visc;
    want.x = fresh.x;
    want.y1 = fresh.y1;
    want.time = fresh.time;
    expectShown(damaged, want);
    EXPECT_EQ(damaged.program->optionsPart().options()->fallbacks(),
              (QStringList{"Power Law/Sr2", "Power Law/Vunits", "Power Law/TimeUnit", "Power Law/Xaxis"}));
    EXPECT_TRUE(damaged.window().close());
}

} // namespace
