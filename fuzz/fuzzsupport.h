#pragma once
// Shared by the fuzz targets: a failed expectation ends the run like a crash, so the fuzzer keeps the
// input that broke it.
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

#define FUZZ_EXPECT(cond)                                                                              \
    do {                                                                                               \
        if (!(cond)) {                                                                                 \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, #cond);        \
            std::abort();                                                                              \
        }                                                                                              \
    } while (0)

namespace kvfuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The ways outside bytes become text in the program: UTF-8 files, Latin-1 protocol text and
// UTF-16 text.
template <typename F>
void eachText(const uint8_t *data, size_t size, F &&f)
{
    const QByteArray b = bytes(data, size);
    f(QString::fromUtf8(b));
    f(QString::fromLatin1(b));
    f(QString(reinterpret_cast<const QChar *>(b.constData()), b.size() / 2));
}

} // namespace kvfuzz
