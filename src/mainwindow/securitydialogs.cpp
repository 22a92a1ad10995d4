/*
 * Builds the security dialogs' widgets in code. Each dialog passes its boxes' text to one
 * SecurityManager call and uses the result to decide whether to close. Helpers in the anonymous
 * namespace make line edits and right-aligned button rows, and clear boxes. namedButton and
 * recordTable are also declared in the header. Password boxes are cleared after each attempt and
 * again in the destructors, so typed secrets stay in the widgets only while needed.
 */
#include "mainwindow/securitydialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// A maxLength of 0 or less keeps QLineEdit's default limit; a secret box hides what is typed.
QLineEdit *lineEdit(const char *name, bool secret, int maxLength = 0)
{
    auto *e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    if (secret) {
        e->setEchoMode(QLineEdit::Password);
        // These hints ask input methods and virtual keyboards not to predict, capitalise or show
        // the hidden text.
        e->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

// Buttons at the right under the form.
QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    // The stretch before the buttons pushes them to the right edge.
    row->addStretch(1);
    for (QPushButton *b : buttons)
        row->addWidget(b);
    return row;
}

void wipe(std::initializer_list<QLineEdit *> edits)
{
    // Null entries are skipped, so callers may pass boxes that were never created.
    for (QLineEdit *e : edits)
        if (e)
            e->clear();
}

} // namespace

QPushButton *namedButton(const QString &text, const char *objectName)
{
    auto *b = new QPushButton(text);
    b->setObjectName(QLatin1String(objectName));
    return b;
}

QTableWidget *recordTable(const char *objectName, const QStringList &headers)
{
    // Starts with no rows and one column per header; the cast turns QStringList's qsizetype into
    // int.
    auto *t = new QTableWidget(0, static_cast<int>(headers.size()));
    t->setObjectName(QLatin1String(objectName));
    t->setHorizontalHeaderLabels(headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    // With no edit triggers the cells are read-only, and SelectRows with SingleSelection allows at
    // most one whole row selected.
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// ---- log-in ----

TLoginDialog::TLoginDialog(SecurityManager &security, QWidget *parent) : QDialog(parent), security_(security)
{
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("Kelvora 2012 Login"));
    auto *form = new QFormLayout;
    // The user name is limited to 20 characters; the password box has no limit set.
    edtUserName = lineEdit("edtUserName", false, 20);
    edtPassword = lineEdit("edtPassword", true);
    form->addRow(QStringLiteral("Username:"), edtUserName);
    form->addRow(QStringLiteral("Password:"), edtPassword);
    btnLogin = namedButton(QStringLiteral("Login"), "btnLogin");
    btnCancel = namedButton(QStringLiteral("Cancel"), "btnCancel");
    // As default button, Login is pressed by Enter in either box, which runs tryLogin.
    btnLogin->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttonRow({btnLogin, btnCancel}));
    setMinimumWidth(340);
    connect(btnLogin, &QPushButton::clicked, this, &TLoginDialog::tryLogin);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    edtUserName->setFocus();
}

TLoginDialog::~TLoginDialog()
{
    wipe({edtPassword});
}

void TLoginDialog::tryLogin()
{
    const LoginResult r = security_.login(edtUserName->text(), edtPassword->text());
    // Cleared whatever the result, so a retry starts with an empty password box.
    edtPassword->clear();
    if (r == LoginResult::LoggedIn) {
        accept();
        return;
    }
    // Any result other than LoggedIn keeps the dialog open for another try.
    edtPassword->setFocus();
}

// ---- first administrator ----

namespace {

// Shared opening of the Takeover note and of takeoverNeededText, so both say the same thing.
const QString kNoAccountCanLogIn = QStringLiteral(
    "No account of this database can log in: each is disabled or keeps a password stored the older way, which "
    "an administrator must reset.");

} // namespace

QString takeoverNeededText(const QString &group)
{
    // %1 is replaced by the group passed in.
    return kNoAccountCanLogIn +
           QStringLiteral(" To take the database over, start Kelvora 2012 as the machine's administrator (root or "
                          "a member of the group %1) and create an administrator.")
               .arg(group);
}

TFirstAdminDialog::TFirstAdminDialog(SecurityManager &security, Mode mode, QWidget *parent)
    : QDialog(parent), security_(security), mode_(mode)
{
    // The object name tells the two modes apart.
    setObjectName(mode == FirstUser ? QStringLiteral("FirstAdminDialog") : QStringLiteral("TakeoverDialog"));
    setWindowTitle(QStringLiteral("Kelvora 2012 Login"));
    auto *note = new QLabel(mode == FirstUser
                                ? QStringLiteral("No user has been set up in this database yet.\nCreate the first "
                                                 "administrator to log in; more users can be added under Security "
                                                 "Settings.")
                                : kNoAccountCanLogIn +
                                      QStringLiteral("\nAs the machine's administrator you may create an administrator "
                                                     "to take the database over, then reset the other accounts' "
                                                     "passwords under Add/Edit Users."));
    note->setWordWrap(true);
    auto *form = new QFormLayout;
    edtLoginName = lineEdit("edtLoginName", false, 20);
    // The built-in "admin" is most likely among the accounts that cannot log in.
    if (mode == FirstUser)
        edtLoginName->setText(QStringLiteral("admin"));
    edtFullName = lineEdit("edtFullName", false, 100);
    edtPassword = lineEdit("edtPassword", true);
    edtConfirm = lineEdit("edtConfirm", true);
    form->addRow(QStringLiteral("Login name:"), edtLoginName);
    form->addRow(QStringLiteral("Full name:"), edtFullName);
    form->addRow(QStringLiteral("Password:"), edtPassword);
    form->addRow(QStringLiteral("Confirm password:"), edtConfirm);
    btnCreate = namedButton(QStringLiteral("Create and Login"), "btnCreate");
    btnCancel = namedButton(QStringLiteral("Cancel"), "btnCancel");
    btnCreate->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addLayout(buttonRow({btnCreate, btnCancel}));
    setMinimumWidth(400);
    connect(btnCreate, &QPushButton::clicked, this, &TFirstAdminDialog::tryCreate);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFirstAdminDialog::~TFirstAdminDialog()
{
    wipe({edtPassword, edtConfirm});
}

void TFirstAdminDialog::tryCreate()
{
    // The manager sets overtaken when it finds another workstation got there first.
    bool overtaken = false;
    const bool created =
        mode_ == FirstUser
            ? security_.createFirstAdministrator(edtLoginName->text(), edtFullName->text(), edtPassword->text(),
                                                 edtConfirm->text(), &overtaken)
            : security_.createTakeoverAdministrator(edtLoginName->text(), edtFullName->text(), edtPassword->text(),
                                                    edtConfirm->text(), &overtaken);
    // When neither is true the dialog stays open with the boxes as typed.
    if (created || overtaken) {
        wipe({edtPassword, edtConfirm});
        // Created gives Accepted (1), overtaken alone gives Overtaken (2), so the caller of exec
        // can tell them apart.
        done(created ? QDialog::Accepted : Overtaken);
    }
}

// ---- change of password ----

TChangePasswordDialog::TChangePasswordDialog(SecurityManager &security, QWidget *parent)
    : QDialog(parent), security_(security)
{
    setObjectName(QStringLiteral("ChangePasswordDialog"));
    setWindowTitle(QStringLiteral("Change Password"));
    auto *form = new QFormLayout;
    edtCurrent = lineEdit("edtCurrent", true);
    edtNew = lineEdit("edtNew", true);
    edtConfirm = lineEdit("edtConfirm", true);
    // Each label becomes the buddy of its box, so the & mnemonic in its text moves focus to that
    // box.
    auto row = [&](const QString &text, QLineEdit *e) {
        auto *l = new QLabel(text);
        l->setBuddy(e);
        form->addRow(l, e);
    };
    row(QStringLiteral("&Current password:"), edtCurrent);
    row(QStringLiteral("&New password:"), edtNew);
    row(QStringLiteral("C&onfirm password"), edtConfirm);
    btnOk = namedButton(QStringLiteral("OK"), "btnOk");
    btnCancel = namedButton(QStringLiteral("Cancel"), "btnCancel");
    btnOk->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttonRow({btnOk, btnCancel}));
    setMinimumWidth(360);
    connect(btnOk, &QPushButton::clicked, this, &TChangePasswordDialog::tryChange);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TChangePasswordDialog::~TChangePasswordDialog()
{
    wipe({edtCurrent, edtNew, edtConfirm});
}

void TChangePasswordDialog::tryChange()
{
    const bool ok = security_.changePassword(edtCurrent->text(), edtNew->text(), edtConfirm->text());
    // All three boxes are cleared whatever the result; a failure returns focus to the
    // current-password box for a retry.
    wipe({edtCurrent, edtNew, edtConfirm});
    if (ok)
        accept();
    else
        edtCurrent->setFocus();
}

// ---- small forms ----

TFieldsDialog::TFieldsDialog(const QString &title, const std::vector<Field> &fields, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FieldsDialog"));
    setWindowTitle(title);
    auto *form = new QFormLayout;
    for (const Field &f : fields) {
        // Made with an empty name, then given the Field's own objectName on the next line.
        auto *e = lineEdit("", f.secret, f.maxLength);
        e->setObjectName(f.objectName);
        e->setText(f.text);
        form->addRow(f.label, e);
        // edits_ keeps the order of fields, which is the index text() uses.
        edits_.push_back(e);
    }
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);
    setMinimumWidth(360);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TFieldsDialog::~TFieldsDialog()
{
    // Only boxes made with secret set are cleared; the others are left as they were.
    for (QLineEdit *e : edits_)
        if (e->echoMode() == QLineEdit::Password)
            e->clear();
}

void TFieldsDialog::addCheck(const QString &objectName, const QString &text, bool checked)
{
    // Each call makes a new check box; check_ points at the newest, and checked() reads only that
    // one.
    check_ = new QCheckBox(text);
    check_->setObjectName(objectName);
    check_->setChecked(checked);
    // Index 1 places the box after the form layout (item 0) and before the button box, as the
    // constructor laid them out.
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, check_);
}

QString TFieldsDialog::text(int i) const
{
    // at() throws std::out_of_range for an index outside the fields given to the constructor.
    return edits_.at(static_cast<size_t>(i))->text();
}

bool TFieldsDialog::checked() const
{
    // False when addCheck was never called.
    return check_ && check_->isChecked();
}

void TFieldsDialog::done(int r)
{
    // Only an accepting result runs the check; a cancel closes without it. A false from the check
    // returns without closing, so the dialog stays open.
    if (r == QDialog::Accepted && accept_ && !accept_())
        return;
    QDialog::done(r);
}

} // namespace kv
