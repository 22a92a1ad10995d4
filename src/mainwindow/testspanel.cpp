/*
 * Inserts rows into the tests panel's box layout at given positions and finds them again. All
 * three functions return a neutral value (the unchanged index, null or -1) when the panel is null
 * or its layout is not a QBoxLayout. Captions return the next index, so calls can be chained from
 * an anchor found with testsPanelIndex.
 */
#include "mainwindow/testspanel.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace kv {

namespace {

QBoxLayout *boxOf(QWidget *panel) { return panel ? qobject_cast<QBoxLayout *>(panel->layout()) : nullptr; }

} // namespace

int addTestsSection(QWidget *panel, int index, const char *objectName, const QString &caption)
{
    QBoxLayout *box = boxOf(panel);
    if (!box)
        return index;
    // The caption is parented to the panel and made bold.
    auto *l = new QLabel(caption, panel);
    l->setObjectName(QLatin1String(objectName));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    box->insertWidget(index, l);
    return index + 1;
}

QLineEdit *addTestsNameField(QWidget *panel, int index, const char *objectName, const QString &label)
{
    QBoxLayout *box = boxOf(panel);
    if (!box)
        return nullptr;
    auto *row = new QWidget(panel);
    // The layout holds this row, not the field, so testsPanelIndex finds the field only under its
    // name plus "_row".
    row->setObjectName(QLatin1String(objectName) + QStringLiteral("_row"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(label, row));
    auto *edit = new QLineEdit(row);
    edit->setObjectName(QLatin1String(objectName));
    h->addWidget(edit, 1);
    auto *clear = new QToolButton(row);
    clear->setObjectName(QLatin1String(objectName) + QStringLiteral("_clr"));
    clear->setText(QStringLiteral("X"));
    clear->setToolTip(QStringLiteral("Clear Field"));
    // The button empties the field through the field's own slot.
    QObject::connect(clear, &QToolButton::clicked, edit, &QLineEdit::clear);
    h->addWidget(clear);
    box->insertWidget(index, row);
    return edit;
}

int testsPanelIndex(QWidget *panel, const char *objectName)
{
    QBoxLayout *box = boxOf(panel);
    if (!box)
        return -1;
    // Only direct items of the layout are searched; widgets nested in rows are not matched by
    // their own names.
    for (int i = 0; i < box->count(); ++i)
        if (QWidget *w = box->itemAt(i)->widget(); w && w->objectName() == QLatin1String(objectName))
            return i;
    return -1;
}

} // namespace kv
