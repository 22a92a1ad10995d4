#include "testdef/runstart.h"

#include "core/globalvars.h"
#include "datastore/sqlexec.h"
#include "testdef/kestunstore.h"
#include "testdef/qstepstore.h"
#include "testdef/qtesttemplate.h"
#include "testdef/templateruns.h"

namespace kv {

namespace {

template <class Runnable>
std::optional<QString> refusalOf(const Runnable &r)
{
    if (const QString *why = std::get_if<QString>(&r))
        return *why;
    return std::nullopt;
}

} // namespace

std::optional<QString> runRefusal(TQorDataModule1 *dm, int testType, int testNumber)
{
    if (!dm || !dm->isConnected() || !dm->dialect())
        return std::nullopt;
    const QSqlDatabase db = dm->connection();
    const Dialect &d = *dm->dialect();
    switch (testType) {
    case 1: {
        QuickTestStore s(db, d);
        return refusalOf(runnableTemplate(s, testNumber));
    }
    case 2: {
        KestunStore s(db, d);
        return refusalOf(loadForRun(s, 2, testNumber));
    }
    case 3: {
        QuickStepsStore s(db, d);
        return refusalOf(runnableTemplate(s, testNumber));
    }
    }
    return std::nullopt;
}

std::optional<int> StartRun(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher, TQorDataModule1 *dm,
                            const HeaderDialog &header, int testType, int testNumber, RunTables tables,
                            const std::function<void(int dataId)> &prepare)
{
    // The header names the user: a run starts only for an account that stands (the window has said why not).
    if (!dispatcher.permits({}))
        return std::nullopt;
    if (const auto why = runRefusal(dm, testType, testNumber)) {
        dialogs.error(*why);
        return std::nullopt;
    }
    st.test_number = testNumber;
    st.test_type = testType;
    const std::optional<int> dataId = header ? header(testType) : std::nullopt;
    if (!dataId || *dataId <= 0) {
        st.test_type = 0;
        return std::nullopt;
    }
    // The run does not start: its header goes again, so no stored run is left without data. Nothing else
    // of the run exists yet. why is empty when the technician has been told already.
    const auto abandon = [&](QString why) -> std::optional<int> {
        if (dm && dm->isConnected() && dm->dialect()) {
            try {
                execSql(dm->connection(), *dm->dialect(), QStringLiteral("DELETE FROM qor_testhdr WHERE DataID = :id"),
                        {{QStringLiteral("id"), *dataId}});
            } catch (const DbError &e) {
                why += QStringLiteral("\nThe run's header (DataID %1) could not be removed: ").arg(*dataId) + e.text();
            }
        }
        if (!why.trimmed().isEmpty())
            dialogs.error(why.trimmed());
        st.test_type = 0;
        return std::nullopt;
    };
    // Deleted on another workstation while the header was being filled in.
    if (const auto why = runRefusal(dm, testType, testNumber))
        return abandon(*why);
    try {
        if (prepare)
            prepare(*dataId);
        if (dm) {
            dm->loadRawData(tables, *dataId);
            dm->loadPLData(tables, *dataId);
        }
    } catch (const DbError &e) {
        return abandon(run_setup_error_text + e.text());
    }
    const int previousRun = st.testnumber;
    st.testnumber = *dataId;
    // The run controller may still refuse (the instrument unplugged while the header was open, a run
    // already going); it has said why.
    if (dispatcher.send(wm_executetest, 1, 0) == 0) {
        st.testnumber = previousRun;
        return abandon({});
    }
    return dataId;
}

} // namespace kv
