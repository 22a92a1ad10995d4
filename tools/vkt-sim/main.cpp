// vkt-sim: the VKT instrument on a pseudo-terminal. Prints the slave path on its first output line, then
// answers control lines from standard input (see simserver.h) with one line each.
#include "bathmodel.h"
#include "simserver.h"

#include "core/clock.h"
#include "core/numtext.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace kv::sim;

namespace {

// Each reply is flushed at once, because stdout read through a pipe is otherwise block-buffered
// and a waiting script would not see it.
void putLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Failures go to stderr with exit status 2, so stdout carries only the path and replies.
int usageError(const QString &why)
{
    std::fprintf(stderr, "vkt-sim: %s\n", qPrintable(why));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // SIGINT and SIGTERM end the event loop, so the link is removed on the way out.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    // The signals are blocked before the application object exists, so any thread started later
    // inherits the mask. SIGINT and SIGTERM then wait for signalfd instead of killing the process
    // before the link is removed.
    sigprocmask(SIG_BLOCK, &sigs, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vkt-sim"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulates the VKT instrument on a pseudo-terminal. Prints the port's path, then answers control lines\n"
        "on standard input: path, silence N, corrupt, short, badblock checksum|novkt|shortserial|samprate0 [N],\n"
        "status C, dropwrite N, load PCT, sample C, pressure PSI, unplug, replug, log, clearlog, inflight, state, advance MS,\n"
        "bath error D|silence [N]|state, quit."));
    p.addHelpOption();
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Publish the port as a symlink at PATH."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("Keep the memory block in FILE across restarts."), QStringLiteral("FILE"));
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    QStringLiteral("Serial number of a new memory block (default SIM0001)."),
                                    QStringLiteral("S"));
    const QCommandLineOption fluid(QStringLiteral("fluid"),
                                   QStringLiteral("newtonian:CP or powerlaw:K:N (default newtonian:1000)."),
                                   QStringLiteral("SPEC"));
    const QCommandLineOption src(QStringLiteral("src"), QStringLiteral("Bob shear-rate constant (default 1)."),
                                 QStringLiteral("X"));
    const QCommandLineOption smc(QStringLiteral("smc"), QStringLiteral("Bob shear-stress constant (default 500)."),
                                 QStringLiteral("X"));
    const QCommandLineOption wire(QStringLiteral("wire-delay"), QStringLiteral("Replies take their time at 9600 baud."));
    const QCommandLineOption scale(QStringLiteral("time-scale"),
                                   QStringLiteral("Simulator time runs F times as fast (0: only 'advance' moves it)."),
                                   QStringLiteral("F"));
    const QCommandLineOption perPoll(QStringLiteral("step-per-poll"),
                                     QStringLiteral("Every RC moves time on by one sample period."));
    const QCommandLineOption paced(QStringLiteral("paced"),
                                   QStringLiteral("With --step-per-poll: an RC moves time on only as far as 'advance' "
                                                  "allowed (at most a second ahead)."));
    const QCommandLineOption bath(QStringLiteral("bath"),
                                  QStringLiteral("Temperature accessory: none, circulator, ostrel or pid (default none)."),
                                  QStringLiteral("KIND"));
    p.addOptions({link, state, serial, fluid, src, smc, wire, scale, perPoll, paced, bath});
    // process exits by itself on --help or an unknown option.
    p.process(app);

    SimConfig cfg;
    if (p.isSet(serial))
        cfg.serial = p.value(serial);
    if (p.isSet(fluid)) {
        const auto f = FluidModel::parse(p.value(fluid));
        if (!f)
            return usageError(QStringLiteral("--fluid takes newtonian:CP or powerlaw:K:N"));
        cfg.fluid = *f;
    }
    // An absent option leaves the default and passes. A value that does not parse, is negative, or
    // is zero where positive is required fails: --src 0 is refused, --time-scale 0 is accepted.
    auto number = [&](const QCommandLineOption &o, double &into, bool positive) {
        if (!p.isSet(o))
            return true;
        const auto v = kv::parseNumber(p.value(o));
        if (!v || *v < 0 || (positive && *v == 0))
            return false;
        into = *v;
        return true;
    };
    if (!number(src, cfg.src, true) || !number(smc, cfg.smc, true))
        return usageError(QStringLiteral("--src and --smc take positive numbers"));
    if (!number(scale, cfg.timeScale, false))
        return usageError(QStringLiteral("--time-scale takes a number of 0 or more"));
    cfg.stepPerPoll = p.isSet(perPoll);
    cfg.paced = p.isSet(paced);
    // --paced only changes how an RC moves time, so it is refused without --step-per-poll.
    if (cfg.paced && !cfg.stepPerPoll)
        return usageError(QStringLiteral("--paced goes with --step-per-poll"));

    std::optional<BathKind> bathKind;
    // "none" in any case means no accessory; any other unknown name is refused.
    if (p.isSet(bath) && p.value(bath).toLower() != QLatin1String("none")) {
        bathKind = parseBathKind(p.value(bath));
        if (!bathKind)
            return usageError(QStringLiteral("--bath takes none, circulator, ostrel or pid"));
    }

    SimInstrument instrument(cfg, kv::SystemClock::instance());
    if (bathKind)
        instrument.setAccessory(std::make_unique<BathModel>(*bathKind, cfg.sampleTempC));
    // Unset options give empty strings here.
    SimServer server(instrument, {p.value(link), p.value(state), p.isSet(wire)});
    QString error;
    if (!server.start(&error))
        return usageError(error);
    // The path is printed only after a successful start, so a script can read the first line and
    // then open the port.
    putLine(server.slavePath());
    // Queued, so if quitRequested is emitted while a control line is handled, the loop ends only
    // after that handler has returned and written its reply.
    QObject::connect(&server, &SimServer::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    // Blocked signals become readable data on this descriptor. The notifier ends the loop without
    // reading it, which is enough since the loop stops.
    const int sfd = signalfd(-1, &sigs, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier sigNotifier(sfd, QSocketNotifier::Read);
    QObject::connect(&sigNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // Disabling the notifier keeps a descriptor that stays readable at end of input from
        // firing again and again.
        if (n <= 0) {
            input.setEnabled(false); // end of input: keep simulating
            return;
        }
        // Reads may split or join lines, so bytes collect in pending and only text up to each
        // newline is handled. A partial line waits for the next read.
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            // Blank lines get no reply; every other line gets exactly one.
            if (!line.isEmpty())
                putLine(server.control(line));
        }
    });

    // Leaving main after the loop destroys the server, which is the way out that removes the link.
    const int rc = QCoreApplication::exec();
    ::close(sfd);
    return rc;
}
