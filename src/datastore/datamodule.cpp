#include "datastore/datamodule.h"

#include "datastore/schema.h"
#include "datastore/values.h"
#include "datastore/sqlexec.h"

#include <QSqlError>

namespace kv {

namespace {

const QString kNotConnected = QStringLiteral("The database is not connected.");

} // namespace

TQorDataModule1::TQorDataModule1(SharedState &state, Dialogs &dialogs, ConnectionSource source, QString dataFolder,
                                 QString prefix)
    : dialogs_(dialogs), source_(std::move(source)), dataFolder_(std::move(dataFolder)),
      prefix_(std::move(prefix)), rawDataTable_(state, RawDataset::RawDataTable), queryRawData_(state, RawDataset::Query_RawData),
      plDataTable_(state)
{
}

TQorDataModule1::~TQorDataModule1()
{
    CloseDatabases();
    Disconnect(ConnectionRole::Security);
    Disconnect(ConnectionRole::Utilities);
}

bool TQorDataModule1::DatabaseConnected(ConnectionRole incon, const QString &errorPrefix)
{
    Disconnect(incon);
    const QString name = connectionName(incon, prefix_);
    try {
        const ResolvedConnection resolved = resolvedConnection();
        Link link;
        link.dialect = makeDialect(resolved.description.backend);
        link.db = openConnection(name, resolved);
        try {
            ensureSchema(link.db, *link.dialect);
        } catch (const DbError &) {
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
    return resolveConnection(source_ ? source_() : StoredConnection{}, dataFolder_);
}

void TQorDataModule1::Disconnect(ConnectionRole role)
{
    if (role == ConnectionRole::DataModule) {
        // Prepared statements and datasets belong to the connection that goes.
        store_.reset();
        miscQuery_.clear();
    }
    links_.erase(role);
    closeConnection(connectionName(role, prefix_));
}

bool TQorDataModule1::isConnected(ConnectionRole role) const
{
    const auto it = links_.find(role);
    return it != links_.end() && it->second.db.isOpen();
}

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

const TQorDataModule1::Link &TQorDataModule1::dataLink() const
{
    const auto it = links_.find(ConnectionRole::DataModule);
    if (it == links_.end() || !it->second.db.isOpen())
        throw DbError(kNotConnected);
    return it->second;
}

bool TQorDataModule1::DoOpenTable(const QString &tblname, std::unique_ptr<QSqlTableModel> &intable)
{
    try {
        const Link &l = dataLink();
        if (!intable || !intable->database().isOpen())
            intable = std::make_unique<QSqlTableModel>(nullptr, l.db);
        intable->clear();
        intable->setTable(l.dialect->tableName(tblname));
        if (!intable->select())
            throw DbError(intable->lastError());
        return true;
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("Error Opening Table:  ") + tblname + QStringLiteral("  ") + e.text());
        return false;
    }
}

bool TQorDataModule1::UpdateQuery(SqlDataset &Query, const QVariantList &Parms)
{
    try {
        const Link &l = dataLink();
        QSqlQuery q(l.db);
        if (!q.prepare(l.dialect->adaptSql(Query.sql.join(QLatin1Char('\n')))))
            throw DbError(q.lastError());
        for (int i = 0; i < Parms.size(); ++i)
            bindDriverValue(q, i, Parms[i]);
        if (!q.exec())
            throw DbError(q.lastError());
        Query.setQuery(std::move(q));
        if (Query.lastError().isValid())
            throw DbError(Query.lastError());
        return true;
    } catch (const DbError &) {
        Query.clear();
        dialogs_.error(QStringLiteral("Error updating query: ") + Query.name);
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
        dialogs_.error(QStringLiteral("Error Deleting Test Data:  qor_testhdr  ") + e.text());
        return false;
    }
}

void TQorDataModule1::CloseDatabases()
{
    rawDataTable_.clear();
    queryRawData_.clear();
    plDataTable_.clear();
    Disconnect(ConnectionRole::DataModule);
}

void TQorDataModule1::UpdateDbaseLevel()
{
    const auto it = links_.find(ConnectionRole::DataModule);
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
        dialogs_.error(tbl_name + QStringLiteral(":  ") + e.text());
        return false;
    }
}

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
    const Link &l = dataLink();
    QSqlQuery q = execSql(l.db, *l.dialect, QStringLiteral("SELECT bob, src, smc, ssize, annulus, geomid FROM qor_geometry ORDER BY geomid"));
    std::vector<GeometryRow> out;
    while (q.next())
        out.push_back({q.value(0).toString(), float(storedNumber(q.value(1), QStringLiteral("qor_geometry.src"))),
                       float(storedNumber(q.value(2), QStringLiteral("qor_geometry.smc"))), q.value(3).toString(),
                       q.value(4).toString(), storedInt(q.value(5), QStringLiteral("qor_geometry.geomid"))});
    if (q.lastError().isValid())
        throw DbError(q.lastError());
    return out;
}

std::vector<TemplateName> TQorDataModule1::TemplateNames(int testtype)
{
    QString sql;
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
