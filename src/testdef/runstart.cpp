#include "testdef/runstart.h"

#include "core/globalvars.h"

namespace kv {

std::optional<int> StartRun(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher, TQorDataModule1 *dm,
                            const HeaderDialog &header, int testType, int testNumber, RunTables tables,
                            const std::function<void(int dataId)> &prepare)
{
    // The header names the user: a run starts only for an account that stands (the window has said why not).
    if (!dispatcher.permits({}))
        return std::nullopt;
    st.test_number = testNumber;
    st.test_type = testType;
    const std::optional<int> dataId = header ? header(testType) : std::nullopt;
    if (!dataId || *dataId <= 0) {
        st.test_type = 0;
        return std::nullopt;
    }
    try {
        if (prepare)
            prepare(*dataId);
        if (dm) {
            dm->loadRawData(tables, *dataId);
            dm->loadPLData(tables, *dataId);
        }
    } catch (const DbError &e) {
        dialogs.error(run_setup_error_text + e.text());
        st.test_type = 0;
        return std::nullopt;
    }
    st.testnumber = *dataId;
    dispatcher.send(wm_executetest, 1, 0);
    return dataId;
}

} // namespace kv
