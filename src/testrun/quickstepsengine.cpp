/*
 * Drives a Quick Steps run tick by tick from the rows of its QuickStepsRunList. firstStep reads
 * the template from the store, loads the list and starts row 1. Each later tick goes through
 * runStep, which either waits for the bath to reach the set point or hands over to holding. When a
 * step is over, advance marks it Finished and either starts the next row with startRow or ends the
 * run. Step parameters are copied into the shared QkTestInfo record, labels_ holds the panel's
 * eight status texts, and an edited list is saved as a new template on completion.
 */
#include "testrun/quickstepsengine.h"

#include "core/clock.h"
#include "core/datalibs.h"
#include "core/globalvars.h"
#include "core/numtext.h"
#include "core/sharedstate.h"
#include "instrument/tmptcontrol.h"
#include "instrument/vktcomms.h"

namespace kv {

namespace {

// A temperature as the labels show it: the shortest text, with the user's decimal separator.
QString tempText(double v)
{
    // For example, 25.5 shows as "25,5" where the locale's decimal separator is a comma.
    QString t = toCText(v);
    return t.replace(QLatin1Char('.'), localeDecimalPoint());
}

const QString degC = QStringLiteral("C") + QStringLiteral("º");

} // namespace

const QString QuickStepsEngine::nameInstruction =
    QStringLiteral("Template name had been changed.\rNew template will be created, please enter new name.");

QuickStepsEngine::QuickStepsEngine(SharedState &st, std::function<QuickStepsStore *()> store)
    : store_(std::move(store)), list_(st)
{
}

void QuickStepsEngine::notify()
{
    if (labelsChanged)
        labelsChanged();
}

// Returns the shared quick-test record, the changed flag, the labels, the saved id and the list to
// their empty state, then redraws.
void QuickStepsEngine::reset(RunContext &ctx)
{
    InitQTRec(ctx.state().QkTestInfo, ctx.options().tmptTolText);
    ctx.state().QSTemplateIsChanged = false;
    labels_ = {};
    savedId_ = 0;
    list_.clear();
    notify();
}

// A missing store or an unreadable template stalls the run before the list or any shared flag is
// touched.
StepResult QuickStepsEngine::firstStep(RunContext &ctx)
{
    SharedState &st = ctx.state();
    QuickStepsStore *store = store_ ? store_() : nullptr;
    if (!store)
        return StepResult::stalled(QStringLiteral("The Quick Steps template cannot be read: no database is connected."));
    const auto t = runnableTemplate(*store, st.test_number);
    if (const QString *why = std::get_if<QString>(&t))
        return StepResult::stalled(*why);
    list_.start(std::get<QuickStepsTemplate>(t), st.AccInfo.acc_connected);

    st.start_test = false;
    // Step_Counter must be 1 before startRow, because setLabels reads the row at Step_Counter.
    st.QkTestInfo.Step_Counter = 1;
    if (const auto why = startRow(ctx, 1, Start::First))
        return StepResult::stalled(*why);
    st.test_running = true;
    return runStep(ctx);
}

// Outside the first tick, the engine works only while the run is going and Step_Counter is within
// the list. After endRun clears test_running, later ticks return without doing anything.
StepResult QuickStepsEngine::step(RunContext &ctx)
{
    SharedState &st = ctx.state();
    if (st.start_test)
        return firstStep(ctx);
    const int r = st.QkTestInfo.Step_Counter;
    if (!st.test_running || r < 1 || r > list_.rowCount())
        return StepResult::ok();
    return runStep(ctx);
}

StepResult QuickStepsEngine::runStep(RunContext &ctx)
{
    SharedState &st = ctx.state();
    TQTestRec &q = st.QkTestInfo;
    const bool acc = st.AccInfo.acc_connected;
    // The accessory went away while the step waited for it: nothing can be reached any more, so the step
    // goes on as a holding step.
    if (q.wait_tmpt == 1 && !acc)
        q.wait_tmpt = 0;

    // The live sample temperature (livedata[3], converted when the display is in F) is compared
    // with curr_temperature, which is already in display units. Skip Current Step also ends the
    // wait.
    if (q.wait_tmpt == 1 && !q.tmpt_rchd) {
        const bool isF = st.tmpt_units == QLatin1Char('F');
        const double cur = isF ? CtoF(st.livedata[3]) : st.livedata[3];
        if (IsAtTemperature(cur, st.curr_temperature, q.tmpt_tol) || q.skip_step) {
            bool ended = false;
            if (const auto why = advance(ctx, true, ended))
                return StepResult::stalled(*why);
            // A step that began after a temperature wait is looked at in the same tick.
            if (ended || q.wait_tmpt == 1)
                return StepResult::ok();
            return holding(ctx);
        }
        const QString next = TimeInterval(ReverseTime(q.datatime, false) - st.dataint_time, false, false, false);
        if (q.datamode == qs_single_point) {
            // The label shows the lower edge of a band widened by 0.1, and a single point is asked
            // for once the sample is inside that band. For example, with set point 40 and
            // tolerance 0.5, the label reads 39.4 and the point is due within 0.6 of 40.
            labels_[6] = QStringLiteral("Next reading @ temperature ") + tempText(st.curr_temperature - q.tmpt_tol - 0.1) + degC;
            if (!q.singlepointtaken && IsAtTemperature(cur, st.curr_temperature, q.tmpt_tol + 0.1))
                st.take_data_point = true;
        } else if (q.datamode == qs_data_interval) {
            labels_[6] = QStringLiteral("Next data reading in ") + next;
            labels_[4] = QStringLiteral("Waiting for tempertature ");
        }
        notify();
        return StepResult::ok();
    }
    // A reached wait leaves wait_tmpt at 1 with tmpt_rchd set, so this tick does nothing more.
    if (q.wait_tmpt == 0)
        return holding(ctx);
    return StepResult::ok();
}

StepResult QuickStepsEngine::holding(RunContext &ctx)
{
    SharedState &st = ctx.state();
    TQTestRec &q = st.QkTestInfo;
    // Time left in the hold is hld_time minus last_holdtime; a 120 s hold with 45 s gone shows 75
    // s.
    labels_[6] = QStringLiteral("Next step in ") + TimeInterval(q.hld_time - q.last_holdtime, false, false, false) + QStringLiteral(" ");
    labels_[4] = QStringLiteral("Next data reading in ") +
                 TimeInterval(ReverseTime(q.datatime, false) - st.dataint_time, false, false, false);
    // A single-point step is not over before its point was taken, even when records come further apart
    // than the last part of the hold.
    if (StepHoldOver(st) || q.skip_step) {
        bool ended = false;
        if (const auto why = advance(ctx, false, ended))
            return StepResult::stalled(*why);
    } else if (SinglePointDue(st)) {
        st.take_data_point = true;
    }
    notify();
    return StepResult::ok();
}

// Clears skip_step and singlepointtaken so neither carries into the next step. The ended flag
// tells the caller that endRun has already run.
std::optional<QString> QuickStepsEngine::advance(RunContext &ctx, bool byTemperature, bool &ended)
{
    SharedState &st = ctx.state();
    TQTestRec &q = st.QkTestInfo;
    q.skip_step = false;
    q.singlepointtaken = false;
    // A point asked for and not yet taken belongs to the step that asked: the next step's first record
    // comes before its own speed has settled.
    st.take_data_point = false;
    const int r = q.Step_Counter;
    list_.setRowState(r, QuickStepsRunList::RowState::Finished);
    if (r >= list_.rowCount()) {
        ended = true;
        endRun(ctx);
        return std::nullopt;
    }
    // The end of a run of power-law steps: its points are fitted now, before the next step's records.
    if (q.do_pl && !list_.row(r + 1).powerlaw)
        ctx.fitPowerLawNow();
    q.Step_Counter = r + 1;
    return startRow(ctx, r + 1, byTemperature ? Start::AfterTemperature : Start::AfterHold);
}

// The last power-law section is fitted before completeRun, and test_running is cleared only
// afterward, so later ticks stop in step.
void QuickStepsEngine::endRun(RunContext &ctx)
{
    SharedState &st = ctx.state();
    if (st.QkTestInfo.do_pl)
        ctx.fitPowerLawNow();
    labels_ = {};
    labels_[0] = QString::fromUtf8(quicksteps_complete_text);
    notify();
    ctx.completeRun();
    st.test_running = false;
}

// A speed that cannot be parsed stalls the run with the step number in the message. Set point and
// ramp are parsed only when an accessory is connected and the step uses temperature control.
// Otherwise wait_tmpt stays 0 and the step is a plain hold.
std::optional<QString> QuickStepsEngine::startRow(RunContext &ctx, int r, Start how)
{
    SharedState &st = ctx.state();
    TQTestRec &q = st.QkTestInfo;
    const QuickStep &s = list_.row(r);
    const auto bad = [r](const char *what, const QString &v) {
        return QStringLiteral("Step %1: \"%2\" is not a valid %3.").arg(r).arg(v.trimmed(), QLatin1String(what));
    };
    const auto rpm = parseNumber(s.rpm);
    if (!rpm)
        return bad("speed", s.rpm);
    q.datamode = s.datamode;
    // The hold text is turned into seconds here; last_holdtime restarts the count from 0.
    q.hld_time = ReverseTime(s.hold, true);
    q.datatime = s.interval.trimmed();
    q.last_holdtime = 0;
    q.do_tmpt = s.temp_control ? 1 : 0;
    q.wait_tmpt = 0;
    bool sendTemperature = false;
    int minutes = 0;
    if (st.AccInfo.acc_connected && q.do_tmpt == 1) {
        const auto setpoint = parseNumber(s.temperature);
        if (!setpoint)
            return bad("temperature", s.temperature);
        const auto ramp = parseInteger(s.temp_ramp);
        if (!ramp)
            return bad("bath heat duration", s.temp_ramp);
        q.wait_tmpt = s.waitfor_temp ? 1 : 0;
        // The set point is kept in display units, converted to Fahrenheit when the panel shows F.
        st.curr_temperature = st.tmpt_units == QLatin1Char('F') ? CtoF(*setpoint) : *setpoint;
        minutes = int(*ramp);
        q.tmpt_rchd = false;
        sendTemperature = true;
    }
    const auto sendTmpt = [&] {
        if (sendTemperature && controlToTmpt)
            controlToTmpt(st.curr_temperature, minutes);
    };
    // The first step asks for the bath first, so it starts heating while the motor comes up.
    if (how == Start::First)
        sendTmpt();
    GotoSpeed(st, *rpm, 1);
    if (how != Start::First)
        sendTmpt();
    // Data-taking modes use phase 2. A no-data step uses phase 1 while waiting for temperature and
    // phase 4 otherwise.
    q.phase = q.datamode != qs_no_data ? 2 : q.wait_tmpt == 1 ? 1 : 4;
    q.do_pl = s.powerlaw;
    // Marking the row Running makes it protected, so the list refuses edits to it from now on.
    list_.setRowState(r, QuickStepsRunList::RowState::Running);
    setLabels(st, how);
    notify();
    return std::nullopt;
}

// The label variants per start kind differ only in trailing punctuation and wording. The row is
// read at Step_Counter, so callers set the counter first.
void QuickStepsEngine::setLabels(const SharedState &st, Start how)
{
    const TQTestRec &q = st.QkTestInfo;
    const bool first = how == Start::First, afterTemp = how == Start::AfterTemperature, afterHold = how == Start::AfterHold;
    const QuickStep &s = list_.row(q.Step_Counter);
    const QString n = QString::number(q.Step_Counter);
    const QString interval = s.interval.trimmed();
    labels_[1] = QStringLiteral("Step Number ") + n + (afterHold ? QStringLiteral(" ") : QStringLiteral("; "));
    labels_[2] = QStringLiteral("Current Speed ") + s.rpm + (afterHold ? QStringLiteral(" ") : QStringLiteral("; "));
    if (q.do_tmpt == 1)
        labels_[3] = QStringLiteral("Current Target temperature is ") + tempText(st.curr_temperature) + degC;
    else
        labels_[3] = afterTemp ? QStringLiteral("No temperature Control; ") : QStringLiteral("No temperature Control ");
    if (q.wait_tmpt == 1)
        labels_[4] = afterTemp ? QStringLiteral("Wait for target temperature; ") : QStringLiteral("Wait for target temperature ");
    else
        labels_[4] = QStringLiteral("Don't wait for target temperature ");
    switch (q.datamode) {
    case qs_single_point:
        labels_[5] = first       ? QStringLiteral("Single point data mode: one data point per step is collected; ")
                     : afterTemp ? QStringLiteral("Single point data mode: one data point per step is collected ")
                                 : QStringLiteral("One data point per step is collected ");
        break;
    case qs_data_interval:
        labels_[5] = first       ? QStringLiteral("Interval data mode: data collected with ") + interval + QStringLiteral("  interval;")
                     : afterTemp ? QStringLiteral("Interval data mode: data collected with ") + interval + QStringLiteral(" interval")
                                 : QStringLiteral("Data collected with ") + interval + QStringLiteral("  interval");
        break;
    default: labels_[5] = afterHold ? QStringLiteral("No Data is collected;") : QStringLiteral("No Data is collected"); break;
    }
    if (q.do_pl)
        labels_[7] = afterTemp ? QStringLiteral("Current step is  included in power law calculation;")
                               : QStringLiteral("Current step is included in power law calculation;");
    else
        labels_[7] = QStringLiteral("Current step is not included in power law calculation;");
}

// Gives "Step 3 of 7" while a step runs, and an empty string while Step_Counter is still 0.
QString QuickStepsEngine::statusText(const RunContext &ctx) const
{
    const int r = const_cast<RunContext &>(ctx).state().QkTestInfo.Step_Counter;
    return r > 0 ? QStringLiteral("Step %1 of %2").arg(r).arg(const_cast<QuickStepsRunList &>(list_).rowCount()) : QString();
}

// A cancelled run only locks the list; nothing is saved and QSTemplateIsChanged is left as it is.
void QuickStepsEngine::cancelled(RunContext &)
{
    list_.finish();
    notify();
}

// Saving happens only when an edit was made and the list still differs from the template. The
// operator's name is trimmed, falls back to the clock-based default when empty, and is cut to
// qs_name_limit.
void QuickStepsEngine::completed(RunContext &ctx)
{
    SharedState &st = ctx.state();
    list_.finish();
    if (!st.QSTemplateIsChanged) {
        notify();
        return;
    }
    labels_ = {};
    labels_[0] = QString::fromUtf8(quicksteps_complete_text);
    notify();
    // Edited and changed back again is no change.
    st.QSTemplateIsChanged = list_.differsFromTemplate();
    if (!st.QSTemplateIsChanged)
        return;
    const QString fallback = defaultChangedTemplateName(ctx.clock().now());
    QString name = askTemplateName ? askTemplateName(fallback).trimmed() : fallback;
    if (name.isEmpty())
        name = fallback;
    name = name.left(qs_name_limit);
    std::vector<QuickStep> steps = list_.rows();
    for (QuickStep &s : steps)
        s.name = name;
    QuickStepsStore *store = store_ ? store_() : nullptr;
    const QString failed = QStringLiteral("SQL Error creating ") + name + QStringLiteral(" test template:  ");
    // A missing store or a failed save throws DbError with the template name in front. Because the
    // throw comes first, savedId_, test_number and the row names stay as they were.
    if (!store)
        throw DbError(failed + QStringLiteral("no database is connected."));
    // A save that fails keeps the run with the template it was started from.
    int id = 0;
    try {
        id = store->saveRunCopy(name, steps, ctx.clock().now(), st.curr_user, ctx.dataId());
    } catch (const DbError &e) {
        throw DbError(failed + e.text());
    }
    // On success the run's header points at the new template, and the list's rows carry its name.
    savedId_ = id;
    st.test_number = id;
    list_.renameRows(name);
}

} // namespace kv
