#include "testrun/rundataview.h"

#include "testrun/runcontroller.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace kv {

TestStatusTexts testStatusTexts(const SharedState &s, const KestunStatus &k, TestStatusTexts t)
{
    t.testtime = TimeInterval(s.QkTestInfo.total_testtime, false, false, true);
    switch (s.test_type) {
    case 1:
        t = QuickTestStatusTexts(s);
        break;
    case 2:
        t.loopcnt = k.loopOpen ? QString::number(k.loopcounter) : QString();
        t.stpstat = k.BExecuteText;
        t.steptime = TimeInterval(double(k.update_time / 1000), false, false, true);
        t.stepval = k.str_stpval;
        break;
    default:
        break;
    }
    return t;
}

RawDataGrid::RawDataGrid(QWidget *parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("rawdatagrd"));
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(20);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void RawDataGrid::setupFor(const SharedState &s)
{
    setSelectionBehavior(s.test_running || s.start_test ? QAbstractItemView::SelectRows
                                                         : QAbstractItemView::SelectItems);
    QFont cells = font();
    cells.setPointSize(9);
    setFont(cells);
    QFont head = horizontalHeader()->font();
    head.setPointSize(10);
    head.setBold(true);
    horizontalHeader()->setFont(head);
    followNewRows(s.test_running || s.start_test);
}

void RawDataGrid::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTableView::rowsInserted(parent, start, end);
    if (follow_ && model())
        scrollToBottom();
}

TestStatusPanel::TestStatusPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnl_teststat"));
    setMaximumWidth(191);
    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto value = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setFrameShape(QFrame::StyledPanel);
        return l;
    };
    testtime_ = value("pnl_testtime", QStringLiteral("00:00:00"));
    steptime_ = value("pnl_steptime", QStringLiteral("00:00:00"));
    nxtrdg_ = value("pnl_nxtrdg", QStringLiteral("00:00"));
    loopcnt_ = value("pnl_loopcnt", QStringLiteral("0"));
    stpstat_ = value("pnl_stpstat", QStringLiteral("Running Ramp Speeds"));
    stpstat_->setWordWrap(true);
    stepval_ = value("pnl_stepval", QString());
    nxtrdgLabel_ = new QLabel(QStringLiteral("Next Reading In"), this);
    form->addRow(QStringLiteral("Test Time"), testtime_);
    form->addRow(QStringLiteral("Step Time"), steptime_);
    form->addRow(nxtrdgLabel_, nxtrdg_);
    form->addRow(QStringLiteral("Loop Count"), loopcnt_);
    form->addRow(QStringLiteral("Step Status"), stpstat_);
    form->addRow(QString(), stepval_);
    lay->addLayout(form);
    auto *ramp = new QGroupBox(QStringLiteral("Ramp Speeds"), this);
    ramp->setObjectName(QStringLiteral("cpnl2"));
    new QVBoxLayout(ramp);
    cpnl2_ = ramp;
    lay->addWidget(ramp, 1);
    texts_ = {QStringLiteral("00:00:00"), QStringLiteral("00:00:00"), QStringLiteral("00:00"), QStringLiteral("0"),
              QStringLiteral("Running Ramp Speeds"), QString()};
}

void TestStatusPanel::setupFor(int test_type)
{
    cpnl2_->setVisible(test_type == 1);
    nxtrdg_->setVisible(test_type == 1);
    nxtrdgLabel_->setVisible(test_type == 1);
}

void TestStatusPanel::UpdateTestStatus(const SharedState &s, const KestunStatus &k)
{
    showTexts(testStatusTexts(s, k, texts_));
}

void TestStatusPanel::showTexts(const TestStatusTexts &t)
{
    texts_ = t;
    testtime_->setText(t.testtime);
    steptime_->setText(t.steptime);
    nxtrdg_->setText(t.nxtrdg);
    loopcnt_->setText(t.loopcnt);
    stpstat_->setText(t.stpstat);
    stepval_->setText(t.stepval);
}

void TestStatusPanel::watchSplitter(QSplitter *s)
{
    connect(s, &QSplitter::splitterMoved, this, [this, s] {
        const int i = s->indexOf(this);
        if (i < 0 || width() < 192)
            return;
        QList<int> sizes = s->sizes();
        const int extra = sizes[i] - 191;
        sizes[i] = 191;
        sizes[i == 0 ? 1 : i - 1] += extra;
        s->setSizes(sizes);
    });
}

} // namespace kv
