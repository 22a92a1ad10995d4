/*
 * Gives each test its own temporary settings and data folders and its own locale, and restores
 * them afterwards. TempEnv creates three folders inside its QTemporaryDir and points the XDG
 * variables and QSettings' user paths at them. saved_ records each variable's value from before
 * the first change, so the destructor can put it back or unset it. LocaleGuard changes both Qt's
 * default locale and the C library's numeric locale, and puts both back when it is destroyed.
 */
#include "testenv.h"

#include "core/reginisettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace kvtest {

TempEnv::TempEnv()
{
    QDir(dir_.path()).mkpath(QStringLiteral("config"));
    QDir(dir_.path()).mkpath(QStringLiteral("xdg"));
    QDir(dir_.path()).mkpath(QStringLiteral("data"));
    setEnv("XDG_CONFIG_HOME", userConfigDir());
    setEnv("XDG_CONFIG_DIRS", systemConfigDir());
    setEnv("XDG_DATA_HOME", dataDir());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userConfigDir());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userConfigDir());
    // The program reads its site settings from /etc/xdg whatever the environment says.
    kv::setSiteConfigRootForTests(systemConfigDir());
}

TempEnv::~TempEnv()
{
    kv::setSiteConfigRootForTests({});
    for (const auto &[name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QString TempEnv::userConfigDir() const { return dir_.path() + QStringLiteral("/config"); }
QString TempEnv::systemConfigDir() const { return dir_.path() + QStringLiteral("/xdg"); }
QString TempEnv::dataDir() const { return dir_.path() + QStringLiteral("/data"); }
QString TempEnv::path(const QString &name) const { return dir_.filePath(name); }

void TempEnv::setEnv(const char *name, const QString &value)
{
    // Only the first change to a name is recorded, so setting a variable twice still restores its
    // value from before this TempEnv; a variable that was unset is recorded as nullopt and is
    // unset again.
    if (!saved_.count(name))
        saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    qputenv(name, value.toLocal8Bit());
}

LocaleGuard::LocaleGuard(const QString &name) : saved_(QLocale())
{
    // Passing nullptr only reads the current numeric locale; a null result falls back to "C" so
    // the destructor always has a name to restore.
    const char *c = std::setlocale(LC_NUMERIC, nullptr);
    savedC_ = c ? QByteArray(c) : QByteArray("C");
    QLocale::setDefault(QLocale(name));
    // The C library's locale name is the Qt name plus ".UTF-8", e.g. "de_DE" becomes
    // "de_DE.UTF-8"; if the system lacks that locale, setlocale fails and the numeric locale stays
    // unchanged.
    const QByteArray utf8 = (name + QStringLiteral(".UTF-8")).toLatin1();
    std::setlocale(LC_NUMERIC, utf8.constData());
}

LocaleGuard::~LocaleGuard()
{
    QLocale::setDefault(saved_);
    std::setlocale(LC_NUMERIC, savedC_.constData());
}

std::string cPrinted(const char *format, double v)
{
    char b[64];
    // snprintf cuts the output to 63 characters plus the terminator.
    std::snprintf(b, sizeof b, format, v);
    return b;
}

QString fixturePath(const QString &name)
{
    // The path is KV_SOURCE_DIR (set by kvSetTestPaths) followed by "/tests/fixtures/" and the
    // name.
    return QString::fromLocal8Bit(qgetenv("KV_SOURCE_DIR")) + QStringLiteral("/tests/fixtures/") + name;
}

} // namespace kvtest
