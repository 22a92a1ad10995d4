/*
 * Asks for a Quick Steps template name with a label holding the instruction, one edit line preset
 * with the default, and OK and Cancel. name() reads the edit's trimmed text whenever it is asked,
 * and gives the default when that text is blank.
 */
#include "mainwindow/qstepsnamedialog.h"

#include "testdef/qsteps.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kv {

TQStepsNameDialog::TQStepsNameDialog(const QString &instruction, const QString &defaultName, QWidget *parent)
    : QDialog(parent), default_(defaultName)
{
    setObjectName(QStringLiteral("AdvInputTaskDialog1"));
    setWindowTitle(QStringLiteral("Kelvora 2012"));
    // Carriage returns in the instruction become line feeds, so "a\rb" shows on two lines.
    auto *text = new QLabel(QString(instruction).replace(QLatin1Char('\r'), QLatin1Char('\n')), this);
    text->setObjectName(QStringLiteral("lbl_instruction"));
    edit_ = new QLineEdit(defaultName, this);
    edit_->setObjectName(QStringLiteral("edt_templatename"));
    edit_->setMaxLength(qs_name_limit);
    // With all the text selected, the first keystroke replaces the default.
    edit_->selectAll();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An empty name is not taken: the default comes back.
    connect(edit_, &QLineEdit::editingFinished, this, [this] {
        if (edit_->text().trimmed().isEmpty())
            edit_->setText(default_);
    });
    auto *v = new QVBoxLayout(this);
    v->addWidget(text);
    v->addWidget(edit_);
    v->addWidget(buttons);
}

QString TQStepsNameDialog::name() const
{
    // A name of only spaces gives the default; " Run A " gives "Run A".
    const QString n = edit_->text().trimmed();
    return n.isEmpty() ? default_ : n;
}

} // namespace kv
