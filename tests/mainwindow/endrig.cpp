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
// With the argument "stall" the test makes the database stop answering once the run stores rows; then
//   LOG <file>                          the day's log
//   KEPT <rows>                         rows wait for the database
// and the line CLOSE on standard input closes the window (the close's question answered Yes). The close
// gives the database a short while; at the end come
//   TAKEN <rows>                        raw-data rows the run took
//   BOX <modal|notice> <text>           each box shown once rows were kept
//   FILE <file>                         each rows file that keeps rows
#include "instrument/vktcomms.h"
#include "childprogram.h"
#include "linkrig.h"
#include "looprig.h"
#include "mainwindow/program.h"
#include "mainwindow/runpart.h"
#include "recordingdialogs.h"
#include "runrig.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

using namespace kv;
using namespace kvtest;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool exitLoop = argc > 1 && qstrcmp(argv[1], "exit") == 0;
    const bool stall = argc > 1 && qstrcmp(argv[1], "stall") == 0;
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
    if (stall) {
        say(QStringLiteral("LOG ") + program.state().LogPathAndFileName);
        program.window().setCloseGraceMs(1000);
        dialogs.defaultAnswer = MsgButton::Yes;
    }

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
        if (stall) { // the database does not answer
            say(QStringLiteral("TAKEN %1").arg(program.runPart().dataTaker().pointsTaken()));
            return;
        }
        const auto rows = program.dataModule().runData().rawRows(RunTables::Permanent, dataId).size();
        say(QStringLiteral("PORTCLOSE %1 %2").arg(program.runPart().isTestRunning(st) ? 1 : 0).arg(rows));
    };
    QTimer poll;
    poll.setInterval(20);
    bool running = false;
    qsizetype boxesBefore = -1;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        RunDataTaker &data = program.runPart().dataTaker();
        if (!running) {
            if (data.rawRowsStored() < 3)
                return;
            running = true;
            say(QStringLiteral("RUNNING %1").arg(dataId));
            if (exitLoop)
                QCoreApplication::exit(0);
        }
        if (!stall) {
            poll.stop();
        } else if (data.rowsKept() > 0) {
            poll.stop();
            boxesBefore = dialogs.shown.size();
            say(QStringLiteral("KEPT %1").arg(data.rowsKept()));
        }
    });
    poll.start();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(stall);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n > 0 && QByteArray(line).startsWith("CLOSE"))
            QTimer::singleShot(0, &program.window(), [&] { program.window().close(); });
        if (n <= 0)
            input.setEnabled(false);
    });
    const int rc = app.exec();
    if (stall) {
        for (qsizetype i = std::max<qsizetype>(boxesBefore, 0); i < dialogs.shown.size(); ++i) {
            const auto &b = dialogs.shown[i];
            say(QStringLiteral("BOX %1 %2").arg(b.buttons == MsgButtons(MsgButton::None) ? "notice" : "modal",
                                                QString(b.text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        }
        for (const QString &f : program.runPart().dataTaker().waitingFiles())
            say(QStringLiteral("FILE ") + f);
    }
    say(QStringLiteral("ENDED %1 %2").arg(rc).arg(program.window().link().portOpen() ? 1 : 0));
    return rc;
}
