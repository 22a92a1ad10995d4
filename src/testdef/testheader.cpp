/*
 * Builds the automatic values of a run's header row, checks the instrument state and the
 * operator's entries, and stores the row. createTestHeader runs headerRefusal first, then puts the
 * entries in with withEntries and asks the store to insert the row. The store answering no DataID
 * is taken to mean the template or program is gone.
 */
#include "testdef/testheader.h"

#include "core/numtext.h"
#include "datastore/dialect.h"
#include "testdef/templateruns.h"

#include <cmath>

namespace kv {

// Two digits each for year, month, day, hour, minute and second: 12 characters in all.
QString testNumberText(const QDateTime &now) { return now.toString(QStringLiteral("yyMMddHHmmss")); }

TestHeaderRow newTestHeader(const SharedState &st, int testType, const QDateTime &now)
{
    TestHeaderRow h;
    h.ser_num = st.currentMemRec.UnitSerNo.trimmed();
    h.test_num = testNumberText(now);
    h.geometry = st.geometry.bob;
    h.tqmult = st.currentMemRec.TorqueMult;
    h.CreatedBy = st.curr_user;
    h.CreateDate = now;
    h.testtype = testType;
    h.TestId = st.test_number;
    return h;
}

std::optional<QString> headerRefusal(const SharedState &st, const HeaderEntries &e)
{
    // The run's state is checked before the entries, and the first refusal found is the one
    // answered.
    if (st.start_test || st.test_running)
        return QStringLiteral("A test is already running.");
    if (!st.vktconnected)
        return QStringLiteral("No instrument is connected. Connect the instrument and try again.");
    if (st.badSampRate)
        return QStringLiteral("The instrument's sample rate is not usable (0 or 65535); check its memory block.");
    if (st.test_number <= 0)
        return QStringLiteral("No template or program is selected.");
    const struct {
        const QString &text;
        const char *label;
        int limit;
    } texts[] = {
        {e.product, "Product/System", header_text_limit},
        {e.customer, "Customer", header_text_limit},
        {e.location, "Location", header_location_limit},
        {e.fluid, "Fluid", header_text_limit},
    };
    for (const auto &t : texts)
        if (t.text.trimmed().size() > t.limit)
            return QStringLiteral("%1 may have at most %2 characters.").arg(QLatin1String(t.label)).arg(t.limit);
    if (!e.bht.trimmed().isEmpty()) {
        const std::optional<double> v = parseNumber(e.bht);
        if (!v || !std::isfinite(*v))
            return QStringLiteral("BHT must be a number.");
        // The 0.05 slack keeps the one-decimal limit once rounded: 9999.94 passes, 9999.96 is
        // refused, and the same holds for negative values through fabs.
        if (std::fabs(*v) > header_bht_limit + 0.05)
            return QStringLiteral("BHT must be between -9999.9 and 9999.9.");
    }
    return std::nullopt;
}

TestHeaderRow withEntries(TestHeaderRow row, const HeaderEntries &e)
{
    row.product = e.product.trimmed();
    row.customer = e.customer.trimmed();
    row.location = e.location.trimmed();
    row.fluid = e.fluid.trimmed();
    // Cleared first, so an empty BHT leaves the row without one even if the row passed in had a
    // value.
    row.bht.reset();
    if (!e.bht.trimmed().isEmpty())
        row.bht = parseNumber(e.bht);
    return row;
}

HeaderResult createTestHeader(const SharedState &st, RunDataStore &store, const TestHeaderRow &automatic,
                              const HeaderEntries &e)
{
    if (const auto why = headerRefusal(st, e))
        return {0, *why};
    try {
        // Deleted on another workstation since it was chosen: no header names it.
        if (const std::optional<int> dataId = store.insertRunHeader(withEntries(automatic, e)))
            return {*dataId, {}};
        // Marked gone, so the dialog closes instead of letting the operator try again.
        return {0, missingTemplateText(automatic.testtype, automatic.TestId), true};
    } catch (const DbError &err) {
        // A database failure keeps gone false and dataId 0: the message is shown and the entries
        // stay for another try.
        return {0, QStringLiteral("Error Creating Test Header:  qor_testhdr  ") + err.text()};
    }
}

} // namespace kv
