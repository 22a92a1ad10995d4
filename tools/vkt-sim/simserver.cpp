/*
 * Puts a SimInstrument on a pseudo-terminal and serves a text control channel for it. Bytes read
 * from the master end are cut into carriage-return-terminated lines, each handed to the
 * instrument, and replies are written back either at once or after the time a 9600-baud line would
 * take, one exchange after another. A symbolic link to the slave is published at a fixed path and
 * removed on unplug, and the state file is loaded at start and rewritten after each stored memory
 * write. control() parses one command line and returns "ok ..." or "error ...".
 */
#include "simserver.h"

#include "core/filesave.h"
#include "core/numtext.h"
#include "instrument/vktcomms.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kv::sim {

namespace {

// 8N1: ten bits a byte.
constexpr double msPerByte = 10.0 * 1000.0 / 9600.0;

// Every control reply starts with "ok" or "error"; SimProcess::command treats only "ok" as
// success.
QString ok(const QString &text = {}) { return text.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok ") + text; }
QString fail(const QString &why) { return QStringLiteral("error ") + why; }

// A missing word gives the default; a non-integer, a negative or a count above one million gives
// nullopt.
std::optional<int> count(const QStringList &w, int at, int def)
{
    if (w.size() <= at)
        return def;
    const auto n = parseInteger(w[at]);
    if (!n || *n < 0 || *n > 1000000)
        return std::nullopt;
    return int(*n);
}

} // namespace

SimServer::SimServer(SimInstrument &instrument, Options options, QObject *parent)
    : QObject(parent), inst_(instrument), opt_(std::move(options))
{
    // This elapsed timer is the time base for wire delays.
    wire_.start();
    inst_.blockWritten = [this](const QByteArray &block) { saveState(block); };
}

SimServer::~SimServer()
{
    // The callback captures this, so it is cleared before the server goes away.
    inst_.blockWritten = nullptr;
    closePty();
    removeLink();
}

bool SimServer::start(QString *error)
{
    // A missing state file is not an error, but one that exists must hold a valid block; trimming
    // removes the newline saveState writes.
    if (!opt_.statePath.isEmpty() && QFileInfo::exists(opt_.statePath)) {
        QFile f(opt_.statePath);
        if (!f.open(QIODevice::ReadOnly) || !inst_.loadBlock(f.readAll().trimmed())) {
            if (error)
                *error = QStringLiteral("The state file %1 does not hold a valid memory block.").arg(opt_.statePath);
            return false;
        }
    }
    return openPty(error);
}

bool SimServer::openPty(QString *error)
{
    auto failWith = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
        closePty();
        return false;
    };
    // Non-blocking, so the read and write loops end on EAGAIN instead of stalling the event loop.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0)
        return failWith("posix_openpt");
    char name[256];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0)
        return failWith("pseudo-terminal set-up");
    // The server keeps its own descriptor on the slave, through which raw mode at 9600 baud is
    // set.
    slaveHold_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slaveHold_ < 0)
        return failWith("opening the slave");
    termios t{};
    if (::tcgetattr(slaveHold_, &t) != 0)
        return failWith("tcgetattr");
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    if (::tcsetattr(slaveHold_, TCSANOW, &t) != 0)
        return failWith("tcsetattr");
    slavePath_ = QString::fromLocal8Bit(name);
    // Raising the generation makes delayed replies meant for an earlier terminal be dropped.
    ++plugGeneration_;
    // Partial input, unsent output and the in-flight count of the old terminal are discarded.
    inBuf_.clear();
    outBuf_.clear();
    pending_ = 0;
    readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &SimServer::onReadable);
    writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    // Write readiness is watched only while output is waiting.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &SimServer::onWritable);
    if (!publishLink(error)) {
        closePty();
        return false;
    }
    return true;
}

void SimServer::closePty()
{
    // The notifiers are removed before their descriptor is closed.
    readNotifier_.reset();
    writeNotifier_.reset();
    if (master_ >= 0)
        ::close(master_);
    if (slaveHold_ >= 0)
        ::close(slaveHold_);
    master_ = slaveHold_ = -1;
    slavePath_.clear();
}

bool SimServer::publishLink(QString *error)
{
    if (opt_.linkPath.isEmpty())
        return true;
    // A new link is made beside the old one and renamed over it, so the path never dangles half-made.
    const QByteArray link = QFile::encodeName(opt_.linkPath);
    // The temporary name carries the process id, and any leftover file with that name is removed
    // first.
    const QByteArray tmp = link + ".new" + QByteArray::number(::getpid());
    ::unlink(tmp.constData());
    // rename replaces the old link in one step.
    if (::symlink(QFile::encodeName(slavePath_).constData(), tmp.constData()) == 0 &&
        ::rename(tmp.constData(), link.constData()) == 0)
        return true;
    if (error)
        *error = QStringLiteral("cannot publish the port at %1: %2")
                     .arg(opt_.linkPath, QString::fromLocal8Bit(strerror(errno)));
    ::unlink(tmp.constData());
    return false;
}

void SimServer::removeLink()
{
    if (opt_.linkPath.isEmpty())
        return;
    const QFileInfo fi(opt_.linkPath);
    // Only a symbolic link is removed; a regular file at that path stays.
    if (fi.isSymLink())
        QFile::remove(opt_.linkPath);
}

void SimServer::unplug()
{
    closePty();
    removeLink();
}

bool SimServer::replug(QString *error)
{
    // Replugging while plugged keeps the current terminal and path.
    if (plugged())
        return true;
    return openPty(error);
}

void SimServer::onReadable()
{
    char buf[4096];
    for (;;) {
        // Reads until nothing is left; EINTR is retried, and any other result ends the loop.
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            inBuf_.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: all read
    }
    // Line feeds are dropped, so CR LF and a bare CR both end a line; bytes after the last CR wait
    // in the buffer for the next read.
    inBuf_.replace('\n', QByteArray());
    QList<QByteArray> lines;
    qsizetype cr;
    while ((cr = inBuf_.indexOf('\r')) >= 0) {
        const QByteArray line = inBuf_.left(cr);
        inBuf_.remove(0, cr + 1);
        // Empty lines are skipped and never reach the instrument.
        if (!line.isEmpty())
            lines.append(line);
    }
    // Everything that arrived together was in flight together.
    pending_ += int(lines.size());
    // The peak is kept: three lines arriving in one read raise it to at least 3.
    maxInFlight_ = qMax(maxInFlight_, pending_);
    for (const QByteArray &line : lines)
        handleLine(line);
}

void SimServer::handleLine(const QByteArray &line)
{
    const std::optional<QByteArray> reply = inst_.handleLine(line);
    if (!reply) {
        --pending_; // an unanswered command is lost, not in flight
        return;
    }
    // Without wire delay the reply is queued and written at once.
    if (!opt_.wireDelay) {
        deliver(*reply);
        return;
    }
    // The command and its reply both take their time on the line, one after the other.
    const qint64 now = wire_.elapsed();
    // The line stays busy until the previous exchange ends, so replies queue: a 10-character
    // command, its CR and a 20-character reply then take ceil(31 x 1.042) = 33 ms.
    const qint64 start = qMax(now, lineBusyUntil_);
    lineBusyUntil_ = start + qint64(std::ceil((line.size() + 1 + reply->size()) * msPerByte));
    const quint64 generation = plugGeneration_;
    // A reply whose terminal was unplugged or replaced in the meantime is discarded.
    QTimer::singleShot(int(lineBusyUntil_ - now), Qt::PreciseTimer, this, [this, reply, generation] {
        if (generation == plugGeneration_ && plugged())
            deliver(*reply);
    });
}

void SimServer::deliver(const QByteArray &reply)
{
    // A reply stops counting as in flight once it reaches the output buffer.
    --pending_;
    outBuf_ += reply;
    onWritable();
}

void SimServer::onWritable()
{
    while (!outBuf_.isEmpty() && master_ >= 0) {
        // Writes as much as the terminal takes; whatever remains waits for the write notifier.
        const ssize_t n = ::write(master_, outBuf_.constData(), size_t(outBuf_.size()));
        if (n > 0) {
            outBuf_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(!outBuf_.isEmpty());
}

void SimServer::saveState(const QByteArray &block)
{
    if (opt_.statePath.isEmpty())
        return;
    QString why;
    // The file holds the hex block and one newline, which start() trims when reading it back.
    if (!writeWholeFile(opt_.statePath, block + '\n', &why))
        qWarning("vkt-sim: cannot save the memory block to %s: %s", qPrintable(opt_.statePath), qPrintable(why));
}

QByteArray SimServer::escapeFrame(const QByteArray &frame)
{
    QByteArray out;
    for (char c : frame) {
        const auto u = static_cast<unsigned char>(c);
        // Printable characters other than space and backslash stay; others become \x and two
        // upper-case hex digits, e.g. a carriage return is \x0D, so an escaped frame holds no
        // space.
        if (u > 0x20 && u < 0x7F && c != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

QByteArray SimServer::unescapeFrame(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only a backslash, an x and two hex digits form an escape; otherwise the backslash is
        // kept as it is.
        if (text.at(i) == '\\' && i + 3 < text.size() && text.at(i + 1) == 'x') {
            bool okHex = false;
            const int v = text.mid(i + 2, 2).toInt(&okHex, 16);
            if (okHex) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

QString SimServer::control(const QString &line)
{
    // Words are separated by any whitespace, and the command name is case-insensitive.
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return fail(QStringLiteral("empty command"));
    const QString cmd = w[0].toLower();

    if (cmd == QLatin1String("path"))
        return ok(plugged() ? slavePath_ : QStringLiteral("unplugged"));
    if (cmd == QLatin1String("silence") || cmd == QLatin1String("dropwrite")) {
        // Without a count, one reply or one write is affected.
        const auto n = count(w, 1, 1);
        if (!n)
            return fail(QStringLiteral("bad count"));
        cmd == QLatin1String("silence") ? inst_.silence(*n) : inst_.dropWrites(*n);
        return ok();
    }
    if (cmd == QLatin1String("load") || cmd == QLatin1String("sample") || cmd == QLatin1String("pressure")) {
        const auto v = parseNumber(w.value(1));
        // Infinite and not-a-number values are refused, as well as unparsable text.
        if (!v || !std::isfinite(*v))
            return fail(QStringLiteral("usage: %1 NUMBER").arg(cmd));
        if (cmd == QLatin1String("load"))
            inst_.setTorqueLoad(*v);
        else if (cmd == QLatin1String("sample"))
            inst_.setSampleTemperature(*v);
        else
            inst_.setPressure(*v);
        return ok();
    }
    if (cmd == QLatin1String("corrupt")) {
        inst_.corruptNextChecksum();
        return ok();
    }
    if (cmd == QLatin1String("short")) {
        inst_.shortNextRecord();
        return ok();
    }
    if (cmd == QLatin1String("badblock")) {
        const auto kind = parseBadBlock(w.value(1));
        const auto n = count(w, 2, 1);
        if (!kind || !n)
            return fail(QStringLiteral("usage: badblock checksum|novkt|shortserial|samprate0 [N]"));
        inst_.serveBadBlock(*kind, *n);
        return ok();
    }
    if (cmd == QLatin1String("status")) {
        const QString c = w.value(1);
        // Exactly one printable, non-space character, since the status goes into every reply.
        if (c.size() != 1 || c.at(0).unicode() < 0x21 || c.at(0).unicode() > 0x7E)
            return fail(QStringLiteral("usage: status C (one printable character)"));
        inst_.setStatus(char(c.at(0).unicode()));
        return ok();
    }
    if (cmd == QLatin1String("unplug")) {
        unplug();
        return ok();
    }
    if (cmd == QLatin1String("replug")) {
        QString why;
        if (!replug(&why))
            return fail(why);
        // The reply carries the new slave path, which SimProcess::replug stores.
        return ok(slavePath_);
    }
    if (cmd == QLatin1String("log")) {
        QByteArrayList frames;
        for (const QByteArray &f : inst_.frameLog())
            frames.append(escapeFrame(f));
        // Frames are joined by spaces, which is unambiguous because escapeFrame leaves none inside
        // a frame.
        return ok(QString::fromLatin1(frames.join(' ')));
    }
    if (cmd == QLatin1String("clearlog")) {
        inst_.clearLog();
        return ok();
    }
    if (cmd == QLatin1String("inflight"))
        return ok(QString::number(maxInFlight_));
    if (cmd == QLatin1String("state"))
        return ok(QStringLiteral("rpm=%1 pulses=%2 record=%3 simms=%4")
                      .arg(toCText(PulsesToRPM(inst_.pulses())))
                      .arg(inst_.pulses())
                      .arg(inst_.recordNumber())
                      .arg(inst_.simMs()));
    if (cmd == QLatin1String("advance")) {
        const auto ms = parseInteger(w.value(1));
        if (!ms || *ms < 0)
            return fail(QStringLiteral("usage: advance MS"));
        inst_.advance(*ms);
        // Answers with the simulator time after the step.
        return ok(QString::number(inst_.simMs()));
    }
    if (cmd == QLatin1String("bath")) {
        if (!inst_.accessory())
            return fail(QStringLiteral("no accessory"));
        // Everything after "bath" goes to the accessory, which returns nullopt for commands it
        // does not know.
        const auto r = inst_.accessory()->control(w.mid(1));
        return r ? ok(*r) : fail(QStringLiteral("unknown accessory command"));
    }
    if (cmd == QLatin1String("quit")) {
        // The server only emits the signal; whatever is connected to it ends the program.
        emit quitRequested();
        return ok();
    }
    return fail(QStringLiteral("unknown command ") + w[0]);
}

} // namespace kv::sim
