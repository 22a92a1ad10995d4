// First start on an empty machine, on the instrument simulator: the program makes its folders and its
// database, asks for the first administrator and logs them in, finds the instrument and puts its serial
// number in the caption; the next start asks for the log-in only and finds everything again.
#include "scenariosteps.h"

#include "datastore/connection.h"
#include "testdatabase.h"
#include "widgets/portlistbox.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QToolBar>
#include <QToolBox>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

const QString kSerial = QStringLiteral("K3330101");
const QString kCaption = QStringLiteral("VKT S/N: K3330101 Varnok Engineering Labs - Kelvora 2012  BETA - V3.0.24");

// Handles events until the window has seen n more live records.
bool liveRecords(MainRig &rig, int n)
{
    int seen = 0;
    const auto c = QObject::connect(&rig.window().link(), &LinkController::liveRecordHandled, [&] { ++seen; });
    const bool ok = LinkRig::waitFor([&] { return seen >= n; }, 20000);
    QObject::disconnect(c);
    return ok;
}

// What a user sees once the program is up: logged in as the administrator, the instrument connected.
void expectReady(MainRig &rig)
{
    Ttms_MainForm &w = rig.window();
    EXPECT_TRUE(w.db_connected());
    EXPECT_EQ(rig.st().curr_user, QStringLiteral("admin"));
    EXPECT_EQ(w.statusPanel(2)->text(), QStringLiteral("User: admin"));
    EXPECT_TRUE(w.ribbonToolBar(QStringLiteral("advtlbr_admin"))->isEnabled());
    ASSERT_TRUE(rig.st().vktconnected) << "no instrument found";
    auto *ports = w.findChild<PortListBox *>(QStringLiteral("COMPortcb"));
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(ports->currentIndex(), 1);
    EXPECT_EQ(w.windowTitle(), kCaption);
    EXPECT_EQ(w.ribbonCaption(), kCaption);
    // The instrument commands and the DATA panel are open to the administrator.
    EXPECT_TRUE(w.ribbonToolBar(QStringLiteral("advtlbr_calchk"))->isEnabled());
    EXPECT_TRUE(w.findChild<QToolBox *>(QStringLiteral("advnvbr_Main"))->isItemEnabled(3));
    EXPECT_TRUE(liveRecords(rig, 3)) << "the dashboard gets no live data";
}

class FirstStart : public ::testing::TestWithParam<Backend> {};

TEST_P(FirstStart, TheFirstAdministratorIsMadeAndLoggedInTheInstrumentFoundAndTheCaptionSet)
{
    if (!backendAvailable(GetParam()))
        return;
    Bench bench;
    TempEnv &env = bench.env;
    // An empty machine: no data folder yet, and no settings but the ports the test lets the search see.
    ASSERT_TRUE(QDir(env.dataDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    ASSERT_TRUE(bench.startSim(kSerial, QStringLiteral("newtonian:50")));
    // On PostgreSQL the site's connection points at an empty database (no tables at all).
    std::unique_ptr<TestDatabase> site;
    if (GetParam() == Backend::PostgreSQL)
        site = std::make_unique<TestDatabase>(Backend::PostgreSQL, false);

    QString databaseName;
    {
        MainRig rig(&env, {}, true);
        if (site) {
            ASSERT_TRUE(rig.program->settings().SaveConnection1(storedConnection(site->description(), QString())));
        }
        createFirstAdmin();
        ASSERT_TRUE(rig.start());
        expectReady(rig);
        // Nothing went wrong on the way: no box was shown.
        EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();
        databaseName = rig.program->dataModule().connection().databaseName();
        if (!site) {
            EXPECT_TRUE(databaseName.startsWith(env.dataDir())) << databaseName.toStdString();
            EXPECT_TRUE(QFileInfo(databaseName).isFile());
        }
        EXPECT_TRUE(QFileInfo(rig.st().LogPathAndFileName).isFile()) << "the day's memory log";
        EXPECT_TRUE(rig.window().close());
    }
    // No file anywhere holds the password.
    EXPECT_TRUE(filesHolding(env.root(), kAdminPassword.toUtf8()).isEmpty());

    // The next start: the log-in, not a second first administrator; the same database and instrument.
    MainRig again(&env, {}, true);
    logIn(QStringLiteral("admin"), kAdminPassword);
    ASSERT_TRUE(again.start());
    expectReady(again);
    EXPECT_EQ(again.program->dataModule().connection().databaseName(), databaseName);
    EXPECT_TRUE(again.dialogs.shown.isEmpty()) << again.dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(again.window().close());
}

INSTANTIATE_TEST_SUITE_P(Backends, FirstStart, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto &info) { return backendName(info.param); });

} // namespace
