#pragma once
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <ostream>
#include <optional>
#include <string>

namespace kvtest {

// A private user and system settings scope and data folder for one test: XDG_CONFIG_HOME,
// XDG_CONFIG_DIRS and XDG_DATA_HOME point into a temporary folder, QSettings' user INI path follows, and
// the site folder is put below systemConfigDir() (the program itself never takes it from the environment;
// test programs started as children take it from XDG_CONFIG_DIRS).
// Everything is put back when it goes out of scope.
class TempEnv {
public:
    TempEnv();
    ~TempEnv();
    TempEnv(const TempEnv &) = delete;
    TempEnv &operator=(const TempEnv &) = delete;

    QString root() const { return dir_.path(); }
    QString userConfigDir() const;   // XDG_CONFIG_HOME
    QString systemConfigDir() const; // first of XDG_CONFIG_DIRS
    QString dataDir() const;         // XDG_DATA_HOME
    // A file path inside the temporary folder.
    QString path(const QString &name) const;

private:
    void setEnv(const char *name, const QString &value);
    QTemporaryDir dir_;
    std::map<QByteArray, std::optional<QByteArray>> saved_;
};

// Switches the default QLocale (and the C library's numeric locale) for one scope, e.g. "de_DE".
class LocaleGuard {
public:
    explicit LocaleGuard(const QString &name);
    ~LocaleGuard();
    LocaleGuard(const LocaleGuard &) = delete;
    LocaleGuard &operator=(const LocaleGuard &) = delete;

private:
    QLocale saved_;
    QByteArray savedC_;
};

// What the C library prints for v with a printf format ("%.1f") on this thread: "2,5" where the numeric
// locale in force is German.
std::string cPrinted(const char *format, double v);

// Path of a file under tests/fixtures.
QString fixturePath(const QString &name);

} // namespace kvtest

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
QT_END_NAMESPACE
