/*
 * Gives a test a tmpfs it can fill completely. In the test's own run, enter() checks that unshare
 * is allowed, runs the current test again alone in a private mount namespace with a marker
 * variable set, and echoes that run's output as this test's result. In the inner run, the marker
 * tells enter() to mount the tmpfs instead. fill() and makeRoom() then grow or delete a single
 * filler file at the mount point.
 */
#include "fulldisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvtest {

namespace {

// Its presence in the environment is what tells enter() that it runs inside the namespace.
const char *const InsideMarker = "KV_PRIVATE_MOUNTS";

QString fillerOf(const QString &disk) { return disk + QStringLiteral("/filler"); }

} // namespace

FullDisk::~FullDisk()
{
    // MNT_DETACH unmounts lazily, so the mount still goes away when files on it are open.
    if (mounted_)
        ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
}

bool FullDisk::enter(const QString &mountPoint, const char *size)
{
    mountPoint_ = mountPoint;
    if (qEnvironmentVariableIsSet(InsideMarker)) {
        const QByteArray options = QByteArray("size=") + size;
        if (!QDir().mkpath(mountPoint) ||
            ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, options.constData()) != 0) {
            ADD_FAILURE() << "tmpfs at " << mountPoint.toStdString() << ": " << std::strerror(errno);
            return false;
        }
        mounted_ = true;
        return true;
    }

    // Root only needs a new mount namespace; anyone else needs -r, which maps them to root in a
    // new user namespace so that mount is allowed.
    const QStringList flags = geteuid() == 0 ? QStringList{QStringLiteral("-m")} : QStringList{QStringLiteral("-rm")};
    const QStringList privateMounts{QStringLiteral("--propagation"), QStringLiteral("private")};
    QProcess probe;
    // A trial run of `true` turns a refused unshare into a skip rather than a failed test.
    probe.start(QStringLiteral("unshare"), flags + privateMounts + QStringList{QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        skipped_ = QStringLiteral("unshare %1 is not allowed here: %2")
                       .arg(flags.join(' '), QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());
        return false;
    }
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Picks this test alone, e.g. "--gtest_filter=Suite.Name".
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(InsideMarker), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("unshare"), flags + privateMounts + QStringList{QCoreApplication::applicationFilePath(), filter});
    if (!p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
    }
    const QString output = QString::fromLocal8Bit(p.readAll());
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    std::printf("%s", qPrintable(output));
    // A test that skips itself inside the namespace is reported here as skipped, not as failed.
    if (output.contains(QStringLiteral("[  SKIPPED ]")))
        skipped_ = QStringLiteral("skipped in its namespace");
    else
        EXPECT_TRUE(code == 0 && output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << "exit " << code;
    // False in the outer run, so the caller does not run the test's body a second time.
    return false;
}

void FullDisk::fill()
{
    QFile f(fillerOf(mountPoint_));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append)) << f.errorString().toStdString();
    const QByteArray block(64 * 1024, '\0');
    // Large blocks fill the disk quickly; single bytes then use up the space too small for a
    // block. The flush after each write makes a full disk show as a failed write.
    while (f.write(block) == block.size() && f.flush()) {
    }
    const QByteArray byte(1, '\0');
    while (f.write(byte) == 1 && f.flush()) {
    }
}

void FullDisk::makeRoom() { ASSERT_TRUE(QFile::remove(fillerOf(mountPoint_))); }

} // namespace kvtest
