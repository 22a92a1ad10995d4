#pragma once
// SimProcess runs the vkt-sim program for a test and drives its control channel.
//
//   kv::sim::SimProcess sim;
//   ASSERT_TRUE(sim.start({"--fluid", "newtonian:500", "--step-per-poll"}));
//   QSerialPort port(sim.portPath());        // the --link path when one was given, else the slave
//   ...
//   sim.silence(2);                          // the next two commands get no reply
//   sim.unplug();                            // the port sees the device vanish (ResourceError)
//   sim.replug();                            // a new pseudo-terminal; the --link path points at it
//   sim.frames();                            // every line received, oldest first
//   sim.maxInFlight();                       // most commands ever in flight at once
//
// start() gives the program a --link and a --state file in a private temporary folder unless the
// arguments name their own, so restart() brings the same instrument back at the same path, with any
// memory block written to it. Time: pass "--step-per-poll" for one record number per "RC" whatever the
// real timing (with "--paced", only as far as advance() has given time), or "--time-scale F" (0 stops
// the clock; advance() then moves it). The program ends with
// the SimProcess, and also when the test process dies.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kv::sim {

class SimProcess {
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts the program and waits until its port exists; false with the reason in error().
    bool start(const QStringList &args = {});
    // Ends the program (its link goes with it); the state file stays.
    void stop();
    // Stops and starts again with the same arguments.
    bool restart();
    bool running() const;
    QString error() const { return error_; }

    // The path to open: the link.
    QString portPath() const { return linkPath_; }
    // The current pseudo-terminal slave.
    QString slavePath() const { return slavePath_; }
    QString linkPath() const { return linkPath_; }
    QString statePath() const { return statePath_; }

    // Sends one control line; returns the reply after "ok", or an empty text with *ok false and the
    // reason in error().
    QString command(const QString &line, bool *ok = nullptr);

    bool silence(int replies);
    bool corruptNextChecksum();
    bool shortRecord();
    // kind: checksum, novkt, shortserial, samprate0.
    bool badBlock(const QString &kind, int reads = 1);
    bool setStatus(char status);
    bool dropWrites(int writes);
    // What the sensors see: a torque load in percent, the sample temperature in degrees C, the pressure.
    bool setTorqueLoad(double percent);
    bool setSampleTemperature(double degC);
    bool setPressure(double psi);
    bool unplug();
    // Returns the new slave path (empty on failure).
    QString replug();
    QList<QByteArray> frames();
    bool clearLog();
    int maxInFlight();
    // Moves simulator time on; returns the new simulator time in ms (-1 on failure).
    qint64 advance(qint64 ms);

    // Where the program is: $KV_VKTSIM, else beside the running executable, else $KV_BINARY_DIR/bin.
    static QString programPath();

private:
    bool readLine(QByteArray &line, int timeoutMs);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> proc_;
    QStringList args_;
    QString linkPath_, statePath_, slavePath_, error_;
};

} // namespace kv::sim
