/*
 * Builds the Find Data form and turns it into a search request. Each of the seven rows has a
 * caption, an edit and an OperatorLabel that starts as "and". Below them come three template
 * drop-downs, each opened with a "None" entry, and two buttons. Picking an entry in one drop-down
 * resets the other two, so at most one template is chosen at a time. request() reads every edit
 * and operator in row order, plus each drop-down's index and text, and passes them to
 * findDataRequest. The panel never searches itself; it only emits findData.
 */
#include "mainwindow/finddatapanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

// ---- OperatorLabel ----

OperatorLabel::OperatorLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setToolTip(QStringLiteral("Double-click to switch this logical operator."));
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
}

void OperatorLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The label's text becomes whatever switchedOperator returns for its current text, and
    // request() later reads that text. The base handler still runs afterwards.
    setText(switchedOperator(text()));
    QLabel::mouseDoubleClickEvent(event);
}

void OperatorLabel::enterEvent(QEnterEvent *event)
{
    setColour(QColor(166, 202, 240));
    QLabel::enterEvent(event);
}

void OperatorLabel::leaveEvent(QEvent *event)
{
    setColour(QColor(192, 192, 192));
    QLabel::leaveEvent(event);
}

// Works on a copy of the palette and changes only WindowText, so the label's other colour roles
// stay as they are.
void OperatorLabel::setColour(const QColor &c)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}

// ---- FindDataPanel ----

FindDataPanel::FindDataPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FindDataPanel"));
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(4);
    top->addWidget(new QLabel(QStringLiteral("Genral Search parameters:"), this));

    static const char *const labels[7] = {"VKT Serial Number", "Test Number", "Product/System", "Customer",
                                          "Location",          "Fluid",       "Tested By"};
    // Caption, edit and operator on one line, so the panel and its buttons fit the navigation bar.
    auto *edits = new QGridLayout;
    for (int i = 0; i < 7; ++i) {
        auto *caption = new QLabel(QLatin1String(labels[i]), this);
        edits->addWidget(caption, i, 0);
        AdvEdit[i] = new QLineEdit(this);
        AdvEdit[i]->setObjectName(QStringLiteral("AdvEdit%1").arg(i + 1));
        caption->setBuddy(AdvEdit[i]);
        edits->addWidget(AdvEdit[i], i, 1);
        text_lo[i] = new OperatorLabel(QStringLiteral("and"), this);
        text_lo[i]->setObjectName(QStringLiteral("text_lo%1").arg(i + 1));
        // The width of "and" plus 8 pixels, so the label keeps room to be double-clicked however
        // narrow the grid column gets.
        text_lo[i]->setMinimumWidth(text_lo[i]->fontMetrics().horizontalAdvance(QStringLiteral("and")) + 8);
        edits->addWidget(text_lo[i], i, 2);
    }
    edits->setColumnStretch(1, 1);
    top->addLayout(edits);
    auto *note = new QLabel(QStringLiteral("Double-click on \u201cand\u201d /\u201dor\u201d to switch from one logical operator to another."), this);
    note->setWordWrap(true);
    top->addWidget(note);

    auto *tmplHeading = new QLabel(QStringLiteral("Search for data associated with particular template or test type:"), this);
    tmplHeading->setWordWrap(true);
    top->addWidget(tmplHeading);
    // The second and third drop-downs get a centred "or" above their caption.
    auto combo = [this, top](const char *name, const char *label, bool orBefore) {
        if (orBefore) {
            auto *orLabel = new QLabel(QStringLiteral("or"), this);
            orLabel->setAlignment(Qt::AlignCenter);
            top->addWidget(orLabel);
        }
        top->addWidget(new QLabel(QLatin1String(label), this));
        auto *c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->addItem(QStringLiteral("None"));
        top->addWidget(c);
        // Every index change goes through choseTemplate together with the combo that changed,
        // which keeps the three drop-downs exclusive.
        connect(c, &QComboBox::currentIndexChanged, this, [this, c](int index) { choseTemplate(c, index); });
        return c;
    };
    Drpdwn_KestunName = combo("Drpdwn_KestunName", "Associated with KESTUN program", false);
    Drpdwn_QuickName = combo("Drpdwn_QuickName", "Associated with Quick test template", true);
    Drpdwn_QuickStepName = combo("Drpdwn_QuickStepName", "Associated with Quick Steps template", true);

    auto *buttons = new QHBoxLayout;
    auto *find = new QPushButton(QStringLiteral("Find Data"), this);
    find->setObjectName(QStringLiteral("datasrch_btn"));
    auto *clear = new QPushButton(QStringLiteral("Clear Fields"), this);
    clear->setObjectName(QStringLiteral("datafldclr_btn"));
    buttons->addWidget(find);
    buttons->addWidget(clear);
    top->addLayout(buttons);
    top->addStretch(1);
    // On this first call both button members are still null, so nothing is deleted. The panel's
    // own buttons are simply wired up.
    useButtons(find, clear);
}

void FindDataPanel::useButtons(QAbstractButton *find, QAbstractButton *clear)
{
    // A later call from the host deletes the panel's own buttons, unless one of them is being
    // passed in again. Deleting a button also drops its connections.
    for (QAbstractButton *own : {datasrch_btn, datafldclr_btn})
        if (own && own != find && own != clear)
            delete own;
    datasrch_btn = find;
    datafldclr_btn = clear;
    // The request is built when the button is clicked, so it reflects the edits at that moment.
    connect(datasrch_btn, &QAbstractButton::clicked, this, [this] { emit findData(request()); });
    connect(datafldclr_btn, &QAbstractButton::clicked, this, &FindDataPanel::clearFields);
}

void FindDataPanel::setTemplateLists(const TemplateDropDownLists &lists)
{
    const std::pair<QComboBox *, const QStringList *> fill[] = {
        {Drpdwn_KestunName, &lists.kestun}, {Drpdwn_QuickName, &lists.quick}, {Drpdwn_QuickStepName, &lists.quickSteps}};
    for (const auto &[c, entries] : fill) {
        // Blocked signals stop clear(), addItems and setCurrentIndex from reaching choseTemplate
        // and resetting the other drop-downs while they are refilled. Each drop-down is left on
        // the first entry of its new list.
        QSignalBlocker block(c);
        c->clear();
        c->addItems(*entries);
        c->setCurrentIndex(0);
    }
}

DataSearchRequest FindDataPanel::request() const
{
    QStringList edits, ops;
    for (int i = 0; i < 7; ++i) {
        edits << AdvEdit[i]->text();
        ops << text_lo[i]->text();
    }
    auto choice = [](const QComboBox *c) { return TemplateChoice{c->currentIndex(), c->currentText()}; };
    return findDataRequest(edits, ops, choice(Drpdwn_KestunName), choice(Drpdwn_QuickName), choice(Drpdwn_QuickStepName));
}

void FindDataPanel::clearFields()
{
    for (QLineEdit *e : AdvEdit)
        e->clear();
    // Index 0 reaches choseTemplate, which returns at once, so clearing does not cascade.
    for (QComboBox *c : {Drpdwn_KestunName, Drpdwn_QuickName, Drpdwn_QuickStepName})
        c->setCurrentIndex(0);
}

void FindDataPanel::choseTemplate(QComboBox *chosen, int index)
{
    // Covers index 0 and also -1, which a combo reports when it is empty. Neither counts as a
    // choice.
    if (index <= 0)
        return;
    // For example, choosing entry 3 in the Quick test drop-down sets the KESTUN and Quick Steps
    // drop-downs to 0. Their own change signals then arrive with 0 and stop at the guard above.
    for (QComboBox *c : {Drpdwn_KestunName, Drpdwn_QuickName, Drpdwn_QuickStepName})
        if (c != chosen)
            c->setCurrentIndex(0);
}

} // namespace kv
