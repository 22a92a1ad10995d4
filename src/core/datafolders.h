#pragma once
// The data folder: "<base>/Qor/Kelvora2012/" and its sub-folders. The base is the system setting
// "DataFolder" when set, else the user's generic data location (~/.local/share). Paths end in "/".
#include <QString>

namespace kv {

struct SharedState;

enum class DataSubFolder { Root, GraphOption, PLlog, VKTMemLog, KelvoraDB_Backup };

// The base folder that holds "Qor/Kelvora2012/".
QString dataFolderBase();
// All_user_doc_data_path, or one of its sub-folders ("GraphOption/", "PLlog/", "VKTMemLog/",
// "KelvoraDB_Backup/"); not created.
QString dataFolderPath(DataSubFolder which = DataSubFolder::Root);
// Creates the folder and its parents when missing; false when that is not possible.
bool makeDataFolder(DataSubFolder which);
// Sets All_user_doc_data_path, GraphOption_path, com_app_data_path and startup_path (the program's
// folder). Creates nothing.
void fillDataPaths(SharedState &state);

} // namespace kv
