#pragma once
// The program's data module: its database connections, the datasets views show, and the database
// operations used across the program (connect, open a table, re-run a query, delete a run, upgrade, close).
// Widget-free; runs on the GUI thread; every message goes through the injected Dialogs.
#include "core/dialogs.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"
#include "datastore/backgroundtask.h"
#include "datastore/connection.h"
#include "datastore/models.h"
#include "datastore/rundata.h"
#include "datastore/upgrade.h"

#include <QElapsedTimer>
#include <QSqlTableModel>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kv {

// How a list or a command that cannot read the database begins its message; the reason follows.
inline const QString database_unreachable_text = QStringLiteral("The database cannot be reached: ");

// Gives the site's stored connection at every connect (the settings store's ReadConnection): the
// description text (ConnectionDescription::toText) and its password as the secret.
using ConnectionSource = std::function<StoredConnection()>;

// qor_geometry.
struct GeometryRow {
    QString bob;
    float src = 0;
    float smc = 0;
    QString ssize;
    QString annulus;
    int geomid = 0;
};

// A template or program a stored run can refer to (id and name as stored).
struct TemplateName {
    int id = 0;
    QString name;
};

class TQorDataModule1 {
public:
    // source: read at every connect (the settings store's ReadConnection and secret). dataFolder: where
    // the default database kelvora.db lives when no connection is stored. prefix: the Qt connection names.
    TQorDataModule1(SharedState &state, Dialogs &dialogs, ConnectionSource source, QString dataFolder = {},
                    QString prefix = QStringLiteral("kv"));
    ~TQorDataModule1();
    TQorDataModule1(const TQorDataModule1 &) = delete;
    TQorDataModule1 &operator=(const TQorDataModule1 &) = delete;

    // Set by the main window when the data module's connection opened.
    bool db_connected = false;

    // (Re)opens the role's connection from the stored description (none stored: the default SQLite database
    // in the data folder, created on first use). A database without the schema gets it, seeded. Failures
    // show errorPrefix + the reason and return false.
    bool DatabaseConnected(ConnectionRole incon = ConnectionRole::DataModule,
                           const QString &errorPrefix = QStringLiteral("Database Error: "));
    // The stored connection as DatabaseConnected uses it (read anew each time). Throws DbError when the
    // stored description cannot be read.
    ResolvedConnection resolvedConnection() const;
    // Closes the role's connection (the main window's own security connection, the utilities' one).
    void Disconnect(ConnectionRole role);
    // The role's connection is open. One the driver found lost (its server went away) is not, and from
    // then on the module waits for the server and opens it again (see connectionFailed).
    bool isConnected(ConnectionRole role = ConnectionRole::DataModule);
    QSqlDatabase connection(ConnectionRole role = ConnectionRole::DataModule) const;
    // The open connection's dialect, or nullptr.
    const Dialect *dialect(ConnectionRole role = ConnectionRole::DataModule) const;

    // Opens a whole table (intable is made on the data module's connection when it has none). Shows
    // "Error Opening Table:  " + tblname + "  " + the error and returns false on failure.
    bool DoOpenTable(const QString &tblname, std::unique_ptr<QSqlTableModel> &intable);
    // Runs the dataset's statement with Parms bound by position. Shows "Error updating query: " + its name
    // + the reason on failure and returns false (the dataset is left empty).
    bool UpdateQuery(SqlDataset &Query, const QVariantList &Parms);
    // Deletes a stored run (header, raw and power-law rows, staged rows too) in one transaction; when no
    // other header refers to the run's template (testid of testtype 1, 2 or 3) its used flag is cleared in
    // the same transaction. False when there is no such run or the database refused (message shown).
    bool DeleteTestData(int DataID, int testid, int testtype);
    // Empties the datasets and closes the data module's connection.
    void CloseDatabases();
    // The start-up upgrade of an older database (messages shown here).
    void UpdateDbaseLevel();
    bool CreateQuery(SQLCommandTypes qry_type, const QString &tbl_name, const QString &fld_name, const QString &fld_type,
                     const QString &fld_value, const QStringList &parms);

    // ---- a lost connection ----
    // A server can go away (a restart, a dropped network) and come back. After a statement failed,
    // connectionFailed tells whether the role's connection was lost; every lost connection is then watched
    // for in the background (a short connection attempt about every second, off this thread) and opened
    // again in place as soon as the server answers, its statements prepared anew, so every view and store
    // on it works again. SQLite never loses its connection. True when the connection was lost.
    bool connectionFailed(ConnectionRole role = ConnectionRole::DataModule);
    // Some connection is lost and the module waits for its server.
    bool waitingForDatabase() const { return !lost_.empty(); }
    // One attempt now, on this thread, to open the lost connections again; true when none is lost any more.
    bool reconnectNow();
    // Whether the role's connection can be used now, asked before a list or a command reads through it. One
    // found dead now (a server restarted since it was last used; a trivial statement tells) or lost before
    // is opened again at once when the server answers, unless it gave no answer at all the last time (that
    // would hold this thread for the connection time-out; the background attempts go on). False, and why
    // (database_unreachable_text + the reason), when it cannot be used.
    bool reachable(ConnectionRole role = ConnectionRole::DataModule, QString *why = nullptr);
    // Reads a list (templates, programs, stored runs) through the data module's connection: empty when
    // read() ran, otherwise the message to show. A connection that cannot be used, or that is lost by the
    // read, gives database_unreachable_text + the reason; any other failure failedPrefix + the error.
    QString readList(const QString &failedPrefix, const std::function<void()> &read);
    // The time between two background attempts to reach a server that went away (real milliseconds).
    void setReconnectInterval(int ms) { reconnectIntervalMs_ = ms; }
    // Told when the module starts (true) and stops (false) waiting for the database.
    std::function<void(bool waiting)> onWaitingChanged;

    // ---- datasets ----
    RawDataModel &RawDataTable() { return rawDataTable_; }
    RawDataModel &Query_RawData() { return queryRawData_; }
    PLDataModel &PLDataTable() { return plDataTable_; }
    SearchResultModel &Miscellaneous_Query() { return miscQuery_; }

    // The run-data store on the data module's connection (statements prepared once). Throws DbError when
    // the data module is not connected.
    RunDataStore &runData();
    // Points RawDataTable and Query_RawData at one run's raw rows, PLDataTable at its power-law rows.
    // Throw DbError (the dataset is left empty).
    void loadRawData(RunTables t, int dataId);
    void loadPLData(RunTables t, int dataId);

    // The geometries in geomid order. Throws DbError.
    std::vector<GeometryRow> Geometries();
    // Templates (1), KESTUN programs (2) or Quick Steps templates (3) in id order. Throws DbError.
    std::vector<TemplateName> TemplateNames(int testtype);

private:
    struct Link {
        QSqlDatabase db;
        std::unique_ptr<Dialect> dialect;
        ResolvedConnection target; // what it was opened with: a lost one is watched for there
    };
    const Link &dataLink();
    // The role's connection is lost: its statements go, it is closed, and the server is watched for.
    void markLost(ConnectionRole role, Link &link);
    void setWaiting(bool waiting);
    // Starts the next background attempt to reach the server, unless one runs or is due.
    void probeServer();
    void probeFinished(bool answered, const QString &error);

    Dialogs &dialogs_;
    ConnectionSource source_;
    QString dataFolder_;
    QString prefix_;
    std::map<ConnectionRole, Link> links_;
    std::unique_ptr<RunDataStore> store_;
    std::set<ConnectionRole> lost_;
    bool waiting_ = false;
    std::unique_ptr<BackgroundTask> probe_;
    QElapsedTimer probeTime_;                          // since the attempt in the background began
    std::shared_ptr<std::atomic<qint64>> probeTook_;   // how long the last one took (ms); -1 while it runs
    bool serverSilent_ = false; // the last attempt in the background had no answer at all
    QString lostReason_;        // why the last attempt to reach the server failed
    int reconnectIntervalMs_ = 1000;
    std::unique_ptr<QTimer> nextProbe_;

    RawDataModel rawDataTable_;
    RawDataModel queryRawData_;
    PLDataModel plDataTable_;
    SearchResultModel miscQuery_;
};

// dm->readList; without a data module, that the database cannot be reached.
QString readList(TQorDataModule1 *dm, const QString &failedPrefix, const std::function<void()> &read);

// The store, or DbError when there is none (the data module is not connected).
template <class Store>
Store *checked(Store *store)
{
    if (!store)
        throw DbError(QStringLiteral("The database is not connected."));
    return store;
}

// A store of templates or programs (its constructor takes a connection and its dialect) kept on the
// data module's connection. A reconnect gives a new connection: the store is made again on it.
template <class Store>
class ModuleStore {
public:
    // The store on dm's connection; nullptr when there is no data module or it is not connected.
    Store *get(TQorDataModule1 *dm)
    {
        if (!dm || !dm->isConnected() || !dm->dialect())
            return nullptr;
        const QSqlDatabase db = dm->connection();
        if (!store_ || connection_ != db.connectionName() || dialect_ != dm->dialect()) {
            store_ = std::make_unique<Store>(db, *dm->dialect());
            connection_ = db.connectionName();
            dialect_ = dm->dialect();
        }
        return store_.get();
    }
    // Lets go of the store and its connection handle (before the data module is destroyed).
    void release()
    {
        store_.reset();
        connection_.clear();
        dialect_ = nullptr;
    }

private:
    std::unique_ptr<Store> store_;
    QString connection_;
    const Dialect *dialect_ = nullptr;
};

} // namespace kv
