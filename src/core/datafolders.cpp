/*
 * Builds the data folder paths from a configured or default base, always ending them in a slash,
 * and copies them into the shared state.
 */
#include "core/datafolders.h"

#include "core/reginisettings.h"
#include "core/sharedstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace kv {

namespace {

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

QString dataFolderBase()
{
    const QString configured = systemSetting(QStringLiteral("DataFolder")).toString().trimmed();
    // A setting that is blank after trimming falls back to the default location; cleanPath drops
    // any trailing slash, which withSlash then restores.
    if (!configured.isEmpty())
        return withSlash(QDir::cleanPath(configured));
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString dataFolderPath(DataSubFolder which)
{
    // Indexed by the enum's value, so the order must match DataSubFolder; Root maps to the empty
    // name and gives the base folder itself.
    static const char *const names[] = {"", "GraphOption/", "PLlog/", "VKTMemLog/", "KelvoraDB_Backup/"};
    return dataFolderBase() + QStringLiteral("Qor/Kelvora2012/") + QString::fromLatin1(names[int(which)]);
}

bool makeDataFolder(DataSubFolder which) { return QDir().mkpath(dataFolderPath(which)); }

void fillDataPaths(SharedState &state)
{
    state.All_user_doc_data_path = dataFolderPath(DataSubFolder::Root);
    state.GraphOption_path = dataFolderPath(DataSubFolder::GraphOption);
    state.com_app_data_path = dataFolderPath(DataSubFolder::PLlog);
    state.startup_path = withSlash(QCoreApplication::applicationDirPath());
}

} // namespace kv
