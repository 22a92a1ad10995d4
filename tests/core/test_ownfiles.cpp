// Writing files in a folder others may change: what someone else put at a file's name (a link to another
// file, a second name of one, a file of theirs, a FIFO) is never written through, and the write says why.
#include "core/filesave.h"
#include "core/ownfiles.h"

#include "asuser.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kv;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QString makeFolder(const kvtest::TempEnv &env, const char *name, mode_t mode)
{
    const QString dir = env.path(QString::fromLatin1(name));
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), mode);
    return dir;
}

enum class AtName { Nothing, OwnFile, LinkElsewhere, SecondName, OtherUsersFile, Fifo };

} // namespace

// Both ways of writing a file, in a folder every user may write, with each thing at the file's name.
TEST(OwnFiles, InAFolderOthersMayChangeOnlyTheUsersOwnFileIsWritten)
{
    const struct {
        const char *what;
        AtName at;
        const char *reason; // nullptr: written
    } cases[] = {
        {"a free name", AtName::Nothing, nullptr},
        {"the user's own file", AtName::OwnFile, nullptr},
        {"a link to a file of the user's elsewhere", AtName::LinkElsewhere, "it is a symbolic link"},
        {"a second name of a file of the user's elsewhere", AtName::SecondName, "it has another name as well"},
        {"another user's file", AtName::OtherUsersFile, "it belongs to another user"},
        {"a FIFO", AtName::Fifo, "it is not a regular file"},
    };
    const struct {
        const char *how;
        std::function<bool(const QString &, const QByteArray &, QString *, bool *)> write;
        bool appends;
    } writers[] = {
        {"append", [](const QString &p, const QByteArray &b, QString *w, bool *n) { return appendToFile(p, b, w, n); }, true},
        {"whole file", [](const QString &p, const QByteArray &b, QString *w, bool *n) { return writeWholeFile(p, b, w, n); },
         false},
    };
    for (const auto &writer : writers) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(writer.how) + ": " + c.what);
            if (c.at == AtName::OtherUsersFile && ::geteuid() != 0)
                continue; // giving a file to another user needs root
            kvtest::TempEnv env;
            const QString shared = makeFolder(env, "shared", 01777);
            const QString mine = makeFolder(env, "mine", 0700);
            const QString elsewhere = mine + QStringLiteral("/notes.txt");
            writeBytes(elsewhere, "the user's notes\n");
            const QString name = shared + QStringLiteral("/log.txt");
            const QByteArray before = "before\n";
            switch (c.at) {
            case AtName::Nothing: break;
            case AtName::OwnFile: writeBytes(name, before); break;
            case AtName::LinkElsewhere: ASSERT_TRUE(QFile::link(elsewhere, name)); break;
            case AtName::SecondName: ASSERT_EQ(::link(QFile::encodeName(elsewhere), QFile::encodeName(name)), 0); break;
            case AtName::OtherUsersFile:
                writeBytes(name, before);
                ASSERT_EQ(::chown(QFile::encodeName(name).constData(), kvtest::NobodyId, kvtest::NobodyId), 0);
                ::chmod(QFile::encodeName(name).constData(), 0666);
                break;
            case AtName::Fifo: ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0666), 0); break;
            }

            QString why;
            bool notOwn = false;
            const bool written = writer.write(name, "entry\n", &why, &notOwn);
            EXPECT_EQ(bytesOf(elsewhere), QByteArray("the user's notes\n"));
            EXPECT_EQ(QDir(mine).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("notes.txt")});
            if (!c.reason) {
                EXPECT_TRUE(written) << why.toStdString();
                EXPECT_FALSE(notOwn);
                EXPECT_EQ(bytesOf(name), QByteArray(c.at == AtName::OwnFile && writer.appends ? "before\nentry\n" : "entry\n"));
            } else {
                EXPECT_FALSE(written);
                EXPECT_TRUE(notOwn);
                EXPECT_EQ(why, QString::fromLatin1(c.reason));
                if (c.at == AtName::OtherUsersFile) {
                    EXPECT_EQ(bytesOf(name), before);
                }
            }
            // Nothing is left beside it: no temporary file, no lock.
            QStringList left = QDir(shared).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
            EXPECT_EQ(left, QStringList{QStringLiteral("log.txt")}) << left.join(QLatin1Char(' ')).toStdString();
        }
    }
}

// A file refused in a shared folder goes to the user's own sub-folder of it, which must be a real folder of
// theirs that no one else may enter; the user is told the first time only.
TEST(OwnFiles, ARefusedFileGoesToTheUsersOwnFolderAndTheUserIsToldOnce)
{
    kvtest::TempEnv env;
    const QString shared = makeFolder(env, "shared", 01777);
    const QString elsewhere = makeFolder(env, "elsewhere", 0700);
    const QString own = shared + QLatin1Char('/') + ownSubFolderName();
    QStringList told;
    setOwnFolderTeller([&told](const QString &text) { told << text; });
    const auto append = [](const QByteArray &bytes) {
        return [bytes](const QString &p, QString *why, bool *notOwn) { return appendToFile(p, bytes, why, notOwn); };
    };

    for (const char *name : {"a.txt", "b.txt"}) {
        ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/target"), shared + QLatin1Char('/') + QLatin1String(name)));
        QString why;
        const auto path = writeOwnFile(shared + QLatin1Char('/') + QLatin1String(name), QStringLiteral("The log"),
                                       append("entry\n"), &why);
        ASSERT_EQ(path, own + QLatin1Char('/') + QLatin1String(name)) << why.toStdString();
        EXPECT_EQ(bytesOf(*path), QByteArray("entry\n"));
    }
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/target")));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], QStringLiteral("The log is kept in your own folder %1 instead of %2: others may change that folder, "
                                      "and a.txt there is not a file of yours (it is a symbolic link).")
                           .arg(own, shared));
    EXPECT_EQ(ownCopyOr(shared + QStringLiteral("/a.txt")), own + QStringLiteral("/a.txt"));
    EXPECT_EQ(ownCopyOr(shared + QStringLiteral("/c.txt")), shared + QStringLiteral("/c.txt"));

    // Someone put a link to a folder of the user's at the own folder's name: it is not used.
    ASSERT_TRUE(QDir(own).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, own));
    QString why;
    EXPECT_FALSE(writeOwnFile(shared + QStringLiteral("/a.txt"), QStringLiteral("The log"), append("more\n"), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("is not this user's own"))) << why.toStdString();
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(ownCopyOr(shared + QStringLiteral("/a.txt")), shared + QStringLiteral("/a.txt"));
    EXPECT_EQ(told.size(), 1);
    setOwnFolderTeller({});
}
