#pragma once
// The program's own log-in, answered as a user would: the first administrator of a new database, a
// standard user, a log-in through the window's "own settings" command.
#include "datastore/securitymanager.h"
#include "guidriver.h"
#include "mainwindow/mainwindow.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kvtest {

inline const QString kAdminPassword = QStringLiteral("Adm1n-Secret-91");

// Answers the first-administrator dialog the start-up log-in shows on a new database.
inline void createFirstAdmin()
{
    whenModal([](QWidget *w) {
        ASSERT_EQ(w->objectName(), QStringLiteral("FirstAdminDialog"));
        child<QLineEdit>(w, "edtFullName")->setText(QStringLiteral("Lab Admin"));
        child<QLineEdit>(w, "edtPassword")->setText(kAdminPassword);
        child<QLineEdit>(w, "edtConfirm")->setText(kAdminPassword);
        child<QPushButton>(w, "btnCreate")->click();
    });
}

// Answers the next log-in dialog.
inline void logIn(const QString &name, const QString &pw)
{
    whenModal([name, pw](QWidget *w) {
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Kelvora 2012 Login"));
        child<QLineEdit>(w, "edtUserName")->setText(name);
        child<QLineEdit>(w, "edtPassword")->setText(pw);
        child<QPushButton>(w, "btnLogin")->click();
    });
}

// "bob" (password "b0b"), a member of "Standard Users".
inline ::testing::AssertionResult addStandardUserBob(kv::SecurityManager &sec)
{
    kv::UserRecord bob;
    bob.loginName = QStringLiteral("bob");
    bob.fullName = QStringLiteral("Bob Tech");
    if (!sec.addUser(bob, QStringLiteral("b0b"), QStringLiteral("b0b")))
        return ::testing::AssertionFailure() << "bob not added";
    if (!sec.addMember(QStringLiteral("Standard Users"), QStringLiteral("bob")))
        return ::testing::AssertionFailure() << "bob not made a standard user";
    return ::testing::AssertionSuccess();
}

// Logs the user in through the window's own command.
inline void logInThroughWindow(kv::Ttms_MainForm &w, const QString &name, const QString &pw)
{
    logIn(name, pw);
    w.command(QStringLiteral("advglwbtn_ownsettings"))->click();
}

} // namespace kvtest
