// The stored-run search statement as the Find Data panel's choices build it, without a database.
#include "datastore/runsearch.h"
#include "datastore/schema.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kv;

namespace {

// The first line of every statement, whatever the panel holds; its trailing space is part of the
// expected text.
const QString kSelect = QStringLiteral("SELECT ser_num,test_num,product,customer,location,fluid,CreatedBy,CreateDate,testtype,TestId,DataID ");
const QString kOrder = QStringLiteral("ORDER BY ser_num, test_num");
// Follows kSelect only when some condition comes after it; with nothing filled the line is "FROM
// qor_testhdr" alone, as the first case expects.
const QString kWhere = QStringLiteral("FROM qor_testhdr WHERE");

// Seven free-text edits and seven operator labels, as the panel has them; every label starts as
// "and", and every template choice starts as the default one, which the second test uses as "no
// template".
struct Panel {
    QStringList edits = QStringList(7, QString());
    QStringList labels = QStringList(7, QStringLiteral("and"));
    TemplateChoice kestun, quick, quickSteps;
};

struct StatementCase {
    const char *name;
    Panel panel;
    QStringList lines;
    SqlBinds binds;
};

// Indices must lie in 0..6, the lists' size. For example with({{0, "VKT"}}, {{0, "or"}}) sets edit
// 0 to "VKT" and label 0 to "or" and leaves the others empty and "and".
Panel with(std::initializer_list<std::pair<int, QString>> edits, std::initializer_list<std::pair<int, QString>> labels = {})
{
    Panel p;
    for (const auto &[i, t] : edits)
        p.edits[i] = t;
    for (const auto &[i, t] : labels)
        p.labels[i] = t;
    return p;
}

TEST(SearchStatement, PanelChoicesGiveTheStatementText)
{
    Panel serialAllQuick = with({{0, QStringLiteral("VKT-1")}});
    serialAllQuick.quick = {1, QStringLiteral("All Quick Tests")};
    Panel oneTemplate;
    oneTemplate.quick = {3, QStringLiteral("Gear oil, ID=12")};
    Panel orGroupKestun = with({{0, QStringLiteral("VKT")}, {3, QStringLiteral("Acme")}}, {{0, QStringLiteral("or")}});
    orGroupKestun.kestun = {2, QStringLiteral("Ramp, ID=7")};

    // Free-text columns are matched with LIKE and a backslash escape, so a typed % or _ matches
    // only itself; the template id and the test type are compared with "=".
    const QString ser = QStringLiteral("(ser_num LIKE :parm_sernum ESCAPE '\\') ");
    const QString cust = QStringLiteral("(customer LIKE :parm_customer ESCAPE '\\') ");
    const QString tid = QStringLiteral("(TestId = :parm_testID) ");
    const QString type = QStringLiteral("(testtype = :parm_testtype) ");
    const QString and_ = QStringLiteral("and"), or_ = QStringLiteral("or");
    // Binds are compared as an ordered list, so each case gives them in the order their conditions
    // appear in the statement.
    auto b = [](const char *n, const QVariant &v) { return QPair<QString, QVariant>(QLatin1String(n), v); };

    // Parentheses group the free-text conditions only when a template condition follows them.
    // Label i is the operator after edit i: in the label case, label 1 joins test_num to
    // CreatedBy, and label 0 goes unused because edit 0 is empty. A label other than "and" or "or"
    // reads as "and". "50%_off" becomes "%50\%\_off%", and a typed backslash is doubled.
    const StatementCase cases[] = {
        {"nothing filled", Panel(), {kSelect, QStringLiteral("FROM qor_testhdr"), kOrder}, {}},
        {"serial number with All Quick Tests", serialAllQuick,
         {kSelect, kWhere, QStringLiteral("("), ser, QStringLiteral(")"), and_, type, kOrder},
         {b("parm_sernum", QStringLiteral("%VKT-1%")), b("parm_testtype", 1)}},
        {"a specific template", oneTemplate, {kSelect, kWhere, tid, and_, type, kOrder},
         {b("parm_testID", 12), b("parm_testtype", 1)}},
        {"free text joined by or", with({{0, QStringLiteral("VKT")}, {3, QStringLiteral("Acme")}}, {{0, QStringLiteral("or")}}),
         {kSelect, kWhere, ser, or_, cust, kOrder},
         {b("parm_sernum", QStringLiteral("%VKT%")), b("parm_customer", QStringLiteral("%Acme%"))}},
        {"an or group before a KESTUN program", orGroupKestun,
         {kSelect, kWhere, QStringLiteral("("), ser, or_, cust, QStringLiteral(")"), and_, tid, and_, type, kOrder},
         {b("parm_sernum", QStringLiteral("%VKT%")), b("parm_customer", QStringLiteral("%Acme%")), b("parm_testID", 7),
          b("parm_testtype", 2)}},
        {"a label's own operator is the one after its edit",
         with({{1, QStringLiteral("24")}, {6, QStringLiteral("ann")}}, {{0, QStringLiteral("or")}, {1, QStringLiteral("or")}}),
         {kSelect, kWhere, QStringLiteral("(test_num LIKE :parm_testnum ESCAPE '\\') "), or_,
          QStringLiteral("(CreatedBy LIKE :parm_user ESCAPE '\\') "), kOrder},
         {b("parm_testnum", QStringLiteral("%24%")), b("parm_user", QStringLiteral("%ann%"))}},
        {"wildcards typed are escaped; an odd label reads and",
         with({{3, QStringLiteral("50%_off")}, {5, QStringLiteral("a\\b")}}, {{3, QStringLiteral("; DROP TABLE x")}}),
         {kSelect, kWhere, cust, and_, QStringLiteral("(fluid LIKE :parm_fluid ESCAPE '\\') "), kOrder},
         {b("parm_customer", QStringLiteral("%50\\%\\_off%")), b("parm_fluid", QStringLiteral("%a\\\\b%"))}},
    };
    // SQLite's dialect builds the text; no connection is opened.
    const std::unique_ptr<Dialect> d = makeDialect(Backend::SQLite);
    for (const StatementCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The panel's choices become one list of values and one list of operators, and the
        // statement builder reads nothing else.
        const DataSearchRequest r = findDataRequest(c.panel.edits, c.panel.labels, c.panel.kestun, c.panel.quick, c.panel.quickSteps);
        const SearchStatement s = buildSearchStatement(*d, r.values, r.operators);
        EXPECT_EQ(s.lines, c.lines) << s.text().toStdString();
        EXPECT_EQ(s.binds, c.binds);
        // text() is the lines joined by newlines, so it has to agree with the line list checked
        // above.
        EXPECT_EQ(s.text(), c.lines.join(QLatin1Char('\n')));
    }
}

TEST(SearchStatement, TemplateChoiceReadsQuickThenKestunThenQuickSteps)
{
    // With KESTUN and Quick both chosen, values 7 and 8 (template id, test type) are the KESTUN
    // choice's: id 7, read after "ID=" despite the space before the comma, and type 2, with both
    // operators "and".
    const QStringList none(7, QString()), ands(7, QStringLiteral("and"));
    const TemplateChoice off, kestun{2, QStringLiteral("Ramp , ID=7")}, quick{1, QStringLiteral("All Quick Tests")},
        steps{2, QStringLiteral("Steps a=b, ID=9")};
    DataSearchRequest r = findDataRequest(none, ands, kestun, quick, off);
    EXPECT_EQ(r.values.mid(7), (QStringList{QStringLiteral("7"), QStringLiteral("2")}));
    EXPECT_EQ(r.operators.mid(7), (QStringList{QStringLiteral("and"), QStringLiteral("and")}));
    // All Quick Tests names no template: value 7 stays empty, the type is "1", and operator 7
    // turns to "or".
    r = findDataRequest(none, ands, off, quick, off);
    EXPECT_EQ(r.values.mid(7), (QStringList{QString(), QStringLiteral("1")}));
    EXPECT_EQ(r.operators[7], QStringLiteral("or"));
    // A template whose name holds "=" is still found by its id.
    r = findDataRequest(none, ands, off, off, steps);
    // The Quick Steps choice gives type "3" although its index is 2.
    EXPECT_EQ(r.values.mid(7), (QStringList{QStringLiteral("9"), QStringLiteral("3")}));
    // An id that is no number is refused rather than matched against something else.
    r = findDataRequest(none, ands, off, TemplateChoice{2, QStringLiteral("Broken")}, off);
    const std::unique_ptr<Dialect> d = makeDialect(Backend::SQLite);
    EXPECT_THROW(buildSearchStatement(*d, r.values, r.operators), DbError);
}

TEST(SearchStatement, OperatorLabelsSwitch)
{
    EXPECT_EQ(switchedOperator(QStringLiteral("and")), QStringLiteral("or"));
    EXPECT_EQ(switchedOperator(QStringLiteral("or")), QStringLiteral("and"));
    // A label that is neither word switches to "and".
    EXPECT_EQ(switchedOperator(QStringLiteral("xyz")), QStringLiteral("and"));
}

} // namespace
