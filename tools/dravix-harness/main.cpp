// Calls the exports of the built report library against a database, with a scripted user answering
// its dialogs: for tests, benchmarks and trying a report by hand.
//
//   dravix-harness --db CONNECTION --testid N [--export raw|pl|all|test] [--save-as FILE] ...
//
// Prints what the user saw ("dialog:", "message:", "error:", "opened:") and exits with 0, 1 when an
// error box was shown, 2 when the library or an export could not be loaded.
#include "core/dravixapi.h"
#include "scripteduser.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLibrary>
#include <QTextStream>

#include <cstdio>

namespace {

// Reports a harness problem on stderr and gives exit status 2, which main returns for bad
// arguments and for a library or export that cannot be loaded.
int fail(const QString &text)
{
    std::fprintf(stderr, "dravix-harness: %s\n", qPrintable(text));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Widgets need a platform plugin; defaulting to offscreen lets the dialogs be created and
    // answered without a display, while a platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Runs a report of libdravix.so with scripted answers."));
    p.addHelpOption();
    // The library defaults to libdravix.so in the directory of the harness executable.
    const QCommandLineOption lib({QStringLiteral("lib")}, QStringLiteral("Library file."), QStringLiteral("path"),
                                 QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libdravix.so")));
    const QCommandLineOption exportKind({QStringLiteral("export")}, QStringLiteral("raw, pl, all or test."),
                                        QStringLiteral("kind"), QStringLiteral("raw"));
    const QCommandLineOption db({QStringLiteral("db")}, QStringLiteral("Connection text."), QStringLiteral("text"));
    const QCommandLineOption testid({QStringLiteral("testid")}, QStringLiteral("Data id of the run."),
                                    QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption tempUnit({QStringLiteral("temp-unit")}, QStringLiteral("1 for degrees F."),
                                      QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption rates({QStringLiteral("rates")}, QStringLiteral("Four shear rates, comma-separated."),
                                   QStringLiteral("list"), QStringLiteral("10,100,170,511"));
    const QCommandLineOption kUnit({QStringLiteral("k-unit")}, QStringLiteral("K' unit index."), QStringLiteral("n"),
                                   QStringLiteral("0"));
    const QCommandLineOption vUnit({QStringLiteral("v-unit")}, QStringLiteral("Viscosity unit index."),
                                   QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption axisY1({QStringLiteral("axis-y1")}, QStringLiteral("First graph axis."),
                                    QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption axisY2({QStringLiteral("axis-y2")}, QStringLiteral("Second graph axis (10: off)."),
                                    QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption saveAs({QStringLiteral("save-as")},
                                    QStringLiteral("File name for the save dialog (none: cancel it)."),
                                    QStringLiteral("file"));
    const QCommandLineOption press({QStringLiteral("press")}, QStringLiteral("run or cancel."),
                                   QStringLiteral("button"), QStringLiteral("run"));
    const QCommandLineOption open({QStringLiteral("open")}, QStringLiteral("Answer to opening the report: yes or no."),
                                  QStringLiteral("answer"), QStringLiteral("no"));
    const QCommandLineOption replace({QStringLiteral("replace")},
                                     QStringLiteral("Answer to replacing a file: yes or no."), QStringLiteral("answer"),
                                     QStringLiteral("yes"));
    const QCommandLineOption repeat({QStringLiteral("repeat")}, QStringLiteral("Calls in a row."), QStringLiteral("n"),
                                    QStringLiteral("1"));
    p.addOptions({lib, exportKind, db, testid, tempUnit, rates, kUnit, vUnit, axisY1, axisY2, saveAs, press, open,
                  replace, repeat});
    p.process(app);

    // Each comma-separated piece must parse as a number and there must be exactly four: "10,100"
    // fails on the count, "10,,100,511" on the empty piece.
    QList<double> r;
    for (const QString &s : p.value(rates).split(QLatin1Char(','))) {
        bool ok = false;
        r << s.toDouble(&ok);
        if (!ok)
            return fail(QStringLiteral("--rates takes four numbers"));
    }
    if (r.size() != 4)
        return fail(QStringLiteral("--rates takes four numbers"));

    // The library stays loaded for the whole run, so the export pointers resolved below stay valid
    // through every call.
    QLibrary library(p.value(lib));
    if (!library.load())
        return fail(library.errorString());
    const QString kind = p.value(exportKind);

    // Only "cancel" presses the cancel button, only "yes" opens the report, and only "no" refuses
    // a replacement; any other word takes the other answer.
    kv::ReportUserScript script;
    script.runReport = p.value(press) != QLatin1String("cancel");
    script.saveAs = p.value(saveAs);
    script.openReport = p.value(open) == QLatin1String("yes");
    script.replaceExisting = p.value(replace) != QLatin1String("no");
    // Created before any export is called, so its event filter and file URL handler are in place
    // when the library shows its first dialog.
    kv::ScriptedReportUser user(script);

    // toInt gives 0 for text that is not a number, so a malformed value is passed on as 0 rather
    // than rejected.
    const std::int32_t id = p.value(testid).toInt();
    const std::int32_t temp = p.value(tempUnit).toInt();
    const std::int32_t k = p.value(kUnit).toInt();
    const std::int32_t v = p.value(vUnit).toInt();
    const std::int32_t y1 = p.value(axisY1).toInt();
    const std::int32_t y2 = p.value(axisY2).toInt();
    // The UTF-8 bytes are held for the whole loop so the pointer from constData stays valid for
    // every call.
    const QByteArray conn = p.value(db).toUtf8();
    const double v1 = r[0], v2 = r[1], v3 = r[2], v4 = r[3];

    // At least one call is made: a repeat of 0, a negative count or a non-number gives 1.
    const int calls = std::max(1, p.value(repeat).toInt());
    for (int i = 0; i < calls; ++i) {
        // The export is resolved again on each pass, and an unknown kind fails only after the
        // library has loaded. A failure on any pass ends with status 2 before anything the earlier
        // calls showed is printed.
        if (kind == QLatin1String("raw")) {
            auto f = reinterpret_cast<kv::dravix::RawDataToExcel_t *>(library.resolve("RawDataToExcel"));
            if (!f)
                return fail(library.errorString());
            // Integer arguments go by address, and the connection as a NUL-terminated UTF-8
            // string.
            f(&id, &temp, conn.constData());
        } else if (kind == QLatin1String("pl")) {
            auto f = reinterpret_cast<kv::dravix::PLDataToExcel_t *>(library.resolve("PLDataToExcel"));
            if (!f)
                return fail(library.errorString());
            f(&id, &temp, conn.constData(), &v1, &v2, &v3, &v4, &k, &v);
        } else if (kind == QLatin1String("all")) {
            auto f = reinterpret_cast<kv::dravix::AllDataToExcel_t *>(library.resolve("AllDataToExcel"));
            if (!f)
                return fail(library.errorString());
            f(&id, &temp, conn.constData(), &v1, &v2, &v3, &v4, &k, &v, &y1, &y2);
        } else if (kind == QLatin1String("test")) {
            auto f = reinterpret_cast<kv::dravix::QZTTestFunction_t *>(library.resolve("QZTTestFunction"));
            if (!f)
                return fail(library.errorString());
            f();
        } else {
            return fail(QStringLiteral("unknown --export %1").arg(kind));
        }
    }

    // Lines are grouped by kind: report dialog captions first, then message boxes in order, then
    // opened files. The order between groups is not the order in which things happened.
    QTextStream out(stdout);
    for (const QString &c : user.reportDialogs)
        out << "dialog: " << c << '\n';
    for (const auto &b : user.boxes)
        out << (b.error ? "error: " : "message: ") << b.text << '\n';
    for (const QUrl &u : user.opened)
        out << "opened: " << u.toLocalFile() << '\n';
    // Exit status 1 when any recorded box had the critical icon, over all calls.
    return user.errorCount() > 0 ? 1 : 0;
}
