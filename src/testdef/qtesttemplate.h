#pragma once
// Quick Test templates: one row of qor_tsttmplparams and its speeds in qor_tsttmplspds. Widget-free; every
// value is bound and every change that touches both tables runs in one transaction.
#include "datastore/dialect.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace kv {

// qor_tsttmplspds.
struct QuickTestSpeed {
    int spdindex = 0;  // 1-based order
    double speed = 0;  // rpm
    int spdint = 0;    // "Ramp Time" (seconds; the wizard keeps 0)
    double srate = 0;  // 1/s
};

// qor_tsttmplparams (time texts as the wizard shows them: "hh:mm:ss" or "mm:ss").
struct QuickTestTemplate {
    int testid = 0; // given by the database
    QString name;
    int numspeeds = 1;
    QString holdtime = QStringLiteral("00:00:05");
    int dotemp = 0;
    double temperature = 25;  // degrees C
    int tempramptime = 0;     // minutes
    int waitfortemp = 0;
    double temprpm = 0;
    QString tempinterval = QStringLiteral("00:05");
    int mixstep = 0;
    double mixrpm = 0;
    QString mixtime = QStringLiteral("00:00:00");
    QString mixinterval = QStringLiteral("00:05");
    int datamode = 1; // 0 single point per speed, 1 data interval, 2 no data
    QString rampdataint = QStringLiteral("00:05");
    int powerlaw = 0;
    int numramps = 1;
    QDateTime CreateDate;
    QString CreatedBy;
    bool Show_Template = true;
    bool used_Template = false;
    std::vector<QuickTestSpeed> speeds;
};

// The card items of the Quick Test list, in card order: caption, and the column each is bound to.
struct TemplateCardItem {
    const char *caption;
    const char *column;
};
inline constexpr TemplateCardItem templateCardItems[21] = {
    {"Test #", "testid"},
    {"# of Speed", "numspeeds"},
    {"Hold Time at Speed", "holdtime"},
    {"Mix Step", "mixstep"},
    {"Mix RPM", "mixrpm"},
    {"Mix Duration", "mixtime"},
    {"Mix Data Interval", "mixinterval"},
    {"Control Temperature", "dotemp"},
    {"Temperature", "temperature"},
    {"Temperature Ramp Time", "tempramptime"},
    {"Start After Setpoint Reached", "waitfortemp"},
    {"Speed During Temp Ramp", "temprpm"},
    {"Data Int During Temp Ramp", "tempinterval"},
    {"Data Collection Mode", "datamode"},
    {"Ramp Data Interval", "rampdataint"},
    {"Calculate Power Law", "powerlaw"},
    {"# of Ramps", "numramps"},
    {"Date Created", "CreateDate"},
    {"Created By", "Createdby"},
    {"Show Temp.", "Show_Template"},
    {"Used", "used_template"},
};
// The text a card shows for item i of t (numbers in the C locale, flags as 1/0, the date as stored).
QString templateCardValue(const QuickTestTemplate &t, int item);

class QuickTestStore {
public:
    // Keeps the connection's name only, so a connection closed elsewhere is never held open here.
    QuickTestStore(const QSqlDatabase &db, const Dialect &d);

    // Stores the template and its speeds (spdindex renumbered 1..n in the order given) in one transaction
    // and returns the new testid. Nothing is stored when any row is refused. Throws DbError.
    int insertTemplate(const QuickTestTemplate &t);
    // The templates whose name contains part (case-insensitive, wildcards taken literally), newest first;
    // hidden ones only with showHidden. Speeds are not read. Throws DbError.
    std::vector<QuickTestTemplate> templates(const QString &part, bool showHidden);
    // One template with its speeds; nullopt when there is none. Throws DbError.
    std::optional<QuickTestTemplate> load(int testid);
    // The speeds of a template in spdindex order. Throws DbError.
    std::vector<QuickTestSpeed> speeds(int testid);
    // Deletes the template and its speeds in one transaction; refused (DbError) when a stored run refers to
    // it. Throws DbError.
    void deleteTemplate(int testid);
    // Lists (show) or hides the template. Throws DbError.
    void setShown(int testid, bool show);

private:
    QSqlDatabase db() const;

    QString connection_;
    const Dialect &d_;
};

// The template a run of testid executes, or why it cannot run: gone (deleted on another workstation, say),
// unreadable, or without speeds.
std::variant<QuickTestTemplate, QString> runnableTemplate(QuickTestStore &store, int testid);

} // namespace kv
