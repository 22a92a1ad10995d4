#pragma once
#include <QtGlobal>

// The source and build folders reach every test program through the environment (KV_SOURCE_DIR,
// KV_BINARY_DIR), set here from the build when the caller has not set them.
inline void kvSetTestPaths()
{
    if (!qEnvironmentVariableIsSet("KV_SOURCE_DIR"))
        qputenv("KV_SOURCE_DIR", KV_SOURCE_DIR_DEFAULT);
    if (!qEnvironmentVariableIsSet("KV_BINARY_DIR"))
        qputenv("KV_BINARY_DIR", KV_BINARY_DIR_DEFAULT);
}
