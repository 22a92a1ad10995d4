/*
 * Counts the lip seal's running time in SharedState's LipSeal_Timer. LipSealSetup loads the
 * connected instrument's current seal, adding a history row or registering a new seal when needed.
 * tick adds whole seconds of motor time through GetSealUsage and calls save every five minutes.
 * The reminder question is queued out of tick. The seal table is fetched through store_ at each
 * use, and database failures are caught so that the count in memory goes on.
 */
#include "service/lipseal.h"

#include "datastore/dialect.h"
#include "service/sealstore.h"

#include <QLocale>
#include <QTimer>

namespace kv {

const QString sealReminderQuestion = QStringLiteral(
    "REMINDER: You have asked that you be reminded to change the lip seal on this instrument.  Do you wish to "
    "keep being reminded that the lip seal needs to be changed?");
const QString sealResetQuestion = QStringLiteral("Are you sure you want to reset the lip seal information?");
const QString noSealHistoryText = QStringLiteral(
    "There is no Seal History in this database for this instrument. Creating lip seal history record now.");
const QString newSealText = QStringLiteral("Saving current lip seal information and adding a new empty seal record");
const QString sealInsertErrorText = QStringLiteral("Cannot Insert New Lip Seal Recoard: ");
const QString sealUsageErrorText = QStringLiteral(
    "The lip seal information was not reset: the current seal's usage cannot be stored. The current seal goes on "
    "counting. ");

void GetSealUsage(TSealTimer &timer, QString &intime, qint64 addtime)
{
    constexpr qint64 day = 86400;
    qint64 secs = qint64(ReverseTime(intime, true)) + addtime;
    // Example: "23:59:59" plus 2 s is 86401 s, whole = 1, so one day is carried and "00:00:01"
    // remains; 86400 s stays "24:00:00", and 172800 s carries one day and keeps 86400.
    if (secs > day) {
        const qint64 whole = (secs - 1) / day; // exactly one day more stays as 24:00:00
        timer.ls_days += int(whole);
        secs -= whole * day;
    }
    intime = QString::asprintf("%2.2lld:%2.2lld:%2.2lld", secs / 3600, (secs % 3600) / 60, secs % 60);
}

LipSealKeeper::LipSealKeeper(SharedState &st, const Clock &clock, Dialogs &dialogs, StoreSource store, QObject *parent)
    : QObject(parent), st_(st), clock_(clock), dialogs_(dialogs), store_(std::move(store))
{
}

void LipSealKeeper::setDisplay(SealDisplay *display) { display_ = display; }

void LipSealKeeper::startClock()
{
    // Both intervals start now, so the first step comes after 2 s and the first store after 5
    // minutes.
    last_in_timer = clock_.steadyMs();
    lastSave_ = last_in_timer;
}

QString LipSealKeeper::today() const { return QLocale().toString(clock_.now().date(), QLocale::ShortFormat); }

bool LipSealKeeper::load(SealStore &store)
{
    TSealTimer &t = st_.LipSeal_Timer;
    // ls_setup follows whether a current row was found; on a find the seal id is kept for later
    // stores and reminder edits, and the carried fraction and the store interval start afresh.
    const int rows = store.GetCurrentSealInfo(serial(), true, t);
    if (rows > 0) {
        currentSealId_ = store.current(serial())->sealid;
        carriedMs_ = 0;
        lastSave_ = clock_.steadyMs();
    }
    t.ls_setup = rows > 0;
    return t.ls_setup;
}

void LipSealKeeper::LipSealSetup(bool newseal)
{
    TSealTimer &t = st_.LipSeal_Timer;
    display().setResetEnabled(false);
    // Another instrument was connected: the seal counted so far belongs to the one before.
    const bool otherInstrument = t.ls_setup && t.ls_sealnum != serial();
    // While the same instrument's seal is set up, nothing is loaded again unless a new seal is
    // asked for.
    if (newseal || !t.ls_setup || otherInstrument) {
        try {
            SealStore *store = store_ ? store_() : nullptr;
            if (!store)
                throw DbError(QStringLiteral("The database is not connected."));
            if (newseal) {
                registerNewSeal(*store);
            } else {
                // Stored before ls_setup is cleared, because save stores nothing while it is
                // false.
                if (otherInstrument)
                    save();
                t.ls_setup = false;
                if (!load(*store)) {
                    display().showMessage(noSealHistoryText, seal_message_ms);
                    try {
                        store->AddSealRec(serial(), today());
                        load(*store);
                    } catch (const DbError &e) {
                        // Asked again at every block while the seal is not set up: shown once.
                        if (!insertErrorShown_)
                            dialogs_.error(sealInsertErrorText + e.text());
                        insertErrorShown_ = true;
                    }
                }
            }
            if (t.ls_setup)
                display().showSeal(t);
            // Emitted after any pass that reached the store without throwing, whether a seal was
            // loaded or not.
            emit sealLoaded();
        } catch (...) {
            // No database, or it failed: the tool bar keeps what it shows.
        }
    }
    display().setResetEnabled(true);
}

void LipSealKeeper::registerNewSeal(SealStore &store)
{
    TSealTimer &t = st_.LipSeal_Timer;
    // The old seal's usage and the new seal are stored together. When either cannot be, the reset is
    // refused and the old seal stays the current one, counting on.
    const bool counted = t.ls_setup && !t.ls_sealnum.isEmpty();
    try {
        // Without a loaded seal there is no usage to hand over, so only the new seal is written.
        store.replaceSeal(currentSealId_, counted ? &t : nullptr, serial(), today());
    } catch (const SealUsageNotStored &e) {
        dialogs_.error(sealUsageErrorText + e.text());
        return;
    } catch (const DbError &e) {
        dialogs_.error(sealInsertErrorText + e.text());
        insertErrorShown_ = true;
        // The usage went back with the new seal; it can still be stored on its own.
        if (counted)
            save();
        return;
    }
    display().showMessage(newSealText, seal_message_ms);
    t.ls_setup = false;
    load(store);
}

void LipSealKeeper::tick()
{
    const qint64 now = clock_.steadyMs();
    const qint64 elapsed = now - last_in_timer;
    // Returns before last_in_timer moves, so short gaps add up: a tick 1500 ms after the last step
    // does nothing, and one at 2500 ms counts 2500 ms.
    if (elapsed < seal_step_ms)
        return;
    // Moved even while idle, so time without a connection or with the motor stopped is dropped,
    // not counted at the next turning step.
    last_in_timer = now;
    TSealTimer &t = st_.LipSeal_Timer;
    if (!st_.vktconnected || st_.curr_rpm <= 0)
        return;
    carriedMs_ += elapsed;
    // Example: 700 ms carried plus 2500 ms elapsed adds 3 s and carries 200 ms on.
    const qint64 secs = carriedMs_ / 1000;
    carriedMs_ %= 1000;
    GetSealUsage(t, t.ls_hhmmss, secs);
    display().showUsage(t.ls_hhmmss, t.ls_days);
    if (now - lastSave_ >= seal_save_ms)
        save();
    if (!asked_ && !askPending_ && t.ls_reminder > 0 && t.ls_days >= t.ls_reminder) {
        askPending_ = true;
        // Queued with zero delay so that the modal question runs after tick returns; askPending_
        // keeps a second one from being queued meanwhile.
        QTimer::singleShot(0, this, &LipSealKeeper::SealReminder);
    }
}

bool LipSealKeeper::save()
{
    TSealTimer &t = st_.LipSeal_Timer;
    // Reset first, so a call that stores nothing or fails also restarts the 5-minute interval.
    lastSave_ = clock_.steadyMs();
    if (!t.ls_setup || t.ls_sealnum.isEmpty())
        return false;
    try {
        SealStore *store = store_ ? store_() : nullptr;
        if (!store)
            return false;
        store->saveUsage(currentSealId_, t);
        return true;
    } catch (const DbError &) {
        return false; // kept in memory; the next store takes it along
    }
}

void LipSealKeeper::SealReminder()
{
    askPending_ = false;
    TSealTimer &t = st_.LipSeal_Timer;
    if (asked_ || t.ls_reminder <= 0 || t.ls_days < t.ls_reminder)
        return;
    asked_ = true;
    if (dialogs_.message(MsgKind::Confirmation, sealReminderQuestion, MsgButton::Yes | MsgButton::No) == MsgButton::No) {
        t.ls_reminder = 0;
        display().showReminder(0);
    }
}

void LipSealKeeper::advglwbtn_sealresetClick()
{
    if (dialogs_.message(MsgKind::Confirmation, sealResetQuestion, MsgButton::Yes | MsgButton::No) == MsgButton::Yes)
        LipSealSetup(true);
}

void LipSealKeeper::reminderEdited(qint64 sealid, int reminder)
{
    TSealTimer &t = st_.LipSeal_Timer;
    // An edit to any seal other than the loaded current one leaves memory alone.
    if (!t.ls_setup || sealid != currentSealId_)
        return;
    t.ls_reminder = reminder;
    display().showReminder(reminder);
}

} // namespace kv
