/*
 * Keeps the module's connections, one Link per role (the dialect, the open QSqlDatabase and the
 * resolved connection it was opened with), and turns database failures into error dialogs or
 * returned messages. When a connection is found closed or not answering, markLost closes its
 * session, closes the other links that also stopped answering, raises the waiting state and starts
 * a background probe that opens a temporary connection to the same target. probeFinished then
 * reopens the lost connections in place, or arms a timer for the next probe. reachable lets
 * callers check, and perhaps reconnect, before a read; it uses the probe's timing to decide
 * whether trying on this thread would hang on a silent server. The table, query and delete
 * operations reach the data connection through dataLink, which throws when that connection is
 * missing or lost.
 */
#include "datastore/datamodule.h"

#include "datastore/schema.h"
#include "datastore/values.h"
#include "datastore/sqlexec.h"

#include <QSqlError>

namespace kv {

namespace {

// kNotConnected is for a role with no link; dataLink uses kWaiting instead when the role is in
// lost_.
const QString kNotConnected = QStringLiteral("The database is not connected.");
const QString kWaiting = QStringLiteral("The connection to the database was lost; waiting for the server to answer again.");
// An attempt that fails after this long had no answer (a refused connection fails at once).
constexpr qint64 silent_server_ms = 1000;

} // namespace

// Opens nothing: connections come only through DatabaseConnected.
TQorDataModule1::TQorDataModule1(SharedState &state, Dialogs &dialogs, ConnectionSource source, QString dataFolder,
                                 QString prefix)
    : dialogs_(dialogs), source_(std::move(source)), dataFolder_(std::move(dataFolder)),
      prefix_(std::move(prefix)), rawDataTable_(state, RawDataset::RawDataTable), queryRawData_(state, RawDataset::Query_RawData),
      plDataTable_(state)
{
}

TQorDataModule1::~TQorDataModule1()
{
    // An attempt to reach the server still running is waited for; its result is not wanted any more.
    if (nextProbe_)
        nextProbe_->stop();
    // With the finished signal cut before the reset, the task's end cannot call probeFinished on a
    // module that is being destroyed.
    if (probe_)
        QObject::disconnect(probe_.get(), nullptr, nullptr, nullptr);
    probe_.reset();
    // CloseDatabases clears the datasets and closes the DataModule role; the other two roles are
    // closed here one by one.
    CloseDatabases();
    Disconnect(ConnectionRole::Security);
    Disconnect(ConnectionRole::Utilities);
}

// Any earlier connection of the role is dropped first, and the stored connection is resolved anew.
// The link enters links_ only after both the open and the schema check succeed. On any DbError the
// prefixed text is shown and false returned.
bool TQorDataModule1::DatabaseConnected(ConnectionRole incon, const QString &errorPrefix)
{
    Disconnect(incon);
    const QString name = connectionName(incon, prefix_);
    try {
        const ResolvedConnection resolved = resolvedConnection();
        Link link;
        link.dialect = makeDialect(resolved.description.backend);
        link.db = openConnection(name, resolved);
        link.target = resolved;
        try {
            ensureSchema(link.db, *link.dialect);
        } catch (const DbError &) {
            // The link's copy of the connection must be gone before closeConnection forgets the
            // name, as closeConnection requires; the rethrow reaches the outer catch.
            link.db = QSqlDatabase();
            closeConnection(name);
            throw;
        }
        links_[incon] = std::move(link);
        return true;
    } catch (const DbError &e) {
        dialogs_.error(errorPrefix + e.text());
        return false;
    }
}

ResolvedConnection TQorDataModule1::resolvedConnection() const
{
    // With no source set, an empty StoredConnection is resolved, which resolveConnection turns
    // into the default SQLite database in dataFolder_.
    return resolveConnection(source_ ? source_() : StoredConnection{}, dataFolder_);
}

// Order matters: the store and miscQuery_ hold objects on the connection, and the link's
// QSqlDatabase copy must be erased before closeConnection forgets the name.
void TQorDataModule1::Disconnect(ConnectionRole role)
{
    if (role == ConnectionRole::DataModule) {
        // Prepared statements and datasets belong to the connection that goes.
        store_.reset();
        miscQuery_.clear();
    }
    links_.erase(role);
    closeConnection(connectionName(role, prefix_));
    // Waiting ends only when this role was the last lost one; a role that was not lost leaves the
    // waiting state as it is.
    if (lost_.erase(role) && lost_.empty())
        setWaiting(false);
}

// Not const: a link the driver closed is marked lost here, which also starts probing.
bool TQorDataModule1::isConnected(ConnectionRole role)
{
    const auto it = links_.find(role);
    if (it == links_.end())
        return false;
    if (it->second.db.isOpen())
        return true;
    // Open once and closed by the driver: the server went away (PostgreSQL closes on a fatal error).
    markLost(role, it->second);
    return false;
}

// Called after a DbError to tell a failed statement from a lost connection. SQLite never counts as
// lost, and a role already lost answers true without a round trip.
bool TQorDataModule1::connectionFailed(ConnectionRole role)
{
    const auto it = links_.find(role);
    if (it == links_.end() || it->second.dialect->backend() == Backend::SQLite)
        return false;
    if (!lost_.count(role) && connectionAnswers(it->second.db, *it->second.dialect))
        return false; // the statement failed, not the connection
    markLost(role, it->second);
    return true;
}

void TQorDataModule1::markLost(ConnectionRole role, Link &link)
{
    const auto lose = [this](ConnectionRole r, Link &l) {
        // Statements prepared on the lost session go before it does (they cannot be used on the next one).
        if (r == ConnectionRole::DataModule) {
            if (store_)
                store_->dropStatements();
            miscQuery_.clear();
        }
        closeSession(l.db);
        lost_.insert(r);
    };
    // A role already lost is not closed twice, but waiting and probing still run; probeServer does
    // nothing while a probe or its retry timer is under way.
    if (!lost_.count(role)) {
        lose(role, link);
        // The module's other connections went with the server too: they are opened again with this one,
        // before a window finds them dead.
        for (auto &[r, l] : links_)
            if (!lost_.count(r) && l.dialect->backend() != Backend::SQLite && !connectionAnswers(l.db, *l.dialect))
                lose(r, l);
    }
    setWaiting(true);
    probeServer();
}

// onWaitingChanged hears only real changes, so repeated markLost calls notify once.
void TQorDataModule1::setWaiting(bool waiting)
{
    if (waiting == waiting_)
        return;
    waiting_ = waiting;
    if (onWaitingChanged)
        onWaitingChanged(waiting);
}

// Reopens each lost role in place, and drops roles whose link is gone. Example: with DataModule
// and Security lost, DataModule reopens and Security throws, so lost_ keeps Security, its reason
// is kept, waiting stays on and false is returned.
bool TQorDataModule1::reconnectNow()
{
    for (auto it = lost_.begin(); it != lost_.end();) {
        const auto link = links_.find(*it);
        if (link == links_.end()) {
            it = lost_.erase(it);
            continue;
        }
        try {
            reopenConnection(link->second.db, *link->second.dialect);
            it = lost_.erase(it);
        } catch (const DbError &e) {
            // The others are on the same server: not tried now (a silent one would hold this thread again).
            lostReason_ = e.text();
            break;
        }
    }
    if (lost_.empty()) {
        lostReason_.clear();
        setWaiting(false);
    }
    return lost_.empty();
}

void TQorDataModule1::probeServer()
{
    // The task and its retry timer are made once, on the first loss; each timer timeout calls
    // probeServer again.
    if (!probe_) {
        probe_ = std::make_unique<BackgroundTask>();
        QObject::connect(probe_.get(), &BackgroundTask::finished, probe_.get(),
                         [this](bool ok, const QString &error) { probeFinished(ok, error); });
        nextProbe_ = std::make_unique<QTimer>();
        nextProbe_->setSingleShot(true);
        QObject::connect(nextProbe_.get(), &QTimer::timeout, nextProbe_.get(), [this] { probeServer(); });
    }
    // One probe at a time, and none while the retry timer waits.
    if (lost_.empty() || probe_->isRunning() || nextProbe_->isActive())
        return;
    // The server the lost connection was opened on, as it was opened (the stored connection is not read again).
    const ResolvedConnection target = links_.at(*lost_.begin()).target;
    // Off this thread: a server that does not answer at all takes the connection time-out to say so.
    probeTime_.start();
    // Timed where it runs: its end may be handed over late, while this thread is busy.
    auto took = std::make_shared<std::atomic<qint64>>(-1); // under way
    probeTook_ = took;
    probe_->start([target, took](const ProgressFn &) {
        QElapsedTimer t;
        t.start();
        try {
            TemporaryConnection c(target.description, target.password);
            execSql(c.db(), c.dialect(), QStringLiteral("SELECT 1"));
        } catch (...) {
            *took = t.elapsed();
            throw;
        }
        *took = t.elapsed();
    });
}

// SQLite is always taken as reachable. A link not yet lost is tested with SELECT 1; if that fails,
// the driver's error is kept and the link is marked lost. A lost link is reopened on this thread
// only when the server is not judged silent. Example: a probe still running after 1500 ms counts
// as silent, so no reconnect is tried and the waiting text is returned.
bool TQorDataModule1::reachable(ConnectionRole role, QString *why)
{
    const auto it = links_.find(role);
    if (it == links_.end()) {
        if (why)
            *why = database_unreachable_text + kNotConnected;
        return false;
    }
    Link &link = it->second;
    if (link.dialect->backend() == Backend::SQLite)
        return true;
    if (!lost_.count(role)) {
        QSqlQuery q(link.db);
        const bool answers = [&] {
            // The mark ends with the lambda, so it covers only the exec.
            const StatementUnderWay underWay(link.db);
            return link.db.isOpen() && q.exec(QStringLiteral("SELECT 1"));
        }();
        if (answers)
            return true;
        lostReason_ = errorText(q.lastError());
        markLost(role, link);
    }
    if (lost_.count(role)) {
        // An attempt in the background that has had no answer for a while means the server is silent. (Its
        // own end is seen here at once; the news of it comes through the event loop.)
        const bool probing = probeTook_ && *probeTook_ < 0;
        const bool silent = serverSilent_ || (probing && probeTime_.elapsed() >= silent_server_ms);
        if (!silent)
            reconnectNow();
    }
    if (!lost_.count(role))
        return true;
    if (why)
        *why = database_unreachable_text + (lostReason_.isEmpty() ? kWaiting : lostReason_);
    return false;
}

// An empty result means the read succeeded. Otherwise the result is reachable's message, or the
// error behind the unreachable prefix when the connection failed, or behind failedPrefix when only
// the statement failed.
QString TQorDataModule1::readList(const QString &failedPrefix, const std::function<void()> &read)
{
    QString why;
    if (!reachable(ConnectionRole::DataModule, &why))
        return why;
    try {
        read();
        return {};
    } catch (const DbError &e) {
        return (connectionFailed() ? database_unreachable_text : failedPrefix) + e.text();
    }
}

QString readList(TQorDataModule1 *dm, const QString &failedPrefix, const std::function<void()> &read)
{
    // With no module, nothing is read and the not-connected message is returned.
    return dm ? dm->readList(failedPrefix, read) : database_unreachable_text + kNotConnected;
}

void TQorDataModule1::probeFinished(bool answered, const QString &error)
{
    // Silent only when a failure took at least silent_server_ms. A 5000 ms connection time-out
    // counts; a refusal after 20 ms does not, so reachable may retry at once. A success clears the
    // flag.
    serverSilent_ = !answered && probeTook_ && *probeTook_ >= silent_server_ms;
    if (!answered)
        lostReason_ = error.trimmed().isEmpty() ? kWaiting : error.trimmed();
    // A role reached meanwhile through reachable may have emptied lost_; then no retry is armed.
    if (lost_.empty())
        return;
    if (!answered || !reconnectNow())
        nextProbe_->start(reconnectIntervalMs_);
}

// Returns an invalid QSqlDatabase for an unlinked role; whether the connection is still alive is
// not checked.
QSqlDatabase TQorDataModule1::connection(ConnectionRole role) const
{
    const auto it = links_.find(role);
    return it == links_.end() ? QSqlDatabase() : it->second.db;
}

const Dialect *TQorDataModule1::dialect(ConnectionRole role) const
{
    const auto it = links_.find(role);
    return it == links_.end() ? nullptr : it->second.dialect.get();
}

const TQorDataModule1::Link &TQorDataModule1::dataLink()
{
    // isConnected runs first, so a link the driver closed is marked lost (and probed) before this
    // throws.
    if (!isConnected(ConnectionRole::DataModule))
        throw DbError(lost_.count(ConnectionRole::DataModule) ? kWaiting : kNotConnected);
    return links_.find(ConnectionRole::DataModule)->second;
}

bool TQorDataModule1::DoOpenTable(const QString &tblname, std::unique_ptr<QSqlTableModel> &intable)
{
    try {
        const Link &l = dataLink();
        // A missing model, or one whose connection is closed, is replaced by a model on the
        // current link.
        if (!intable || !intable->database().isOpen())
            intable = std::make_unique<QSqlTableModel>(nullptr, l.db);
        intable->clear();
        intable->setTable(l.dialect->tableName(tblname));
        if (!intable->select())
            throw DbError(intable->lastError());
        return true;
    } catch (const DbError &e) {
        connectionFailed();
        dialogs_.error(QStringLiteral("Error Opening Table:  ") + tblname + QStringLiteral("  ") + e.text());
        return false;
    }
}

bool TQorDataModule1::UpdateQuery(SqlDataset &Query, const QVariantList &Parms)
{
    try {
        const Link &l = dataLink();
        QSqlQuery q(l.db);
        // The SQL lines are joined with newlines and adapted by the dialect; the parameters are
        // bound by position, in list order.
        prepareQuery(q, l.dialect->adaptSql(Query.sql.join(QLatin1Char('\n'))));
        for (int i = 0; i < Parms.size(); ++i)
            bindDriverValue(q, i, Parms[i]);
        execQuery(q);
        Query.setQuery(std::move(q));
        if (Query.lastError().isValid())
            throw DbError(Query.lastError());
        return true;
    } catch (const DbError &e) {
        // Called for its side effect, marking the connection lost when it no longer answers; the
        // dataset is then cleared.
        connectionFailed();
        Query.clear();
        dialogs_.error(QStringLiteral("Error updating query: ") + Query.name + QStringLiteral("  ") + e.text());
        return false;
    }
}

bool TQorDataModule1::DeleteTestData(int DataID, int testid, int testtype)
{
    try {
        const Link &l = dataLink();
        QSqlDatabase db = l.db;
        const Dialect &d = *l.dialect;
        const SqlBinds id = {{QStringLiteral("id"), DataID}};
        // All deletes and the flag update share one transaction, committed only at the end; the
        // early return and any throw leave before commit.
        WriteTransaction tx(db, d);
        if (!scalar(db, d, QStringLiteral("SELECT DataID FROM qor_testhdr WHERE DataID = :id"), id))
            return false; // nothing to delete; the template keeps its flag
        for (const char *table : {"qor_testhdr", "qor_rawdata", "qor_powerlawdata", "qor_rawdata_temp", "qor_powerlawdata_temp"}) {
            const QString t = QString::fromLatin1(table);
            // Databases from before staging have no staging tables.
            if (t.endsWith(QLatin1String("_temp")) && !tableExists(db, d, t))
                continue;
            execSql(db, d, QStringLiteral("DELETE FROM %1 WHERE DataID = :id").arg(t), id);
        }
        // Only a testtype with a template table takes part. Once no header row is left for that
        // testid and type (count 0), the template's used flag is switched off.
        if (const TemplateTable *t = templateTableOf(testtype)) {
            const SqlBinds tmpl = {{QStringLiteral("testid"), testid}, {QStringLiteral("testtype"), testtype}};
            const auto left = scalar(db, d, QStringLiteral("SELECT COUNT(*) FROM qor_testhdr WHERE TestId = :testid AND testtype = :testtype"), tmpl);
            if (left && storedInteger(*left, QStringLiteral("the number of runs of the template")) == 0) {
                execSql(db, d,
                        QStringLiteral("UPDATE %1 SET %2 = :off WHERE %3 = :testid")
                            .arg(QLatin1String(t->table), QLatin1String(t->usedColumn), QLatin1String(t->idColumn)),
                        {{QStringLiteral("off"), Dialect::bitValue(false)}, {QStringLiteral("testid"), testid}});
            }
        }
        tx.commit();
        return true;
    } catch (const DbError &e) {
        connectionFailed();
        dialogs_.error(QStringLiteral("Error Deleting Test Data:  qor_testhdr  ") + e.text());
        return false;
    }
}

void TQorDataModule1::CloseDatabases()
{
    // The datasets are emptied before the connection they came from goes.
    rawDataTable_.clear();
    queryRawData_.clear();
    plDataTable_.clear();
    Disconnect(ConnectionRole::DataModule);
}

void TQorDataModule1::UpdateDbaseLevel()
{
    const auto it = links_.find(ConnectionRole::DataModule);
    // Only isOpen is checked, not isConnected, so a connection found closed here is reported but
    // not marked lost.
    if (it == links_.end() || !it->second.db.isOpen()) {
        dialogs_.error(QStringLiteral("Error Opening Table:  qor_vktid  ") + kNotConnected);
        return;
    }
    upgradeDatabase(it->second.db, *it->second.dialect, dialogs_);
}

bool TQorDataModule1::CreateQuery(SQLCommandTypes qry_type, const QString &tbl_name, const QString &fld_name,
                                  const QString &fld_type, const QString &fld_value, const QStringList &parms)
{
    try {
        const Link &l = dataLink();
        return kv::CreateQuery(l.db, *l.dialect, dialogs_, qry_type, tbl_name, fld_name, fld_type, fld_value, parms);
    } catch (const DbError &e) {
        connectionFailed();
        dialogs_.error(tbl_name + QStringLiteral(":  ") + e.text());
        return false;
    }
}

// The store is made on first use on the current link. markLost drops only its prepared statements;
// Disconnect drops the whole store. A missing or lost connection throws through dataLink.
RunDataStore &TQorDataModule1::runData()
{
    const Link &l = dataLink();
    if (!store_)
        store_ = std::make_unique<RunDataStore>(l.db, *l.dialect);
    return *store_;
}

void TQorDataModule1::loadRawData(RunTables t, int dataId)
{
    rawDataTable_.clear();
    queryRawData_.clear();
    std::vector<RawDataRow> rows = runData().rawRows(t, dataId);
    // Both datasets get the same rows: one a copy, the other the moved original.
    queryRawData_.setRows(rows);
    rawDataTable_.setRows(std::move(rows));
}

void TQorDataModule1::loadPLData(RunTables t, int dataId)
{
    plDataTable_.clear();
    plDataTable_.setRows(runData().plRows(t, dataId));
}

std::vector<GeometryRow> TQorDataModule1::Geometries()
{
    // Errors are thrown to the caller; no dialog is shown here.
    const Link &l = dataLink();
    QSqlQuery q = execSql(l.db, *l.dialect, QStringLiteral("SELECT bob, src, smc, ssize, annulus, geomid FROM qor_geometry ORDER BY geomid"));
    std::vector<GeometryRow> out;
    while (q.next())
        out.push_back({q.value(0).toString(), float(storedNumber(q.value(1), QStringLiteral("qor_geometry.src"))),
                       float(storedNumber(q.value(2), QStringLiteral("qor_geometry.smc"))), q.value(3).toString(),
                       q.value(4).toString(), storedInt(q.value(5), QStringLiteral("qor_geometry.geomid"))});
    // next() returns false both at the end of the rows and on a fetch error; lastError tells the
    // two apart.
    if (q.lastError().isValid())
        throw DbError(q.lastError());
    return out;
}

std::vector<TemplateName> TQorDataModule1::TemplateNames(int testtype)
{
    QString sql;
    // Only testtype 1 to 3 have a template list; any other type returns empty without touching the
    // connection.
    switch (testtype) {
    case 1: sql = QStringLiteral("SELECT DISTINCT testid, name FROM qor_tsttmplparams ORDER BY testid"); break;
    case 2: sql = QStringLiteral("SELECT DISTINCT testid, name FROM qor_kestunprogs ORDER BY testid"); break;
    case 3: sql = QStringLiteral("SELECT TestId, name FROM qor_QuickStepTemplate_list ORDER BY TestId"); break;
    default: return {};
    }
    const Link &l = dataLink();
    QSqlQuery q = execSql(l.db, *l.dialect, sql);
    std::vector<TemplateName> out;
    while (q.next())
        out.push_back({storedInt(q.value(0), QStringLiteral("the template id")), q.value(1).toString()});
    if (q.lastError().isValid())
        throw DbError(q.lastError());
    return out;
}

} // namespace kv
