// run-harness: the program's main job without a screen. It creates Quick Test templates from a small
// description and imports KESTUN program files through the program's own storage code, and runs a stored
// template or program on a serial port and a database through the same run controller, data taking and
// engines the program uses, answering the run's questions from a script. The last line of a run is
// "DataID=<n>"; the exit status is 0 only when the run completed and its rows were stored.
#include "harness.h"

#include "core/datafolders.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"
#include "instrument/accessorycontrol.h"
#include "instrument/linkcontroller.h"
#include "instrument/memorylog.h"
#include "testdef/kestunprogram.h"
#include "testdef/kestunstore.h"
#include "testdef/qstepsdescription.h"
#include "testdef/qstepstore.h"
#include "testdef/qtestdescription.h"
#include "testdef/testheader.h"
#include "testrun/datataking.h"
#include "testrun/kestunengine.h"
#include "testrun/powerlaw.h"
#include "testrun/quickstepsengine.h"
#include "testrun/quicktestengine.h"
#include "testrun/runcontroller.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace kv;
using namespace kv::harness;

namespace {

// Help text placed ahead of the two description formats appended in main; its exit statuses are
// the ones argumentError and failure return.
const char *usage = R"(Usage:
  run-harness [options] create FILE      store the Quick Test or Quick Steps template FILE describes;
                                         prints TestID=<n>
  run-harness [options] run TEMPLATE     run a stored Quick Test template (its id or its name) on --port;
                                         prints DataID=<n> as the last line
  run-harness [options] run --qsteps ID  run a stored Quick Steps template on --port
  run-harness [options] run --from FILE  store the template FILE describes, then run it
  run-harness [options] import FILE.zkp  store the KESTUN program of a legacy program file (its name:
                                         --name, else the file's name); prints ProgramID=<n> last
  run-harness [options] run --kestun ID  run the stored KESTUN program ID on --port; prints DataID=<n>
                                         as the last line

Exit status: 0 when the template or program was stored (create, import) or the run completed and its
rows were stored (run); 1 when it did not (a run whose points the database did not all take says how
many, and the file that keeps them); 2 for wrong arguments. An imported program whose values lie
outside its commands' limits is not stored: each such value is named.

)";

// Status 2 marks a request the harness could not take as given, such as a bad option or an
// unreadable file.
int argumentError(const QString &text)
{
    std::fprintf(stderr, "run-harness: %s\n", qPrintable(text));
    return 2;
}

// Status 1 marks a request that was understood but did not store or run as asked.
int failure(const QString &text)
{
    std::fprintf(stderr, "run-harness: %s\n", qPrintable(text));
    return 1;
}

// Handles events until pred holds or realMs pass.
bool waitFor(const std::function<bool()> &pred, qint64 realMs)
{
    // A realMs of 0 gives an already expired deadline, but the predicate is still tested once
    // first, so a zero wait is a single attempt.
    const QDeadlineTimer deadline(realMs);
    QTimer wake;
    // The 5 ms timer gives the event loop something to wake on, so pred and the deadline are
    // checked at least that often even when nothing else arrives.
    wake.start(5);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // No widget application is made: every question goes through ScriptedDialogs, so no display is
    // needed.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvora2012"));

    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(usage) + templateDescriptionHelp() + QStringLiteral("\n") +
                                quickStepsDescriptionHelp());
    p.addHelpOption();
    const QCommandLineOption db({QStringLiteral("db")},
                                QStringLiteral("Connection description (as the program stores it); default: the site's "
                                               "stored connection, else the default SQLite database."),
                                QStringLiteral("text"));
    const QCommandLineOption port({QStringLiteral("port")}, QStringLiteral("Serial port of the instrument (run)."),
                                  QStringLiteral("path"));
    const QCommandLineOption from({QStringLiteral("from")}, QStringLiteral("Description file of the template to run."),
                                  QStringLiteral("file"));
    const QCommandLineOption qsteps({QStringLiteral("qsteps")}, QStringLiteral("Id of the Quick Steps template to run."),
                                    QStringLiteral("id"));
    const QCommandLineOption timeScale({QStringLiteral("time-scale")},
                                       QStringLiteral("Link time runs F times as fast; start vkt-sim with the same "
                                                      "--time-scale (default 1)."),
                                       QStringLiteral("F"), QStringLiteral("1"));
    const QCommandLineOption answer({QStringLiteral("answer")},
                                    QStringLiteral("Answer to the next question of the run: yes, no, ok, cancel, abort, "
                                                   "retry or ignore (repeat for several; unanswered questions get the "
                                                   "safest button)."),
                                    QStringLiteral("button"));
    const QCommandLineOption answers({QStringLiteral("answers")}, QStringLiteral("File of answers, one a line."),
                                     QStringLiteral("file"));
    const QCommandLineOption header({QStringLiteral("header")},
                                    QStringLiteral("A value of the run's header: product=, customer=, location=, fluid= "
                                                   "or bht= (repeat for several)."),
                                    QStringLiteral("key=value"));
    const QCommandLineOption bob({QStringLiteral("bob")},
                                 QStringLiteral("Geometry by name (default: the first of the database)."),
                                 QStringLiteral("name"));
    const QCommandLineOption bath({QStringLiteral("bath")},
                                  QStringLiteral("Detect the temperature accessory before the run and wait for it."));
    const QCommandLineOption tolerance({QStringLiteral("tolerance")},
                                       QStringLiteral("Temperature tolerance of the temperature wait (default 5.0)."),
                                       QStringLiteral("degrees"), QStringLiteral("5.0"));
    const QCommandLineOption user({QStringLiteral("user")}, QStringLiteral("Name stored as CreatedBy."),
                                  QStringLiteral("name"), qEnvironmentVariable("USER", QStringLiteral("harness")));
    const QCommandLineOption timeout({QStringLiteral("timeout")},
                                     QStringLiteral("Real seconds before the run is stopped as failed (default 600)."),
                                     QStringLiteral("s"), QStringLiteral("600"));
    const QCommandLineOption kestun({QStringLiteral("kestun")}, QStringLiteral("run: the id is a stored KESTUN program's."));
    const QCommandLineOption name({QStringLiteral("name")},
                                  QStringLiteral("import: the name to store the program under (at most 20 characters)."),
                                  QStringLiteral("name"));
    p.addOptions({db, port, from, qsteps, timeScale, answer, answers, header, bob, bath, tolerance, user, timeout, kestun, name});
    p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("create, import or run"));
    p.process(app);

    const QStringList pos = p.positionalArguments();
    const QString command = pos.value(0);
    const bool importing = command == QLatin1String("import");
    // --kestun only changes what run's positional id means; it plays no part in create or import.
    const bool runKestun = command == QLatin1String("run") && p.isSet(kestun);
    if (command != QLatin1String("create") && command != QLatin1String("run") && !importing)
        return argumentError(QStringLiteral("the command is create, import or run (see --help)"));
    // create and import take exactly one file each.
    if ((command == QLatin1String("create") || importing) && pos.size() != 2)
        return argumentError(QStringLiteral("%1 takes one file").arg(command));
    // run needs exactly one of a positional template, --from or --qsteps: "run 5 --from t.txt"
    // counts two and is refused. --kestun uses the positional id.
    if (command == QLatin1String("run") && int(pos.size() == 2) + int(p.isSet(from)) + int(p.isSet(qsteps)) != 1)
        return argumentError(QStringLiteral("run takes a template (id or name), --qsteps ID, --kestun ID or --from FILE"));
    // The KESTUN id must be a positive number; toInt gives 0 for a name, which is refused here.
    if (runKestun && (p.isSet(from) || p.isSet(qsteps) || pos.value(1).toInt() <= 0))
        return argumentError(QStringLiteral("run --kestun takes a program id"));

    bool ok = false;
    int qstepsId = 0;
    if (p.isSet(qsteps)) {
        qstepsId = p.value(qsteps).toInt(&ok);
        if (!ok || qstepsId <= 0)
            return argumentError(QStringLiteral("--qsteps takes a template id"));
    }
    // Scale, timeout and answers are all checked before the database is opened, so a bad argument
    // costs no connection.
    const double scale = p.value(timeScale).toDouble(&ok);
    if (!ok || scale <= 0)
        return argumentError(QStringLiteral("--time-scale takes a number above 0"));
    // Seconds may be fractional: 1.5 gives 1500 ms, while a value under 1 ms truncates to 0 and is
    // refused.
    const qint64 timeoutMs = qint64(p.value(timeout).toDouble(&ok) * 1000);
    if (!ok || timeoutMs <= 0)
        return argumentError(QStringLiteral("--timeout takes a number of seconds"));
    // --answer words come first in the order given, then the non-blank lines of --answers, each
    // trimmed. A single word that names no button refuses the whole command.
    QList<MsgButton> scripted;
    QStringList answerWords = p.values(answer);
    if (p.isSet(answers)) {
        QFile f(p.value(answers));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return argumentError(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                answerWords << line.trimmed();
    }
    for (const QString &w : answerWords) {
        const auto b = buttonNamed(w);
        if (!b)
            return argumentError(QStringLiteral("\"%1\" is not an answer").arg(w));
        scripted << *b;
    }
    HeaderEntries entries;
    for (const QString &pair : p.values(header)) {
        // The key is what precedes the first '=', trimmed and lowercased. The value keeps
        // everything after it, so "fluid=a=b" stores "a=b", and a later pair with the same key
        // replaces the earlier one.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(eq).trimmed().toLower(), value = pair.mid(eq + 1);
        if (eq < 0)
            return argumentError(QStringLiteral("--header takes key=value"));
        if (key == QLatin1String("product"))
            entries.product = value;
        else if (key == QLatin1String("customer"))
            entries.customer = value;
        else if (key == QLatin1String("location"))
            entries.location = value;
        else if (key == QLatin1String("fluid"))
            entries.fluid = value;
        else if (key == QLatin1String("bht"))
            entries.bht = value;
        else
            return argumentError(QStringLiteral("--header: unknown key \"%1\"").arg(key));
    }
    // create reads its positional file, import reads none here because its .zkp file is read
    // below, and run reads --from, which stays empty when not given so that a stored template is
    // used.
    const QString descriptionFile = command == QLatin1String("create") ? pos.value(1) : importing ? QString() : p.value(from);
    QByteArray description;
    if (!descriptionFile.isEmpty()) {
        QFile f(descriptionFile);
        if (!f.open(QIODevice::ReadOnly))
            return argumentError(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
        description = f.readAll();
    }

    // ---- the program's state, settings, database ----
    SharedState st;
    fillDataPaths(st);
    st.curr_user = p.value(user);
    // Temperatures use units C with a default setpoint of 25 for the run.
    st.tmpt_units = QLatin1Char('C');
    st.def_tsetpoint = 25;
    // One ScriptedDialogs serves settings, database and link alike, so its error count covers
    // every message shown from here on.
    ScriptedDialogs dialogs(scripted);
    RegIniSettings settings(dialogs);
    ScaledTime time(scale);
    // Without --db, the connection is read from the stored settings when the data module asks for
    // it; with --db, the given text is used with an empty second field.
    ConnectionSource source = [&]() { return settings.ReadConnection(); };
    if (p.isSet(db)) {
        const QString text = p.value(db);
        source = [text] { return StoredConnection{text, {}}; };
    }
    TQorDataModule1 dm(st, dialogs, source, st.All_user_doc_data_path, QStringLiteral("harness"));
    if (!dm.DatabaseConnected())
        return failure(QStringLiteral("the database cannot be opened"));
    dm.db_connected = true;
    // The three stores are built on the data module's connection and SQL dialect.
    QuickTestStore templates(dm.connection(), *dm.dialect());
    QuickStepsStore stepTemplates(dm.connection(), *dm.dialect());
    KestunStore programs(dm.connection(), *dm.dialect());

    // ---- a legacy KESTUN program file ----
    if (importing) {
        const QString file = pos.value(1);
        // The KESTUN command table with argument 0 is used both to read the file and to check its
        // steps, here and again before a KESTUN run.
        const KestunTable &table = KznCommands(0);
        // readZkpFile gives either a reason string or a program. Warnings are printed but do not
        // stop the import, while any step problem refuses it and names each one.
        const auto read = readZkpFile(file, table);
        if (const QString *why = std::get_if<QString>(&read))
            return failure(file + QStringLiteral(": ") + *why);
        const ZkpProgram &prog = std::get<ZkpProgram>(read);
        for (const QString &w : prog.warnings)
            std::fprintf(stderr, "run-harness: %s: %s\n", qPrintable(file), qPrintable(w));
        const QStringList problems = programProblems(prog.steps, table);
        if (!problems.isEmpty())
            return failure(file + QStringLiteral(": the program was not stored:\n") + problems.join(QLatin1Char('\n')));
        // The name is --name or the file's name without its final suffix ("prog.v2.zkp" gives
        // "prog.v2"), trimmed and cut to kestun_name_limit characters.
        const QString progName = (p.isSet(name) ? p.value(name) : QFileInfo(file).completeBaseName()).trimmed().left(kestun_name_limit);
        try {
            // An empty or existing name refuses the import rather than replacing a stored program.
            if (progName.isEmpty() || programs.ProgramExists(progName))
                return failure(QStringLiteral("Invalid program name: Program name is empty or already exists: ") + progName);
            const int id = programs.saveProgram(progName, prog.steps, st.curr_user, time.now());
            std::fprintf(stderr, "program \"%s\": %d steps\n", qPrintable(progName), int(prog.steps.size()));
            // On import this is the only line on stdout; the flush makes it visible before the
            // process exits.
            std::printf("ProgramID=%d\n", id);
            std::fflush(stdout);
            return 0;
        } catch (const DbError &e) {
            return failure(QStringLiteral("Error Adding Record:  qor_kestunprogs  ") + e.text());
        }
    }

    // A geometry is chosen for create as well as run, since the descriptions are parsed against
    // its src. It is the first row whose trimmed bob matches --bob case-insensitively, else the
    // first row of all.
    try {
        const std::vector<GeometryRow> geometries = dm.Geometries();
        const GeometryRow *g = nullptr;
        for (const GeometryRow &row : geometries)
            if (!g && (!p.isSet(bob) || row.bob.trimmed().compare(p.value(bob), Qt::CaseInsensitive) == 0))
                g = &row;
        if (!g)
            return failure(p.isSet(bob) ? QStringLiteral("there is no geometry %1").arg(p.value(bob))
                                        : QStringLiteral("the database has no geometry"));
        st.geometry.bob = g->bob.trimmed();
        st.geometry.src = g->src;
        st.geometry.smc = g->smc;
    } catch (const DbError &e) {
        return failure(e.text());
    }

    // ---- the template ----
    int templateId = qstepsId;
    // A --qsteps id or a description that reads as Quick Steps selects Quick Steps; anything else
    // is a Quick Test or, with --kestun, a KESTUN program.
    const bool quickSteps = qstepsId > 0 || isQuickStepsDescription(description);
    // A given description is always stored first. create stops after printing its TestID, while
    // run --from goes on to run the new template.
    if (quickSteps && !description.isEmpty()) {
        const auto parsed = parseQuickStepsDescription(description, st.geometry.src);
        if (const QString *why = std::get_if<QString>(&parsed))
            return failure(descriptionFile + QStringLiteral(": ") + *why);
        const QuickStepsTemplate &t = std::get<QuickStepsTemplate>(parsed);
        try {
            templateId = stepTemplates.insertTemplate(t.name, t.steps, false, time.now(), st.curr_user);
        } catch (const DbError &e) {
            return failure(QStringLiteral("SQL Error creating ") + t.name + QStringLiteral(" test:  ") + e.text());
        }
        std::printf("TestID=%d\n", templateId);
        std::fflush(stdout);
        if (command == QLatin1String("create"))
            return 0;
    } else if (quickSteps) {
        try {
            // A Quick Steps template named by --qsteps must load, and its id is run as given.
            if (!stepTemplates.load(templateId))
                return failure(QStringLiteral("there is no Quick Steps template %1").arg(templateId));
        } catch (const DbError &e) {
            return failure(e.text());
        }
    } else if (!description.isEmpty()) {
        const auto parsed = parseTemplateDescription(description, st.geometry.src);
        if (const QString *why = std::get_if<QString>(&parsed))
            return failure(descriptionFile + QStringLiteral(": ") + *why);
        try {
            templateId = templates.insertTemplate(templateFromWizard(std::get<WizardEntries>(parsed), time.now(), st.curr_user));
        } catch (const DbError &e) {
            return failure(QStringLiteral("Error Adding Record:  qor_tsttmplparams  ") + e.text());
        }
        std::printf("TestID=%d\n", templateId);
        std::fflush(stdout);
        if (command == QLatin1String("create"))
            return 0;
    } else if (runKestun) {
        templateId = pos.value(1).toInt();
    } else {
        const QString which = pos.value(1);
        try {
            bool isId = false;
            const int id = which.toInt(&isId);
            // Text that parses as an id and loads is used as the id. Otherwise it is matched
            // against template names case-insensitively, and the last exact match wins, so "12"
            // still finds a template named 12 when no id 12 exists.
            if (isId && templates.load(id)) {
                templateId = id;
            } else {
                for (const QuickTestTemplate &t : templates.templates(which, true))
                    if (t.name.compare(which, Qt::CaseInsensitive) == 0)
                        templateId = t.testid;
            }
        } catch (const DbError &e) {
            return failure(e.text());
        }
        // templateId stays 0 when neither the id nor any name matched.
        if (templateId <= 0)
            return failure(QStringLiteral("there is no Quick Test template \"%1\"").arg(which));
    }

    KestunSteps kestunSteps;
    if (runKestun) {
        try {
            const auto prog = programs.load(templateId);
            if (!prog)
                return failure(QStringLiteral("there is no KESTUN program %1").arg(templateId));
            // The stored steps are checked against the same command table as at import, so a
            // program with values outside its commands' limits is refused before any port is
            // opened.
            const QStringList problems = programProblems(prog->steps, KznCommands(0));
            if (!problems.isEmpty())
                return failure(QStringLiteral("the program cannot run:\n") + problems.join(QLatin1Char('\n')));
            kestunSteps = prog->steps;
            std::fprintf(stderr, "program \"%s\": %d steps\n", qPrintable(prog->row.name), int(kestunSteps.size()));
        } catch (const DbError &e) {
            return failure(e.text());
        }
    }
    // 1 is a Quick Test, 2 a KESTUN program and 3 Quick Steps; the value goes into the new header
    // and st.test_type.
    const int testType = runKestun ? 2 : quickSteps ? 3 : 1;

    // ---- the instrument ----
    if (!p.isSet(port))
        return argumentError(QStringLiteral("run needs --port"));
    // --port is checked only after a --from template was stored and its TestID printed. The list
    // holds that one path, which selectPort(1) picks below.
    OnePort ports(p.value(port));
    OpenMemoryLog(st, time);
    LinkController link(st, dialogs, settings, time, time, ports);
    AccessoryController accessory(st, dialogs, link);
    // Closer runs on every return from here on, so each failure path still sets do_exit and closes
    // the serial port.
    struct Closer {
        LinkController &link;
        ~Closer()
        {
            link.do_exit = true;
            link.CloseComPort();
        }
    } closer{link};
    link.ScanForPorts();
    link.selectPort(1);
    // The connection is waited for in real time, for at most 20 s or the run timeout when that is
    // shorter.
    if (!waitFor([&] { return st.vktconnected; }, qMin<qint64>(timeoutMs, 20000)))
        return failure(QStringLiteral("no instrument answered on %1").arg(p.value(port)));
    // With --bath, accessory auto-detection is switched on and the run waits up to 30 s of real
    // time for a connected accessory.
    if (p.isSet(bath)) {
        accessory.ckbox_autodetectClick(true);
        if (!waitFor([&] { return st.AccInfo.acc_connected; }, 30000))
            return failure(QStringLiteral("no temperature accessory was detected"));
    }

    // ---- the run, as the program drives it ----
    EventLogFitReport fits(st, time, dialogs);
    RunDataTaker data(st, time, dialogs, fits);
    RunDispatcher dispatcher;
    RunController runs(st, dialogs, dispatcher, time, time, data);
    RunReport report;
    report.options.tmptTolText = p.value(tolerance);
    QuickTestEngine engine([&templates] { return &templates; });
    QuickStepsEngine stepsEngine(st, [&stepTemplates] { return &stepTemplates; });
    stepsEngine.controlToTmpt = [&accessory](double t, int minutes) { accessory.ControlToTmpt(t, minutes); };
    // The Quick Test engine's temperature control always passes 0 as the second argument, where
    // Quick Steps passes its minutes.
    engine.controlToTmpt = [&accessory](double t) { accessory.ControlToTmpt(t, 0); };
    engine.trace = [](const QString &text) { std::fprintf(stderr, "trace: %s\n", qPrintable(text)); };
    // The KESTUN engine reads kestunSteps by reference, so it sees the steps loaded above, which
    // are empty unless this is a KESTUN run.
    KestunEngine kestunEngine([&kestunSteps] { return kestunSteps; });
    kestunEngine.controlToTmpt = [&accessory, &st](double t, int ramp) {
        accessory.tmpt().ClearHeatRec(st.FastHeat);
        accessory.ControlToTmpt(t, ramp);
    };
    kestunEngine.pointsTaken = [&data] { return data.pointsTaken(); };
    // rowChanged receives a 1-based row, hence row - 1 to index the steps: row 1 prints the first
    // step.
    kestunEngine.rowChanged = [&kestunSteps](int row) {
        const KestunStep &s = kestunSteps[size_t(row - 1)];
        std::fprintf(stderr, "step %d: %s %s %s\n", row, qPrintable(s.cmd), qPrintable(s.param1), qPrintable(s.param2));
    };
    try {
        data.setStore(&dm.runData());
    } catch (const DbError &e) {
        return failure(e.text());
    }
    data.setWindowHooks(&report);
    runs.setWindowHooks(&report);
    // Every engine is registered whatever the test type of this run.
    runs.addEngine(engine);
    runs.addEngine(kestunEngine);
    runs.addEngine(stepsEngine);
    runs.setLink(&link);
    link.setDataTakingHooks(&data);
    // Stands in for the main window's message handling: wm_executetest starts the run and returns
    // its result, wm_testcomplete passes wParam on, and every other message returns 0.
    dispatcher.handler = [&runs](int msg, qintptr w, qintptr) -> qintptr {
        if (msg == wm_executetest)
            return runs.WMExecuteTest();
        if (msg == wm_testcomplete)
            runs.WMTestComplete(w);
        return 0;
    };

    // st.test_number holds the template or program id; the header gets a new data id, which then
    // goes into st.testnumber.
    st.test_number = templateId;
    const HeaderResult h = createTestHeader(st, dm.runData(), newTestHeader(st, testType, time.now()), entries);
    if (!h.ok())
        return failure(h.error);
    st.test_type = testType;
    st.testnumber = h.dataId;
    if (quickSteps) {
        // The run's staging rows start empty (only its own: another workstation may be staging).
        try {
            // Clearing happens before ticking starts, so the run begins with no staging rows of
            // its data id.
            stepTemplates.clearStaging(h.dataId);
        } catch (const DbError &e) {
            return failure(QStringLiteral("Error Setting Up Raw Data Records:  qor_rawdata  ") + e.text());
        }
    }
    runs.startTicking();
    // Errors shown before this point, such as during connection, are not held against the run:
    // only the increase from here counts.
    const int errorsBefore = dialogs.errors();
    bool done = false;
    // A result of 0 from wm_executetest means the run did not start, and done stays false.
    if (dispatcher.send(wm_executetest) == 0) {
        std::fprintf(stderr, "run-harness: the run did not start\n");
    } else if (!waitFor([&] { return !runs.runInProgress(); }, timeoutMs)) {
        std::fprintf(stderr, "run-harness: the run did not end in time; stopped\n");
        runs.stop_btnClick();
    } else {
        // A refused row that was kept and stored later is no failure of the run; one never stored is. A
        // template mark the database did not take is said, but the run's points are all stored.
        const auto &u = data.unstored();
        // Worked case: 0 errors before, 2 refused rows shown, and an unstored record whose points
        // were all stored later make 3 errors. Since 3 - 2 - 1 is 0, the run is done if it also
        // completed.
        done = report.completed && (!u || u->pointsStored()) &&
               dialogs.errors() - data.refusalsShown() - (u ? 1 : 0) == errorsBefore;
    }
    // Points left unstored are reported whatever the outcome, with either the file that keeps them
    // or why no file could.
    if (const auto &u = data.unstored(); u && !u->pointsStored())
        std::fprintf(stderr, "run-harness: %d of the run's %lld points and %d power-law rows were not stored; %s\n",
                     u->points, data.pointsTaken(), u->powerLawRows,
                     u->file.isEmpty() ? qPrintable(QStringLiteral("no file could keep them: ") + u->fileError)
                                       : qPrintable(QStringLiteral("they are kept in ") + u->file));
    runs.stopTicking();
    // Data taking is detached from the link before the rows are counted.
    link.setDataTakingHooks(nullptr);
    // Counted on the harness's own connection, which a server restart or a session ended from the server
    // during the run left dead while the writer's came back: opened again first, as the program does at
    // first use. After a run that stored everything the server answered just now, so it is given a little
    // while to come back; otherwise one attempt.
    qint64 rows = 0;
    QString countFailure;
    waitFor(
        [&] {
            // An unreachable connection leaves its reason in countFailure and is tried again until
            // the wait ends.
            if (!dm.reachable(ConnectionRole::DataModule, &countFailure))
                return false;
            try {
                // Only the permanent raw rows of this run's data id are counted.
                rows = qint64(dm.runData().rawRows(RunTables::Permanent, h.dataId).size());
                countFailure.clear();
                return true;
            } catch (const DbError &e) {
                countFailure = e.text();
                return !dm.connectionFailed(); // a refusal, not a lost connection: no use trying again
            }
        },
        done ? 15000 : 0);
    // A failure left by the last attempt is printed, and rows then stays 0.
    if (!countFailure.isEmpty())
        std::fprintf(stderr, "run-harness: %s\n", qPrintable(countFailure));
    std::fprintf(stderr, "rows: %lld\n", rows);
    // DataID is printed last once the header exists, even for a failed run.
    std::printf("DataID=%d\n", h.dataId);
    std::fflush(stdout);
    // Status 0 needs both a done run and at least one permanent row, so a completed run that
    // stored nothing still gives 1.
    return done && rows > 0 ? 0 : 1;
}
