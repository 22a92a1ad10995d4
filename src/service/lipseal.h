#pragma once
// The lip seal's running time: counted while an instrument is connected and the motor turns, kept per
// serial number in the seal history, with a reminder to change the seal after a number of days.
// Widget-free; the Lip Seal ribbon shows what it reports through SealDisplay.
//
// The usage is counted in memory at every seal step (2 s or more apart, fractions of a second carried to
// the next step) and stored every 5 minutes while it grows, at the end of each run, when a new seal is
// registered and when the program closes, so a program that is killed loses at most 5 minutes of it.
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/sharedstate.h"

#include <QObject>
#include <QString>

#include <functional>

namespace kv {

class SealStore;

inline constexpr qint64 seal_step_ms = 2000;
inline constexpr qint64 seal_save_ms = 5 * 60 * 1000;
inline constexpr int seal_message_ms = 2000;

// Adds addtime seconds to the "hh:mm:ss" running time intime, carrying whole days into timer.ls_days
// (a day is carried once the time is past 24:00:00; exactly 24:00:00 stays). A text that is no time
// counts as 00:00:00.
void GetSealUsage(TSealTimer &timer, QString &intime, qint64 addtime);

extern const QString sealReminderQuestion;
extern const QString sealResetQuestion;
extern const QString noSealHistoryText;
extern const QString newSealText;
extern const QString sealInsertErrorText; // followed by the database's message
extern const QString sealUsageErrorText;  // likewise

// What the "Current Lip Seal" tool bar shows.
class SealDisplay {
public:
    virtual ~SealDisplay() = default;
    // Serial number, install date, days, hh:mm:ss and reminder of the record loaded.
    virtual void showSeal(const TSealTimer & /*timer*/) {}
    // The running time after a seal step.
    virtual void showUsage(const QString & /*hhmmss*/, int /*days*/) {}
    virtual void showReminder(int /*days*/) {}
    virtual void setResetEnabled(bool /*enabled*/) {}
    // A transient note (ShowSmartMessage).
    virtual void showMessage(const QString & /*text*/, int /*ms*/) {}
};

class LipSealKeeper : public QObject {
    Q_OBJECT
public:
    // The seal table on the shared connection, or nullptr while there is no database (then nothing is
    // loaded or stored and the tool bar keeps its texts).
    using StoreSource = std::function<SealStore *()>;

    LipSealKeeper(SharedState &st, const Clock &clock, Dialogs &dialogs, StoreSource store, QObject *parent = nullptr);

    void setDisplay(SealDisplay *display);
    // The seal clock starts now (the program's creation).
    void startClock();

    // Loads the connected instrument's current seal (once, and again when another instrument is
    // connected); newseal stores the old seal's usage and registers a new seal first, both or neither:
    // when either fails the reset is refused with a message and the old seal stays current, counting on.
    // An instrument without history gets its first row.
    void LipSealSetup(bool newseal);
    // A seal step when 2 s or more have passed since the last one: the usage grows while an instrument
    // is connected and the motor turns; stored when 5 minutes have passed since the last store; the
    // reminder is asked after the step, never inside it.
    void tick();
    // Stores the record of the connected instrument; false when there is nothing to store or the store
    // failed (the usage stays in memory and goes with the next store).
    bool save();
    // The reminder question, at most once per program run.
    void SealReminder();
    // "Reset Seal Info": asks, then registers a new seal.
    void advglwbtn_sealresetClick();
    // The history window changed the reminder of the current seal.
    void reminderEdited(qint64 sealid, int reminder);

    // Milliseconds counted but not yet a whole second.
    qint64 carriedMs() const { return carriedMs_; }
    bool reminderAsked() const { return asked_; }
    QString today() const;

signals:
    void sealLoaded();

private:
    SealDisplay &display() { return display_ ? *display_ : noDisplay_; }
    QString serial() const { return st_.currentMemRec.UnitSerNo; }
    bool load(SealStore &store);
    void registerNewSeal(SealStore &store);

    SharedState &st_;
    const Clock &clock_;
    Dialogs &dialogs_;
    StoreSource store_;
    SealDisplay *display_ = nullptr;
    SealDisplay noDisplay_;
    qint64 last_in_timer = 0;
    qint64 lastSave_ = 0;
    qint64 carriedMs_ = 0;
    qint64 currentSealId_ = 0;
    bool asked_ = false;
    bool askPending_ = false;
    bool insertErrorShown_ = false;
};

} // namespace kv
