#pragma once
// The start of a run that every list shares (Quick Test, KESTUN, Quick Steps): the header dialog creates
// the run's header row and so its DataID, the run's data tables are narrowed to it, and wm_executetest
// hands the run to the main window.
#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"
#include "datastore/rundata.h"

#include <QString>

#include <functional>
#include <optional>

namespace kv {

inline const QString run_setup_error_text = QStringLiteral("Error Setting Up Raw Data Records:  qor_rawdata  ");

// Shows the test header dialog for a test type; answers the new run's DataID, or nullopt (cancelled).
using HeaderDialog = std::function<std::optional<int>(int testType)>;
// Why the template or program testNumber of testType cannot be run now, read anew from the data
// module's database (another workstation may have deleted it); nullopt when it can, and when no database
// is connected (the run's start says so).
std::optional<QString> runRefusal(TQorDataModule1 *dm, int testType, int testNumber);

// Starts a run of testNumber (the template or program it executes): answers its DataID, or nullopt when
// the logged-in account no longer stands (Dispatcher::permits), the template cannot run (runRefusal,
// shown), the header was cancelled, its tables could not be set up (shown as run_setup_error_text +
// the reason), or the window refused wm_executetest (answer 0; it has said why). The template is checked
// before the header dialog and again once the header is stored (the dialog may stay open for long); a run
// that cannot start then removes its header again, and test_type is 0. prepare readies the run's tables before they are loaded (Quick Steps empties its staging rows) and
// may throw DbError.
std::optional<int> StartRun(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher, TQorDataModule1 *dm,
                            const HeaderDialog &header, int testType, int testNumber,
                            RunTables tables = RunTables::Permanent,
                            const std::function<void(int dataId)> &prepare = {});

} // namespace kv
