#pragma once
// Puts a SimInstrument on a pseudo-terminal and runs the simulator's control channel.
//
// The pseudo-terminal is raw (no echo, no line-ending translation); its slave path is what a program
// opens as the instrument's port, optionally through a symlink (`linkPath`) that always points at the
// current slave. Input is split at carriage returns; line feeds and empty lines are ignored.
//
// Control lines (one line in, one line out; replies start with "ok" or "error"):
//   path                     the slave path ("unplugged" while unplugged)
//   silence N                send no reply to the next N commands
//   corrupt                  the next reply carries a wrong checksum
//   short                    the next live record is one character short
//   badblock KIND [N]        the next N memory reads (default 1) serve a bad block:
//                            checksum | novkt | shortserial | samprate0
//   status C                 the status character of every later reply (default "0")
//   dropwrite N              the next N memory writes are answered but not stored
//   load PCT                 a weight on the spindle adds PCT percent torque (a calibration device)
//   sample C                 the sample temperature the thermometer reads, degrees C
//   pressure PSI             the pressure the sensor reads, psi
//   unplug                   closes the pseudo-terminal (the port sees the device vanish; the link is
//                            removed)
//   replug                   opens a new pseudo-terminal and points the link at it; replies its path
//   log                      every line received since the start or the last clearlog, oldest first,
//                            separated by blanks; bytes outside "!".."~" and "\" are written \xHH
//   clearlog                 empties that log
//   inflight                 the most commands ever in flight at once: a command is in flight from its
//                            arrival until its reply is written (with wire time, until the reply is on
//                            the line); commands that arrive together count together
//   state                    "rpm=R pulses=P record=N simms=T"
//   advance MS               moves simulator time on by MS milliseconds; replies the new time
//   bath WORDS...            handed to the accessory model (bathmodel.h: error D, silence [N], state)
//   quit                     ends the simulator
#include "siminstrument.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace kv::sim {

class SimServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString linkPath;  // symlink to the current slave; empty for none
        QString statePath; // the stored memory block is loaded from and saved to this file
        bool wireDelay = false; // replies take their time on a 9600-baud line
    };

    SimServer(SimInstrument &instrument, Options options, QObject *parent = nullptr);
    ~SimServer() override;

    // Loads the stored block and opens the pseudo-terminal; false with a reason when it cannot.
    bool start(QString *error);
    // The slave path; empty while unplugged.
    QString slavePath() const { return slavePath_; }
    bool plugged() const { return master_ >= 0; }
    void unplug();
    bool replug(QString *error);
    int maxInFlight() const { return maxInFlight_; }

    // Runs one control line and returns its reply line.
    QString control(const QString &line);

    // Escapes received bytes for the control channel's log line, and reads them back.
    static QByteArray escapeFrame(const QByteArray &frame);
    static QByteArray unescapeFrame(const QByteArray &text);

signals:
    void quitRequested();

private:
    bool openPty(QString *error);
    void closePty();
    bool publishLink(QString *error);
    void removeLink();
    void onReadable();
    void onWritable();
    void handleLine(const QByteArray &line);
    void deliver(const QByteArray &reply);
    void saveState(const QByteArray &block);

    SimInstrument &inst_;
    Options opt_;
    int master_ = -1;
    int slaveHold_ = -1; // keeps the slave side open so the master never reads a hang-up
    QString slavePath_;
    std::unique_ptr<QSocketNotifier> readNotifier_, writeNotifier_;
    QByteArray inBuf_, outBuf_;
    int pending_ = 0;
    int maxInFlight_ = 0;
    QElapsedTimer wire_;
    qint64 lineBusyUntil_ = 0;
    quint64 plugGeneration_ = 0;
};

} // namespace kv::sim
