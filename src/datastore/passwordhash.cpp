/*
 * Hashes and checks login passwords as libsodium Argon2id strings, after sodium_init has succeeded
 * once per process. Every call copies the password into a SecretBytes, which zeroes the UTF-8 copy
 * when its scope ends. Copies of a hasher share its no-account hash and its check counter through
 * shared pointers.
 */
#include "datastore/passwordhash.h"

#include <sodium.h>

#include <QByteArray>
#include <QRegularExpression>

#include <stdexcept>

namespace kv {

namespace {

void ensureSodium()
{
    // A function-local static, so sodium_init runs once; a failure is kept, and every later call
    // throws.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

// UTF-8 bytes of a password, wiped when the scope ends.
class SecretBytes {
public:
    explicit SecretBytes(const QString &text) : bytes_(text.toUtf8()) {}
    ~SecretBytes()
    {
        if (!bytes_.isEmpty())
            sodium_memzero(bytes_.data(), static_cast<size_t>(bytes_.size()));
    }
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    const char *data() const { return bytes_.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(bytes_.size()); }

private:
    QByteArray bytes_;
};

} // namespace

PwhashLimits PwhashLimits::interactive()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PwhashLimits PwhashLimits::minimum()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

PasswordHasher::PasswordHasher(PwhashLimits limits) : limits_(limits)
{
    ensureSodium();
}

QString PasswordHasher::hash(const QString &password) const
{
    const SecretBytes pw(password);
    char out[crypto_pwhash_STRBYTES];
    // The buffer holds crypto_pwhash_STRBYTES, including the terminating zero that fromLatin1
    // reads up to; a nonzero return is reported as a memory failure.
    if (crypto_pwhash_str_alg(out, pw.data(), pw.size(), limits_.opslimit, limits_.memlimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("not enough memory to hash the password");
    return QString::fromLatin1(out);
}

bool PasswordHasher::verify(const QString &stored, const QString &password) const
{
    // Malformed strings fail here before libsodium sees them, and they are not counted in
    // checksMade.
    if (!isHash(stored))
        return false;
    const QByteArray str = stored.toLatin1();
    const SecretBytes pw(password);
    // Counted before the check, so a wrong password counts too.
    ++*checks_;
    return crypto_pwhash_str_verify(str.constData(), pw.data(), pw.size()) == 0;
}

void PasswordHasher::prepareNoAccount() const
{
    if (!noAccountHash_->isEmpty())
        return;
    // The password of no one: random bytes that are thrown away.
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    *noAccountHash_ = hash(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(secret), sizeof secret).toBase64()));
    sodium_memzero(secret, sizeof secret);
}

bool PasswordHasher::verifyNoAccount(const QString &password) const
{
    prepareNoAccount();
    // The result is dropped: only the work counts, and the answer is always false.
    verify(*noAccountHash_, password);
    return false;
}

bool PasswordHasher::needsRehash(const QString &stored) const
{
    const QByteArray str = stored.toLatin1();
    // libsodium returns 1 for other parameters, 0 for the same ones and -1 for a string it cannot
    // read, so -1 gives false.
    return crypto_pwhash_str_needs_rehash(str.constData(), limits_.opslimit, limits_.memlimit) == 1;
}

bool PasswordHasher::isHash(const QString &stored)
{
    ensureSodium();
    // The form crypto_pwhash_str writes: parameters, a 16-byte salt and a 32-byte hash in unpadded base64.
    static const QRegularExpression form(QStringLiteral(
        "^\\$argon2id\\$v=19\\$m=[0-9]{1,10},t=[0-9]{1,10},p=[0-9]{1,3}\\$[A-Za-z0-9+/]{22}\\$[A-Za-z0-9+/]{43}$"));
    if (!form.match(stored).hasMatch())
        return false;
    // -1: not a string this libsodium can check.
    const QByteArray str = stored.toLatin1();
    // These limits only select the call; what counts is whether it returns -1.
    return crypto_pwhash_str_needs_rehash(str.constData(), crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN) != -1;
}

} // namespace kv
