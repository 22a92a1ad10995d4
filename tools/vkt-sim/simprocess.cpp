/*
 * Runs the vkt-sim program as a child process for tests and drives it over its standard input and
 * output. start() completes the arguments with a link and a state path in a temporary folder,
 * restart() launches the program and reads the slave path it prints first, and each control call
 * then writes one line and waits for one reply line beginning with "ok". Failures leave their
 * reason in error_, which command() also fills from any reply that is not "ok".
 */
#include "simprocess.h"

#include "simserver.h"

#include "core/numtext.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <csignal>
#include <sys/prctl.h>

namespace kv::sim {

namespace {
constexpr int startTimeoutMs = 10000;
constexpr int replyTimeoutMs = 5000;

// Returns the word after the option, or empty when the option is absent or is the last word.
QString optionValue(const QStringList &args, const QString &name)
{
    const int i = int(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}
} // namespace

// The temporary folder lives as long as the object, so the link and state paths stay the same
// across restart().
SimProcess::SimProcess() : dir_(std::make_unique<QTemporaryDir>()) {}

SimProcess::~SimProcess() { stop(); }

QString SimProcess::programPath()
{
    const QString env = qEnvironmentVariable("KV_VKTSIM");
    if (!env.isEmpty())
        return env;
    // Falls back to the build tree when neither the variable nor an executable beside the running
    // program is available.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vkt-sim");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return qEnvironmentVariable("KV_BINARY_DIR") + QStringLiteral("/bin/vkt-sim");
}

bool SimProcess::start(const QStringList &args)
{
    // Any running program is ended first; the stored arguments include the added options, so
    // restart() reuses the same paths.
    stop();
    args_ = args;
    linkPath_ = optionValue(args, QStringLiteral("--link"));
    if (linkPath_.isEmpty()) {
        linkPath_ = dir_->filePath(QStringLiteral("vkt"));
        args_ << QStringLiteral("--link") << linkPath_;
    }
    statePath_ = optionValue(args, QStringLiteral("--state"));
    if (statePath_.isEmpty()) {
        statePath_ = dir_->filePath(QStringLiteral("memory.hex"));
        args_ << QStringLiteral("--state") << statePath_;
    }
    return restart();
}

bool SimProcess::restart()
{
    stop();
    error_.clear();
    proc_ = std::make_unique<QProcess>();
    // Standard error is passed through to the test's own output, while standard output is read
    // here for the port and reply lines.
    proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The simulator goes when the test goes, even when the test crashes.
    proc_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    proc_->start(programPath(), args_);
    if (!proc_->waitForStarted(startTimeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(programPath(), proc_->errorString());
        proc_.reset();
        return false;
    }
    QByteArray line;
    // The first output line must be an absolute path, the slave device; anything else, or no line
    // before the timeout, stops the program.
    if (!readLine(line, startTimeoutMs) || !line.startsWith("/")) {
        error_ = QStringLiteral("vkt-sim did not report its port (%1)").arg(QString::fromLocal8Bit(line));
        stop();
        return false;
    }
    slavePath_ = QString::fromLocal8Bit(line);
    return true;
}

void SimProcess::stop()
{
    if (!proc_)
        return;
    if (proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        // Terminate first; kill only if the program is still there after three seconds.
        if (!proc_->waitForFinished(3000)) {
            proc_->kill();
            proc_->waitForFinished(3000);
        }
    }
    proc_.reset();
    slavePath_.clear();
}

bool SimProcess::running() const { return proc_ && proc_->state() == QProcess::Running; }

bool SimProcess::readLine(QByteArray &line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Waits in slices of the remaining time, at least 1 ms each, and gives up when the deadline
    // passes or the process ends without a whole line.
    while (!proc_->canReadLine()) {
        if (proc_->state() != QProcess::Running || deadline.hasExpired())
            return false;
        proc_->waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
    }
    line = proc_->readLine().trimmed();
    return true;
}

QString SimProcess::command(const QString &line, bool *ok)
{
    if (ok)
        *ok = false;
    if (!running()) {
        error_ = QStringLiteral("vkt-sim is not running");
        return {};
    }
    // Each call writes one line and reads exactly one line back.
    proc_->write(line.toLocal8Bit() + '\n');
    QByteArray reply;
    if (!readLine(reply, replyTimeoutMs)) {
        error_ = QStringLiteral("no answer to '%1'").arg(line);
        return {};
    }
    const QString text = QString::fromLocal8Bit(reply);
    // "ok" alone gives an empty result and "ok text" gives the text; any other line becomes the
    // error.
    if (text == QLatin1String("ok") || text.startsWith(QLatin1String("ok "))) {
        if (ok)
            *ok = true;
        return text.mid(3).trimmed();
    }
    error_ = text;
    return {};
}

namespace {
// Reduces a control command to success or failure, discarding its reply text.
bool done(SimProcess &s, const QString &line)
{
    bool ok = false;
    s.command(line, &ok);
    return ok;
}
} // namespace

bool SimProcess::silence(int replies) { return done(*this, QStringLiteral("silence %1").arg(replies)); }
bool SimProcess::corruptNextChecksum() { return done(*this, QStringLiteral("corrupt")); }
bool SimProcess::shortRecord() { return done(*this, QStringLiteral("short")); }
bool SimProcess::badBlock(const QString &kind, int reads)
{
    return done(*this, QStringLiteral("badblock %1 %2").arg(kind).arg(reads));
}
bool SimProcess::setStatus(char status) { return done(*this, QStringLiteral("status ") + QLatin1Char(status)); }
bool SimProcess::dropWrites(int writes) { return done(*this, QStringLiteral("dropwrite %1").arg(writes)); }
bool SimProcess::setTorqueLoad(double percent) { return done(*this, QStringLiteral("load ") + toCText(percent)); }
bool SimProcess::setSampleTemperature(double degC) { return done(*this, QStringLiteral("sample ") + toCText(degC)); }
bool SimProcess::setPressure(double psi) { return done(*this, QStringLiteral("pressure ") + toCText(psi)); }
bool SimProcess::unplug() { return done(*this, QStringLiteral("unplug")); }
bool SimProcess::clearLog() { return done(*this, QStringLiteral("clearlog")); }

QString SimProcess::replug()
{
    bool ok = false;
    const QString path = command(QStringLiteral("replug"), &ok);
    // The slave path follows a successful replug; the link path stays as it was.
    if (ok)
        slavePath_ = path;
    return ok ? path : QString();
}

QList<QByteArray> SimProcess::frames()
{
    bool ok = false;
    const QString text = command(QStringLiteral("log"), &ok);
    QList<QByteArray> out;
    if (!ok)
        return out;
    // The frames come back separated by spaces; each was escaped so it holds no space, and is
    // unescaped here.
    for (const QString &f : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.append(SimServer::unescapeFrame(f.toLatin1()));
    return out;
}

int SimProcess::maxInFlight()
{
    bool ok = false;
    const int n = command(QStringLiteral("inflight"), &ok).toInt();
    // -1 marks a failed command.
    return ok ? n : -1;
}

qint64 SimProcess::advance(qint64 ms)
{
    bool ok = false;
    const qint64 t = command(QStringLiteral("advance %1").arg(ms), &ok).toLongLong();
    // The reply is the simulator time after the step, or -1 when the command failed.
    return ok ? t : -1;
}

} // namespace kv::sim
