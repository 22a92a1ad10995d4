// kv-endrig: the program as main() builds it, its answers to the system's end requests included, for the
// tests that end it from outside. Compressed time, recorded boxes and no log-in; the instrument is the
// simulator named in Ports/Extra of the settings the environment points at (XDG_CONFIG_HOME).
// It starts a run at 100 rpm and reports on stdout, one line each:
//   DB <file>                           the run's database
//   RUNNING <DataID>                    the run has stored rows
//   PORTCLOSE <running 0/1> <rows>      just before the port closes at the end
//   ENDED <exit code> <port open 0/1>   after the event loop
// With the argument "exit" it ends its own event loop once the run stores rows, without closing the
// window, as an application quit from outside does.
#include "instrument/vktcomms.h"
#include "childprogram.h"
#include "linkrig.h"
#include "looprig.h"
#include "mainwindow/program.h"
#include "mainwindow/runpart.h"
#include "recordingdialogs.h"
#include "runrig.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace kv;
using namespace kvtest;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool exitLoop = argc > 1 && qstrcmp(argv[1], "exit") == 0;
    ChildProgram child;
    RecordingDialogs &dialogs = child.dialogs;
    CompressedTime &time = child.time;
    Program program(child.options);
    program.endOnSystemRequests();
    program.window().runModal = [](QDialog &) { return 0; };
    ScriptEngine engine;
    program.runPart().addEngine(engine);
    if (!program.start(false) || !program.state().vktconnected) {
        say(QStringLiteral("NOSTART ") + dialogs.texts().join(QLatin1Char('|')));
        return 2;
    }
    say(QStringLiteral("DB ") + program.dataModule().connection().databaseName());

    // A run as the list view starts one.
    engine.onStep = planSteps({{100}, 600, QStringLiteral("00:01")});
    TestHeaderRow h;
    h.ser_num = QStringLiteral("SIM0001");
    h.test_num = QStringLiteral("END");
    h.CreateDate = time.now();
    h.testtype = 1;
    SharedState &st = program.state();
    const int dataId = program.dataModule().runData().insertHeader(h);
    st.test_type = 1;
    st.test_number = 1;
    st.testnumber = dataId;
    if (program.window().send(wm_executetest, 1) != 1) {
        say(QStringLiteral("NORUN ") + dialogs.texts().join(QLatin1Char('|')));
        return 2;
    }
    program.window().beforePortClose = [&] {
        const auto rows = program.dataModule().runData().rawRows(RunTables::Permanent, dataId).size();
        say(QStringLiteral("PORTCLOSE %1 %2").arg(program.runPart().isTestRunning(st) ? 1 : 0).arg(rows));
    };
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (program.runPart().dataTaker().rawRowsStored() < 3)
            return;
        poll.stop();
        say(QStringLiteral("RUNNING %1").arg(dataId));
        if (exitLoop)
            QCoreApplication::exit(0);
    });
    poll.start();
    const int rc = app.exec();
    say(QStringLiteral("ENDED %1 %2").arg(rc).arg(program.window().link().portOpen() ? 1 : 0));
    return rc;
}
