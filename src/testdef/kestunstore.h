#pragma once
// Stored KESTUN programs: one row of QOR_KESTUN_PRog_list per program and one row of qor_kestunprogs
// per step, both carrying the program's id and name. Programs are read by id and name; a program's steps
// go with it when it is deleted. Every value is bound; every change runs in one transaction. Widget-free.
#include "datastore/dialect.h"
#include "testdef/kestunprogram.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

namespace kv {

// The longest program name.
inline constexpr int kestun_name_limit = 20;

// QOR_KESTUN_PRog_list.
struct KestunProgramRow {
    int testid = 0;
    QString name;
    bool show = true;
    bool used = false;
    QDateTime CreateDate;
    QString CreatedBy;
};

struct KestunProgram {
    KestunProgramRow row;
    KestunSteps steps;
};

class KestunStore {
public:
    // Keeps the connection's name only, so a connection closed elsewhere is never held open here.
    KestunStore(const QSqlDatabase &db, const Dialect &d);

    // Stores a new program and its steps (stpindex 1..n in the order given) in one transaction and
    // returns its id, one above the largest there is; step rows of no program under that id are removed.
    // Nothing is stored when any row is refused. The caller has checked that the name is free. Throws
    // DbError.
    int saveProgram(const QString &name, const KestunSteps &steps, const QString &user, const QDateTime &now);
    // The programs whose name contains part (letter case ignored, wildcards taken literally), by name;
    // hidden ones only with showHidden. Throws DbError.
    std::vector<KestunProgramRow> programs(const QString &part, bool showHidden);
    // One program with its steps (the rows of its id and name) in step order; nullopt when there is
    // none. Throws DbError.
    std::optional<KestunProgram> load(int testid);
    // Whether a program of that name exists, hidden or not (letter case and trailing blanks ignored).
    // Throws DbError.
    bool ProgramExists(const QString &name);
    // Whether stored runs refer to the program. Throws DbError.
    bool hasRuns(int testid);
    // Lists (show) or hides the program. Throws DbError.
    void setShown(int testid, bool show);
    // Deletes the program and its steps in one transaction; refused (DbError) when a stored run refers to
    // it. Throws DbError.
    void deleteProgram(int testid);

private:
    QSqlDatabase db() const;

    QString connection_;
    const Dialect &d_;
};

} // namespace kv
