#pragma once
// A data module on a fresh test database with the stored-run search on it, messages and window messages
// recorded. Shared by the datastore and the view tests.
#include "datastore/runsearch.h"

#include "recordingdialogs.h"
#include "recordingdispatcher.h"
#include "testdatabase.h"

#include <memory>

namespace kvtest {

struct SearchRig {
    explicit SearchRig(kv::Backend b) : tdb(std::make_unique<TestDatabase>(b))
    {
        const QString text = tdb->description().toText();
        dm = std::make_unique<kv::TQorDataModule1>(
            state, dialogs, [text] { return kv::StoredConnection{text, {}}; }, QString(), tdb->uniqueName(QStringLiteral("dm")));
        connected = dm->DatabaseConnected();
        search = std::make_unique<kv::StoredRunSearch>(*dm, dialogs, dispatcher);
    }

    std::unique_ptr<TestDatabase> tdb; // first: outlives everything that uses its connections
    kv::SharedState state;
    RecordingDialogs dialogs;
    RecordingDispatcher dispatcher;
    std::unique_ptr<kv::TQorDataModule1> dm;
    std::unique_ptr<kv::StoredRunSearch> search;
    bool connected = false;
};

} // namespace kvtest
